// The factor-and-solve layer on a small problem with one dense column:
// the three dense modes solve M·y = b as the factor with the column inside
// does, the product-form pivot rules, the rule for dropped pivots, the
// check flag, the reordered split's solve equal to permute-solve-permute,
// and an empty factor.
#include <random>

#include "barrier/normal_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kRows = 6;

// Six singleton columns (a diagonal normal matrix) and one column over
// every row, made dense by BARCOLNZ = 6.
bar_lp_data one_dense_column() {
    bar_lp_data p;
    for (int i = 0; i < kRows; ++i) p.cols.push_back({{i, 1.0 + 0.1 * i}});
    std::vector<std::pair<int, double>> dense;
    for (int i = 0; i < kRows; ++i) dense.emplace_back(i, 1.0 + i);
    p.cols.push_back(dense);
    p.lb.assign(p.cols.size(), 0.0);
    p.ub.assign(p.cols.size(), 1e20);
    p.sense.assign(kRows, 'L');
    p.rhs.assign(kRows, 1.0);
    return p;
}

class NormalSolve : public NormalFactorTest {
protected:
    void SetUp() override {
        NormalFactorTest::SetUp();
        load(one_dense_column());
        ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, kRows);
    }
    // Factors the mode's factor and solves b given in the problem's row
    // order; the answer in the same order.
    std::vector<double> solve_in_problem_order(int mode, const std::vector<double>& b) {
        build(mode);
        cholesky_factor* f = work_->factor;
        EXPECT_EQ(bar_factor_normal(env(), work_), 0);
        const bool same = mode == 2;
        std::vector<double> rhs(f->n, 0.0), sol(f->n, 0.0);
        for (int k = 0; k < kRows; ++k) rhs[k] = b[same ? k : f->perm[k]];
        EXPECT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
        std::vector<double> y(kRows);
        for (int k = 0; k < kRows; ++k) y[same ? k : f->perm[k]] = sol[k];
        return y;
    }
};

TEST_F(NormalSolve, EveryDenseModeSolvesTheFullMatrix) {
    const std::vector<double> b{1.0, -2.0, 0.5, 3.0, -1.0, 2.5};
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, 1000);
    const std::vector<double> inside = solve_in_problem_order(0, b);
    EXPECT_EQ(work_->dense, nullptr);
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, kRows);
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const std::vector<double> y = solve_in_problem_order(mode, b);
        ASSERT_NE(work_->dense, nullptr);
        EXPECT_EQ(work_->dense->total, 1);
        EXPECT_EQ(work_->factor->pf_count, mode == 3 ? 1 : 0);
        for (int i = 0; i < kRows; ++i) EXPECT_NEAR(y[i], inside[i], 1e-13 * (1.0 + std::fabs(inside[i])));
    }
}

TEST_F(NormalSolve, ProductFormPivotRules) {
    build(3);
    cholesky_factor* f = work_->factor;
    ASSERT_EQ(bar_factor_normal(env(), work_), 0);
    // The sparse part is diagonal: L = I, so L^-1 v = v.
    struct pf_case {
        const char* name;
        std::vector<double> d, v;
        double x;
        std::vector<double> beta, new_d;
    } cases[] = {
        // One nonzero: beta = x h / (h x h + d), D changes there only.
        {"single nonzero", {2, 3, 4, 5, 6, 7}, {0, 0, 2, 0, 0, 0}, 0.5, {0.5 * 2 / 6.0}, {2, 3, 6, 5, 6, 7}},
        // A zero pivot takes the whole term: beta = 1/h, then alpha = 0.
        {"zero pivot", {0, 3, 4, 5, 6, 7}, {2, 1, 0, 0, 0, 1}, 1.0, {0.5, 0.0, 0.0}, {4, 3, 4, 5, 6, 7}},
        // The new pivot cancels: dropped, beta 0, the scale carries on.
        {"tiny new pivot", {1, 3, 4, 5, 6, 7}, {1, 1, 0, 0, 0, 0}, -1.0, {0.0, -1.0 / 2.0}, {0, 2, 4, 5, 6, 7}},
    };
    for (const pf_case& c : cases) {
        SCOPED_TRACE(c.name);
        f->pf_count = 0;
        for (int j = 0; j < kRows; ++j) {
            f->diag[j] = c.d[j];
            f->diag_ref[j] = c.d[j];
        }
        std::vector<double> v = c.v;
        ASSERT_EQ(chol_pf_update(env(), work_, v.data(), c.x), 0);
        ASSERT_EQ(f->pf_count, 1);
        ASSERT_EQ(f->pf_len[0], static_cast<int>(c.beta.size()));
        for (std::size_t a = 0; a < c.beta.size(); ++a) EXPECT_DOUBLE_EQ(f->pf_mult[0][a], c.beta[a]) << a;
        for (int j = 0; j < kRows; ++j) EXPECT_DOUBLE_EQ(f->diag[j], c.new_d[j]) << j;
        // Forward then backward keeps a vector zero off the positions.
        std::vector<double> y(kRows, 0.0);
        for (int a = 0; a < f->pf_len[0]; ++a) y[f->pf_index[0][a]] = 1.0 + a;
        chol_pf_forward(f->pf_len[0], f->pf_index[0], f->pf_value[0], f->pf_mult[0], y.data(), clk_dummy_counter());
        chol_pf_backward(f->pf_len[0], f->pf_index[0], f->pf_value[0], f->pf_mult[0], y.data(), clk_dummy_counter());
        for (int j = 0; j < kRows; ++j)
            if (c.v[j] == 0.0) {
                EXPECT_EQ(y[j], 0.0) << j;
            }
    }
}

