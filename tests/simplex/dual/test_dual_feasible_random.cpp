// Random LPs that x = 0 satisfies, solved by the dual simplex: an optimum
// must be one on the model, and "unbounded" needs a ray that is one.
// Seeds 999 and 5718 are bounded, with optima near -1e10 and -1.4e11 that
// entries scaled by 1e-3 hold in: the dual's phase 1 ended a few units
// short of a dual feasible basis there, its zero-cost run then found a
// feasible point, and the run reported "unbounded" with no ray behind it.
// Seeds 1091, 2465 and 6391 are unbounded; on 838 and 2080 no method finds
// a ray that holds on the model (the primal simplex alone ends with a
// weaker status), and the dual used to claim one there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "simplex/random_feasible_lp.hpp"
#include "zelmo/zelmo.h"

namespace {

using random_feasible::expect_optimal_on_model;
using random_feasible::generate;
using random_feasible::load;
using random_feasible::random_lp;

// d is an unbounded direction of the model: within the recession cone of
// every bound and row, with c'd < 0; checked on d scaled to a largest
// entry of 1 at the feasibility tolerance, each row relative to the size of
// its terms.
void expect_ray_of_model(const random_lp& r, std::vector<double> d) {
    double big = 0;
    for (double v : d) big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 0.0);
    double cd = 0, csize = 0;
    for (int j = 0; j < r.n; ++j) {
        d[j] /= big;
        cd += r.obj[j] * d[j];
        csize += std::fabs(r.obj[j] * d[j]);
        if (r.lb[j] > -1e20) {
            EXPECT_GE(d[j], -1e-6) << "column " << j;
        }
        if (r.ub[j] < 1e20) {
            EXPECT_LE(d[j], 1e-6) << "column " << j;
        }
    }
    EXPECT_LT(cd, -1e-9 * (1 + csize));
    for (int i = 0; i < r.m; ++i) {
        double ad = 0, size = 0;
        for (const auto& [j, v] : r.rows[i]) ad += v * d[j], size += std::fabs(v * d[j]);
        const double tol = 1e-6 * (1 + size);
        if (r.sense[i] != 'G') {
            EXPECT_LE(ad, tol) << "row " << i;
        }
        if (r.sense[i] != 'L') {
            EXPECT_GE(ad, -tol) << "row " << i;
        }
    }
}

TEST(DualFeasibleRandom, ClaimsUnboundednessOnlyWithARay) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    // weaker: no optimum, and "unbounded" only with a ray that holds.
    enum class answer { optimal, unbounded, weaker };
    struct seed_case {
        int seed;
        answer want;
    };
    const seed_case cases[] = {{999, answer::optimal},    {5718, answer::optimal},   {1091, answer::unbounded},
                               {2465, answer::unbounded}, {6391, answer::unbounded}, {838, answer::weaker},
                               {2080, answer::weaker}};
    for (const seed_case& c : cases) {
        SCOPED_TRACE(c.seed);
        const random_lp model = generate(c.seed);
        ZLMLPptr lp = load(env, model);
        ASSERT_EQ(ZLMdualopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        if (c.want == answer::unbounded) {
            EXPECT_EQ(stat, ZLM_STAT_UNBOUNDED);
        }
        if (c.want == answer::weaker) {
            EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
            EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        }
        if (stat == ZLM_STAT_UNBOUNDED) {
            std::vector<double> d(model.n);
            ASSERT_EQ(ZLMgetray(env, lp, d.data()), 0);
            expect_ray_of_model(model, d);
        }
        if (c.want == answer::optimal) {
            ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
            // The primal simplex on its own gives the value to agree with.
            ZLMLPptr primal = load(env, model);
            ASSERT_EQ(ZLMprimopt(env, primal), 0);
            ASSERT_EQ(ZLMgetstat(env, primal), ZLM_STAT_OPTIMAL);
            double obj = 0, primal_obj = 0;
            ASSERT_EQ(ZLMgetobjval(env, primal, &primal_obj), 0);
            ZLMfreeprob(env, &primal);
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, primal_obj, 1e-7 * (1 + std::fabs(primal_obj)));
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
