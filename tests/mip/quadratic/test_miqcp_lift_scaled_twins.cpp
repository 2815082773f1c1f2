// A MIQCP searched over linear relaxations with its larger cones lifted
// into linear rows, one lifting column per member. Before lifting, the
// members that a two-entry equality ties to a multiple of one another are
// taken as one; the ellipsoid q1's factor here gives such a tie with a
// pivot of about 1e-7, and a member of q2 came into its lifted row with a
// weight of 1e14 over a value of 1e-15. The settled point of the optimal
// integers (x1 = 0, x2 = 2) then missed that row by 2e-4, was thrown away,
// and the node closed with the optimum in it: -3.4938 was reported
// optimal where -1.5289 is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Maximize
 obj: 2.5 x1 - 2.25 x2 + 2.125 x3 + 1.75 x4 - 1.375 x5 - 0.625 x7
Subject To
 c1: x1 - 2.875 x2 + 2.375 x4  = -5.3798782447692775
 c2: - 2.375 x1 - 1.625 x2 + 0.625 x4 - x5 <= -3.6178925429912434
 c3: - x6  = -0.5
 q1: [ 1.40625 x1 ^2 - 2.4375 x2 * x1 + 1.59375 x3 * x1 - 2.625 x5 * x1
     + 3.125 x2 ^2 - 3.125 x3 * x2 - 0.625 x4 * x2 + 6.75 x5 * x2
     + 1.953125 x3 ^2 - 3.8125 x5 * x3 + 0.0625 x4 ^2 - 0.625 x5 * x4
     + 3.6875 x5 ^2 ] <= 17.73052101113276
 q2: [ 0.5 x1 ^2 + 0.625 x2 ^2 + 0.5 x3 ^2 + 0.875 x4 ^2 + x5 ^2 ]
     <= 4.213396759769578
 q3: [ x6 ^2 - x7 ^2 ] <= 0
Bounds
-1 <= x1 <= 0
 0 <= x2 <= 2
      x3 >= -0.25
      x4 Free
 -Inf <= x5 <= 1.5
      x6 Free
Generals
 x1 x2
End
)";
constexpr double kOptimum = -1.528946782;

TEST(MiqcpLiftScaledTwins, MembersFarApartInScaleKeepTheOptimum) {
    const std::string file = testing::TempDir() + "miqcp_lift_scaled_twins.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int strategy : {0, 2}) {
        SCOPED_TRACE(strategy);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIQCPSTRAT, strategy);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "twins");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, 7);
        std::vector<double> got(7, 0.0);
        ASSERT_EQ(ZLMgetx(env, lp, got.data(), 0, n - 1), 0);
        double x[8] = {};
        for (int k = 1; k <= 7; ++k) {
            const std::string name = "x" + std::to_string(k);
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0);
            x[k] = got[j];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        // The point on the model as written.
        const double tol = 1e-5;
        EXPECT_NEAR(z, kOptimum, 1e-5);
        EXPECT_NEAR(2.5 * x[1] - 2.25 * x[2] + 2.125 * x[3] + 1.75 * x[4] - 1.375 * x[5] - 0.625 * x[7], z, 1e-6);
        EXPECT_NEAR(x[1], std::round(x[1]), 1e-5);
        EXPECT_NEAR(x[2], std::round(x[2]), 1e-5);
        EXPECT_GE(x[1], -1 - tol);
        EXPECT_LE(x[1], tol);
        EXPECT_GE(x[2], -tol);
        EXPECT_LE(x[2], 2 + tol);
        EXPECT_GE(x[3], -0.25 - tol);
        EXPECT_LE(x[5], 1.5 + tol);
        EXPECT_GE(x[7], -tol);
        EXPECT_NEAR(x[1] - 2.875 * x[2] + 2.375 * x[4], -5.3798782447692775, tol);
        EXPECT_LE(-2.375 * x[1] - 1.625 * x[2] + 0.625 * x[4] - x[5], -3.6178925429912434 + tol);
        EXPECT_NEAR(x[6], 0.5, tol);
        const double q1 = 1.40625 * x[1] * x[1] - 2.4375 * x[2] * x[1] + 1.59375 * x[3] * x[1] -
                          2.625 * x[5] * x[1] + 3.125 * x[2] * x[2] - 3.125 * x[3] * x[2] -
                          0.625 * x[4] * x[2] + 6.75 * x[5] * x[2] + 1.953125 * x[3] * x[3] -
                          3.8125 * x[5] * x[3] + 0.0625 * x[4] * x[4] - 0.625 * x[5] * x[4] +
                          3.6875 * x[5] * x[5];
        EXPECT_LE(q1, 17.73052101113276 + tol * 18);
        const double q2 = 0.5 * x[1] * x[1] + 0.625 * x[2] * x[2] + 0.5 * x[3] * x[3] + 0.875 * x[4] * x[4] +
                          x[5] * x[5];
        EXPECT_LE(q2, 4.213396759769578 + tol * 5);
        EXPECT_LE(x[6] * x[6] - x[7] * x[7], tol);
    }
    std::remove(file.c_str());
}

}  // namespace
