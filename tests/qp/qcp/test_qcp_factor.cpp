// The factor of one quadratic constraint: the both-triangle copy, the cone
// links of heads and rotated pairs, the columns read back with their sign
// in Q, and the semidefiniteness verdict against a dense eigenvalue
// computation; and the repair on binary columns checked by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace zelmo::test {
namespace {

// Smallest eigenvalue of the symmetric matrix of the terms over n columns.
double smallest_eigenvalue(const qc_terms& t, int n) {
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), w(n);
    for (std::size_t k = 0; k < t.qv.size(); ++k) {
        const int r = t.qr[k], c = t.qc[k];
        if (r == c) {
            a[r * n + c] += t.qv[k];
        } else {
            a[r * n + c] += 0.5 * t.qv[k];
            a[c * n + r] += 0.5 * t.qv[k];
        }
    }
    int lwork = -1, info = 0;
    double query = 0;
    dsyev_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(std::max(lwork, 1));
    dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return w[0];
}

class QcpFactor : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        for (qconstr*& q : made_) qcp_free_qconstr(env_, &q);
        env_close(&env_);
    }
    // A normalised record of the terms.
    qconstr* record(const qc_terms& t) {
        auto* q = static_cast<qconstr*>(mem_env_calloc(env_, 1, sizeof(qconstr)));
        made_.push_back(q);
        EXPECT_EQ(qcp_qconstr_init(env_, q, static_cast<int>(t.li.size()), static_cast<int>(t.qv.size())), 0);
        std::copy(t.li.begin(), t.li.end(), q->lin_ind);
        std::copy(t.lv.begin(), t.lv.end(), q->lin_val);
        for (std::size_t k = 0; k < t.qv.size(); ++k) {
            q->quad_row[k] = std::max(t.qr[k], t.qc[k]);
            q->quad_col[k] = std::min(t.qr[k], t.qc[k]);
            q->quad_val[k] = t.qv[k];
        }
        q->rhs = t.rhs;
        EXPECT_EQ(qcp_normalize_qconstr(env_, q, 0), 0);
        return q;
    }
    int factor(qconstr* q, int n) {
        map_.assign(n, -1);
        count_.assign(n, 0);
        const int rc = qcp_factor_qconstr(env_, q, n, map_.data(), count_.data(), 1.0);
        EXPECT_EQ(count_, std::vector<std::int64_t>(n, 0));
        return rc;
    }
    int psd(qconstr* q, int n, int allow_cone) {
        map_.assign(n, -1);
        count_.assign(n, 0);
        std::vector<std::int32_t> idx(n);
        std::vector<double> val(n);
        int out = -1;
        EXPECT_EQ(qcp_qconstr_is_psd(env_, q, n, map_.data(), count_.data(), allow_cone, idx.data(), val.data(), &out),
                  0);
        return out;
    }
    // (partner, pivot) of every factor position, keyed by problem column.
    std::vector<std::pair<int, double>> pivots(const qconstr* q, int n) {
        std::vector<std::pair<int, double>> out(n, {-2, 0.0});
        std::vector<std::int32_t> idx(n);
        std::vector<double> val(n);
        for (int i = 0; i < q->var_count; ++i) {
            int count = 0;
            const std::int32_t p = qcp_factor_column(q, i, &count, idx.data(), val.data(), clk_dummy_counter());
            out[q->factor_cols[i]] = {p == q->var_count ? -1 : q->factor_cols[p], count > 0 ? val[0] : 0.0};
        }
        return out;
    }
    zlmenv* env_ = nullptr;
    std::vector<qconstr*> made_;
    std::vector<std::int32_t> map_;
    std::vector<std::int64_t> count_;
};

TEST_F(QcpFactor, ConeHeadInsideANonDiagonalQ) {
    // x0^2 + x0 x1 + x1^2 - x2^2: x2 is a head, negative through the
    // column reader and positive inside the factor.
    qconstr* q = record({{}, {}, {0, 1, 1, 2}, {0, 0, 1, 2}, {1, 1, 1, -1}, 'L', 0, {}});
    ASSERT_EQ(factor(q, 3), 0);
    EXPECT_EQ(q->var_count, 3);
    EXPECT_EQ(q->full_count, 5);
    EXPECT_EQ(q->full_col, nullptr);
    EXPECT_EQ(q->vars, nullptr);
    const auto p = pivots(q, 3);
    EXPECT_EQ(p[2].first, 2);
    EXPECT_DOUBLE_EQ(p[2].second, -1.0);
    EXPECT_EQ(p[0].first, -1);
    EXPECT_EQ(p[1].first, -1);
    EXPECT_EQ(q->factor->neg_pivots, 0);
    // A second call changes nothing.
    const cholesky_factor* f = q->factor;
    ASSERT_EQ(factor(q, 3), 0);
    EXPECT_EQ(q->factor, f);
    EXPECT_EQ(psd(q, 3, 1), 1);
    EXPECT_EQ(psd(q, 3, 0), 0);
}

