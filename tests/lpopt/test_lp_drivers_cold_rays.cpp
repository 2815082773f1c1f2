// A cold simplex run's "unbounded" stands only on a ray that holds every row
// of the caller's model to the row's own terms. Unscaled, a row of entries
// near 1e-10 bounds its columns near 1e10 while a unit step along a
// direction breaks it by no more than 1e-10, which the runs' tolerances
// pass over; a bounded model whose optimum lies that far out must still be
// answered optimal (or by a weaker status), and a model unbounded along a
// ray that meets such rows exactly must still be answered unbounded.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

struct cold_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    cold_env(int preind, int scaind) {
        int status = 0;
        env = ZLMopenZELMO(&status);
        if (env == nullptr) return;
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, scaind);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        lp = ZLMcreateprob(env, &status, "cold_rays");
    }
    ~cold_env() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    cold_env(const cold_env&) = delete;
    cold_env& operator=(const cold_env&) = delete;
};

// The road: 'p' primal, 'd' dual simplex, 'b' barrier with crossover.
struct ray_case {
    int preind;
    int scaind;
    char road;
};

void PrintTo(const ray_case& c, std::ostream* os) {
    *os << c.road << ", presolve " << c.preind << ", scaling " << c.scaind;
}

int solve(ZLMENVptr env, ZLMLPptr lp, char road) {
    return road == 'p' ? ZLMprimopt(env, lp) : road == 'd' ? ZLMdualopt(env, lp) : ZLMhybbaropt(env, lp, 0);
}

class ColdUnboundedClaim : public ::testing::TestWithParam<ray_case> {};

