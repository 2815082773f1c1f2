// A continuous QP reported optimal meets the caller's rows and bounds to
// the feasibility tolerance, checked here in extended precision from the
// caller's own data; an answer that cannot is reported as optimal with
// unscaled infeasibilities. The model's equality row on a right-hand side
// of 0 has coefficients of size `big`: the scaled solve meets it, the
// caller's row misses it once big is large enough.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "zelmo/zelmo.h"

namespace {

struct qp_run {
    int status = -1;
    double row_miss = 0, bound_miss = 0;
};

// min 0.5 |x|^2 + c'x over [0, 10]^6, big (x0 + x1 - 3 x2 + 0.37 x3 - x4 + 1.1 x5) = 0 and
// x0 + x2 + x4 <= 2.5.
qp_run solve(double big, int method) {
    qp_run r;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_QPMETHOD, method);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "check");
    const double obj[] = {-2, -4, -1.4, -1, -3, -0.5}, lb[6] = {}, ub[] = {10, 10, 10, 10, 10, 10};
    ZLMnewcols(env, lp, 6, obj, lb, ub, nullptr, nullptr);
    const double rhs[] = {0, 2.5}, row[] = {1, 1, -3, 0.37, -1, 1.1};
    double val[9];
    for (int k = 0; k < 6; ++k) val[k] = big * row[k];
    val[6] = val[7] = val[8] = 1;
    const int beg[] = {0, 6}, ind[] = {0, 1, 2, 3, 4, 5, 0, 2, 4};
    ZLMaddrows(env, lp, 0, 2, 9, rhs, "EL", beg, ind, val, nullptr, nullptr);
    const double q[] = {1, 1, 1, 1, 1, 1};
    ZLMcopyqpsep(env, lp, q);
    EXPECT_EQ(ZLMqpopt(env, lp), 0);
    r.status = ZLMgetstat(env, lp);
    double x[6] = {};
    EXPECT_EQ(ZLMgetx(env, lp, x, 0, 5), 0);
    long double a0 = 0, a1 = 0;
    for (int k = 0; k < 6; ++k) a0 += static_cast<long double>(val[k]) * x[k];
    a1 = static_cast<long double>(x[0]) + x[2] + x[4];
    r.row_miss = std::max(static_cast<double>(std::fabs(a0)), static_cast<double>(std::max(0.0L, a1 - 2.5L)) / 3.5);
    for (double v : x) r.bound_miss = std::max({r.bound_miss, -v, v - 10});
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

TEST(QpReturnedCheck, OptimalMeansTheCallersRowsHold) {
    for (double big : {1e3, 1e7, 1e11}) {
        for (int method : {ZLM_ALG_AUTOMATIC, ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            SCOPED_TRACE(testing::Message() << "coefficients " << big << ", method " << method);
            const qp_run r = solve(big, method);
            ASSERT_TRUE(r.status == ZLM_STAT_OPTIMAL || r.status == ZLM_STAT_OPTIMAL_INFEAS) << r.status;
            if (r.status == ZLM_STAT_OPTIMAL) {
                EXPECT_LE(r.row_miss, 1e-6);
                EXPECT_LE(r.bound_miss, 1e-6);
            }
            // A well-scaled row is met, and its optimum stays optimal.
            if (big <= 1e3) {
                EXPECT_EQ(r.status, ZLM_STAT_OPTIMAL);
            }
        }
    }
}

}  // namespace