TEST_F(QcpFactor, RotatedPairAndIndefiniteProduct) {
    // x0^2 + x1^2 - x2 x3: the pair (x2, x3), each at +1/2 on the diagonal.
    qconstr* q = record({{}, {}, {0, 1, 3}, {0, 1, 2}, {1, 1, -1}, 'L', 0, {}});
    ASSERT_EQ(factor(q, 4), 0);
    auto p = pivots(q, 4);
    EXPECT_EQ(p[2].first, 3);
    EXPECT_EQ(p[3].first, 2);
    EXPECT_DOUBLE_EQ(p[2].second, -0.5);
    EXPECT_DOUBLE_EQ(p[3].second, -0.5);
    EXPECT_EQ(psd(q, 4, 1), 1);
    // x0^2 - x0 x1: x0 has two entries, no structure; a negative pivot.
    qconstr* r = record({{}, {}, {0, 1}, {0, 0}, {1, -1}, 'L', 0, {}});
    ASSERT_EQ(factor(r, 2), 0);
    EXPECT_EQ(r->var_link[0], 2);
    EXPECT_EQ(r->var_link[1], 2);
    EXPECT_EQ(psd(r, 2, 1), 0);
    EXPECT_EQ(r->factor->neg_pivots, 1);
    // Diagonal terms only: no copy, no links; vars were the stored order.
    qconstr* d = record({{}, {}, {0, 2}, {0, 2}, {2, 3}, 'L', 0, {}});
    ASSERT_EQ(factor(d, 3), 0);
    EXPECT_EQ(d->full_count, 0);
    EXPECT_EQ(d->var_link, nullptr);
    EXPECT_EQ(d->var_count, 2);
    p = pivots(d, 3);
    EXPECT_DOUBLE_EQ(p[0].second, 2.0);
    EXPECT_DOUBLE_EQ(p[2].second, 3.0);
}

// Random constraints of 2 to 40 columns: full rank, rank deficient
// (a sum of few squares) and barely indefinite (shifted by just below the
// smallest eigenvalue); the verdict agrees with the eigenvalues, at 1 and
// 4 threads.
TEST_F(QcpFactor, VerdictAgreesWithDenseEigenvalues) {
    std::mt19937 rng(155);
    std::normal_distribution<double> g(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 39;
        const int rank = trial % 3 == 1 ? std::max(1, n / 3) : n + 2;
        // Q = sum of rank outer products of sparse random vectors.
        std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
        for (int r = 0; r < rank; ++r) {
            std::vector<double> v(n, 0.0);
            for (int i = 0; i < n; ++i)
                if (rng() % 3 == 0 || i == r % n) v[i] = g(rng);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) a[i * n + j] += v[i] * v[j];
        }
        qc_terms t;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i)
                if (a[i * n + j] != 0.0) t.qr.push_back(i), t.qc.push_back(j), t.qv.push_back(i == j ? a[i * n + j] : 2 * a[i * n + j]);
        double lam = smallest_eigenvalue(t, n);
        if (trial % 3 == 2) {
            // Barely indefinite: the smallest eigenvalue moved to -1e-4.
            for (std::size_t k = 0; k < t.qv.size(); ++k)
                if (t.qr[k] == t.qc[k]) t.qv[k] -= lam + 1e-4;
            for (int j = 0; j < n; ++j)
                if (a[j * n + j] == 0.0) t.qr.push_back(j), t.qc.push_back(j), t.qv.push_back(-(lam + 1e-4));
            lam = smallest_eigenvalue(t, n);
        }
        if (std::fabs(lam) < 1e-8 && trial % 3 != 1) continue;  // too close to call
        for (int threads : {1, 4}) {
            ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, threads), 0);
            qconstr* q = record(t);
            const int verdict = psd(q, n, 0);
            EXPECT_EQ(verdict, lam > -1e-8 ? 1 : 0) << "trial " << trial << " n " << n << " lambda " << lam;
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// ---------------------------------------------------------------- binary repair

