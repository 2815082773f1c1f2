// The check of a continuous answer on the caller's own model: the point a
// caller reads back from an optimal LP or QP holds its bounds and rows to
// the feasibility tolerance, summed from the caller's coefficients, and a
// simplex optimum's duals are dual feasible in the caller's units.
#include "lpopt/lp_drivers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/first_answer.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "problem/row_interval.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The share of the objective that moving an open column as far again as
// the point reaches may change under a price excused as rounding.
constexpr double kOpenPriceShare = 1e-3;

// The relative rounding of one double: a sum of terms carries this share of
// their magnitudes even when every term is exact.
constexpr double kDoubleRounding = 2.220446049250313e-16;

// How many optimality tolerances a wrong-way price on a column free to move
// out without end may reach where its terms' rounding hides its sign.
constexpr double kUnresolvedExcuse = 1e4;

// Worst violation of x against [lo, hi], relative to 1 + the side's size.
double relative_miss(double v, double lo, double hi) {
    if (v < lo) return (lo - v) / (1.0 + std::fabs(lo));
    if (v > hi) return (v - hi) / (1.0 + std::fabs(hi));
    return 0.0;
}

// The worst misses of the point a caller reads back, on the caller's own
// bounds and rows: each relative to 1 + the size of its side (side), and,
// for the rows, relative to the row's largest entry plus the size of its
// side (own), the miss the row would show were it scaled to a largest
// entry of 1. The rows are summed in extended precision from the caller's
// coefficients, so the double rounding of a long row cannot hide a miss.
// False when the point cannot be read.
struct point_misses {
    double side = 0.0, own = 0.0;
};

bool caller_point_misses(zlmenv* env, zlmlp* lp, point_misses* out) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    const lp_caller_columns cols(env, lp);
    if (!cols.ok()) return false;
    const std::int64_t nz = cols.nz;
    const std::int64_t* beg = cols.beg;
    const int* ind = cols.ind;
    const double* val = cols.val;
    // x, lb, ub, rhs, range, the rows' largest entries; senses; the sums.
    double* v = mem_env_alloc_array<double>(env, 3 * static_cast<std::int64_t>(n) + 3 * m + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    long double* act = mem_env_alloc_array<long double>(env, static_cast<std::int64_t>(m) + 1);
    bool ok = v != nullptr && sense != nullptr && act != nullptr;
    double *x = v, *lb = v + n, *ub = v + 2 * n, *rhs = v + 3 * n, *rng = rhs + m, *amax = rng + m;
    ok = ok && lp_get_x(env, lp, x, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
         lp_get_ub(env, lp, ub, 0, n - 1) == 0;
    if (ok && m > 0)
        ok = lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 && lp_get_rngval(env, lp, rng, 0, m - 1) == 0 &&
             lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    if (ok) {
        for (std::int32_t i = 0; i < m; ++i) act[i] = 0.0L, amax[i] = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            out->side = std::max(out->side, relative_miss(x[j], lb[j], ub[j]));
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                act[ind[k]] += static_cast<long double>(val[k]) * x[j];
                amax[ind[k]] = std::max(amax[ind[k]], std::fabs(val[k]));
            }
        }
        for (std::int32_t i = 0; i < m; ++i) {
            const double a = static_cast<double>(act[i]);
            double lo = 0.0, hi = 0.0;
            row_interval(sense[i], rhs[i], rng[i], &lo, &hi);
            out->side = std::max(out->side, relative_miss(a, lo, hi));
            if (amax[i] > 0.0 && (a < lo || a > hi))
                out->own = std::max(out->own, (a < lo ? lo - a : a - hi) / (amax[i] + std::fabs(a < lo ? lo : hi)));
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n) +
                                4 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    mem_free_env(env, &act);
    return ok;
}

}  // namespace

// A continuous problem that a caller's optimization reports optimal must
// meet the caller's own bounds and rows to the feasibility tolerance, on
// the x the caller reads: the scaled, presolved and crossed-over forms the
// roads solve can each lose a little on the way back (a row off by 1.6e-6
// on a right-hand side of 0), each miss counted relative to 1 + |its
// side|. An answer that misses is reported as optimal with unscaled
// infeasibilities, never as optimal.
void lpopt_check_returned_point(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->status != ZLM_STAT_OPTIMAL || lp_is_mip(lp) || lp_has_qconstr_type(lp)) return;
    if (lp->data->ncols == 0) return;
    point_misses worst;
    if (caller_point_misses(env, lp, &worst) && worst.side > param_dbl(env, kParamEpRhs)) {
        lp->status = ZLM_STAT_OPTIMAL_INFEAS;
        if (lp->solution != nullptr) lp->solution->pfeas = 0;
    }
}

