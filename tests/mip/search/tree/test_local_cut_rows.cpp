// Local cuts reach the node relaxation they were found for, and no other.
// A user-cut callback adds at each node a cover valid only in the node's
// box (the free items the LP point uses cannot all be packed beside the
// items the box fixes at 1); the
// next call at the same node sees a point that satisfies it; a node holds
// only rows added at nodes whose box contains its own (with every cut
// family off the node LP has only the model's row and the local rows of the
// node and its ancestors), and a stored node taken up away from the last
// one gets its ancestors' rows back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// max sum v x, sum w x <= 26 over 12 binaries.
// One value off the integers keeps the objective off a coarse grid, which
// would let the first incumbents close the tree the test walks.
const std::vector<double> kValue = {12, 17, 9, 11, 7, 15, 8, 13, 6, 10, 14, 5.001};
const std::vector<double> kWeight = {5, 7, 4, 5, 3, 7, 4, 6, 3, 5, 6, 2};
constexpr double kCapacity = 26;
constexpr int kN = 12;

struct watch {
    std::vector<double> last_lb, last_ub;
    std::vector<int> last_cut;  // free items of the cut added at the last call
    double last_rhs = 0;
    bool added_last = false;
    int added = 0, honoured = 0, ignored = 0, faults = 0;
    int rows_here = 0;   // local rows the test added at the current node
    int base_rows = -1;  // rows of the root's LP at the first call
    int last_node = -1, fresh_nodes = 0, leaked = 0, restored = 0;
    // The box of the node at each cut the test added.
    std::vector<std::vector<double>> cut_lb, cut_ub;
};

int local_cut_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* w = static_cast<watch*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    std::vector<double> x(kN), lb(kN), ub(kN);
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, kN - 1) != 0 ||
        ZLMgetcallbacknodelb(env, cbdata, wherefrom, lb.data(), 0, kN - 1) != 0 ||
        ZLMgetcallbacknodeub(env, cbdata, wherefrom, ub.data(), 0, kN - 1) != 0) {
        ++w->faults;
        return 0;
    }
    ZLMLPptr nodelp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp) != 0) {
        ++w->faults;
        return 0;
    }
    int node = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT, &node) != 0) {
        ++w->faults;
        return 0;
    }
    const int rows = ZLMgetnumrows(env, nodelp);
    if (w->base_rows < 0) w->base_rows = rows;
    const bool same_node = node == w->last_node;
    const bool same_box = same_node && lb == w->last_lb && ub == w->last_ub;
    // The same node and box as the call that added a cut: the LP must hold
    // the cut now.
    if (w->added_last && same_box) {
        double a = 0;
        for (int j : w->last_cut) a += x[j];
        if (a <= w->last_rhs + 1e-6) ++w->honoured;
        else ++w->ignored;
    }
    // A local row holds in the subtree of the node it was added at, whose
    // box contains every box below it: more rows than cuts added at boxes
    // containing this one means some row outlived its subtree.
    int allowed = 0;
    for (std::size_t c = 0; c < w->cut_lb.size(); ++c) {
        bool inside = true;
        for (int j = 0; j < kN && inside; ++j) inside = lb[j] >= w->cut_lb[c][j] && ub[j] <= w->cut_ub[c][j];
        allowed += inside ? 1 : 0;
    }
    if (rows > w->base_rows + allowed) ++w->leaked;
    if (!same_node) {
        // A node that does not lie in the last one's box was taken from the
        // store: rows it holds at its first call came back with it.
        bool inside = !w->last_lb.empty();
        for (int j = 0; j < kN && inside; ++j) inside = lb[j] >= w->last_lb[j] && ub[j] <= w->last_ub[j];
        if (!inside && rows > w->base_rows) ++w->restored;
        w->rows_here = 0;
        ++w->fresh_nodes;
    }
    w->added_last = false;
    w->last_node = node;
    w->last_lb = lb;
    w->last_ub = ub;
    std::vector<int> free;
    for (int j = 0; j < kN; ++j)
        if (lb[j] < ub[j]) free.push_back(j);
    bool fixed_some = false;
    for (int j = 0; j < kN; ++j) fixed_some = fixed_some || lb[j] == ub[j];
    // The root box is the global one, with whatever the root's reduced
    // costs fix for the whole search: a cut there would be global.
    const bool at_root = node == 0;
    double fixed_weight = 0;
    for (int j = 0; j < kN; ++j) fixed_weight += lb[j] * kWeight[j];
    std::vector<int> used;
    double used_weight = 0, a = 0;
    for (int j : free)
        if (x[j] > 1e-6) {
            used.push_back(j);
            used_weight += kWeight[j];
            a += x[j];
        }
    // A cover of the box only: the used items do not fit beside the fixed
    // ones, but they do fit into the empty sack.
    const double rhs = static_cast<double>(used.size()) - 1;
    if (at_root || !fixed_some || used.size() < 2 || used_weight + fixed_weight <= kCapacity || used_weight > kCapacity ||
        a <= rhs + 1e-6)
        return 0;
    const std::vector<double> ones(used.size(), 1.0);
    if (ZLMcutcallbackaddlocal(env, cbdata, wherefrom, static_cast<int>(used.size()), rhs, 'L', used.data(),
                               ones.data()) != 0) {
        ++w->faults;
        return 0;
    }
    ++w->added;
    ++w->rows_here;
    w->cut_lb.push_back(lb);
    w->cut_ub.push_back(ub);
    w->added_last = true;
    w->last_cut = used;
    w->last_rhs = rhs;
    return 0;
}

