// An integral node with every integer fixed is settled on the node's
// quadratic sub-problem, and closed only when the settle finds that
// sub-problem's optimum. Here q1 leaves x6 in [1e-6, 2e-6] under a cost of
// 5e6 and entries of 3e6 and 4e6 once x3 = x7 = 1: the cone barrier stops
// at status 6 off the cone (or calls the sub-problem infeasible), with and
// without presolve, and the nodes it could not settle were divided until
// nothing was left and the search ended in error 3019 (presolve off, and
// from a feasible MIP start). The outer approximation's simplex settles
// them; the search ends at the optimum -15.25, less what the tolerances
// allow through x6's cost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 4 x2 - x3 - 3 x5 + 5000000 x6 + x7 + x8
Subject To
 c1: x1 - 3 x3 + 2 x5 - 3000000 x6 - 3 x7 <= 2.5000000000000004
 c2: - 2 x1 + 2 x4 - 4 x5 - 4000000 x6 - 3 x7  = -6
 q1: - 2 x6 - x7 + [ 2 x3 ^2 - x7 * x3 + 2 x7 ^2 ] <= 1.999998
 i1: x7 = 0 -> - 2 x2 - 2 x3 - 3 x5 + x6  = -4.249999
 i2: x8 = 1 -> - x6 - 4 x7 >= -2.000001
Bounds
 0 <= x1 <= 1
-2 <= x2 <= 1
 0 <= x3 <= 3
-1 <= x4 <= 4
-1 <= x5 <= 6
 0 <= x6 <= 0.000002
 0 <= x7 <= 1
 0 <= x8 <= 1
Binaries
 x1 x7 x8
Generals
 x2 x3
End
)";
constexpr double kOptimum = -15.25;
// x6's cost of 5e6 turns its 1e-6 of tolerance into about one unit.
constexpr double kToleranceGain = 1.01;
// The optimum, in the order x1 .. x8.
const double kBest[8] = {0, -2, 0, 4.00000067, 2.75000033, 0, 1, 0};

TEST(MiqcpOuterSettle, UnsettledBarrierNodesStillReachTheOptimum) {
    const std::string file = testing::TempDir() + "miqcp_outer_settle.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        int presolve;
        int threads;
        bool start;
    } cases[] = {
        {"presolve off", 0, 1, false},
        {"presolve off, 3 threads", 0, 3, false},
        {"feasible start", 1, 1, true},
        {"feasible start, presolve off", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "outer_settle");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        int col[8];
        for (int k = 0; k < 8; ++k) ASSERT_EQ(ZLMgetcolindex(env, lp, ("x" + std::to_string(k + 1)).c_str(), &col[k]), 0);
        if (c.start) {
            const int beg = 0, effort = ZLM_MIPSTART_AUTO;
            ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 8, &beg, col, kBest, &effort, nullptr), 0);
        }
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // From a start, the final check may take back the first search's
        // claim; with quadratic rows no tighter second search follows, and
        // the weaker "optimal with unscaled infeasibilities" stands, its
        // point still held to the model below.
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL ||
                    (c.start && stat == ZLMMIP_OPTIMAL_INFEAS))
            << stat;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        double x[9];
        for (int k = 0; k < 8; ++k) x[k + 1] = all[static_cast<std::size_t>(col[k])];
        const double tol = 1e-5;
        EXPECT_LE(z, kOptimum + 0.01);
        EXPECT_GE(z, kOptimum - kToleranceGain);
        EXPECT_NEAR(4 * x[2] - x[3] - 3 * x[5] + 5e6 * x[6] + x[7] + x[8], z, 1e-5);
        const double lo[9] = {0, 0, -2, 0, -1, -1, 0, 0, 0}, hi[9] = {0, 1, 1, 3, 4, 6, 2e-6, 1, 1};
        for (int k = 1; k <= 8; ++k) {
            EXPECT_GE(x[k], lo[k] - (k == 6 ? 1e-6 : tol)) << k;
            EXPECT_LE(x[k], hi[k] + (k == 6 ? 1e-6 : tol)) << k;
        }
        for (int k : {1, 2, 3, 7, 8}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << k;
        EXPECT_LE(x[1] - 3 * x[3] + 2 * x[5] - 3e6 * x[6] - 3 * x[7], 2.5 + tol * 3.5);
        EXPECT_NEAR(-2 * x[1] + 2 * x[4] - 4 * x[5] - 4e6 * x[6] - 3 * x[7], -6, tol * 7);
        EXPECT_LE(-2 * x[6] - x[7] + 2 * x[3] * x[3] - x[7] * x[3] + 2 * x[7] * x[7], 1.999998 + tol * 3);
        if (std::round(x[7]) == 0) {
            EXPECT_NEAR(-2 * x[2] - 2 * x[3] - 3 * x[5] + x[6], -4.249999, tol * 5.25);
        }
        if (std::round(x[8]) == 1) {
            EXPECT_GE(-x[6] - 4 * x[7], -2.000001 - tol * 3);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
