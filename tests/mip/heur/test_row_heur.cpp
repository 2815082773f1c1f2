// The building blocks of the row heuristics on small fixtures: the slack
// rounding of a point (failures, direction, singleton compensation), the
// effect of one activity change on a row and the unit count of a shift,
// and the choice of the next column to fix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "heur_fixture.hpp"
#include "mip/heur/row_heur.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using heurtest::Vec;

class SlackRound : public heurtest::HeurTest {
protected:
    // rhs - activity per row, as the node LP reports its slacks.
    Vec lp_slacks(const Vec& x) const {
        const lp_data* d = raw()->data;
        Vec s(d->rhs, d->rhs + d->nrows);
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                s[d->matind[p]] -= d->matval[p] * x[j];
        return s;
    }
};

TEST_F(SlackRound, RoundsWhereTheRowsLetItOrFails) {
    struct round_case {
        const char* name;
        Vec obj, lb, ub;
        const char* types;
        std::vector<Vec> rows;
        std::string sense;
        Vec rhs, x;
        int failed;
        Vec expect;  // the rounded point when it succeeds
    };
    const std::vector<round_case> cases = {
        // An equality row without singletons has no room for any change.
        {"equality_without_singletons", {1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, 1}}, "EL", {1, 5}, {0.5, 0.5},
         1, {}},
        // Both directions fit and the objective is indifferent: down.
        {"zero_objective_rounds_down", {0, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, 1}}, "LL", {5, 5}, {0.5, 0},
         0, {0, 0}},
        // The 'G' row has no slack to lose and no singleton room below:
        // only up fits.
        {"greater_row_forces_up", {1, 0}, {0, 0}, {1, 1}, "BC", {{2, 1}, {1, 0}}, "GL", {2, 5}, {0.5, 1},
         0, {1, 1}},
        // Both directions fit: up for a positive minimised cost, down for a
        // negative one.
        {"positive_cost_rounds_up", {1, 0}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, 1}}, "LL", {5, 5}, {0.5, 0},
         0, {1, 0}},
        {"negative_cost_rounds_down", {-1, 0}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, 1}}, "LL", {5, 5}, {0.5, 0},
         0, {0, 0}},
        // Both directions fit and the cost term is positive: up. The
        // equality row's singletons absorb the rise: the first one listed
        // (the last column) stops at its bound, the next takes the rest.
        {"singleton_step_cut_at_bound", {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BCC", {{1, 1, 1}, {1, 0, 0}}, "EL",
         {1.5, 5}, {0.5, 0.8, 0.2}, 0, {1, 0.5, 0}},
        // Without room on either side the column fails.
        {"no_direction_fits", {1, 0}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, -1}}, "LG", {1, 0}, {0.5, 0.5}, 1, {}},
    };
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem(c.obj, c.lb, c.ub, c.types, c.rows, c.sense, c.rhs);
        Vec x = c.x;
        const Vec slack = lp_slacks(x);
        double estimate = 0;
        for (std::size_t j = 0; j < x.size(); ++j) estimate += c.obj[j] * x[j];
        int failed = -1;
        ASSERT_EQ(heur_slack_round(env_, raw()->data, c.lb.data(), c.ub.data(), x.data(), slack.data(), 1e-5, 1e-6,
                                   &estimate, &failed, clk_current(env_)),
                  0);
        EXPECT_EQ(failed, c.failed);
        if (c.failed != 0) continue;
        for (std::size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.expect[j], 1e-12) << "column " << j;
        EXPECT_TRUE(heurtest::satisfies(c.rows, c.sense, c.rhs, x, 1e-9));
        double objective = 0;
        for (std::size_t j = 0; j < x.size(); ++j) objective += c.obj[j] * x[j];
        EXPECT_NEAR(estimate, objective, 1e-12);
    }
}

TEST(ShiftRepair, RowEffectCountsSumsAndRatios) {
    struct effect_case {
        const char* name;
        char sense;
        double rhs, amin, amax, t;
        int dv;
        double ds, ratio;
    };
    const std::vector<effect_case> cases = {
        // Violated by 2 on the upper side; a fall of 1 leaves it violated,
        // and two such units repair it.
        {"violated_falls", 'L', 10, 12, 20, -1, 0, -1, 2},
        {"violated_repaired", 'L', 10, 12, 20, -3, -1, -2, 1},
        // Satisfied with 3 to spare on the lower side: a fall of 1 uses one
        // third of it.
        {"satisfied_greater_side", 'G', 5, 0, 8, -1, 0, 0, 3},
        {"becomes_violated", 'G', 5, 0, 8, -4, 1, 1, 1},
        // An equality row violated below: a rise of 1 in 4 units.
        {"equality_below", 'E', 10, 0, 6, 1, 0, -1, 4},
        // The objective row as a row without a largest activity.
        {"objective_row", 'L', 100, 101, 1e75, 2, 0, 2, 1e75},
    };
    for (const effect_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t dv = 0;
        double ds = 0, ratio = 1e75;
        heur_shift_row_effect(1e-6, c.rhs, c.amin, c.amax, c.t, c.sense, &dv, &ds, &ratio);
        EXPECT_EQ(dv, c.dv);
        EXPECT_DOUBLE_EQ(ds, c.ds);
        EXPECT_DOUBLE_EQ(ratio, c.ratio);
    }
}

TEST(ShiftRepair, UnitsOfAStep) {
    const std::vector<std::pair<double, double>> cases = {{3.4, 3}, {3.5, 4}, {0.2, 1}, {2e6, 1e6}, {1e75, 1e6}};
    for (const auto& [ratio, units] : cases) EXPECT_EQ(heur_shift_units(ratio), units) << ratio;
}

TEST(FixPropagate, SmallestRangeThenSmallestCostThenFirst) {
    const Vec lb{0, 0, 0, 0, 0}, ub{3, 1, 1, 1, 2}, c{0, 5, -2, 2, 0};
    const std::vector<std::int32_t> all{0, 1, 2, 3, 4};
    // Columns 2 and 3 tie on range and |c|: the earlier one.
    EXPECT_EQ(heur_fix_choose(all.data(), 5, lb.data(), ub.data(), c.data()), 2);
    const std::vector<std::int32_t> late{3, 2, 1};
    EXPECT_EQ(heur_fix_choose(late.data(), 3, lb.data(), ub.data(), c.data()), 0);
    const std::vector<std::int32_t> wide{0, 4};
    EXPECT_EQ(heur_fix_choose(wide.data(), 2, lb.data(), ub.data(), c.data()), 1);
    EXPECT_EQ(heur_fix_choose(all.data(), 0, lb.data(), ub.data(), c.data()), -1);
}

}  // namespace
}  // namespace zelmo