TEST_F(NormalSolve, DroppedPivotsAndTheCheckFlag) {
    // The column kept apart and its update dropped: L = I, M = D.
    build(3);
    cholesky_factor* f = work_->factor;
    ASSERT_EQ(bar_factor_normal(env(), work_), 0);
    f->pf_count = 0;
    for (int j = 0; j < kRows; ++j) f->diag[j] = 2.0;
    f->diag[2] = 0.0;
    f->diag_ref[2] = 0.0;
    f->diag[4] = 0.0;
    f->diag_ref[4] = 4.0;
    std::vector<double> rhs{2, 2, 0, 2, 5, 2}, sol(kRows);
    ASSERT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
    EXPECT_EQ(sol[2], 0.0);                                  // zero right-hand side at a dropped pivot
    EXPECT_DOUBLE_EQ(sol[4], 5.0 / (1.84e-13 * 4.0 + 1e-8));  // about 5e8
    EXPECT_DOUBLE_EQ(sol[0], 1.0);
    rhs[2] = 1.0;
    ASSERT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
    EXPECT_DOUBLE_EQ(sol[2], 1.0 / 1e-8);  // an all-zero diagonal entry
    // A value below a thousandth of |rhs| + |diag0| is noise.
    f->diag_ref[4] = 1e4;
    ASSERT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
    EXPECT_EQ(sol[4], 0.0);
    for (int start : {0, 1, 2}) {
        int flag = start;
        ASSERT_EQ(bar_factor_solve_check(env(), work_, sol.data(), rhs.data(), &flag), 0);
        EXPECT_EQ(flag, start == 0 ? 0 : 2) << start;
    }
    // The same in place.
    std::vector<double> in_place = rhs;
    ASSERT_EQ(bar_factor_solve(env(), work_, in_place.data(), in_place.data()), 0);
    EXPECT_EQ(in_place, sol);
}

TEST_F(NormalSolve, ReorderedSplitIsPermuteSolvePermuteBack) {
    build(2);
    cholesky_factor* f = work_->factor;
    ASSERT_EQ(bar_factor_normal(env(), work_), 0);
    const int n = f->n;
    ASSERT_EQ(n, kRows + 1);
    std::vector<double> rhs{1.0, -2.0, 0.5, 3.0, -1.0, 2.5, 0.0}, sol(n);
    ASSERT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
    std::vector<double> x(n), back(n);
    for (int j = 0; j < n; ++j) x[f->iperm[j]] = rhs[j];
    ASSERT_EQ(chol_forward_solve(env(), f, x.data()), 0);
    for (int j = 0; j < n; ++j) x[j] /= f->diag[j];
    ASSERT_EQ(chol_backward_solve(env(), f, x.data()), 0);
    for (int j = 0; j < n; ++j) back[f->perm[j]] = x[j];
    // The layer's own pass of refinement against the bordered matrix moves
    // the last bits only.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(sol[j], back[j], 1e-13 * (1.0 + std::fabs(back[j]))) << j;
}

