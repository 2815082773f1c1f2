// The answers a dual simplex run gives to the information queries of the
// caller's LP callback, read from the run while it is paused in the call:
// the objective of the current point, the sums of primal and dual
// infeasibilities, whether the reduced costs are dual feasible yet, and the
// iterations. Every value is in the problem's own units and sense,
// whatever scaling the run works with.
#include <cmath>
#include <cstdint>

#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/unscaled_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The true costs at the current values, with the problem's sense, its
// offset and the fixed columns taken out at their values.
double user_objective(const dspx_run* run) {
    const lp_data* d = run->lp->data;
    const double s = dspx_objective(run, run->cost0);
    clk_charge(clk_current(run->env), static_cast<std::uint64_t>(run->n));
    return (d->objsense < 0 ? -s : s) + d->objoffset + spx_fixed_objective(run->lp);
}

// Each row's basic variable beyond its true bounds.
double primal_infeasibility(const dspx_run* run) {
    const std::int32_t* head = run->lp->solution->head;
    double sum = 0.0;
    for (std::int32_t p = 0; p < run->m; ++p) {
        const std::int32_t j = head[p];
        const double x = run->x[j], lo = run->lower0[j], up = run->upper0[j];
        double v = 0.0;
        if (finite(lo) && x < lo) v = lo - x;
        else if (finite(up) && x > up) v = x - up;
        if (v > 0.0) sum += v * spx_primal_unscale(run->lp, j);
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->m));
    return sum;
}

// The nonbasic columns' reduced costs of the wrong sign for their true
// bounds (a boxed column by the bound it sits at).
double dual_infeasibility(const dspx_run* run) {
    const std::int32_t* vstat = run->lp->solution->vstat;
    double sum = 0.0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        const double lo = run->lower0[j], up = run->upper0[j];
        if (run->pos[j] >= 0 || lo == up) continue;
        const double dj = run->d[j];
        double v = 0.0;
        if (!finite(lo) && !finite(up)) v = std::fabs(dj);
        else if (!finite(lo) || (finite(up) && vstat[j] == kAtUpper)) v = dj > 0.0 ? dj : 0.0;
        else v = dj < 0.0 ? -dj : 0.0;
        if (v > 0.0) sum += v / spx_primal_unscale(run->lp, j);
    }
    clk_charge(clk_current(run->env), static_cast<std::uint64_t>(run->n));
    return sum;
}

}  // namespace

int dspx_callback_answer(const void* r, zlmenv*, int which, void* result) {
    const auto* run = static_cast<const dspx_run*>(r);
    switch (which) {
        case ZLM_CALLBACK_INFO_DUAL_OBJ: *static_cast<double*>(result) = user_objective(run); return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS: *static_cast<double*>(result) = primal_infeasibility(run); return 0;
        case ZLM_CALLBACK_INFO_DUAL_INFMEAS: *static_cast<double*>(result) = dual_infeasibility(run); return 0;
        case ZLM_CALLBACK_INFO_DUAL_FEAS: *static_cast<int*>(result) = run->phase - 1; return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT:
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG:
            return cb_put_count(which, ZLM_CALLBACK_INFO_ITCOUNT_LONG, run->iterations, result);
        default: return ZLMERR_CALLBACK;
    }
}

}  // namespace zelmo
