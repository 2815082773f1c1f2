// Sifting with presolve on a badly scaled LP (lp_random_roads 200164:
// entries from 1e-12 to 9e4, scaling off, given exactly). The reduced
// problem's second work LP cycled in the primal simplex between its two
// phases (a blocking entry of 8e-4 beside one of 1.8e11 in the entering
// column lay below the Harris test's threshold, and each step left its
// basic column 3e-3 past a bound) until the run stalled; the loop stopped
// without a verdict, the primal simplex from the basis carried back, and
// the dual from where that ended, both claimed a ray the model's rows
// refuse, and the answer was the best point (status 6) where every simplex
// road finds the optimum 8666.111073. The finishing runs from a work LP
// that failed are now held as the simplex roads hold their own, and the
// problem is solved afresh when they end without a verdict.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "lpopt/stalled_work_lp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

TEST(SiftStoppedFinish, AWorkLpThatStalledLeavesTheOptimumToTheFinish) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_stopped_finish");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::stalled::copy_model(env, lp), 0);
    ASSERT_EQ(ZLMsiftopt(env, lp), 0);
    // Without the mend: status 6 at 8680.23.
    lptest::stalled::expect_optimum(env, lp);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
