// A disjunctive cut holds at its up branch's optimum. On this draw (every
// constraint kind, a cone row, x5 of range 4e-6 under entries of 3e9 and
// 1e6) the split on the indicator binary x10 has two branch optima 1.6e-5
// apart; the cut built from them had a largest coefficient of 1.8e-5, and
// the up optimum's row residuals, weighed by the down duals, left it 3.6e-7
// below its right side there: 2% of the cut once scaled. The cut removed
// the optimum -65.8 and the search reported -65.372853 as optimal under
// aggressive disjunctive and MIR cuts, on 1 and 3 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1867 draw 74, as LP text.
constexpr const char* kDraw = R"(Minimize
 obj: - 2 x1 - 5 x2 + 4 x4 - 4000000 x5 - 3 x6 + 3 x7 + 4 x8 - 2 x9
Subject To
 c1: 4000 x1 - 2000 x2 + 3000 x3 - 3000000000 x5 + 2000 x6 - 4000 x7 + 1000 x9
     <= 6000.000000000001
 c2: 4 x2 - 4 x3 + x4 - 4 x7 + 4 x9 >= 7.5
 c3: 4 x1 + 2 x2 + 3 x3 - 4 x4 + 1000000 x5 - x6 - 2 x8  = 15
 c4: 2 x2 - 2 x3 - 2000000 x5 + 2 x6 - 2 x7 - x8 <= 11
 c5: x8 <= -2
 c6: 4 x1 - x2 + 2 x3 + 3 x4 - x7 - x8 >= 0
 c7: 3 x1 + 3 x3 + 4 x4 - 4 x5 + 3 x7 - x8 >= 0
 c8: x10 + x11 + x12 >= 1
 q1: - x2 + x3 + 2 x4 + 3 x6 - 3 x7 + x8 + [ 2 x1 ^2 - x2 * x1 + 2 x2 ^2 ]
     <= 17
 i1: x10 = 1 -> 4 x1 - x2 + 2 x3 + 3 x4 - x7 - x8 <= 0
 i2: x11 = 1 -> 3 x1 + 3 x3 + 4 x4 - 4 x5 + 3 x7 - x8 <= 0
 i3: x12 = 1 -> x8 >= -2
Bounds
 0 <= x1 <= 3
-1 <= x2 <= 2
-1 <= x3 <= 3
-2 <= x4 <= 4
 0 <= x5 <= 0.000004
 3 <= x6 <= 5
 1 <= x7 <= 3
      x8 Free
      x9 Free
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= x12 <= 1
Binaries
 x10 x11 x12
Generals
 x1 x2 x7
Semi-Continuous
 x6 x7
Pwl
 #0: x9 = x3 -1 (0, 0) 1
End
)";

// The enumeration's optimum (x = 0 2 -1 -0.3 4e-6 5 2 -6.9 1, x10 = 1).
constexpr double kOptimum = -65.8;

TEST(DisjunctiveUpShortfall, AggressiveCutsKeepTheOptimum) {
    const std::string path = write_model_text("disjunctive_up_shortfall.lp", kDraw);
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},   // without the mend: -65.372853 optimal
        {"presolve on, 3 threads", 1, 3},  // without the mend: -65.372853 optimal
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, [&](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_DISJCUTS, 3);
            ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, 2);
            return read_case_file(env, path, "LP");
        });
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        // The point against the draw's own rows, as the draw states them.
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9");
        const double tol = 1e-6;
        EXPECT_LE(4000 * x1 - 2000 * x2 + 3000 * x3 - 3e9 * x5 + 2000 * x6 - 4000 * x7 + 1000 * x9,
                  6000.000000000001 + tol * 2e4);
        EXPECT_GE(4 * x2 - 4 * x3 + x4 - 4 * x7 + 4 * x9, 7.5 - tol * 30);
        EXPECT_NEAR(4 * x1 + 2 * x2 + 3 * x3 - 4 * x4 + 1e6 * x5 - x6 - 2 * x8, 15, tol * 30);
        EXPECT_LE(2 * x2 - 2 * x3 - 2e6 * x5 + 2 * x6 - 2 * x7 - x8, 11 + tol * 30);
        EXPECT_LE(x8, -2 + tol);
        EXPECT_LE(-x2 + x3 + 2 * x4 + 3 * x6 - 3 * x7 + x8 + 2 * x1 * x1 - x2 * x1 + 2 * x2 * x2, 17 + tol * 30);
        EXPECT_NEAR(x9, std::fabs(x3), 1e-5);
        EXPECT_TRUE(std::fabs(x6) <= tol || (x6 >= 3 - tol && x6 <= 5 + tol)) << x6;
        EXPECT_TRUE(std::fabs(x7) <= tol || (x7 >= 1 - tol && x7 <= 3 + tol)) << x7;
        // One of the three choices holds.
        const bool first = 4 * x1 - x2 + 2 * x3 + 3 * x4 - x7 - x8 <= 1e-5;
        const bool second = 3 * x1 + 3 * x3 + 4 * x4 - 4 * x5 + 3 * x7 - x8 <= 1e-5;
        const bool third = x8 >= -2 - 1e-5;
        EXPECT_TRUE(first || second || third);
        const double value = -2 * x1 - 5 * x2 + 4 * x4 - 4e6 * x5 - 3 * x6 + 3 * x7 + 4 * x8 - 2 * x9;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
