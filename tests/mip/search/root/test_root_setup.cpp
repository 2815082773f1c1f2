// A search stopped at a limit and called again goes on as the same search:
// the node LP it kept holds each cut once however often it resumes, its
// node counter goes on (the first node of a later call is no root), and it
// ends at the model's optimum.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "api/dispatch.hpp"
#include "api/query_open.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

std::string model_path(const char* name) { return std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz"; }

// A row as a comparable value: sense, right-hand side and its sorted terms.
using row_key = std::tuple<char, double, std::vector<std::pair<int, double>>>;

class ResumedSearch : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool read(const char* name) {
        if (access(model_path(name).c_str(), R_OK) != 0) return false;
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, name);
        return lp_ != nullptr && ZLMreadcopyprob(env_, lp_, model_path(name).c_str(), nullptr) == 0;
    }
    zlmlp* searched() {
        zlmlp* base = nullptr;
        if (api_open_query(api_resolve(env_), lp_, &base) != 0) return nullptr;
        return bc_searched_problem(base);
    }
    // The rows the node LP holds past the searched problem's own, and how
    // many of them repeat an earlier one exactly.
    int repeated_cut_rows(int* cut_rows) {
        *cut_rows = -1;
        zlmlp* p = searched();
        if (p == nullptr || p->copy2 == nullptr) return -1;
        zlmenv* e = api_resolve(env_);
        zlmlp* nlp = p->copy2;
        const int m0 = p->data->nrows, m = nlp->data->nrows, n = nlp->data->ncols;
        *cut_rows = m - m0;
        std::set<row_key> seen;
        int repeated = 0;
        std::vector<int> ind(static_cast<std::size_t>(n) + 1);
        std::vector<double> val(static_cast<std::size_t>(n) + 1);
        for (int i = m0; i < m; ++i) {
            std::int64_t nz = 0, beg = 0, surplus = 0;
            double rhs = 0;
            char sense = 'L';
            if (lp_get_rows(e, nlp, &nz, &beg, ind.data(), val.data(), n + 1, &surplus, i, i) != 0 ||
                lp_get_rhs(e, nlp, &rhs, i, i) != 0 || lp_get_sense(e, nlp, &sense, i, i) != 0)
                return -1;
            std::vector<std::pair<int, double>> terms;
            for (std::int64_t k = 0; k < nz; ++k) terms.emplace_back(ind[static_cast<std::size_t>(k)], val[static_cast<std::size_t>(k)]);
            std::sort(terms.begin(), terms.end());
            if (!seen.insert(row_key{sense, rhs, terms}).second) ++repeated;
        }
        return repeated;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(ResumedSearch, GoesOnAsOneSearchWithEachCutOnceAndEndsAtTheOptimum) {
    struct tcase {
        const char* model;
        double optimum;
        long long step;  // nodes per call
    };
    const tcase cases[] = {{"stein27", 18.0, 40}, {"p0201", 7615.0, 5}, {"lseu", 1120.0, 30}};
    int ran = 0;
    for (const tcase& t : cases) {
        SCOPED_TRACE(t.model);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!read(t.model)) continue;
        ++ran;
        long long limit = t.step;
        int calls = 0, status = 0, resumed_with_cuts = 0;
        for (; calls < 8; ++calls, limit += t.step) {
            ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, limit), 0);
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            status = ZLMgetstat(env_, lp_);
            if (status != ZLMMIP_NODE_LIM_FEAS && status != ZLMMIP_NODE_LIM_INFEAS) break;
            int cut_rows = 0;
            EXPECT_EQ(repeated_cut_rows(&cut_rows), 0) << "after call " << calls + 1 << " with " << cut_rows
                                                       << " cut rows";
            if (calls > 0 && cut_rows > 0) ++resumed_with_cuts;
            // One thread counts one node per node: the counter spans the
            // calls, as the node count does.
            const zlmlp* p = searched();
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mip->controls, nullptr);
            EXPECT_GE(p->mip->controls->node_counter, ZLMgetnodecnt(env_, lp_) - 1) << "after call " << calls + 1;
        }
        EXPECT_GT(calls, 1) << "the search never resumed";
        EXPECT_GT(resumed_with_cuts, 0) << "no resumed call held cut rows";
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        status = ZLMgetstat(env_, lp_);
        ASSERT_TRUE(status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL) << status;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const mip_answer a = mip_check_answer(env_, lp_, x, t.optimum);
        EXPECT_TRUE(a.ok) << a.fault;
    }
    if (ran == 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

// The node LP a search solves its relaxations on is linked to that search,
// on its first call and on every resumed one, so the LP optimizers take it
// for a node relaxation; the link names no solve state, which a resumed
// search makes anew while it keeps the node LP.
TEST_F(ResumedSearch, NodeLpCarriesItsLinkToTheSearch) {
    if (!read("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (long long limit : {3LL, 6LL}) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, limit), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int status = ZLMgetstat(env_, lp_);
        ASSERT_TRUE(status == ZLMMIP_NODE_LIM_FEAS || status == ZLMMIP_NODE_LIM_INFEAS) << status;
        const zlmlp* p = searched();
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->copy2, nullptr);
        const mip_node_link* link = p->copy2->node_link;
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->link, nullptr);
        EXPECT_EQ(link->ctype, p->data->ctype);
        EXPECT_EQ(link->word, p->copy2->data->ncols);
    }
}

}  // namespace
}  // namespace zelmo::miptest
