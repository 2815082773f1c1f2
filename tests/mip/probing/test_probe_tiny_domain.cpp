// A probe's row draws no bound on a column whose whole domain moves the row
// by no more than the feasibility tolerance: the row holds within the
// tolerance wherever the column is, and the bound would be the rounding of
// the other terms over a small entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

// Random MIPs of every kind, seed 2183 draw 194 (a MIQCP with indicators).
// x3 in [0, 2] enters c1 with an entry of 1e-7: c1 holds within the
// tolerance at any x3. Root probing, presolve off, read x3's bounds off
// c1's room all the same, and the search proved 13.0046839 optimal where
// x1 = -3, x2 = -1, x3 = 0.5, x4 = 1.5e-6, x5 = 0, x6 = 1.0000015, x7 = 1
// is worth 12.9999955 exactly. Points within the tolerances are worth as
// little as 12.833.
constexpr const char* kModel = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 E  c1      
 L  c2      
 G  c3      
 L  c4      
 L  c5      
 G  c6      
 L  q1      
 E  i1      
 G  i2      
 G  i3      
 L  i4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -3
    x1        c1                             -2
    x1        c2                             -3
    x1        c5                              2
    x1        i1                              1
    x1        i3                              2
    x2        c1                             -3
    x2        c5                             -3
    x2        i1                              4
    x2        i3                             -3
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                             5
    x3        c1                           1e-7
    x3        c2                              2
    x3        c4                              2
    x3        c5                              4
    x3        i2                              2
    x3        i3                              4
    x4        obj                       3000000
    x4        c1                       -2000000
    x4        c2                       -2000000
    x4        c4                              1
    x4        q1                              4
    x4        i1                              3
    x4        i2                              1
    MARK0002  'MARKER'                 'INTORG'
    x5        obj                            -2
    x5        c4                              4
    x5        i2                              4
    MARK0003  'MARKER'                 'INTEND'
    x6        obj                            -3
    x6        c2                              2
    x6        c3                              1
    x6        c4                             -1
    x6        c5                             -1
    x6        q1                              3
    x6        i2                             -1
    x6        i3                             -1
    x6        i4                              1
    MARK0004  'MARKER'                 'INTORG'
    x7        c6                              1
    x8        c6                              1
    x9        c6                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                     6.00000005
    rhs       c2                      10.000003
    rhs       c3                             -1
    rhs       c6                              1
    rhs       q1                     33.0000105
    rhs       i1                     -6.9999955
    rhs       i4                             -1
BOUNDS
 LO bnd       x1                             -3
 UP bnd       x1                             -1
 LO bnd       x2                             -1
 UP bnd       x2                              2
 UP bnd       x3                              2
 UP bnd       x4                       0.000003
 UP bnd       x5                              1
 LO bnd       x6                           -100
 UP bnd       x6                            100
 UP bnd       x7                              1
 UP bnd       x8                              1
 UP bnd       x9                              1
QCMATRIX   q1
    x1        x1                              3
    x1        x5                           -0.5
    x5        x1                           -0.5
    x5        x5                              2
INDICATORS
 IF i1        x5                              0
 IF i2        x7                              1
 IF i3        x8                              1
 IF i4        x9                              1
ENDATA
)";

