// The caller's control and informational callbacks as the search raises
// them, each through the call protocol of callback_protocol.hpp: the node,
// cut, solve, incumbent and heuristic callbacks, the informational ones at
// the search's progress points and, throttled, in probing and cut rounds.
// The branch callbacks are in callback_branch.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/callbacks/callback_protocol.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock_reading.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

cb_any_fn cb_control_fn(zlmenv* env, const callback_context* ctx, int which, void** handle) {
    cb_any_fn fn = nullptr;
    *handle = nullptr;
    lim_get_mip_control_callback(env, which, &fn, handle);
    const search_controls* c = ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
    if (c == nullptr) return fn;
    switch (which) {
    case kCbBranch: return c->cb.branch;
    case kCbBranchNoSolution: return c->cb.branch_nosoln;
    case kCbLazyConstraint: return c->cb.lazy;
    case kCbUserCut: return c->cb.usercut;
    case kCbNode: return c->cb.node;
    case kCbHeuristic: return c->cb.heuristic;
    case kCbIncumbent: return c->cb.incumbent;
    case kCbSolve: return c->cb.solve;
    default: return fn;
    }
}

namespace {

search_controls* controls_of(const callback_context* ctx) {
    return ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
}

ZLMCENVptr caller_env(zlmenv* env) { return cb_caller_env(env); }

// Probing and cut rounds report to the informational callbacks at most
// once per this many ticks, so that a fast round does not drown in calls.
constexpr double kCbInfoTicks = 500.0;

// Values of the searched problem's columns in the caller's space: x itself
// in the presolved space (or when the caller's problem is the searched
// one), else a new array of the caller's columns in *owned.
int values_in_space(zlmenv* env, const callback_context* ctx, double* x, double** out, double** owned) {
    *out = x;
    *owned = nullptr;
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    if (!space.mapped) return 0;
    *owned = mem_env_alloc_array<double>(env, space.ncols > 0 ? space.ncols : 1);
    if (*owned == nullptr) return ZLMERR_NO_MEMORY;
    if (int st = post_uncrush_x(env, space.lp, *owned, x, space.ncols); st != 0) {
        mem_free_env(env, owned);
        return st;
    }
    *out = *owned;
    return 0;
}

int call_info_fn(zlmenv* env, callback_context* ctx, int wherefrom, cb_any_fn fn, void* handle, bool locked,
                 bool info_flag) {
    if (fn == nullptr) return 0;
    // The mark is the calling thread's: other threads of the search query
    // the same root environment meanwhile.
    const zlmenv* saved = info_flag ? env_info_callback_enter(env_root(env)) : nullptr;
    // A parallel search's worker calls with the search's environment, whose
    // counter stands still until the search ends: the deterministic time the
    // callback reads is the worker's, where this call stands in its work.
    const zlmenv* worker = ctx != nullptr ? ctx->env : nullptr;
    const clk_reading reading = clk_reading_enter(env, env_root(env), worker != env ? worker : nullptr);
    env_lock_guard guard{};
    if (locked) thr_env_lock_enter(&guard, env);
    const int rc = reinterpret_cast<ZLMX_CALLBACK*>(fn)(caller_env(env), ctx, wherefrom, handle);
    if (locked) thr_env_lock_leave(&guard);
    clk_reading_leave(reading);
    if (info_flag) env_info_callback_leave(saved);
    bc_cbcontext_release(env, ctx);
    return rc;
}

// A solution the heuristic callback handed back: refused unless better
// than the incumbent, feasible on the callback's model when the callback
// asked for the check, and accepted by the incumbent callback (which sees
// it as the heuristic callback gave it); then offered to the store in the
// searched problem's columns. model, types, sos and given describe the
// callback's space; reduced holds the values in the searched problem's
// columns (NULL: they cannot be had, and the offer is skipped).
int take_solution(zlmenv* env, callback_context* ctx, search_controls* c, zlmlp* model, const char* types,
                  const sos_data* sos, double* given, const double* reduced, double value, int check, int slot,
                  int* found, double* objective) {
    mip_solve_state* state = ctx->state;
    if (model == nullptr || state == nullptr || state->incumbents == nullptr) return 0;
    const double v = model->data->objsense * value;
    if (!(v < inc_get_objective_or_inf(state->incumbents))) return 0;
    if (check != 0) {
        int feasible = 0;
        const lp_data* d = model->data;
        if (int st = inc_check_solution(env, model, types, sos, d->indicators, d->gencons, given, &feasible); st != 0)
            return st;
        if (feasible == 0) return 0;
    }
    if (c->cb.incumbent != nullptr && ctx->node_lp != nullptr && ctx->node_lp->solution != nullptr) {
        ctx->node_siinf = c->infeas_sum;
        ctx->node_niinf = c->infeas_count;
        int take = 1;
        if (int st = cb_call_incumbent(env, ctx, ZLM_CALLBACK_MIP_INCUMBENT_USERSOLN, given, &take, value); st != 0)
            return st;
        if (take == 0) return 0;
    }
    // The value the caller prunes by is the one the store keeps.
    double kept = v;
    if (reduced != nullptr)
        if (int st = inc_value_on_user_objective(env, nullptr, ctx->problem, reduced, &kept); st != 0) return st;
    if (found != nullptr) *found = 1;
    if (objective != nullptr) *objective = kept;
    if (reduced == nullptr) return 0;
    int accepted = 0;
    const std::int64_t nodes = state->progress.nodes;
    return inc_submit(state->incumbents, env, nullptr, ctx->problem, state->pool, slot, kept, state->summary.restarts,
                      nodes, nodes, state->progress.node_iterations, 0, reduced, 0, 0, nullptr, 0, nullptr, nullptr, 0,
                      0, &accepted);
}

int take_heuristic_solution(zlmenv* env, callback_context* ctx, search_controls* c, double value, int check,
                            int slot, int* found, double* objective) {
    zlmlp* lp = ctx->problem;
    if (lp == nullptr) return 0;
    const char* types = ctx->column_types != nullptr ? ctx->column_types : lp->data->ctype;
    const sos_data* sos = ctx->sos != nullptr ? ctx->sos : lp->data->sos;
    return take_solution(env, ctx, c, lp, types, sos, c->x_work, c->x_work, value, check, slot, found, objective);
}

// The same for values of the caller's own problem: they reach the searched
// problem's store through the presolve maps; a failure of that last step
// only loses the offer.
int take_unreduced_solution(zlmenv* env, callback_context* ctx, search_controls* c, double value, int check,
                            int slot, double* given, int* found, double* objective) {
    zlmlp* user = ctx->user_problem;
    const bool crushed = post_crush_x(env, user, given, c->x_work) == 0;
    return take_solution(env, ctx, c, user, user->data->ctype, user->data->sos, given, crushed ? c->x_work : nullptr,
                         value, check, slot, found, objective);
}


// The node relaxation's column bounds, put aside before the heuristic
// callback may change them and put back after it.
struct bound_snapshot {
    zlmenv* env;
    zlmlp* lp;
    int n;
    env_array<double> lb;
    env_array<double> ub;
    bound_snapshot(zlmenv* e, zlmlp* l) : env(e), lp(l), n(l->data->ncols), lb(e, n), ub(e, n) {}
    int take() {
        if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
        if (n == 0) return 0;
        if (int st = lp_get_lb(env, lp, lb.p, 0, n - 1); st != 0) return st;
        return lp_get_ub(env, lp, ub.p, 0, n - 1);
    }
    // Puts back what changed and solves the relaxation again when anything
    // did, so that the search finds it as it left it.
    int restore() {
        if (lp->data == nullptr || lp->data->ncols != n) return ZLMERR_CALLBACK;
        env_array<double> now_lb(env, n), now_ub(env, n);
        env_array<std::int32_t> ind(env, 2 * static_cast<std::int64_t>(n));
        env_array<char> lu(env, 2 * static_cast<std::int64_t>(n));
        env_array<double> bd(env, 2 * static_cast<std::int64_t>(n));
        if (now_lb.p == nullptr || now_ub.p == nullptr || ind.p == nullptr || lu.p == nullptr || bd.p == nullptr)
            return ZLMERR_NO_MEMORY;
        if (n == 0) return 0;
        if (int st = lp_get_lb(env, lp, now_lb.p, 0, n - 1); st != 0) return st;
        if (int st = lp_get_ub(env, lp, now_ub.p, 0, n - 1); st != 0) return st;
        std::int64_t k = 0;
        for (int j = 0; j < n; ++j) {
            if (now_lb.p[j] != lb.p[j]) ind.p[k] = j, lu.p[k] = 'L', bd.p[k++] = lb.p[j];
            if (now_ub.p[j] != ub.p[j]) ind.p[k] = j, lu.p[k] = 'U', bd.p[k++] = ub.p[j];
        }
        if (k == 0) return 0;
        if (int st = lp_chg_bds(env, lp, k, ind.p, lu.p, bd.p); st != 0) return st;
        return lpopt_solve_dual(env, lp, nullptr);
    }
};

}  // namespace

