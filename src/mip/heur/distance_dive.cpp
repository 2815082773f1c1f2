// The dive on a distance objective (heuristic code 18): the node LP's
// objective is replaced by one that pushes every locked integer column
// towards the bound it is nearest to; the LP is re-solved until it stops
// moving, and while the fractionality does not fall fast enough one
// fractional column is fixed one unit in the direction the simplex tableau
// says is cheaper. A point whose fractional columns can all be rounded
// without breaking a row is completed by fixing its integers. The node LP
// is restored before returning.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Alternates between LP solves under a +1/-1 objective and bound changes on the node LP, until the
// LP point can be rounded or the effort no longer pays. heur_distance_dive holds all the state;
// its outer loop runs cycles, and an inner loop rebuilds dobj from the current point and basis and
// re-solves until the simplex makes no more iterations. Fractionality relative to the starting
// value Q, together with the ticks used since e0, feeds gives_up. Otherwise name_head prepares the
// basis, the tableau penalties choose a bound change, and a dual solve follows. Each cycle ends
// with the rounding test. Errors travel in status to the common clean-up at the end, because the
// LP and the parameters have been altered by then.
constexpr double kNone = 1e75;
// A penalty this large is read as proof that the direction is closed, so the bound is moved the
// other way without comparing scores.
constexpr double kInfEstimate = 1e20;
// Fractionality below this counts as integral. It also keeps the divisions by Q away from zero.
constexpr double kFracFloor = 1e-13;
// Puts binaries ahead of general integers unless the penalties of a general integer differ by more
// than this amount.
constexpr double kBinaryBonus = 1e6;
constexpr double kBigM = 10000;
constexpr double kDecayStart = 10, kDecay = 0.9;
constexpr double kSmoothOld = 0.8, kSmoothNew = 0.2;
constexpr std::uint64_t kEffortBase = 200000000ULL;
constexpr std::uint64_t kEffortStop = 10000000000ULL;
constexpr int kMaxCycles = 1000;


double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Every letter other than 'C' counts as integer; without a type array nothing does.
bool integer_type(const char* ctype, std::int32_t j) { return ctype != nullptr && ctype[j] != 'C'; }

// "Heuristic still looking." when the progress interval is due, in the
// first pass of a displayed search.
void progress_line(zlmenv* env, clk_timer* timer, const mip_solve_state* state, const search_controls* c) {
    if (!clk_timer_is_valid(timer) || !clk_timer_interval_due(env, timer, -1)) return;
    if (state == nullptr || state->summary.repeat != 0 || c->s.display_level <= 0) return;
    chan_print(env, env->channel[kChanResults], "Heuristic still looking.\n");
    chan_flush(env->channel[kChanResults]);
    chan_flush(env->channel[kChanLog]);
}

// A primal run leaves the basis head unnamed; the tableau estimates need
// it named, which a dual run from the optimal basis does at once.
int name_head(zlmenv* env, zlmlp* lp) {
    const lp_solution* s = lp->solution;
    // Without a head there is nothing to name. The caller tests the head pointer itself before
    // using it.
    if (s == nullptr || s->head == nullptr) return 0;
    bool named = true;
    // A negative entry marks a basic position without a named column; one such entry is enough to
    // require the solve.
    for (std::int32_t i = 0; i < lp->data->nrows && named; ++i) named = s->head[i] >= 0;
    clk_charge_env(env, static_cast<std::uint64_t>(lp->data->nrows));
    return named ? 0 : lpopt_solve_dual(env, lp, nullptr);
}

}  // namespace

