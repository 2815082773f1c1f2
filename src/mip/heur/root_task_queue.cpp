// The root task queue and the loop of an auxiliary root thread. The queue
// runs in ascending type order and holds each type at most once; it is
// touched only inside the deterministic section of the runner's group, so
// in deterministic mode the order in which threads take tasks, exchange
// incumbents and claim the finish depends on the work each has charged,
// never on timing. A thread that waits for work while another may still
// add follow-up tasks gives up the section and moves its tick count on by
// doubling steps, letting threads with lower counts through.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/search.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void (*root_task_test_pause)(int thread) = nullptr;

namespace {

constexpr double kNone = 1e75;
constexpr std::uint64_t kMaxWaitStep = 1ull << 31;

int load(const int& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
void store(int& v, int x) { __atomic_store_n(&v, x, __ATOMIC_RELAXED); }

// The insertion itself; the caller holds the lock.
void queue_insert(root_task_queue* q, int type, double param) {
    if (q->closed != 0 || q->queued[type] != 0 || q->tail >= q->head + q->capacity) return;
    store(q->tail, q->tail + 1);
    if (q->head > 2 * q->capacity) {
        store(q->head, q->head - q->capacity);
        store(q->tail, q->tail - q->capacity);
    }
    root_task_entry* e = q->entries;
    const int cap = q->capacity;
    int i = q->tail - 1;
    while (i > q->head && static_cast<std::uint32_t>(type) < e[(i - 1) % cap].type) {
        e[i % cap] = e[(i - 1) % cap];
        --i;
    }
    e[i % cap] = root_task_entry{static_cast<std::uint32_t>(type), param};
    q->queued[type] = 1;
}

bool queue_empty(const root_task_queue* q) { return load(q->head) >= load(q->tail); }

}  // namespace

int root_task_queue_create(zlmenv* env, thr_group* group, int threads, root_task_queue** out) {
    *out = nullptr;
    const std::size_t bytes = sizeof(root_task_queue) + sizeof(root_task_entry) * kRootTaskCapacity;
    auto* block = static_cast<unsigned char*>(mem_env_calloc(env, 1, bytes));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* q = reinterpret_cast<root_task_queue*>(block);
    q->group = group;
    q->head = q->tail = kRootTaskCapacity;
    q->thread_count = threads;
    q->capacity = kRootTaskCapacity;
    q->entries = reinterpret_cast<root_task_entry*>(block + sizeof(root_task_queue));
    *out = q;
    return 0;
}

void root_task_queue_free(zlmenv* env, root_task_queue** queue) { mem_free_env(env, queue); }

void root_task_queue_add(zlmenv* env, root_task_queue* q, int type, const double* param) {
    if (q == nullptr || type < 0 || type >= kRootTaskTypes) return;
    if (thr_team_lock_group(env, q->group) != 0) return;
    queue_insert(q, type, param != nullptr ? *param : 0.0);
    thr_team_unlock_group(env, q->group);
}

int root_task_queue_take(zlmenv* env, root_task_queue* q, int* type, double* param) {
    *type = kRootTaskNone;
    *param = 0;
    if (int rc = thr_team_lock_group(env, q->group); rc != 0) return rc;
    const bool deterministic = thr_team_is_deterministic(env) != 0;
    std::uint64_t step = 1;
    while (queue_empty(q) && load(q->running) > 0) {
        thr_team_unlock_group(env, q->group);
        if (deterministic && env->thread_ctx != nullptr) {
            // Out of the way of every member whose count is below ours.
            detclock* t = clk_current(env);
            t->count.store(clk_count(t) + step, std::memory_order_relaxed);
            if (step < kMaxWaitStep) step *= 2;
        } else {
            while (queue_empty(q) && load(q->running) > 0 && thr_team_stop_requested(env) == 0) thr_cpu_pause();
        }
        if (int rc = thr_team_lock_group(env, q->group); rc != 0) return rc;
    }
    if (!queue_empty(q)) {
        const root_task_entry e = q->entries[q->head % q->capacity];
        store(q->head, q->head + 1);
        __atomic_fetch_add(&q->running, 1, __ATOMIC_RELAXED);
        q->queued[e.type] = 0;
        *type = static_cast<int>(e.type);
        *param = e.param;
        __atomic_fetch_add(&root_tasks_last_report.taken, 1, __ATOMIC_RELAXED);
    }
    thr_team_unlock_group(env, q->group);
    return 0;
}

void root_task_queue_close(root_task_queue* q) {
    q->closed = 1;
    std::memset(q->queued, 0, sizeof q->queued);
    store(q->head, load(q->tail));
}

void root_task_queue_done(zlmenv* env, root_task_queue* q) {
    // The count must fall even after a stop, or a waiting thread of an
    // opportunistic run would wait for it.
    const int rc = thr_team_lock_group(env, q->group);
    __atomic_fetch_sub(&q->running, 1, __ATOMIC_RELAXED);
    if (rc == 0) thr_team_unlock_group(env, q->group);
}

// ---------------------------------------------------------------- the thread

namespace {

// The thread's own problem copy and state, freed together.
struct own_copy {
    zlmenv* env;
    zlmlp* lp = nullptr;
    mip_solve_state* state = nullptr;
    explicit own_copy(zlmenv* e) : env(e) {}
    ~own_copy() {
        if (lp != nullptr && lp->mip != nullptr) lp->mip->solve_state = nullptr;
        if (lp != nullptr) lp_free(env, &lp);
        if (state != nullptr) bc_state_destroy(env, &state);
    }
    own_copy(const own_copy&) = delete;
    own_copy& operator=(const own_copy&) = delete;
};

int make_copy(zlmenv* env, root_thread_rec* r, own_copy* own) {
    int status = 0;
    own->lp = lp_clone_full(env, r->problem, &status);
    if (own->lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    if (own->lp->mip == nullptr)
        if (int rc = mip_ext_create(env, own->lp); rc != 0) return rc;
    own->state = bc_state_clone(env, env, own->lp, r->task_state, 0, &status);
    if (own->state == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    own->lp->mip->solve_state = own->state;
    return 0;
}

void start_barrier(zlmenv* env, root_thread_rec* r) {
    pthread_mutex_lock(&r->sync->mutex);
    const std::uint64_t now = clk_count(clk_current(env));
    if (now > *r->start_tick) *r->start_tick = now;
    if (--*r->countdown <= 0) pthread_cond_broadcast(&r->sync->cond);
    pthread_mutex_unlock(&r->sync->mutex);
}

int wait_for_go(root_thread_rec* r) {
    pthread_mutex_lock(&r->sync->mutex);
    while (*r->go == 0) pthread_cond_wait(&r->sync->cond, &r->sync->mutex);
    const int go = *r->go;
    pthread_mutex_unlock(&r->sync->mutex);
    return go;
}

// Both stores end with the better of the two incumbents: the own store's
// new solutions go into the task store, the task store's incumbent comes
// back when better. The caller holds the queue group's lock.
void exchange_locked(zlmenv* env, root_thread_rec* r, mip_solve_state* own) {
    mip_solve_state* task = r->task_state;
    bc_state_lock(env, task, 1);
    (void)inc_count_since_sync(env, own->incumbents, task->incumbents);
    (void)inc_merge_clone(env, own->incumbents, task->incumbents);
    bc_state_unlock(task);
    inc_sync_clone(env, own->incumbents, task->incumbents);
}

bool differ(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

bool finishing(int status) {
    return status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL || status == ZLMMIP_SOL_LIM;
}

void clear_own_entry(zlmenv* env, root_thread_rec* r) {
    const int rc = thr_team_lock_group(env, r->runner_group);
    r->groups[r->index] = nullptr;
    if (rc == 0) thr_team_unlock_group(env, r->runner_group);
}

// After a task that improved the own incumbent: the exchange, then the
// claim of the finish when the task state's search is over. 1 in *claimed
// when this thread made the claim.
int after_improvement(zlmenv* env, root_thread_rec* r, mip_solve_state* own, double* task_before, int* claimed,
                      thr_group** stops) {
    *claimed = 0;
    if (int rc = thr_team_lock_group(env, r->queue->group); rc != 0) return rc;
    *task_before = inc_get_objective_or_inf(r->task_state->incumbents);
    exchange_locked(env, r, own);
    const int search = heur_search_status(env, r->problem, r->task_state, r->solution_limit);
    if (finishing(search) && r->stop_allowed != 0 && r->stop_mode == 0 && *r->first_finisher == -1) {
        *r->first_finisher = r->index;
        *r->finishing_status = search;
        *r->claim_tick = thr_ctx_count(env->thread_ctx);
        r->groups[r->index] = nullptr;
        for (int k = 0; k <= r->thread_count; ++k) stops[k] = r->groups[k];
        *claimed = 1;
    }
    thr_team_unlock_group(env, r->queue->group);
    return 0;
}

void follow_ups(zlmenv* env, root_thread_rec* r, const own_copy& own, int type, double param, double task_before,
                double own_after) {
    const bool all_binary = own.state->binaries >= own.lp->data->ncols;
    const bool new_best = task_before > own_after;
    if (new_best) {
        root_task_queue_add(env, r->queue, 0, nullptr);
        if (r->thread_count > 1 && all_binary) {
            const double near = 0.01, far = -0.05;
            root_task_queue_add(env, r->queue, 20, &near);
            root_task_queue_add(env, r->queue, 20, &far);
        }
    }
    if ((type == 10 || type == 19) && all_binary && own_after < kNone) {
        double p = param;
        if (new_best) {
            p = std::fmin(param_dbl(env, 2184), 2 * param);
        } else if (param >= 0.01) {
            p = param / 2;
        } else {
            return;
        }
        root_task_queue_add(env, r->queue, type, &p);
    }
}

int thread_passes(zlmenv* env, root_thread_rec* r, own_copy& own) {
    int status = 0;
    while (status == 0) {
        const double own_before = inc_get_objective_or_inf(own.state->incumbents);
        int type = kRootTaskNone;
        double param = 0;
        if (root_task_test_pause != nullptr) root_task_test_pause(r->index);
        if ((status = root_task_queue_take(env, r->queue, &type, &param)) != 0) break;
        if (type == kRootTaskNone) break;
        double task_before = kNone;
        if ((status = thr_team_lock_group(env, r->queue->group)) == 0) {
            task_before = inc_get_objective_or_inf(r->task_state->incumbents);
            if (differ(own_before, task_before)) exchange_locked(env, r, own.state);
            thr_team_unlock_group(env, r->queue->group);
        }
        int out_flag = 0;
        if (status == 0)
            status = root_task_dispatch(env, r->orig != nullptr ? r->orig : own.lp, own.lp, own.state, type, &param,
                                        r->timer, &out_flag);
        const double own_after = inc_get_objective_or_inf(own.state->incumbents);
        if (status == 0 && own_after < own_before) {
            int claimed = 0;
            thr_group* stops[kRootTaskMaxThreads + 1] = {};
            status = after_improvement(env, r, own.state, &task_before, &claimed, stops);
            if (claimed) {
                status = thr_env_stop_siblings(env, r->thread_count + 1, stops);
                root_task_queue_done(env, r->queue);
                return status;
            }
        }
        if (status == 0) follow_ups(env, r, own, type, param, task_before, own_after);
        root_task_queue_done(env, r->queue);
    }
    return status;
}

}  // namespace

int root_task_thread(zlmenv* env, void* arg) {
    auto* r = static_cast<root_thread_rec*>(arg);
    r->own_group = env->thread_ctx != nullptr ? env->thread_ctx->group : nullptr;
    own_copy own(env);
    int status = make_copy(env, r, &own);
    start_barrier(env, r);
    if (status == 0 && wait_for_go(r) > 0) status = thread_passes(env, r, own);
    clear_own_entry(env, r);
    r->final_status = status;
    return status;
}

}  // namespace zelmo