double knapsack_optimum() {
    double best = 0;
    for (int code = 0; code < (1 << kN); ++code) {
        double wsum = 0, v = 0;
        for (int j = 0; j < kN; ++j)
            if ((code >> j) & 1) wsum += kWeight[j], v += kValue[j];
        if (wsum <= kCapacity) best = std::max(best, v);
    }
    return best;
}

TEST(LocalCutRows, LocalCutsHoldAtTheirNodeAndNowhereElse) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
    const std::vector<double> lo(kN, 0), up(kN, 1);
    ASSERT_EQ(ZLMnewcols(env, lp, kN, kValue.data(), lo.data(), up.data(), std::string(kN, 'B').c_str(), nullptr), 0);
    std::vector<int> ind(kN);
    for (int j = 0; j < kN; ++j) ind[j] = j;
    const int beg = 0;
    const char sense = 'L';
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, kN, &kCapacity, &sense, &beg, ind.data(), kWeight.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    // The automatic cut families would close the knapsack at the root.
    for (const int p : {ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCUTS, ZLM_PARAM_FLOWCOVERS,
                        ZLM_PARAM_MIRCUTS, ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_CLIQUES, ZLM_PARAM_IMPLBD,
                        ZLM_PARAM_FLOWPATHS, ZLM_PARAM_DISJCUTS, ZLM_PARAM_LOCALIMPLBD, ZLM_PARAM_LANDPCUTS})
        ZLMsetintparam(env, p, -1);
    // Reduced-cost tightening shrinks the tree to one dive, and the test
    // needs nodes taken back from the store.
    ZLMsetintparam(env, 2091, 0);
    watch w;
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env, local_cut_cb, &w), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    std::vector<double> x(kN);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, kN - 1), 0);
    const double best = knapsack_optimum();
    EXPECT_NEAR(objective, best, 1e-6);
    const mip_answer a = mip_check_answer(env, lp, x, best);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_EQ(w.faults, 0);
    EXPECT_GT(w.added, 0);
    EXPECT_GT(w.honoured, 0);
    EXPECT_EQ(w.ignored, 0);
    EXPECT_GT(w.fresh_nodes, 2);
    EXPECT_EQ(w.leaked, 0);
    EXPECT_GT(w.restored, 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Disjunction branching on every node makes children whose split is a
// pair of local cuts; the first child's cuts go into the node LP. Once the
// search leaves that child's subtree they must go too: left behind, they
// cut off flugpl's optimum elsewhere in the tree.
TEST(LocalCutRows, DisjunctionChildrenKeepTheirCutsToTheirSubtree) {
    const std::vector<miplib_model> models = miplib_models({"flugpl", "gt2", "egout", "p0282"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "disjunction");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetlongparam(env, 2086, -1);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        EXPECT_NEAR(objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