int heur_distance_dive(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int slot) {
    (void)node;
    *found = 0;
    *objective = kNone;
    detclock* counter = clk_current(env);
    // Effort is measured from here, so the opening relaxation solve counts against the budget as
    // well.
    const std::uint64_t e0 = clk_count(counter);
    if (lp_has_qconstr_type(node_lp) || !lp_has_simplex_solution(node_lp)) return 0;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const char* ctype = d->ctype;
    const std::int32_t n = d->ncols;
    const double epint = c->s.int_tol;
    // Matched by a decrement at each of the two returns that follow; a new return in between would
    // need its own.
    ++c->heur_nesting;
    double z = kNone;
    int status = node_solve_relaxation(env, state, node_lp, ext, cbctx, ctype, 0, nullptr, nullptr, nullptr, &z, nullptr);
    // An iteration limit is not treated as an error; the feasibility test on the LP decides
    // whether to go on.
    if (status == kNodeItLimit) status = 0;
    double Q = 0;
    if (status == 0 && lp_solution_primal_feasible(node_lp))
        status = node_fractional_summary(env, node_lp, ctype, 0, nullptr, &Q, epint, nullptr, nullptr);
    // Q is the yardstick for all later progress. A point that is already integral leaves nothing
    // to dive for.
    if (status != 0 || !lp_solution_primal_feasible(node_lp) || Q < kFracFloor) {
        --c->heur_nesting;
        return status;
    }
    col_lock_counts* locks = nullptr;
    heur_node_save save{};
    env_array<double> x(env, n), dobj(env, n), saved_obj(env, n), lb(env, n), ub(env, n);
    env_array<std::int32_t> idx(env, n), cstat(env, n);
    status = col_locks_create(env, &locks, problem);
    if (status == 0 && (x.p == nullptr || dobj.p == nullptr || saved_obj.p == nullptr || lb.p == nullptr ||
                        ub.p == nullptr || idx.p == nullptr || cstat.p == nullptr))
        status = ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n && status == 0; ++j) idx[j] = j;
    // Taken before any row, bound or objective change, so that it holds the node LP as it came in.
    if (status == 0) status = heur_node_save_take(env, node_lp, &save);
    if (status == 0 && n > 0) status = lp_get_obj(env, node_lp, saved_obj.p, 0, n - 1);
    const std::int32_t sense0 = node_lp->data->objsense;
    // Read before the big-M rows are added, while m below is read after them: rows0 marks where to
    // delete, m sizes the arrays for the enlarged basis.
    const std::int32_t rows0 = node_lp->data->nrows;
    if (status == 0 && d->indicators != nullptr && d->indicators->count > 0) {
        status = ind_add_bigm_rows(env, d->indicators, node_lp, kBigM);
        // The added rows may cut off the current point, so the LP is solved again before the dive
        // relies on it.
        if (status == 0)
            status = node_solve_relaxation(env, state, node_lp, ext, cbctx, ctype, 0, nullptr, nullptr, nullptr, &z,
                                           nullptr);
        if (status == kNodeItLimit) status = 0;
    }
    const bool started = status == 0 && save.saved != 0 && lp_solution_primal_feasible(node_lp);
    const std::int32_t m = node_lp->data->nrows;
    // The work arrays of the dive steps, made once: basic positions hold
    // at most m fractional columns.
    env_array<std::int32_t> rstat(env, m), pos(env, m), col(env, m);
    env_array<double> frac(env, m), down(env, m), up(env, m);
    if (status == 0 && (rstat.p == nullptr || pos.p == nullptr || col.p == nullptr || frac.p == nullptr ||
                        down.p == nullptr || up.p == nullptr))
        status = ZLMERR_NO_MEMORY;
    const double objllim = param_dbl(env, ZLM_PARAM_OBJLLIM), objulim = param_dbl(env, ZLM_PARAM_OBJULIM);
    // Set only when every integer column could be rounded. All other ways out of the loop leave it
    // false, and no completion is tried.
    bool rounded = false;
    if (status == 0 && started) {
        clk_timer timer;
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        // The distance objective has its own scale, so limits meant for the real objective could
        // stop its solves at meaningless values.
        param_set_dbl(env, ZLM_PARAM_OBJLLIM, -kNone);
        param_set_dbl(env, ZLM_PARAM_OBJULIM, kNone);
        const std::uint64_t root_work = static_cast<std::uint64_t>(
            std::max<std::int64_t>(state != nullptr ? std::max(state->root_relax_ticks, state->node_relax_ticks) : 0, 0));
        // The effort budget is the larger relaxation effort known from the state plus a fixed
        // base; without a state only the base counts.
        const double B = static_cast<double>(root_work + kEffortBase);
        double S = -1;
        bool stop = false;
        // At least 1, because gives_up divides by it.
        auto effort = [&]() { return std::max<std::uint64_t>(1, clk_count(counter) - e0); };
        // Weighs the remaining fractionality f against two allowances, P for the cycle and 0.5 * B
        // / E for the effort. With P = 0.5 and E = B both allowances are 0.5: f = 0.6 gives 0.7 +
        // 0.7 = 1.4 and gives up, f = 0.4 gives 0.3 + 0.3 = 0.6 and goes on. Either ratio alone
        // suffices from 1.5 upwards, and kEffortStop ends the dive regardless of f.
        auto gives_up = [&](double f, double P) {
            const double E = static_cast<double>(effort());
            const double t1 = f / P - 0.5;
            const double t2 = f / std::max(kFracFloor, 0.5 * B / E) - 0.5;
            return clamp01(t1) + clamp01(t2) >= 1 || effort() >= kEffortStop;
        };
        auto fetch_x = [&]() { return n > 0 ? lp_get_x(env, node_lp, x.p, 0, n - 1) : 0; };
        for (int r = 0; !stop && status == 0; ++r) {
            double decay = kDecayStart;
            // The allowance shrinks with each cycle: about 1.07 at r = 0, 1 at r = 1 and 0.5 at r
            // = 16.
            const double P = std::max(kFracFloor, 15.0 / (r + 14.0));
            // Giving up skips the bound change, not the rounding test. The last point still gets
            // its chance, and the unchanged LP then ends the loop.
            bool give_up = false;
            double R = 0;
            for (;;) {
                if ((status = fetch_x()) != 0) break;
                if (!lp_has_basis(node_lp)) {
                    status = ZLMERR_NO_BASIS;
                    break;
                }
                if ((status = lp_get_base(env, node_lp, cstat.p, rstat.p)) != 0) break;
                if (n > 0 && ((status = lp_get_lb(env, node_lp, lb.p, 0, n - 1)) != 0 ||
                              (status = lp_get_ub(env, node_lp, ub.p, 0, n - 1)) != 0))
                    break;
                for (std::int32_t j = 0; j < n; ++j) {
                    dobj[j] = 0;
                    // No pull for continuous columns, for roundable ones, or for those whose
                    // bounds leave no room for another integer.
                    if (!integer_type(ctype, j) || col_locks_roundable(locks, j) || !(lb[j] < ub[j] - 0.5)) continue;
                    // A nonbasic column is held at its bound, a basic one goes to the nearer half.
                    // With bounds 0 and 1, x = 0.3 gets +1, which under minimisation pulls it to
                    // 0; the exact midpoint goes up.
                    const bool toward_lower =
                        cstat[j] == kAtLower || (cstat[j] != kAtUpper && x[j] < 0.5 * (lb[j] + ub[j]));
                    dobj[j] = toward_lower ? 1.0 : -1.0;
                }
                clk_charge(counter, 4 * static_cast<std::uint64_t>(n));
                if ((status = lp_chg_objsen(env, node_lp, ZLM_MIN)) != 0) break;
                if (n > 0 && (status = lp_chg_obj(env, node_lp, n, idx.p, dobj.p)) != 0) break;
                if ((status = lim_check_termination_for_mip(env)) != 0) break;
                progress_line(env, &timer, state, c);
                // Only the objective has changed, so the current basis stays primal feasible and
                // the primal simplex can go on from it.
                if ((status = lpopt_solve_primal(env, node_lp, nullptr)) != 0) break;
                if ((status = node_fractional_summary(env, node_lp, ctype, 0, nullptr, &R, epint, nullptr, nullptr)) != 0)
                    break;
                // Makes early passes lenient: the first divides R by 10 Q, since 10 * 0.9 = 9, the
                // second by 9.1 Q, and later ones approach plain R / Q. Each cycle starts the
                // decay afresh.
                decay *= kDecay;
                if (gives_up(R / ((1 + decay) * Q), P)) {
                    give_up = true;
                    break;
                }
                int st = 0;
                const std::int64_t its = lp_get_itcnt(env, node_lp, &st);
                // A solve without iterations means the new objective left the point where it was,
                // so another pass would repeat itself.
                if (!(lp_has_optimal_or_infeas_solution(node_lp) && st == 0 && its >= 1)) break;
            }
            if (status != 0) break;
            // Smoothing keeps one poor cycle from ending the dive: S = 10 and R = 5 give 9. The
            // first cycle has no history and takes R as it is.
            S = r == 0 ? R : kSmoothOld * S + kSmoothNew * R;
            if (gives_up(S / Q, P)) give_up = true;
            // x was read before the last solve of the inner loop and is stale here. An LP without
            // an optimal solution ends the dive with nothing to complete.
            if (!lp_has_optimal_or_infeas_solution(node_lp) || (status = fetch_x()) != 0) break;
            if (!give_up && (status = name_head(env, node_lp)) != 0) break;
            bool changed = false;
            if (!give_up) {
                std::int32_t k = 0;
                if ((status = node_fractional_summary(env, node_lp, ctype, 0, &k, nullptr, epint, pos.p, frac.p)) != 0)
                    break;
                // The arrays below have m entries.
                k = std::min(k, m);
                // The columns are read before the penalties, which may
                // refactor the basis and move them to other positions.
                const std::int32_t* before = node_lp->solution != nullptr ? node_lp->solution->head : nullptr;
                for (std::int32_t i = 0; i < k && before != nullptr; ++i) col[i] = before[pos[i]];
                sb_tableau_rows(env, node_lp, k, pos.p, frac.p, down.p, up.p, epint);
                const std::int32_t* head = node_lp->solution != nullptr ? node_lp->solution->head : nullptr;
                if (before == nullptr) head = nullptr;
                std::int32_t pick = -1;
                bool pick_up = false;
                double best = -1;
                for (std::int32_t i = 0; i < k && head != nullptr; ++i) {
                    const std::int32_t j = col[i];
                    if (j < 0 || j >= n) continue;
                    // The column's own distance coefficient is part of the
                    // estimate; the step is judged without it.
                    const double cj = dobj[j];
                    // The pull only counts against the direction it opposes. With cj = 1 an up
                    // estimate of 3 becomes 2; with cj = -1 the same happens to down; a zero
                    // coefficient changes nothing.
                    if (cj > 0) up[i] -= cj;
                    else down[i] += cj;
                    const double fl = std::floor(x[j] + epint);
                    // If both directions look closed, this branch comes first and raises the lower
                    // bound; the solve below then shows whether the LP is still feasible.
                    if (down[i] >= kInfEstimate) {
                        const double v = fl + 1;
                        if ((status = lp_chg_bds(env, node_lp, 1, &j, "L", &v)) != 0) break;
                        changed = true;
                    } else if (up[i] >= kInfEstimate) {
                        if ((status = lp_chg_bds(env, node_lp, 1, &j, "U", &fl)) != 0) break;
                        changed = true;
                    } else if (!col_locks_roundable(locks, j)) {
                        // The wider the gap between the penalties, the clearer the choice. With
                        // down = 0.2 and up = 1.5 the score is 1.3, plus the bonus for a binary,
                        // and the column goes down. Equal scores keep the earlier column.
                        const double score = std::fabs(down[i] - up[i]) + (ctype[j] == 'B' ? kBinaryBonus : 0.0);
                        if (score > best) best = score, pick = j, pick_up = down[i] >= up[i];
                    }
                }
                clk_charge(counter, 6 * static_cast<std::uint64_t>(k));
                if (status != 0) break;
                // Closed directions may tighten several columns in one cycle; the scored choice is
                // made only when there were none.
                if (!changed && pick >= 0) {
                    const double fl = std::floor(x[pick] + epint);
                    const double v = pick_up ? fl + 1 : fl;
                    // Moves one bound only: x = 2.4 gets upper bound 2 or lower bound 3. A 0-1
                    // column is fixed by this, while a wider one may move on. These changes pile
                    // up from cycle to cycle.
                    if ((status = lp_chg_bds(env, node_lp, 1, &pick, pick_up ? "L" : "U", &v)) != 0) break;
                    changed = true;
                }
                if (changed) {
                    if ((status = lim_check_termination_for_mip(env)) != 0) break;
                    progress_line(env, &timer, state, c);
                    // Bound changes keep the basis dual feasible, so the dual simplex repairs it.
                    // If the LP has become infeasible, the dive ends without backtracking.
                    if ((status = lpopt_solve_dual(env, node_lp, nullptr)) != 0) break;
                    if (!lp_has_optimal_or_infeas_solution(node_lp) || (status = fetch_x()) != 0) break;
                }
            }
            // Every fractional column must round without breaking a row.
            if (n > 0 && ((status = lp_get_lb(env, node_lp, lb.p, 0, n - 1)) != 0 ||
                          (status = lp_get_ub(env, node_lp, ub.p, 0, n - 1)) != 0))
                break;
            bool all = true;
            for (std::int32_t j = 0; j < n && all; ++j) {
                if (!integer_type(ctype, j)) continue;
                const double fl = std::floor(x[j] + epint);
                // floor already includes the tolerance, so a value just below an integer is
                // measured against that integer and passes as integral too.
                if (x[j] <= fl + epint) continue;
                // Each move goes in a direction that no row resists, so the columns can be rounded
                // together without checking rows. x is changed in place; after a failed test the
                // next cycle reads it from the LP again.
                if (col_locks_no_down(locks, j) && fl >= lb[j]) x[j] = fl;
                else if (col_locks_no_up(locks, j) && fl + 1 <= ub[j]) x[j] = fl + 1;
                else all = false;
            }
            clk_charge(counter, 3 * static_cast<std::uint64_t>(n));
            if (all) {
                rounded = true;
                break;
            }
            // Without a bound change the next cycle would meet the same LP, so this is the last
            // one.
            if (!changed || r + 1 >= kMaxCycles) stop = true;
        }
    }
    // The node LP's own objective and sense, then the completion under it.
    if (saved_obj.p != nullptr && n > 0) {
        const int a = lp_chg_objsen(env, node_lp, sense0);
        const int b = lp_chg_obj(env, node_lp, n, idx.p, saved_obj.p);
        if (status == 0) status = a != 0 ? a : b;
    }
    if (status == 0 && rounded)
        status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 1, nullptr, 0, nullptr, nullptr,
                                     nullptr, found, nullptr, objective, slot);
    // Reached on error paths as well, so the caller's limits come back whatever happened in the
    // loop.
    param_set_dbl(env, ZLM_PARAM_OBJLLIM, objllim);
    param_set_dbl(env, ZLM_PARAM_OBJULIM, objulim);
    // The big-M rows go again; the saved node brings the bounds back.
    if (node_lp->data->nrows > rows0) {
        // Removes everything from rows0 on: with rows0 = 100 and three rows added, rows 100 to
        // 102.
        const int rc = lp_del_rows(env, node_lp, rows0, node_lp->data->nrows - 1);
        if (status == 0) status = rc;
    }
    // Runs after errors too; it takes the status so far and returns the one to report. save is
    // freed only afterwards, since it is read here.
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    col_locks_free(env, &locks);
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
