// The zero-objective start. A problem whose trivial point (columns at the
// bound nearest zero) already violates rows can spend many phase-1
// iterations before the objective matters; presolve of the same problem
// without its objective removes more, and the primal simplex finds a
// feasible basis of the smaller problem quickly. That basis, carried back,
// is the start of the real run.
#include "lpopt/zero_objective_start.hpp"

#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamZeroStart = 1097;
constexpr int kParamPresolveMessages = 1043;
constexpr int kParamPreInd = 1030;
constexpr int kParamPreDual = 1044;
constexpr int kParamEpRhs = 1016;
constexpr double kInf = 1e20;
constexpr std::int32_t kMinRows = 2000;

// The presolve outcomes that only mean "no start from here".
bool presolve_outcome(int rc) {
    return rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_ABORT || rc == ZLMERR_PRESLV_INF ||
           rc == ZLMERR_PRESLV_UNBD || rc == ZLMERR_PRESLV_TIME_LIM || rc == ZLMERR_PRESLV_DETTIME_LIM;
}

// Adds v to an activity bound, an infinite term making it infinite.
void widen(double* s, double v) {
    if (*s <= -kInf || *s >= kInf) return;
    *s = v <= -kInf || v >= kInf ? v : *s + v;
}

}  // namespace

int dspx_zero_start_test(zlmenv* env, const zlmlp* lp, int* violated) {
    *violated = 0;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (m < kMinRows) return 0;
    bool any_cost = false;
    for (std::int32_t j = 0; j < n && !any_cost; ++j) any_cost = d->obj[j] != 0.0;
    if (!any_cost) return 0;
    double* act = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(m));
    if (act == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int64_t i = 0; i < 2 * static_cast<std::int64_t>(m); ++i) act[i] = 0.0;
    double* lo = act;
    double* hi = act + m;
    const std::int32_t ncols = d->ncols_rng > n ? d->ncols_rng : n;
    const bool range_columns = d->ncols_rng > n;
    bool singleton = false, one_signed = false;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < ncols; ++j) {
        const std::int64_t beg = d->matbeg[j], end = d->colend[j];
        if (end == beg) continue;
        work += static_cast<std::uint64_t>(end - beg);
        const double l = d->lb[j], u = d->ub[j];
        if (end - beg == 1) {
            // A single entry lets its row take anything the column's range
            // gives it.
            const std::int32_t i = d->matind[beg];
            const double a = d->matval[beg];
            const double at_l = l <= -kInf ? (a > 0 ? -kInf : kInf) : a * l;
            const double at_u = u >= kInf ? (a > 0 ? kInf : -kInf) : a * u;
            widen(&lo[i], a > 0 ? at_l : at_u);
            widen(&hi[i], a > 0 ? at_u : at_l);
            singleton = true;
            continue;
        }
        double v;
        if (l >= 0.0) v = l;
        else if (l > -kInf) v = u <= -l ? u : l;
        else v = u < kInf ? u : 0.0;
        bool stopped = false;
        int up = 0, down = 0;
        for (std::int64_t k = beg; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = d->matval[k];
            lo[i] += a * v;
            hi[i] += a * v;
            if (stopped) continue;
            const char s = d->sense[i];
            if (s == 'E' || s == 'R') {
                stopped = true;
                continue;
            }
            if ((s == 'L' && a > 0) || (s == 'G' && a <= 0)) ++up;
            else ++down;
        }
        if (!stopped && (up == 0 || down == 0)) one_signed = true;
    }
    if (singleton || one_signed) {
        const double eps = param_dbl(env, kParamEpRhs);
        for (std::int32_t i = 0; i < m && *violated == 0; ++i) {
            double r_lo = d->rhs[i], r_hi = d->rhs[i];
            const char s = d->sense[i];
            // Without its range column a range row spans its range.
            if (s == 'R' && !range_columns && d->rngval != nullptr) {
                r_lo += std::fmin(0.0, d->rngval[i]);
                r_hi += std::fmax(0.0, d->rngval[i]);
            }
            const bool over = lo[i] > r_hi + eps, under = hi[i] < r_lo - eps;
            if ((s == 'L' && over) || (s == 'G' && under) || ((s == 'E' || s == 'R') && (over || under)))
                *violated = 1;
        }
    }
    mem_free_env(env, &act);
    clk_charge_env(env, 3 * work + 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(ncols));
    return 0;
}

int dspx_zero_objective_start(zlmenv* env, zlmlp* lp, clk_timer* timer, zero_start_solver solve, int* aborted,
                              std::int64_t* iterations, int* done) {
    *aborted = 0;
    *iterations = 0;
    *done = 0;
    const int ctrl = param_int(env, kParamZeroStart);
    if (ctrl < 0) return 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const int saved_messages = param_int(env, kParamPresolveMessages);
    const int saved_preind = param_int(env, kParamPreInd);
    const int saved_predual = param_int(env, kParamPreDual);
    if (ctrl == 0) {
        int violated = 0;
        if (int rc = dspx_zero_start_test(env, lp, &violated); rc != 0 || violated == 0) return rc;
        param_set_int(env, kParamPresolveMessages, 0);
    }
    const std::int32_t n = lp->data->ncols;
    double* obj = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(n) + 1);
    std::int32_t* idx = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + 1);
    int rc = obj == nullptr || idx == nullptr ? ZLMERR_NO_MEMORY : 0;
    double* zeros = obj != nullptr ? obj + n : nullptr;
    bool zeroed = false;
    if (rc == 0 && n > 0) rc = lp_get_obj(env, lp, obj, 0, n - 1);
    if (rc == 0) {
        for (std::int32_t j = 0; j < n; ++j) idx[j] = j, zeros[j] = 0.0;
        rc = lp_chg_obj(env, lp, n, idx, zeros);
        zeroed = rc == 0;
    }
    if (rc == 0) {
        param_set_int(env, kParamZeroStart, -1);
        param_set_int(env, kParamPreDual, -1);
        param_set_int(env, kParamPreInd, 1);
        if (lp->presolve == nullptr) rc = pre_run_presolve(env, lp, 1);
    }
    if (rc == 0 && lp->presolve != nullptr) {
        bool carry = true;
        if (zlmlp* red = lp->presolve->reduced_lp; red != nullptr) {
            rc = solve(env, red, timer);
            // Out of memory in the nested run: whatever it reached is
            // still worth carrying back.
            if (rc == ZLMERR_NO_MEMORY) rc = 0;
            if (rc == 0) {
                *aborted = red->status == ZLM_STAT_ABORT_USER;
                if (red->solution != nullptr) *iterations = red->solution->counters[kCntSimplex];
                // Only a basis the zero objective proved feasible is a
                // start worth having; anything else leaves the run as it
                // would have been.
                carry = red->status == ZLM_STAT_OPTIMAL && red->solution != nullptr && red->solution->exists;
            }
        }
        if (rc == 0 && carry && post_uncrush_solution(env, lp, kUncrushBasis) == 0) *done = 1;
    }
    pre_free_state(env, lp);
    // The caller's objective back; its failure counts only when nothing
    // failed before.
    if (zeroed) {
        const int restored = lp_chg_obj(env, lp, n, idx, obj);
        if (rc == 0) rc = restored;
    }
    if (presolve_outcome(rc)) rc = 0;
    param_set_int(env, kParamZeroStart, ctrl);
    param_set_int(env, kParamPresolveMessages, saved_messages);
    param_set_int(env, kParamPreInd, saved_preind);
    param_set_int(env, kParamPreDual, saved_predual);
    mem_free_env(env, &obj);
    mem_free_env(env, &idx);
    return rc;
}

}  // namespace zelmo
