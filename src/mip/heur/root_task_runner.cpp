// The runner of the concurrent root tasks. It decides whether root tasks
// run, runs the sequential ones on the calling thread, then builds the task
// state, the queue and the thread records, starts the auxiliary threads,
// runs the root set-up as a task beside them (or directly on the calling
// thread), and finally joins the threads and carries their result into the
// main solve state.
//
// Deterministic time: the claim of the finish is made under the runner
// group's deterministic lock, so who finishes first follows tick order.
// What happens after a stop does not: a stopped thread, or a stopped root
// set-up, notices the stop at a point that depends on timing. The runner
// therefore goes on from counts that the order decided: its count when the
// root set-up ended normally, or the claimant's count at the claim.
#include "mip/heur/root_task_runner.hpp"

#include <algorithm>
#include <cstring>

#include "env/attached.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/root/aux_root.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

root_tasks_report root_tasks_last_report{};

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenTaskLevel = 2149;
constexpr int kHiddenStopMode = 2190;
constexpr int kHiddenAuxKinds = 2138;
constexpr int kHiddenGroupSubmip = 2187;
constexpr int kHiddenBinaryFeasibility = 2142;
constexpr int kHiddenTargetBits = 2182;
constexpr int kHiddenTargetLong = 2183;
constexpr int kHiddenTargetValue = 2184;
constexpr int kHiddenTargetMode = 2185;
constexpr int kHiddenTarget2192 = 2192;
constexpr int kHiddenTarget2193 = 2193;
constexpr int kHiddenCovering = 2194;
constexpr int kHiddenBarrierThreads = 3016;
constexpr int kStopModeDirect = 2;
constexpr int kStopModeNone = 3;
// The task state: independent copies of what the tasks change, the clique
// and implication tables kept for the searches over them, no cut pools.
constexpr int kTaskStateClone = kCloneIndependent | kCloneNoCuts;
constexpr int kTaskStateHistory = 8;
// Attached kinds moved back from the root set-up's environment: problems
// (1) and kind 4.
constexpr std::uint32_t kMovedKinds = 0x12;

mip_solve_state* state_of(const zlmlp* lp) {
    return lp != nullptr && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
}

bool has_incumbent(const zlmlp* lp) { return lp != nullptr && inc_problem_has_incumbent(lp) != 0; }

// Every incumbent of this tree's stores carries submit flag 0 (found by
// the search, its heuristics or a MIP start alike), so the flag tells the
// runner nothing: an incumbent only keeps the sequential tasks from
// running and gets the polishing tasks queued. Every point a task offers
// passes the model check, whoever found the incumbent.
int task_level(const zlmenv* env) {
    const int l = param_int(env, kHiddenTaskLevel);
    return l == 0 ? 3 : l;
}

// The search runs on the caller's problem, which keeps the record of its
// presolve; only a problem whose record stands for another one searched
// elsewhere is left alone.
bool preconditions(zlmenv* env, const zlmlp* orig, const zlmlp* lp, mip_solve_state* s) {
    if (s == nullptr || s->incumbents == nullptr) return false;
    if (param_long(env, ZLM_PARAM_HEURFREQ) < 0 || task_level(env) < 0) return false;
    if (root_tasks_blocked(env, orig, lp) != 0) return false;
    const lp_data* d = lp->data;
    if ((d->sos != nullptr && d->sos->count > 0) || d->nint <= 0 ||
        !lp_is_milp_or_fixed(lp) || (lp->presolve != nullptr && lp != orig))
        return false;
    if (inc_get_user_cutoff(s->incumbents) < kNone) return false;
    return true;
}

