// A node classified by a stale point (node presolve's held-back bounds fix
// a set member after the solve, and the point still carries it) is solved
// again when it is divided without a point; when that solve reaches an
// integral optimum that nothing divides, the node goes back to the tree to
// give its point. Before, nothing divided it and the search ended in error
// 3019 with the optimum in that node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 + 4 x2 - 3 x3 - 4 x4 + 4 x5 + 4000000 x6 - 3 x7 - 3 x8 + 3 x9
Subject To
 c1: x3 - Rgc1  = -2
 c3: - x2 - 3 x4 + x5 - 3000000 x6 - x7 - 4 x8 - 2 x9 - Rgc3  = -3
Bounds
-2 <= x2 <= 1
-2 <= x5 <= 6
 0 <= x7 <= 2
 0 <= Rgc1 <= 4
      Rgc3 = 0
Binaries
 x1
Generals
 x2 x3 x4
SOS
 s1: S1 ::  x7 : 1  x8 : 2  x9 : 3
End
)";
// x1 = 1, x2 = -2, x3 = 2, x4 = 0, x5 = -2, x6 = 1 / 3e6, x7 = 2.
constexpr double kOptimum = -31.666666666666668;

TEST(NodeWithoutPointStale, AnIntegralNodeSolvedAgainGivesItsPoint) {
    const std::string file = testing::TempDir() + "node_without_point_stale.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int presolve : {1, 0}) {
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
            ZLMLPptr lp = ZLMcreateprob(env, &status, "stale");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
            const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "Rgc1"};
            std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
            double x[10] = {};
            for (int k = 0; k < 10; ++k) {
                int j = -1;
                ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
                x[k] = all[static_cast<std::size_t>(j)];
            }
            const double tol = 1e-5;
            EXPECT_NEAR(x[2] - x[9], -2, tol);
            EXPECT_NEAR(-x[1] - 3 * x[3] + x[4] - 3e6 * x[5] - x[6] - 4 * x[7] - 2 * x[8], -3, tol);
            EXPECT_GE(x[4], -2 - tol);
            EXPECT_LE(x[4], 6 + tol);
            int nonzero = 0;
            for (int k = 6; k < 9; ++k) nonzero += std::fabs(x[k]) > tol;
            EXPECT_LE(nonzero, 1);
            for (int k : {0, 1, 2, 3}) EXPECT_NEAR(x[k], std::round(x[k]), tol);
            const double obj = -5 * x[0] + 4 * x[1] - 3 * x[2] - 4 * x[3] + 4 * x[4] + 4e6 * x[5] - 3 * x[6] -
                               3 * x[7] + 3 * x[8];
            EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
