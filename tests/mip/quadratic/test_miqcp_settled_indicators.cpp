// An integral node whose point leaves a cone is settled on the node's
// quadratic sub-problem with its integers fixed. The indicators those
// integers switch on (here the choice of a maximum's rewriting) are no rows
// of the sub-problem: left out, the settle went past the maximum to a point
// below the search's own bound, the settle was refused, and the node, all
// of its integers fixed, was closed as settled; with it went the optimum,
// and the problem was called infeasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min -2 x1 - 4 x2 + x3 - 5 x4 + x1^2
//     -2 x2 - 4 x4 <= -75
//     2 x0 + x1 + 4 x2 - 2 x3 = -10
//     -x0 - x1 + 3 x2 + 4 x4 <= 83
//     2 x0 - 2 x1 - 3 x2 - 2 x3 + 4 x4 + 3 x0^2 + 3 x2^2 <= 70
//     x4 = max(-2 x1 + 4 x2, 3 x1 + x2 + 4 x3, -3)
//     x0 binary, x1 in [-3, -1] and x2 in [-1, 2] integer, x3 in [0, 6],
//     x4 in [-100, 100]
// Optimum -85 at x = (0, -2, 1, 6, 19).
constexpr double kOptimum = -85;

struct answer {
    int stat = 0;
    double z = 0;
    std::vector<double> x;
};

answer solve(const std::vector<std::pair<int, int>>& params) {
    answer a;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    for (const auto& [id, v] : params) ZLMsetintparam(env, id, v);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "settled_max");
    const double obj[5] = {0, -2, -4, 1, -5}, lb[5] = {0, -3, -1, 0, -100}, ub[5] = {1, -1, 2, 6, 100};
    EXPECT_EQ(ZLMnewcols(env, lp, 5, obj, lb, ub, "BIICC", nullptr), 0);
    const int beg = 0;
    const std::vector<std::vector<int>> ind = {{2, 4}, {0, 1, 2, 3}, {0, 1, 2, 4}};
    const std::vector<std::vector<double>> val = {{-2, -4}, {2, 1, 4, -2}, {-1, -1, 3, 4}};
    const double rhs[3] = {-75, -10, 83};
    const char sense[3] = {'L', 'E', 'L'};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind[i].size()), &rhs[i], &sense[i], &beg, ind[i].data(),
                             val[i].data(), nullptr, nullptr),
                  0);
    const int qlin[5] = {0, 1, 2, 3, 4}, qrow[2] = {0, 2}, qcol[2] = {0, 2};
    const double qlinval[5] = {2, -2, -3, -2, 4}, qval[2] = {3, 3};
    EXPECT_EQ(ZLMaddqconstr(env, lp, 5, 2, 70, 'L', qlin, qlinval, qrow, qcol, qval, nullptr), 0);
    const int mbeg[2] = {0, 2}, mind[5] = {1, 2, 1, 2, 3};
    const double mval[5] = {-2, 4, 3, 1, 4};
    EXPECT_EQ(ZLMEaddmaxexpr(env, lp, 4, 2, 5, mbeg, -3, mind, mval, nullptr), 0);
    const int qbeg[5] = {0, 0, 1, 1, 1}, qcnt[5] = {0, 1, 0, 0, 0}, qind[1] = {1};
    const double qobj[1] = {2};
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, qobj), 0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    a.stat = ZLMgetstat(env, lp);
    a.x.assign(5, 0.0);
    EXPECT_EQ(ZLMgetobjval(env, lp, &a.z), 0);
    EXPECT_EQ(ZLMgetx(env, lp, a.x.data(), 0, 4), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

TEST(MiqcpSettledIndicators, TheSettledPointKeepsTheIndicatorsItsIntegersSwitchOn) {
    // Gomory and disjunctive cuts bring the root's outer approximation to
    // the point where the integral nodes are settled.
    const answer a = solve({{ZLM_PARAM_PREIND, 0}, {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_DISJCUTS, 3}});
    ASSERT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << a.stat;
    EXPECT_NEAR(a.z, kOptimum, 1e-5 * std::fabs(kOptimum));
    const std::vector<double>& x = a.x;
    const double tol = 1e-5;
    const double lb[5] = {0, -3, -1, 0, -100}, ub[5] = {1, -1, 2, 6, 100};
    for (int j = 0; j < 5; ++j) {
        EXPECT_GE(x[j], lb[j] - tol) << j;
        EXPECT_LE(x[j], ub[j] + tol) << j;
        if (j < 3) {
            EXPECT_NEAR(x[j], std::round(x[j]), tol) << j;
        }
    }
    EXPECT_LE(-2 * x[2] - 4 * x[4], -75 + tol);
    EXPECT_NEAR(2 * x[0] + x[1] + 4 * x[2] - 2 * x[3], -10, tol);
    EXPECT_LE(-x[0] - x[1] + 3 * x[2] + 4 * x[4], 83 + tol);
    EXPECT_LE(2 * x[0] - 2 * x[1] - 3 * x[2] - 2 * x[3] + 4 * x[4] + 3 * x[0] * x[0] + 3 * x[2] * x[2], 70 + 1e-4);
    EXPECT_NEAR(x[4], std::max({-2 * x[1] + 4 * x[2], 3 * x[1] + x[2] + 4 * x[3], -3.0}), 1e-4);
    EXPECT_NEAR(-2 * x[1] - 4 * x[2] + x[3] - 5 * x[4] + x[1] * x[1], a.z, 1e-5 * std::fabs(kOptimum));
}

}  // namespace
