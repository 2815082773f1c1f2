// Populate of a problem with a piecewise-linear constraint runs on its
// rewritten copy and restores each solution onto the caller's columns. Each
// of the three assignments x1 = 0, 1, 2 is feasible only at the kink
// x4 = -1 of the piecewise-linear constraint; presolve's tightened bounds
// let the copy find x1 = 0 and 1 at x4 = -0.999998, points 7e-6 off the
// caller's constraint, which the restore left out. A pool without them
// must not be answered as every solution enumerated; repaired on the
// caller's problem, they are kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 3 x1 + 2 x2 + 3 x4 - 4 x5
Subject To
 c1: 4 x1 + 4 x3 - 2 x4 + x5 <= 8
 c2: 2 x1 - 5 x2 - 4 x4 + 5 x5 <= -24
 c3: - 2 x1 + 5 x2 - 4 x4 - 4 x5 >= 29
 c4: 4 x2 - 3 x4 + 3 x5 <= -11
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
-1 <= x3 <= 6
-2 <= x4 <= 2
-20 <= x5 <= 20
Generals
 x1 x2
Pwl
 #0: x5 = x4 -5 (-1, -6) (1, 3) -2
End
)";

// The piecewise-linear function: slope -5 left of (-1, -6), the segment to
// (1, 3), slope -2 right of it.
double pwl(double t) {
    if (t <= -1) return -6 - 5 * (t + 1);
    if (t <= 1) return -6 + 4.5 * (t + 1);
    return 3 - 2 * (t - 1);
}

TEST(PopulateRestoreLost, APoolShortOfAssignmentsIsNotCalledComplete) {
    const std::string file = testing::TempDir() + "populate_restore_lost.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, 4);
    ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, 1000);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "pwl");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    std::remove(file.c_str());
    ASSERT_EQ(ZLMpopulate(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    const int n = ZLMgetnumcols(env, lp);
    ASSERT_EQ(n, 5);
    std::vector<std::string> names;
    for (int j = 0; j < n; ++j) {
        char buf[16];
        char* p = nullptr;
        int surplus = 0;
        ASSERT_EQ(ZLMgetcolname(env, lp, &p, buf, sizeof buf, &surplus, j, j), 0);
        names.emplace_back(p);
    }
    auto at = [&](const std::vector<double>& x, const char* nm) {
        for (int j = 0; j < n; ++j)
            if (names[static_cast<std::size_t>(j)] == nm) return x[static_cast<std::size_t>(j)];
        ADD_FAILURE() << "no column " << nm;
        return 0.0;
    };
    // Every pool solution holds the model, the piecewise-linear constraint
    // included; its x1 values are the assignments found.
    std::set<long> assignments;
    const int count = ZLMgetsolnpoolnumsolns(env, lp);
    for (int k = 0; k < count; ++k) {
        std::vector<double> x(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetsolnpoolx(env, lp, k, x.data(), 0, n - 1), 0);
        const double x1 = at(x, "x1"), x2 = at(x, "x2"), x3 = at(x, "x3"), x4 = at(x, "x4"), x5 = at(x, "x5");
        EXPECT_LE(4 * x1 + 4 * x3 - 2 * x4 + x5, 8 + 1e-6);
        EXPECT_LE(2 * x1 - 5 * x2 - 4 * x4 + 5 * x5, -24 + 1e-6);
        EXPECT_GE(-2 * x1 + 5 * x2 - 4 * x4 - 4 * x5, 29 - 1e-6);
        EXPECT_LE(4 * x2 - 3 * x4 + 3 * x5, -11 + 1e-6);
        EXPECT_NEAR(x5, pwl(x4), 1e-6);
        EXPECT_NEAR(x1, std::round(x1), 1e-6);
        assignments.insert(std::lround(x1));
    }
    EXPECT_GE(assignments.size(), 1u);
    // By enumeration three assignments admit a solution: a pool that holds
    // fewer is no enumeration of them all.
    if (stat == ZLMMIP_OPTIMAL_POPULATED || stat == ZLMMIP_OPTIMAL_POPULATED_TOL)
        EXPECT_EQ(assignments.size(), 3u) << "status " << stat;
    else
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_FEASIBLE) << stat;
    // The points 7e-6 off the constraint are repaired on the caller's
    // problem, the constraint held as the row of the piece their argument
    // lies on, with their discrete values fixed: each reaches the kink, and
    // the pool holds every assignment.
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL_POPULATED || stat == ZLMMIP_OPTIMAL_POPULATED_TOL) << stat;
    EXPECT_EQ(assignments.size(), 3u);
    // The optimum, 17 at x1 = 2, stays the incumbent.
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 17.0, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
