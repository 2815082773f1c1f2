// A column narrower than the fixing gap is taken out of a simplex run at
// its lower bound only when its width moves no row. The move goes on
// through a row's other entries: in c4 below the width of x3 (probing left
// it 7e-16 wide at 2) passes through the entry 1e-7 of x4 and x4's entry of
// 1e6 in c3 onto x6 (3.5e-3). Taken out, x3 made the node x6 <= 0, which
// holds the optimum, "infeasible", and the search proved -2.67 optimal
// where the optimum is -17.75.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 2 x1 - 5 x2 + x3 - 5000000 x4 - x5 + 5 x6 + x7 + 5 x8
Subject To
 c1: x2 - 2 x3 - x5 + x6 - 3 x7 <= -16
 c2: - x1 - 2 x2 + 3 x5 - 3 x6 - 4 x7 <= -5
 c3: - 3 x1 + 2 x2 - 1000000 x4 - 4 x5 - 2 x6 - 3 x8  = 1.0000000000000004
 c4: 4 x1 + x2 - x3 + 1e-7 x4 - 4 x5 <= -11.9999999999997
 c5: x8 <= -3
 c6: - x1 + 4 x3 + 3 x4 + 4 x5 + 2 x6 + 2 x7 - x8 >= 0
 c7: x9 + x10 >= 1
 i1: x5 = 1 -> - 3 x2 + x3 - 4 x4 <= 9.999988
 i2: x6 = 1 -> - x1 - 4 x3 - 3 x5  = -10
 i3: x9 = 1 -> - x1 + 4 x3 + 3 x4 + 4 x5 + 2 x6 + 2 x7 - x8 <= 0
 i4: x10 = 1 -> x8 >= -3
Bounds
-2 <= x1 <= 1
-2 <= x2 <= 1
-2 <= x3 <= 2
 0 <= x4 <= 0.000003
 0 <= x5 <= 1
 0 <= x6 <= 1
 2 <= x7 <= 6
      x8 Free
 0 <= x9 <= 1
 0 <= x10 <= 1
Binaries
 x5 x6 x9 x10
Generals
 x1 x2
Semi-Continuous
 x7
End
)";
// x1 = -1, x2 = -2, x3 = 2, x4 = 3e-6, x5 = 1, x6 = 0, x7 = 3.25, x8 = -3.
constexpr double kOptimum = -17.75;

TEST(NarrowColumnChains, TheOptimumSurvivesAWidthCarriedThroughASmallEntry) {
    const std::string file = testing::TempDir() + "narrow_column_chains.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int pre : {1, 0}) {
        SCOPED_TRACE(pre);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, pre);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "chain");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-5 * std::fabs(kOptimum));
        // The point against the rows and bounds as the file states them.
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        double x[10] = {};
        for (int k = 0; k < 10; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k] = all[static_cast<std::size_t>(j)];
        }
        const double tol = 1e-5;
        const double lo[] = {-2, -2, -2, 0, 0, 0, 2, -1e30, 0, 0}, up[] = {1, 1, 2, 3e-6, 1, 1, 6, 1e30, 1, 1};
        for (int k = 0; k < 10; ++k) {
            if (k == 6 && std::fabs(x[k]) <= tol) continue;  // semi-continuous at 0
            EXPECT_GE(x[k], lo[k] - tol) << names[k];
            EXPECT_LE(x[k], up[k] + tol) << names[k];
        }
        EXPECT_LE(x[1] - 2 * x[2] - x[4] + x[5] - 3 * x[6], -16 + tol);
        EXPECT_LE(-x[0] - 2 * x[1] + 3 * x[4] - 3 * x[5] - 4 * x[6], -5 + tol);
        EXPECT_NEAR(-3 * x[0] + 2 * x[1] - 1e6 * x[3] - 4 * x[4] - 2 * x[5] - 3 * x[7], 1, tol);
        EXPECT_LE(4 * x[0] + x[1] - x[2] + 1e-7 * x[3] - 4 * x[4], -11.9999999999997 + tol);
        EXPECT_LE(x[7], -3 + tol);
        const double c6 = -x[0] + 4 * x[2] + 3 * x[3] + 4 * x[4] + 2 * x[5] + 2 * x[6] - x[7];
        EXPECT_GE(c6, -tol);
        EXPECT_GE(x[8] + x[9], 1 - tol);
        if (x[4] > 0.5) {
            EXPECT_LE(-3 * x[1] + x[2] - 4 * x[3], 9.999988 + tol);
        }
        if (x[5] > 0.5) {
            EXPECT_NEAR(-x[0] - 4 * x[2] - 3 * x[4], -10, tol);
        }
        if (x[8] > 0.5) {
            EXPECT_LE(c6, tol);
        }
        if (x[9] > 0.5) {
            EXPECT_GE(x[7], -3 - tol);
        }
        const double obj = 2 * x[0] - 5 * x[1] + x[2] - 5e6 * x[3] - x[4] + 5 * x[5] + x[6] + 5 * x[7];
        EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
