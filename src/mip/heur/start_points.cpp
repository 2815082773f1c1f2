// The start points the MIP set-up tries before the root LP: the all-zero
// point, the lower and the upper bounds, and the shift heuristic, which
// moves one column at a time to the step that leaves the fewest rows
// violated. Each point is checked on the model before it is offered.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Number of the parameter that turns off all start points when its value is 0.
constexpr int kHiddenStartPoints = 2148;
// Bounds of this size or more count as infinite, so no point is built from them.
constexpr double kInf = 1e20;
constexpr double kNone = 1e75;
constexpr double kSignTol = 1e-6;
// Slack allowed in comparisons with column bounds; shifts no longer than this are not carried out
// either.
constexpr double kBoundGap = 1e-13;
// Breakpoints this close to the first of a group are handled together, and a step this close to an
// integer is snapped to it.
constexpr double kGroupTol = 1e-10;
// Counted work between two limit tests of the shift passes.
constexpr std::uint64_t kLimitStride = 10000000;
constexpr int kShiftPasses = 5;

mip_solve_state* state_of(zlmlp* lp) { return lp->mip != nullptr ? lp->mip->solve_state : nullptr; }

bool has_incumbent(mip_solve_state* s) { return s != nullptr && s->incumbents != nullptr && inc_has_incumbent(s->incumbents); }

}  // namespace

// Rows of any sense other than these three never count as violated, so the shift heuristic does
// not see them; only the model check in heur_setpart_offer judges them.
bool heur_row_violated(char s, double r, double tol) {
    switch (s) {
        case 'L': return r > tol;
        case 'G': return r < -tol;
        case 'E': return std::fabs(r) > tol;
        default: return false;
    }
}

int heur_setpart_offer(zlmenv* env, zlmlp* lp, mip_solve_state* state, const double* x, int* found,
                       double* objective, clk_timer* timer) {
    int accepted = 0;
    double value = kNone;
    // The outputs are reset before anything can fail, so a caller reads "not found" after an error
    // as well as after a rejected point.
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = kNone;
    search_controls* c = lp->mip != nullptr ? lp->mip->controls : nullptr;
    if (int rc = heur_submit_point(env, state, lp, lp, c, 0, 1, 0, 0, x, &accepted, &value); rc != 0) return rc;
    // A rejected point is a normal outcome and returns 0, which lets the caller go on to its next
    // candidate.
    if (accepted == 0) return 0;
    if (found != nullptr) *found = 1;
    if (objective != nullptr) *objective = value;
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) >= 2)
        incumbent_message(env, state->nodelog, timer, lp->data->objsense < 0 ? -1 : 1, value);
    return heur_search_status(env, lp, state, param_long(env, ZLM_PARAM_INTSOLLIM));
}

// Only r and *violated are updated; the caller has to add the step to its own x[j]. *violated must
// have been counted with the same tolerance, or the differences made here drift away from the true
// number.
void heur_shift_move(double step, zlmenv* env, const zlmlp* lp, std::int32_t j, double* r, std::int32_t* violated) {
    const lp_data* d = lp->data;
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t i = d->matind[p];
        // The row leaves the count under its old residual and comes back under the new one, which
        // covers all four cases. An 'L' row going from residual 2 to -1 takes one off and adds
        // none.
        if (heur_row_violated(d->sense[i], r[i], tol)) --*violated;
        r[i] += d->matval[p] * step;
        if (heur_row_violated(d->sense[i], r[i], tol)) ++*violated;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(e - b));
}