// Tasks 1, 6 and 11 on the calling thread while nobody has an incumbent.
int sequential_tasks(zlmenv* env, zlmlp* orig, zlmlp* lp, mip_solve_state* s, clk_timer* timer) {
    const int level = task_level(env);
    const int types[3] = {1, 6, 11};
    const int least[3] = {2, 3, 3};
    for (int i = 0; i < 3; ++i) {
        if (level < least[i] || has_incumbent(lp) || (orig != nullptr && has_incumbent(orig))) continue;
        int flag = 0;
        if (env->parent == nullptr) __atomic_fetch_add(&root_tasks_last_report.sequential, 1, __ATOMIC_RELAXED);
        if (int rc = root_task_dispatch(env, orig, lp, s, types[i], nullptr, timer, &flag); rc != 0) return rc;
        const int search = heur_search_status(env, lp, s, param_long(env, ZLM_PARAM_INTSOLLIM));
        if (search != 0) return search;
    }
    return 0;
}

// The auxiliary threads the problem may have: the team's idle members, or
// on no team the search's threads beyond the calling one when the count
// is asked for. A sub-solve has none to give.
int thread_count(zlmenv* env, const zlmlp* lp) {
    if (env->parent != nullptr) return 0;
    const int setting = param_int(env, ZLM_PARAM_AUXROOTTHREADS);
    int idle = 0;
    if (env->thread_ctx != nullptr) idle = thr_team_idle_workers(env);
    else if (setting > 0) idle = std::max(0, thr_threads_for_task(env, kThreadsMip, nullptr) - 1);
    const int c = bc_aux_thread_rule(setting, idle, param_int(env, ZLM_PARAM_STARTALG), lp_has_qconstr_type(lp),
                                     param_int(env, kHiddenBarrierThreads), 1);
    return std::min(kRootTaskMaxThreads, c);
}

// Whether a polish-after criterion asks the search to go on to polishing.
bool polish_wanted(const zlmenv* env) {
    return param_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP) > 0 || param_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP) > 0 ||
           param_long(env, ZLM_PARAM_POLISHAFTERNODE) < param_long(env, ZLM_PARAM_NODELIM) ||
           param_long(env, ZLM_PARAM_POLISHAFTERINTSOL) < param_long(env, ZLM_PARAM_INTSOLLIM) ||
           param_dbl(env, ZLM_PARAM_POLISHAFTERTIME) < kNone || param_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME) < kNone;
}

void add_initial_tasks(zlmenv* env, root_task_queue* q, const zlmlp* lp, mip_solve_state* s, int n) {
    auto add = [&](int type, double p) { root_task_queue_add(env, q, type, &p); };
    const bool all_binary = s->binaries >= lp->data->ncols;
    if (param_int(env, kHiddenGroupSubmip) != 0) add(12, 0);
    if (inc_has_incumbent(s->incumbents)) {
        add(0, 0);
        if (n > 1 && all_binary) {
            add(20, 0.01);
            add(20, -0.05);
        }
    }
    add(3, 0);
    add(2, 0);
    if (param_int(env, kHiddenBinaryFeasibility) != 0) add(5, 0);
    const bool target = (param_int(env, kHiddenTargetBits) & 1) != 0;
    const double p = param_dbl(env, kHiddenTargetValue);
    if (target) {
        add(9, p);
        add(10, -3 - p);
    }
    add(14, 0);
    if ((s->binaries < 0 || s->binaries == lp->data->ncols) &&
        (s->equality_rows < 0 || s->equality_rows == lp->data->nrows)) {
        add(15, 0);
        add(16, 0);
        add(17, 0);
    }
    if (param_int(env, kHiddenCovering) != 0) {
        add(7, 0);
        add(8, 0);
    }
    add(13, 0);
    const int mode = param_int(env, kHiddenTargetMode);
    if (target && (mode == 0 || mode == 1) && !lp_has_qconstr_type(lp)) {
        add(18, p);
        add(19, -3 - p);
    }
}

