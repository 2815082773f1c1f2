// A row draws no bound on a column whose whole domain moves the row by no
// more than the feasibility tolerance: the row holds within the tolerance
// at any of its values, and the bound is only the rounding of the row's
// other terms over a small entry. Here c4's side, -2.9999999999999, reads
// in binary 9.992e-14 above -3, and through its entry of 1e-7 that held x4
// (2e-6 wide) below 9.992e-7 where the optimum has 1e-6; c2's entry of 3e6
// on x4 then pushed x7 8e-4 past the 2 that i4 allows, and presolve called
// the draw infeasible on every setting that presolves it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1530 draw 1, as its SAV file reads.
constexpr const char* kDraw = R"(Minimize
 obj: - x1 - 2 x2 - 5 x3 + 1000000 x4 - 5 x5 - 4 x6 - 4 x7 + [ 6 x6 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: - 3 x1 + 3 x2 - 4 x3 + 3000000 x4 + 3 x5 - 3 x6 + 3 x7  = 4
 c3: - 2 x1 + 2 x3 + x6 <= -1
 c4: - 2 x1 - 2 x3 + 1e-7 x4 + 4 x5 + 4 x6  = -2.9999999999999
 c5: x7 >= 2
 c6: - 2 x1 - 4 x3 + 2 x4 - x7 <= 0
 c7: x8 + x9 >= 1
 q1: - 3 x1 + 2 x3 + [ 3 x1 ^2 + x5 * x1 + 2 x5 ^2 ] <= 2
 i1: x5 = 0 -> - 2 x2 - 4 x3 - x4 <= 0.9999989999999999
 i2: x6 = 0 -> - 2 x1 - 2 x2 + 3 x3 + 2 x4  = -0.499998
 i3: x8 = 1 -> - 2 x1 - 4 x3 + 2 x4 - x7 >= 0
 i4: x9 = 1 -> x7 <= 2
Bounds
      x1 Free
-2 <= x2 <= 1
-2 <= x3 <= 3
 0 <= x4 <= 0.000002
 0 <= x5 <= 1
 0 <= x6 <= 1
      x7 Free
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= Rgc1 <= 4
Binaries
 x5 x6 x8 x9
Generals
 x1 x2
End
)";

// The enumeration's optimum (x = 1 0 0.5 1e-6 0 0 2).
constexpr double kOptimum = -10.5;

TEST(PropRowsTolerance, ABoundThroughAnEntryTheToleranceAbsorbsIsNotDrawn) {
    const std::string path = write_model_text("prop_rows_tolerance.lp", kDraw);
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},  // without the mend: 103
        {"presolve on, 3 threads", 1, 3},  // without the mend: 103
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9");
        EXPECT_LE(-3 * x1 + 2 * x3 + 3 * x1 * x1 + x5 * x1 + 2 * x5 * x5, 2 + 1e-6);
        if (x5 < 0.5) {
            EXPECT_LE(-2 * x2 - 4 * x3 - x4, 0.9999989999999999 + 1e-6);
        }
        if (x6 < 0.5) {
            EXPECT_NEAR(-2 * x1 - 2 * x2 + 3 * x3 + 2 * x4, -0.499998, 1e-6);
        }
        if (x8 > 0.5) {
            EXPECT_GE(-2 * x1 - 4 * x3 + 2 * x4 - x7, -1e-6);
        }
        if (x9 > 0.5) {
            EXPECT_LE(x7, 2 + 1e-6);
        }
        const double value = -x1 - 2 * x2 - 5 * x3 + 1e6 * x4 - 5 * x5 - 4 * x6 - 4 * x7 + 3 * x6 * x6;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
