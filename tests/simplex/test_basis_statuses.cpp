// The basis a simplex run hands back says what each column is: a nonbasic
// column sits at the bound its status names, and a free nonbasic column is
// free (ZLM_FREE_SUPER at 0), whichever method ended the run. The dual
// simplex keeps such a column "at its lower bound" for its own bookkeeping
// and handed that status out, a lower bound of minus infinity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lp_test_util.hpp"

namespace {

constexpr double kInf = ZLM_INFBOUND;

class BasisStatuses : public lptest::env_lp_test {};

TEST_F(BasisStatuses, FreeNonbasicColumnsAreFree) {
    struct Method {
        const char* name;
        int (*opt)(ZLMCENVptr, ZLMLPptr);
    } methods[] = {{"primal", ZLMprimopt}, {"dual", ZLMdualopt}, {"automatic", ZLMlpopt}};
    // min x1 + x4 over x1 + x3 >= 1 and x3 - x4 <= 0 (x4 >= 0): x2 is free
    // and in no row, x3 free; the optimum has x1 basic at 1 or x3 and x4
    // basic at 1, and x2 nonbasic at 0.
    const double obj[4] = {1, 0, 0, 1}, lb[4] = {0, -kInf, -kInf, 0}, ub[4] = {kInf, kInf, kInf, kInf};
    const double rhs[2] = {1, 0};
    const char sense[2] = {'G', 'L'};
    const int beg[2] = {0, 2}, ind[4] = {0, 2, 2, 3};
    const double val[4] = {1, 1, 1, -1};
    for (int pre = 0; pre < 2; ++pre) {
        for (const Method& me : methods) {
            SCOPED_TRACE(std::string(me.name) + (pre ? ", presolve" : ", no presolve"));
            int st = 0;
            ZLMfreeprob(env_, &lp_);
            lp_ = ZLMcreateprob(env_, &st, "free");
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
            ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, nullptr, nullptr), 0);
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            ASSERT_EQ(me.opt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            std::vector<int> cstat(4), rstat(2);
            std::vector<double> x(4);
            ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 3), 0);
            int basic = 0;
            for (int j = 0; j < 4; ++j) {
                SCOPED_TRACE("x" + std::to_string(j + 1));
                switch (cstat[j]) {
                case ZLM_BASIC: ++basic; break;
                case ZLM_AT_LOWER: EXPECT_EQ(x[j], lb[j]); break;
                case ZLM_AT_UPPER: EXPECT_EQ(x[j], ub[j]); break;
                case ZLM_FREE_SUPER:
                    EXPECT_EQ(lb[j], -kInf);
                    EXPECT_EQ(ub[j], kInf);
                    EXPECT_EQ(x[j], 0.0);
                    break;
                default: ADD_FAILURE() << "status " << cstat[j];
                }
            }
            for (int i = 0; i < 2; ++i) basic += rstat[i] == ZLM_BASIC;
            EXPECT_EQ(basic, 2);
            EXPECT_EQ(cstat[1], ZLM_FREE_SUPER);
        }
    }
}

}  // namespace
