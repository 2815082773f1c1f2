// A MIQCP whose root cone relaxation stops on its best point without a
// verdict: the free column x10 is held from below only by the indicators,
// so the relaxation, with the indicators' binaries fractional, drifts off
// toward -inf while every integer assignment has a bounded optimum. The
// root used to end the search there with no solution (status 110); the
// root is divided as a node without a usable point, and the children close
// the problem at its optimum, -31.0000033 (x1 = -1, x2 = -1, x3 = -2,
// x4 = 0, x5 = -2, x7 = 0.499999, x8 = 4, x10 = -6, x11 = 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 4 x1 + 3 x2 + 4 x3 - 3 x4 + 3 x5 + 3 x7 - 2 x8 + 3 x9 + 2 x10 + [ x2 ^2
      + x4 ^2 ] / 2
Subject To
 c1: x3 - Rgc1  = -2
 c2: - 4 x1 - 3 x4 - 1000000 x6 - 2 x7 - 3 x8 + x9 <= 4.5
 c3: - 2 x1 - 4 x2 - x3 + x4 + 1000000 x6 - 3 x7 + 2 x10 <= -5.499997
 c4: x10 <= 1
 c7: x11 + x12 + x13 >= 1
 q1: 4 x2 - 3 x3 + 4 x4 - 3 x5 - 2 x6 + 4 x7 + [ x1 ^2 + x4 * x1 + x4 ^2 ]
     <= 12.999998999999999
 i1: x11 = 1 -> 3 x5 + 3 x6 - x10 <= 0
 i2: x12 = 1 -> - x1 + 3 x4 - x6 + 3 x7 + 2 x9 - x10 <= 0
 i3: x13 = 1 -> x10 >= 1
Bounds
-3 <= x1 <= -1
-2 <= x2 <= 1
      x3 Free
-2 <= x4 <= 1
-2 <= x5 <= 2
 0 <= x6 <= 0.000001
 0 <= x7 <= 5
 0 <= x8 <= 4
 0 <= x9 <= 2
      x10 Free
 0 <= x11 <= 1
 0 <= x12 <= 1
 0 <= x13 <= 1
 0 <= Rgc1 <= 4
Binaries
 x11 x12 x13
Generals
 x1 x2 x3 x4
End
)";

constexpr double kOptimum = -31.0000033333;

// The point held to the model as written above, not as the solver sees it.
void expect_holds(ZLMENVptr env, ZLMLPptr lp) {
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "Rgc1"};
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> all(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
    double v[15] = {};  // v[1..13] are x1..x13, v[14] is Rgc1
    for (int k = 0; k < 14; ++k) {
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
        v[k + 1] = all[static_cast<std::size_t>(j)];
    }
    const double tol = 1e-5;
    const double lb[15] = {0, -3, -2, -1e30, -2, -2, 0, 0, 0, 0, -1e30, 0, 0, 0, 0};
    const double ub[15] = {0, -1, 1, 1e30, 1, 2, 1e-6, 5, 4, 2, 1e30, 1, 1, 1, 4};
    for (int k = 1; k <= 14; ++k) {
        EXPECT_GE(v[k], lb[k] - tol) << names[k - 1];
        EXPECT_LE(v[k], ub[k] + tol) << names[k - 1];
    }
    for (int k : {1, 2, 3, 4, 11, 12, 13}) EXPECT_NEAR(v[k], std::round(v[k]), tol) << names[k - 1];
    EXPECT_NEAR(v[3] - v[14], -2, tol);
    EXPECT_LE(-4 * v[1] - 3 * v[4] - 1e6 * v[6] - 2 * v[7] - 3 * v[8] + v[9], 4.5 + tol);
    EXPECT_LE(-2 * v[1] - 4 * v[2] - v[3] + v[4] + 1e6 * v[6] - 3 * v[7] + 2 * v[10], -5.499997 + tol);
    EXPECT_LE(v[10], 1 + tol);
    EXPECT_GE(v[11] + v[12] + v[13], 1 - tol);
    EXPECT_LE(4 * v[2] - 3 * v[3] + 4 * v[4] - 3 * v[5] - 2 * v[6] + 4 * v[7] + v[1] * v[1] + v[4] * v[1] +
                  v[4] * v[4],
              12.999999 + tol);
    if (v[11] > 0.5) {
        EXPECT_LE(3 * v[5] + 3 * v[6] - v[10], tol);
    }
    if (v[12] > 0.5) {
        EXPECT_LE(-v[1] + 3 * v[4] - v[6] + 3 * v[7] + 2 * v[9] - v[10], tol);
    }
    if (v[13] > 0.5) {
        EXPECT_GE(v[10], 1 - tol);
    }
    const double objective = -4 * v[1] + 3 * v[2] + 4 * v[3] - 3 * v[4] + 3 * v[5] + 3 * v[7] - 2 * v[8] +
                             3 * v[9] + 2 * v[10] + (v[2] * v[2] + v[4] * v[4]) / 2;
    double reported = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &reported), 0);
    EXPECT_NEAR(objective, reported, 1e-5);
}

TEST(RootConeStall, ARootRelaxationWithoutAVerdictIsDividedAndTheSearchEndsOptimal) {
    const std::string path = testing::TempDir() + "root-cone-stall.lp";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kModel, f);
        std::fclose(f);
    }
    struct setting {
        const char* what;
        int presolve, threads;
    } const settings[] = {{"defaults", 1, 1}, {"three threads", 1, 3}, {"presolve off", 0, 1}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    for (const setting& s : settings) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, s.presolve), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, s.threads), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "root-cone-stall");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        EXPECT_NEAR(objective, kOptimum, 1e-5);
        expect_holds(env, lp);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo
