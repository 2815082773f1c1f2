// The root's implications from rows bound a column through a row's room
// divided by its entry. Through an entry of 1e-7 (x4 in c3) the rounding of
// a row of terms near 30 gave x4 a lower bound of 4.0000000089 against its
// upper bound of 4; the crossing, 2.2e-9 of the bound, was beyond the
// share the step forgave, and without presolve the root was declared
// infeasible before its relaxation was solved (the optimum is -25, x4 at
// 4). The model is read from MPS, its first row ranged, as the draw was. A crossing within the rounding the division carries now meets the
// bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

// Solves four small mixed-integer models in which a bound read off a row at the root misses a
// column's own bound, or the optimum, by a rounding-sized amount, and checks that the known
// optimum still comes out. Each model is kept as text, written to a temporary file and read back
// for every solve, at one thread and at three. The answer is not taken on trust: objective,
// bounds, integrality, rows and indicators are recomputed from the column values. Two tests call
// the C interface directly to set their own parameters, and two go through the case_search helper.
// The file is removed only after the last solve, since each pass reads it again.
constexpr const char* kModel = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 L  c2      
 E  c3      
 E  c4      
 E  c5      
 L  c6      
 G  c7      
 G  c8      
 G  c9      
 G  i1      
 L  i2      
 L  i3      
 G  i4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c1                              1
    x1        c2                             -1
    x1        c4                             -3
    x1        c5                              3
    x1        c7                             -3
    x1        c8                              3
    x1        i1                             -2
    x1        i2                             -3
    x1        i3                              3
    x2        c7                             -1
    x2        c8                              1
    x2        i2                             -1
    x2        i3                              1
    x3        obj                            -1
    x3        c2                             -4
    x3        c5                             -4
    x3        c8                             -4
    x3        i3                             -4
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                            -4
    x4        c3                           1e-7
    x4        c5                              3
    x4        i1                              3
    MARK0002  'MARKER'                 'INTORG'
    x5        obj                            -3
    x5        c2                              3
    x5        c3                              3
    x5        c4                              3
    x5        c5                             -2
    x5        c7                              3
    x5        i2                              3
    MARK0003  'MARKER'                 'INTEND'
    x6        obj                             5
    x6        c2                              3
    x6        c4                              1
    x6        c5                              3
    x6        c7                              2
    x6        i2                              2
    x7        obj                            -2
    x7        c4                              2
    x7        c5                              3
    x7        c8                              2
    x7        i3                              2
    x8        obj                            -3
    x8        c3                             -1
    x8        c4                             -2
    x8        c5                              2
    x8        c7                             -2
    x8        i2                             -2
    x9        obj                            -3
    x9        c2                              4
    x9        c3                             -4
    x9        c7                             -4
    x9        c8                              1
    x9        i2                             -4
    x9        i3                              1
    MARK0004  'MARKER'                 'INTORG'
    x10       c2                              4
    x10       c3                             -1
    x10       c4                             -1
    x10       c7                             -3
    x10       i2                             -3
    MARK0005  'MARKER'                 'INTEND'
    x11       obj                            -4
    x11       c2                              4
    x11       c3                              2
    x11       c5                             -3
    x11       c6                              1
    x11       c7                             -1
    x11       c8                             -1
    x11       i2                             -1
    x11       i3                             -1
    x11       i4                              1
    MARK0006  'MARKER'                 'INTORG'
    x12       c9                              1
    x13       c9                              1
    x14       c9                              1
    MARK0007  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -2
    rhs       c2                             23
    rhs       c3                      5.0000004
    rhs       c4                             10
    rhs       c5                             22
    rhs       c6                              1
    rhs       c9                              1
    rhs       i1                             18
    rhs       i4                              1
RANGES
    rng       c1                              4
BOUNDS
 FR bnd       x1      
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -3
 UP bnd       x3                             -1
 LO bnd       x4                             -2
 UP bnd       x4                              4
 UP bnd       x5                              1
 UP bnd       x6                              5
 UP bnd       x7                              2
 UP bnd       x8                              2
 UP bnd       x9                              4
 SC bnd       x10                             3
 LO bnd       x10                             1
 FR bnd       x11     
 UP bnd       x12                             1
 UP bnd       x13                             1
 UP bnd       x14                             1