// Cuts off a wrong optimum from two sides: the objective may not exceed the value of a known
// feasible point, and the returned point is then put back into each row, bound and indicator by
// hand. The second part matters because a low objective alone could come from a point that breaks
// a row.
TEST(ProbeTinyDomain, ARowThatHoldsAColumnWithinTheToleranceDrawsNoBoundOnIt) {
    const std::string file = zelmo::miptest::write_model_text("probe_tiny_domain.mps", kModel);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    // The search is repeated with one and with three threads, and each answer must pass the same
    // checks on its own.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const zelmo::miptest::case_search run({"probe_tiny_domain", 0, threads}, file, "MPS");
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        double v[9];
        // Values are fetched by column name, so v, names, lo and up all have to keep the order x1
        // to x9.
        for (int k = 0; k < 9; ++k) v[k] = run.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8];
        const double tol = 1e-6;
        // No worse than the exact point; better only within the tolerances.
        EXPECT_LE(z, 12.9999955 + 1e-5);
        // The objective is recomputed from the returned values. The entry of 3e6 makes x4
        // sensitive: a change of 1e-12 in it already moves this sum by 3e-6.
        EXPECT_NEAR(-3 * x1 + 5 * x3 + 3e6 * x4 - 2 * x5 - 3 * x6, z, 1e-5);
        // Columns without an LO line in the model have the MPS default lower bound of 0, as x3, x4
        // and x5 do.
        const double lo[] = {-3, -1, 0, 0, 0, -100, 0, 0, 0};
        const double up[] = {-1, 2, 2, 3e-6, 1, 100, 1, 1, 1};
        for (int k = 0; k < 9; ++k) {
            // The slack grows with the bound but is never below 1e-6: x6 at -100 gets 1e-4, while
            // x4, whose upper bound is 3e-6, still gets the full 1e-6.
            EXPECT_GE(v[k], lo[k] - tol * std::max(1.0, std::fabs(lo[k]))) << names[k];
            EXPECT_LE(v[k], up[k] + tol * std::max(1.0, std::fabs(up[k]))) << names[k];
        }
        for (double xi : {x1, x2, x5, x7, x8, x9}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // Row c1. Within the bounds the terms of x1, x2 and x4 reach 6 each, 18 together, which
        // the factor of 20 covers. The whole range of x3 adds only 2e-7, far below the 2e-5
        // allowed.
        EXPECT_NEAR(-2 * x1 - 3 * x2 + 1e-7 * x3 - 2e6 * x4, 6.00000005, tol * 20);
        EXPECT_LE(-3 * x1 + 2 * x3 - 2e6 * x4 + 2 * x6, 10.000003 + tol * 30);
        EXPECT_GE(x6, -1 - tol);
        // c4 and the row of i2 have the same left side, so r4 serves both. s4 sums the sizes of
        // its terms to scale the tolerance; x4 is left out since it adds about 3e-6 at most. At
        // the known point r4 = 1 + 0.0000015 - 1.0000015 = 0.
        const double r4 = 2 * x3 + x4 + 4 * x5 - x6, s4 = 2 * std::fabs(x3) + 4 * std::fabs(x5) + std::fabs(x6);
        // Likewise shared by c5 and the row of i3. At the known point it is -6 + 3 + 2 - 1.0000015
        // = -2.0000015, so c5 holds there but x8 could not be 1.
        const double r5 = 2 * x1 - 3 * x2 + 4 * x3 - x6;
        const double s5 = 2 * std::fabs(x1) + 3 * std::fabs(x2) + 4 * std::fabs(x3) + std::fabs(x6);
        EXPECT_LE(r4, tol * std::max(1.0, s4));
        EXPECT_LE(r5, tol * std::max(1.0, s5));
        // Row c6: at least one of the three binaries is 1, so at least one of the conditional rows
        // i2, i3 and i4 is in force.
        EXPECT_GE(x7 + x8 + x9, 1 - tol);
        // The two QCMATRIX entries of -0.5 for x1 and x5 add up to the single term -x5 * x1. The
        // known point gives 30.0000105 here, 3 under the limit.
        EXPECT_LE(4 * x4 + 3 * x6 + 3 * x1 * x1 - x5 * x1 + 2 * x5 * x5, 33.0000105 + tol * 70);
        // i1 is the one indicator that acts at 0 rather than 1. Rounding is needed because a
        // binary may come back up to 1e-5 off its integer value.
        if (std::round(x5) == 0) {
            EXPECT_NEAR(x1 + 4 * x2 + 3 * x4, -6.9999955, tol * 10);
        }
        // Together with the upper limit from c4 this pins r4 to 0 within the scaled tolerance.
        if (std::round(x7) == 1) {
            EXPECT_GE(r4, -tol * std::max(1.0, s4));
        }
        if (std::round(x8) == 1) {
            EXPECT_GE(r5, -tol * std::max(1.0, s5));
        }
        // c3 already keeps x6 at or above -1, so x9 = 1 leaves x6 only the value -1, within the
        // tolerance.
        if (std::round(x9) == 1) {
            EXPECT_LE(x6, -1 + tol);
        }
    }
    // Removed only after the loop, since both runs read the same file.
    std::remove(file.c_str());
}

}  // namespace
