// The bound propagation engine on small problems, in both arithmetic modes:
// type rounding of candidate bounds, row tightening and redundancy, special
// ordered sets, quadratic constraints, the round limit, and the changes the
// conflict refiner makes between runs (base bounds, switching records off
// and on).
#include <cfenv>
#include <cmath>
#include <random>

#include "presolve/propagation/prop_engine.hpp"
#include "presolve/presolve_fixture.hpp"
#include "mip/mip.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// Runs the bound propagation engine on problems small enough to solve by hand and compares the
// resulting bounds, return codes and record states with the expected ones. An engine comes either
// from a whole problem, whose rows and sets become records, or from bare columns to which a test
// applies candidate bounds or adds quadratic records itself. Both ways store it in the one shared
// pointer e_, so a test that needs several engines frees the current one before it loads the next.
// A test then adjusts limits on the engine, propagates and reads the bounds from it. Each test
// body runs once per arithmetic mode.
class PropEngine : public PresolveTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        // The mode is set after the base set-up has opened the environment and before a test body
        // creates its engine.
        ASSERT_EQ(param_set_int(env_, 1155, GetParam()), 0);
    }
    void TearDown() override {
        // The engine goes first because freeing it takes env_, which the base tear-down closes.
        // Tests that free their engine at the end of a loop pass come here with the same e_ again,
        // so this relies on the earlier free having left the pointer fit for a second call.
        prop_engine_free(env_, &e_);
        PresolveTest::TearDown();
    }
    // An engine loaded with the whole problem.
    prop_engine* load_problem(zlmlp* lp) {
        int st = -1;
        // One record per row plus one per special ordered set: a problem with one row and one set
        // asks for 2. The set data may be absent, hence the null test.
        std::int64_t recs = lp->data->nrows + (lp->data->sos != nullptr ? lp->data->sos->count : 0);
        e_ = prop_engine_create(env_, lp->data->ncols, recs, &st);
        // EXPECT rather than ASSERT, since a fatal GoogleTest assertion returns without a value
        // and so cannot be used in a function that returns the engine.
        EXPECT_EQ(st, 0);
        EXPECT_EQ(prop_engine_load_problem(env_, e_, lp), 0);
        return e_;
    }
    // An engine with columns only, for records added by hand.
    prop_engine* columns_only(std::vector<double> lb, std::vector<double> ub, const char* ctype = nullptr,
                              std::int64_t recs = 4) {
        int st = -1;
        e_ = prop_engine_create(env_, static_cast<int>(lb.size()), recs, &st);
        EXPECT_EQ(st, 0);
        prop_load_columns(e_, static_cast<int>(lb.size()), lb.data(), ub.data(), ctype, clk_dummy_counter());
        return e_;
    }
    int propagate() { return prop_propagate(e_, clk_dummy_counter()); }
    // Overwritten by load_problem and columns_only without freeing the previous engine, so a
    // second load needs a prop_engine_free before it.
    prop_engine* e_ = nullptr;
};

