// The elimination of a supernodal pass on the thread team. Every supernode
// is one task; threads take tasks in order under the queue mutex, wait on
// the state bytes of the supernodes a task depends on, and leave the state
// byte set once the supernode is factored (1) or failed (2). The factor is
// the one of the calling thread's walk: updates are applied in updaters
// order and delayed columns are merged in source order on every thread.
//
// Time: each thread charges its own counter; a finished task's work goes,
// divided by the thread count, onto the caller's counter in task order under
// the mutex, so the ticks of a pass depend on the thread count only.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr std::uint8_t kStatePending = 0;
constexpr std::uint8_t kStateDone = 1;
constexpr std::uint8_t kStateFailed = 2;

// Spins on a busy machine give the processor away now and then, so that a
// thread waiting for a supernode does not starve the one factoring it.
constexpr int kSpinsBeforeYield = 64;

thread_local detclock* t_pass_counter = nullptr;

// The team thread's counter for the duration of a worker.
class pass_counter_scope {
public:
    explicit pass_counter_scope(detclock* c) : saved_(t_pass_counter) { t_pass_counter = c; }
    ~pass_counter_scope() { t_pass_counter = saved_; }
    pass_counter_scope(const pass_counter_scope&) = delete;
    pass_counter_scope& operator=(const pass_counter_scope&) = delete;

private:
    detclock* saved_;
};

class queue_lock {
public:
    explicit queue_lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~queue_lock() { pthread_mutex_unlock(m_); }
    queue_lock(const queue_lock&) = delete;
    queue_lock& operator=(const queue_lock&) = delete;

private:
    pthread_mutex_t* m_;
};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::uint8_t state_of(ldl_supernodal* sn, std::int32_t k) {
    return std::atomic_ref<std::uint8_t>(sn->snode_state[k]).load(std::memory_order_acquire);
}

// Everything written while factoring k is visible to whoever sees its state.
void set_state(ldl_supernodal* sn, std::int32_t k, std::uint8_t v) {
    std::atomic_ref<std::uint8_t>(sn->snode_state[k]).store(v, std::memory_order_release);
}

std::uint8_t wait_for(ldl_supernodal* sn, std::int32_t d) {
    int spins = 0;
    for (;;) {
        const std::uint8_t v = state_of(sn, d);
        if (v != kStatePending) return v;
        cpu_pause();
        if (++spins == kSpinsBeforeYield) {
            spins = 0;
            sched_yield();
        }
    }
}

bool stop_raised(const ldl_thread_slot* slot) {
    return std::atomic_ref<std::int32_t>(*slot->stop_flag).load(std::memory_order_relaxed) != 0;
}

void raise_stop(ldl_thread_slot* slot) {
    std::atomic_ref<std::int32_t>(*slot->stop_flag).store(1, std::memory_order_relaxed);
}

// Raw counts straight onto a counter (task work is measured in them).
void add_counts(detclock* c, u64 counts) {
    c->count.store(c->count.load(std::memory_order_relaxed) + counts, std::memory_order_relaxed);
}

// Under the mutex: the finished tasks from the cursor on, in task order.
void charge_done_tasks(ldl_thread_slot* slot) {
    const ldl_supernodal* sn = slot->owner;
    std::int32_t& cursor = *slot->account_cursor;
    const auto threads = static_cast<u64>(sn->threads);
    while (cursor < sn->task_count && slot->task_done[cursor] != 0) {
        add_counts(slot->shared_counter, slot->task_work[cursor] / threads);
        ++cursor;
    }
}

// The stop test of one supernode. The calling thread (0) polls the
// caller's callbacks as the walk of one thread does; the others test the
// flags and the time limit only. The tick limit is held against the
// thread's own counter, which the team's run leaves the work on.
int stop_status(zlmenv* env, const ldl_thread_slot* slot) {
    int st = slot->thread_no == 0 ? lim_check_termination(env)
                                  : lim_check_termination_frame(env, clk_dummy_counter(), env->limits);
    if (st == 0 && env->limits != nullptr && env->limits->tick_limit != kCountInfinite &&
        clk_count(slot->counter) >= env->limits->tick_limit)
        st = ZLM_STAT_ABORT_DETTIME_LIM;
    return st;
}

// Outcome of one supernode: 0 factored, a status when it failed on its own,
// or kCascade when a supernode it depends on failed.
constexpr int kCascade = -1;

