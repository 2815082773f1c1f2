// The equality lattice pass reads a column's offset off the right-hand side
// over its entry: the right-hand side carries the rounding of the terms the
// removed columns left in it, and a quotient whose rounding that makes too
// large is not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

// Random MIPs of every kind, seed 2121 draw 291. With x2 fixed at -2, c2
// read -3 x1 + 1e-7 x4 = 4.9999999963e-7 (-7.9999995 + 8 in binary), and
// the lattice of x4 over the entry 1e-7 got the offset 4.9999999963, 3.7e-9
// off 5; met with c3's step of 0.5 it moved to 5.2245, past x4's upper
// bound, and every presolved search called the draw infeasible. The
// optimum is -15 at x1 = 0, x2 = -2, x3 = 1, x4 = 5, x5 = 3.
constexpr const char* kModel = R"(\ENCODING=ISO-8859-1
\Problem name: drawn

Minimize
 obj: 4 x1 - 5 x2 - 3 x3 - 2 x4 - 4 x5
Subject To
 c1: - 3 x1 - x3 - 3 x4 - 2 x5 <= -21
 c2: - 3 x1 + 4 x2 + 1e-7 x4  = -7.9999995
 c3: - x1 - 3 x2 + 3 x3 - 2 x4  = -1
Bounds
 0 <= x1 <= 3
-3 <= x2 <= -1
-1 <= x3 <= 2
-2 <= x4 <= 5
 0 <= x5 <= 3
Generals
 x1 x2 x3
End
)";

TEST(LatticeRemovedTerms, AnOffsetRoundedByAFixedColumnsTermKeepsTheOptimum) {
    const std::string file = zelmo::miptest::write_model_text("lattice_removed_terms.lp", kModel);
    const char* names[] = {"x1", "x2", "x3", "x4", "x5"};
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const zelmo::miptest::case_search run({"lattice_removed_terms", 1, threads}, file, "LP");
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        double v[5];
        for (int k = 0; k < 5; ++k) v[k] = run.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4];
        const double tol = 1e-6;
        EXPECT_NEAR(z, -15.0, 1e-5);
        EXPECT_NEAR(4 * x1 - 5 * x2 - 3 * x3 - 2 * x4 - 4 * x5, z, 1e-5);
        const double lo[] = {0, -3, -1, -2, 0};
        const double up[] = {3, -1, 2, 5, 3};
        for (int k = 0; k < 5; ++k) {
            EXPECT_GE(v[k], lo[k] - tol * std::max(1.0, std::fabs(lo[k]))) << names[k];
            EXPECT_LE(v[k], up[k] + tol * std::max(1.0, std::fabs(up[k]))) << names[k];
        }
        for (double xi : {x1, x2, x3}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_LE(-3 * x1 - x3 - 3 * x4 - 2 * x5, -21 + tol * 22);
        EXPECT_NEAR(-3 * x1 + 4 * x2 + 1e-7 * x4, -7.9999995, tol * 12);
        EXPECT_NEAR(-x1 - 3 * x2 + 3 * x3 - 2 * x4, -1, tol * 20);
    }
    std::remove(file.c_str());
}

}  // namespace
