// The least-squares start: the threshold rules as tables, the start on
// small problems with every kind of column (equality slacks and free
// duals at 0, a large dual start with free columns, the hidden settings
// taking the place of the computed values), and on every netlib model at
// every start choice a strictly interior point followed by a dependent-row
// drop that keeps exactly the right rows, with the dropped rows' duals 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "barrier/normal_fixture.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/start_point.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

constexpr int kStartPrimalParam = 3001;
constexpr int kStartDualParam = 3005;

TEST(StartRules, ShiftByRightHandSide) {
    // pi = 1 after the minimum rule.
    const struct {
        double beta, pi;
    } cases[] = {{50, 51}, {200, 1}, {20000, 200}, {5, 1}, {0.5, 10}};
    for (const auto& c : cases) EXPECT_EQ(bar_start_shift_by_rhs(1.0, c.beta), c.pi) << c.beta;
    // A large threshold stays whatever the right-hand side.
    EXPECT_EQ(bar_start_shift_by_rhs(150.0, 3.0), 150.0);
}

TEST(StartRules, NarrowBoxCaps) {
    const struct {
        double pi, omega, want;
    } cases[] = {{5000, 1e-4, 1001}, {1000.5, 1e-4, 100}, {900, 1e-4, 900},
                 {5000, 1e20, 5000}, {5000, 0.001, 5000}, {20, 1e-6, 11}};
    for (const auto& c : cases) EXPECT_EQ(bar_start_cap_by_box(c.pi, c.omega), c.want) << c.pi << " " << c.omega;
}

TEST(StartRules, DualFromPrimal) {
    EXPECT_EQ(bar_start_dual_from_primal(24.0, 0.5), 1.5);
    EXPECT_EQ(bar_start_dual_from_primal(24.0, 5.0), 2.0);
}

class StartPoint : public NormalFactorTest {
protected:
    // The factor as a solve makes it (no dense columns searched), ranged
    // rows as equality rows with their range column, a point to fill.
    void ready() {
        build(0);
        ASSERT_FALSE(HasFatalFailure());
        bar_mark_ranged_rows(work_, 'E', clk_current(env()));
        marked_ = true;
        ASSERT_EQ(bar_point_create(env(), work_), 0);
    }
    void TearDown() override {
        unmark();
        NormalFactorTest::TearDown();
    }
    void unmark() {
        if (marked_ && work_ != nullptr) bar_mark_ranged_rows(work_, 'R', clk_current(env()));
        marked_ = false;
    }
    int start(int alg, int selfdual = 0) {
        ZLMsetintparam(env_, ZLM_PARAM_BARSTARTALG, alg);
        work_->iter_data->selfdual = selfdual;
        int outcome = 0;
        const int status = bar_start_point(env(), work_, &outcome);
        EXPECT_EQ(status, 0);
        return outcome;
    }

