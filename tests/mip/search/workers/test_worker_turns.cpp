// The turns of several search workers: the order of the turns follows the
// workers' tick counts (ties to the smaller number) however the threads are
// timed, also while the others work outside the turn on counters that
// grow as they go; an idle worker resumes at max(own count, releaser's
// count + 1), and the search ends once every worker is idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "mip/search/workers/worker_turns.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using turn_log = std::vector<std::pair<int, std::uint64_t>>;

class WorkerTurns : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        api_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(api_);
    }
    void TearDown() override { ZLMcloseZELMO(&api_); }
    ZLMENVptr api_ = nullptr;
    zlmenv* env_ = nullptr;
};

// Two workers' turns, each on a tick counter of its own starting at 0.
struct two_clocked_turns {
    worker_turns t{};
    detclock clocks[2];
};

void start_two_clocked(zlmenv* env, two_clocked_turns* w) {
    ASSERT_EQ(turns_init(env, &w->t, 2), 0);
    for (int k = 0; k < 2; ++k) {
        w->clocks[k].count.store(0);
        w->clocks[k].shift = 0;
        turns_set_clock(&w->t, k, &w->clocks[k]);
    }
}

void jitter(std::mt19937* stream) {
    if ((*stream)() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds((*stream)() % 300));
}

// Each worker takes one turn per entry of its script and charges that much
// work during it; the log records who held each turn at which count.
// With clocked set, each worker's count lives on a tick counter the turns
// read, and the work of a turn is charged in small steps after leaving it,
// as a batch is, so that the workers overlap.
turn_log run_scripts(zlmenv* env, const std::vector<std::vector<std::uint64_t>>& scripts, unsigned seed,
                     bool clocked = false) {
    const int n = static_cast<int>(scripts.size());
    worker_turns t{};
    EXPECT_EQ(turns_init(env, &t, n), 0);
    std::vector<detclock> clocks(n);
    for (int k = 0; k < n; ++k) {
        clocks[k].count.store(0);
        clocks[k].shift = 0;
        if (clocked) turns_set_clock(&t, k, &clocks[k]);
    }
    turn_log log;
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k) {
        threads.emplace_back([&, k] {
            std::mt19937 stream(seed * 31 + static_cast<unsigned>(k));
            detclock* own = &clocks[k];
            for (std::size_t i = 0; i < scripts[k].size(); ++i) {
                jitter(&stream);
                turns_enter(&t, k, clk_count(own));
                log.emplace_back(k, clk_count(own));
                const std::uint64_t work = scripts[k][i];
                if (i + 1 == scripts[k].size()) {
                    clk_charge(own, work);
                    turns_done(&t, k);
                } else if (!clocked) {
                    clk_charge(own, work);
                    turns_leave(&t, k, clk_count(own));
                } else {
                    turns_leave(&t, k, clk_count(own));
                    for (std::uint64_t u = 0; u < work; ++u) {
                        clk_charge(own, 1);
                        if (u % 8 == 0) jitter(&stream);
                    }
                }
            }
            if (scripts[k].empty()) turns_never_started(&t, k);
        });
    }
    for (std::thread& th : threads) th.join();
    turns_free(env, &t);
    return log;
}

// The order the turns must come in: always the least (count, number).
turn_log expected_order(const std::vector<std::vector<std::uint64_t>>& scripts) {
    const int n = static_cast<int>(scripts.size());
    std::vector<std::uint64_t> count(n, 0);
    std::vector<std::size_t> step(n, 0);
    turn_log log;
    for (;;) {
        int best = -1;
        for (int k = 0; k < n; ++k)
            if (step[k] < scripts[k].size() && (best < 0 || count[k] < count[best])) best = k;
        if (best < 0) return log;
        log.emplace_back(best, count[best]);
        count[best] += scripts[best][step[best]++];
    }
}

TEST_F(WorkerTurns, TurnsFollowTheCountsWhateverTheTiming) {
    const std::vector<std::vector<std::uint64_t>> scripts = {
        {5, 40, 3, 3, 3, 60}, {20, 20, 20, 20}, {1, 1, 1, 100, 1}, {}, {7, 7, 7, 7, 7, 7, 7}};
    const turn_log want = expected_order(scripts);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(run_scripts(env_, scripts, seed), want);
    }
}

TEST_F(WorkerTurns, WorkersOutsideTheTurnCountingAlongKeepTheOrder) {
    const std::vector<std::vector<std::uint64_t>> scripts = {
        {5, 40, 3, 3, 3, 60}, {20, 20, 20, 20}, {1, 1, 1, 100, 1}, {}, {7, 7, 7, 7, 7, 7, 7}};
    const turn_log want = expected_order(scripts);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(run_scripts(env_, scripts, seed, true), want);
    }
}

// A worker whose counter has passed another's key no longer holds that one
// back: worker 0 takes its turn at 10 while worker 1, at 1000, is still out
// and waits for worker 0 before coming back. Without the counters this
// would wait for ever.
TEST_F(WorkerTurns, RunningWorkerPastTheKeyLetsTheTurnGo) {
    two_clocked_turns w;
    ASSERT_NO_FATAL_FAILURE(start_two_clocked(env_, &w));
    worker_turns& t = w.t;
    detclock* clocks = w.clocks;
    std::atomic<int> zero_done{0};
    std::thread w1([&] {
        turns_enter(&t, 1, 0);
        turns_leave(&t, 1, 0);
        clk_charge(&clocks[1], 1000);
        while (zero_done.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        turns_enter(&t, 1, clk_count(&clocks[1]));
        turns_done(&t, 1);
    });
    clk_charge(&clocks[0], 10);
    turns_enter(&t, 0, clk_count(&clocks[0]));
    zero_done.store(1);
    turns_done(&t, 0);
    w1.join();
    turns_free(env_, &t);
}

// The wait for the turn is told apart: worker 0 at key 10 behind worker 1,
// running outside at count 0, waits on that clock; behind worker 1 holding
// the turn (its count already past 10) it only queues, and none of that
// wait counts as waiting on a clock.
TEST_F(WorkerTurns, WaitBehindASlowerClockIsToldApartFromTheQueue) {
    constexpr auto kPause = std::chrono::milliseconds(20);
    for (const bool holding : {false, true}) {
        SCOPED_TRACE(holding ? "behind the holder" : "behind a running clock");
        two_clocked_turns w;
        ASSERT_NO_FATAL_FAILURE(start_two_clocked(env_, &w));
        worker_turns& t = w.t;
        detclock* clocks = w.clocks;
        clk_charge(&clocks[0], 10);
        if (holding) clk_charge(&clocks[1], 1000);
        std::atomic<int> entered{0};
        // Worker 0 must wait at least from its call until worker 1 lets it
        // go; on a loaded machine its call may come late in the pause, so
        // the bound is measured, not the pause itself.
        using steady = std::chrono::steady_clock;
        steady::time_point released;
        std::thread w1([&] {
            if (holding) {
                turns_enter(&t, 1, 0);
                entered.store(1);
                std::this_thread::sleep_for(kPause);
                released = steady::now();
                turns_leave(&t, 1, clk_count(&clocks[1]));
            } else {
                entered.store(1);
                std::this_thread::sleep_for(kPause);
                released = steady::now();
                clk_charge(&clocks[1], 1000);
            }
            turns_done(&t, 1);
        });
        while (entered.load() == 0) std::this_thread::yield();
        const steady::time_point called = steady::now();
        turns_enter(&t, 0, clk_count(&clocks[0]));
        turns_done(&t, 0);
        w1.join();
        const double held = std::chrono::duration<double>(released - called).count();
        // A millisecond's slack for the clock reads on either side.
        const double least = held - 1e-3;
        const double wait = t.wait_seconds[0], on_clock = t.clock_wait_seconds[0];
        EXPECT_GT(wait, 0.0);
        EXPECT_GE(wait, least);
        if (holding) {
            EXPECT_EQ(on_clock, 0.0);
        } else {
            EXPECT_GT(on_clock, 0.0);
            EXPECT_GE(on_clock, least);
            EXPECT_LE(on_clock, wait);
        }
        turns_free(env_, &t);
    }
}

TEST_F(WorkerTurns, IdleWorkerResumesAfterItsReleaserAndAllIdleEndsTheSearch) {
    std::vector<std::uint64_t> first_idle;
    std::vector<std::int64_t> first_waits;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        worker_turns t{};
        ASSERT_EQ(turns_init(env_, &t, 3), 0);
        std::mutex m;
        turn_log log;
        std::vector<int> finished_seen(3, 0);
        auto note = [&](int k, std::uint64_t c) {
            std::lock_guard<std::mutex> hold(m);
            log.emplace_back(k, c);
        };
        // Worker 0 works twice and releases one idle worker in its second
        // turn; workers 1 and 2 find nothing at first and go idle.
        std::thread w0([&] {
            std::mt19937 stream(seed);
            jitter(&stream);
            turns_enter(&t, 0, 0);
            note(0, 0);
            turns_leave(&t, 0, 100);
            jitter(&stream);
            turns_enter(&t, 0, 100);
            note(0, 100);
            turns_release(&t, 0, 150, 1);
            turns_leave(&t, 0, 150);
            jitter(&stream);
            turns_enter(&t, 0, 150);
            note(0, 150);
            // Nothing left for worker 0: idle until the search is over.
            turns_idle(&t, 0, 160);
            finished_seen[0] = turns_finishing(&t);
            turns_done(&t, 0);
        });
        auto idle_worker = [&](int k) {
            std::mt19937 stream(seed * 7 + static_cast<unsigned>(k));
            jitter(&stream);
            turns_enter(&t, k, 10);
            note(k, 10);
            const std::uint64_t resume = turns_idle(&t, k, 10);
            note(k, resume);
            finished_seen[k] = turns_finishing(&t);
            if (finished_seen[k] == 0) {
                // Released: one turn of work, then nothing again.
                turns_idle(&t, k, resume + 5);
                finished_seen[k] = turns_finishing(&t);
            }
            turns_done(&t, k);
        };
        std::thread w1(idle_worker, 1), w2(idle_worker, 2);
        w0.join();
        w1.join();
        w2.join();
        // The counters of the parked time in ticks: worker 2 parked from 10
        // to 157, worker 1 from 10 to 151 at least; the same at every seed.
        const std::vector<std::uint64_t> idle(t.idle_ticks, t.idle_ticks + 3);
        const std::vector<std::int64_t> waits(t.idle_waits, t.idle_waits + 3);
        turns_free(env_, &t);
        EXPECT_EQ(idle[2], 147u);
        EXPECT_GE(idle[1], 141u);
        EXPECT_GE(waits[1], 1);
        EXPECT_EQ(waits[2], 1);
        if (seed == 1) {
            first_idle = idle;
            first_waits = waits;
        }
        EXPECT_EQ(idle, first_idle);
        EXPECT_EQ(waits, first_waits);
        // Worker 1 (the smaller number) is released at 151, after worker 0's
        // turn at 150; when it goes idle again at 156 every worker is idle
        // and the search ends, waking worker 2 at 157, then worker 0.
        const turn_log want = {{0, 0}, {1, 10}, {2, 10}, {0, 100}, {0, 150}, {1, 151}, {2, 157}};
        EXPECT_EQ(log, want);
        EXPECT_EQ(finished_seen, (std::vector<int>{1, 1, 1}));
    }
}

}  // namespace
}  // namespace zelmo
