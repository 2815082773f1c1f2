// The feasibility relaxation of problems with quadratic constraints, now
// that the cone barrier solves them: a linear row relaxed against a disc,
// in the sum mode and with the caller's objective optimised after it, and
// a disc relaxed through its own preference. The problem comes back as it
// was; the point meets the unrelaxed constraints.
#include <gtest/gtest.h>

#include <cmath>

#include "zelmo/zelmo.h"

namespace {

struct qcp_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    qcp_env() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        lp = ZLMcreateprob(env, &st, "disc");
        // min x + 2y over x^2 + y^2 <= 1 with x + y >= 3: infeasible.
        const double obj[2] = {1, 2}, lb[2] = {-ZLM_INFBOUND, -ZLM_INFBOUND}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
        const double val[2] = {1, 1}, rhs[1] = {3};
        const char sense[1] = {'G'};
        EXPECT_EQ(ZLMcopylp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const int qr[2] = {0, 1}, qc[2] = {0, 1};
        const double qv[2] = {1, 1};
        EXPECT_EQ(ZLMaddqconstr(env, lp, 0, 2, 1.0, 'L', nullptr, nullptr, qr, qc, qv, "disc"), 0);
    }
    ~qcp_env() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    double obj() {
        double v = NAN;
        EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
        return v;
    }
};

TEST(FeasoptQcp, RowRelaxedAgainstADisc) {
    struct mode_case {
        int mode;
        int status;
        double objective;
        double tol;
    } cases[] = {
        // The least shortfall of x + y >= 3 on the unit disc: 3 - sqrt 2.
        {0, ZLM_STAT_FEASIBLE_RELAXED_SUM, 3.0 - std::sqrt(2.0), 1e-6},
        // That shortfall is met only at (1, 1) / sqrt 2: the caller's
        // objective there, to the square root of the tolerance that phase
        // two allows the shortfall (the disc is tangent to the row there).
        {1, ZLM_STAT_OPTIMAL_RELAXED_SUM, 3.0 / std::sqrt(2.0), 5e-3},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        qcp_env e;
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_FEASOPTMODE, c.mode), 0);
        const double rowpref = 1.0;
        ASSERT_EQ(ZLMfeasopt(e.env, e.lp, &rowpref, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), c.status);
        EXPECT_NEAR(e.obj(), c.objective, c.tol);
        double x[2] = {0, 0};
        ASSERT_EQ(ZLMgetx(e.env, e.lp, x, 0, 1), 0);
        EXPECT_LT(x[0] * x[0] + x[1] * x[1], 1.0 + 1e-6);
        EXPECT_NEAR(x[0] + x[1], std::sqrt(2.0), c.tol);
        EXPECT_EQ(ZLMgetnumcols(e.env, e.lp), 2);
        EXPECT_EQ(ZLMgetnumrows(e.env, e.lp), 1);
        EXPECT_EQ(ZLMgetnumqconstrs(e.env, e.lp), 1);
    }
}

TEST(FeasoptQcp, DiscRelaxedByItsPreference) {
    qcp_env e;
    // Only the disc may move: x + y >= 3 holds and the disc grows by the
    // least amount, to x = y = 1.5 where x^2 + y^2 = 4.5.
    const double qpref = 1.0;
    ASSERT_EQ(ZLMEfeasopt(e.env, e.lp, nullptr, nullptr, nullptr, nullptr, &qpref), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_FEASIBLE_RELAXED_SUM);
    EXPECT_NEAR(e.obj(), 3.5, 1e-5);
    double x[2] = {0, 0};
    ASSERT_EQ(ZLMgetx(e.env, e.lp, x, 0, 1), 0);
    EXPECT_GE(x[0] + x[1], 3.0 - 1e-6);
    EXPECT_EQ(ZLMgetnumqconstrs(e.env, e.lp), 1);
}

}  // namespace
