#include "runtime/locks.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

std::int64_t thr_wait_clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

void word_wait(std::atomic<int>* word, int expected) {
    // Returns at once when the word no longer holds expected; may return
    // for nothing, so every caller looks again.
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void word_wake(std::atomic<int>* word) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool take_posted(thr_pair* pair) {
    int posted = kPairPosted;
    return pair->state.compare_exchange_strong(posted, kPairEmpty, std::memory_order_acquire,
                                               std::memory_order_relaxed);
}

// Blocks until the word is no longer parked; true when a post was taken.
// False when the word came back empty: another thread took the post that
// woke us, and the caller decides whether to look before blocking again.
bool park_until_posted(thr_pair* pair) {
    for (;;) {
        int s = pair->state.load(std::memory_order_acquire);
        if (s == kPairPosted) {
            if (take_posted(pair)) return true;
            continue;
        }
        if (s == kPairEmpty) {
            // Marking the word parked first is what makes a poster wake
            // us: one that came between our look and the mark fails the
            // exchange here and we see its post.
            if (!pair->state.compare_exchange_strong(s, kPairParked, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
                continue;
        }
        word_wait(&pair->state, kPairParked);
        s = pair->state.load(std::memory_order_acquire);
        if (s == kPairPosted) {
            if (take_posted(pair)) return true;
            continue;
        }
        if (s == kPairEmpty) return false;
    }
}

}  // namespace

int thr_pair_init(thr_pair* pair) {
    pair->state.store(kPairEmpty, std::memory_order_relaxed);
    return 0;
}

void thr_pair_destroy(thr_pair* pair) { pair->state.store(kPairEmpty, std::memory_order_relaxed); }

void thr_pair_post(thr_pair* pair) {
    if (pair->state.exchange(kPairPosted, std::memory_order_acq_rel) == kPairParked) word_wake(&pair->state);
}

void thr_pair_wait(thr_pair* pair) {
    if (take_posted(pair)) return;
    while (!park_until_posted(pair)) {
    }
}

bool thr_pair_spin(const thr_pair* pair, bool pause, std::int64_t look_ns) {
    auto posted = [pair] { return pair->state.load(std::memory_order_acquire) == kPairPosted; };
    if (posted()) return true;
    if (!pause) {
        for (int k = 0; k < kPairYieldLooks; ++k) {
            sched_yield();
            if (posted()) return true;
        }
        return false;
    }
    // The clock is read every 16 pauses: a pause is some tens of
    // nanoseconds, a read of the clock about as much.
    const std::int64_t start = thr_wait_clock_ns();
    const std::int64_t pause_until = start + kPairSpinNs;
    std::int64_t now = start;
    do {
        for (int k = 0; k < 16; ++k) {
            if (posted()) return true;
            thr_cpu_pause();
        }
        now = thr_wait_clock_ns();
    } while (now < pause_until);
    for (const std::int64_t until = start + look_ns; now < until; now = thr_wait_clock_ns()) {
        sched_yield();
        if (posted()) return true;
    }
    return posted();
}

std::int64_t thr_pair_wait_spin(thr_pair* pair, bool pause, std::int64_t look_ns) {
    if (take_posted(pair)) return 0;
    const std::int64_t start = thr_wait_clock_ns();
    for (;;) {
        thr_pair_spin(pair, pause, look_ns);
        if (take_posted(pair) || park_until_posted(pair)) return thr_wait_clock_ns() - start;
    }
}

int thr_pair_take(thr_pair* pair) {
    // A look first: the waiter is usually spinning on this line, and a
    // failed exchange would pull it over for nothing.
    if (pair->state.load(std::memory_order_relaxed) != kPairPosted) return 0;
    return take_posted(pair) ? 1 : 0;
}

void thr_pair_clear(thr_pair* pair) { thr_pair_take(pair); }

int thr_processors_allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int thr_rwlock_create(pthread_rwlock_t* lock) {
    return pthread_rwlock_init(lock, nullptr) == 0 ? 0 : ZLMERR_SYNCPRIM_CREATE;
}

int thr_rwlock_init(zlmenv* env, thr_rwlock* record) {
    record->guard = kRwlockSettingUp;
    int status = thr_rwlock_create(&record->lock);
    if (status == 0) {
        record->guard = kRwlockReady;
        record->root = env_root(env);
    }
    return status;
}

void thr_rwlock_destroy(thr_rwlock* record) {
    if (record->guard == kRwlockReady) pthread_rwlock_destroy(&record->lock);
    record->guard = kRwlockDestroyed;
}

void thr_rwlock_read(thr_rwlock* record) { pthread_rwlock_rdlock(&record->lock); }
void thr_rwlock_write(thr_rwlock* record) { pthread_rwlock_wrlock(&record->lock); }
void thr_rwlock_unlock(thr_rwlock* record) { pthread_rwlock_unlock(&record->lock); }

int thr_mutex_cond_init(thr_mutex_cond* pair) {
    if (pthread_mutex_init(&pair->mutex, nullptr) != 0) return ZLMERR_SYNCPRIM_CREATE;
    if (pthread_cond_init(&pair->cond, nullptr) != 0) {
        pthread_mutex_destroy(&pair->mutex);
        return ZLMERR_SYNCPRIM_CREATE;
    }
    return 0;
}

void thr_mutex_cond_destroy(thr_mutex_cond* pair) {
    pthread_cond_destroy(&pair->cond);
    pthread_mutex_destroy(&pair->mutex);
}

namespace {
// Some microseconds of pauses: longer than a running thread ever holds a
// queue lock.
constexpr int kSpinsBeforeYield = 1024;
}  // namespace

void thr_spin_lock(volatile int* word) {
    int* w = const_cast<int*>(word);
    for (;;) {
        // Only read while the word is held, so waiting does not keep pulling
        // the cache line away from the holder. A holder that lost its
        // processor (more threads than free cores) is not helped by
        // spinning: after a short spin the waiter gives its slice away. A
        // lock that only spun would leave such a holder waiting for the
        // scheduler while every waiter burns out its own slice, so one
        // preempted holder stalls all of them for a slice each.
        for (int spins = 0; __atomic_load_n(w, __ATOMIC_RELAXED) != 0; ++spins) {
            if (spins < kSpinsBeforeYield) {
                thr_cpu_pause();
            } else {
                sched_yield();
                spins = 0;
            }
        }
        int expected = 0;
        if (__atomic_compare_exchange_n(w, &expected, 1, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return;
    }
}

void thr_spin_unlock(volatile int* word) {
    __atomic_store_n(const_cast<int*>(word), 0, __ATOMIC_RELEASE);
}

namespace {
// Constructed on first use, never destroyed: a release at process exit
// may still take it.
std::recursive_mutex& state_registry() {
    static auto* m = new std::recursive_mutex;
    return *m;
}
}  // namespace

void thr_state_registry_lock() { state_registry().lock(); }
void thr_state_registry_unlock() { state_registry().unlock(); }

}  // namespace zelmo
