// The bounds of a node as the callbacks, the heuristics and the separators
// read them: the node LP's bounds rounded inward, narrowed by the box node
// presolve saved for that node when the thread still holds it, else by the
// global bounds.
#include <algorithm>
#include <cstdint>

#include "env/params.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/search.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int mpre_round_int_bounds(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* controls,
                          const char* ctype, std::int64_t key, double* lb, double* ub, void* heads_out, int begin,
                          int end, int* flag) {
    if (flag != nullptr) *flag = 0;
    if (end < begin) return 0;
    const std::int64_t count = static_cast<std::int64_t>(end) - begin + 1;
    if (lb != nullptr)
        if (int st = lp_get_lb(env, node_lp, lb, begin, end); st != 0) return -st;
    if (ub != nullptr)
        if (int st = lp_get_ub(env, node_lp, ub, begin, end); st != 0) return -st;
    const double e = controls != nullptr && controls->s.int_tol_cur > 0 ? controls->s.int_tol_cur
                                                                        : param_dbl(env, ZLM_PARAM_EPINT);
    if (ctype != nullptr)
        mpre_round_bound_arrays(static_cast<std::int32_t>(count), ctype + begin, lb, ub, clk_current(env), e);

    // The node's presolved box when one of the thread's two slots holds
    // it. Numbers below 1 never name a presolved node: callers without a
    // node ask with 0.
    const node_workspace* ws = controls != nullptr ? controls->workspace : nullptr;
    const double* ref_lo = state != nullptr ? state->global_lb : nullptr;
    const double* ref_up = state != nullptr ? state->global_ub : nullptr;
    const std::int64_t* const* ref_heads = nullptr;
    const implication_table* impl =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    if (impl != nullptr) ref_heads = impl->head;
    if (ws != nullptr && key > 0) {
        for (int k = 0; k < 2; ++k) {
            const node_bound_slot& s = ws->bound_cache[k];
            if (s.node != key || s.lower == nullptr || end >= ws->ncols) continue;
            ref_lo = s.lower;
            ref_up = s.upper;
            ref_heads = s.heads[0] != nullptr ? s.heads : ref_heads;
            if (flag != nullptr) *flag = 1;
            break;
        }
    }
    for (std::int64_t i = 0; i < count; ++i) {
        if (lb != nullptr && ref_lo != nullptr) lb[i] = std::max(lb[i], ref_lo[begin + i]);
        if (ub != nullptr && ref_up != nullptr) ub[i] = std::min(ub[i], ref_up[begin + i]);
    }
    auto** out = static_cast<std::int64_t**>(heads_out);
    if (out != nullptr && out[0] != nullptr && ref_heads != nullptr && ref_heads[0] != nullptr) {
        std::copy(ref_heads[0] + begin, ref_heads[0] + end + 1, out[0]);
        if (out[1] != nullptr && ref_heads[1] != nullptr) std::copy(ref_heads[1] + begin, ref_heads[1] + end + 1, out[1]);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    return 0;
}

}  // namespace zelmo
