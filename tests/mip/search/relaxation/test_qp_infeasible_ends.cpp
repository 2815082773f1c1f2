// The QP simplex's infeasible end on a relaxation whose linear part holds a
// point: on these random draws (a column 1e-6 or 4e-6 wide under entries of
// 2e6 to 4e6, a quadratic objective over the integers, a piecewise-linear
// absolute value, a semi-continuous or semi-integer column) with presolve
// off, the root's QP relaxation was called infeasible, with scaling and
// without, and so was the draw. The barrier solves such a relaxation once
// more. The draws are kept as their MPS files: the columns' order decides
// which pivots the QP simplex meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

// Seed 1300 draw 157; by enumeration 11.5 at x1..x8 = (0, -3, 0, -0.5, 3,
// 4e-6, 0, 0).
constexpr const char* kWideEntryDraw = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 L  c1      
 G  c2      
 G  c3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             4
    x1        c3                              2
    x2        obj                            -5
    x2        c1                           4000
    x2        c2                              1
    x3        obj                             5
    x3        c1                          -2000
    x3        c2                              1
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                             3
    x4        c1                          -2000
    x4        c2                              2
    x5        obj                             2
    x5        c1                          -1000
    x5        c3                              1
    x6        obj                      -2000000
    x6        c2                        2000000
    x6        c3                        3000000
    x7        obj                            -3
    x7        c2                              3
    x7        c3                             -1
    x8        obj                             2
    x8        c1                           1000
    x8        c2                             -4
    x8        c3                             -4
RHS
    rhs       c1                         -14000
    rhs       c2             0.9999999999999996
    rhs       c3                             15
RANGES
    rng       c2                              3
BOUNDS
 LO bnd       x1                             -1
 UP bnd       x1                              2
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -1
 UP bnd       x3                              2
 LO bnd       x4                             -1
 UP bnd       x4                              4
 UP bnd       x5                              3
 UP bnd       x6                       0.000004
 SC bnd       x7                              5
 LO bnd       x7                              1
 FR bnd       x8      
QMATRIX
    x1        x1                              5
INDICATORS
PWLNAM
 p1       x8       x3                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

// Seed 1250 draw 56; by enumeration 4.499999 at x1..x9 = (-1, -2, 0.5,
// 5e-7, 0, -4.500001, 2, 1, 0).
constexpr const char* kIndicatorDraw = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 E  c2      
 L  c3      
 L  c4      
 G  c5      
 L  c6      
 G  c7      
 G  c8      
 L  i1      
 G  i2      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -2
    x1        c2                             -4
    x1        c4                             -4
    x1        c5                             -4
    x2        obj                             3
    x2        c1                              1
    x2        c3                              2
    x2        c4                             -2
    x2        c7                              2
    x2        i1                              2
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                             3
    x3        c2                              1
    x3        c3                             -3
    x3        c4                             -1
    x3        c5                             -4
    x3        c7                             -1
    x3        i1                             -1
    x4        c2                        3000000
    x4        c3                       -3000000
    x4        c5                        4000000
    x4        c7                             -2
    x4        i1                             -2
    MARK0002  'MARKER'                 'INTORG'
    x5        obj                             5
    x5        c2                              4
    x5        c3                             -4
    MARK0003  'MARKER'                 'INTEND'
    x6        obj                             1
    x6        c2                             -1
    x6        c3                              2
    x6        c5                           1e-7
    x6        c6                              1
    x6        c7                             -1
    x6        i1                             -1
    x6        i2                              1
    x7        obj                             3
    x7        c2                             -1
    x7        c3                             -3
    x7        c4                             -1
    MARK0004  'MARKER'                 'INTORG'
    x8        c8                              1
    x9        c8                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -2
    rhs       c2              8.500001000000001
    rhs       c3                     -22.000002
    rhs       c4                            5.5
    rhs       c5                3.9999995499999
    rhs       c6                              1
    rhs       c8                              1
    rhs       i2                              1
RANGES
    rng       c1                              4
    rng       c5                              2
