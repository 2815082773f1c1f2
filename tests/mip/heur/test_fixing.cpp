// The propagation engine of the rounding and fixing heuristics: random
// change and restore sequences against recomputation, the row rule's
// fixing and tightening cases, set and cone rules, and the fixing dive
// with its retry and its counting modes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "heur_fixture.hpp"
#include "mip/heur/fixing.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heur_fixing {
namespace {

using heurtest::Vec;

class Fixing : public heurtest::HeurTest {
protected:
    void TearDown() override {
        release();
        HeurTest::TearDown();
    }
    void release() {
        if (built_) prop_store_free(env_, &store_);
        built_ = false;
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
    }
    void make(const Vec& obj, const Vec& lb, const Vec& ub, const std::string& types, const std::vector<Vec>& rows,
              const std::string& sense, const Vec& rhs) {
        release();
        lp_ = make_problem(obj, lb, ub, types.c_str(), rows, sense, rhs);
        ASSERT_EQ(prop_build(env_, raw(), &s_, &store_), 0);
        built_ = true;
        // The problem stands in for the node LP: its bounds are the start.
        ASSERT_EQ(heur_prop_setup(env_, raw(), &s_, nullptr, 1e-5, 1), 0);
    }
    int run(double cutoff = 1e75) {
        double objmin = 0;
        return heur_prop_run(env_, &s_, cutoff, &objmin);
    }
    int propagate_all(double cutoff = 1e75) {
        heur_prop_queue_rows(&s_);
        return run(cutoff);
    }
    void expect_activities() {
        const Vec mn(s_.minact, s_.minact + s_.m + 1), mx(s_.maxact, s_.maxact + s_.m + 1);
        heur_prop_activities(&s_);
        for (int r = 0; r <= s_.m; ++r) {
            EXPECT_NEAR(mn[r], s_.minact[r], 1e-9) << "row " << r;
            EXPECT_NEAR(mx[r], s_.maxact[r], 1e-9) << "row " << r;
        }
    }
    void expect_marks_clear() {
        for (int k = 0; k < 2 * s_.n; ++k) ASSERT_EQ(s_.marks[k], -1) << k;
    }

    prop_state s_{};
    prop_store store_{};
    bool built_ = false;
};

TEST_F(Fixing, RandomChangeAndRestoreSequencesKeepActivitiesExact) {
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int> coef(-6, 6), size(3, 9), pick(0, 1000);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int n = size(rng), m = size(rng) - 1;
        Vec obj(n), lb(n, 0.0), ub(n);
        std::string types;
        for (int j = 0; j < n; ++j) {
            obj[j] = coef(rng);
            const int t = pick(rng) % 3;
            types += t == 0 ? 'B' : t == 1 ? 'I' : 'C';
            ub[j] = t == 0 ? 1 : 4 + pick(rng) % 5;
        }
        std::vector<Vec> rows(m, Vec(n));
        std::string sense;
        Vec rhs(m);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) rows[i][j] = pick(rng) % 3 == 0 ? 0 : coef(rng);
            sense += "LGE"[pick(rng) % 3];
            rhs[i] = coef(rng) * 2;
        }
        make(obj, lb, ub, types, rows, sense, rhs);
        const Vec lb0(s_.lb, s_.lb + n), ub0(s_.ub, s_.ub + n);
        for (int step = 0; step < 8; ++step) {
            s_.ch_count = 0;
            const int j = pick(rng) % n;
            if (s_.lb[j] == s_.ub[j]) continue;
            const double v = std::floor(s_.lb[j] + (s_.ub[j] - s_.lb[j]) * (pick(rng) / 1000.0));
            if (pick(rng) % 2 == 0) heur_prop_set(&s_, j, 'L', std::max(v, s_.lb[j]));
            else heur_prop_set(&s_, j, 'U', std::min(std::max(v, s_.lb[j]), s_.ub[j]));
            run();
            expect_marks_clear();
            expect_activities();
            if (pick(rng) % 3 == 0) {
                heur_prop_undo(&s_);
                expect_marks_clear();
                expect_activities();
            }
        }
        // Taking back everything a sequence did restores the start.
        release();
        make(obj, lb, ub, types, rows, sense, rhs);
        for (int step = 0; step < 5; ++step) {
            const int j = pick(rng) % n;
            if (s_.lb[j] < s_.ub[j]) heur_prop_set(&s_, j, 'L', s_.ub[j]);
        }
        heur_prop_undo(&s_);
        EXPECT_EQ(Vec(s_.lb, s_.lb + n), lb0);
        EXPECT_EQ(Vec(s_.ub, s_.ub + n), ub0);
        expect_activities();
    }
}

