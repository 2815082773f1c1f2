// Advanced basis operations through the public interface: the basis
// inverse against the basis matrix built from the problem's own columns,
// Farkas certificates and rays checked as proofs, ratio tests against the
// pivots they predict, pivots by hand back to the optimum, and the error
// codes of bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

using lptest::known_optima;

constexpr int kNone = 2100000000;

class AdvBasis : public lptest::env_lp_test {
protected:
    bool load(const char* model) {
        const std::string path = lptest::netlib(model);
        if (!std::ifstream(path).good()) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        read_data();
        return true;
    }
    // The problem's data, with A dense by column.
    void read_data() {
        m_ = ZLMgetnumrows(env_, lp_);
        n_ = ZLMgetnumcols(env_, lp_);
        a_.assign(static_cast<size_t>(m_) * n_, 0.0);
        rhs_.assign(m_, 0.0);
        sense_.assign(m_, 'E');
        lb_.assign(n_, 0.0);
        ub_.assign(n_, 0.0);
        obj_.assign(n_, 0.0);
        if (n_ == 0) return;
        int nz = 0, surplus = 0;
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n_ - 1);
        std::vector<int> beg(n_), ind(std::max(1, -surplus));
        std::vector<double> val(std::max(1, -surplus));
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n_ - 1), 0);
        for (int j = 0; j < n_; ++j)
            for (int k = beg[j]; k < (j + 1 < n_ ? beg[j + 1] : nz); ++k) a(ind[k], j) = val[k];
        if (m_ > 0) {
            ZLMgetrhs(env_, lp_, rhs_.data(), 0, m_ - 1);
            ZLMgetsense(env_, lp_, sense_.data(), 0, m_ - 1);
        }
        ZLMgetlb(env_, lp_, lb_.data(), 0, n_ - 1);
        ZLMgetub(env_, lp_, ub_.data(), 0, n_ - 1);
        ZLMgetobj(env_, lp_, obj_.data(), 0, n_ - 1);
    }
    double& a(int i, int j) { return a_[static_cast<size_t>(j) * m_ + i]; }
    // Column k of the basis matrix: a structural column of A, or the unit
    // column of a row for its logical.
    std::vector<double> basis_column(int h) {
        std::vector<double> c(m_, 0.0);
        if (h >= 0) for (int i = 0; i < m_; ++i) c[i] = a(i, h);
        else c[-1 - h] = 1.0;
        return c;
    }
    std::vector<int> head() {
        std::vector<int> h(m_);
        EXPECT_EQ(ZLMgetbhead(env_, lp_, h.data(), nullptr), 0);
        return h;
    }
    double objective_of_x() {
        std::vector<double> x(n_);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
        double v = 0.0;
        for (int j = 0; j < n_; ++j) v += obj_[j] * x[j];
        return v;
    }
    int m_ = 0, n_ = 0;
    std::vector<double> a_, rhs_, lb_, ub_, obj_;
    std::vector<char> sense_;
};

TEST_F(AdvBasis, BasisInverseAgreesWithTheBasisMatrixOnNetlibModels) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "sc50a", "blend", "adlittle"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const std::vector<int> h = head();
        std::vector<std::vector<double>> bcol(m_);
        for (int k = 0; k < m_; ++k) bcol[k] = basis_column(h[k]);
        double worst = 0.0;
        std::vector<double> x(m_), y(m_), z(n_);
        for (int i = 0; i < m_; ++i) {
            // B x = e_i.
            ASSERT_EQ(ZLMbinvcol(env_, lp_, i, x.data()), 0);
            for (int r = 0; r < m_; ++r) {
                double s = 0.0;
                for (int k = 0; k < m_; ++k) s += bcol[k][r] * x[k];
                worst = std::max(worst, std::fabs(s - (r == i ? 1.0 : 0.0)));
            }
            // y B = e_i, and row i of B^-1 A is y A.
            ASSERT_EQ(ZLMbinvrow(env_, lp_, i, y.data()), 0);
            for (int k = 0; k < m_; ++k) {
                double s = 0.0;
                for (int r = 0; r < m_; ++r) s += y[r] * bcol[k][r];
                worst = std::max(worst, std::fabs(s - (k == i ? 1.0 : 0.0)));
            }
            ASSERT_EQ(ZLMbinvarow(env_, lp_, i, z.data()), 0);
            for (int j = 0; j < n_; ++j) {
                double s = 0.0;
                for (int r = 0; r < m_; ++r) s += y[r] * a(r, j);
                worst = std::max(worst, std::fabs(s - z[j]) / std::max(1.0, std::fabs(s)));
            }
        }
        // B^-1 A_j and the solves of a caller vector.
        for (int j = 0; j < n_; j += 3) {
            ASSERT_EQ(ZLMbinvacol(env_, lp_, j, x.data()), 0);
            for (int r = 0; r < m_; ++r) {
                double s = 0.0;
                for (int k = 0; k < m_; ++k) s += bcol[k][r] * x[k];
                worst = std::max(worst, std::fabs(s - a(r, j)));
            }
        }
        std::vector<double> v(m_), w(m_);
        for (int r = 0; r < m_; ++r) v[r] = w[r] = std::sin(1.0 + r);
        ASSERT_EQ(ZLMftran(env_, lp_, v.data()), 0);
        ASSERT_EQ(ZLMbtran(env_, lp_, w.data()), 0);
        for (int r = 0; r < m_; ++r) {
            double s = 0.0, t = 0.0;
            for (int k = 0; k < m_; ++k) s += bcol[k][r] * v[k];
            for (int q = 0; q < m_; ++q) t += w[q] * bcol[r][q];
            worst = std::max({worst, std::fabs(s - std::sin(1.0 + r)), std::fabs(t - std::sin(1.0 + r))});
        }
        EXPECT_LT(worst, 1e-8);
        // Basic values: the columns' values and the rows' slacks.
        std::vector<double> xb(m_), xs(n_), slack(m_);
        ASSERT_EQ(ZLMgetbhead(env_, lp_, nullptr, xb.data()), 0);
        ASSERT_EQ(ZLMgetx(env_, lp_, xs.data(), 0, n_ - 1), 0);
        for (int k = 0; k < m_; ++k) {
            double want;
            if (h[k] >= 0) {
                want = xs[h[k]];
            } else {
                const int i = -1 - h[k];
                want = rhs_[i];
                for (int j = 0; j < n_; ++j) want -= a(i, j) * xs[j];
            }
            EXPECT_NEAR(xb[k], want, 1e-6 * std::max(1.0, std::fabs(want))) << k;
        }
        // Each basic variable is found at its position.
        for (int k = 0; k < m_; ++k) {
            int row = -2;
            if (h[k] >= 0) ASSERT_EQ(ZLMgetijrow(env_, lp_, -1, h[k], &row), 0);
            else ASSERT_EQ(ZLMgetijrow(env_, lp_, -1 - h[k], -1, &row), 0);
            EXPECT_EQ(row, k);
        }
        // The optimal basis passes both checks.
        int pinf = 0, dinf = 0, stat = 0;
        ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
        ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &dinf), 0);
        ASSERT_EQ(ZLMchecksoln(env_, lp_, &stat), 0);
        EXPECT_EQ(pinf, kNone);
        EXPECT_EQ(dinf, kNone);
        EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOT);
    }
}