BOUNDS
 LO bnd       x1                             -2
 UP bnd       x1                              1
 FR bnd       x2      
 UP bnd       x3                              2
 UP bnd       x4                       0.000001
 SC bnd       x5                              4
 LO bnd       x5                              2
 LO bnd       x6                           -100
 UP bnd       x6                            100
 FR bnd       x7      
 UP bnd       x8                              1
 UP bnd       x9                              1
QMATRIX
    x1        x1                              3
    x2        x2                              2
INDICATORS
 IF i1        x8                              1
 IF i2        x9                              1
PWLNAM
 p1       x7       x2                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

// Seed 1269 draw 34; by enumeration -5.7 at x1..x8 = (-1, 3, 3, -1.4, 2e-7,
// 1, 2, 1.4). At two and three threads (presolve on) the root's side tree
// search had a node relaxation that held the optimum called infeasible,
// and the bound it handed over closed the root: 103 at two threads, 0.5
// "optimal" at three.
constexpr const char* kSideSearchDraw = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 L  c2      
 G  c3      
 E  c4      
 E  i1      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c1                              4
    x1        c2                              1
    x1        c3                              2
    x1        c4                              2
    x1        i1                             -4
    x2        obj                            -1
    x2        c4                             -3
    x3        obj                            -1
    x3        c1                              1
    x3        c2                             -3
    x3        c3                             -3
    x3        i1                             -1
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                            -1
    x4        c1                              2
    x4        c3                             -3
    x4        c4                              4
    x4        i1                              1
    x5        obj                      -3000000
    x5        c1                       -1000000
    x5        c2                       -2000000
    x5        c4                        2000000
    x5        i1                             -1
    MARK0002  'MARKER'                 'INTORG'
    x6        obj                             1
    x6        c2                             -1
    x6        c4                              1
    x7        obj                            -4
    x7        c3                             -3
    MARK0003  'MARKER'                 'INTEND'
    x8        obj                            -5
    x8        c3                              4
    x8        c4                              3
RHS
    rhs       c1                             -4
    rhs       c2             1.0000000000000002
    rhs       c3                             -8
    rhs       c4                            -11
    rhs       i1                      -0.000001
RANGES
    rng       c3                              2
BOUNDS
 LO bnd       x1                             -2
 UP bnd       x1                              1
 UP bnd       x2                              3
 UP bnd       x3                              3
 LO bnd       x4                             -2
 UP bnd       x4                              2
 UP bnd       x5                       0.000001
 UP bnd       x6                              1
 SC bnd       x7                              2
 LO bnd       x7                              1
 FR bnd       x8      
QMATRIX
    x1        x1                              4
    x2        x2                              3
INDICATORS
 IF i1        x6                              0
PWLNAM
 p1       x8       x4                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

// What one run leaves behind. The defaults make a run that broke off early fail its test: rc stays
// -1, which is not the 0 each test asserts, and x stays empty, so the size check stops the test
// before an entry is read.
struct answer {
    int rc = -1, status = 0;
    double objective = NAN;
    // Filled only when both the objective and the values could be fetched, in the order of the
    // names and not of the problem's columns, so x[k - 1] is the draw's xk.
    std::vector<double> x;  // x1, x2, ... by name
};

