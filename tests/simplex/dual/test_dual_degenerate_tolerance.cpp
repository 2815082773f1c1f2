// The dual simplex from a slack basis on a root LP of a degenerate
// assignment model (222 rows, 1520 columns in [0, 1], optimum 924), under
// the default dual pricing. Under the perturbed and shifted costs of its
// phase 2, each time the pricing found no leaving row while the fresh
// reduced costs held a loss of dual feasibility, the optimality tolerance
// went up one rung: 1e-6 to 4.8 over 120 such losses. The ratio test it
// governs then let the dual objective fall from 904 to -2453, and the run
// took 238,111 iterations where 76,376 do with the rungs stopped at 1e-4.
// The run must end optimal well inside a limit the old road could not
// meet, with its point held to the model as read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// The LP read into a fresh environment, quiet, under the dual simplex.
class DualDegenerateTolerance : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void open() {
        close();
        const std::string path =
            std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/assignment_root_lp.sav.gz";
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "assignment_root");
        ASSERT_NE(lp_, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL), 0);
    }
    void close() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(DualDegenerateTolerance, AssignmentRootLpEndsOptimalWithinTheLimit) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Twice what the run needs; the old road's objective was falling here.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 150000), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_LT(ZLMgetitcnt(env_, lp_), 150000);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, 924.0, 1e-6);
    lptest::expect_point_priced(env_, lp_, 1e-6);
}

// The same LP under perturbed costs, started by the stall watch or from the
// start. The perturbation breaks the vertex's ties only where the ratio
// test's Harris bound sees its moves: with the bound at the optimality
// tolerance (1e-6, the moves' own size) every perturbed reduced cost near
// zero tied again and the objective sat at 904 for 75,000 iterations
// (76,376 in all; 63,189 perturbed from the start). With the bound a
// thousandth of the perturbation the run ends in 1,468 (1,263).
TEST_F(DualDegenerateTolerance, AssignmentRootLpLeavesItsDegenerateVertexUnderPerturbedCosts) {
    for (const int perind : {0, 1}) {
        SCOPED_TRACE("perturbation from the start " + std::to_string(perind));
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PERIND, perind), 0);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 10000), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // Without the narrower bound: status 10 at the limit.
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, 924.0, 1e-6);
        lptest::expect_point_priced(env_, lp_, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test
