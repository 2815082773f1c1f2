// The ordering driver: builds the graph of the matrix, runs approximate
// minimum degree, and under the automatic setting spends extra trials of
// nested dissection (and minimum fill) when the predicted factorization
// work is large against the size of the matrix. Trials are compared by
// their predicted flops, then by seed, so the choice never depends on which
// trial finished first; parallel trials run on clone environments and meet
// at a two-phase barrier after every pass, so every worker sees the same
// best figure when it decides whether to go on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden barrier parameters of the driver.
constexpr int kParamTrialThreads = 3022;
constexpr int kParamTrialRatio = 3039;
constexpr int kParamKeepGraph = 3040;
// A graph that cost less than this many counter units to build is built
// again for each trial rather than copied from a kept master.
constexpr std::uint64_t kKeepGraphCost = 1000000000ull;
// A first trial that cost less than this many counter units (32 ticks,
// some 30 ms) runs the later passes in sequence: a team of trial threads
// needs a copy of the environment per member, which took about as long as
// the whole ordering of such a matrix, and the passes' result is the same
// either way.
constexpr std::uint64_t kParallelTrialCost = 32ull << 20;
constexpr std::int64_t kNoFlops = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kNoSeed = 2100000000u;

// The non-improving passes after which the trials stop: at most 5, none
// (the first pass decides) for matrices whose factorization is cheap
// against their size. A nested-dissection pass costs about a microsecond
// per nonzero of the matrix and one factorization about its flops over
// 2e10, so a pass costs one factorization where the flops are some 20000
// times the nonzeros; a later pass seldom gains more than a few percent of
// the thirty or so factorizations of a solve, which pays for a pass only
// from there on (dfl001, at 11500, spent 0.3 s on six passes that gained
// nothing over the first).
constexpr double kFlopsPerStall = 20000.0;

std::int64_t stall_limit(std::int64_t best_flops, std::int64_t nnz) {
    const double per = std::trunc(static_cast<double>(best_flops) / static_cast<double>(nnz));
    return std::min<std::int64_t>(5, static_cast<std::int64_t>(std::trunc(per / kFlopsPerStall)));
}

// The factor of an order that fills at most this share more than the
// matrix itself is within that share of every order's nonzeros: no trial
// can win enough to be worth its own cost, which is that of the first
// order and more.
constexpr double kNoFillRatio = 1.05;

bool did_not_improve(std::int64_t after, std::int64_t before) {
    return static_cast<double>(after) > 0.9 * static_cast<double>(before);
}

// The normal equations' explicit neighbour lists add up to the sum of the
// squared column counts, which the minimum-priority steps scan over and
// over as they update degrees; read as one clique per column they add up
// to the nonzeros of A. Past this ratio of the two the orderings run on
// the cliques (the order is as good: the same elimination, only the
// bookkeeping differs).
constexpr double kElementGain = 4.0;

// A minimum-degree or minimum-fill trial of the normal equations on their
// cliques, when that pays: true when it ran (its status in *status), false
// when the caller orders the explicit graph.
bool by_elements(zlmenv* env, const ord_source* src, char kind, int method, const ord_graph* graph,
                 std::int32_t* perm, std::int64_t* nnz, std::int64_t* flops, clk_timer* timer, int* status) {
    if (kind != 'b' || (method != ZLM_BARORDER_AMD && method != ZLM_BARORDER_AMF) || graph->skip_dense != 0)
        return false;
    if (src->split != nullptr && src->split->kind == 2) return false;
    const std::int32_t m = graph->n;
    if (m <= 0 || src->state->rows != m) return false;
    ord_elements e{};
    if (int rc = ord_build_normal_elements(env, src, &e); rc != 0) {
        *status = rc;
        return true;
    }
    if (graph->twice_nnz < kElementGain * static_cast<double>(e.entries)) {
        ord_free_elements(env, m, &e);
        return false;
    }
    env_array<std::int32_t> position(env, m);
    env_array<std::int32_t> cls(env, m);
    if (position.p == nullptr || cls.p == nullptr) {
        ord_free_elements(env, m, &e);
        *status = ZLMERR_NO_MEMORY;
        return true;
    }
    std::memset(cls.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    for (std::int32_t i = 0; i < m; ++i) perm[i] = i;
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(m));
    const std::uint32_t engine = method == ZLM_BARORDER_AMD ? kOrdMethodMinDegree : kOrdMethodMinFill;
    *status = ord_min_priority_elements(env, engine, m, e.count, graph->degree, e.len, e.list, cls.p, perm,
                                        position.p, nnz, flops, timer, 0);
    ord_free_elements(env, m, &e);
    return true;
}

}  // namespace

