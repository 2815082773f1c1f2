// The dual norms stored with a basis across a primal run from that basis: a
// run that makes no pivot ends on the basis it started from, whose norms
// still hold and stay stored (the search hands such an optimum to the dual,
// which would otherwise solve for the norm of every row again); a run that
// pivots ends on another basis and stores none.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

class primal_norms_test : public lptest::env_lp_test {
protected:
    int m_ = 0, n_ = 0;

    // afiro, solved by the dual, then solved once more by the dual from its
    // own final statuses copied back (which drops the norms): that run makes
    // no pivot and stores the exact norms it solved for at its start.
    bool load_with_exact_norms() {
        if (ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr) != 0) return false;
        m_ = ZLMgetnumrows(env_, lp_);
        n_ = ZLMgetnumcols(env_, lp_);
        EXPECT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        std::vector<int> cstat(n_), rstat(m_);
        EXPECT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        return true;
    }

    int stored_norms(std::vector<double>* norm, std::vector<int>* head) {
        norm->assign(m_, 0.0);
        head->assign(m_, 0);
        int len = 0;
        const int rc = ZLMgetdnorms(env_, lp_, norm->data(), head->data(), &len);
        if (rc == 0) {
            norm->resize(len);
            head->resize(len);
        }
        return rc;
    }
};

TEST_F(primal_norms_test, RunWithoutPivotKeepsTheNormsOfItsBasis) {
    if (!load_with_exact_norms()) GTEST_SKIP() << "netlib data absent";
    std::vector<double> before, after;
    std::vector<int> head_before, head_after;
    ASSERT_EQ(stored_norms(&before, &head_before), 0);
    ASSERT_EQ(static_cast<int>(before.size()), m_);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMgetitcnt(env_, lp_), 0);
    ASSERT_EQ(stored_norms(&after, &head_after), 0);
    EXPECT_EQ(head_after, head_before);
    EXPECT_EQ(after, before);
    // The dual from there starts on those norms and still makes no pivot.
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    double z = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_NEAR(z, -464.753142857, 1e-6);
}

TEST_F(primal_norms_test, RunThatPivotsStoresNoNormsOfTheOldBasis) {
    if (!load_with_exact_norms()) GTEST_SKIP() << "netlib data absent";
    std::vector<double> norm;
    std::vector<int> head;
    ASSERT_EQ(stored_norms(&norm, &head), 0);
    // New costs leave the basis primal feasible but no longer optimal: the
    // primal pivots away from it.
    std::vector<int> cols(n_);
    std::vector<double> cost(n_);
    for (int j = 0; j < n_; ++j) {
        cols[j] = j;
        cost[j] = -1.0 - 0.01 * j;
    }
    ASSERT_EQ(ZLMchgobj(env_, lp_, n_, cols.data(), cost.data()), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_GT(ZLMgetitcnt(env_, lp_), 0);
    EXPECT_EQ(stored_norms(&norm, &head), ZLMERR_NO_NORMS);
}

}  // namespace
