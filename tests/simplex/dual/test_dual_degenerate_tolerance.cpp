// The dual simplex from a slack basis on a root LP of a degenerate
// assignment model (222 rows, 1520 columns in [0, 1], optimum 924), under
// the default dual pricing. Under the perturbed and shifted costs of its
// phase 2, each time the pricing found no leaving row while the fresh
// reduced costs held a loss of dual feasibility, the optimality tolerance
// went up one rung: 1e-6 to 4.8 over 120 such losses. The ratio test it
// governs then let the dual objective fall from 904 to -2453, and the run
// took 238,111 iterations where 76,376 do with the rungs stopped at 1e-4. The run must end optimal well inside a limit the old road could
// not meet, with its point held to the model as read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

TEST(DualDegenerateTolerance, AssignmentRootLpEndsOptimalWithinTheLimit) {
    const std::string path = std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/assignment_root_lp.sav.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "assignment_root");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL), 0);
    // Twice what the run needs; the old road's objective was falling here.
    ASSERT_EQ(ZLMsetlongparam(env, ZLM_PARAM_ITLIM, 150000), 0);
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    EXPECT_LT(ZLMgetitcnt(env, lp), 150000);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 924.0, 1e-6);
    lptest::expect_point_priced(env, lp, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// The same LP under perturbed costs, started by the stall watch or from the
// start. The perturbation breaks the vertex's ties only where the ratio
// test's Harris bound sees its moves: with the bound at the optimality
// tolerance (1e-6, the moves' own size) every perturbed reduced cost near
// zero tied again and the objective sat at 904 for 75,000 iterations
// (76,376 in all; 63,189 perturbed from the start). With the bound a
// thousandth of the perturbation the run ends in 1,468 (1,263).
TEST(DualDegenerateTolerance, AssignmentRootLpLeavesItsDegenerateVertexUnderPerturbedCosts) {
    const std::string path = std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/assignment_root_lp.sav.gz";
    for (const int perind : {0, 1}) {
        SCOPED_TRACE("perturbation from the start " + std::to_string(perind));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "assignment_root");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PERIND, perind), 0);
        ASSERT_EQ(ZLMsetlongparam(env, ZLM_PARAM_ITLIM, 10000), 0);
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        // Without the narrower bound: status 10 at the limit.
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, 924.0, 1e-6);
        lptest::expect_point_priced(env, lp, 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::test
