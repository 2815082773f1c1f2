#include "mip/search/clone_env.hpp"

#include <cstdio>
#include <ctime>

#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/tempdir.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Room for the working directory and the file name; longer paths are
// refused rather than cut.
constexpr int kPathMax = 4096 + 32;

// The settings that make env a worker clone with index k of master.
int set_up_clone(zlmenv* master, zlmenv* c, int k) {
    if (k > 0) env_set_mode_two(c);
    // A counter of its own, starting where the master stands, so that the
    // worker's work can be told apart and carried back at the end.
    clk_holder_free(c, c->ticks);
    detclock* fresh = clk_counter_new(c, clk_current(master));
    if (fresh == nullptr) return ZLMERR_NO_MEMORY;
    c->ticks->current = fresh;
    c->ticks->owned = fresh;
    if (int rc = param_set_int(c, ZLM_PARAM_THREADS, 1); rc != 0) return rc;
    if (param_int(master, ZLM_PARAM_CLOCKTYPE) == 0 && param_int(master, ZLM_PARAM_THREADS) > 1)
        (void)param_set_int(c, ZLM_PARAM_CLOCKTYPE, 2);
    c->thread_number = k;
    (void)chan_set_log_file(c, nullptr);
    const int seed = param_int(master, ZLM_PARAM_RANDOMSEED) + k;
    param_store_int_unchecked(c, ZLM_PARAM_RANDOMSEED, seed);
    c->random_seed = seed;
    c->random_state = seed;
    c->pause_fn = master->pause_fn;
    c->pause_handle = master->pause_handle;
    return 0;
}

}  // namespace

void clone_env_free(zlmenv* env) {
    if (env == nullptr || env->clones == nullptr) {
        if (env != nullptr) env->clone_count = 0;
        return;
    }
    std::uint64_t most = 0;
    for (int k = 0; k < env->clone_count; ++k) {
        zlmenv* c = env->clones[k];
        if (c == nullptr) continue;
        const std::uint64_t t = clk_count(clk_current(c));
        if (t > most) most = t;
        (void)chan_set_log_file(c, nullptr);
        env_free_child(env, &env->clones[k]);
    }
    // The master's count never goes back: it is at least the count of the
    // busiest worker.
    detclock* own = clk_current(env);
    if (clk_count(own) < most) own->count.store(most, std::memory_order_relaxed);
    clk_charge(own, static_cast<std::uint64_t>(env->clone_count));
    mem_free_and_null(env->allocator, &env->clones);
    env->clone_count = 0;
}

int clone_env_create(zlmenv* env, int n) {
    clone_env_free(env);
    if (n < 0) return ZLMERR_NO_MEMORY;
    env->clones = static_cast<zlmenv**>(mem_calloc(env->allocator, static_cast<std::uint64_t>(n) + 1, sizeof(zlmenv*)));
    if (env->clones == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    int made = 0;
    for (; made < n; ++made) {
        // Own channels: a worker may log to a file of its own.
        zlmenv* c = env_clone_with_params(env, 1, 1, &rc);
        if (c == nullptr) {
            if (rc == 0) rc = ZLMERR_NO_MEMORY;
            break;
        }
        env->clones[made] = c;
        env->clone_count = made + 1;
        if ((rc = set_up_clone(env, c, made)) != 0) break;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(env->clone_count));
    if (rc != 0) clone_env_free(env);
    return rc;
}

int clone_log_attach(zlmenv* master, zlmenv* clone, const char* problem_name, int thread, int restarts) {
    const int setting = param_int(master, ZLM_PARAM_CLONELOG);
    if (!(setting == 1 || (setting == 0 && master->log_file != nullptr))) return 0;
    char dir[kPathMax];
    if (int rc = param_get_str(master, ZLM_PARAM_WORKDIR, dir); rc != 0) return rc;
    char path[kPathMax];
    const int len = std::snprintf(path, sizeof path, "%s/clone%d.log", dir, thread);
    // A path that does not fit is a log that cannot be opened.
    if (len < 0 || len >= static_cast<int>(sizeof path)) return 0;
    std::FILE* probe = std::fopen(path, "a");
    if (probe == nullptr) return 0;
    std::fclose(probe);
    if (int rc = chan_set_log_file_mode(clone, path, "a"); rc != 0) return rc;
    if (restarts == 0) {
        char when[64] = "";
        if (sys_ctime(std::time(nullptr), when) == nullptr) when[0] = 0;
        for (char* q = when; *q != 0; ++q)
            if (*q == '\n') *q = 0;
        chan_print(clone, clone->channel[kChanLog], "\nLog for '%s' Clone_%d (V%s) %s\n",
                   problem_name != nullptr ? problem_name : "", thread,
                   clone->version_text != nullptr ? clone->version_text : "", when);
    }
    return 0;
}

void clone_mip_ext_free(zlmenv* env, mip_ext** ext, zlmlp* node_lp) {
    (void)node_lp;
    if (ext == nullptr || *ext == nullptr) return;
    mip_ext* x = *ext;
    mip_controls_free(env, &x->controls);
    mip_nodedesc_free(env, &x->node_desc);
    if (x->lock_ptr == &x->lock) pthread_mutex_destroy(&x->lock);
    mem_free_and_null(env->allocator, ext);
}

namespace {

// The dual-value recomputation mode of the drivers: a re-solve for a trial
// keeps the values the simplex ends with.
constexpr int kParamDualRecompute = 1017;

}  // namespace

int clone_lp_for_solve(zlmenv* env, zlmlp* source, zlmlp** copy) {
    if (!lp_is_valid(source)) return ZLMERR_NO_PROBLEM;
    // The copy is made again as a whole: data, scaling, quadratic parts and
    // companions, basis and solution all follow the source exactly.
    if (*copy != nullptr) lp_free(env, copy);
    int rc = 0;
    *copy = lp_clone_full(env, source, &rc);
    if (*copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    const int saved = param_int(env, kParamDualRecompute);
    (void)param_set_int(env, kParamDualRecompute, 0);
    rc = lpopt_solve_dual(env, *copy, nullptr);
    (void)param_set_int(env, kParamDualRecompute, saved);
    if (rc != 0) lp_free(env, copy);
    return rc;
}

}  // namespace zelmo
