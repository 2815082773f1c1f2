// A heuristic's point is refused when it misses the problem's rows in the
// problem's own units: its relaxation holds them in scaled units only, and
// a row with an entry of 2e6 takes a row factor that hides a miss of 1.4.
// Quadratic constraints have a test of their own, and the row test once
// left such problems out altogether: on this random MIQCP (shrunk) a
// heuristic's point that missed a row became the incumbent, 0.0175 below
// the optimum, and the search ended "optimal with unscaled
// infeasibilities" (115) at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

const char kModel[] =
    "\\ENCODING=ISO-8859-1\n"
    "\\Problem name: drawn\n"
    "Minimize\n"
    " obj: x1 - 4 x2 - 3 x3 + 2 x4 - 3 x5 + 2 x6 - 4 x7 + x8 + x9 + 4 x10 - 5 x11\n"
    " + x12 - 2 x13 + 4 x14 - 4 x16 - 5 x17 + x18 + 5 x19 - 3 x21 - 5000000 x22\n"
    " + x23 - 4 x24 - 5 x25 + 4 x26 - 4 x27 - 5 x28 - 3 x29 - 4 x30 + 4 x31\n"
    " + 5 x32 - 4 x33 + [ x11 ^2 + 2 x13 ^2 ] / 2\n"
    "Subject To\n"
    " c1: x8 - Rgc1 = -2\n"
    " c2: - 2 x2 + 4 x3 + 4 x4 - 4 x5 + 2 x6 + x7 - x8 - 4 x12 - 2 x14\n"
    " - 2 x19 - 3 x21 + 3000000 x22 + x23 - 4 x24 - 2 x27 + 4 x28\n"
    " = 13.5\n"
    " c6: 3 x2 - 3 x4 + x6 + x7 + 2 x9 - x10 + 4 x11 - 2 x12 - 4 x14 + 4 x18\n"
    " - 2 x19 + x21 - x24 + 2 x26 - x29 - x30 - 4 x32\n"
    " = 345.00005899999996\n"
    " c8: 4 x1 - x2 - 4 x5 + 3 x7 + x10 - 4 x12 - 4 x16 + x17 - 4 x18\n"
    " - x21 - 2 x24 - 4 x25 + 4 x26 - 3 x28 + x29 - 4 x32 + x33\n"
    " - Rgc8 = 293.000052925\n"
    " c9: x1 - 2 x2 + 3 x5 - 4 x6 - 4 x8 - 4 x9 + 4 x13 + 2 x15 + 3 x17\n"
    " + 4 x21 + 4000000 x22 - 3 x24 - 3 x26 + x28 + x29\n"
    " = 7.999996999999997\n"
    " c10: 2 x2 - 4 x5 - 2 x6 - x7 + 3 x9 - x12 + x13 - 3 x14 + 3 x15\n"
    " - 3 x17 - 3 x19 + 2 x20 - 3000000 x22 + 3 x23 - 2 x24 + 4 x26\n"
    " - 4 x27 - 2 x30 - 3 x32 >= 270.75004179999996\n"
    " c12: - x2 - x3 - 3 x5 + x7 - x10 + 4 x12 + 2 x13 - x14 - 4 x16 + x18 - 3 x19\n"
    " + 3 x23 - 3 x24 - 2 x26 - 4 x27 + x28 + 4 x30 + 2 x31\n"
    " + 3 x32 >= -235.75004199999998\n"
    " c13: - x3 - 3 x5 + x7 + 3 x9 - x10 - x13 + 2 x14 - 4 x15 - 3 x16 + 2 x17\n"
    " + 2 x18 + 3 x20 + 2 x23 - 2 x27 - 3 x29 + x30 - 3 x33\n"
    " - Rgc13 = 146.750009\n"
    " c14: 4 x1 + 4 x2 - 3 x3 - 3 x4 - 4 x5 + 3 x7 + x9 - x13 - 4 x15 - x16 + 4 x18\n"
    " - 4 x19 + 4 x25 - x28 + 4 x29 + 3 x30 - 3 x32 + x33\n"
    " <= 134.00002999999998\n"
    " c15: x29 <= -3\n"
    " c16: - 2 x19\n"
    " - x29 >= 0\n"
    " c17: + x8 - 4 x14\n"
    " + 2 x15 + 2 x20 >= 0\n"
    " c18: x34 >= 1\n"
    " c21: x1 - 2 x3 - 4 x4 + 2 x5 - 2 x6 + 2 x8 - x10 - x12 - 2 x13 + 2 x16 - 2 x22\n"
    " - x24 + x28 + 4 x29 - 2 x30 - x32 >= 0\n"
    " c22: x37 + x39 >= 1\n"
    " c24: 2 x1 + 4 x5 - 2 x8 + 4 x9 - 2 x10 - x13 - 2 x15 + 3 x16\n"
    " - x21 + 2 x23 + 2 x24 - 3 x26 - 2 x28 - 3 x30 - x33\n"
    " >= 0\n"
    " c26: x40 >= 1\n"
    " q1: x2 - 4 x20\n"
    " + 3 x29 + 4 x32 + [ x10 ^2\n"
    " - x13 * x10 + 2 x13 ^2 ] <= -357.50006499999995\n"
    " i8: x37 = 1 <-> + 3 x16\n"
    " - 3 x30\n"
    " <= 0\n"
    "Bounds\n"
    "-2 <= x1 <= 1\n"
    "-3 <= x2 <= -1\n"
    "-1 <= x3 <= 2\n"
    " 0 <= x4 <= 3\n"
    "-2 <= x5 <= 1\n"
    "-3 <= x6 <= -1\n"
    "-2 <= x7 <= 1\n"
    " x8 Free\n"
    " 0 <= x9 <= 1\n"
    "-2 <= x10 <= 1\n"
    " 0 <= x11 <= 1\n"
    " 0 <= x12 <= 3\n"
    "-2 <= x13 <= 1\n"
    " 0 <= x14 <= 1\n"
    "-2 <= x15 <= 1\n"
    "-2 <= x16 <= 2\n"
    " 0 <= x17 <= 2\n"
    "-1 <= x18 <= 4\n"
    "-2 <= x19 <= 3\n"
    "-2 <= x20 <= 2\n"
    "-1 <= x21 <= 4\n"
    " 0 <= x22 <= 0.000002\n"
    " 0 <= x23 <= 1\n"
    " 0 <= x24 <= 1\n"
    " 0 <= x25 <= 4\n"
    " 0 <= x26 <= 5\n"
    " 0 <= x27 <= 4\n"
    " 3 <= x28 <= 5\n"
    "-100 <= x29 <= 100\n"
    " 0 <= x30 <= 1\n"
    " 0 <= x31 <= 1\n"
    "-100 <= x32 <= 100\n"
    " x33 Free\n"
    " 0 <= x34 <= 1\n"
    " 0 <= x35 <= 1\n"
    " 0 <= x36 <= 1\n"
    " 0 <= x37 <= 1\n"
    " 0 <= x38 <= 1\n"
    " 0 <= x39 <= 1\n"
    " 0 <= x40 <= 1\n"
    " 0 <= x41 <= 1\n"
    " 0 <= x42 <= 1\n"
    " 0 <= Rgc1 <= 4\n"
    " 0 <= Rgc8 <= 2\n"
    " 0 <= Rgc13 <= 2\n"
    "Binaries\n"
    " x9 x11 x14 x23 x24 x30 x31 x34 x35 x36 x37 x38 x39 x40 x41 x42\n"
    "Generals\n"
    " x1 x2 x3 x4 x5 x6 x7 x8 x10 x12 x13 x15\n"
    "Semi-Continuous\n"
    " x28\n"
    "SOS\n"
    " s1: S1 :: x25 : 1 x26 : 2 x27 : 3\n"
    "End\n";

// By the search without scaling, and with presolve off.
constexpr double kOptimum = -330.4334272;

TEST(HeuristicRowsMiqcp, AHeuristicPointMissingARowUnscaledIsNoIncumbent) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "miqcp");
    ASSERT_EQ(ZLMEreadcopyprob(env, lp, "miqcp.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
    // Every linear row at the point, in the model's own units, to the
    // tolerance of its largest term.
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> x(n), rhs(m);
    std::vector<char> sense(m);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    int nz = 0, surplus = 0;
    std::vector<int> beg(m + 1), ind(4096);
    std::vector<double> val(4096);
    ASSERT_EQ(ZLMgetrows(env, lp, &nz, beg.data(), ind.data(), val.data(), 4096, &surplus, 0, m - 1), 0);
    beg[m] = nz;
    for (int i = 0; i < m; ++i) {
        double act = 0, big = std::max(1.0, std::fabs(rhs[i]));
        for (int k = beg[i]; k < beg[i + 1]; ++k) {
            act += val[k] * x[ind[k]];
            big = std::max(big, std::fabs(val[k] * x[ind[k]]));
        }
        const double tol = 1e-6 * big;
        SCOPED_TRACE(i);
        if (sense[i] == 'L') EXPECT_LE(act, rhs[i] + tol);
        else if (sense[i] == 'G') EXPECT_GE(act, rhs[i] - tol);
        else EXPECT_NEAR(act, rhs[i], tol);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
