// The check of a continuous answer on the caller's own model: the point a
// caller reads back from an optimal LP or QP holds its bounds and rows to
// the feasibility tolerance, summed from the caller's coefficients.
#include "lpopt/lp_drivers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Worst violation of x against [lo, hi], relative to 1 + the side's size.
double relative_miss(double v, double lo, double hi) {
    if (v < lo) return (lo - v) / (1.0 + std::fabs(lo));
    if (v > hi) return (v - hi) / (1.0 + std::fabs(hi));
    return 0.0;
}

}  // namespace

// A continuous problem that a caller's optimization reports optimal must
// meet the caller's own bounds and rows to the feasibility tolerance, on
// the x the caller reads: the scaled, presolved and crossed-over forms the
// roads solve can each lose a little on the way back (a row off by 1.6e-6
// on a right-hand side of 0). The rows are summed in extended precision
// from the caller's coefficients, so the double rounding of a long row
// cannot hide a miss, and each miss counts relative to 1 + |its side|. An
// answer that misses is reported as optimal with unscaled infeasibilities,
// never as optimal.
void lpopt_check_returned_point(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->status != ZLM_STAT_OPTIMAL || lp_is_mip(lp) || lp_has_qconstr_type(lp)) return;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0) return;
    std::int64_t nz = 0, surplus = 0;
    if (lp_get_cols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1) != ZLMERR_NEGATIVE_SURPLUS &&
        surplus != 0)
        return;
    const std::int64_t space = -surplus;
    // x, lb, ub, rhs, range, the values; begins and indices; senses; the
    // extended sums.
    double* v = mem_env_alloc_array<double>(env, 3 * static_cast<std::int64_t>(n) + 2 * m + space + 1);
    std::int64_t* beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1);
    int* ind = mem_env_alloc_array<int>(env, space + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    long double* act = mem_env_alloc_array<long double>(env, static_cast<std::int64_t>(m) + 1);
    bool ok = v != nullptr && beg != nullptr && ind != nullptr && sense != nullptr && act != nullptr;
    double *x = v, *lb = v + n, *ub = v + 2 * n, *rhs = v + 3 * n, *rng = rhs + m, *val = rng + m;
    ok = ok && lp_get_x(env, lp, x, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
         lp_get_ub(env, lp, ub, 0, n - 1) == 0 &&
         lp_get_cols(env, lp, &nz, beg, ind, val, space, &surplus, 0, n - 1) == 0;
    if (ok && m > 0)
        ok = lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 && lp_get_rngval(env, lp, rng, 0, m - 1) == 0 &&
             lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    double worst = 0.0;
    if (ok) {
        beg[n] = nz;
        for (std::int32_t i = 0; i < m; ++i) act[i] = 0.0L;
        for (std::int32_t j = 0; j < n; ++j) {
            worst = std::max(worst, relative_miss(x[j], lb[j], ub[j]));
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k)
                act[ind[k]] += static_cast<long double>(val[k]) * x[j];
        }
        for (std::int32_t i = 0; i < m; ++i) {
            const double a = static_cast<double>(act[i]);
            double lo = rhs[i], hi = rhs[i];
            if (sense[i] == 'L') lo = -kInfBound;
            if (sense[i] == 'G') hi = kInfBound;
            if (sense[i] == 'R') (rng[i] >= 0.0 ? hi : lo) = rhs[i] + rng[i];
            worst = std::max(worst, relative_miss(a, lo, hi));
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n) +
                                4 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &beg);
    mem_free_env(env, &ind);
    mem_free_env(env, &sense);
    mem_free_env(env, &act);
    if (ok && worst > param_dbl(env, kParamEpRhs)) {
        lp->status = ZLM_STAT_OPTIMAL_INFEAS;
        if (lp->solution != nullptr) lp->solution->pfeas = 0;
    }
}

}  // namespace zelmo
