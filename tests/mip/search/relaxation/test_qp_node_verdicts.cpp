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

// A start that holds the optimum, -50, gives the root a cutoff of -50; the
// QP simplex stopped the root's relaxation "at the limit" at -53, short of
// it, and again on every resolve: with no verdict at the root and nothing
// else to go on the search ended unsolved (109). The stop is solved again
// with the limits put aside, whose optimum (-57) the search divides.
// (Random MIPs of every kind, seed 1376 draw 101: x5 of range 4e-6 under
// a cost of -4e6 and an entry of 1e-7, a piecewise-linear row.)
constexpr const char* kStartDraw = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 G  c3      
 L  c4      
 L  c5      
 G  c6      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             3
    x1        c1                              1
    x1        c3                           -200
    x2        obj                            -5
    x2        c4                             -2
    x2        c5                             -1
    x2        c6                             -1
    x3        obj                             5
    x3        c2                              1
    x3        c4                             -1
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                             2
    x4        c3                            100
    x4        c4                           1e-7
    x4        c5                             -2
    x4        c6                              2
    x5        obj                      -4000000
    x5        c5                           1e-7
    x6        obj                            -5
    x6        c4                             -4
    x6        c6                              3
    x7        c3                            200
    x7        c4                             -2
    x7        c6                             -4
RHS
    rhs       c1                             -2
    rhs       c2                             -2
    rhs       c3                           -825
    rhs       c4                      8.2500003
    rhs       c5               -5.9999999999998
    rhs       c6                          29.25
RANGES
    rng       c1                              4
    rng       c2                              4
    rng       c3                            300
BOUNDS
 FR bnd       x1      
 LO bnd       x2                             -2
 UP bnd       x2                              1
 FR bnd       x3      
 LO bnd       x4                             -1
 UP bnd       x4                              3
 UP bnd       x5                       0.000004
 UP bnd       x6                              5
 LO bnd       x7                            -20
 UP bnd       x7                             20
QMATRIX
    x3        x3                              2
INDICATORS
PWLNAM
 p1       x7       x6                          -0.5                      -2
PWLCON
 p1                             2                      -6
 p1                             3                      -1
ENDATA
)";

TEST(QpNodeVerdicts, AStopShortOfTheLimitIsSolvedAgainWithoutIt) {
    char path[] = "/tmp/qp_node_limit_stop_XXXXXX.mps";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    const std::string text(kStartDraw);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path, "MPS"), 0);
    std::remove(path);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
    std::vector<int> index(7, -1);
    for (int k = 0; k < 7; ++k) ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &index[k]), 0) << names[k];
    // The optimum by enumeration, offered as a start.
    const double start[] = {-1, 1, -2, 2.5, 4e-6, 5, -5};
    const int beg = 0, effort = ZLM_MIPSTART_AUTO;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 7, &beg, index.data(), start, &effort, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    // Without the mend: 109.
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> values(static_cast<std::size_t>(n));
    double z = 0;
    ASSERT_EQ(ZLMgetx(env, lp, values.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    std::vector<double> x(7);
    for (int k = 0; k < 7; ++k) x[k] = values[static_cast<std::size_t>(index[k])];
    const double v = 3 * x[0] - 5 * x[1] + 5 * x[2] + 2 * x[3] - 4e6 * x[4] - 5 * x[5] + x[2] * x[2];
    EXPECT_NEAR(v, z, 1e-5 * 50);
    EXPECT_NEAR(z, -50.0, 1e-5 * 50);
    const double feas = 1e-6;
    for (int k : {0, 1, 2}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << names[k];
    EXPECT_TRUE(x[1] >= -2 - feas && x[1] <= 1 + feas) << x[1];
    EXPECT_TRUE(x[3] >= -1 - feas && x[3] <= 3 + feas) << x[3];
    EXPECT_TRUE(x[4] >= -feas && x[4] <= 4e-6 + feas) << x[4];
    EXPECT_TRUE(x[5] >= -feas && x[5] <= 5 + feas) << x[5];
    EXPECT_TRUE(x[6] >= -20 - feas && x[6] <= 20 + feas) << x[6];
    // The ranged rows: x1 and x3 in [-2, 2], c3 in [-825, -525].
    EXPECT_TRUE(x[0] >= -2 - feas && x[0] <= 2 + feas) << x[0];
    EXPECT_TRUE(x[2] >= -2 - feas && x[2] <= 2 + feas) << x[2];
    const double r3 = -200 * x[0] + 100 * x[3] + 200 * x[6];
    EXPECT_TRUE(r3 >= -825 - 1e-4 && r3 <= -525 + 1e-4) << r3;
    EXPECT_LE(-2 * x[1] - x[2] + 1e-7 * x[3] - 4 * x[5] - 2 * x[6], 8.2500003 + feas);
    EXPECT_LE(-x[1] - 2 * x[3] + 1e-7 * x[4], -5.9999999999998 + feas);
    EXPECT_GE(-x[1] + 2 * x[3] + 3 * x[5] - 4 * x[6], 29.25 - feas);
    // x7 of x6: slope -0.5 up to (2, -6), on to (3, -1), then slope -2.
    const double t = x[5];
    const double f = t <= 2 ? -6 - 0.5 * (t - 2) : t <= 3 ? -6 + 5 * (t - 2) : -1 - 2 * (t - 3);
    EXPECT_NEAR(x[6], f, 1e-5);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
