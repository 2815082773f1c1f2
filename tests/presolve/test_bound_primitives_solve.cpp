// A bound implied within the feasibility tolerance past the other is
// round-off, not a proof of infeasibility. In this MIQP the equation c2 with
// its 1e-7 entry implies x3 >= 3.0000000037 once x2 is at -2, against the
// upper bound x3 <= 3, and the lattice of x3's values through the integer
// x2 moved the upper bound up to the same value, which the tightening
// refused as a loosening. The reduced problem kept x3 in [3.0000000037, 3],
// its relaxation had no point, and with heuristics off (no start point found
// before presolve) the search ended infeasible at no node. The optimum is
// -24.5 at x = (1, -2, 3, 0.5, 0, 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 + 4 x2 - 4 x3 - 4 x4 - 2 x5 + x6 + [ 5 x1 ^2 ] / 2
Subject To
 c1: - x2 - 3 x3 + 3 x4 >= -8.5
 c2: - x2 + 1e-7 x3 - 3 x4 - x5  = 0.5000003
 c3: - 4 x1 - 3 x4 + x6 <= -5.5
 c4: - 4 x3 + 2 x4 + 3 x5 + 4 x6 >= -11
Bounds
 0 <= x1 <= 1
-2 <= x2 <= 1
-1 <= x3 <= 3
 0 <= x4 <= 2
 0 <= x5 <= 2
 0 <= x6 <= 4
Binaries
 x1
Generals
 x2
SOS
 s1: S1 ::  x4 : 1  x5 : 2  x6 : 3
End
)";

TEST(BoundPrimitivesSolve, ABoundCrossedWithinTheToleranceFixesTheColumn) {
    const std::string file = testing::TempDir() + "bound_primitives_crossing.lp";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    for (int heuristics : {-1, 0}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("heuristic frequency " + std::to_string(heuristics) + " threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, heuristics);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "crossing");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double obj = NAN;
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, -24.5, 1e-5);
            const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6"};
            std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
            double x[6] = {};
            for (int k = 0; k < 6; ++k) {
                int j = -1;
                ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
                x[k] = all[static_cast<std::size_t>(j)];
            }
            // The point against the model itself.
            const double tol = 1e-6;
            const double lb[6] = {0, -2, -1, 0, 0, 0}, ub[6] = {1, 1, 3, 2, 2, 4};
            for (int k = 0; k < 6; ++k) {
                EXPECT_GE(x[k], lb[k] - tol) << names[k];
                EXPECT_LE(x[k], ub[k] + tol) << names[k];
            }
            EXPECT_NEAR(x[0], std::round(x[0]), 1e-5);
            EXPECT_NEAR(x[1], std::round(x[1]), 1e-5);
            EXPECT_GE(-x[1] - 3 * x[2] + 3 * x[3], -8.5 - tol);
            EXPECT_NEAR(-x[1] + 1e-7 * x[2] - 3 * x[3] - x[4], 0.5000003, tol);
            EXPECT_LE(-4 * x[0] - 3 * x[3] + x[5], -5.5 + tol);
            EXPECT_GE(-4 * x[2] + 2 * x[3] + 3 * x[4] + 4 * x[5], -11 - tol);
            const int nonzero = (std::fabs(x[3]) > tol) + (std::fabs(x[4]) > tol) + (std::fabs(x[5]) > tol);
            EXPECT_LE(nonzero, 1);
            const double worth = -5 * x[0] + 4 * x[1] - 4 * x[2] - 4 * x[3] - 2 * x[4] + x[5] + 2.5 * x[0] * x[0];
            EXPECT_NEAR(worth, obj, 1e-5);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
