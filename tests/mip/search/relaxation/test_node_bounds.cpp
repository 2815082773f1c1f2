// The node relaxation's bound writers: a bound that crosses the column's
// other bound by no more than the feasibility tolerance fixes the column
// there instead of leaving the node's LP empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A random draw of every constraint kind (kinds draw 1460/149): c1's entry
// of 1e-7 turns the rounding of its right-hand side into a lower bound on
// x3 of 2 + 1.2e-8, which the root's implied-bound cut and propagation
// carry through i1's defining row to an upper bound on i1's column 9.7e-9
// below the value -1.2 that x5 = 1 fixes it at. Left crossed, the node's
// LP ended infeasible and the node x5 = 1, which holds the optimum 9
// (x = 0 1 2 0 1 0 -3), was closed: the search, presolve off, proved 11.5.
constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 - 5 x2 + x3 + 5 x4 - 3 x5 - x6 - 5 x7
Subject To
 c1: - 3 x1 + 1e-7 x3 - 4 x4 + 3 x7  = -8.9999998
 c2: 2 x1 + x3 - 2 x4 + x7 >= -3
 c3: 4000 x3 + 1000 x5 - 1000 x7 <= 14000
 c4: x7 <= -3
 c5: 4 x1 - x2 + x5 - x7 >= 0
 c6: - 2 x1 + 4 x2 - x4 + 4 x6 - x7 >= 0
 c7: x8 + x9 + x10 >= 1
 i1: x5 = 1 -> - 3 x1 + x2 - 2 x3 - 4 x4  = -3
 i2: x6 = 1 -> - 3 x1 - 2 x2 - 2 x3 + x4 <= -7
 i3: x8 = 1 -> 4 x1 - x2 + x5 - x7 <= 0
 i4: x9 = 1 -> - 2 x1 + 4 x2 - x4 + 4 x6 - x7 <= 0
 i5: x10 = 1 -> x7 >= -3
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 1
 0 <= x3 <= 4
 0 <= x4 <= 3
 0 <= x5 <= 1
 0 <= x6 <= 1
      x7 Free
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= x10 <= 1
Binaries
 x1 x2 x5 x6 x8 x9 x10
End
)";

TEST(NodeBounds, ABoundCrossedWithinTheToleranceFixesItsColumnAndKeepsTheNodesOptimum) {
    const std::string file = write_model_text("node_bounds_crossed.lp", kModel);
    const search_case cases[] = {
        {"presolve off, 1 thread", 0, 1},
        {"presolve off, 3 threads", 0, 3},
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, file, "LP");
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        const std::vector<double>& x = run.x;
        ZLMENVptr env = run.env;
        ZLMLPptr lp = run.lp;
        EXPECT_NEAR(z, 9.0, 1e-6);
        const mip_answer a = mip_check_answer(env, lp, x, 9.0);
        EXPECT_TRUE(a.ok) << a.fault;
        // i1 in force: its equation, which the rows above do not show.
        if (x[4] > 0.5) {
            EXPECT_NEAR(-3 * x[0] + x[1] - 2 * x[2] - 4 * x[3], -3.0, 1e-5);
        }
    }
}


// A random draw of every constraint kind (kinds draw 1512/266): under the
// aggressive cut settings on one thread, a branch put a column's upper
// bound at 0 below a lower bound of 4.8e-7 in the LP's units, where the
// column's factor of 2^-21 makes that a whole unit. Read as a crossing
// within the tolerance, the column was fixed at its lower bound, the
// branch undone, and the search divided the same node until its limit.
constexpr const char* kScaledCrossing = R"(NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 G  c3      
 E  c4      
 G  i1      
 E  i2      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -1
    x1        c4                             -1
    x2        c4                              2
    x2        i1                             -3
    x2        i2                             -2
    x3        obj                            -4
    x3        c4                             -3
    x3        i2                              3
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                            -2
    x4        c4                           1e-7
    x4        i1                              3
    x5        obj                      -2000000
    x5        c1                       -2000000
    x5        c2                       -3000000
    x5        c3                       -2000000
    x5        i2                             -2
    MARK0002  'MARKER'                 'INTORG'
    x6        obj                            -5
    x6        c2                             -3
    x6        c4                             -4
    x7        obj                            -2
    x7        c1                              1
    x7        c2                             -2
    MARK0003  'MARKER'                 'INTEND'
    x8        obj                            -1
    x8        c1                             -2
    x8        c4                             -2
    x9        obj                             4
    x9        c1                             -2
    x9        c4                              4
    x10       obj                             5
    x10       c1                             -4
    x10       c3                             -1
    x10       c4                              3
    x11       obj                            -1
    x11       c1                             -1
    x11       c2                             -3
    x11       c3                              2
    x12       obj                             2
    x12       c1                              2
    x12       c2                             -4
    x12       c3                             -4
    x12       c4                              2
    MARK0004  'MARKER'                 'INTORG'
    x13       obj                             3
    x13       c1                             -2
    x13       c2                              2
    x13       c3                              1
    x13       c4                              2
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -9
    rhs       c2                            -23
    rhs       c3                            -27
    rhs       c4                     27.0000001
    rhs       i1                              3
    rhs       i2                              2
BOUNDS
 LO bnd       x1                             -3
 UP bnd       x1                             -1
 LO bnd       x2                             -1
 UP bnd       x2                              2
 LO bnd       x3                             -2
 UP bnd       x3                              1
 UP bnd       x4                              4
 UP bnd       x5                       0.000003
 UP bnd       x6                              1
 UP bnd       x7                              1
 UP bnd       x8                              4
 UP bnd       x9                              3
 UP bnd       x10                             5
 UP bnd       x11                             5
 SC bnd       x12                             8
 LO bnd       x12                             3
 SC bnd       x13                             3
 LO bnd       x13                             2
SOS
 S2 s1
    x8                              1
    x9                              2
    x10                             3
    x11                             4
INDICATORS
 IF i1        x6                              1
 IF i2        x7                              1
ENDATA
)";

TEST(NodeBounds, ACrossingWithinTheToleranceOnlyInScaledUnitsStaysACrossing) {
    const std::string file = testing::TempDir() + "node_bounds_scaled_crossing.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kScaledCrossing, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 20000);
    const std::pair<int, int> aggressive[] = {
        {ZLM_PARAM_COVERS, 3},   {ZLM_PARAM_GUBCOVERS, 2}, {ZLM_PARAM_FLOWCOVERS, 2},   {ZLM_PARAM_CLIQUES, 3},
        {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_MIRCUTS, 2},   {ZLM_PARAM_FLOWPATHS, 2},    {ZLM_PARAM_DISJCUTS, 3},
        {ZLM_PARAM_IMPLBD, 2},   {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3}, {ZLM_PARAM_HEURFREQ, 1},  {ZLM_PARAM_RINSHEUR, 1},     {ZLM_PARAM_FPHEUR, 1},
        {ZLM_PARAM_PROBE, 3}};
    for (const auto& [id, v] : aggressive) ZLMsetintparam(env, id, v);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "scaled");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    // The exact optimum is 9.6666662; points within the tolerances reach
    // 8.5882.
    EXPECT_LE(z, 9.66666617 + 1e-6);
    EXPECT_GE(z, 8.5882 - 1e-3);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
