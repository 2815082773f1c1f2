// The settle of an integral node solves the node's quadratic sub-problem,
// where each free column outside the cones sits in a cone of its own,
// |x| <= t, with a head that nothing holds down. On this model (an
// indicator's activity column is such a free column, and a column of range
// 4e-6 carries an entry of 4e6) the barrier let those heads drift to 5e6,
// the settled point missed a row by 1.5e-5 and was refused, and the node,
// every integer fixed, was closed with the optimum in it: -1.5 was
// reported optimal where x2 = -2 gives -4.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 4 x2 + 4 x5 - 2000000 x6 + 4 x7
Subject To
 c4: - 2 x2 + 2 x5 + 4000000 x6 - r4 = 1
 c6: - 3 x1 + 2 x7 = 10
 q1: 4 x1 - 3 x2 + 2 x5 + x6 - 3 x7 + [ 3 x2 ^2 ] <= 2
 i1: x8 = 1 <-> - 2 x2 + 3 x5 - x7 >= 0
Bounds
-2 <= x1 <= 1
-2 <= x2 <= -1
-1 <= x5 <= 0
 0 <= x6 <= 0.000004
x7 = 2
 0 <= r4 <= 2
Binaries
 x8
Generals
 x1 x2
End
)";
// x1 = -2, x2 = -2, x5 = -1, x6 = 0, r4 = 1, x8 = 0.
constexpr double kOptimum = -4;

TEST(MiqcpLooseHeads, SettleWithDriftingHeadsKeepsTheOptimum) {
    const std::string path = "/tmp/zelmo_loose_heads_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kModel;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "loose_heads");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        // The column of range 4e-6 turns the tolerances into up to half a
        // unit of objective: no answer above the optimum, and the point on
        // the model.
        EXPECT_LE(z, kOptimum + 1e-6);
        auto col = [&](const char* name) {
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
            double v = 0;
            EXPECT_EQ(ZLMgetx(env, lp, &v, j, j), 0) << name;
            return v;
        };
        const double x1 = col("x1"), x2 = col("x2"), x5 = col("x5"), x6 = col("x6"), x7 = col("x7"),
                     r4 = col("r4"), x8 = col("x8");
        const double tol = 1e-6;
        for (double v : {x1, x2, x8}) EXPECT_NEAR(v, std::round(v), 1e-5);
        EXPECT_TRUE(x1 >= -2 - tol && x1 <= 1 + tol && x2 >= -2 - tol && x2 <= -1 + tol) << x1 << " " << x2;
        EXPECT_TRUE(x5 >= -1 - tol && x5 <= tol && x6 >= -tol && x6 <= 4e-6 + tol && r4 >= -tol && r4 <= 2 + tol);
        EXPECT_NEAR(x7, 2, tol);
        EXPECT_NEAR(-2 * x2 + 2 * x5 + 4e6 * x6 - r4, 1, tol * std::max(1.0, std::fabs(4e6 * x6)) * 4);
        EXPECT_NEAR(-3 * x1 + 2 * x7, 10, 4 * tol);
        EXPECT_LE(4 * x1 - 3 * x2 + 2 * x5 + x6 - 3 * x7 + 3 * x2 * x2, 2 + 12 * tol);
        const double activity = -2 * x2 + 3 * x5 - x7;
        if (x8 > 0.5) EXPECT_GE(activity, -4 * tol);
        else EXPECT_LE(activity, 4 * tol);
        EXPECT_NEAR(4 * x2 + 4 * x5 - 2e6 * x6 + 4 * x7, z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace
