// An integral node whose point leaves a cone is settled on the node's
// quadratic sub-problem with its integers fixed. Where those integers
// leave the rows a single point (a quadratic row met with zero slack only
// with a column at its bound of 2e-6, the only other column there at its
// bound too) the cone barrier stops short of its tolerances, with a point
// on the cones all the same. That point was thrown away and the node, its
// integers all fixed, closed with the optimum in it: the model was called
// infeasible with presolve off. The linear node LP cannot reach the point
// itself: the cone cut at its point is broken by less than the LP's
// feasibility tolerance, so the LP does not move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// c3 and the piecewise-linear x6 = |x4| (x4 <= 6) force x4 = x6 = 6 with
// x3 = 0; q1 then asks x5 >= 2e-6 - 3 x2^2 - 2 x2 (x2 >= 0 integer), so
// x5 = 2e-6 at its bound, and the objective is 3e6 x5 = 6 (less what the
// row's tolerance allows: a unit of 1e-9 on x5 is 3e-3 of objective).
constexpr const char* kModel = R"(Minimize
 obj: 3000000 x5
Subject To
 c2: 2000000000 x5 + 3000 x6 - Rgc2 = 19000
 c3: 4 x3 - 4 x4 - 4 x6 = -47.9999999999998
 c4: x1 + 3 x6 - Rgc4 = 16.0000006
 q1: 2 x2 - x5 - x6 + [ 3 x2 ^2 - x3 * x2 + 3 x3 ^2 ] <= -6.000002
Bounds
 -1 <= x3 <= 2
 -2 <= x4 <= 6
 0 <= x5 <= 0.000002
Binaries
 x1
Generals
 x2 x3
Pwl
 #0: x6 = x4 -1 (0, 0) 1
End
)";
constexpr double kOptimum = 6.0;

TEST(MiqcpSettledTightRow, TheSettleKeepsAPointOnTheConesFromAShortSolve) {
    const std::string file = testing::TempDir() + "miqcp_settled_tight_row.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
    } cases[] = {
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}},
        {"defaults", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        for (const auto& [id, v] : c.params) ZLMsetintparam(env, id, v);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "tight");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, 8);
        std::vector<double> x(8, 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        // Columns in the order the file names them: x5 x6 Rgc2 x3 x4 x1 Rgc4 x2.
        const double x5 = x[0], x6 = x[1], r2 = x[2], x3 = x[3], x4 = x[4], x1 = x[5], r4 = x[6], x2 = x[7];
        const double tol = 1e-6;
        EXPECT_NEAR(z, kOptimum, 0.01);
        EXPECT_NEAR(3e6 * x5, z, 1e-6);
        EXPECT_GE(x5, -tol);
        EXPECT_LE(x5, 2e-6 + tol);
        EXPECT_NEAR(2e9 * x5 + 3000 * x6 - r2, 19000, tol * 19000);
        EXPECT_GE(r2, -tol);
        EXPECT_NEAR(4 * x3 - 4 * x4 - 4 * x6, -48, tol * 48);
        EXPECT_NEAR(x1 + 3 * x6 - r4, 16.0000006, tol * 16);
        EXPECT_GE(r4, -tol);
        EXPECT_LE(2 * x2 - x5 - x6 + 3 * x2 * x2 - x3 * x2 + 3 * x3 * x3, -6.000002 + tol * 6);
        EXPECT_NEAR(x6, std::fabs(x4), tol * 6);
        EXPECT_NEAR(x1, std::round(x1), 1e-5);
        EXPECT_NEAR(x2, std::round(x2), 1e-5);
        EXPECT_NEAR(x3, std::round(x3), 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace
