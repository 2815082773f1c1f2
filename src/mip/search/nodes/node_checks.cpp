// The node-level checks node processing, the worker and the root loops
// share: the search limits tested before each node, the local best bound,
// the evaluation of the root, pool separation, the node-worth test of the
// node store and the pseudo-cost observation of a solved child.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/limits.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr std::int64_t kLongMax = std::numeric_limits<std::int64_t>::max();
constexpr int kHidden2112 = 2112, kHidden2113 = 2113, kHidden2114 = 2114, kHidden2115 = 2115, kHidden2124 = 2124;
constexpr int kWhereMip = 101;

bool populate_run(const mip_solve_state* s) { return s->pool_filter_phase == 1 || s->pool_filter_phase == 2; }

bool pool_gap_set(const incumbent_store* store) {
    return inc_get_pool_gap(store) < kNone || inc_get_pool_agap(store) < kNone;
}

// The closure tests of one bound reading: 1 when the search is closed.
bool closed_at(zlmenv* env, const mip_solve_state* s, incumbent_store* store, double B) {
    const bool has = inc_has_incumbent(store) != 0;
    if (param_int(env, kHidden2113) == 0 && param_int(env, kHidden2115) == 0) {
        if (has && (inc_gap_open(env, store, B) == 0 || B >= inc_get_effective_cutoff(store))) return true;
        if (param_int(env, kHidden2112) == 0 && has && B >= inc_get_incumbent_cutoff(store)) return true;
        if (B >= kNone) return true;
        // Populate keeps the nodes past the cutoff for a later enumeration.
        // A search of it without an incumbent of its own under a cutoff (one
        // restarted after a repeated presolve, its first run's incumbent
        // left outside) is done when no node lies below the cutoff, as when
        // its tree is empty; the kept nodes would otherwise be taken again
        // for ever. (Elsewhere such nodes leave the tree, and a cutoff
        // without a point, an objective offered by another search, keeps the
        // root's rounds going.)
        if (!has && param_int(env, kHidden2114) != 0 && B >= inc_get_effective_cutoff(store)) return true;
    }
    (void)s;
    return param_int(env, kHidden2113) > 0 && pool_gap_set(store) && has && B > inc_prune_bound(store);
}

search_controls* controls_of(zlmlp* lp, callback_context* ctx) {
    if (ctx != nullptr && ctx->ext != nullptr && ctx->ext->controls != nullptr) return ctx->ext->controls;
    return lp != nullptr && lp->mip != nullptr ? lp->mip->controls : nullptr;
}

}  // namespace

void bc_state_lock(zlmenv* env, mip_solve_state* s, int write) {
    if (!s->lock_ready) return;
    if ((write ? pthread_rwlock_trywrlock(&s->lock) : pthread_rwlock_tryrdlock(&s->lock)) == 0) return;
    const double t0 = clk_wall_seconds();
    if (write)
        pthread_rwlock_wrlock(&s->lock);
    else
        pthread_rwlock_rdlock(&s->lock);
    // Threads sharing the environment (an asynchronous look among them)
    // add their waits concurrently.
    if (env != nullptr) std::atomic_ref<double>(env->lock_wait_seconds).fetch_add(clk_wall_seconds() - t0);
}

void bc_state_unlock(mip_solve_state* s) {
    if (s->lock_ready) pthread_rwlock_unlock(&s->lock);
}

double bc_local_best_bound(mip_solve_state* state, const node_buffer* buffer) {
    double v = state->incumbents != nullptr ? inc_get_objective_or_inf(state->incumbents) : kNone;
    if (state->tree != nullptr) v = std::min(v, state->tree->least_bound);
    if (state->held_nodes > 0) v = std::min(v, state->held_bound);
    if (buffer != nullptr)
        for (const mip_node* node : buffer->slots)
            if (node != nullptr) v = std::min(v, node->bound);
    return v;
}

