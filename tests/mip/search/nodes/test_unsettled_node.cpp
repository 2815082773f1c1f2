// A node that nothing divides and nothing settles leaves the tree with its
// bound kept: the search goes on, and the node counts against the end's
// claim unless the incumbent closes it. Before, meeting such a node ended
// the search unsolved (109) with whatever incumbent it had, though the
// rest of the tree held the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// A MIQCP whose leaf x1 = 1, x2 = -2, x3 = 1, x7 = 0, x8 = 0 has a
// relaxation point 2e-6 off q1 (x6, 2e-6 wide under entries of 3e6 and
// 4e6, cannot make it up) at -15.249999; the optimum -15.25 lies at
// x = (0, -2, 0, 4.00000067, 2.75000033, 0, 1, 0). A depth-first search,
// and a parallel one, meet the leaf before the optimum.
int build_leaf_model(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {0, 4, -1, 0, -3, 5e6, 1, 1};
    const double lb[] = {0, -2, 0, -1, -1, 0, 0, 0};
    const double ub[] = {1, 1, 3, 4, 6, 2e-6, 1, 1};
    char names[8][3] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8"};
    char* name_ptrs[8];
    for (int j = 0; j < 8; ++j) name_ptrs[j] = names[j];
    if (int rc = ZLMnewcols(env, lp, 8, obj, lb, ub, "BIICCCBB", name_ptrs); rc != 0) return rc;
    const int beg = 0;
    {
        const int ind[] = {0, 2, 4, 5, 6};
        const double val[] = {1, -3, 2, -3e6, -3};
        const double rhs = 2.5000000000000004;
        const char sense = 'L';
        if (int rc = ZLMaddrows(env, lp, 0, 1, 5, &rhs, &sense, &beg, ind, val, nullptr, nullptr); rc != 0)
            return rc;
    }
    {
        const int ind[] = {0, 3, 4, 5, 6};
        const double val[] = {-2, 2, -4, -4e6, -3};
        const double rhs = -6;
        const char sense = 'E';
        if (int rc = ZLMaddrows(env, lp, 0, 1, 5, &rhs, &sense, &beg, ind, val, nullptr, nullptr); rc != 0)
            return rc;
    }
    {
        const int lin[] = {5, 6};
        const double lval[] = {-2, -1};
        const int qi[] = {2, 6, 6}, qj[] = {2, 2, 6};
        const double qv[] = {2, -1, 2};
        if (int rc = ZLMaddqconstr(env, lp, 2, 3, 1.999998, 'L', lin, lval, qi, qj, qv, nullptr); rc != 0) return rc;
    }
    {
        const int ind[] = {1, 2, 4, 5};
        const double val[] = {-2, -2, -3, 1};
        if (int rc = ZLMaddindconstr(env, lp, 6, 1, 4, -4.249999, 'E', ind, val, nullptr); rc != 0) return rc;
    }
    const int ind[] = {5, 6};
    const double val[] = {-1, -4};
    return ZLMaddindconstr(env, lp, 7, 0, 2, -2.000001, 'G', ind, val, nullptr);
}

struct run_result {
    int rc = -1, stat = 0;
    double objective = 0;
    std::vector<double> x;
};

run_result solve_leaf_model(int threads, bool depth_first) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "leaf");
    r.rc = build_leaf_model(env, lp);
    if (r.rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        if (depth_first) {
            ZLMsetintparam(env, ZLM_PARAM_PRESLVND, 2);
            ZLMsetintparam(env, ZLM_PARAM_NODESEL, 0);
        }
        r.rc = ZLMmipopt(env, lp);
    }
    if (r.rc == 0) {
        r.stat = ZLMgetstat(env, lp);
        r.x.assign(8, 0.0);
        if (ZLMgetobjval(env, lp, &r.objective) != 0 || ZLMgetx(env, lp, r.x.data(), 0, 7) != 0) r.x.clear();
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

// The point on the model itself.
void check_point(const std::vector<double>& x, double objective) {
    ASSERT_EQ(x.size(), 8u);
    const double t = 1e-6;
    const double lo[] = {0, -2, 0, -1, -1, 0, 0, 0}, hi[] = {1, 1, 3, 4, 6, 2e-6, 1, 1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_GE(x[k], lo[k] - t) << k;
        EXPECT_LE(x[k], hi[k] + t) << k;
    }
    for (int k : {0, 1, 2, 6, 7}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << k;
    EXPECT_LE(x[0] - 3 * x[2] + 2 * x[4] - 3e6 * x[5] - 3 * x[6], 2.5 + t);
    EXPECT_NEAR(-2 * x[0] + 2 * x[3] - 4 * x[4] - 4e6 * x[5] - 3 * x[6], -6, t);
    EXPECT_LE(-2 * x[5] - x[6] + 2 * x[2] * x[2] - x[6] * x[2] + 2 * x[6] * x[6], 1.999998 + t);
    if (x[6] < 0.5) {
        EXPECT_NEAR(-2 * x[1] - 2 * x[2] - 3 * x[4] + x[5], -4.249999, t);
    }
    if (x[7] > 0.5) {
        EXPECT_GE(-x[5] - 4 * x[6], -2.000001 - t);
    }
    EXPECT_NEAR(4 * x[1] - x[2] - 3 * x[4] + 5e6 * x[5] + x[6] + x[7], objective, 1e-6);
}

TEST(UnsettledNode, SearchGoesOnPastTheLeafToTheOptimum) {
    struct {
        int threads;
        bool depth_first;
    } const cases[] = {{1, true}, {3, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + (c.depth_first ? ", depth-first" : ""));
        const run_result r = solve_leaf_model(c.threads, c.depth_first);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, -15.25, 1e-5);
        check_point(r.x, r.objective);
    }
}

// Started at its optimum -18, the search meets a node, every integer
// fixed, whose relaxation bound lies 6.3e-8 below it: the relaxation holds
// the cones only within its tolerance, which no settle turns into a point.
// Asked for gaps of 1e-9, the search once ended unsolved there, its bound
// taking the node in. The node's outer LP, solved once more at a
// feasibility tolerance of 1e-9, reaches the cutoff: no point of the node
// beats the start beyond what that tolerance allows, and the search proves
// the optimum with a bound that holds it, no claim beyond what it proved.
constexpr const char* kBoundBelowStart = R"(Minimize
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

TEST(UnsettledNode, ALeafOnlyTheTolerancesHoldBelowTheStartIsClosedAtTheTightTolerance) {
    const std::string path = ::testing::TempDir() + "unsettled_bound_below.lp";
    if (std::FILE* f = std::fopen(path.c_str(), "w"); f != nullptr) {
        std::fputs(kBoundBelowStart, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "below");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    const double start[] = {-2, -1, 1.5, 0, 0, 1, 2};
    std::vector<int> ind;
    for (int k = 1; k <= 7; ++k) {
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, ("x" + std::to_string(k)).c_str(), &j), 0);
        ind.push_back(j);
    }
    const int beg = 0, effort = ZLM_MIPSTART_AUTO;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 7, &beg, ind.data(), start, &effort, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    double objective = 0, bound = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
    EXPECT_NEAR(objective, -18, 1e-6);
    // The optimum, its bound within the gap of it and never above it.
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    EXPECT_LE(bound, objective + 1e-9);
    EXPECT_GE(bound, objective - 1e-9 * 18 - 1e-9);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