int heur_start_shift(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    detclock* counter = clk_current(env);
    // An equality yields two breakpoints, so a column that meets every row needs room for 2m of
    // them.
    env_array<double> r(env, m), bp(env, 2 * static_cast<std::int64_t>(m)), x(env, n);
    env_array<int> dir(env, 2 * static_cast<std::int64_t>(m));
    if (r.p == nullptr || bp.p == nullptr || x.p == nullptr || dir.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t violated = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        // At the zero point the activity is 0, so the residual is just -rhs. Columns that cannot
        // be zero are moved in afterwards.
        r[i] = -d->rhs[i];
        if (heur_row_violated(d->sense[i], r[i], tol)) ++violated;
    }
    std::memset(x.p, 0, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1));
    clk_charge(counter, 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        const double lo = d->lb[j], hi = d->ub[j];
        // Crossed bounds admit no point at all, so the heuristic gives up without an error.
        if (lo > hi + kBoundGap) return 0;
        if (lo > kBoundGap || hi < -kBoundGap) {
            // Zero lies outside the bounds, so the column starts at the bound nearer to zero: 2
            // for bounds 2 and 5, -2 for bounds -5 and -2.
            const double to = std::fabs(lo) <= std::fabs(hi) ? lo : hi;
            heur_shift_move(to, env, lp, j, r.p, &violated);
            x[j] = to;
        }
    }
    std::uint64_t mark = clk_count(counter);
    // Each pass visits the columns in index order and shifts each to its best breakpoint, with
    // later columns seeing the residuals left by earlier ones. It ends as soon as no row is
    // violated.
    for (int pass = 0; pass < kShiftPasses && violated > 0; ++pass) {
        if (int rc = lim_check_termination_for_mip(env); rc != 0) return rc;
        const std::int32_t before = violated;
        for (std::int32_t j = 0; j < n && violated > 0; ++j) {
            const double lo = d->lb[j], hi = d->ub[j];
            if (hi - lo <= kBoundGap) continue;
            const bool integer = d->ctype != nullptr && d->ctype[j] != 'C';
            std::int64_t k = 0;
            const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t i = d->matind[p];
                const double a = d->matval[p];
                if (a == 0) continue;
                // The step that brings the residual of the row to zero, which is where the row
                // changes between satisfied and violated.
                const double t = -r[i] / a;
                // A step that is no number (a NaN or an infinite entry met
                // on the way) would stall the grouping below: never a candidate.
                if (!std::isfinite(t)) continue;
                // A breakpoint beyond the bounds can be dropped: within the bounds that row keeps
                // its state, so it adds the same to every candidate.
                if (x[j] + t < lo - kBoundGap || x[j] + t > hi + kBoundGap) continue;
                const int dd = a > 0 ? 1 : -1;
                const char s = d->sense[i];
                // dir is 1 where the row becomes violated beyond t and -1 where it becomes
                // satisfied on reaching t. An equality gets both, being satisfied at t alone.
                if (s == 'L' || s == 'E') bp[k] = t, dir[k++] = dd;
                if (s == 'G' || s == 'E') bp[k] = t, dir[k++] = -dd;
            }
            clk_charge(counter, 3 * static_cast<std::uint64_t>(e - b));
            if (k == 0) continue;
            sort_dbl_asc_int(k, bp.p, dir.p, counter);
            // count is relative to a step left of all breakpoints and may go negative; only
            // differences matter. best_count starts above any value it can reach, so the first
            // candidate within the bounds wins.
            std::int64_t count = 0, best_count = static_cast<std::int64_t>(m) + 1;
            double best_step = 0;
            auto offer = [&](std::int64_t cnt, double step) {
                // A step that leaves the column's bounds is no candidate.
                if (x[j] + step < lo - kBoundGap || x[j] + step > hi + kBoundGap) return;
                // Among equal counts pass 0 takes the shortest step and later passes the longest.
                // If a 'G' row is satisfied from step 1 and an 'L' row violated beyond step 2,
                // steps 1 and 2 both count -1; pass 0 moves by 1, later passes by 2.
                const bool better =
                    cnt < best_count ||
                    (cnt == best_count &&
                     (pass == 0 ? std::fabs(step) < std::fabs(best_step) : std::fabs(step) > std::fabs(best_step)));
                if (better) best_count = cnt, best_step = step;
            };
            for (std::int64_t g = 0; g < k;) {
                const double t = bp[g];
                // The group holds its first breakpoint whatever the
                // comparisons say, so g advances on every round.
                std::int64_t h = g;
                std::int64_t down = 0, up = 0;
                do {
                    if (dir[h] < 0) ++down;
                    else ++up;
                    ++h;
                } while (h < k && bp[h] - t <= kGroupTol);
                // At the breakpoint itself the rows on both sides are satisfied, so the ones
                // becoming satisfied are taken off before the offer and the ones becoming violated
                // are added after it.
                count -= down;
                const double f = std::floor(t + kGroupTol);
                const bool integral = t - f <= kGroupTol;
                // An integer column is offered whole steps only, so it stays integral when it
                // started at zero or at an integral bound.
                if (!integer || integral) offer(count, integral ? f : t);
                count += up;
                // The next whole step is offered only by the last group before it, when count
                // covers all breakpoints on the way. For t 1.4 that is step 2; with another
                // breakpoint at 1.7 the offer is left to that group.
                if (integer && !integral && (h == k || bp[h] > f + 1 + kGroupTol)) offer(count, f + 1);
                g = h;
            }
            clk_charge(counter, 2 * static_cast<std::uint64_t>(k));
            if (std::fabs(best_step) > kBoundGap) {
                heur_shift_move(best_step, env, lp, j, r.p, &violated);
                x[j] += best_step;
            }
            // A single pass over a large model can run long, so limits are tested within it too,
            // spaced by counted work.
            if (clk_count(counter) - mark > kLimitStride) {
                mark = clk_count(counter);
                if (int rc = lim_check_termination_for_mip(env); rc != 0) return rc;
            }
        }
        // Pass 0 is exempt because pass 1 breaks ties the other way and may progress where pass 0
        // did not.
        if (pass > 0 && violated >= before) break;
    }
    // Ending with violated rows is no error; there is simply no point to offer.
    if (violated != 0) return 0;
    return heur_setpart_offer(env, lp, state_of(lp), x.p, nullptr, nullptr, timer);
}