// A thread's environment: its own channels, quiet, the caller's cutoffs
// and target-search settings.
zlmenv* thread_env(zlmenv* env, int* status) {
    zlmenv* t = env_clone_for_thread(env, 1, status);
    if (t == nullptr) {
        if (*status == 0) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (param_int(env, kHiddenStopMode) == 0) env_copy_thread_params(t, env);
    param_set_int(t, ZLM_PARAM_SCRIND, 0);
    param_set_int(t, ZLM_PARAM_MIPDISPLAY, 0);
    param_set_dbl(t, ZLM_PARAM_CUTLO, param_dbl(env, ZLM_PARAM_CUTLO));
    param_set_dbl(t, ZLM_PARAM_CUTUP, param_dbl(env, ZLM_PARAM_CUTUP));
    if ((param_int(env, kHiddenTargetBits) & 1) != 0) {
        param_set_long(t, kHiddenTargetLong, param_long(env, kHiddenTargetLong));
        param_set_dbl(t, kHiddenTargetValue, param_dbl(env, kHiddenTargetValue));
        for (int id : {kHiddenTargetMode, kHiddenTarget2192, kHiddenTarget2193}) param_set_int(t, id, param_int(env, id));
    }
    return t;
}

// Task state, queue, records and thread environments, in this order.
int build(zlmenv* env, zlmlp* orig, zlmlp* lp, clk_timer* timer, int n, root_tasks_block** out) {
    *out = nullptr;
    mip_solve_state* s = state_of(lp);
    int status = 0;
    mip_solve_state* task = bc_state_clone(env, env, lp, s, kTaskStateClone, &status);
    if (task == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    // The task state's solutions reach the caller's pool only through the
    // merge: a pool of its own would copy every point for nothing. The
    // clone's pool is still empty here; dropping it leaves the caller's
    // environment and its pool capacity as they are.
    pool_free(env, &task->pool);
    // The task state is nobody's search: a new incumbent must not fix
    // columns of the problem the root set-up is working on.
    inc_attach_cutoff_problem(task->incumbents, nullptr, 1);
    if ((status = inc_set_slot_count(env, task->incumbents, kTaskStateHistory)) != 0) {
        bc_state_destroy(env, &task);
        return status;
    }
    root_task_queue* q = nullptr;
    if ((status = root_task_queue_create(env, env->thread_ctx->group, n, &q)) != 0) {
        bc_state_destroy(env, &task);
        return status;
    }
    const std::size_t bytes = sizeof(root_tasks_block) + sizeof(root_thread_rec) * n +
                              sizeof(thr_group*) * (n + 1) + sizeof(root_tasks_shared);
    auto* raw = static_cast<unsigned char*>(mem_env_calloc(env, 1, bytes));
    auto* sync = static_cast<root_tasks_sync*>(mem_env_calloc(env, 1, sizeof(root_tasks_sync)));
    if (raw == nullptr || sync == nullptr) {
        mem_free_env(env, &raw);
        mem_free_env(env, &sync);
        root_task_queue_free(env, &q);
        bc_state_destroy(env, &task);
        return ZLMERR_NO_MEMORY;
    }
    auto* b = reinterpret_cast<root_tasks_block*>(raw);
    b->recs = reinterpret_cast<root_thread_rec*>(raw + sizeof(root_tasks_block));
    b->groups = reinterpret_cast<thr_group**>(raw + sizeof(root_tasks_block) + sizeof(root_thread_rec) * n);
    b->shared = reinterpret_cast<root_tasks_shared*>(reinterpret_cast<unsigned char*>(b->groups) +
                                                     sizeof(thr_group*) * (n + 1));
    b->count = n;
    b->queue = q;
    b->task_state = task;
    b->shared->go = 0;
    b->shared->first_finisher = -1;
    b->shared->finishing_status = 0;
    if (pthread_mutex_init(&sync->mutex, nullptr) != 0) {
        mem_free_env(env, &sync);
        *out = b;
        return ZLMERR_SYNCPRIM_CREATE;
    }
    if (pthread_cond_init(&sync->cond, nullptr) != 0) {
        pthread_mutex_destroy(&sync->mutex);
        mem_free_env(env, &sync);
        *out = b;
        return ZLMERR_SYNCPRIM_CREATE;
    }
    b->sync = sync;
    *out = b;
    const int stop_mode = param_int(env, kHiddenStopMode);
    const int stop_allowed = param_dbl(env, ZLM_PARAM_POLISHTIME) > 0 || polish_wanted(env) ? 0 : 1;
    for (int k = 0; k < n; ++k) {
        root_thread_rec& r = b->recs[k];
        r.groups = b->groups;
        r.index = k;
        r.thread_count = n;
        r.stop_mode = stop_mode;
        r.queue = q;
        // The problem the root set-up works on is no thread's to read:
        // when it is the unreduced one too, each thread takes its own copy.
        r.orig = orig != lp ? orig : nullptr;
        r.problem = lp;
        r.task_state = task;
        r.countdown = &b->countdown;
        r.start_tick = &b->start_tick;
        r.timer = timer;
        r.sync = sync;
        r.runner_group = env->thread_ctx->group;
        r.go = &b->shared->go;
        r.solution_limit = param_long(env, ZLM_PARAM_INTSOLLIM);
        r.first_finisher = &b->shared->first_finisher;
        r.finishing_status = &b->shared->finishing_status;
        r.claim_tick = &b->claim_tick;
        r.stop_allowed = stop_allowed;
    }
    add_initial_tasks(env, q, lp, s, n);
    for (int k = 0; k < n; ++k)
        if ((b->recs[k].env = thread_env(env, &status)) == nullptr) return status;
    return 0;
}

void set_go(root_tasks_block* b, int value) {
    pthread_mutex_lock(&b->sync->mutex);
    b->shared->go = value;
    pthread_cond_broadcast(&b->sync->cond);
    pthread_mutex_unlock(&b->sync->mutex);
}

// Starts the threads and waits until each has its copies (or failed).
void start_threads(zlmenv* env, root_tasks_block* b) {
    b->countdown = b->count;
    for (int k = 0; k < b->count; ++k) {
        thr_group* g = nullptr;
        const int st = thr_team_start_tasks(env, root_task_thread, b->recs[k].env, &b->recs[k], 1, 0, 0, &g);
        b->groups[k] = st == 0 ? g : nullptr;
        b->joins[k] = b->groups[k];
        if (st != 0) {
            pthread_mutex_lock(&b->sync->mutex);
            --b->countdown;
            pthread_mutex_unlock(&b->sync->mutex);
        }
    }
    pthread_mutex_lock(&b->sync->mutex);
    while (b->countdown > 0) pthread_cond_wait(&b->sync->cond, &b->sync->mutex);
    pthread_mutex_unlock(&b->sync->mutex);
    // The root set-up starts past every thread's start, so that the order
    // of the first entries does not depend on when the threads got going.
    detclock* counter = clk_current(env);
    const std::uint64_t c = clk_count(counter);
    if (b->start_tick >= c) clk_charge(counter, b->start_tick - c + 1);
}

struct setup_task_arg {
    root_setup_fn fn;
    root_setup_args* args;
    root_tasks_block* block;
};

// The root set-up as a task: its group is made known before the threads
// may claim anything, that is before its first step releases them.
int setup_task(zlmenv* env, void* p) {
    auto* a = static_cast<setup_task_arg*>(p);
    a->block->groups[a->block->count] = env->thread_ctx != nullptr ? env->thread_ctx->group : nullptr;
    a->fn(env, a->args);
    return 0;
}

// The root set-up in a child environment of its own, as a task of a new
// group in which the calling thread takes part. *child receives the
// environment (freed by the caller); NULL and go -1 when it cannot start.
int setup_as_task(zlmenv* env, zlmlp* lp, root_setup_fn fn, root_setup_args* args, root_tasks_block* b, int* ran,
                  zlmenv** child) {
    int status = 0;
    zlmenv* c = env_clone_with_params(env, 1, 1, &status);
    *child = c;
    if (c == nullptr) {
        set_go(b, -1);
        return 0;
    }
    for (int k = 0; k < 4; ++k) c->channel[k] = env->channel[k];
    args->root_tasks = b;
    setup_task_arg arg{fn, args, b};
    const int st = thr_team_start_tasks(env, setup_task, c, &arg, thr_team_idle_workers(env) + 1, 0, 1, nullptr);
    for (int k = 0; k < 4; ++k) c->channel[k] = &c->channel_store[k];
    if (st != 0) {
        args->root_tasks = nullptr;
        set_go(b, -1);
        return 0;
    }
    *ran = 1;
    // What the set-up made lives on with the problem, whoever finished
    // first: freed with the child it would leave the problem's node
    // relaxation dangling.
    if (lp->copy2 != nullptr) (void)env_move_attached(c, lp->copy2, env);
    env_move_attached_kinds(c, kMovedKinds, env);
    return 0;
}

struct run_call {
    zlmenv* env;
    zlmlp* orig;
    zlmlp* lp;
    clk_timer* timer;
    root_setup_fn setup;
    root_setup_args* args;
    int n;
    int* ran;
};

// Everything that needs the team, from the task state to the join.
int threaded_run(zlmenv* env, void* p) {
    auto* c = static_cast<run_call*>(p);
    root_tasks_block* b = nullptr;
    zlmenv* child = nullptr;
    int status = build(env, c->orig, c->lp, c->timer, c->n, &b);
    if (status == 0) {
        thr_team_lock(env);
        start_threads(env, b);
        lp_drop_copy_b(env, c->lp);
        if (param_int(env, kHiddenStopMode) == kStopModeDirect) {
            thr_team_unlock(env);
            c->args->root_tasks = b;
            *c->ran = 1;
            c->setup(env, c->args);
        } else {
            status = setup_as_task(env, c->lp, c->setup, c->args, b, c->ran, &child);
            thr_team_unlock(env);
        }
    } else if (b != nullptr && b->sync != nullptr) {
        set_go(b, -1);
    }
    // A set-up that ended first hands its parameters back, but only once
    // the threads have ended: their tasks read the caller's environment
    // (its callbacks and limits) until then.
    if (child != nullptr) {
        root_tasks_wait(env, b);
        if (b->shared->first_finisher == b->count) env_copy_params(env, child);
        env_free_child(env, &child);
    }
    // The join frees the block on every path.
    const int rc = root_tasks_join(env, c->lp, &b);
    if (status == 0) status = rc;
    c->args->root_tasks = nullptr;
    return status;
}

}  // namespace

int root_tasks_blocked(zlmenv* env, const zlmlp* orig, const zlmlp* lp) {
    return mip_solutions_need_check(env, lp, orig != lp ? orig : nullptr);
}

int root_tasks_run(zlmenv* env, zlmlp* orig, zlmlp* lp, clk_timer* timer, int allow, root_setup_fn setup,
                   root_setup_args* args, int* ran, int* stopped) {
    *ran = 0;
    if (stopped != nullptr) *stopped = 0;
    mip_solve_state* s = state_of(lp);
    int status = 0;
    if (preconditions(env, orig, lp, s)) {
        if (env->parent == nullptr) __atomic_store_n(&root_tasks_last_report.eligible, 1, __ATOMIC_RELAXED);
        const bool had_node_lp = lp->copy2 != nullptr;
        status = sequential_tasks(env, orig, lp, s, timer);
        // The node relaxation the tasks prepared carries their big-M rows of
        // indicators, which are for heuristics only: the root set-up makes
        // its own.
        if (!had_node_lp) lp_drop_copy_b(env, lp);
        // Later calls for the same solve (represolve) skip the sequential tasks.
        if (param_int(env, kHiddenTaskLevel) == 0) param_set_int(env, kHiddenTaskLevel, 1);
        const int kinds = param_int(env, kHiddenAuxKinds);
        const int n = status == 0 && setup != nullptr && allow != 0 && param_int(env, kHiddenStopMode) != kStopModeNone &&
                              (kinds == 0 || (kinds & 1) != 0)
                          ? thread_count(env, lp)
                          : 0;
        if (n >= 1) {
            __atomic_store_n(&root_tasks_last_report.threads, n, __ATOMIC_RELAXED);
            run_call call{env, orig, lp, timer, setup, args, n, ran};
            if (env->thread_ctx != nullptr) {
                status = threaded_run(env, &call);
            } else {
                int result = 0;
                const int st = thr_env_run_own_team(env, threaded_run, &call, n + 1, thr_parallel_mode(env) != 0,
                                                    &result);
                // A team that cannot be had leaves the root set-up alone.
                status = st == 0 ? result : 0;
            }
        }
    }
    if (setup != nullptr && *ran != 0) {
        mip_ext* ext = lp->mip;
        search_controls* c = ext != nullptr ? ext->controls : nullptr;
        if (c != nullptr) c->search_threads = thr_threads_for_task(env, kThreadsMip, &c->parallel_mode);
        // The context the set-up filled names its own environment, which is gone.
        if (args->cb_context != nullptr && ext != nullptr && ext->solve_state != nullptr && lp->copy2 != nullptr)
            (void)bc_cbcontext_init(args->cb_context, orig, lp, ext->solve_state, env, lp->copy2, ext,
                                    lp->data->ctype, lp->data->sos, 0, 0);
    }
    if (args != nullptr) args->root_tasks = nullptr;
    if (stopped != nullptr && *ran != 0 && args != nullptr &&
        (args->status == kStatusTeamStopped || args->status == -kStatusTeamStopped))
        *stopped = 1;
    return status;
}

int root_tasks_launch(zlmenv* env, zlmlp* orig, zlmlp* lp, clk_timer* timer, int allow, root_setup_fn setup,
                      root_setup_args* args, int* stopped) {
    int ran = 0;
    int status = root_tasks_run(env, orig, lp, timer, allow, setup, args, &ran, stopped);
    if (args != nullptr)
        status = bc_polish_absorbs_stop(env, lp, status, args->polish_time, args->polish_dettime);
    if (status != 0 || setup == nullptr) return status;
    // A set-up that a thread's claim stopped, when the claim finished
    // nothing after all (its point failed the caller's check), is run
    // again here in full.
    const bool stopped_for_nothing =
        ran != 0 && (args->status == kStatusTeamStopped || args->status == -kStatusTeamStopped);
    if (ran == 0 || stopped_for_nothing) {
        if (stopped != nullptr) *stopped = 0;
        setup(env, args);
    }
    return args->status;
}

void root_tasks_go(root_tasks_block* b, int value) {
    if (b != nullptr) set_go(b, value);
}

int root_tasks_finish(zlmenv* env, root_tasks_block* b) {
    if (b == nullptr) return 0;
    thr_group* runner = b->recs[0].runner_group;
    const int n = b->count;
    if (int rc = thr_team_lock_group(env, runner); rc != 0) return rc;
    if (b->shared->first_finisher == -1) b->shared->first_finisher = n;
    // The threads are not stopped: a stop would reach each of them at a
    // point of its timing, and what a stopped task had found would be
    // lost or, kept, differ from run to run. Closed under the lock, the
    // queue leaves each thread the tasks it took before the set-up's end
    // in tick order; they run to their end (each within its own budget)
    // and their points reach the main store through the join.
    if (b->shared->first_finisher == n) {
        b->groups[n] = nullptr;
        root_task_queue_close(b->queue);
    }
    thr_team_unlock_group(env, runner);
    return 0;
}

namespace {

// The task state's solutions offered to the main store through its model
// check; each accepted one goes into the node log.
int offer(zlmenv* env, zlmlp* lp, mip_solve_state* main, const double* x, double fallback) {
    search_controls* c = lp->mip != nullptr ? lp->mip->controls : nullptr;
    int found = 0;
    double value = kNone;
    int rc = heur_submit_point(env, main, lp, lp, c, 0, 1, 1, 0, x, &found, &value);
    if (rc == 0 && found != 0 && c != nullptr && lp->copy2 != nullptr)
        rc = bc_log_incumbent(env, main, c, lp->copy2, value < kNone ? value : fallback, 1);
    return rc;
}

// The thread that finished the solve: its task state's solutions go to the
// problem's solve state through the model check, and the node relaxation
// and the search controls of the interrupted root go. The task state
// itself does not take the solve state's place: it borrows parts the root
// built from the solve state, which would then be freed under it.
int take_finish(zlmenv* env, zlmlp* lp, root_tasks_block* b) {
    mip_ext* ext = lp->mip;
    mip_solve_state* main = ext->solve_state;
    const int rc = root_tasks_merge(env, lp, main, b->task_state);
    lp_drop_copy_b(env, lp);
    mip_controls_free(env, &ext->controls);
    if (rc != 0) return rc;
    // A point the thread's tolerances let through and the caller's do not
    // finishes nothing.
    return main != nullptr && inc_has_incumbent(main->incumbents) ? b->shared->finishing_status : 0;
}

}  // namespace

int root_tasks_merge(zlmenv* env, zlmlp* lp, mip_solve_state* main, mip_solve_state* task) {
    if (main == nullptr || task == nullptr || !inc_has_incumbent(task->incumbents)) return 0;
    const std::int32_t n = lp->data->ncols;
    double* x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(n, 1));
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    lp_unscale(env, lp);
    int status = 0;
    for (int i = inc_get_history_count(task->incumbents) - 1; i >= 0 && status == 0; --i) {
        double obj = kNone;
        status = inc_get_history_entry(env, task->incumbents, i, x, &obj);
        if (status == 0) status = offer(env, lp, main, x, obj);
    }
    if (status == 0 && inc_has_x(task->incumbents)) {
        const double obj = inc_get_objective(task->incumbents);
        status = inc_copy_x(env, task->incumbents, x);
        if (status == 0) status = offer(env, lp, main, x, obj);
    }
    mem_free_env(env, &x);
    return status;
}

