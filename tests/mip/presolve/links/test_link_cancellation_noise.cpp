// Probing links x6 to the binary x2 through bounds that carry propagation
// noise (x6 = 0.500000019 x2 - 18.000000019); substituted into c4, x2's
// entry cancels to 3.8e-12 against -1e-4. Kept, that remnant became the
// equation 3.8e-12 x2 = 3.8e-12 once x4 was fixed, the LP's scaling made it
// x2 = 1, and with x2 <= 0 from the indicator row the draw was called
// infeasible where the optimum is -10 (x2 = 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Rows c6, c7 and c5 hold as inequalities, and x7, x8 and x9 switch on their reverses, so c8 asks
// that at least one of the three be tight. That rules out x2 = 1: c2 and c3 then give x3 = 3, x1 =
// -2 and x4 = x5 = 1, c4 gives x6 = -17.5, and the activities 29.5 of c6 and 4.5 of c7 leave no
// row tight.
constexpr const char* kModel = R"(Minimize
 obj: 3 x1 + 4 x2 - x3 - x4 + x5
Subject To
 c1: 3 x2 - x3 - x4 - x5 >= -6
 c2: - 3000 x2 - 3000 x3  = -12000
 c3: 3 x1 + x2 - x4 - 2 x5 <= -8
 c4: - 0.0004 x1 - 0.0001 x2 + 0.0001 x4 + 0.0002 x5 + 0.0002 x6  = -0.0025
 c5: x6 <= -3
 c6: 3 x2 + 4 x3 - 3 x5 - x6 >= 0
 c7: x1 + x2 - 4 x3 - x6 >= 0
 c8: x7 + x8 + x9 >= 1
 i1: x4 = 1 -> x3 <= 5
 i2: x5 = 0 -> 2 x1 + 4 x2 - 4 x3 - 3 x4  = -23
 i3: x7 = 1 -> 3 x2 + 4 x3 - 3 x5 - x6 <= 0
 i4: x8 = 1 -> x1 + x2 - 4 x3 - x6 <= 0
 i5: x9 = 1 -> x6 >= -3
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 1
-2 <= x3 <= 6
 0 <= x4 <= 1
 0 <= x5 <= 1
      x6 Free
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
Binaries
 x2 x4 x5 x7 x8 x9
Generals
 x1
End
)";
// Reached at x1 = -2, x2 = 0, x3 = 4, x4 = x5 = 1, x6 = -18, where c7 is tight and x8 = 1: -6 + 0
// - 4 - 1 + 1 = -10. No other point is feasible, so losing this one leaves nothing to find.
constexpr double kOptimum = -10.0;

struct run {
    const char* name;
    int threads;
    bool plain;  // cuts and heuristics off
};

TEST(LinkCancellationNoise, ADrawWithABinaryLinkedThroughNoisyBoundsKeepsItsOptimum) {
    const std::string file = testing::TempDir() + "link_cancellation_noise.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    // The plain runs leave presolve and branching without help from cuts or heuristics, which
    // could hide a bad link.
    for (const run& r : {run{"defaults", 1, false}, run{"plain", 1, true}, run{"plain, 3 threads", 3, true}}) {
        SCOPED_TRACE(r.name);
        int status = 0;
        // A fresh environment for each run keeps the plain settings from carrying over.
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, r.threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        if (r.plain) {
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
            ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
            ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
            ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        }
        ZLMLPptr lp = ZLMcreateprob(env, &status, "noise");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6);
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        // Zero-based: x[k] holds the file's x(k+1), so x6 is x[5]. Looking columns up by name
        // keeps this independent of their order in the problem.
        double x[9] = {};
        for (int k = 0; k < 9; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            x[k] = all[static_cast<std::size_t>(j)];
        }
        // The point against the rows and indicators as the file states them.
        const double tol = 1e-6;
        EXPECT_GE(3 * x[1] - x[2] - x[3] - x[4], -6 - tol);
        // The wider slack matches the coefficients of 3000: an error of 1e-3 here is only about
        // 3.3e-7 in x2 + x3 = 4.
        EXPECT_NEAR(-3000 * x[1] - 3000 * x[2], -12000, 1e3 * tol);
        EXPECT_LE(3 * x[0] + x[1] - x[3] - 2 * x[4], -8 + tol);
        EXPECT_NEAR(-0.0004 * x[0] - 0.0001 * x[1] + 0.0001 * x[3] + 0.0002 * x[4] + 0.0002 * x[5], -0.0025, tol);
        EXPECT_LE(x[5], -3 + tol);
        // Activities of c6 and c7, reused below because i3 and i4 bound the same expressions from
        // above.
        const double r6 = 3 * x[1] + 4 * x[2] - 3 * x[4] - x[5], r7 = x[0] + x[1] - 4 * x[2] - x[5];
        EXPECT_GE(r6, -tol);
        EXPECT_GE(r7, -tol);
        EXPECT_GE(x[6] + x[7] + x[8], 1 - tol);
        // Binaries come back only within the integrality tolerance, so the indicators are switched
        // at 0.5 instead of by exact comparison.
        if (x[3] > 0.5) {
            EXPECT_LE(x[2], 5 + tol);
        }
        if (x[4] < 0.5) {
            EXPECT_NEAR(2 * x[0] + 4 * x[1] - 4 * x[2] - 3 * x[3], -23, tol);
        }
        if (x[6] > 0.5) {
            EXPECT_LE(r6, tol);
        }
        if (x[7] > 0.5) {
            EXPECT_LE(r7, tol);
        }
        if (x[8] > 0.5) {
            EXPECT_GE(x[5], -3 - tol);
        }
        // Indices 2 and 5 are left out because x3 and x6 are continuous.
        for (int k : {0, 1, 3, 4, 6, 7, 8}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << names[k];
        EXPECT_NEAR(3 * x[0] + 4 * x[1] - x[2] - x[3] + x[4], z, 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
