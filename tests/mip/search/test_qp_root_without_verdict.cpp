// A mixed-integer QP whose root relaxation ends on its best point with no
// verdict (status 6: x1 and x7 free, an entry of 2e6 on a column of range
// 2e-6 beside the quadratic objective's curvature). The search stopped
// there with error 3019 on every setting, presolve on or off; the root is
// now divided as a node without a usable point, as a cone relaxation's is,
// and the search reaches the optimum -31.625.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Rgc1 in [0, 4] turns c1 into the range -2 <= x1 <= 2. Since c8 switches on at least one of i1 to
// i3, and each closes c6, c7 or c5 to an equality, x7 must equal the smallest of three values:
// c6's other terms, c7's other terms, and 2.
constexpr const char* kModel = R"(Minimize
 obj: x1 - 3 x2 - 4 x4 - 4 x5 - x7 + [ 4 x1 ^2 + 2 x3 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: 2 x2 + x3 - x5 <= 1
 c3: 10 x1 + 30 x5 + 30 x7 <= 90
 c4: x3 - x4 + 2000000 x6 - 2 x7 <= 2.2499999999999996
 c5: x7 <= 2
 c6: 4 x1 - 4 x2 + x4 + x5 - 4 x6 - x7 >= 0
 c7: 2 x1 - 4 x2 + 2 x3 - 2 x5 - 2 x6 - x7 >= 0
 c8: x8 + x9 + x10 >= 1
 i1: x8 = 1 -> 4 x1 - 4 x2 + x4 + x5 - 4 x6 - x7 <= 0
 i2: x9 = 1 -> 2 x1 - 4 x2 + 2 x3 - 2 x5 - 2 x6 - x7 <= 0
 i3: x10 = 1 -> x7 >= 2
Bounds
      x1 Free
 0 <= x2 <= 1
-1 <= x3 <= 2
-1 <= x4 <= 6
 0 <= x5 <= 4
 0 <= x6 <= 0.000002
      x7 Free
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= x10 <= 1
 0 <= Rgc1 <= 4
Binaries
 x2 x8 x9 x10
Generals
 x1 x3
End
)";
// Reached at x1 = 1, x2 = 0, x3 = 1, x4 = 6, x5 = 3.8125, x6 = 0, x7 = -3.625 with x9 = 1: 1 - 24
// - 15.25 + 3.625 + 2 + 1 = -31.625. There c4 is tight and c7 holds with equality, as i2 demands.
constexpr double kOptimum = -31.625;

TEST(QpRootWithoutVerdict, TheRootIsDividedAndTheOptimumFound) {
    const std::string file = testing::TempDir() + "qp_root_without_verdict.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    // Each pass opens its own environment and reads the file again, so no parameter or solution
    // carries over from the run with presolve.
    for (int presolve : {1, 0}) {
        SCOPED_TRACE(presolve != 0 ? "presolve on" : "presolve off");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "qproot");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "Rgc1"};
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[11];
        for (int k = 0; k < 11; ++k) {
            // Columns are looked up by name because the objective mentions x4 before x3, so file
            // order need not match the order of names, lo and up.
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8], x10 = v[9], r1 = v[10];
        const double tol = 1e-6;
        EXPECT_NEAR(z, kOptimum, 1e-5);
        // The file's bracket is halved, so [ 4 x1^2 + 2 x3^2 ] / 2 becomes 2 x1^2 + x3^2 here.
        EXPECT_NEAR(x1 - 3 * x2 - 4 * x4 - 4 * x5 - x7 + 2 * x1 * x1 + x3 * x3, z, 1e-5);
        // Same order as names; 1e20 stands for infinity, on both sides of the free x1 and x7.
        const double lo[] = {-1e20, 0, -1, -1, 0, 0, -1e20, 0, 0, 0, 0};
        const double up[] = {1e20, 1, 2, 6, 4, 2e-6, 1e20, 1, 1, 1, 4};
        for (int k = 0; k < 11; ++k) {
            EXPECT_GE(v[k], lo[k] - 1e-9) << names[k];
            EXPECT_LE(v[k], up[k] + 1e-9) << names[k];
        }
        for (double xi : {x1, x2, x3, x8, x9, x10}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_NEAR(x1 - r1, -2, tol);
        EXPECT_LE(2 * x2 + x3 - x5, 1 + tol);
        EXPECT_LE(10 * x1 + 30 * x5 + 30 * x7, 90 + tol);
        // At its upper bound of 2e-6, x6 adds 4 to this row, so a tiny error in x6 is magnified
        // two million times.
        EXPECT_LE(x3 - x4 + 2e6 * x6 - 2 * x7, 2.25 + tol);
        EXPECT_LE(x7, 2 + tol);
        const double r6 = 4 * x1 - 4 * x2 + x4 + x5 - 4 * x6 - x7;
        const double r7 = 2 * x1 - 4 * x2 + 2 * x3 - 2 * x5 - 2 * x6 - x7;
        EXPECT_GE(r6, -tol);
        EXPECT_GE(r7, -tol);
        EXPECT_GE(x8 + x9 + x10, 1 - tol);
        // An indicator binds only when its binary is 1; rounding first lets a value such as
        // 0.999999 count as on. With r6 >= -tol above, this pins r6 to zero.
        if (std::round(x8) == 1) {
            EXPECT_LE(r6, tol);
        }
        if (std::round(x9) == 1) {
            EXPECT_LE(r7, tol);
        }
        // Together with c5 this forces x7 = 2.
        if (std::round(x10) == 1) {
            EXPECT_GE(x7, 2 - tol);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
