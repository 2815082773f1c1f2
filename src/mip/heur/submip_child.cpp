// The child environment every LP-and-sub-MIP heuristic solves its small
// MIPs in: quiet, limited to the search's sub-MIP node count, on the
// common sub-MIP settings and without a solution pool.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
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

int heur_submip_finish(zlmenv* env, zlmenv** child, zlmlp** sub, zlmlp* problem, mip_solve_state* state,
                       zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, heur_node_save* save, int status) {
    if (*sub != nullptr) lp_free(*child, sub);
    bc_subenv_free(env, child);
    return heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, save, status);
}

int heur_submip_values(zlmenv* env, zlmenv* child, zlmlp* sub, std::int32_t n, const std::int32_t* colmap,
                       const double* fill, double* x, double* objective, bool* have) {
    *have = false;
    if (!inc_problem_has_incumbent(sub)) return 0;
    const std::int32_t ns = sub->data->ncols;
    env_array<double> sx(env, ns);
    if (sx.p == nullptr) return ZLMERR_NO_MEMORY;
    double value = 0;
    if (inc_get_solution(child, sub, &value, sx.p, nullptr, 0, -1, 0, ns - 1) != 0) return 0;
    for (std::int32_t j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? sx[colmap[j]] : fill[j];
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n));
    if (objective != nullptr) *objective = value;
    *have = true;
    return 0;
}

int heur_node_start(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                    callback_context* cbctx, heur_node_save* save, bool* go) {
    *go = false;
    int status = heur_node_save_take(env, node_lp, save);
    double z = 1e75;
    if (status == 0)
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, problem->data->ctype, 0, nullptr, nullptr,
                                       nullptr, &z, nullptr);
    // An iteration limit leaves no usable point, and is no failure.
    if (status == kNodeItLimit) status = 0;
    *go = status == 0 && save->saved != 0 && lp_solution_primal_feasible(node_lp);
    return status;
}

}  // namespace zelmo
