// Limit frames and the termination check.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/arena.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/limits.hpp"
#include "runtime/det_order.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Opens a fresh environment for each test, so counters, flags and frames do not carry over. If the
// ASSERT in SetUp fails, gtest skips the test body.
class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { env_close(&env); }
    zlmenv* env = nullptr;
};

TEST_F(Limits, DefaultFrameHasNoLimits) {
    ASSERT_NE(env->limits, nullptr);
    EXPECT_EQ(env->limits->deadline, kNoLimit);
    EXPECT_EQ(env->limits->tick_limit, kCountInfinite);
    EXPECT_EQ(lim_time_budget(env), kNoLimit);
    // A missing tick limit is stored as kCountInfinite but reported as kNoLimit, so callers need
    // one test for both budgets.
    EXPECT_EQ(lim_ticks_budget(env), kNoLimit);
    EXPECT_EQ(lim_check_termination(env), 0);
}

TEST_F(Limits, FramesNestAndOnlyTighten) {
    ASSERT_EQ(lim_push_frame_limits(env, 100.0, 10.0), 0);
    limit_frame outer;
    // Keeps the outer values for comparison, since env->limits refers to the inner frame after the
    // next push.
    lim_save_frame(env, &outer);
    EXPECT_DOUBLE_EQ(lim_time_budget(env), 100.0);
    EXPECT_DOUBLE_EQ(lim_ticks_budget(env), 10.0);
    // A looser inner limit keeps the inherited deadline and tick limit.
    ASSERT_EQ(lim_push_frame_limits(env, 1000.0, 1000.0), 0);
    EXPECT_EQ(env->limits->deadline, outer.deadline);
    EXPECT_EQ(env->limits->tick_limit, outer.tick_limit);
    // A tighter one replaces them.
    lim_tighten_deadline(env, 1.0, 2.0);
    EXPECT_LT(env->limits->deadline, outer.deadline);
    EXPECT_EQ(env->limits->tick_limit, env->limits->tick_start + 2 * 1048576u);
    // A mark of 0 makes the next check read the clock. With the old mark, the tighter deadline
    // could go unnoticed until the count reached it.
    EXPECT_EQ(env->limits->next_check, 0u);
    // Ending less than 1e-10 s earlier is not tighter.
    double d = env->limits->deadline;
    lim_tighten_deadline(env, d - env->limits->start_time - 5e-11, kNoLimit);
    EXPECT_EQ(env->limits->deadline, d);
    // Reset may loosen a frame, which tightening cannot do.
    lim_reset_limits(env, kNoLimit, kNoLimit);
    EXPECT_EQ(env->limits->deadline, kNoLimit);
    EXPECT_EQ(env->limits->tick_limit, kCountInfinite);
    // Two pushes need two pops; the second returns to the default frame.
    lim_pop_frame(env);
    lim_pop_frame(env);
    EXPECT_EQ(env->limits->deadline, kNoLimit);
}

TEST_F(Limits, TickLimitThatWouldOverflowIsIgnored) {
    // Adding one tick, 1048576 counts, would run past kCountInfinite, so the frame is left without
    // a tick limit instead of with a wrapped one.
    clk_current(env)->count.store(kCountInfinite - 10);
    ASSERT_EQ(lim_push_frame_limits(env, kNoLimit, 1.0), 0);
    EXPECT_EQ(env->limits->tick_limit, kCountInfinite);
    lim_pop_frame(env);
    clk_current(env)->count.store(0);
}

// A run moved onto a counter that starts again near zero (a team's) finds
// its frames' tick limit where it fell on the starter's counter, measures a
// tightened limit from the frame's true start, and a limit already passed
// stays passed; the move back restores the starter's counts.
TEST_F(Limits, FramesFollowAMoveOntoAnotherCounter) {
    constexpr std::uint64_t kTick = 1048576u;
    clk_current(env)->count.store(2 * kTick);
    ASSERT_EQ(lim_push_frame_limits(env, kNoLimit, 10.0), 0);
    ASSERT_EQ(env->limits->tick_limit, 12 * kTick);
    // Three ticks of the frame spent on the starter's counter, then the
    // team's counter reading 0 stands for the starter's 5.
    clk_current(env)->count.store(5 * kTick);
    // Counts shift down by 5 ticks, so the limit goes from 12 to 7. The start would be 2 - 5 = -3,
    // which an unsigned count cannot hold; the 3 ticks already used must still be reported.
    lim_move_counts(env, 5 * kTick, 0);
    clk_current(env)->count.store(0);
    EXPECT_EQ(env->limits->tick_limit, 7 * kTick);
    EXPECT_EQ(lim_ticks_used(env), 3 * kTick);
    EXPECT_DOUBLE_EQ(lim_ticks_budget(env), 10.0);
    // Measured from the true start at -3, 8 ticks end at 5. Measured from 0 they would wrongly end
    // at 8.
    lim_tighten_deadline(env, kNoLimit, 8.0);
    EXPECT_EQ(env->limits->tick_limit, 5 * kTick);
    // One count below the limit still passes, and the limit itself stops.
    clk_current(env)->count.store(5 * kTick - 1);
    EXPECT_EQ(lim_check_tick_limit(env), 0);
    clk_current(env)->count.store(5 * kTick);
    EXPECT_EQ(lim_check_tick_limit(env), ZLM_STAT_ABORT_DETTIME_LIM);
    // Moving up by 5 turns the tightened limit into 10 and the start back into 2, the same 8 ticks
    // on the starter's scale.
    lim_move_counts(env, 0, 5 * kTick);
    EXPECT_EQ(env->limits->tick_limit, 10 * kTick);
    EXPECT_EQ(env->limits->tick_start, 2 * kTick);
    EXPECT_EQ(env->limits->start_below, 0u);
    // Moved further down than the limit lies: it has passed.
    lim_move_counts(env, 20 * kTick, 0);
    clk_current(env)->count.store(0);
    EXPECT_EQ(lim_check_tick_limit(env), ZLM_STAT_ABORT_DETTIME_LIM);
    lim_move_counts(env, 0, 20 * kTick);
    lim_pop_frame(env);
    clk_current(env)->count.store(0);
}

// The check stops exactly when the count reaches the limit.
TEST_F(Limits, TickLimitStopsAtTheExactCount) {
    ASSERT_EQ(lim_push_frame_limits(env, kNoLimit, 1.0), 0);
    std::uint64_t start = env->limits->tick_start;
    std::uint64_t steps = 0;
    int st;
    // The check comes before the charge, so the loop ends at the first count that reaches the
    // limit. 64 divides 1048576, which makes that count exact after 16384 steps.
    while ((st = lim_check_termination(env)) == 0) {
        clk_charge_env(env, 64);
        ++steps;
    }
    EXPECT_EQ(st, ZLM_STAT_ABORT_DETTIME_LIM);
    EXPECT_EQ(clk_count(clk_current(env)), start + 1048576u);
    EXPECT_EQ(steps, 1048576u / 64);
    EXPECT_EQ(lim_check_tick_limit(env), ZLM_STAT_ABORT_DETTIME_LIM);
    EXPECT_EQ(lim_ticks_used(env), 1048576u);
    lim_pop_frame(env);
}