SOS
 S2 s1
    x6                              1
    x7                              2
    x8                              3
    x9                              4
QMATRIX
    x2        x2                              2
INDICATORS
 IF i1        x5                              0
 IF i2        x12                             1
 IF i3        x13                             1
 IF i4        x14                             1
ENDATA
)";

// A wrongly infeasible root shows up as a status that is not optimal, so the status assertion
// comes before values are asked for. The rest re-evaluates the model by hand at the returned
// point, so a wrong row or a wrong column value is caught even when the objective happens to
// match.
TEST(ImplicationsSmallEntry, ARoundingCrossingThroughATinyEntryLeavesTheRootItsOptimum) {
    const std::string file = testing::TempDir() + "implications_small_entry.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14"};
    // Each thread count gets its own environment and problem, so no parameter or solution carries
    // over from one pass to the next.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        // With presolve off, c3 reaches the root with its 1e-7 entry on x4 as written. Turning
        // presolve on here would test a different path.
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "small_entry");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        // The vector is sized by the solver's own column count, and the range asked for below is
        // inclusive, hence n - 1 as its end.
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[14];
        for (int k = 0; k < 14; ++k) {
            // Columns are looked up by name, so v follows the order of names whatever index the
            // reader gave each column. The -1 is only a starting value, since a failed lookup ends
            // the test before j is used.
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        // The objective and column values are already copied into z and v, so the problem and
        // environment can go before the checks. The problem is freed first because freeing it
        // needs the environment.
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8], x10 = v[9], x11 = v[10], x12 = v[11], x13 = v[12], x14 = v[13];
        const double tol = 1e-6;
        // One point that reaches this value is x1 = -1, x2 = -1, x3 = -3, x4 = 4, x5 = 1, x7 = 2,
        // x11 = 1 and x14 = 1, with the rest at 0: -2 + 3 - 16 - 3 - 4 - 4 + 1 = -25.
        EXPECT_NEAR(z, -25.0, 1e-5);
        // The quadratic term is x2 * x2 with weight 1, because the QMATRIX entry of 2 is halved by
        // the format's one-half factor.
        EXPECT_NEAR(2 * x1 - x3 - 4 * x4 - 3 * x5 + 5 * x6 - 2 * x7 - 3 * x8 - 3 * x9 - 4 * x11 + x2 * x2, z, 1e-5);
        // 1e20 stands for infinity, for the free columns x1 and x11. The lower limit of x10 is 0
        // here and not 1, because a semi-continuous column may also rest at zero.
        const double lo[] = {-1e20, -3, -3, -2, 0, 0, 0, 0, 0, 0, -1e20, 0, 0, 0};
        const double up[] = {1e20, -1, -1, 4, 1, 5, 2, 2, 4, 3, 1e20, 1, 1, 1};
        for (int k = 0; k < 14; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x3, x5, x10, x12, x13, x14}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // A value of 0.5 for x10 would pass the loop above, so the gap between 0 and its lower
        // bound of 1 is tested on its own.
        EXPECT_TRUE(std::fabs(x10) <= tol || x10 >= 1 - tol) << x10;
        // c1 is the ranged row -2 <= x1 <= 2.
        EXPECT_GE(x1, -2 - tol);
        EXPECT_LE(x1, 2 + tol);
        EXPECT_LE(-x1 - 4 * x3 + 3 * x5 + 3 * x6 + 4 * x9 + 4 * x10 + 4 * x11, 23 + tol);
        // Solving this row for x4 divides by 1e-7, so an error of 8.9e-16 in the other terms
        // becomes 8.9e-9 on x4. In the other direction x4 adds at most 4e-7 here, far below the
        // margin of 1e-5. The check that is sensitive to x4 is the objective, where it weighs 4.
        EXPECT_NEAR(1e-7 * x4 + 3 * x5 - x8 - 4 * x9 - x10 + 2 * x11, 5.0000004, 1e-5);
        EXPECT_NEAR(-3 * x1 + 3 * x5 + x6 + 2 * x7 - 2 * x8 - x10, 10, 1e-5);
        EXPECT_NEAR(3 * x1 - 4 * x3 + 3 * x4 - 2 * x5 + 3 * x6 + 3 * x7 + 2 * x8 - 3 * x11, 22, 1e-5);
        EXPECT_LE(x11, 1 + tol);
        // r7 is the left side of both c7 and the indicator row i2, and r8 that of both c8 and i3.
        // Each pair has opposite senses and a right side of 0, so a switched-on indicator turns
        // its row into an equality.
        const double r7 = -3 * x1 - x2 + 3 * x5 + 2 * x6 - 2 * x8 - 4 * x9 - 3 * x10 - x11;
        const double r8 = 3 * x1 + x2 - 4 * x3 + 2 * x7 + x9 - x11;
        EXPECT_GE(r7, -1e-5);
        EXPECT_GE(r8, -1e-5);
        // At least one of the three binaries must be on, so at least one of r7 = 0, r8 = 0 and x11
        // = 1 has to hold. At the point worked out above r7 is 6 and r8 is 11, which leaves x14.
        EXPECT_GE(x12 + x13 + x14, 1 - tol);
        // This branch cannot be entered at a feasible point. With x5 = 0 the row needs 18, but x1
        // >= -2 and x4 <= 4 give at most 4 + 12 = 16, so x5 has to be 1.
        if (std::round(x5) == 0) {
            EXPECT_GE(-2 * x1 + 3 * x4, 18 - 1e-5);
        }
        if (std::round(x12) == 1) {
            EXPECT_LE(r7, 1e-5);
        }
        if (std::round(x13) == 1) {
            EXPECT_LE(r8, 1e-5);
        }
        // Together with c6, which holds x11 at or below 1, this makes x11 equal to 1.
        if (std::round(x14) == 1) {
            EXPECT_GE(x11, 1 - tol);
        }
        // Two members at most away from zero, and those adjacent.
        const double s[] = {x6, x7, x8, x9};
        // The scan follows the set's weight order x6, x7, x8, x9, so neighbouring positions are
        // adjacent members. With x6 and x8 nonzero it ends at first = 0, last = 2, open = 2, and
        // the difference of 2 fails. A single nonzero member passes without the adjacency check.
        int first = -1, last = -1, open = 0;
        for (int k = 0; k < 4; ++k)
            if (std::fabs(s[k]) > tol) {
                if (first < 0) first = k;
                last = k;
                ++open;
            }
        EXPECT_LE(open, 2);
        if (open == 2) {
            EXPECT_EQ(last - first, 1);
        }
    }
    std::remove(file.c_str());
}