int ord_run_trial(zlmenv* env, zlmenv* print_env, const ord_source* src, int method, char kind, int print,
                  std::uint32_t seed, clk_timer* timer, std::int32_t* perm_out, std::int64_t* nnz_out,
                  ord_best* best, ord_graph* graph, thr_mutex_cond* mutex) {
    ord_graph own{};
    if (graph == nullptr) {
        if (int rc = ord_build_graph(env, src, kind, &own); rc != 0) return rc;
        graph = &own;
    }
    const std::int32_t n = graph->n;
    env_array<std::int32_t> sepmark(env, n);
    env_array<std::int32_t> cand(env, n);
    int status = 0;
    if (sepmark.p == nullptr || cand.p == nullptr) status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        std::memset(sepmark.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
        if (nnz_out != nullptr) *nnz_out = static_cast<std::int64_t>(std::floor(0.5 * graph->twice_nnz + n));
        if (print && print_env != nullptr && param_int(print_env, ZLM_PARAM_BARDISPLAY) > 0) {
            zlmchannel* ch = print_env->channel[kChanResults];
            chan_print(print_env, ch, "Number of nonzeros in lower triangle of %s = %.0f\n",
                       kind == 'b' ? "A*A'" : "Q", 0.5 * graph->twice_nnz);
            chan_flush(ch);
        }
        std::int64_t nnz = 0;
        std::int64_t flops = 0;
        if (!by_elements(env, src, kind, method, graph, cand.p, &nnz, &flops, timer, &status))
            status = ord_compute_ordering(env, n, graph->degree, graph->adjacency, graph->weight, method,
                                          sepmark.p, seed, cand.p, &nnz, &flops, timer, graph->skip_dense);
        if (status == 0) {
            if (mutex != nullptr) pthread_mutex_lock(&mutex->mutex);
            if (ord_trial_beats(*best, flops, seed)) {
                std::memcpy(perm_out, cand.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
                best->flops = flops;
                best->seed = seed;
                best->method = method;
                best->factor_nnz = nnz;
            }
            if (mutex != nullptr) pthread_mutex_unlock(&mutex->mutex);
        }
    }
    // The trial consumed the graph's lists whatever it was given.
    ord_free_graph(env, graph);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n / 2));
    return status;
}