int factor_one(zlmenv* env, ldl_thread_slot* slot, std::int32_t k) {
    ldl_supernodal* sn = slot->owner;
    ldl_snode* s = sn->snodes[k];
    const std::int32_t thread = slot->thread_no;
    const std::int32_t n = sn->n;
    std::int32_t* pivot_map = slot->scratch;
    std::int32_t* offdiag_map = slot->scratch + n;
    std::int32_t* lists = slot->scratch + 2 * static_cast<std::int64_t>(n);
    if (int rc = qpbar_snode_assemble(env, sn, k, sn->perm, pivot_map, thread); rc != 0) return rc;
    const ldl_int_list* ups = s->updaters;
    const ldl_int_list* deps = s->updaters2;
    if (deps != nullptr && (deps->count > 0 || ups->count > 0)) {
        u64 looked = 0;
        int rc = 0;
        if (s->ncols > 0 && ups->count > 0) {
            for (std::int32_t i = 0; i < s->ncols; ++i) pivot_map[s->cols[i]] = i;
            for (std::int32_t m = 0; m < s->nrows - s->ncols; ++m) offdiag_map[s->offdiag[m]] = s->ncols + m;
            for (std::int32_t t = 0; t < ups->count && rc == 0; ++t) {
                const std::int32_t d = ups->items[t];
                ++looked;
                if (wait_for(sn, d) == kStateFailed) {
                    rc = kCascade;
                    break;
                }
                const ldl_snode* ds = sn->snodes[d];
                if (ds->ncols > 0)
                    rc = qpbar_snode_update(env, sn, ds, s, lists, pivot_map, offdiag_map, &slot->empty_updates,
                                            thread);
            }
            for (std::int32_t i = 0; i < s->ncols; ++i) pivot_map[s->cols[i]] = -1;
            for (std::int32_t m = 0; m < s->nrows - s->ncols; ++m) offdiag_map[s->offdiag[m]] = -1;
            clk_charge(slot->counter, 4 * static_cast<u64>(s->nrows) + 2 * looked + 2);
        }
        // The children that hand columns in must be done before the merge
        // reads their chains; they are all in the dependency list, which
        // only grows, while the updaters may have been rebuilt without one.
        u64 looked2 = 0;
        for (std::int32_t t = 0; t < deps->count && rc == 0; ++t) {
            ++looked2;
            if (wait_for(sn, deps->items[t]) == kStateFailed) rc = kCascade;
        }
        clk_charge(slot->counter, looked2);
        if (rc != 0) return rc;
    }
    return qpbar_snode_factor(env, s, k, sn, thread, &slot->delayed, sn->pivot_tol, &slot->static_pivots);
}

void worker_entry(thr_worker_ctx*, void* arg) { qpbar_sn_factor_worker(static_cast<ldl_thread_slot*>(arg)); }

}  // namespace

detclock* qpbar_ldl_ticks(const zlmenv* env) {
    return t_pass_counter != nullptr ? t_pass_counter : clk_current(env);
}

int qpbar_sn_factor_worker(ldl_thread_slot* slot) {
    ldl_supernodal* sn = slot->owner;
    zlmenv* env = sn->env;
    const pass_counter_scope scope(slot->counter);
    std::int32_t finished = -1;
    u64 start = 0;
    for (;;) {
        std::int32_t task = 0;
        {
            const queue_lock lock(sn->queue_mutex);
            if (finished >= 0) {
                slot->task_work[finished] = clk_count(slot->counter) - start;
                slot->task_done[finished] = 1;
                charge_done_tasks(slot);
            }
            task = sn->next_task;
            if (task < sn->task_count) ++sn->next_task;
        }
        if (task >= sn->task_count) break;
        start = clk_count(slot->counter);
        const std::int32_t first = sn->task_first[task], end = sn->task_end[task];
        for (std::int32_t k = first; k < end; ++k) {
            if (slot->status == 0 && !stop_raised(slot)) {
                const int st = stop_status(env, slot);
                if (st != 0) {
                    slot->status = st;
                    raise_stop(slot);
                }
            }
            if (slot->status != 0 || stop_raised(slot)) {
                // What is left of the task fails; its waiters fail in turn.
                for (std::int32_t j = k; j < end; ++j) set_state(sn, j, kStateFailed);
                break;
            }
            const int rc = factor_one(env, slot, k);
            if (rc != 0 && rc != kCascade) {
                slot->status = rc;
                raise_stop(slot);
            }
            set_state(sn, k, rc == 0 ? kStateDone : kStateFailed);
        }
        clk_charge(slot->counter, static_cast<u64>(end));
        finished = task;
    }
    const queue_lock lock(sn->queue_mutex);
    if (finished >= 0) {
        slot->task_work[finished] = clk_count(slot->counter) - start;
        slot->task_done[finished] = 1;
    }
    charge_done_tasks(slot);
    return slot->status;
}

