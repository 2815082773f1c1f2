// The work of one presolve round on a reduced problem before it is
// presolved again: a solve state with the root's tables, the implied
// integers, the search controls, the implication and clique tables, and
// probing over the global bounds. Nothing here solves a relaxation. What a
// round proves reaches the newer problem through the bounds the rounds copy
// into the problem and through the carries of the nested presolve.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/node_reductions.hpp"
#include "mip/presolve/root_cliques.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bc_presolve_round_prepare(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, int restarts) {
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    if (int rc = bc_state_create(env, lp, 0, 1, nullptr); rc != 0) return rc;
    mip_solve_state* s = lp->mip->solve_state;
    if (int rc = bc_state_setup_root(env, lp, s); rc != 0) return rc;
    s->summary.restarts = restarts;
    if (int rc = mpre_root_implied_ints(env, orig_lp, lp, s); rc != 0) return rc;
    if (lp->copy2 == nullptr)
        if (int rc = mip_node_lp_create(env, lp); rc != 0) return rc;
    if (lp->mip->controls == nullptr)
        if (int rc = mip_controls_create(env, lp); rc != 0) return rc;
    if (s->parts[kPartImplTable].current == nullptr)
        if (int rc = impl_create_for_state(env, s, lp->data->nrows, lp->data->ncols); rc != 0) return rc;
    if (int rc = impl_root_fill(env, lp, s); rc != 0) return rc;
    return mpre_root_clique_setup(env, lp, s, lp->data->sos);
}

int bc_presolve_round_probe(zlmenv* env, zlmlp* lp, int level) {
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (s == nullptr || s->global_lb == nullptr || s->global_ub == nullptr) return 0;
    if (level >= 0) {
        // Root and cover probing share the probing timer and its limits.
        clk_timer timer{};
        clk_timer_init(&timer);
        if (int rc = probing_start(env, lp, s, nullptr, nullptr, level, 0, 0, &timer, nullptr, nullptr); rc != 0)
            return rc;
        if (int rc = cover_probing_root(env, lp, s, level, &timer); rc != 0) return rc;
    }
    if (s->root_cliques != nullptr)
        if (int rc = clq_fix_from_cliques(env, s, s->root_cliques); rc != 0) return rc;
    if (int rc = mpre_root_clique_merge(env, lp, s); rc != 0) return rc;
    if (auto* table = static_cast<implication_table*>(s->parts[kPartImplTable].current); table != nullptr)
        impl_compact(env, table);
    return 0;
}

}  // namespace zelmo
