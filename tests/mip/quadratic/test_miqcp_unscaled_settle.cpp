// An integral node of an outer approximation whose point lies on the cones
// is solved again without scaling before its point is offered, and that
// re-solve may end at another optimum of the node LP, off the cones. On
// this model (a piecewise-linear |x3|, a set over x5 and x6, a column of
// range 1e-6 under an entry of 4e6) the moved point was offered as it was,
// the store refused it, and the node was closed as infeasible with the
// optimum in it: -12.05 was reported optimal where the point below gives
// -13.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 3 x1 - 4 x2 + 4 x3 + 1000000 x4 - 5 x5 + x8 + 3 x9
Subject To
 c1: - 3 x3 + 4000000 x4 + 3 x5 - x6 - 2 x8 - r1 = -1.25
 c2: 3 x1 - 3 x2 - 4 x3 + 4 x5 + 2 x9 >= -0.5
 q1: - 3 x2 + 4 x5 - 3 x6 + 2 x8 - x9 + [ x1 ^2 + 2 x2 ^2 ] <= 9.25
Bounds
-3 <= x1 <= -1
 0 <= x2 <= 1
-2 <= x3 <= 3
 0 <= x4 <= 0.000001
 0 <= x5 <= 2
 0 <= x6 <= 4
 2 <= x8 <= 4
-100 <= x9 <= 100
 0 <= r1 <= 2
Binaries
 x2
Generals
 x1 x8
SOS
 s1: S1 ::  x5 : 1  x6 : 2
Pwl
 p1: x9 = x3 -1 (0, 0) 1
End
)";
// x1 = -3, x2 = 1, x3 = -2, x4 = x5 = 0, x6 = 3.25, x8 = 2, x9 = 2, r1 = 0.
constexpr double kOptimum = -13;

