// A continuous bound read off a row's room through an entry of 1e-7 carries
// the rounding of the room over that entry. c3's room of 1.5e-6, summed
// from terms near 16, gave x5 <= 15.9999999977 as it came, where every
// point of the draw has x5 = 16 and misses c3 by 8.4e-16, below half a unit
// in the last place of 16. With presolve off and probing at level 3 the
// rows strengthened from probing's implications then held x4 = 1 only
// within their tolerances, the root's relaxation put x4 at 0, and 74 was
// proved where x4 = 1 gives 71. Eased by that rounding, the bound keeps
// the optimum at one and three threads.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2403 draw 141 as the harness builds it in memory: c1 and c3 ranged,
// c3 with a range of 0.
constexpr const char* kDraw = R"(NAME          drawn
ROWS
 N  obj
 E  c1
 G  c2
 E  c3
 G  c4
 G  c5
 G  c6
 L  c7
 L  c8
 G  c9
 L  q1
 E  i1
 G  i2
 G  i3
 L  i4
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj       -1   c1   1
    x1        c3        -1   c4  -4
    x1        c5         1
    x2        obj       -3   c2  -10000
    x2        c3         2   c4  -3
    x2        c5         1   c8  -3
    x2        q1        -1   i1  -4
    x2        i3        -3
    MARK0001  'MARKER'                 'INTEND'
    x3        c2     -20000  c3  -4
    x3        c4         4   c5   4
    x3        c7         1   c8   4
    x3        i1         1   i2   1
    x3        i3         4
    MARK0002  'MARKER'                 'INTORG'
    x4        obj       -5   c2   30000
    x4        c4        -1
    MARK0003  'MARKER'                 'INTEND'
    x5        obj        4   c2  -30000
    x5        c3      1e-7   c5   4
    x5        c6         1   c7  -1
    x5        c8        -1   i2  -1
    x5        i3        -1   i4   1
    MARK0004  'MARKER'                 'INTORG'
    x6        c9         1
    x7        c9         1
    x8        c9         1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1        -2   c2  -560000
    rhs       c3  -13.9999984  c4  22
    rhs       c5        76   c6   1
    rhs       c9         1   q1   1
    rhs       i1         4   i4   1
RANGES
    rng       c1         4
    rng       c3         0
BOUNDS
 FR bnd       x1
 UP bnd       x2         1
 UP bnd       x3         4
 UP bnd       x4         1
 LO bnd       x5      -100
 UP bnd       x5       100
 UP bnd       x6         1
 UP bnd       x7         1
 UP bnd       x8         1
QMATRIX
    x1        x1         4
    x4        x4         4
QCMATRIX   q1
    x2        x2         3
    x2        x4       0.5
    x4        x2       0.5
    x4        x4         1
INDICATORS
 IF i1        x4         1
 IF i2        x6         1
 IF i3        x7         1
 IF i4        x8         1
ENDATA
)";

// x = -2 0 4 1 16 (x7 = 1): c3 is met to 8.4e-16.
constexpr double kOptimum = 71.0;

TEST(RowBoundRoundingDraw, ABoundThroughATinyEntryKeepsThePointsTheRowHoldsWithinItsRounding) {
    const std::string path = write_model_text("row_bound_rounding_draw.mps", kDraw);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, [&](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
            return read_case_file(env, path, "MPS");
        });
        // Without the mend: 74 (x4 at 0) with presolve off.
        expect_draw_optimum(run, kOptimum, 1e-3);
        if (!run.ok()) continue;
        EXPECT_NEAR(run.value("x4"), 1.0, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