class QcpBinaryRepair : public QcpFactor {
protected:
    void TearDown() override {
        qcp_free_cone_plan(env_, &plan_);
        if (lp_ != nullptr) lp_free(env_, &lp_);
        QcpFactor::TearDown();
    }
    // A plan of one entry (the terms) over n binaries (continuous listed
    // columns are 'C' on [0, 1]).
    void make(const qc_terms& t, int n, const std::string& ctype, bool objective = false) {
        int st = -1;
        lp_ = lp_create(env_, &st, "b");
        ASSERT_EQ(st, 0);
        const std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
        const std::vector<std::int64_t> beg(n + 1, 0);
        const std::vector<int> cnt(n, 0);
        ASSERT_EQ(lp_copy_lp(env_, lp_, n, 0, 1, obj.data(), nullptr, nullptr, beg.data(), cnt.data(), nullptr,
                             nullptr, lb.data(), ub.data(), nullptr, nullptr, nullptr),
                  0);
        lp_->data->ctype = static_cast<char*>(mem_env_alloc(env_, n));
        std::copy(ctype.begin(), ctype.end(), lp_->data->ctype);
        plan_ = static_cast<qcp_cone_plan*>(mem_env_calloc(env_, 1, sizeof(qcp_cone_plan)));
        plan_->columns = n;
        plan_->entry_count = plan_->entry_slots = 1;
        plan_->objective_entry = objective ? 0 : -1;
        plan_->objective_adjust = static_cast<double*>(mem_env_calloc(env_, n, sizeof(double)));
        plan_->column_new_nonzeros = static_cast<std::int64_t*>(mem_env_calloc(env_, n, sizeof(std::int64_t)));
        plan_->entry_members = static_cast<std::int64_t*>(mem_env_calloc(env_, 1, sizeof(std::int64_t)));
        plan_->entry_kind = static_cast<std::int32_t*>(mem_env_calloc(env_, 1, sizeof(std::int32_t)));
        plan_->entries = static_cast<qconstr**>(mem_env_calloc(env_, 1, sizeof(qconstr*)));
        plan_->entries[0] = record(t);
        made_.pop_back();  // the plan owns it now
    }
    int repair(int* changed) {
        const int n = plan_->columns;
        const qconstr* q = plan_->entries[0];
        bool diag = true;
        for (std::int64_t k = 0; k < q->quad_count; ++k) diag = diag && q->quad_row[k] == q->quad_col[k];
        std::vector<std::int32_t> idx(n), pos(n, -1), local(n, -1);
        std::vector<double> val(n), ba(n, 0.0), bb(n, 0.0);
        std::vector<std::int64_t> cnt(n, 0);
        const int rc = qcp_make_psd_binary(env_, lp_, nullptr, nullptr, plan_, 0, plan_->objective_entry == 0,
                                           diag ? 1 : 0, idx.data(), val.data(), pos.data(), ba.data(), bb.data(),
                                           changed, local.data(), cnt.data());
        EXPECT_EQ(pos, std::vector<std::int32_t>(n, -1));
        EXPECT_EQ(cnt, std::vector<std::int64_t>(n, 0));
        return rc;
    }
    static double value(const qconstr* q, unsigned x) {
        double v = 0;
        for (std::int32_t k = 0; k < q->lin_count; ++k) v += q->lin_val[k] * ((x >> q->lin_ind[k]) & 1u);
        for (std::int64_t k = 0; k < q->quad_count; ++k)
            v += q->quad_val[k] * ((x >> q->quad_row[k]) & 1u) * ((x >> q->quad_col[k]) & 1u);
        return v;
    }
    // The test's verdict on the entry alone.
    int verdict() {
        int flag = 0;
        return qcp_check_convexity(env_, lp_, nullptr, nullptr, 0, plan_, nullptr, &flag);
    }
    zlmlp* lp_ = nullptr;
    qcp_cone_plan* plan_ = nullptr;
};

