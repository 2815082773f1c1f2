// Nodes that nothing divides, every integer column fixed and the point
// refused: the node's fixed problem, solved afresh unscaled under the
// incumbent's cutoff, closes the node when it holds nothing below it.
// Before, such nodes ended the search unsolved (109) on the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// With x1 = -2, x2 = 1, x3 = 1, x4 = 0 the relaxation reaches x5 = 4.5,
// x6 = x7 = 0 at -16; that point misses q1 by 3e-6 (x6, with its 3e6 entry
// and its 2e-6 width, cannot make up the difference), so the assignment
// holds no point. The optimum is -15.
constexpr const char* kTinyColumn = R"(Minimize
 obj: x1 - x2 - 4 x3 - 2 x5 + 5000000 x6 - x7
Subject To
 c1: - 0.4 x5 - 100000 x6 <= -0.9
 c2: - 4 x2 - 3 x3 - 4 x4 + 4 x5 + 3000000 x6 + x7  = 11
 q1: 4 x2 + x3 - 3 x4 - 4 x5 - 3 x6 + 4 x7 + [ 2 x1 ^2 + x4 * x1 + 3 x4 ^2 ]
     <= -5.0000029999999995
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 3
-2 <= x3 <= 1
-1 <= x4 <= 2
 0 <= x5 <= 5
 0 <= x6 <= 0.000002
 3 <= x7 <= 6
Generals
 x1 x2 x3 x4
Semi-Continuous
 x7
End
)";

// Started at its optimum -18, the search meets a node whose bound, every
// integer fixed, lies 6.3e-8 below it (x3 past its 1.5 by the feasibility
// tolerance's effect on c2); the gaps at 1e-9 do not close it.
constexpr const char* kRoundingBelow = R"(Minimize
 obj: x2 - 4 x3 + 2000000 x4 + 0 x5 - 5 x6 - 4 x7 + [ 4 x2 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: - 2 x2 + 4 x3 + 2 x7 <= 12
 c3: 4 x3 + 1e-7 x4 <= 11.0000000000004
 q1: 2 x1 - 2 x3 - x4 - 2 x7 + [ 2 x2 ^2 - x5 * x2 + 2 x5 ^2 ]
     <= -0.000004000000000115023
 i1: x5 = 1 -> 2 x2  = -2
 i2: x6 = 0 -> - 3 x1 - x2 - 2 x4 >= 0.9999920000000002
Bounds
      x1 Free
-3 <= x2 <= -1
-2 <= x3 <= 6
 0 <= x4 <= 0.000004
 0 <= x5 <= 1
 0 <= x6 <= 1
 1 <= x7 <= 2
 0 <= Rgc1 <= 4
Binaries
 x5 x6
Generals
 x1 x2 x7
Semi-Continuous
 x7
End
)";

struct fixed_case {
    const char* name;
    const char* model;
    double optimum;
    std::vector<double> start;  // empty: none
};

std::vector<double> column_values(ZLMENVptr env, ZLMLPptr lp, int n) {
    std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    EXPECT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::string name = "x" + std::to_string(k + 1);
        int j = -1;
        EXPECT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
        if (j >= 0) x[static_cast<std::size_t>(k)] = all[static_cast<std::size_t>(j)];
    }
    return x;
}

// The first model's point on its own rows, bounds and integrality.
void check_tiny_column(const std::vector<double>& x, double z) {
    const double t = 1e-6;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5);
    const double lo[] = {-2, 0, -2, -1, 0, 0}, hi[] = {1, 3, 1, 2, 5, 2e-6};
    for (int k = 0; k < 6; ++k) {
        EXPECT_GE(x[k], lo[k] - t);
        EXPECT_LE(x[k], hi[k] + t);
    }
    EXPECT_TRUE(std::fabs(x[6]) <= t || (x[6] >= 3 - t && x[6] <= 6 + t)) << x[6];
    EXPECT_LE(-0.4 * x[4] - 1e5 * x[5], -0.9 + t);
    EXPECT_NEAR(-4 * x[1] - 3 * x[2] - 4 * x[3] + 4 * x[4] + 3e6 * x[5] + x[6], 11, t);
    EXPECT_LE(4 * x[1] + x[2] - 3 * x[3] - 4 * x[4] - 3 * x[5] + 4 * x[6] + 2 * x[0] * x[0] + x[3] * x[0] +
                  3 * x[3] * x[3],
              -5.0000029999999995 + t);
    EXPECT_NEAR(x[0] - x[1] - 4 * x[2] - 2 * x[4] + 5e6 * x[5] - x[6], z, 1e-6 * std::max(1.0, std::fabs(z)));
}

TEST(NodeWithoutPointFixed, AFixedNodeWithoutAPointIsProvedEmpty) {
    const std::vector<fixed_case> cases = {
        {"tiny column", kTinyColumn, -15.0, {}},
        {"rounding below, started", kRoundingBelow, -18.0, {-2, -1, 1.5, 0, 0, 1, 2, 0}},
    };
    const std::string file = testing::TempDir() + "node_without_point_fixed.lp";
    for (const fixed_case& c : cases) {
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(c.model, f);
            std::fclose(f);
        }
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
            ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "fixed");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
            if (!c.start.empty()) {
                std::vector<int> ind;
                std::vector<double> val;
                const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "Rgc1"};
                for (std::size_t k = 0; k < c.start.size(); ++k) {
                    int j = -1;
                    ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0);
                    ind.push_back(j), val.push_back(c.start[k]);
                }
                const int beg = 0, effort = ZLM_MIPSTART_AUTO;
                ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(),
                                          &effort, nullptr),
                          0);
            }
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, c.optimum, 1e-6 * std::fabs(c.optimum));
            if (c.model == kTinyColumn) check_tiny_column(column_values(env, lp, 7), z);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
