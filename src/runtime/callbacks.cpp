#include "runtime/callbacks.hpp"

#include <atomic>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kProviderSlots = 11;
std::atomic<cb_info_provider> g_providers[kProviderSlots];

// The optimizer whose LP callback runs on this thread, with the problem and
// context it was raised with.
struct lp_source {
    cb_lp_answer_fn answer;
    const void* run;
    const void* lp;
    int where;
};
thread_local lp_source tl_lp_source{};

const cb_registry* registry_of(const zlmenv* env) {
    return env != nullptr ? env->callbacks : nullptr;
}

// Setters may be the first to touch the registry; a registry that cannot be
// allocated leaves the setting undone (the environment is then out of memory
// and records that in its flags).
cb_registry* registry_for_set(zlmenv* env) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr && env != nullptr) env->status_flags |= kEnvFlagAllocFailed;
    return r;
}

template <class F>
void get_pair(const F& fn_field, void* handle_field, F* fn, void** handle) {
    if (fn != nullptr) *fn = fn_field;
    if (handle != nullptr) *handle = handle_field;
}

// Codes an informational callback may ask in the MIP contexts it sees.
bool info_callback_pair(int wherefrom, int which) {
    switch (wherefrom) {
        case ZLM_CALLBACK_MIP:
        case ZLM_CALLBACK_MIP_PROBE:
        case ZLM_CALLBACK_MIP_FRACCUT:
        case ZLM_CALLBACK_MIP_DISJCUT:
        case ZLM_CALLBACK_MIP_FLOWMIR:
        case ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN:
        case ZLM_CALLBACK_MIP_INCUMBENT_HEURSOLN:
        case ZLM_CALLBACK_MIP_INCUMBENT_USERSOLN:
        case ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART:
            break;
        default:
            return false;
    }
    return which == ZLM_CALLBACK_INFO_ENDTIME || (which >= 27 && which <= 29) ||
           (which >= 101 && which <= 136) || (which >= 140 && which <= 142);
}

bool shared_time_code(int which) {
    return which == ZLM_CALLBACK_INFO_ENDTIME || which == ZLM_CALLBACK_INFO_ENDDETTIME ||
           which == ZLM_CALLBACK_INFO_STARTTIME || which == ZLM_CALLBACK_INFO_STARTDETTIME;
}

// The codes each continuous context answers, besides the shared ones.
bool context_answers(int wherefrom, int which) {
    switch (wherefrom) {
        case ZLM_CALLBACK_PRIMAL:
            return which == 1 || which == 3 || which == 4 || which == 5 || which == 7 || which == 20;
        case ZLM_CALLBACK_DUAL:
            return which == 2 || which == 3 || which == 4 || which == 6 || which == 7 || which == 20;
        case ZLM_CALLBACK_PRIMAL_CROSSOVER:
        case ZLM_CALLBACK_DUAL_CROSSOVER:
            return (which >= 8 && which <= 12) || (which >= 21 && which <= 24);
        case ZLM_CALLBACK_BARRIER:
        case ZLM_CALLBACK_QPBARRIER:
        case ZLM_CALLBACK_QPSIMPLEX:
            return (which >= 1 && which <= 7) || which == 20;
        case ZLM_CALLBACK_PRESOLVE:
            return (which >= 13 && which <= 16) || which == 25 || which == 26;
        case ZLM_CALLBACK_NETWORK:
            return which == 1 || which == 3 || which == 5 || which == 7 || which == 20;
        default:
            return false;
    }
}

// Time and tick answers from the environment's innermost frame.
void time_answer(const zlmenv* env, int which, double* out) {
    const limit_frame* f = env->limits;
    double offset = clk_ticks_from_count(env->tick_offset);
    switch (which) {
        case ZLM_CALLBACK_INFO_ENDTIME:
            *out = f != nullptr ? f->deadline : kNoLimit;
            break;
        // The frame's counts are on the current counter, the offset takes
        // them to the caller's: added as counts, since a frame made before
        // the current counter started may begin below its zero.
        case ZLM_CALLBACK_INFO_ENDDETTIME:
            *out = f != nullptr && f->tick_limit != kCountInfinite
                       ? clk_ticks_from_count(f->tick_limit + env->tick_offset)
                       : kNoLimit + offset;
            break;
        case ZLM_CALLBACK_INFO_STARTTIME:
            *out = f != nullptr ? f->start_time : 0.0;
            break;
        default:
            *out = f != nullptr ? clk_ticks_from_count(f->tick_start + env->tick_offset - f->start_below) : offset;
            break;
    }
}

int ask_provider(int slot, zlmenv* env, void* cbdata, int wherefrom, int which, void* result) {
    cb_info_provider p = g_providers[slot].load(std::memory_order_acquire);
    // Without the subsystem that keeps the context's records, the record the
    // answer needs is missing.
    if (p == nullptr) return ZLMERR_CALLBACK;
    return p(env, cbdata, wherefrom, which, result);
}

int continuous_info(zlmenv* env, void* cbdata, int wherefrom, int which, void* result) {
    bool problem_context = wherefrom != ZLM_CALLBACK_NETWORK && wherefrom != ZLM_CALLBACK_TUNING;
    if (int st = api_check_env(env, problem_context ? cbdata : nullptr); st != 0) return st;
    if (wherefrom == ZLM_CALLBACK_TUNING) {
        int index;
        switch (which) {
            case ZLM_CALLBACK_INFO_TUNING_PROGRESS: index = 0; break;
            case ZLM_CALLBACK_INFO_ENDTIME: index = 1; break;
            case ZLM_CALLBACK_INFO_ENDDETTIME: index = 2; break;
            case ZLM_CALLBACK_INFO_STARTTIME: index = 3; break;
            case ZLM_CALLBACK_INFO_STARTDETTIME: index = 4; break;
            default: return ZLMERR_BAD_ARGUMENT;
        }
        if (cbdata == nullptr) return ZLMERR_CALLBACK;
        *static_cast<double*>(result) = static_cast<const double*>(cbdata)[index];
        return 0;
    }
    bool shared = shared_time_code(which) ||
                  (problem_context && which == ZLM_CALLBACK_INFO_USER_PROBLEM);
    if (!shared && !context_answers(wherefrom, which)) return ZLMERR_BAD_ARGUMENT;
    if (wherefrom == ZLM_CALLBACK_QPSIMPLEX &&
        (which == ZLM_CALLBACK_INFO_PRIMAL_INFMEAS || which == ZLM_CALLBACK_INFO_DUAL_INFMEAS))
        return ZLMERR_NOT_FOR_QP;
    if (cbdata == nullptr) return ZLMERR_CALLBACK;
    if (which == ZLM_CALLBACK_INFO_USER_PROBLEM) {
        *static_cast<void**>(result) = cbdata;
        return 0;
    }
    if (shared_time_code(which)) {
        time_answer(env, which, static_cast<double*>(result));
        return 0;
    }
    const lp_source& src = tl_lp_source;
    if (src.answer != nullptr && src.lp == cbdata && src.where == wherefrom)
        return src.answer(src.run, env, which, result);
    return ask_provider(wherefrom, env, cbdata, wherefrom, which, result);
}

}  // namespace

cb_registry* cb_registry_get(zlmenv* env) {
    if (env == nullptr) return nullptr;
    if (env->callbacks == nullptr)
        env->callbacks = static_cast<cb_registry*>(mem_calloc(env_alloc_of(env), 1, sizeof(cb_registry)));
    return env->callbacks;
}

void cb_registry_free(zlmenv* env) {
    if (env != nullptr) mem_free_and_null(env_alloc_of(env), &env->callbacks);
}