// The queries answer in the original problem's terms whatever scaling the
// solve used: the identities are checked against the data as read, on
// models whose matrices the scaling really changes.
TEST_F(AdvBasis, QueriesAnswerInTheUnscaledTermsAtEveryScaling) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Presolve would leave the final basis on a reduced copy; the queries
    // must work on the scaled original.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    bool saw_scaled = false;
    for (const char* model : {"afiro", "share2b", "kb2", "scagr7", "boeing2", "israel"}) {
        for (int scaind : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(model) + " scaind " + std::to_string(scaind));
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "s");
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
            ASSERT_TRUE(load(model));
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            const bool scaled = zelmo::lp_is_scaled(reinterpret_cast<zelmo::zlmlp*>(lp_)) != 0;
            if (scaind < 0) { EXPECT_FALSE(scaled); }
            saw_scaled = saw_scaled || scaled;
            const std::vector<int> h = head();
            double worst = 0.0;
            auto relerr = [](double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); };
            std::vector<double> x(m_), y(m_), z(n_), v(m_);
            for (int i = 0; i < m_; ++i) {
                // B x = e_i and y B = e_i.
                ASSERT_EQ(ZLMbinvcol(env_, lp_, i, x.data()), 0);
                ASSERT_EQ(ZLMbinvrow(env_, lp_, i, y.data()), 0);
                std::fill(v.begin(), v.end(), 0.0);
                for (int k = 0; k < m_; ++k) {
                    if (h[k] >= 0) for (int r = 0; r < m_; ++r) v[r] += a(r, h[k]) * x[k];
                    else v[-1 - h[k]] += x[k];
                }
                for (int r = 0; r < m_; ++r) worst = std::max(worst, relerr(v[r], r == i ? 1.0 : 0.0));
                for (int k = 0; k < m_; ++k) {
                    double t = 0.0;
                    if (h[k] >= 0) for (int r = 0; r < m_; ++r) t += y[r] * a(r, h[k]);
                    else t = y[-1 - h[k]];
                    worst = std::max(worst, relerr(t, k == i ? 1.0 : 0.0));
                }
                // Row i of B^-1 A is y A.
                ASSERT_EQ(ZLMbinvarow(env_, lp_, i, z.data()), 0);
                for (int j = 0; j < n_; ++j) {
                    double t = 0.0;
                    for (int r = 0; r < m_; ++r) t += y[r] * a(r, j);
                    worst = std::max(worst, relerr(z[j], t));
                }
                // B^-1 of row i's logical column is column i of B^-1.
                ASSERT_EQ(ZLMbinvacol(env_, lp_, -1 - i, v.data()), 0);
                for (int k = 0; k < m_; ++k) worst = std::max(worst, relerr(v[k], x[k]));
            }
            // B (B^-1 A_j) = A_j.
            for (int j = 0; j < n_; j += 2) {
                ASSERT_EQ(ZLMbinvacol(env_, lp_, j, x.data()), 0);
                std::fill(v.begin(), v.end(), 0.0);
                for (int k = 0; k < m_; ++k) {
                    if (h[k] >= 0) for (int r = 0; r < m_; ++r) v[r] += a(r, h[k]) * x[k];
                    else v[-1 - h[k]] += x[k];
                }
                for (int r = 0; r < m_; ++r) worst = std::max(worst, relerr(v[r], a(r, j)));
            }
            EXPECT_LT(worst, 1e-7);
            // Basic values are the columns' values and the rows' slacks.
            std::vector<double> xb(m_), xs(n_);
            ASSERT_EQ(ZLMgetbhead(env_, lp_, nullptr, xb.data()), 0);
            ASSERT_EQ(ZLMgetx(env_, lp_, xs.data(), 0, n_ - 1), 0);
            for (int k = 0; k < m_; ++k) {
                double want = 0.0;
                if (h[k] >= 0) {
                    want = xs[h[k]];
                } else {
                    const int i = -1 - h[k];
                    want = rhs_[i];
                    for (int j = 0; j < n_; ++j) want -= a(i, j) * xs[j];
                }
                EXPECT_NEAR(xb[k], want, 1e-6 * std::max(1.0, std::fabs(want))) << k;
            }
        }
    }
    EXPECT_TRUE(saw_scaled) << "no model was solved scaled";
}