TEST_F(QcpBinaryRepair, DiagonalEntriesTurnLinear) {
    make({{}, {}, {0, 1}, {0, 1}, {1, -1}, 'L', 0, {}}, 2, "BB");
    int changed = 0;
    ASSERT_EQ(repair(&changed), 0);
    EXPECT_EQ(changed, 1);
    const qconstr* q = plan_->entries[0];
    EXPECT_EQ(q->quad_count, 0);
    EXPECT_EQ(std::vector<int>(q->lin_ind, q->lin_ind + q->lin_count), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<double>(q->lin_val, q->lin_val + q->lin_count), (std::vector<double>{1, -1}));
    qcp_free_cone_plan(env_, &plan_);
    lp_free(env_, &lp_);
    // One continuous column: unchanged.
    make({{}, {}, {0, 1}, {0, 1}, {1, -1}, 'L', 0, {}}, 2, "BC");
    changed = 0;
    ASSERT_EQ(repair(&changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(plan_->entries[0]->quad_count, 2);
    qcp_free_cone_plan(env_, &plan_);
    lp_free(env_, &lp_);
    // Maximising x0^2 + x1^2 (copy -x0^2 - x1^2 at half weight): empty, and
    // the objective gains +1 on each in its own sense.
    make({{}, {}, {0, 1}, {0, 1}, {-1, -1}, 'L', 0, {}}, 2, "BB", true);
    lp_->data->objsense = -1;
    ASSERT_EQ(repair(&changed), 0);
    EXPECT_EQ(plan_->entries[0]->quad_count, 0);
    EXPECT_EQ(plan_->objective_adjust[0], 1.0);
    EXPECT_EQ(plan_->objective_adjust[1], 1.0);
}

// Random non-convex entries on up to 12 binaries: the repaired entry has
// the same value at every binary point and passes the test.
TEST_F(QcpBinaryRepair, RepairedEntriesAgreeAtEveryBinaryPoint) {
    std::mt19937 rng(1155);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    int repaired = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 2 + trial % 11;
        qc_terms t;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i)
                if (i == j ? rng() % 2 == 0 : rng() % 3 == 0) t.qr.push_back(i), t.qc.push_back(j), t.qv.push_back(u(rng));
        if (rng() % 2 == 0) t.li = {0}, t.lv = {u(rng)};
        t.rhs = 1.0;
        bool offdiag = false;
        for (std::size_t k = 0; k < t.qv.size(); ++k) offdiag = offdiag || t.qr[k] != t.qc[k];
        if (!offdiag) t.qr.push_back(1), t.qc.push_back(0), t.qv.push_back(2.0);
        make(t, n, std::string(n, 'B'));
        const qconstr* old = record(t);
        int changed = 0;
        ASSERT_EQ(repair(&changed), 0);
        if (changed != 0) {
            ++repaired;
            const qconstr* q = plan_->entries[0];
            for (unsigned x = 0; x < (1u << n); ++x) ASSERT_NEAR(value(q, x), value(old, x), 1e-9) << trial << " " << x;
            EXPECT_EQ(verdict(), 0) << trial;
        }
        qcp_free_cone_plan(env_, &plan_);
        lp_free(env_, &lp_);
    }
    EXPECT_GT(repaired, 20);
}

TEST_F(QcpBinaryRepair, IndefiniteProductGetsAShift) {
    // x0 x1 <= 0.5 on binaries.
    make({{}, {}, {1}, {0}, {1}, 'L', 0.5, {}}, 2, "BB");
    int changed = 0;
    ASSERT_EQ(repair(&changed), 0);
    ASSERT_EQ(changed, 1);
    const qconstr* q = plan_->entries[0];
    ASSERT_EQ(q->quad_count, 3);
    ASSERT_EQ(q->lin_count, 2);
    for (int t = 0; t < 2; ++t) {
        // w between the scaled row-norm bound (1·u with u = 1) and the row sum.
        EXPECT_GE(q->quad_val[t == 0 ? 0 : 2], 0.5);
        EXPECT_LE(q->quad_val[t == 0 ? 0 : 2], 1.0000000001);
        EXPECT_EQ(q->lin_val[t], -q->quad_val[t == 0 ? 0 : 2]);
    }
    EXPECT_EQ(verdict(), 0);
    qcp_free_cone_plan(env_, &plan_);
    lp_free(env_, &lp_);
    // Already semidefinite: unchanged, the flag not written.
    make({{}, {}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, 'L', 1, {}}, 2, "BB");
    changed = -7;
    ASSERT_EQ(repair(&changed), 0);
    EXPECT_EQ(changed, -7);
}

TEST_F(QcpBinaryRepair, ConeHeadIsSetAsideAndTheTestThenRefuses) {
    // x0^2 + x0 x1 - x2^2 <= 0 on binaries: x2 keeps its -x2^2, x0 and x1
    // are shifted; the linear terms left make the test refuse the entry.
    make({{}, {}, {0, 1, 2}, {0, 0, 2}, {1, 1, -1}, 'L', 0, {}}, 3, "BBB");
    const qconstr* old = record({{}, {}, {0, 1, 2}, {0, 0, 2}, {1, 1, -1}, 'L', 0, {}});
    int changed = 0;
    ASSERT_EQ(repair(&changed), 0);
    ASSERT_EQ(changed, 1);
    const qconstr* q = plan_->entries[0];
    bool head_kept = false;
    for (std::int64_t k = 0; k < q->quad_count; ++k)
        head_kept = head_kept || (q->quad_row[k] == 2 && q->quad_col[k] == 2 && q->quad_val[k] == -1.0);
    EXPECT_TRUE(head_kept);
    for (unsigned x = 0; x < 8u; ++x) EXPECT_NEAR(value(q, x), value(old, x), 1e-9);
    EXPECT_EQ(verdict(), -ZLMERR_Q_NOT_POS_DEF);
}

}  // namespace
}  // namespace zelmo::test
