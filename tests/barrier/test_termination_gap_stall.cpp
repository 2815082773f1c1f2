// The barrier's stall test reads the gap's history by its size. A node QP
// of a random MIQP of every kind (1990/208, its node relaxation after the
// linearised search's branching, presolve off) ran its dual objective off
// to 1.8e18 past a primal one near 15, the gap negative, the duals'
// residual swinging between 1e9 and 1e10. The window keeps the gap with its
// sign, and its ratio against the gap's size read -1 at every iteration: no
// stall was ever seen, and one barrier call ran 2.5 million iterations until
// the search's time limit ended it with no integer solution (108).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

// Solves two models held as MPS text, a continuous node QP by the barrier alone and the integer
// model by the whole search, and checks how each run ends. The fixture writes a text to a
// temporary file and reads it into the problem the tests share with their base class; each test
// then sets its parameters before it optimises. A tick limit bounds both runs, so a barrier that
// never stalls shows up as a wrong status instead of a hung test. The node is judged by status and
// iteration count, the search by recomputing its answer from x.
constexpr const char* kNode = R"(NAME          node
ROWS
 N  obj     
 E  c1      
 L  c2      
 E  c3      
 G  c4      
 E  c5      
 E  c6      
 E  c7      
 E  c8      
 L  i0      
 L  m2      
 L  i3      
COLUMNS
    x1        obj                             2
    x1        c1                              3
    x1        c3                              1
    x1        c4                             -1
    x1        c8                              3
    x1        i0                             -1
    x1        m2           -0.03333333333333333
    x2        obj                             3
    x2        c1                              4
    x2        c8                              1
    x2        m2           -0.06666666666666667
    x3        obj                             2
    x3        c1                             -2
    x3        c2                             -1
    x3        c3                              2
    x3        c4            -1.0000000000000036
    x3        c8                             -2
    x3        m2            0.06666666666666667
    x4        obj                            -2
    x4        c2              3.000000000000007
    x4        c4            -1.0000000000000036
    x5        obj                             3
    x5        c1                             -2
    x5        c3                             -1
    x6        obj                       3000000
    x6        c1                       -3000000
    x6        c2                        3000000
    x6        c3                       -1000000
    x6        c8                             -4
    x7        obj                             5
    x7        c3                              1
    x7        i0                             -1
    x7        i3                             -1
    x9        obj                             5
    x9        c1                             -3
    x9        c2                             -1
    x9        c3                              1
    x9        c4                              1
    x9        c5                             -1
    x10       obj                             3
    x10       c1                              3
    x10       c3                             -1
    x10       c7                             -1
    x12       c6                              1
    x13       c5                              1
    x13       c6                              1
    x13       c7                             -3
    x14       c5                              2
    x14       c6                              1
    x14       c7                              5
    x14       m2            -0.8333333333333334
    x15       c5                              4
    x15       c6                              1
    x15       c7                              6
    x15       m2                             -1
    x16       c8                           -2.5
    x16       i3             0.3124996875003124
    Rg0       c1                             -1
    Rg2       c3                             -1
RHS
    rhs       c1          8.881784197001252e-16
    rhs       c2              21.00000000000002
    rhs       c3                             -8
    rhs       c4             -3.000000000000007
    rhs       c6                              1
    rhs       c7                              1
    rhs       m2           -0.16666666666666666
    rhs       i3             0.6249983750016247
BOUNDS
 LO bnd       x1                             -1
 UP bnd       x1                              2
 LO bnd       x2                             -2
 UP bnd       x2                             -1
 LO bnd       x3                             -3
 UP bnd       x3                             -1
 UP bnd       x4                              3
 LO bnd       x5                             -2
 UP bnd       x5                              4
 UP bnd       x6                       0.000004
 UP bnd       x7                              1
 UP bnd       x9                              4
 LO bnd       x10            -4.000000000000002
 UP bnd       x10            5.0001000000000015
 UP bnd       x12                             1
 UP bnd       x13                             1
 FX bnd       x14                             0
 FX bnd       x15                             0
 LO bnd       x16            -1.200006400000001
 UP bnd       x16             5.200000000000001
 UP bnd       Rg0                             4
 UP bnd       Rg2                             3
