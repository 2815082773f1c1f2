// Products with the augmented matrix K = [D - s*Q, A'; A, D] against the
// matrix the test builds itself, the row-slack conventions of the partial
// products, the vector kernels, and the records of one barrier call.
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

// The small model and the Q here are small enough to work products out by hand. A vector over the
// augmented system has 7 entries: 0 to 2 belong to the columns, 3 to 6 to the rows.
class AugProducts : public ldl_test {
protected:
    // Three columns, rows of senses E, L, G and R.
    void load_small(int objsense) {
        // By rows the matrix reads x0 + 4 x2 = 1, 2 x0 + 3 x1 <= 2, x1 - 2 x2 >= 3, and -x0 + 5 x2
        // between 4 and 6, the last from rhs 4 and range 2. The expected numbers in the tests
        // below come from these rows, so a changed entry changes them too.
        const int n = 3, m = 4;
        std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs{1, 2, 3, 4}, rng{0, 0, 0, 2};
        std::vector<char> sense{'E', 'L', 'G', 'R'};
        std::vector<int> beg{0, 3, 5}, cnt{3, 2, 3}, ind{0, 1, 3, 1, 2, 0, 2, 3};
        std::vector<double> val{1, 2, -1, 3, 1, 4, -2, 5};
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, objsense, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), rng.data()),
                  0);
    }
    void load_q3() {
        std::vector<std::int64_t> beg{0, 2, 4};
        // Both triangles are stored: Q = [4 1 0; 1 3 0; 0 0 2]. The off-diagonal pair keeps it
        // from being separable.
        std::vector<int> cnt{2, 2, 1}, ind{0, 1, 0, 1, 2};
        std::vector<double> val{4, 1, 1, 3, 2};
        ASSERT_EQ(qp_copy_quad(e(), p(), beg.data(), cnt.data(), ind.data(), val.data()), 0);
    }
};

struct product_case {
    const char* name;
    int objsense;
    int q;  // 0 none, 1 general, 2 separable
};

class AugProductTable : public AugProducts, public ::testing::WithParamInterface<product_case> {};

TEST_P(AugProductTable, MatchesTheMatrix) {
    const product_case& c = GetParam();
    load_small(c.objsense);
    if (c.q == 1) load_q3();
    if (c.q == 2) {
        // The zero in the middle gives one column without a Q term.
        std::vector<double> sep{2, 0, 5};
        ASSERT_EQ(qp_copy_qpsep(e(), p(), sep.data()), 0);
    }
    // The diagonal differs in every position, 0.5, 1.5, 2.5 for the columns and -0.25 to -1 for
    // the rows, so a mixed-up index shows in the result.
    make_newton([](int j) { return 0.5 + j; }, [](int i) { return -0.25 * (i + 1); });
    const int n = 3, m = 4;
    const std::vector<double> x = random_vector(n + m, 4);
    // The 99s must be overwritten: a product that added to its output would be off by 99.
    std::vector<double> out(n + m, 99.0);
    qpbar_aug_product(p(), newton_, x.data(), out.data(), clk_current(e()));
    const std::vector<double> want = augmented_matrix(true).times(x);
    for (int k = 0; k < n + m; ++k) EXPECT_NEAR(out[k], want[k], 1e-14) << k;
    // The Q term alone: out -= s*Q x, and its sign returned.
    std::vector<double> qx(n, 0.0);
    // With qx starting at zero, what is left in it is -s*Q x itself. The sign comes back even for
    // the LP, which has no Q.
    EXPECT_EQ(qpbar_sub_q_product(p(), x.data(), qx.data(), clk_current(e())), c.objsense);
    std::vector<double> ref(n, 0.0);
    // These are the values of -Q x for a minimisation; the factor objsense below turns them to +Q
    // x when maximising.
    if (c.q == 1) ref = {-(4 * x[0] + x[1]), -(x[0] + 3 * x[1]), -2 * x[2]};
    if (c.q == 2) ref = {-2 * x[0], 0.0, -5 * x[2]};
    for (int j = 0; j < n; ++j) EXPECT_NEAR(qx[j], c.objsense * ref[j], 1e-15);
}

