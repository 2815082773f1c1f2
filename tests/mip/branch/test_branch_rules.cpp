// The measuring rules: product selection with its near-tie band, the
// dynamic reliability threshold, the trial lookahead, fraction splits, the
// two decisions trials can make on their own, and the rules themselves on
// node LPs of small MIPs (these need the pseudo-cost table, the estimates
// and the trial core, and skip until they are linked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch_rules.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/failing_allocator.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::heurtest {
namespace {

// Down and up scores whose product is p (up score 1 - 1e-6, so its factor
// is exactly 1 up to rounding).
std::pair<double, double> scores_for(double p) { return {p - 1e-6, 1 - 1e-6}; }

TEST(ProductSelection, NearTiesRunTheChainAndDropTheRest) {
    struct tcase {
        const char* name;
        std::vector<double> products;  // negative: eliminated candidate
        std::int32_t preferred;
        std::int32_t index;
        int tie;
        std::vector<bool> dropped;
    } const cases[] = {
        {"0.9 is within the band of 1.0", {1.0, 0.9}, -1, 0, 1, {false, false}},
        {"0.899 is not", {1.0, 0.899}, -1, 0, 0, {false, false}},
        {"a later equal product does not replace the first", {0.5, 0.5}, -1, 0, 1, {false, false}},
        {"the band drops what lies below it", {0.95, 1.0, 0.5}, -1, 1, 1, {false, false, true}},
        {"a preferred candidate in the band wins", {0.95, 1.0, 0.5}, 0, 0, 1, {false, false, true}},
        {"a preferred candidate dropped does not", {0.95, 1.0, 0.5}, 2, 1, 1, {false, false, true}},
        {"zero scores are all near-tied", {0.0, 0.0, 0.0}, -1, 0, 1, {false, false, false}},
        {"eliminated candidates never win", {-1, 0.3, -1}, -1, 1, 0, {true, false, true}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::int32_t>(c.products.size());
        std::vector<double> down(n), up(n);
        for (std::int32_t i = 0; i < n; ++i) {
            if (c.products[i] < 0) {
                down[i] = -1;
                up[i] = 5;
            } else if (c.products[i] == 0) {
                down[i] = up[i] = 0;
            } else {
                std::tie(down[i], up[i]) = scores_for(c.products[i]);
            }
        }
        detclock ticks{};
        std::int32_t index = -7;
        double best = 0;
        int tie = -1;
        const double r = pc_select_best(n - 1, 1, down.data(), up.data(), c.preferred, &index, &best, &tie, &ticks);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(tie, c.tie);
        EXPECT_EQ(r, best);
        for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(down[i] < 0, c.dropped[i]) << i;
        EXPECT_GE(clk_count(&ticks), 2u * static_cast<unsigned>(n));
    }
    // No candidate at all: index -1 and best -1e75, so no caller best is
    // ever beaten.
    std::vector<double> down{-1, -2}, up{1, 1};
    std::int32_t index = 3;
    int tie = 1;
    EXPECT_EQ(pc_select_best(2, 0, down.data(), up.data(), -1, &index, nullptr, &tie, nullptr), -1e75);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(tie, 0);
}

TEST(ReliabilityThreshold, ShrinksAsTrialIterationsGrow) {
    struct {
        std::int64_t total, trials;
        int threads, qcp;
        std::int64_t expected;
    } const cases[] = {
        {400000, 50000, 1, 0, 8},   // factor 100000 / 50001
        {400000, 130000, 1, 0, 1},  // past h = 125000: factor 0
        {400000, 112500, 1, 0, 2},  // halfway between x and h
        {0, 0, 1, 0, 1},
        {400000, 300000, 2, 0, 8},  // h 2.5e6, x 2e5: factor 22/23 of 8
        {400000, 3000000, 2, 0, 2}, // never below the thread count
        {400000, 50000, 1, 1, 2},   // node QCPs
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc_dynamic_threshold(c.total, c.trials, c.threads, c.qcp), c.expected) << c.total << " " << c.trials;
}

TEST(ReliabilityThreshold, LookaheadGrowsWithUnseenCandidates) {
    EXPECT_EQ(pc_trial_lookahead(150, 30, 0), 12);  // only the best 100 go, 30 unseen
    EXPECT_EQ(pc_trial_lookahead(10, 0, 0), 8);
    EXPECT_EQ(pc_trial_lookahead(10, 10, 0), 24);
    EXPECT_EQ(pc_trial_lookahead(150, 30, 1), 24);
}

TEST(ReliabilityThreshold, FractionsSplitAroundTheIntegerBelow) {
    struct {
        double x, tol;
        double down, up, f;
    } const cases[] = {
        {2.25, 1e-5, 0.25, 0.75, 0.25},
        {-1.75, 1e-5, 0.25, 0.75, 0.25},
        {3.0 - 1e-7, 1e-5, 0, 1 + 1e-7, -1e-7},
        {4.0, 1e-5, 0, 1, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> x{9, c.x};
        double d = -1, u = -1, f = -1;
        pc_fraction_split(nullptr, x.data(), 1, &d, &u, &f, c.tol, 1e-6, nullptr);
        EXPECT_NEAR(d, c.down, 1e-12) << c.x;
        EXPECT_NEAR(u, c.up, 1e-12) << c.x;
        EXPECT_NEAR(f, c.f, 1e-12) << c.x;
        EXPECT_EQ(x[1], c.x);
    }
}

// An indicator column's children set it to 0 and 1: from a value at 1 the
// down child moves it by 1 and the up child by nothing. Rounding to the
// integer below swapped the two there, and the violation of a relation,
// added alone, was a change of another scale than the column's (1e-5 of
// one taught 1e6 per unit).
TEST(ReliabilityThreshold, IndicatorFractionsMoveTheBinaryToItsChildsBound) {
    // Column 0 switches x1 <= 2, on at 1 (state 1) or at 0 (state -1).
    char sense[] = {'L'};
    double rhs[] = {2.0};
    std::int32_t ind_col[] = {0}, target[] = {1}, ind_begin[] = {0, 1, 1, 1}, ind_list[] = {0};
    struct tcase {
        const char* what;
        std::int32_t state;
        double z;
        double down, up;
    } const cases[] = {
        {"on at 1, at 1: down moves by 1, up repairs alone", 1, 1.0, 1.0, 0.0},
        {"on at 1, within the tolerance of 1", 1, 1.0 - 1e-7, 1.0 - 1e-7, 0.0},
        {"on at 1, fractional: the repair widens up", 1, 0.25, 0.25, 1.25},
        {"on at 1, at 0", 1, 0.0, 0.0, 1.5},
        {"on at 0, at 0: down repairs alone", -1, 0.0, 0.0, 1.0},
        {"on at 0, fractional: the repair widens down", -1, 0.25, 0.75, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t state[] = {c.state};
        ind_table t{};
        t.count = 1;
        t.sense = sense;
        t.rhs = rhs;
        t.ind_col = ind_col;
        t.target = target;
        t.state = state;
        t.ind_begin = ind_begin;
        t.ind_list = ind_list;
        std::vector<double> x{c.z, 2.5};
        double d = -1, u = -1, f = -1;
        pc_fraction_split(&t, x.data(), 0, &d, &u, &f, 1e-5, 1e-6, nullptr);
        EXPECT_NEAR(d, c.down, 1e-12);
        EXPECT_NEAR(u, c.up, 1e-12);
        EXPECT_EQ(x[0], c.z);
    }
}

TEST(TrialDecisions, AnIntegralChildDecidesWithTheSmallestObjective) {
    struct tcase {
        const char* name;
        std::vector<std::int32_t> down_mark, up_mark;
        std::vector<double> down, up;
        std::int32_t column;  // -1: no decision
        char direction;
    } const cases[] = {
        {"an up child with the smallest objective", {3, 0}, {0, 0}, {5, 9}, {7, 4}, 11, 'U'},
        {"equal objectives keep the first seen, up before down", {0, 0}, {0, 5}, {6, 7}, {6, 8}, 10, 'U'},
        {"a down child", {2147483647, 0}, {-1, 1}, {4, 3}, {2, 1}, 11, 'D'},
        {"no integral child", {1, -1}, {2147483647, 3}, {4, 3}, {2, 1}, -1, '?'},
    };
    const std::vector<std::int32_t> cols{10, 11};
    const std::vector<double> values{0.5, 2.5};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t column = -1;
        char direction = '?';
        double d = 0, u = 0, v = 0, s = 0;
        // Maximisation: objectives times the sense -1 are compared.
        std::vector<double> down(c.down), up(c.up);
        for (double& x : down) x = -x;
        for (double& x : up) x = -x;
        const int r = sb_pick_integral_child(2, cols.data(), values.data(), down.data(), up.data(), c.down_mark.data(),
                                             c.up_mark.data(), -1, 0.5, &column, &direction, &d, &u, &v, &s);
        EXPECT_EQ(r, c.column >= 0 ? 1 : 0);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(direction, c.direction);
        if (c.column < 0) continue;
        const std::size_t k = c.column == 10 ? 0 : 1;
        EXPECT_EQ(d, c.down[k] - 0.5);
        EXPECT_EQ(u, c.up[k] - 0.5);
        EXPECT_EQ(s, 10 * std::min(d, u) + std::max(d, u));
        EXPECT_EQ(v, values[k]);
    }
}

class BranchRules : public BranchTest {
protected:
    // min -x0 - x1 - x2 with x0 binary and x1, x2 integers in [0, 5] under
    // 2 x0 + 2 x1 + 2 x2 <= 7: fractional at the root.
    void build() {
        lp_ = make_problem({-1, -1, -1}, {0, 0, 0}, {1, 5, 5}, "BII", {{2, 2, 2}}, "L", {7});
        attach_search();
        solve_node();
    }
};

TEST_F(BranchRules, ChildrenBeyondTheCutoffFixTheNodeAndSettleIt) {
    struct tcase {
        const char* name;
        std::vector<double> down, up;  // child objectives (minimisation)
        double cutoff;
        std::int32_t column;
        char direction;
        double down_est, up_est, node_bound;
        std::vector<char> kinds;
        std::vector<double> bounds;
    } const cases[] = {
        {"a down child beyond the cutoff raises the lower bound", {-3, -1}, {-3, -2.5}, -2, 1, 'U', 1e75, 0, -2.5,
         {'L'}, {3}},
        {"an up child beyond the cutoff lowers the upper bound", {-3, -3}, {-3, -1.5}, -2, 1, 'D', 0, 1e75, -3,
         {'U'}, {2}},
        {"both children of a binary: the scan stops there", {-1, -3}, {-1.5, -1}, -2, 0, 'D', 0, 1e75, -1.5,
         {'U', 'L'}, {0, 1}},
        {"nothing beyond the cutoff", {-3, -3}, {-3, -3}, -2, -1, '?', 0, 0, -3.5, {}, {}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        controls_->node_objective = -3.5;
        node_bdlist_clear(controls_->bounds_first);
        const std::vector<std::int32_t> cols{0, 1};
        const std::vector<double> values{0.5, 2.5};
        std::int32_t column = -1;
        char direction = '?';
        double d = 0, u = 0, v = 0, s = -1;
        int fixed = -1;
        ASSERT_EQ(sb_apply_cutoff_fixings(env_, node_lp(), controls_, "BII", 2, cols.data(), values.data(),
                                          c.down.data(), c.up.data(), 1, c.cutoff, &column, &direction, &d, &u, &v,
                                          &s, &fixed),
                  0);
        EXPECT_EQ(fixed, c.column >= 0 ? 1 : 0);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(d, c.down_est);
        EXPECT_EQ(u, c.up_est);
        EXPECT_EQ(controls_->node_objective, c.node_bound);
        const bound_change_list* list = controls_->bounds_first;
        ASSERT_EQ(static_cast<std::size_t>(list->count), c.kinds.size());
        for (std::size_t k = 0; k < c.kinds.size(); ++k) {
            EXPECT_EQ(list->kind[k], c.kinds[k]);
            EXPECT_EQ(list->value[k], c.bounds[k]);
            const std::int32_t j = list->column[k];
            const double bound = c.kinds[k] == 'L' ? node_lb()[j] : node_ub()[j];
            EXPECT_EQ(bound, c.bounds[k]);
        }
        ZLMfreeprob(api_, &lp_);
    }
}

}  // namespace
}  // namespace zelmo::heurtest

namespace zelmo {
// The branching core's table and candidate arrays.
int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp);
int branch_controls_init(zlmenv* env, const zlmlp* lp, search_controls* c, std::int32_t nind);
}  // namespace zelmo

namespace zelmo::heurtest {
namespace {

// The rules themselves need the pseudo-cost table, the estimates, the
// candidate scan and the trial core.
class LinkedRules : public BranchRules {
protected:
    void SetUp() override { BranchRules::SetUp(); }
    // The search's view of the solved node: the table, the node values and
    // the fractional basic integer columns as candidates (by position).
    void build_node() {
        build();
        if (state_->pc_table == nullptr) {
            ASSERT_EQ(pc_table_create(env_, &state_->pc_table, raw()), 0);
        }
        if (controls_->cand == nullptr) {
            ASSERT_EQ(branch_controls_init(env_, raw(), controls_, 0), 0);
        }
        fill_candidates();
    }
    void fill_candidates() {
        const zlmlp* node = node_lp();
        const lp_solution* s = node->solution;
        const std::int32_t n = node->data->ncols;
        for (std::int32_t j = 0; j < n; ++j) controls_->node_x[j] = s->x[j];
        controls_->frac_count = controls_->ind_count = 0;
        for (std::int32_t p = 0; p < node->data->nrows; ++p) {
            const std::int32_t j = s->head[p];
            if (j < 0 || j >= n) continue;
            const double f = s->x[j] - std::floor(s->x[j]);
            if (f < 1e-6 || f > 1 - 1e-6) continue;
            const std::int32_t k = controls_->frac_count++;
            controls_->cand[k] = p;
            controls_->cand_value[k] = f;
            controls_->down_score[k] = controls_->up_score[k] = 0;
        }
        ASSERT_GT(controls_->frac_count, 0);
    }
};

TEST_F(LinkedRules, NoCandidateOrAnUnbeatableCallerBestChangesNothing) {
    build_node();
    std::int32_t column = 77;
    char direction = '?';
    double d = 5, u = 6, best = 1e75, v = 8;
    int decided = -1;
    std::int32_t floor = 0;
    ASSERT_EQ(branch_pseudocost_rule(env_, state_, node_lp(), controls_, "BII", nullptr, nullptr, &column, &direction,
                                     &d, &u, &best, &v, &decided, 0, 1, &floor),
              0);
    EXPECT_EQ(column, 77);
    EXPECT_EQ(best, 1e75);
    for (std::int32_t i = 0; i < controls_->frac_count; ++i) controls_->down_score[i] = -1;
    best = -1e75;
    ASSERT_EQ(branch_pseudocost_rule(env_, state_, node_lp(), controls_, "BII", nullptr, nullptr, &column, &direction,
                                     &d, &u, &best, &v, &decided, 0, 1, &floor),
              0);
    EXPECT_EQ(column, 77);
}

TEST_F(LinkedRules, OneStrongCandidateIsChosenWithoutTrialTowardsTheCheaperChild) {
    build_node();
    controls_->frac_count = 1;
    controls_->ind_count = 0;
    std::int32_t column = -1;
    char direction = '?';
    double d = 0, u = 0, s = 0, v = 0;
    int decided = -1;
    ASSERT_EQ(branch_strong_rule(env_, state_, node_lp(), controls_, "BII", nullptr, nullptr, &column, &direction, &d,
                                 &u, &s, &v, &decided, 1),
              0);
    EXPECT_GE(column, 0);
    EXPECT_EQ(direction, u > d ? 'D' : 'U');
    EXPECT_EQ(s, branch_product_score(d, u));
    EXPECT_EQ(decided, 0);
}

TEST_F(LinkedRules, TrialsTeachTheTableOncePerIterationTotal) {
    build_node();
    controls_->s.strong_it_limit = 100;
    std::int32_t column = -1, floor = 0;
    char direction = '?';
    double d = 0, u = 0, best = -1e75, v = 0;
    int decided = 0;
    ASSERT_EQ(branch_pseudocost_rule(env_, state_, node_lp(), controls_, "BII", nullptr, nullptr, &column, &direction,
                                     &d, &u, &best, &v, &decided, 0, 5, &floor),
              0);
    EXPECT_EQ(controls_->last_trial_total, 5);
    ASSERT_GE(column, 0);
    EXPECT_TRUE(direction == 'U' || direction == 'D');
    EXPECT_GT(state_->trial_iterations, 0);
    // The same iteration total again: no trials, the table scores.
    const std::int64_t spent = state_->trial_iterations;
    fill_candidates();
    best = -1e75;
    ASSERT_EQ(branch_pseudocost_rule(env_, state_, node_lp(), controls_, "BII", nullptr, nullptr, &column, &direction,
                                     &d, &u, &best, &v, &decided, 0, 5, &floor),
              0);
    EXPECT_EQ(state_->trial_iterations, spent);
    EXPECT_GE(column, 0);
}


// Trials that run out of memory end the rule with 1001 and score nothing:
// the basis the trials leave behind need not be the one the candidates'
// positions were taken in, and a position whose head now names a slack is
// no column of the node's values or of the table.
TEST_F(LinkedRules, FailedTrialsScoreNoCandidateThroughTheBasisTheyLeave) {
    lp_ = make_problem({-1, -1, -1}, {0, 0, 0}, {1, 5, 5}, "BII", {{2, 2, 2}, {1, 1, 1}}, "LL", {7, 100});
    attach_search();
    solve_node();
    ASSERT_EQ(pc_table_create(env_, &state_->pc_table, raw()), 0);
    ASSERT_EQ(branch_controls_init(env_, raw(), controls_, 0), 0);
    fill_candidates();
    const zlmlp* node = node_lp();
    const std::int32_t n = node->data->ncols;
    std::int32_t slack_at = -1;
    for (std::int32_t p = 0; p < node->data->nrows; ++p)
        if (node->solution->head[p] >= n) slack_at = p;
    ASSERT_GE(slack_at, 0);
    controls_->s.strong_it_limit = 100;
    auto run = [&](std::int64_t iterations, std::int32_t* column, double* value) {
        std::vector<int> status(n, 0);
        std::vector<double> down_rise(n, 0), up_rise(n, 0);
        std::int32_t frac = controls_->frac_count, ind = 0, floor = 0;
        char direction = '?';
        double d = 0, u = 0, s = 0;
        int done = 0, decided = 0;
        return pc_reliability_trials(env_, node_lp(), state_, controls_, "BII", nullptr, nullptr, 0, iterations,
                                     &frac, &ind, controls_->down_score, controls_->up_score, &done, status.data(),
                                     down_rise.data(), up_rise.data(), column, &direction, &d, &u, value, &s,
                                     &decided, &floor);
    };
    // The trial arrays are sized once, for two candidates.
    std::int32_t column = -1;
    double value = 0;
    controls_->cand[1] = controls_->cand[0];
    controls_->frac_count = 2;
    ASSERT_EQ(run(5, &column, &value), 0);
    // The first candidate as before and untried again, the second at the
    // slack's position (and skipped, so only the scoring would look at it).
    std::fill(controls_->trial_stamp, controls_->trial_stamp + n, -1);
    pc_table_free(env_, &state_->pc_table);
    ASSERT_EQ(pc_table_create(env_, &state_->pc_table, raw()), 0);
    fill_candidates();
    controls_->cand[1] = slack_at;
    controls_->cand_value[1] = 0.5;
    controls_->frac_count = 2;
    controls_->down_score[1] = -1;
    controls_->up_score[0] = controls_->up_score[1] = -7;
    zlmenv* e = env_;
    mem_allocator* saved = e->allocator;
    miptest::failing_allocator fail(saved, 0);
    e->allocator = &fail.ops;
    const int rc = run(6, &column, &value);
    e->allocator = saved;
    EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
    EXPECT_EQ(controls_->up_score[0], -7);
    EXPECT_EQ(controls_->up_score[1], -7);
}

// A refactor inside the penalty computations may permute the node's head
// or swap a column out of it; candidates held as basis positions must then
// follow their columns, or a position read through the new head names a
// slack (an index past the node's values and the pseudo-cost table) or
// another column. The head is permuted by hand here as a refactor would.
TEST_F(LinkedRules, CandidatePositionsFollowTheirColumnsThroughAPermutedHead) {
    std::vector<std::vector<double>> rows(3, std::vector<double>(9, 0));
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) rows[r][3 * r + k] = 2;
    lp_ = make_problem(std::vector<double>(9, -1), std::vector<double>(9, 0), std::vector<double>(9, 1), "BBBBBBBBB",
                       rows, "LLL", {3, 3, 3});
    attach_search();
    solve_node();
    ASSERT_EQ(branch_controls_init(env_, raw(), controls_, 0), 0);
    fill_candidates();
    ASSERT_EQ(controls_->frac_count, 3);
    zlmlp* node = node_lp();
    std::int32_t* head = node->solution->head;
    const std::int32_t m = node->data->nrows, n = node->data->ncols;
    const std::vector<std::int32_t> saved(head, head + m);
    std::vector<std::int32_t> cols(3);
    rule_note_columns(node, controls_, 3, cols.data());
    struct tcase {
        const char* name;
        bool drop_second;  // the second candidate's column leaves the basis for a slack
    } const cases[] = {{"a rotated head", false}, {"a column swapped out for a slack", true}};
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.name);
        fill_candidates();
        controls_->cand_value[2] = 0.25;
        std::rotate(head, head + 1, head + m);
        if (tc.drop_second)
            for (std::int32_t p = 0; p < m; ++p)
                if (head[p] == cols[1]) head[p] = n + 1;
        std::int32_t frac = controls_->frac_count;
        ASSERT_EQ(rule_follow_head(env_, node, controls_, &frac, cols.data()), 0);
        const std::vector<std::int32_t> want =
            tc.drop_second ? std::vector<std::int32_t>{cols[0], cols[2]} : cols;
        ASSERT_EQ(frac, static_cast<std::int32_t>(want.size()));
        EXPECT_EQ(controls_->frac_count, frac);
        for (std::int32_t i = 0; i < frac; ++i) EXPECT_EQ(branch_cand_column(node, controls_->cand[i]), want[i]);
        // The values travel with their candidates.
        EXPECT_EQ(controls_->cand_value[frac - 1], 0.25);
        std::copy(saved.begin(), saved.end(), head);
    }
}

}  // namespace
}  // namespace zelmo::heurtest
