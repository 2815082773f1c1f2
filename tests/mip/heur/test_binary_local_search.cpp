// The binary local search: the digit table of its 0-1 image, the rounds,
// targets and stopping rules, a flip sequence that re-violates a row with
// a stale list entry, and rounds on MIPLIB 3 models that find points the
// independent check accepts, repeating their flips without randomness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "heur_fixture.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/mip_answer_check.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using heurtest::Vec;

TEST(BinaryLocalSearch, DigitTable) {
    struct digit_case {
        double lb, ub;
        int limit;
        std::int32_t digits;
    };
    const std::vector<digit_case> cases = {
        {0, 5, 4, 3},     // 2^3 >= 5: y + 2 z0 + 4 z1 + 8 z2
        {2, 5, 4, 3},     // the same digits, with a lower-bound row
        {0, 5, 3, -1},    // two digits reach 7 > 5 only with t = 3: strict refuses
        {0, 5, -3, 2},    // clipping keeps two
        {0, 1, 1, 0},     // a 0-1 column as it is
        {0, 3, 1, -1},    // one digit allowed: none may be added
        {-1, 3, 4, -1},   // strict needs a nonnegative lower bound
        {0, 5, 0, -1},    // limit 0 forbids the type
        {0, 3e9, 30, -1}, // strict needs finite bounds
    };
    for (const digit_case& c : cases)
        EXPECT_EQ(heur_ls_digits(c.lb, c.ub, c.limit), c.digits) << c.lb << " " << c.ub << " " << c.limit;
}

TEST(BinaryLocalSearch, RoundsTargetsAndStopping) {
    EXPECT_EQ(heur_ls_rounds(-3), 2);
    EXPECT_EQ(heur_ls_rounds(-9), 0);
    EXPECT_EQ(heur_ls_rounds(0), 8);
    EXPECT_EQ(heur_ls_rounds(5), 5);
    EXPECT_DOUBLE_EQ(heur_ls_target_value(-0.5, 100, 80), 90);
    EXPECT_DOUBLE_EQ(heur_ls_target_value(0.1, 0, -50), -0.1);
    EXPECT_DOUBLE_EQ(heur_ls_target_value(0.1, -50, -80), -55);
    // 20000 flips with the last improvement at 6000 stop; at 7000 the
    // round goes on until 21000.
    EXPECT_TRUE(heur_ls_stagnated(20000, 6000));
    EXPECT_FALSE(heur_ls_stagnated(20000, 7000));
    EXPECT_FALSE(heur_ls_stagnated(20999, 7000));
    EXPECT_TRUE(heur_ls_stagnated(21000, 7000));
    EXPECT_FALSE(heur_ls_stagnated(19999, 0));
    // A logged decrease that slows down stops the round above 8 only.
    const double slowing[5] = {5, 4, 3.5, 3.2, 3.0}, speeding[5] = {5, 4.5, 3.5, 2, 0};
    EXPECT_TRUE(heur_ls_slowing(slowing, 9));
    EXPECT_FALSE(heur_ls_slowing(slowing, 8));
    EXPECT_FALSE(heur_ls_slowing(speeding, 9));
}

class LocalSearchState : public heurtest::HeurTest {
protected:
    void TearDown() override {
        heur_ls_free(env_, &s_);
        HeurTest::TearDown();
    }
    heur_ls_state* s_ = nullptr;
};

