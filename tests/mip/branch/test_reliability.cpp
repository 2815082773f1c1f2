// Whole solves that rest on the reliability rule's trials: a child given a
// trial's objective as its bound must be the side the trial solved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// A random draw (indicators, a set, semi-continuous and semi-integer
// columns, a maximum written as its linear form, entries of 4e6 on a
// column of range 2e-6). Its optimum, -42.1249939, has x12 = 1, reached by
// moving x3, x4 and x5 some 9e-7 off the point the relaxation first takes;
// a node there divides on x2 at 0.33 after the trials' preliminary solve
// moved the point to x2 = -0.25. The trials' down side (x2 <= -1) ends at
// -41.125: given to the child x2 <= 0, which holds the optimum, that bound
// pruned it under the incumbent -41.125.
constexpr const char* kModel = R"(Minimize
 obj: - 2 x1 + 3 x2 - 5 x3 - x4 - 1000000 x5 - 5 x6 + 3 x7 + 2 x8 - 4 x9
      - 5 x10 + x11 - x12 + 4 x13
Subject To
 c1: - 4 x1 + 2 x2 - 3 x3 - x4 + 4000000 x5 - 2 x6 - 4 x7 + 1e-7 x8 - x11
     <= -1.25
 c2: - 2 x1 + 4 x2 - 2 x3 - x4 - 4 x6 - x7 + 4 x8 - 2 x9 + 3 x11 - 4 x12
     - 4 x13 >= -27.5
 c3: - 4 x2 - 2 x3 - 3 x4 + 3000000 x5 - x6 + 3 x11 + 4 x13 <= 13.5
 c4: 2 x2 - 3 x3 - 3000000 x5 - x6 + x8 - x9 + 2 x10 >= 4.75
 c5: x13 >= -3
 c6: - 3 x2 + 4 x3 + 4 x5 - x6 - 4 x7 - x8 - 2 x9 + x12 - x13 <= 0
 c7: x14 + x15 >= 1
 i1: x6 = 1 -> 3 x1 + 2 x3 - 2 x4  = -6.5
 i2: x7 = 1 -> - 4 x2 + 3 x3 - 2 x4 - 2 x5 + 4 x6 <= 10.25
 i3: x14 = 1 -> - 3 x2 + 4 x3 + 4 x5 - x6 - 4 x7 - x8 - 2 x9 + x12 - x13 >= 0
 i4: x15 = 1 -> x13 <= -3
Bounds
-3 <= x1 <= -1
-2 <= x2 <= 1
-1 <= x3 <= 6
-2 <= x4 <= 2
 0 <= x5 <= 0.000002
 0 <= x6 <= 1
 0 <= x7 <= 1
 0 <= x8 <= 5
 0 <= x9 <= 4
 0 <= x10 <= 5
 3 <= x11 <= 6
 1 <= x12 <= 2
      x13 Free
 0 <= x14 <= 1
 0 <= x15 <= 1
Binaries
 x6 x7 x14 x15
Generals
 x1 x2 x12
Semi-Continuous
 x11 x12
SOS
 s1: S1 ::  x8 : 1  x9 : 2  x10 : 3
End
)";

TEST(ReliabilityTrials, ChildBoundIsTheSideTheTrialSolved) {
    const std::string path = "/tmp/zelmo_reliability_" + std::to_string(getpid()) + ".lp";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    for (const int presolve : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "presolve " << presolve);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, -42.1249939, 1e-5);
        // The point against the rows that decide the optimum: x12 is 1,
        // and c1 and c6 hold.
        std::vector<double> x(15);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 14), 0);
        EXPECT_NEAR(x[11], 1.0, 1e-6);
        const double c1 =
            -4 * x[0] + 2 * x[1] - 3 * x[2] - x[3] + 4e6 * x[4] - 2 * x[5] - 4 * x[6] + 1e-7 * x[7] - x[10];
        const double c6 = -3 * x[1] + 4 * x[2] + 4 * x[4] - x[5] - 4 * x[6] - x[7] - 2 * x[8] + x[11] - x[12];
        EXPECT_LE(c1, -1.25 + 1e-5);
        EXPECT_LE(c6, 1e-5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

// A random draw (an indicator, an SOS2, a semi-integer column, entries of
// 3e6 on a column of range 3e-6) searched at three threads with cuts and
// heuristics off. A node at -24.5 ran its trials around x1 = -0.5, and the
// trials left it on another vertex of the same objective, x1 = 0.225. The
// node divided there, and its child x1 <= 0, which holds the optimum
// -23.8854166 (x1 = 0), took the down trial's -20.675, the value of
// x1 <= -1: it left the tree under the incumbent -23.5, which was proved
// optimal.
constexpr const char* kMovedByTrials = R"(Minimize
 obj: - 2 x1 + 2 x2 - 2 x3 + 4 x4 - 1000000 x5 - 4 x6 - x7 + 5 x8 + 5 x9
      + 5 x10
Subject To
 c1: x2 + 4 x3 - 4 x6 + 2 x7 + 3 x9 + 2 x10 - 2 x11 - Rgc1  = 9
 c2: 2 x1 + x2 + 1e-7 x3 + 3000000 x5 - 4 x7 + x8 - x10 - 2 x11  = -1.7499995
 c3: - x1 + 3 x6 - x7 + 3 x8 - 4 x9 - 4 x10 - 4 x11 >= -8.75
 c4: 4 x3 + 2000000 x5 - 3 x6 - 3 x7 - 4 x8 + 3 x9 - 3 x10 - 2 x11 <= 11
 i1: x6 = 1 -> 2 x1 + x2 - 3 x4  = 5
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 3
 0 <= x3 <= 5
-2 <= x4 <= 4
 0 <= x5 <= 0.000003
 0 <= x6 <= 1
 0 <= x7 <= 3
 0 <= x8 <= 3
 0 <= x9 <= 2
 0 <= x10 <= 4
 1 <= x11 <= 3
 0 <= Rgc1 <= 4
Binaries
 x6
Generals
 x1 x2 x11
Semi-Continuous
 x11
SOS
 s1: S2 ::  x7 : 1  x8 : 2  x9 : 3  x10 : 4
End
)";

TEST(ReliabilityTrials, TrialsThatMoveThePointBoundNoChildOfTheNewPoint) {
    const std::string path = "/tmp/zelmo_reliability_moved_" + std::to_string(getpid()) + ".lp";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kMovedByTrials, f);
    std::fclose(f);
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, -23.8854166, 1e-5);
        // The point against the draw: x1 .. x11, then the range column.
        double x[12] = {};
        for (int k = 1; k <= 11; ++k) {
            const std::string name = "x" + std::to_string(k);
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
            ASSERT_EQ(ZLMgetx(env, lp, &x[k], j, j), 0) << name;
        }
        const double tol = 1e-5;
        for (int k : {1, 2, 6, 11}) EXPECT_NEAR(x[k], std::round(x[k]), tol) << k;
        const double lo[12] = {0, -2, 0, 0, -2, 0, 0, 0, 0, 0, 0, 1};
        const double hi[12] = {0, 1, 3, 5, 4, 3e-6, 1, 3, 3, 2, 4, 3};
        for (int k = 1; k <= 11; ++k)
            if (!(k == 11 && std::fabs(x[k]) <= tol)) {  // semi-integer at zero
                EXPECT_TRUE(x[k] >= lo[k] - tol && x[k] <= hi[k] + tol) << k << " at " << x[k];
            }
        const double c1 = x[2] + 4 * x[3] - 4 * x[6] + 2 * x[7] + 3 * x[9] + 2 * x[10] - 2 * x[11] - 9;
        EXPECT_TRUE(c1 >= -tol && c1 <= 4 + tol) << c1;  // its range column takes 0 .. 4
        EXPECT_NEAR(2 * x[1] + x[2] + 1e-7 * x[3] + 3e6 * x[5] - 4 * x[7] + x[8] - x[10] - 2 * x[11], -1.7499995,
                    tol);
        EXPECT_GE(-x[1] + 3 * x[6] - x[7] + 3 * x[8] - 4 * x[9] - 4 * x[10] - 4 * x[11], -8.75 - tol);
        EXPECT_LE(4 * x[3] + 2e6 * x[5] - 3 * x[6] - 3 * x[7] - 4 * x[8] + 3 * x[9] - 3 * x[10] - 2 * x[11], 11 + tol);
        if (x[6] > 0.5) {
            EXPECT_NEAR(2 * x[1] + x[2] - 3 * x[4], 5, tol);
        }
        // The set over x7 .. x10: no two members off zero that are not
        // neighbours.
        int first = -1, last = -1;
        for (int k = 7; k <= 10; ++k)
            if (std::fabs(x[k]) > tol) {
                if (first < 0) first = k;
                last = k;
            }
        EXPECT_LE(last - first, 1);
        EXPECT_NEAR(-2 * x[1] + 2 * x[2] - 2 * x[3] + 4 * x[4] - 1e6 * x[5] - 4 * x[6] - x[7] + 5 * x[8] + 5 * x[9] +
                        5 * x[10],
                    z, 1e-5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace
