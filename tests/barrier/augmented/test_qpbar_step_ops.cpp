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
