// A MIP whose optimal claim the final check takes back is searched once
// more at the tightest feasibility tolerance. A MIQCP settles its integral
// points on the cones by the barrier, whose points hold rows and bounds to
// some 1e-8: searched again at 1e-9, every settled point was refused, the
// nodes holding them closed, and this model, whose first search found its
// optimum (held to 8e-7 on c1 in its own units), was reported infeasible
// or unbounded. The first search's weaker claim must stand, with its point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Maximize
 obj: - x1 + 2.375 x2 - 2.5 x3 + 0.375 x4 - 1.25 x5 - 1.75 x9 - 1.375 x10
      - 1.75 x13 - 1.75 x14
Subject To
 c1: 1.75 x1 + 1.125 x4 <= 2.695599226961845
 c2: - 1.875 x2 + x4 - 1.125 x5  = 2.914507276188024
 c3: 1.375 x1 - 2.5 x5 <= -1.75
 c4: - 0.625 x1 + x2 - x6  = 0.25
 c5: 0.75 x1 + 1.25 x3 - 1.375 x5 - x7  = 0.75
 c6: - 1.5 x2 - 1.5 x3 + x4 - x8  = -0.875
 c7: - 0.75 x2 - 1.125 x6 - 1.625 x7 - 0.625 x8 - x11  = -0.125
 c8: - x1 + 0.375 x3 + 1.5 x5 - x8 + 0.5 x10 - x12  = -0.75
 q1: - 0.125 x3 + 1.625 x5 + [ 0.0625 x1 ^2 + 0.0625 x5 * x1 + 0.875 x4 ^2
     + 0.015625 x5 ^2 ] <= 3.95940426191908
 q2: [ 0.875 x1 ^2 + 0.375 x2 ^2 + 0.625 x3 ^2 + 0.625 x4 ^2 + 0.75 x5 ^2 ]
     <= 4.114350542868099
 q3: [ x6 ^2 + x7 ^2 + x8 ^2 - x10 * x9 ] <= 0
 q4: [ x11 ^2 + x12 ^2 - x14 * x13 ] <= 0
Bounds
 1 <= x1 <= 2
      x2 Free
 0 <= x3 <= 2.125
-2.375 <= x4 <= 0.875
      x5 = 1.25
      x6 Free
      x7 Free
      x8 Free
      x11 Free
      x12 Free
Generals
 x1
End
)";
// By enumeration of x1 over fresh continuous problems.
constexpr double kOptimum = -35.78055098;

TEST(MipSetupQuadraticRetry, AClaimTheFinalCheckTakesBackKeepsItsPoint) {
    const std::string file = testing::TempDir() + "mip_setup_quadratic_retry.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "retry");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    std::remove(file.c_str());
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_OPTIMAL_INFEAS ||
                stat == ZLMMIP_FEASIBLE)
        << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    const int n = ZLMgetnumcols(env, lp);
    ASSERT_EQ(n, 14);
    std::vector<double> got(n, 0.0);
    ASSERT_EQ(ZLMgetx(env, lp, got.data(), 0, n - 1), 0);
    double x[15] = {};
    for (int k = 1; k <= 14; ++k) {
        const std::string name = "x" + std::to_string(k);
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0);
        x[k] = got[j];
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    // The point on the model as written, at 1e-5.
    const double tol = 1e-5;
    EXPECT_NEAR(z, kOptimum, 1e-4);
    EXPECT_NEAR(-x[1] + 2.375 * x[2] - 2.5 * x[3] + 0.375 * x[4] - 1.25 * x[5] - 1.75 * x[9] - 1.375 * x[10] -
                    1.75 * x[13] - 1.75 * x[14],
                z, 1e-6 * (1 + std::fabs(z)));
    EXPECT_NEAR(x[1], std::round(x[1]), 1e-5);
    EXPECT_GE(x[1], 1 - tol);
    EXPECT_LE(x[1], 2 + tol);
    EXPECT_GE(x[3], -tol);
    EXPECT_LE(x[3], 2.125 + tol);
    EXPECT_GE(x[4], -2.375 - tol);
    EXPECT_LE(x[4], 0.875 + tol);
    EXPECT_NEAR(x[5], 1.25, tol);
    for (int k : {9, 10, 13, 14}) EXPECT_GE(x[k], -tol) << k;
    EXPECT_LE(1.75 * x[1] + 1.125 * x[4], 2.695599226961845 + tol);
    EXPECT_NEAR(-1.875 * x[2] + x[4] - 1.125 * x[5], 2.914507276188024, tol);
    EXPECT_LE(1.375 * x[1] - 2.5 * x[5], -1.75 + tol);
    EXPECT_NEAR(-0.625 * x[1] + x[2] - x[6], 0.25, tol);
    EXPECT_NEAR(0.75 * x[1] + 1.25 * x[3] - 1.375 * x[5] - x[7], 0.75, tol);
    EXPECT_NEAR(-1.5 * x[2] - 1.5 * x[3] + x[4] - x[8], -0.875, tol);
    EXPECT_NEAR(-0.75 * x[2] - 1.125 * x[6] - 1.625 * x[7] - 0.625 * x[8] - x[11], -0.125, tol);
    EXPECT_NEAR(-x[1] + 0.375 * x[3] + 1.5 * x[5] - x[8] + 0.5 * x[10] - x[12], -0.75, tol);
    EXPECT_LE(-0.125 * x[3] + 1.625 * x[5] + 0.0625 * x[1] * x[1] + 0.0625 * x[5] * x[1] + 0.875 * x[4] * x[4] +
                  0.015625 * x[5] * x[5],
              3.95940426191908 + tol * 4);
    EXPECT_LE(0.875 * x[1] * x[1] + 0.375 * x[2] * x[2] + 0.625 * x[3] * x[3] + 0.625 * x[4] * x[4] +
                  0.75 * x[5] * x[5],
              4.114350542868099 + tol * 5);
    EXPECT_LE(x[6] * x[6] + x[7] * x[7] + x[8] * x[8] - x[10] * x[9], tol * 40);
    EXPECT_LE(x[11] * x[11] + x[12] * x[12] - x[14] * x[13], tol * 40);
}

}  // namespace