QMATRIX
    x1        x1                              4
ENDATA
)";

// The MIQP itself: an indicator, a semi-continuous column, a piecewise-
// linear row and a quadratic objective. By enumeration its optimum is -10.
constexpr const char* kMiqp = R"(NAME          kinds
ROWS
 N  obj     
 G  c1      
 L  c2      
 G  c3      
 G  c4      
 E  i1      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c1                              3
    x1        c3                              1
    x1        c4                             -1
    x1        i1                              3
    x2        obj                             3
    x2        c1                              4
    x2        i1                              1
    x3        obj                             2
    x3        c1                             -2
    x3        c2                             -1
    x3        c3                              2
    x3        c4                             -3
    x3        i1                             -2
    x4        obj                            -2
    x4        c2                              4
    x4        c4                             -2
    MARK0001  'MARKER'                 'INTEND'
    x5        obj                             3
    x5        c1                             -2
    x5        c3                             -1
    x6        obj                       3000000
    x6        c1                       -3000000
    x6        c2                        3000000
    x6        c3                       -1000000
    x6        i1                             -4
    MARK0002  'MARKER'                 'INTORG'
    x7        obj                             5
    x7        c3                              1
    MARK0003  'MARKER'                 'INTEND'
    x8        c2                             -3
    x8        c4                              2
    x9        obj                             5
    x9        c1                             -3
    x9        c2                             -1
    x9        c3                              1
    x9        c4                              1
    x10       obj                             3
    x10       c1                              3
    x10       c3                             -1
RHS
    rhs       c1          8.881784197001252e-16
    rhs       c2                             12
    rhs       c3                             -8
    rhs       c4                              4
    rhs       i1                       4.999992
RANGES
    rng       c1                              4
    rng       c3                              3
BOUNDS
 LO bnd       x1                             -1
 UP bnd       x1                              2
 LO bnd       x2                             -2
 UP bnd       x2                              1
 LO bnd       x3                             -3
 UP bnd       x3                             -1
 UP bnd       x4                              3
 LO bnd       x5                             -2
 UP bnd       x5                              4
 UP bnd       x6                       0.000004
 UP bnd       x7                              1
 SC bnd       x8                              4
 LO bnd       x8                              2
 UP bnd       x9                              4
 LO bnd       x10                           -20
 UP bnd       x10                            20
QMATRIX
    x1        x1                              4
INDICATORS
 IF i1        x7                              0
PWLNAM
 p1       x10      x9                            -3                     0.5
PWLCON
 p1                             1                      -4
 p1                             2                       4
ENDATA
)";
// One point that reaches it: x1 = -1, x3 = -3, x4 = 3, x7 = 1, x8 = 2, x10 = -1 and the rest 0.
// The terms are -2 + 2 from x1 and its square, -6 from x3, -6 from x4, +5 from x7 and -3 from x10,
// which sum to -10. The checks below must accept such a point, so any change to the model text
// needs this value worked out again.
constexpr double kMiqpOptimum = -10.0;

// The environment and problem handles come from the base class; this fixture adds only the way a
// model text gets into them.
class BarrierGapStall : public lptest::env_lp_test {
protected:
    // Goes through a file because the reader takes a path, not a string. Each test passes its own
    // file name, so the two never write over each other's model when they run at the same time.
    // The return type has to be void, since ASSERT_EQ leaves the function with a bare return.
    void read_model(const char* text, const char* name) {
        const std::string file = testing::TempDir() + name;
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(text, f);
            // Closing flushes the buffered text; the read below opens the file by name and would
            // otherwise see a cut or empty model.
            std::fclose(f);
        }
        // The format is given explicitly, so it does not hang on the file's extension.
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), "MPS"), 0);
        std::remove(file.c_str());
    }
};