// The presolved draw keeps a row x + a z >= -1 whose coefficient on the
// fixed binary z was strengthened to a = -2.25 (1 + 1e-9): at the upper
// bound of x, 1.25, where the optimum sits, the row is 2.25e-9 short. The
// lower bound the implications from rows read off it passed that upper
// bound by as much, and with cuts and heuristics off (no incumbent to fall
// back on) the root was declared infeasible. A row short by no more than
// the feasibility tolerance meets the bound. (Random MIPs of every kind,
// seed 1357 draw 272; the optimum is -5.5 at x1 = x2 = x4 = 1, x3 = x6 =
// 1.25, x5 = 2.)
constexpr const char* kShortRowModel = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 L  c1      
 E  c2      
 G  c3      
 L  c4      
 L  c5      
 G  c6      
 G  i1      
 G  i2      
 G  i3      
 L  i4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c1                              4
    x1        c2                           0.01
    x1        c4                              1
    x1        i2                              1
    x2        obj                             3
    x2        c1                             -3
    x2        i1                              4
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                            -4
    x3        c1                              1
    x3        c5                              1
    x3        i1                             -1
    x3        i3                              1
    MARK0002  'MARKER'                 'INTORG'
    x4        obj                             5
    x4        c2                           0.01
    x4        c4                             -3
    x4        i2                             -3
    x5        obj                            -4
    x5        c1                             -4
    x5        c4                             -4
    x5        i2                             -4
    MARK0003  'MARKER'                 'INTEND'
    x6        obj                            -2
    x6        c2                          -0.01
    x6        c3                              1
    x6        c4                             -1
    x6        c5                             -1
    x6        i2                             -1
    x6        i3                             -1
    x6        i4                              1
    MARK0004  'MARKER'                 'INTORG'
    x7        c6                              1
    x8        c6                              1
    x9        c6                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                          -5.75
    rhs       c2                         0.0075
    rhs       c3                              1
    rhs       c6                              1
    rhs       i1                           1.75
    rhs       i4                              1
