// The bounds the rewriting of general constraints derives from the rows
// before it rewrites them must never cut a feasible point. On this random
// draw (a semi-integer column, so the problem is searched through a
// rewritten copy) two rows fix x3 at 3.5, one of them through an entry of
// 1e-7: the rounding of that row's sums, divided by the entry, crossed the
// derived bounds by 3e-9 ([3.4999999955, 3.4999999921]), and the copy was
// called infeasible (103) where -4 is the optimum. The same problem built
// with c3 as a ranged row never met it: the propagation leaves ranged rows
// alone, and the file's form holds the range as a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

const char kModel[] =
    "Minimize\n"
    " obj: 5 x1 - x2 - x3 - x4 + [ 4 x1 ^2 + 3 x2 ^2 ] / 2\n"
    "Subject To\n"
    " c1: x1 - 2 x2 + 2 x4 >= -1\n"
    " c2: 0.004 x2 + 0.004 x3 - 0.003 x4  = 0.01\n"
    " c3: 2 x1 + 1e-7 x3 - Rgc3  = -4.99999965\n"
    " c4: 3 x2 - 4 x3 + 4 x4  = -17\n"
    "Bounds\n"
    "-1 <= x1 <= 2\n-3 <= x2 <= -1\n-1 <= x3 <= 5\n 1 <= x4 <= 3\n 0 <= Rgc3 <= 3\n"
    "Generals\n x1 x2 x4\n"
    "Semi-Continuous\n x4\n"
    "End\n";

// By enumeration: -4 at x = (-1, -1, 3.5, 0), Rgc3 = 3.
constexpr double kOptimum = -4.0;

TEST(GcBoundTighten, RoundingThroughATinyEntryCutsNoFeasiblePoint) {
    for (const int threads : {1, 3}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat << " on " << threads << " threads";
        std::vector<double> x(5);
        std::vector<std::string> names{"x1", "x2", "x3", "x4", "Rgc3"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        for (int j = 0; j < 5; ++j) {
            int at = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[j].c_str(), &at), 0);
            x[j] = all[at];
        }
        // The point on the model as written.
        const double tol = 1e-6;
        EXPECT_GE(x[0], -1 - tol);
        EXPECT_LE(x[0], 2 + tol);
        EXPECT_GE(x[1], -3 - tol);
        EXPECT_LE(x[1], -1 + tol);
        EXPECT_GE(x[2], -1 - tol);
        EXPECT_LE(x[2], 5 + tol);
        EXPECT_TRUE(std::fabs(x[3]) <= tol || (x[3] >= 1 - tol && x[3] <= 3 + tol)) << x[3];
        EXPECT_GE(x[4], -tol);
        EXPECT_LE(x[4], 3 + tol);
        for (const int j : {0, 1, 3}) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
        EXPECT_GE(x[0] - 2 * x[1] + 2 * x[3], -1 - tol);
        EXPECT_NEAR(0.004 * x[1] + 0.004 * x[2] - 0.003 * x[3], 0.01, tol);
        EXPECT_NEAR(2 * x[0] + 1e-7 * x[2] - x[4], -4.99999965, tol * 5);
        EXPECT_NEAR(3 * x[1] - 4 * x[2] + 4 * x[3], -17, tol * 17);
        const double value = 5 * x[0] - x[1] - x[2] - x[3] + 2 * x[0] * x[0] + 1.5 * x[1] * x[1];
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, value, 1e-6 * 4);
        EXPECT_NEAR(z, kOptimum, 1e-4 * 4);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// Draws of the random-MIP harness, as their files read, on which a bound
// below kBoundZero was drawn and read as zero.
// Seed 2423 draw 234: c4 bounds x5 (an entry of -4e6, a range of 2e-6) by
// 1.1e-13; drawn, it fixed x5 at 0, c4 then held x4 at 1.5 through its entry
// of 1e-7, and without presolve -4.5 was proved where x5 = 3.3e-14 and
// x4 = 2.83 give -6.5.
constexpr const char* kDraw2423_234 = R"(Minimize
 obj: 4 x1 - x2 + 2 x3 - 3 x4 - 3000000 x5
