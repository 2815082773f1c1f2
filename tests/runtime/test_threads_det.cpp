// The determinism harness: members do randomly sized, tick-charged work with
// sleeps injected at random and meet in shared deterministic sections; over
// many runs the order of entries and every final count must be the same.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "runtime/limits.hpp"
#include "threads_test_support.hpp"

namespace zelmo {
namespace {

using thread_test::run_team;
using thread_test::test_allocator;
using thread_test::timing_noise;

// The count is read just after the section is entered, so it holds whatever adjustment the entry
// itself made to the member's counter.
struct entry {
    int number;
    std::uint64_t count;
    bool operator==(const entry&) const = default;
};

// Equality covers both vectors element by element, order included, so two runs match only if the
// sections were entered in the same sequence at the same counts.
struct outcome {
    std::vector<entry> entries;
    std::vector<std::uint64_t> finals;
    bool operator==(const outcome&) const = default;
};

// Shows where two runs part ways.
void PrintTo(const outcome& o, std::ostream* os) {
    *os << o.entries.size() << " entries, finals";
    for (std::uint64_t f : o.finals) *os << " " << f;
    *os << "; first entries";
    for (std::size_t i = 0; i < o.entries.size() && i < 12; ++i)
        *os << " (" << o.entries[i].number << "," << o.entries[i].count << ")";
}

std::string first_difference(const outcome& a, const outcome& b) {
    std::size_t n = std::min(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a.entries[i] == b.entries[i]))
            return "entry " + std::to_string(i) + ": (" + std::to_string(a.entries[i].number) + "," +
                   std::to_string(a.entries[i].count) + ") vs (" + std::to_string(b.entries[i].number) +
                   "," + std::to_string(b.entries[i].count) + ")";
    // Reached when the common prefix agrees. Equal sizes, such as 160 vs 160, mean that the runs
    // differ in their finals.
    return "sizes " + std::to_string(a.entries.size()) + " vs " + std::to_string(b.entries.size());
}

constexpr int kMembers = 4;
constexpr int kRounds = 40;

// One instance is shared by the whole team. The entries vector has no lock of its own and relies
// on the deterministic section; salt is atomic because members draw from it outside any section.
struct harness {
    outcome out;
    std::atomic<int> salt{0};
    int rounds = kRounds;
    int noise_percent = 30;
};

// The work sizes depend only on the member number, never on timing.
void member_task(thr_worker_ctx* c, void* arg) {
    auto* h = static_cast<harness*>(arg);
    // Work and noise use separate generators. This one is seeded by member number alone, so a
    // member charges the same sequence in every run however often it sleeps.
    std::mt19937 work(1234u + static_cast<unsigned>(c->number));
    // The salt part of the seed depends on which member gets here first, so the sleep pattern can
    // change between runs while the charged work can't.
    timing_noise noise(h->salt.fetch_add(1) + c->number);
    for (int r = 0; r < h->rounds; ++r) {
        clk_charge(c->current, 1 + work() % 20000);
        noise.maybe_sleep(h->noise_percent, 300);
        ASSERT_EQ(thr_det_enter(c, c->group), 0);
        // The push has to stay between enter and leave: the section keeps members from growing the
        // vector together, and its order is what the test compares.
        h->out.entries.push_back({c->number, thr_ctx_count(c)});
        clk_charge(c->current, 1 + work() % 50);
        thr_det_leave(c, c->group);
    }
}

void sync_root(thr_worker_ctx* c, void* arg) {
    auto* h = static_cast<harness*>(arg);
    thr_team_start_same(test_allocator(), c, thr_task{member_task, h}, kMembers, kGroupSync,
                        nullptr, 0, nullptr);
    // Only the root task runs this line, after the group's work, so a synchronous run records a
    // single final count.
    h->out.finals.push_back(thr_ctx_count(c));
}

outcome run_sync(const thr_wait_config& cfg, int noise_percent) {
    harness h;
    h.noise_percent = noise_percent;
    // A gtest ASSERT needs a function returning void; this one returns the outcome, so a failed
    // run is recorded and execution goes on.
    EXPECT_EQ(run_team(kMembers, true, sync_root, &h, cfg), 0);
    return h.out;
}

// Root work while an asynchronous group runs, a nested synchronous group
// inside one of its tasks, then the join.
struct nested_harness {
    outcome out;
    // Each group logs under its own section: one log per depth.
    outcome by_depth[3];
    std::atomic<int> salt{0};
};

// Counts parent links: a group without a parent gives 0, its child 1 and a grandchild 2. That is
// the deepest nesting by_depth has room for, so another level of groups needs a larger array.
int depth_of(const thr_group* g) {
    int d = 0;
    for (const thr_group* p = g->parent; p != nullptr; p = p->parent) ++d;
    return d;
}

void leaf_task(thr_worker_ctx* c, void* arg) {
    auto* h = static_cast<nested_harness*>(arg);
    std::mt19937 work(99u + static_cast<unsigned>(c->number));
    timing_noise noise(h->salt.fetch_add(1));
    for (int r = 0; r < 10; ++r) {
        clk_charge(c->current, 1 + work() % 5000);
        noise.maybe_sleep(30, 200);
        thr_det_enter(c, c->group);
        // Groups at different depths have different sections, which don't exclude each other. A
        // single shared log would be pushed to concurrently and its interleaving would follow real
        // time.
        h->by_depth[depth_of(c->group)].entries.push_back({c->number, thr_ctx_count(c)});
        thr_det_leave(c, c->group);
    }
}

void async_task(thr_worker_ctx* c, void* arg) {
    auto* h = static_cast<nested_harness*>(arg);
    clk_charge(c->current, 777);
    thr_team_start_same(test_allocator(), c, thr_task{leaf_task, h}, 2, kGroupSync, nullptr, 1,
                        nullptr);
    // No lock is needed for finals: the root pushes its own value only after joining this group,
    // which also fixes the order as this task's count, then the root's.
    h->out.finals.push_back(thr_ctx_count(c));
    leaf_task(c, h);
}

void nested_root(thr_worker_ctx* c, void* arg) {
    auto* h = static_cast<nested_harness*>(arg);
    thr_group* g = nullptr;
    ASSERT_EQ(thr_team_start(test_allocator(), c, thr_task{async_task, h}, 3, 0, nullptr, 0, &g),
              0);
    ASSERT_NE(g, nullptr);
    leaf_task(c, h);
    thr_team_join(test_allocator(), c, g);
    h->out.finals.push_back(thr_ctx_count(c));
    // The logs are merged after the join, when nobody appends to them any more, and in depth
    // order, so the combined list doesn't depend on how the groups overlapped in time.
    for (const outcome& d : h->by_depth)
        h->out.entries.insert(h->out.entries.end(), d.entries.begin(), d.entries.end());
}

class DetHarness : public ::testing::TestWithParam<thr_wait_config> {};

TEST_P(DetHarness, EntryOrderAndCountsRepeat) {
    const int runs = 12;
    outcome first = run_sync(GetParam(), 30);
    ASSERT_EQ(first.entries.size(), static_cast<std::size_t>(kMembers * kRounds));
    // Entries come in ascending (count, number) order.
    for (std::size_t i = 1; i < first.entries.size(); ++i) {
        const entry& a = first.entries[i - 1];
        const entry& b = first.entries[i];
        // Counts may tie, but then the member number must rise: (500,1) followed by (500,2)
        // passes, while (500,2) followed by (500,1) fails.
        EXPECT_TRUE(a.count < b.count || (a.count == b.count && a.number < b.number)) << i;
    }
    for (int r = 1; r < runs; ++r) {
        // Repeats 3, 6 and 9 use a noise percentage of 0 and the others 60, against 30 for the
        // reference run, so timing differs widely while the charged work stays the same.
        outcome again = run_sync(GetParam(), r % 3 == 0 ? 0 : 60);
        ASSERT_EQ(again, first) << "run " << r << ", " << first_difference(first, again);
    }
}

// The prefix registers these as WaitModes/DetHarness, which keeps them apart from the plain TEST
// cases that also use the name DetHarness.
INSTANTIATE_TEST_SUITE_P(WaitModes, DetHarness,
                         ::testing::Values(thr_wait_config{0, 0, 0},         // spin only
                                           thr_wait_config{5, 1000, 1000},   // block far behind
                                           thr_wait_config{2, 0, 500},       // sleep far behind
                                           kWaitDefault));

TEST(DetHarness, NestedAndAsynchronousGroupsRepeat) {
    nested_harness first;
    ASSERT_EQ(run_team(6, true, nested_root, &first, thr_wait_config{5, 2000, 2000}), 0);
    ASSERT_FALSE(first.out.entries.empty());
    for (int r = 0; r < 8; ++r) {
        nested_harness again;
        ASSERT_EQ(run_team(6, true, nested_root, &again, thr_wait_config{5, 2000, 2000}), 0);
        ASSERT_EQ(again.out, first.out) << "run " << r << ", " << first_difference(first.out, again.out);
    }
}

// In a plain (opportunistic) team the sections are mutexes: nested groups,
// joins and hand-overs still complete.
TEST(DetHarness, PlainTeamsComplete) {
    for (int r = 0; r < 5; ++r) {
        nested_harness h;
        ASSERT_EQ(run_team(6, false, nested_root, &h), 0);
        std::size_t total = 0;
        // Only the number of entries is checked, since their order in a plain team may follow real
        // time.
        for (const outcome& d : h.by_depth) total += d.entries.size();
        EXPECT_EQ(total, 10u * 4u);  // the root, two nested leaves, the async member
    }
}

// ---- the same through an environment and the optimizer entry

struct env_run {
    std::vector<entry> entries;
    // Holds two readings, one taken by the driver on the team and one after the team run has
    // returned. They are compared as exact doubles.
    std::vector<double> dettimes;
    int status = -1;
};

struct env_task_arg {
    env_run* run;
    int index;
    std::atomic<int>* salt;
};

int env_member(zlmenv* env, void* arg) {
    auto* a = static_cast<env_task_arg*>(arg);
    std::mt19937 work(555u + static_cast<unsigned>(a->index));
    timing_noise noise(a->salt->fetch_add(1));
    for (int r = 0; r < 25; ++r) {
        clk_charge_env(env, 1 + work() % 10000);
        noise.maybe_sleep(30, 200);
        thr_team_lock(env);
        a->run->entries.push_back({thr_worker_number(env), clk_count(clk_current(env))});
        thr_team_unlock(env);
    }
    return 0;
}

int env_driver(zlmenv* env, deferred_call* call) {
    // Reads the pointer stored directly behind the header, so in driver_call the run field must
    // stay immediately after head.
    auto* run = *reinterpret_cast<env_run**>(call + 1);
    // The salt, arguments and environment array live in this stack frame, so the group's tasks
    // must be finished before the function returns.
    std::atomic<int> salt{0};
    zlmenv* envs[kMembers] = {env};
    env_task_arg args[kMembers];
    void* argp[kMembers];
    int status = 0;
    // Slot 0 keeps the caller's own environment; only slots 1 to 3 are clones, and the freeing
    // loop below starts at 1 for the same reason.
    for (int i = 1; i < kMembers; ++i) {
        envs[i] = env_clone_for_thread(env, 0, &status);
        if (envs[i] == nullptr) return status;
    }
    for (int i = 0; i < kMembers; ++i) {
        args[i] = env_task_arg{run, i, &salt};
        argp[i] = &args[i];
    }
    status = thr_team_start_many(env, env_member, envs, argp, kMembers, 0, 1, nullptr);
    for (int i = 1; i < kMembers; ++i) env_free_child(env, &envs[i]);
    double t = 0;
    clk_get_dettime(env, &t);
    run->dettimes.push_back(t);
    return status;
}

struct driver_call {
    deferred_call head;
    env_run* run;
};

env_run run_through_env(zlmenv* env) {
    env_run run;
    driver_call call{{nullptr, 0}, &run};
    run.status = thr_run_on_team(env, &call.head, env_driver, kMembers, 1);
    double t = 0;
    clk_get_dettime(env, &t);
    run.dettimes.push_back(t);
    return run;
}

TEST(DetHarness, OptimizerEntryOnATeamRepeats) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    detclock* caller = env->ticks->current;
    env_run first = run_through_env(env);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.entries.size(), static_cast<std::size_t>(kMembers * 25));
    // The run must put back the caller's counter, clear the thread context and drop the busy
    // count, or later calls on this environment would start from a changed state.
    EXPECT_EQ(env->ticks->current, caller);
    EXPECT_EQ(env->thread_ctx, nullptr);
    EXPECT_EQ(env->busy_count, 0);
    for (int r = 0; r < 6; ++r) {
        // Each repeat opens a new environment because deterministic time carries on from earlier
        // work; reusing one would shift the readings.
        zlmenv* again_env = env_open(&status);
        ASSERT_NE(again_env, nullptr);
        env_run again = run_through_env(again_env);
        EXPECT_EQ(again.entries, first.entries) << "run " << r;
        EXPECT_EQ(again.dettimes, first.dettimes) << "run " << r;
        env_close(&again_env);
    }
    env_close(&env);
}

