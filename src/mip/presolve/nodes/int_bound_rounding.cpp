// Integer bound rounding: bounds of integer columns move inward to the
// nearest integers within the integrality tolerance, binaries stay inside
// [0, 1], and columns that implied-integer detection turned integer become
// integer columns of the working problem.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void mpre_round_bound_arrays(std::int32_t count, const char* types, double* lower, double* upper, detclock* ticks,
                             double t) {
    for (std::int32_t i = 0; i < count; ++i) {
        const char c = types[i];
        if (c == 'C') continue;
        if (lower != nullptr && lower[i] > -1e20) lower[i] = std::ceil(lower[i] - t);
        if (upper != nullptr && upper[i] < 1e20) upper[i] = std::floor(upper[i] + t);
        if (c == 'B') {
            if (lower != nullptr) lower[i] = std::max(lower[i], 0.0);
            if (upper != nullptr) upper[i] = std::min(upper[i], 1.0);
        }
    }
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(count > 0 ? count : 0));
}

int round_int_bounds(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    lp_data* d = lp->data;
    const double t = param_dbl(env, ZLM_PARAM_EPINT);
    // The extended letters: the row view's slot when it was given them,
    // else the state's extended type copy.
    const auto* ext = static_cast<const char*>(state->ext_types.current != nullptr
                                                   ? state->ext_types.current
                                                   : state->parts[kPartExtTypeCopy].current);
    auto* impl = static_cast<implication_table*>(state->parts[kPartImplTable].current);
    detclock* ticks = clk_current(env);
    const std::int32_t n = d->ncols;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    if (ext != nullptr && d->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->ctype[j] == ext[j]) continue;
            work += 6;
            d->lb[j] = std::ceil(d->lb[j] - t);
            d->ub[j] = std::floor(d->ub[j] + t);
            if (state->global_lb != nullptr && state->global_ub != nullptr) {
                // The global bounds may already be tighter: both hold.
                state->global_lb[j] = std::max(state->global_lb[j], d->lb[j]);
                state->global_ub[j] = std::min(state->global_ub[j], d->ub[j]);
            }
            if (d->lb[j] == 0 && d->ub[j] == 1) {
                if (impl != nullptr) impl_drop_column_target(impl, j, ticks);
                d->ctype[j] = 'B';
            } else {
                d->ctype[j] = 'I';
            }
        }
    }
    std::int32_t nint = 0;
    for (std::int32_t j = 0; j < n && d->ctype != nullptr; ++j) nint += d->ctype[j] != 'C' ? 1 : 0;
    d->nint = nint;
    clk_charge(ticks, work + static_cast<std::uint64_t>(n));
    const int rc = mpre_rowview_build(env, lp, state);
    if (rc == 0 && impl != nullptr) impl_compact(env, impl);
    return rc;
}

}  // namespace zelmo
