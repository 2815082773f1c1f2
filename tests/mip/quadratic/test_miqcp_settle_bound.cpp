// A node of the cone relaxation, every integer column fixed, whose
// relaxation ended unbounded (a ray the linear cuts leave open) is settled
// by its outer approximation. On this random draw (a MIQCP with indicators,
// semi-continuous and semi-integer columns, entries from 1e-7 to 3e6,
// presolve off) that settle's optimum missed a row of the model: it settled
// nothing, and the node left the tree with its own bound of -1e37, so that
// the search, its tree done and the optimum -91.5 found, ended unsolved
// (109). The optimum of the settle bounds the node all the same (-86.43),
// and with that bound the search ends optimal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

// The MPS text opens right after the parenthesis, so NAME is its first line. The MARKER pairs
// enclose the integer columns, which makes x10 (0 or 1 to 3) semi-integer and x9 (0 or 3 to 6)
// semi-continuous. RANGES turns c1 into [-2, 2] and c5 into [15.25, 18.25]. x11 costs -3 and is
// free, and only i3 and i4 limit it from above. c8 makes x12 or x13 take 1 and so puts one of them
// in force; without it the minimum would be unbounded. At the optimum c7 and i3 share one left
// side and together pin x11 at 33.25.
constexpr const char* kDraw = R"(NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 L  c3      
 E  c4      
 G  c5      
 G  c6      
 L  c7      
 G  c8      
 L  q1      
 L  i1      
 E  i2      
 G  i3      
 L  i4      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c2                              1
    x1        c7                             -4
    x1        q1                             -2
    x1        i1                              1
    x1        i2                             -2
    x1        i3                             -4
    x2        obj                            -5
    x2        c1                              1
    x2        c2                             -1
    x2        c7                              3
    x2        i1                              4
    x2        i2                             -3
    x2        i3                              3
    x3        obj                            -5
    x3        c2                              1
    x3        c3                              2
    x3        c4                              1
    x3        c7                             -2
    x3        i2                              4
    x3        i3                             -2
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                             1
    x4        c2                             -3
    x4        c3                           1e-7
    x4        c4                              4
    x4        c5                              2
    x4        c7                             -1
    x4        i3                             -1
    x5        obj                            -5
    x5        c2                              2
    x5        c3                             -1
    x5        c5                             -3
    x5        c7                             -1
    x5        i1                              3
    x5        i2                             -4
    x5        i3                             -1
    x6        obj                       1000000
    x6        c2                       -2000000
    x6        c4                       -1000000
    x6        c5                        3000000
    x6        q1                             -4
    MARK0002  'MARKER'                 'INTORG'
    x7        obj                            -2
    x7        i2                             -2
    x8        c2                              4
    x8        c3                              4
    x8        q1                             -4
    MARK0003  'MARKER'                 'INTEND'
    x9        obj                             1
    x9        c3                              4
    x9        c4                             -4
    x9        c5                              2
    x9        c7                              3
    x9        i3                              3
    MARK0004  'MARKER'                 'INTORG'
    x10       obj                             4
    x10       c3                              2
    x10       c4                             -4
    x10       c5                              2
    MARK0005  'MARKER'                 'INTEND'
    x11       obj                            -3
    x11       c3                             -2
    x11       c6                              1
    x11       c7                             -1
    x11       i3                             -1
    x11       i4                              1
    MARK0006  'MARKER'                 'INTORG'
    x12       c8                              1
    x13       c8                              1
    MARK0007  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -2
    rhs       c2             1.4999999999999991
    rhs       c3                    -25.7500002
    rhs       c4             -44.00000000000001
    rhs       c5                          15.25
    rhs       c6                              3
    rhs       c8                              1
    rhs       q1                      14.999984
    rhs       i1                           6.75
    rhs       i2                            -15
    rhs       i4                              3
RANGES
    rng       c1                              4
    rng       c5                              3
BOUNDS
 LO bnd       x1                             -3
 UP bnd       x1                             -1
 FR bnd       x2      
 LO bnd       x3                             -3
 UP bnd       x3                             -1
 LO bnd       x4                             -2
 UP bnd       x4                              6
 UP bnd       x5                              3
 UP bnd       x6                       0.000004
 UP bnd       x7                              1
 UP bnd       x8                              1
 SC bnd       x9                              6
 LO bnd       x9                              3
 SC bnd       x10                             3
 LO bnd       x10                             1
 FR bnd       x11     
 UP bnd       x12                             1
 UP bnd       x13                             1
QCMATRIX   q1
    x1        x1                              3
    x1        x2                           -0.5
    x2        x1                           -0.5
    x2        x2                              2
INDICATORS
 IF i1        x7                              1
 IF i2        x8                              1
 IF i3        x12                             1
 IF i4        x13                             1
ENDATA
)";

// By enumeration: -91.5 at x1..x11 = (-1, 2, -2, -2, 0.75, 2e-6, 0, 1, 6, 2, 33.25).
constexpr double kOptimum = -91.5;

// The draw goes through a file once and is then solved from scratch per thread count. The ASSERT
// checks guard steps that later ones depend on, while the EXPECT checks let the status and the
// objective both be reported from one run.
TEST(MiqcpSettleBound, AFixedNodeWhoseSettleMissesARowKeepsTheSettleAsItsBound) {
    // A writable array rather than a pointer to a literal, because mkstemps puts the name it picks
    // over the six X characters. The read further down passes no file type, so the .mps ending has
    // to stay.
    char path[] = "/tmp/miqcp_settle_bound_XXXXXX.mps";
    // The 4 is the length of ".mps"; the X characters must stand directly before that suffix, or
    // the call fails with -1.
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    const std::string text(kDraw);
    // A short write would leave a truncated model, so the count must match the whole text. The
    // cast keeps the comparison between signed values, as write returns -1 on failure.
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Only the descriptor goes here; the file stays on disk under its path for both passes of the
    // loop.
    close(fd);
    // Each pass opens its own environment and reads the model anew, so the run on 3 threads
    // inherits no parameter, incumbent or tree from the run on 1.
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        // Presolve could hand the search a reduced model, whose tree need not meet the node this
        // test is about.
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
        // With both gaps at 1e-9 the search may not stop early on a loose bound: relative to 91.5
        // that leaves about 1e-7, well inside the 1e-5 allowed on the objective below.
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // A zero return from the solve does not say how the search ended, so the status is checked
        // apart from it. Ending at 109 with the right incumbent fails here even though the
        // objective check would pass.
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        // The tolerance is absolute. The settle's -86.43 lies about 5 above the optimum, so taking
        // that value as the answer would fail.
        EXPECT_NEAR(z, kOptimum, 1e-5);
        // The problem belongs to the environment it was created in, so it is freed first, while
        // env is still open.
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    // Removal waits until the loop is over because each pass reads the file again.
    std::remove(path);
}

}  // namespace
