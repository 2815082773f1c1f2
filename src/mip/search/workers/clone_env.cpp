#include "mip/search/workers/clone_env.hpp"

#include <cstdio>
#include <ctime>

#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include <algorithm>
#include <cstring>

#include "mip/benders/benders.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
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
    // The worker's single thread would turn the automatic clock into the
    // CPU clock: it keeps the master's wall clock instead.
    if (param_int(master, ZLM_PARAM_CLOCKTYPE) == 0 && clk_use_cpu_clock(master) == 0)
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
    // No clones, no array: the environment's destructor frees the array
    // only when it counts clones.
    if (n == 0) return 0;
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

int clone_lp_coltype_link(zlmenv* env, zlmlp* copy, const mip_node_link* source_link) {
    if (source_link == nullptr) return 0;
    return mip_set_coltype_link(env, copy, source_link->ctype);
}

int clone_node_solution_copy(zlmenv* env, zlmlp* source, zlmlp* clone) {
    if (!lp_has_simplex_solution(source)) return 0;
    const lp_data* sd = source->data;
    const lp_data* cd = clone->data;
    if (sd->nrows != cd->nrows || sd->ncols != cd->ncols) return ZLMERR_BAD_ARGUMENT;
    if (int rc = lp_solution_prepare(env, clone, kAlgDual); rc != 0) return rc;
    const lp_solution* from = source->solution;
    lp_solution* to = clone->solution;
    const std::size_t m = static_cast<std::size_t>(sd->nrows);
    // The variable arrays run over the column capacity and three entries
    // per row; the copy covers what both records hold.
    const std::size_t vars = static_cast<std::size_t>(std::min(sd->colcap, cd->colcap)) + 3 * m;
    auto copy = [](auto* dst, const auto* src, std::size_t n) {
        if (dst != nullptr && src != nullptr && n > 0) std::memcpy(dst, src, n * sizeof(*src));
    };
    copy(to->head, from->head, m);
    copy(to->vstat, from->vstat, vars);
    copy(to->xbasic, from->xbasic, m);
    copy(to->pi, from->pi, m);
    copy(to->dj, from->dj, vars);
    copy(to->row_work_a, from->row_work_a, m);
    copy(to->row_work_b, from->row_work_b, m);
    copy(to->row_work_c, from->row_work_c, m);
    to->method = from->method;
    to->pfeas = from->pfeas;
    to->dfeas = from->dfeas;
    std::memcpy(to->counters, from->counters, sizeof to->counters);
    std::memcpy(to->sol_values, from->sol_values, sizeof to->sol_values);
    to->sol_value_count = from->sol_value_count;
    to->sol_mark = from->sol_mark;
    to->pinfeas_sum = from->pinfeas_sum;
    to->exists = from->exists;
    to->current = from->current;
    clone->status = source->status;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(vars));
    return 0;
}

namespace {

// A copy of a node description with fresh work: the layout arrays copied,
// the bound list new, the cleared word cleared.
int nodedesc_copy(zlmenv* env, const node_desc* src, std::int32_t ncols, node_desc** out) {
    *out = nullptr;
    if (src == nullptr) return 0;
    mem_allocator* a = env->allocator;
    auto* d = static_cast<node_desc*>(mem_calloc(a, 1, sizeof(node_desc)));
    if (d == nullptr) return ZLMERR_NO_MEMORY;
    *out = d;
    d->nclasses = src->nclasses;
    d->zero_b = src->zero_b;
    std::memcpy(d->zero_c, src->zero_c, sizeof d->zero_c);
    const std::int32_t n = src->nclasses;
    const std::int32_t m = ncols > 0 ? ncols : 1;
    auto dup = [&](std::int32_t*& dst, const std::int32_t* from, std::int64_t count) {
        if (from == nullptr) return true;
        dst = static_cast<std::int32_t*>(mem_alloc(a, static_cast<std::uint64_t>(count) * sizeof(std::int32_t)));
        if (dst == nullptr) return false;
        std::memcpy(dst, from, static_cast<std::size_t>(count) * sizeof(std::int32_t));
        return true;
    };
    bool ok = dup(d->class_start, src->class_start, n + 1) && dup(d->class_size, src->class_size, n) &&
              dup(d->class_words, src->class_words, n) && dup(d->col_order, src->col_order, m) &&
              dup(d->col_position, src->col_position, m);
    // The root lower bounds and ranges of the small classes' columns.
    if (ok && src->class_start != nullptr && n > kPackClasses - 2) {
        const std::int32_t small = src->class_start[kPackClasses - 1] - src->class_start[2];
        for (int which : {kPackRootLower, kPackRootRange}) {
            std::int32_t* p = nullptr;
            ok = ok && dup(p, static_cast<const std::int32_t*>(src->last_class[which]), small > 0 ? small : 0);
            d->last_class[which] = p;
        }
    }
    int rc = 0;
    if (ok) d->bounds = node_bdlist_create(env, &rc);
    if (!ok || rc != 0) {
        mip_nodedesc_free(env, out);
        return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(3 * n + 1 + 2 * m));
    return 0;
}

}  // namespace

