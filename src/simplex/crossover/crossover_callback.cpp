// The caller's LP callback during the two push phases, and the answers to
// its information requests: the four move counters and the length of the
// superbasic list the phase is working off. The run is only reachable from
// the thread that calls the callback, so it is kept per thread for the
// time of the call.
#include "env/env.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

thread_local const xover_run* tl_calling_run = nullptr;
thread_local int tl_calling_kind = 0;

int crossover_info(zlmenv*, void* cbdata, int wherefrom, int which, void* result) {
    const xover_run* r = tl_calling_run;
    // Outside a crossover callback (or for another problem) there is no
    // crossover to describe.
    if (r == nullptr || cbdata != r->b.lp || wherefrom != tl_calling_kind) return ZLMERR_CALLBACK;
    const xover_counts* c = r->counts;
    std::int64_t v = 0;
    switch (which) {
        case ZLM_CALLBACK_INFO_CROSSOVER_PPUSH:
        case ZLM_CALLBACK_INFO_CROSSOVER_PPUSH_LONG: v = c->primal_push; break;
        case ZLM_CALLBACK_INFO_CROSSOVER_PEXCH:
        case ZLM_CALLBACK_INFO_CROSSOVER_PEXCH_LONG: v = c->primal_exchange; break;
        case ZLM_CALLBACK_INFO_CROSSOVER_DPUSH:
        case ZLM_CALLBACK_INFO_CROSSOVER_DPUSH_LONG: v = c->dual_push; break;
        case ZLM_CALLBACK_INFO_CROSSOVER_DEXCH:
        case ZLM_CALLBACK_INFO_CROSSOVER_DEXCH_LONG: v = c->dual_exchange; break;
        case ZLM_CALLBACK_INFO_CROSSOVER_SBCNT:
            v = wherefrom == ZLM_CALLBACK_PRIMAL_CROSSOVER ? r->nplist : r->ndlist;
            break;
        default: return ZLMERR_BAD_ARGUMENT;
    }
    if (which >= ZLM_CALLBACK_INFO_CROSSOVER_PPUSH_LONG && which <= ZLM_CALLBACK_INFO_CROSSOVER_DEXCH_LONG)
        *static_cast<long long*>(result) = v;
    else
        *static_cast<int*>(result) = static_cast<int>(v);
    return 0;
}

struct register_crossover_info {
    register_crossover_info() {
        cb_register_info_provider(ZLM_CALLBACK_PRIMAL_CROSSOVER, crossover_info);
        cb_register_info_provider(ZLM_CALLBACK_DUAL_CROSSOVER, crossover_info);
    }
} const g_register_crossover_info;

}  // namespace

bool xover_call_back(zlmenv* env, zlmlp* lp, xover_run* r, int kind) {
    cb_lp_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_lp_callback(env, &fn, &handle);
    if (fn == nullptr) return false;
    const xover_run* outer_run = tl_calling_run;
    const int outer_kind = tl_calling_kind;
    tl_calling_run = r;
    tl_calling_kind = kind;
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    const int answer = fn(reinterpret_cast<ZLMCENVptr>(env), lp, kind, handle);
    thr_env_lock_leave(&guard);
    tl_calling_run = outer_run;
    tl_calling_kind = outer_kind;
    return answer != 0;
}

int xover_entry_stop(zlmenv* env, zlmlp* lp, xover_run* r, std::int64_t handled, int kind) {
    if (handled % 100 == 1 && xover_call_back(env, lp, r, kind)) {
        r->stopped = ZLM_STAT_ABORT_USER;
        return 1;
    }
    // The simplex that follows sees the same limit and reports it.
    if (int t = lim_check_termination(env); t != 0) {
        if (t >= 1000 || t <= -1000) return t;
        r->stopped = t;
        return 1;
    }
    return 0;
}

void xover_say_moves(zlmenv* env, const xover_run* r, const char* phase, std::int64_t pushed,
                     std::int64_t exchanged) {
    if (pushed == 0 && exchanged == 0) xover_say(env, r, "  %s:  Fixed no variables.\n", phase);
    else
        xover_say(env, r, "  %s:  Pushed %lld, exchanged %lld.\n", phase, static_cast<long long>(pushed),
                  static_cast<long long>(exchanged));
}

}  // namespace zelmo