TEST_F(AdvBasis, PartialBasisIsCompletedAndFactoredForTheQueries) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Nothing listed: every row basic, every column at its default.
    ASSERT_EQ(ZLMcopypartialbase(env_, lp_, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
    std::vector<int> c2(n_), r2(m_);
    ASSERT_EQ(ZLMgetbase(env_, lp_, c2.data(), r2.data()), 0);
    for (int i = 0; i < m_; ++i) EXPECT_EQ(r2[i], ZLM_BASIC);
    for (int j = 0; j < n_; ++j) EXPECT_EQ(c2[j], ZLM_AT_LOWER);
    // The queries factor the copied basis: the slack basis is the identity.
    const std::vector<int> h = head();
    for (int k = 0; k < m_; ++k) EXPECT_EQ(h[k], -1 - k);
    std::vector<double> x(m_);
    ASSERT_EQ(ZLMbinvcol(env_, lp_, 3, x.data()), 0);
    for (int k = 0; k < m_; ++k) EXPECT_DOUBLE_EQ(x[k], k == 3 ? 1.0 : 0.0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
    // One column listed basic in place of row 0's slack.
    const int row0 = 0, lower = ZLM_AT_LOWER, col = 0, basic = ZLM_BASIC;
    ASSERT_EQ(ZLMcopypartialbase(env_, lp_, 1, &row0, &lower, 1, &col, &basic), 0);
    int pos = -1;
    ASSERT_EQ(ZLMgetijrow(env_, lp_, -1, 0, &pos), 0);
    EXPECT_EQ(ZLMgetijrow(env_, lp_, 0, -1, &pos), ZLMERR_INDEX_NOT_BASIC);
}

// Rows: x + y <= 4, x - y >= 6, with x <= 3: no point.
void infeasible_small(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[2] = {1.0, 1.0}, lb[2] = {0.0, 0.0}, ub[2] = {3.0, ZLM_INFBOUND};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[2] = {4.0, 6.0};
    const int beg[2] = {0, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {1.0, 1.0, 1.0, -1.0};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 4, rhs, "LG", beg, ind, val, nullptr, nullptr), 0);
}

TEST_F(AdvBasis, FarkasCertificateProvesInfeasibility) {
    // The certificate comes from the simplex: presolve would prove the
    // infeasibility itself and leave no basis to read it from.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    struct Case {
        const char* what;
        bool netlib;
    } cases[] = {{"small", false}, {"afiro with sum x <= -1", true}, {"sc50a with sum x <= -1", true}};
    // The certificate comes from the simplex; presolve would find the
    // infeasibility first and leave none.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    // At every scaling: the certificate and its proof are in the original
    // problem's terms.
    for (int scaind : {0, -1, 1})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " scaind " + std::to_string(scaind));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
        int st = 0;
        ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &st, "f");
        if (c.netlib) {
            if (!load(std::string(c.what).substr(0, std::string(c.what).find(' ')).c_str())) GTEST_SKIP() << "needs ../shared/data/netlib";
            // Nonnegative columns summing to at most -1.
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n_; ++j)
                if (lb_[j] >= 0.0) {
                    ind.push_back(j);
                    val.push_back(1.0);
                }
            const int beg = 0;
            const double rhs = -1.0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, "L", &beg, ind.data(),
                                 val.data(), nullptr, nullptr), 0);
        } else {
            infeasible_small(env_, lp_);
        }
        read_data();
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        const bool scaled = zelmo::lp_is_scaled(reinterpret_cast<zelmo::zlmlp*>(lp_)) != 0;
        if (scaind < 0) { EXPECT_FALSE(scaled); }
        std::vector<double> y(m_);
        double proof = 0.0;
        ASSERT_EQ(ZLMdualfarkas(env_, lp_, y.data(), &proof), 0);
        // Signs by sense: y'Ax >= y'b for every x satisfying the rows.
        for (int i = 0; i < m_; ++i) {
            if (sense_[i] == 'L') { EXPECT_LE(y[i], 0.0) << i; }
            if (sense_[i] == 'G') { EXPECT_GE(y[i], 0.0) << i; }
        }
        // ... while within the bounds y'Ax stays below y'b.
        double p = 0.0;
        for (int i = 0; i < m_; ++i) p += y[i] * rhs_[i];
        for (int j = 0; j < n_; ++j) {
            double s = 0.0;
            for (int i = 0; i < m_; ++i) s += y[i] * a(i, j);
            if (std::fabs(s) <= 1e-11) continue;
            const double bound = s > 0.0 ? ub_[j] : lb_[j];
            ASSERT_LT(std::fabs(bound), ZLM_INFBOUND) << "column " << j << " can absorb the combination";
            p -= s * bound;
        }
        EXPECT_GT(p, 1e-6);
        EXPECT_NEAR(p, proof, 1e-6 * std::max(1.0, std::fabs(p)));
        // Only the proof, then nothing: both succeed; the problem is as it was.
        double proof2 = 0.0;
        EXPECT_EQ(ZLMdualfarkas(env_, lp_, nullptr, &proof2), 0);
        EXPECT_NEAR(proof2, proof, 1e-9);
        EXPECT_EQ(ZLMdualfarkas(env_, lp_, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), m_);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        EXPECT_EQ(zelmo::lp_is_scaled(reinterpret_cast<zelmo::zlmlp*>(lp_)) != 0, scaled);
    }
}

TEST_F(AdvBasis, RayProvesUnboundedness) {
    // The ray comes from the simplex, not from presolve.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (int scaind : {0, -1, 1})
    for (bool netlib : {false, true}) {
        SCOPED_TRACE(std::string(netlib ? "afiro with a free pair" : "small") + " scaind " + std::to_string(scaind));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
        int st = 0;
        ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &st, "r");
        if (netlib) {
            if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
            // Two new columns in the first row, one free: u - v moves
            // without end and lowers the objective.
            const double obj[2] = {-1.0, 0.0}, lb[2] = {0.0, -ZLM_INFBOUND}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
            const int beg[2] = {0, 1}, ind[2] = {0, 0};
            const double val[2] = {1.0, 1.0};
            ASSERT_EQ(ZLMaddcols(env_, lp_, 2, 2, obj, beg, ind, val, lb, ub, nullptr), 0);
        } else {
            // x + y >= 1, x - y <= 2, maximise y.
            const double obj[2] = {0.0, 1.0}, lb[2] = {0.0, 0.0}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
            ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
            const double rhs[2] = {1.0, 2.0};
            const int beg[2] = {0, 2}, ind[4] = {0, 1, 0, 1};
            const double val[4] = {1.0, 1.0, 1.0, -1.0};
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, "GL", beg, ind, val, nullptr, nullptr), 0);
            ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        }
        read_data();
        // The ray comes from the simplex: presolve would stop at "infeasible
        // or unbounded" once the free column is substituted out.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_UNBOUNDED);
        std::vector<double> d(n_);
        ASSERT_EQ(ZLMgetray(env_, lp_, d.data()), 0);
        double cd = 0.0, size = 0.0;
        for (int j = 0; j < n_; ++j) {
            cd += obj_[j] * d[j];
            size = std::max(size, std::fabs(d[j]));
            if (lb_[j] > -ZLM_INFBOUND && ub_[j] < ZLM_INFBOUND) {
                EXPECT_NEAR(d[j], 0.0, 1e-9) << j;
            } else if (lb_[j] > -ZLM_INFBOUND) {
                EXPECT_GE(d[j], -1e-9) << j;
            } else if (ub_[j] < ZLM_INFBOUND) {
                EXPECT_LE(d[j], 1e-9) << j;
            }
        }
        EXPECT_GT(size, 0.5);
        EXPECT_LT(ZLMgetobjsen(env_, lp_) * cd, -1e-9);
        for (int i = 0; i < m_; ++i) {
            double s = 0.0;
            for (int j = 0; j < n_; ++j) s += a(i, j) * d[j];
            if (sense_[i] == 'E') { EXPECT_NEAR(s, 0.0, 1e-9) << i; }
            if (sense_[i] == 'L') { EXPECT_LE(s, 1e-9) << i; }
            if (sense_[i] == 'G') { EXPECT_GE(s, -1e-9) << i; }
        }
    }
}

