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

}  // namespace