namespace {

// What one ordering run shares between its trials.
struct ord_run {
    zlmenv* env;
    const ord_source* src;
    char kind;
    std::int32_t* perm;
    ord_best best;
    std::int64_t nnz;
    ord_graph master;
    bool have_master;
    clk_timer* timer;
};

// One extra trial of the run on its own graph: a copy of the master when
// one is kept, else built by the trial.
int extra_trial(ord_run& run, zlmenv* env, int method, std::uint32_t seed, clk_timer* timer,
                thr_mutex_cond* mutex) {
    ord_graph copy{};
    ord_graph* g = nullptr;
    if (run.have_master) {
        if (int rc = ord_copy_graph(env, &copy, &run.master); rc != 0) return rc;
        g = &copy;
    }
    return ord_run_trial(env, nullptr, run.src, method, run.kind, 0, seed, timer, run.perm, nullptr, &run.best, g,
                         mutex);
}

void sequential_passes(ord_run& run) {
    std::int64_t stalls = 0;
    for (int i = 0;; ++i) {
        const std::int64_t before = run.best.flops;
        // Seed 0 first, the trial an explicit nested-dissection setting
        // runs: the automatic choice is never worse than that setting.
        const int rc = extra_trial(run, run.env, ZLM_BARORDER_ND, static_cast<std::uint32_t>(i), run.timer,
                                   nullptr);
        clk_charge(clk_current(run.env), 1);
        if (rc != 0) break;
        if (did_not_improve(run.best.flops, before)) ++stalls;
        if (stalls >= stall_limit(before, run.nnz) || (i == 0 && stalls == 1)) break;
    }
}

// ---------------------------------------------------------------- parallel passes

struct par_shared {
    ord_run* run;
    int T;
    thr_mutex_cond sync;
    std::uint64_t max_count;
    std::int64_t arrived;  // the two-phase barrier's counter
    std::atomic<int> stop;
    std::int64_t first_before;  // best flops before pass 0
};

struct par_worker {
    par_shared* sh;
    zlmenv* clone;
    int k;
};

void raise_max_count(par_shared* sh, detclock* counter) {
    sh->max_count = std::max(sh->max_count, clk_count(counter));
}

// Waits, holding the mutex, until target workers have arrived.
void barrier_wait(par_shared* sh, std::int64_t target) {
    ++sh->arrived;
    if (sh->arrived >= target)
        pthread_cond_broadcast(&sh->sync.cond);
    else
        while (sh->arrived < target) pthread_cond_wait(&sh->sync.cond, &sh->sync.mutex);
}

void par_worker_run(thr_worker_ctx* ctx, void* arg) {
    auto* w = static_cast<par_worker*>(arg);
    par_shared* sh = w->sh;
    ord_run& run = *sh->run;
    const int T = sh->T;
    detclock* counter = thr_worker_counter(ctx);
    detclock* saved = w->clone->ticks->current;
    w->clone->ticks->current = counter;
    std::int64_t before = sh->first_before;
    std::int64_t stalls = 0;
    for (int r = 0;; ++r) {
        const int method = (r == 0 && T > 3 && w->k == T - 1) ? ZLM_BARORDER_AMF : ZLM_BARORDER_ND;
        const std::uint32_t seed = ord_parallel_seed(T, w->k, r);
        const int rc = extra_trial(run, w->clone, method, seed, w->k == 0 ? run.timer : nullptr, &sh->sync);
        const std::int64_t s = 2 * static_cast<std::int64_t>(T) * r;
        pthread_mutex_lock(&sh->sync.mutex);
        raise_max_count(sh, counter);
        barrier_wait(sh, s + T);
        // Every trial of the pass is in: the same figures for every worker.
        const std::int64_t after = run.best.flops;
        pthread_mutex_unlock(&sh->sync.mutex);
        if (did_not_improve(after, before)) ++stalls;
        const std::int64_t limit = (T + stall_limit(before, run.nnz) - 1) / T;
        if (rc != 0 || stalls >= limit || (r == 0 && stalls == 1)) sh->stop.store(1, std::memory_order_relaxed);
        pthread_mutex_lock(&sh->sync.mutex);
        before = run.best.flops;
        barrier_wait(sh, s + 2 * T);
        pthread_mutex_unlock(&sh->sync.mutex);
        if (sh->stop.load(std::memory_order_relaxed) != 0) break;
    }
    pthread_mutex_lock(&sh->sync.mutex);
    raise_max_count(sh, counter);
    pthread_mutex_unlock(&sh->sync.mutex);
    w->clone->ticks->current = saved;
}

enum class par_outcome { ran, no_team, not_set_up };

// The parallel passes. Without room on the team nothing runs and the caller
// runs the passes in sequence; when their records, clones or lock cannot be
// made no extra trial runs and the best so far stands.
par_outcome parallel_passes(ord_run& run, int T) {
    zlmenv* env = run.env;
    // No clone is made for a team that cannot take the passes.
    if (env->thread_ctx == nullptr || thr_team_idle_workers(env) < T - 1) return par_outcome::no_team;
    env_array<par_worker> workers(env, T);
    env_array<thr_task> tasks(env, T);
    if (workers.p == nullptr || tasks.p == nullptr) return par_outcome::not_set_up;
    par_shared sh;
    sh.run = &run;
    sh.T = T;
    sh.max_count = 0;
    sh.arrived = 0;
    sh.stop.store(0);
    sh.first_before = run.best.flops;
    if (thr_mutex_cond_init(&sh.sync) != 0) return par_outcome::not_set_up;
    bool made = true;
    int clones = 0;
    for (int k = 0; k < T && made; ++k) {
        int st = 0;
        workers[k] = {&sh, env_clone_with_params(env, k == 0 ? 1 : 0, 1, &st), k};
        made = workers[k].clone != nullptr;
        if (made) ++clones;
        tasks[k] = {par_worker_run, &workers[k]};
    }
    clk_charge(clk_current(env), 38 * static_cast<std::uint64_t>(clones > 1 ? clones - 1 : 0) +
                                     2 * static_cast<std::uint64_t>(T) - 2);
    int status = kErrNotEnoughThreads;
    if (made) {
        detclock* own = clk_current(env);
        clk_suspend(env);
        status = thr_team_run_timed(env, tasks.p, T);
        clk_resume(env);
        if (status == 0 && sh.max_count > clk_count(own)) own->count.store(sh.max_count, std::memory_order_relaxed);
    }
    for (int k = 0; k < clones; ++k) env_free_child(env, &workers[k].clone);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(T));
    thr_mutex_cond_destroy(&sh.sync);
    if (!made) return par_outcome::not_set_up;
    return status == 0 ? par_outcome::ran : par_outcome::no_team;
}

