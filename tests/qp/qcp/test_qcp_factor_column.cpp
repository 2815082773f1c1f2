// Columns of a quadratic constraint's factor as the convexity test and the
// cone reformulation read them: the pivot first, negated for a linked
// variable, whose partner comes back as a factor position; and the reset
// and clone of whole sets.
#include <gtest/gtest.h>

#include <vector>

#include "cholesky/numeric_fixture.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

class QcpFactorColumn : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        chol_free_factor(env_, &f_);
        for (zlmlp*& p : made_) lp_free(env_, &p);
        env_close(&env_);
    }
    zlmlp* problem(int ncols) {
        int st = -1;
        zlmlp* lp = lp_create(env_, &st, "q");
        EXPECT_EQ(st, 0);
        made_.push_back(lp);
        const std::vector<double> obj(ncols, 0.0), lb(ncols, -10.0), ub(ncols, 10.0);
        const std::vector<std::int64_t> beg(ncols + 1, 0);
        const std::vector<int> cnt(ncols, 0);
        EXPECT_EQ(lp_copy_lp(env_, lp, ncols, 0, 1, obj.data(), nullptr, nullptr, beg.data(), cnt.data(), nullptr,
                             nullptr, lb.data(), ub.data(), nullptr, nullptr, nullptr),
                  0);
        return lp;
    }
    zlmenv* env_ = nullptr;
    cholesky_factor* f_ = nullptr;
    std::vector<zlmlp*> made_;
};

struct column {
    int count = 0;
    std::vector<std::int32_t> rows;
    std::vector<double> vals;
    std::int32_t partner = -1;
};

TEST_F(QcpFactorColumn, PivotsOfLinkedVariablesComeBackNegatedWithTheirPartner) {
    sym_matrix a(3);
    a.add(0, 0, 4.0);
    a.add(1, 0, 2.0);
    a.add(1, 1, 5.0);
    a.add(2, 1, 1.0);
    a.add(2, 2, 3.0);
    ASSERT_EQ(fixture_factor(env_, a, 1, &f_), 0);
    ASSERT_EQ(chol_factor_numeric(env_, nullptr, f_, nullptr, 1), 0);
    q_view qv(a);
    chol_factor_ctx ctx{nullptr, f_, &qv.q, 1.0, nullptr, nullptr};
    f_->pivot_ratio = 1.0;
    f_->min_pivot = 1e75;
    f_->neg_pivots = 0;
    f_->dropped_pivots = 0;
    ASSERT_EQ(chol_factorize(&ctx, clk_current(env_)), 0);
    ASSERT_LT(fixture_residual(a, f_), 1e-14);

    qconstr q{};
    qcp_init_derived(&q);
    q.factor = f_;
    q.var_count = 3;
    auto read = [&](int k) {
        column c;
        c.rows.assign(3, -1);
        c.vals.assign(3, 0.0);
        c.partner = qcp_factor_column(&q, k, &c.count, c.rows.data(), c.vals.data(), clk_dummy_counter());
        c.rows.resize(static_cast<std::size_t>(c.count));
        c.vals.resize(static_cast<std::size_t>(c.count));
        return c;
    };
    std::vector<column> plain;
    for (int k = 0; k < 3; ++k) {
        column c;
        c.rows.assign(3, -1);
        c.vals.assign(3, 0.0);
        chol_get_column(f_->numeric, k, &c.count, c.rows.data(), c.vals.data(), clk_dummy_counter());
        c.rows.resize(static_cast<std::size_t>(c.count));
        c.vals.resize(static_cast<std::size_t>(c.count));
        c.partner = 3;
        ASSERT_GT(c.vals[0], 0.0);
        EXPECT_EQ(c.rows[0], k);
        plain.push_back(c);
    }
    // Without links, and with every link at var_count, the columns read as
    // the factor holds them and no position has a partner.
    std::vector<std::int64_t> links(3, 3);
    for (std::int64_t* link : {static_cast<std::int64_t*>(nullptr), links.data()}) {
        q.var_link = link;
        for (int k = 0; k < 3; ++k) {
            const column c = read(k);
            EXPECT_EQ(c.partner, 3);
            EXPECT_EQ(c.rows, plain[k].rows);
            EXPECT_EQ(c.vals, plain[k].vals);
        }
    }
    // Variable 1 linked to variable 2: at variable 1's position the pivot
    // is negated and the partner is variable 2's position.
    links[1] = 2;
    q.var_link = links.data();
    for (int k = 0; k < 3; ++k) {
        const column c = read(k);
        EXPECT_EQ(c.rows, plain[k].rows);
        if (f_->perm[k] == 1) {
            EXPECT_EQ(c.partner, f_->iperm[2]);
            EXPECT_EQ(c.vals[0], -plain[k].vals[0]);
            EXPECT_EQ(std::vector<double>(c.vals.begin() + 1, c.vals.end()),
                      std::vector<double>(plain[k].vals.begin() + 1, plain[k].vals.end()));
        } else {
            EXPECT_EQ(c.partner, 3);
            EXPECT_EQ(c.vals, plain[k].vals);
        }
    }
    // Dropping the test's work arrays keeps what the columns are read from.
    q.var_link = nullptr;
    qcp_free_derived_arrays(env_, &q);
    ASSERT_EQ(q.factor, f_);
    EXPECT_EQ(read(0).vals, plain[0].vals);
    q.factor = nullptr;
}

TEST_F(QcpFactorColumn, ResetAndCloneWorkOnWholeSets) {
    zlmlp* src = problem(3);
    zlmlp* dst = problem(3);
    ASSERT_EQ(qc_add(env_, src, {{0}, {1.0}, {1}, {0}, {2.0}, 'G', 1.0}, "a"), 0);
    ASSERT_EQ(qc_add(env_, src, {{}, {}, {2}, {2}, {1.0}, 'L', 3.0}, nullptr), 0);
    ASSERT_EQ(qcp_clone_qconstrs(env_, dst, src, 0), 0);
    EXPECT_EQ(dst->probtype, kProbQcp);
    ASSERT_NE(dst->qconstrs, nullptr);
    ASSERT_EQ(dst->qconstrs->count, 2);
    EXPECT_EQ(qc_get(env_, dst, 1).qr, (std::vector<int>{2}));
    // A clone of a problem without constraints takes them away.
    zlmlp* plain = problem(3);
    ASSERT_EQ(qcp_clone_qconstrs(env_, dst, plain, 1), 0);
    EXPECT_EQ(dst->qconstrs, nullptr);
    EXPECT_EQ(dst->probtype, kProbLp);
    // The reset leaves an empty set, whatever was there.
    qconstr_set* set = nullptr;
    ASSERT_EQ(qcp_reset_qconstrs(env_, &set), 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 0);
    ASSERT_EQ(qcp_copy_qconstrs(env_, dst, src->qconstrs, 0), 0);
    ASSERT_EQ(qcp_reset_qconstrs(env_, &dst->qconstrs), 0);
    ASSERT_NE(dst->qconstrs, nullptr);
    EXPECT_EQ(dst->qconstrs->count, 0);
    qcp_free_qconstrs(env_, &set);
}

}  // namespace
}  // namespace zelmo::test