// Bounded (the last of a badly scaled random LP's modified models, cut to
// the rows that hold it):
//   max 6e-10 x3 + x5
//   c3:  8e-11 x5 <= 2.00000000016
//   c4:  -4e-6 x3 + 1e-6 x5 = -6e-6          (x5 = 4 x3 - 6)
//   c13: -5 x3 <= -10
//   c17: 3e-10 x3 - x11 = -1.9999999994      0 <= x11 <= 3
// x3 >= 0, x5 >= 2. c17 holds x3 to 3333333335.33, so the optimum is
// 13333333337.33. Both simplex roads answered unbounded on the ray
// (x3 0.25, x5 1), which breaks c3 and c17 by the whole of their terms
// (8e-11 and 7.5e-11 on a unit step, inside the unit step's tolerance),
// and the barrier's crossover on the same ray.
TEST_P(ColdUnboundedClaim, ABoundedModelWithRowsOfTinyEntriesIsNotAnsweredUnbounded) {
    const ray_case& c = GetParam();
    cold_env w(c.preind, c.scaind);
    ASSERT_NE(w.lp, nullptr);
    // Columns x3 x5 x11; rows c3 c4 c13 c17.
    const double obj[3] = {6e-10, 1, 0}, lb[3] = {0, 2, 0}, ub[3] = {kInf, kInf, 3};
    const double rhs[4] = {2.00000000016, -6e-6, -10, -1.9999999994};
    const char sense[4] = {'L', 'E', 'L', 'E'};
    const int beg[3] = {0, 3, 5}, cnt[3] = {3, 2, 1};
    const int ind[6] = {1, 2, 3, 0, 1, 3};
    const double val[6] = {-4e-6, -5, 3e-10, 8e-11, 1e-6, -1};
    ASSERT_EQ(ZLMcopylp(w.env, w.lp, 3, 4, ZLM_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(solve(w.env, w.lp, c.road), 0);
    const int stat = ZLMgetstat(w.env, w.lp);
    // Without the mend: status 2 on the three roads unscaled, presolve off.
    ASSERT_NE(stat, ZLM_STAT_UNBOUNDED);
    ASSERT_NE(stat, ZLM_STAT_INForUNBD);
    ASSERT_NE(stat, ZLM_STAT_INFEASIBLE);
    if (stat != ZLM_STAT_OPTIMAL) return;
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
    EXPECT_NEAR(objval, 13333333337.33, 1e-5 * 13333333337.33);
    const lptest::lp_model_data data(w.env, w.lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(w.env, w.lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

// The same kind of model with an empty row and a fixed column beside it:
//   max 6e-10 x1 + x2 - 360002 x3
//   c1: 8e-11 x2 <= 2.00000000016            (x2 <= 25000000002)
//   c2: -4e-6 x1 + 1e-6 x2 = -6e-6
//   c3: (empty) <= 0
//   c4: -0.6 x3 = -1.2
//   c5: -5 x1 <= -10
// x1 >= 0, x2 >= 2, x3 free; the optimum is 24999280001.75. Without the
// mend every road, the barrier's crossover too, answered unbounded on the
// ray (x1 0.25, x2 1), which breaks c1 by the whole of its term.
TEST_P(ColdUnboundedClaim, ABoundedModelIsNotAnsweredUnboundedByAnyRoad) {
    const ray_case& c = GetParam();
    cold_env w(c.preind, c.scaind);
    ASSERT_NE(w.lp, nullptr);
    const double obj[3] = {6e-10, 1, -360002}, lb[3] = {0, 2, -kInf}, ub[3] = {kInf, kInf, kInf};
    const double rhs[5] = {2.00000000016, -6e-6, 0, -1.2, -10};
    const char sense[5] = {'L', 'E', 'L', 'E', 'L'};
    const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1};
    const int ind[5] = {1, 4, 0, 1, 3};
    const double val[5] = {-4e-6, -5, 8e-11, 1e-6, -0.6};
    ASSERT_EQ(ZLMcopylp(w.env, w.lp, 3, 5, ZLM_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(solve(w.env, w.lp, c.road), 0);
    const int stat = ZLMgetstat(w.env, w.lp);
    ASSERT_NE(stat, ZLM_STAT_UNBOUNDED);
    ASSERT_NE(stat, ZLM_STAT_INForUNBD);
    ASSERT_NE(stat, ZLM_STAT_INFEASIBLE);
    if (stat != ZLM_STAT_OPTIMAL) return;
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
    EXPECT_NEAR(objval, 24999280001.75, 1e-5 * 24999280001.75);
    const lptest::lp_model_data data(w.env, w.lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(w.env, w.lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

// Bounded through a ranged row of tiny entries met at its limit (a random
// LP's modified model, whole):
//   min -3 x2 - 3 x3 + 3 x4 - 5 x5 + 5 x6 - 5 x7 + 2 x10 + 3 x11
//   c1: -4e-12 x3 + 6e-12 x7 in [2.4e-11, 5.000000000024]
//   c2: 4 x3 + 3e-6 x10 >= -1.999997
//   c3: 8 x1 - 4 x3 - 0.0007 x8 <= -35.9986
//   c4: -x9 = -3
// x7 <= 4 holds c1 at its lower limit, so x3 grows only as x7 falls, at a
// loss of 0.5 per unit: the optimum is -26 at x3 = 0, x7 = 4. The dual
// road answered unbounded on the ray (x3 1.75e-4, x8 -1), which breaks c1
// by the whole of its term, 7e-16 on a unit step: the ray check's floor of
// 1e-14 per unit step passed it.
TEST_P(ColdUnboundedClaim, ARangedRowOfTinyEntriesAtItsLimitBoundsTheModel) {
    const ray_case& c = GetParam();
    cold_env w(c.preind, c.scaind);
    ASSERT_NE(w.lp, nullptr);
    const double obj[11] = {0, -3, -3, 3, -5, 5, -5, 0, 0, 2, 3};
    const double lb[11] = {-5, -1, 0, 1, -4, -3, -kInf, -kInf, -kInf, 0, -4};
    const double ub[11] = {-5, -1, kInf, 1, -3, -3, 4, kInf, 3, 3, kInf};
    const double rhs[4] = {5.000000000024, -1.999997, -35.9986, -3}, rng[4] = {-5, 0, 0, 0};
    const char sense[4] = {'R', 'G', 'L', 'E'};
    // Columns x1 .. x11; x2 x4 x5 x6 x11 meet no row.
    const int beg[11] = {0, 1, 1, 4, 4, 4, 4, 5, 6, 7, 8}, cnt[11] = {1, 0, 3, 0, 0, 0, 1, 1, 1, 1, 0};
    const int ind[8] = {2, 0, 1, 2, 0, 2, 3, 1};
    const double val[8] = {8, -4e-12, 4, -4, 6e-12, -0.0007, -1, 3e-6};
    ASSERT_EQ(ZLMcopylp(w.env, w.lp, 11, 4, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
    ASSERT_EQ(solve(w.env, w.lp, c.road), 0);
    const int stat = ZLMgetstat(w.env, w.lp);
    // Without the mend: status 2 on the dual road unscaled, presolve off and on.
    ASSERT_NE(stat, ZLM_STAT_UNBOUNDED);
    ASSERT_NE(stat, ZLM_STAT_INForUNBD);
    ASSERT_NE(stat, ZLM_STAT_INFEASIBLE);
    if (stat != ZLM_STAT_OPTIMAL) return;
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
    EXPECT_NEAR(objval, -26, 1e-6);
    const lptest::lp_model_data data(w.env, w.lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(w.env, w.lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

// Unbounded through the same kind of rows, met exactly: x5 - x7 stays put in
// c3 while both grow, and c4 ties x3 to x5 as before.
//   max x5 - 0.5 x7
//   c3:  8e-11 x5 - 8e-11 x7 <= 2
//   c4:  -4e-6 x3 + 1e-6 x5 = -6e-6
// x3 >= 2, x5 >= 2, x7 >= 0; the ray (x3 0.25, x5 1, x7 1) gains 0.5.
// Without the mend the primal's ray, (x5 4, x3 1), broke c3 by the whole of
// its terms.
TEST_P(ColdUnboundedClaim, AnUnboundedModelWithRowsOfTinyEntriesKeepsItsRay) {
    const ray_case& c = GetParam();
    cold_env w(c.preind, c.scaind);
    ASSERT_NE(w.lp, nullptr);
    // Columns x3 x5 x7; rows c3 c4.
    const double obj[3] = {0, 1, -0.5}, lb[3] = {2, 2, 0}, ub[3] = {kInf, kInf, kInf};
    const double rhs[2] = {2, -6e-6};
    const char sense[2] = {'L', 'E'};
    const int beg[3] = {0, 1, 3}, cnt[3] = {1, 2, 1};
    const int ind[4] = {1, 0, 1, 0};
    const double val[4] = {-4e-6, 8e-11, 1e-6, -8e-11};
    ASSERT_EQ(ZLMcopylp(w.env, w.lp, 3, 2, ZLM_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(solve(w.env, w.lp, c.road), 0);
    const int stat = ZLMgetstat(w.env, w.lp);
    // Presolve and the barrier may answer 4; the dual road, unscaled, stops at its best
    // point (a weaker claim).
    ASSERT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD || stat == ZLM_STAT_NUM_BEST) << stat;
    if (c.road == 'p' && c.preind == 0) {
        EXPECT_EQ(stat, ZLM_STAT_UNBOUNDED);
    }
    if (stat != ZLM_STAT_UNBOUNDED) return;
    const lptest::lp_model_data data(w.env, w.lp);
    std::vector<double> d(data.n);
    ASSERT_EQ(ZLMgetray(w.env, w.lp, d.data()), 0);
    EXPECT_LE(data.ray_row_break(d), 1e-6);
    EXPECT_GT(d[1] - 0.5 * d[2], 0.0);
}

// Bounded by a row of one tiny entry, with its optimum where another row
// meets the infinite bound:
//   max x1 + x2
//   c1: 1e-18 x1 + x3 <= 5                   (x1 <= 5e18)
//   c2: 20 x1 - x2 >= -58
// x1 >= 0, 0 <= x2, x3 <= 1. Both simplex roads answered unbounded on the
// ray (x1 1), which breaks c1 by the whole of its term, 1e-18 on a unit
// step; refused, a fresh run's optimum x1 = 5e18 puts c2 at 1e20, which is
// no finite point either. Presolve off (with it on, the entry of 1e-18 is
// dropped as rounding).
TEST(ColdUnboundedClaimFar, AnOptimumAtTheInfiniteBoundIsNoOptimum) {
    for (const char road : {'p', 'd'}) {
        cold_env w(0, -1);
        ASSERT_NE(w.lp, nullptr);
        const double obj[3] = {1, 1, 0}, lb[3] = {0, 0, 0}, ub[3] = {kInf, 1, 1};
        const double rhs[2] = {5, -58};
        const char sense[2] = {'L', 'G'};
        const int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1};
        const int ind[4] = {0, 1, 1, 0};
        const double val[4] = {1e-18, 20, -1, 1};
        ASSERT_EQ(ZLMcopylp(w.env, w.lp, 3, 2, ZLM_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(solve(w.env, w.lp, road), 0);
        const int stat = ZLMgetstat(w.env, w.lp);
        // Without the mend: status 2 on both roads.
        EXPECT_NE(stat, ZLM_STAT_UNBOUNDED) << road;
        EXPECT_NE(stat, ZLM_STAT_INForUNBD) << road;
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE) << road;
        if (stat != ZLM_STAT_OPTIMAL) continue;
        std::vector<double> x(3);
        ASSERT_EQ(ZLMgetx(w.env, w.lp, x.data(), 0, 2), 0);
        EXPECT_LT(std::fabs(20 * x[0] - x[1]), kInf) << road;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColdUnboundedClaim,
                         ::testing::Values(ray_case{0, -1, 'p'}, ray_case{0, -1, 'd'}, ray_case{0, -1, 'b'},
                                           ray_case{1, -1, 'p'}, ray_case{1, -1, 'd'}, ray_case{1, -1, 'b'},
                                           ray_case{0, 0, 'p'}, ray_case{0, 0, 'd'}));

}  // namespace
}  // namespace zelmo::test
