// The environment's random numbers: the generator's exact sequence, resets,
// batch draws and the classic generator.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"

namespace zelmo {
namespace {

// Each test gets an environment of its own, so seeds and generator state set in one test can't
// reach the next.
class Random : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { env_destroy(&env); }
    zlmenv* env = nullptr;
};

// From state 0 the multiplication contributes nothing, so the new state is the additive constant
// itself. The draw comes from that new state, not the old one: its bits 32 to 62 are 335903614,
// divided by 2^31 to give a value below 1.
TEST_F(Random, FirstDrawFromStateZero) {
    rand_set_state(env, 0);
    EXPECT_EQ(rand_next_double(env), 335903614.0 / 2147483648.0);
    std::uint64_t s = 0;
    EXPECT_EQ(rand_get_state(env, &s), 1442695040888963407ull);
    EXPECT_EQ(s, 1442695040888963407ull);
}

TEST_F(Random, FollowsTheSeedParameter) {
    EXPECT_EQ(rand_reset(env), 201607292u);
    ASSERT_EQ(param_set_int(env, kParamIdRandomSeed, 12345), 0);
    // These draws follow the parameter change without a reset in between. That they return after
    // rand_reset shows that setting the seed already restarts the sequence.
    std::vector<double> first(7);
    for (double& v : first) v = rand_next_double(env);
    EXPECT_EQ(rand_reset(env), 12345u);
    for (double v : first) EXPECT_EQ(rand_next_double(env), v);
    // A reference step written out: state * a + c, bits 32 to 62.
    rand_reset(env);
    // The seed is used unchanged as the starting state.
    std::uint64_t ref = 12345;
    for (int i = 0; i < 3; ++i) {
        ref = ref * 6364136223846793005ull + 1442695040888963407ull;
        EXPECT_EQ(rand_next_int(env), static_cast<int>((ref >> 32) & 0x7FFFFFFF));
    }
}

TEST_F(Random, BatchesEqualSingleDraws) {
    for (int n : {0, 1, 5, 6}) {
        SCOPED_TRACE(n);
        rand_set_state(env, 987654321);
        std::vector<double> single(static_cast<std::size_t>(n));
        for (double& v : single) v = rand_next_double(env);
        const std::uint64_t after = rand_get_state(env, nullptr);
        rand_set_state(env, 987654321);
        // The extra element at the end holds -1.0, which no draw can equal, so a write past n
        // values would show.
        std::vector<double> batch(static_cast<std::size_t>(n) + 1, -1.0);
        const std::uint64_t before = clk_count(clk_current(env));
        rand_fill_doubles(env, n, batch.data());
        // A batch charges the deterministic clock one tick per number, scaled by the clock's
        // shift. An empty batch charges nothing and leaves the state alone.
        EXPECT_EQ(clk_count(clk_current(env)) - before, static_cast<std::uint64_t>(n) << clk_current(env)->shift);
        EXPECT_EQ(rand_get_state(env, nullptr), after);
        for (int i = 0; i < n; ++i) EXPECT_EQ(batch[static_cast<std::size_t>(i)], single[static_cast<std::size_t>(i)]);
        EXPECT_EQ(batch[static_cast<std::size_t>(n)], -1.0);
    }
}

TEST_F(Random, LongDrawsCombineTwoSteps) {
    rand_set_state(env, 42);
    // The draws are held in 64 bits because r1 << 31 would not fit an int. The first draw supplies
    // the high 31 bits, so the order of the two steps matters.
    const std::int64_t r1 = rand_next_int(env);
    const std::int64_t r2 = rand_next_int(env);
    rand_set_state(env, 42);
    EXPECT_EQ(rand_next_long(env), (r1 << 31) + r2);
    // The private variants advance the caller's own state word by the same step, so equal states
    // give equal numbers.
    std::uint64_t priv = 42;
    EXPECT_EQ(rand_next_int_private(&priv), r1);
    priv = 42;
    EXPECT_EQ(rand_next_long_private(&priv), (r1 << 31) + r2);
}

// This generator works on a state word passed in and needs no environment. Its results have 15
// bits, 0 to 32767.
TEST(RandomClassic, FromStateOne) {
    std::uint64_t s = 1;
    EXPECT_EQ(rand_classic(&s), 16838);
    for (int i = 0; i < 100; ++i) {
        const int r = rand_classic(&s);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 32767);
    }
}

}  // namespace
}  // namespace zelmo
