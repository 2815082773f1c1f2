// The caller's control and informational callbacks as the search raises
// them. Every call follows one protocol: the user action starts at the
// default, the call runs under the environment's callback lock (so the
// callbacks of one environment never overlap and a change of the current
// tick counter inside a callback does not outlast it), the per-call buffer
// of the context is released, and the result is read: an error code of the
// callback ends the search with it, any other nonzero result with 1006, and
// a callback that changed the node relaxation's problem type with 1006.
//
// These are the routines in their least form: they call the caller's
// functions and map the results; choosing another node, replacing the
// children of a branching and taking back a heuristic solution stated in
// another problem's columns come with the full callback machinery.
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/incumbent_offers.hpp"
#include "mip/incumbent_store.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip.hpp"
#include "mip/search/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kUserAbortFeasible = ZLMMIP_ABORT_FEAS;
constexpr int kUserAbortInfeasible = ZLMMIP_ABORT_INFEAS;

ZLMCENVptr caller_env(zlmenv* env) {
    return env != nullptr ? reinterpret_cast<ZLMCENVptr>(env->self_handle) : nullptr;
}

// The function of a control-callback slot: the copy the controls took for
// the run when the context reaches them, else the registry's; the handle is
// always read from the registry.
cb_any_fn control_fn(zlmenv* env, const callback_context* ctx, int which, void** handle) {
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

int node_lp_type(const callback_context* ctx) {
    return ctx != nullptr && ctx->node_lp != nullptr ? ctx->node_lp->probtype : -1;
}

// The shared call protocol around call(), which receives the caller's
// environment handle and returns the callback's result.
template <class Call>
int run_protocol(zlmenv* env, callback_context* ctx, Call&& call) {
    const int type_before = node_lp_type(ctx);
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    const int rc = call(caller_env(env));
    bc_cbcontext_release(env, ctx);
    thr_env_lock_leave(&guard);
    if (rc != 0) return rc >= 1000 || rc <= -1000 ? rc : ZLMERR_CALLBACK;
    if (type_before != node_lp_type(ctx)) return ZLMERR_CALLBACK;
    return 0;
}

// A user abort stops the search as feasible when an incumbent exists.
int abort_status(const callback_context* ctx) {
    const incumbent_store* s = ctx != nullptr && ctx->state != nullptr ? ctx->state->incumbents : nullptr;
    return s != nullptr && inc_has_incumbent(s) ? kUserAbortFeasible : kUserAbortInfeasible;
}

// Reading of the user actions every control callback shares; SET is the
// caller's to interpret and reads as accepted here.
int common_action(const callback_context* ctx, int action, bool cut_loop) {
    switch (action) {
    case ZLM_CALLBACK_DEFAULT:
    case ZLM_CALLBACK_SET: return 0;
    case ZLM_CALLBACK_FAIL: return abort_status(ctx);
    case ZLM_CALLBACK_ABORT_CUT_LOOP: return cut_loop ? 0 : ZLMERR_CALLBACK;
    default: return ZLMERR_CALLBACK;
    }
}

int call_info_fn(zlmenv* env, callback_context* ctx, int wherefrom, cb_any_fn fn, void* handle, bool locked,
                 bool info_flag) {
    if (fn == nullptr) return 0;
    zlmenv* flagged = info_flag ? env_root(env) : nullptr;
    const int saved_mode = flagged != nullptr ? flagged->call_mode : 0;
    if (flagged != nullptr) flagged->call_mode = kCallInfoCallback;
    env_lock_guard guard{};
    if (locked) thr_env_lock_enter(&guard, env);
    const int rc = reinterpret_cast<ZLMX_CALLBACK*>(fn)(caller_env(env), ctx, wherefrom, handle);
    if (locked) thr_env_lock_leave(&guard);
    if (flagged != nullptr) flagged->call_mode = saved_mode;
    bc_cbcontext_release(env, ctx);
    return rc;
}

// A solution the heuristic callback handed back in the searched problem's
// columns: refused unless better than the incumbent, feasible when the
// callback asked for the check, and accepted by the incumbent callback;
// then offered to the store. Solutions of another problem's columns wait
// for the full callback machinery and are ignored here.
int take_heuristic_solution(zlmenv* env, callback_context* ctx, search_controls* c, double value, int check,
                            int slot, int* found, double* objective) {
    zlmlp* lp = ctx->problem;
    mip_solve_state* state = ctx->state;
    if (lp == nullptr || state == nullptr || state->incumbents == nullptr) return 0;
    if (ctx->user_problem != nullptr && ctx->user_problem != lp) return 0;
    const double v = lp->data->objsense * value;
    if (!(v < inc_get_objective_or_inf(state->incumbents))) return 0;
    if (check != 0) {
        int feasible = 0;
        const lp_data* d = lp->data;
        const char* types = ctx->column_types != nullptr ? ctx->column_types : d->ctype;
        const sos_data* sos = ctx->sos != nullptr ? ctx->sos : d->sos;
        if (int st = inc_check_solution(env, lp, types, sos, d->indicators, d->gencons, c->x_work, &feasible); st != 0)
            return st;
        if (feasible == 0) return 0;
    }
    if (c->cb.incumbent != nullptr && ctx->node_lp != nullptr && ctx->node_lp->solution != nullptr) {
        int take = 1;
        if (int st = cb_call_incumbent(env, ctx, ZLM_CALLBACK_MIP_INCUMBENT_USERSOLN, c->x_work, &take, value);
            st != 0)
            return st;
        if (take == 0) return 0;
    }
    int accepted = 0;
    const std::int64_t nodes = state->progress.nodes;
    if (int st = inc_submit(state->incumbents, env, nullptr, lp, state->pool, slot, v, state->summary.restarts, nodes,
                            nodes, state->progress.node_iterations, 0, c->x_work, 0, 0, nullptr, 0, nullptr, nullptr,
                            0, 0, &accepted);
        st != 0)
        return st;
    if (found != nullptr) *found = 1;
    if (objective != nullptr) *objective = v;
    return 0;
}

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

int cb_call_solve(zlmenv* env, callback_context* ctx, std::int64_t* iterations, int* solved) {
    *solved = 0;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_SOLVE*>(control_fn(env, ctx, kCbSolve, &handle));
    if (fn == nullptr) return 0;
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) {
        return fn(e, ctx, ZLM_CALLBACK_MIP_SOLVE, handle, &action);
    });
    if (rc != 0) return rc;
    if (action == ZLM_CALLBACK_FAIL) return kUserAbortInfeasible;  // even with an incumbent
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
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_CUT*>(control_fn(env, ctx, lazy ? kCbLazyConstraint : kCbUserCut,
                                                               &handle));
    // The growth of the thread's new-cut pool tells the caller what the
    // callback added.
    const cut_pool* pool = nullptr;
    if (ctx != nullptr && ctx->state != nullptr && ctx->state->cut_set_shared != nullptr)
        pool = cpool_thread_pool(ctx->state->cut_set_shared, ctx->thread);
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
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) { return fn(e, ctx, wherefrom, handle, &action); });
    if (rc != 0) return rc;
    if (int st = common_action(ctx, action, true); st != 0) return st;
    if (cuts_added != nullptr && pool != nullptr) *cuts_added += cpool_live_count(pool);
    if (nonzeros_added != nullptr && pool != nullptr) *nonzeros_added += cpool_live_nnz(pool);
    if (action == ZLM_CALLBACK_ABORT_CUT_LOOP) {
        if (lazy) return ZLMERR_CALLBACK;
        if (abort_loop != nullptr) *abort_loop = 1;
    }
    return 0;
}

