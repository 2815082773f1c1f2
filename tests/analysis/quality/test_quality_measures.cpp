// The quality dispatchers on small problems whose answers are worked out by
// hand: the measures of an optimal LP, the semi-continuous and ranged-row
// violation rules, ties between columns and rows, the order of the checks
// and their error codes, the sense of the objective, and the problem's data
// left untouched by every measure, also when an allocation fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "common/lp_test_util.hpp"
#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

class QualityMeasures : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // min -x0 - 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6, 0 <= x <= 10: optimum
    // (3, 1) with duals -0.5 and -0.5.
    void small_lp(int objsense = 1) {
        const double obj[] = {-1.0 * objsense, -2.0 * objsense}, lb[] = {0, 0}, ub[] = {10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {4, 6};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, 3};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        if (objsense < 0) {
            ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        }
    }
    double dbl(int what, const double* x = nullptr, int expect = 0) {
        double v = -99;
        EXPECT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, what, x), expect) << what;
        return v;
    }
    int idx(int what, const double* x = nullptr, int expect = 0) {
        int v = -99;
        EXPECT_EQ(zelmo::qual_get_int_quality(env(), lp(), &v, what, x), expect) << what;
        return v;
    }
};

TEST_F(QualityMeasures, OptimalLpSolution) {
    small_lp();
    EXPECT_EQ(dbl(ZLM_MAX_X, nullptr, ZLMERR_NO_SOLN), 0.0 - 99);
    // A given x does not stand in for a stored solution.
    const double x0[] = {0, 0};
    dbl(ZLM_MAX_X, x0, ZLMERR_NO_SOLN);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    struct measure_case {
        int what;
        double value;
        int index;  // -2: no index variant
    };
    const measure_case cases[] = {
        // Both rows are tight: their slacks are 0 up to the solve's rounding,
        // so the violation and slack indices are not pinned here.
        {ZLM_MAX_PRIMAL_INFEAS, 0, -2}, {ZLM_SUM_PRIMAL_INFEAS, 0, -2}, {ZLM_MAX_DUAL_INFEAS, 0, -1},
        {ZLM_MAX_PRIMAL_RESIDUAL, 0, -2}, {ZLM_MAX_DUAL_RESIDUAL, 0, -1}, {ZLM_MAX_X, 3, 0},
        {ZLM_SUM_X, 4, -2},             {ZLM_MAX_PI, 0.5, -1},          {ZLM_SUM_PI, 1.0, -2},
        {ZLM_MAX_SLACK, 0, -2},         {ZLM_MAX_RED_COST, 0, -1},      {ZLM_MAX_SCALED_X, 3, 0},
    };
    for (const measure_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(dbl(c.what), c.value, 1e-12);
        if (c.index != -2 && c.what != ZLM_MAX_PI) {
            EXPECT_EQ(idx(c.what), c.index);
        }
    }
    // Both duals are -0.5: the first row holds the maximum.
    EXPECT_EQ(idx(ZLM_MAX_PI), -1);
    // At a given point x0 = 5 breaks both rows by 2, and the first row
    // holds the maximum; the duals still describe the stored solution.
    const double x[] = {5, 1};
    EXPECT_DOUBLE_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, x), 2.0);
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, x), -1);
    EXPECT_DOUBLE_EQ(dbl(ZLM_SUM_PRIMAL_INFEAS, x), 4.0);
    EXPECT_DOUBLE_EQ(dbl(ZLM_MAX_SLACK, x), 2.0);
    EXPECT_NEAR(dbl(ZLM_MAX_PI, x), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(zelmo::qual_objective_value(lp(), x, nullptr), -7.0);
    // Integrality belongs to a MIP.
    dbl(ZLM_MAX_INT_INFEAS, nullptr, ZLMERR_NOT_MIP);
    // Barrier measures need a barrier solution.
    dbl(ZLM_MAX_COMP_SLACK, nullptr, ZLMERR_NO_BARRIER_SOLN);
    dbl(ZLM_OBJ_GAP, nullptr, ZLMERR_NO_BARRIER_SOLN);
}