TEST_F(AdvBasis, RatioTestsAgreeWithPivoting) {
    // Unscaled and scaled: the steps are in the caller's units.
    for (int scaind : {-1, 1}) {
    SCOPED_TRACE(scaind);
    ZLMfreeprob(env_, &lp_);
    int created = 0;
    lp_ = ZLMcreateprob(env_, &created, "r");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(zelmo::lp_is_scaled(reinterpret_cast<zelmo::zlmlp*>(lp_)) != 0, scaind > 0);
    // The check stores the basis it checked.
    int stat = 0;
    ASSERT_EQ(ZLMchecksoln(env_, lp_, &stat), 0);
    std::vector<int> cstat(n_), rstat(m_);
    ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
    int primal_checked = 0, dual_checked = 0;
    for (int j = 0; j < n_; ++j) {
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        if (cstat[j] != ZLM_AT_LOWER) continue;
        int idx = j, downleave = 0, upleave = 0, dls = 0, uls = 0, ds = 0, us = 0;
        double down = 0.0, up = 0.0;
        // The status of the up test comes before that of the down test.
        ASSERT_EQ(ZLMpratio(env_, lp_, &idx, 1, &down, &up, &downleave, &upleave, &dls, &uls, &us, &ds), 0);
        EXPECT_EQ(idx, j);
        if (us != 0 || upleave == j || upleave == kNone) continue;
        // Entering j with the leaving variable left to the ratio test takes
        // the one pratio named, and j moves by the step it gave.
        double x0 = 0.0;
        ZLMgetx(env_, lp_, &x0, j, j);
        ASSERT_EQ(ZLMpivot(env_, lp_, j, kNone, ZLM_AT_LOWER), 0);
        int row = -1;
        ASSERT_EQ(ZLMgetijrow(env_, lp_, -1, j, &row), 0);
        if (upleave >= 0) EXPECT_NE(ZLMgetijrow(env_, lp_, -1, upleave, &row), 0);
        else EXPECT_NE(ZLMgetijrow(env_, lp_, -1 - upleave, -1, &row), 0);
        double x1 = 0.0;
        ASSERT_EQ(ZLMgetx(env_, lp_, &x1, j, j), 0);
        EXPECT_NEAR(x1 - x0, up, 1e-7 * std::max(1.0, up));
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
        ++primal_checked;
    }
    for (int k = 0; k < m_; ++k) {
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        const std::vector<int> h = head();
        if (h[k] < 0) continue;
        int idx = h[k], de = 0, ue = 0, ds = 0, us = 0;
        double down = 0.0, up = 0.0;
        ASSERT_EQ(ZLMdratio(env_, lp_, &idx, 1, &down, &up, &de, &ue, &ds, &us), 0);
        EXPECT_EQ(idx, h[k]);
        if (ds != 0 || de == kNone || lb_[h[k]] <= -ZLM_INFBOUND) continue;
        // Leaving at its lower bound with the entering variable open: the
        // one dratio named enters at the same position.
        ASSERT_EQ(ZLMpivot(env_, lp_, kNone, h[k], ZLM_AT_LOWER), 0);
        int row = -1;
        if (de >= 0) ASSERT_EQ(ZLMgetijrow(env_, lp_, -1, de, &row), 0);
        else ASSERT_EQ(ZLMgetijrow(env_, lp_, -1 - de, -1, &row), 0);
        EXPECT_EQ(row, k);
        // The leaving column's reduced cost is the dual step.
        double dj = 0.0;
        ASSERT_EQ(ZLMgetdj(env_, lp_, &dj, h[k], h[k]), 0);
        EXPECT_NEAR(std::fabs(dj), down, 1e-7 * std::max(1.0, down));
        ++dual_checked;
    }
    // A row's logical entering moves the row's slack by the step pratio
    // gave for one of its directions.
    int logical_checked = 0;
    for (int i = 0; i < m_; ++i) {
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        if (sense_[i] == 'E' || rstat[i] != ZLM_AT_LOWER) continue;
        int idx = -1 - i, dl = 0, ul = 0, dls = 0, uls = 0, ds = 0, us = 0;
        double down = 0.0, up = 0.0;
        ASSERT_EQ(ZLMpratio(env_, lp_, &idx, 1, &down, &up, &dl, &ul, &dls, &uls, &us, &ds), 0);
        EXPECT_EQ(idx, -1 - i);
        std::vector<double> s0(m_), s1(m_);
        ASSERT_EQ(ZLMgetslack(env_, lp_, s0.data(), 0, m_ - 1), 0);
        if (ZLMpivot(env_, lp_, -1 - i, kNone, ZLM_AT_LOWER) != 0) continue;
        ASSERT_EQ(ZLMgetslack(env_, lp_, s1.data(), 0, m_ - 1), 0);
        const double moved = std::fabs(s1[i] - s0[i]);
        const bool agrees = (ds == 0 && std::fabs(moved - down) <= 1e-7 * std::max(1.0, down)) ||
                            (us == 0 && std::fabs(moved - up) <= 1e-7 * std::max(1.0, up));
        EXPECT_TRUE(agrees) << "row " << i << " moved " << moved << " down " << down << " up " << up;
        ++logical_checked;
    }
    EXPECT_GT(logical_checked, 1);
    EXPECT_GT(primal_checked, 3);
    EXPECT_GT(dual_checked, 3);
    }
}

TEST_F(AdvBasis, PivotsByHandReachTheOptimum) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (int scaind : {0, 1})
    for (const char* model : {"afiro", "sc50a", "share2b"}) {
        SCOPED_TRACE(std::string(model) + " scaind " + std::to_string(scaind));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
        ZLMfreeprob(env_, &lp_);
        int created = 0;
        lp_ = ZLMcreateprob(env_, &created, "h");
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // Push a few nonbasic columns into the basis (each step keeps the
        // basis primal feasible), then price and pivot by hand until no
        // reduced cost is wrong.
        int pushed = 0;
        for (int j = 0; j < n_ && pushed < 5; ++j) {
            int row = 0;
            if (ZLMgetijrow(env_, lp_, -1, j, &row) == 0) continue;
            if (ZLMpivot(env_, lp_, j, kNone, ZLM_AT_LOWER) == 0) ++pushed;
        }
        EXPECT_GT(pushed, 0);
        int pinf = 0;
        ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
        EXPECT_EQ(pinf, kNone);
        int steps = 0;
        for (; steps < 2000; ++steps) {
            int enter = 0;
            ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &enter), 0);
            if (enter == kNone) break;
            ASSERT_EQ(ZLMpivot(env_, lp_, enter, kNone, ZLM_AT_LOWER), 0) << "step " << steps;
        }
        EXPECT_LT(steps, 2000);
        int stat = 0;
        ASSERT_EQ(ZLMchecksoln(env_, lp_, &stat), 0);
        EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
        const double want = optima.at(model);
        EXPECT_NEAR(objective_of_x(), want, 1e-6 * std::max(1.0, std::fabs(want)));
        // The optimizer, started from the hand-made basis, agrees.
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
    }
}