int cb_call_incumbent(zlmenv* env, callback_context* ctx, int wherefrom, double* x, int* is_feasible,
                      double objective) {
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_INCUMBENT*>(control_fn(env, ctx, kCbIncumbent, &handle));
    if (fn == nullptr) return 0;
    // A node relaxation that lost its solution has no candidate to show.
    if (ctx != nullptr && ctx->node_lp != nullptr && ctx->node_lp->solution == nullptr) return 0;
    double* values = x;
    if (values == nullptr) {
        // The candidate is the node relaxation's solution.
        zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
        search_controls* c = ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
        if (lp == nullptr || c == nullptr || c->x_work == nullptr) return 0;
        int type = 0;
        if (int st = lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr); st != 0) return st;
        if (type == 0) return 0;
        if (int st = lp_get_objval(env, lp, &objective); st != 0) return st;
        if (int st = lp_get_x(env, lp, c->x_work, 0, lp->data->ncols - 1); st != 0) return st;
        values = c->x_work;
    }
    int feasible = 1;
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) {
        return fn(e, ctx, wherefrom, handle, objective, values, &feasible, &action);
    });
    if (is_feasible != nullptr) *is_feasible = feasible;
    if (rc != 0) return rc;
    return common_action(ctx, action, false);
}

int cb_call_node(zlmenv* env, mip_solve_state* state, callback_context* ctx, node_buffer* holder, int node_class,
                 int* node_changed) {
    (void)holder;
    (void)node_class;
    if (node_changed != nullptr) *node_changed = 0;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_NODE*>(control_fn(env, ctx, kCbNode, &handle));
    if (fn == nullptr) return 0;
    const std::int64_t queued = state != nullptr && state->tree != nullptr ? tree_open_node_count(state->tree) : 0;
    ZLMCNT index = static_cast<ZLMCNT>(queued);
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) {
        return fn(e, ctx, ZLM_CALLBACK_MIP_NODE, handle, &index, &action);
    });
    if (rc != 0) return rc;
    // A chosen node must exist; the least form keeps the current one.
    if (action == ZLM_CALLBACK_SET && (index < 0 || index > queued)) return ZLMERR_INDEX_RANGE;
    return common_action(ctx, action, false);
}

