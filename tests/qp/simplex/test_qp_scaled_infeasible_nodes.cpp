// An infeasibility the dual QP simplex finds in the scaled problem is
// tried once more without scaling in the search's own node mode too. On
// this MIQP (a column of range 4e-6 under entries of 2e7 and 3e6, a
// semi-continuous column, a piecewise-linear function) the parallel
// search solved its first node from the root's basis, the scaled dual
// ended "infeasible" at -31.9 although the optimum meets every row and
// bound of the node, and the search answered infeasible at three threads
// where one thread finds the optimum -335.8333.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 4 x1 + 2 x2 + 2 x3 + 3 x4 - 4 x5 - 3000000 x6 + x7 - 5 x8 - 3 x10 + 0 x11
      + [ x2 ^2 + x3 ^2 ] / 2
Subject To
 c1: - 10 x2 + 30 x3 + 20000000 x6 + 20 x7 - 40 x8 + 20 x9
     <= -206.66666666666669
 c2: 3 x1 + 3 x2 + 4 x4 + 2 x7 - 4 x9 >= -12.666666666666666
 c3: 4 x2 - 4 x3 + x5 + 2000000 x6 + 2 x7 - 4 x9 >= -6.666666666666666
 c7: - 2 x2 + 2 x3 - 3 x4 + 3 x7 - x9 - x10 >= 0
Bounds
-1 <= x2 <= 2
-2 <= x5 <= 2
-20 <= x9 <= 20
      x10 Free
Semi-Continuous
 x7
Pwl
 #0: x9 = x8 2.5 (2, 1) 0.6666666666666666
End
)";
constexpr double kOptimum = -335.83333333333333;

TEST(QpScaledInfeasibleNodes, TheParallelSearchKeepsTheOptimum) {
    const std::string file = testing::TempDir() + "qp_scaled_infeasible_nodes.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int presolve : {0, 1}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("presolve " + std::to_string(presolve) + " threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
            ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
            ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
            ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
            ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "scaled_nodes");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
            const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"};
            std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
            double x[11] = {};
            for (int k = 0; k < 10; ++k) {
                int j = -1;
                ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
                x[k + 1] = all[static_cast<std::size_t>(j)];
            }
            const double tol = 1e-5;
            EXPECT_LE(-10 * x[2] + 30 * x[3] + 2e7 * x[6] + 20 * x[7] - 40 * x[8] + 20 * x[9],
                      -206.66666666666669 + 1e-6 * 206.67 + 2e7 * 1e-6 * 1e-6);
            EXPECT_GE(3 * x[1] + 3 * x[2] + 4 * x[4] + 2 * x[7] - 4 * x[9], -12.666666666666666 - tol);
            EXPECT_GE(4 * x[2] - 4 * x[3] + x[5] + 2e6 * x[6] + 2 * x[7] - 4 * x[9], -6.666666666666666 - tol);
            EXPECT_GE(-2 * x[2] + 2 * x[3] - 3 * x[4] + 3 * x[7] - x[9] - x[10], -tol);
            // x9 = f(x8): slope 2.5 up to (2, 1), 2/3 beyond.
            const double f = x[8] <= 2 ? 1 + 2.5 * (x[8] - 2) : 1 + (x[8] - 2) * 2.0 / 3;
            EXPECT_NEAR(x[9], f, tol * std::max(1.0, std::fabs(f)));
            const double obj = 4 * x[1] + 2 * x[2] + 2 * x[3] + 3 * x[4] - 4 * x[5] - 3e6 * x[6] + x[7] - 5 * x[8] -
                               3 * x[10] + 0.5 * (x[2] * x[2] + x[3] * x[3]);
            EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
