// An integer column that takes over the bounds of a column the aggregator
// substitutes out may only have them rounded to integers within what the
// substituted column can absorb. Here c1 forces x4 = 1, x5 = 0 and x3 =
// 5.0000000037 (a hair over its bound, from 5e-7 / 1e-7); the indicator's
// row ties its linear part to x1, and the bound that part passes to x1
// came out as 2.99999999813: floored without a tolerance it became 2, and
// the optimum -29 at x1 = 3 was reported as -24 at x1 = 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 - 3 x3 + x4 - 5 x5
Subject To
 c1: 1e-7 x3 + 3 x4 + 4 x5  = 3.0000005
 i1: x4 = 0 -> - 4 x1 - 2 x3 %s -22
Bounds
 0 <= x1 <= 3
-1 <= x3 <= 5
 0 <= x4 <= 1
 0 <= x5 <= 1
Binaries
 x4 x5
Generals
 x1
End
)";

TEST(AggIntegerTransfer, ABoundAHairInsideAnIntegerKeepsThatInteger) {
    // Every sense of the indicator's row: x4 = 1 switches it off, so each
    // has the optimum x1 = 3, x3 = 5, x4 = 1, x5 = 0.
    for (const char* sense : {"=", "<=", ">="}) {
        const std::string file = testing::TempDir() + "agg_integer_transfer.lp";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fprintf(f, kModel, sense);
            std::fclose(f);
        }
        for (int presolve : {1, 0}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(sense) + " presolve " + std::to_string(presolve) + " threads " +
                             std::to_string(threads));
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_EQ(status, 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
                ZLMLPptr lp = ZLMcreateprob(env, &status, "agg_integer_transfer");
                ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
                ASSERT_EQ(ZLMmipopt(env, lp), 0);
                EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
                double obj = 0;
                ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                EXPECT_NEAR(obj, -29, 1e-6);
                const char* names[] = {"x1", "x3", "x4", "x5"};
                std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
                ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
                double x[4] = {};
                for (int k = 0; k < 4; ++k) {
                    int j = -1;
                    ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
                    x[k] = all[static_cast<std::size_t>(j)];
                }
                // The point against the model itself.
                const double tol = 1e-6;
                EXPECT_NEAR(x[0], 3, tol);
                EXPECT_NEAR(x[2], 1, tol);
                EXPECT_NEAR(x[3], 0, tol);
                EXPECT_GE(x[1], -1 - tol);
                EXPECT_LE(x[1], 5 + tol);
                EXPECT_NEAR(1e-7 * x[1] + 3 * x[2] + 4 * x[3], 3.0000005, tol);
                EXPECT_NEAR(-5 * x[0] - 3 * x[1] + x[2] - 5 * x[3], obj, 1e-5);
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        }
        std::remove(file.c_str());
    }
}

}  // namespace