TEST_F(AdvBasis, EachSimplexFinishesFromHandPivotsAfterASteepestEdgeRun) {
    // A dual run with steepest-edge weights leaves weights for its head;
    // hand pivots change that head, and the run from there must still reach
    // the optimum with a solution that satisfies the constraints.
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 2), 0);
    for (const char* model : {"afiro", "sc50a", "share2b", "adlittle"})
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE(std::string(model) + " method " + std::to_string(method));
        ZLMfreeprob(env_, &lp_);
        int created = 0;
        lp_ = ZLMcreateprob(env_, &created, "w");
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // Columns in by the primal test, basic columns out by the dual test.
        int pivots = 0;
        for (int j = 0; j < n_ && pivots < 4; ++j) {
            int row = 0;
            if (ZLMgetijrow(env_, lp_, -1, j, &row) == 0) continue;
            if (ZLMpivot(env_, lp_, j, kNone, ZLM_AT_LOWER) == 0) ++pivots;
        }
        const std::vector<int> h = head();
        for (int k = 0; k < m_ && pivots < 8; ++k)
            if (h[k] >= 0 && lb_[h[k]] > -ZLM_INFBOUND && ZLMpivot(env_, lp_, kNone, h[k], ZLM_AT_LOWER) == 0) ++pivots;
        EXPECT_GE(pivots, 4);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, method), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        const double want = optima.at(model);
        EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
        std::vector<double> x(n_);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
        for (int j = 0; j < n_; ++j) {
            EXPECT_GE(x[j], lb_[j] - 1e-6) << j;
            EXPECT_LE(x[j], ub_[j] + 1e-6) << j;
        }
        for (int i = 0; i < m_; ++i) {
            double act = 0.0;
            for (int j = 0; j < n_; ++j) act += a(i, j) * x[j];
            const double tol = 1e-6 * std::max(1.0, std::fabs(rhs_[i]));
            if (sense_[i] != 'G') { EXPECT_LE(act, rhs_[i] + tol) << "row " << i; }
            if (sense_[i] == 'G' || sense_[i] == 'E') { EXPECT_GE(act, rhs_[i] - tol) << "row " << i; }
        }
    }
}

TEST_F(AdvBasis, SuperbasicValuesMoveTheBasicValues) {
    // A column named twice takes its later value; a row is named by its
    // logical column (a unit column when it has none), which becomes
    // superbasic with the value.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    std::vector<int> cstat(n_), rstat(m_);
    ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
    int j = -1, e = -1;
    for (int c = 0; c < n_ && j < 0; ++c)
        if (cstat[c] == ZLM_AT_LOWER && lb_[c] == 0.0) j = c;
    for (int i = 0; i < m_ && e < 0; ++i)
        if (sense_[i] == 'E' && rstat[i] != ZLM_BASIC) e = i;
    ASSERT_GE(j, 0);
    ASSERT_GE(e, 0);
    std::vector<double> alpha(m_), unit(m_);
    ASSERT_EQ(ZLMbinvacol(env_, lp_, j, alpha.data()), 0);
    ASSERT_EQ(ZLMbinvcol(env_, lp_, e, unit.data()), 0);
    const std::vector<double> xb0(lp->solution->xbasic, lp->solution->xbasic + m_);
    const int idx[] = {j, -1 - e, j};
    const double val[] = {0.3, 0.2, 0.7};
    ASSERT_EQ(zelmo::spx_set_superbasics(reinterpret_cast<zelmo::zlmenv*>(env_), lp, 3, idx, val), 0);
    const int u = zelmo::spx_row_column_find(lp, e, nullptr);
    ASSERT_GE(u, lp->data->ncols);
    const double coef = zelmo::spx_adv_logical_coef(lp->data, u);
    for (const auto& [var, want] : {std::pair{j, 0.7}, std::pair{u, 0.2}}) {
        EXPECT_EQ(lp->solution->vstat[var], ZLM_FREE_SUPER);
        const int at = zelmo::spx_cand_position(&lp->solution->psuper, var);
        ASSERT_GE(at, 0);
        EXPECT_EQ(lp->solution->psuper.value[at], want);
    }
    EXPECT_EQ(lp->solution->psuper.count, 2);
    EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
    for (int k = 0; k < m_; ++k)
        EXPECT_NEAR(lp->solution->xbasic[k], xb0[k] - 0.7 * alpha[k] - 0.2 * coef * unit[k], 1e-9) << k;
}

TEST_F(AdvBasis, PivotInAndOutThenReoptimize) {
    const auto optima = known_optima();
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h = head();
    // Rows whose logical is nonbasic.
    std::vector<int> rows;
    for (int i = 0; i < m_ && rows.size() < 3; ++i)
        if (std::find(h.begin(), h.end(), -1 - i) == h.end()) rows.push_back(i);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(ZLMpivotin(env_, lp_, rows.data(), static_cast<int>(rows.size())), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
    int moved = 0;
    for (int i : rows) {
        int row = 0;
        if (ZLMgetijrow(env_, lp_, i, -1, &row) == 0) ++moved;
    }
    EXPECT_GT(moved, 0);
    // A logical enters free, whichever way its ratio test lets it move, so
    // the basis may violate a bound: the feasibility flag says whether it does.
    int pinf = 0, pfeas = -1;
    ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
    ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, nullptr), 0);
    EXPECT_EQ(pfeas != 0, pinf == kNone);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, optima.at("afiro"), 1e-6);

    // Fix a basic structural column at its value and pivot it out.
    const std::vector<int> h2 = head();
    int col = -1;
    for (int k = 0; k < m_ && col < 0; ++k)
        if (h2[k] >= 0) col = h2[k];
    ASSERT_GE(col, 0);
    double v = 0.0;
    ASSERT_EQ(ZLMgetx(env_, lp_, &v, col, col), 0);
    const char both = 'B';
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &col, &both, &v), 0);
    ASSERT_EQ(ZLMpivotout(env_, lp_, &col, 1), 0);
    int row = 0;
    EXPECT_EQ(ZLMgetijrow(env_, lp_, -1, col, &row), ZLMERR_INDEX_NOT_BASIC);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, optima.at("afiro"), 1e-6);
}

// Ticks of a call, in the clock's own units.
template <class F>
long long ticks_of(ZLMENVptr env, F&& call) {
    double t0 = 0.0, t1 = 0.0;
    EXPECT_EQ(ZLMgetdettime(env, &t0), 0);
    call();
    EXPECT_EQ(ZLMgetdettime(env, &t1), 0);
    return std::llround((t1 - t0) * 1048576.0);
}