Subject To
 c1: x2 - Rgc1  = -2
 c2: x3 - Rgc2  = -2
 c3: - 3 x1 - 2 x2 - 3 x4 - 2000000 x5 - Rgc3  = -7.5
 c4: 2 x1 + 1e-7 x4 - 4000000 x5  = 2.00000015
 c5: x6 >= -3
 c6: - 2 x1 + 3 x2 - 4 x3 - 4 x4 - x6 <= 0
 c7: 3 x1 - x2 + 4 x5 - x6 <= 0
 c8: x7 + x8 + x9 >= 1
 i1: x7 = 1 -> - 2 x1 + 3 x2 - 4 x3 - 4 x4 - x6 >= 0
 i2: x8 = 1 -> 3 x1 - x2 + 4 x5 - x6 >= 0
 i3: x9 = 1 -> x6 <= -3
Bounds
 0 <= x1 <= 1
      x2 Free
      x3 Free
-2 <= x4 <= 5
 0 <= x5 <= 0.000002
      x6 Free
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
 0 <= Rgc3 <= 5
Binaries
 x1 x7 x8 x9
Generals
 x2 x3
End
)";

// Seed 2576 draw 59: with the semi-continuous x7 at 0, c3 holds x6 (an
// entry of 1e6) at 4e-13; its bound went in as 0, x5 (an entry of 1e-7) had
// to meet c3 alone, and 4 was proved where x6 = 4e-13 gives -8.0000012.
constexpr const char* kDraw2576_59 = R"(NAME          drawn
ROWS
 N  obj     
 G  c1      
 L  c2      
 E  c3      
 L  c4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             3
    x1        c2                              1
    x1        c4                             10
    x2        obj                             1
    x2        c2                             -3
    x2        c4                             20
    x3        c1                              1
    x3        c2                              4
    x4        obj                            -2
    x4        c4                            -30
    MARK0001  'MARKER'                 'INTEND'
    x5        obj                             3
    x5        c3                           1e-7
    x6        obj                      -3000000
    x6        c2                        4000000
    x6        c3                        1000000
    x7        obj                            -2
    x7        c3                              3
    x7        c4                            -10
    MARK0002  'MARKER'                 'INTORG'
    x8        obj                             5
    x8        c4                            -20
    MARK0003  'MARKER'                 'INTEND'
    x9        obj                            -1
RHS
    rhs       c1                             -2
    rhs       c2                             -3
    rhs       c3                           4e-7
    rhs       c4                            -80
RANGES
    rng       c1                              4
BOUNDS
 UP bnd       x1                              3
 LO bnd       x2                             -2
 UP bnd       x2                              1
 FR bnd       x3      
 UP bnd       x4                              3
 UP bnd       x5                              4
 UP bnd       x6                       0.000001
 SC bnd       x7                              6
 LO bnd       x7                              3
 SC bnd       x8                              2
 LO bnd       x8                              1
 FR bnd       x9      
QMATRIX
    x2        x2                              2
INDICATORS
PWLNAM
 p1       x9       x3                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

struct zero_snap_draw {
    const char* name;
    const char* text;
    const char* format;
    double optimum;
};

TEST(GcBoundTighten, ABoundTheBoundChangeWouldReadAsZeroIsNotDrawn) {
    using zelmo::miptest::case_search;
    for (const zero_snap_draw& d : {zero_snap_draw{"gc_bound_zero_2423_234.lp", kDraw2423_234, "LP", -6.5},
                                    zero_snap_draw{"gc_bound_zero_2576_59.mps", kDraw2576_59, "MPS", -8.0000012}}) {
        const std::string path = zelmo::miptest::write_model_text(d.name, d.text);
        for (const zelmo::miptest::search_case& c : zelmo::miptest::kDrawRoads) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name + ", " + std::to_string(c.threads) + " threads");
            const case_search run(c, path, d.format);
            // Without the mend: -4.5 on 2423/234 with presolve off, 4 on
            // 2576/59.
            zelmo::miptest::expect_draw_optimum(run, d.optimum, 1e-3);
        }
    }
}

}  // namespace
