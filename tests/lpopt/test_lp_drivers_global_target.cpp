// The global optimality target on the problems it cannot serve everywhere:
// each optimizer answers with the code that names why (an indefinite Q
// outside the MIP optimizer, quadratic constraints in the QP optimizer),
// never "not a MIP" for a problem nobody asked to be one, and still solves
// what it can.
#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace {

enum class shape { indefinite_qp, nonconvex_qcp, convex_qcp, nonconvex_miqcp };
enum class entry { qpopt, baropt, primopt };

struct route_case {
    const char* name;
    shape what;
    entry call;
    int want;
};

// min -x - y over x + y <= 1, [0, 1]^2; the QP takes -x^2 - y^2 as its
// objective, the others a quadratic row x^2 +- y^2 <= 0.5.
ZLMLPptr build(ZLMENVptr env, shape what) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "target");
    const double obj[] = {-1, -1}, rhs[] = {1}, val[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    ZLMcopylp(env, lp, 2, 1, ZLM_MIN, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr);
    if (what == shape::indefinite_qp) {
        const double q[] = {-2, -2};
        ZLMcopyqpsep(env, lp, q);
        return lp;
    }
    const int qr[] = {0, 1}, qc[] = {0, 1};
    const double qv[] = {what == shape::convex_qcp ? 1.0 : -1.0, 1.0};
    ZLMaddqconstr(env, lp, 0, 2, 0.5, 'L', nullptr, nullptr, qr, qc, qv, "qc");
    if (what == shape::nonconvex_miqcp) {
        const int j = 0;
        ZLMchgctype(env, lp, 1, &j, "I");
    }
    return lp;
}

const route_case kRoutes[] = {
    {"indefinite QP by the barrier", shape::indefinite_qp, entry::baropt, ZLMERR_Q_NOT_POS_DEF},
    {"indefinite QP by the primal simplex", shape::indefinite_qp, entry::primopt, ZLMERR_Q_NOT_POS_DEF},
    {"indefinite QP by the QP optimizer", shape::indefinite_qp, entry::qpopt, 0},
    {"nonconvex quadratic row by the QP optimizer", shape::nonconvex_qcp, entry::qpopt, ZLMERR_NOT_FOR_QCP},
    {"convex quadratic row by the QP optimizer", shape::convex_qcp, entry::qpopt, ZLMERR_NOT_FOR_QCP},
    {"nonconvex quadratic row by the barrier", shape::nonconvex_qcp, entry::baropt, ZLMERR_Q_NOT_POS_DEF},
    {"convex quadratic row by the barrier", shape::convex_qcp, entry::baropt, 0},
    {"nonconvex MIQCP by the QP optimizer", shape::nonconvex_miqcp, entry::qpopt, ZLMERR_Q_NOT_POS_DEF},
};

TEST(GlobalTarget, EachOptimizerNamesWhatItCannotDo) {
    for (const route_case& c : kRoutes) {
        SCOPED_TRACE(c.name);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, ZLM_OPTIMALITYTARGET_OPTIMALGLOBAL), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ZLMLPptr lp = build(env, c.what);
        const int rc = c.call == entry::qpopt    ? ZLMqpopt(env, lp)
                       : c.call == entry::baropt ? ZLMbaropt(env, lp)
                                                 : ZLMprimopt(env, lp);
        EXPECT_EQ(rc, c.want);
        if (c.want == 0) {
            // The indefinite QP's best vertex is (1, 0) or (0, 1): -2; the
            // convex row's optimum lies on x = y = 0.5.
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, c.what == shape::indefinite_qp ? -2.0 : -1.0, 1e-6);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
