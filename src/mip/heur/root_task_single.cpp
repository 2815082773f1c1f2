// Root tasks that wrap one heuristic each, on a problem copy of their own:
// the copy is brought into search shape once (extension, node LP, search
// controls, node description), the heuristic runs with fixed arguments,
// and the node LP's bounds are reloaded from the global ones afterwards,
// since the heuristic changes them.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "analysis/analysis.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Runs single root heuristics on a prepared problem copy and hands back only a status code; the
// found flag and objective each heuristic fills are local and dropped, so a caller learns nothing
// of them from the return value. A task goes through preparation, a callback context, the
// heuristic call and the bound reload, in that order, because the context is built from the
// extension and node LP that the preparation creates. A result of 0 can also mean that the task
// saw no use in running.
constexpr double kNone = 1e75;
constexpr double kBigM = 10000;
constexpr double kZeroObjective = 1e-10;
constexpr int kHiddenTaskLevel = 2149;

bool has_indicators(const zlmlp* lp) { return lp->data->indicators != nullptr && lp->data->indicators->count > 0; }

}  // namespace

// The constructor cannot return a code, so it leaves the result in status, which callers test
// before they use ctx. It passes on copy->copy2 and copy->mip, so heur_task_prepare has to come
// first.
heur_task_context::heur_task_context(zlmenv* e, zlmlp* orig, zlmlp* copy, mip_solve_state* state) : env(e) {
    status = bc_cbcontext_init(&ctx, orig, copy, state, e, copy->copy2, copy->mip, copy->data->ctype, copy->data->sos, 0,
                               0);
}

heur_task_context::~heur_task_context() { bc_cbcontext_release(env, &ctx); }

// The reload runs even after a failed heuristic. The heuristic's own error wins over an error of
// the reload: status 5 with a reload code 7 gives 5, status 0 with 7 gives 7.
int heur_task_reload(zlmenv* env, zlmlp* copy, mip_solve_state* state, int status) {
    const int rc = heur_load_global_bounds(env, copy, copy->copy2, state);
    return status != 0 ? status : rc;
}

// A state without an incumbent store counts as having no incumbent.
bool heur_task_has_incumbent(const mip_solve_state* s) {
    return s->incumbents != nullptr && inc_has_incumbent(s->incumbents);
}

// Each part is created only where it is missing, so a second call on the same copy builds nothing
// again. A solve state already attached to the extension is kept, even if another one is passed
// in.
int heur_task_prepare(zlmenv* env, zlmlp* copy, mip_solve_state* state) {
    if (copy->mip == nullptr) {
        if (int rc = mip_ext_create(env, copy); rc != 0) return rc;
        copy->mip->solve_state = state;
    }
    if (copy->mip->solve_state == nullptr) copy->mip->solve_state = state;
    bool made_lp = false;
    if (copy->copy2 == nullptr) {
        if (int rc = mip_node_lp_create(env, copy); rc != 0) return rc;
        made_lp = true;
        // Only a new node LP gets its bounds here; one that exists already relies on the
        // heur_task_reload of the task before.
        if (int rc = heur_load_global_bounds(env, copy, copy->copy2, state); rc != 0) return rc;
    }
    if (copy->mip->controls == nullptr)
        if (int rc = mip_controls_create(env, copy); rc != 0) return rc;
    if (copy->mip->node_desc == nullptr)
        if (int rc = mip_nodedesc_create(env, copy); rc != 0) return rc;
    // The big-M rows go in with the node LP that receives them: added on
    // every call they would pile up as copies in a prepared node LP.
    if (made_lp && has_indicators(copy)) return ind_add_bigm_rows(env, copy->data->indicators, copy->copy2, kBigM);
    return 0;
}

