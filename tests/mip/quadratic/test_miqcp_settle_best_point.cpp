// An integral node whose point leaves a cone, with every integer fixed, is
// settled on its quadratic sub-problem. Here c2's entry of 1e6 over x4,
// a column 1e-6 wide, pins x4 = 1e-6 and c2 at its upper side, and the
// settle's cone barrier stops short of its tolerances on a point that
// holds the cones with x4 3e-7 beyond its bound, 0.6 above the
// assignment's optimum under x4's cost of 2e6. That best point closed the
// node as though it were the node's bound, and -1.19 was reported optimal
// with presolve off where the point below gives -2. A best point is an
// incumbent, never a bound; the outer approximation's simplex settles the
// node instead, and where its scaled optimum misses c2 in the model's own
// units it is solved once more unscaled.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// With x6 = 0, c3 gives x5 and the integers leave only x1 = -2, x2 = 1 (c5
// rules out the others); c2 then asks 11 x3 + 1e6 x4 >= 23 with x3 <= 2,
// so x3 = 2, x4 = 1e-6, x5 = 2, at -8 - 4 + 2 + 2 + 6 = -2. x6 = 1 asks
// 1e-6 <= 0 of c5's expression, which holds only within the tolerances.
constexpr double kOptimum = -2;

struct answer {
    int rc = -1, stat = 0;
    double z = 0;
    std::vector<double> x = std::vector<double>(6, 0.0);
    bool has_point = false;
};

answer solve(int presolve, int threads) {
    answer a;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "settle_best_point");
    const double obj[6] = {4, -4, 1, 2e6, 3, 0};
    const double lb[6] = {-3, 0, -2, 0, -ZLM_INFBOUND, 0};
    const double ub[6] = {-1, 1, 2, 1e-6, ZLM_INFBOUND, 1};
    EXPECT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, "IBCCCB", nullptr), 0);
    auto row = [&](std::vector<int> ind, std::vector<double> val, char sense, double rhs, double range) {
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        const int at = ZLMgetnumrows(env, lp) - 1;
        if (sense == 'R') {
            EXPECT_EQ(ZLMchgrngval(env, lp, 1, &at, &range), 0);
        }
    };
    row({0, 2, 3, 4}, {1, 1, -1e6, -3}, 'R', -9, 2);                      // c2
    row({0, 1, 2, 3, 4}, {-4, -4, 4, 1e-7, -1}, 'E', 10.0000000000001, 0);  // c3
    row({0, 1, 2, 3, 4}, {3, 2, 3, 1, -1}, 'G', 0, 0);                      // c5
    {
        const int ind[5] = {0, 1, 2, 3, 4};
        const double val[5] = {3, 2, 3, 1, -1};
        EXPECT_EQ(ZLMaddindconstr(env, lp, 5, 0, 5, 0, 'L', ind, val, nullptr), 0);
    }
    {
        const int li[3] = {1, 3, 4}, qi[2] = {0, 1}, qj[2] = {0, 1};
        const double lv[3] = {4, -1, -1}, qv[2] = {2, 2};
        EXPECT_EQ(ZLMaddqconstr(env, lp, 3, 2, 12.999999, 'L', li, lv, qi, qj, qv, nullptr), 0);
    }
    a.rc = ZLMmipopt(env, lp);
    a.stat = ZLMgetstat(env, lp);
    a.has_point = ZLMgetobjval(env, lp, &a.z) == 0 && ZLMgetx(env, lp, a.x.data(), 0, 5) == 0;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

TEST(MiqcpSettleBestPoint, ABarrierBestPointNeverClosesTheIntegralNode) {
    const struct {
        const char* name;
        int presolve, threads;
    } cases[] = {
        {"presolve off", 0, 1},
        {"presolve off, 3 threads", 0, 3},
        {"defaults", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const answer a = solve(c.presolve, c.threads);
        ASSERT_EQ(a.rc, 0);
        ASSERT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << a.stat;
        ASSERT_TRUE(a.has_point);
        // x4's cost of 2e6 over its tolerance of 1e-6 moves the value by a
        // few units of 1e-6 at most.
        EXPECT_NEAR(a.z, kOptimum, 1e-4);
        const double x1 = a.x[0], x2 = a.x[1], x3 = a.x[2], x4 = a.x[3], x5 = a.x[4], x6 = a.x[5];
        const double tol = 1e-6;
        EXPECT_NEAR(x1, std::round(x1), 1e-5);
        EXPECT_NEAR(x2, std::round(x2), 1e-5);
        EXPECT_NEAR(x6, std::round(x6), 1e-5);
        EXPECT_TRUE(x1 >= -3 - tol && x1 <= -1 + tol && x2 >= -tol && x2 <= 1 + tol && x3 >= -2 - tol &&
                    x3 <= 2 + tol && x4 >= -tol && x4 <= 1e-6 + tol && x6 >= -tol && x6 <= 1 + tol);
        const double c2 = x1 + x3 - 1e6 * x4 - 3 * x5, c5 = 3 * x1 + 2 * x2 + 3 * x3 + x4 - x5;
        EXPECT_GE(c2, -9 - 10 * tol);
        EXPECT_LE(c2, -7 + 10 * tol);
        EXPECT_NEAR(-4 * x1 - 4 * x2 + 4 * x3 + 1e-7 * x4 - x5, 10, 10 * tol);
        EXPECT_GE(c5, -tol);
        if (x6 > 0.5) {
            EXPECT_LE(c5, tol);
        }
        EXPECT_LE(4 * x2 - x4 - x5 + 2 * x1 * x1 + 2 * x2 * x2, 12.999999 + 13 * tol);
        EXPECT_NEAR(4 * x1 - 4 * x2 + x3 + 2e6 * x4 + 3 * x5, a.z, 1e-5);
    }
}

}  // namespace
