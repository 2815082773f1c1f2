// The factor of Q alone on generated convex and indefinite matrices, its
// release by each owner path, and allocation failure at every allocation of
// the factor's set-up and numeric factorization.
#include <random>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

using dense = std::vector<std::vector<double>>;

// Q = B B' + d I - C C' for sparse random B (and C when indefinite), in
// three independent diagonal blocks so that the factor has several
// supernode trees.
dense generated_q(int n, bool indefinite, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    dense q(n, std::vector<double>(n, 0.0));
    const int blocks = 3, width = n / blocks;
    auto add_rank_one = [&](int lo, int hi, double sign) {
        std::vector<double> v(n, 0.0);
        for (int i = lo; i < hi; ++i)
            if (gen() % 3 == 0) v[i] = u(gen);
        for (int i = lo; i < hi; ++i)
            for (int j = lo; j < hi; ++j) q[i][j] += sign * v[i] * v[j];
    };
    for (int b = 0; b < blocks; ++b) {
        const int lo = b * width, hi = b + 1 == blocks ? n : lo + width;
        for (int r = 0; r < 4; ++r) add_rank_one(lo, hi, 1.0);
        if (indefinite)
            for (int r = 0; r < 3; ++r) add_rank_one(lo, hi, -1.0);
    }
    for (int i = 0; i < n; ++i) q[i][i] += indefinite ? (i % 2 != 0 ? 0.05 : -0.05) : 0.1;
    return q;
}

struct q_case {
    const char* name;
    bool indefinite;
    unsigned seed;
};

class LdlQFactor : public ldl_test, public ::testing::WithParamInterface<q_case> {};

TEST_P(LdlQFactor, NegativeCountMatchesDenseCount) {
    const q_case& c = GetParam();
    const dense q = generated_q(24, c.indefinite, c.seed);
    load_q(q);
    ASSERT_EQ(qpbar_build_q_ldl(e(), p()), 0);
    auto* f = static_cast<ldl_factor*>(p()->q_obj->ldl);
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->nsuper, 1);
    std::int64_t pairs = 0, neg = 0;
    qpbar_ldl_counts(f, clk_current(e()), &pairs, &neg);
    const ldl_inertia want = dense_inertia(q);
    const ldl_inertia got = qpbar_ldl_inertia(f);
    EXPECT_EQ(got.negative, want.negative);
    EXPECT_EQ(got.positive, want.positive);
    EXPECT_EQ(got.zero, want.zero);
    if (!c.indefinite) {
        EXPECT_EQ(neg, 0);
        EXPECT_EQ(want.negative, 0);
    } else {
        EXPECT_GT(want.negative, 0);
    }
    // Each 2x2 block holds at most one eigenvalue of each sign here, and the
    // summary counts only the negative 1x1 pivots.
    EXPECT_LE(neg, want.negative);
    EXPECT_GE(neg + pairs, want.negative);
    // A second build replaces the first.
    ASSERT_EQ(qpbar_build_q_ldl(e(), p()), 0);
    EXPECT_EQ(qpbar_ldl_inertia(static_cast<ldl_factor*>(p()->q_obj->ldl)).negative, want.negative);
}

