#include "runtime/locks.hpp"

#include <mutex>
#include <sched.h>
#include <time.h>
#include <cstdlib>

#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

std::int64_t thr_wait_clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int thr_pair_init(thr_pair* pair) {
    pair->flags = 0;
    pair->hint.store(0, std::memory_order_relaxed);
    if (pthread_mutex_init(&pair->mutex, nullptr) != 0) return ZLMERR_SYNCPRIM_CREATE;
    pair->flags |= kPairMutexReady;
    if (pthread_cond_init(&pair->cond, nullptr) != 0) {
        pthread_mutex_destroy(&pair->mutex);
        pair->flags = 0;
        return ZLMERR_SYNCPRIM_CREATE;
    }
    pair->flags |= kPairCondReady;
    return 0;
}

void thr_pair_destroy(thr_pair* pair) {
    if (pair->flags & kPairCondReady) pthread_cond_destroy(&pair->cond);
    if (pair->flags & kPairMutexReady) pthread_mutex_destroy(&pair->mutex);
    pair->flags = 0;
}

void thr_pair_post(thr_pair* pair) {
    pthread_mutex_lock(&pair->mutex);
    pair->flags |= kPairPosted;
    pair->hint.store(1, std::memory_order_release);
    pthread_cond_signal(&pair->cond);
    pthread_mutex_unlock(&pair->mutex);
}

void thr_pair_wait(thr_pair* pair) {
    pthread_mutex_lock(&pair->mutex);
    while (!(pair->flags & kPairPosted)) pthread_cond_wait(&pair->cond, &pair->mutex);
    pair->flags &= ~kPairPosted;
    pair->hint.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&pair->mutex);
}

bool thr_pair_spin(const thr_pair* pair) {
    for (int k = 0; k < kPairSpinLooks; ++k) {
        if (pair->hint.load(std::memory_order_acquire) != 0) return true;
        thr_cpu_pause();
    }
    for (int k = 0; k < kPairYieldLooks; ++k) {
        if (pair->hint.load(std::memory_order_acquire) != 0) return true;
        sched_yield();
    }
    return pair->hint.load(std::memory_order_acquire) != 0;
}

void thr_pair_wait_spin(thr_pair* pair) {
    thr_pair_spin(pair);
    thr_pair_wait(pair);
}

int thr_pair_take(thr_pair* pair) {
    pthread_mutex_lock(&pair->mutex);
    int posted = (pair->flags & kPairPosted) != 0;
    pair->flags &= ~kPairPosted;
    pair->hint.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&pair->mutex);
    return posted;
}

void thr_pair_clear(thr_pair* pair) {
    pthread_mutex_lock(&pair->mutex);
    pair->flags &= ~kPairPosted;
    pair->hint.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&pair->mutex);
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
        // spinning: after a short spin the waiter gives its slice away.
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
