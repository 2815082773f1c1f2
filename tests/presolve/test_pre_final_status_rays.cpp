// A search that ends between infeasible and unbounded (dual reductions
// hid which) with an incumbent in hand is unbounded only through a column
// that improves without limit where no row holds it back. Here the free
// integers x2 and x3, with costs of 2, are each held to [-2, 2] by a
// ranged row; after a restart the search ended in that doubt with the
// optimum -25.5 as its incumbent, and the answer was "unbounded".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kOptimum = -25.5;
constexpr int kRestartNodes = 2116;  // hidden: the node count after which the search restarts

void set_param(ZLMENVptr env, int id, long long v) {
    int type = 0;
    ZLMgetparamtype(env, id, &type);
    if (type == ZLM_PARAMTYPE_LONG) ZLMsetlongparam(env, id, v);
    else ZLMsetintparam(env, id, static_cast<int>(v));
}

TEST(PreFinalStatusRays, ColumnsHeldByRangedRowsAreNoRays) {
    // Columns x1 .. x8; x7 semi-continuous in [2, 6], x8 semi-integer in [1, 3].
    const std::vector<double> obj = {4, 2, 2, -2, -1, -5, 3, -2};
    const std::vector<double> lb = {-1, -ZLM_INFBOUND, -ZLM_INFBOUND, -3, -2, -2, 2, 1};
    const std::vector<double> ub = {2, ZLM_INFBOUND, ZLM_INFBOUND, -1, 5, 4, 6, 3};
    const char ctype[] = {'I', 'I', 'I', 'I', 'C', 'C', 'S', 'N'};
    // c1: x2 in [-2, 2]; c2: x3 in [-2, 2]; c3: -4 x1 + 2 x2 - 4 x7 + 4 x8
    // in [-6, -3]; c4: x3 <= 2; c5: -3 x3 - 3 x4 - 3 x5 + x6 in [14.5, 19.5].
    const std::vector<double> rhs = {-2, -2, -6, 2, 14.5};
    const char sense[] = {'R', 'R', 'R', 'L', 'R'};
    const std::vector<double> range = {4, 4, 3, 0, 5};
    const std::vector<int> beg = {0, 1, 3, 6, 7, 8, 9, 10};
    const std::vector<int> cnt = {1, 2, 3, 1, 1, 1, 1, 1};
    const std::vector<int> ind = {2, 0, 2, 1, 3, 4, 4, 4, 4, 2, 2};
    const std::vector<double> val = {-4, 1, 2, 1, 1, -3, -3, -3, 1, -4, 4};
    for (int threads : {1, 3}) {
        for (bool restarts : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, restarts " + std::to_string(restarts));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
            ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
            if (restarts) {
                set_param(env, ZLM_PARAM_REPEATPRESOLVE, 3);
                set_param(env, kRestartNodes, 1);
            }
            ZLMLPptr lp = ZLMcreateprob(env, &status, "rays");
            ASSERT_EQ(ZLMcopylp(env, lp, 8, 5, ZLM_MIN, obj.data(), rhs.data(), sense, beg.data(), cnt.data(),
                                ind.data(), val.data(), lb.data(), ub.data(), range.data()),
                      0);
            ASSERT_EQ(ZLMcopyctype(env, lp, ctype), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
            std::vector<double> x(8);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 7), 0);
            const double tol = 1e-5;
            EXPECT_GE(x[1], -2 - tol);
            EXPECT_LE(x[1], 2 + tol);
            EXPECT_GE(x[2], -2 - tol);
            EXPECT_LE(x[2], 2 + tol);
            const double r3 = -4 * x[0] + 2 * x[1] - 4 * x[6] + 4 * x[7];
            EXPECT_GE(r3, -6 - tol);
            EXPECT_LE(r3, -3 + tol);
            const double r5 = -3 * x[2] - 3 * x[3] - 3 * x[4] + x[5];
            EXPECT_GE(r5, 14.5 - tol);
            EXPECT_LE(r5, 19.5 + tol);
            double v = 0;
            for (int j = 0; j < 8; ++j) v += obj[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
            EXPECT_NEAR(v, z, 1e-6 * std::max(1.0, std::fabs(z)));
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

}  // namespace
