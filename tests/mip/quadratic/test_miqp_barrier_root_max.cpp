// A maximised MIQP whose root relaxation the barrier solves (start
// algorithm 4): the barrier ends at the optimum, x5 = 13/9 free and in no
// row, and the crossover to a basis starts from that point. The point's
// reduced costs, in the maximising sense, fitted no basis of the
// minimising KKT problem; the fallback start left x5 at 0, that was taken
// as the relaxation's optimum, and -19.9115 was reported optimal where
// -18.7379 is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Maximize
 obj: - 2.25 x3 + 8.75 x4 + 1.625 x5 + [ - 3.125 x4 ^2 - 1.125 x5 ^2 ] / 2
      - 22.25
Subject To
 c1: - 2.75 x3 + 3 x4 - x6  = 1.0966192536557786
Bounds
-2 <= x3 <= -1
-1.375 <= x4 <= 0.010135645001300597
      x5 Free
 0 <= x6 <= 1.6837876813481196
Generals
 x3
End
)";

TEST(MiqpBarrierRootMax, TheRootByTheBarrierKeepsTheOptimum) {
    const std::string file = testing::TempDir() + "miqp_barrier_root_max.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int presolve : {0, 1}) {
        SCOPED_TRACE(presolve);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_STARTALG, 4);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "root");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        double x[4] = {};
        const char* names[] = {"x3", "x4", "x5", "x6"};
        std::vector<double> got(4, 0.0);
        ASSERT_EQ(ZLMgetx(env, lp, got.data(), 0, 3), 0);
        for (int k = 0; k < 4; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0);
            x[k] = got[j];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        // x3 = -1 and x6 at its upper bound leave x4 at its upper bound;
        // x5 = 1.625 / 1.125.
        const double x4 = 0.010135645001300597, x5 = 1.625 / 1.125;
        const double optimum = 2.25 + 8.75 * x4 + 1.625 * x5 - 1.5625 * x4 * x4 - 0.5625 * x5 * x5 - 22.25;
        EXPECT_NEAR(z, optimum, 1e-6);
        EXPECT_NEAR(x[0], -1.0, 1e-6);
        EXPECT_NEAR(x[2], x5, 1e-4);
        EXPECT_NEAR(-2.75 * x[0] + 3 * x[1] - x[3], 1.0966192536557786, 1e-6);
        EXPECT_NEAR(-2.25 * x[0] + 8.75 * x[1] + 1.625 * x[2] - 1.5625 * x[1] * x[1] - 0.5625 * x[2] * x[2] - 22.25,
                    z, 1e-6);
    }
    std::remove(file.c_str());
}

}  // namespace