TEST_F(QualityMeasures, CodesWithoutAMeasureOrIndex) {
    small_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    for (int what : {0, 20, 22, 58, -1, 1000}) {
        SCOPED_TRACE(what);
        double v = 0;
        EXPECT_EQ(ZLMgetdblquality(env_, lp_, &v, what), ZLMERR_BAD_ARGUMENT);
    }
    for (int what : {0, 3, 4, 7, 10, 13, 17, 21, 31, 39, 40, 51, 50, 52, 57}) {
        SCOPED_TRACE(what);
        int k = 0;
        EXPECT_EQ(ZLMgetintquality(env_, lp_, &k, what), ZLMERR_BAD_ARGUMENT);
    }
    EXPECT_EQ(ZLMgetdblquality(env_, lp_, nullptr, ZLM_MAX_X), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMgetintquality(env_, lp_, nullptr, ZLM_MAX_X), ZLMERR_NULL_POINTER);
    double v = 0;
    EXPECT_EQ(ZLMgetdblquality(env_, nullptr, &v, ZLM_MAX_X), ZLMERR_NO_PROBLEM);
    // An LP has no solution pool: the pool's own reader refuses it.
    EXPECT_EQ(ZLMgetsolnpooldblquality(env_, lp_, 0, &v, ZLM_MAX_X), ZLMERR_NOT_MIP);
    EXPECT_EQ(ZLMgetsolnpooldblquality(env_, lp_, -1, &v, ZLM_MAX_X), 0);
    EXPECT_DOUBLE_EQ(v, 3.0);
    // An LP has no sampled bases.
    EXPECT_EQ(ZLMgetdblquality(env_, lp_, &v, ZLM_KAPPA_MAX), ZLMERR_NOT_MIP);
}

// A semi-continuous column with bounds [2, 5] may be 0 or in [2, 5]: its
// violation is the distance to the nearer of the two.
TEST_F(QualityMeasures, SemiContinuousViolation) {
    const double obj[] = {1}, lb[] = {2}, ub[] = {5};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, obj, lb, ub, "S", nullptr), 0);
    struct sc_case {
        double x, violation;
        int index;
    };
    const sc_case cases[] = {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {-1.0, 1.0, 0}, {0.0, 0.0, -1}, {6.0, 1.0, 0}, {3, 0, -1}};
    for (const sc_case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, &c.x), c.violation);
        EXPECT_DOUBLE_EQ(dbl(ZLM_SUM_PRIMAL_INFEAS, &c.x), c.violation);
        EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, &c.x), c.index);
    }
}

// A ranged row with b = 1 and range 3 allows activities in [1, 4].
TEST_F(QualityMeasures, RangedRowViolation) {
    const double obj[] = {0}, lb[] = {-ZLM_INFBOUND}, ub[] = {ZLM_INFBOUND};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {1};
    const int beg[] = {0}, ind[] = {0};
    const double val[] = {1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 1, rhs, "R", beg, ind, val, nullptr, nullptr), 0);
    const int row[] = {0};
    const double rng[] = {3};
    ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, row, rng), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    struct range_case {
        double activity, violation, slack;
    };
    const range_case cases[] = {{5, 1, 4}, {0, 1, -1}, {2, 0, 1}, {1, 0, 0}, {4, 0, 3}};
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.activity);
        EXPECT_DOUBLE_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, &c.activity), c.violation);
        // Row 0 is reported as -1, as is no violation at all.
        EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, &c.activity), -1);
        // The slack of a ranged row is its activity less b.
        EXPECT_DOUBLE_EQ(dbl(ZLM_MAX_SLACK, &c.activity), std::fabs(c.slack));
        EXPECT_EQ(dbl(ZLM_MAX_PRIMAL_RESIDUAL, &c.activity), 0.0);
    }
}