TEST_F(AdvBasis, PivotInAndOutChargeEachListedEntry) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    // The same call on the same basis with a row or column listed once and
    // three times: the repeats are validated, scanned for a logical or a
    // basis position and marked, and nothing else.
    std::vector<long long> in_ticks, out_ticks;
    for (int copies : {1, 3}) {
        ZLMfreeprob(env_, &lp_);
        int created = 0;
        lp_ = ZLMcreateprob(env_, &created, "t");
        ASSERT_TRUE(load("afiro"));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        const std::vector<int> h = head();
        int row = -1;
        for (int i = 0; i < m_ && row < 0; ++i)
            if (sense_[i] != 'E' && std::find(h.begin(), h.end(), -1 - i) == h.end()) row = i;
        ASSERT_GE(row, 0);
        const std::vector<int> rows(copies, row);
        in_ticks.push_back(ticks_of(env_, [&] { EXPECT_EQ(ZLMpivotin(env_, lp_, rows.data(), copies), 0); }));
        int got = 0;
        EXPECT_EQ(ZLMgetijrow(env_, lp_, row, -1, &got), 0);
        const std::vector<int> h2 = head();
        int col = -1;
        for (int k = 0; k < m_ && col < 0; ++k)
            if (h2[k] >= 0) col = h2[k];
        ASSERT_GE(col, 0);
        double v = 0.0;
        ASSERT_EQ(ZLMgetx(env_, lp_, &v, col, col), 0);
        const char both = 'B';
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &col, &both, &v), 0);
        const std::vector<int> cols(copies, col);
        out_ticks.push_back(ticks_of(env_, [&] { EXPECT_EQ(ZLMpivotout(env_, lp_, cols.data(), copies), 0); }));
        EXPECT_EQ(ZLMgetijrow(env_, lp_, -1, col, &got), ZLMERR_INDEX_NOT_BASIC);
    }
    // Pivoting in: 1 to validate, 2 to look for a unit column, 2 to mark.
    EXPECT_EQ(in_ticks[1] - in_ticks[0], 2 * 5);
    // Pivoting out: 3 to validate, 3 in the pass over the list.
    EXPECT_EQ(out_ticks[1] - out_ticks[0], 2 * 6);
}

TEST_F(AdvBasis, InternalPivotAndDualTestOnTheInstalledBasis) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    double epopt = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPOPT, &epopt), 0);
    double worst = 0.0;
    EXPECT_EQ(zelmo::spx_max_dual_infeas(env, lp, &worst), kNone);
    EXPECT_EQ(worst, -epopt);
    EXPECT_EQ(zelmo::spx_pivot_internal(env, lp, kNone, kNone, ZLM_AT_LOWER), zelmo::kAdvRejected);
    EXPECT_EQ(zelmo::spx_pivot_internal(env, lp, lp->solution->head[0], kNone, ZLM_AT_LOWER), zelmo::kAdvRejected);
    // Push a column with a positive reduced cost in by the primal ratio
    // test: the basis stays primal feasible and some reduced cost turns
    // wrong.
    std::vector<double> dj(n_);
    ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n_ - 1), 0);
    int j = -1;
    for (int c = 0; c < n_ && j < 0; ++c)
        if (lp->solution->vstat[c] == ZLM_AT_LOWER && dj[c] > 1e-3) j = c;
    ASSERT_GE(j, 0);
    ASSERT_EQ(zelmo::spx_pivot_internal(env, lp, j, kNone, ZLM_AT_LOWER), 0);
    EXPECT_EQ(lp->solution->vstat[j], ZLM_BASIC);
    const int at = zelmo::spx_max_dual_infeas(env, lp, &worst);
    ASSERT_NE(at, kNone);
    EXPECT_LT(worst, -epopt);
    // The closing step and the public test agree with the internal one.
    int enter = 0;
    ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &enter), 0);
    EXPECT_EQ(enter, at);
    int pinf = 0;
    ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
    EXPECT_EQ(pinf, kNone);
}

TEST_F(AdvBasis, WeightsOfGivenRows) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h = head();
    int basic = -1, pos = -1, nonbasic = -1;
    for (int k = 0; k < m_; ++k)
        if (h[k] >= 0 && basic < 0) {
            basic = h[k];
            pos = k;
        }
    for (int j = 0; j < n_ && nonbasic < 0; ++j)
        if (std::find(h.begin(), h.end(), j) == h.end() && ub_[j] - lb_[j] > 1e-10) nonbasic = j;
    ASSERT_GE(basic, 0);
    ASSERT_GE(nonbasic, 0);
    // Rows: the unit of a basic column, 2.5 times a nonbasic one, empty.
    const int beg[4] = {0, 1, 2, 2}, ind[2] = {basic, nonbasic};
    const double val[2] = {1.0, 2.5};
    double w2[3], w3[3];
    ASSERT_EQ(ZLMgetweight(env_, lp_, 3, beg, ind, val, w2, ZLM_DPRIIND_STEEP), 0);
    ASSERT_EQ(ZLMgetweight(env_, lp_, 3, beg, ind, val, w3, ZLM_DPRIIND_FULLSTEEP), 0);
    std::vector<double> y(m_), z(n_);
    ASSERT_EQ(ZLMbinvrow(env_, lp_, pos, y.data()), 0);
    ASSERT_EQ(ZLMbinvarow(env_, lp_, pos, z.data()), 0);
    double yy = 0.0, zz = 0.0;
    for (double e : y) yy += e * e;
    for (int j = 0; j < n_; ++j) {
        const bool moves = ub_[j] - lb_[j] >= 1e-10 && std::find(h.begin(), h.end(), j) == h.end();
        if (moves) zz += z[j] * z[j];
    }
    // The slacks' part of e_pos B^-1 N is y on the rows whose slack is
    // nonbasic (an equality row has no slack to move).
    for (int i = 0; i < m_; ++i)
        if (sense_[i] != 'E' && std::find(h.begin(), h.end(), -1 - i) == h.end()) zz += y[i] * y[i];
    EXPECT_NEAR(w2[0], 1.0 + yy, 1e-9 * (1.0 + yy));
    EXPECT_NEAR(w3[0], 2.0 + yy + zz, 1e-8 * (2.0 + yy + zz));
    EXPECT_DOUBLE_EQ(w2[1], 1.0);
    EXPECT_DOUBLE_EQ(w3[1], 2.0 + 6.25);
    EXPECT_DOUBLE_EQ(w2[2], 1.0);
    EXPECT_DOUBLE_EQ(w3[2], 2.0);
    // The full form's row-wise copy is not left behind, and the next run
    // builds its own.
    EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->rowwise, nullptr);
    double before = 0.0, after = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &before), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &after), 0);
    EXPECT_NEAR(after, before, 1e-7 * std::max(1.0, std::fabs(before)));
}