int bc_check_limits(zlmenv* env, zlmlp* lp, mip_solve_state* state, callback_context* ctx, int info_flag,
                    double tree_memory) {
    incumbent_store* store = state->incumbents;
    const bool values = store != nullptr && inc_has_values(store) != 0;
    const bool has = store != nullptr && inc_has_incumbent(store) != 0;
    search_controls* ctl = controls_of(lp, ctx);

    if (values) bc_arm_polish_deadline(env, state);
    if (info_flag >= 0 && lp_mip_ops_active(env) != 0) {
        const int rc = cb_call_mip_info(env, ctx, ctl, kWhereMip, 1, info_flag);
        if (rc >= 1000 || rc <= -1000) return rc;
        if (rc != 0) return lim_limit_status_for_mip(ZLM_STAT_ABORT_USER);
    }
    if (int rc = lim_check_termination(env); rc != 0) return lim_limit_status_for_mip(rc);
    if (populate_run(state) && state->pool != nullptr &&
        pool_num_seen(state->pool) >= param_int(env, ZLM_PARAM_POPULATELIM)) {
        // A worker's copy adds what the worker found since its last
        // synchronization to what the master held then, and some of those
        // finds may be points the master already holds: reaching the limit
        // there only ends the worker's batch, and the master's count after
        // the merge at the worker's next turn decides whether populate stops.
        // A copy holding nothing new has nothing to tell the master (what
        // lifts it to the limit is its own replaced count, which the merge
        // leaves in place), so its worker goes on.
        if (pool_is_worker_copy(state->pool) == 0) return ZLMMIP_POPULATESOL_LIM;
        if (pool_count(state->pool) > 0) return kNodeStatusNotClosed;
    }

    // Closure, first from the bound keeper read without its lock.
    const double B = std::max(state->summary.best_bound,
                              state->bounds != nullptr ? mipprog_bound_min_open(state->bounds) : -kNone);
    bool closed = store != nullptr ? closed_at(env, state, store, B) : B >= kNone;
    if (!closed) {
        if (!populate_run(state) && store != nullptr) {
            const std::int64_t updates = inc_get_update_count(store);
            if (ctl != nullptr && updates >= ctl->s.solution_limit) return ZLMMIP_SOL_LIM;
            if (values && updates >= param_long(env, ZLM_PARAM_POLISHAFTERINTSOL)) return ZLMMIP_SOL_LIM;
        }
        if (ctl != nullptr) {
            const std::int64_t node_limit = ctl->s.node_limit;
            const std::int64_t it_limit = ctl->s.p2133;
            const std::int64_t polish_nodes = param_long(env, ZLM_PARAM_POLISHAFTERNODE);
            const bool finite = node_limit < kLongMax || it_limit < kLongMax || (values && polish_nodes < kLongMax);
            std::int64_t iterations, nodes;
            const bool lock = values || finite;
            if (lock) bc_state_lock(env, state, false);
            iterations = state->progress.node_iterations;
            nodes = state->progress.nodes + state->node_offset;
            if (lock) bc_state_unlock(state);
            if (iterations - ctl->run_start_iterations >= it_limit) return has ? 203 : 204;
            const std::int64_t done = nodes - ctl->run_start_nodes;
            if (done >= node_limit) return has ? ZLMMIP_NODE_LIM_FEAS : ZLMMIP_NODE_LIM_INFEAS;
            if (values && done >= polish_nodes) return ZLMMIP_NODE_LIM_FEAS;
        }
        const search_tree* tree = state->tree;
        if (tree != nullptr && tree->trelim_bytes < kNone &&
            tree->trelim_bytes < tree_memory + tree_nodefile_bytes_packed(tree))
            return has ? ZLMMIP_MEM_LIM_FEAS : ZLMMIP_MEM_LIM_INFEAS;
        return 0;
    }

    // The unlocked reading closed the search: read the keeper again.
    const double B2 = std::max(state->summary.best_bound,
                               state->bounds != nullptr ? mipprog_best_bound(state->bounds) : -kNone);
    if (B2 != B) {
        if (param_int(env, kHidden2113) == 0 && param_int(env, kHidden2115) == 0 && B2 >= kNone)
            return has ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
        if (!(store != nullptr ? closed_at(env, state, store, B2) : B2 >= kNone)) return kNodeStatusNotClosed;
    }
    if (B2 >= kNone || !has) return has ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    if (state->pool_filter_phase != 2) {
        if (store != nullptr && B2 >= inc_get_incumbent_cutoff(store)) return ZLMMIP_OPTIMAL;
        return ZLMMIP_OPTIMAL_TOL;
    }
    return store != nullptr && pool_gap_set(store) ? ZLMMIP_OPTIMAL_POPULATED_TOL : ZLMMIP_OPTIMAL_POPULATED;
}

