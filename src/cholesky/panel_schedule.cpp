// The panel walks of the numeric factorization: the sequential walk, and
// the two thread bodies that share the task list on the thread team, one
// spinning on a source panel that is not done yet (blocking), the other
// putting its task back and taking another (resumable).
//
// Every task's work (the growth of the working threads' counters while
// they ran it) is charged to the caller's counter in task order, divided by
// the thread count, so the deterministic time of a factorization does not
// depend on which thread ran what or when.
#include <sched.h>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/dense_kernels.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

enum class panel_outcome { done, blocked, stop_walk };

inline int first_of(const std::int32_t* map, int j) { return map[j] < j ? map[j] : j; }

// Task states are written under the queue lock; the resumable scan peeks at
// them without it, so every access is atomic.
inline int task_state(const chol_thread_rec* rec, int k) {
    return __atomic_load_n(rec->task_state + k, __ATOMIC_RELAXED);
}
inline void set_task_state(chol_thread_rec* rec, int k, int v) {
    __atomic_store_n(rec->task_state + k, v, __ATOMIC_RELAXED);
}

constexpr int kIdleRoundsBeforeYield = 64;

inline int load_flag(const std::int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void store_flag(std::int32_t* flag, int v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }

// The task queue's lock: the spin lock when the lock bits ask for it.
class queue_lock {
public:
    explicit queue_lock(const chol_thread_rec* rec)
        : spin_((rec->lock_bits & kCholSpinFactor) ? rec->spin : nullptr), mutex_(rec->mutex) {
        if (spin_ != nullptr)
            thr_spin_lock(spin_);
        else
            pthread_mutex_lock(mutex_);
    }
    ~queue_lock() {
        if (spin_ != nullptr)
            thr_spin_unlock(spin_);
        else
            pthread_mutex_unlock(mutex_);
    }
    queue_lock(const queue_lock&) = delete;
    queue_lock& operator=(const queue_lock&) = delete;

private:
    volatile int* spin_;
    pthread_mutex_t* mutex_;
};

// Raw counts straight onto a counter (the task work is measured in them).
inline void add_counts(detclock* c, u64 counts) {
    c->count.store(c->count.load(std::memory_order_relaxed) + counts, std::memory_order_relaxed);
}

// Under the queue lock: charges the done tasks from next-to-charge on.
void charge_done_tasks(chol_thread_rec* rec) {
    std::int32_t& next = *rec->next_charge;
    while (next < rec->task_count && task_state(rec, next) == kTaskDone) {
        add_counts(rec->caller, static_cast<u64>(rec->task_work[next]) / static_cast<u64>(rec->run_threads));
        ++next;
    }
}

// The stop test of a panel. The team's run leaves the environment on the
// dummy counter, so the tick limit is tested against the counter the walk
// charges: each thread's own limit test follows its own work.
int stop_status(chol_thread_rec* rec, detclock* counter) {
    zlmenv* env = rec->env;
    if (env == nullptr) return 0;
    int st = lim_check_termination_frame(env, clk_dummy_counter(), env->limits);
    if (st == 0 && env->limits != nullptr && env->limits->tick_limit != kCountInfinite &&
        clk_count(counter) >= env->limits->tick_limit)
        st = ZLM_STAT_ABORT_DETTIME_LIM;
    return st;
}

// One panel: stop test, position map, assembly, updates, factorization.
// resume is NULL outside resumable mode; resumed says the panel was put
// back before (its assembly and the updates before its resume position
// are done).
panel_outcome process_panel(chol_thread_rec* rec, int s, detclock* counter, std::int64_t* resume,
                            bool resumed) {
    const int w = rec->panel_of[s] - s + 1;
    std::int32_t* done = rec->done;
    if (rec->status == 0) rec->status = stop_status(rec, counter);
    if (rec->status != 0) {
        if (done == nullptr) return panel_outcome::stop_walk;
        store_flag(done + s, kPanelFailed);
        return panel_outcome::done;
    }
    const std::int64_t r = rec->col_count[s];
    const int sn = first_of(rec->snode, s);
    const std::int32_t* rows = rec->col_rows[sn] + (s - sn);
    std::int32_t* map = rec->posmap;
    for (std::int64_t i = 0; i < r; ++i) map[rows[i]] = static_cast<std::int32_t>(i);
    double* storage = rec->values + rec->col_start[s];
    const std::int64_t size = chol_panel_storage(r, w);
    u64 units = resume != nullptr ? 0 : 12 + 2 * static_cast<u64>(r);
    if (!resumed) {
        std::memset(storage, 0, sizeof(double) * static_cast<std::size_t>(size));
        units += static_cast<u64>(size);
        chol_panel_assemble(rec, s, r, w, rows, rec->diag_ref != nullptr ? rec->diag_ref + s : nullptr,
                            rec->diag + s, storage, rec->dscratch, counter);
    }
    const int last = s + w - 1;
    std::int64_t from = rec->pull_start[s];
    if (resume != nullptr && resume[s] >= 0) from = resume[s];
    const std::int64_t to = rec->pull_start[s + 1];
    for (std::int64_t idx = from; idx < to; ++idx) {
        if (resume != nullptr) resume[s] = idx;
        const int t = rec->pull_src[idx];
        const std::int64_t p = rec->pull_pos[idx];
        const int c = rec->panel_of[t] - t + 1;
        const std::int64_t rc = rec->col_count[t];
        const int tn = first_of(rec->snode, t);
        const std::int32_t* trows = rec->col_rows[tn] + (t - tn);
        std::int64_t q = p;
        while (q < rc && trows[q] <= last) ++q;
        if (resume == nullptr) units += 2 * static_cast<u64>(q - p) + 9;
        if (done != nullptr) {
            int flag = load_flag(done + t);
            if (flag == kPanelPending && resume != nullptr) {
                clk_charge(counter, units);
                return panel_outcome::blocked;
            }
            while (flag == kPanelPending) {
                thr_cpu_pause();
                flag = load_flag(done + t);
            }
            if (flag == kPanelFailed) {
                store_flag(done + s, kPanelFailed);
                clk_charge(counter, units);
                return panel_outcome::done;
            }
        }
        const double* src = rec->values + rec->col_start[t] + chol_panel_entry(p, 0, c);
        chol_panel_update(rec->policy.kernel_choice, rc, c, trows, src, w, storage, rec->diag + t, p, q,
                          map, rec->iscratch, rec->dscratch, rec->bscratch, rec->option_bits, counter);
    }
    if (rec->policy.regularised)
        chol_panel_factor_reg(s, r, w, storage, rec->diag + s, rec->dscratch, rec->dscratch + w, rec,
                              counter);
    else
        chol_panel_factor(s, r, w, storage, rec->diag + s, rec->dscratch, rec->dscratch + w, rec,
                          counter);
    if (done != nullptr) store_flag(done + s, kPanelDone);
    clk_charge(counter, units);
    return panel_outcome::done;
}

}  // namespace

void chol_factor_panels(chol_thread_rec* rec, int a, int b, detclock* counter) {
    for (int s = a; s < b; s = rec->panel_of[s] + 1)
        if (process_panel(rec, s, counter, nullptr, false) == panel_outcome::stop_walk) return;
}

void chol_worker_blocking(thr_worker_ctx* ctx, void* arg) {
    auto* rec = static_cast<chol_thread_rec*>(arg);
    detclock* own = rec->own;
    int k = -1;
    u64 start = 0;
    bool charged_all = false;
    for (;;) {
        {
            queue_lock hold(rec);
            if (k >= 0) {
                rec->task_work[k] += static_cast<std::int64_t>(clk_count(own) - start);
                set_task_state(rec, k, kTaskDone);
                if (k == *rec->next_charge) charge_done_tasks(rec);
                charged_all = *rec->next_charge >= rec->task_count;
            }
            k = (*rec->next_task)++;
        }
        if (k >= rec->task_count) break;
        start = clk_count(own);
        for (int s = rec->task_first[k]; s < rec->task_end[k]; s = rec->panel_of[s] + 1)
            process_panel(rec, s, own, nullptr, false);
    }
    if (!charged_all) {
        queue_lock hold(rec);
        charge_done_tasks(rec);
    }
}

void chol_worker_resumable(thr_worker_ctx* ctx, void* arg) {
    auto* rec = static_cast<chol_thread_rec*>(arg);
    detclock* own = rec->own;
    const int count = rec->task_count;
    // Rounds in a row that found nothing to move on: past a few, the
    // thread gives its slice to the ones holding the work (with more
    // threads than free cores a poller would otherwise starve them).
    int idle = 0;
    for (;;) {
        bool moved = false;
        int i;
        {
            queue_lock hold(rec);
            i = *rec->next_task;
        }
        if (i >= count) break;
        for (int k = i; k < count; ++k) {
            // A look without the lock passes over the tasks others hold.
            if (task_state(rec, k) != kTaskFree) continue;
            int state;
            {
                queue_lock hold(rec);
                state = task_state(rec, k);
                if (state == kTaskFree) set_task_state(rec, k, kTaskTaken);
            }
            if (state != kTaskFree) continue;
            const int first = rec->task_first[k];
            const int end = rec->task_end[k];
            const bool resumed = rec->resume_panel[first] >= 0;
            if (!resumed) rec->resume_panel[first] = first;
            const int v = rec->resume_panel[first];
            const std::int64_t v_pos = rec->resume_pos[v];
            const u64 start = clk_count(own);
            bool blocked = false;
            bool progress = false;
            for (int s = v; s < end; s = rec->panel_of[s] + 1) {
                rec->resume_panel[first] = s;
                if (process_panel(rec, s, own, rec->resume_pos, resumed && s == v) ==
                    panel_outcome::blocked) {
                    blocked = true;
                    progress = !(resumed && s == v && rec->resume_pos[s] == v_pos);
                    break;
                }
            }
            queue_lock hold(rec);
            rec->task_work[k] += static_cast<std::int64_t>(clk_count(own) - start);
            if (blocked) {
                moved = moved || progress;
                set_task_state(rec, k, kTaskFree);
                // Stuck where it was taken up: try the next task rather
                // than the same one again.
                if (resumed && !progress) continue;
                break;
            }
            moved = true;
            set_task_state(rec, k, kTaskDone);
            while (*rec->next_task < count && task_state(rec, *rec->next_task) == kTaskDone)
                ++*rec->next_task;
            if (k == *rec->next_charge) charge_done_tasks(rec);
            break;
        }
        idle = moved ? 0 : idle + 1;
        if (idle > kIdleRoundsBeforeYield) {
            sched_yield();
            idle = 0;
        } else {
            thr_cpu_pause();
        }
    }
    queue_lock hold(rec);
    charge_done_tasks(rec);
}

}  // namespace zelmo
