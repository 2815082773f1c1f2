// The node MIP heuristic (code 28): the problem's rows with the node's
// bounds, solved as a MIP with a node limit and settings that favour a
// quick feasible point. The rows come from the problem, not from the node
// LP: building a sub-problem unscales its row source in place, and the
// node LP keeps its scaling for the search. In its feasibility mode the sub-MIP
// has no objective. The sub-solve runs in a child environment, so the
// calling environment's parameters, screen output, log file and
// incumbent-file prefix are never touched, and the node LP itself is only
// read; a solution goes to the incumbent store through the completion on
// the node LP, which is put back to its node afterwards.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
// Hidden MIP controls the sub-solve sets; what each steers is the search's
// business.
constexpr int kHiddenNoLimit = 2074;
constexpr int kHiddenHeurLevel = 2076;
constexpr int kHiddenRootDual = 2077;
constexpr int kHidden2014 = 2014;
constexpr long long kNoLimit = 9223372036800000000LL;
// The iteration-limit stop of a search that holds a solution.
constexpr int kMipItLimitFeasible = 203;

bool accepted_status(int s) {
    return s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL || s == ZLMMIP_NODE_LIM_FEAS || s == kMipItLimitFeasible;
}

}  // namespace

int heur_node_mip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, mip_node* node, int* found, double* objective, int mode, int thread) {
    (void)node;
    search_controls* c = ext->controls;
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    // The cutoff through the store's lock: other threads write it.
    const double cutoff =
        state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    // The real objective stays only outside the feasibility mode, or when
    // the heuristic level asks the sub-solve to weigh it.
    const bool zeroed = mode == 1 && param_int(env, kHiddenHeurLevel) != 2;
    heur_node_save save{};
    env_array<double> lb(env, n), ub(env, n), x(env, n);
    env_array<std::int32_t> colmap(env, n);
    int status = lb.p == nullptr || ub.p == nullptr || x.p == nullptr || colmap.p == nullptr ? ZLMERR_NO_MEMORY : 0;
    bool go = false;
    if (status == 0) status = heur_node_start(env, state, problem, node_lp, ext, cbctx, &save, &go);
    go = go && n > 0;
    if (go) {
        status = lp_get_lb(env, node_lp, lb.p, 0, n - 1);
        if (status == 0) status = lp_get_ub(env, node_lp, ub.p, 0, n - 1);
    }
    zlmenv* child = nullptr;
    zlmlp* sub = nullptr;
    if (go && status == 0) status = heur_submip_child(env, c, 0, &child);
    if (go && status == 0) {
        param_set_int(child, ZLM_PARAM_ADVIND, 0);
        param_set_int(child, ZLM_PARAM_PREIND, 1);
        param_set_int(child, ZLM_PARAM_MIPEMPHASIS, 1);
        param_set_long(child, kHiddenNoLimit, kNoLimit);
        param_set_dbl(child, ZLM_PARAM_POLISHTIME, 0.0);
        param_set_int(child, kHiddenHeurLevel, -1);
        param_set_int(child, kHiddenRootDual, 0);
        param_set_long(child, ZLM_PARAM_RINSHEUR, -1);
        param_set_int(child, kHidden2014, 1);
        if (!zeroed) heur_submip_cutoff(child, d->objsense, cutoff);
        heur_submip_out out{colmap.p, nullptr, 0, 0};
        status = heur_submip_build(env, child, problem, problem, &sub, d->sos, c->s.int_tol, d->indicators, d->ctype,
                                   zeroed ? nullptr : d->obj, lb.p, ub.p, nullptr, nullptr, 0, kSubmipBuildAlways,
                                   &out);
        bool have = false;
        if (status == 0 && sub != nullptr && out.infeasible == 0) {
            const int rc = lpopt_drive_mip(child, sub, nullptr);
            if (rc == ZLMERR_NO_MEMORY) status = rc;
            have = rc == 0 && accepted_status(sub->status);
        }
        if (status == 0 && have) status = heur_submip_values(env, child, sub, n, colmap.p, lb.p, x.p, nullptr, &have);
        if (status == 0 && have) {
            int update = 0;
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, found, &update, objective, thread);
        }
    }
    status = heur_submip_finish(env, &child, &sub, problem, state, node_lp, ext, cbctx, &save, status);
    if (*found == 0) *objective = kNone;
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
