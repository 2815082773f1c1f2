// Reduced-cost fixing at a node with indicators: fixing an indicator where
// it sits switches its implications on, and their bounds on other columns
// may leave the node's relaxation point outside the node. The node must
// then be solved again. Left solved, it kept the point of a looser LP as
// optimal; the one-step penalties of the branching (the strong-branching
// limit of one iteration the root's helper tree search runs with) then
// read that basis against the new bounds and closed a child that held the
// optimum, and the helper's search handed the root a bound equal to a
// worse incumbent. Seen at two threads and more only, where the helper
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// x5 = 1, x11 = 1 and the i2 slack at 0 carry the optimum; the relaxation
// leaves that slack far from 0 with x11 at 1 until x11 is fixed.
constexpr const char* kModel = R"(Minimize
 obj: - 4 x1 + x2 - 2 x3 - 4 x5 + 5 x6 + 4 x7 + x8 + x9 + 5 x10
Subject To
 c1: x2 - r = -2
 c2: x2 - x3 - x4 - x6 - 2 x7 - 4 x10 = -7
 c4: x9 <= -2
 c5: - 4 x1 + 3 x3 - x8 - x9 >= 0
 c6: x11 + x12 >= 1
 i1: x5 = 1 -> 4 x2 + 4 x3 - 4 x4 <= -19
 i2: x11 = 1 -> - 4 x1 + 3 x3 - x8 - x9 <= 0
 i3: x12 = 1 -> x9 >= -2
Bounds
 -1 <= x1 <= 2
 x2 free
 -2 <= x3 <= 2
 0 <= x4 <= 4
 -2 <= x7 <= 2
 -20 <= x8 <= 20
 x9 free
 0 <= r <= 4
Binaries
 x5 x11 x12
Generals
 x1 x2 x6
Pwl
 #0: x8 = x7 -0.6666666666666666 (1, -4) 6
 #1: x10 = x1 -1 (0, 0) 1
End
)";
// x1 = 2, x2 = -2, x3 = -2, x4 = 3, x5 = 1, x6 = 0, x7 = -2, x8 = -2,
// x9 = -12, x10 = 2, x11 = 1, x12 = 0, r = 0.
constexpr double kOptimum = -22.0;

TEST(NodeRedcost, AnIndicatorFixedByReducedCostsKeepsTheOptimumAtEveryThreadCount) {
    const std::string file = testing::TempDir() + "node_redcost_indicators.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "redcost");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6);
        double bound = 0;
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        EXPECT_LE(bound, kOptimum + 1e-6);
        // The point against the model as the file states it, by name.
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "r"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        double x[13] = {};
        for (int k = 0; k < 13; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k] = all[static_cast<std::size_t>(j)];
        }
        const double tol = 1e-6;
        for (int k : {0, 1, 4, 5, 10, 11}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << names[k];
        const double lb[13] = {-1, -1e20, -2, 0, 0, 0, -2, -20, -1e20, -1e20, 0, 0, 0};
        const double ub[13] = {2, 1e20, 2, 4, 1, 1e20, 2, 20, 1e20, 1e20, 1, 1, 4};
        for (int k = 0; k < 13; ++k) {
            EXPECT_GE(x[k], lb[k] - tol) << names[k];
            EXPECT_LE(x[k], ub[k] + tol) << names[k];
        }
        EXPECT_NEAR(x[1] - x[12], -2, tol);
        EXPECT_NEAR(x[1] - x[2] - x[3] - x[5] - 2 * x[6] - 4 * x[9], -7, tol);
        EXPECT_LE(x[8], -2 + tol);
        const double c5 = -4 * x[0] + 3 * x[2] - x[7] - x[8];
        EXPECT_GE(c5, -tol);
        EXPECT_GE(x[10] + x[11], 1 - tol);
        if (x[4] > 0.5) {
            EXPECT_LE(4 * x[1] + 4 * x[2] - 4 * x[3], -19 + tol);
        }
        if (x[10] > 0.5) {
            EXPECT_LE(c5, tol);
        }
        if (x[11] > 0.5) {
            EXPECT_GE(x[8], -2 - tol);
        }
        // x8 = f(x7): slope -2/3 up to (1, -4), slope 6 beyond; x10 = |x1|.
        const double f = x[6] <= 1 ? -4 - 2.0 / 3 * (x[6] - 1) : -4 + 6 * (x[6] - 1);
        EXPECT_NEAR(x[7], f, tol);
        EXPECT_NEAR(x[9], std::fabs(x[0]), tol);
        const double obj = -4 * x[0] + x[1] - 2 * x[2] - 4 * x[4] + 5 * x[5] + 4 * x[6] + x[7] + x[8] + 5 * x[9];
        EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
