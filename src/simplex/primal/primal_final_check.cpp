// The final values of a primal run measured against the bounds and rows
// they must meet: in the working problem's units for the run's own verdict,
// in the problem's own units for the answer the caller reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/memory.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/unscaled_check.hpp"

namespace zelmo {

namespace {

// How far x lies beyond its finite bounds (negative inside them; 0 beyond
// an infinite one).
double bound_excess(double x, double lo, double up) {
    return std::max(lo > -kBoundInf ? lo - x : 0.0, up < kBoundInf ? x - up : 0.0);
}

}  // namespace

double pspx_max_violation(const primal_run* r) {
    double v = 0.0;
    const spx_basis_state& b = r->b;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        v = std::max(v, bound_excess(b.xb[p], r->olo[j], r->oup[j]));
    }
    return v;
}

// A structural value is its scaled value divided by its column's factor, a
// slack, range or unit column's value carries its row's factor.
double pspx_unscaled_violation(zlmlp* lp, const primal_run* r) {
    const lp_data* d = lp->data;
    const spx_basis_state& b = r->b;
    double v = 0.0;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double s = bound_excess(b.xb[p], r->olo[j], r->oup[j]);
        if (s <= 0.0) continue;
        v = std::max(v, j < d->ncols ? s / d->colscale[j] : s * d->rowscale[spx_column_row(lp, j)]);
    }
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(b.m));
    return v;
}

double pspx_relative_violation(zlmenv* env, zlmlp* lp, const primal_run* r) {
    const spx_basis_state& b = r->b;
    const std::int32_t n = lp->data->ncols_cur;
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + b.m);
    if (x == nullptr) return 0.0;
    std::memcpy(x, b.x, sizeof(double) * static_cast<std::size_t>(n));
    for (std::int32_t p = 0; p < b.m; ++p) x[b.head[p]] = b.xb[p];
    const double v = spx_relative_violation(env, lp, x, r->olo, r->oup, n, x + n);
    mem_free_env(env, &x);
    return v;
}

namespace {

// Every simplex column at its final value, with m doubles of work after
// them; null without memory.
double* final_values(zlmenv* env, const zlmlp* lp, const primal_run* r) {
    const spx_basis_state& b = r->b;
    const std::int32_t n = lp->data->ncols_cur;
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + b.m);
    if (x == nullptr) return nullptr;
    std::memcpy(x, b.x, sizeof(double) * static_cast<std::size_t>(n));
    for (std::int32_t p = 0; p < b.m; ++p) x[b.head[p]] = b.xb[p];
    return x;
}

}  // namespace

bool pspx_priced_rows_miss(zlmenv* env, zlmlp* lp, primal_run* r, double tol) {
    double* x = final_values(env, lp, r);
    if (x == nullptr) return false;
    const bool miss = spx_priced_rows_miss(env, lp, x, r->y, r->c, lp->data->ncols_cur, tol);
    mem_free_env(env, &x);
    return miss;
}

void pspx_refine_final_values(zlmenv* env, zlmlp* lp, primal_run* r, double allowed, double* broken) {
    spx_basis_state& b = r->b;
    const std::int32_t n = lp->data->ncols_cur;
    double* x = final_values(env, lp, r);
    if (x == nullptr) return;
    const double v = spx_relative_violation(env, lp, x, r->olo, r->oup, n, x + n);
    const double refined = spx_refine_final_values(env, lp, b.head, x, r->olo, r->oup, n, v, allowed, broken);
    if (refined < v || refined <= allowed)
        for (std::int32_t p = 0; p < b.m; ++p) b.xb[p] = x[b.head[p]];
    mem_free_env(env, &x);
}

// Whether some nonbasic column, refused ones included, prices the
// improving way beyond tol in the working problem's units or, on a scaled
// problem, in the problem's own: a structural column's reduced cost
// carries its column's factor, a slack's or range column's the inverse of
// its row's.
bool pspx_prices_beyond(const zlmlp* lp, const primal_run* r, std::int32_t n, double tol) {
    const spx_basis_state& b = r->b;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    bool found = false;
    std::int32_t j = 0;
    for (; j < n && !found; ++j) {
        const std::int32_t st = b.status[j];
        if (st == kBasic || b.lo[j] == b.up[j]) continue;
        if (j < r->partial.n && r->partial.flags[j] == kColFixedOut) continue;
        double v = r->d[j];
        if (scaled && j < d->ncols_slk) {
            const double u = j < d->ncols ? v * d->colscale[j] : v / d->rowscale[spx_column_row(lp, j)];
            if (std::fabs(u) > std::fabs(v)) v = u;
        }
        found = (v < -tol && (st == kAtLower || st == kFreeSuper) && b.up[j] > b.x[j]) ||
                (v > tol && (st == kAtUpper || st == kFreeSuper) && b.lo[j] < b.x[j]);
    }
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(j));
    return found;
}

}  // namespace zelmo
