// The scaling of a KKT problem leaves the objective the QP simplex keeps at
// the user's over the scaling constant L. A cost of 4e6 on a column of
// range 2e-6 next to a quadratic term of 3 makes L 300: the objective
// limits, given in the user's units, must be read in the run's. Read as
// they were, the dual method stopped with status 12 on an upper limit of
// -5 that its optimum -8 never crossed (it kept -8 / 300).
#include <gtest/gtest.h>

#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min -3 x1 + x2 + 4e6 x3 - 5 x4 + 1.5 x1^2
//     -x1 + 2 x2 + x4 >= 9,  -4 x2 - 2e6 x3 + 4 x4 = -14
//     x1 in [-2, 1], x2 in [0, 6], x3 in [0, 2e-6], x4 in [0, 5]
// Optimum -8 at x1 = 1, x2 = 6, x3 = 0, x4 = 2.5.
constexpr double kOptimum = -8;

ZLMLPptr load(ZLMENVptr env) {
    const std::vector<double> obj{-3, 1, 4e6, -5}, lb{-2, 0, 0, 0}, ub{1, 6, 2e-6, 5};
    const std::vector<double> rhs{9, -14};
    const std::vector<char> sense{'G', 'E'};
    const std::vector<int> beg{0, 1, 3, 4}, cnt{1, 2, 1, 2}, ind{0, 0, 1, 1, 0, 1};
    const std::vector<double> val{-1, 2, -4, -2e6, 1, 4};
    const std::vector<int> qbeg{0, 1, 1, 1}, qcnt{1, 0, 0, 0}, qind{0};
    const std::vector<double> qval{3};
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "scaled");
    EXPECT_EQ(ZLMcopylp(env, lp, 4, 2, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
    return lp;
}

TEST(QpScaledObjectiveLimit, EachMethodStopsOnlyOnALimitItsOptimumCrosses) {
    const struct {
        int method;
        int param;
        double limit;
        int status;
    } cases[] = {
        {2, ZLM_PARAM_OBJULIM, -5, ZLM_STAT_OPTIMAL},        // the dual rises to -8, below -5
        {2, ZLM_PARAM_OBJULIM, -9, ZLM_STAT_ABORT_OBJ_LIM},  // and past -9
        {1, ZLM_PARAM_OBJLLIM, -9, ZLM_STAT_OPTIMAL},        // the primal falls to -8, above -9
        {1, ZLM_PARAM_OBJLLIM, -1, ZLM_STAT_ABORT_OBJ_LIM},  // and past -1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", limit " << c.limit);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_QPMETHOD, c.method), 0);
        ASSERT_EQ(ZLMsetdblparam(env, c.param, c.limit), 0);
        ZLMLPptr lp = load(env);
        ASSERT_EQ(ZLMqpopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), c.status);
        if (c.status == ZLM_STAT_OPTIMAL) {
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, kOptimum, 1e-6);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
