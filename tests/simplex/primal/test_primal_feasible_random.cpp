// Random LPs that x = 0 satisfies, of 60 to 100 rows with free columns and
// rows scaled by up to 10^3: the primal simplex never calls one infeasible
// (infeasible or unbounded is true of the unbounded ones).
// Seed 6391 is unbounded; its first run follows an unbounded direction to
// values near 1e12, and the unscaled retry from there used to end its
// phase 1 "infeasible" on the rounding of those values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "simplex/random_feasible_lp.hpp"
#include "zelmo/zelmo.h"

namespace {

using random_feasible::expect_optimal_on_model;
using random_feasible::generate;
using random_feasible::load;
using random_feasible::make;
using random_feasible::random_lp;

TEST(PrimalFeasibleRandom, NeverCallsAFeasibleModelInfeasible) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    for (int seed : {6391, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(seed);
        ZLMLPptr lp = make(env, seed);
        ASSERT_EQ(ZLMprimopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

// Seeds where the primal simplex used to stop short: optimal at a worse
// value than the dual's (767 .. 5534, 1379), optimal on a model the dual
// proves unbounded (838, 1091, 2465), or running into the time limit
// (2080). At its end the ratio test had refused the one column left to
// enter, for a pivot small beside the column's other entries, and kept it
// out of the pricing for fifty iterations, so that the run found no
// entering column and stopped.
TEST(PrimalFeasibleRandom, AgreesWithTheDualOnModelsItStoppedShortOn) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    for (int seed : {767, 1108, 4854, 5060, 5534, 1379, 838, 1091, 2465, 2080}) {
        SCOPED_TRACE(seed);
        const random_lp model = generate(seed);
        ZLMLPptr dual = load(env, model);
        ASSERT_EQ(ZLMdualopt(env, dual), 0);
        const int dual_stat = ZLMgetstat(env, dual);
        double dual_obj = 0;
        // On 2080 the dual finds no ray that holds on the model and ends,
        // as the primal does, with a weaker status than an optimum.
        ASSERT_TRUE(dual_stat == ZLM_STAT_OPTIMAL || dual_stat == ZLM_STAT_UNBOUNDED ||
                    (seed == 2080 && (dual_stat == ZLM_STAT_OPTIMAL_INFEAS || dual_stat == ZLM_STAT_NUM_BEST)))
            << "status " << dual_stat;
        if (dual_stat == ZLM_STAT_OPTIMAL) {
            ASSERT_EQ(ZLMgetobjval(env, dual, &dual_obj), 0);
        }
        ZLMfreeprob(env, &dual);

        ZLMLPptr lp = load(env, model);
        ASSERT_EQ(ZLMprimopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // On an unbounded model the values grow with every step; a run
        // whose values lose their accuracy there may end with a weaker
        // status, never with a proven optimum.
        if (dual_stat != ZLM_STAT_OPTIMAL) {
            EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_OPTIMAL_INFEAS)
                << "status " << stat;
        } else {
            ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
        }
        if (dual_stat == ZLM_STAT_OPTIMAL) {
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, dual_obj, 1e-7 * (1 + std::fabs(dual_obj)));
            std::vector<double> x(model.n), pi(model.m);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
            ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, model.m - 1), 0);
            expect_optimal_on_model(model, x, pi);
        }
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
