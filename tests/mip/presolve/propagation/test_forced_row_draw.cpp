// A node's branching probe keeps the side that holds the optimum when a row
// it propagates is tight only to the rounding of earlier bounds. On this
// draw the optimum's x5 sits in a band 6.7e-13 wide below its bound of
// 4e-6; on three threads the probe of x3 at a node drew x5's lower bound
// through i1's row (eased by 1e-9), then that row, tight to 4e-9, forced
// x5 onto the eased bound, and c1's entry of 3e6 read the 1e-9 as 3e-3
// past its side: the side x3 <= -2 was refuted, the node went on with
// x3 >= -1 alone, and the search proved 18.73 optimal where 17.96 holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1643 draw 12, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: - x1 + 4 x2 - x3 + 2 x4 + 5 x6 - x7 - 2 x8
Subject To
 c1: - x1 + 4 x2 + x3 - 4 x4 - 3000000 x5 - x6 - 2 x7 + 2 x8 - Rgc1  = 4.999996
 c2: 2 x1 + x2 + 3 x8  = 14.999994000000001
 c3: 2 x1 - 3 x2 - 2000000 x5 + x7 - x8 <= -13.999998
 c4: 0.003 x2 - 0.001 x3 + 0.001 x4 - 0.003 x6 + 0.002 x7  = 0.00175
 c5: x8 >= 2
 c6: - x2 - 4 x3 + 4 x4 - x5 + x6 - x8 <= 0
 c7: x9 + x10 >= 1
 i1: x9 = 1 -> - x2 - 4 x3 + 4 x4 - x5 + x6 - x8 >= 0
 i2: x10 = 1 -> x8 <= 2
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 3
-3 <= x3 <= -1
-1 <= x4 <= 2
 0 <= x5 <= 0.000004
 2 <= x6 <= 6
 1 <= x7 <= 2
-100 <= x8 <= 100
 0 <= x9 <= 1
 0 <= x10 <= 1
 0 <= Rgc1 <= 2
Binaries
 x1 x9 x10
Generals
 x2 x3 x7
Semi-Continuous
 x6 x7
End
)";

// The enumeration's optimum (x = 0 3 -2 -0.9423072 4e-6 2.7692309 0 3.999998).
constexpr double kOptimum = 17.9615442;

TEST(ForcedRowDraw, TheProbedSideThatHoldsTheOptimumIsKept) {
    const std::string path = write_model_text("forced_row_draw.lp", kDraw);
    const search_case cases[] = {
        {"presolve off, 3 threads", 0, 3},  // without the mend: 18.7307736
        {"presolve off, 2 threads", 0, 2},  // without the mend: 18.7307736
        {"presolve off, 1 thread", 0, 1},
        {"presolve on, 3 threads", 1, 3},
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
        const double x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"), x7 = at("x7"),
                     x8 = at("x8"), x9 = at("x9"), x10 = at("x10");
        if (x9 > 0.5) {
            EXPECT_GE(-x2 - 4 * x3 + 4 * x4 - x5 + x6 - x8, -1e-5);
        }
        if (x10 > 0.5) {
            EXPECT_LE(x8, 2 + 1e-6);
        }
        // Semi-continuous: off at zero or on within the bounds.
        EXPECT_TRUE(std::fabs(x6) <= 1e-6 || (x6 >= 2 - 1e-6 && x6 <= 6 + 1e-6)) << x6;
        EXPECT_TRUE(std::fabs(x7) <= 1e-6 || (x7 >= 1 - 1e-6 && x7 <= 2 + 1e-6)) << x7;
        const double value = -at("x1") + 4 * x2 - x3 + 2 * x4 + 5 * x6 - x7 - 2 * x8;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
