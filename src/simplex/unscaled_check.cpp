// The feasibility of a simplex run's final values in the problem's own
// units. The run itself tests its basic values against tolerances it may
// have widened to the error of its factorization, and in the units of the
// scaled problem: a row factor of 5 turns a scaled slack inside 1e-6 into
// a row violated by 5e-6. This measure is the one a user applies to the
// answer, so the drivers go on while it is above the feasibility tolerance.
#include "simplex/unscaled_check.hpp"

#include <algorithm>
#include <cmath>

#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/basis_solves.hpp"

namespace zelmo {

double spx_relative_violation(zlmenv* env, const zlmlp* lp, const double* x, const double* lower,
                              const double* upper, std::int32_t n, double* work) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const bool scaled = lp_is_scaled(lp) != 0;
    // The residual b - A x of every row, with every column of the simplex
    // space (slack, range and unit columns included) at its value.
    for (std::int32_t i = 0; i < m; ++i) work[i] = d->rhs[i];
    std::uint64_t ticks = 4 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        spx_svec v;
        spx_get_column(lp, j, &v);
        for (std::int32_t k = 0; k < v.count; ++k) work[v.ind[k]] -= v.val[k] * x[j];
        ticks += 3 * static_cast<std::uint64_t>(v.count);
    }
    for (std::int32_t i = 0; i < m; ++i) work[i] = std::fabs(work[i]);
    // Bound violations: a structural one on its own, a slack, range or
    // unit column's added to its row's residual, since both move the row's
    // activity out of what the row allows.
    double worst = 0.0;
    // An infinite bound is no bound: a free column may lie beyond 1e20.
    for (std::int32_t j = 0; j < n; ++j) {
        const double below = lower[j] > -kInfBound ? lower[j] - x[j] : 0.0;
        const double above = upper[j] < kInfBound ? x[j] - upper[j] : 0.0;
        const double over = std::max(below, above);
        if (!(over > 0.0)) continue;
        const std::int32_t row = j < d->ncols ? -1 : spx_column_row(lp, j);
        if (row >= 0) {
            work[row] += over;
            continue;
        }
        // A structural value is its scaled value over its column factor.
        const double f = scaled && j < d->ncols ? 1.0 / d->colscale[j] : 1.0;
        const double bound = below > above ? lower[j] : upper[j];
        worst = std::max(worst, over * f / (1.0 + std::fabs(bound * f)));
    }
    // A row's values carry its row factor.
    for (std::int32_t i = 0; i < m; ++i) {
        const double f = scaled ? d->rowscale[i] : 1.0;
        worst = std::max(worst, work[i] * f / (1.0 + std::fabs(d->rhs[i] * f)));
        work[i] = 0.0;
    }
    clk_charge(clk_current(env), ticks);
    return worst;
}

namespace {

// The residual b - A x of every row into res, in extended precision, with
// every simplex column 0..n-1 at its value; answers the ticks it took.
std::uint64_t extended_residual(const zlmlp* lp, const double* x, std::int32_t n, long double* res) {
    const lp_data* d = lp->data;
    for (std::int32_t i = 0; i < d->nrows; ++i) res[i] = d->rhs[i];
    std::uint64_t ticks = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        spx_svec v;
        spx_get_column(lp, j, &v);
        for (std::int32_t k = 0; k < v.count; ++k) res[v.ind[k]] -= static_cast<long double>(v.val[k]) * x[j];
        ticks += 3 * static_cast<std::uint64_t>(v.count);
    }
    return ticks;
}

}  // namespace

bool spx_priced_rows_miss(zlmenv* env, const zlmlp* lp, const double* x, const double* y, const double* c,
                          std::int32_t n, double tol) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (m <= 0) return false;
    env_array<long double> res(env, m);
    if (res.p == nullptr) return false;
    std::uint64_t ticks = extended_residual(lp, x, n, res.p) + 2 * static_cast<std::uint64_t>(m + n);
    long double objective = 0.0L;
    for (std::int32_t j = 0; j < n; ++j) objective += static_cast<long double>(c[j]) * x[j];
    long double gap = 0.0L;
    for (std::int32_t i = 0; i < m; ++i) gap += std::fabs(static_cast<long double>(y[i]) * res.p[i]);
    clk_charge(clk_current(env), ticks);
    return gap > tol * (1.0L + std::fabs(objective));
}