int bc_node_evaluate(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                     const char* ctype, const sos_data* sos, ind_table* ind, int* outcome) {
    *outcome = kClassNone;
    const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    int rc = node_classify_relaxation(env, state, node_lp, ext, ctx, ctype, cutoff, sos, ind, outcome);
    search_controls* ctl = ext != nullptr ? ext->controls : nullptr;
    if (rc == 0 && (*outcome == kClassInfeasible || *outcome == kClassCutoff)) {
        if (ctl != nullptr) ctl->node_objective = kNone;
        if (state->bounds != nullptr) mipprog_set_bound(state->bounds, kNone);
        rc = state->incumbents != nullptr && inc_has_incumbent(state->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    }
    if (ctl != nullptr) state->root_objective = ctl->node_objective;
    return rc;
}

void bc_pool_separation_limits(int mode, std::int64_t r, std::int64_t node_nonzeros, std::int64_t R,
                               std::int64_t N, std::int64_t columns, std::int64_t quad_terms,
                               pool_separation_limits* out) {
    r += 3 * quad_terms;
    R += 3 * quad_terms;
    N += 7 * quad_terms;
    out->second_cuts = r / 4 + 100;
    out->nonzeros = std::min<std::int64_t>(N * 100 / std::max<std::int64_t>(R, 1) + columns / 5 + 100, 2100000000);
    if (mode == 2) {
        out->threshold[0] = 0.1 * 0.05;
        out->threshold[1] = 0.01;
        out->threshold[2] = 0.5;
        out->first_cuts = r / 4 + 100;
        out->further = node_nonzeros / 2 + 10000;
    } else {
        out->threshold[0] = 0.001;
        out->threshold[1] = 0.001;
        out->threshold[2] = 0.1;
        out->first_cuts = std::max<std::int64_t>(150, r / 4 + 100);
        out->further = 9223372036800000000LL;
    }
}

int bc_pool_separate(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, const double* x) {
    const int mode = param_int(env, kHidden2124);
    if (mode < 0 || state->cut_set_shared == nullptr) return 0;
    // Each linearised product term brings its envelope rows and their
    // nonzeros into the LP, and the pool's cuts over them with it.
    const miqp_side_record* side = node_lp->miqp_side != nullptr ? node_lp->miqp_side
                                   : problem != nullptr          ? problem->miqp_side
                                                                 : nullptr;
    const std::int64_t quad = side != nullptr ? side->aux_columns : 0;
    pool_separation_limits lim{};
    bc_pool_separation_limits(mode, node_lp->data->nrows, lp_nonzero_count(node_lp), state->root_rows,
                              state->root_nonzeros, node_lp->data->ncols, quad, &lim);
    const std::int32_t n = node_lp->data->ncols;
    double* incumbent = nullptr;
    incumbent_store* store = state->incumbents;
    if (store != nullptr && inc_has_x(store) && inc_get_submit_flag(store) == 0) {
        incumbent = static_cast<double*>(mem_env_alloc(env, sizeof(double) * (n > 0 ? n : 1)));
        if (incumbent == nullptr) return ZLMERR_NO_MEMORY;
        if (inc_copy_x(env, store, incumbent) != 0) mem_free_env(env, &incumbent);
    }
    const double* d = node_lp->solution != nullptr && node_lp->solution->dfeas ? node_lp->solution->dj : nullptr;
    const int rc = cpool_separate_node(env, state->cut_set_shared, 0, x, incumbent, state->global_lb,
                                       lim.threshold[0], lim.threshold[1], -1e75, lim.threshold[2], state->global_ub, d,
                                       nullptr, n, 0, lim.first_cuts, lim.second_cuts, lim.further, lim.nonzeros, 1);
    mem_free_env(env, &incumbent);
    return rc;
}

node_worth bc_node_worth(zlmenv* env, mip_solve_state* state, double bound) {
    incumbent_store* store = state->incumbents;
    const bool has = store != nullptr && inc_has_incumbent(store) != 0;
    const int h2113 = param_int(env, kHidden2113);
    if (h2113 == 0 && param_int(env, kHidden2115) == 0) {
        if (has && inc_gap_open(env, store, bound) == 0) return {0, 0};
        if (has && bound >= inc_get_effective_cutoff(store)) return {0, bound};
        if ((param_int(env, kHidden2112) == 0 && has && bound >= inc_get_incumbent_cutoff(store)) || bound >= kNone)
            return {0, bound};
    }
    if (h2113 > 0) {
        if (!has || !pool_gap_set(store)) return {1, kNone};
        if (bound > inc_prune_bound(store)) return {0, bound};
    }
    return {1, bound};
}

void node_reclassify_lp_status(const zlmlp* node_lp, int* node_class) {
    const int st = node_lp->status;
    if (st == ZLM_STAT_INFEASIBLE)
        *node_class = kClassInfeasible;
    else if (st == ZLM_STAT_ABORT_OBJ_LIM || st == ZLM_STAT_ABORT_DUAL_OBJ_LIM)
        *node_class = kClassCutoff;
}

int bc_node_checkpoint_due(zlmenv* env, mip_solve_state* state) {
    const std::int64_t done = state->progress.nodes;
    // Without a checkpoint the checkpoint decides nothing, the reference
    // count included: a batch ended for it would end after every node.
    if (state->node_checkpoint <= 0) return 0;
    if (done >= state->node_checkpoint) return 1;
    const std::int64_t r = mipprog_checkpoint_ref(env, state->stats);
    return r > 0 && done >= r + 50 ? 1 : 0;
}

std::int64_t lp_nonzero_count(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d == nullptr || d->ncols <= 0) return 0;
    return d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1];
}

