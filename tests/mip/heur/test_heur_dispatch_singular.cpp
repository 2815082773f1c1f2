// A heuristic whose own LP the simplex leaves on a singular basis has
// found nothing: the search goes on. On this MIQP (entries from 2e-4 to
// 2e6, a piecewise-linear function) the feasibility pump's distance
// problem, solved by the dual QP simplex, ended in 1256 at the root, and
// the error ended the whole solve with presolve off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - x1 - 3 x2 + 2 x3 - 2 x4 - 2000000 x5 - 2 x6 + x7 + 2 x8 + [ 4 x1 ^2
      + x2 ^2 ] / 2
Subject To
 c1: x2 + x4 - 2000000 x5 + 4 x6 - x8  = 19.500008
 c2: 0.0002 x1 - 0.0004 x2 + 0.00030000000000000003 x3
     - 0.00030000000000000003 x4 - 300 x5 - 0.0002 x6
     + 0.00030000000000000003 x8 <= -0.0034000023999999998
 c3: - x1 + 3 x2 + x4 + 1000000 x5 - 4 x6 - x8 <= -7.499992
Bounds
-2 <= x6 <= 4
Generals
 x1 x2
Pwl
 #0: x7 = x6 -1 (0, -6) (2, -4) 3.5
End
)";
// x1 = 1, x4 = 7.500008, x5 = 2e-6, x6 = 4, x7 = 3.
constexpr double kOptimum = -23.000016;

TEST(HeurDispatchSingular, ThePumpsSingularBasisEndsNothing) {
    const std::string file = testing::TempDir() + "heur_dispatch_singular.lp";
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
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_FPHEUR, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "singular");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        double x[9] = {};
        for (int k = 0; k < 8; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k + 1] = all[static_cast<std::size_t>(j)];
        }
        const double tol = 1e-5;
        EXPECT_NEAR(x[2] + x[4] - 2e6 * x[5] + 4 * x[6] - x[8], 19.500008, 1e-6 * 19.5 + tol);
        EXPECT_LE(0.0002 * x[1] - 0.0004 * x[2] + 0.0003 * x[3] - 0.0003 * x[4] - 300 * x[5] - 0.0002 * x[6] +
                      0.0003 * x[8],
                  -0.0034000024 + tol);
        EXPECT_LE(-x[1] + 3 * x[2] + x[4] + 1e6 * x[5] - 4 * x[6] - x[8], -7.499992 + 1e-6 * 7.5 + tol);
        for (int k : {1, 2}) EXPECT_NEAR(x[k], std::round(x[k]), tol);
        // x7 = f(x6): slope -1 up to (0, -6), then through (2, -4), slope 3.5 beyond.
        const double f = x[6] <= 0 ? -6 - x[6] : x[6] <= 2 ? -6 + x[6] : -4 + 3.5 * (x[6] - 2);
        EXPECT_NEAR(x[7], f, tol * std::max(1.0, std::fabs(f)));
        const double obj = -x[1] - 3 * x[2] + 2 * x[3] - 2 * x[4] - 2e6 * x[5] - 2 * x[6] + x[7] + 2 * x[8] +
                           0.5 * (4 * x[1] * x[1] + x[2] * x[2]);
        EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