BOUNDS
 UP bnd       x1                              1
 LO bnd       x2                             -2
 UP bnd       x2                              1
 LO bnd       x3                             -1
 UP bnd       x3                              2
 UP bnd       x4                              1
 SC bnd       x5                              2
 LO bnd       x5                              1
 LO bnd       x6                           -100
 UP bnd       x6                            100
 UP bnd       x7                              1
 UP bnd       x8                              1
 UP bnd       x9                              1
INDICATORS
 IF i1        x4                              1
 IF i2        x7                              1
 IF i3        x8                              1
 IF i4        x9                              1
ENDATA
)";

// The optimum sits where the strengthened row is short: at x = 1.25 and z = 1 its left side is
// 1.25 - 2.25 - 2.25e-9, which is 2.25e-9 below -1. The point must still count as feasible, or the
// root has nothing left.
TEST(ImplicationsSmallEntry, ARowShortWithinTheToleranceAtItsBoundLeavesTheRootItsOptimum) {
    const std::string file = testing::TempDir() + "implications_short_row.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kShortRowModel, f);
        std::fclose(f);
    }
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        // Heuristics and cut passes are all switched off, so an optimal status has to come from
        // the relaxation and the search itself. The presolve parameter is left at its default,
        // unlike in the test above, because the short row is one that presolve produces.
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "short_row");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        // Without the mend: 103.
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[9];
        for (int k = 0; k < 9; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8];
        const double tol = 1e-6;
        // The point in the comment on the model gives 2 + 3 - 5 + 5 - 8 - 2.5 = -5.5. c1 is tight
        // there as well: 4 - 3 + 1.25 - 8 = -5.75.
        EXPECT_NEAR(z, -5.5, 1e-5);
        EXPECT_NEAR(2 * x1 + 3 * x2 - 4 * x3 + 5 * x4 - 4 * x5 - 2 * x6, z, 1e-5);
        const double lo[] = {0, -2, -1, 0, 0, -100, 0, 0, 0};
        const double up[] = {1, 1, 2, 1, 2, 100, 1, 1, 1};
        for (int k = 0; k < 9; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x4, x5, x7, x8, x9}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // x5 is semi-continuous, either 0 or between 1 and 2. The table above has to allow 0, so
        // the gap below 1 is checked here.
        EXPECT_TRUE(std::fabs(x5) <= tol || x5 >= 1 - tol) << x5;
        EXPECT_LE(4 * x1 - 3 * x2 + x3 - 4 * x5, -5.75 + tol);
        // Divided by 0.01, c2 says x6 = x1 + x4 - 0.75. Since c3 asks for x6 >= 1, both binaries
        // must be 1 and x6 is forced to 1.25. The small entries also mean that a margin of 1e-6 on
        // this row lets x6 move by 1e-4.
        EXPECT_NEAR(0.01 * x1 + 0.01 * x4 - 0.01 * x6, 0.0075, tol);
        EXPECT_GE(x6, 1 - tol);
        // As in the first model, each expression serves an ordinary row and an indicator row of
        // opposite sense: r4 for c4 and i2, r5 for c5 and i3. At the optimum r4 is -11.25 and r5
        // is 0, so x8 is the binary that can be on.
        const double r4 = x1 - 3 * x4 - 4 * x5 - x6, r5 = x3 - x6;
        EXPECT_LE(r4, tol);
        EXPECT_LE(r5, tol);
        EXPECT_GE(x7 + x8 + x9, 1 - tol);
        // x4 is 1 at every feasible point, so this row is active. At the optimum it reads 4 - 1.25
        // = 2.75 against 1.75.
        if (std::round(x4) == 1) {
            EXPECT_GE(4 * x2 - x3, 1.75 - tol);
        }
        if (std::round(x7) == 1) {
            EXPECT_GE(r4, -tol);
        }
        if (std::round(x8) == 1) {
            EXPECT_GE(r5, -tol);
        }
        // With c3 this would make x6 equal to 1, which c2 rules out by forcing 1.25, so a correct
        // answer has x9 at 0.
        if (std::round(x9) == 1) {
            EXPECT_LE(x6, 1 + tol);
        }
    }
    std::remove(file.c_str());
}