// Parameter 0 appears in the test names as Factors and 1 as Directed.
INSTANTIATE_TEST_SUITE_P(BothModes, PropEngine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Directed" : "Factors"; });

// Candidate bounds and what the column's type makes of them.
TEST_P(PropEngine, CandidatesAreRoundedByColumnType) {
    // One candidate applied to one column. An integer lower candidate of 2.3 becomes 3, but
    // 2.000001 is close enough to an integer that it is kept as it is instead of jumping to 3. A
    // binary lower candidate of 1.5 has no value left, which shows as a lower bound of 1e20 with
    // the upper bound untouched. For type S, an upper candidate of 3 lies below the nonzero range
    // [5, 10], so only zero remains, while a lower candidate of 0.001 rules out zero and lifts the
    // bound to 5.
    struct Case {
        char type;
        double lb, ub;
        bool lower;
        double candidate;
        double expect_lb, expect_ub;
    } cases[] = {
        {'I', 0, 10, true, 2.3, 3, 10},
        {'I', 0, 10, true, 2.000001, 2.000001, 10},
        {'I', 0, 10, false, 7.7, 0, 7},
        {'B', 0, 1, true, 1.5, 1e20, 1},
        {'B', 0, 1, true, 0.3, 1, 1},
        {'B', 0, 1, false, 0.7, 0, 0},
        {'S', 5, 10, false, 3, 0, 0},
        {'S', 5, 10, true, 0.001, 5, 10},
        {'C', 0, 10, true, 1e-7, 0, 10},   // not beyond the minimum change
        {'C', 0, 1, true, 1 + 1e-11, 1, 1},  // snapped onto the upper bound
        {'C', 2, 3, false, 2 - 1e-11, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.candidate));
        const char types[1] = {c.type};
        columns_only({c.lb}, {c.ub}, types);
        prop_reset(e_, clk_dummy_counter());
        if (c.type == 'S') {
            EXPECT_EQ(e_->lb[0], 0.0);  // a semi-continuous column may be zero
        }
        if (c.lower) round_bound_by_type(e_, 0, c.candidate);
        else round_upper_bound_by_type(e_, 0, c.candidate);
        EXPECT_EQ(e_->lb[0], c.expect_lb);
        EXPECT_EQ(e_->ub[0], c.expect_ub);
        // The column is queued exactly when one of its bounds moved. The starting lower bound for
        // type S is 0, not c.lb, so going from 0 to 5 counts as a move; the 1e-7 candidate moves
        // nothing and leaves the queue empty.
        EXPECT_EQ(e_->col_queue->count, e_->lb[0] != (c.type == 'S' ? 0 : c.lb) || e_->ub[0] != c.ub ? 1 : 0);
        prop_engine_free(env_, &e_);
    }
}

