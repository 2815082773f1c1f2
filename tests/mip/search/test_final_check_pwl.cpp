// The caller's piecewise-linear constraints (an absolute value here) are
// held by the final check as its minimum and maximum records are. The
// search runs on a rewritten copy that holds x10 = |x1| through columns
// and rows of its own; the point it gave back had x1 = 2 and x10 =
// 1.99999587, 4.1e-6 below |x1| where the check allows 2e-6, and was
// reported optimal (the model's quadratic objective keeps the repair LP
// out, so nothing else caught it). The result is now put on |x1|.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 2 x1 - 2 x2 - 4 x3 - 5 x5 + 5000000 x6 + 4 x7 + 3 x8 - 5 x9 + 3 x10
      + [ 2 x2 ^2 + 2 x7 ^2 ] / 2
Subject To
 c1: x3 - Rgc1  = -2
 c2: - 3 x1 + x4 + x5 + 4000000 x6 - 3 x7 + 2 x9 <= 21
 c3: 3 x5 + 4 x7 - 2 x8 + 2 x10 >= 9
 c4: 2 x5 + 2 x8 - 4 x9 - Rgc4  = 6
 q1: - x1 + x3 + x6 + 2 x7 - 3 x9 + [ x3 ^2 + 0 x7 * x3 + 2 x7 ^2 ]
     <= 4.0000029999999995
 i1: x7 = 1 -> 2 x1 - 4 x2 - x3 + 2 x5 - 4 x6  = 3.999988
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 1
      x3 Free
-2 <= x4 <= 6
-1 <= x5 <= 3
 0 <= x6 <= 0.000003
 0 <= x7 <= 1
 2 <= x8 <= 5
 1 <= x9 <= 3
-100 <= x10 <= 100
 0 <= Rgc1 <= 4
      Rgc4 = 0
Binaries
 x2 x7
Generals
 x1 x3 x9
Semi-Continuous
 x8 x9
End
)";

TEST(FinalCheckPwl, AnAbsoluteValueOffItsArgumentIsSettledOnIt) {
    const std::string file = testing::TempDir() + "final_check_pwl.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "abs");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        int x1 = -1, x10 = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, "x1", &x1), 0);
        ASSERT_EQ(ZLMgetcolindex(env, lp, "x10", &x10), 0);
        ASSERT_EQ(ZLMEaddabs(env, lp, x10, x1, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> x(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double a = x[static_cast<std::size_t>(x1)], y = x[static_cast<std::size_t>(x10)];
        EXPECT_NEAR(z, -22.0, 1e-4);
        EXPECT_NEAR(a, std::round(a), 1e-5);
        // Held as the row y - |x1| = 0 of terms up to 2 is.
        EXPECT_LE(std::fabs(y - std::fabs(a)), 1e-6 * std::max({1.0, std::fabs(a), std::fabs(y)})) << y << " " << a;
    }
    std::remove(file.c_str());
}

}  // namespace
