// Nodes of another search loaded into the search a problem keeps after its
// tree emptied: the node is searched as a node of that search (its count
// goes on, no new root), the answer is the better of the kept incumbent and
// a fresh solve of the node alone, and bounds the kept presolve contradicts
// prune the node without a search.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "api/query_open.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_results.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string model_path(const char* name) { return std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz"; }

struct solved {
    int status = -1;
    double objective = NAN;
    std::vector<double> x;
    long long nodes = 0;
};

class KeptSearchLoad : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
    void TearDown() override {
        for (ZLMLPptr* p : {&lp_, &fresh_})
            if (*p != nullptr) ZLMfreeprob(env_, p);
        ZLMcloseZELMO(&env_);
    }
    bool read(const char* name, ZLMLPptr* lp) {
        if (access(model_path(name).c_str(), R_OK) != 0) return false;
        int st = 0;
        *lp = ZLMcreateprob(env_, &st, name);
        return *lp != nullptr && ZLMreadcopyprob(env_, *lp, model_path(name).c_str(), nullptr) == 0;
    }
    solved solve(ZLMLPptr lp) {
        solved s;
        if (ZLMmipopt(env_, lp) != 0) return s;
        s.status = ZLMgetstat(env_, lp);
        s.nodes = ZLMgetnodecnt(env_, lp);
        if (ZLMgetobjval(env_, lp, &s.objective) == 0) {
            s.x.resize(static_cast<std::size_t>(ZLMgetnumcols(env_, lp)));
            ZLMgetx(env_, lp, s.x.data(), 0, static_cast<int>(s.x.size()) - 1);
        }
        return s;
    }
    // The first binary at 1 in a solution (-1 when none): fixing it at 0
    // cuts off the solution, at 1 keeps it.
    int first_binary_at_one(ZLMLPptr lp, const solved& s) {
        std::vector<char> ctype(s.x.size());
        if (ctype.empty() || ZLMgetctype(env_, lp, ctype.data(), 0, static_cast<int>(ctype.size()) - 1) != 0) return -1;
        for (std::size_t k = 0; k < ctype.size(); ++k)
            if (ctype[k] == 'B' && s.x[k] > 0.5) return static_cast<int>(k);
        return -1;
    }
    int load(ZLMLPptr lp, const std::vector<int>& ind, const std::string& lu, const std::vector<double>& bd,
             int* outcome, int drop_open = 0, double bound = -1e20) {
        zlmenv* e = api_resolve(env_);
        zlmlp* base = nullptr;
        if (int st = api_open_query(e, lp, &base); st != 0) return st;
        return mip_load_node(e, base, static_cast<int>(ind.size()), ind.data(), lu.data(), bd.data(), bound,
                             drop_open, outcome);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    ZLMLPptr fresh_ = nullptr;
};

// The kept search of the whole model takes a node that leaves out its
// optimum (a binary at the other side) and one that holds it; each goes
// on as a node of the kept search and ends where the better of the kept
// incumbent and a fresh solve of the node alone is, checked against the
// model read anew.
TEST_F(KeptSearchLoad, ALoadedNodeEndsWhereAFreshSolveOfItDoes) {
    for (const char* name : {"p0033", "lseu", "stein27"}) {
        SCOPED_TRACE(name);
        for (ZLMLPptr* p : {&lp_, &fresh_})
            if (*p != nullptr) ZLMfreeprob(env_, p);
        if (!read(name, &lp_) || !read(name, &fresh_)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const solved whole = solve(lp_);
        ASSERT_EQ(whole.status, ZLMMIP_OPTIMAL);
        const int j = first_binary_at_one(lp_, whole);
        ASSERT_GE(j, 0);
        for (double side : {0.0, 1.0}) {
            SCOPED_TRACE(side);
            const std::vector<int> ind{j};
            const std::vector<double> bd{side};
            ASSERT_EQ(ZLMchgbds(env_, fresh_, 1, ind.data(), "B", bd.data()), 0);
            const solved alone = solve(fresh_);
            ASSERT_TRUE(alone.status == ZLMMIP_OPTIMAL || alone.status == ZLMMIP_INFEASIBLE);
            int outcome = -1;
            ASSERT_EQ(load(lp_, ind, "B", bd, &outcome), 0);
            if (outcome == kLoadNodePruned) {
                // The kept search's bounds (with what its incumbent fixes)
                // leave nothing better in the node: a fresh solve agrees.
                EXPECT_TRUE(alone.status == ZLMMIP_INFEASIBLE || alone.objective >= whole.objective - 1e-6);
                continue;
            }
            ASSERT_EQ(outcome, kLoadNodeLoaded);
            const long long before = ZLMgetnodecnt(env_, lp_);
            const solved after = solve(lp_);
            EXPECT_EQ(after.status, ZLMMIP_OPTIMAL);
            EXPECT_GT(after.nodes, before) << "the node was searched in the kept search";
            const double expect = alone.status == ZLMMIP_OPTIMAL ? std::fmin(alone.objective, whole.objective)
                                                                  : whole.objective;
            EXPECT_NEAR(after.objective, expect, 1e-6 * (1 + std::fabs(expect)));
            const auto answer = miptest::mip_check_answer_file(model_path(name), after.x, expect);
            EXPECT_TRUE(answer.ok) << answer.fault;
        }
    }
}

// A search of the whole model stopped after its root (node limit 1, as a
// distributed worker builds one) takes up a node of another search's tree
// with its own open nodes dropped: it searches that node alone, as a node
// of its own (no second root), and ends where a fresh solve of the node
// does, with a node count of the same order rather than the whole tree's.
// Without the drop the same search refuses the node it holds apart.
TEST_F(KeptSearchLoad, ARootOnlySearchTakesUpANodeWithItsOwnNodesDropped) {
    struct node_case {
        const char* model;
        int side;  // the binary of the optimum fixed at 0 or 1
    };
    for (const node_case c : {node_case{"p0033", 0}, node_case{"p0033", 1}, node_case{"lseu", 0},
                              node_case{"lseu", 1}, node_case{"stein27", 0}, node_case{"bell5", 1}}) {
        SCOPED_TRACE(std::string(c.model) + " side " + std::to_string(c.side));
        for (ZLMLPptr* p : {&lp_, &fresh_})
            if (*p != nullptr) ZLMfreeprob(env_, p);
        if (!read(c.model, &lp_) || !read(c.model, &fresh_)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const solved whole = solve(fresh_);
        ASSERT_TRUE(whole.status == ZLMMIP_OPTIMAL || whole.status == ZLMMIP_OPTIMAL_TOL) << whole.status;
        std::vector<char> ctype(whole.x.size());
        ASSERT_EQ(ZLMgetctype(env_, fresh_, ctype.data(), 0, static_cast<int>(ctype.size()) - 1), 0);
        int j = -1;
        for (std::size_t k = 0; k < ctype.size() && j < 0; ++k)
            if ((ctype[k] == 'B' || ctype[k] == 'I') && whole.x[k] > 0.5 && whole.x[k] < 1.5) j = static_cast<int>(k);
        ASSERT_GE(j, 0);
        const std::vector<int> ind{j};
        const std::vector<double> bd{static_cast<double>(c.side)};
        ASSERT_EQ(ZLMchgbds(env_, fresh_, 1, ind.data(), "B", bd.data()), 0);
        const solved alone = solve(fresh_);
        ASSERT_TRUE(alone.status == ZLMMIP_OPTIMAL || alone.status == ZLMMIP_OPTIMAL_TOL ||
                    alone.status == ZLMMIP_INFEASIBLE);

        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 1), 0);
        const solved root = solve(lp_);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
        if (root.status == ZLMMIP_OPTIMAL) continue;  // settled at the root: no tree to take a node into
        ASSERT_TRUE(root.status == ZLMMIP_NODE_LIM_FEAS || root.status == ZLMMIP_NODE_LIM_INFEAS) << root.status;
        int outcome = -1;
        if (ZLMgetnodeleftcnt(env_, lp_) > 0) {
            ASSERT_EQ(load(lp_, ind, "B", bd, &outcome, 0), 0);
            EXPECT_EQ(outcome, kLoadNodeRefused) << "the search's own nodes stay unless dropped";
        }
        ASSERT_EQ(load(lp_, ind, "B", bd, &outcome, 1), 0);
        if (outcome == kLoadNodePruned) {
            // The root's fixings by its incumbent leave nothing better there.
            EXPECT_TRUE(alone.status == ZLMMIP_INFEASIBLE ||
                        (root.status == ZLMMIP_NODE_LIM_FEAS && alone.objective >= root.objective - 1e-6));
            continue;
        }
        ASSERT_EQ(outcome, kLoadNodeLoaded);
        EXPECT_GT(ZLMgetnodeleftcnt(env_, lp_), 0) << "the loaded node is open";
        const long long before = ZLMgetnodecnt(env_, lp_);
        const solved after = solve(lp_);
        const long long searched = after.nodes - before;
        if (alone.status == ZLMMIP_INFEASIBLE) {
            // Only an incumbent the root found outside the node remains.
            EXPECT_TRUE(after.status == ZLMMIP_INFEASIBLE || after.status == ZLMMIP_OPTIMAL) << after.status;
        } else {
            ASSERT_TRUE(after.status == ZLMMIP_OPTIMAL || after.status == ZLMMIP_OPTIMAL_TOL) << after.status;
            // The root's incumbent may lie outside the node and be better.
            const double gap = after.status == ZLMMIP_OPTIMAL_TOL ? 1e-4 : 1e-6;
            EXPECT_LE(after.objective, alone.objective + gap * (1 + std::fabs(alone.objective)));
            const auto answer = miptest::mip_check_answer_file(model_path(c.model), after.x, after.objective);
            EXPECT_TRUE(answer.ok) << answer.fault;
        }
        std::printf("%s side %d: loaded %lld nodes, fresh %lld, whole %lld\n", c.model, c.side, searched, alone.nodes,
                    whole.nodes);
        EXPECT_LE(searched, 4 * alone.nodes + 20) << "the node alone is searched, not the whole tree again";
    }
}