// Fixes the node LP at the incumbent, solves it again, lets the improvement heuristic work on the
// result and submits the point only if it beats the cutoff read at the start. Without a store or
// stored values it ends with ZLMERR_NO_INT_X.
int root_task_polish(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state) {
    if (state->incumbents == nullptr) return ZLMERR_NO_INT_X;
    const double cutoff = inc_get_cutoff(env, state->incumbents);
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    heur_task_context tc(env, orig, copy, state);
    if (tc.status != 0) return tc.status;
    const lp_data* d = copy->data;
    const std::int32_t n = d->ncols;
    // One block holds both arrays, the doubles first so that they stay aligned. For 100 columns it
    // takes 900 bytes, with the types starting at byte 800.
    env_array<unsigned char> block(env, static_cast<std::int64_t>(n) * (sizeof(double) + 1));
    if (block.p == nullptr) return ZLMERR_NO_MEMORY;
    auto* x = reinterpret_cast<double*>(block.p);
    char* types = reinterpret_cast<char*>(block.p + static_cast<std::size_t>(n) * sizeof(double));
    if (!inc_has_values(state->incumbents)) return ZLMERR_NO_INT_X;
    if (int rc = inc_copy_x(env, state->incumbents, x); rc != 0) return rc;
    if (d->ctype != nullptr) {
        std::memcpy(types, d->ctype, static_cast<std::size_t>(n));
        clk_charge_env(env, static_cast<std::uint64_t>(n) / 4);
    }
    zlmlp* node_lp = copy->copy2;
    search_controls* c = copy->mip->controls;
    int status = mip_fix_at_point(env, node_lp, x, d->ctype != nullptr ? types : nullptr, d->sos, d->gencons,
                                  c->s.int_tol, d->indicators);
    if (status == 0) status = lp_copy_start(env, node_lp, nullptr, nullptr, x, nullptr, nullptr, nullptr);
    const int advind = param_int(env, ZLM_PARAM_ADVIND);
    if (status == 0) {
        // The parameter belongs to the environment and outlives this task, so the old value goes
        // back before the solve's status is looked at.
        param_set_int(env, ZLM_PARAM_ADVIND, 2);
        status = lpopt_solve_primal(env, node_lp, nullptr);
        param_set_int(env, ZLM_PARAM_ADVIND, advind);
    }
    double value = kNone;
    if (status == 0 && lp_solution_primal_feasible(node_lp))
        status = heur_int_improve(env, state, copy, node_lp, copy->mip, &tc.ctx, &value);
    // The index range 0 to n - 1 needs at least one column.
    if (status == 0 && lp_solution_primal_feasible(node_lp) && n > 0) {
        status = lp_get_x(env, node_lp, x, 0, n - 1);
        // The objective is computed afresh from x, not taken from value. The sign turns a
        // maximisation into a minimisation: 12 becomes -12 and so beats a cutoff of -10.
        const double z = status == 0 ? qual_objective_value(copy, x, clk_current(env)) * (d->objsense < 0 ? -1.0 : 1.0)
                                     : kNone;
        if (status == 0 && z < cutoff)
            status = heur_submit_point(env, state, copy, copy, c, 0, 1, 0, 0, x, nullptr, nullptr);
    }
    return heur_task_reload(env, copy, state, status);
}

int root_task_bound_point(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int direction) {
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    // The long-row store is kept in the state, so it is built only when the state has none yet.
    if (state->long_row_store.current == nullptr)
        if (int rc = mpre_build_long_row_store(env, copy, state, nullptr); rc != 0) return rc;
    heur_task_context tc(env, orig, copy, state);
    if (tc.status != 0) return tc.status;
    int found = 0;
    double objective = kNone;
    // Thread 0, no stored start: the direction picks the bound.
    const int status = heur_bound_start(env, state, copy, copy->copy2, copy->mip, &tc.ctx, nullptr, direction, &found,
                                        &objective, 0, -1);
    return heur_task_reload(env, copy, state, status);
}

int root_task_binary_feasibility(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state) {
    const lp_data* d = copy->data;
    if (heur_task_has_incumbent(state) || d->ctype == nullptr) return 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        ++work;
        // One column that is not binary, or has a cost above 1e-10 in size, ends the task with 0.
        // The columns looked at are still charged: a general integer in third place charges 3.
        if (d->ctype[j] != 'B' || std::fabs(d->obj[j]) > kZeroObjective) return clk_charge_env(env, work), 0;
    }
    clk_charge_env(env, work);
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    heur_task_context tc(env, orig, copy, state);
    if (tc.status != 0) return tc.status;
    int found = 0;
    double objective = kNone;
    const int status =
        heur_binary_submip(env, state, copy, copy->copy2, copy->mip, &tc.ctx, nullptr, &found, &objective, 0);
    return heur_task_reload(env, copy, state, status);
}

// Tries fix-and-propagate in successive modes from -1 up to extra, until one finds a point,
// reports infeasibility or fails.
int root_task_fixprop(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state) {
    if (heur_task_has_incumbent(state)) return 0;
    const int level = param_int(env, kHiddenTaskLevel);
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    heur_task_context tc(env, orig, copy, state);
    if (tc.status != 0) return tc.status;
    const lp_data* d = copy->data;
    const std::int32_t n = d->ncols;
    int extra = 2;
    // At levels up to 3 the share of continuous columns decides. Of 1000 columns, more than 950
    // continuous skip the task, up to 10 allow modes -1 to 2, and anything between stops at mode
    // 1. Higher levels skip the count and allow modes up to 2. Without column types all columns
    // count as continuous.
    if (level <= 3) {
        std::int32_t integers = 0;
        for (std::int32_t j = 0; j < n; ++j) integers += d->ctype != nullptr && d->ctype[j] != 'C' ? 1 : 0;
        clk_charge_env(env, static_cast<std::uint64_t>(n));
        const double continuous = static_cast<double>(n - integers);
        if (continuous > 0.95 * n) return 0;
        extra = continuous <= 0.01 * n ? 2 : 1;
    }
    int status = 0;
    for (int mode = -1; mode <= extra && status == 0; ++mode) {
        int found = 0, infeasible = 0;
        double objective = kNone;
        status = heur_fixprop(env, state, copy, copy->copy2, copy->mip, &tc.ctx, nullptr, mode, 10, 10, 1, 0,
                              level <= 3 ? 1 : 0, &found, &objective, &infeasible, 0);
        if (found != 0 || infeasible != 0) break;
    }
    return heur_task_reload(env, copy, state, status);
}

}  // namespace zelmo
