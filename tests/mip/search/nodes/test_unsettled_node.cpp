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

// A node whose relaxation nothing settles, left open to the end. The
// solve callback answers for the node LPs of every node that still holds
// the optimum's assignment (but the root's first) without solving them:
// such a node has no point and no proof, so it is divided as one without a
// usable point, and its leaf, every integer fixed, leaves the tree
// unsettled with the bound it came with (its LP never gave another: the
// root relaxation's). The search closes the rest of the tree on the
// second-best point, -30; the leaf holds -31, so the end claims nothing
// (109) and the bound it reports is the kept leaf's, the root's -31.93,
// not the incumbent. (On one and two threads the root's second solve, or
// the first node's, is answered for too, and reading the point the
// callback never left there ends the solve in error 1217: no claim, but
// not the road held here.)
constexpr int kLeafColumns = 8;
constexpr double kLeafObj[kLeafColumns] = {-12, -11, -10, -9, -8, -7, -6, -5};
constexpr double kLeafRow1[kLeafColumns] = {7, 6, 6, 5, 4, 4, 3, 3};
constexpr double kLeafRow2[kLeafColumns] = {3, 5, 4, 6, 5, 3, 4, 2};
constexpr double kLeafRhs1 = 17.5, kLeafRhs2 = 13.5;

int build_knapsack(ZLMENVptr env, ZLMLPptr lp, bool integer) {
    const double lb[kLeafColumns] = {}, ub[kLeafColumns] = {1, 1, 1, 1, 1, 1, 1, 1};
    if (int rc = ZLMnewcols(env, lp, kLeafColumns, kLeafObj, lb, ub, integer ? "BBBBBBBB" : nullptr, nullptr);
        rc != 0)
        return rc;
    const int beg = 0, ind[kLeafColumns] = {0, 1, 2, 3, 4, 5, 6, 7};
    const char sense = 'L';
    if (int rc = ZLMaddrows(env, lp, 0, 1, kLeafColumns, &kLeafRhs1, &sense, &beg, ind, kLeafRow1, nullptr, nullptr);
        rc != 0)
        return rc;
    return ZLMaddrows(env, lp, 0, 1, kLeafColumns, &kLeafRhs2, &sense, &beg, ind, kLeafRow2, nullptr, nullptr);
}

struct unsolved_nodes {
    std::vector<double> optimum;  // the enumerated optimum's assignment
    int calls = 0, left_unsolved = 0, fixed_leaves = 0;
};

// Leaves every node LP whose bounds hold the optimum's assignment unsolved
// and says it solved it; the root's first solve is left to the search.
int leave_unsolved(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* r = static_cast<unsolved_nodes*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    if (++r->calls == 1) return 0;
    ZLMLPptr node_lp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &node_lp) != 0 || node_lp == nullptr) return 0;
    double lb[kLeafColumns], ub[kLeafColumns];
    if (ZLMgetlb(env, node_lp, lb, 0, kLeafColumns - 1) != 0 || ZLMgetub(env, node_lp, ub, 0, kLeafColumns - 1) != 0)
        return 0;
    bool fixed = true;
    for (int j = 0; j < kLeafColumns; ++j) {
        if (lb[j] > r->optimum[j] || ub[j] < r->optimum[j]) return 0;
        fixed = fixed && lb[j] == ub[j];
    }
    ++r->left_unsolved;
    if (fixed) ++r->fixed_leaves;
    *action = ZLM_CALLBACK_SET;
    return 0;
}