// Hands the node to the barrier directly instead of reaching it through a search, so the case does
// not depend on which branches a search would take.
TEST_F(BarrierGapStall, RunawayDualObjectiveStallsWithinTheTickLimit) {
    read_model(kNode, "barrier_gap_stall_node.mps");
    // Presolve would settle this node before the iterations under test take place, so it has to
    // stay off.
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    // Ticks measure work, not elapsed time, so with one thread the cut-off does not move with the
    // speed or load of the machine.
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 5000);
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    // Without the mend: the tick limit (status 25), the barrier still
    // iterating. Now it ends on its best point (presolved, the barrier
    // answers the node infeasible).
    const int stat = ZLMgetstat(env_, lp_);
    // The tick limit has a status of its own, so a run that was merely cut off fails here, and the
    // streamed value shows which status came instead.
    EXPECT_TRUE(stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_INFEASIBLE) << stat;
    // Guards the speed of the stall as well as its outcome: a barrier that gave up only after many
    // thousands of iterations could still end with an accepted status.
    EXPECT_LT(ZLMgetbaritcnt(env_, lp_), 1000);
}

// Covers the same stall from the outside: the search has to get past nodes whose barrier stalls
// and still prove the optimum, not just return some integer point.
TEST_F(BarrierGapStall, SearchEndsOnTheOptimumAfterTheNodeBarrierStalls) {
    read_model(kMiqp, "barrier_gap_stall_miqp.mps");
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    // Larger than the node test's limit because it has to cover the whole tree, not one barrier
    // call.
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 20000);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    // Without the mend: the tick limit with no integer solution.
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> x(n);
    // The column range includes its end, so the last index is n - 1.
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    // Rows, bounds and integrality as the API reports them.
    const zelmo::miptest::mip_answer a = zelmo::miptest::mip_check_answer(env_, lp_, x);
    EXPECT_TRUE(a.ok) << a.fault;
    // The kinds the linear check does not see, read off the model above
    // (x1 .. x10 are columns 0 .. 9).
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6], x8 = x[7],
                 x9 = x[8], x10 = x[9];
    // x7 is binary but may come back slightly off 0 or 1, so it is compared with the midpoint. The
    // row binds only at x7 = 0; the point given at kMiqpOptimum has x7 = 1 and a row value of 3,
    // which is allowed.
    if (x7 < 0.5) {
        // The integer columns add up to a whole number and 4 * x6 is at most 0.000016, so the row
        // holds only with a sum of 5 and x6 = 0.000002: 5 - 0.000008 = 4.999992. Leaving x6 at 0
        // would miss by 8e-6, which the tolerance of 1e-6 still catches.
        EXPECT_NEAR(3 * x1 + x2 - 2 * x3 - 4 * x6, 4.999992, 1e-6);  // x7 = 0 -> i1
    }
    // Either zero or inside 2 to 4. A value of 1 lies between zero and the upper bound, yet it
    // must be refused.
    EXPECT_TRUE(std::fabs(x8) <= 1e-6 || (x8 >= 2 - 1e-6 && x8 <= 4 + 1e-6)) << x8;  // semi-continuous
    // x10 = f(x9) through (1, -4), (2, 4), slope -3 before and 0.5 after.
    const double f = x9 < 1 ? -4 - 3 * (x9 - 1) : x9 > 2 ? 4 + 0.5 * (x9 - 2) : -4 + 8 * (x9 - 1);
    EXPECT_NEAR(x10, f, 1e-6);
    // The quadratic part of the model carries a factor of one half, so the entry 4 for x1 becomes
    // 2 * x1 * x1.
    const double value = 2 * x1 + 3 * x2 + 2 * x3 - 2 * x4 + 3 * x5 + 3000000 * x6 + 5 * x7 + 5 * x9 + 3 * x10 +
                         2 * x1 * x1;
    // Looser than the check on the reported objective below: x6 has a cost of 3000000, so a change
    // of only 1e-12 in it already moves this sum by 3e-6.
    EXPECT_NEAR(value, kMiqpOptimum, 1e-5);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    // Compares the solver's own figure as well, since a right point could still be reported with a
    // wrong objective.
    EXPECT_NEAR(obj, kMiqpOptimum, 1e-6);
}

}  // namespace
