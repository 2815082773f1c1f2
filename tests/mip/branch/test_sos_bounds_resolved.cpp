// A set member whose node bounds rounding left at 1.3e-15 counts as closed
// when the bounds are asked whether they resolve the set, as the set's
// split reads it. Counted open, it kept an SOS1 unresolved for the settle
// of a MIQCP leaf (every integer fixed) that the split saw as resolved:
// the leaf was neither settled nor divided, and the search ended with 109
// at the optimum (kinds 1580/5, presolve off).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1580 draw 5, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: - 3 x1 + 3 x2 - 4 x3 + x4 + 1000000 x5 + 4 x6 + 5 x7 - 2 x8 + 5 x9
      + [ 5 x1 ^2 ] / 2
Subject To
 c1: - x1 - 2 x3 - 2 x4 - 4 x8 + x9 >= 8
 c2: x1 + 3 x2 + 3 x3 + 1e-7 x4 - 4 x6 + 2 x8 + 4 x9 <= 4
 c3: - 4 x1 - 2 x2 - x3 + 2 x4 - x6 + x7 - x8 - 3 x9 <= 3
 q1: - 3 x4 + x5 - 3 x6 + 4 x8 + 2 x9 + [ 2 x1 ^2 - x2 * x1 + 2 x2 ^2 ]
     <= 19.000001
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 1
-2 <= x3 <= 5
 0 <= x4 <= 4
 0 <= x5 <= 0.000001
 0 <= x6 <= 4
 0 <= x7 <= 3
 0 <= x8 <= 4
      x9 Free
Binaries
 x2
Generals
 x1
SOS
 s1: S1 ::  x6 : 1  x7 : 2  x8 : 3
Pwl
 #0: x9 = x3 -1 (0, 0) 1
End
)";

// The enumeration's optimum, x = -2 1 -2 0 0 0 0 0 2.
constexpr double kOptimum = 37;

TEST(SosBoundsResolved, AMemberHeldWithinTheZeroBoundLeavesTheSetResolvedForAFixedLeaf) {
    const std::string path = write_model_text("sos_bounds_resolved.lp", kDraw);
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
        // x5's cost of 1e6 lets its tolerance gain a few units of 1e-3.
        EXPECT_NEAR(run.objective, kOptimum, 1e-2);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9");
        EXPECT_LE(-3 * x4 + x5 - 3 * x6 + 4 * x8 + 2 * x9 + 2 * x1 * x1 - x2 * x1 + 2 * x2 * x2, 19.000001 + 1e-5);
        EXPECT_NEAR(x9, std::fabs(x3), 1e-6);
        const int nonzero = (std::fabs(x6) > 1e-5) + (std::fabs(x7) > 1e-5) + (std::fabs(x8) > 1e-5);
        EXPECT_LE(nonzero, 1);
        const double value =
            -3 * x1 + 3 * x2 - 4 * x3 + x4 + 1e6 * x5 + 4 * x6 + 5 * x7 - 2 * x8 + 5 * x9 + 2.5 * x1 * x1;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