TEST(UnsettledNode, ALeafLeftOpenAtTheEndKeepsItsBoundAndTheSearchClaimsNoOptimum) {
    // The optimum and the second-best value by enumeration.
    double best = 1e30, second = 1e30;
    unsolved_nodes r;
    for (int m = 0; m < (1 << kLeafColumns); ++m) {
        double a = 0, b = 0, v = 0;
        for (int j = 0; j < kLeafColumns; ++j)
            if ((m >> j & 1) != 0) a += kLeafRow1[j], b += kLeafRow2[j], v += kLeafObj[j];
        if (a > kLeafRhs1 || b > kLeafRhs2) continue;
        if (v < best) {
            second = best;
            best = v;
            r.optimum.assign(kLeafColumns, 0.0);
            for (int j = 0; j < kLeafColumns; ++j) r.optimum[j] = m >> j & 1;
        } else if (v < second) {
            second = v;
        }
    }
    ASSERT_EQ(best, -31);
    ASSERT_EQ(second, -30);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    // The root relaxation's optimum, which every node left unsolved inherits.
    double root = 0;
    {
        ZLMLPptr relax = ZLMcreateprob(env, &status, "relax");
        ASSERT_EQ(build_knapsack(env, relax, false), 0);
        ASSERT_EQ(ZLMlpopt(env, relax), 0);
        ASSERT_EQ(ZLMgetobjval(env, relax, &root), 0);
        ZLMfreeprob(env, &relax);
    }
    ASSERT_LT(root, best - 0.5);
    for (const int threads : {3, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        r.calls = r.left_unsolved = r.fixed_leaves = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
        ASSERT_EQ(build_knapsack(env, lp, true), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        ASSERT_EQ(ZLMsetsolvecallbackfunc(env, leave_unsolved, &r), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        ZLMsetsolvecallbackfunc(env, nullptr, nullptr);
        // The optimum's leaf was reached and left open.
        EXPECT_GT(r.fixed_leaves, 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_FAIL_FEAS);
        double objective = 0, bound = 0;
        std::vector<double> x(kLeafColumns);
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, kLeafColumns - 1), 0);
        // The incumbent is the best point outside the open leaf, and it
        // holds the model.
        EXPECT_NEAR(objective, second, 1e-9);
        double a = 0, b = 0, v = 0;
        for (int j = 0; j < kLeafColumns; ++j) {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
            a += kLeafRow1[j] * x[j], b += kLeafRow2[j] * x[j], v += kLeafObj[j] * x[j];
        }
        EXPECT_LE(a, kLeafRhs1 + 1e-6);
        EXPECT_LE(b, kLeafRhs2 + 1e-6);
        EXPECT_NEAR(v, objective, 1e-9);
        // The bound is the kept leaf's, below the optimum it holds.
        EXPECT_NEAR(bound, root, 1e-9);
        EXPECT_LE(bound, best);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

// The same open leaf met by the enumerating searches of populate, which
// keep going past the optimum (its second phase, and intensity 4 from the
// start, with the pruning at the incumbent off). Their treatment of a node
// without a usable point closed the leaf as infeasible: the rest of the
// tree then gave the second-best point, -30, as the optimum with its bound
// there, and the log said nothing. The leaf stays open now: no optimum is
// claimed (109), the bound reported is the leaf's, and the log says a node
// could not be resolved. A plain solve ends the same way and says so too.
TEST(UnsettledNode, EnumeratingSearchesKeepTheOpenLeafAndSaySo) {
    double best = 1e30;
    unsolved_nodes r;
    for (int m = 0; m < (1 << kLeafColumns); ++m) {
        double a = 0, b = 0, v = 0;
        for (int j = 0; j < kLeafColumns; ++j)
            if ((m >> j & 1) != 0) a += kLeafRow1[j], b += kLeafRow2[j], v += kLeafObj[j];
        if (a > kLeafRhs1 || b > kLeafRhs2 || !(v < best)) continue;
        best = v;
        r.optimum.assign(kLeafColumns, 0.0);
        for (int j = 0; j < kLeafColumns; ++j) r.optimum[j] = m >> j & 1;
    }
    ASSERT_EQ(best, -31);
    struct road {
        const char* name;
        bool populate;
        int intensity;
    };
    const road roads[] = {{"optimize", false, 0}, {"populate", true, 0}, {"populate, intensity 4", true, 4}};
    for (const road& rd : roads) {
        for (const int threads : {3, 4}) {
            SCOPED_TRACE(std::string(rd.name) + ", threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_NE(env, nullptr);
            std::string log;
            ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
            ASSERT_EQ(ZLMgetchannels(env, &results, &warning, &error, &logc), 0);
            ASSERT_EQ(ZLMaddfuncdest(env, warning, &log,
                                     [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); }),
                      0);
            r.calls = r.left_unsolved = r.fixed_leaves = 0;
            ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
            ASSERT_EQ(build_knapsack(env, lp, true), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
            ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
            ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, rd.intensity);
            ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, 1000);
            ASSERT_EQ(ZLMsetsolvecallbackfunc(env, leave_unsolved, &r), 0);
            ASSERT_EQ(rd.populate ? ZLMpopulate(env, lp) : ZLMmipopt(env, lp), 0);
            ZLMsetsolvecallbackfunc(env, nullptr, nullptr);
            EXPECT_GT(r.fixed_leaves, 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_EQ(stat, ZLMMIP_FAIL_FEAS);
            double objective = 0, bound = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
            ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
            EXPECT_GT(objective, best + 0.5);
            EXPECT_LE(bound, best);
            EXPECT_NE(log.find("a node could not be resolved"), std::string::npos) << log;
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

}  // namespace
