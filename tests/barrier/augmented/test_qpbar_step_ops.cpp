// The passes of one augmented-system barrier step on the smallest problems
// that show their rules: step lengths at a bound, free columns, the
// diagonal's overflow guard, the pivot count of an exact zero, the central
// correction's band and the Newton solve's mode bit.
#include <cfloat>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo::qptest {
namespace {

constexpr double kInf = 1e20;

class QpbarStepOps : public qp_test {
protected:
    void TearDown() override {
        qpbar_records_free(e(), &pt_, &nw_);
        qp_test::TearDown();
    }
    // Columns with the given bounds and one 'L' row over all of them.
    void make(const std::vector<double>& lb, const std::vector<double>& ub) {
        const int n = static_cast<int>(lb.size());
        std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
        std::vector<double> val(n, 1.0), obj(n, 1.0);
        for (int j = 0; j < n; ++j) beg[j] = j;
        const double rhs[] = {10};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, 1, 1, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(),
                            lb.data(), ub.data(), nullptr),
                  0);
        ASSERT_EQ(qpbar_records_create(e(), n, 1, &pt_, &nw_), 0);
    }
    qpbar_point* pt_ = nullptr;
    qpbar_newton* nw_ = nullptr;
};

TEST_F(QpbarStepOps, PairOnItsBoundWithoutDirectionHalvesTheStep) {
    make({0.0}, {kInf});
    // x on its bound, nothing moves; the row slack moves freely.
    pt_->x[0] = 0.0;
    pt_->z[0] = 1.0;
    pt_->x[1] = pt_->z[1] = 1.0;
    qpbar_step_lengths(e(), p(), pt_, nw_);
    EXPECT_DOUBLE_EQ(nw_->step_p, 1.05 * 0.49999);
    EXPECT_DOUBLE_EQ(nw_->step_d, 1.05);
    // A direction that crosses the bound stops at it.
    pt_->x[0] = 2.0;
    nw_->dx[0] = -4.0;
    qpbar_step_lengths(e(), p(), pt_, nw_);
    EXPECT_DOUBLE_EQ(nw_->step_p, 0.5);
}

TEST_F(QpbarStepOps, FreeColumnHasNoPairAndNoDiagonal) {
    make({-kInf, 0.0}, {kInf, 4.0});
    pt_->x[0] = 3.0;
    pt_->z[0] = 5.0;  // no pair: never read
    pt_->x[1] = 1.0;
    pt_->z[1] = 2.0;
    pt_->t[1] = 3.0;
    pt_->w[1] = 6.0;
    pt_->x[2] = 4.0;
    pt_->z[2] = 0.5;
    EXPECT_EQ(qpbar_newton_diag(e(), p(), pt_, nw_), 0);
    EXPECT_EQ(nw_->diag[0], 0.0);
    EXPECT_DOUBLE_EQ(nw_->diag[1], -6.0 / 3.0 - 2.0 / 1.0);
    EXPECT_DOUBLE_EQ(nw_->diag[2], 4.0 / 0.5);
    EXPECT_DOUBLE_EQ(qpbar_trial_compl(e(), p(), pt_, nw_, 0, 0), 1.0 * 2.0 + 3.0 * 6.0 + 4.0 * 0.5);
}

TEST_F(QpbarStepOps, DiagonalOverflowGivesNumericalTrouble) {
    make({0.0, 0.0}, {kInf, kInf});
    pt_->x[0] = 1.0;
    pt_->z[0] = 1.0;
    pt_->x[1] = 1e-310;
    pt_->z[1] = 1e10;
    pt_->x[2] = pt_->z[2] = 1.0;
    EXPECT_EQ(qpbar_newton_diag(e(), p(), pt_, nw_), ZLM_STAT_NUM_BEST);
    EXPECT_EQ(nw_->diag[0], -1.0);  // written before the guard fired
}

TEST_F(QpbarStepOps, ExactZeroPivotCountsNegative) {
    std::int32_t cols[] = {2}, rows[] = {2}, types[] = {kLdlPivot1x1, kLdlPivot1x1};
    double block[] = {0.0, 0.0, 0.0, 3.0};
    std::int32_t* typelist[] = {types};
    double* blocks[] = {block};
    ldl_factor f{};
    f.n = 2;
    f.nsuper = 1;
    f.snode_cols = cols;
    f.snode_rows = rows;
    f.snode_pivtype = typelist;
    f.snode_block = blocks;
    std::int64_t pos = -1, neg = -1, zero = -1;
    qpbar_inertia(e(), &f, &pos, &neg, &zero);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(neg, 1);
    EXPECT_EQ(zero, 0);
}

