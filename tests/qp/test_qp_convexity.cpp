// The convexity tests and the certificate of a nonconvex objective, on Q
// small enough to reason about by hand and on random indefinite Q checked
// with the caller's own Q; the sparse factor on a Q larger than any dense
// factor would take, and the factor's life cycle (run under
// AddressSanitizer to show that nothing leaks).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp/qp_factor.hpp"
#include "qp_fixture.hpp"

namespace zelmo::qptest {
namespace {

using dense = std::vector<std::vector<double>>;

class QpConvexityTests : public qp_test {
protected:
    double curvature(const dense& q, const std::vector<double>& x, double s) const {
        double v = 0.0;
        for (std::size_t i = 0; i < q.size(); ++i)
            for (std::size_t j = 0; j < q.size(); ++j) v += x[i] * q[i][j] * x[j];
        return s * v;
    }
    void load(const dense& q, int sense) {
        columns(static_cast<int>(q.size()));
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, sense), 0);
        ASSERT_EQ(copy_dense(q), 0);
    }
};

// The verdicts of the screen and of the factor-backed test, strict and
// loose, with the certificate each nonconvex case gives.
TEST_F(QpConvexityTests, VerdictsAndCertificates) {
    struct Case {
        const char* what;
        dense q;
        int sense;
        int screen_strict, screen_loose, convex_strict, convex_loose;
        std::vector<double> certificate;  // empty: 5014
    } cases[] = {
        {"diag(1, -1)", {{1, 0}, {0, -1}}, 1, 0, 0, 0, 0, {0, 1}},
        {"diag(-1e-8)", {{-1e-8}}, 1, 0, 1, 0, 1, {1}},
        {"[[1, 2], [2, 1]]", {{1, 2}, {2, 1}}, 1, 0, 0, 0, 0, {2 / std::sqrt(5.0), -1 / std::sqrt(5.0)}},
        {"3 x 3 seen by the factor only", {{2, 1, 1}, {1, 2, 1}, {1, 1, 0.5}}, 1, 0, 0, 0, 0, {}},
        {"3 x 3 concave, maximised", {{-2, -1, -1}, {-1, -2, -1}, {-1, -1, -0.5}}, -1, 0, 0, 0, 0, {}},
        {"definite", {{2, 1}, {1, 2}}, 1, 1, 1, 1, 1, {}},
        {"definite, maximised", {{2, 1}, {1, 2}}, -1, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "q");
        load(c.q, c.sense);
        zlmlp* lp = p();
        ASSERT_EQ(qp_factor_q(e(), lp->q_obj, c.sense), 0);
        // The 3 x 3 cases pass every 2 x 2 minor; only the factor tells.
        EXPECT_EQ(qp_quick_convexity_test(lp, 1, nullptr), c.screen_strict);
        EXPECT_EQ(qp_quick_convexity_test(lp, 0, nullptr), c.screen_loose);
        EXPECT_EQ(qp_is_convex(lp, 1, nullptr), c.convex_strict);
        EXPECT_EQ(qp_is_convex(lp, 0, nullptr), c.convex_loose);
        std::vector<double> x(c.q.size(), 7.0);
        const int rc = ZLMqpindefcertificate(env_, lp_, x.data());
        if (c.convex_strict == 1) {
            EXPECT_EQ(rc, ZLMERR_Q_NOT_INDEF);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_LT(curvature(c.q, x, c.sense), 0.0);
        double norm = 0.0;
        for (double v : x) norm += v * v;
        EXPECT_NEAR(norm, 1.0, 1e-12);
        for (std::size_t j = 0; j < c.certificate.size(); ++j) {
            EXPECT_NEAR(x[j], c.certificate[j], 1e-12);
        }
    }
}

TEST_F(QpConvexityTests, CertificateRejectsBadCalls) {
    columns(2);
    double x[2];
    EXPECT_EQ(ZLMqpindefcertificate(env_, lp_, x), ZLMERR_NOT_QP);
    ASSERT_EQ(copy_dense({{1, 0}, {0, -1}}), 0);
    EXPECT_EQ(ZLMqpindefcertificate(env_, lp_, nullptr), ZLMERR_BAD_ARGUMENT);
}

// Random indefinite Q with a few entries per column: the certificate is a
// direction of negative curvature for the caller's Q, also when the
// problem holds Q scaled by its column factors.
TEST_F(QpConvexityTests, CertificateOfRandomIndefiniteQ) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const int n = 8 + trial;
        dense q(n, std::vector<double>(n, 0.0));
        for (int j = 0; j < n; ++j) {
            q[j][j] = 1.0 + u(gen);
            const int k = (j + 1 + trial) % n;
            if (k != j) q[j][k] = q[k][j] = 2.5 * u(gen);
        }
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "q");
        load(q, 1);
        std::vector<double> scale(n);
        const bool scaled = trial % 2 == 1;
        if (scaled) {
            for (int j = 0; j < n; ++j) scale[j] = std::ldexp(1.0, (j % 5) - 2);
            qp_scale_by_columns(p(), scale.data(), nullptr);
            p()->data->colscale = scale.data();
        }
        std::vector<double> x(n);
        const int rc = qp_indef_certificate(e(), p(), x.data());
        if (scaled) {
            p()->data->colscale = nullptr;
            qp_unscale_by_columns(p(), scale.data(), nullptr);
        }
        if (rc == ZLMERR_Q_NOT_INDEF) continue;  // the draw happened to be convex
        ASSERT_EQ(rc, 0);
        EXPECT_LT(curvature(q, x, 1), -1e-12);
    }
}

// A Q over 2,000 columns (a chain), which a dense factor of at most 1,500
// columns left unfactored: the sparse one factors it and finds its single
// negative pivot.
TEST_F(QpConvexityTests, LargeChainIsFactored) {
    const int n = 2000;
    columns(n);
    std::vector<int> beg(n), cnt(n), ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        if (j > 0) ind.push_back(j - 1), val.push_back(-1.0);
        ind.push_back(j), val.push_back(j == n / 2 ? -0.5 : 2.5);
        if (j + 1 < n) ind.push_back(j + 1), val.push_back(-1.0);
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    ASSERT_EQ(ZLMcopyquad(env_, lp_, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
    const qp_q_factor* f = qp_current_factor(p());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dim, n);
    EXPECT_GE(f->indef_count, 1);
    EXPECT_LT(f->perturb, 0.0);
    EXPECT_EQ(qp_is_convex(p(), 1, nullptr), 0);
    std::int64_t total = 0;
    for (int k = 0; k < n; ++k) total += f->rowcnt[k];
    EXPECT_EQ(total, f->nnz);
}

// The factor goes with a change of Q, with qp_drop_factors and with the
// problem; the sanitizer build shows any of them leaking.
TEST_F(QpConvexityTests, FactorIsReleasedOnEveryRoad) {
    columns(3);
    ASSERT_EQ(copy_dense({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}}), 0);
    ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
    ASSERT_NE(p()->q_obj->chol, nullptr);
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 0, 2, 0.5), 0);
    ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
    qp_drop_factors(e(), p());
    EXPECT_EQ(p()->q_obj->chol, nullptr);
    ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
    ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "q");
}

}  // namespace
}  // namespace zelmo::qptest