// A row of entries near 5e-11 is met to the feasibility tolerance by any
// point within 1e-6 of its side, a miss of many times its own terms: a
// warm run of an unscaled maximisation (lp_random_roads 293751, a warm
// step's model) ended optimal at 25714282634.3 on a basis that left such an
// equality row's slack basic, 7.3e-11 off its right-hand side of 4.9e-10
// (some 5% of its terms), where the maximum, which that row bounds under a
// dual of 3.5e20, is 2137756066.75. Such an optimum from the caller's start
// gives way to the road's run afresh when that run's optimum meets every
// row as it would scaled to a largest entry of 1; otherwise the first
// answer stands (a model whose rows jointly leave one of 1e-9 entries
// 2.4e-9 short at every point).
void lpopt_hold_warm_rows(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn road) {
    if (lp->status != ZLM_STAT_OPTIMAL || lp->solution == nullptr || !lp_is_valid(lp) || lp_is_mip(lp) ||
        lp_has_qconstr_type(lp) || lp->data->ncols == 0)
        return;
    const double ftol = param_dbl(env, kParamEpRhs);
    point_misses misses;
    if (!caller_point_misses(env, lp, &misses) || misses.own <= ftol) return;
    const std::int64_t first_count = lp->solution->counters[kCntSimplex];
    const int status = lp->status;
    first_answer first(env, lp);
    first.hold();
    const int rc = lpopt_run_afresh(env, lp, timer, road);
    misses = point_misses{};
    if (rc == 0 && lp->solution != nullptr && lp->status == ZLM_STAT_OPTIMAL &&
        caller_point_misses(env, lp, &misses) && misses.own <= ftol) {
        lp->solution->counters[kCntSimplex] += first_count;
        return;
    }
    const std::int64_t second = rc == 0 && lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
    first.put_back(status);
    lp->solution->counters[kCntSimplex] += second;
}