TEST_F(QpbarStepOps, CentralCorrectionBand) {
    make({0.0, 0.0}, {kInf, kInf});
    pt_->npairs = 3;
    nw_->step_p = nw_->step_d = 2.0;  // trial steps of 1
    // Products 1, 1.5 and 2 after the trial step: all within [0.1, 10] mu.
    pt_->x[0] = 1.0, pt_->z[0] = 1.0;
    pt_->x[1] = 1.5, pt_->z[1] = 1.0;
    pt_->x[2] = 2.0, pt_->z[2] = 1.0;
    EXPECT_EQ(qpbar_center_correct(e(), p(), pt_, nw_, 0.7), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(nw_->rc_low[k], 0.0);
    }
    // A product far below the mean is lifted to a tenth of it.
    pt_->x[1] = 1.0;
    pt_->x[2] = 0.01;
    const double mu = (1.0 + 1.0 + 0.01) / 3;
    EXPECT_EQ(qpbar_center_correct(e(), p(), pt_, nw_, 0.7), 1);
    EXPECT_DOUBLE_EQ(nw_->rc_low[2], 0.1 * mu - 0.01);
    // A negative trial mean falls back on the target: the band is then
    // [0.07, 7], which holds the two products of 1.
    nw_->rc_low[2] = 0.0;
    nw_->dx[2] = -1e4;
    EXPECT_EQ(qpbar_center_correct(e(), p(), pt_, nw_, 0.7), 1);
    EXPECT_DOUBLE_EQ(nw_->rc_low[2], 0.07 - (0.01 - 1e4));
}

TEST_F(QpbarStepOps, NewtonSolveWithoutModeBitDoesNothing) {
    make({0.0}, {kInf});
    nw_->dx[0] = 7.0;
    nw_->dz[0] = 8.0;
    EXPECT_EQ(qpbar_newton_solve(e(), p(), pt_, nw_, nullptr, 2, 1), 0);
    EXPECT_EQ(nw_->dx[0], 7.0);
    EXPECT_EQ(nw_->dz[0], 8.0);
}

}  // namespace
}  // namespace zelmo::qptest

namespace zelmo::qptest {
namespace {

// A direct solve that is already exact leaves a zero residual: the
// refinement stops at once (sigma = 0) and dx stays the direct solution.
TEST_F(QpbarStepOps, ExactDirectSolveIsLeftAlone) {
    const double lb[] = {0, 0}, ub[] = {kInf, kInf}, obj[] = {1, 1};
    const int beg[] = {0, 0}, cnt[] = {0, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr), 0);
    ASSERT_EQ(qpbar_records_create(e(), 2, 0, &pt_, &nw_), 0);
    pt_->x[0] = pt_->x[1] = 1.0;
    pt_->z[0] = 1.0;
    pt_->z[1] = 2.0;
    nw_->rd[0] = 3.0;
    nw_->rd[1] = 5.0;
    ASSERT_EQ(qpbar_newton_diag(e(), p(), pt_, nw_), 0);
    ldl_factor* f = nullptr;
    ASSERT_EQ(qpbar_factor_create(e(), &f, 2), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), nw_, f, 0), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), nw_, f, 0, 0, kLdlKindAugmented), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), nw_, f, 1, kLdlKindAugmented), 0);
    EXPECT_EQ(qpbar_newton_solve(e(), p(), pt_, nw_, f, 1, 0), 0);
    // K = diag(-1, -2), b = rd: dx = (-3, -2.5) exactly, dz = -z dx / x.
    EXPECT_EQ(nw_->dx[0], -3.0);
    EXPECT_EQ(nw_->dx[1], -2.5);
    EXPECT_EQ(nw_->dz[0], 3.0);
    EXPECT_EQ(nw_->dz[1], 5.0);
    qpbar_free_factor(e(), &f);
}

// A point that passes the gap, primal and dual tests is first-order only
// when each row is also within 100 times the tolerance of its own
// right-hand side. Otherwise the test grants five more iterations and then
// answers numerical trouble: it used to answer 24 there, a claim the point
// did not support (STADAT1 ended so with a row 3e-6 off).
TEST_F(QpbarStepOps, FirstOrderNeedsEveryRowMet) {
    make({0.0}, {kInf});
    struct row_case {
        double rowinf;
        int status;
    };
    const row_case cases[] = {{0.0, ZLM_STAT_FIRSTORDER}, {9.9e-7, ZLM_STAT_FIRSTORDER}, {3e-6, ZLM_STAT_NUM_BEST}};
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.rowinf);
        pt_->pobj = pt_->dobj = 1.0;
        pt_->gap = 0.0;
        pt_->compl_ = 1e-9;
        nw_->epcomp = 1e-8;
        nw_->rpnorm1 = nw_->rdnorm1 = 0.0;
        nw_->rprowinf = c.rowinf;
        nw_->row_polish = 0;
        int status = 0;
        std::int64_t k = 10;
        for (; k < 20 && status == 0; ++k) status = qpbar_check_stop(e(), p(), p(), pt_, nw_, k, 1, 1);
        EXPECT_EQ(status, c.status);
        // The extra iterations are five, and only for rows that are off.
        EXPECT_EQ(k - 10, c.status == ZLM_STAT_FIRSTORDER ? 1 : 6);
    }
}

// n + m beyond the int range: 1810 before anything is allocated or written.
TEST_F(QpbarStepOps, SizeOverflowWritesNothing) {
    lp_data d{};
    char sense[] = {'E'};
    d.ncols = INT32_MAX;
    d.nrows = 1;
    d.sense = sense;
    zlmlp fake{};
    fake.data = &d;
    double x = -7, slack = -7, dj = -7, pi = -7, obj = -7;
    int pf = 5, df = 5, both = 5;
    std::int64_t it = 3;
    EXPECT_EQ(qpbar_iterate(e(), &fake, &x, &slack, &dj, &pi, &obj, &pf, &df, &it, &both), ZLMERR_OVERFLOW);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(obj, -7);
    EXPECT_EQ(it, 3);
}

}  // namespace
}  // namespace zelmo::qptest