// Column 0 above its bound by 1 and row 0 violated by 1: the column wins
// the tie; a larger row violation wins the index.
TEST_F(QualityMeasures, TiesGoToTheColumn) {
    const double obj[] = {0, 0}, lb[] = {0, 0}, ub[] = {1, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {5, 1};
    const int beg[] = {0, 1}, ind[] = {1, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 2, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const double tie[] = {2, 2}, row_wins[] = {2, 3}, none[] = {0, 0};
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, tie), 0);
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, row_wins), -2);
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, none), -1);
    EXPECT_EQ(idx(ZLM_MAX_SCALED_PRIMAL_INFEAS, tie), 0);
    EXPECT_EQ(dbl(ZLM_MAX_SCALED_PRIMAL_INFEAS, row_wins), dbl(ZLM_MAX_PRIMAL_INFEAS, row_wins));
    EXPECT_EQ(idx(ZLM_MAX_SLACK, none), -1);
    EXPECT_EQ(dbl(ZLM_MAX_SLACK, none), 5.0);
    EXPECT_EQ(idx(ZLM_MAX_X, none), -1);
}

TEST_F(QualityMeasures, MaximizedAndMinimizedGiveTheSamePrimalMeasures) {
    std::vector<double> measures[2];
    const double x[] = {5, 1};
    for (int k = 0; k < 2; ++k) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "q");
        small_lp(k == 0 ? 1 : -1);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        for (int what : {1, 2, 3, 4, 11, 12, 13, 14, 23, 24, 27, 28, 31, 32, 35, 36}) {
            measures[k].push_back(dbl(what, x));
            measures[k].push_back(dbl(what));
        }
    }
    EXPECT_EQ(measures[0], measures[1]);
}

// A barrier solution: complementarity, the primal and dual objectives and
// their gap, all without the objective constant, so the constant moves
// none of them.
TEST_F(QualityMeasures, BarrierMeasuresExcludeTheObjectiveConstant) {
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
    const double obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {2};
    const int beg[] = {0}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, "G", beg, ind, val, nullptr, nullptr), 0);
    double before[5];
    for (double offset : {0.0, 100.0}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(ZLMchgobjoffset(env_, lp_, offset), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const double primal = dbl(ZLM_PRIMAL_OBJ), dual = dbl(ZLM_DUAL_OBJ), gap = dbl(ZLM_OBJ_GAP);
        EXPECT_NEAR(primal, 2.0, 1e-6);
        EXPECT_NEAR(dual, 2.0, 1e-6);
        EXPECT_EQ(gap, primal - dual);
        const double comp = dbl(ZLM_MAX_COMP_SLACK), comp_sum = dbl(ZLM_SUM_COMP_SLACK);
        EXPECT_LE(comp, comp_sum);
        EXPECT_LT(comp_sum, 1e-5);
        const double now[5] = {primal, dual, gap, comp, comp_sum};
        if (offset == 0.0) {
            std::copy(now, now + 5, before);
        } else {
            for (int k = 0; k < 5; ++k) EXPECT_NEAR(now[k], before[k], 1e-9) << k;
        }
        // The dual residual of a solution without basis: c - A'pi - dj.
        EXPECT_LT(dbl(ZLM_MAX_DUAL_RESIDUAL), 1e-9);
        EXPECT_EQ(dbl(ZLM_MAX_SCALED_DUAL_RESIDUAL), dbl(ZLM_MAX_DUAL_RESIDUAL));
    }
    // A simplex solution has no barrier measures.
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    dbl(ZLM_MAX_COMP_SLACK, nullptr, ZLMERR_NO_BARRIER_SOLN);
    dbl(ZLM_PRIMAL_OBJ, nullptr, ZLMERR_NO_BARRIER_SOLN);
}

// A solution of the robust method answers for its columns only.
TEST_F(QualityMeasures, RobustSolutionsSkipTheRows) {
    small_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const double x[] = {5, 1};
    EXPECT_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, x), 2.0);
    lp()->solution->method = zelmo::kAlgRobust;
    EXPECT_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, x), 0.0);
    EXPECT_EQ(dbl(ZLM_SUM_PRIMAL_INFEAS, x), 0.0);
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, x), -1);
    const double above[] = {11, 0};
    EXPECT_EQ(dbl(ZLM_MAX_PRIMAL_INFEAS, above), 1.0);
    EXPECT_EQ(idx(ZLM_MAX_PRIMAL_INFEAS, above), 0);
}