// A column whose whole domain moves a row by no more than the tolerance is
// bounded by that row only outward of the room's rounding. Random MIPs of
// every kind, seed 2063 draw 90, presolve off: with the binary x1 at 0,
// c2's room came out 4.996e-14 for 5e-14, the rounding of -2 + 2, and
// through x4's entry of 1e-7 the implication held x4 (range 1e-6) below
// 4.996e-7 where the optimum has 5e-7. c1's entry of -3e6 carried that
// 1.2e-3 past its side, the probe of x1 at 0 was called infeasible, x1 was
// fixed at 1 and -5 was proved optimal. The optimum is -6 at x1 = 0,
// x2 = -2, x3 = -1, x4 = 5e-7, x5 = 0. c1 is a ranged row of range 0, as
// the draw made it.
constexpr const char* kTinyDomainModel = R"(NAME          drawn
ROWS
 N  obj
 E  c1
 E  c2
 L  c3
 G  c4
 G  c5
 L  i1
 G  i2
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             5
    x1        c1                              4
    x1        c2                             -1
    x1        c4                              4
    x1        i1                              4
    x2        obj                             4
    x2        c1                              3
    x2        c2                             -1
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                            -2
    x3        c1                              1
    x3        c2                              2
    x4        c1                       -3000000
    x4        c2                           1e-7
    x4        c4                              2
    x4        i1                              2
    x5        obj                            -3
    x5        c3                              1
    x5        c4                             -1
    x5        i1                             -1
    x5        i2                              1
    MARK0002  'MARKER'                 'INTORG'
    x6        c5                              1
    x7        c5                              1
    MARK0003  'MARKER'                 'INTEND'
RHS
    rhs       c1                           -8.5
    rhs       c2        4.9999999999999995e-14
    rhs       c5                              1
RANGES
    rng       c1                              0
BOUNDS
 UP bnd       x1                              1
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -1
 UP bnd       x3                              3
 UP bnd       x4                       0.000001
 FR bnd       x5
 UP bnd       x6                              1
 UP bnd       x7                              1
INDICATORS
 IF i1        x6                              1
 IF i2        x7                              1
ENDATA
)";

// The wrong result guarded against here is an optimal status with the wrong value, -5 in place of
// -6, so the objective check carries the test and the status alone proves little.
TEST(ImplicationsSmallEntry, AColumnTheRowHoldsWithinTheToleranceIsBoundedOutwardOfTheRounding) {
    const std::string file = zelmo::miptest::write_model_text("implications_tiny_domain.mps", kTinyDomainModel);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
    // The four runs cross presolve off and on with one and three threads. Both presolve settings
    // must give the same optimum.
    struct run {
        int presolve, threads;
    };
    for (const run r : {run{0, 1}, run{0, 3}, run{1, 1}, run{1, 3}}) {
        SCOPED_TRACE(testing::Message() << "presolve " << r.presolve << ", threads " << r.threads);
        const zelmo::miptest::case_search answer({"tiny_domain", r.presolve, r.threads}, file, "MPS");
        // The order matters: the run must have succeeded and ended optimal before its objective
        // and column values mean anything. The status is printed when the second assertion fails.
        ASSERT_TRUE(answer.ok());
        ASSERT_TRUE(answer.optimal()) << answer.stat;
        const double z = answer.objective;
        double v[7];
        for (int k = 0; k < 7; ++k) v[k] = answer.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6];
        const double tol = 1e-6;
        // At x1 = 0, x2 = -2, x3 = -1 and x5 = 0 this is -8 + 2 = -6. x4 has no cost, so it enters
        // only through the rows.
        EXPECT_NEAR(z, -6.0, 1e-5);
        EXPECT_NEAR(5 * x1 + 4 * x2 - 2 * x3 - 3 * x5, z, 1e-5);
        const double lo[] = {0, -3, -1, 0, -1e20, 0, 0};
        // The upper bound of x4 is no larger than tol, so the loop below would accept values up to
        // 2e-6. The row c1 is the one that really measures x4.
        const double up[] = {1, -1, 3, 1e-6, 1e20, 1, 1};
        for (int k = 0; k < 7; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x6, x7}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // Each row held to the tolerance times its terms' size.
        auto holds = [&](double activity, double size, double lo_side, double up_side) {
            // The allowance grows with the size of the row's terms, and the floor of 1 keeps it
            // from falling below tol for a row of small terms.
            const double t = tol * std::max(1.0, size);
            return activity >= lo_side - t && activity <= up_side + t;
        };
        // The size adds the largest magnitudes the terms can reach: 4 for x1, 9 for 3 x2, 3 for x3
        // and 3 for 3e6 x4. The allowance is then 1.9e-5, which with the other columns given holds
        // x4 to about 6e-12. At the optimum the row is -6 - 1 - 1.5 = -8.5.
        EXPECT_TRUE(holds(4 * x1 + 3 * x2 + x3 - 3e6 * x4, 4 + 9 + 3 + 3, -8.5, -8.5));
        // The term in x4 is at most 1e-13 and is left out of the size, which is 10. At the optimum
        // 2 - 2 + 5e-14 meets the side.
        EXPECT_TRUE(holds(-x1 - x2 + 2 * x3 + 1e-7 * x4, 1 + 3 + 6, 5e-14, 5e-14));
        EXPECT_LE(x5, tol);
        const double r4 = 4 * x1 + 2 * x4 - x5;
        // x5 is free, so no constant can stand for its term and the size is taken from its value.
        // The 4 covers 4 x1, and 2 x4 is too small to count.
        EXPECT_GE(r4, -tol * std::max(1.0, std::fabs(x5) + 4));
        EXPECT_GE(x6 + x7, 1 - tol);
        // i1 has the same left side as c4 with the opposite sense. At the optimum r4 is 2 * 5e-7 =
        // 1e-6, within the allowance of 4e-6, so x6 may be on there as well as x7.
        if (std::round(x6) == 1) {
            EXPECT_LE(r4, tol * std::max(1.0, std::fabs(x5) + 4));
        }
        if (std::round(x7) == 1) {
            EXPECT_GE(x5, -tol);
        }
    }
    std::remove(file.c_str());
}

