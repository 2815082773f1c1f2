// The bounds of a node as the callbacks and the node checks read them.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params.hpp"
#include "mip/callback_queries.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The least node-bound fetch: the node relaxation's bounds rounded inward
// for the discrete columns and held inside the global bounds.
int mpre_round_int_bounds(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* controls,
                          const char* ctype, std::int64_t key, double* lb, double* ub, void* unused, int begin,
                          int end, int* flag) {
    (void)key;
    (void)unused;
    if (flag != nullptr) *flag = 0;
    if (end < begin) return 0;
    const double e = controls != nullptr && controls->s.int_tol_cur > 0 ? controls->s.int_tol_cur
                                                                        : param_dbl(env, ZLM_PARAM_EPINT);
    for (int j = begin; j <= end; ++j) {
        double lo = 0, up = 0;
        if (int st = lp_get_lb(env, node_lp, &lo, j, j); st != 0) return -st;
        if (int st = lp_get_ub(env, node_lp, &up, j, j); st != 0) return -st;
        const char t = ctype != nullptr ? ctype[j] : 'C';
        if (t != 'C') {
            lo = std::ceil(lo - e);
            up = std::floor(up + e);
            if (t == 'B') {
                lo = std::max(lo, 0.0);
                up = std::min(up, 1.0);
            }
        }
        if (state != nullptr && state->global_lb != nullptr) lo = std::max(lo, state->global_lb[j]);
        if (state != nullptr && state->global_ub != nullptr) up = std::min(up, state->global_ub[j]);
        if (lb != nullptr) lb[j - begin] = lo;
        if (ub != nullptr) ub[j - begin] = up;
    }
    return 0;
}

}  // namespace zelmo