int qpbar_ldl_group_tasks(zlmenv* env, ldl_supernodal* sn) {
    const std::int32_t ns = sn->nsuper;
    sn->task_count = ns;
    for (std::int32_t k = 0; k < ns; ++k) {
        sn->task_first[k] = k;
        sn->task_end[k] = k + 1;
    }
    if (sn->threads == 1 || ns == 0) return 0;
    env_array<u64> work(env, ns);
    if (work.p == nullptr) return ZLMERR_NO_MEMORY;
    // A supernode's work is about its eliminations (c r^2) and its assembly.
    u64 total = 0;
    for (std::int32_t k = 0; k < ns; ++k) {
        const ldl_snode* s = sn->snodes[k];
        const auto c = static_cast<u64>(s->ncols), r = static_cast<u64>(s->nrows);
        work[k] = c * r * r + c * r + 1;
        total += work[k];
    }
    // Runs of consecutive supernodes go to one task until their work
    // reaches a grain small against one thread's share: handing a chain of
    // small fronts from thread to thread through the state bytes costs
    // more than their work. Any run is safe to give one thread, since a
    // supernode waits only for earlier ones, which are in its own run (and
    // done by then) or in tasks claimed before it.
    // A whole pass below team_min_work is one task, which the calling
    // thread runs without starting the team: the start costs more than it.
    const u64 grain = total <= sn->team_min_work ? total : total / (8 * static_cast<u64>(sn->threads));
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < ns;) {
        std::int32_t end = k + 1;
        u64 sum = work[k];
        while (end < ns && sum + work[end] <= grain) sum += work[end++];
        sn->task_first[count] = k;
        sn->task_end[count] = end;
        ++count;
        k = end;
    }
    sn->task_count = count;
    clk_charge(clk_current(env), 5 * static_cast<u64>(ns) + 1);
    return 0;
}

int qpbar_sn_factor_threaded(zlmenv* env, ldl_supernodal* sn) {
    const std::int32_t threads = sn->threads;
    const std::int64_t n = sn->n;
    if (n > 0 && 4 * n > INT64_MAX / threads) return ZLMERR_NO_MEMORY;
    env_array<std::int32_t> scratch(env, 4 * n * threads);
    env_array<u64> task_work(env, sn->task_count);
    env_array<std::int32_t> task_done(env, sn->task_count);
    if (scratch.p == nullptr || task_work.p == nullptr || task_done.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(sn->snode_state, 0, static_cast<std::size_t>(sn->nsuper));
    for (std::int32_t t = 0; t < sn->task_count; ++t) {
        task_work[t] = 0;
        task_done[t] = 0;
    }
    std::int32_t cursor = 0;
    std::int32_t stop = 0;
    detclock* shared = clk_current(env);
    for (std::int32_t t = 0; t < threads; ++t) {
        if (int rc = qpbar_workbuf_reset(env, &sn->work_buffers[t]); rc != 0) return rc;
        ldl_thread_slot& slot = sn->slots[t];
        slot.counter->count.store(clk_count(shared), std::memory_order_relaxed);
        slot.shared_counter = shared;
        slot.scratch = scratch.p + 4 * n * t;
        for (std::int64_t i = 0; i < 2 * n; ++i) slot.scratch[i] = -1;
        slot.status = 0;
        slot.empty_updates = 0;
        slot.delayed = 0;
        slot.static_pivots = 0;
        slot.task_done = task_done.p;
        slot.task_work = task_work.p;
        slot.account_cursor = &cursor;
        slot.stop_flag = &stop;
        sn->tasks[t].fn = worker_entry;
        sn->tasks[t].arg = &slot;
    }
    clk_charge(shared, 2 * static_cast<u64>(n) * static_cast<u64>(threads) + static_cast<u64>(sn->task_count) + 1);
    sn->next_task = 0;
    const int st = thr_team_run_untimed(env, sn->tasks, threads);
    for (std::int32_t t = 0; t < threads; ++t) {
        sn->slots[t].shared_counter = nullptr;
        sn->slots[t].scratch = nullptr;
        sn->slots[t].task_done = nullptr;
        sn->slots[t].task_work = nullptr;
        sn->slots[t].account_cursor = nullptr;
        sn->slots[t].stop_flag = nullptr;
    }
    if (st == kErrNotEnoughThreads || st == kErrContextBusy) {
        // No team, or its members are taken by an enclosing parallel task:
        // nothing ran. The walk of the calling thread gives the same
        // factor; passing the team's code on would end the barrier with an
        // internal error.
        return qpbar_sn_factor_sequential(env, sn);
    }
    if (st != 0) return st;
    for (; cursor < sn->task_count && task_done[cursor] != 0; ++cursor)
        add_counts(shared, task_work[cursor] / static_cast<u64>(threads));
    for (std::int32_t t = 0; t < threads; ++t)
        if (sn->slots[t].status != 0) return sn->slots[t].status;
    for (std::int32_t t = 0; t < threads; ++t) {
        sn->empty_updates += sn->slots[t].empty_updates;
        sn->delayed += sn->slots[t].delayed;
        sn->static_pivots += sn->slots[t].static_pivots;
    }
    return 0;
}

}  // namespace zelmo