INSTANTIATE_TEST_SUITE_P(Generated, LdlQFactor,
                         ::testing::Values(q_case{"convex", false, 5}, q_case{"convex_b", false, 9},
                                           q_case{"indefinite", true, 5}, q_case{"indefinite_b", true, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// Kind 113 factors +s*Q, kind 98 puts -s*Q in the (1,1) block: for a
// maximisation both signs flip.
TEST_F(ldl_test, SignsOfQInBothKinds) {
    load_q({{2, 0}, {0, 3}});
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    ASSERT_EQ(qpbar_factor_q(e(), p()), 0);
    ldl_inertia q_in = qpbar_ldl_inertia(static_cast<ldl_factor*>(p()->q_obj->ldl));
    EXPECT_EQ(q_in.negative, 2);
    make_newton([](int) { return 0.0; }, [](int) { return 0.0; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, 2), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    EXPECT_EQ(qpbar_ldl_inertia(f_).positive, 2);
    // Without include-Q the (1,1) block is the Newton diagonal alone.
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 0, kLdlKindAugmented), 0);
    EXPECT_EQ(qpbar_ldl_inertia(f_).zero, 2);
}

// The Q factor goes with the change of Q, the owner's drop and the problem.
TEST_F(ldl_test, QFactorDroppedByEachOwnerPath) {
    const dense q = generated_q(18, true, 3);
    load_q(q);
    ASSERT_EQ(qpbar_build_q_ldl(e(), p()), 0);
    ASSERT_GT(static_cast<ldl_factor*>(p()->q_obj->ldl)->nsuper, 1);
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 0, 0, 5.0), 0);
    EXPECT_EQ(p()->q_obj->ldl, nullptr);
    ASSERT_EQ(qpbar_build_q_ldl(e(), p()), 0);
    qp_drop_factors(e(), p());
    EXPECT_EQ(p()->q_obj->ldl, nullptr);
    ASSERT_EQ(qpbar_build_q_ldl(e(), p()), 0);
    ASSERT_NE(p()->q_obj->ldl, nullptr);
    // Freeing the problem releases it; the sanitizer build sees any leak.
    ZLMfreeprob(env_, &lp_);
}

TEST_F(ldl_test, QFactorSurvivesAllocationFailureAnywhere) {
    load_q(generated_q(18, true, 21));
    mem_allocator* saved = e()->allocator;
    int rc = 1001;
    for (int k = 0; rc != 0 && k < 10000; ++k) {
        test::failing_allocator fail(saved, k);
        e()->allocator = &fail.ops;
        rc = qpbar_factor_q(e(), p());
        e()->allocator = saved;
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        qp_drop_factors(e(), p());
    }
    EXPECT_EQ(rc, 0);
}

TEST_F(ldl_test, AugmentedFactorSurvivesAllocationFailureAnywhere) {
    const int n = 4, m = 3;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs(m, 1);
    std::vector<char> sense{'E', 'E', 'L'};
    // Column 3 meets every row, the others one or two; zero column entries
    // of the diagonal make the rows delay.
    std::vector<int> beg{0, 1, 3, 4}, cnt{1, 2, 1, 3}, ind{0, 0, 1, 2, 0, 1, 2};
    std::vector<double> val{1, 2, 1, 1, 1, 1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    make_newton([](int j) { return j == 3 ? 0.0 : 1.0; }, [](int) { return 0.0; });
    mem_allocator* saved = e()->allocator;
    int rc = 1001;
    for (int k = 0; rc != 0 && k < 10000; ++k) {
        test::failing_allocator fail(saved, k);
        e()->allocator = &fail.ops;
        rc = qpbar_factor_create(e(), &f_, n + m);
        if (rc == 0) rc = qpbar_order_augmented(e(), p(), newton_, f_, 0);
        if (rc == 0) rc = qpbar_symbolic(e(), p(), newton_, f_, 0, 0, kLdlKindAugmented);
        if (rc == 0) rc = qpbar_ldl_factor(e(), p(), newton_, f_, 0, kLdlKindAugmented);
        e()->allocator = saved;
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        if (rc != 0 && f_ != nullptr) {
            // What a failed factorization left is still safe to solve with
            // and to free.
            std::vector<double> t(n + m, 1.0);
            EXPECT_EQ(qpbar_ldl_solve(e(), f_, t.data()), 0);
            qpbar_free_factor(e(), &f_);
        }
    }
    ASSERT_EQ(rc, 0);
    const sym_matrix k = augmented_matrix(false);
    const std::vector<double> b = random_vector(n + m, 1);
    std::vector<double> x = b;
    ASSERT_EQ(qpbar_ldl_solve(e(), f_, x.data()), 0);
    EXPECT_LT(backward_error(k, x, b), 1e-12);
    EXPECT_EQ(qpbar_ldl_inertia(f_).negative, m);
}

}  // namespace
}  // namespace zelmo::ldltest
