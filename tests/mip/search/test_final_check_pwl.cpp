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

// y = max(e1, e2, 0) as a file holds it: choice binaries x10..x12, each
// forcing its operand up to x9, beside x8 = f(x7), a piecewise-linear
// function of slope -3.5 left of its breakpoint (0, -2) and -1 right of it.
// The search's point had x7 = -1.6e-6 with x8 on the right segment's line;
// the final check put x8 on f, 4.1e-6 lower, which moved e1 = 4 x4 + ... -
// 4 x8 of the indicator x10 forces by 1.6e-5 below x9, and the moved point
// was reported optimal with that indicator broken (its operand 8.8, the
// choice binary at 0.9999995).
constexpr const char* kMaxChoices = R"(Minimize
 obj: - 4 x1 - 5 x2 + 5 x3 + 3 x4 + 3000000 x5 + 4 x6 - x7 - 4 x8 + x9
Subject To
 c1: - 3 x1 - 2 x2 + 4 x6 - 3 x7 - x8 + 2 x9 <= 25.750009
 c2: - 2 x4 - 4000000 x5 + 2 x6 - 3 x7 - 4 x8 + 3 x9 >= 34.000013499999994
 c3: x9 >= 0
 c4: 4 x4 + 3 x5 + 4 x6 - 3 x7 - 4 x8 - x9 <= 0
 c5: - 4 x1 - 2 x2 + 4 x3 - 3 x5 - x6 - 3 x7 - 2 x8 - x9 <= 0
 c6: x10 + x11 + x12 >= 1
 i1: x10 = 1 -> 4 x4 + 3 x5 + 4 x6 - 3 x7 - 4 x8 - x9 >= 0
 i2: x11 = 1 -> - 4 x1 - 2 x2 + 4 x3 - 3 x5 - x6 - 3 x7 - 2 x8 - x9 >= 0
 i3: x12 = 1 -> x9 <= 0
Bounds
-1 <= x1 <= 2
-2 <= x2 <= 1
 0 <= x3 <= 1
 0 <= x4 <= 6
 0 <= x5 <= 0.000003
 2 <= x6 <= 4
-2 <= x7 <= 4
-20 <= x8 <= 20
-100 <= x9 <= 100
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= x12 <= 1
Binaries
 x3 x10 x11 x12
Generals
 x1 x2
Semi-Continuous
 x6
Pwl
 #0: x8 = x7 -3.5 (0, -2) (3, -5) 9
End
)";

TEST(FinalCheckPwl, ASettledResultKeepsTheIndicatorsThatReadIt) {
    const std::string file = testing::TempDir() + "final_check_pwl_max.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kMaxChoices, f);
        std::fclose(f);
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "max");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMgetnumcols(env, lp), 12);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        std::vector<double> x(12, 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 11), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        if (stat != ZLMMIP_OPTIMAL && stat != ZLMMIP_OPTIMAL_TOL) {
            // A weaker claim owns up to a point a tolerance's width off.
            EXPECT_EQ(stat, ZLMMIP_OPTIMAL_INFEAS);
            continue;
        }
        EXPECT_NEAR(z, 4.4, 1e-4);
        // Each operand an active choice binary forces, held as a row of its
        // terms is: x9 - e >= 0 within the tolerance times the largest term.
        const double e1 = 4 * x[3] + 3 * x[4] + 4 * x[5] - 3 * x[6] - 4 * x[7];
        const double e2 = -4 * x[0] - 2 * x[1] + 4 * x[2] - 3 * x[4] - x[5] - 3 * x[6] - 2 * x[7];
        const double top1 = std::max({1.0, std::fabs(4 * x[3]), std::fabs(4 * x[7]), std::fabs(x[8])});
        if (x[9] > 0.5) {
            EXPECT_GE(e1 - x[8], -1e-6 * top1) << e1 << " " << x[8];
        }
        if (x[10] > 0.5) {
            EXPECT_GE(e2 - x[8], -1e-6 * std::max(1.0, std::fabs(x[8]))) << e2 << " " << x[8];
        }
        if (x[11] > 0.5) {
            EXPECT_LE(x[8], 1e-6);
        }
        // x8 on f(x7) as a row of its line's terms.
        const double f = x[6] <= 0 ? -2 - 3.5 * x[6] : -2 - x[6];
        EXPECT_LE(std::fabs(x[7] - f), 1e-6 * std::max(1.0, std::fabs(f))) << x[6] << " " << x[7];
    }
    std::remove(file.c_str());
}

}  // namespace
