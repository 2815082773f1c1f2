// The settle of a leaf of a MIQCP search (every integer fixed, the
// continuous part solved on its own) can reach a point below the search's
// bound through a column pushed past its bound within the feasibility
// tolerance: on this draw (node presolve, depth-first) x4, 1e-6 wide under
// an entry of 3e6 in c1, sat 3.3e-7 below its bound, which moved c1 by a
// whole unit, and the settle read -17 against a root bound of -16.1. The
// point was rightly refused, and the leaf, nothing left to divide, ended
// the search unsolved (109) with the optimum in hand. Settled again at a
// feasibility tolerance of 1e-9, it holds its bounds and the search proves
// the optimum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 2 x1 - 3 x2 + 4 x3 - x5 - 4 x6 + 5 x7 + 5 x8 + x9 + [ x2 ^2 ] / 2
Subject To
 c1: - 3 x1 - x2 - 3 x3 + 3000000 x4 + 2 x5 - 2 x7 - 3 x8  = 10
 c2: - 3 x2 - 2 x3 - 4000000 x4 - 3 x5 + x6 + x8 - 4 x9 - Rgc2  = 38
 c3: - 3000000 x4 - 2 x5 + 4 x6 - 4 x8 - 2 x9  = 26
 c4: 2 x2 + 4000000 x4 - x5 + x6 - 4 x7 + 3 x8 - 4 x9 <= 32
 c5: x9 <= 1
 c6: - 3 x2 + 2 x4 + 3 x6 - 3 x7 - 4 x8 - x9 >= 0
 c7: - x1 + 4 x2 - 2 x5 - 3 x6 + 4 x7 - x9 >= 0
 c8: x10 + x11 + x12 >= 1
 q1: 3 x1 + 4 x3 + 2 x4 + [ x5 ^2 + x6 * x5 + 2 x6 ^2 ] <= 3
 i1: x5 = 1 -> 2 x1 + 4 x2 + 3 x3 - 4 x4 >= -10
 i2: x6 = 0 -> - 3 x2 - 4 x3 - 2 x5 >= 1
 i3: x10 = 1 -> - 3 x2 + 2 x4 + 3 x6 - 3 x7 - 4 x8 - x9 <= 0
 i4: x11 = 1 -> - x1 + 4 x2 - 2 x5 - 3 x6 + 4 x7 - x9 <= 0
 i5: x12 = 1 -> x9 >= 1
Bounds
 0 <= x1 <= 1
-3 <= x2 <= -1
-2 <= x3 <= 6
 0 <= x4 <= 0.000001
 0 <= x5 <= 1
 0 <= x6 <= 1
 0 <= x7 <= 3
-20 <= x8 <= 20
      x9 Free
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= x12 <= 1
 0 <= Rgc2 <= 5
Binaries
 x1 x5 x6 x10 x11 x12
Generals
 x2
Pwl
 #0: x8 = x7 -1.5 (2, -5) 9
End
)";
// x1 = 1, x2 = -2, x3 = -0.3108, x4 = 5.8e-7, x5 = 1, x6 = 0, x7 = 0.135,
// x8 = -2.2025, x9 = -10.46, x10 = 0, x11 = 1, x12 = 0.
constexpr double kOptimum = -13.0408998;

TEST(MiqcpTightSettle, LeafSettledBelowTheBoundIsSettledAgainOnItsBounds) {
    const std::string path = "/tmp/zelmo_tight_settle_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kModel;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMsetintparam(env, ZLM_PARAM_PRESLVND, 2);
    ZLMsetintparam(env, ZLM_PARAM_NODESEL, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tight_settle");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-5);
    double x[12];
    for (int k = 0; k < 12; ++k) {
        const std::string name = "x" + std::to_string(k + 1);
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
        ASSERT_EQ(ZLMgetx(env, lp, &x[k], j, j), 0) << name;
    }
    // The point against the draw itself: bounds, the objective, the rows
    // over the continuous columns' large entries and the quadratic row.
    const double tol = 1e-6;
    EXPECT_GE(x[3], -tol);
    EXPECT_LE(x[3], 1e-6 + tol);
    const double value = 2 * x[0] - 3 * x[1] + 4 * x[2] - x[4] - 4 * x[5] + 5 * x[6] + 5 * x[7] + x[8] +
                         x[1] * x[1] / 2;
    EXPECT_NEAR(value, z, 1e-6);
    EXPECT_NEAR(-3 * x[0] - x[1] - 3 * x[2] + 3000000 * x[3] + 2 * x[4] - 2 * x[6] - 3 * x[7], 10, tol);
    EXPECT_NEAR(-3000000 * x[3] - 2 * x[4] + 4 * x[5] - 4 * x[7] - 2 * x[8], 26, tol);
    EXPECT_LE(3 * x[0] + 4 * x[2] + 2 * x[3] + x[4] * x[4] + x[5] * x[4] + 2 * x[5] * x[5], 3 + tol);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