// Writes the MPS text to a temporary file, reads it into a fresh environment and solves it as a
// mixed-integer program. The argument columns is how many names, x1 on, to look up. Presolve is
// off unless preind says otherwise, and probe goes straight to the probing parameter.
answer solve(const char* text, int columns, int threads, int probe, int preind = 0) {
    answer a;
    // A writable array and not a literal, because mkstemps puts the unique name over the X's in
    // place. The 4 below is the length of ".mps", which stays at the end of the name.
    char path[] = "/tmp/qp_infeasible_ends_XXXXXX.mps";
    const int fd = mkstemps(path, 4);
    EXPECT_GE(fd, 0);
    if (fd < 0) return a;
    const std::string body(text);
    // The whole text must go out in one write; a short count fails the test here, where otherwise
    // a cut-off model would show up later as a puzzling answer.
    EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMsetintparam(env, ZLM_PARAM_PROBE, probe);
    // Both gaps are drawn far below the 1e-5 scale the tests compare at, so the search may not
    // stop at an incumbent that is merely close: at an objective of 11.5 a relative gap of 1e-9
    // leaves about 1e-8.
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
    // The problem is in memory by now, so the file goes before the solve and none is left behind
    // however the solve ends.
    std::remove(path);
    a.rc = ZLMmipopt(env, lp);
    a.status = ZLMgetstat(env, lp);
    const int n = ZLMgetnumcols(env, lp);
    // At least one entry, so that the buffer has storage even if the read failed and the problem
    // has no columns.
    std::vector<double> values(static_cast<std::size_t>(std::max(n, 1)));
    // The objective is asked for first and the values only if that succeeds. A run that ends
    // without a solution skips the block and returns its rc and status with x empty.
    if (ZLMgetobjval(env, lp, &a.objective) == 0 && ZLMgetx(env, lp, values.data(), 0, n - 1) == 0) {
        for (int k = 1; k <= columns; ++k) {
            int j = -1;
            // Looked up by name, so the tests' formulas hold whatever order the reader gives the
            // columns. A name that is not found leaves j at -1 and puts NAN in its place, which
            // fails the comparisons made with it.
            const std::string name = "x" + std::to_string(k);
            EXPECT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
            a.x.push_back(j >= 0 ? values[static_cast<std::size_t>(j)] : NAN);
        }
    }
    // The values were copied into the answer above, so nothing returned points into the problem.
    // The problem is freed before the environment it was created in.
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

// Within 1e-5 of a whole number: 2.999995 passes and 2.9999 does not. NAN gives false, since a
// comparison with it does not hold.
bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-5; }

// Puts the returned point back into the draw's rows, written out by hand from the MPS text, and
// then compares the objective with the enumerated one. The point itself is not compared, so
// another point of the same value passes too.
TEST(QpInfeasibleEnds, ARootCalledInfeasibleOnItsLinearPartsPointIsSolvedAgain) {
    for (int threads : {1, 3}) {
        // Without the mend: 103 at both thread counts.
        const answer a = solve(kWideEntryDraw, 8, threads, 0);
        // The ASSERT lines leave the whole test, thread counts still to come included; the EXPECT
        // lines below let the other checks run on.
        ASSERT_EQ(a.rc, 0) << threads;
        ASSERT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        ASSERT_EQ(a.x.size(), 8u);
        const std::vector<double>& x = a.x;
        const double t = 1e-5;
        for (int k : {0, 1, 2}) EXPECT_TRUE(integral(x[k])) << k;
        EXPECT_TRUE(x[0] >= -1 - t && x[0] <= 2 + t && x[1] >= -3 - t && x[1] <= -1 + t);
        // The column is only 4e-6 wide, so the usual 1e-5 would let it through at more than three
        // times its upper bound. Under the cost of -2e6 even 1e-5 is worth 20 in the objective,
        // hence the slack of 1e-9.
        EXPECT_TRUE(x[5] >= -1e-9 && x[5] <= 4e-6 + 1e-9) << x[5];
        // Semi-continuous: either zero or between 1 and 5, so a value such as 0.5 must fail
        // although it lies between zero and the upper bound.
        EXPECT_TRUE(std::fabs(x[6]) <= t || (x[6] >= 1 - t && x[6] <= 5 + t)) << x[6];
        // The piecewise-linear row has slope -1 before its one breakpoint (0, 0) and slope 1 after
        // it, which makes x8 the absolute value of x3.
        EXPECT_NEAR(x[7], std::fabs(x[2]), t);
        // The terms run to thousands, so the slack is 1e-3 and not 1e-5. The enumerated point
        // meets the row exactly: -12000 + 1000 - 3000 = -14000.
        EXPECT_LE(4000 * x[1] - 2000 * x[2] - 2000 * x[3] - 1000 * x[4] + 1000 * x[7], -14000 + 1e-3);
        // Row c2 is a G row of right-hand side 1 with a range of 3, so it spans [1, 4]. The
        // enumerated point sits at the top: -3 - 1 + 2e6 * 4e-6 = 4.
        const double r2 = x[1] + x[2] + 2 * x[3] + 2e6 * x[5] + 3 * x[6] - 4 * x[7];
        EXPECT_TRUE(r2 >= 1 - t && r2 <= 4 + t) << r2;
        // Tight as well, and only the narrow column can meet it: 2 x1 + x5 is at most 7, and the
        // enumerated point reaches 15 as 3 + 3e6 * 4e-6.
        EXPECT_GE(2 * x[0] + x[4] + 3e6 * x[5] - x[6] - 4 * x[7], 15 - t);
        // The QMATRIX entry of 5 counts by half in the objective, hence 2.5 on the square. At the
        // enumerated point this is 15 - 1.5 + 6 - 8 = 11.5.
        const double v = 4 * x[0] - 5 * x[1] + 5 * x[2] + 3 * x[3] + 2 * x[4] - 2e6 * x[5] - 3 * x[6] + 2 * x[7] +
                         2.5 * x[0] * x[0];
        // First the reported objective against the one worked out from the point, then against the
        // enumerated one. The factor 12 is the size of the optimum rounded up, which makes the
        // tolerance relative.
        EXPECT_NEAR(v, a.objective, 1e-5 * 12);
        EXPECT_NEAR(a.objective, 11.5, 1e-5 * 12);
    }
}

