// A node relaxation that keeps quadratic constraints only through their
// linear cuts can be unbounded along a ray the cones themselves bound: such
// a ray proves nothing about the problem. Here (searched without presolve)
// the outer approximation of a node with every indicator fixed was
// unbounded, its point integral, and the search answered the problem
// unbounded; the model's optimum is -118.5 (q1 holds x1 and x3, and each
// binary of c7 bounds the free x12 through its implication).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// MPS text of the model, minimised. The test below repeats its rows, bounds and functions by hand,
// so a coefficient changed here must be changed there too, and the expected optimum with it. The
// rows i1 to i3 hold only while their binary is 1, as the INDICATORS section ties them. Columns
// given just an UP bound, such as x7, keep the default lower bound 0.
constexpr const char* kModel = R"(* ENCODING=ISO-8859-1
NAME          cones_ray
ROWS
 N  obj     
 G  c1      
 G  c2      
 E  c3      
 G  c4      
 L  c5      
 L  c6      
 G  c7      
 L  q1      
 G  i1      
 G  i2      
 L  i3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -5
    x1        c1                              1
    x1        c2                             -3
    x1        c5                              2
    x1        c6                             -3
    x1        i1                              2
    x1        i2                             -3
    x2        obj                            -3
    x2        c2                              4
    x2        c3                        -0.0001
    x2        c5                             -3
    x2        c6                              2
    x2        i1                             -3
    x2        i2                              2
    x3        obj                            -2
    x3        c2                              2
    x3        c3        -0.00030000000000000003
    x3        c5                              4
    x3        c6                              4
    x3        q1                             -1
    x3        i1                              4
    x3        i2                              4
    MARK0001  'MARKER'                 'INTEND'
    x4        obj                            -4
    x4        c3                        -0.0001
    x4        c5                              2
    x4        q1                             -3
    x4        i1                              2
    x5        obj                            -5
    x5        c5                              1
    x5        c6                             -4
    x5        q1                             -1
    x5        i1                              1
    x5        i2                             -4
    x6        obj                       1000000
    x6        c2                       -2000000
    x6        c5                              3
    x6        q1                             -1
    x6        i1                              3
    x7        obj                            -2
    x7        c2                             -3
    x7        c3                         0.0002
    x8        obj                            -1
    x8        c2                             -4
    x8        c6                              1
    x8        i2                              1
    x9        obj                            -1
    x9        c5                              1
    x9        c6                             -2
    x9        q1                              1
    x9        i1                              1
    x9        i2                             -2
    x10       obj                             4
    x10       c2                              4
    x10       c3                        -0.0002
    x10       c6                              2
    x10       q1                              2
    x10       i2                              2
    x11       obj                            -3
    x11       c2                              4
    x11       c3         0.00030000000000000003
    x11       q1                             -1
    x12       obj                            -5
    x12       c4                              1
    x12       c5                             -1
    x12       c6                             -1
    x12       q1                             -2
    x12       i1                             -1
    x12       i2                             -1
    x12       i3                              1
    x13       obj                             3
    x13       c2                             -3
    x13       c3                         0.0001
    MARK0002  'MARKER'                 'INTORG'
    x14       c7                              1
    x15       c7                              1
    x16       c7                              1
    MARK0003  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -2
    rhs       c2                             -4
    rhs       c3                       0.000875
    rhs       c4                             -2
    rhs       c7                              1
    rhs       q1                      -4.500014
    rhs       i3                             -2
RANGES
    rng       c1                              4
BOUNDS
 FR bnd       x1      
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -3
 UP bnd       x3                             -1
 LO bnd       x4                             -1
 UP bnd       x4                              6
 LO bnd       x5                             -2
 UP bnd       x5                              6
 UP bnd       x6                       0.000004
 UP bnd       x7                              4
 UP bnd       x8                              5
 UP bnd       x9                              3
 LO bnd       x10                            -1
 UP bnd       x10                             6
 LO bnd       x11                           -20
 UP bnd       x11                            20
 FR bnd       x12     
 FR bnd       x13     
 UP bnd       x14                             1
 UP bnd       x15                             1
 UP bnd       x16                             1
