// Columns whose scale factor shrinks their range below the feasibility
// tolerance. A node relaxation of a random MIP of every kind: x1 and x8
// meet rows of entries near 1e6, so their factors are near 2^-20 and a
// range of 4 is 3.8e-6 in scaled units. Fixing x8 at 0 from the optimum
// where it is basic at 0.22 left it there (0.22 is 2.1e-7 scaled, inside the
// tolerance): a trusted dual run, which concludes without the final check in
// the problem's own units, called that point optimal at -23.11 where the
// relaxation's optimum is -22.5. Every trust level must reach -22.5 with the
// point on its bounds and rows in the problem's own units, as a node
// relaxation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr int kParamTrust = 1017;

// The relaxation of node 3 of random MIPs of every kind, seed 2038 draw 229
// (cuts and heuristics off, three threads), presolved and with its
// piecewise function written out, before x8 is fixed.
constexpr const char* kNode = R"(Minimize
 obj: - x1 + 4 x3 - 2 x4 + 5 x5 - 1000000 x6 + 3 x7 + x8 + 3 x9 + x10 + 16 x12
      - 20 x14 - 12 x15
Subject To
 c1: x1 + 1e-7 x4 - 4 x5 - 1000000 x6 - 2 x7 + 2 x9 + 8 x12 - 10 x14 - 6 x15
     - Rg2  = 0.9999999
 c2: - 2 x1 + 4 x2 + 2 x3 + 1e-7 x4 + x5 - 3000000 x6 - 2 x7 + 3 x8 - x10
      = -1.0000001
 c3: - x10 + 3 x13 + 4 x14 + 6 x15  = 0
 c4: x12 + x13 + x14 + x15  = 1
 c5: 2 x2 + x3 - x19  = 0
Bounds
 0 <= x1 <= 1
-2 <= x2 <= 2
-2 <= x3 <= 2
-2 <= x4 <= 2
-1 <= x5 <= 3
 0 <= x6 <= 0.000002
 0 <= x7 <= 4
 0 <= x8 <= 4
      x9 = 0
 0 <= x10 <= 6
 0 <= x12 <= 1
 0 <= x13 <= 1
 0 <= x14 <= 1
 0 <= x15 <= 1.0000000000000002
 0 <= Rg2 <= 2
-6 <= x19 <= 6
End
)";

constexpr double kBefore = -23.1111117;  // x8 basic at 2/9
constexpr double kAfter = -22.5000008;   // x8 fixed at 0, x1 basic at 0.7

struct Problem {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    Problem() {
        int status = 0;
        env = ZLMopenZELMO(&status);
        lp = ZLMcreateprob(env, &status, "node");
    }
    ~Problem() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;
};

std::string write_text(const char* file, const char* text) {
    const std::string path = std::string(::testing::TempDir()) + file;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// The dual's answer read back in the caller's terms: optimal at want, every
// column within its bounds and every row within its right-hand side by
// 1e-6 in the problem's own units.
void expect_optimum_on_the_model(const Problem& p, double want) {
    int stat = 0;
    double obj = 0.0;
    const int n = ZLMgetnumcols(p.env, p.lp), m = ZLMgetnumrows(p.env, p.lp);
    std::vector<double> x(n), lb(n), ub(n), rhs(m), activity(m, 0.0);
    std::vector<char> sense(m);
    ASSERT_EQ(ZLMsolution(p.env, p.lp, &stat, &obj, x.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(obj, want, 1e-6);
    ASSERT_EQ(ZLMgetlb(p.env, p.lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetub(p.env, p.lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetrhs(p.env, p.lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMgetsense(p.env, p.lp, sense.data(), 0, m - 1), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - 1e-6) << "column " << j;
        EXPECT_LE(x[j], ub[j] + 1e-6) << "column " << j;
        int nzcnt = 0, begin = 0, surplus = 0;
        std::vector<int> ind(m);
        std::vector<double> val(m);
        ASSERT_EQ(ZLMgetcols(p.env, p.lp, &nzcnt, &begin, ind.data(), val.data(), m, &surplus, j, j), 0);
        for (int k = 0; k < nzcnt; ++k) activity[ind[k]] += val[k] * x[j];
    }
    double range = 0.0;
    for (int i = 0; i < m; ++i) {
        if (sense[i] == 'R') {
            ASSERT_EQ(ZLMgetrngval(p.env, p.lp, &range, i, i), 0);
            const double lo = std::min(rhs[i], rhs[i] + range), hi = std::max(rhs[i], rhs[i] + range);
            EXPECT_GE(activity[i], lo - 1e-6) << "row " << i;
            EXPECT_LE(activity[i], hi + 1e-6) << "row " << i;
        } else {
            EXPECT_NEAR(activity[i], rhs[i], 1e-6) << "row " << i;
        }
    }
}

TEST(DualShrunkColumns, AFixingInsideTheScaledToleranceMovesThePoint) {
    const std::string path = write_text("dual_shrunk_columns_node.lp", kNode);
    for (int trust : {0, 1, 2, 3}) {
        SCOPED_TRACE("trust level " + std::to_string(trust));
        Problem p;
        ASSERT_EQ(ZLMsetintparam(p.env, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(p.env, kParamTrust, trust), 0);
        ASSERT_EQ(ZLMreadcopyprob(p.env, p.lp, path.c_str(), "LP"), 0);
        // Solved as the search solves its nodes.
        reinterpret_cast<zlmlp*>(p.lp)->probtype = kProbNodeLp;
        ASSERT_EQ(ZLMdualopt(p.env, p.lp), 0);
        expect_optimum_on_the_model(p, kBefore);
        int x8 = -1;
        ASSERT_EQ(ZLMgetcolindex(p.env, p.lp, "x8", &x8), 0);
        const char lu = 'U';
        const double zero = 0.0;
        ASSERT_EQ(ZLMchgbds(p.env, p.lp, 1, &x8, &lu, &zero), 0);
        ASSERT_EQ(ZLMdualopt(p.env, p.lp), 0);
        // Without reading the basic columns in their own units: -23.11 with
        // x8 still at 0.22 at trust levels 1 to 3.
        expect_optimum_on_the_model(p, kAfter);
        double x = NAN;
        ASSERT_EQ(ZLMgetx(p.env, p.lp, &x, x8, x8), 0);
        EXPECT_NEAR(x, 0.0, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test