int clone_log_open(zlmenv* master, zlmlp* problem, zlmenv* clone, zlmlp** node_lp, mip_ext** ext, int thread,
                   int log) {
    *node_lp = nullptr;
    *ext = nullptr;
    if (!lp_is_valid(problem) || problem->mip == nullptr || problem->copy2 == nullptr) return ZLMERR_NO_PROBLEM;
    if (log != 0) {
        const mip_solve_state* st = problem->mip->solve_state;
        const int restarts = st != nullptr ? st->summary.restarts : 0;
        if (int rc = clone_log_attach(master, clone, problem->data->name, thread, restarts); rc != 0) return rc;
    }
    zlmlp* source = problem->copy2;
    int rc = 0;
    zlmlp* node = lp_clone_full(clone, source, &rc);
    if (node == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = clone_lp_coltype_link(clone, node, source->node_link);
    // The workers share the searched problem, and with it its indicators.
    node->node_indicators = source->node_indicators;
    // The clone keeps no base problem of its own (here a base is an owned
    // copy that freeing the clone would free again), and takes the node
    // problem's status.
    node->status = source->status;
    mip_ext* x = nullptr;
    if (rc == 0) rc = mip_ext_alloc(clone, &x, problem->mip->thread_count);
    // Controls resolved from the clone's settings (the master's, copied)
    // for the problem's data, then the run's settings and callbacks of the
    // problem's own controls, so the worker searches as the master does.
    if (rc == 0) rc = mip_controls_create_in(clone, problem, x);
    if (rc == 0 && problem->mip->controls != nullptr) {
        const search_controls* from = problem->mip->controls;
        search_controls* to = x->controls;
        to->s = from->s;
        to->cb = from->cb;
        to->cut_callback_on = from->cut_callback_on;
        to->next_seqnum = from->next_seqnum;
        to->seqnum_step = from->seqnum_step;
        to->symmetry_mode = from->symmetry_mode;
        if (to->workspace != nullptr) to->workspace->sym_mode = from->symmetry_mode;
        rc = node_bdlist_copy(clone, to->bounds_first, from->bounds_first);
        if (rc == 0) rc = node_bdlist_copy(clone, to->bounds_second, from->bounds_second);
        if (rc == 0) rc = bend_controls_attach(clone, problem, to, from);
    }
    if (rc == 0) rc = nodedesc_copy(clone, problem->mip->node_desc, problem->data->ncols, &x->node_desc);
    // The worker reads the master's group; the master frees it.
    if (rc == 0) mip_ext_share_sym_group(problem->mip, x);
    if (rc != 0) {
        clone_mip_ext_free(clone, &x, node);
        lp_free(clone, &node);
        return rc;
    }
    *node_lp = node;
    *ext = x;
    return 0;
}

void clone_mip_ext_free(zlmenv* env, mip_ext** ext, zlmlp* node_lp) {
    (void)node_lp;
    if (ext == nullptr || *ext == nullptr) return;
    mip_ext* x = *ext;
    mip_release_symmetry(env, x);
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