// Goes from the cheapest candidate to the dearest. Any nonzero result ends the sequence at once,
// be it an error, a limit or a search status that an accepted point brought about.
int heur_start_trivial(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    mip_solve_state* state = state_of(lp);
    if (state == nullptr || state->incumbents == nullptr) return 0;
    // Candidates that callbacks or lazy rows must judge, or that quadratic
    // constraints make hard to check, are left to the search.
    if (param_long(env, ZLM_PARAM_HEURFREQ) < 0 || param_int(env, kHiddenStartPoints) == 0 || lp->presolve != nullptr ||
        has_incumbent(state) || mip_solutions_need_check(env, lp, nullptr) != 0)
        return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    bool lb_finite = true, ub_finite = true, zero_inside = true, lb_nonneg = true, ub_nonpos = true;
    std::uint64_t work = 0;
    // The early exit leaves the two sign flags incomplete, which does no harm: they are read only
    // while zero_inside holds, and then the loop has seen every column.
    for (std::int32_t j = 0; j < n && (lb_finite || ub_finite || zero_inside); ++j) {
        ++work;
        const double lo = d->lb[j], hi = d->ub[j];
        // Written as a negated less-than so that a bound that is no number also counts as not
        // finite.
        if (!(std::fabs(lo) < kInf)) lb_finite = false;
        if (!(std::fabs(hi) < kInf)) ub_finite = false;
        if (lo > 0 || hi < 0) zero_inside = false;
        if (lo < -kSignTol) lb_nonneg = false;
        if (hi > kSignTol) ub_nonpos = false;
    }
    clk_charge_env(env, 2 * work);
    // With every lower bound at about zero (or every upper bound) the zero
    // point is the lower-bound (upper-bound) point tried next.
    if (zero_inside && !lb_nonneg && !ub_nonpos) {
        env_array<double> zero(env, n);
        if (zero.p == nullptr) return ZLMERR_NO_MEMORY;
        std::memset(zero.p, 0, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1));
        if (int rc = heur_setpart_offer(env, lp, state, zero.p, nullptr, nullptr, timer); rc != 0) return rc;
    }
    // The bound points are offered even if an earlier point was accepted, since a later one may be
    // better; only the shift heuristic is skipped then.
    if (lb_finite)
        if (int rc = heur_setpart_offer(env, lp, state, d->lb, nullptr, nullptr, timer); rc != 0) return rc;
    if (ub_finite)
        if (int rc = heur_setpart_offer(env, lp, state, d->ub, nullptr, nullptr, timer); rc != 0) return rc;
    if (!has_incumbent(state))
        if (int rc = heur_start_shift(env, lp, timer); rc != 0) return rc;
    return heur_setpart_greedy(env, state, lp, lp->copy2, lp->mip, nullptr, 1, nullptr, nullptr, 0, timer, 2);
}

}  // namespace zelmo
