// Working tolerances move one step along fixed ladders when the simplex or
// the factorization meets numerical trouble, rather than being recomputed
// from scratch; the residual functions widen a tolerance to cover the error
// the current basic solution actually carries.
#include <algorithm>
#include <cmath>

#include "simplex/spx_kernels.hpp"

namespace zelmo {

void spx_raise_pivot_threshold(double* t) {
    *t = *t < 0.1 ? 0.1 : *t + 0.1;
    *t = std::min(*t, 0.99999);
}

// Each rung's threshold lies just above its floor, so that a value sitting
// on a floor moves on to the next rung instead of staying put.
void spx_lower_tolerance(double* t) {
    const double v = *t;
    if (v > 1.0000001e-6) *t = std::max(v / 10.0, 1e-6);
    else if (v > 1.000001e-7) *t = std::max(v / 3.17, 1e-7);
    else if (v > 1.00001e-8) *t = std::max(v / 1.33, 1e-8);
    else if (v > 1.0001e-9) *t = std::max(v / 1.16, 1e-9);
    else if (v > 1.001e-10) *t = 0.9 * v + 1e-11;
    else *t = v / 1.01;
}

void spx_raise_tolerance(double* t) { *t = *t >= 9.99999999e-5 ? 1.1 * *t : std::min(2.0 * *t, 1e-4); }

void spx_lower_tolerance_b(double* t) {
    const double v = *t;
    if (v > 1.000001e-7) *t = std::max(v / 10.0, 1e-7);
    else if (v > 1.0001e-9) *t = std::max(v / 4.64, 1e-9);
    else if (v > 1.01e-11) *t = 0.5 * v + 5e-12;
    else *t = v / 1.01;
}

// The shared rule of every residual measurement: in phase 1 the residual
// itself (at least 1e-10) becomes the tolerance, raised only after the
// first adjustment; then the tolerance may grow at most tenfold per call, or
// straight to 1e-6 from below.
void spx_widen_tolerance(double* tol, double r, bool phase1, std::int32_t* adjusted) {
    const double t0 = *tol;
    if (phase1) {
        const double c = std::max(r, 1e-10);
        if (*adjusted == 0 || t0 < c) *tol = c;
        *adjusted = 1;
        r = *tol;
    } else {
        r = std::max(r, t0);
    }
    *tol = t0 >= 9.999999e-7 ? std::min(r, 10.0 * t0) : std::min(r, 1e-6);
}

void spx_dual_residual(zlmlp* lp, double* tol, detclock* clock) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    double rmax = 0.0;
    std::uint64_t ticks = 4 * static_cast<std::uint64_t>(d->nrows);
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        spx_svec col;
        spx_get_column(lp, s->head[i], &col);
        double r = s->row_work_a[i];
        for (std::int32_t k = 0; k < col.count; ++k) r -= s->pi[col.ind[k]] * col.val[k];
        ticks += 3 * static_cast<std::uint64_t>(col.count);
        rmax = std::max(rmax, std::fabs(r));
    }
    spxk::charge(clock, ticks);
    primal_simplex_state* ps = lp->pspx;
    std::int32_t none = 0;
    spx_widen_tolerance(tol, 2.0 * rmax, ps != nullptr && ps->phase == 1, ps != nullptr ? &ps->residual_adjusted : &none);
}

void spx_primal_residual(zlmlp* lp, double* tol, detclock* clock) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    // The work record's column-sized scratch serves when it is long enough.
    const bool own = lp->spx_work->dim_dbl_c == nullptr || lp->spx_work->work_dim < m;
    double* res = own ? mem_env_alloc_array<double>(lp->env, m) : lp->spx_work->dim_dbl_c;
    if (res == nullptr) return;
    for (std::int32_t i = 0; i < m; ++i) res[i] = lp->spx_work->row_work[i];
    std::uint64_t ticks = 2 * static_cast<std::uint64_t>(m) + 4 * static_cast<std::uint64_t>(m);
    for (std::int32_t i = 0; i < m; ++i) {
        spx_svec col;
        spx_get_column(lp, s->head[i], &col);
        for (std::int32_t k = 0; k < col.count; ++k) res[col.ind[k]] -= col.val[k] * s->xbasic[i];
        ticks += 3 * static_cast<std::uint64_t>(col.count);
    }
    double rmax = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        rmax = std::max(rmax, std::fabs(res[i]));
        res[i] = 0.0;
    }
    if (own) mem_free_env(lp->env, &res);
    spxk::charge(clock, ticks + static_cast<std::uint64_t>(m));
    dual_simplex_state* ds = lp->dspx;
    std::int32_t none = 0;
    spx_widen_tolerance(tol, 2.0 * rmax, ds != nullptr && ds->phase == 1, ds != nullptr ? &ds->residual_adjusted : &none);
}

}  // namespace zelmo