TEST_F(Fixing, RowRuleFixesBinariesBeyondTheSlackAndTightensByShare) {
    struct rule_case {
        const char* name;
        Vec coefs;  // over b0 (binary), b1 (binary), y (continuous in [0, 10])
        char sense;
        double rhs;
        double b0_lb, b0_ub, y_ub;
    };
    const rule_case cases[] = {
        // Slack 2: a binary of coefficient 3 cannot rise, one of 2 may.
        {"positive beyond the slack", {3, 2, 0}, 'L', 2, 0, 0, 10},
        {"negative beyond the slack", {-3, 1, 0}, 'L', -1, 1, 1, 10},
        {"equal to the slack", {2, 0, 1}, 'L', 2, 0, 1, 2 + 1e-6},
        // The continuous column may use 95 percent of its range: kept.
        {"95 percent of the range", {0, 0, 1}, 'L', 9.5, 0, 1, 10},
        // 50 percent: the bound moves to the allowed point.
        {"50 percent of the range", {0, 0, 1}, 'L', 5, 0, 1, 5 + 1e-6},
        {"greater-than side", {0, 0, -1}, 'G', -5, 0, 1, 5 + 1e-6},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.name);
        make({0, 0, 0}, {0, 0, 0}, {1, 1, 10}, "BBC", {c.coefs}, std::string(1, c.sense), {c.rhs});
        ASSERT_EQ(propagate_all(), kPropFeasible);
        EXPECT_EQ(s_.lb[0], c.b0_lb);
        EXPECT_EQ(s_.ub[0], c.b0_ub);
        EXPECT_NEAR(s_.ub[2], c.y_ub, 1e-12);
        expect_activities();
        expect_marks_clear();
    }
}

TEST_F(Fixing, SetsAndConesPropagate) {
    // SOS1 over columns 0..2, SOS2 over columns 3..6.
    make({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Vec(10, 0.0), Vec(10, 10.0), "CCCCCCCCCI", {Vec(10, 0.0)}, "L", {1});
    const std::int64_t begin[] = {0, 3, 7};
    const std::int32_t index[] = {0, 1, 2, 3, 4, 5, 6};
    const char type[] = {'1', '2'};
    const std::int64_t col_begin[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7};
    const std::int32_t col_sets[] = {0, 0, 0, 1, 1, 1, 1};
    s_.sos_count = 2;
    s_.sos_begin = begin;
    s_.sos_index = index;
    s_.sos_type = type;
    s_.col_sos_begin = col_begin;
    s_.col_sos = col_sets;
    // The queue needs room for the set items: rebuild it over them.
    std::vector<std::int32_t> ring(2 * s_.m + 2), qmarks(2 * s_.m + 2, 0);
    probe_queue_init(&s_.queue, 2 * s_.m + 2, ring.data(), qmarks.data(), s_.ticks);
    // Two adjacent SOS2 members above the tolerance hold the others at 0.
    heur_prop_set(&s_, 4, 'L', 1);
    heur_prop_set(&s_, 5, 'L', 2);
    ASSERT_EQ(run(), kPropFeasible);
    EXPECT_EQ(s_.ub[3], 0.0);
    EXPECT_EQ(s_.ub[6], 0.0);
    EXPECT_EQ(s_.ub[4], 10.0);
    heur_prop_undo(&s_);
    // Two SOS1 members above the tolerance: infeasible.
    heur_prop_set(&s_, 0, 'L', 1);
    heur_prop_set(&s_, 2, 'L', 1);
    EXPECT_EQ(run(), kPropInfeasible);
    heur_prop_undo(&s_);
    probe_queue_init(&s_.queue, 2 * s_.m + 2, ring.data(), qmarks.data(), s_.ticks);
    // A cone with members at 3 and 4 gives its head (integer) lower bound 5.
    const std::int64_t cone_begin[] = {0, 3};
    const std::int32_t cone_col[] = {7, 8, 9};
    const double cone_coef[] = {1, 1, -1};
    s_.cone_count = 1;
    s_.cone_begin = cone_begin;
    s_.cone_col = cone_col;
    s_.cone_coef = cone_coef;
    s_.lb[7] = 3;
    s_.lb[8] = 4;
    heur_prop_activities(&s_);
    ASSERT_EQ(run(), kPropFeasible);
    EXPECT_EQ(s_.lb[9], 5.0);
    // Cone changes are not in the change list: undoing keeps them.
    heur_prop_undo(&s_);
    EXPECT_EQ(s_.lb[9], 5.0);
    s_.sos_count = 0;
    s_.cone_count = 0;
}

TEST_F(Fixing, DiveFixesWithOneRetryAndCountsByMode) {
    // x0 + x1 + x2 <= 1 over binaries, x3 integer in [0, 5] with x3 <= 2 + x0.
    make({-1, -1, -1, -1}, {0, 0, 0, 0}, {1, 1, 1, 5}, "BBBI", {{1, 1, 1, 0}, {-1, 0, 0, 1}}, "LL", {1, 2});
    ASSERT_EQ(propagate_all(), kPropFeasible);
    EXPECT_EQ(s_.ub[3], 3.0);
    const Vec ref = {0.9, 0.6, 0.2, 2.4};
    // Column 0 towards 0.9 goes up and propagation fixes 1 and 2 at 0.
    const std::int32_t cand[] = {0, 1, 3};
    std::int64_t count = 0;
    int status = 0;
    ASSERT_EQ(heur_prop_dive(env_, &s_, ref.data(), 1e75, 3, cand, 100, &count, &status, kDiveFixedCount), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s_.lb[0], 1.0);
    EXPECT_EQ(s_.ub[1], 0.0);
    EXPECT_EQ(s_.ub[2], 0.0);
    // Column 3 in [0, 3] towards 2.4 is fixed at 2.
    EXPECT_EQ(s_.lb[3], 2.0);
    EXPECT_EQ(s_.ub[3], 2.0);
    // Fixed count: x0, x1, x2 and both bounds of x3.
    EXPECT_EQ(count, 5);
    expect_marks_clear();
    // A fixing that fails is retried the other way: x0 up holds x1 and x2
    // at 0 and the equality fails; x0 down lifts both to 1.
    make({0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}}, "ELL", {2, 1, 1});
    ASSERT_EQ(propagate_all(), kPropFeasible);
    EXPECT_EQ(s_.ub[0], 1.0);
    const std::int32_t up0[] = {2 * 3 + 0};
    count = 0;
    status = 0;
    ASSERT_EQ(heur_prop_dive(env_, &s_, ref.data(), 1e75, 1, up0, 100, &count, &status, kDiveDeviation), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s_.ub[0], 0.0);
    EXPECT_EQ(s_.lb[1], 1.0);
    EXPECT_EQ(s_.lb[2], 1.0);
    // Deviation mode: every entry whose lower bound is away from its value.
    EXPECT_EQ(count, 3);
    expect_activities();
    // A dive whose count starts at its limit changes nothing.
    const Vec lb(s_.lb, s_.lb + 3);
    const std::int32_t any[] = {1};
    count = 7;
    ASSERT_EQ(heur_prop_dive(env_, &s_, ref.data(), 1e75, 1, any, 7, &count, &status, kDiveDeviation), 0);
    EXPECT_EQ(Vec(s_.lb, s_.lb + 3), lb);
}

TEST_F(Fixing, ObjectiveCutoffEndsPropagation) {
    // min x0 + x1 over binaries with x0 + x1 >= 1: with x0 at 0 the minimum
    // activity of the objective becomes 1, above a cutoff of 0.5.
    make({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1});
    ASSERT_EQ(propagate_all(), kPropFeasible);
    heur_prop_set(&s_, 0, 'U', 0);
    EXPECT_EQ(run(0.5), kPropCutoff);
    heur_prop_undo(&s_);
    heur_prop_set(&s_, 0, 'U', 0);
    EXPECT_EQ(run(2.0), kPropFeasible);
    EXPECT_EQ(s_.lb[1], 1.0);
}

}  // namespace
}  // namespace zelmo::heur_fixing

namespace zelmo::heur_fixing {
namespace {

class FixingMiplib : public Fixing, public ::testing::WithParamInterface<const char*> {};

// Fixing the integer columns one by one at a known optimal solution never
// propagates to infeasibility, never cuts off an objective just above the
// optimum, and every propagated bound keeps the solution.
TEST_P(FixingMiplib, KnownSolutionSurvivesEveryFixing) {
    heurtest::Vec x;
    double best = 0;
    if (!read_miplib(GetParam(), &x, &best)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(prop_build(env_, raw(), &s_, &store_), 0);
    built_ = true;
    ASSERT_EQ(heur_prop_setup(env_, raw(), &s_, nullptr, 1e-5, 1), 0);
    const double cutoff = best + 1e-6 * std::max(1.0, std::fabs(best));
    ASSERT_EQ(propagate_all(cutoff), kPropFeasible);
    for (int j = 0; j < s_.n; ++j) {
        if (raw()->data->ctype[j] == 'C') continue;
        const double v = std::round(x[j]);
        s_.ch_count = 0;
        heur_prop_set(&s_, j, 'L', v);
        heur_prop_set(&s_, j, 'U', v);
        ASSERT_EQ(run(cutoff), kPropFeasible) << "column " << j;
        for (int k = 0; k < s_.n; ++k) {
            ASSERT_GE(x[k], s_.lb[k] - 1e-6) << "column " << k << " after fixing " << j;
            ASSERT_LE(x[k], s_.ub[k] + 1e-6) << "column " << k << " after fixing " << j;
        }
    }
    expect_activities();
}

INSTANTIATE_TEST_SUITE_P(Models, FixingMiplib, ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "gt2"));

}  // namespace
}  // namespace zelmo::heur_fixing
