// The answers a primal simplex run gives to the information queries of the
// caller's LP callback, read from the run while it is paused in the call:
// the objective of the current point, the sums of primal and dual
// infeasibilities, whether the run is feasible yet, and its iterations.
// Every value is in the problem's own units and sense, whatever scaling
// the run works with.
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/simplex.hpp"
#include "simplex/unscaled_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The objective of the current point, with the problem's sense and offset.
double user_objective(const zlmlp* lp, const primal_run* r) {
    const spx_basis_state& b = r->b;
    double s = r->fixed_cost;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] != kBasic && r->c[j] != 0.0) s += r->c[j] * b.x[j];
    for (std::int32_t p = 0; p < b.m; ++p) s += r->c[b.head[p]] * b.xb[p];
    clk_charge(clk_current(b.env), static_cast<std::uint64_t>(b.n) + static_cast<std::uint64_t>(b.m));
    const lp_data* d = lp->data;
    return (d->objsense < 0 ? -s : s) + d->objoffset;
}

// The basic variables' violations of their true bounds.
double primal_infeasibility(const zlmlp* lp, const primal_run* r) {
    const spx_basis_state& b = r->b;
    double sum = 0.0;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p], lo = r->olo[j], up = r->oup[j];
        double v = 0.0;
        if (lo > -kBoundInf && x < lo) v = lo - x;
        else if (up < kBoundInf && x > up) v = x - up;
        if (v > 0.0) sum += v * spx_primal_unscale(lp, j);
    }
    clk_charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(b.m));
    return sum;
}

// The reduced costs of the true costs are formed afresh from the duals of
// the basic costs: in phase 1 the run prices with other costs, and partial
// pricing keeps only some of them current.
int dual_infeasibility(zlmenv* env, zlmlp* lp, const primal_run* r, double* out) {
    const spx_basis_state& b = r->b;
    env_array<double> cb(env, b.m), y(env, b.m);
    if (cb.p == nullptr || y.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t p = 0; p < b.m; ++p) cb[p] = r->c[b.head[p]];
    detclock* clk = clk_current(env);
    if (int rc = spx_solve_btran(lp, y.p, cb.p, clk); rc != 0) return ZLMERR_CALLBACK;
    double sum = 0.0;
    std::uint64_t work = 0;
    // The columns the run prices: unit columns it appended count with them.
    const std::int32_t n = lp->data->ncols_cur;
    for (std::int32_t j = 0; j < n; ++j) {
        if (b.status[j] == kBasic) continue;
        const double lo = r->olo[j], up = r->oup[j];
        if (lo == up) continue;
        spx_svec col;
        spx_get_column(lp, j, &col);
        double dj = r->c[j];
        for (std::int32_t k = 0; k < col.count; ++k) dj -= y[col.ind[k]] * col.val[k];
        work += static_cast<std::uint64_t>(col.count);
        double v = 0.0;
        const bool has_lo = lo > -kBoundInf, has_up = up < kBoundInf;
        if (!has_lo && !has_up) v = std::fabs(dj);
        else if (b.status[j] == kAtUpper || !has_lo) v = dj > 0.0 ? dj : 0.0;
        else v = dj < 0.0 ? -dj : 0.0;
        if (v > 0.0) sum += v / spx_primal_unscale(lp, j);
    }
    clk_charge(clk, 2 * work + static_cast<std::uint64_t>(n));
    *out = sum;
    return 0;
}

}  // namespace

int pspx_callback_answer(const void* run, zlmenv* env, int which, void* result) {
    const auto* r = static_cast<const primal_run*>(run);
    zlmlp* lp = r->b.lp;
    const std::int64_t iterations = r->limit_from + r->b.iterations;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRIMAL_OBJ: *static_cast<double*>(result) = user_objective(lp, r); return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS:
            *static_cast<double*>(result) = primal_infeasibility(lp, r);
            return 0;
        case ZLM_CALLBACK_INFO_DUAL_INFMEAS: return dual_infeasibility(env, lp, r, static_cast<double*>(result));
        case ZLM_CALLBACK_INFO_PRIMAL_FEAS: *static_cast<int*>(result) = r->phase - 1; return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT:
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG:
            return cb_put_count(which, ZLM_CALLBACK_INFO_ITCOUNT_LONG, iterations, result);
        default: return ZLMERR_CALLBACK;
    }
}

}  // namespace zelmo