int cb_call_mip_info(zlmenv* env, callback_context* ctx, search_controls* caller, int wherefrom, int call_mip,
                     int call_info) {
    (void)caller;
    const cb_registry* r = env != nullptr ? env->callbacks : nullptr;
    if (r == nullptr) return 0;
    if (call_mip != 0 && r->mip.fn != nullptr) {
        if (int rc = call_info_fn(env, ctx, wherefrom, r->mip.fn, r->mip.handle, true, false); rc != 0) return rc;
    }
    if (call_info == 0) return 0;
    if (r->info.fn != nullptr) {
        if (int rc = call_info_fn(env, ctx, wherefrom, r->info.fn, r->info.handle, true, true); rc != 0) return rc;
    }
    // The internal hook runs outside the lock: it only watches.
    return call_info_fn(env, ctx, wherefrom, r->mip_internal.fn, r->mip_internal.handle, false, false);
}

int cb_invoke_info(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, int pool_index, int thread,
                   double progress, int wherefrom, int phase, std::uint64_t* last_ticks, int force) {
    const cb_registry* r = env != nullptr ? env->callbacks : nullptr;
    if (r == nullptr || (r->mip.fn == nullptr && r->info.fn == nullptr && r->mip_internal.fn == nullptr)) return 0;
    // Only the first pass before its first node reports these rounds.
    if (state == nullptr || state->progress.nodes != 0 || state->summary.restarts != 0) return 0;
    const std::uint64_t now = clk_count(clk_current(env));
    if (force == 0 && last_ticks != nullptr && now <= *last_ticks + clk_count_from_ticks(kCbInfoTicks)) return 0;
    callback_context ctx{};
    bc_cbcontext_init(&ctx, problem != nullptr ? problem->user_origin : nullptr, problem, state, env, node_lp,
                      problem != nullptr ? problem->mip : nullptr, problem != nullptr ? problem->data->ctype : nullptr,
                      problem != nullptr ? problem->data->sos : nullptr, pool_index, thread);
    ctx.thread = thread;
    switch (wherefrom) {
    case ZLM_CALLBACK_MIP_PROBE:
        ctx.probe_phase = phase;
        ctx.probe_progress = progress;
        break;
    case ZLM_CALLBACK_MIP_FRACCUT: ctx.fraccut_progress = progress; break;
    case ZLM_CALLBACK_MIP_DISJCUT: ctx.disjcut_progress = progress; break;
    default: ctx.flowmir_progress = progress; break;
    }
    const int rc = cb_call_mip_info(env, &ctx, nullptr, wherefrom, 1, 1);
    bc_cbcontext_release(env, &ctx);
    if (rc != 0) return ZLMMIP_ABORT_INFEAS;
    if (last_ticks != nullptr) *last_ticks = now;
    return 0;
}