void root_tasks_wait(zlmenv* env, root_tasks_block* b) {
    if (b == nullptr) return;
    // A stopped thread ends at a point of its own: the runner goes on from
    // its count before the joins.
    const thr_counts_held held(env);
    for (int k = 0; k < b->count; ++k) {
        if (b->joins[k] != nullptr) thr_team_join_group(env, b->joins[k]);
        b->joins[k] = nullptr;
        b->groups[k] = nullptr;
    }
    held.put_back();
}

int root_tasks_join(zlmenv* env, zlmlp* lp, root_tasks_block** slot) {
    if (slot == nullptr || *slot == nullptr) return 0;
    root_tasks_block* b = *slot;
    root_tasks_wait(env, b);
    const int f = b->shared->first_finisher;
    int status = 0;
    mip_ext* ext = lp->mip;
    if (f >= 0 && f < b->count) {
        // The root set-up stopped at a point of its own too: the run goes on
        // from the claim.
        detclock* counter = clk_current(env);
        counter->count.store(b->claim_tick + 1, std::memory_order_relaxed);
        if (env->thread_ctx != nullptr) thr_ctx_set_count(env->thread_ctx, b->claim_tick + 1);
        clk_suspend_guard quiet(env);
        if (ext != nullptr) status = take_finish(env, lp, b);
    } else if (f == b->count && ext != nullptr && ext->solve_state != nullptr) {
        status = root_tasks_merge(env, lp, ext->solve_state, b->task_state);
    }
    root_tasks_free(env, slot);
    return status;
}

void root_tasks_free(zlmenv* env, root_tasks_block** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    root_tasks_block* b = *slot;
    const thr_counts_held held(env);
    clk_suspend_guard quiet(env);
    root_task_queue_free(env, &b->queue);
    for (int k = 0; k < b->count; ++k)
        if (b->recs[k].env != nullptr) env_free_child(env, &b->recs[k].env);
    if (b->task_state != nullptr) bc_state_destroy(env, &b->task_state);
    if (b->sync != nullptr) {
        pthread_cond_destroy(&b->sync->cond);
        pthread_mutex_destroy(&b->sync->mutex);
        mem_free_env(env, &b->sync);
    }
    mem_free_env(env, slot);
    held.put_back();
}

}  // namespace zelmo
