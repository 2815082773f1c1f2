// A row left by a cancellation with entries far below any integral step.
// Its slack was typed integral (each entry is an integer within 1e-10, as 0
// is) and its upper bound floored to 0, so the root made the row an
// equality that fixed x5 at 1. Without a start the root's relaxation found
// the optimum first; with the start (x1 = 2, x5 = 0) worth 20 as the
// incumbent, the root's last relaxation under the equality reached the
// cutoff and 20 was proved optimal where 18.5 (x1 = 1, x5 = 0, r = 1.5)
// is. The draw this comes from reached the same state through presolve
// from a MIP start over its integer columns only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 6 x1 - 3.999999999999986 x5 + 3 r + 7.999999999999986
Subject To
 c1: - 8 x1 + 7.999999999999972 x5 - 4 r <= -14.000000000000025
 c2: 3.552713678800501e-15 x5 <= 3.552713678800501e-15
Bounds
 1 <= x1 <= 2
 0 <= x5 <= 1
 0 <= r <= 2
Binaries
 x5
Generals
 x1
End
)";

TEST(TinyRowStartSearch, ARowOfEntriesBelowAnyStepNeverFixesABinary) {
    const std::string file = testing::TempDir() + "tiny_row_start_search.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        int presolve, threads;
        bool start;
    } cases[] = {
        {"start, presolve off, 1 thread", 0, 1, true},
        {"start, presolve off, 3 threads", 0, 3, true},
        {"start, presolve on, 1 thread", 1, 1, true},
        {"no start, presolve off, 1 thread", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMgetnumcols(env, lp), 3);
        if (c.start) {
            const int beg = 0, effort = ZLM_MIPSTART_AUTO;
            const int ind[] = {0, 1};
            const double val[] = {2, 0};
            ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 2, &beg, ind, val, &effort, nullptr), 0);
        }
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        std::vector<double> x(3, 0.0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 2), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = x[0], x5 = x[1], r = x[2], tol = 1e-6;
        EXPECT_NEAR(z, 18.5, 1e-6);
        EXPECT_NEAR(6 * x1 - 3.999999999999986 * x5 + 3 * r + 7.999999999999986, z, 1e-6);
        EXPECT_NEAR(x1, std::round(x1), 1e-6);
        EXPECT_NEAR(x5, std::round(x5), 1e-6);
        EXPECT_GE(x1, 1 - tol);
        EXPECT_LE(x1, 2 + tol);
        EXPECT_GE(r, -tol);
        EXPECT_LE(r, 2 + tol);
        EXPECT_LE(-8 * x1 + 7.999999999999972 * x5 - 4 * r, -14 + tol);
    }
    std::remove(file.c_str());
}

}  // namespace
