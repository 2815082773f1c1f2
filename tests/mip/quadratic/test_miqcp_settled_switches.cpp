// An integral node whose point leaves a cone is settled on the node's
// quadratic sub-problem with its integers fixed. The sub-problem holds no
// indicator constraints (the search meets those by bound changes on their
// activity columns), so the sides of the indicators the point switches on
// go on those columns' bounds there. Left out, the settle of the root's
// only integral node moved to a point below the root bound that broke the
// switched-on indicator, the point was refused, and the node, its switches
// all fixed, was closed with the optimum in it: the model was called
// infeasible with presolve off (after the root's indicator cut led the LP
// to that node).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// x7 in [0, 6] drives x8 through a piecewise-linear function; x10 = 1
// forces -2 x2 + 2 x3 + x7 - 2 x8 - x9 >= 0, which with c2 and c3 pushes
// x2 to its bound -3. Optimum 2 x2^2 = 18, less the room the right-hand
// sides leave.
constexpr const char* kModel = R"(Minimize
 obj: 5 x1 + [ 4 x2 ^2 ] / 2
Subject To
 c2: 4 x7 - 3 x8 + 3 x9 >= 111.999991
 c3: - 2000 x2 + 3000 x3 + 3000 x8 + 3000 x9 <= 67499.991
 c7: x10 + x11 >= 1
 q1: 3 x2 + [ x1 ^2 + x2 * x1 + 3 x2 ^2 ] <= 26.999999
 i1: x10 = 1 <-> - 2 x2 + 2 x3 + x7 - 2 x8 - x9 >= 0
 i2: x11 = 1 <-> x9 <= 2
Bounds
 -3 <= x2 <= -1
 0 <= x7 <= 6
 -20 <= x8 <= 20
Pwl
 #0: x8 = x7 -2.6666666666666665 (3, -6) 0.3333333333333333
End
)";
constexpr double kOptimum = 17.999946;

TEST(MiqcpSettledIndicators, TheSettleHoldsTheSwitchedOnIndicators) {
    const std::string file = testing::TempDir() + "miqcp_settled_indicators.lp";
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
        {"presolve off, 3 threads", {{ZLM_PARAM_PREIND, 0}, {ZLM_PARAM_THREADS, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        for (const auto& [id, v] : c.params) ZLMsetintparam(env, id, v);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "settled");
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
        EXPECT_NEAR(z, kOptimum, 1e-5 * kOptimum);
        // Columns in the order the file names them: x1 x2 x7 x8 x9 x3 x10 x11.
        const double x1 = x[0], x2 = x[1], x7 = x[2], x8 = x[3], x9 = x[4], x3 = x[5], x10 = x[6], x11 = x[7];
        const double tol = 1e-6;
        EXPECT_NEAR(5 * x1 + 2 * x2 * x2, z, 1e-6 * kOptimum);
        EXPECT_GE(4 * x7 - 3 * x8 + 3 * x9, 111.999991 - tol * 112);
        EXPECT_LE(-2000 * x2 + 3000 * x3 + 3000 * x8 + 3000 * x9, 67499.991 + tol * 67500);
        EXPECT_LE(3 * x2 + x1 * x1 + x2 * x1 + 3 * x2 * x2, 26.999999 + tol * 27);
        EXPECT_GE(x10 + x11, 1 - tol);
        const double act = -2 * x2 + 2 * x3 + x7 - 2 * x8 - x9;
        if (x10 > 0.5) {
            EXPECT_GE(act, -tol * 30);
        }
        if (x11 > 0.5) {
            EXPECT_LE(x9, 2 + tol);
        }
        const double pwl = x7 <= 3 ? -6 - 2.6666666666666665 * (x7 - 3) : -6 + (x7 - 3) / 3;
        EXPECT_NEAR(x8, pwl, 1e-6 * 20);
    }
    std::remove(file.c_str());
}

}  // namespace
