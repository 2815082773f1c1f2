// A relaxation the LP presolve calls infeasible before any pivot is solved
// once more without it: only the simplex's verdict prunes a node. On this
// draw the MIP presolve fixed x5 through c4's entry of 1e-7 at 7e-10 from
// the value 0.5 c4 gives it, and c3's entry of 2000 carried that into a
// miss of 1.4e-6 on an equality of 4000 in the root relaxation. The LP
// presolve, holding the row to 1e-6 in its own units, called the root
// infeasible (the scaled simplex solves it at -8.5); the root was pruned
// and the search proved the incumbent's -0.5 optimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1748 draw 219, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: 2 x2 - 3 x3 + 5 x4 + 3 x6 - x7 - 5 x8
Subject To
 c1: - 2 x1 - 2 x3 - 4 x4 - x5 + 4 x6 - x7 - 4 x8 - Rgc1  = 11.5
 c2: 40000 x2 + 10000 x3 + 30000 x4 - 40000 x7 + 30000 x8 >= -140000
 c3: 3000 x2 - 4000 x3 - 2000 x5 <= -8000
 c4: 1e-7 x5 - 4 x7 + 3 x8  = -2.99999995
 c5: x8 <= -1
 c6: - 4 x4 + 3 x5 - x6 - x8 >= 0
 c7: x9 + x10 >= 1
 i1: x9 = 1 -> - 4 x4 + 3 x5 - x6 - x8 <= 0
 i2: x10 = 1 -> x8 >= -1
Bounds
 0 <= x1 <= 3
-1 <= x2 <= 2
 0 <= x3 <= 1
-3 <= x4 <= -1
-1 <= x5 <= 2
 0 <= x6 <= 4
 1 <= x7 <= 3
      x8 Free
 0 <= x9 <= 1
 0 <= x10 <= 1
 0 <= Rgc1 <= 3
Binaries
 x3 x9 x10
Generals
 x1 x2 x4 x7
Semi-Continuous
 x7
End
)";

// The enumeration's optimum at 1e-9 (x = 0 -1 1 -2 0.5 0.5 0 -1).
constexpr double kOptimum = -8.5;

TEST(PresolvedInfeasibleRoot, TheSimplexDecidesTheRelaxation) {
    const std::string path = write_model_text("presolved_infeasible_root.lp", kDraw);
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},  // without the mend: -0.5
        {"presolve on, 3 threads", 1, 3},  // without the mend: -0.5
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        // No worse than the exact optimum; the tolerances let the search
        // gain on it (-13 through c4's entry of 1e-7), never lose.
        EXPECT_LE(run.objective, kOptimum + 1e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double value = 2 * at("x2") - 3 * at("x3") + 5 * at("x4") + 3 * at("x6") - at("x7") - 5 * at("x8");
        EXPECT_NEAR(value, run.objective, 1e-5);
        // x8 is the minimum of c6's operand and -1, as i1, i2 and c7 write it.
        const double operand = -4 * at("x4") + 3 * at("x5") - at("x6");
        EXPECT_NEAR(at("x8"), std::min(operand, -1.0), 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
