// The LDL' factor on small matrices that need each kind of pivot, with the
// solve's residual and the inertia checked against a dense eigenvalue
// count; the symbolic statistics on shapes whose sizes are known; the 2x2
// eigen-decomposition and the pivot summary of Q.
#include <cmath>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

using dense = std::vector<std::vector<double>>;

struct pivot_case {
    const char* name;
    dense m;
    std::vector<int> perm;
    bool wants_pair;   // a 2x2 pivot is expected
    bool wants_delay;  // some column must move to its parent
    int zeros;         // zero pivots expected
};

std::vector<pivot_case> pivot_cases() {
    return {
        {"swap_pair", {{0, 1}, {1, 0}}, {0, 1}, true, false, 0},
        {"kkt_zero_block", {{2, 0, 1}, {0, 3, 1}, {1, 1, 0}}, {0, 1, 2}, false, false, 0},
        {"kkt_zero_block_rows_first", {{2, 0, 1}, {0, 3, 1}, {1, 1, 0}}, {2, 0, 1}, false, false, 0},
        // A supernode with a row below it whose first column has a zero
        // diagonal: its partner column makes a 2x2 pivot.
        {"pair_with_rows_below",
         {{0, 1, 0.5, 0}, {1, 0, 0.5, 0}, {0.5, 0.5, 1, 1}, {0, 0, 1, 3}},
         {0, 1, 2, 3},
         true,
         false,
         0},
        {"zero_column_delayed", {{0, 0, 1}, {0, 1, 1}, {1, 1, 0}}, {0, 1, 2}, false, true, 0},
        // Columns 0 and 1 form one supernode whose pivots are both unusable
        // there: a zero diagonal, a tiny coupling and large rows below.
        {"all_delayed_supernode",
         {{0, 1e-8, 1, 1, 0}, {1e-8, 0, 1, 2, 0}, {1, 1, 2, 0.5, 1}, {1, 2, 0.5, 3, 0}, {0, 0, 1, 0, 1}},
         {0, 1, 2, 3, 4},
         false,
         true,
         0},
        {"indefinite_tridiagonal",
         {{1, 2, 0, 0}, {2, -1, 3, 0}, {0, 3, 0, 1}, {0, 0, 1, -2}},
         {0, 1, 2, 3},
         false,
         false,
         0},
        {"rank_one", {{1, 1}, {1, 1}}, {0, 1}, false, false, 1},
        {"rank_one_of_three", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2}, false, false, 2},
    };
}

class LdlPivots : public ldl_test, public ::testing::WithParamInterface<pivot_case> {};