int trial_threads(zlmenv* env) {
    const int asked = param_int(env, kParamTrialThreads);
    if (asked != 0) return std::max(1, std::min(asked, env->thread_limit > 0 ? env->thread_limit : asked));
    return std::min(thr_usable_threads(env), 2);
}

}  // namespace

int ord_choose_ordering(zlmenv* env, std::int32_t* perm, int method, char kind, const ord_source* src) {
    clk_timer timer;
    clk_timer_start(env, &timer);
    ord_run run{};
    run.env = env;
    run.src = src;
    run.kind = kind;
    run.perm = perm;
    run.best = {kNoFlops, kNoSeed, 0};
    run.timer = &timer;
    bool trials = true;
    bool keep = kind == 'b' && param_int(env, ZLM_PARAM_MEMORYEMPHASIS) == 0 && param_int(env, kParamKeepGraph) != 0;
    const bool automatic = method == ZLM_BARORDER_AUTO;
    int status = 0;
    ord_graph first{};
    bool have_first = false;
    if (keep) {
        const std::uint64_t before = clk_count(clk_current(env));
        status = ord_build_graph(env, src, kind, &first);
        have_first = status == 0;
        if (status == 0) {
            const std::uint64_t cost = clk_count(clk_current(env)) - before;
            if (cost >= kKeepGraphCost && automatic) {
                // The original stays as the master (it owns the weights the
                // copies share); the first trial consumes the copy.
                if (ord_copy_graph(env, &run.master, &first) == 0) {
                    std::swap(run.master, first);
                    run.have_master = true;
                } else {
                    trials = false;
                }
            }
        }
    }
    std::uint64_t first_cost = 0;
    if (status == 0) {
        const std::uint64_t before = clk_count(clk_current(env));
        status = ord_run_trial(env, env, src, automatic ? ZLM_BARORDER_AMD : method, kind, 1, 0, &timer, perm,
                               &run.nnz, &run.best, have_first ? &first : nullptr, nullptr);
        first_cost = clk_count(clk_current(env)) - before;
        have_first = false;
    }
    if (status == 0 && automatic && trials) {
        // Nearly no fill (a factor about as dense as the matrix): the first
        // order stands.
        const bool no_fill = run.best.factor_nnz > 0 && static_cast<double>(run.best.factor_nnz) <=
                                                            kNoFillRatio * static_cast<double>(run.nnz);
        const std::int64_t ratio = run.best.flops / std::max<std::int64_t>(run.nnz, 1);
        const std::int64_t p = param_long(env, kParamTrialRatio);
        const std::int64_t limit = p < 0 ? -p : p;
        if (no_fill) {
            clk_charge(clk_current(env), 1);
        } else if (ratio <= limit && p < 0) {
            if (extra_trial(run, env, ZLM_BARORDER_AMF, 0, &timer, nullptr) == 0)
                (void)extra_trial(run, env, ZLM_BARORDER_ND, 0, &timer, nullptr);
        } else if (ratio > limit) {
            const int T = first_cost >= kParallelTrialCost ? trial_threads(env) : 1;
            // Off a team (or short of idle members) the passes run in
            // sequence, as with one trial thread.
            if (T < 2 || parallel_passes(run, T) == par_outcome::no_team) sequential_passes(run);
        }
        if (param_int(env, ZLM_PARAM_BARDISPLAY) > 0) {
            const char* name = run.best.method == ZLM_BARORDER_AMD   ? "Approximate Minimum Degree"
                               : run.best.method == ZLM_BARORDER_AMF ? "Approximate Minimum Fill"
                                                                     : "Nested Dissection";
            chan_print(env, env->channel[kChanResults], "Using %s ordering\n", name);
        }
    }
    if (have_first) ord_free_graph(env, &first);
    if (run.have_master) ord_free_graph(env, &run.master);
    clk_timer_stop(env, &timer);
    if (param_int(env, ZLM_PARAM_BARDISPLAY) > 0) {
        static const char* const kNames[] = {"automatic", "approximate-min-degree", "approximate-min-fill",
                                             "nested dissection"};
        zlmchannel* ch = env->channel[kChanResults];
        chan_print(env, ch, "Total time for %s", kNames[method >= 0 && method <= 3 ? method : 0]);
        clk_print_elapsed(env, ch, " ordering = ", &timer, -1, nullptr);
    }
    return status;
}