namespace {

// The largest violation of a basic structural column's bound among the
// values x, relative to 1 + |bound| in the problem's own units.
double basic_bound_violation(const zlmlp* lp, const std::int32_t* head, const double* x, const double* lower,
                             const double* upper) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    double worst = 0.0;
    for (std::int32_t p = 0; p < d->nrows; ++p) {
        const std::int32_t j = head[p];
        if (j >= d->ncols) continue;
        const double below = lower[j] > -kInfBound ? lower[j] - x[j] : 0.0;
        const double above = upper[j] < kInfBound ? x[j] - upper[j] : 0.0;
        const double over = std::max(below, above);
        if (!(over > 0.0)) continue;
        const double f = scaled ? 1.0 / d->colscale[j] : 1.0;
        const double bound = below > above ? lower[j] : upper[j];
        worst = std::max(worst, over * f / (1.0 + std::fabs(bound * f)));
    }
    return worst;
}

}  // namespace

double spx_refine_final_values(zlmenv* env, zlmlp* lp, const std::int32_t* head, double* x, const double* lower,
                               const double* upper, std::int32_t n, double violation, double allowed,
                               double* broken) {
    constexpr int kRounds = 2;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (broken != nullptr) *broken = 0.0;
    if (m <= 0 || !(violation > 0.0)) return violation;
    // The residual, its solve's right-hand side and result, the basic
    // values before the round, the measure's work.
    env_array<double> buf(env, 4 * static_cast<std::int64_t>(m));
    env_array<long double> res(env, m);
    if (buf.p == nullptr || res.p == nullptr) return violation;
    double *rhs = buf.p, *delta = rhs + m, *before = delta + m, *work = before + m;
    for (std::int32_t i = 0; i < m; ++i) work[i] = 0.0;
    detclock* clock = clk_current(env);
    std::uint64_t ticks = 0;
    for (int round = 0; round < kRounds; ++round) {
        // In extended precision: the rows that miss are sums of terms far
        // larger than what they leave (1e-2 each on a row of 1e-7).
        ticks += extended_residual(lp, x, n, res.p);
        double largest = 0.0;
        for (std::int32_t i = 0; i < m; ++i) largest = std::max(largest, std::fabs(static_cast<double>(res.p[i])));
        ticks += 4 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(n);
        if (!(largest > 0.0) || !std::isfinite(largest)) break;
        // The solves leave out values at or below a fixed threshold: the
        // residual goes in scaled to a largest entry of 1, so that what is
        // left out is small beside the correction, not beside 1 (a basic
        // value of 5e-14 forced by entries 1e-7 and 2e6 must come back).
        for (std::int32_t i = 0; i < m; ++i) rhs[i] = static_cast<double>(res.p[i] / largest);
        if (spx_solve_ftran_dense(lp, delta, rhs, clock) != 0) break;
        // A value beyond the infinite bound is no point a caller can read:
        // the measure takes no bound there, so it cannot vouch for it.
        bool readable = true;
        for (std::int32_t p = 0; p < m; ++p) {
            before[p] = x[head[p]];
            x[head[p]] += largest * delta[p];
            readable = readable && std::fabs(x[head[p]]) < kInfBound;
        }
        const double now = readable ? spx_relative_violation(env, lp, x, lower, upper, n, work) : violation;
        ticks += 3 * static_cast<std::uint64_t>(m);
        if (!(now < violation) && !(now <= allowed)) {
            if (broken != nullptr && readable) {
                *broken = basic_bound_violation(lp, head, x, lower, upper);
                ticks += 2 * static_cast<std::uint64_t>(m);
            }
            for (std::int32_t p = 0; p < m; ++p) x[head[p]] = before[p];
            break;
        }
        violation = now;
    }
    clk_charge(clock, ticks);
    return violation;
}

}  // namespace zelmo