void bc_arm_polish_deadline(zlmenv* env, mip_solve_state* state) {
    if (state->incumbents == nullptr || inc_has_values(state->incumbents) == 0) return;
    lim_tighten_deadline(env, param_dbl(env, ZLM_PARAM_POLISHAFTERTIME), param_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME));
}

void bc_reset_deadlines(zlmenv* env) {
    lim_reset_limits(env, param_dbl(env, ZLM_PARAM_TILIM), param_dbl(env, ZLM_PARAM_DETTILIM));
}

child_observation bc_child_pc_observation(const pseudocost_table* table, int outcome, char kind, int column,
                                          double parent_objective, double child_objective, double x, double extra,
                                          double given, double cutoff) {
    child_observation o{-1, -1, 0, 0, 0, 0};
    double child = child_objective;
    if (outcome == kClassInfeasible) {
        child = parent_objective;
        o.infeasible = 1;
    } else if (outcome == kClassCutoff) {
        o.cut_off = 1;
        const double above = cutoff + 1e-10 + 1e-10 * std::fabs(cutoff);
        if (!(child > cutoff)) child = above;
    }
    const bool column_kind = kind == 'D' || kind == 'U';
    if ((!column_kind && kind != 'L' && kind != 'R') ||
        (outcome != 0 && outcome != 1 && outcome != 2 && outcome != 4))
        return o;
    double gain = std::fabs(child - parent_objective);
    if (gain < 1e-10) gain = 0;
    if (column_kind) {
        const double down = std::floor(x + 1e-10) - x;
        double step = kind == 'D' ? down : down + 1;
        const double sign = kind == 'D' ? -1 : 1;
        if (given >= 0)
            step = sign * given;
        else if (extra >= 0)
            step += sign * extra;
        step = kind == 'D' ? std::min(step, -1e-10) : std::max(step, 1e-10);
        o.column = column;
        o.gain = gain;
        o.step = step;
    } else if (std::fabs(x) > 1e-10) {
        o.gain = gain;
        o.step = kind == 'L' ? -x : x;
    }
    if (o.infeasible && cutoff >= kNone && o.gain >= 0) {
        const double down_mean = pc_global_down_mean(table);
        const double up_mean = pc_global_up_mean(table);
        const double m = o.step <= 0 ? down_mean : up_mean;
        o.gain = 20 * (m * std::fabs(o.step) + 0.1);
        o.estimated = 1;
    }
    return o;
}

}  // namespace zelmo