// The same through c4's entry of 1e-7 on x9 (random MIPs of every kind,
// seed 2085 draw 201, read from its LP file): every setting but the
// feasible starts proved -7 where the optimum is -7.5 at x1 = 0, x2 = 3,
// x3 = 1, x4 = -1, x5 = 6, x6 = 1, x7 = 0, x8 = 5.5, x9 = 0.5, x10 = -4.5.
constexpr const char* kSecondTinyDomainModel = R"(\ENCODING=ISO-8859-1
\Problem name: drawn

Minimize
 obj: - x1 - 3 x2 + 4 x3 + 2 x4 - 2 x5 - x6 + 5 x7 + x8 - 4 x9 - 2 x10
Subject To
 c1: x1 - 4 x5 - 3 x6 + x8 + 4 x9  = -19.5
 c2: - 3 x1 - 2 x2 - 2 x6 + 2 x9 + x10  = -11.5
 c3: 4 x2 + 4 x6 - 3 x9 - 2 x10 <= 26.5
 c4: - x1 + 3 x2 + 2 x3 + 3 x5 + 3 x7 + 1e-7 x9 >= 29.00000005
 q1: - 2 x3 + x4 - 2 x6 - 3 x8 + [ 2 x2 ^2 + 0 x3 * x2 + 2 x3 ^2 ] <= 1.5
 i1: x6 = 1 -> - 2 x1 + 4 x2 + x4 >= 11
 i2: x7 = 1 -> 3 x5 + 2 x6 <= 21
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 3
 0 <= x3 <= 1
-1 <= x4 <= 2
-2 <= x5 <= 6
 0 <= x6 <= 1
 0 <= x7 <= 1
 3 <= x8 <= 8
-2 <= x9 <= 3
-20 <= x10 <= 20
Binaries
 x1 x3 x6 x7
Generals
 x2 x4
Semi-Continuous
 x8
Pwl
 #0: x10 = x9 1 (-1, -3) (2, -6) 5
End
)";