// A simplex optimum whose duals, read in the caller's units, do not price
// its point proves nothing: on an unscaled LP with rows of 1e-8 entries
// (lp_random_roads 241986, a warm step's model) the dual simplex ended
// optimal, cold or warm, presolved or not, on a basis whose row duals
// reached 3.7e13 and left the basic x6 (no upper bound, at 1.26e7) a
// reduced cost c - A'pi of 4.5e-4 on terms near 10, at 126567947.7 where
// the maximum is 131184280.7. Each column's reduced cost is summed in
// extended precision from the caller's coefficients and held, for the
// side its column may move to, to the optimality tolerance relative to
// 1 + the terms it is summed from. Such an answer is the run's best point,
// a weaker claim, which the callers' retries (under the other scaling,
// without presolve) answer afresh as they answer any run that ends on its
// best basis.
void lpopt_hold_simplex_duals(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->status != ZLM_STAT_OPTIMAL || lp_is_mip(lp) || lp_has_qobj_type(lp) ||
        lp_has_qconstr_type(lp) || lp->solution == nullptr || !lp->solution->exists || !lp_solution_is_simplex(lp))
        return;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0 || m == 0) return;
    const lp_caller_columns cols(env, lp);
    if (!cols.ok()) return;
    const std::int64_t nz = cols.nz;
    const std::int64_t* beg = cols.beg;
    const int* ind = cols.ind;
    const double* val = cols.val;
    // c, x, lb, ub, then per row pi, rhs, range, activity and largest entry.
    double* v = mem_env_alloc_array<double>(env, 4 * static_cast<std::int64_t>(n) + 5 * static_cast<std::int64_t>(m) + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    bool ok = v != nullptr && sense != nullptr;
    double *c = v, *x = v + n, *lb = v + 2 * n, *ub = v + 3 * n, *pi = v + 4 * n;
    double *rhs = pi + m, *rng = rhs + m, *act = rng + m, *amax = act + m;
    ok = ok && lp_get_obj(env, lp, c, 0, n - 1) == 0 && lp_get_x(env, lp, x, 0, n - 1) == 0 &&
         lp_get_lb(env, lp, lb, 0, n - 1) == 0 && lp_get_ub(env, lp, ub, 0, n - 1) == 0 &&
         lp_get_pi(env, lp, pi, 0, m - 1) == 0 && lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 &&
         lp_get_rngval(env, lp, rng, 0, m - 1) == 0 && lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    bool unpriced = false;
    double objval = 0.0;
    ok = ok && lp_get_objval(env, lp, &objval) == 0;
    if (ok) {
        const double w = lp->data->objsense < 0 ? -1.0 : 1.0;
        const double tol = param_dbl(env, kParamEpOpt), ftol = param_dbl(env, kParamEpRhs);
        // A price within the rounding of its terms toward a column's
        // infinite side is excused only while moving out as far again as
        // the point reaches would change the objective by less than its
        // own size: at a point whose columns lie out to 1.8e18
        // (lp_random_roads 311506, unbounded, answered optimal at 5.49e16)
        // the basic x29, free to rise, priced -5.3 on terms of 1.7e17, and
        // the duals bound nothing out there. Nor do they where that move
        // takes a noticeable share of the objective: on an unscaled
        // maximisation whose row duals reached 1e17 (lp_random_roads
        // 880835, a warm step's model, unbounded along two columns that
        // move together) the dual simplex ended optimal at 2591544.4 with
        // the basic x16, free to rise from 219242, priced -11.6 on terms of
        // 2.1e17: as far again would have moved the objective by 98% of
        // itself. The optima of such draws price their open columns at a
        // few millionths of that at most.
        double reach = 1.0;
        for (std::int32_t j = 0; j < n; ++j) reach = std::max(reach, std::fabs(x[j]));
        const double allowed = kOpenPriceShare * (1.0 + std::fabs(objval)) / reach;
        for (std::int32_t j = 0; j < n && !unpriced; ++j) {
            long double d = c[j];
            double size = 1.0 + std::fabs(c[j]);
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                d -= static_cast<long double>(val[k]) * pi[ind[k]];
                size += std::fabs(val[k] * pi[ind[k]]);
            }
            // In minimising form a column that can still rise must not
            // price below zero, one that can still fall not above it.
            const double dj = w * static_cast<double>(d);
            const bool rises = x[j] < ub[j] - ftol * (1.0 + std::fabs(ub[j]));
            const bool falls = x[j] > lb[j] + ftol * (1.0 + std::fabs(lb[j]));
            unpriced = (rises && dj < -tol * size) || (falls && dj > tol * size);
            // Nor is it excused where the duals are too large to price the
            // column at all: once the double rounding of its terms alone
            // passes the tolerance, the sign of its price is not known, and
            // a wrong-way price on a column free to move out without end
            // bounds nothing. On unbounded draws (lp_random_roads 705161,
            // 783614, 802586, warm steps' models) the simplex ended optimal
            // on duals of 3e18, 3.5e16 and 4.5e15 that priced such columns
            // at -0.021, -0.99 and -1.08 on terms of 2.4e15, 2.5e12 and
            // 2.7e16. Right optima under duals of 2.2e10 and 1.6e13 leave
            // basic columns free to move a price of -1.2e-5 on terms of
            // 1.8e11 and -2.1e-3 on terms of 2.5e13: a wrong-way price past
            // the rounding floor is excused up to ten thousand tolerances.
            const bool unresolved = kDoubleRounding * size > tol;
            const double open_excuse = unresolved ? std::min(allowed, kUnresolvedExcuse * tol) : allowed;
            const bool open = (ub[j] >= kInfBound && dj < -open_excuse) || (lb[j] <= -kInfBound && dj > open_excuse);
            unpriced = unpriced || (open && std::fabs(dj) > tol);
        }
        // A row's dual prices its slack: in minimising form it may lean on
        // the row's lower limit only where the row can fall no further, on
        // its upper one only where it can rise no further, each to the
        // tolerance of the row scaled to a largest entry of 1. A warm run
        // of an unscaled draw (lp_random_roads 471991's warm step) ended
        // optimal, at the optimum's value, with a dual of 4.4e-4 on an
        // L row 3 inside its side.
        for (std::int32_t i = 0; i < m; ++i) act[i] = amax[i] = 0.0;
        for (std::int32_t j = 0; j < n && !unpriced; ++j)
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                act[ind[k]] += val[k] * x[j];
                amax[ind[k]] = std::max(amax[ind[k]], std::fabs(val[k]));
            }
        for (std::int32_t i = 0; i < m && !unpriced; ++i) {
            double lo = 0.0, hi = 0.0;
            row_interval(sense[i], rhs[i], rng[i], &lo, &hi);
            const double y = w * pi[i];
            const double ytol = tol * (1.0 + (amax[i] > 0.0 ? 1.0 / amax[i] : 0.0));
            const bool rises = act[i] < hi - ftol * (1.0 + std::fabs(hi));
            const bool falls = act[i] > lo + ftol * (1.0 + std::fabs(lo));
            unpriced = (rises && y < -ytol) || (falls && y > ytol);
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(nz) + 6 * static_cast<std::uint64_t>(n) +
                                3 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    if (!unpriced) return;
    lp->status = ZLM_STAT_NUM_BEST;
    lp->solution->dfeas = 0;
}

}  // namespace zelmo