// The same check on a draw with two indicator rows. Its enumerated point lies on the edge of
// several rows, so a small error in a right-hand side or coefficient copied here would show.
TEST(QpInfeasibleEnds, AnIndicatorDrawsRootCalledInfeasibleIsSolvedAgain) {
    for (int threads : {1, 3}) {
        // Without the mend: 103 at both thread counts (probing off; the
        // draw built in memory showed it with probing on).
        const answer a = solve(kIndicatorDraw, 9, threads, -1);
        ASSERT_EQ(a.rc, 0) << threads;
        ASSERT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        ASSERT_EQ(a.x.size(), 9u);
        const std::vector<double>& x = a.x;
        const double t = 1e-5;
        // x5 stands in an integer block and has an SC bound, so it is semi-integer and must pass
        // both this check and the one for zero or [2, 4] below. x8 and x9 are the indicators'
        // binaries.
        for (int k : {0, 1, 4, 7, 8}) EXPECT_TRUE(integral(x[k])) << k;
        // The column is declared free; these limits come from row c1, whose right-hand side -2 and
        // range 4 give [-2, 2].
        EXPECT_TRUE(x[1] >= -2 - t && x[1] <= 2 + t) << x[1];
        EXPECT_TRUE(x[3] >= -1e-9 && x[3] <= 1e-6 + 1e-9) << x[3];
        EXPECT_TRUE(std::fabs(x[4]) <= t || (x[4] >= 2 - t && x[4] <= 4 + t)) << x[4];
        EXPECT_NEAR(x[6], std::fabs(x[1]), t);
        // At the enumerated point the sum is 4 + 0.5 + 1.5 + 4.500001 - 2 = 8.500001, where the
        // 1.5 is 3e6 times an x4 of only 5e-7.
        EXPECT_NEAR(-4 * x[0] + x[2] + 3e6 * x[3] + 4 * x[4] - x[5] - x[6], 8.500001, t);
        EXPECT_LE(2 * x[1] - 3 * x[2] - 3e6 * x[3] - 4 * x[4] + 2 * x[5] - 3 * x[6], -22.000002 + t);
        EXPECT_LE(-4 * x[0] - 2 * x[1] - x[2] - x[6], 5.5 + t);
        // Row c5 has a range of 2 above its right-hand side. The term in 1e-7 matters to the last
        // digits: 4 - 2 + 2 - 4.5e-7 = 3.99999955, the lower end.
        const double r5 = -4 * x[0] - 4 * x[2] + 4e6 * x[3] + 1e-7 * x[5];
        EXPECT_TRUE(r5 >= 3.99999955 - t && r5 <= 5.99999955 + t) << r5;
        EXPECT_LE(x[5], 1 + t);
        // Rows c7 and i1 have the same coefficients, so one sum serves both: c7 keeps it at zero
        // or above throughout, and i1 keeps it at zero or below when x8 is 1, which together pin
        // it to zero.
        const double r7 = 2 * x[1] - x[2] - 2 * x[3] - x[5];
        EXPECT_GE(r7, -t);
        EXPECT_GE(x[7] + x[8], 1 - t);
        // An indicator row binds only when its binary has the value given in the file, here 1. The
        // test is against 0.5 because a binary may come back slightly off a whole number.
        if (x[7] > 0.5) {
            EXPECT_LE(r7, t);
        }
        // With x9 at 1 this lower limit meets the upper limit of row c6, so x6 can only be 1.
        if (x[8] > 0.5) {
            EXPECT_GE(x[5], 1 - t);
        }
        // The quadratic entries 3 and 2 are halved to 1.5 and 1. At the enumerated point: 2 - 6 +
        // 1.5 - 4.500001 + 6 + 1.5 + 4 = 4.499999.
        const double v = -2 * x[0] + 3 * x[1] + 3 * x[2] + 5 * x[4] + x[5] + 3 * x[6] + 1.5 * x[0] * x[0] +
                         x[1] * x[1];
        EXPECT_NEAR(v, a.objective, 1e-5 * 5);
        EXPECT_NEAR(a.objective, 4.499999, 1e-5 * 5);
    }
}

