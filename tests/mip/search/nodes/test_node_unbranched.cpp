// A node whose violations no branching rule divides is not closed. Shrunk
// from a random draw: with the fixed column of entries 4e6 the scaling
// leaves the SOS2 members' bounds near 1e-6, and the dual re-solve of the
// child that fixes a member at zero can hand back the parent's point, the
// member still at its old value. The set split passes over members fixed at
// zero, the infeasibility count does not: the node had a violation and no
// children, and was dropped with the optimum (-25) inside it; -22.125 was
// then proved optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Columns in file order: x1 .. x14, then r, then z.
constexpr const char* kModel = R"(Minimize
 obj: - x1 - 4 x2 - 2 x3 - x4 - 5 x5 + 3 x6 + 2000000 x7 - 2 x8 - 3 x9 - x10
      - 3 x11 + 5 x12 - 2 x13 - 2 x14
Subject To
 c1: - 2 x2 - 4000000 x7 - x8 - x9 - 4 x10 - x11 + 3 x12 - x14 >= 7
 c2: 2 x1 - 3 x2 - 4 x5 - 2 x6 - 2000000 x7 - 4 x8 + 3 x10 - 4 x12 + 3 x13
     + 4 x14 - r = -8.5
 lo: x14 - z >= 0
 up: x14 - 5 z <= 0
Bounds
 x1 = 1
 x2 = -2
 x3 = 1
 x4 = -1
-2 <= x5 <= 5
 x6 = -2
 x7 = 0
 0 <= x8 <= 1
 x9 = 0
 0 <= x10 <= 5
 0 <= x11 <= 4
 0 <= x12 <= 2
 0 <= x13 <= 2
 0 <= x14 <= 5
 0 <= r <= 3
Binaries
 x1 x3 x8 x9 z
Generals
 x2 x4
SOS
 s1: S2 :: x10 : 1 x11 : 2 x12 : 3 x13 : 4
End
)";

struct setting {
    const char* what;
    int presolve, cut_passes, heur_freq;
};

// The point against the model itself: rows, bounds, integrality and the
// set (at most two members nonzero, and adjacent).
void expect_feasible(const std::vector<double>& x) {
    const double tol = 1e-6;
    auto at = [&](int k) { return x[static_cast<std::size_t>(k - 1)]; };
    const double r = x[14], z = x[15];
    EXPECT_GE(-2 * at(2) - 4e6 * at(7) - at(8) - at(9) - 4 * at(10) - at(11) + 3 * at(12) - at(14), 7 - tol);
    EXPECT_NEAR(2 * at(1) - 3 * at(2) - 4 * at(5) - 2 * at(6) - 2e6 * at(7) - 4 * at(8) + 3 * at(10) -
                    4 * at(12) + 3 * at(13) + 4 * at(14) - r,
                -8.5, tol);
    EXPECT_GE(at(14) - z, -tol);
    EXPECT_LE(at(14) - 5 * z, tol);
    EXPECT_NEAR(z, std::round(z), tol);
    EXPECT_NEAR(at(8), std::round(at(8)), tol);
    int first = -1, last = -1, nonzero = 0;
    for (int k = 10; k <= 13; ++k)
        if (std::fabs(at(k)) > tol) {
            if (first < 0) first = k;
            last = k;
            ++nonzero;
        }
    EXPECT_LE(nonzero, 2);
    if (nonzero == 2) {
        EXPECT_EQ(last, first + 1);
    }
}

TEST(NodeUnbranched, ViolatedNodeWithoutChildrenKeepsTheOptimum) {
    const std::string path = ::testing::TempDir() + "node_unbranched.lp";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    const setting settings[] = {
        {"defaults", 1, 0, 0},
        {"presolve off", 0, 0, 0},
        {"presolve, cuts and heuristics off", 0, -1, -1},
    };
    for (const setting& s : settings) {
        SCOPED_TRACE(s.what);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, s.presolve);
        ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, s.cut_passes);
        ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, s.heur_freq);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "unbranched");
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMgetnumcols(env, lp), 16);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        // Known optimum: x5 = 5, x8 = 1, x12 = x13 = x14 = 2, z = 1, r = 2.5.
        EXPECT_NEAR(obj, -25.0, 1e-6);
        std::vector<double> x(16);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 15), 0);
        expect_feasible(x);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace
