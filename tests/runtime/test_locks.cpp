// The spin lock of the callers: exclusion, and what its waiters do with a
// processor that the holder needs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/locks.hpp"

namespace zelmo {
namespace {

std::int64_t clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Pins the calling thread to one processor and puts its mask back at the end.
class pinned_to_one {
public:
    explicit pinned_to_one(int cpu) {
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ok_ = ok_ && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~pinned_to_one() { sched_setaffinity(0, sizeof saved_, &saved_); }
    pinned_to_one(const pinned_to_one&) = delete;
    pinned_to_one& operator=(const pinned_to_one&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_{};
    bool ok_ = false;
};

int first_allowed_cpu() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int k = 0; k < CPU_SETSIZE; ++k)
        if (CPU_ISSET(k, &set)) return k;
    return -1;
}

TEST(SpinLock, KeepsItsHoldersApart) {
    volatile int word = 0;
    std::int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                thr_spin_lock(&word);
                ++counter;
                thr_spin_unlock(&word);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000);
    EXPECT_EQ(word, 0);
}

// More waiters than processors (here all on one): a holder that lost its
// processor is not helped by spinning, and waiters that only spun would
// share the processor with it slice for slice, so its 20 ms of work would
// take the holder and its eight waiters' slices, some 180 ms. Waiters that
// give their slice away after a short spin leave it nearly all of it.
TEST(SpinLock, WaitersOnTheHoldersProcessorLetItFinish) {
    const int cpu = first_allowed_cpu();
    ASSERT_GE(cpu, 0);
    constexpr int kWaiters = 8;
    constexpr std::int64_t kWorkNs = 20000000;
    volatile int word = 0;
    std::atomic<int> started{0};
    std::atomic<std::int64_t> waiters_cpu{0};
    std::int64_t wall = 0;
    {
        pinned_to_one pin(cpu);
        ASSERT_TRUE(pin.ok());
        thr_spin_lock(&word);
        std::vector<std::thread> waiters;
        for (int t = 0; t < kWaiters; ++t)
            waiters.emplace_back([&] {
                pinned_to_one own(cpu);
                const std::int64_t cpu0 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
                started.fetch_add(1, std::memory_order_acq_rel);
                thr_spin_lock(&word);
                thr_spin_unlock(&word);
                waiters_cpu.fetch_add(clock_ns(CLOCK_THREAD_CPUTIME_ID) - cpu0, std::memory_order_relaxed);
            });
        // Every waiter is at the lock before the holder's work starts.
        while (started.load(std::memory_order_acquire) < kWaiters) sched_yield();
        const std::int64_t wall0 = clock_ns(CLOCK_MONOTONIC);
        const std::int64_t until = clock_ns(CLOCK_THREAD_CPUTIME_ID) + kWorkNs;
        while (clock_ns(CLOCK_THREAD_CPUTIME_ID) < until) {
        }
        wall = clock_ns(CLOCK_MONOTONIC) - wall0;
        thr_spin_unlock(&word);
        for (auto& t : waiters) t.join();
    }
    // Three times the work leaves room for other programs on the processor;
    // spinning waiters take about nine.
    EXPECT_LT(wall, 3 * kWorkNs) << "the holder's " << kWorkNs / 1000000 << " ms of work took " << wall / 1000
                                 << " us; the waiters used " << waiters_cpu.load() / 1000 << " us";
}

}  // namespace
}  // namespace zelmo
