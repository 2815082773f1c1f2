// An extended Gomory cut reads an indicator's violation off its activity
// column's tableau row. The row folds the columns the global bounds fix into
// its right-hand side at their fixed values; the root fixed x2 at -3 while
// the node LP, solved before that bound came, still held -2, so the LP's
// value of the activity (-8.79) was not the row's (-6.21), and a cut drawn
// as if the row held at the LP point cut off the optimum: with presolve off
// the search proved this feasible draw infeasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Three global rows are each paired with an indicator row on the same left side but opposite
// sense: c5 with i1, c6 with i2, c4 with i3. Switching on x8, x9 or x10 thus turns its pair into
// an equality, and c7 demands at least one of the three. Rows without an RHS entry have right side
// 0, so the first two pairs meet at 0 and the third at x7 = -3.
constexpr const char* kModel = R"(NAME          extgomory
ROWS
 N  obj     
 E  c1      
 L  c2      
 G  c3      
 G  c4      
 L  c5      
 L  c6      
 G  c7      
 G  i1      
 G  i2      
 L  i3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             3
    x1        c2                              1
    x1        c3                              1
    x1        c6                              4
    x1        i2                              4
    x2        obj                             4
    x2        c1                              3
    x2        c2                              1
    x2        c3                              4
    x2        c6                             -1
    x2        i2                             -1
    x3        obj                             3
    x3        c5                             -1
    x3        c6                              1
    x3        i1                             -1
    x3        i2                              1
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                            -4
    x4        c1                             -1
    x4        c2                              4
    x4        c3                             -4
    x4        c5                             -2
    x4        c6                             -4
    x4        i1                             -2
    x4        i2                             -4
    x5        obj                       3000000
    x5        c1                       -1000000
    x5        c2                       -2000000
    x5        c3                       -3000000
    x5        c5                              1
    x5        c6                              3
    x5        i1                              1
    x5        i2                              3
    MARK0002  'MARKER'                 'INTORG'
    x6        obj                            -1
    x6        c1                              4
    x6        c2                              3
    x6        c3                              2
    MARK0003  'MARKER'                 'INTEND'
    x7        obj                            -4
    x7        c2                             -2
    x7        c3                              1
    x7        c4                              1
    x7        c5                             -1
    x7        c6                             -1
    x7        i1                             -1
    x7        i2                             -1
    x7        i3                              1
    MARK0004  'MARKER'                 'INTORG'
    x8        c7                              1
    x9        c7                              1
    x10       c7                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                            -11
    rhs       c2                     -35.000018
    rhs       c3                      -6.999991
    rhs       c4                             -3
    rhs       c7                              1
    rhs       i3                             -3
RANGES
    rng       c3                              3
BOUNDS
 UP bnd       x1                              3
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -1
 UP bnd       x3                              2
 LO bnd       x4                             -1
 UP bnd       x4                              4
 UP bnd       x5                       0.000003
 SC bnd       x6                              3
 LO bnd       x6                              2
 FR bnd       x7      
 UP bnd       x8                              1
 UP bnd       x9                              1
 UP bnd       x10                             1
INDICATORS
 IF i1        x8                              1
 IF i2        x9                              1
 IF i3        x10                             1
ENDATA
)";
// x1 = 1, x2 = -3, x3 = 1, x4 = -1, x5 = 3e-6, x6 = 0, x7 = 12.000009, x9 = 1.
constexpr double kOptimum = -41.000036;