int cb_call_solve(zlmenv* env, callback_context* ctx, std::int64_t* iterations, int* solved) {
    *solved = 0;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_SOLVE*>(cb_control_fn(env, ctx, kCbSolve, &handle));
    if (fn == nullptr) return 0;
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = cb_run_protocol(env, ctx, false, [&](ZLMCENVptr e) {
        return fn(e, ctx, ZLM_CALLBACK_MIP_SOLVE, handle, &action);
    });
    if (rc != 0) return rc;
    if (action == ZLM_CALLBACK_FAIL) return ZLMMIP_ABORT_INFEAS;  // even with an incumbent
    if (action != ZLM_CALLBACK_SET) return action == ZLM_CALLBACK_DEFAULT ? 0 : ZLMERR_CALLBACK;
    zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    if (lp == nullptr) return 0;
    int type = 0;
    if (int st = lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr); st != 0) return st;
    if (type != 0 && iterations != nullptr) {
        int st = 0;
        *iterations += lp_get_itcnt(env, lp, &st) + lp_get_baritcnt(env, lp, &st);
    }
    *solved = 1;
    return 0;
}

int cb_call_cut(zlmenv* env, int wherefrom, callback_context* ctx, std::int64_t* cuts_added,
                std::int64_t* local_cuts, std::int64_t* nonzeros_added, int* abort_loop) {
    const bool lazy = wherefrom == ZLM_CALLBACK_MIP_CUT_FEAS || wherefrom == ZLM_CALLBACK_MIP_CUT_UNBD;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_CUT*>(
        cb_control_fn(env, ctx, lazy ? kCbLazyConstraint : kCbUserCut, &handle));
    // The growth of the thread's new-cut pool tells the caller what the
    // callback added.
    const cut_pool* pool = nullptr;
    if (ctx != nullptr && ctx->state != nullptr && ctx->state->cut_set_shared != nullptr)
        pool = cpool_thread_pool(ctx->state->cut_set_shared, ctx->thread);
    else if (controls_of(ctx) != nullptr)
        pool = controls_of(ctx)->callback_pool;
    // The callback may make the controls' pool on its first row.
    const bool own_pool = pool == nullptr && controls_of(ctx) != nullptr;
    if (cuts_added != nullptr) *cuts_added = pool != nullptr ? -cpool_live_count(pool) : 0;
    if (nonzeros_added != nullptr) *nonzeros_added = pool != nullptr ? -cpool_live_nnz(pool) : 0;
    if (local_cuts != nullptr) *local_cuts = 0;
    if (abort_loop != nullptr) *abort_loop = 0;
    if (fn == nullptr) {
        if (cuts_added != nullptr) *cuts_added = 0;
        if (nonzeros_added != nullptr) *nonzeros_added = 0;
        return 0;
    }
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = cb_run_protocol(env, ctx, true, [&](ZLMCENVptr e) { return fn(e, ctx, wherefrom, handle, &action); });
    if (rc != 0) return rc;
    if (int st = cb_common_action(ctx, action, true); st != 0) return st;
    const cut_pool* local = controls_of(ctx) != nullptr ? controls_of(ctx)->local_cut_pool : nullptr;
    if (own_pool) pool = controls_of(ctx)->callback_pool;
    if (cuts_added != nullptr && pool != nullptr) *cuts_added += cpool_live_count(pool);
    if (local_cuts != nullptr) *local_cuts = cpool_live_count(local);
    if (nonzeros_added != nullptr) *nonzeros_added += cpool_live_nnz(pool) + cpool_live_nnz(local);
    if (action == ZLM_CALLBACK_ABORT_CUT_LOOP) {
        if (lazy) return ZLMERR_CALLBACK;
        if (abort_loop != nullptr) *abort_loop = 1;
    }
    return 0;
}

