// The turns of several search workers, by tick count and thread number.
#include "mip/search/workers/worker_turns.hpp"

#include <algorithm>
#include <chrono>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool key_before(std::uint64_t a, int ka, std::uint64_t b, int kb) { return a < b || (a == b && ka < kb); }

// What holds worker k back from the turn.
enum class blocker { none, waiting, running };

// Nobody holds the turn, no waiting worker has a smaller key, and every
// worker running outside has counted past k's key (its next key is at
// least its count now), so none can ask before k any more.
blocker may_enter(const worker_turns* t, int k) {
    blocker b = blocker::none;
    for (int j = 0; j < t->count; ++j) {
        if (j == k) continue;
        const int s = t->state[j];
        if (s == kTurnHolding) return blocker::waiting;
        if (s == kTurnWaiting && key_before(t->key[j], j, t->key[k], k)) return blocker::waiting;
        if (s == kTurnRunning && (t->clocks[j] == nullptr || !key_before(t->key[k], k, clk_count(t->clocks[j]), j)))
            b = blocker::running;
    }
    return b;
}

// Some worker running outside has not counted past k's key, so k could not
// enter yet even with nobody ahead of it in the queue.
bool behind_a_clock(const worker_turns* t, int k) {
    for (int j = 0; j < t->count; ++j)
        if (j != k && t->state[j] == kTurnRunning &&
            (t->clocks[j] == nullptr || !key_before(t->key[k], k, clk_count(t->clocks[j]), j)))
            return true;
    return false;
}

// Waits, with the mutex held, until k holds the turn. A running worker
// gives no signal as its counter grows, so while one holds k back the wait
// looks again after a short pause. Each stretch of the wait counts as
// waiting on a clock when a running worker was behind k's key as it began.
void wait_for_turn(worker_turns* t, int k) {
    const auto start = std::chrono::steady_clock::now();
    auto stretch = start;
    bool behind = false;
    for (;;) {
        if (behind) t->clock_wait_seconds[k] += seconds_since(stretch);
        stretch = std::chrono::steady_clock::now();
        const blocker b = t->state[k] == kTurnWaiting ? may_enter(t, k) : blocker::waiting;
        if (b == blocker::none) break;
        behind = b == blocker::running || (t->state[k] == kTurnWaiting && behind_a_clock(t, k));
        if (b == blocker::waiting) {
            pthread_cond_wait(&t->cond, &t->mutex);
            continue;
        }
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 50000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
        pthread_cond_timedwait(&t->cond, &t->mutex, &until);
    }
    t->state[k] = kTurnHolding;
    t->wait_seconds[k] += seconds_since(start);
}

void wake(worker_turns* t, int j, std::uint64_t key) {
    t->key[j] = std::max(t->key[j], key + 1);
    t->state[j] = kTurnWaiting;
}

}  // namespace

int turns_init(zlmenv* env, worker_turns* t, int count) {
    *t = worker_turns{};
    t->count = count;
    t->state = mem_env_alloc_array<std::int32_t>(env, count);
    t->key = mem_env_alloc_array<std::uint64_t>(env, count);
    t->wait_seconds = mem_env_alloc_array<double>(env, count);
    t->clock_wait_seconds = mem_env_alloc_array<double>(env, count);
    t->clocks = mem_env_alloc_array<const detclock*>(env, count);
    t->idle_seconds = mem_env_alloc_array<double>(env, count);
    t->idle_ticks = mem_env_alloc_array<std::uint64_t>(env, count);
    t->idle_waits = mem_env_alloc_array<std::int64_t>(env, count);
    if (t->state == nullptr || t->key == nullptr || t->wait_seconds == nullptr || t->clock_wait_seconds == nullptr ||
        t->clocks == nullptr ||
        t->idle_seconds == nullptr || t->idle_ticks == nullptr || t->idle_waits == nullptr) {
        turns_free(env, t);
        return ZLMERR_NO_MEMORY;
    }
    std::fill(t->state, t->state + count, kTurnRunning);
    std::fill(t->key, t->key + count, 0);
    std::fill(t->wait_seconds, t->wait_seconds + count, 0.0);
    std::fill(t->clock_wait_seconds, t->clock_wait_seconds + count, 0.0);
    std::fill(t->clocks, t->clocks + count, nullptr);
    std::fill(t->idle_seconds, t->idle_seconds + count, 0.0);
    std::fill(t->idle_ticks, t->idle_ticks + count, 0);
    std::fill(t->idle_waits, t->idle_waits + count, 0);
    if (pthread_mutex_init(&t->mutex, nullptr) != 0) {
        turns_free(env, t);
        return ZLMERR_THREAD_FAILED;
    }
    if (pthread_cond_init(&t->cond, nullptr) != 0) {
        pthread_mutex_destroy(&t->mutex);
        turns_free(env, t);
        return ZLMERR_THREAD_FAILED;
    }
    t->made = 1;
    return 0;
}

