// Thread-count rules, parallel-mode decision, processor detection and the
// spin lock and pair primitives.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "platform/cpu_info.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/locks.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kNoLimit = 2100000000;

struct count_case {
    const char* what;
    thr_count_inputs in;
    int kind;
    int threads;
    int mode;
};

// processors, limit, in team, idle, threads, mip, barrier, parallel mode, callbacks
TEST(ThreadCount, RulesTable) {
    const count_case cases[] = {
        {"8 cpus automatic general", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsGeneral, 8, 1},
        {"8 cpus automatic lp", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsLp, 8, 1},
        {"8 cpus automatic barrier", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsBarrier, 8, 1},
        {"8 cpus automatic mip", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsMip, 8, 1},
        {"64 cpus capped at 32", {64, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsLp, 32, 1},
        {"64 cpus general not capped", {64, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsGeneral, 64, 1},
        {"explicit 100 lp", {8, kNoLimit, 0, 0, 100, 0, 0, 0, 0}, kThreadsLp, 100, 1},
        {"explicit 100 general", {8, kNoLimit, 0, 0, 100, 0, 0, 0, 0}, kThreadsGeneral, 100, 1},
        {"mip with branch callback", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 1}, kThreadsMip, 1, -1},
        {"lp ignores mip callbacks", {8, kNoLimit, 0, 0, 0, 0, 0, 0, 1}, kThreadsLp, 8, 1},
        {"mip explicit beats callbacks", {8, kNoLimit, 0, 0, 0, 3, 0, 0, 1}, kThreadsMip, 3, 1},
        {"mip falls back to threads", {8, kNoLimit, 0, 0, 5, 0, 0, 0, 1}, kThreadsMip, 5, 1},
        {"barrier hidden parameter", {8, kNoLimit, 0, 0, 6, 0, 2, 0, 0}, kThreadsBarrier, 2, 1},
        {"team with 2 idle", {8, kNoLimit, 1, 2, 0, 0, 0, 0, 0}, kThreadsGeneral, 3, 1},
        {"team with 2 idle explicit", {8, kNoLimit, 1, 2, 16, 0, 0, 0, 0}, kThreadsLp, 3, 1},
        {"team with none idle", {8, kNoLimit, 1, 0, 0, 0, 0, 0, 0}, kThreadsLp, 1, -1},
        {"thread limit 2", {8, 2, 0, 0, 0, 0, 0, 0, 0}, kThreadsLp, 2, 1},
        {"opportunistic", {8, kNoLimit, 0, 0, 0, 0, 0, -1, 0}, kThreadsLp, 8, -1},
        {"deterministic asked", {8, kNoLimit, 0, 0, 0, 0, 0, 1, 0}, kThreadsLp, 8, 1},
        {"one processor", {1, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, kThreadsLp, 1, -1},
        {"unknown kind", {8, kNoLimit, 0, 0, 7, 7, 7, 0, 0}, 9, 1, -1},
    };
    for (const count_case& c : cases) {
        int mode = 99;
        EXPECT_EQ(thr_threads_rule(c.in, c.kind, &mode), c.threads) << c.what;
        EXPECT_EQ(mode, c.mode) << c.what;
    }
}

TEST(ThreadCount, ParallelModeTable) {
    struct mode_case {
        thr_count_inputs in;
        int deterministic;
    };
    const mode_case cases[] = {
        {{1, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, 0},   // one processor, automatic
        {{4, kNoLimit, 0, 0, 0, 0, 0, 0, 0}, 1},   // four processors, automatic
        {{4, kNoLimit, 0, 0, 0, 0, 0, -1, 0}, 0},  // opportunistic
        {{1, kNoLimit, 0, 0, 4, 0, 0, 0, 0}, 1},   // threads asked on one processor
        {{4, 1, 0, 0, 0, 0, 0, 0, 0}, 0},          // thread limit 1
        {{4, kNoLimit, 1, 0, 0, 0, 0, 0, 0}, 1},   // idle members do not matter
    };
    for (const mode_case& c : cases) EXPECT_EQ(thr_parallel_rule(c.in), c.deterministic);
}

TEST(ThreadCount, EnvironmentReadsItsParameters) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    int cores = 0;
    EXPECT_EQ(thr_numcores(env, &cores), 0);
    EXPECT_GE(cores, 1);
    EXPECT_EQ(cores, *thr_processor_count_ptr());
    int expect = cores < kAutoThreadCap ? cores : kAutoThreadCap;
    EXPECT_EQ(thr_max_threads(env), expect);
    ASSERT_EQ(param_set_int(env, 1067, 3), 0);
    EXPECT_EQ(thr_max_threads(env), 3);
    EXPECT_EQ(thr_parallel_mode(env), 1);
    ASSERT_EQ(param_set_int(env, 1109, -1), 0);
    EXPECT_EQ(thr_parallel_mode(env), 0);
    ASSERT_EQ(param_set_int(env, 1067, 0), 0);
    // A MIP callback makes the MIP kind single-threaded by default.
    lim_set_mip_control_callback(env, kCbBranch, reinterpret_cast<cb_any_fn>(&thr_cpu_pause), nullptr);
    EXPECT_EQ(thr_threads_for_task(env, kThreadsMip, nullptr), 1);
    EXPECT_EQ(thr_max_threads(nullptr), 0);
    EXPECT_EQ(thr_cpumask_apply("ff"), ZLMERR_UNSUPPORTED_OPERATION);
    env_close(&env);
}

TEST(CpuInfo, ProcessorsAndPackagesOfThisMachine) {
    EXPECT_GE(cpu_online_processors(), 1);
    EXPECT_GE(cpu_usable_processors(), 1);
    EXPECT_LE(cpu_usable_processors(), cpu_online_processors());
    EXPECT_GE(thr_package_count(), 1);
}

// A thread held to fewer processors (as taskset holds a process) counts
// only those: the automatic thread counts must not start more threads than
// the process may run.
TEST(CpuInfo, UsableProcessorsFollowTheAffinityMask) {
    int counted = -1, first = -1;
    std::thread t([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
            if (CPU_ISSET(c, &set)) first = c;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        counted = cpu_usable_processors();
    });
    t.join();
    if (first < 0 || counted < 0) GTEST_SKIP() << "the affinity mask cannot be changed here";
    EXPECT_EQ(counted, 1);
}

TEST(CpuInfo, PackagesOfAPreparedTopology) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("zelmo_cpu_" + std::to_string(::getpid()));
    const int ids[] = {0, 0, 1, 1, 3};
    for (int i = 0; i < 5; ++i) {
        fs::create_directories(root / ("cpu" + std::to_string(i)) / "topology");
        std::ofstream(root / ("cpu" + std::to_string(i)) / "topology" / "physical_package_id")
            << ids[i] << "\n";
    }
    fs::create_directories(root / "cpufreq");  // not a processor
    EXPECT_EQ(cpu_package_count_in(root.c_str()), 3);
    EXPECT_EQ(cpu_package_count_in((root / "missing").c_str()), 0);
    fs::remove_all(root);
}

TEST(Locks, PairCarriesOnePostedEvent) {
    thr_pair p;
    ASSERT_EQ(thr_pair_init(&p), 0);
    EXPECT_EQ(p.state.load(), kPairEmpty);
    thr_pair_post(&p);
    thr_pair_wait(&p);  // returns at once
    thr_pair_post(&p);
    thr_pair_post(&p);
    EXPECT_EQ(thr_pair_take(&p), 1);
    EXPECT_EQ(thr_pair_take(&p), 0);
    thr_pair_post(&p);
    thr_pair_clear(&p);
    EXPECT_EQ(thr_pair_take(&p), 0);
    thr_pair_destroy(&p);
    EXPECT_EQ(p.state.load(), kPairEmpty);
}

TEST(Locks, RwlockGuardWords) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    thr_rwlock lock;
    ASSERT_EQ(thr_rwlock_init(env, &lock), 0);
    EXPECT_EQ(lock.guard, kRwlockReady);
    EXPECT_EQ(lock.root, env);
    thr_rwlock_read(&lock);
    thr_rwlock_unlock(&lock);
    thr_rwlock_destroy(&lock);
    EXPECT_EQ(lock.guard, kRwlockDestroyed);
    thr_rwlock_destroy(&lock);  // harmless
    EXPECT_EQ(lock.guard, kRwlockDestroyed);
    thr_rwlock never_ready{};
    never_ready.guard = kRwlockSettingUp;
    thr_rwlock_destroy(&never_ready);
    EXPECT_EQ(never_ready.guard, kRwlockDestroyed);
    env_close(&env);
}

// Two threads on one free word: exactly one holds it at a time.
TEST(Locks, SpinLockExcludes) {
    volatile int word = 0;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EXPECT_EQ(ZLMEgeneric_lock(&word), 0);
            if (inside.fetch_add(1) != 0) overlap.store(1);
            ++counter;
            inside.fetch_sub(1);
            ZLMEgeneric_unlock(&word);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(ZLMEgeneric_lock(nullptr), ZLMERR_NULL_POINTER);
}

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

// More waiters than processors (here all on one): a holder that lost its
// processor is not helped by spinning, and waiters that only spun would
// share the processor with it slice for slice, so its 20 ms of work would
// take the holder and its eight waiters' slices, some 180 ms. Waiters that
// give their slice away after a short spin leave it nearly all of it.
TEST(Locks, SpinLockWaitersOnTheHoldersProcessorLetItFinish) {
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
    // The processor time the waiters took is what they kept from the
    // holder: spinning waiters share the processor with it slice for
    // slice, some eight times its work, while waiters that give their
    // slice away use a few milliseconds in all (2 ms beside ten other
    // programs). The holder's wall time also holds every other
    // program's slices: some 250 ms beside ten of them, however the
    // waiters wait.
    EXPECT_LT(waiters_cpu.load(), 2 * kWorkNs)
        << "the holder's " << kWorkNs / 1000000 << " ms of work took " << wall / 1000 << " us; the waiters used "
        << waiters_cpu.load() / 1000 << " us";
}

}  // namespace
}  // namespace zelmo
