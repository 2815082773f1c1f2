// The turns of several search workers, by tick count and thread number.
#include "mip/search/worker_turns.hpp"

#include <algorithm>
#include <chrono>

#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Whether worker k may take the turn: nobody holds it, nobody still runs
// outside (its next request could come earlier) and k's key is the least
// of the waiting ones.
bool may_enter(const worker_turns* t, int k) {
    // Idle and done workers don't block anyone. With worker 0 waiting at key 50 and worker 1 at
    // key 40, worker 1 enters; if worker 2 were still running, neither could, whatever its key.
    for (int j = 0; j < t->count; ++j) {
        if (j == k) continue;
        const int s = t->state[j];
        if (s == kTurnHolding || s == kTurnRunning) return false;
        // Equal keys go to the lower number, so two waiting workers can never both pass.
        if (s == kTurnWaiting && (t->key[j] < t->key[k] || (t->key[j] == t->key[k] && j < k))) return false;
    }
    return true;
}

// Waits, with the mutex held, until k holds the turn.
void wait_for_turn(worker_turns* t, int k) {
    const auto start = std::chrono::steady_clock::now();
    while (!(t->state[k] == kTurnWaiting && may_enter(t, k))) pthread_cond_wait(&t->cond, &t->mutex);
    // Marked before the mutex is released again, so the next waiter to test may_enter already sees
    // a holder.
    t->state[k] = kTurnHolding;
    t->wait_seconds[k] += seconds_since(start);
}

// Moves an idle worker back into the order, with the mutex held. Its key becomes at least one past
// the waker's and never drops: for a waker at 100, a worker at 70 resumes at 101 and one at 130
// keeps 130. Since the state changes here, the worker counts as waiting even before its thread
// runs again.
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
    if (t->state == nullptr || t->key == nullptr || t->wait_seconds == nullptr) {
        turns_free(env, t);
        return ZLMERR_NO_MEMORY;
    }
    // Everyone starts as running, so the first turn is granted only once each worker has asked for
    // it or been marked done.
    std::fill(t->state, t->state + count, kTurnRunning);
    std::fill(t->key, t->key + count, 0);
    std::fill(t->wait_seconds, t->wait_seconds + count, 0.0);
    if (pthread_mutex_init(&t->mutex, nullptr) != 0) {
        turns_free(env, t);
        return ZLMERR_THREAD_FAILED;
    }
    if (pthread_cond_init(&t->cond, nullptr) != 0) {
        // Destroyed here because made is still 0, so turns_free leaves the mutex alone.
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
    t->count = 0;
}

void turns_enter(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    t->state[k] = kTurnWaiting;
    // This worker no longer counts as running, which may let another waiter with a smaller key in.
    pthread_cond_broadcast(&t->cond);
    wait_for_turn(t, k);
    pthread_mutex_unlock(&t->mutex);
}

// Gives up the turn but blocks the others' next turns until this worker waits, goes idle or is
// done.
void turns_leave(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    t->state[k] = kTurnRunning;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

// Called holding the turn. Returns the key to resume at: the caller's own when the search is over,
// otherwise the one set by wake.
std::uint64_t turns_idle(worker_turns* t, int k, std::uint64_t key) {
    pthread_mutex_lock(&t->mutex);
    t->key[k] = key;
    bool others_busy = false;
    for (int j = 0; j < t->count; ++j)
        if (j != k && t->state[j] != kTurnIdle && t->state[j] != kTurnDone) others_busy = true;
    // On this path the caller's state is untouched, so it still holds the turn on return.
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
    t->wait_seconds[k] += seconds_since(start);
    // Being woken only puts the worker back in the order; it must still win the turn by key.
    wait_for_turn(t, k);
    const std::uint64_t now = t->key[k];
    pthread_mutex_unlock(&t->mutex);
    return now;
}

// Wakes at most n idle workers, lowest numbers first: with 1, 3 and 4 idle and n = 2, workers 1
// and 3.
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
    // Only idle workers need waking; waiting ones get their turn in order and can then read the
    // flag.
    for (int j = 0; j < t->count; ++j)
        if (t->state[j] == kTurnIdle) wake(t, j, key);
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

void turns_done(worker_turns* t, int k) {
    pthread_mutex_lock(&t->mutex);
    t->state[k] = kTurnDone;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

// Left as running, a worker without a thread would keep all others from ever entering.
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
