// A point the final check drops bounds no later search. The search of a
// problem with quadratic rows, an indicator and a piecewise-linear
// constraint found a point that met a bound only within the feasibility
// tolerance (x11 at 2 + 6.7e-7); the final check dropped it, and the
// search began again at the tightest tolerance from the repaired point.
// That second search was offered the dropped point once more, from the
// solution pool: the point failed the check on the searched problem, yet
// its value was taken as that of a solution the user's problem holds and
// became the cutoff. Every node worth less was cut off, the exact optimum
// (2.3333, x2 = -3, x15 at its upper bound) among them, and the search
// closed on 5.0 (x2 = -2) and called it optimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

const char kModel[] =
    "Minimize\n"
    " obj: 5 x1 + 4 x22 + [ 4 x5 ^2 ] / 2\n"
    "Subject To\n"
    " c1: x3 = -2\n"
    " c2: - 3 x11 - 3 x21 = -59.750001\n"
    " c3: 0.003 x1 - 1000 x15 - 0.003 x21 + 0.003 x22 = -0.054500003\n"
    " c4: x9 >= 2\n"
    " q1: - 2 x24 + [ 2 x9 ^2 - x16 * x9 + x16 ^2 ] <= 3.999999\n"
    " i1: x16 = 1 -> 3 x2 + 2 x3 - x5 - 4 x9 + 3 x11 + 2 x15 = -15.999998\n"
    "Bounds\n"
    " 0 <= x1 <= 3\n x2 Free\n x3 Free\n x5 = 1\n 0 <= x9 <= 3\n -2 <= x11 <= 2\n 0 <= x15 <= 0.000001\n"
    " x16 = 1\n -20 <= x21 <= 20\n -100 <= x22 <= 100\n x24 Free\n"
    "Generals\n x2 x9\n"
    "Pwl\n p1: x24 = x3 -1 (0, 0) 1\n"
    "End\n";

// x2 = -3 forces x11 = 2.0000007 - 2/3 x15, within its bound only with
// x15 at 1e-6: 2 + 4/3 - 72.6667 + 4 (19.916667 - 2) = 2.33333.
constexpr double kOptimum = 2.3333333;

class DroppedPointCutoff : public ::testing::TestWithParam<int> {};

TEST_P(DroppedPointCutoff, TheSecondSearchReachesTheExactOptimum) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, GetParam()), 0);
    // Exact integrality: x2 at -3 + 3e-7 would reach 1.0 through the
    // tolerance, and the search would have no exact optimum to be held to.
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPINT, 0.0), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "dropped");
    ASSERT_EQ(ZLMEreadcopyprob(env, lp, "dropped.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    // Within the tolerances the point may gain a little (x15 a hair below
    // its bound); it must not lose the region x2 = -3.
    EXPECT_NEAR(z, kOptimum, 2e-3);

    // The point against the model itself.
    auto col = [&](const char* name) {
        int j = -1;
        EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
        double v = 0;
        EXPECT_EQ(ZLMgetx(env, lp, &v, j, j), 0) << name;
        return v;
    };
    const double x1 = col("x1"), x2 = col("x2"), x3 = col("x3"), x5 = col("x5"), x9 = col("x9"), x11 = col("x11"),
                 x15 = col("x15"), x16 = col("x16"), x21 = col("x21"), x22 = col("x22"), x24 = col("x24");
    const double f = 1e-6;
    EXPECT_NEAR(x2, std::round(x2), 1e-6);
    EXPECT_NEAR(x9, std::round(x9), 1e-6);
    EXPECT_GE(x1, -f);
    EXPECT_LE(x1, 3 + f);
    EXPECT_GE(x11, -2 - f);
    EXPECT_LE(x11, 2 + f);
    EXPECT_GE(x15, -f);
    EXPECT_LE(x15, 1e-6 + f);
    EXPECT_NEAR(x5, 1, f);
    EXPECT_NEAR(x16, 1, f);
    EXPECT_NEAR(x3, -2, f);
    EXPECT_NEAR(-3 * x11 - 3 * x21, -59.750001, 1e-5);
    EXPECT_NEAR(0.003 * x1 - 1000 * x15 - 0.003 * x21 + 0.003 * x22, -0.054500003, 1e-5);
    EXPECT_GE(x9, 2 - f);
    EXPECT_LE(-2 * x24 + 2 * x9 * x9 - x16 * x9 + x16 * x16, 3.999999 + 1e-5);
    EXPECT_NEAR(3 * x2 + 2 * x3 - x5 - 4 * x9 + 3 * x11 + 2 * x15, -15.999998, 1e-5);
    EXPECT_NEAR(x24, std::fabs(x3), 1e-5);
    EXPECT_NEAR(5 * x1 + 4 * x22 + 2 * x5 * x5, z, 1e-6 * std::max(1.0, std::fabs(z)));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Threads, DroppedPointCutoff, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "_threads"; });

}  // namespace
