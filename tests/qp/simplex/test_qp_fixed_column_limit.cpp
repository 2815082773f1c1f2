// A column fixed by its bounds is taken out of the QP simplex's working
// problem and its part of the objective held as a constant. The objective
// limit is tested against the objective with that constant: a run whose
// correction lost it once stopped with status 12 on a limit its optimum
// did not cross, and a MIQP search took that for a pruned root and called
// a worse incumbent optimal.
#include <gtest/gtest.h>

#include <vector>

#include "zelmo/zelmo.h"

namespace {

// max -1.375 x1 + 0.75 x2 - 2.875 x3 - 0.5 x4 - 2.625 x5 + x'Qx/2 (Q
// negative definite on x1, x3, x5), x4 fixed at -2.25 in no row: the
// optimum -2.717950612 has x5 = 0.0681421615 strictly inside its bounds.
struct drawn_qp {
    std::vector<double> obj{-1.375, 0.75, -2.875, -0.5, -2.625};
    std::vector<double> lb{0, -1, 0.5, -2.25, -0.5}, ub{2, 2, 1e20, -2.25, 1.125};
    std::vector<double> rhs{8.644248166493796, -4.427679950231885, 3.777219813091711};
    std::vector<char> sense{'L', 'G', 'G'};
    // Columns: x1 in rows 1; x2 in rows 0, 2; x3 in rows 0, 1, 2.
    std::vector<int> beg{0, 1, 3, 6, 6}, cnt{1, 2, 3, 0, 0}, ind{1, 0, 2, 0, 1, 2, 0};
    std::vector<double> val{2.5, 2.5, 1.375, 1.375, -1.625, 0.75, 0};
    // Q by columns (both triangles): x1, x3, x5.
    std::vector<int> qbeg{0, 3, 3, 6, 6}, qcnt{3, 0, 3, 0, 3}, qind{0, 2, 4, 0, 2, 4, 0, 2, 4};
    std::vector<double> qval{-1.53125, 0.765625, -2.734375, 0.765625, -1.515625, 2.265625, -2.734375, 2.265625,
                             -7.015625};
};

constexpr double kOptimum = -2.717950612;

ZLMLPptr load(ZLMENVptr env, const drawn_qp& q, bool integers) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "fixed");
    EXPECT_EQ(ZLMcopylp(env, lp, 5, 3, ZLM_MAX, q.obj.data(), q.rhs.data(), q.sense.data(), q.beg.data(),
                        q.cnt.data(), q.ind.data(), q.val.data(), q.lb.data(), q.ub.data(), nullptr),
              0);
    EXPECT_EQ(ZLMcopyquad(env, lp, q.qbeg.data(), q.qcnt.data(), q.qind.data(), q.qval.data()), 0);
    if (integers) {
        EXPECT_EQ(ZLMcopyctype(env, lp, "IICCC"), 0);
    }
    return lp;
}

class QpFixedColumnLimit : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    ZLMENVptr env_ = nullptr;
};

// Limits on the far side of the optimum stop nothing; one on the near
// side stops the dual method.
TEST_F(QpFixedColumnLimit, TheDualMethodStopsOnlyOnALimitItsOptimumCrosses) {
    const drawn_qp q;
    const struct {
        double limit;
        int status;
    } cases[] = {{kOptimum - 0.01, ZLM_STAT_OPTIMAL}, {kOptimum - 1.2, ZLM_STAT_OPTIMAL},
                 {kOptimum + 0.5, ZLM_STAT_ABORT_OBJ_LIM}};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 2), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_OBJLLIM, c.limit), 0);
        ZLMLPptr lp = load(env_, q, false);
        ASSERT_EQ(ZLMqpopt(env_, lp), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp), c.status);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &z), 0);
        if (c.status == ZLM_STAT_OPTIMAL) {
            EXPECT_NEAR(z, kOptimum, 1e-8);
        }
        ZLMfreeprob(env_, &lp);
    }
}

// x1, x2 integer: the relaxation's optimum is integral already, so the
// search ends at it; the heuristic's point with x5 = 0 is worse.
TEST_F(QpFixedColumnLimit, TheSearchKeepsTheRootThatHoldsTheOptimum) {
    const drawn_qp q;
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ZLMLPptr lp = load(env_, q, true);
    ASSERT_EQ(ZLMmipopt(env_, lp), 0);
    const int stat = ZLMgetstat(env_, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-7);
    std::vector<double> x(5);
    ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, 4), 0);
    EXPECT_NEAR(x[4], 0.0681421615, 1e-6);
    ZLMfreeprob(env_, &lp);
}

}  // namespace
