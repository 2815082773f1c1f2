/*
 * Works out how many threads a task may use and which parallel mode goes with that number.
 * Start-up code stores the machine's processor and package counts in file-level variables, and
 * later queries fall back on them when an environment carries no processor count of its own. The
 * environment queries gather parameters, limits and team state into one thr_count_inputs record,
 * and the two rule functions then decide from that record alone, so a decision can be reproduced
 * without an environment.
 */
#include "runtime/threads_count.hpp"

#include "env/env.hpp"
#include "env/params.hpp"
#include "platform/cpu_info.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamThreads = 1067;
constexpr int kParamParallelMode = 1109;
constexpr int kParamMipThreads = 2014;
constexpr int kParamBarrierThreads = 3016;

// Written once during the library's start-up, before any environment exists.
int g_processors = 1;
int g_packages = 1;
int g_packages_raw = -1;

// The floor of 1 holds even for a limit of zero or below: 8 processors with limit 4 give 4, with
// limit 0 they give 1.
int usable(int processors, int limit) {
    int p = processors < limit ? processors : limit;
    return p < 1 ? 1 : p;
}

}  // namespace

int thr_detect_processors() {
    int n = cpu_usable_processors();
    if (n < 1) {
        g_processors = 1;
        return -1;
    }
    g_processors = n;
    return 0;
}

int thr_read_processor_count() {
    int status = thr_detect_processors();
    int packages = cpu_package_count();
    g_packages = packages > 0 ? packages : 1;
    g_packages_raw = packages > 0 ? packages : -1;
    return status == 0 ? 0 : 1;
}

// Hands out the variable itself, so a write through this pointer changes the count for each
// environment without its own.
int* thr_processor_count_ptr() { return &g_processors; }
int thr_package_count() { return g_packages; }
int thr_package_count_raw() { return g_packages_raw; }

int thr_numcores(const zlmenv* env, int* out) {
    *out = env != nullptr && env->processor_count != nullptr ? *env->processor_count : g_processors;
    return 0;
}

int thr_usable_processors(const zlmenv* env) {
    int processors = env != nullptr && env->processor_count != nullptr ? *env->processor_count
                                                                       : g_processors;
    int limit = env != nullptr ? env->thread_limit : kThreadLimitRoot;
    return usable(processors, limit);
}

int thr_thread_limit(const zlmenv* env) { return env != nullptr ? env->thread_limit : 0; }

// Dereferences env unchecked; callers test for null first.
thr_count_inputs thr_count_inputs_of(const zlmenv* env) {
    thr_count_inputs in{};
    in.processors = env->processor_count != nullptr ? *env->processor_count : g_processors;
    in.thread_limit = env->thread_limit;
    in.in_team = env->thread_ctx != nullptr;
    in.idle_members = thr_team_idle_workers(env);
    in.threads = param_int(env, kParamThreads);
    in.mip_threads = param_int(env, kParamMipThreads);
    in.barrier_threads = param_int(env, kParamBarrierThreads);
    in.parallel_mode = param_int(env, kParamParallelMode);
    in.mip_callbacks = cb_mip_single_thread_callbacks(env);
    return in;
}

int thr_threads_rule(const thr_count_inputs& in, int kind, int* mode_out) {
    int p = usable(in.processors, in.thread_limit);
    int bound = in.thread_limit;
    if (in.in_team) {
        // Idle members are read without the group's locks: a hint.
        long long b = static_cast<long long>(in.idle_members) + 1;
        // The sum is formed in long long so that adding the caller to the idle members cannot
        // overflow; the cast is exact because b is below an int here.
        if (b < bound) bound = static_cast<int>(b);
    }
    if (bound < 1) bound = 1;
    int f;
    bool automatic = true;
    switch (kind) {
        // At least p, hence at least 1, so this kind does not reach the automatic choice below.
        case kThreadsGeneral: f = in.threads > p ? in.threads : p; break;
        case kThreadsLp: f = in.threads; break;
        case kThreadsBarrier: f = in.barrier_threads; break;
        case kThreadsMip: f = in.mip_threads; break;
        default:
            f = 1;
            automatic = false;
            break;
    }
    if (automatic && f == 0) {
        f = in.threads;
        if (f == 0) {
            // Callbacks matter only when both the MIP and the general parameter are 0; an explicit
            // count is kept.
            if (kind == kThreadsMip && in.mip_callbacks)
                f = 1;
            else
                f = p < kAutoThreadCap ? p : kAutoThreadCap;
        }
    }
    // With 64 processors, limit 100 and all parameters 0, an LP gets f = 32; inside a team with 3
    // idle members bound is 4, so the result is 4.
    int result = bound < f ? bound : f;
    if (mode_out != nullptr) {
        if (result == 1)
            *mode_out = -1;
        else
            *mode_out = in.parallel_mode == 0 ? 1 : in.parallel_mode;
    }
    return result;
}

// Looks at neither the task kind nor the idle members, so it can answer 1 while thr_threads_rule
// grants a busy team's member one thread.
int thr_parallel_rule(const thr_count_inputs& in) {
    int p = usable(in.processors, in.thread_limit);
    int f = in.threads > p ? in.threads : p;
    int limit = in.thread_limit > 1 ? in.thread_limit : 1;
    int n = limit < f ? limit : f;
    return n != 1 && in.parallel_mode != -1 ? 1 : 0;
}

int thr_threads_for_task(const zlmenv* env, int kind, int* mode_out) {
    if (env == nullptr) {
        if (mode_out != nullptr) *mode_out = -1;
        return 1;
    }
    return thr_threads_rule(thr_count_inputs_of(env), kind, mode_out);
}

int thr_usable_threads(const zlmenv* env) { return thr_threads_for_task(env, kThreadsBarrier, nullptr); }

int thr_max_threads(const zlmenv* env) {
    if (env == nullptr) return 0;
    // One snapshot serves all three kinds, so they are compared under the same idle count.
    thr_count_inputs in = thr_count_inputs_of(env);
    int best = thr_threads_rule(in, kThreadsLp, nullptr);
    int mip = thr_threads_rule(in, kThreadsMip, nullptr);
    int barrier = thr_threads_rule(in, kThreadsBarrier, nullptr);
    if (mip > best) best = mip;
    if (barrier > best) best = barrier;
    return best;
}

int thr_parallel_mode(const zlmenv* env) {
    if (env == nullptr) return 0;
    return thr_parallel_rule(thr_count_inputs_of(env));
}

int thr_cpumask_apply(const char*) { return ZLMERR_UNSUPPORTED_OPERATION; }

}  // namespace zelmo
