// The final check and the search's own check of a point against a ranged
// row: each side is held to its own size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A random draw of every constraint kind (kinds draw 1472/185). c1 is a
// ranged row of sides 6.500008 and 9.500008; x5, of range 1e-6, enters it
// and c2 with an entry of 2e6. The relaxation, solved in scaled units,
// ends on x5 = 0 and x3 = 1.24999933, 9.3e-6 below c1's lower side: held
// to the size of the upper side (9.5e-6 by the search's check, 1.05e-5 by
// the final one) the point passed both and was reported optimal at -33,
// 1.4e-5 better than the optimum -32.999986 (x5 = 2.8e-12, x3 = 1.2500012)
// at every setting.
constexpr const char* kModel = R"(NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 G  c3      
 L  c4      
 L  c5      
 G  c6      
 L  i1      
 G  i2      
 G  i3      
 L  i4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -1
    x1        c1                              4
    x1        c2                             -1
    x1        c5                             -2
    x1        i3                             -2
    x2        obj                            -4
    x2        c1                             -1
    x2        c2                              2
    x2        c4                              4
    x2        i2                              4
    MARK0001  'MARKER'                 'INTEND'
    x3        c1                              2
    x3        c2                             -3
    x3        c5                             -2
    x3        i3                             -2
    x4        obj                            -5
    x4        c2                              3
    x4        c5                             -3
    x4        i1                             -2
    x4        i3                             -3
    x5        obj                       5000000
    x5        c1                        2000000
    x5        c2                        2000000
    x5        c4                             -4
    x5        c5                             -2
    x5        i1                             -4
    x5        i2                             -4
    x5        i3                             -2
    MARK0002  'MARKER'                 'INTORG'
    x6        obj                             5
    x6        c1                              3
    x6        c2                              1
    x6        c5                             -2
    x6        i3                             -2
    MARK0003  'MARKER'                 'INTEND'
    x7        obj                            -4
    MARK0004  'MARKER'                 'INTORG'
    x8        obj                             1
    x8        c1                              1
    x8        c5                              1
    x8        i3                              1
    MARK0005  'MARKER'                 'INTEND'
    x9        obj                             2
    x9        c1                             -4
    x9        c2                             -1
    x9        c3                              1
    x9        c4                             -1
    x9        c5                             -1
    x9        i2                             -1
    x9        i3                             -1
    x9        i4                              1
    MARK0006  'MARKER'                 'INTORG'
    x10       c6                              1
    x11       c6                              1
    x12       c6                              1
    MARK0007  'MARKER'                 'INTEND'
RHS
    rhs       c1                       6.500008
    rhs       c2             1.2500019999999998
    rhs       c3                             -2
    rhs       c6                              1
    rhs       i1            -1.0000020000000003
    rhs       i4                             -2
RANGES
    rng       c1                              3
BOUNDS
 UP bnd       x1                              1
 UP bnd       x2                              3
 LO bnd       x3                             -1
 UP bnd       x3                              2
 LO bnd       x4                             -1
 UP bnd       x4                              2
 UP bnd       x5                       0.000001
 UP bnd       x6                              1
 SC bnd       x7                              6
 LO bnd       x7                              2
 SC bnd       x8                              3
 LO bnd       x8                              1
 FR bnd       x9      
 UP bnd       x10                             1
 UP bnd       x11                             1
 UP bnd       x12                             1
QMATRIX
    x1        x1                              4
    x2        x2                              4
INDICATORS
 IF i1        x6                              1
 IF i2        x10                             1
 IF i3        x11                             1
 IF i4        x12                             1
ENDATA
)";

TEST(FinalCheckRanged, APointBelowARangedRowsLowerSideIsNoSolution) {
    const std::string file = write_model_text("final_check_ranged.mps", kModel);
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},
        {"presolve on, 3 threads", 1, 3},
        {"presolve off, 1 thread", 0, 1},
        {"presolve off, 3 threads", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, file, "MPS");
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        const std::vector<double>& x = run.x;
        ZLMENVptr env = run.env;
        ZLMLPptr lp = run.lp;
        EXPECT_NEAR(z, -32.999986, 1e-6);
        // Rows and bounds at 1e-6 of each row's size (the objective is
        // quadratic: its value is compared above).
        const mip_answer a = mip_check_answer(env, lp, x);
        EXPECT_TRUE(a.ok) << a.fault;
        const double c1 = 4 * x[0] - x[1] + 2 * x[2] + 2e6 * x[4] + 3 * x[5] + x[7] - 4 * x[8];
        EXPECT_GE(c1, 6.500008 - 1e-6 * 6.500008);
    }
}

}  // namespace
}  // namespace zelmo::miptest