// Bounds the kept search cannot hold prune the node without a search: one
// beyond a binary's range, and one against the value presolve fixed a
// removed column at. A problem without a kept search refuses every node,
// and malformed lists fail with their codes before anything changes.
TEST_F(KeptSearchLoad, ContradictedBoundsPruneAndMalformedListsFail) {
    if (!read("p0033", &lp_)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int outcome = -1;
    EXPECT_EQ(load(lp_, {0}, "U", {0.0}, &outcome), 0);
    EXPECT_EQ(outcome, kLoadNodeRefused) << "no search kept yet";
    ASSERT_EQ(solve(lp_).status, ZLMMIP_OPTIMAL);
    struct bad {
        const char* what;
        std::vector<int> ind;
        std::string lu;
        std::vector<double> bd;
        int code;
    };
    const bad rows[] = {{"column past the end", {33}, "L", {1.0}, ZLMERR_COL_INDEX_RANGE},
                        {"negative column", {-1}, "L", {1.0}, ZLMERR_COL_INDEX_RANGE},
                        {"unknown side", {0}, "X", {1.0}, ZLMERR_BAD_ARGUMENT},
                        {"value not a number", {0}, "L", {NAN}, ZLMERR_BAD_ARGUMENT}};
    for (const bad& r : rows) {
        SCOPED_TRACE(r.what);
        outcome = -1;
        EXPECT_EQ(load(lp_, r.ind, r.lu, r.bd, &outcome), r.code);
        EXPECT_EQ(outcome, kLoadNodeRefused);
    }
    zlmenv* e = api_resolve(env_);
    zlmlp* base = nullptr;
    ASSERT_EQ(api_open_query(e, lp_, &base), 0);
    EXPECT_EQ(mip_load_node(e, base, 1, nullptr, "L", nullptr, 0.0, 0, &outcome), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(mip_load_node(e, base, 0, nullptr, nullptr, nullptr, 0.0, 0, nullptr), ZLMERR_NULL_POINTER);
    // Beyond a binary's range: crushed onto its column, lower 2 above upper 1.
    std::vector<char> ctype(33);
    ASSERT_EQ(ZLMgetctype(env_, lp_, ctype.data(), 0, 32), 0);
    std::vector<double> fixed_at(33, NAN);
    for (int j = 0; j < 33; ++j) {
        int plen = -1;
        double offset = 0.0;
        std::vector<int> pind(40);
        std::vector<double> pval(40);
        const double one = 1.0;
        if (post_crush_form(e, base, 1, &j, &one, &plen, &offset, pind.data(), pval.data(), 1) == 0 && plen == 0)
            fixed_at[static_cast<std::size_t>(j)] = offset;
    }
    const long long nodes = ZLMgetnodecnt(env_, lp_);
    outcome = -1;
    ASSERT_EQ(load(lp_, {0}, "L", {2.0}, &outcome), 0);
    EXPECT_EQ(outcome, kLoadNodePruned);
    int removed = -1;
    for (int j = 0; j < 33 && removed < 0; ++j)
        if (!std::isnan(fixed_at[static_cast<std::size_t>(j)])) removed = j;
    ASSERT_GE(removed, 0) << "presolve of p0033 removes fixed columns";
    {
        // A removed column fixed at v: a node asking it past v is empty, one
        // that allows v loses the bound and is searched.
        const double v = fixed_at[static_cast<std::size_t>(removed)];
        outcome = -1;
        ASSERT_EQ(load(lp_, {removed}, "L", {v + 1.0}, &outcome), 0);
        EXPECT_EQ(outcome, kLoadNodePruned);
        ASSERT_EQ(load(lp_, {removed}, "B", {v}, &outcome), 0);
        EXPECT_EQ(outcome, kLoadNodeLoaded);
    }
    EXPECT_EQ(ZLMgetnodecnt(env_, lp_), nodes) << "a pruned node is not searched";
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
}

// A node loaded into a search that ended at its optimum, searched for a few
// nodes and stopped at the node limit with part of its subtree open: the
// search's bound is that subtree's, below the incumbent, not the bound the
// last search ended with. Read as the incumbent's, a distributed worker's
// stopped job would count the open subtree as closed and the run would end
// at a worse solution than the model's optimum. The models' searches run on
// presolved copies, whose bound queries the problem answers.
TEST_F(KeptSearchLoad, AStoppedLoadedNodeReportsItsOpenSubtreesBound) {
    for (const char* name : {"stein27", "p0201", "lseu"}) {
        SCOPED_TRACE(name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!read(name, &lp_)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const solved whole = solve(lp_);
        ASSERT_EQ(whole.status, ZLMMIP_OPTIMAL);
        // A binary at 1 in the optimum, fixed at 0: a large region, none of
        // it better than the incumbent.
        const int j = first_binary_at_one(lp_, whole);
        ASSERT_GE(j, 0);
        int outcome = -1;
        ASSERT_EQ(load(lp_, {j}, "B", {0.0}, &outcome, 1), 0);
        if (outcome != kLoadNodeLoaded) continue;
        const long long before = ZLMgetnodecnt(env_, lp_);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, before + 3), 0);
        const solved stopped = solve(lp_);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
        if (stopped.status == ZLMMIP_OPTIMAL) continue;  // closed within the limit
        ASSERT_EQ(stopped.status, ZLMMIP_NODE_LIM_FEAS);
        ASSERT_GT(ZLMgetnodeleftcnt(env_, lp_), 0);
        double bound = 0.0;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
        EXPECT_LT(bound, whole.objective - 1e-6) << "open nodes left, yet the bound says closed";
        // Searched on, the node gives nothing better: the optimum stays.
        const solved after = solve(lp_);
        EXPECT_EQ(after.status, ZLMMIP_OPTIMAL);
        EXPECT_NEAR(after.objective, whole.objective, 1e-6 * (1 + std::fabs(whole.objective)));
    }
}

}  // namespace
}  // namespace zelmo::test