void turns_free(zlmenv* env, worker_turns* t) {
    if (t->made != 0) {
        pthread_mutex_destroy(&t->mutex);
        pthread_cond_destroy(&t->cond);
        t->made = 0;
    }
    mem_free_env(env, &t->state);
    mem_free_env(env, &t->key);
    mem_free_env(env, &t->wait_seconds);
    mem_free_env(env, &t->clock_wait_seconds);
    mem_free_env(env, &t->clocks);
    mem_free_env(env, &t->idle_seconds);
    mem_free_env(env, &t->idle_ticks);
    mem_free_env(env, &t->idle_waits);
    t->count = 0;
}

void turns_set_clock(worker_turns* t, int k, const detclock* clock) {
    pthread_mutex_lock(&t->mutex);
    t->clocks[k] = clock;
    pthread_mutex_unlock(&t->mutex);
}

void turns_enter(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    t->state[k] = kTurnWaiting;
    pthread_cond_broadcast(&t->cond);
    wait_for_turn(t, k);
    pthread_mutex_unlock(&t->mutex);
}

void turns_leave(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    t->state[k] = kTurnRunning;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

std::uint64_t turns_idle(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    bool others_busy = false;
    for (int j = 0; j < t->count; ++j)
        if (j != k && t->state[j] != kTurnIdle && t->state[j] != kTurnDone) others_busy = true;
    if (!others_busy || t->finishing != 0) {
        // Nobody can bring new nodes: the search is over.
        t->finishing = 1;
        for (int j = 0; j < t->count; ++j)
            if (t->state[j] == kTurnIdle) wake(t, j, key);
        pthread_cond_broadcast(&t->cond);
        pthread_mutex_unlock(&t->mutex);
        return key;
    }
    t->state[k] = kTurnIdle;
    pthread_cond_broadcast(&t->cond);
    const auto start = std::chrono::steady_clock::now();
    while (t->state[k] == kTurnIdle) pthread_cond_wait(&t->cond, &t->mutex);
    const double parked = seconds_since(start);
    t->wait_seconds[k] += parked;
    t->idle_seconds[k] += parked;
    ++t->idle_waits[k];
    wait_for_turn(t, k);
    const std::uint64_t now = t->key[k];
    if (now > key) t->idle_ticks[k] += now - key;
    pthread_mutex_unlock(&t->mutex);
    return now;
}

void turns_release(worker_turns* t, int k, std::uint64_t key, std::int64_t n) {
    pthread_mutex_lock(&t->mutex);
    for (int j = 0; j < t->count && n > 0; ++j) {
        if (j == k || t->state[j] != kTurnIdle) continue;
        wake(t, j, key);
        --n;
    }
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

void turns_finish(worker_turns* t, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->finishing = 1;
    for (int j = 0; j < t->count; ++j)
        if (t->state[j] == kTurnIdle) wake(t, j, key);
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

void turns_hold_others(worker_turns* t, int k) {
    pthread_mutex_lock(&t->mutex);
    // A running worker comes back through turns_enter, which wakes this
    // wait; nobody else leaves the running state while k holds the turn.
    for (;;) {
        bool running = false;
        for (int j = 0; j < t->count; ++j)
            if (j != k && t->state[j] == kTurnRunning) running = true;
        if (!running) break;
        pthread_cond_wait(&t->cond, &t->mutex);
    }
    pthread_mutex_unlock(&t->mutex);
}

void turns_done(worker_turns* t, int k) {
    pthread_mutex_lock(&t->mutex);
    t->state[k] = kTurnDone;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

void turns_never_started(worker_turns* t, int k) { turns_done(t, k); }

int turns_finishing(worker_turns* t) {
    pthread_mutex_lock(&t->mutex);
    const int f = t->finishing;
    pthread_mutex_unlock(&t->mutex);
    return f;
}

int turns_idle_count(worker_turns* t) {
    pthread_mutex_lock(&t->mutex);
    int n = 0;
    for (int j = 0; j < t->count; ++j)
        if (t->state[j] == kTurnIdle) ++n;
    pthread_mutex_unlock(&t->mutex);
    return n;
}

}  // namespace zelmo
