// Bound changes proven at the root become global: the root's own list
// tightens the solve state's global bounds, which every later node starts
// from.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip_solve_state.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

struct ind_table;

// Values this large are no bound at all.
constexpr double kGlobalInfinity = 1e20;

void node_bounds_to_global(zlmenv* env, mip_solve_state* state, const bound_change_list* list,
                           const ind_table* indicators, std::int32_t* ind_posmap, bound_change_list* ind_bounds) {
    (void)indicators;
    (void)ind_posmap;
    (void)ind_bounds;
    if (state == nullptr || list == nullptr || state->global_lb == nullptr || state->global_ub == nullptr) return;
    if (state->lock_ready != 0) pthread_rwlock_wrlock(&state->lock);
    for (std::int32_t k = 0; k < list->count; ++k) {
        const std::int32_t j = list->column[k];
        const double v = list->value[k];
        if (j < 0 || std::fabs(v) >= kGlobalInfinity) continue;
        const char kind = list->kind[k];
        if (kind == 'L' || kind == 'B') state->global_lb[j] = std::max(state->global_lb[j], v);
        if (kind == 'U' || kind == 'B') state->global_ub[j] = std::min(state->global_ub[j], v);
    }
    if (state->lock_ready != 0) pthread_rwlock_unlock(&state->lock);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(list->count));
}

}  // namespace zelmo