int cb_call_branch(zlmenv* env, callback_context* ctx, branch_child** children, int capacity, int* count) {
    (void)children;
    (void)capacity;
    zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    int pfeas = 1;
    if (lp != nullptr) {
        int type = 0;
        if (int st = lp_solninfo(env, lp, nullptr, &type, &pfeas, nullptr); st != 0) return st;
    }
    void* handle = nullptr;
    const int which = pfeas != 0 ? kCbBranch : kCbBranchNoSolution;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_BRANCH*>(control_fn(env, ctx, which, &handle));
    if (fn == nullptr) return 0;
    const int wherefrom = pfeas != 0 ? ZLM_CALLBACK_MIP_BRANCH : ZLM_CALLBACK_MIP_BRANCH_NOSOLN;
    const int n = count != nullptr ? *count : 0;
    // The callback sees the number of planned children; their bound lists
    // come with the full branching view.
    const ZLMDIM begins[2] = {0, 0};
    const double estimates[2] = {0.0, 0.0};
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) {
        return fn(e, ctx, wherefrom, handle, '0', -1, n, 0, begins, nullptr, nullptr, nullptr, estimates, &action);
    });
    if (rc != 0) return rc;
    return common_action(ctx, action, false);
}

int cb_call_heuristic(zlmenv* env, callback_context* ctx, int* found, double* objective, int slot) {
    (void)slot;
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = 1e75;
    void* handle = nullptr;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_HEURISTIC*>(control_fn(env, ctx, kCbHeuristic, &handle));
    zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    search_controls* c = ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
    if (fn == nullptr || lp == nullptr || c == nullptr || c->x_work == nullptr) return 0;
    int type = 0;
    if (int st = lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr); st != 0) return st;
    if (type == 0) return 0;
    double value = 0.0;
    if (int st = lp_get_objval(env, lp, &value); st != 0) return st;
    if (int st = lp_get_x(env, lp, c->x_work, 0, lp->data->ncols - 1); st != 0) return st;
    ++c->heuristic_cb_depth;
    int check = 0;
    int action = ZLM_CALLBACK_DEFAULT;
    const int rc = run_protocol(env, ctx, [&](ZLMCENVptr e) {
        return fn(e, ctx, ZLM_CALLBACK_MIP_HEURISTIC, handle, &value, c->x_work, &check, &action);
    });
    --c->heuristic_cb_depth;
    if (rc != 0) return rc;
    if (int st = common_action(ctx, action, false); st != 0 || action != ZLM_CALLBACK_SET) return st;
    return take_heuristic_solution(env, ctx, c, value, check, slot, found, objective);
}

}  // namespace zelmo
