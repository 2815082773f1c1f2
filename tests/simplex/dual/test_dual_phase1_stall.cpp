// Phase 1 of the dual simplex watches its own progress. On a badly scaled
// LP's presolved dual (27 rows, 60 columns, entries from 1e-11 to 5e4,
// solved unscaled) the sum of dual infeasibilities went round between 3e-6
// and 1e-6 every 22 iterations, 1.8 million times: phase 1's running
// objective estimate only grows, so the stall watch, which read only that
// and only in phase 2, never saw the cycle. Read exactly after each
// factorization, a phase 1 without progress perturbs the costs, and the run
// ends within a few hundred iterations at the optimum the primal simplex
// finds (494297.14798), or at a best point next to it.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kOptimum = 494297.14798;

TEST(DualPhase1Stall, ACyclingPhase1EndsNearTheOptimum) {
    const std::string path = std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/badly_scaled_presolved_dual.lp.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    // Without the watch the run stops here, at the iteration limit.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ITLIM, 20000), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "presolved_dual");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_NUM_BEST) << stat;
    EXPECT_LT(ZLMgetitcnt(env, lp), 2000);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, kOptimum, 1e-6 * kOptimum);
    // The primal simplex on the same model agrees, proven optimal.
    ZLMLPptr ref = ZLMcreateprob(env, &status, "presolved_dual_primal");
    ASSERT_EQ(ZLMreadcopyprob(env, ref, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMprimopt(env, ref), 0);
    ASSERT_EQ(ZLMgetstat(env, ref), ZLM_STAT_OPTIMAL);
    double best = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, ref, &best), 0);
    EXPECT_NEAR(best, kOptimum, 1e-9 * kOptimum);
    if (stat == ZLM_STAT_OPTIMAL) {
        EXPECT_NEAR(obj, best, 1e-9 * std::fabs(best));
    }
    ZLMfreeprob(env, &ref);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
