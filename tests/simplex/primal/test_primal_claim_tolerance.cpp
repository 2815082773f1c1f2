// An optimum the primal simplex claims holds at the caller's optimality
// tolerance. Cycling through a basis whose duals miss their equations by
// 2e-4, the run widens its own tolerance to that error and climbs the
// ladder from there, to 4e-4, which ends the cycle; from the basis primal
// crossover reaches on a drawn LP of entries spread over 1e-12 .. 1e4
// (spread_entries_lp.hpp) it then claimed an optimum 0.0052 below the
// model's whose column 37, at its lower bound of a maximisation, prices
// at +1.9e-4. The claim is now refused unless the duals taken afresh at
// the final basis price every column within the caller's tolerance, and
// the road goes on from the basis with the dual simplex. The answer is
// checked from the model and the reported duals alone.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "lpopt/spread_entries_lp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// The model's optimum, as the dual simplex and the barrier roads find it.
constexpr double kOptimum = -438389.846255;

TEST(PrimalClaimTolerance, OptimumFromAWidenedToleranceHoldsAtTheCallersTolerance) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "spread");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::spread::copy_model(env, lp), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMcopybase(env, lp, lptest::spread::kCrossoverCstat, lptest::spread::kCrossoverRstat), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    // Without the mend: optimal at -438393.081 with column 37 at +1.9e-4.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n), c(data.n), pi(data.m);
    std::vector<int> cstat(data.n);
    double objval = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, data.m - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetbase(env, lp, cstat.data(), nullptr), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    EXPECT_NEAR(objval, kOptimum, 1e-6 * std::fabs(kOptimum));
    double eptol = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env, ZLM_PARAM_EPOPT, &eptol), 0);
    // Reduced costs of the maximisation in minimising form, each held to
    // the caller's tolerance and the rounding of the terms it sums.
    for (int j = 0; j < data.n; ++j) {
        if (data.lb[j] == data.ub[j]) continue;
        double d = c[j], size = std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            size += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        d = -d;
        const double tol = eptol + 1e-12 * size;
        if (cstat[j] == ZLM_AT_LOWER) {
            EXPECT_GE(d, -tol) << "column " << j;
        } else if (cstat[j] == ZLM_AT_UPPER) {
            EXPECT_LE(d, tol) << "column " << j;
        } else {
            EXPECT_LE(std::fabs(d), tol) << "column " << j;
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
