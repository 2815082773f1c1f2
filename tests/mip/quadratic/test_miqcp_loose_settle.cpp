// A MIQCP node with every integer fixed whose sub-problem only the
// tolerances make feasible: its rows are apart by about 1e-9 where x5, a
// column 1e-6 wide, meets entries of 1e3 and 1e6. The outer approximation's
// tight simplex finds it empty unscaled and, scaled, an optimum 1e-3 off the
// equation c4 in the model's units; that point was refused, the node (x1 =
// 2, x6 = 0, x7 = 1) was kept open with nothing to divide, and with presolve
// off the search ended with 109 at 11.5, where the presolved searches reach
// 1 within the tolerances. Solved once more at the search's own tolerance,
// the settle gives a point that holds in the model's units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1487 draw 266, as its MPS file reads.
constexpr const char* kDraw = R"(Minimize
 obj: - 2 x1 + 3 x2 - 4 x4 - 4000000 x5 + 5 x6 - 2 x7 + [ 4 x1 ^2 + 3 x6 ^2 ] / 2
Subject To
 c1: - x3 + 1e-7 x4 + 4 x7 <= 6
 c2: - 2 x1 + 4 x4 + 2 x6 >= -7
 c3: - 0.004 x3 - 1000 x5 >= 0.0075
 c4: 2 x2 - 4 x3 - x4 + 1000000 x5 - 2 x6 + x7 - Rgc4  = 13.5
 q1: x3 - 4 x5 + x6 + 2 x7 + [ 3 x1 ^2 - x6 * x1 + 2 x6 ^2 ] <= 28.999998
 i1: x6 = 0 -> 2 x1 + 2 x3 + x4 + 4 x5  = 2.000002
 i2: x7 = 1 -> - x1 + 2 x2 + 3 x3 + 2 x4 >= -6
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
-2 <= x3 <= 3
 0 <= x4 <= 4
 0 <= x5 <= 0.000001
 0 <= x6 <= 1
 0 <= x7 <= 1
      Rgc4 = 0
Binaries
 x6 x7
Generals
 x1 x2
End
)";

// The enumeration's optimum, which holds exactly, is 11.5; x1 = 2, x6 = 0
// reaches 1 with the rows held to about 1e-9.
constexpr double kExact = 11.5;
constexpr double kWithinTolerances = 1.0;

TEST(MiqcpLooseSettle, ANodeOnlyTheTolerancesMakeFeasibleIsSettledNotLeftOpen) {
    const std::string path = write_model_text("miqcp_loose_settle.lp", kDraw);
    const search_case cases[] = {
        {"presolve off, 1 thread", 0, 1},  // without the mend: 109 at 11.5
        {"presolve off, 3 threads", 0, 3},  // without the mend: 109 at 11.5
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kWithinTolerances, 1e-4);
        EXPECT_LT(run.objective, kExact);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7");
        // The quadratic row, the indicators and the objective on the point.
        EXPECT_LE(x3 - 4 * x5 + x6 + 2 * x7 + 3 * x1 * x1 - x6 * x1 + 2 * x6 * x6, 28.999998 + 1e-6);
        if (x6 < 0.5) {
            EXPECT_NEAR(2 * x1 + 2 * x3 + x4 + 4 * x5, 2.000002, 1e-6);
        }
        if (x7 > 0.5) {
            EXPECT_GE(-x1 + 2 * x2 + 3 * x3 + 2 * x4, -6 - 1e-6);
        }
        const double value = -2 * x1 + 3 * x2 - 4 * x4 - 4e6 * x5 + 5 * x6 - 2 * x7 + 2 * x1 * x1 + 1.5 * x6 * x6;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