// Solves the one model with presolve off and then on, compares the objective with the known
// optimum, then puts the returned point through the bounds, rows and indicators written out by
// hand, so a wrong answer cannot pass on the solver's word alone.
TEST(ExtendedGomoryFixedColumns, TheOptimumSurvivesAColumnTheRootFixed) {
    const std::string file = testing::TempDir() + "extended_gomory_fixed_columns.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        // Closing flushes the buffered text, which has to be on disk before the read in the loop
        // below.
        std::fclose(f);
    }
    // Each pass opens its own environment, so no parameter or solution carries over from the
    // presolve-off run.
    for (int pre : {0, 1}) {
        SCOPED_TRACE(pre);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, pre);
        // The stopping gaps must be well below the objective check's tolerance, about 4.1e-5 here.
        // A relative gap of 1e-4 would let the search stop some 0.004 away from the optimum.
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "extgomory");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // An infeasible status ends the test here, since there would be no point to check.
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
        // The count guards the fixed array and the index range 0 to 9 below. Indices run one
        // behind the names: x[0] is x1 and x[9] is x10.
        ASSERT_EQ(ZLMgetnumcols(env, lp), 10);
        double x[10] = {};
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 9), 0);
        const double tol = 1e-5;
        // The 2 for x6 is the lower end of its nonzero range, and 1e30 stands in for the missing
        // bounds of the free x7.
        const double lo[] = {0, -3, -1, -1, 0, 2, -1e30, 0, 0, 0}, up[] = {3, -1, 2, 4, 3e-6, 3, 1e30, 1, 1, 1};
        for (int j = 0; j < 10; ++j) {
            // The known optimum has x6 = 0, which would fail the lower bound of 2 without this
            // skip.
            if (j == 5 && std::fabs(x[j]) <= tol) continue;  // semi-integer at 0
            EXPECT_GE(x[j], lo[j] - tol) << j;
            EXPECT_LE(x[j], up[j] + tol) << j;
        }
        for (int j : {0, 1, 2, 5, 7, 8, 9}) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
        // At the known optimum this is -9 + 1 - 3 + 0 = -11. The factor 1e6 makes the row
        // sensitive: an error of 1e-11 in x5 alone uses up the whole tolerance.
        EXPECT_NEAR(3 * x[1] - x[3] - 1e6 * x[4] + 4 * x[5], -11, tol);
        EXPECT_LE(x[0] + x[1] + 4 * x[3] - 2e6 * x[4] + 3 * x[5] - 2 * x[6], -35.000018 + tol);
        // The range of 3 on this G row gives it an upper side too, -6.999991 + 3 = -3.999991. The
        // known optimum lies on that side: 1 - 12 + 4 - 9 + 0 + 12.000009.
        const double c3 = x[0] + 4 * x[1] - 4 * x[3] - 3e6 * x[4] + 2 * x[5] + x[6];
        EXPECT_GE(c3, -6.999991 - tol);
        EXPECT_LE(c3, -3.999991 + tol);
        EXPECT_GE(x[6], -3 - tol);
        // Both activities are kept because i1 and i2 reuse them. At the known optimum c5 is about
        // -11 and c6 is 0, so x9 may be 1 while x8 must be 0.
        const double c5 = -x[2] - 2 * x[3] + x[4] - x[6], c6 = 4 * x[0] - x[1] + x[2] - 4 * x[3] + 3 * x[4] - x[6];
        EXPECT_LE(c5, tol);
        EXPECT_LE(c6, tol);
        EXPECT_GE(x[7] + x[8] + x[9], 1 - tol);
        // The 0.5 threshold reads a binary that is off by roundoff as its nearest value. A binary
        // at 0 leaves its row unenforced, so nothing is checked then.
        if (x[7] > 0.5) {
            EXPECT_GE(c5, -tol);
        }
        if (x[8] > 0.5) {
            EXPECT_GE(c6, -tol);
        }
        if (x[9] > 0.5) {
            EXPECT_LE(x[6], -3 + tol);
        }
        // Recomputing the objective from x catches a reported value that does not belong to the
        // returned point.
        const double obj = 3 * x[0] + 4 * x[1] + 3 * x[2] - 4 * x[3] + 3e6 * x[4] - x[5] - 4 * x[6];
        EXPECT_NEAR(obj, z, 1e-6 * std::max(1.0, std::fabs(z)));
        // The problem is freed before the environment it was created in.
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    // Removed only after the loop, as both passes read the same file.
    std::remove(file.c_str());
}

}  // namespace
