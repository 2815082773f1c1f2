// A MIQCP whose cone admits a ray of improving points is unbounded under
// every MIQCP strategy: the search must not turn the ray into an "optimum"
// at some huge bound of an outer approximation or at the last iterate of
// an unbounded cone relaxation. The same cone data, bounded by the price of
// the linked member, still reaches its optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/quadratic/miqcp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miqcptest {
namespace {

class MiqcpUnbounded : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// Without an incumbent the unbounded relaxation leaves the MIP infeasible
// or unbounded (119); an incumbent found on the way makes it 118.
bool mip_unbounded(int s) { return s == ZLMMIP_UNBOUNDED || s == ZLMMIP_INForUNBD; }

// t - m = 2 with m priced at -0.5: along m -> +inf, t = 2 + m keeps every
// cone ||(x, m)|| <= t feasible (|x|^2 <= 4 + 4m) and the cost falls
// without end.
TEST_F(MiqcpUnbounded, AConeRayEndsUnboundedUnderEveryStrategy) {
    model m = paired_cone(false, false, 3u);
    m.obj[static_cast<std::size_t>(m.n - 1)] = -0.5;
    for (const int strategy : {0, 1, 2}) {
        SCOPED_TRACE(strategy);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        lp_ = load(env_, m);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(mip_unbounded(stat)) << "status " << stat;
        ZLMfreeprob(env_, &lp_);
    }
    // The continuous relaxation, binaries fixed, through the cone barrier.
    std::vector<double> fixed(static_cast<std::size_t>(m.n), 1.0);
    lp_ = load(env_, m, &fixed);
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_UNBOUNDED);
}

// The same rows without the cone: the LP relaxation itself is unbounded,
// the road the cone cases must end on too.
TEST_F(MiqcpUnbounded, TheRayWithoutItsConeIsAnUnboundedMilp) {
    model m = paired_cone(false, false, 3u);
    m.obj[static_cast<std::size_t>(m.n - 1)] = -0.5;
    m.cones.clear();
    lp_ = load(env_, m);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(mip_unbounded(stat)) << "status " << stat;
}

// Priced at +0.5 the member is held by the cone (t = 2 + m, |x|^2 <= 4 + 4m):
// every strategy reaches one optimum, and the answer holds against the
// model's own data.
TEST_F(MiqcpUnbounded, TheBoundedPairingStillReachesItsOptimum) {
    const model m = paired_cone(false, false, 3u);
    double best[3] = {0.0, 0.0, 0.0};
    for (const int strategy : {0, 1, 2}) {
        SCOPED_TRACE(strategy);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        lp_ = load(env_, m);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        std::vector<double> x(static_cast<std::size_t>(m.n));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, m.n - 1), 0);
        best[strategy] = check_answer(m, x);
        double reported = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &reported), 0);
        EXPECT_NEAR(reported, best[strategy], 1e-6 * (1.0 + std::fabs(best[strategy])));
        ZLMfreeprob(env_, &lp_);
    }
    EXPECT_NEAR(best[0], best[1], 1e-6 * (1.0 + std::fabs(best[1])));
    EXPECT_NEAR(best[2], best[1], 1e-6 * (1.0 + std::fabs(best[1])));
}

}  // namespace
}  // namespace zelmo::miqcptest
