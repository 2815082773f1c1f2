// A row made an equality by dual reasoning must be one the column can make
// tight within its bounds. Here x4 (range [0, 1e-6], cost -1e6) has c3 as
// its only upward lock through an entry of 4e9; once presolve had fixed the
// other columns of c3, the row let x4 reach 1.0000000022e-6, 2.25e-15 past
// its bound. Measured in x4's units that counted as "implied anyway", so c3
// was made an equality; in the row's units the column at its bound leaves
// c3 9e-6 short, and presolve then called the model infeasible (with the
// heuristics on, a worse point, -1, was proved optimal; the optimum is -5).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 3 x1 - x2 + x3 - 1000000 x4 + 3 x5 - 5 x6 + 5 x7 - 4 x8
Subject To
 c1: 3 x2 - 4 x3 + 4 x5 + x7 >= 17
 c2: x2 - x3 + 2 x5 - x6 - Rgc2  = -1
 c3: 4000 x1 - 4000 x2 + 3000 x3 + 4000000000 x4 - 3000 x5 - 3000 x6
     <= -20999.999999999996
 c4: x2 - 4000000 x4 - 3 x5 - 4 x7 - 4 x8 <= -5
 i1: x5 = 0 -> 4 x1 - 4 x2 + x3 <= -10
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 1
-2 <= x3 <= 3
 0 <= x4 <= 0.000001
 0 <= x5 <= 1
 1 <= x6 <= 3
-2 <= x7 <= 2
-20 <= x8 <= 20
 0 <= Rgc2 <= 4
Binaries
 x2 x5
Generals
 x1 x6
Semi-Continuous
 x6
Pwl
 #0: x8 = x7 3.5 (0, 1) -1
End
)";
constexpr double kOptimum = -5.0;

TEST(DualEqualityMargin, ARowTheColumnCannotMakeTightStaysAnInequality) {
    const std::string file = testing::TempDir() + "dual_equality_margin.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        int presolve, heuristics, threads;
    } cases[] = {
        {"defaults", 1, 0, 1},
        {"heuristics off", 1, -1, 1},
        {"heuristics off, 3 threads", 1, -1, 3},
        {"presolve off", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, c.heuristics);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "margin");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "Rgc2"};
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[9];
        for (int k = 0; k < 9; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     r2 = v[8];
        const double tol = 1e-6;
        EXPECT_NEAR(z, kOptimum, 1e-5);
        EXPECT_NEAR(3 * x1 - x2 + x3 - 1e6 * x4 + 3 * x5 - 5 * x6 + 5 * x7 - 4 * x8, z, 1e-5);
        const double lo[] = {-1, 0, -2, 0, 0, 0, -2, -20, 0};
        const double up[] = {2, 1, 3, 1e-6, 1, 3, 2, 20, 4};
        for (int k = 0; k < 9; ++k) {
            EXPECT_GE(v[k], lo[k] - 1e-9) << names[k];
            EXPECT_LE(v[k], up[k] + 1e-9) << names[k];
        }
        for (double xi : {x1, x2, x5, x6}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // Semi-continuous: 0, or within [1, 3].
        EXPECT_TRUE(std::fabs(x6) <= 1e-6 || x6 >= 1 - 1e-6) << x6;
        EXPECT_GE(3 * x2 - 4 * x3 + 4 * x5 + x7, 17 - tol);
        EXPECT_NEAR(x2 - x3 + 2 * x5 - x6 - r2, -1, tol);
        EXPECT_LE(4000 * x1 - 4000 * x2 + 3000 * x3 + 4e9 * x4 - 3000 * x5 - 3000 * x6, -21000 + tol);
        EXPECT_LE(x2 - 4e6 * x4 - 3 * x5 - 4 * x7 - 4 * x8, -5 + tol);
        if (std::round(x5) == 0) {
            EXPECT_LE(4 * x1 - 4 * x2 + x3, -10 + tol);
        }
        EXPECT_NEAR(x8, x7 < 0 ? 1 + 3.5 * x7 : 1 - x7, 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace
