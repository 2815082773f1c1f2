// An integral node with every integer fixed whose point the model's checks
// refuse though it holds the node's rows: i2's side, put on its activity
// column fixed at 0.999997 and met 1e-6 off under an entry of 2, leaves the
// user's row x3 - 3 x4 = 1.999994 2e-6 off, where x4, 2e-6 wide, costs 5e6.
// Nothing divides such a node; kept open, it ended the search with 109 at
// the optimum (presolve off). Solved once more at a feasibility tolerance
// of 1e-9, the node's LP gives the optimum its point, or a bound at the
// cutoff, and the search proves the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1562 draw 135, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: - x1 - 4 x2 + 3 x3 - 5000000 x4 - 3 x6 - 5 x7 + 5 x8 + 4 x9
Subject To
 c1: x1 - Rgc1  = -2
 c2: 0.4 x2 - 0.4 x3 + 300000 x4 - 0.30000000000000004 x5 - 0.1 x9 <= -0.9
 c3: 0.01 x1 - 0.02 x6 - 0.01 x7  = 0
 c4: - x1 + 3 x2 + 4 x3 + 2 x6 + x7 >= 6
 c5: x8 <= -1
 c6: 2 x2 + 4 x3 + 2 x6 - 4 x7 - x8 >= 0
 c7: - 3 x2 + x3 - 3 x4 + 3 x5 + 3 x6 + 3 x7 - x8 >= 0
 c8: x10 + x11 + x12 >= 1
 i1: x5 = 0 -> <= 0
 i2: x6 = 0 -> x3 - 3 x4  = 1.999994
 i3: x10 = 1 -> 2 x2 + 4 x3 + 2 x6 - 4 x7 - x8 <= 0
 i4: x11 = 1 -> - 3 x2 + x3 - 3 x4 + 3 x5 + 3 x6 + 3 x7 - x8 <= 0
 i5: x12 = 1 -> x8 >= -1
Bounds
      x1 Free
-2 <= x2 <= 1
-1 <= x3 <= 3
 0 <= x4 <= 0.000002
 0 <= x5 <= 1
 0 <= x6 <= 1
 1 <= x7 <= 2
      x8 Free
-100 <= x9 <= 100
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= x12 <= 1
 0 <= Rgc1 <= 4
Binaries
 x5 x6 x10 x11 x12
Generals
 x1 x2 x7
Semi-Continuous
 x7
Pwl
 #0: x9 = x1 -1 (0, 0) 1
End
)";

// The enumeration's optimum, x = 2 0 1.999998 1.33333067e-06 1 0 2 -1 2.
constexpr double kOptimum = -9.66665933;

TEST(NodeTightSettle, AFixedNodeWhosePointTheChecksRefuseIsSettledAtTheTightTolerance) {
    const std::string path = write_model_text("node_tight_settle.lp", kDraw);
    const search_case cases[] = {
        {"presolve off, 1 thread", 0, 1},  // without the mend: 109 at the optimum
        {"presolve off, 3 threads", 0, 3},
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        // x4's cost of 5e6 lets its tolerance gain 1e-5 or so.
        EXPECT_NEAR(run.objective, kOptimum, 2e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9"), x10 = at("x10"), x11 = at("x11"), x12 = at("x12");
        if (x6 < 0.5) {
            EXPECT_NEAR(x3 - 3 * x4, 1.999994, 1e-6);
        }
        if (x10 > 0.5) {
            EXPECT_LE(2 * x2 + 4 * x3 + 2 * x6 - 4 * x7 - x8, 1e-6);
        }
        if (x11 > 0.5) {
            EXPECT_LE(-3 * x2 + x3 - 3 * x4 + 3 * x5 + 3 * x6 + 3 * x7 - x8, 1e-6);
        }
        if (x12 > 0.5) {
            EXPECT_GE(x8, -1 - 1e-6);
        }
        EXPECT_NEAR(x9, std::fabs(x1), 1e-6);
        EXPECT_TRUE(std::fabs(x7) <= 1e-6 || (x7 >= 1 - 1e-6 && x7 <= 2 + 1e-6));
        const double value = -x1 - 4 * x2 + 3 * x3 - 5e6 * x4 - 3 * x6 - 5 * x7 + 5 * x8 + 4 * x9;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
