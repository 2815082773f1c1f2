// The node relaxation's bound writers: a bound that crosses the column's
// other bound by no more than the feasibility tolerance fixes the column
// there instead of leaving the node's LP empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A random draw of every constraint kind (kinds draw 1460/149): c1's entry
// of 1e-7 turns the rounding of its right-hand side into a lower bound on
// x3 of 2 + 1.2e-8, which the root's implied-bound cut and propagation
// carry through i1's defining row to an upper bound on i1's column 9.7e-9
// below the value -1.2 that x5 = 1 fixes it at. Left crossed, the node's
// LP ended infeasible and the node x5 = 1, which holds the optimum 9
// (x = 0 1 2 0 1 0 -3), was closed: the search, presolve off, proved 11.5.
constexpr const char* kModel = R"(Minimize
 obj: - 5 x1 - 5 x2 + x3 + 5 x4 - 3 x5 - x6 - 5 x7
Subject To
 c1: - 3 x1 + 1e-7 x3 - 4 x4 + 3 x7  = -8.9999998
 c2: 2 x1 + x3 - 2 x4 + x7 >= -3
 c3: 4000 x3 + 1000 x5 - 1000 x7 <= 14000
 c4: x7 <= -3
 c5: 4 x1 - x2 + x5 - x7 >= 0
 c6: - 2 x1 + 4 x2 - x4 + 4 x6 - x7 >= 0
 c7: x8 + x9 + x10 >= 1
 i1: x5 = 1 -> - 3 x1 + x2 - 2 x3 - 4 x4  = -3
 i2: x6 = 1 -> - 3 x1 - 2 x2 - 2 x3 + x4 <= -7
 i3: x8 = 1 -> 4 x1 - x2 + x5 - x7 <= 0
 i4: x9 = 1 -> - 2 x1 + 4 x2 - x4 + 4 x6 - x7 <= 0
 i5: x10 = 1 -> x7 >= -3
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 1
 0 <= x3 <= 4
 0 <= x4 <= 3
 0 <= x5 <= 1
 0 <= x6 <= 1
      x7 Free
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= x10 <= 1
Binaries
 x1 x2 x5 x6 x8 x9 x10
End
)";

TEST(NodeBounds, ABoundCrossedWithinTheToleranceFixesItsColumnAndKeepsTheNodesOptimum) {
    const std::string file = testing::TempDir() + "node_bounds_crossed.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        int presolve, threads;
    } cases[] = {
        {"presolve off, 1 thread", 0, 1},
        {"presolve off, 3 threads", 0, 3},
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "crossed");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> x(static_cast<std::size_t>(n), 0.0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        EXPECT_NEAR(z, 9.0, 1e-6);
        const mip_answer a = mip_check_answer(env, lp, x, 9.0);
        EXPECT_TRUE(a.ok) << a.fault;
        // i1 in force: its equation, which the rows above do not show.
        if (x[4] > 0.5) {
            EXPECT_NEAR(-3 * x[0] + x[1] - 2 * x[2] - 4 * x[3], -3.0, 1e-5);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
