// An integral node whose relaxation keeps its quadratic constraints, solved
// by the cone barrier. Presolve rewrites q1 as a cone and substitutes x5
// out through a row where it has an entry of 0.149; the barrier stops with
// its rows met to its convergence tolerance, and postsolve carries the
// residual into x5 enlarged: 2.000003 against its bound of 2, a point 6e-6
// better than the optimum -57 of its integer assignment. Started from the
// optimum, the search took that point as the incumbent, the final check put
// x5 back on its bound at -57, above the bound the search had proved, and
// the search ended with a feasible status only (127), the same after its
// second search at the tight feasibility tolerance, which the barrier does
// not read. Solved once more at a tighter convergence tolerance, the node
// gives a point on its bounds, and the search proves the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1859 draw 164, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: 4 x1 - 4 x2 - 4 x4 - 2 x5 + 2 x6 - x7 + 2 x8 + 4 x9
Subject To
 c1: - 0.0001 x1 - 0.00030000000000000003 x2 + 0.0004 x4 - 0.0001 x6 >= -0.0004
 c2: 20000 x1 - 10000 x7 - 10000 x9 >= 20000
 c3: 4 x1 + 4 x3 + 4 x4 + 4 x5 + x6 + 3 x8 <= 8
 c4: x9 <= -1
 c5: 2 x3 + 3 x6 - 4 x7 - x9 >= 0
 c6: 4 x2 + x3 - 2 x4 - 4 x6 + x8 - x9 >= 0
 c7: x10 + x11 + x12 >= 1
 q1: - 3 x1 + 3 x3 + 3 x4 + x5 + x7 - 4 x8 + [ 3 x2 ^2 - x6 * x2 + x6 ^2 ]
     <= 32
 i1: x6 = 1 -> - 4 x1 - 4 x4 - 3 x5 >= -8
 i2: x7 = 0 -> - 4 x1 + 4 x2 - 2 x3 - 3 x4 - 3 x5  = 5
 i3: x10 = 1 -> 2 x3 + 3 x6 - 4 x7 - x9 <= 0
 i4: x11 = 1 -> 4 x2 + x3 - 2 x4 - 4 x6 + x8 - x9 <= 0
 i5: x12 = 1 -> x9 >= -1
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 3
-2 <= x3 <= 1
-1 <= x4 <= 2
-2 <= x5 <= 2
 0 <= x6 <= 1
 0 <= x7 <= 1
 3 <= x8 <= 8
      x9 Free
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= x12 <= 1
Binaries
 x1 x6 x7 x10 x11 x12
Generals
 x2 x3 x4
Semi-Continuous
 x8
End
)";

// The enumeration's optimum, which the start gives.
constexpr const char* kStartNames[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
constexpr double kStart[] = {0, 3, -2, 2, 2, 0, 1, 0, -8};
constexpr double kOptimum = -57;

TEST(NodeQcpResettle, ABarrierPointPastABoundDoesNotBeatTheStartAtTheOptimum) {
    const std::string path = write_model_text("node_qcp_resettle.lp", kDraw);
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},  // without the mend: 127, bound -57.000006
        {"presolve on, 3 threads", 1, 3},
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "LP"), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        std::vector<int> ind;
        for (const char* name : kStartNames) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
            ind.push_back(j);
        }
        const int beg = 0, effort = ZLM_MIPSTART_AUTO;
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), kStart, &effort, nullptr),
                  0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double objective = 0, bound = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        EXPECT_NEAR(objective, kOptimum, 1e-6);
        EXPECT_GE(bound, kOptimum - 1e-9 * 57 - 1e-9);
        EXPECT_LE(bound, objective + 1e-9);

        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> x(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        // Bounds, integrality and the linear rows, then what they leave out.
        const mip_answer a = mip_check_answer(env, lp, x, kOptimum);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) {
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
            return j >= 0 ? x[static_cast<std::size_t>(j)] : NAN;
        };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8"), x9 = at("x9"), x10 = at("x10"), x11 = at("x11"), x12 = at("x12");
        EXPECT_LE(x5, 2 + 2e-6);
        EXPECT_LE(-3 * x1 + 3 * x3 + 3 * x4 + x5 + x7 - 4 * x8 + 3 * x2 * x2 - x6 * x2 + x6 * x6, 32 + 3.2e-5);
        if (x6 > 0.5) {
            EXPECT_GE(-4 * x1 - 4 * x4 - 3 * x5, -8 - 8e-6);
        }
        if (x7 < 0.5) {
            EXPECT_NEAR(-4 * x1 + 4 * x2 - 2 * x3 - 3 * x4 - 3 * x5, 5, 5e-6);
        }
        if (x10 > 0.5) {
            EXPECT_LE(2 * x3 + 3 * x6 - 4 * x7 - x9, 1e-5);
        }
        if (x11 > 0.5) {
            EXPECT_LE(4 * x2 + x3 - 2 * x4 - 4 * x6 + x8 - x9, 1e-5);
        }
        if (x12 > 0.5) {
            EXPECT_GE(x9, -1 - 1e-6);
        }
        EXPECT_GE(x10 + x11 + x12, 1 - 1e-6);
        EXPECT_TRUE(std::fabs(x8) <= 1e-6 || (x8 >= 3 - 1e-6 && x8 <= 8 + 1e-6));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
