// The QP simplex run from a basis carried back from the presolved
// problem's optimum: a basis singular before the run's first pivot is no
// verdict on the problem, and the run is made again from a basis of its
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

// Random MIPs of every kind, seed 2058 draw 128 (a MIQP): the root
// relaxation's QP presolve solved its reduced problem, and the basis
// carried back over c2 and c3 (entries of 1e-7 beside -4e6 and 3e6, x5 of
// range 3e-6) was singular; the dual QP simplex ended in error 1256 before
// its first pivot and the search ended there, on 14 of the 22 settings.
// The optimum is -19.5 at x1 = -1, x2 = -1, x3 = 5, x4 = 6, x5 = 0,
// x6 = 3.5, x7 = 2.
constexpr const char* kModel = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 E  c3      
 G  c4      
 L  c5      
 G  c6      
 G  i1      
 L  i2      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -3
    x1        c1                              1
    x1        c3                              4
    x1        c5                             -4
    x1        i1                             -4
    x2        obj                             2
    x2        c5                             -3
    x2        i1                             -3
    MARK0001  'MARKER'                 'INTEND'
    x3        c2                           1e-7
    x3        c3                           1e-7
    x3        c5                              4
    x3        i1                              4
    x4        obj                            -2
    x4        c2                              1
    x4        c3                             -3
    x4        c5                             -4
    x4        i1                             -4
    x5        c2                       -4000000
    x5        c3                        3000000
    x5        c5                              1
    x5        i1                              1
    x6        obj                            -3
    x6        c2                             -4
    x6        c5                             -1
    x6        i1                             -1
    x7        c4                              1
    x7        c5                             -1
    x7        i1                             -1
    x7        i2                              1
    MARK0002  'MARKER'                 'INTORG'
    x8        c6                              1
    x9        c6                              1
    MARK0003  'MARKER'                 'INTEND'
RHS
    rhs       c1                             -2
    rhs       c2                     -7.9999995
    rhs       c3                    -21.9999995
    rhs       c4                              2
    rhs       c6                              1
    rhs       i2                              2
RANGES
    rng       c1                              4
BOUNDS
 FR bnd       x1      
 LO bnd       x2                             -1
 UP bnd       x2                              2
 LO bnd       x3                             -2
 UP bnd       x3                              5
 LO bnd       x4                             -2
 UP bnd       x4                              6
 UP bnd       x5                       0.000003
 SC bnd       x6                              6
 LO bnd       x6                              1
 FR bnd       x7      
 UP bnd       x8                              1
 UP bnd       x9                              1
QMATRIX
    x2        x2                              4
INDICATORS
 IF i1        x8                              1
 IF i2        x9                              1
ENDATA
)";

TEST(QpCarriedBasis, ASingularBasisFromThePresolvedOptimumIsSolvedAfresh) {
    const std::string file = zelmo::miptest::write_model_text("qp_carried_basis.mps", kModel);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const zelmo::miptest::case_search run({"carried_basis", 1, threads}, file, "MPS");
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        double v[9];
        for (int k = 0; k < 9; ++k) v[k] = run.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8];
        const double tol = 1e-6;
        EXPECT_NEAR(z, -19.5, 1e-5);
        EXPECT_NEAR(-3 * x1 + 2 * x2 - 2 * x4 - 3 * x6 + 2 * x2 * x2, z, 1e-5);
        const double lo[] = {-1e20, -1, -2, -2, 0, 0, -1e20, 0, 0};
        const double up[] = {1e20, 2, 5, 6, 3e-6, 6, 1e20, 1, 1};
        for (int k = 0; k < 9; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x8, x9}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_TRUE(std::fabs(x6) <= tol || x6 >= 1 - tol) << x6;
        auto t = [&](double size) { return tol * std::max(1.0, size); };
        EXPECT_GE(x1, -2 - tol);
        EXPECT_LE(x1, 2 + tol);
        EXPECT_GE(1e-7 * x3 + x4 - 4e6 * x5 - 4 * x6, -7.9999995 - t(8 + 12 + 24));
        EXPECT_NEAR(4 * x1 + 1e-7 * x3 - 3 * x4 + 3e6 * x5, -21.9999995, t(22 + 18 + 9));
        EXPECT_GE(x7, 2 - tol);
        const double r5 = -4 * x1 - 3 * x2 + 4 * x3 - 4 * x4 + x5 - x6 - x7;
        const double size5 = 4 * std::fabs(x1) + 3 * std::fabs(x2) + 4 * std::fabs(x3) + 4 * std::fabs(x4) +
                             std::fabs(x6) + std::fabs(x7);
        EXPECT_LE(r5, t(size5));
        EXPECT_GE(x8 + x9, 1 - tol);
        if (std::round(x8) == 1) {
            EXPECT_GE(r5, -t(size5));
        }
        if (std::round(x9) == 1) {
            EXPECT_LE(x7, 2 + tol);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
