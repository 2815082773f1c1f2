// The work of one presolve round on a reduced problem before it is
// presolved again: a solve state with the root's tables, the implied
// integers, the search controls, the implication and clique tables,
// probing over the global bounds, symmetry, and the sub-MIPs of the
// independent blocks. Nothing here solves the problem's relaxation. What a
// round proves reaches the newer problem through the bounds the rounds copy
// into the problem and through the carries of the nested presolve.
#include "env/env.hpp"
#include "env/params.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "mip/cut_sets.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "runtime/clock.hpp"
#include "symmetry/sym_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Symmetry detection of a MIP belongs to the symmetry subsystem, which
// links it when it has it.
int sym_detect_for_mip(zlmenv* env, zlmlp* lp, mip_solve_state* state, std::uint64_t budget, int* limit_flag);

namespace {

constexpr int kHiddenSymmetryUse = 2112, kHiddenRootBlocks = 2092, kHidden2113 = 2113, kHidden2057 = 2057;

}  // namespace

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
    if (int rc = mpre_root_clique_setup(env, lp, s, lp->data->sos); rc != 0) return rc;
    s->round_prepared = 1;
    return 0;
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
        s->round_probed = level + 1;
    }
    if (s->root_cliques != nullptr)
        if (int rc = clq_fix_from_cliques(env, s, s->root_cliques); rc != 0) return rc;
    if (int rc = mpre_root_clique_merge(env, lp, s); rc != 0) return rc;
    if (auto* table = static_cast<implication_table*>(s->parts[kPartImplTable].current); table != nullptr)
        impl_compact(env, table);
    return 0;
}

int bc_presolve_round_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp) {
    if (param_int(env, kHiddenSymmetryUse) == 0 || param_int(env, ZLM_PARAM_SYMMETRY) != 4) return 0;
    if (lp->mip == nullptr || lp->mip->solve_state == nullptr || lp->mip->sym_group != nullptr) return 0;
    if (orig_lp != nullptr && mip_num_lazy(orig_lp) > 0) return 0;
    mip_solve_state* s = lp->mip->solve_state;
    if (int rc = sym_detect_for_mip(env, lp, s, 0, nullptr); rc != 0) return rc;
    if (sym_group_present(lp->mip->sym_group) != 1) return 0;
    // No LP has been solved here: the blocks keep their stored order and
    // the fixings reach the newer problem through the global bounds.
    return sym_root_fixing(env, lp, s, lp->mip->sym_group, nullptr);
}

bool bc_block_submips_allowed(const zlmenv* env, const zlmlp* lp) {
    return param_int(env, kHiddenRootBlocks) != -1 && param_int(env, kHidden2113) == 0 &&
           param_int(env, kHidden2057) == 0 && pre_dual_reductions_allowed(env) != 0 && lp->miqp_side == nullptr;
}

int bc_presolve_round_submip(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, std::int64_t ticks_used, int* again) {
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (s == nullptr) return 0;
    if (lp->copy2 == nullptr)
        if (int rc = mip_node_lp_create(env, lp); rc != 0) return rc;
    callback_context ctx{};
    if (int rc = bc_cbcontext_init(&ctx, orig_lp, lp, s, env, lp->copy2, lp->mip, lp->data->ctype, lp->data->sos, 0, 0);
        rc != 0)
        return rc;
    const int level = param_int(env, kHiddenRootBlocks);
    int incomplete = 0;
    const int rc = heur_root_components(env, lp, s, lp->mip, &ctx, nullptr, level, ticks_used, &incomplete);
    bc_cbcontext_release(env, &ctx);
    if (level < 3 && incomplete != 0) *again = 0;
    return rc;
}

}  // namespace zelmo
