// A binary that the indicator sweep fixes may empty a row: the row must
// then hold at zero or the problem is infeasible. Here x5 lies in
// [-3.0000006, -2.9999998] once the aggregator has worked, so neither
// implication can hold, both binaries are fixed at 0 by the final sweep,
// and x6 + x7 >= 1 became 0 >= 1, left in the reduced problem as an empty
// row: the search answered with a point that misses it (status "optimal
// with unscaled infeasibilities") where the model has none. With x5 <= -1
// instead the model has points, each with x7 = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
Subject To
 c1: x1 - Rgc1  = -2
 c4: - 2 x1 - 2 x2 + x3 + 1e-7 x4 - x5  = -1.9999995999999998
 c5: x5 <= %s
 c6: - 3 x1 + 4 x2 - 3 x3 - x5 >= 0
 c7: x6 + x7 >= 1
 i1: x6 = 1 -> - 3 x1 + 4 x2 - 3 x3 - x5 <= 0
 i2: x7 = 1 -> x5 >= -2
Bounds
      x1 Free
-3 <= x2 <= -1
-3 <= x3 <= -1
-2 <= x4 <= 6
      x5 Free
 0 <= x6 <= 1
 0 <= x7 <= 1
 0 <= Rgc1 <= 4
Binaries
 x6 x7
Generals
 x1 x2 x3
End
)";

struct tcase {
    const char* x5_top;
    bool feasible;
};

TEST(IndPresolveEmptyRows, ARowEmptiedByTheIndicatorSweepMustHold) {
    const std::vector<tcase> cases = {{"-2", false}, {"-1", true}};
    for (const tcase& c : cases) {
        const std::string file = testing::TempDir() + "ind_presolve_empty_rows.lp";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fprintf(f, kModel, c.x5_top);
            std::fclose(f);
        }
        for (int presolve : {1, 0}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(c.x5_top) + " presolve " + std::to_string(presolve) + " threads " +
                             std::to_string(threads));
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_EQ(status, 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
                ZLMLPptr lp = ZLMcreateprob(env, &status, "empty_rows");
                ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
                ASSERT_EQ(ZLMmipopt(env, lp), 0);
                const int stat = ZLMgetstat(env, lp);
                if (!c.feasible) {
                    EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
                } else {
                    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
                    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
                    std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
                    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
                    double x[7] = {};
                    for (int k = 0; k < 7; ++k) {
                        int j = -1;
                        ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
                        x[k] = all[static_cast<std::size_t>(j)];
                    }
                    const double tol = 1e-5, e1 = -3 * x[0] + 4 * x[1] - 3 * x[2];
                    EXPECT_GE(x[0], -2 - tol);
                    EXPECT_LE(x[0], 2 + tol);
                    EXPECT_NEAR(-2 * x[0] - 2 * x[1] + x[2] + 1e-7 * x[3] - x[4], -1.9999996, tol);
                    EXPECT_LE(x[4], -1 + tol);
                    EXPECT_GE(e1 - x[4], -tol);
                    EXPECT_GE(x[5] + x[6], 1 - tol);
                    if (x[5] > 0.5) {
                        EXPECT_LE(e1 - x[4], tol);
                    }
                    if (x[6] > 0.5) {
                        EXPECT_GE(x[4], -2 - tol);
                    }
                }
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        }
        std::remove(file.c_str());
    }
}

}  // namespace