// The refinement against the bordered matrix checks its step on the first
// solve of a factorization; once a step has shown to contract, the later
// solves of that factorization skip the check (one product with K fewer)
// and give the same bits, and a new factorization checks again.
TEST_F(NormalSolve, BorderRefinementIsCheckedOncePerFactorization) {
    build(1);
    cholesky_factor* f = work_->factor;
    detclock* counter = clk_current(env());
    const std::vector<double> rhs{1.0, -2.0, 0.5, 3.0, -1.0, 2.5, 0.0};
    const int n = f->n;
    ASSERT_EQ(n, kRows + 1);
    auto solve_ticks = [&](std::vector<double>* sol) {
        const std::uint64_t before = clk_count(counter);
        EXPECT_EQ(bar_factor_solve(env(), work_, sol->data(), rhs.data()), 0);
        return clk_count(counter) - before;
    };
    std::uint64_t first_checked = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(bar_factor_normal(env(), work_), 0);
        EXPECT_EQ(f->factorizations, static_cast<std::uint64_t>(pass + 1));
        // The second pass starts with the first one's trust still set: it
        // belongs to the old values, so the first solve is checked again.
        std::vector<double> first(n), second(n);
        const std::uint64_t checked = solve_ticks(&first);
        if (pass == 0) first_checked = checked;
        EXPECT_EQ(checked, first_checked);
        EXPECT_EQ(f->refine_stamp, f->factorizations);
        // Whether the step contracted on values this small is rounding; set
        // both ways by hand.
        f->refine_contracts = 0;
        EXPECT_EQ(solve_ticks(&second), checked);
        EXPECT_EQ(second, first);
        f->refine_contracts = 1;
        const std::uint64_t trusted = solve_ticks(&second);
        EXPECT_LT(trusted, checked);
        EXPECT_EQ(second, first);
    }
}

// The single solve is the one the refinement starts from: on a factor
// without split columns it is the barrier's solve, bit for bit and tick
// for tick; with the column split it skips the step (fewer ticks) and
// agrees with the refined solve to rounding.
TEST_F(NormalSolve, SingleSolveIsTheSolveBeforeRefinement) {
    detclock* counter = clk_current(env());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        if (mode == 0) ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, 1000);
        build(mode);
        cholesky_factor* f = work_->factor;
        ASSERT_EQ(bar_factor_normal(env(), work_), 0);
        std::vector<double> rhs{1.0, -2.0, 0.5, 3.0, -1.0, 2.5, 0.0};
        rhs.resize(f->n);
        std::vector<double> refined(f->n), single(f->n);
        std::uint64_t t0 = clk_count(counter);
        ASSERT_EQ(bar_factor_solve(env(), work_, refined.data(), rhs.data()), 0);
        const std::uint64_t solve_ticks = clk_count(counter) - t0;
        t0 = clk_count(counter);
        ASSERT_EQ(bar_factor_solve_single(env(), work_, single.data(), rhs.data()), 0);
        const std::uint64_t single_ticks = clk_count(counter) - t0;
        if (mode == 0) {
            EXPECT_EQ(single, refined);
            EXPECT_EQ(single_ticks, solve_ticks);
        } else {
            EXPECT_LT(single_ticks, solve_ticks);
            for (int k = 0; k < f->n; ++k) EXPECT_NEAR(single[k], refined[k], 1e-12 * (1.0 + std::fabs(refined[k])));
        }
        ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, kRows);
    }
}

TEST_F(NormalSolve, EmptyFactorSolvesToZeros) {
    build(0);
    cholesky_factor* f = work_->factor;
    const int n = f->n;
    f->n = 0;
    EXPECT_EQ(bar_factor_normal(env(), work_), 0);
    std::vector<double> rhs(kRows, 1.0), sol(kRows, 7.0), sol2(kRows, 7.0);
    EXPECT_EQ(bar_factor_solve(env(), work_, sol.data(), rhs.data()), 0);
    EXPECT_EQ(bar_factor_solve2(env(), work_, sol2.data(), rhs.data(), sol.data(), rhs.data()), 0);
    f->n = n;
    EXPECT_EQ(sol, std::vector<double>(kRows, 0.0));
    EXPECT_EQ(sol2, std::vector<double>(kRows, 0.0));
}

}  // namespace
}  // namespace zelmo::test
