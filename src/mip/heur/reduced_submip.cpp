// The dual-fixing sub-MIP task: integer columns are pushed to the bound
// that keeps every row satisfiable by the rows' activity ranges (or, when
// no row cares, to the bound that disturbs fewer rows or that the objective
// prefers), and what these fixings leave is presolved and solved as a MIP
// when presolve keeps at most half the nonzeros. The point mapped back is
// checked on the model before it is offered.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kHuge = 2.1e9;
// Marks a direction as closed in the lock counters. It is not a count: the increments test for it
// first, so a blocked direction stays blocked for the rest of the column.
constexpr std::int32_t kBlocked = 2100000000;
// Column states. kDeferred marks integer columns held back from the first absorbing pass and
// kAbsorbing is final, while the three fix states name the value that fixed_value returns.
constexpr unsigned char kUndecided = 0, kFixLower = 1, kFixUpper = 2, kFixZero = 3, kDeferred = 254, kAbsorbing = 255;
constexpr int kHiddenCode27Interval = 2074;
constexpr int kHiddenHeurLevel = 2076;
constexpr int kHiddenMipThreads = 2014;

bool infinite(double v) { return std::fabs(v) >= kInf; }

// Per row: sense ('N' once it can never be violated) and the ranges of the
// activity less the right-hand side with their infinite contributions.
struct row_ranges {
    char* sense;
    // lo and hi sum the finite contributions only; they are the true ends of the range just when
    // the matching infinity count is 0.
    double* lo;
    double* hi;
    std::int32_t* lo_inf;
    std::int32_t* hi_inf;
};

// Adds (sign +1) or removes (-1) column bounds l, u with coefficient a.
void add_range(row_ranges* r, std::int32_t i, double a, double l, double u, int sign) {
    // A negative coefficient reaches its least contribution at the upper bound: a = -2 on [0, 3]
    // adds -6 to lo and 0 to hi. Infinite ends are counted rather than summed, so removing them
    // later leaves the finite sum intact.
    const double to_lo = a > 0 ? l : u, to_hi = a > 0 ? u : l;
    if (infinite(to_lo)) r->lo_inf[i] += sign;
    else r->lo[i] += sign * a * to_lo;
    if (infinite(to_hi)) r->hi_inf[i] += sign;
    else r->hi[i] += sign * a * to_hi;
}

bool certainly_violated(const row_ranges* r, std::int32_t m, double tol) {
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = r->sense[i];
        // An infinite contribution leaves that end of the activity unbounded, so only a row
        // without one can be proved violated. Rows set to 'N' match neither test.
        if ((s == 'L' || s == 'E') && r->lo_inf[i] == 0 && r->lo[i] > tol) return true;
        if ((s == 'E' || s == 'G') && r->hi_inf[i] == 0 && r->hi[i] < -tol) return true;
    }
    return false;
}

// Lock counts and the ranges of the columns in state which (undecided
// afterwards); absorbing columns free their rows. Returns the work done.
std::uint64_t absorb_pass(const lp_data* d, unsigned char* state, unsigned char which, row_ranges* r) {
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (state[j] != which) continue;
        state[j] = kUndecided;
        std::int32_t up = 0, down = 0;
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            const double a = d->matval[p];
            const char s = d->sense[i];
            if (s == 'E' || (a > 0 && s == 'L') || (a <= 0 && s == 'G')) ++up;
            if (s == 'E' || (a > 0 && s == 'G') || (a <= 0 && s == 'L')) ++down;
            add_range(r, i, a, d->lb[j], d->ub[j], 1);
        }
        work += 2 + 5 * static_cast<std::uint64_t>(e - b);
        // Such a column can move without limit in one direction and harms no row on the way, so it
        // can repair each row it appears in: x >= 0 without an upper bound, found only in x + y >=
        // 5, makes up for whatever y is. The objective plays no part.
        if ((infinite(d->ub[j]) && up == 0) || (infinite(d->lb[j]) && down == 0)) {
            state[j] = kAbsorbing;
            for (std::int64_t p = b; p < e; ++p) r->sense[d->matind[p]] = 'N';
        }
    }
    return work;
}