TEST_P(PropEngine, RowsTightenTheirMembersAndDropWhenRedundant) {
    // The loop over expected bounds runs to the size of lb, so an empty list means only the return
    // code is checked. In 2x - y >= 1 the smallest y is 0, giving x >= 0.5, and x >= 1 once x is
    // integer. On [0,1] the row x + y <= 4 can reach at most 2, so it is dropped; x + y = 3 cannot
    // be reached there and is infeasible. With several infinite terms, leaving out one column
    // still leaves an infinite rest, so no bound follows.
    struct Case {
        const char* what;
        small_lp lp;
        int result;
        std::vector<double> lb, ub;
        int dropped;
    } cases[] = {
        {"x + y <= 4 on [0,10]", {1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {10, 10}, {4}, {}, "L"}, 0, {0, 0}, {4, 4}, 0},
        {"x + y <= 4 on [0,1]", {1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {1, 1}, {4}, {}, "L"}, 0, {0, 0}, {1, 1}, 1},
        {"2x - y >= 1, x free below", {1, 2, {{0, 0, 2}, {0, 1, -1}}, {}, {-1e20, 0}, {5, 3}, {1}, {}, "G"},
         0, {0.5, 0}, {5, 3}, 0},
        {"x + y >= 2 on binaries", {1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {}, {}, {2}, {}, "G", "BB"}, 0, {1, 1}, {1, 1}, 0},
        {"2x - y >= 1 with integer x", {1, 2, {{0, 0, 2}, {0, 1, -1}}, {}, {-1e20, 0}, {5, 3}, {1}, {}, "G", "IC"},
         0, {1, 0}, {5, 3}, 0},
        {"2x >= 3 on a binary", {1, 1, {{0, 0, 2}}, {}, {}, {}, {3}, {}, "G", "B"}, ZLMERR_PRESLV_INF, {1e20}, {1}, 0},
        {"x + y = 3 on [0,1]", {1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {1, 1}, {3}, {}, "E"}, ZLMERR_PRESLV_INF, {}, {}, 0},
        {"two infinite terms each way", {1, 4, {{0, 0, 1}, {0, 1, 1}, {0, 2, -1}, {0, 3, -1}}, {}, {-1e20, -1e20, -1e20, -1e20},
         {1e20, 1e20, 1e20, 1e20}, {1}, {}, "L"}, 0, {-1e20, -1e20, -1e20, -1e20}, {1e20, 1e20, 1e20, 1e20}, 0},
        {"tiny coefficient", {1, 2, {{0, 0, 1e-11}, {0, 1, 1}}, {}, {0, 0}, {10, 10}, {1}, {}, "L"}, 0, {0, 0}, {10, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_problem(build(c.lp));
        // The expected drop counts hold for this setting, so it has to be in place before
        // propagation.
        e_->extra_redundancy = 0;
        EXPECT_EQ(propagate(), c.result);
        for (std::size_t j = 0; j < c.lb.size(); ++j) {
            // The tolerance is relative above 1, so bounds at the 1e20 sentinel are compared on
            // their own scale.
            EXPECT_NEAR(e_->lb[j], c.lb[j], 1e-9 * std::max(1.0, std::fabs(c.lb[j]))) << j;
            EXPECT_NEAR(e_->ub[j], c.ub[j], 1e-9 * std::max(1.0, std::fabs(c.ub[j]))) << j;
        }
        if (c.result == 0) {
            EXPECT_EQ(e_->ndropped, c.dropped);
        }
        prop_engine_free(env_, &e_);
    }
}

TEST_P(PropEngine, RoundLimitStillInitialisesAndChecks) {
    small_lp s{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 0}, {10, 10}, {4}, {}, "L"};
    load_problem(build(s));
    // With no rounds allowed the upper bound stays at 10, where a round would cut it to 4. The
    // activity is still computed: 10 + 10 = 20.
    e_->max_rounds = 0;
    EXPECT_EQ(propagate(), 0);
    EXPECT_EQ(e_->ub[0], 10);
    // The cast is valid because the problem has a single row and no sets, so record 0 is a row
    // record.
    auto* r = reinterpret_cast<prop_row_record*>(e_->records[0]);
    EXPECT_NEAR(r->maxact, 20, 1e-12);  // init ran

    // Crossing bounds at a full start.
    prop_engine_free(env_, &e_);
    // The row alone could hold, since 0 + 3 <= 4. The infeasible result therefore comes from
    // column 1, whose lower bound 3 exceeds its upper bound 2.
    small_lp bad{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {0, 3}, {10, 2}, {4}, {}, "L"};
    load_problem(build(bad));
    EXPECT_EQ(propagate(), ZLMERR_PRESLV_INF);
}

// A chain x0 <= x1 <= ... with x0 >= 1 moves one link per round; rounds
// beyond the limit run only while they turn infinite bounds finite.
TEST_P(PropEngine, RoundsBeyondTheLimitNeedNewFiniteBounds) {
    const int n = 6;
    for (double start : {0.0, -1e20}) {
        SCOPED_TRACE(start);
        small_lp s;
        s.rows = n - 1;
        s.cols = n;
        // Row i reads x_i - x_(i+1) <= 0, so a lower bound on x_i passes to x_(i+1).
        for (int i = 0; i + 1 < n; ++i) s.entries.push_back({i, i, 1}), s.entries.push_back({i, i + 1, -1});
        s.lb.assign(n, start);
        s.lb[0] = 1;
        s.ub.assign(n, 1e20);
        s.rhs.assign(n - 1, 0);
        s.sense = std::string(n - 1, 'L');
        load_problem(build(s));
        e_->max_rounds = 1;
        EXPECT_EQ(propagate(), 0);
        EXPECT_NEAR(e_->lb[1], 1, 1e-12);
        // From a start of 0 the single allowed round lifts only x1, and the last column stays at
        // 0. From -1e20 every further link makes one more bound finite, so the rounds go on until
        // the 1 reaches x5, with n - 1 = 5 bounds turned finite.
        EXPECT_NEAR(e_->lb[n - 1], start == 0 ? 0 : 1, 1e-12);
        EXPECT_EQ(e_->finite_count, start == 0 ? 0 : n - 1);
        prop_engine_free(env_, &e_);
    }
}

TEST_P(PropEngine, SpecialOrderedSetsForceTheirOtherMembers) {
    // SOS1 {x0, x1, x2} with x0 >= 0.5 forced by a row.
    small_lp s{1, 5, {{0, 0, 1}}, {}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {0.5}, {}, "G"};
    zlmlp* lp = build(s);
    // The arrays hold two sets back to back, but each call adds just one: the first takes the
    // three SOS1 entries, the later one skips them with types + 1, ind + 3 and w + 3. That is why
    // beg2 starts at 0 again.
    const char types[2] = {'1', '2'};
    const std::int64_t beg[2] = {0, 3};
    const int ind[8] = {0, 1, 2, 0, 1, 2, 3, 4};
    const double w[8] = {1, 2, 3, 1, 2, 3, 4, 5};
    ASSERT_EQ(mip_add_sos(env_, lp, 1, 3, types, beg, ind, w, nullptr), 0);
    load_problem(lp);
    EXPECT_EQ(propagate(), 0);
    EXPECT_NEAR(e_->lb[0], 0.5, 1e-12);
    EXPECT_EQ(e_->ub[1], 0);
    EXPECT_EQ(e_->ub[2], 0);
    // x3 is outside the set, so it must keep its upper bound.
    EXPECT_EQ(e_->ub[3], 1);
    prop_engine_free(env_, &e_);

    // SOS2 x0..x4 with x1 forced nonzero: x3, x4 become zero, x0 stays.
    small_lp s2{1, 5, {{0, 1, 1}}, {}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {0.5}, {}, "G"};
    zlmlp* lp2 = build(s2);
    const std::int64_t beg2[1] = {0};
    ASSERT_EQ(mip_add_sos(env_, lp2, 1, 5, types + 1, beg2, ind + 3, w + 3, nullptr), 0);
    load_problem(lp2);
    EXPECT_EQ(propagate(), 0);
    EXPECT_EQ(e_->ub[0], 1);
    // An SOS2 allows two adjacent nonzeros. With x1 nonzero its partner may be x0 or x2, so both
    // keep their upper bound of 1.
    EXPECT_EQ(e_->ub[2], 1);
    EXPECT_EQ(e_->ub[3], 0);
    EXPECT_EQ(e_->ub[4], 0);
}

// A quadratic constraint as a linear part and triplets (qrow, qcol, qval). A product x y is given
// once with its full coefficient, not split over two symmetric entries. The expected bounds stay
// empty for an infeasible case.
struct QcCase {
    const char* what;
    char sense;
    double rhs;
    std::vector<int> linind;
    std::vector<double> linval;
    std::vector<int> qrow, qcol;
    std::vector<double> qval;
    std::vector<double> lb, ub;
    int result;
    std::vector<double> expect_lb, expect_ub;
};

TEST_P(PropEngine, QuadraticConstraintsTightenTheirColumns) {
    // Worked by hand: x^2 <= y <= 9 gives x in [-3, 3], and x^2 + 2x <= 3 is (x + 1)^2 <= 4, so x
    // lies in [-3, 1]. With y <= -1 the square would have to be negative, which is infeasible. The
    // two cases with a product allow every column its full range, so nothing may move.
    const QcCase cases[] = {
        {"x^2 + y^2 <= 4", 'L', 4, {}, {}, {0, 1}, {0, 1}, {1, 1}, {-10, -10}, {10, 10}, 0, {-2, -2}, {2, 2}},
        {"-x^2 - y^2 >= -4", 'G', -4, {}, {}, {0, 1}, {0, 1}, {-1, -1}, {-10, -10}, {10, 10}, 0, {-2, -2}, {2, 2}},
        {"x^2 - y <= 0, y in [0,9]", 'L', 0, {1}, {-1}, {0}, {0}, {1}, {-10, 0}, {10, 9}, 0, {-3, 0}, {3, 9}},
        {"x^2 - y <= 0, y in [-5,-1]", 'L', 0, {1}, {-1}, {0}, {0}, {1}, {-10, -5}, {10, -1}, ZLMERR_PRESLV_INF, {}, {}},
        {"x y <= 1 on [0,10]", 'L', 1, {}, {}, {0}, {1}, {1}, {0, 0}, {10, 10}, 0, {0, 0}, {10, 10}},
        {"-x y + x^2 <= 1", 'L', 1, {}, {}, {0, 0}, {1, 0}, {-1, 1}, {-10, -10}, {10, 10}, 0, {-10, -10}, {10, 10}},
        {"x^2 + 2x <= 3", 'L', 3, {0}, {2}, {0}, {0}, {1}, {-10}, {10}, 0, {-3}, {1}},
    };
    for (const QcCase& c : cases) {
        SCOPED_TRACE(c.what);
        columns_only(c.lb, c.ub);
        ASSERT_EQ(prop_add_qc_record(env_, e_, 0, c.sense, c.rhs, static_cast<int>(c.linind.size()), c.linind.data(),
                                     c.linval.data(), static_cast<int>(c.qrow.size()), c.qrow.data(), c.qcol.data(),
                                     c.qval.data()),
                  0);
        // The work array check below also runs after an infeasible result, so propagation has to
        // clear the arrays on that exit as well.
        EXPECT_EQ(propagate(), c.result);
        // Each bound is checked twice: it may not cut into the exact interval at all, and may lie
        // outside it by at most 1e-9.
        for (std::size_t j = 0; j < c.expect_lb.size(); ++j) {
            // Directed mode widens a root outward by a relative 3e-14.
            EXPECT_LE(e_->lb[j], c.expect_lb[j]) << j;
            EXPECT_NEAR(e_->lb[j], c.expect_lb[j], 1e-9) << j;
            EXPECT_GE(e_->ub[j], c.expect_ub[j]) << j;
            EXPECT_NEAR(e_->ub[j], c.expect_ub[j], 1e-9) << j;
        }
        // The work arrays are clean for the next constraint.
        for (int k = 0; k < 6; ++k)
            for (std::size_t j = 0; j < c.lb.size(); ++j) EXPECT_EQ(e_->work[k][j], 0.0);
        prop_engine_free(env_, &e_);
    }
}

// Random convex quadratic constraints built around a known point: the
// point stays within the tightened bounds in both modes.
TEST_P(PropEngine, QuadraticTighteningKeepsAKnownPoint) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int tightened = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 4);
        std::vector<double> x(n), lb(n), ub(n);
        for (int j = 0; j < n; ++j) {
            x[j] = -4 + 8 * unit(rng);
            // The bounds always enclose x[j], at most 10 away from it, and about one in five on
            // each side is infinite.
            lb[j] = rng() % 5 == 0 ? -1e20 : x[j] - 10 * unit(rng);
            ub[j] = rng() % 5 == 0 ? 1e20 : x[j] + 10 * unit(rng);
        }
        std::vector<int> li, qr, qc;
        std::vector<double> lv, qv;
        double f = 0;
        for (int j = 0; j < n; ++j) {
            // f collects the constraint's value at x. The comma operator evaluates left to right,
            // so back() is the coefficient just pushed.
            if (rng() % 2) li.push_back(j), lv.push_back(-3 + 6 * unit(rng)), f += lv.back() * x[j];
            if (rng() % 3) qr.push_back(j), qc.push_back(j), qv.push_back(0.1 + 2 * unit(rng)), f += qv.back() * x[j] * x[j];
            if (j + 1 < n && rng() % 3 == 0)
                qr.push_back(j), qc.push_back(j + 1), qv.push_back(0.1 + unit(rng)), f += qv.back() * x[j] * x[j + 1];
        }
        // In about half the trials the point lies on the boundary of the constraint, where even a
        // slightly too tight bound would cut it off.
        const double rhs = f + (rng() % 2 ? 0.0 : unit(rng));
        const bool greater = rng() % 2;
        // Negating the coefficients, the right-hand side and the sense describes the same set, so
        // x stays feasible and the G path is covered too.
        if (greater) {
            for (double& v : lv) v = -v;
            for (double& v : qv) v = -v;
        }
        columns_only(lb, ub);
        ASSERT_EQ(prop_add_qc_record(env_, e_, 0, greater ? 'G' : 'L', greater ? -rhs : rhs, static_cast<int>(li.size()),
                                     li.data(), lv.data(), static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data()),
                  0);
        ASSERT_EQ(propagate(), 0) << "trial " << trial;
        for (int j = 0; j < n; ++j) {
            const double tol = 1e-9 * std::max(1.0, std::fabs(x[j]));
            EXPECT_LE(e_->lb[j], x[j] + tol) << "trial " << trial << " col " << j;
            EXPECT_GE(e_->ub[j], x[j] - tol) << "trial " << trial << " col " << j;
            // Compared without a tolerance: propagation may never loosen a starting bound.
            EXPECT_GE(e_->lb[j], lb[j]);
            EXPECT_LE(e_->ub[j], ub[j]);
            if (e_->lb[j] > lb[j] || e_->ub[j] < ub[j]) ++tightened;
        }
        prop_engine_free(env_, &e_);
    }
    // Counts columns, not trials. Without this floor an engine that tightened nothing would pass
    // all the checks above.
    EXPECT_GT(tightened, 100);
}

