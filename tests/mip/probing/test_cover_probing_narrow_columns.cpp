// Cover probing relaxes a row side to a knapsack over its binaries, every
// other column at its least contribution. A column that probing had
// narrowed to 5.5e-11 (x4 in [9.99945e-7, 1e-6] here, under entries of
// -3e6 and -2e6) counted as fixed at its lower bound: c4's knapsack came out
// 1.65e-4 short, the binary x5 was fixed at 1, which the optimum (x5 = 0)
// does not have, and the search proved 4 optimal where the optimum is -8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 3 x1 - 5 x2 + 3 x3 - 2000000 x4 + 2 x5 - 4 x6 + x7 - 2 x8
Subject To
 c2: - 4 x1 - x2 + 4 x3 - 3 x7 - 3 x8 >= 30.0000000000001
 c3: - x1 - x3 - 2000000 x4 + 2 x6 + 2 x7 + 4 x8 - Rgc3  = -20
 c4: 3 x1 - 2 x3 - 3000000 x4 - 2 x5 + 2 x7 <= -14.0000005
 i1: x5 = 1 -> 2 x2 + 2 x3 <= 4
 i2: x6 = 0 -> 3 x2 + 2 x4 + 3 x5 >= 5.000002
Bounds
-3 <= x1 <= -1
-1 <= x2 <= 2
 0 <= x3 <= 2
 0 <= x4 <= 0.000001
 0 <= x5 <= 1
 0 <= x6 <= 1
-2 <= x7 <= 4
-20 <= x8 <= 20
 0 <= Rgc3 <= 3
Binaries
 x5 x6
Generals
 x1 x2
Pwl
 #0: x8 = x7 5 (-1, 5) (1, -5) 2.6666666666666665
End
)";
// x1 = -3, x2 = 2, x3 = 2, x4 = 1e-6, x5 = 0, x6 = 1, x7 = 1, x8 = -5.
constexpr double kOptimum = -8.0;

TEST(CoverProbingNarrowColumns, TheOptimumSurvivesAColumnNarrowedByProbing) {
    const std::string file = testing::TempDir() + "cover_probing_narrow_columns.lp";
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
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "narrow");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-5 * std::fabs(kOptimum));
        // The point against the rows and bounds as the file states them,
        // by name.
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "Rgc3"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        double x[9] = {};
        for (int k = 0; k < 9; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k] = all[static_cast<std::size_t>(j)];
        }
        const double tol = 1e-5;
        EXPECT_GE(-4 * x[0] - x[1] + 4 * x[2] - 3 * x[6] - 3 * x[7], 30 - tol);
        EXPECT_NEAR(-x[0] - x[2] - 2e6 * x[3] + 2 * x[5] + 2 * x[6] + 4 * x[7] - x[8], -20, tol);
        EXPECT_LE(3 * x[0] - 2 * x[2] - 3e6 * x[3] - 2 * x[4] + 2 * x[6], -14.0000005 + tol);
        if (x[4] > 0.5) {
            EXPECT_LE(2 * x[1] + 2 * x[2], 4 + tol);
        }
        if (x[5] < 0.5) {
            EXPECT_GE(3 * x[1] + 2 * x[3] + 3 * x[4], 5.000002 - tol);
        }
        // x8 = f(x7): slope 5 up to -1, then through (-1, 5) and (1, -5),
        // slope 8/3 beyond.
        const double f = x[6] <= -1 ? 5 + 5 * (x[6] + 1) : x[6] <= 1 ? -5 * x[6] : -5 + 8.0 / 3 * (x[6] - 1);
        EXPECT_NEAR(x[7], f, tol);
        const double obj = 3 * x[0] - 5 * x[1] + 3 * x[2] - 2e6 * x[3] + 2 * x[4] - 4 * x[5] + x[6] - 2 * x[7];
        EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