double fixed_value(unsigned char s, double l, double u) { return s == kFixLower ? l : s == kFixUpper ? u : 0.0; }

// The fixing pass; false when some column can go neither way.
bool fixing_pass(const lp_data* d, const char* ctype, double sense, double tol, unsigned char* state, row_ranges* r,
                 std::uint64_t* work) {
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        // Columns skipped here keep their range in r and their own bounds, and are left to the
        // sub-MIP.
        if (ctype[j] == 'C' || state[j] == kAbsorbing || d->matcnt[j] < 2) continue;
        const double l = d->lb[j], u = d->ub[j];
        // R is the step from the lower to the upper bound with an infinite end taken as 0. When a
        // > 0 and only the lower bound is infinite, lo lacks this column's term, and a * R = a * u
        // supplies it.
        const double R = (infinite(u) ? 0.0 : u) - (infinite(l) ? 0.0 : l);
        std::int32_t up = 0, down = 0;
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            const double a = d->matval[p];
            char& s = r->sense[i];
            if (s == 'N') continue;
            // The row holds even at its greatest activity, and fixings only narrow the range, so
            // it can be dropped for the later columns as well.
            if (s == 'L' && r->hi_inf[i] == 0 && r->hi[i] <= tol) {
                s = 'N';
                continue;
            }
            if (s == 'G' && r->lo_inf[i] == 0 && r->lo[i] >= -tol) {
                s = 'N';
                continue;
            }
            // A side can block only when it is finite apart from this column.
            const std::int32_t own_lo = infinite(a > 0 ? l : u) ? 1 : 0;
            const std::int32_t own_hi = infinite(a > 0 ? u : l) ? 1 : 0;
            if (s == 'L' || s == 'E') {
                const bool finite = r->lo_inf[i] == own_lo;
                if (a > 0) {
                    // Adding a * R moves this column to its upper bound while the others stay at
                    // their best: with lo = -3, a = 1 and bounds [0, 4] the result is 1 > tol, so
                    // going up would break the row.
                    if (finite && r->lo[i] + a * R > tol) up = kBlocked;
                    else if (up != kBlocked) ++up;
                } else {
                    if (finite && r->lo[i] - a * R > tol) down = kBlocked;
                    else if (down != kBlocked) ++down;
                }
            }
            if (s == 'G' || s == 'E') {
                const bool finite = r->hi_inf[i] == own_hi;
                bool blocked = false;
                if (a > 0 && finite && r->hi[i] - a * R < -tol) down = kBlocked, blocked = true;
                if (a <= 0 && finite && r->hi[i] + a * R < -tol) up = kBlocked, blocked = true;
                if (!blocked && down != kBlocked) ++down;
            }
        }
        *work += 2 + 5 * static_cast<std::uint64_t>(e - b);
        unsigned char v;
        if (down == kBlocked) {
            // One column that can go neither way ends the pass; the caller then drops the fixings
            // made so far.
            if (up == kBlocked || infinite(u)) return false;
            v = kFixUpper;
        } else if (up == kBlocked) {
            if (infinite(l)) return false;
            v = kFixLower;
        } else {
            if (up == 0 && down == 0) {
                // Only a column that no row restrains looks at the objective, in minimisation
                // terms: coefficient 3 under maximisation gives c = -3, down becomes 1 and the
                // column goes to its upper bound if that is finite.
                const double c = d->obj[j] * sense;
                if (c > 1e-10) up = 1;
                else if (c < -1e-10) down = 1;
            }
            // Ties go to the lower bound. The value 0 is used only when both bounds are infinite,
            // so the chosen value is finite and lies within the bounds.
            if (up < down) v = !infinite(u) ? kFixUpper : !infinite(l) ? kFixLower : kFixZero;
            else v = !infinite(l) ? kFixLower : infinite(u) ? kFixZero : kFixUpper;
        }
        state[j] = v;
        const double x = fixed_value(v, l, u);
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            add_range(r, i, d->matval[p], l, u, -1);
            add_range(r, i, d->matval[p], x, x, 1);
        }
        *work += 4 * static_cast<std::uint64_t>(e - b);
    }
    return true;
}

bool presolve_outcome(int status) { return status >= 1100 && status < 1200; }

}  // namespace

int root_task_reduced_submip(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int mode,
                             std::int64_t node_limit, int* out_flag) {
    (void)orig;
    (void)mode;
    if (out_flag != nullptr) *out_flag = 0;
    // The flush comes before copy->data is read, so that the sizes and the pointer taken next
    // describe the flushed problem.
    if (int rc = chg_flush(env, copy); rc != 0) return rc;
    lp_data* d = copy->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    detclock* ticks = clk_current(env);
    env_array<char> rsense(env, m), ctype_copy(env, n);
    env_array<double> lo(env, m), hi(env, m), newlb(env, n), newub(env, n), x(env, n);
    env_array<std::int32_t> lo_inf(env, m), hi_inf(env, m), colmap(env, n);
    env_array<unsigned char> cstate(env, n);
    if (rsense.p == nullptr || ctype_copy.p == nullptr || lo.p == nullptr || hi.p == nullptr || newlb.p == nullptr ||
        newub.p == nullptr || x.p == nullptr || lo_inf.p == nullptr || hi_inf.p == nullptr || colmap.p == nullptr ||
        cstate.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (lp_is_scaled(copy))
        if (int rc = scale_unscale_problem(env, copy); rc != 0) return rc;
    // Ranged rows fall outside the one-sided tests below.
    if (d->ncols_rng > n) return 0;
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'R') return 0;
    const auto* types = static_cast<const char*>(state->parts[kPartTypeCopy].current);
    if (types == nullptr) types = d->ctype;
    if (types == nullptr) return 0;
    std::memcpy(ctype_copy.p, types, static_cast<std::size_t>(n));
    std::memcpy(rsense.p, d->sense, static_cast<std::size_t>(m));
    for (std::int32_t i = 0; i < m; ++i) {
        // Starting from minus the right-hand side lets the tests compare with 0: 2x <= 6 with x in
        // [0, 5] gets lo = -6 and hi = 4.
        lo[i] = hi[i] = -d->rhs[i];
        lo_inf[i] = hi_inf[i] = 0;
    }
    row_ranges r{rsense.p, lo.p, hi.p, lo_inf.p, hi_inf.p};
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    std::uint64_t work = 2 * (static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n));
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = ctype_copy[j];
        if (t == 'N' || t == 'S') return clk_charge(ticks, work), 0;
        cstate[j] = kUndecided;
        if (t != 'C' && d->matcnt[j] >= 2) {
            cstate[j] = kDeferred;
            if (d->obj[j] != 0) ++k;
        }
    }
    work += absorb_pass(d, cstate.p, kUndecided, &r);
    bool accepted = false;
    // k counts the deferred columns with a cost. When none has one, and the rows are not violated
    // by the first pass's columns alone, each deferred column goes to its lower bound. Deferred
    // columns have added nothing to the ranges yet, so they count as 0 in this test.
    if (k == 0 && !certainly_violated(&r, m, tol)) {
        for (std::int32_t j = 0; j < n; ++j)
            if (cstate[j] == kDeferred) cstate[j] = kFixLower;
        accepted = true;
    } else {
        // The deferred columns must enter the ranges before the fixing pass, which takes out each
        // fixed column's contribution and puts its single value in. The ranges are tested once
        // more afterwards, since the pass itself judges one column at a time.
        work += absorb_pass(d, cstate.p, kDeferred, &r);
        accepted = fixing_pass(d, ctype_copy.p, sense, tol, cstate.p, &r, &work) && !certainly_violated(&r, m, tol);
    }
    work += 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        newlb[j] = d->lb[j];
        newub[j] = d->ub[j];
        const unsigned char s = cstate[j];
        // After a rejection the bounds stay as they were, and the sub-MIP is still built and
        // tried, just without fixings.
        if (!accepted || (s != kFixLower && s != kFixUpper && s != kFixZero)) continue;
        const double v = fixed_value(s, d->lb[j], d->ub[j]);
        // Also catches a lower bound of minus infinity, which the shortcut above can select.
        if (std::fabs(v) >= kHuge) continue;
        newlb[j] = newub[j] = v;
    }
    clk_charge(ticks, work + 2 * static_cast<std::uint64_t>(n));
    zlmenv* child = nullptr;
    if (int rc = bc_subenv_create(env, 0, &child); rc != 0) return rc;
    struct child_hold {
        zlmenv* env;
        zlmenv** child;
        zlmlp* sub = nullptr;
        ~child_hold() {
            // The subproblem goes first because freeing it needs the child environment. The
            // destructor covers each return below.
            if (sub != nullptr) lp_free(*child, &sub);
            bc_subenv_free(env, child);
        }
    } hold{env, &child};
    param_set_long(child, ZLM_PARAM_NODELIM, node_limit);
    param_set_int(child, ZLM_PARAM_MIPEMPHASIS, 1);
    param_set_long(child, kHiddenCode27Interval, kTaskNoNodeLimit);
    param_set_int(child, kHiddenHeurLevel, -1);
    param_set_int(child, kHiddenMipThreads, 1);
    param_set_long(child, ZLM_PARAM_HEURFREQ, -1);
    param_set_dbl(child, ZLM_PARAM_CUTUP, 1e75);
    param_set_dbl(child, ZLM_PARAM_CUTLO, -1e75);
    param_set_int(child, ZLM_PARAM_SCRIND, 0);
    param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
    heur_submip_params(child);
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    const double epint = copy->mip->controls != nullptr ? copy->mip->controls->s.int_tol : param_dbl(env, ZLM_PARAM_EPINT);
    heur_submip_out out{colmap.p, nullptr, 0, 0};
    if (int rc = heur_submip_build(env, child, copy, copy, &hold.sub, d->sos, epint, d->indicators, d->ctype, d->obj,
                                   newlb.p, newub.p, nullptr, nullptr, 0, 0, &out);
        rc != 0)
        return rc;
    if (out.infeasible != 0) return 0;
    if (hold.sub == nullptr) {
        std::memcpy(x.p, newlb.p, sizeof(double) * static_cast<std::size_t>(n));
    } else {
        zlmlp* sub = hold.sub;
        const std::int32_t sn = lp_num_cols(child, sub);
        env_array<double> xs(env, sn);
        if (xs.p == nullptr) return ZLMERR_NO_MEMORY;
        const int pre = mpre_presolve(child, sub, 0);
        if (pre != 0) return presolve_outcome(pre) ? 0 : pre;
        if (sub->presolve == nullptr) return 0;
        zlmlp* reduced = sub->presolve->reduced_lp;
        const std::int32_t rn = reduced != nullptr ? lp_num_cols(child, reduced) : 0;
        int st = 0;
        if (rn == 0) {
            // Presolve settled every column itself: the point comes from
            // the empty reduced solution.
            double none = 0;
            if (int rc = post_uncrush_x(child, sub, xs.p, &none, sn); rc != 0) return rc;
        } else {
            const std::int64_t rnz = lp_num_nz(child, reduced, &st);
            const std::int64_t cnz = lp_num_nz(env, copy, &st);
            // The reduced problem is measured against the copy, not against the subproblem: with
            // 1000 nonzeros in the copy, a reduced problem of 500 is still solved and one of 501
            // is not.
            if (2 * rnz > cnz) return 0;
            if (int rc = lpopt_drive_mip(child, reduced, nullptr); rc != 0) return heur_submip_failure(rc);
            env_array<double> xr(env, rn);
            if (xr.p == nullptr) return ZLMERR_NO_MEMORY;
            if (lp_get_x(child, reduced, xr.p, 0, rn - 1) != 0) return 0;
            if (int rc = post_uncrush_x(child, sub, xs.p, xr.p, sn); rc != 0) return rc;
        }
        // Second step of the way back: post_uncrush_x led from the reduced problem to the
        // subproblem, and colmap leads on to the model. A column with a negative entry has no
        // place in the subproblem and takes its value from newlb.
        for (std::int32_t j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : newlb[j];
        clk_charge(ticks, static_cast<std::uint64_t>(n));
    }
    // Checked on the model and offered; the search status after a find is
    // the runner's business.
    int offered = 0;
    double value = 0;
    return heur_submit_point(env, state, copy, copy, copy->mip->controls, 0, 1, 0, 0, x.p, &offered, &value);
}

}  // namespace zelmo
