// The turns of several search workers on the shared search state. A worker
// touches the master state only while it holds the turn, and the turn goes
// to the waiting worker with the smallest (tick count, thread) key once no
// worker running outside could still ask with a smaller key: a running
// worker's tick counter only grows, so once it has passed the waiting key
// it cannot come before. The order of the turns depends on the work each
// worker counted, never on timing, while the workers' batches overlap. An
// idle worker drops out of the order until a worker holding the turn
// releases it with fresh nodes; it then resumes at max(own count,
// releaser's count + 1).
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;

// A worker's place in the turns.
inline constexpr int kTurnRunning = 0;  // outside the section, working or starting
inline constexpr int kTurnWaiting = 1;  // asked for the turn with its key
inline constexpr int kTurnHolding = 2;
inline constexpr int kTurnIdle = 3;     // no work: out of the order
inline constexpr int kTurnDone = 4;

struct worker_turns {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::int32_t count;
    std::int32_t made;       // the mutex and the condition exist
    std::int32_t finishing;  // the search is over: every worker hands back and leaves
    std::int32_t* state;
    std::uint64_t* key;
    double* wait_seconds;  // per worker: time spent waiting for the turn
    // Per worker: of that, the time some worker running outside had not yet
    // counted past the waiting worker's key, directly or behind another
    // waiting worker: the turns waiting on a slower worker's clock, apart
    // from the queue of turns held.
    double* clock_wait_seconds;
    // Per worker: of that, the time parked without work, the ticks its
    // counter jumped on waking (work the worker could have done) and the
    // number of times it parked.
    double* idle_seconds;
    std::uint64_t* idle_ticks;
    std::int64_t* idle_waits;
    // Per worker: the tick counter its key is read from (NULL: unknown, so a
    // running worker holds every other back).
    const detclock** clocks;
};

// 0, 1001 without memory or 1234 when the mutex or the condition cannot be
// made. Every worker starts as running, so the first turn waits for all.
int turns_init(zlmenv* env, worker_turns* t, int count);
void turns_free(zlmenv* env, worker_turns* t);
// Worker k's keys are counts of clock from now on (set before it starts).
void turns_set_clock(worker_turns* t, int k, const detclock* clock);

// Waits for the turn of worker k at tick count key; returns holding it.
void turns_enter(worker_turns* t, int k, std::uint64_t key);
// Gives the turn up; key is the worker's count now.
void turns_leave(worker_turns* t, int k, std::uint64_t key);
// Called holding the turn by a worker without work: the worker parks until
// released or until the search is over, and returns holding the turn
// again. When every other worker is idle or done already, the search is
// over at once. Returns the worker's key after the wait.
std::uint64_t turns_idle(worker_turns* t, int k, std::uint64_t key);
// Called holding the turn: up to n idle workers (smallest numbers first)
// wait for the turn at max(their count, key + 1).
void turns_release(worker_turns* t, int k, std::uint64_t key, std::int64_t n);
// Called holding the turn: the search is over; idle workers are woken to
// hand back and leave.
void turns_finish(worker_turns* t, std::uint64_t key);
// Called holding the turn: waits until no other worker runs outside, each
// asking for the turn, parked or done. Their batches, fixed in their own
// turns, have ended then and nothing they do depends on timing any more:
// a caller that stops the search here (a distributed worker's job paused at
// its budget) finds it where every run finds it.
void turns_hold_others(worker_turns* t, int k);
// Called holding the turn: worker k leaves the order for good.
void turns_done(worker_turns* t, int k);
// A worker that never started counts as done (called without the turn).
void turns_never_started(worker_turns* t, int k);
// 1 once the search is over.
int turns_finishing(worker_turns* t);
// Number of idle workers (read holding the turn).
int turns_idle_count(worker_turns* t);

}  // namespace zelmo
