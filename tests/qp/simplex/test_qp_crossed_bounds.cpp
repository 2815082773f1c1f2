// A QP whose bounds cross after an optimal solve: the simplex ends
// infeasible without a point, and the record claims no feasibility. A
// node QP of the MIP search meets this when its bounds cross; the flags of
// the earlier optimum left in place told the next reader there was a
// feasible point to read (a rounding heuristic under a heuristic frequency
// of 1 on a small MIQP with indicators), and the read failed with 1217 or
// found the values of an earlier solve.
#include <gtest/gtest.h>

#include <vector>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

class QpCrossedBounds : public lptest::env_lp_test {
protected:
    // min 1/2 (x0^2 + x1^2) - x0 - x1, 0 <= x <= 4, x0 + x1 <= 3:
    // optimum at (1, 1), -1.
    void load() {
        const double obj[] = {-1, -1}, rhs[] = {3}, lb[] = {0, 0}, ub[] = {4, 4}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
    }
};

TEST_F(QpCrossedBounds, InfeasibleWithoutAPointClaimsNoFeasibility) {
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE(method);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "crossed");
        load();
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        int solnmethod = 0, type = 0, pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &solnmethod, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 1);
        // x0 in [2, 1]: no point at all.
        const int idx[] = {0, 0};
        const char lu[] = {'L', 'U'};
        const double bd[] = {2.0, 1.0};
        ASSERT_EQ(ZLMchgbds(env_, lp_, 2, idx, lu, bd), 0);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &solnmethod, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 0);
        EXPECT_EQ(dfeas, 0);
        std::vector<double> x(2);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 1), ZLMERR_NO_SOLN);
    }
}

}  // namespace