// The refiner's protocol: new base bounds reset the engine; switched-off
// rows stop propagating and come back when switched on.
TEST_P(PropEngine, RecordsSwitchOffAndOnBetweenRuns) {
    // Row 0: x + y <= 4, row 1: x - y >= 3 on [0, 10].
    small_lp s{2, 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, -1}}, {}, {0, 0}, {10, 10}, {4, 3}, {}, "LG"};
    load_problem(build(s));
    EXPECT_EQ(propagate(), 0);
    // Row 1 gives x >= 3 + y >= 3, and row 0 then gives y <= 4 - 3 = 1.
    EXPECT_NEAR(e_->lb[0], 3, 1e-9);
    EXPECT_NEAR(e_->ub[1], 1, 1e-9);

    const std::int64_t off[1] = {1};
    prop_deactivate_records(e_, 0, off, clk_dummy_counter());  // nothing for an empty list
    EXPECT_EQ(e_->records[1]->state, kPropRow);
    prop_deactivate_records(e_, 1, off, clk_dummy_counter());
    // Switching off negates the state, so the record's kind survives for switching it back on.
    EXPECT_EQ(e_->records[1]->state, -kPropRow);
    // Bounds derived from row 1 no longer hold without it, so the next run has to restart from the
    // base bounds. Row 0 alone then gives x >= 0 and y <= 4.
    EXPECT_EQ(e_->reset_pending, 1);
    EXPECT_EQ(propagate(), 0);
    EXPECT_EQ(e_->lb[0], 0);
    EXPECT_NEAR(e_->ub[1], 4, 1e-9);

    prop_activate_records(e_, 1, off, clk_dummy_counter());
    EXPECT_EQ(e_->records[1]->state, kPropRow);
    EXPECT_EQ(propagate(), 0);  // continues from the queued record
    EXPECT_NEAR(e_->lb[0], 3, 1e-9);

    const int col[1] = {1};
    const double lo[1] = {2};
    prop_set_base_lb(e_, 1, col, lo, clk_dummy_counter());
    // With y >= 2, row 1 asks for x >= 5 while row 0 allows x <= 2.
    EXPECT_EQ(propagate(), ZLMERR_PRESLV_INF);  // x >= 5 and x <= 2
    const double hi[1] = {0.5};
    const double zero[1] = {0};
    prop_set_base_lb(e_, 1, col, zero, clk_dummy_counter());
    prop_set_base_ub(e_, 1, col, hi, clk_dummy_counter());
    EXPECT_EQ(propagate(), 0);
    EXPECT_NEAR(e_->lb[0], 3, 1e-9);
    // An upper bound of 4 follows from y >= 0. A leftover of the earlier y >= 2 would give 2, so
    // this also shows that the engine recovers after an infeasible run.
    EXPECT_NEAR(e_->ub[0], 4, 1e-9);
}

}  // namespace
}  // namespace zelmo::test