    // Every distance to a finite bound, row slack and dual at least the
    // thresholds the start stored; equality slacks and free duals at 0.
    void check_interior() {
        const barrier_state* st = work_->state;
        const barrier_point* pt = work_->point;
        const barrier_iter_data* it = work_->iter_data;
        const double pi = it->start_primal, delta = it->start_dual;
        ASSERT_GT(pi, 0.0);
        ASSERT_GT(delta, 0.0);
        const int n = st->cols, m = st->rows;
        int bad = 0;
        auto at_least = [&](double v, double t, double scale, const char* what, int k) {
            // The lower bound is added back after the push: its rounding is
            // all the distance may lose.
            if (!(v >= t - 4e-16 * scale) && bad++ < 5) ADD_FAILURE() << what << " " << k << ": " << v << " < " << t;
        };
        for (int j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            if (!std::isfinite(pt->x[j]) && bad++ < 5) ADD_FAILURE() << "x " << j;
            if (bar_lower_finite(l)) {
                at_least(pt->x[j] - l, pi, std::fabs(l) + std::fabs(pt->x[j]), "lower distance", j);
                at_least(pt->z[j], delta, 0.0, "lower dual", j);
            } else {
                EXPECT_EQ(pt->z[j], 0.0) << j;
            }
            if (bar_upper_finite(u)) {
                ASSERT_NE(pt->s, nullptr);
                at_least(pt->s[j], pi, 0.0, "upper slack", j);
                at_least(pt->w[j], delta, 0.0, "upper dual", j);
            } else if (pt->s != nullptr) {
                EXPECT_EQ(pt->s[j], 0.0) << j;
                EXPECT_EQ(pt->w[j], 0.0) << j;
            }
        }
        for (int i = 0; i < m; ++i) {
            if (st->sense[i] == 'E') {
                EXPECT_EQ(pt->x[n + i], 0.0) << i;
                EXPECT_EQ(pt->z[n + i], 0.0) << i;
            } else {
                at_least(pt->x[n + i], pi, 0.0, "row slack", i);
                at_least(pt->z[n + i], delta, 0.0, "row dual", i);
            }
        }
        double xmax = 0.0;
        for (int k = 0; k < n + m; ++k) xmax = std::max(xmax, std::fabs(pt->x[k]));
        if (pt->s != nullptr && (st->boundflags & kBarHasUpper) != 0)
            for (int j = 0; j < n; ++j) xmax = std::max(xmax, std::fabs(pt->s[j]));
        EXPECT_EQ(it->start_xmax, xmax + 1.0);
        EXPECT_EQ(pt->tau, 1.0);
        EXPECT_EQ(bad, 0);
    }

    // The drop keeps exactly the rows that are not 'E' or whose pivot was
    // at least 1e-10, the dropped ones last in reverse order of position
    // with y = 0, every kept row's y following its row.
    void check_drop() {
        barrier_state* st = work_->state;
        const int m = st->rows;
        const cholesky_factor* f = work_->factor;
        std::set<int> kept;
        std::vector<int> dropped;
        std::map<int, double> y_of_row;
        for (int p = 0; p < m; ++p) {
            y_of_row[f->perm[p]] = work_->point->y[p];
            if (std::fabs(f->diag[p]) >= 1e-10 || st->sense[p] != 'E') {
                kept.insert(f->perm[p]);
            } else {
                dropped.insert(dropped.begin(), f->perm[p]);
            }
        }
        ASSERT_EQ(bar_drop_dependent_rows(env(), work_), 0);
        f = work_->factor;
        const int k = static_cast<int>(kept.size());
        ASSERT_EQ(f->n, k);
        ASSERT_EQ(std::set<int>(f->perm, f->perm + m).size(), static_cast<std::size_t>(m));
        EXPECT_TRUE(std::set<int>(f->perm, f->perm + k) == kept);
        for (int q = 0; q < m; ++q) {
            if (q >= k) {
                EXPECT_EQ(f->perm[q], dropped[q - k]) << q;
                EXPECT_EQ(work_->point->y[q], 0.0) << q;
            } else {
                EXPECT_EQ(work_->point->y[q], y_of_row[f->perm[q]]) << q;
            }
        }
        dropped_ += m - k;
    }

    void check_set(const char* set) {
        const auto names = lptest::model_names(set);
        if (names.empty()) GTEST_SKIP() << "needs ../shared/data/" << set;
        for (const auto& name : names) {
            for (int alg = 1; alg <= 4; ++alg) {
                SCOPED_TRACE(::testing::Message() << name << " start " << alg);
                unmark();
                release();
                ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
                ready();
                if (HasFatalFailure()) return;
                const int outcome = start(alg);
                EXPECT_TRUE(outcome == 0 || outcome == ZLM_STAT_INFEASIBLE || outcome == ZLM_STAT_UNBOUNDED);
                check_interior();
                check_drop();
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GT(dropped_, 0);
        std::printf("[ %s ] %zu models at four starts, %d rows dropped\n", set, names.size(), dropped_);
    }

    bool marked_ = false;
    int dropped_ = 0;
};

// x0 >= 0, x1 free, x2 in [2, 10], x3 <= 5; an 'E', an 'L' and a 'G' row.
bar_lp_data every_kind() {
    bar_lp_data p;
    p.sense = {'E', 'L', 'G'};
    p.rhs = {1, 4, -2};
    p.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {2, 1}}, {{0, 1}, {1, 2}}, {{1, 1}, {2, -1}}};
    p.lb = {0, -1e30, 2, -1e30};
    p.ub = {1e30, 1e30, 10, 5};
    return p;
}

