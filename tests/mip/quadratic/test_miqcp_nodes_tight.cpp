// A MIQCP leaf, every integer fixed, whose settle proves nothing: a column
// 1e-6 wide under an objective entry of -4e6 beside a row of entry 1e-7
// lets every such leaf gain 3e-6 on the optimum within the tolerances, its
// point refused by the model's checks. Kept open under their parent's
// bound, the leaves ended the search with 109 at the optimum and a bound
// of -4 for -1. The leaf's node LP, an outer approximation of its cones,
// is solved once more at a feasibility tolerance of 1e-9, and an optimum
// there at the cutoff closes it; a leaf left open keeps its LP's optimum
// as its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1599 draw 275, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: 3 x1 - 4 x2 + x3 + 3 x4 - x5 + 3 x6 - 4000000 x7 + 4 x8 + [ 6 x2 ^2 ] / 2
Subject To
 c1: x3 - Rgc1  = -2
 c2: - x1 - 3 x3 - x5 - 2 x8 <= 4
 c3: - x1 + 1e-7 x5 - Rgc3  = 0
 c4: 0.4 x1 + 0.30000000000000004 x5 - 300000 x7 + 0.2 x8 >= 0.2
 c5: x8 >= 1
 c6: - x1 + 4 x2 - 2 x3 + 4 x4 - 3 x5 - x6 - x8 <= 0
 c7: x9 + x10 >= 1
 q1: 4 x1 - 3 x2 - 2 x4 - 2 x5 - 3 x6 - x8 + [ 2 x1 ^2 + x2 * x1 + x2 ^2 ]
     <= 8.75
 i1: x9 = 1 -> - x1 + 4 x2 - 2 x3 + 4 x4 - 3 x5 - x6 - x8 >= 0
 i2: x10 = 1 -> x8 <= 1
Bounds
-1 <= x1 <= 2
-3 <= x2 <= -1
      x3 Free
 0 <= x4 <= 1
-2 <= x5 <= 6
 0 <= x6 <= 3
 0 <= x7 <= 0.000001
      x8 Free
 0 <= x9 <= 1
 0 <= x10 <= 1
 0 <= Rgc1 <= 4
 0 <= Rgc3 <= 1
Binaries
 x4 x9 x10
Generals
 x1 x2 x3
End
)";

// The enumeration's optimum, x = 0 -1 -2 0 6 0 1e-6 1.
constexpr double kOptimum = -1;

TEST(MiqcpNodesTight, AFixedLeafWhoseSettleProvesNothingIsClosedByItsNodeLpAtTheTightTolerance) {
    const std::string path = write_model_text("miqcp_nodes_tight.lp", kDraw);
    // Without cuts and heuristics on three threads a leaf is met before the
    // incumbent is found: it is kept open under its LP's optimum at 1e-9,
    // which the incumbent then closes.
    struct {
        search_case c;
        bool plain;
    } const cases[] = {
        {{"presolve on, 1 thread", 1, 1}, false},  // without the mend: 109, bound -4
        {{"presolve on, 3 threads", 1, 3}, false},
        {{"cuts and heuristics off, 3 threads", 1, 3}, true},
    };
    for (const auto& k : cases) {
        const search_case& c = k.c;
        SCOPED_TRACE(c.name);
        const case_search run(c, [&](ZLMENVptr e) {
            if (k.plain) {
                ZLMsetintparam(e, ZLM_PARAM_HEURFREQ, -1);
                ZLMsetintparam(e, ZLM_PARAM_RINSHEUR, -1);
                ZLMsetintparam(e, ZLM_PARAM_FPHEUR, -1);
                ZLMsetintparam(e, ZLM_PARAM_CUTPASS, -1);
            }
            int status = 0;
            ZLMLPptr p = ZLMcreateprob(e, &status, "case");
            if (p != nullptr && ZLMreadcopyprob(e, p, path.c_str(), "LP") != 0) ZLMfreeprob(e, &p);
            return p;
        });
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        // x7's cost of -4e6 lets its tolerance gain a few units of 1e-6.
        EXPECT_NEAR(run.objective, kOptimum, 1e-5);
        double bound = 0;
        ASSERT_EQ(ZLMgetbestobjval(run.env, run.lp, &bound), 0);
        EXPECT_NEAR(bound, kOptimum, 1e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9"), x10 = at("x10");
        EXPECT_LE(4 * x1 - 3 * x2 - 2 * x4 - 2 * x5 - 3 * x6 - x8 + 2 * x1 * x1 + x2 * x1 + x2 * x2, 8.75 + 1e-5);
        EXPECT_GE(x9 + x10, 1 - 1e-6);
        if (x9 > 0.5) {
            EXPECT_GE(-x1 + 4 * x2 - 2 * x3 + 4 * x4 - 3 * x5 - x6 - x8, -1e-6);
        }
        if (x10 > 0.5) {
            EXPECT_LE(x8, 1 + 1e-6);
        }
        const double value = 3 * x1 - 4 * x2 + x3 + 3 * x4 - x5 + 3 * x6 - 4e6 * x7 + 4 * x8 + 3 * x2 * x2;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
