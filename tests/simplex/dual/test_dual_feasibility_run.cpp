// The dual simplex's run with zero costs, the search for a feasible point
// once phase 1 finds no dual feasible basis. Its costs are all zero, so every
// ratio test is a tie of zeros and the objective never moves: on a problem
// with no feasible point the pivots went round in a cycle until the time
// limit. The model below is infeasible and dual infeasible (149 rows, 200
// columns); presolve forms its dual, which the dual simplex solves for the
// primal one and so reaches that run.
#include <string>

#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct Case {
    const char* name;
    int predual;
    bool primal;
};

class DualFeasibilityRun : public ::testing::TestWithParam<Case> {};

TEST_P(DualFeasibilityRun, InfeasibleBothWaysEndsWithAProofNotALimit) {
    const Case c = GetParam();
    const std::string path =
        std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/infeasible_both_ways_dualized.lp.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "both");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREDUAL, c.predual), 0);
    // The mended run ends in about 1,000 iterations (under 0.1 s); the
    // cycling one made some 70,000 a second without end.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ITLIM, 50000), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_TILIM, 10.0), 0);
    ASSERT_EQ(c.primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << "status " << stat;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, DualFeasibilityRun,
                         ::testing::Values(Case{"primal_on_the_dual", 1, true}, Case{"dual_on_the_dual", 1, false},
                                           Case{"primal", 0, true}, Case{"dual", 0, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::test