int cb_call_incumbent(zlmenv* env, callback_context* ctx, int wherefrom, double* x, int* is_feasible,
                      double objective, const double* settled, const zlmlp* settled_on) {
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_INCUMBENT*>(cb_control_fn(env, ctx, kCbIncumbent, &handle));
    if (fn == nullptr) return 0;
    // A node relaxation that lost its solution has no candidate to show.
    if (ctx != nullptr && ctx->node_lp != nullptr && ctx->node_lp->solution == nullptr) return 0;
    double* values = x;
    double* owned = nullptr;
    if (values == nullptr) {
        // The candidate is the node relaxation's solution, in the caller's
        // space.
        zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
        search_controls* c = controls_of(ctx);
        if (lp == nullptr || c == nullptr || c->x_work == nullptr) return 0;
        int type = 0;
        if (int st = lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr); st != 0) return st;
        if (type == 0) return 0;
        if (int st = lp_get_objval(env, lp, &objective); st != 0) return st;
        if (int st = lp_get_x(env, lp, c->x_work, 0, lp->data->ncols - 1); st != 0) return st;
        if (int st = values_in_space(env, ctx, c->x_work, &values, &owned); st != 0) return st;
    } else if (int st = values_in_space(env, ctx, x, &values, &owned); st != 0) {
        // A candidate handed over is in the searched problem's columns, as
        // the node relaxation's is: the callback sees it in its own space.
        return st;
    }
    // The offer settled the candidate in the callback's own columns (a
    // piecewise-linear result put on its function): the callback sees the
    // settled point, the one the caller's problem holds.
    if (settled != nullptr) {
        cb_space space{};
        if (int st = cb_choose_space(env, ctx, &space); st != 0) {
            mem_free_env(env, &owned);
            return st;
        }
        if (space.lp == settled_on && space.ncols > 0) {
            if (owned == nullptr) {
                owned = mem_env_alloc_array<double>(env, space.ncols);
                if (owned == nullptr) return ZLMERR_NO_MEMORY;
            }
            std::copy(settled, settled + space.ncols, owned);
            values = owned;
        }
    }
    int feasible = 1;
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = cb_run_protocol(env, ctx, false, [&](ZLMCENVptr e) {
        return fn(e, ctx, wherefrom, handle, objective, values, &feasible, &action);
    });
    mem_free_env(env, &owned);
    if (is_feasible != nullptr) *is_feasible = feasible;
    if (rc != 0) return rc;
    return cb_common_action(ctx, action, false);
}

