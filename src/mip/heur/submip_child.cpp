// The child environment every LP-and-sub-MIP heuristic solves its small
// MIPs in: quiet, limited to the search's sub-MIP node count, on the
// common sub-MIP settings and without a solution pool.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/mip.hpp"
#include "mip/search/search.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int heur_submip_child(zlmenv* env, const search_controls* controls, int first_solution, zlmenv** child) {
    *child = nullptr;
    if (int rc = bc_subenv_create(env, 0, child); rc != 0) {
        bc_subenv_free(env, child);
        return rc;
    }
    if (*child == nullptr) return ZLMERR_NO_MEMORY;
    zlmenv* ch = *child;
    param_set_int(ch, ZLM_PARAM_SCRIND, 0);
    param_set_int(ch, ZLM_PARAM_MIPDISPLAY, 0);
    if (first_solution != 0) param_set_long(ch, ZLM_PARAM_INTSOLLIM, 1);
    const long long nodes =
        controls != nullptr ? controls->s.submip_node_limit : param_long(env, ZLM_PARAM_SUBMIPNODELIM);
    param_set_long(ch, ZLM_PARAM_NODELIM, nodes);
    heur_submip_params(ch);
    heur_submip_pool_off(ch);
    param_set_int(ch, ZLM_PARAM_MIPKAPPASTATS, -1);
    // The caller's cutoffs belong to its objective, which a sub-MIP may
    // not have; whoever wants one sets it.
    param_set_dbl(ch, ZLM_PARAM_CUTUP, 1e75);
    param_set_dbl(ch, ZLM_PARAM_CUTLO, -1e75);
    // The sub-MIP spends the heuristic's budget, not more: the ticks left
    // to the caller's limit frame cap the child's deterministic time.
    const std::uint64_t limit = lim_get_tick_limit(env);
    if (limit != kCountInfinite) {
        const std::uint64_t now = clk_count(clk_current(env));
        const double left = limit > now ? clk_ticks_from_count(limit - now) : 0.0;
        if (left < param_dbl(ch, ZLM_PARAM_DETTILIM)) param_set_dbl(ch, ZLM_PARAM_DETTILIM, left);
    }
    return 0;
}

void heur_submip_cutoff(zlmenv* child, int objsense, double cutoff) {
    if (!(cutoff < 1e75)) return;
    const double target = cutoff - 1e-6 * std::max(1.0, std::fabs(cutoff));
    if (objsense > 0) param_set_dbl(child, ZLM_PARAM_CUTUP, target);
    else param_set_dbl(child, ZLM_PARAM_CUTLO, -target);
}

}  // namespace zelmo