// This model adds a quadratic row, a semi-continuous column and a piecewise-linear link, so each
// of those is checked by hand too. Presolve is on in both runs, and only the thread count varies.
TEST(ImplicationsSmallEntry, AColumnTheRowHoldsWithinTheToleranceKeepsASecondDrawsOptimum) {
    const std::string file = zelmo::miptest::write_model_text("implications_tiny_domain_2.lp", kSecondTinyDomainModel);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"};
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const zelmo::miptest::case_search answer({"tiny_domain_2", 1, threads}, file, "LP");
        ASSERT_TRUE(answer.ok());
        ASSERT_TRUE(answer.optimal()) << answer.stat;
        const double z = answer.objective;
        double v[10];
        for (int k = 0; k < 10; ++k) v[k] = answer.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8], x10 = v[9];
        const double tol = 1e-6;
        // No worse than the optimum; better only within the tolerances.
        EXPECT_LE(z, -7.5 + 1e-5);
        // The margin is wider on this side than on the other, where exceeding -7.5 by more than
        // 1e-5 means that a better point was lost.
        EXPECT_GE(z, -7.5 - 1e-3);
        EXPECT_NEAR(-x1 - 3 * x2 + 4 * x3 + 2 * x4 - 2 * x5 - x6 + 5 * x7 + x8 - 4 * x9 - 2 * x10, z, 1e-5);
        const double lo[] = {0, 0, 0, -1, -2, 0, 0, 3, -2, -20};
        const double up[] = {1, 3, 1, 2, 6, 1, 1, 8, 3, 20};
        for (int k = 0; k < 10; ++k) {
            // The table holds 3 for x8, the lower bound that applies when it is on, so a value of
            // 0 has to skip both comparisons.
            if (k == 7 && std::fabs(x8) <= tol) continue;  // semi-continuous, off
            EXPECT_GE(v[k], lo[k] - tol * std::max(1.0, std::fabs(lo[k]))) << names[k];
            EXPECT_LE(v[k], up[k] + tol * std::max(1.0, std::fabs(up[k]))) << names[k];
        }
        for (double xi : {x1, x2, x3, x4, x6, x7}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // The margins are multiples of tol because the terms are large: in this row they can add
        // up to 1 + 24 + 3 + 8 + 12 = 48.
        EXPECT_NEAR(x1 - 4 * x5 - 3 * x6 + x8 + 4 * x9, -19.5, tol * 60);
        EXPECT_NEAR(-3 * x1 - 2 * x2 - 2 * x6 + 2 * x9 + x10, -11.5, tol * 60);
        EXPECT_LE(4 * x2 + 4 * x6 - 3 * x9 - 2 * x10, 26.5 + tol * 80);
        // With x7 = 0 the other terms reach at most 9 + 2 + 18 = 29, at x1 = 0, x2 = 3, x3 = 1 and
        // x5 = 6. The remaining 5e-8 must then come from 1e-7 x9, which needs x9 >= 0.5. A bound
        // on x9 from this row is thus again a tiny room divided by a tiny entry.
        EXPECT_GE(-x1 + 3 * x2 + 2 * x3 + 3 * x5 + 3 * x7 + 1e-7 * x9, 29.00000005 - tol * 60);
        // The bracket in q1 has no division by 2, so its squares count in full, unlike the QMATRIX
        // entry of the first model. At the optimum the row is -2 - 1 - 2 - 16.5 + 18 + 2 = -1.5.
        EXPECT_LE(-2 * x3 + x4 - 2 * x6 - 3 * x8 + 2 * x2 * x2 + 2 * x3 * x3, 1.5 + tol * 60);
        // The row is tight at the optimum, where 4 * 3 - 1 = 11.
        if (std::round(x6) == 1) {
            EXPECT_GE(-2 * x1 + 4 * x2 + x4, 11 - tol * 20);
        }
        if (std::round(x7) == 1) {
            EXPECT_LE(3 * x5 + 2 * x6, 21 + tol * 30);
        }
        // x10 = f(x9), slope 1 up to -1, then through (-1, -3) and (2, -6)
        // (slope -1), then slope 5.
        const double f = x9 <= -1 ? -3 + (x9 + 1) : x9 <= 2 ? -3 - (x9 + 1) : -6 + 5 * (x9 - 2);
        // At x9 = 0.5 the middle piece gives -3 - 1.5 = -4.5. The pieces agree at both
        // breakpoints, -3 at -1 and -6 at 2, so a rounding error that puts x9 on the other side of
        // a break does not make f jump.
        EXPECT_NEAR(x10, f, 1e-5 * std::max(1.0, std::fabs(f)));
    }
    std::remove(file.c_str());
}

}  // namespace