namespace {

// Gives the held nodes other than the chosen one a place: the first free
// slot of the holder for the chosen node, making room by sending a packed
// node other than the current one back to the shared queue.
int hold_chosen(zlmenv* env, mip_solve_state* state, node_buffer* holder, mip_node* chosen) {
    int free_slot = -1;
    for (int k = 0; k < kNodeBufferSlots && free_slot < 0; ++k)
        if (holder->slots[k] == nullptr) free_slot = k;
    for (int k = 0; k < kNodeBufferSlots && free_slot < 0; ++k) {
        mip_node* n = holder->slots[k];
        if (k == holder->current || n == chosen || n->storage != 'T' || state->tree == nullptr) continue;
        mip_node* moving = node_buffer_take_slot(holder, k);
        if (int st = tree_insert_node(env, state, &moving, tree_node_key(env, state, moving)); st != 0) {
            if (moving != nullptr) node_buffer_put(holder, k, moving);
            return st;
        }
        free_slot = k;
    }
    if (free_slot < 0) return ZLMERR_CALLBACK;
    node_buffer_put(holder, free_slot, chosen);
    holder->current = free_slot;
    return 0;
}

}  // namespace

int cb_call_node(zlmenv* env, mip_solve_state* state, callback_context* ctx, node_buffer* holder, int node_class,
                 int* node_changed) {
    (void)node_class;
    if (node_changed != nullptr) *node_changed = 0;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_NODE*>(cb_control_fn(env, ctx, kCbNode, &handle));
    if (fn == nullptr) return 0;
    search_controls* c = controls_of(ctx);
    // The worker's held nodes as the node queries see them: the current
    // one first.
    int local = 0;
    if (c != nullptr && holder != nullptr) {
        mip_node* current = holder->slots[holder->current];
        if (current != nullptr) c->cb_local_nodes[local++] = current;
        for (int k = 0; k < kNodeBufferSlots; ++k)
            if (holder->slots[k] != nullptr && holder->slots[k] != current) c->cb_local_nodes[local++] = holder->slots[k];
        c->cb_local_node_count = local;
    }
    search_tree* tree = state != nullptr ? state->tree : nullptr;
    const std::int64_t queued = tree != nullptr && tree->queue != nullptr ? tree->queue->count : 0;
    if (state != nullptr) state->progress.open_nodes = local + queued + (tree != nullptr ? tree_filed_count(tree) : 0);
    ZLMCNT index = static_cast<ZLMCNT>(queued);
    int action = ZLM_CALLBACK_DEFAULT;
    int rc = cb_run_protocol(env, ctx, false, [&](ZLMCENVptr e) {
        return fn(e, ctx, ZLM_CALLBACK_MIP_NODE, handle, &index, &action);
    });
    if (rc == 0 && action == ZLM_CALLBACK_SET) {
        // A chosen node must exist among the held and queued ones.
        if (index < 0 || index >= local + queued) {
            rc = ZLMERR_INDEX_RANGE;
        } else if (holder != nullptr && ctx != nullptr) {
            mip_node* chosen = nullptr;
            std::int64_t slot = -1;
            rc = cb_node_at(ctx, index, &chosen, &slot);
            if (rc == 0 && chosen != holder->slots[holder->current]) {
                if (slot >= 0) tree_take_slot(tree, slot, clk_current(env));
                rc = hold_chosen(env, state, holder, chosen);
                if (rc != 0 && slot >= 0) {
                    // Neither held nor queued: counted as removed and freed.
                    node_free(env, &chosen);
                }
                if (rc == 0 && node_changed != nullptr) *node_changed = 1;
            }
        }
    } else if (rc == 0) {
        rc = cb_common_action(ctx, action, false);
    }
    if (c != nullptr) c->cb_local_node_count = 0;
    return rc;
}

