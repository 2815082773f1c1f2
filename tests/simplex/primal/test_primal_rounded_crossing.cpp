// Bounds that cross by a rounding error (a node's bound tightened to
// -1.0000000000000002 against a lower bound of -1) leave the column fixed;
// the primal simplex called every such problem infeasible before it
// started, where the dual simplex takes the column out as fixed. In a
// MIQCP search this closed a node whose relaxation holds the optimum. A
// crossing beyond the fixed-column gap stays a contradiction.
#include <gtest/gtest.h>

#include <cmath>

#include "zelmo/zelmo.h"

namespace {

struct crossing_case {
    double upper;  // x's upper bound against its lower bound of -1
    int method;    // ZLM_PARAM_LPMETHOD
    int stat;
};

// min x + y  s.t.  x + y >= 1,  -1 <= x <= upper,  0 <= y <= 5: at x = -1
// (or a hair below), y = 2, objective 1.
TEST(PrimalRoundedCrossing, BoundsCrossingByRoundingLeaveTheColumnFixed) {
    const double hair = -1.0000000000000002;
    const crossing_case cases[] = {
        {hair, 1, ZLM_STAT_OPTIMAL},       {hair, 2, ZLM_STAT_OPTIMAL},
        {hair, 0, ZLM_STAT_OPTIMAL},       {-1.000001, 1, ZLM_STAT_INFEASIBLE},
        {-1.000001, 2, ZLM_STAT_INFEASIBLE},
    };
    for (const crossing_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "upper " << c.upper << ", method " << c.method);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, c.method);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "crossing");
        const double obj[2] = {1, 1}, lb[2] = {-1, 0}, ub[2] = {c.upper, 5};
        ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
        const int beg = 0, ind[2] = {0, 1};
        const double val[2] = {1, 1}, rhs = 1;
        const char sense = 'G';
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), c.stat);
        if (c.stat == ZLM_STAT_OPTIMAL) {
            double z = 0, x[2] = {};
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, 1.0, 1e-9);
            ASSERT_EQ(ZLMgetx(env, lp, x, 0, 1), 0);
            EXPECT_NEAR(x[0], -1.0, 1e-9);
            EXPECT_GE(x[0] + x[1], 1 - 1e-9);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
