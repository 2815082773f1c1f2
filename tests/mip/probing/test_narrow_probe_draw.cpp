// Root probing leaves no continuous column narrower than the relaxations'
// fixed width. On this draw x2 = 0 (x2 + x6 = 0 with x6 semi-continuous in
// {0} or [2, 3]) leaves c1 a room of 1e-13 over x3 = -2, and the bound
// x3 <= -2 + 3.3e-14 it gave was read by the node relaxation's barrier as
// x3 fixed at -2; c1's entry of 1e-7 then asked x4 = 1e-6 at a cost of 1e6,
// the root bound stood at -2.496, and the search ended there (102) where
// -3.5 holds with x3 = -1.99999999999996669, x4 = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1688 draw 190, as LP text.
constexpr const char* kDraw = R"(Minimize
 obj: - 3 x1 - 5 x2 + x3 + 1000000 x4 + x5 + x6 + [ 3 x1 ^2 ] / 2
Subject To
 c1: 3 x2 + 3 x3 + 1e-7 x4  = -5.9999999999999
 c2: x2 + x6  = 0
 q1: 4 x1 + 4 x3 + 2 x4 - 3 x6 + [ 2 x2 ^2 + x5 * x2 + x5 ^2 ] <= 5.000002
 i1: x5 = 1 -> - 2 x2 - 4 x3 + 4 x4  = 8.000004
Bounds
 0 <= x1 <= 3
-1 <= x2 <= 2
-2 <= x3 <= 2
 0 <= x4 <= 0.000002
 0 <= x5 <= 1
 2 <= x6 <= 3
Binaries
 x5
Generals
 x1 x2 x6
Semi-Continuous
 x6
End
)";

// The enumeration's optimum (x = 1 0 -2 0 0 0).
constexpr double kOptimum = -3.5;

TEST(NarrowProbeDraw, ProbingLeavesTheRelaxationItsOptimum) {
    const std::string path = write_model_text("narrow_probe_draw.lp", kDraw);
    const search_case cases[] = {
        {"presolve off, 1 thread", 0, 1},  // without the mend: 102 at -2.496358
        {"presolve off, 3 threads", 0, 3},  // without the mend: 102 at -2.496358
        {"presolve on, 1 thread", 1, 1},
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
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6");
        EXPECT_LE(4 * x1 + 4 * x3 + 2 * x4 - 3 * x6 + 2 * x2 * x2 + x5 * x2 + x5 * x5, 5.000002 + 1e-6);
        if (x5 > 0.5) {
            EXPECT_NEAR(-2 * x2 - 4 * x3 + 4 * x4, 8.000004, 1e-5);
        }
        EXPECT_TRUE(std::fabs(x6) <= 1e-6 || (x6 >= 2 - 1e-6 && x6 <= 3 + 1e-6)) << x6;
        const double value = -3 * x1 - 5 * x2 + x3 + 1e6 * x4 + x5 + x6 + 1.5 * x1 * x1;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
