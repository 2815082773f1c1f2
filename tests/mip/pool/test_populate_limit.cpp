// Populate's status against its limit on a model whose nodes find many
// solutions each: a search that leaves out a solution at the limit has
// stopped there, even when its tree then runs out of nodes.
#include <gtest/gtest.h>

#include <string>

#include "zelmo/zelmo.h"

namespace {

constexpr int kCols = 7;

class PopulateLimit : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, err, &errors_, &append), 0);
        lp_ = ZLMcreateprob(env_, &status, "semi");
        ASSERT_EQ(status, 0);
        // A random semi-continuous draw (three integer columns, one
        // continuous, one semi-continuous and two semi-integer ones): 1040
        // solutions reach the pool at full intensity, several at each node.
        const double obj[] = {3, 0, -5, 1, 0, -5, 2};
        const double lb[] = {-1, 0, 0, -1, 2, 2, 1}, ub[] = {2, 3, 3, 2, 4, 4, 3};
        ASSERT_EQ(ZLMnewcols(env_, lp_, kCols, obj, lb, ub, "IIICSNN", nullptr), 0);
        const double rhs[] = {-10, -27.5, -3.5};
        const char sense[] = {'G', 'L', 'G'};
        const int beg[] = {0, 6, 13};
        const int ind[] = {0, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 3, 4, 6};
        const double val[] = {-5, 3, -2, 5, -3, 5, -2, -5, -5, 5, -1, -5, -4, -5, -3, -5, 2};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 17, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
        // Each call starts afresh, its limit counting from an empty pool.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    // Populates afresh under the limit and threads given; the status.
    int populate(int limit, int threads) {
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, limit), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        EXPECT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
        return ZLMgetstat(env_, lp_);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string errors_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

// Its tree ran out right after the nodes that passed the limit: the status
// said every solution was in a pool of 10 (or of 1000, one of the 736
// integer assignments missing).
TEST_F(PopulateLimit, ALimitReachedIsNotReportedAsEverySolution) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        for (const int limit : {10, 100, 1000}) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(populate(limit, threads), ZLMMIP_POPULATESOL_LIM);
            EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), limit);
        }
    }
}

// With room for all of them the pool holds every solution, and a limit that
// the last one just reaches leaves none out.
TEST_F(PopulateLimit, EverySolutionWithinTheLimitIsPopulated) {
    ASSERT_EQ(populate(5000, 1), ZLMMIP_OPTIMAL_POPULATED);
    const int all = ZLMgetsolnpoolnumsolns(env_, lp_);
    EXPECT_GT(all, 1000);
    EXPECT_LT(all, 5000);
    EXPECT_EQ(populate(all, 1), ZLMMIP_OPTIMAL_POPULATED);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), all);
    EXPECT_EQ(populate(all - 1, 1), ZLMMIP_POPULATESOL_LIM);
}

}  // namespace