TEST_F(StartPoint, EveryKindOfColumnAtEveryChoice) {
    load(every_kind());
    for (int alg = 1; alg <= 4; ++alg) {
        SCOPED_TRACE(alg);
        release();
        ready();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(start(alg), 0);
        check_interior();
        // A free column makes the dual start at least 1000.
        EXPECT_GE(work_->iter_data->start_dual, 1000.0);
        EXPECT_EQ(work_->point->kappa, 0.0);
    }
}

TEST_F(StartPoint, SelfDualStartSetsKappaAndRatio) {
    load(every_kind());
    ready();
    ASSERT_FALSE(HasFatalFailure());
    start(1, 1);
    const barrier_point* pt = work_->point;
    const barrier_iter_data* it = work_->iter_data;
    EXPECT_GT(pt->kappa, 0.0);
    EXPECT_EQ(it->start_ratio, pt->tau / pt->kappa);
    EXPECT_EQ(it->ratio_hist[10], it->start_ratio);
}

TEST_F(StartPoint, SettingsReplaceTheComputedValues) {
    load(every_kind());
    ZLMsetdblparam(env_, kStartPrimalParam, 7.5);
    ZLMsetdblparam(env_, kStartDualParam, 0.25);
    for (int alg = 1; alg <= 4; ++alg) {
        SCOPED_TRACE(alg);
        release();
        ready();
        ASSERT_FALSE(HasFatalFailure());
        start(alg);
        EXPECT_EQ(work_->iter_data->start_primal, 7.5);
        EXPECT_EQ(work_->iter_data->start_dual, 0.25);
        check_interior();
    }
    // The cone barrier's constant start takes them as they are.
    bar_start_point_const(env(), work_);
    const barrier_point* pt = work_->point;
    const int n = work_->state->cols;
    EXPECT_EQ(pt->x[0], 7.5);
    EXPECT_EQ(pt->z[0], 0.25);
    EXPECT_EQ(pt->x[2], 9.5);
    EXPECT_EQ(pt->x[3], 5 - 7.5);
    EXPECT_EQ(pt->s[2], 7.5);
    EXPECT_EQ(pt->w[3], 0.25);
    // The rows are in the factor's order.
    for (int i = 0; i < 3; ++i) {
        const bool slack = work_->state->sense[i] != 'E';
        EXPECT_EQ(pt->x[n + i], slack ? 7.5 : 0.0) << i;
        EXPECT_EQ(pt->z[n + i], slack ? 0.25 : 0.0) << i;
    }
    EXPECT_EQ(work_->iter_data->start_primal, 7.5);
    EXPECT_EQ(work_->iter_data->start_dual, 0.25);
}

// Costs 30 and 50 on two nonnegative columns, an 'E' row and an 'L' row
// with small right-hand sides: choice 1 finds every cost pointing into its
// bound and starts the duals at the mean cost; choice 2 meets the zero
// dual slack of the 'E' row and starts them at 1.
TEST_F(StartPoint, DualStartOfChoicesOneAndTwo) {
    bar_lp_data p;
    p.sense = {'E', 'L'};
    p.rhs = {1, 1};
    p.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 2}}};
    p.lb = {0, 0};
    p.ub = {1e30, 1e30};
    load(p);
    const double obj[] = {30, 50};
    const int idx[] = {0, 1};
    ASSERT_EQ(ZLMchgobj(env_, lp_, 2, idx, obj), 0);
    ready();
    ASSERT_FALSE(HasFatalFailure());
    start(1);
    ASSERT_LE(work_->iter_data->start_primal / 12.0, 1.0);
    EXPECT_EQ(work_->iter_data->start_dual, 40.0);
    release();
    ready();
    ASSERT_FALSE(HasFatalFailure());
    start(2);
    EXPECT_EQ(work_->iter_data->start_dual, 1.0);
}

