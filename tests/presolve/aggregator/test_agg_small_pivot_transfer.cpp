// A two-entry equation hands the eliminated column's bounds over to the
// kept column, scaled by the ratio of their entries; every tolerance the
// kept bound is met to comes back on the eliminated column multiplied by
// that ratio. Through 1e-7 x3 - x5 = 1e-7, x3 <= 4 became x5 <= 3e-7; a
// point 1e-9 past it came back with x3 = 4.01, 0.02 better than the
// optimum, and its cutoff left the search unproven (status 127, bound
// 5.98 against 5.999998).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - x1 - 2 x3 - 3 x5 - 5 x6
Subject To
 c1: 1e-7 x3 - x5  = 1e-7
 c3: 4 x1 + 2 x6 >= -15
Bounds
-2 <= x1 <= 1
 0 <= x3 <= 4
-1 <= x5 <= 3
-20 <= x6 <= 20
Generals
 x1
Pwl
 #0: x6 = x5 -8 (0, -3) 0.6666666666666666
End
)";
// x1 = 1, x3 = 4, x5 = 3e-7, x6 = -3 + 2e-7.
constexpr double kOptimum = 5.9999981;

TEST(AggSmallPivotTransfer, TheSearchProvesTheOptimumOfTheCallersBounds) {
    const std::string file = testing::TempDir() + "agg_small_pivot_transfer.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "transfer");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0, bound = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        EXPECT_NEAR(z, kOptimum, 1e-5);
        EXPECT_LE(bound, z + 1e-9);
        EXPECT_GE(bound, kOptimum - 1e-4);
        const char* names[] = {"x1", "x3", "x5", "x6"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        double x[4] = {};
        for (int k = 0; k < 4; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k] = all[static_cast<std::size_t>(j)];
        }
        const double tol = 1e-6;
        const double lo[] = {-2, 0, -1, -20}, up[] = {1, 4, 3, 20};
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(x[k], lo[k] - tol) << names[k];
            EXPECT_LE(x[k], up[k] + tol) << names[k];
        }
        EXPECT_NEAR(x[0], std::round(x[0]), 1e-5);
        EXPECT_NEAR(1e-7 * x[1] - x[2], 1e-7, tol);
        EXPECT_GE(4 * x[0] + 2 * x[3], -15 - tol);
        const double f = x[2] <= 0 ? -3 - 8 * x[2] : -3 + 2.0 / 3 * x[2];
        EXPECT_NEAR(x[3], f, 1e-5);
        EXPECT_NEAR(-x[0] - 2 * x[1] - 3 * x[2] - 5 * x[3], z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
