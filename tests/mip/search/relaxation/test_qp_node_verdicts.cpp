// The QP simplex's verdicts that end a node of a mixed-integer QP: its
// trials over the sets, its stops at the objective limit and its
// infeasible ends prove nothing unless something checks them. On this
// random draw (a column of range 1e-6 with a cost of -3e6 and an entry of
// 1e-7, an SOS2 and a piecewise-linear row) with presolve off, a set trial
// first raised the root's bound to -15.5 where the root held -20.2; with
// that gone, the QP simplex stopped node 1 "at the limit" at -20.29 under
// a cutoff of -18.6 and then called it infeasible while it held the
// optimum, and -18.6 was proved optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kDraw = R"(\Problem name: drawn
Minimize
 obj: - 5 x1 - 2 x3 - 3 x4 - 3000000 x5 - 4 x6 + x7 + 3 x8 - 5 x9 + 2 x10
      + [ 2 x1 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: 2 x2 + 4 x3 + 4 x4 + 1e-7 x5 - 3 x7 + 2 x9 + 2 x10 - Rgc2
      = -0.9999999999999
 c3: - 2 x1 + 4 x3 - x4 + 3 x8 - 4 x9 - Rgc3  = -1.5
 c4: - 4 x2 + x3 + x7 + 3 x8 + 4 x9 - 3 x10 >= -7
Bounds
      x1 Free
-1 <= x2 <= 2
-1 <= x3 <= 3
-1 <= x4 <= 5
 0 <= x5 <= 0.000001
 0 <= x6 <= 2
 0 <= x7 <= 4
 0 <= x8 <= 5
 0 <= x9 <= 3
      x10 Free
 0 <= Rgc1 <= 4
      Rgc2 = 0
 0 <= Rgc3 <= 4
Generals
 x1 x2
SOS
 s1: S2 ::  x6 : 1  x7 : 2  x8 : 3  x9 : 4
Pwl
 p1: x10 = x2 -1 (0, 0) 1
End
)";

// By enumeration: -20.2 at x1..x10 = (2, 0, 1.05, 1.7, 1e-6, 2, 4, 0, 0, 0).
constexpr double kOptimum = -20.2;

TEST(QpNodeVerdicts, UncheckedVerdictsCloseNoNodeThatHoldsTheOptimum) {
    char path[] = "/tmp/qp_node_verdicts_XXXXXX.lp";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    const std::string text(kDraw);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
    std::remove(path);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    const int n = ZLMgetnumcols(env, lp);
    ASSERT_EQ(n, 13);
    std::vector<double> values(n);
    double z = 0;
    ASSERT_EQ(ZLMgetx(env, lp, values.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    // The reader numbers the columns as they first appear; x holds x1..x10
    // as the draw names them.
    std::vector<char*> names(n);
    std::vector<char> store(16 * n);
    int surplus = 0;
    ASSERT_EQ(ZLMgetcolname(env, lp, names.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, n - 1),
              0);
    std::vector<double> x(10, NAN);
    for (int j = 0; j < n; ++j) {
        const std::string name(names[j]);
        if (name[0] == 'x') x[std::stoi(name.substr(1)) - 1] = values[j];
    }
    for (int k = 0; k < 10; ++k) ASSERT_FALSE(std::isnan(x[k])) << k;
    const double v = -5 * x[0] - 2 * x[2] - 3 * x[3] - 3e6 * x[4] - 4 * x[5] + x[6] + 3 * x[7] - 5 * x[8] +
                     2 * x[9] + x[0] * x[0];
    EXPECT_NEAR(v, z, 1e-6 * 21);
    // The rows the slacks leave as ranges, each in its own units.
    const double feas = 1e-6;
    const double r1 = x[0] + 2;
    EXPECT_TRUE(r1 >= -feas && r1 <= 4 + feas) << r1;
    EXPECT_NEAR(2 * x[1] + 4 * x[2] + 4 * x[3] + 1e-7 * x[4] - 3 * x[6] + 2 * x[8] + 2 * x[9], -1, feas * 20);
    const double r3 = -2 * x[0] + 4 * x[2] - x[3] + 3 * x[7] - 4 * x[8] + 1.5;
    EXPECT_TRUE(r3 >= -feas * 20 && r3 <= 4 + feas * 20) << r3;
    EXPECT_GE(-4 * x[1] + x[2] + x[6] + 3 * x[7] + 4 * x[8] - 3 * x[9], -7 - feas * 20);
    // x10 is the piecewise-linear function of x2: slopes -1 and 1 about the
    // origin, its absolute value.
    EXPECT_NEAR(x[9], std::fabs(x[1]), 1e-5);
    EXPECT_NEAR(z, kOptimum, 1e-6 * 21);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
