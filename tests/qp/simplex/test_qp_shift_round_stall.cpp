// The QP simplex driver takes back the shifts a pass leaves in its bounds
// and costs and resumes the pass; past a hundred rounds it turns the
// perturbation off. Shifts that the pass still put in and took back
// without a pivot between them went round for ever: a strong-branching
// trial of this MIQP (a special ordered set to branch on, MIR cuts at the
// root) did three iterations and went round half a million times, and the
// search ended at its time limit without a point where its whole run takes
// some twenty ticks. Such a pass has stalled and ends as a stall does.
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
 obj: 3 x1 + 4 x4 - 2 x5 - 3 x6 + 4 x7 + 2 x9 - 5 x10 + [ 3 x1 ^2 + x2 ^2 ] / 2
Subject To
 c1: - x2 + x3 + x6 - 3 x11 >= 58
 c2: 3 x1 + 2 x3 + 3 x6 + x7 - x8 - 4 x9 + 4 x11  = -103.5
 c3: 100 x3 - 300 x4 - 100 x5 - 200 x7 - 100 x9 - 200 x10 - 100 x11 >= 300
 c4: 1e-7 x3 + 2 x5 + x6 - 4 x8 + 3 x9  = 7.9999999
 c5: x11 <= 3
 c6: - x1 - 4 x2 + 3 x4 + 3 x5 - 3 x6 + 4 x10 - x11 >= 0
 c7: - x2 - 4 x3 - x5 + 3 x6 - 4 x9 - x11 >= 0
 c8: x12 + x13 + x14 >= 1
 i1: x5 = 1 -> - 3 x1 - x3 + x4 <= -4
 i2: x12 = 1 -> - x1 - 4 x2 + 3 x4 + 3 x5 - 3 x6 + 4 x10 - x11 <= 0
 i3: x13 = 1 -> - x2 - 4 x3 - x5 + 3 x6 - 4 x9 - x11 <= 0
 i4: x14 = 1 -> x11 >= 3
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
-1 <= x3 <= 2
-2 <= x4 <= 6
 0 <= x5 <= 1
 0 <= x6 <= 5
 0 <= x7 <= 2
 0 <= x8 <= 5
 0 <= x9 <= 6
-20 <= x10 <= 20
-100 <= x11 <= 100
 0 <= x12 <= 1
 0 <= x13 <= 1
 0 <= x14 <= 1
Binaries
 x5 x12 x13 x14
Generals
 x1 x2
SOS
 s1: S1 ::  x6 : 1  x7 : 2  x8 : 3
Pwl
 #0: x10 = x9 -3 (2, 0) (4, -3) -1
End
)";
// By enumeration of the integer assignments and the set's members.
constexpr double kOptimum = 6.759036;

TEST(QpShiftRoundStall, ATrialWhoseShiftsComeBackWithoutAPivotEnds) {
    const std::string path = "/tmp/zelmo_shift_round_stall_" + std::to_string(getpid()) + ".lp";
    std::ofstream(path) << kModel;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, 2);
    // The search needs some twenty ticks; the looping trial burnt nearly
    // two thousand a second.
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1000.0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "shift_round_stall");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-5);
    // The point holds the linear rows and the bounds in the model's units.
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> x(n), lb(n), ub(n), rhs(m);
    std::vector<char> sense(m);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetub(env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - 1e-6) << j;
        EXPECT_LE(x[j], ub[j] + 1e-6) << j;
    }
    for (int i = 0; i < m; ++i) {
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(n);
        std::vector<double> val(n);
        ASSERT_EQ(ZLMgetrows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
        double act = 0;
        for (int k = 0; k < nz; ++k) act += val[k] * x[ind[k]];
        const double t = 1e-6 * (1 + std::fabs(rhs[i]));
        if (sense[i] == 'L') {
            EXPECT_LE(act, rhs[i] + t) << i;
        } else if (sense[i] == 'G') {
            EXPECT_GE(act, rhs[i] - t) << i;
        } else {
            EXPECT_NEAR(act, rhs[i], t) << i;
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