TEST_F(Limits, TimeLimitZeroStopsAtTheFirstClockReading) {
    ASSERT_EQ(lim_push_frame_limits(env, 0.0, kNoLimit), 0);
    EXPECT_EQ(env->limits->deadline, env->limits->start_time);
    // Sleeping 2 ms puts the clock clearly past a deadline that equals the start time.
    timespec ts{0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    EXPECT_EQ(lim_check_termination(env), ZLM_STAT_ABORT_TIME_LIM);
    lim_pop_frame(env);
}

// The clock is read only once the count passes the next-check mark.
TEST_F(Limits, CheckReadsTheClockByTheNextCheckCount) {
    ASSERT_EQ(lim_push_frame_limits(env, 3600.0, kNoLimit), 0);
    limit_frame* f = env->limits;
    // No interval measured yet: the step is 0 and every check reads.
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_EQ(f->next_check, clk_count(clk_current(env)));
    // Work and elapsed time are both needed before a counting rate can be measured; the 1 ms sleep
    // supplies the time.
    clk_charge_env(env, 1000000);
    timespec ts{0, 1000 * 1000};
    nanosleep(&ts, nullptr);
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_GT(f->measured_count, 0u);
    std::uint64_t mark = f->next_check;
    EXPECT_GT(mark, clk_count(clk_current(env)));
    // The step is capped at 1000000000 counts, so a high measured rate cannot put off the next
    // clock reading without bound.
    EXPECT_LE(mark - clk_count(clk_current(env)), 1000000000u);
    double last = f->last_reading;
    // One more count stays below the mark, and the unchanged last_reading shows that the clock was
    // left alone.
    clk_charge_env(env, 1);
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_EQ(f->last_reading, last);  // below the mark: no clock reading
    lim_pop_frame(env);
}

TEST_F(Limits, FailedPushIsAbsorbedByTheEnclosingFrame) {
    limit_frame* before = env->limits;
    // The arena is reset first, and then the first allocation made by the push is set to fail.
    mem_arena_reset(env, env->arena);
    mem_fault_inject_after(1);
    EXPECT_EQ(lim_push_frame(env), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(env->limits, before);
    // The failed push is counted in reentry, and the matching pop takes that count back instead of
    // removing the frame. Callers can therefore pop after a push whether or not it succeeded.
    EXPECT_EQ(before->reentry, 1);
    lim_pop_frame(env);
    EXPECT_EQ(env->limits, before);
    EXPECT_EQ(before->reentry, 0);
}

TEST_F(Limits, UserStopComesFirstAndParentsCount) {
    // Both limits are already exhausted, so the order of the checks shows: user stop first, then
    // the tick limit, then the time limit.
    ASSERT_EQ(lim_push_frame_limits(env, 0.0, 0.0), 0);
    volatile int flag = 1;
    ASSERT_EQ(lim_set_terminate(env, &flag), 0);
    EXPECT_EQ(lim_check_termination(env), ZLM_STAT_ABORT_USER);
    flag = 0;
    EXPECT_EQ(lim_check_termination(env), ZLM_STAT_ABORT_DETTIME_LIM);
    lim_pop_frame(env);
    EXPECT_EQ(lim_check_termination(env), 0);

    int status = 0;
    zlmenv* child = env_clone_for_thread(env, 0, &status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(lim_check_termination(child), 0);
    flag = 1;
    // The flag was set on the parent, yet a check on the child reports it.
    EXPECT_EQ(lim_check_termination(child), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(lim_check_termination_frame(child, clk_current(child), child->limits),
              ZLM_STAT_ABORT_USER);
    flag = 0;
    volatile int async_flag = 1;
    // This flag is installed after the clone was made, so the child must look it up through its
    // parent and not in a copy taken at cloning.
    ASSERT_EQ(lim_set_async_terminate(env, &async_flag), 0);
    EXPECT_EQ(lim_check_termination(child), ZLM_STAT_ABORT_USER);
    // The environment keeps pointers to these locals and outlives the test body, so they are
    // cleared before the flags go out of scope.
    ASSERT_EQ(lim_set_async_terminate(env, nullptr), 0);
    ASSERT_EQ(lim_set_terminate(env, nullptr), 0);
    env_free_child(env, &child);
    EXPECT_EQ(lim_set_terminate(nullptr, &flag), ZLMERR_NO_ENVIRONMENT);
}

// The terminate function is called with the handle; the pause callback only
// on the master with a current problem, and at most once up the chain.
TEST_F(Limits, TerminateFunctionAndPauseCallback) {
    // The callbacks are lambdas without captures, as a function pointer requires, so their state
    // travels through the handle.
    struct calls {
        int terminate = 0;
        int pause = 0;
        long long ticks = -1;
        int answer = 0;
    } seen;
    lim_set_terminate_func(
        env,
        [](ZLMCENVptr, void* h) {
            auto* s = static_cast<calls*>(h);
            ++s->terminate;
            return s->answer;
        },
        &seen);
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_EQ(seen.terminate, 1);
    lim_set_pause_callback(
        env,
        [](ZLMCENVptr, ZLMLPptr*, ZLMLONG ticks, void* h) {
            auto* s = static_cast<calls*>(h);
            ++s->pause;
            s->ticks = ticks;
            return 0;
        },
        &seen);
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_EQ(seen.pause, 0);  // no current problem
    int problem = 0;
    // The pause callback needs a current problem; the address of a local is enough, because the
    // callback here does not use it.
    env->current_problem_1 = &problem;
    clk_charge_env(env, 5);
    EXPECT_EQ(lim_check_termination(env), 0);
    EXPECT_EQ(seen.pause, 1);
    EXPECT_EQ(seen.ticks, static_cast<long long>(clk_count(clk_current(env))));
    // A nonzero answer from the terminate function is reported as a user abort.
    seen.answer = 1;
    EXPECT_EQ(lim_check_termination(env), ZLM_STAT_ABORT_USER);
    // Both the problem pointer and the handle refer to locals, so they are removed before the
    // fixture closes the environment.
    env->current_problem_1 = nullptr;
    lim_set_terminate_func(env, nullptr, nullptr);
    lim_set_pause_callback(env, nullptr, nullptr);
}

TEST(LimitStatus, Classifiers) {
    for (int code : {11, 33, 107, 108, 1123, 1712}) EXPECT_EQ(lim_is_time_limit_status(code), 1);
    for (int code : {25, 39, 131, 132, 1124, 1715}) EXPECT_EQ(lim_is_dettime_limit_status(code), 1);
    EXPECT_EQ(lim_is_time_limit_status(25), 0);
    EXPECT_EQ(lim_is_dettime_limit_status(11), 0);
    EXPECT_EQ(lim_limit_status_for_mip(11), 108);
    EXPECT_EQ(lim_limit_status_for_mip(25), 132);
    EXPECT_EQ(lim_limit_status_for_mip(13), 114);
    // A code without a counterpart comes back unchanged.
    EXPECT_EQ(lim_limit_status_for_mip(12), 12);
}

// ---- stopping a running task from another thread

struct stop_call {
    deferred_call head;
    std::atomic<int> started{0};
    std::atomic<int> stopped_members{0};
};

int checking_member(zlmenv* env, void* arg) {
    auto* call = static_cast<stop_call*>(arg);
    // Counted before the loop, so that the setter can tell when this member is about to check. No
    // limit is set, and the loop ends by the flag.
    call->started.fetch_add(1);
    int st;
    while ((st = lim_check_termination(env)) == 0) clk_charge_env(env, 100);
    if (st == ZLM_STAT_ABORT_USER) call->stopped_members.fetch_add(1);
    return st;
}

int stop_driver(zlmenv* env, deferred_call* head) {
    auto* call = reinterpret_cast<stop_call*>(head);
    // The idle workers plus the calling thread, 3 with the team started below.
    const int n = thr_team_idle_workers(env) + 1;
    std::vector<zlmenv*> envs(static_cast<std::size_t>(n), env);
    std::vector<void*> args(static_cast<std::size_t>(n), call);
    int status = 0;
    // Index 0 keeps the caller's own environment, and the other members get a clone each. The
    // clearing loop below skips index 0 for the same reason.
    for (int i = 1; i < n; ++i) envs[static_cast<std::size_t>(i)] = env_clone_for_thread(env, 0, &status);
    status = thr_team_start_many(env, checking_member, envs.data(), args.data(), n, 0, 1, nullptr);
    for (int i = 1; i < n; ++i) env_free_child(env, &envs[static_cast<std::size_t>(i)]);
    return status;
}

TEST_F(Limits, TerminateFlagSetFromAnotherThreadStopsATeam) {
    volatile int flag = 0;
    ASSERT_EQ(lim_set_terminate(env, &flag), 0);
    stop_call call{{nullptr, 0}};
    // Waits until all three members have started, so the flag stops running work. The 3 must match
    // the team size passed to thr_run_on_team; with fewer members this wait would not end.
    std::thread setter([&] {
        while (call.started.load() < 3) std::this_thread::yield();
        __atomic_store_n(const_cast<int*>(&flag), 1, __ATOMIC_RELAXED);
    });
    int status = thr_run_on_team(env, &call.head, stop_driver, 3, 1);
    setter.join();
    // The members return the abort code, but the run itself reports 0, so stopped_members is what
    // shows that all of them saw the flag.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(call.stopped_members.load(), 3);
    lim_set_terminate(env, nullptr);
}

// A worker whose group was stopped sees 9034 from the check, ahead of its
// tick limit; the starter's own checks go on.
struct group_stop_call {
    deferred_call head;
    std::atomic<int> running{0};
    int worker_status = -1;
    int root_status = -1;
};

int stopped_worker(zlmenv* env, void* arg) {
    auto* call = static_cast<group_stop_call*>(arg);
    // The worker's own frame has no limits, so the loop can end by the stop, and the tick limit
    // set later goes with this frame.
    lim_push_frame_limits(env, kNoLimit, kNoLimit);
    call->running.store(1);
    while (lim_check_termination(env) == 0) clk_charge_env(env, 10);
    // With the tick limit run out as well, the stop still comes first.
    lim_set_tick_limit(env, 0);
    // The code is passed back through call, since the task itself returns 0.
    call->worker_status = lim_check_termination(env);
    lim_pop_frame(env);
    return 0;
}

int group_stop_driver(zlmenv* env, deferred_call* head) {
    auto* call = reinterpret_cast<group_stop_call*>(head);
    int status = 0;
    zlmenv* child = env_clone_for_thread(env, 0, &status);
    if (child == nullptr) return status;
    thr_group* g = nullptr;
    status = thr_team_start_tasks(env, stopped_worker, child, call, 1, 0, 0, &g);
    if (status == 0) {
        while (!call->running.load()) std::this_thread::yield();
        thr_env_stop_groups(env, 1, &g);
        // Taken after the stop and before the join: stopping the group must not stop the thread
        // that started it.
        call->root_status = lim_check_termination(env);
        // The worker uses child and writes worker_status until it finishes, so the join has to
        // come before the clone is freed.
        thr_team_join_group(env, g);
    }
    env_free_child(env, &child);
    return status;
}

TEST_F(Limits, StoppedGroupGivesTheInternalCode) {
    group_stop_call call{{nullptr, 0}};
    // Two threads are enough here, the starter and one worker.
    EXPECT_EQ(thr_run_on_team(env, &call.head, group_stop_driver, 2, 1), 0);
    EXPECT_EQ(call.worker_status, kErrStopped);
    EXPECT_EQ(call.root_status, 0);
}

}  // namespace
}  // namespace zelmo