TEST(MiqcpUnscaledSettle, MovedPointGoesThroughTheConesBeforeTheOffer) {
    const std::string path = "/tmp/zelmo_unscaled_settle_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kModel;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "unscaled_settle");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        // The column of range 1e-6 under 1e6 in the objective lets the
        // tolerances move it by a few units of 1e-6 at most.
        EXPECT_NEAR(z, kOptimum, 1e-4);
        auto col = [&](const char* name) {
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
            double v = 0;
            EXPECT_EQ(ZLMgetx(env, lp, &v, j, j), 0) << name;
            return v;
        };
        const double x1 = col("x1"), x2 = col("x2"), x3 = col("x3"), x4 = col("x4"), x5 = col("x5"), x6 = col("x6"),
                     x8 = col("x8"), x9 = col("x9"), r1 = col("r1");
        const double tol = 1e-6;
        for (double v : {x1, x2, x8}) EXPECT_NEAR(v, std::round(v), 1e-5);
        EXPECT_TRUE(x1 >= -3 - tol && x1 <= -1 + tol && x2 >= -tol && x2 <= 1 + tol && x3 >= -2 - tol &&
                    x3 <= 3 + tol && x4 >= -tol && x4 <= 1e-6 + tol && x5 >= -tol && x5 <= 2 + tol && x6 >= -tol &&
                    x6 <= 4 + tol && x8 >= 2 - tol && x8 <= 4 + tol && r1 >= -tol && r1 <= 2 + tol);
        EXPECT_TRUE(std::min(std::fabs(x5), std::fabs(x6)) <= tol) << x5 << " " << x6;
        EXPECT_NEAR(x9, std::fabs(x3), 1e-5);
        EXPECT_NEAR(-3 * x3 + 4e6 * x4 + 3 * x5 - x6 - 2 * x8 - r1, -1.25, 1e-5);
        EXPECT_GE(3 * x1 - 3 * x2 - 4 * x3 + 4 * x5 + 2 * x9, -0.5 - 1e-5);
        EXPECT_LE(-3 * x2 + 4 * x5 - 3 * x6 + 2 * x8 - x9 + x1 * x1 + 2 * x2 * x2, 9.25 + 1e-5);
        EXPECT_NEAR(3 * x1 - 4 * x2 + 4 * x3 + 1e6 * x4 - 5 * x5 + x8 + 3 * x9, z, 1e-5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

// The same re-solve ending at the same objective on another vertex: with
// presolve off, an integral node at -34 lay on the cones, its point failed
// the unscaled check, and the re-solve without scaling gave -34 again with
// the indicator's activity column 4e-7 below its bound of 0, off the cones.
// Only a re-solve that moved the objective went through the cones again:
// this one was offered as it was, refused, and the node closed as
// infeasible; -29.0625 was reported optimal.
constexpr const char* kSameValueModel = R"(Minimize
 obj: 2 x1 - 4 x2 + 5 x3 + 2 x4 + x6 - 3 x7 + 2 x8 + 3 x9 - 3 x10 - 2 x11
Subject To
 c1: - 2 x1 - 4 x3 - 4 x4 - 3 x6 - 3 x8 - 2 x11 >= -27
 c2: 4 x2 - 2 x3 - x6 - 3 x7 - 3 x10 - 4 x11 <= -10.75
 c3: - 2 x1 + 4 x2 + 1e-7 x3 - 4 x4 - 4000000 x5 + 4 x8 - 4 x9 + x10 + x11
     - Rgc3  = 15.25000015
 c4: x11 <= 3
 c5: 3 x3 + 2 x4 - x5 + 4 x6 + 3 x9 - x11 >= 0
 c6: x12 + x13 >= 1
 q1: - 3 x1 + 4 x2 + 4 x3 + 3 x6 - 2 x8 - 2 x9 - 4 x11 + [ 3 x1 ^2 + x2 * x1
     + 3 x2 ^2 ] <= 11.5
 i1: x6 = 1 -> 2 x2 - x3 >= 6.5
 i2: x12 = 1 -> 3 x3 + 2 x4 - x5 + 4 x6 + 3 x9 - x11 <= 0
 i3: x13 = 1 -> x11 >= 3
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 3
 0 <= x3 <= 2
 0 <= x4 <= 6
 0 <= x5 <= 0.000001
 0 <= x6 <= 1
 1 <= x7 <= 4
 2 <= x8 <= 3
-2 <= x9 <= 5
-20 <= x10 <= 20
-100 <= x11 <= 100
 0 <= x12 <= 1
 0 <= x13 <= 1
 0 <= Rgc3 <= 1
Binaries
 x1 x6 x12 x13
Generals
 x2 x8
Semi-Continuous
 x7 x8
Pwl
 #0: x10 = x9 3 (1, 5) (3, 5) -2
End
)";
// x1 = 0, x2 = 2, x3 = 0, x4 = 4.6875e-7, x5 = 9.375e-7, x6 = 0, x7 = 4,
// x8 = 2, x9 = 1, x10 = 5, x11 = 3, Rgc3 = 1.
constexpr double kSameValueOptimum = -34;

TEST(MiqcpUnscaledSettle, PointMovedAtTheSameObjectiveGoesThroughTheCones) {
    const std::string path = "/tmp/zelmo_unscaled_settle_same_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kSameValueModel;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "unscaled_settle_same");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        // x5, of range 1e-6 under an entry of 4e6, moves the value by a few
        // units of 1e-6 within the tolerances.
        EXPECT_NEAR(z, kSameValueOptimum, 1e-4);
        double x[14] = {};
        for (int k = 1; k <= 13; ++k) {
            const std::string name = "x" + std::to_string(k);
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
            ASSERT_EQ(ZLMgetx(env, lp, &x[k], j, j), 0) << name;
        }
        const double tol = 1e-5;
        for (int k : {1, 2, 6, 8, 12, 13}) EXPECT_NEAR(x[k], std::round(x[k]), tol) << k;
        const double lo[14] = {0, 0, 0, 0, 0, 0, 0, 1, 2, -2, -20, -100, 0, 0};
        const double hi[14] = {0, 1, 3, 2, 6, 1e-6, 1, 4, 3, 5, 20, 100, 1, 1};
        for (int k = 1; k <= 13; ++k) {
            const bool off = (k == 7 || k == 8) && std::fabs(x[k]) <= tol;  // semi-continuous at zero
            if (!off) {
                EXPECT_TRUE(x[k] >= lo[k] - tol && x[k] <= hi[k] + tol) << k << " at " << x[k];
            }
        }
        // The rows (c3's range column takes up 0 .. 1 of it).
        EXPECT_GE(-2 * x[1] - 4 * x[3] - 4 * x[4] - 3 * x[6] - 3 * x[8] - 2 * x[11], -27 - tol);
        EXPECT_LE(4 * x[2] - 2 * x[3] - x[6] - 3 * x[7] - 3 * x[10] - 4 * x[11], -10.75 + tol);
        const double c3 = -2 * x[1] + 4 * x[2] + 1e-7 * x[3] - 4 * x[4] - 4e6 * x[5] + 4 * x[8] - 4 * x[9] + x[10] +
                          x[11] - 15.25000015;
        EXPECT_TRUE(c3 >= -tol && c3 <= 1 + tol) << c3;
        EXPECT_LE(x[11], 3 + tol);
        const double c5 = 3 * x[3] + 2 * x[4] - x[5] + 4 * x[6] + 3 * x[9] - x[11];
        EXPECT_GE(c5, -tol);
        EXPECT_GE(x[12] + x[13], 1 - tol);
        EXPECT_LE(-3 * x[1] + 4 * x[2] + 4 * x[3] + 3 * x[6] - 2 * x[8] - 2 * x[9] - 4 * x[11] + 3 * x[1] * x[1] +
                      x[2] * x[1] + 3 * x[2] * x[2],
                  11.5 + tol);
        if (x[6] > 0.5) {
            EXPECT_GE(2 * x[2] - x[3], 6.5 - tol);
        }
        if (x[12] > 0.5) {
            EXPECT_LE(c5, tol);
        }
        if (x[13] > 0.5) {
            EXPECT_GE(x[11], 3 - tol);
        }
        // x10 = f(x9): slope 3 to (1, 5), flat to (3, 5), slope -2 after.
        const double f = x[9] <= 1 ? 5 + 3 * (x[9] - 1) : x[9] <= 3 ? 5 : 5 - 2 * (x[9] - 3);
        EXPECT_NEAR(x[10], f, tol);
        EXPECT_NEAR(2 * x[1] - 4 * x[2] + 5 * x[3] + 2 * x[4] + x[6] - 3 * x[7] + 2 * x[8] + 3 * x[9] - 3 * x[10] -
                        2 * x[11],
                    z, 1e-5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace
