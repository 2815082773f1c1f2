// The root's clique steps in their order: the table from the model, the
// fixings contradictory cliques force, growth and the removal of contained
// cliques, the clique rows with their propagation; after probing, merging
// and equivalent literals. A step that crosses bounds settles the root.
#include <algorithm>

#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

double growth_budget(int level, std::int32_t n) {
    const double cols = n;
    switch (level) {
        case 0: return cols * 1e3;
        case 1: return cols * 1e4;
        case 2: return cols * 1e5;
        default: return cols * 1e6;
    }
}

// 101 with an incumbent, 103 without, once a column's bounds crossed.
int settled(const mip_solve_state* s, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j)
        if (s->global_lb[j] > s->global_ub[j] + 1e-9)
            return s->incumbents != nullptr && inc_has_incumbent(s->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    return 0;
}

}  // namespace

int mpre_root_clique_setup(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sos_data* sos) {
    const lp_data* d = lp->data;
    if (state->global_lb == nullptr || d->ctype == nullptr || d->ncols <= 0) return 0;
    const int level = probing_level(env);
    if (state->cuts.cliques < 0 && level < 0) return 0;
    const std::int32_t n = d->ncols;
    const bool made = state->root_cliques == nullptr;
    if (int rc = mpre_root_clique_reductions(env, lp, state, sos, d->indicators); rc != 0) return rc;
    if (made && state->root_cliques != nullptr && clq_get_count(state->root_cliques) == 0) {
        // Nothing to hold: the state stays as it was.
        clq_free(env, &state->root_cliques);
        return settled(state, n);
    }
    if (int rc = settled(state, n); rc != 0) return rc;
    if (state->root_cliques == nullptr) return 0;
    if (int rc = clq_fix_from_cliques(env, state, state->root_cliques); rc != 0) return rc;
    if (int rc = settled(state, n); rc != 0) return rc;
    if (level >= 0) {
        if (int rc = clique_grow(env, lp, state, nullptr, growth_budget(level, n)); rc != 0) return rc;
    } else {
        if (int rc = clq_remove_dominated(env, state, nullptr, 100.0 * (n + 100)); rc != 0) return rc;
    }
    if (int rc = settled(state, n); rc != 0) return rc;
    if (int rc = mpre_clqrow_detect(env, lp, state); rc != 0) return rc;
    if (int rc = mpre_clqrow_root_propagate(env, lp, state); rc != 0) return rc;
    return settled(state, n);
}

int mpre_root_clique_merge(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    const lp_data* d = lp->data;
    clique_table* t = state->root_cliques;
    if (t == nullptr || t->parent != nullptr || clq_get_count(t) == 0 || state->global_lb == nullptr) return 0;
    if (probing_level(env) < 1) return 0;
    if (int rc = clique_merge(env, lp, state, t, nullptr); rc != 0) return rc;
    if (int rc = settled(state, d->ncols); rc != 0) return rc;
    // Equivalences only fix columns here: the root keeps no link forest.
    var_link_forest* links = nullptr;
    if (impl_link_forest_create(env, &links, d->nrows, d->ncols, 0) == 0) {
        clq_find_equivalences(env, t, links, d->ctype, state->global_lb, state->global_ub);
        impl_link_forest_free(env, &links);
    }
    return settled(state, d->ncols);
}

}  // namespace zelmo
