// The call protocol every control callback of the search follows: the user
// action starts at the default, the call runs under the environment's
// callback lock (so the callbacks of one environment never overlap and a
// change of the current tick counter inside a callback does not outlast
// it), the per-call buffer of the context is released, and the result is
// read: an error code of the callback ends the search with it, any other
// nonzero result with 1006, and so does a callback that changed the node
// relaxation's problem type (for the cut and branch callbacks also its
// solution status).
#pragma once

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo {

inline ZLMCENVptr cb_caller_env(zlmenv* env) {
    return env != nullptr ? reinterpret_cast<ZLMCENVptr>(env->self_handle) : nullptr;
}

// The function of a control-callback slot: the copy the controls took for
// the run when the context reaches them, else the registry's; the handle is
// always read from the registry.
cb_any_fn cb_control_fn(zlmenv* env, const callback_context* ctx, int which, void** handle);

// What the protocol compares before and after a call.
struct cb_lp_mark {
    const zlmlp* lp;
    int type;
    int status;
};

inline cb_lp_mark cb_mark_node_lp(const callback_context* ctx) {
    const zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    return cb_lp_mark{lp, lp != nullptr ? lp->probtype : -1, lp != nullptr ? lp->status : 0};
}

template <class Call>
int cb_run_protocol(zlmenv* env, callback_context* ctx, bool check_status, Call&& call) {
    const cb_lp_mark before = cb_mark_node_lp(ctx);
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    const int rc = call(cb_caller_env(env));
    bc_cbcontext_release(env, ctx);
    thr_env_lock_leave(&guard);
    if (rc != 0) return rc >= 1000 || rc <= -1000 ? rc : ZLMERR_CALLBACK;
    const cb_lp_mark after = cb_mark_node_lp(ctx);
    if (before.lp != after.lp || before.type != after.type) return ZLMERR_CALLBACK;
    if (check_status && before.status != after.status) return ZLMERR_CALLBACK;
    return 0;
}

// A user abort stops the search as feasible when an incumbent exists.
inline int cb_abort_status(const callback_context* ctx) {
    const incumbent_store* s = ctx != nullptr && ctx->state != nullptr ? ctx->state->incumbents : nullptr;
    return s != nullptr && inc_has_incumbent(s) ? ZLMMIP_ABORT_FEAS : ZLMMIP_ABORT_INFEAS;
}

// The reading of the user actions every control callback shares; SET is
// the caller's to interpret and reads as accepted here.
inline int cb_common_action(const callback_context* ctx, int action, bool cut_loop) {
    switch (action) {
    case ZLM_CALLBACK_DEFAULT:
    case ZLM_CALLBACK_SET: return 0;
    case ZLM_CALLBACK_FAIL: return cb_abort_status(ctx);
    case ZLM_CALLBACK_ABORT_CUT_LOOP: return cut_loop ? 0 : ZLMERR_CALLBACK;
    default: return ZLMERR_CALLBACK;
    }
}

}  // namespace zelmo
