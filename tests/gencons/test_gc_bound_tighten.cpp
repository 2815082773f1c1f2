// The bounds the rewriting of general constraints derives from the rows
// before it rewrites them must never cut a feasible point. On this random
// draw (a semi-integer column, so the problem is searched through a
// rewritten copy) two rows fix x3 at 3.5, one of them through an entry of
// 1e-7: the rounding of that row's sums, divided by the entry, crossed the
// derived bounds by 3e-9 ([3.4999999955, 3.4999999921]), and the copy was
// called infeasible (103) where -4 is the optimum. The same problem built
// with c3 as a ranged row never met it: the propagation leaves ranged rows
// alone, and the file's form holds the range as a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

const char kModel[] =
    "Minimize\n"
    " obj: 5 x1 - x2 - x3 - x4 + [ 4 x1 ^2 + 3 x2 ^2 ] / 2\n"
    "Subject To\n"
    " c1: x1 - 2 x2 + 2 x4 >= -1\n"
    " c2: 0.004 x2 + 0.004 x3 - 0.003 x4  = 0.01\n"
    " c3: 2 x1 + 1e-7 x3 - Rgc3  = -4.99999965\n"
    " c4: 3 x2 - 4 x3 + 4 x4  = -17\n"
    "Bounds\n"
    "-1 <= x1 <= 2\n-3 <= x2 <= -1\n-1 <= x3 <= 5\n 1 <= x4 <= 3\n 0 <= Rgc3 <= 3\n"
    "Generals\n x1 x2 x4\n"
    "Semi-Continuous\n x4\n"
    "End\n";

// By enumeration: -4 at x = (-1, -1, 3.5, 0), Rgc3 = 3.
constexpr double kOptimum = -4.0;

TEST(GcBoundTighten, RoundingThroughATinyEntryCutsNoFeasiblePoint) {
    for (const int threads : {1, 3}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat << " on " << threads << " threads";
        std::vector<double> x(5);
        std::vector<std::string> names{"x1", "x2", "x3", "x4", "Rgc3"};
        std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
        for (int j = 0; j < 5; ++j) {
            int at = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[j].c_str(), &at), 0);
            x[j] = all[at];
        }
        // The point on the model as written.
        const double tol = 1e-6;
        EXPECT_GE(x[0], -1 - tol);
        EXPECT_LE(x[0], 2 + tol);
        EXPECT_GE(x[1], -3 - tol);
        EXPECT_LE(x[1], -1 + tol);
        EXPECT_GE(x[2], -1 - tol);
        EXPECT_LE(x[2], 5 + tol);
        EXPECT_TRUE(std::fabs(x[3]) <= tol || (x[3] >= 1 - tol && x[3] <= 3 + tol)) << x[3];
        EXPECT_GE(x[4], -tol);
        EXPECT_LE(x[4], 3 + tol);
        for (const int j : {0, 1, 3}) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
        EXPECT_GE(x[0] - 2 * x[1] + 2 * x[3], -1 - tol);
        EXPECT_NEAR(0.004 * x[1] + 0.004 * x[2] - 0.003 * x[3], 0.01, tol);
        EXPECT_NEAR(2 * x[0] + 1e-7 * x[2] - x[4], -4.99999965, tol * 5);
        EXPECT_NEAR(3 * x[1] - 4 * x[2] + 4 * x[3], -17, tol * 17);
        const double value = 5 * x[0] - x[1] - x[2] - x[3] + 2 * x[0] * x[0] + 1.5 * x[1] * x[1];
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, value, 1e-6 * 4);
        EXPECT_NEAR(z, kOptimum, 1e-4 * 4);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// Seed 2423 draw 234 of the random-MIP harness, its LP file: c4 bounds x5
// (an entry of -4e6, a range of 2e-6) by 1.1e-13, a bound the bound change
// reads as zero. Drawn, it fixed x5 at 0, c4 then held x4 at 1.5 through
// its entry of 1e-7, and without presolve -4.5 was proved where x5 = 3.3e-14
// and x4 = 2.83 give -6.5. Such a bound is not drawn.
constexpr const char* kZeroSnapDraw = R"(Minimize
 obj: 4 x1 - x2 + 2 x3 - 3 x4 - 3000000 x5
Subject To
 c1: x2 - Rgc1  = -2
 c2: x3 - Rgc2  = -2
 c3: - 3 x1 - 2 x2 - 3 x4 - 2000000 x5 - Rgc3  = -7.5
 c4: 2 x1 + 1e-7 x4 - 4000000 x5  = 2.00000015
 c5: x6 >= -3
 c6: - 2 x1 + 3 x2 - 4 x3 - 4 x4 - x6 <= 0
 c7: 3 x1 - x2 + 4 x5 - x6 <= 0
 c8: x7 + x8 + x9 >= 1
 i1: x7 = 1 -> - 2 x1 + 3 x2 - 4 x3 - 4 x4 - x6 >= 0
 i2: x8 = 1 -> 3 x1 - x2 + 4 x5 - x6 >= 0
 i3: x9 = 1 -> x6 <= -3
Bounds
 0 <= x1 <= 1
      x2 Free
      x3 Free
-2 <= x4 <= 5
 0 <= x5 <= 0.000002
      x6 Free
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
 0 <= Rgc3 <= 5
Binaries
 x1 x7 x8 x9
Generals
 x2 x3
End
)";

TEST(GcBoundTighten, ABoundTheBoundChangeWouldReadAsZeroIsNotDrawn) {
    using zelmo::miptest::case_search;
    using zelmo::miptest::search_case;
    const std::string path = zelmo::miptest::write_model_text("gc_bound_zero_snap.lp", kZeroSnapDraw);
    for (const search_case c : {search_case{"presolve off", 0, 1}, search_case{"presolve off", 0, 3},
                                search_case{"presolve on", 1, 1}, search_case{"presolve on", 1, 3}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.optimal()) << run.stat;
        // Without the mend: -4.5 (x5 fixed at 0) with presolve off.
        EXPECT_LE(run.objective, -6.5 + 1e-5);
        EXPECT_GE(run.objective, -6.5 - 1e-3);
        const zelmo::miptest::mip_answer a = zelmo::miptest::mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

}  // namespace
