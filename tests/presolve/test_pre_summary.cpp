// The reduced problem holds no row that fails at zero: a row left without
// entries when the passes end (here both binaries of x8 + x9 >= 1 fixed at
// 0 by the final indicator sweep, once the bounds the passes drew leave
// neither implication room) is checked as it goes in, and a row that fails
// ends presolve as infeasible. Left as 0 >= 1 in a reduced problem without
// columns, it was never looked at: the empty problem's point went back as
// the answer and broke the row by a whole unit. The model has no point:
// x8 forces x5 = x2 = -1, and c5 then wants x1 <= -1 where c2 wants
// x1 >= 0; x9 forces x5 = -1, and c4, c5 and c2 leave no integral x1 for
// either x2. Its twin with x9's implication x5 <= 0 has the one point
// x1 = 1, x2 = -2, x3 = 2.5, x5 = 0, x9 = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: x1
Subject To
 c2: - 2 x1 + x5 - x2 <= 0
 c4: - 4 x2 - 2 x3 >= 3
 c5: 3 x1 - 2 x3 - x5 <= -2
 c9: x8 + x9 >= 1
 i2: x8 = 1 -> x2 - x5 >= 0
 i3: x9 = 1 -> x5 <= %s
Bounds
-2 <= x1 <= 1
-2 <= x2 <= 2
 0 <= x3 <= 3
-1 <= x5 <= 100
Binaries
 x8 x9
Generals
 x1 x2
End
)";

struct tcase {
    const char* x5_top;  // the right-hand side of x9's implication
    bool feasible;
};

TEST(PreSummaryEmptyRows, ARowEmptiedAfterTheRowChecksMustHoldAtZero) {
    const std::vector<tcase> cases = {{"-1", false}, {"0", true}};
    for (const tcase& c : cases) {
        const std::string file = testing::TempDir() + "pre_summary_empty_rows.lp";
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, kModel, c.x5_top);
        std::fclose(f);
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
                    EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
                } else {
                    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
                    double obj = NAN;
                    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                    EXPECT_NEAR(obj, 1.0, 1e-6);
                    const char* names[] = {"x1", "x2", "x3", "x5", "x8", "x9"};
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
                    const double x1 = x[0], x2 = x[1], x3 = x[2], x5 = x[3], x8 = x[4], x9 = x[5];
                    EXPECT_NEAR(x1, std::round(x1), 1e-5);
                    EXPECT_NEAR(x2, std::round(x2), 1e-5);
                    EXPECT_LE(-2 * x1 + x5 - x2, tol);
                    EXPECT_GE(-4 * x2 - 2 * x3, 3 - tol);
                    EXPECT_LE(3 * x1 - 2 * x3 - x5, -2 + tol);
                    EXPECT_GE(x8 + x9, 1 - tol);
                    EXPECT_GE(x5, -1 - tol);
                    EXPECT_GE(x3, -tol);
                    EXPECT_LE(x3, 3 + tol);
                    if (x8 > 0.5) {
                        EXPECT_GE(x2 - x5, -tol);
                    }
                    if (x9 > 0.5) {
                        EXPECT_LE(x5, tol);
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