SOS
 S1 s1
    x7                              1
    x8                              2
    x9                              3
QCMATRIX   q1
    x1        x1                              3
    x1        x3                              0
    x3        x1                              0
    x3        x3                              3
INDICATORS
 IF i1        x14                             1
 IF i2        x15                             1
 IF i3        x16                             1
PWLNAM
 p1       x11      x10                          3.5                       0
 p2       x13      x2                            -1                       1
PWLCON
 p1                             1                       1
 p1                             4                       2
 p2                             0                       0
ENDATA
)";

// Finds the entry of x by column name, so the checks do not depend on the order in which the
// reader creates the columns. A failed lookup is recorded without ending the test and gives NAN,
// which then fails the bound checks, since comparisons with NAN are false.
double value(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x, const char* name) {
    int j = -1;
    EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
    return j >= 0 ? x[static_cast<std::size_t>(j)] : NAN;
}

// Solves the model with one thread and with three. The answer may not be unbounded or infeasible;
// a point, if there is one, is checked row by row, and the objective is compared only when the
// status claims optimality. A solve that ends without a point passes on its status alone.
TEST(NodeWithoutPointCones, AnOuterApproximationRayIsNoProofOfUnboundedness) {
    const std::string file = testing::TempDir() + "node_without_point_cones.mps";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    // Closing flushes the buffered text, which has to be on disk before the loop reads the file by
    // name.
    std::fclose(f);
    for (int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        int status = 0;
        // A new environment for each pass, so that neither parameters nor results of the first
        // solve reach the second.
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "cones_ray");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // These are EXPECTs, so after a wrong status the point, if one exists, is still checked
        // and reported.
        EXPECT_NE(stat, ZLMMIP_UNBOUNDED);
        EXPECT_NE(stat, ZLMMIP_INForUNBD);
        EXPECT_NE(stat, ZLMMIP_INFEASIBLE);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        // The end index is inclusive, hence size - 1. A nonzero return means there is no point to
        // check and skips the whole block.
        if (ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0) {
            // Indexed from 1 so that v[k] is xk; slot 0 is unused here and in the bound arrays
            // below.
            double v[17] = {};
            for (int k = 1; k <= 16; ++k) v[k] = value(env, lp, x, ("x" + std::to_string(k)).c_str());
            // The point against the model itself.
            const double t = 1e-6;
            // These six columns stand between the INTORG and INTEND markers; x4 to x13 are
            // continuous.
            for (int k : {1, 2, 3, 14, 15, 16}) EXPECT_NEAR(v[k], std::round(v[k]), 1e-5) << "x" << k;
            // 1e30 stands in for the missing bounds of the free columns x1, x12 and x13.
            const double lb[17] = {0, -1e30, -3, -3, -1, -2, 0, 0, 0, 0, -1, -20, -1e30, -1e30, 0, 0, 0};
            const double ub[17] = {0, 1e30, -1, -1, 6, 6, 4e-6, 4, 5, 3, 6, 20, 1e30, 1e30, 1, 1, 1};
            for (int k = 1; k <= 16; ++k) {
                EXPECT_GE(v[k], lb[k] - t) << "x" << k;
                EXPECT_LE(v[k], ub[k] + t) << "x" << k;
            }
            // c1 is a G row with right side -2 and range 4, so it reads -2 <= x1 <= 2 and bounds
            // the free x1 on both sides.
            EXPECT_GE(v[1], -2 - t);
            EXPECT_LE(v[1], 2 + t);
            // c2. The coefficient of x6 is large but its bound tiny: at 4e-6 the term is -8, of
            // the same size as the others.
            EXPECT_GE(-3 * v[1] + 4 * v[2] + 2 * v[3] - 2e6 * v[6] - 3 * v[7] - 4 * v[8] + 4 * v[10] + 4 * v[11] -
                          3 * v[13],
                      -4 - t);
            // c3. With coefficients from 1e-4 to 3e-4, a tolerance of 1e-6 still lets a variable
            // of coefficient 1e-4 move by 0.01.
            EXPECT_NEAR(-1e-4 * v[2] - 3e-4 * v[3] - 1e-4 * v[4] + 2e-4 * v[7] - 2e-4 * v[10] + 3e-4 * v[11] +
                            1e-4 * v[13],
                        0.000875, t);
            EXPECT_GE(v[12], -2 - t);
            // r5 and r6 are the left sides of c5 and c6, and also of i1 and i2, which have the
            // same coefficients and the opposite sense. Each is computed once and tested from both
            // sides.
            const double r5 = 2 * v[1] - 3 * v[2] + 4 * v[3] + 2 * v[4] + v[5] + 3 * v[6] + v[9] - v[12];
            const double r6 = -3 * v[1] + 2 * v[2] + 4 * v[3] - 4 * v[5] + v[8] - 2 * v[9] + 2 * v[10] - v[12];
            EXPECT_LE(r5, t);
            EXPECT_LE(r6, t);
            // c7 makes at least one implication apply. That matters for x12, which has cost -5 and
            // no upper bound of its own: c4, c5 and c6 bound it from below, and in q1 a larger x12
            // only adds slack.
            EXPECT_GE(v[14] + v[15] + v[16], 1 - t);
            // q1. QCMATRIX entries are taken without a factor of one half, so the squares have
            // coefficient 3; the x1 x3 entries are 0.
            EXPECT_LE(-v[3] - 3 * v[4] - v[5] - v[6] + v[9] + 2 * v[10] - v[11] - 2 * v[12] + 3 * v[1] * v[1] +
                          3 * v[3] * v[3],
                      -4.500014 + t);
            // A binary may be off by the integrality tolerance, so 0.99999 counts as 1. Together
            // with c5 the implication turns r5 <= 0 into r5 = 0, which fixes x12 in terms of the
            // other columns.
            if (v[14] > 0.5) {
                EXPECT_GE(r5, -t);
            }
            if (v[15] > 0.5) {
                EXPECT_GE(r6, -t);
            }
            // With c4 this pins x12 to -2.
            if (v[16] > 0.5) {
                EXPECT_LE(v[12], -2 + t);
            }
            // s1 is a set of type 1: at most one of x7, x8 and x9 may be nonzero, and values
            // within t count as zero.
            const int nonzero = (std::fabs(v[7]) > t) + (std::fabs(v[8]) > t) + (std::fabs(v[9]) > t);
            EXPECT_LE(nonzero, 1);
            // x11 = f(x10): slope 3.5 to (1, 1), then to (4, 2), flat after;
            // x13 = |x2|.
            const double x10 = v[10];
            // The pieces meet at the breakpoints: x10 = 1 gives 1 and x10 = 4 gives 1 + 3 / 3 = 2.
            // At the lower bound x10 = -1 the value is 1 + 3.5 * (-2) = -6.
            const double f10 = x10 <= 1 ? 1 + 3.5 * (x10 - 1) : x10 <= 4 ? 1 + (x10 - 1) / 3 : 2;
            // Looser than t because the slope magnifies errors: 1e-6 in x10 can move f10 by
            // 3.5e-6.
            EXPECT_NEAR(v[11], f10, 1e-5);
            EXPECT_NEAR(v[13], std::fabs(v[2]), 1e-5);
            // Any other status may come with a feasible point that is not the best one, so its
            // objective is not compared.
            if (stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) {
                double obj = NAN;
                ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                EXPECT_NEAR(obj, -118.5, 1e-4);
            }
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    // Removed after the loop, since both passes read the file.
    std::remove(file.c_str());
}

}  // namespace