// A zero right-hand side with a box [2, 10]: the box gets the weight 0.5
// in the start's normal matrix.
TEST_F(StartPoint, ZeroRightHandSideWeightsTheBox) {
    bar_lp_data p;
    p.sense = {'L'};
    p.rhs = {0};
    p.cols = {{{0, 1}}, {{0, -1}}};
    p.lb = {2, 0};
    p.ub = {10, 1e30};
    load(p);
    ready();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(work_->state->boundflags & 3, 3);
    start(1);
    EXPECT_EQ(work_->iter_data->theta[0], 0.5);
    EXPECT_EQ(work_->iter_data->theta[1], 1.0);
    check_interior();
}

// Two equal equality rows with different right-hand sides: the start's
// primal system is inconsistent.
TEST_F(StartPoint, InconsistentRowsGiveInfeasible) {
    bar_lp_data p;
    p.sense = {'E', 'E'};
    p.rhs = {1, 3};
    p.cols = {{{0, 1}, {1, 1}}, {{0, 2}, {1, 2}}};
    p.lb = {0, 0};
    p.ub = {1e30, 1e30};
    load(p);
    ready();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(start(1), ZLM_STAT_INFEASIBLE);
    check_interior();
}

TEST_F(StartPoint, NetlibInteriorAndDependentRows) { check_set("netlib"); }

TEST_F(StartPoint, NetlibLargeInteriorAndDependentRows) { check_set("netlib-large"); }

// Every allocation of the drop failing in turn on a model with a repeated
// equality row: the two work arrays give 1001 with everything as it was,
// a failure inside the rebuilt factor gives its status with the rows back
// in the problem's order; nothing leaks (the sanitizer build checks).
TEST_F(StartPoint, DropUnderFailingAllocations) {
    bar_lp_data p;
    p.sense = {'E', 'L', 'E', 'G'};
    p.rhs = {2, 6, 2, 1};
    p.cols = {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {2, 1}, {3, 1}}, {{1, 1}, {3, 2}}};
    p.lb = {0, 0, 0};
    p.ub = {1e30, 1e30, 1e30};
    load(p);
    bool ended = false;
    long failed = 0;
    for (long k = 1; k < 200 && !ended; ++k) {
        SCOPED_TRACE(k);
        unmark();
        release();
        ready();
        ASSERT_FALSE(HasFatalFailure());
        start(1);
        const cholesky_factor* f0 = work_->factor;
        const int m = work_->state->rows;
        const std::vector<int> perm0(f0->perm, f0->perm + m);
        const std::vector<double> y0(work_->point->y, work_->point->y + m);
        const std::vector<double> rhs0(work_->state->rhs, work_->state->rhs + m);
        mem_fault_inject_after(k);
        const int status = bar_drop_dependent_rows(env(), work_);
        const long left = mem_fault_inject_after(0);
        if (status == 0) {
            // Every allocation of the call went through: the last k.
            EXPECT_GT(left, 0);
            EXPECT_EQ(work_->factor->n, m - 1);
            ended = true;
            failed = k - 1;
        } else if (k <= 2) {
            EXPECT_EQ(status, ZLMERR_NO_MEMORY);
            EXPECT_EQ(work_->factor, f0);
            EXPECT_TRUE(std::equal(perm0.begin(), perm0.end(), work_->factor->perm));
            EXPECT_TRUE(std::equal(y0.begin(), y0.end(), work_->point->y));
            EXPECT_TRUE(std::equal(rhs0.begin(), rhs0.end(), work_->state->rhs));
        } else {
            EXPECT_NE(status, 0);
            // The rows are in the problem's own order: nothing to undo.
            permuted_ = false;
            EXPECT_TRUE(std::equal(p.rhs.begin(), p.rhs.end(), work_->state->rhs));
        }
    }
    EXPECT_TRUE(ended);
    std::printf("[ drop ] %ld allocations failed in turn\n", failed);
}

}  // namespace
}  // namespace zelmo::test
