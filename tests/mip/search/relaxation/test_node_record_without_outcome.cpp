// A node relaxation's record without an outcome is no solved relaxation.
// Strong branching's trials that fail on a singular basis put the node's
// record back with its flags but without a status; a solve that fails the
// same way (the QP simplex) leaves the record of an earlier solve. Taken as
// the node's point, either record gave no values to read, and the search
// ended with error 1217 (no solution) on a draw with an answer: kinds draw
// 2560/23 at its root with presolve off, mid-size draw 1471/105 after 7258
// ticks with presolve off. Without an outcome the relaxation is solved
// again, or the node is divided without a point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2560 draw 23, its MPS file: three indicators over a choice of
// binaries, a semi-continuous integer x7 and x6 of range 4e-6 under entries
// of 2e6; by enumeration -31.9999963 at x1..x8 = (-2, -3, 3, -1, 0.499999125,
// 3.5e-6, 0, 1).
constexpr const char* kKinds2560Draw23 = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 L  c3      
 G  c4      
 G  c5      
 L  c6      
 L  c7      
 G  c8      
 G  i1      
 G  i2      
 L  i3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -2
    x1        c1                             -3
    x1        c3                             -2
    x1        c4                             -2
    x1        c6                              3
    x1        c7                              4
    x1        i1                              3
    x1        i2                              4
    x2        obj                             5
    x2        c1                              1
    x2        c6                             -4
    x2        i1                             -4
    x3        obj                            -2
    x3        c2                             -1
    x3        c3                             -2
    x3        c7                             -1
    x3        i2                             -1
    x4        obj                             1
    x4        c1                             -3
    x4        c6                              3
    x4        c7                             -2
    x4        i1                              3
    x4        i2                             -2
    MARK0001  'MARKER'                 'INTEND'
    x5        obj                            -4
    x5        c1                           1e-7
    x5        c4                             -1
    x5        c6                             -4
    x5        c7                              3
    x5        i1                             -4
    x5        i2                              3
    x6        obj                      -2000000
    x6        c1                       -2000000
    x6        c2                       -2000000
    x6        c6                             -1
    x6        i1                             -1
    MARK0002  'MARKER'                 'INTORG'
    x7        obj                            -5
    x7        c4                             -4
    MARK0003  'MARKER'                 'INTEND'
    x8        obj                            -5
    x8        c2                              1
    x8        c3                              2
    x8        c5                              1
    x8        c6                             -1
    x8        c7                             -1
    x8        i1                             -1
    x8        i2                             -1
    x8        i3                              1
    MARK0004  'MARKER'                 'INTORG'
    x9        c8                              1
    x10       c8                              1
    x11       c8                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1            -0.9999996999999996
    rhs       c2                             -9
    rhs       c4                              3
    rhs       c5                             -2
    rhs       c8                              1
    rhs       i3                             -2
RANGES
    rng       c1                              2
    rng       c2                              3
BOUNDS
 LO bnd       x1                             -3
 UP bnd       x1                             -1
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 UP bnd       x3                              3
 LO bnd       x4                             -2
 UP bnd       x4                              1
 UP bnd       x5                              3
 UP bnd       x6                       0.000004
 SC bnd       x7                              3
 LO bnd       x7                              1
 LO bnd       x8                           -100
 UP bnd       x8                            100
 UP bnd       x9                              1
 UP bnd       x10                             1
 UP bnd       x11                             1
INDICATORS
 IF i1        x9                              1
 IF i2        x10                             1
 IF i3        x11                             1
ENDATA
)";

constexpr double kOptimum2560Draw23 = -31.9999963;

TEST(NodeRecordWithoutOutcome, FailedStrongBranchingTrialsLeaveTheRootToBeSolvedAgain) {
    const std::string path = write_model_text("kinds_2560_23.mps", kKinds2560Draw23);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "MPS");
        // Without the mend, presolve off at one thread: ZLMmipopt ends in
        // 1217 and no status.
        expect_draw_optimum(run, kOptimum2560Draw23, 1e-5);
    }
}

// Seed 1471 draw 105 of the mid-size draws, as its MPS file (the ranged rows
// stay rows, the columns in the draw's order, which decides the pivots the
// QP simplex meets): 47 columns under a quadratic objective, indicators,
// sets, semi-continuous columns and piecewise functions. The presolved
// search proves -121.35098725.
constexpr double kOptimum1471Draw105 = -121.35098725;

TEST(NodeRecordWithoutOutcome, AFailedNodeSolveLeavesTheNodeWithoutAPoint) {
    // One thread: the search of three threads takes another road and does
    // not meet the node.
    const std::string path = std::string(ZELMO_SOURCE_DIR) + "/tests/mip/search/relaxation/data/kinds_1471_105.mps.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = read_case_file(env, path, "MPS");
    ASSERT_NE(lp, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    // Just past the node where the search failed.
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 7500);
    // Without the mend: 1217 after 7258 ticks, status 109.
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_DETTIME_LIM_FEAS);
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(static_cast<std::size_t>(n));
    double objective = 0, bound = 0;
    EXPECT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
    EXPECT_GE(objective, kOptimum1471Draw105 - 1e-5);
    EXPECT_LE(bound, kOptimum1471Draw105 + 1e-5);
    const mip_answer a = mip_check_answer(env, lp, x);
    EXPECT_TRUE(a.ok) << a.fault;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
