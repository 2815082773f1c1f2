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

}  // namespace zelmo
