// The dual QP simplex stops before a step that would cross the objective
// limit, and the driver resumes a stop while leftover shifts wait for their
// pivots. With a leftover bound shift the objective is the shifted
// problem's, and the leftover's own pick met the limit before its pivot on
// every resume: a strong-branching trial of this MIQP (a feasible MIP start
// and a special ordered set to branch on) ran until the time limit, where
// the whole search takes a fraction of a tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 + 2 x2 + x3 + 3 x4 + 3 x5 - 5 x6 + 0 x7 - 5 x8 + 3 x9 + x11
      - 2 x12 + [ 2 x3 ^2 ] / 2
Subject To
 c1: - x1 - x2 - x3 - 3 x4 + x6 - x8 + x12  = -2
 c2: - 4 x1 + 2 x4 + 1e-7 x5 - 3 x6 - x9 - 3 x10 <= 2.9999998
 c3: 4 x1 + 4 x3 - 3 x4 + x5 + 2 x8 - 2 x9 - x10 - 4 x11 + x12  = 4
 i1: x7 = 0 -> 3 x2 - 2 x4 - x5 >= -1
Bounds
-2 <= x1 <= 1
-2 <= x2 <= 1
 0 <= x3 <= 3
 0 <= x4 <= 1
-2 <= x5 <= 5
 0 <= x6 <= 5
 0 <= x7 <= 1
 0 <= x8 <= 4
 0 <= x9 <= 5
 0 <= x10 <= 4
 3 <= x11 <= 8
-100 <= x12 <= 100
Binaries
 x4 x7
Generals
 x1 x2 x3
Semi-Continuous
 x11
SOS
 s1: S1 ::  x8 : 1  x9 : 2  x10 : 3
Pwl
 #0: x12 = x1 -1 (0, 0) 1
End
)";
// The optimum, given as the start.
constexpr double kOptimum = -50;
const char* const kNames[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12"};
const double kStart[] = {1, -2, 2, 1, -2, 5, 1, 4, 0, 0, 3, 1};

TEST(QpLeftoverShiftLimit, TrialsFromAnOptimalStartEndWithinAFewTicks) {
    const std::string path = "/tmp/zelmo_leftover_shift_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kModel;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    // The search needs well under a tick; the trial that looped burnt a
    // thousand a second.
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 500.0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "leftover_shift");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
    std::remove(path.c_str());
    std::vector<int> ind;
    for (const char* name : kNames) {
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
        ind.push_back(j);
    }
    const int beg = 0, effort = ZLM_MIPSTART_AUTO;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 12, &beg, ind.data(), kStart, &effort, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