// One thread: the call runs on the caller under a fresh counter, and its
// work reaches the caller's counter scaled by the caller's shift; inside,
// the reported time goes on from the caller's.
TEST(DetHarness, SingleThreadRunChargesTheCaller) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    detclock* caller = env->ticks->current;
    caller->shift = 2;
    caller->count.store(std::uint64_t{3} << 20);
    struct probe {
        // The header comes first so that the body can cast the pointer it receives back to the
        // whole probe.
        deferred_call head{nullptr, 0};
        pthread_t thread{};
        double dettime = 0;
        detclock* counter = nullptr;
    } call;
    auto body = [](zlmenv* e, deferred_call* head) {
        auto* p = reinterpret_cast<probe*>(head);
        p->thread = pthread_self();
        p->counter = e->ticks->current;
        clk_charge_env(e, 10);
        clk_get_dettime(e, &p->dettime);
        // An arbitrary nonzero value, which shows that the body's result comes back unchanged.
        return 7;
    };
    EXPECT_EQ(thr_run_on_team(env, &call.head, body, 1, 1), 7);
    EXPECT_TRUE(pthread_equal(call.thread, pthread_self()));
    EXPECT_NE(call.counter, caller);
    EXPECT_EQ(env->ticks->current, caller);
    // The 10 ticks charged inside reach the caller shifted left by 2, so 3145728 becomes 3145768.
    EXPECT_EQ(clk_count(caller), (std::uint64_t{3} << 20) + 40u);
    // Inside the call the ticks are still unscaled: 3 units carried over from the caller plus 10
    // of the 1048576 ticks that make one unit.
    EXPECT_DOUBLE_EQ(call.dettime, 3.0 + 10.0 / 1048576.0);
    EXPECT_EQ(env->tick_offset, 0u);
    caller->shift = 0;
    env_close(&env);
}

}  // namespace
}  // namespace zelmo
