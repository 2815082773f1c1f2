// A substitution brings its column back as a difference of the kept
// columns' values, and every other row of the column reads it through that
// difference. On this draw the cone rewrite of q1 ties x5 (range 2e-6) to a
// cone head near 2.12 through 0.354 x5 = h - 2.12; the aggregator put
// x5 = 2.83 h - 6 into c1, whose entry of 3e6 turned it into
// 8.5e6 h >= 1.8e7 + ..., a row that the optimum, tight on c1 as written,
// missed by one unit in the last place of 1.8e7: 3.7e-9. Within the default
// 1e-6 that is nothing; at 1e-9 (the caller's, or the search run again at
// the tightest tolerance after its first point failed the final check) a
// strong-branching trial proved x1 = 0 infeasible by that much, fixed x1 at
// 1 and -6 was proved optimal for -10.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/search/search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1972 draw 224, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: 4 x1 + 5 x2 - 4 x3 + 3 x4 - 3000000 x5 + 2 x6 + [ 3 x2 ^2 ] / 2
Subject To
 c1: 2 x1 - 2 x3 + 3000000 x5 >= 4
 c2: - 4 x2 + x4 + 1e-7 x5 - 2 x6 >= 8.0000000000002
 c3: x6 <= 1
 c4: x1 + 3 x2 + 2 x3 - x6 >= 0
 c5: - 3 x3 - x6 >= 0
 c6: x7 + x8 + x9 >= 1
 q1: - x5 + [ 3 x1 ^2 + 0 x3 * x1 + x3 ^2 ] <= 3.999998
 i1: x7 = 1 -> x1 + 3 x2 + 2 x3 - x6 <= 0
 i2: x8 = 1 -> - 3 x3 - x6 <= 0
 i3: x9 = 1 -> x6 >= 1
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 1
 0 <= x3 <= 3
-2 <= x4 <= 5
 0 <= x5 <= 0.000002
-100 <= x6 <= 100
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
Binaries
 x2 x7 x8 x9
Generals
 x1 x3
End
)";

// The enumeration's optimum: x1 = 0, x2 = 0, x3 = 1, x4 = 2, x5 = 2e-6,
// x6 = -3, x8 = 1 (c1 tight).
constexpr double kOptimum = -10;

TEST(AggPreciseSubstitution, TheRowsHoldTheOptimumAtTheTightestTolerance) {
    const std::string path = write_model_text("agg_precise_substitution.lp", kDraw);
    struct tol_case {
        search_case run;
        double eprhs;
    };
    const tol_case cases[] = {
        {{"tolerance 1e-6, 3 threads", 1, 3}, 1e-6},  // without the mend: -6
        {{"tolerance 1e-6, 1 thread", 1, 1}, 1e-6},
        {{"tolerance 1e-9, 3 threads", 1, 3}, 1e-9},  // without the mend: -6
        {{"tolerance 1e-9, 1 thread", 1, 1}, 1e-9},
        {{"presolve off, 3 threads", 0, 3}, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.name);
        double first_objective = NAN;
        long long first_nodes = -1;
        for (int again = 0; again < 2; ++again) {
            const case_search run(c.run, [&](ZLMENVptr env) {
                // The kinds harness's "cuts and heuristics off" road, at its
                // integrality tolerance.
                ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
                ZLMsetdblparam(env, ZLM_PARAM_EPINT, 1e-9);
                ZLMsetdblparam(env, ZLM_PARAM_EPRHS, c.eprhs);
                return read_case_file(env, path, "LP");
            });
            ASSERT_TRUE(run.ok()) << run.stat;
            EXPECT_TRUE(run.optimal()) << run.stat;
            EXPECT_NEAR(run.objective, kOptimum, 1e-6);
            const mip_answer a = mip_check_answer(run.env, run.lp, run.x, kOptimum);
            EXPECT_TRUE(a.ok) << a.fault;
            auto at = [&](const char* name) { return run.value(name); };
            const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                         x7 = at("x7"), x8 = at("x8"), x9 = at("x9");
            // The quadratic row and the indicators, checked here against
            // the model as written.
            const double tol = 1e-6;
            EXPECT_LE(-x5 + 3 * x1 * x1 + x3 * x3, 3.999998 + tol);
            EXPECT_TRUE(x7 < 0.5 || x1 + 3 * x2 + 2 * x3 - x6 <= tol);
            EXPECT_TRUE(x8 < 0.5 || -3 * x3 - x6 <= tol);
            EXPECT_TRUE(x9 < 0.5 || x6 >= 1 - tol);
            EXPECT_NEAR(4 * x1 + 5 * x2 - 4 * x3 + 3 * x4 - 3e6 * x5 + 2 * x6 + 1.5 * x2 * x2, run.objective, 1e-6);
            // The same run twice is the same run.
            const long long nodes = ZLMgetnodecnt(run.env, run.lp);
            if (again == 0) {
                first_objective = run.objective;
                first_nodes = nodes;
            } else {
                EXPECT_EQ(run.objective, first_objective);
                EXPECT_EQ(nodes, first_nodes);
            }
        }
    }
}

// The same substitution at the default tolerance: x5 = 2.83 h - 6 turned c1
// into 8.5e6 h >= 1.8e7 + ..., a row held to the feasibility tolerance
// times its side, 18 units, where c1 as written is held to 5e-6. A node
// LP took x1 = 0, x3 = 2, x4 = -2, x6 = -6, x5 = 2e-6: c1 at 2 for 4 (x5's
// whole term is 6), the objective -32 under the root's bound -25.6 and the
// optimum -10. The final check on the model dropped it and the search ran
// again at the tightest tolerance. The substitution is not made: no point
// the search takes breaks the model.
TEST(AggPreciseSubstitution, NoPointTheSearchTakesBreaksTheModel) {
    const std::string path = write_model_text("agg_precise_substitution_first.lp", kDraw);
    const search_case cases[] = {
        {"3 threads", 1, 3},  // without the mend: the final check drops -32
        {"1 thread", 1, 1},   // without the mend: the final check drops a point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bc_test_final_check_misses = 0;
        const case_search run(c, [&](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
            ZLMsetdblparam(env, ZLM_PARAM_EPINT, 1e-9);
            return read_case_file(env, path, "LP");
        });
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_EQ(bc_test_final_check_misses.load(), 0);
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-6);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x, kOptimum);
        EXPECT_TRUE(a.ok) << a.fault;
        const double x1 = run.value("x1"), x3 = run.value("x3"), x5 = run.value("x5");
        EXPECT_GE(2 * x1 - 2 * x3 + 3e6 * x5, 4 - 5e-6);
        EXPECT_LE(-x5 + 3 * x1 * x1 + x3 * x3, 3.999998 + 5e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
