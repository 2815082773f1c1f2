// Random LPs that x = 0 satisfies, solved by both simplex methods: an
// optimum must be one on the model, and "unbounded" needs a ray that is one.
// Seeds 999 and 5718 are bounded, with optima near -1e10 and -1.4e11 that
// entries scaled by 1e-3 hold in: the dual's phase 1 ended a few units
// short of a dual feasible basis there, its zero-cost run then found a
// feasible point, and the run reported "unbounded" with no ray behind it.
// The others are unbounded (2080 by no ray either method finds). On 838,
// 62 and 652 the ray query passed over basic entries up to 1e-7 of the
// entering column's largest, and its direction left rows by up to 1e-4 in
// the model's units.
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
        answer primal, dual;
    };
    const seed_case cases[] = {
        {999, answer::optimal, answer::optimal},       {5718, answer::optimal, answer::optimal},
        {1091, answer::unbounded, answer::unbounded},  {2465, answer::unbounded, answer::unbounded},
        {6391, answer::unbounded, answer::unbounded},  {838, answer::weaker, answer::unbounded},
        {62, answer::unbounded, answer::unbounded},    {652, answer::unbounded, answer::unbounded},
        {2080, answer::weaker, answer::weaker},
    };
    for (const seed_case& c : cases) {
        const random_lp model = generate(c.seed);
        double optimum[2] = {0, 0};
        for (int method = 0; method < 2; ++method) {
            SCOPED_TRACE(::testing::Message() << "seed " << c.seed << (method == 0 ? " primal" : " dual"));
            const answer want = method == 0 ? c.primal : c.dual;
            ZLMLPptr lp = load(env, model);
            ASSERT_EQ(method == 0 ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            if (want == answer::unbounded) {
                EXPECT_EQ(stat, ZLM_STAT_UNBOUNDED);
            }
            if (want == answer::weaker) {
                EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
                EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
            }
            if (stat == ZLM_STAT_UNBOUNDED) {
                std::vector<double> d(model.n);
                ASSERT_EQ(ZLMgetray(env, lp, d.data()), 0);
                expect_ray_of_model(model, d);
            }
            if (want == answer::optimal) {
                ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
                ASSERT_EQ(ZLMgetobjval(env, lp, &optimum[method]), 0);
                std::vector<double> x(model.n), pi(model.m);
                ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
                ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, model.m - 1), 0);
                expect_optimal_on_model(model, x, pi);
            }
            ZLMfreeprob(env, &lp);
        }
        EXPECT_NEAR(optimum[1], optimum[0], 1e-7 * (1 + std::fabs(optimum[0]))) << "seed " << c.seed;
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