TEST_P(LdlPivots, SolvesAndCountsInertia) {
    const pivot_case& c = GetParam();
    load_q(c.m);
    const int n = static_cast<int>(c.m.size());
    factor_q_in_order(c.perm);
    bool pair = false;
    for (int s = 0; s < f_->nsuper; ++s)
        for (int k = 0; k < f_->snode_cols[s]; ++k) pair = pair || f_->snode_pivtype[s][k] == kLdlPivot2x2First;
    EXPECT_EQ(pair, c.wants_pair);
    // A delayed column is a pivot of a supernode other than the one the
    // symbolic pass put it in: the supernodes' pivot counts no longer
    // match the row lists' leading parts of a fresh analysis.
    ldl_factor* fresh = nullptr;
    ASSERT_EQ(qpbar_factor_create(e(), &fresh, n), 0);
    for (int k = 0; k < n; ++k) fresh->perm[k] = c.perm[k];
    ASSERT_EQ(qpbar_symbolic(e(), p(), nullptr, fresh, 0, 0, kLdlKindQ), 0);
    bool delayed = false;
    for (int j = 0; j < n; ++j) delayed = delayed || fresh->col_snode[j] != f_->col_snode[j];
    qpbar_free_factor(e(), &fresh);
    EXPECT_EQ(delayed, c.wants_delay);

    sym_matrix k(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (c.m[i][j] != 0) k.rows[i][j] = c.m[i][j];
    const ldl_inertia want = dense_inertia(c.m);
    const ldl_inertia got = qpbar_ldl_inertia(f_);
    EXPECT_EQ(got.positive, want.positive);
    EXPECT_EQ(got.negative, want.negative);
    EXPECT_EQ(got.zero, want.zero);
    EXPECT_EQ(got.zero, c.zeros);
    // A right-hand side in the range of K, so that a singular K is solved
    // exactly too.
    const std::vector<double> b = k.times(random_vector(n, 7));
    std::vector<double> x = b;
    ASSERT_EQ(qpbar_ldl_solve(e(), f_, x.data()), 0);
    EXPECT_LT(backward_error(k, x, b), 1e-10);
    // A zero pivot's component is 0.
    for (int s = 0; s < f_->nsuper; ++s)
        for (int q = 0; q < f_->snode_cols[s]; ++q)
            if (f_->snode_pivtype[s][q] == kLdlPivotZero) {
                EXPECT_EQ(x[f_->snode_rowlist[s][q]], 0.0);
            }
}

INSTANTIATE_TEST_SUITE_P(Small, LdlPivots, ::testing::ValuesIn(pivot_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A KKT matrix of a problem with rows: the rows come after the columns, and
// an equality row with a zero diagonal still pivots (with the columns it
// meets) and the inertia is (columns, rows).
TEST_F(ldl_test, AugmentedKktOfSmallProblem) {
    const int n = 3, m = 2;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs{1, 2};
    std::vector<char> sense{'E', 'L'};
    std::vector<int> beg{0, 2, 3}, cnt{2, 1, 2}, ind{0, 1, 0, 0, 1};
    std::vector<double> val{1, 2, 3, -1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    make_newton([](int j) { return 1.0 + j; }, [](int) { return 0.0; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n + m), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    // Columns are eliminated before rows.
    for (int k = 0; k < n; ++k) EXPECT_LT(f_->perm[k], n);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    const ldl_inertia got = qpbar_ldl_inertia(f_);
    EXPECT_EQ(got.positive, n);
    EXPECT_EQ(got.negative, m);
    EXPECT_EQ(got.zero, 0);
    const sym_matrix k = augmented_matrix(true);
    const std::vector<double> b = random_vector(n + m, 3);
    std::vector<double> x = b;
    ASSERT_EQ(qpbar_ldl_solve(e(), f_, x.data()), 0);
    EXPECT_LT(backward_error(k, x, b), 1e-12);
}

// ---------------------------------------------------------------- statistics

TEST_F(ldl_test, EmptySystemHasNoSupernodeAndPrintsZeroRows) {
    make_newton([](int) { return 1.0; }, [](int) { return 0.0; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, 0), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 0), 0);
    std::string out;
    capture_results(&out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 0, 1, kLdlKindAugmented), 0);
    EXPECT_EQ(f_->nsuper, 0);
    EXPECT_EQ(f_->factor_nonzeros, 0.0);
    EXPECT_EQ(f_->factor_flops, 0.0);
    EXPECT_EQ(f_->int_space, 0.0);
    EXPECT_EQ(out,
              "Summary statistics for factor of Augmented system:\n"
              "  Rows in Factor            = 0\n"
              "  Integer space required    = 0\n"
              "  Total non-zeros in factor = 0\n"
              "  Total FP ops to factor    = 0\n");
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 0, kLdlKindAugmented), 0);
    ASSERT_EQ(qpbar_ldl_solve(e(), f_, nullptr), 0);
}

struct shape_case {
    const char* name;
    int n;
    bool full;  // dense, else diagonal
};

class LdlShapes : public ldl_test, public ::testing::WithParamInterface<shape_case> {};

TEST_P(LdlShapes, StatisticsOfKnownShapes) {
    const shape_case& c = GetParam();
    dense q(c.n, std::vector<double>(c.n, 0.0));
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j) q[i][j] = i == j ? c.n + 1.0 : (c.full ? 1.0 : 0.0);
    load_q(q);
    std::string out;
    capture_results(&out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    ASSERT_EQ(qpbar_factor_q(e(), p()), 0);
    const auto* f = static_cast<const ldl_factor*>(p()->q_obj->ldl);
    const double n = c.n;
    EXPECT_EQ(f->nsuper, c.full ? 1 : c.n);
    EXPECT_EQ(f->factor_nonzeros, c.full ? n * (n + 1) / 2 : n);
    EXPECT_EQ(f->factor_flops, c.full ? n * (n + 1) * (2 * n + 1) / 6 : n);
    EXPECT_EQ(f->int_space, 0.0);
    EXPECT_NE(out.find("Summary statistics for factor of Q:\n  Rows in Factor            = " + std::to_string(c.n)),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LdlShapes,
                         ::testing::Values(shape_case{"diagonal", 9, false}, shape_case{"dense", 7, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A column with far more entries than the average is ordered with the rows.
TEST_F(ldl_test, DenseColumnIsOrderedWithTheRows) {
    const int m = 30, n = 31;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs(m, 1);
    std::vector<char> sense(m, 'E');
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n - 1; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(1);
        ind.push_back(j);
        val.push_back(1.0);
    }
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(m);
    for (int i = 0; i < m; ++i) {
        ind.push_back(i);
        val.push_back(0.5);
    }
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    make_newton([](int) { return 2.0; }, [](int) { return -1e-6; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n + m), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 0), 0);
    int dense_at = -1, first_row = n + m;
    for (int k = 0; k < n + m; ++k) {
        if (f_->perm[k] == n - 1) dense_at = k;
        if (f_->perm[k] >= n) first_row = std::min(first_row, k);
    }
    EXPECT_GT(dense_at, first_row);
    for (int k = 0; k < n - 1; ++k) EXPECT_LT(f_->perm[k], n - 1);
}

// ---------------------------------------------------------------- Q alone

struct eigen_case {
    const char* name;
    double a, b, c;
    double l1, l2, p, q, r, s;
};

class LdlEigen2x2 : public ::testing::TestWithParam<eigen_case> {};

TEST_P(LdlEigen2x2, DecomposesTheBlock) {
    const eigen_case& c = GetParam();
    double l1, l2, p, q, r, s;
    qpbar_eigen2x2(c.a, c.b, c.c, &l1, &l2, &p, &q, &r, &s);
    EXPECT_DOUBLE_EQ(l1, c.l1);
    EXPECT_DOUBLE_EQ(l2, c.l2);
    EXPECT_NEAR(p, c.p, 1e-15);
    EXPECT_NEAR(q, c.q, 1e-15);
    EXPECT_NEAR(r, c.r, 1e-15);
    EXPECT_NEAR(s, c.s, 1e-15);
    // Whatever the case: [a b; b c] v = lambda v for both pairs.
    EXPECT_NEAR(c.a * p + c.b * q, l1 * p, 1e-14);
    EXPECT_NEAR(c.b * p + c.c * q, l1 * q, 1e-14);
    EXPECT_NEAR(c.a * r + c.b * s, l2 * r, 1e-14);
    EXPECT_NEAR(c.b * r + c.c * s, l2 * s, 1e-14);
}

const double kH = std::sqrt(0.5);
INSTANTIATE_TEST_SUITE_P(Table, LdlEigen2x2,
                         ::testing::Values(eigen_case{"diagonal_a_above", 3, 0, 1, 3, 1, 1, 0, 0, -1},
                                           eigen_case{"diagonal_a_below", 1, 0, 3, 3, 1, 0, 1, -1, 0},
                                           eigen_case{"identity_multiple", 2, 0, 2, 2, 2, 1, 0, 0, 1},
                                           eigen_case{"swap", 0, 1, 0, 1, -1, kH, kH, -kH, kH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ldl_test, PivotSummaryOfSwapCountsOnePairNoNegative) {
    load_q({{0, 1}, {1, 0}});
    ASSERT_EQ(qpbar_factor_q(e(), p()), 0);
    std::int64_t pairs = -1, neg = -1;
    qpbar_ldl_counts(p()->q_obj->ldl, clk_current(e()), &pairs, &neg);
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(neg, 0);
    const auto* f = static_cast<const ldl_factor*>(p()->q_obj->ldl);
    EXPECT_EQ(f->sig_total, 2);
    const std::int32_t* map = nullptr;
    const std::int32_t* sig = nullptr;
    EXPECT_EQ(qpbar_q_factor_maps(p(), &map, &sig), p()->q_obj);
    EXPECT_EQ(sig, f->sig_count);
    EXPECT_EQ(map, p()->q_obj->q->col_pos);
    EXPECT_EQ(sig[0], 1);
    EXPECT_EQ(sig[1], 1);
}

TEST_F(ldl_test, PivotSummaryOfPositiveDiagonal) {
    const int n = 6;
    dense q(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) q[i][i] = 1.0 + i;
    load_q(q);
    ASSERT_EQ(qpbar_factor_q(e(), p()), 0);
    auto* f = static_cast<ldl_factor*>(p()->q_obj->ldl);
    std::int64_t pairs = -1, neg = -1;
    qpbar_q_pivot_summary(f, clk_current(e()), &pairs, &neg);
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(neg, 0);
    EXPECT_EQ(f->sig_total, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(f->sig_count[i], 1);
}

}  // namespace
}  // namespace zelmo::ldltest
