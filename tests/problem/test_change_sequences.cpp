// Sequences of changes through the public interface followed by a solve
// answer as the same model built fresh and solved cold: what a solve leaves
// in the problem (a basis, its norms) must follow the changes or go.
#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace {

class ChangeSequences : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        lp_ = ZLMcreateprob(env_, &status, "sequence");
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(ChangeSequences, MipAfterDeletingRowsWithNonbasicSlacks) {
    // min -x0 - 2 x1 + x2, x0 + x1 <= 5, x0 - x1 >= 1, 0 <= x <= 4: both
    // rows are tight at the optimum x = (3, 2, 0), so x0 and x1 are basic
    // and both slacks nonbasic.
    const double obj[] = {-1, -2, 1}, lb[] = {0, 0, 0}, ub[] = {4, 4, 4}, rhs[] = {5, 1}, val[] = {1, 1, 1, -1};
    const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 0}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, ZLM_MIN, obj, rhs, "LG", beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    const char ctype[] = {'I', 'C', 'I'};
    ASSERT_EQ(ZLMcopyctype(env_, lp_, ctype), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objval), 0);
    EXPECT_DOUBLE_EQ(objval, -7);
    // Without its rows the basis keeps two basic columns and no row: the
    // re-solve must not carry the old head's norms into the search.
    ASSERT_EQ(ZLMdelrows(env_, lp_, 0, 1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objval), 0);
    EXPECT_DOUBLE_EQ(objval, -12);
    double x[3] = {};
    ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 2), 0);
    EXPECT_DOUBLE_EQ(x[0], 4);
    EXPECT_DOUBLE_EQ(x[1], 4);
    EXPECT_DOUBLE_EQ(x[2], 0);
}

}  // namespace