// Unlike the two tests above, this one passes 1 for preind, since its failure came with presolve
// on. One thread is run too and held to the same answer as two and three.
TEST(QpInfeasibleEnds, TheRootsSideSearchHandsOverNoBoundFromAWrongInfeasibleEnd) {
    for (int threads : {1, 2, 3}) {
        const answer a = solve(kSideSearchDraw, 8, threads, 0, 1);
        ASSERT_EQ(a.rc, 0) << threads;
        ASSERT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status << " " << threads;
        ASSERT_EQ(a.x.size(), 8u);
        const std::vector<double>& x = a.x;
        const double t = 1e-5;
        for (int k : {0, 1, 2, 5, 6}) EXPECT_TRUE(integral(x[k])) << k;
        EXPECT_TRUE(x[4] >= -1e-9 && x[4] <= 1e-6 + 1e-9) << x[4];
        // Semi-integer: with the whole-number check above, only 0, 1 and 2 are left.
        EXPECT_TRUE(std::fabs(x[6]) <= t || (x[6] >= 1 - t && x[6] <= 2 + t)) << x[6];
        EXPECT_NEAR(x[7], std::fabs(x[3]), t);
        EXPECT_GE(4 * x[0] + x[2] + 2 * x[3] - 1e6 * x[4], -4 - t);
        EXPECT_LE(x[0] - 3 * x[2] - 2e6 * x[4] - x[5], 1 + t);
        // A right-hand side of -8 with a range of 2 gives [-8, -6]. The enumerated point lies
        // inside: -2 - 9 + 4.2 - 6 + 5.6 = -7.2.
        const double r3 = 2 * x[0] - 3 * x[2] - 3 * x[3] - 3 * x[6] + 4 * x[7];
        EXPECT_TRUE(r3 >= -8 - t && r3 <= -6 + t) << r3;
        // An equality, so it is held from both sides: -2 - 9 - 5.6 + 0.4 + 1 + 4.2 = -11.
        EXPECT_NEAR(2 * x[0] - 3 * x[1] + 4 * x[3] + 2e6 * x[4] + x[5] + 3 * x[7], -11, t);
        // This indicator is on at 0, not at 1. At the enumerated point x6 is 1 and the row is
        // idle; its sum there is about -0.4, so checking it without the condition would reject the
        // optimum.
        if (x[5] < 0.5) {
            EXPECT_NEAR(-4 * x[0] - x[2] + x[3] - x[4], -1e-6, t);
        }
        // Halving the quadratic entries 4 and 3 gives 2 and 1.5; at the enumerated point they add
        // 2 and 13.5 to a linear part of -21.2, which makes -5.7.
        const double v = 2 * x[0] - x[1] - x[2] - x[3] - 3e6 * x[4] + x[5] - 4 * x[6] - 5 * x[7] + 2 * x[0] * x[0] +
                         1.5 * x[1] * x[1];
        EXPECT_NEAR(v, a.objective, 1e-5 * 6);
        // A wrong end can carry an optimal status and a feasible point whose value agrees with the
        // reported objective. Only the comparison with the enumerated value tells such an answer
        // from the optimum.
        EXPECT_NEAR(a.objective, -5.7, 1e-5 * 6);
    }
}

}  // namespace