// The names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, AugProductTable,
                         ::testing::Values(product_case{"lp", 1, 0}, product_case{"min_q", 1, 1},
                                           product_case{"max_q", -1, 1}, product_case{"separable", 1, 2},
                                           product_case{"max_separable", -1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AugProducts, RowSlacksFollowTheSenses) {
    load_small(1);
    make_newton([](int) { return 0.0; }, [](int) { return 0.0; });
    const std::vector<double> y{1, 2, 3, 4};
    std::vector<double> out(7, 99.0);
    qpbar_col_activity(p(), y.data(), out.data(), clk_current(e()));
    EXPECT_EQ(out[0], 1 + 2 * 2 - 4);
    EXPECT_EQ(out[1], 3 * 2 + 3);
    EXPECT_EQ(out[2], 4 - 2 * 3 + 5 * 4);
    // E gives 0, L gives +y, G gives -y, a ranged row is left as it was.
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[4], 2.0);
    EXPECT_EQ(out[5], -3.0);
    EXPECT_EQ(out[6], 99.0);
    // The last four entries are slacks, with values that show in the sums. The 10 of the E row and
    // the 40 of the ranged row must not appear in r.
    const std::vector<double> x{1, 1, 1, 10, 20, 30, 40};
    std::vector<double> r(4, 99.0);
    // With flag 1 the ranged row adds to what r held, 99 - 1 + 5 = 103. With flag 0 below, the old
    // 103 is dropped and 4 remains.
    qpbar_row_activity(p(), x.data(), r.data(), 1, clk_current(e()));
    EXPECT_EQ(r[0], 1 + 4);
    EXPECT_EQ(r[1], 20 + 2 + 3);
    EXPECT_EQ(r[2], -30 + 1 - 2);
    EXPECT_EQ(r[3], 99.0 - 1 + 5);
    qpbar_row_activity(p(), x.data(), r.data(), 0, clk_current(e()));
    EXPECT_EQ(r[3], -1 + 5);
}

TEST(AugVectorKernels, Table) {
    detclock* t = clk_dummy_counter();
    const std::vector<double> a{1, -3, 2}, b{2, 1, -1};
    EXPECT_EQ(qpbar_vec_norm1(3, a.data(), t), 6.0);
    EXPECT_EQ(qpbar_vec_maxabs(3, a.data(), t), 3.0);
    EXPECT_EQ(qpbar_vec_maxabs(0, a.data(), t), 0.0);
    EXPECT_EQ(qpbar_vec_dot(3, a.data(), b.data(), t), 2 - 3 - 2);
    EXPECT_EQ(qpbar_vec_dot(0, a.data(), b.data(), t), 0.0);
    std::vector<double> out = a;
    // The output is also the first operand, so this checks the update in place: 1 + 2*2 = 5, -3 +
    // 2*1 = -1, 2 - 2*1 = 0.
    EXPECT_EQ(qpbar_vec_axpy(3, out.data(), b.data(), out.data(), t, 2.0), 2.0);
    EXPECT_EQ(out, (std::vector<double>{5, -1, 0}));
}

TEST_F(AugProducts, RecordsStartZeroedWithTheirCopies) {
    load_small(1);
    // Set before make_newton, because the record built there must carry the limit.
    ZLMsetlongparam(env_, ZLM_PARAM_BARITLIM, 77);
    make_newton([](int) { return 0.0; }, [](int) { return 0.0; });
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(point_->x[k], 0.0);
        EXPECT_EQ(newton_->save_dw[k], 0.0);
        EXPECT_EQ(newton_->qflag[k], 0);
    }
    EXPECT_EQ(newton_->itlim, 77);
    // Not every field starts at zero: the last history slot holds 1e75 and corr_done holds -1.
    EXPECT_EQ(newton_->hist_rd[kQpbarHistory - 1], 1e75);
    EXPECT_EQ(newton_->corr_done, -1);
    EXPECT_EQ(newton_->corr_vars, 0);
    // The row-wise copy: columns ascending within each row.
    EXPECT_EQ(newton_->arow_nnz, 8);
    // Each of the four rows has two entries, so the starts step by 2 and the fifth is the total of
    // 8.
    EXPECT_EQ(std::vector<std::int64_t>(newton_->arow_beg, newton_->arow_beg + 5),
              (std::vector<std::int64_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(std::vector<int>(newton_->arow_col, newton_->arow_col + 8), (std::vector<int>{0, 2, 0, 1, 1, 2, 0, 2}));
}

TEST_F(AugProducts, ShiftTouchesFlaggedColumnsAndEqualityRows) {
    load_small(1);
    load_q3();
    make_newton([](int) { return 1.0; }, [](int) { return 1.0; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, 7), 0);
    // The flags are read after this call: with this Q all three columns are marked.
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    EXPECT_EQ(std::vector<int>(newton_->qflag, newton_->qflag + 3), (std::vector<int>{1, 1, 1}));
    // Clearing one flag by hand gives the shift a column it must leave alone.
    newton_->qflag[1] = 0;
    qpbar_shift_diagonal(e(), p(), newton_, 0.25, 2.0);
    // Flagged columns 0 and 2 drop by 0.25 to 0.75 and column 1 stays at 1. Row 0, the only
    // equality, rises by 2 to 3, while the L, G and R rows keep their 1.
    EXPECT_EQ(std::vector<double>(newton_->diag, newton_->diag + 7),
              (std::vector<double>{0.75, 1, 0.75, 3, 1, 1, 1}));
}

}  // namespace
}  // namespace zelmo::ldltest
