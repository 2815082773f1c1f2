// An indicator's implied bound and a propagated bound that differ only by
// rounding. Searched without presolve, the indicator row becomes a column
// of its own (its linear part over 2.5); propagation over that row gives it
// an upper bound of 6 / 2.5 summed term by term, 2.3999999999999995, and the
// branch x6 = 0 switches the indicator on and implies the lower bound 2.4.
// The node's bounds crossed by 4e-16, its LP ended infeasible at once, and
// the node holding the optimum -13.25 (x1 = -1, x2 = x3 = 1, x4 = -1,
// x5 = 1, x6 = 0, x7 = 0.25, x10 = x11 = 1) was closed: -10.916667 was
// proved optimal instead. The column is fixed at the value both roads
// mean, and the optimum is found on every road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 2 x1 - 3 x2 + x3 + 2 x4 + 2 x5 - 2 x6 - 5 x7 + 5 x8 + 4 x9 - 3 x10
      - 5 x11
Subject To
 c1: - 4 x1 + 3 x2 + 2 x3 + 4 x5 - 2 x6 - 4 x7 - x10 >= 11
 c2: 3 x1 + 2 x2 + 4 x6 + 3 x7 - 2 x8 + x10 - 2 x11 - Rgc2  = -1.5
 c3: x10 <= 1
 c4: 4 x2 + 2 x3 + 3 x4 - 4 x6 - x10 >= 0
 c5: - 2 x1 + 2 x3 - 4 x4 - 4 x6 - 2 x9 - x10 >= 0
 q1: - 3 x1 - 2 x2 + x3 + 3 x6 - 4 x8 + 3 x9 - 2 x10 + 4 x11 + [ x2 ^2
     - x3 * x2 + 3 x3 ^2 ] <= 10
 i2: x6 = 0 -> 2 x1 + 4 x2 + 2 x3 + 2 x5  = 6
Bounds
-3 <= x1 <= -1
-2 <= x2 <= 1
-2 <= x3 <= 1
-1 <= x4 <= 2
 0 <= x5 <= 1
 0 <= x6 <= 1
 0 <= x7 <= 3
 0 <= x8 <= 2
 0 <= x9 <= 2
-100 <= x10 <= 100
      x11 Free
 0 <= Rgc2 <= 2
Binaries
 x5 x6
Generals
 x1 x2 x3
SOS
 s1: S1 ::  x7 : 1  x8 : 2  x9 : 3
Pwl
 #0: x11 = x4 -1 (0, 0) 1
End
)";
constexpr double kOptimum = -13.25;

TEST(IndicatorRoundingSearch, BoundsCrossedOnlyByRoundingNeverCloseTheOptimumsNode) {
    const std::string file = testing::TempDir() + "indicator_rounding_search.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        int presolve, threads;
    } cases[] = {
        {"presolve off, 1 thread", 0, 1},
        {"presolve off, 3 threads", 0, 3},
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "rounding");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "Rgc2"};
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[12];
        for (int k = 0; k < 12; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8], x10 = v[9], x11 = v[10], r2 = v[11];
        const double tol = 1e-6;
        // The optimum, and a point of the model that is worth it.
        EXPECT_NEAR(z, kOptimum, 1e-5);
        EXPECT_NEAR(2 * x1 - 3 * x2 + x3 + 2 * x4 + 2 * x5 - 2 * x6 - 5 * x7 + 5 * x8 + 4 * x9 - 3 * x10 - 5 * x11, z,
                    1e-6);
        const double lo[] = {-3, -2, -2, -1, 0, 0, 0, 0, 0, -100, -1e20, 0};
        const double up[] = {-1, 1, 1, 2, 1, 1, 3, 2, 2, 100, 1e20, 2};
        for (int k = 0; k < 12; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x3, x5, x6}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_GE(-4 * x1 + 3 * x2 + 2 * x3 + 4 * x5 - 2 * x6 - 4 * x7 - x10, 11 - tol);
        EXPECT_NEAR(3 * x1 + 2 * x2 + 4 * x6 + 3 * x7 - 2 * x8 + x10 - 2 * x11 - r2, -1.5, tol);
        EXPECT_LE(x10, 1 + tol);
        EXPECT_GE(4 * x2 + 2 * x3 + 3 * x4 - 4 * x6 - x10, -tol);
        EXPECT_GE(-2 * x1 + 2 * x3 - 4 * x4 - 4 * x6 - 2 * x9 - x10, -tol);
        EXPECT_LE(-3 * x1 - 2 * x2 + x3 + 3 * x6 - 4 * x8 + 3 * x9 - 2 * x10 + 4 * x11 + x2 * x2 - x3 * x2 +
                      3 * x3 * x3,
                  10 + 1e-5);
        if (std::round(x6) == 0) {
            EXPECT_NEAR(2 * x1 + 4 * x2 + 2 * x3 + 2 * x5, 6, tol);
        }
        // At most one member of the set away from zero.
        const int open = (std::fabs(x7) > tol) + (std::fabs(x8) > tol) + (std::fabs(x9) > tol);
        EXPECT_LE(open, 1);
        EXPECT_NEAR(x11, std::fabs(x4), tol);
    }
    std::remove(file.c_str());
}

}  // namespace