TEST_F(AdvBasis, BadArgumentsGiveTheirCodes) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::vector<double> x(std::max(m_, n_) + 1);
    int ix = 0;
    // Nothing solved, no basis: no factorization, no solution.
    EXPECT_EQ(ZLMftran(env_, lp_, x.data()), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(ZLMbinvcol(env_, lp_, 0, x.data()), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(ZLMgetbhead(env_, lp_, nullptr, x.data()), ZLMERR_NO_SOLN);
    EXPECT_EQ(ZLMpratio(env_, lp_, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(ZLMpivot(env_, lp_, 0, kNone, 0), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMgetray(env_, lp_, x.data()), ZLMERR_NO_SOLN);
    EXPECT_EQ(ZLMdualfarkas(env_, lp_, x.data(), nullptr), ZLMERR_NOT_DUAL_UNBOUNDED);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h = head();
    int basic = -1, nonbasic = -1;
    for (int j = 0; j < n_; ++j) {
        const bool in = std::find(h.begin(), h.end(), j) != h.end();
        if (in && basic < 0) basic = j;
        if (!in && nonbasic < 0) nonbasic = j;
    }
    const int m = m_, n = n_;
    const int dup[2] = {1, 1}, stat2[2] = {0, 0};
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"binvcol -1", ZLMbinvcol(env_, lp_, -1, x.data()), ZLMERR_INDEX_RANGE},
        {"binvrow m", ZLMbinvrow(env_, lp_, m, x.data()), ZLMERR_INDEX_RANGE},
        {"Sbinvcol m", ZLMSbinvcol(env_, lp_, m, x.data()), ZLMERR_INDEX_RANGE},
        {"binvarow -1", ZLMbinvarow(env_, lp_, -1, x.data()), ZLMERR_INDEX_RANGE},
        {"binvacol n", ZLMbinvacol(env_, lp_, n, x.data()), ZLMERR_INDEX_RANGE},
        {"binvacol -m-1", ZLMbinvacol(env_, lp_, -m - 1, x.data()), ZLMERR_INDEX_RANGE},
        {"getijrow both negative", ZLMgetijrow(env_, lp_, -1, -1, &ix), ZLMERR_INDEX_NOT_BASIC},
        {"getijrow both given", ZLMgetijrow(env_, lp_, 0, 0, &ix), ZLMERR_INDEX_RANGE},
        {"getijrow nonbasic", ZLMgetijrow(env_, lp_, -1, nonbasic, &ix), ZLMERR_INDEX_NOT_BASIC},
        {"getray optimal", ZLMgetray(env_, lp_, x.data()), ZLMERR_NOT_UNBOUNDED},
        {"getray NULL", ZLMgetray(env_, lp_, nullptr), ZLMERR_NULL_POINTER},
        {"dualfarkas optimal", ZLMdualfarkas(env_, lp_, x.data(), nullptr), ZLMERR_NOT_DUAL_UNBOUNDED},
        {"getweight priind 1", ZLMgetweight(env_, lp_, 1, dup, dup, x.data(), x.data(), 1), ZLMERR_PRIIND},
        {"getweight count -1", ZLMgetweight(env_, lp_, -1, nullptr, nullptr, nullptr, nullptr, 2), ZLMERR_BAD_ARGUMENT},
        {"getweight empty", ZLMgetweight(env_, lp_, 0, nullptr, nullptr, nullptr, nullptr, 1), 0},
        {"checkpfeas NULL", ZLMcheckpfeas(env_, lp_, nullptr), ZLMERR_NULL_POINTER},
        {"dratio count -1", ZLMdratio(env_, lp_, &ix, -1, x.data(), x.data(), nullptr, nullptr, nullptr, nullptr),
         ZLMERR_BAD_ARGUMENT},
        {"pratio NULL list", ZLMpratio(env_, lp_, nullptr, 1, x.data(), x.data(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr), ZLMERR_NULL_POINTER},
        {"mdleave nonbasic", ZLMmdleave(env_, lp_, &nonbasic, 1, x.data(), x.data()), ZLMERR_INDEX_NOT_BASIC},
        {"mdleave out of range", ZLMmdleave(env_, lp_, &n, 1, x.data(), x.data()), ZLMERR_COL_INDEX_RANGE},
        {"mdleave count -1", ZLMmdleave(env_, lp_, &basic, -1, x.data(), x.data()), ZLMERR_BAD_ARGUMENT},
        {"pivot both open", ZLMpivot(env_, lp_, kNone, kNone, 0), ZLMERR_BAD_PIVOT},
        {"pivot row -m-1", ZLMpivot(env_, lp_, -m - 1, kNone, 0), ZLMERR_BAD_PIVOT},
        {"pivot basic enters", ZLMpivot(env_, lp_, basic, kNone, 0), ZLMERR_BAD_PIVOT},
        {"pivot nonbasic leaves", ZLMpivot(env_, lp_, kNone, nonbasic, 0), ZLMERR_BAD_PIVOT},
        {"pivotin too many", ZLMpivotin(env_, lp_, dup, m + 1), ZLMERR_BAD_ARGUMENT},
        {"pivotin row m", ZLMpivotin(env_, lp_, &m, 1), ZLMERR_ROW_INDEX_RANGE},
        {"pivotout not fixed", ZLMpivotout(env_, lp_, &basic, 1), ZLMERR_NOT_FIXED},
        {"pivotout column n", ZLMpivotout(env_, lp_, &n, 1), ZLMERR_COL_INDEX_RANGE},
        {"partial base count -1", ZLMcopypartialbase(env_, lp_, -1, nullptr, nullptr, 0, nullptr, nullptr),
         ZLMERR_BAD_ARGUMENT},
        {"partial base NULL", ZLMcopypartialbase(env_, lp_, 0, nullptr, nullptr, 1, nullptr, nullptr),
         ZLMERR_NULL_POINTER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // A column moved to an infinite upper bound is refused; to its own
    // status nothing happens.
    int free_col = -1;
    for (int j = 0; j < n_ && free_col < 0; ++j)
        if (std::find(h.begin(), h.end(), j) == h.end() && ub_[j] >= ZLM_INFBOUND) free_col = j;
    if (free_col >= 0) {
        EXPECT_EQ(ZLMpivot(env_, lp_, free_col, free_col, ZLM_AT_UPPER), ZLMERR_BAD_PIVOT);
        EXPECT_EQ(ZLMpivot(env_, lp_, free_col, free_col, ZLM_AT_LOWER), 0);
    }
    // A pivot whose element is zero would make the basis singular: refused,
    // and the basis stays.
    std::vector<double> col(m_);
    ASSERT_EQ(ZLMbinvacol(env_, lp_, nonbasic, col.data()), 0);
    for (int k = 0; k < m_; ++k) {
        if (col[k] != 0.0 || h[k] < 0) continue;
        EXPECT_EQ(ZLMpivot(env_, lp_, nonbasic, h[k], ZLM_AT_LOWER), ZLMERR_SINGULAR);
        EXPECT_EQ(head(), h);
        break;
    }
    // With data checking a repeated column of a partial basis is refused.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    EXPECT_EQ(ZLMcopypartialbase(env_, lp_, 0, nullptr, nullptr, 2, dup, stat2), ZLMERR_DUP_ENTRY);
    // MIP problems have no basis operations.
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_MILP), 0);
    EXPECT_EQ(ZLMsetphase2(env_, lp_), ZLMERR_NOT_FOR_MIP);
    EXPECT_EQ(ZLMpivot(env_, lp_, 0, kNone, 0), ZLMERR_NOT_FOR_MIP);
}

}  // namespace

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(AdvBasis, PerturbedWritersAreReproducibleAndLeaveTheProblem) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::string dir = ::testing::TempDir();
    const std::string p1 = dir + "/adv_p1.sav", p2 = dir + "/adv_p2.sav", d1 = dir + "/adv_d1.sav";
    const double eps = 1e-3;
    ASSERT_EQ(ZLMpperwrite(env_, lp_, p1.c_str(), eps), 0);
    ASSERT_EQ(ZLMpperwrite(env_, lp_, p2.c_str(), eps), 0);
    EXPECT_EQ(slurp(p1), slurp(p2));
    ASSERT_EQ(ZLMdperwrite(env_, lp_, d1.c_str(), eps), 0);
    // The problem itself is as it was.
    const std::vector<double> rhs = rhs_, ub = ub_, obj = obj_;
    read_data();
    EXPECT_EQ(rhs, rhs_);
    EXPECT_EQ(ub, ub_);
    EXPECT_EQ(obj, obj_);
    // The primal file keeps the lower bounds and raises finite upper bounds
    // by at most 2 eps; the dual file moves each cost by at most a few eps
    // per row of its column.
    int st = 0;
    ZLMLPptr q = ZLMcreateprob(env_, &st, "q");
    ASSERT_EQ(ZLMreadcopyprob(env_, q, p1.c_str(), nullptr), 0);
    std::vector<double> lb2(n_), ub2(n_), rhs2(m_), obj2(n_);
    ZLMgetlb(env_, q, lb2.data(), 0, n_ - 1);
    ZLMgetub(env_, q, ub2.data(), 0, n_ - 1);
    ZLMgetrhs(env_, q, rhs2.data(), 0, m_ - 1);
    EXPECT_EQ(lb2, lb_);
    bool moved = false;
    for (int j = 0; j < n_; ++j) {
        if (ub_[j] >= ZLM_INFBOUND) continue;
        EXPECT_GE(ub2[j], ub_[j]);
        EXPECT_LE(ub2[j], ub_[j] + 2 * eps);
    }
    for (int i = 0; i < m_; ++i) moved = moved || rhs2[i] != rhs_[i];
    EXPECT_TRUE(moved);
    ASSERT_EQ(ZLMreadcopyprob(env_, q, d1.c_str(), nullptr), 0);
    ZLMgetobj(env_, q, obj2.data(), 0, n_ - 1);
    double change = 0.0;
    for (int j = 0; j < n_; ++j) change = std::max(change, std::fabs(obj2[j] - obj_[j]));
    EXPECT_GT(change, 0.0);
    EXPECT_LT(change, 20 * eps);
    ZLMfreeprob(env_, &q);
    EXPECT_EQ(ZLMEpperwritedev(env_, lp_, "x.sav", nullptr, eps), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMpperwrite(env_, lp_, nullptr, eps), ZLMERR_NO_FILENAME);
}

}  // namespace

namespace {

void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

TEST_F(AdvBasis, MessagesGradientsLeavingStepsAndPhaseTwo) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string out, warn, err;
    ZLMdisconnectchannel(env_, results);
    ZLMdisconnectchannel(env_, warning);
    ZLMdisconnectchannel(env_, error);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &warn, collect), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, error, &err, collect), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1), 0);
    const std::vector<int> h = head();

    // Empty lists and lists with nothing to do only warn.
    int idx = 0;
    double r1 = 0.0, r2 = 0.0;
    EXPECT_EQ(ZLMpivotin(env_, lp_, &idx, 0), 0);
    EXPECT_EQ(ZLMpivotout(env_, lp_, &idx, 0), 0);
    EXPECT_EQ(ZLMmdleave(env_, lp_, &idx, 0, &r1, &r2), 0);
    std::vector<int> basic_rows;
    for (int k = 0; k < m_; ++k)
        if (h[k] < 0) basic_rows.push_back(-1 - h[k]);
    ASSERT_FALSE(basic_rows.empty());
    EXPECT_EQ(ZLMpivotin(env_, lp_, basic_rows.data(), 1), 0);
    EXPECT_NE(warn.find("No rows to pivot in.\n"), std::string::npos) << warn;
    EXPECT_NE(warn.find("No variables to pivot out.\n"), std::string::npos) << warn;
    EXPECT_NE(warn.find("Variable list empty.\n"), std::string::npos) << warn;
    EXPECT_NE(warn.find("All indicated row variables are basic.\n"), std::string::npos) << warn;
    // A row out of range is printed with its index.
    const int bad = m_;
    EXPECT_EQ(ZLMpivotin(env_, lp_, &bad, 1), ZLMERR_ROW_INDEX_RANGE);
    EXPECT_NE(err.find(std::to_string(m_)), std::string::npos) << err;
    // One row pivoted in is counted in the singular (an inequality row: an
    // equality row's logical is fixed at 0 and may find no room).
    int row = -1;
    for (int i = 0; i < m_ && row < 0; ++i)
        if (sense_[i] != 'E' && std::find(basic_rows.begin(), basic_rows.end(), i) == basic_rows.end()) row = i;
    ASSERT_GE(row, 0);
    ASSERT_EQ(ZLMpivotin(env_, lp_, &row, 1), 0);
    EXPECT_NE(out.find("1 row pivoted in.\n"), std::string::npos) << out;
    EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOTIN);

    // getgrad is B^-1 A_j with the head of getbhead.
    std::vector<int> g(m_);
    std::vector<double> y(m_), x(m_);
    ASSERT_EQ(ZLMgetgrad(env_, lp_, 1, g.data(), y.data()), 0);
    ASSERT_EQ(ZLMbinvacol(env_, lp_, 1, x.data()), 0);
    EXPECT_EQ(g, head());
    EXPECT_EQ(y, x);
    ASSERT_EQ(ZLMgetgrad(env_, lp_, -1, nullptr, y.data()), 0);
    ASSERT_EQ(ZLMbinvcol(env_, lp_, 0, x.data()), 0);
    EXPECT_EQ(y, x);

    // mdleave's steps are dratio's for a basic structural column.
    const std::vector<int> h2 = head();
    int col = -1;
    for (int k = 0; k < m_ && col < 0; ++k)
        if (h2[k] >= 0) col = h2[k];
    ASSERT_GE(col, 0);
    ASSERT_EQ(ZLMmdleave(env_, lp_, &col, 1, &r1, &r2), 0);
    int c2 = col, de = 0, ue = 0, ds = 0, us = 0;
    double down = 0.0, up = 0.0;
    ASSERT_EQ(ZLMdratio(env_, lp_, &c2, 1, &down, &up, &de, &ue, &ds, &us), 0);
    EXPECT_DOUBLE_EQ(r1, down);
    EXPECT_DOUBLE_EQ(r2, up);

    // Phase two on the current basis: status 13, method pivot.
    ASSERT_EQ(ZLMsetphase2(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOT);
    double offset = 1.0;
    ASSERT_EQ(ZLMgetobjoffset(env_, lp_, &offset), 0);
    EXPECT_EQ(offset, 0.0);
}

}  // namespace