int cb_registry_copy_params(zlmenv* child, const zlmenv* parent, int keep) {
    const cb_registry* from = registry_of(parent);
    if (!keep || from == nullptr) {
        if (child->callbacks == nullptr) return 0;
        cb_registry* r = child->callbacks;
        cb_terminate_fn tf = r->terminate_fn;
        void* th = r->terminate_handle;
        cb_pause_fn pf = r->pause_fn;
        void* ph = r->pause_handle;
        std::memset(r, 0, sizeof *r);
        r->terminate_fn = tf;
        r->terminate_handle = th;
        r->pause_fn = pf;
        r->pause_handle = ph;
        return 0;
    }
    cb_registry* r = cb_registry_get(child);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    cb_terminate_fn tf = r->terminate_fn;
    void* th = r->terminate_handle;
    cb_pause_fn pf = r->pause_fn;
    void* ph = r->pause_handle;
    std::memcpy(r, from, sizeof *r);
    r->terminate_fn = tf;
    r->terminate_handle = th;
    r->pause_fn = pf;
    r->pause_handle = ph;
    return 0;
}

void lim_set_lp_callback(zlmenv* env, cb_lp_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->lp_fn = fn;
        r->lp_handle = handle;
    }
}

void lim_get_lp_callback(const zlmenv* env, cb_lp_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    get_pair<cb_lp_fn>(r ? r->lp_fn : nullptr, r ? r->lp_handle : nullptr, fn, handle);
}

bool lim_call_lp_callback(zlmenv* env, zlmlp* lp, int where) {
    return lim_call_lp_callback_with(env, lp, where, nullptr, nullptr);
}

bool lim_call_lp_callback_with(zlmenv* env, zlmlp* lp, int where, cb_lp_answer_fn answer, const void* run) {
    const cb_registry* r = registry_of(env);
    if (r == nullptr || r->lp_fn == nullptr) return false;
    // A callback raised from within another (an optimizer the caller runs
    // from its callback) answers for its own run; the outer one's answers
    // come back with its return.
    const lp_source outer = tl_lp_source;
    tl_lp_source = lp_source{answer, run, lp, where};
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    const int stop = r->lp_fn(reinterpret_cast<ZLMCENVptr>(env), lp, where, r->lp_handle);
    thr_env_lock_leave(&guard);
    tl_lp_source = outer;
    return stop != 0;
}

int cb_put_count(int which, int long_code, std::int64_t v, void* result) {
    if (which == long_code) {
        *static_cast<long long*>(result) = v;
        return 0;
    }
    return mem_narrow_value(v, static_cast<int*>(result));
}

void lim_set_prof_callback(zlmenv* env, cb_prof_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->prof_fn = fn;
        r->prof_handle = handle;
    }
}

void lim_call_prof_callback(zlmenv* env, int code) {
    const cb_registry* r = registry_of(env);
    if (r == nullptr || r->prof_fn == nullptr) return;
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    (void)r->prof_fn(reinterpret_cast<ZLMCENVptr>(env), code, r->prof_handle);
    thr_env_lock_leave(&guard);
}

void lim_set_tuning_callback(zlmenv* env, cb_lp_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->tuning_fn = fn;
        r->tuning_handle = handle;
    }
}

void lim_get_tuning_callback(const zlmenv* env, cb_lp_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    get_pair<cb_lp_fn>(r ? r->tuning_fn : nullptr, r ? r->tuning_handle : nullptr, fn, handle);
}

void lim_set_analysis_callback(zlmenv* env, cb_any_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) r->analysis = cb_slot{fn, handle};
}

void lim_set_mip_callback(zlmenv* env, cb_any_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) r->mip = cb_slot{fn, handle};
}

void lim_get_mip_callback(const zlmenv* env, cb_any_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    get_pair<cb_any_fn>(r ? r->mip.fn : nullptr, r ? r->mip.handle : nullptr, fn, handle);
}