int cb_call_heuristic(zlmenv* env, callback_context* ctx, int* found, double* objective, int slot) {
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = 1e75;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_HEURISTIC*>(cb_control_fn(env, ctx, kCbHeuristic, &handle));
    zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    search_controls* c = controls_of(ctx);
    if (fn == nullptr || lp == nullptr || c == nullptr || c->x_work == nullptr || lp->solution == nullptr) return 0;
    int type = 0, pfeas = 0;
    if (int st = lp_solninfo(env, lp, nullptr, &type, &pfeas, nullptr); st != 0) return st;
    if (type == 0 || pfeas == 0) return 0;
    double value = 0.0;
    if (int st = lp_get_objval(env, lp, &value); st != 0) return st;
    if (int st = lp_get_x(env, lp, c->x_work, 0, lp->data->ncols - 1); st != 0) return st;
    bound_snapshot snapshot(env, lp);
    if (int st = snapshot.take(); st != 0) return st;
    ++c->heuristic_cb_depth;
    double* values = nullptr;
    double* owned = nullptr;
    int rc = values_in_space(env, ctx, c->x_work, &values, &owned);
    int check = 0;
    int action = ZLM_CALLBACK_DEFAULT;
    if (rc == 0)
        rc = cb_run_protocol(env, ctx, false, [&](ZLMCENVptr e) {
            return fn(e, ctx, ZLM_CALLBACK_MIP_HEURISTIC, handle, &value, values, &check, &action);
        });
    if (rc == 0) rc = cb_common_action(ctx, action, false);
    if (rc == 0 && action == ZLM_CALLBACK_SET) {
        if (owned != nullptr)
            rc = take_unreduced_solution(env, ctx, c, value, check, slot, owned, found, objective);
        else
            rc = take_heuristic_solution(env, ctx, c, value, check, slot, found, objective);
    }
    // Whatever the callback did to the relaxation's bounds is undone.
    if (int st = snapshot.restore(); rc == 0) rc = st;
    mem_free_env(env, &owned);
    --c->heuristic_cb_depth;
    return rc;
}

}  // namespace zelmo