TEST_F(LocalSearchState, ImageOfGeneralIntegerColumns) {
    // x in [0, 5] and w in [2, 5] with limit 4: three digits each, one
    // extra row for x and two for w; the binary b stays itself.
    lp_ = make_problem({1, 1, 1}, {0, 2, 0}, {5, 5, 1}, "IIB", {{1, 1, 1}}, "L", {20});
    ASSERT_EQ(heur_ls_build(env_, raw()->data, 4, 1, 1, &s_), 0);
    ASSERT_NE(s_, nullptr);
    EXPECT_EQ(heur_ls_variables(s_), 3 + 6);
    EXPECT_EQ(heur_ls_extra_rows(s_), 3);
    // All ones: x = 1 + 2 + 4 + 8 = 15 and w = 15, b = 1.
    int unrepairable = 0;
    ASSERT_EQ(heur_ls_start(s_, 2, nullptr, 1e20, &unrepairable), 0);
    Vec x(3);
    heur_ls_values(s_, x.data());
    EXPECT_EQ(x, (Vec{15, 15, 1}));
    // From column values: 5 = 1 + 4 and 2 = 2.
    heur_ls_free(env_, &s_);
    ASSERT_EQ(heur_ls_build(env_, raw()->data, 4, 1, 1, &s_), 0);
    const Vec start{5, 2, 1};
    ASSERT_EQ(heur_ls_start(s_, 3, start.data(), 1e20, &unrepairable), 0);
    EXPECT_EQ(unrepairable, 0);
    heur_ls_values(s_, x.data());
    EXPECT_EQ(x, start);
    EXPECT_EQ(heur_ls_violated(s_), 0);
    // A general integer column refused by the strict limit: not applicable.
    heur_ls_free(env_, &s_);
    ASSERT_EQ(heur_ls_build(env_, raw()->data, 3, 1, 1, &s_), 0);
    EXPECT_EQ(s_, nullptr);
}

TEST_F(LocalSearchState, RowViolatedAgainWithAStaleEntryStaysInTheList) {
    // One row x0 + x1 <= 1: x1 flips back and forth while x0 is 1, each
    // time re-violating the row whose stale entry is still listed.
    lp_ = make_problem({0, 0}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "L", {1});
    ASSERT_EQ(heur_ls_build(env_, raw()->data, 0, 0, 1, &s_), 0);
    ASSERT_NE(s_, nullptr);
    int unrepairable = 0;
    ASSERT_EQ(heur_ls_start(s_, 1, nullptr, 1e20, &unrepairable), 0);
    int dead = 0;
    ASSERT_EQ(heur_ls_flip(s_, 0, &dead), 0);
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(heur_ls_flip(s_, 1, &dead), 0);
        EXPECT_EQ(dead, 0);
        EXPECT_LE(heur_ls_listed(s_), 1);
        EXPECT_EQ(heur_ls_violated(s_), k % 2 == 0 ? 1 : 0);
    }
}

void record_flip(void* data, std::int32_t v) { static_cast<std::vector<std::int32_t>*>(data)->push_back(v); }

class LocalSearchMiplib : public heurtest::HeurTest {};

TEST_F(LocalSearchMiplib, RoundsFindCheckedPointsAndRepeatWithoutRandomness) {
    for (const std::string model : {"p0033", "stein27", "lseu"}) {
        SCOPED_TRACE(model);
        Vec known;
        double optimum = 0;
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        if (!read_miplib(model, &known, &optimum)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        std::vector<std::int32_t> flips[2];
        Vec found[2];
        for (int run = 0; run < 2; ++run) {
            heur_ls_state* s = nullptr;
            ASSERT_EQ(heur_ls_build(env_, raw()->data, 0, 1, 1, &s), 0);
            ASSERT_NE(s, nullptr);
            heur_ls_set_flip_hook(s, record_flip, &flips[run]);
            int solved = 0;
            for (int round = 0; round < 8 && solved == 0; ++round) {
                int unrepairable = 0;
                ASSERT_EQ(heur_ls_start(s, 1, nullptr, 1e20, &unrepairable), 0);
                ASSERT_EQ(unrepairable, 0);
                double score = 0;
                ASSERT_EQ(heur_ls_search(s, &score, &solved), 0);
            }
            EXPECT_EQ(solved, 1);
            found[run].assign(known.size(), 0);
            heur_ls_values(s, found[run].data());
            heur_ls_free(env_, &s);
        }
        EXPECT_FALSE(flips[0].empty());
        EXPECT_EQ(flips[0], flips[1]);
        EXPECT_EQ(found[0], found[1]);
        const miptest::mip_answer a = miptest::mip_check_answer(api_, lp_, found[0]);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_GE(a.objective, optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
    }
}

}  // namespace
}  // namespace zelmo