void lim_set_info_callback(zlmenv* env, cb_any_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) r->info = cb_slot{fn, handle};
    // A child whose callbacks were switched off takes part in them again.
    if (env != nullptr && fn != nullptr) env->call_mode = kCallNormal;
}

void lim_get_info_callback(const zlmenv* env, cb_any_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    get_pair<cb_any_fn>(r ? r->info.fn : nullptr, r ? r->info.handle : nullptr, fn, handle);
}

void lim_set_mip_internal_callback(zlmenv* env, cb_any_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) r->mip_internal = cb_slot{fn, handle};
}

void lim_set_net_callback(zlmenv* env, cb_lp_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->net_fn = fn;
        r->net_handle = handle;
    }
}

void lim_get_net_callback(const zlmenv* env, cb_lp_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    get_pair<cb_lp_fn>(r ? r->net_fn : nullptr, r ? r->net_handle : nullptr, fn, handle);
}

void lim_set_mip_control_callback(zlmenv* env, int which, cb_any_fn fn, void* handle) {
    if (which < 0 || which >= kCbMipControlCount) return;
    if (cb_registry* r = registry_for_set(env)) r->mip_control[which] = cb_slot{fn, handle};
}

void lim_get_mip_control_callback(const zlmenv* env, int which, cb_any_fn* fn, void** handle) {
    const cb_registry* r = registry_of(env);
    bool ok = r != nullptr && which >= 0 && which < kCbMipControlCount;
    get_pair<cb_any_fn>(ok ? r->mip_control[which].fn : nullptr,
                        ok ? r->mip_control[which].handle : nullptr, fn, handle);
}

int lim_set_terminate(zlmenv* env, volatile int* flag) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->terminate_flag = flag;
    return 0;
}

int lim_set_async_terminate(zlmenv* env, volatile int* flag) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->async_terminate_flag = flag;
    return 0;
}

void lim_set_terminate_func(zlmenv* env, cb_terminate_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->terminate_fn = fn;
        r->terminate_handle = handle;
    }
}

void lim_set_pause_callback(zlmenv* env, cb_pause_fn fn, void* handle) {
    if (cb_registry* r = registry_for_set(env)) {
        r->pause_fn = fn;
        r->pause_handle = handle;
    }
}

int cb_mip_single_thread_callbacks(const zlmenv* env) {
    const cb_registry* r = registry_of(env);
    if (r == nullptr) return 0;
    if (r->lp_fn != nullptr || r->net_fn != nullptr || r->mip.fn != nullptr) return 1;
    for (const cb_slot& s : r->mip_control)
        if (s.fn != nullptr) return 1;
    return 0;
}

void cb_time_answer(const zlmenv* env, int which, double* out) { time_answer(env, which, out); }

int lp_mip_ops_active(const zlmenv* env) {
    const cb_registry* r = registry_of(env);
    return r != nullptr && (r->mip.fn != nullptr || r->info.fn != nullptr || r->mip_internal.fn != nullptr) ? 1 : 0;
}

void cb_register_info_provider(int slot, cb_info_provider fn) {
    if (slot >= 0 && slot < kProviderSlots) g_providers[slot].store(fn, std::memory_order_release);
}

int lim_get_callback_info(zlmenv* env, void* cbdata, int wherefrom, int which, void* result) {
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    if (wherefrom >= 1 && wherefrom <= 10) return continuous_info(env, cbdata, wherefrom, which, result);
    bool mip = wherefrom >= 101 && wherefrom <= 119 && wherefrom != ZLM_CALLBACK_MIP_DELETENODE;
    if (!mip) return ZLMERR_BAD_ARGUMENT;
    int st = api_check_env(env, nullptr);
    if (st == ZLMERR_IN_INFOCALLBACK && info_callback_pair(wherefrom, which)) st = 0;
    if (st != 0) return st;
    return ask_provider(kCbProviderMip, env, cbdata, wherefrom, which, result);
}

}  // namespace zelmo
