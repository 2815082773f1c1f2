// A two-entry equation hands the eliminated column's bounds to the kept
// column over the kept column's entry, and with them the rounding of the
// row's side. On this draw the substitutions leave x5 + 2e-7 x4 =
// -2.9999999999998: x5 <= -3 went over as x4 >= 1.0036e-6, 3.6e-9 above
// the optimum's x4 = 1e-6, which under x4's entry of 1e6 in c4 is a miss
// of 3.6e-3; c4, a singleton by then, fixed x4 below its new bound and the
// draw was called infeasible (103) where -6.75 is the optimum. Such a
// transfer is refused and the row stays.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2422 draw 125 of the random-MIP harness, its MPS file; the optimum is
// -6.75 at x = -1 0 4.25 1e-6 -3 (x8 = 1).
constexpr const char* kDraw = R"(NAME          drawn
ROWS
 N  obj     
 E  c1      
 L  c2      
 E  c3      
 E  c4      
 L  c5      
 G  c6      
 G  c7      
 G  c8      
 L  q1      
 L  i1      
 L  i2      
 G  i3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -5
    x1        c1                              2
    x1        c2                              2
    x1        c3                             -2
    x1        c4                              3
    x1        c6                             -4
    x1        q1                             -4
    x1        i1                             -4
    x2        obj                            -3
    x2        c2                             -4
    x2        c4                              4
    x2        c6                              2
    x2        q1                             -1
    x2        i1                              2
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                            -5
    x3        c1                             -2
    x3        c2                             -4
    x3        c3                              1
    x3        c7                              1
    x3        i2                              1
    x4        obj                       5000000
    x4        c2                        1000000
    x4        c3                           1e-7
    x4        c4                        1000000
    x4        c6                              2
    x4        c7                              1
    x4        q1                              2
    x4        i1                              2
    x4        i2                              1
    x5        obj                            -1
    x5        c1                              1
    x5        c4                             -4
    x5        c5                              1
    x5        c6                             -1
    x5        c7                             -1
    x5        i1                             -1
    x5        i2                             -1
    x5        i3                              1
    MARK0002  'MARKER'                 'INTORG'
    x6        c8                              1
    x7        c8                              1
    x8        c8                              1
    MARK0003  'MARKER'                 'INTEND'
RHS
    rhs       c1                          -13.5
    rhs       c2            -14.999999999999998
    rhs       c3                6.2500000000001
    rhs       c4             10.000000000000002
    rhs       c5                             -3
    rhs       c8                              1
    rhs       q1                       9.000002
    rhs       i3                             -3
BOUNDS
 LO bnd       x1                             -1
 UP bnd       x1                              2
 LO bnd       x2                             -1
 UP bnd       x2                              2
 LO bnd       x3                             -1
 UP bnd       x3                              6
 UP bnd       x4                       0.000002
 LO bnd       x5                           -100
 UP bnd       x5                            100
 UP bnd       x6                              1
 UP bnd       x7                              1
 UP bnd       x8                              1
QMATRIX
    x1        x1                              3
QCMATRIX   q1
    x1        x1                              2
    x1        x2                            0.5
    x2        x1                            0.5
    x2        x2                              3
INDICATORS
 IF i1        x6                              1
 IF i2        x7                              1
 IF i3        x8                              1
ENDATA
)";

constexpr double kOptimum = -6.75;

TEST(AggTransferRounding, ABoundTheRowsSideRoundsPastTheKeptColumnsRowsIsNotHandedOver) {
    const std::string path = write_model_text("agg_transfer_rounding.mps", kDraw);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "MPS");
        // Without the mend: 103 (infeasible) with presolve on.
        expect_draw_optimum(run, kOptimum, 1e-3);
    }
}

}  // namespace
}  // namespace zelmo::miptest
