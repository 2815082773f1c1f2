// Clocks, the clock choice and the timers.
#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Clock selection, raw clock readings and the timers that add up seconds and ticks over several
// runs are checked here. The first tests pass numbers straight to the clock functions and need no
// environment. The timer tests charge work to an environment, where 1 << 20 units make one tick,
// so ticks can be compared exactly while measured seconds only get lower bounds. A timer counts
// between start or resume and stop, and what is charged in between stops is left out.
TEST(Clock, ChoiceTable) {
    struct choice {
        int type, threads, usable, cpu;
    };
    const choice cases[] = {
        {2, 1, 1, 0},  // default: wall clock whatever the threads
        {2, 0, 4, 0},
        {1, 0, 4, 1},  // CPU time asked
        {0, 1, 4, 1},  // automatic with one thread
        {0, 0, 1, 1},  // automatic on one usable processor
        {0, 0, 4, 0},  // automatic on four
        {0, 2, 4, 0},
    };
    // Types 1 and 2 decide alone. Type 0 picks CPU time for one thread, and with threads at 0 it
    // goes by the usable processors: 1 gives CPU time, 4 gives wall time.
    for (const choice& c : cases)
        EXPECT_EQ(clk_cpu_clock_rule(c.type, c.threads, c.usable), c.cpu)
            << c.type << " " << c.threads << " " << c.usable;
}

TEST(Clock, WallSinceNeverNegative) {
    // A start 1000 seconds ahead would give a negative span, which is cut to 0.
    EXPECT_EQ(clk_wall_since(clk_wall_seconds() + 1000.0), 0.0);
    EXPECT_GE(clk_wall_since(clk_wall_seconds() - 1.0), 1.0);
    EXPECT_EQ(clk_interval(0, 1.0, 2.0), 0.0);
    // With 1 as first argument the plain difference 1 - 2 is returned; with 0 it is cut to 0.
    EXPECT_EQ(clk_interval(1, 1.0, 2.0), -1.0);
    EXPECT_GE(clk_cpu_seconds(), 0.0);
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { env_close(&env); }
    zlmenv* env = nullptr;
};

TEST_F(Timers, ClockTypeParameterFollowsAtOnce) {
    EXPECT_EQ(clk_use_cpu_clock(env), 0);
    ASSERT_EQ(param_set_int(env, 1006, 1), 0);
    EXPECT_EQ(clk_use_cpu_clock(env), 1);
    ASSERT_EQ(param_set_int(env, 1006, 0), 0);
    // Type 0 alone leaves the choice open; this second parameter settles it for CPU time.
    ASSERT_EQ(param_set_int(env, 1067, 1), 0);
    EXPECT_EQ(clk_use_cpu_clock(env), 1);
    double t = -1;
    clk_gettime(env, &t);
    EXPECT_GE(t, 0.0);
}

TEST_F(Timers, SecondsAndTicksAccumulateOverStops) {
    clk_timer t;
    clk_timer_start(env, &t);
    EXPECT_TRUE(clk_timer_is_valid(&t));
    EXPECT_EQ(clk_timer_is_running(&t), 1);
    clk_charge_env(env, 3 << 20);
    clk_timer_stop(env, &t);
    clk_charge_env(env, 100 << 20);  // not counted while stopped
    clk_timer_resume(env, &t);
    clk_charge_env(env, 2 << 20);
    // 3 + 2 ticks, read while the timer is still running; the 100 charged during the stop are
    // missing.
    EXPECT_DOUBLE_EQ(clk_timer_ticks(env, &t), 5.0);
    clk_timer_stop(env, &t);
    EXPECT_DOUBLE_EQ(clk_timer_ticks(env, &t), 5.0);
    EXPECT_GE(clk_timer_seconds(env, &t), 0.0);
    double acc[2] = {0, 0};
    EXPECT_EQ(clk_timer_accumulate(env, acc, &t), 0);
    EXPECT_DOUBLE_EQ(acc[1], 5.0);
    clk_timer snap;
    EXPECT_EQ(clk_timer_snapshot(env, &snap, &t), 0);
    EXPECT_DOUBLE_EQ(snap.ticks, 5.0);
    EXPECT_EQ(snap.running, 0);
    clk_timer_clear(&t);
    EXPECT_FALSE(clk_timer_is_valid(&t));
    EXPECT_FALSE(clk_timer_is_valid(nullptr));
}

// A timer started while no counter runs reports 0 ticks for its whole life.
TEST_F(Timers, NoTicksWithoutACounter) {
    clk_timer t;
    clk_suspend(env);
    clk_timer_start(env, &t);
    clk_resume(env);
    clk_charge_env(env, 7 << 20);
    // The field keeps a marker even after the counter resumes, and the reading functions turn it
    // into 0.
    EXPECT_EQ(t.ticks, kTicksUnavailable);
    EXPECT_EQ(clk_timer_ticks(env, &t), 0.0);
    clk_timer_stop(env, &t);
    EXPECT_EQ(clk_timer_ticks(env, &t), 0.0);
    EXPECT_EQ(clk_timer_tick_origin(&t), 0.0);
}

TEST_F(Timers, IntervalDue) {
    clk_timer t;
    clk_timer_start(env, &t);
    EXPECT_EQ(clk_timer_interval_due(env, &t, 0.0), 1);  // every call
    EXPECT_EQ(clk_timer_interval_due(env, &t, 0.0), 1);
    EXPECT_EQ(clk_timer_interval_due(env, &t, -1.0), 0);
    // A negative interval means every 10000 ticks, so 9999 is one short. The shift needs 64 bits,
    // as the result exceeds 2^32.
    clk_charge_env(env, std::uint64_t{9999} << 20);
    EXPECT_EQ(clk_timer_interval_due(env, &t, -1.0), 0);
    clk_charge_env(env, 1u << 20);
    EXPECT_EQ(clk_timer_interval_due(env, &t, -1.0), 1);  // 10000 ticks
    EXPECT_DOUBLE_EQ(clk_timer_last_mark(&t), 10000.0);
    // A timer that was not started is not due, even with interval 0.
    clk_timer bad{};
    EXPECT_EQ(clk_timer_interval_due(env, &bad, 0.0), 0);
}

void append(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

TEST_F(Timers, ReportLines) {
    std::string out;
    zlmchannel* results = env->channel[kChanResults];
    chan_stdout_off(results);
    ASSERT_EQ(chan_add_func_dest(env, results, &out, append), 0);
    clk_timer t;
    clk_timer_init(&t);
    // Ticks are set by hand and the timer is not run, which keeps the printed text fixed.
    t.ticks = 310.5;
    clk_print_elapsed(env, results, "Elapsed time = ", &t, 2048, "iterations");
    // A count of -1 leaves the count and its label out of the line.
    clk_print_elapsed(env, results, "Presolve time = ", &t, -1, nullptr);
    // With zero seconds the rate stays finite: 310.5 / 0.001 = 310500.
    clk_print_dettime(env, results, &t);
    EXPECT_EQ(out,
              "Elapsed time = 0.00 sec. (310.50 ticks, 2048 iterations)\n"
              "Presolve time = 0.00 sec. (310.50 ticks)\n"
              "Deterministic time = 310.50 ticks  (310500.00 ticks/sec)\n");
    // out is a local variable, so the channel must drop its address before the test returns.
    chan_del_func_dest(env, results, &out, append);
}

}  // namespace
}  // namespace zelmo
