// The repair of an indefinite Q over binary columns: Q comes out convex
// under the strict screen and every binary point keeps its objective value
// (checked by enumeration); a Q over a column that is not binary is left
// alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp/qp_factor.hpp"
#include "qp_fixture.hpp"

namespace zelmo {
// Small quadratic objectives are built over 0/1 columns and repaired, and the objective at all 2^n
// points is compared before and after. Each test adds its columns first and then Q, and takes its
// reference data before the repair, because the repair changes the problem in place. On x in
// {0,1}, x*x equals x, so weight can move between the diagonal of Q and the linear costs without
// changing a value. Since values() reads both back through the API, a shift made on one side only
// shows up as a difference.
int qp_repair_indefinite(zlmenv* env, zlmlp* lp);
}

namespace zelmo::qptest {
namespace {

class QpRepair : public qp_test {
protected:
    void binaries(int n, const char* types = nullptr) {
        std::vector<double> lb(n, 0), ub(n, 1), c(n, 0.0);
        std::vector<char> t(n, 'B');
        if (types != nullptr)
            for (int j = 0; j < n; ++j) t[j] = types[j];
        // Costs start at -0.75 and rise by 0.25 per column, so they differ from each other and
        // change sign when n exceeds 4.
        for (int j = 0; j < n; ++j) c[j] = 0.25 * (j + 1) - 1.0;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, c.data(), lb.data(), ub.data(), t.data(), nullptr), 0);
    }
    // Objective values at every 0/1 point.
    std::vector<double> values() {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> c(n), out;
        ZLMgetobj(env_, lp_, c.data(), 0, n - 1);
        for (int mask = 0; mask < (1 << n); ++mask) {
            std::vector<double> x(n);
            // Bit j of mask is column j: point 2 of two columns is x0 = 0, x1 = 1.
            for (int j = 0; j < n; ++j) x[j] = (mask >> j) & 1;
            double v = 0.0;
            for (int j = 0; j < n; ++j) {
                v += c[j] * x[j];
                for (int i = 0; i < n; ++i) {
                    double q = 0.0;
                    ZLMgetqpcoef(env_, lp_, i, j, &q);
                    // Both (i,j) and (j,i) are visited, so with the factor 0.5 an off-diagonal
                    // pair of ones adds exactly x0*x1.
                    v += 0.5 * x[i] * q * x[j];
                }
            }
            out.push_back(v);
        }
        return out;
    }
    void expect_same(const std::vector<double>& a, const std::vector<double>& b) {
        // A fatal check, since the loop indexes b by the size of a.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << "point " << k;
    }
};

TEST_F(QpRepair, ProductOfTwoBinaries) {
    binaries(2);
    ASSERT_EQ(copy_dense({{0, 1}, {1, 0}}), 0);
    const auto before = values();
    ASSERT_EQ(qp_repair_indefinite(e(), p()), 0);
    expect_same(before, values());
    double q00 = 0, q11 = 0;
    ZLMgetqpcoef(env_, lp_, 0, 0, &q00);
    ZLMgetqpcoef(env_, lp_, 1, 1, &q11);
    // {{1,1},{1,1}} has eigenvalues 0 and 2, hence convex.
    EXPECT_DOUBLE_EQ(q00, 1.0);
    EXPECT_DOUBLE_EQ(q11, 1.0);
    EXPECT_EQ(qp_quick_convexity_test(p(), 1, nullptr), 1);
}

TEST_F(QpRepair, SeparableNegativeDiagonal) {
    binaries(1);
    const double qs[1] = {-4};
    ASSERT_EQ(ZLMcopyqpsep(env_, lp_, qs), 0);
    double c0 = 0;
    ZLMgetobj(env_, lp_, &c0, 0, 0);
    ASSERT_EQ(qp_repair_indefinite(e(), p()), 0);
    double q = 0, c1 = 0;
    ZLMgetqpcoef(env_, lp_, 0, 0, &q);
    ZLMgetobj(env_, lp_, &c1, 0, 0);
    EXPECT_DOUBLE_EQ(q, 1.0);
    // Raising q from -4 to 1 adds 2.5 at x = 1, which the cost has to take back.
    EXPECT_DOUBLE_EQ(c1, c0 - 2.5);
}

TEST_F(QpRepair, IntegerColumnBeyondBinaryIsNotRepaired) {
    binaries(2, "BI");
    // With x = 2 allowed, x*x is no longer x and the shift would change values.
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{1}.data(), "U", std::vector<double>{2}.data()), 0);
    ASSERT_EQ(copy_dense({{0, 1}, {1, 0}}), 0);
    EXPECT_EQ(qp_repair_indefinite(e(), p()), ZLMERR_Q_NOT_POS_DEF);
}

// Random indefinite Q over up to eight binaries, minimised and maximised.
TEST_F(QpRepair, RandomBinaryQKeepsEveryPointsValue) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        // A fresh problem per trial; binaries() would otherwise append to the previous columns.
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "r");
        const int n = 3 + trial % 6;
        binaries(n);
        if (trial % 2 == 1) {
            ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        }
        std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
        for (int j = 0; j < n; ++j) {
            q[j][j] = std::round(u(gen));
            // Each column is coupled with its successor in a ring, written on both sides to keep Q
            // symmetric.
            const int k = (j + 1) % n;
            if (k != j) q[j][k] = q[k][j] = std::round(2 * u(gen)) / 2;
        }
        ASSERT_EQ(copy_dense(q), 0);
        const auto before = values();
        ASSERT_EQ(qp_repair_indefinite(e(), p()), 0);
        expect_same(before, values());
        // When maximising, it is -Q that has to be semidefinite.
        const double s = trial % 2 == 1 ? -1.0 : 1.0;
        ASSERT_EQ(qp_factor_q(e(), p()->q_obj, s), 0);
        EXPECT_EQ(qp_quick_convexity_test(p(), 1, nullptr), 1);
        EXPECT_EQ(qp_is_convex(p(), 1, nullptr), 1);
    }
}

}  // namespace
}  // namespace zelmo::qptest