int ord_order_normal(zlmenv* env, const barrier_state* state, cholesky_factor* factor, const bar_dense_split* split) {
    if (state->rows <= 0) return 0;
    ord_source src{};
    src.kind = 'b';
    src.state = state;
    src.factor = factor;
    src.split = split;
    return ord_choose_ordering(env, factor->perm, param_int(env, ZLM_PARAM_BARORDER), 'b', &src);
}

int ord_order_q(zlmenv* env, std::int32_t n, const std::int32_t* vertex_col, const std::int64_t* col_beg,
                const std::int32_t* col_cnt, const std::int32_t* row_ind, const std::int32_t* row_vertex,
                std::int32_t* perm) {
    if (n <= 0) return 0;
    ord_source src{};
    src.kind = 'q';
    src.n = n;
    src.vertex_col = vertex_col;
    src.col_beg = col_beg;
    src.col_cnt = col_cnt;
    src.row_ind = row_ind;
    src.row_vertex = row_vertex;
    return ord_choose_ordering(env, perm, param_int(env, ZLM_PARAM_BARORDER), 'q', &src);
}

int ord_order_cone(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex) {
    if (cone->var_count <= 0) return 0;
    if (cone->factor == nullptr || col_vertex == nullptr) return ZLMERR_NULL_POINTER;
    ord_source src{};
    src.kind = 'c';
    src.n = cone->var_count;
    src.cone = cone;
    src.col_vertex = col_vertex;
    return ord_choose_ordering(env, cone->factor->perm, param_int(env, ZLM_PARAM_BARORDER), 'c', &src);
}

}  // namespace zelmo
