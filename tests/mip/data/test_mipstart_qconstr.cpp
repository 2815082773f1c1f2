// A MIP start that leaves columns open is completed by a
// sub-solve with its integers fixed; on a problem with quadratic
// constraints that point must meet them too before it becomes the
// incumbent. The check of the completed point once read the matrix rows
// only: a start whose completion missed a quadratic constraint by 10
// became the incumbent, the root was cut off by it, and the search
// reported it optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// A random draw: x11 and x12 are the binaries of a maximum's rewriting,
// which a start in the draw's own columns leaves open.
const char kModel[] =
    "Minimize\n"
    " obj: 3 x1 - 4 x2 - 5 x3 + 5 x4 + 4000000 x5 - 3 x6 + x7 - 4 x8 - 3 x9 + 5 x10\n"
    "Subject To\n"
    " c1: 4 x2 - 3000000 x5 - 2 x6 - 3 x8 - 3 x9 + x10 <= -8\n"
    " c2: - x1 + 2 x2 + 4 x3 - 4 x7 - 2 x8 + 4 x9 - x10 = 6\n"
    " c3: x10 >= -2\n"
    " c4: - 3 x1 - x2 - 2 x4 - 3 x5 - 2 x6 + 3 x8 - x10 <= 0\n"
    " c5: x11 + x12 >= 1\n"
    " q1: 2 x1 - x2 - x3 - 2 x4 + 4 x5 + 3 x7 - 3 x9 + [ 3 x1 ^2 + x2 * x1 + 3 x2 ^2\n"
    " ] <= 3.25\n"
    " i1: x11 = 1 <-> - 3 x1 - x2 - 2 x4 - 3 x5 - 2 x6 + 3 x8 - x10 >= 0\n"
    " i2: x12 = 1 <-> x10 <= -2\n"
    "Bounds\n"
    " 0 <= x1 <= 1\n"
    "-1 <= x2 <= 2\n"
    "-1 <= x3 <= 6\n"
    "-2 <= x4 <= 5\n"
    " 0 <= x5 <= 0.000001\n"
    " 0 <= x6 <= 3\n"
    " 0 <= x7 <= 5\n"
    " 0 <= x8 <= 2\n"
    " 0 <= x9 <= 5\n"
    "-100 <= x10 <= 100\n"
    " 0 <= x11 <= 1\n"
    " 0 <= x12 <= 1\n"
    "Binaries\n"
    " x1 x11 x12\n"
    "Generals\n"
    " x2\n"
    "SOS\n"
    " s1: S2 :: x6 : 1 x7 : 2 x8 : 3 x9 : 4\n"
    "End\n";

// By enumeration: -34.5 at the start's point.
constexpr double kOptimum = -34.5;

double q1(const std::vector<double>& x) {
    return 2 * x[0] - x[1] - x[2] - 2 * x[3] + 4 * x[4] + 3 * x[6] - 3 * x[8] + 3 * x[0] * x[0] + x[1] * x[0] +
           3 * x[1] * x[1];
}

TEST(MipStartQconstr, ACompletedStartMeetsTheQuadraticConstraints) {
    const std::vector<double> start{0, 0, 1.125, -2, 0, 3, 0.125, 0, 0, -2};
    ASSERT_LE(q1(start), 3.25);
    for (const int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, preind), 0);
        // The objective is held to 1e-5 of the optimum below, closer than
        // the default gap: a point within the tolerances (x5 at 1.25e-10,
        // worth 5e-4) closes the default gap at -34.4995.
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "start");
        ASSERT_EQ(ZLMEreadcopyprob(env, lp, "start.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
        std::vector<int> ind;
        for (int j = 0; j < 10; ++j) {
            const std::string name = "x" + std::to_string(j + 1);
            int at = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &at), 0);
            ind.push_back(at);
        }
        const int beg = 0, effort = ZLM_MIPSTART_AUTO;
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 10, &beg, ind.data(), start.data(), &effort, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(n), x(10);
        double z = 0;
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        for (int j = 0; j < 10; ++j) x[j] = all[ind[j]];
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_LE(q1(x), 3.25 + 1e-5);
        EXPECT_NEAR(z, kOptimum, 1e-5 * 34.5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