// The data a measure could write, byte for byte, around every measure on a
// scaled problem, also when any one of its allocations fails.
TEST_F(QualityMeasures, DataUntouchedAlsoUnderAllocationFailures) {
    const double obj[] = {-1, -2, 3}, lb[] = {0, 0, -4}, ub[] = {10, 10, 4};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {400, 6, 2};
    const int beg[] = {0, 3, 5}, ind[] = {0, 1, 2, 0, 1, 1, 2};
    const double val[] = {100, 1, 3, 1, 300, 0.01, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, "LLE", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    if (!zelmo::lp_is_scaled(lp())) zelmo::scale_problem(env(), lp(), zelmo::kScaleEquilibrate);
    const zelmo::lp_data* d = lp()->data;
    auto image = [&] {
        std::vector<double> v(d->obj, d->obj + 3);
        v.insert(v.end(), d->lb, d->lb + 3);
        v.insert(v.end(), d->ub, d->ub + 3);
        v.insert(v.end(), d->rhs, d->rhs + 3);
        for (int j = 0; j < 3; ++j) v.insert(v.end(), d->matval + d->matbeg[j], d->matval + d->matbeg[j] + d->matcnt[j]);
        return v;
    };
    const std::vector<double> before = image();
    zelmo::mem_allocator* saved = env()->allocator;
    for (int what = 1; what <= 57; ++what) {
        bool succeeded = false;
        for (int k = 0; k < 20 && !succeeded; ++k) {
            zelmo::test::failing_allocator fail(saved, k);
            env()->allocator = &fail.ops;
            double v = 0;
            const int rc = zelmo::qual_get_dbl_quality(env(), lp(), &v, what, nullptr);
            env()->allocator = saved;
            succeeded = rc != ZLMERR_NO_MEMORY;
            EXPECT_EQ(image(), before) << what << " with " << k << " allocations";
        }
        EXPECT_TRUE(succeeded) << what;
    }
}

}  // namespace

namespace {

// A dual simplex solution whose working state the problem still holds: the
// primal residual is assembled from it, b' minus every working column times
// its value, and equals that sum formed here from the stored data.
TEST_F(QualityMeasures, DualSimplexResidualFromItsWorkingState) {
    const double obj[] = {-1, -2, 3}, lb[] = {0, 0, -4}, ub[] = {10, 10, 4};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {400, 6, 2};
    const int beg[] = {0, 3, 5}, ind[] = {0, 1, 2, 0, 1, 1, 2};
    const double val[] = {100, 1, 3, 1, 300, 0.01, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, "LGE", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    const zelmo::lp_solution* s = lp()->solution;
    if (lp()->dspx == nullptr || s->head == nullptr) GTEST_SKIP() << "no working state kept";
    const zelmo::lp_data* d = lp()->data;
    std::vector<long double> acc(d->rhs, d->rhs + 3);
    auto sub = [&](int p, double v) {
        if (p < d->ncols_rng) {
            for (std::int64_t k = d->matbeg[p]; k < d->matbeg[p] + d->matcnt[p]; ++k)
                acc[d->matind[k]] -= static_cast<long double>(d->matval[k]) * v;
        } else {
            const int q = p - d->ncols_rng;
            acc[d->slack_rows[q]] -= static_cast<long double>(d->slack_sign[q]) * v;
        }
    };
    for (int p = 0; p < d->ncols_rng; ++p) {
        if (s->vstat[p] == zelmo::kAtLower) sub(p, d->lb[p]);
        if (s->vstat[p] == zelmo::kAtUpper) sub(p, d->ub[p]);
    }
    for (int r = 0; r < 3; ++r) sub(s->head[r], s->xbasic[r]);
    double want = 0;
    for (int i = 0; i < 3; ++i) want = std::max(want, std::fabs(static_cast<double>(acc[i])));
    EXPECT_EQ(dbl(ZLM_MAX_SCALED_PRIMAL_RESIDUAL), want);
    EXPECT_LE(dbl(ZLM_MAX_PRIMAL_RESIDUAL), 1e-9);
}

}  // namespace
