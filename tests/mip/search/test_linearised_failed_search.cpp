// A problem with general constraints is searched through a rewritten copy,
// and the copy's answer is carried back to the caller. A search of the copy
// that ended in error once carried nothing back: on this random draw (an
// indicator, two semi-continuous columns and a quadratic constraint) the
// feasible MIP start at the optimum -39 was checked and held by the copy,
// the copy's search then failed at a node (3019), and the caller was told
// "no solution exists" although its own start was a solution. The caller
// now keeps the point under the status of a failed search with a solution,
// and the node that failed is closed by the start's value in the first
// place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

const char kModel[] =
    "Minimize\n"
    " obj: - 4 x1 - 5 x2 + 4 x3 - 5 x4 + 1000000 x5 - 5 x6 - 4 x7 - x8 + [ 4 x3 ^2 ] / 2\n"
    "Subject To\n"
    " c3: - x1 + x2 + 4 x4 - 2000000 x5 + x6 + 2 x8 <= -1\n"
    " c4: 200 x1 - 400 x3 + 100 x4 - 300000000 x5 - 200 x6 + 200 x7 - 300 x8 <= 1800\n"
    " q1: x3 + 4 x4 + 3 x5 - x6 - 2 x8 + [ x1 ^2 + 3 x6 ^2 ] <= 1\n"
    " i1: x6 = 0 -> 3 x1 + 2 x2 - 3 x5 = -1\n"
    "Bounds\n"
    " -2 <= x1 <= 2\n"
    " -2 <= x2 <= 2\n"
    " -2 <= x3 <= 1\n"
    " 0 <= x4 <= 2\n"
    " 0 <= x5 <= 0.000002\n"
    " 0 <= x6 <= 1\n"
    " 2 <= x7 <= 6\n"
    " 1 <= x8 <= 3\n"
    "Binaries\n"
    " x6\n"
    "Generals\n"
    " x1 x2 x3 x8\n"
    "Semi-Continuous\n"
    " x7 x8\n"
    "End\n";

// By enumeration: -39, at the start's point.
constexpr double kOptimum = -39.0;

// The draw itself, read off the model above: bounds, integrality, the
// semi-continuous domains, each row, the indicator and the objective.
bool holds(const std::vector<double>& x, double tol) {
    const double lb[] = {-2, -2, -2, 0, 0, 0, 2, 1}, ub[] = {2, 2, 1, 2, 2e-6, 1, 6, 3};
    for (int j = 0; j < 8; ++j) {
        const bool sc = j == 6 || j == 7;
        const bool in_range = x[j] >= lb[j] - tol && x[j] <= ub[j] + tol;
        if (!(in_range || (sc && std::fabs(x[j]) <= tol))) return false;
    }
    for (const int j : {0, 1, 2, 5, 7})
        if (std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
    const double c3 = -x[0] + x[1] + 4 * x[3] - 2e6 * x[4] + x[5] + 2 * x[7];
    const double c4 = 200 * x[0] - 400 * x[2] + 100 * x[3] - 3e8 * x[4] - 200 * x[5] + 200 * x[6] - 300 * x[7];
    const double q1 = x[2] + 4 * x[3] + 3 * x[4] - x[5] - 2 * x[7] + x[0] * x[0] + 3 * x[5] * x[5];
    if (c3 > -1 + tol || c4 > 1800 + tol * 1800 || q1 > 1 + tol) return false;
    if (std::round(x[5]) == 0 && std::fabs(3 * x[0] + 2 * x[1] - 3 * x[4] + 1) > tol) return false;
    return true;
}

double objective(const std::vector<double>& x) {
    return -4 * x[0] - 5 * x[1] + 4 * x[2] - 5 * x[3] + 1e6 * x[4] - 5 * x[5] - 4 * x[6] - x[7] + 2 * x[2] * x[2];
}

TEST(LinearisedFailedSearch, TheCallerKeepsAFeasibleStartWhenTheSearchFails) {
    const std::vector<double> start{1, 1, -1, 0, 2e-6, 1, 6, 1};
    ASSERT_TRUE(holds(start, 1e-9));
    ASSERT_NEAR(objective(start), kOptimum, 1e-9);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", kModel, static_cast<ZLMLONG>(std::strlen(kModel)), "LP"), 0);
    std::vector<int> ind;
    for (int j = 0; j < 8; ++j) {
        const std::string name = "x" + std::to_string(j + 1);
        int at = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &at), 0);
        ind.push_back(at);
    }
    const int beg = 0, effort = ZLM_MIPSTART_AUTO;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 8, &beg, ind.data(), start.data(), &effort, nullptr), 0);
    const int rc = ZLMmipopt(env, lp);
    const int stat = ZLMgetstat(env, lp);
    // The reduced problem's search holds the start's value alone (its
    // store cannot take a point of a problem with quadratic constraints);
    // its last node, whose bound lies within the gap of that value, is
    // closed by it, and the optimum is proven. A search that fails anyway
    // must still hand back the start it holds, as a failure with a
    // solution.
    EXPECT_EQ(rc, 0);
    if (rc == 0) EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    else EXPECT_EQ(stat, ZLMMIP_FAIL_FEAS) << rc;
    const int n = ZLMgetnumcols(env, lp);
    ASSERT_GE(n, 8);
    std::vector<double> all(n), x(8);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0) << "mipopt " << rc << ", status " << stat;
    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
    for (int j = 0; j < 8; ++j) x[j] = all[ind[j]];
    EXPECT_TRUE(holds(x, 1e-6));
    EXPECT_NEAR(z, objective(x), 1e-6 * 39);
    EXPECT_NEAR(z, kOptimum, 1e-5 * 39);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
