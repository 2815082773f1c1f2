// Quality of quadratic problems: QP simplex solutions measured on scaled
// and unscaled data, with the scaled measures read from the KKT form
// problem; quadratic-constraint slacks, violations and residuals at a given
// x; and indicator violations at a given x.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace {

struct qp_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit qp_env(bool unscaled) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        if (unscaled) ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        lp = ZLMcreateprob(env, &st, "q");
    }
    ~qp_env() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* e() const { return reinterpret_cast<zelmo::zlmenv*>(env); }
    zelmo::zlmlp* p() const { return reinterpret_cast<zelmo::zlmlp*>(lp); }
};

// min 1/2 (4 x0^2 + 2 x0 x1 + 2 x1^2) - 40 x0 - 300 x1 over
// 100 x0 + x1 <= 500, x0 + 50 x1 >= 10, x0 - x1 in [-30, 70], 0 <= x <= 100:
// badly scaled rows so that scaling matters.
void convex_qp(qp_env& q) {
    const double obj[] = {-40, -300}, lb[] = {0, 0}, ub[] = {100, 100};
    ASSERT_EQ(ZLMnewcols(q.env, q.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {500, 10, -30};
    const int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {100, 1, 1, 50, 1, -1};
    ASSERT_EQ(ZLMaddrows(q.env, q.lp, 0, 3, 6, rhs, "LGR", beg, ind, val, nullptr, nullptr), 0);
    const int row[] = {2};
    const double rng[] = {100};
    ASSERT_EQ(ZLMchgrngval(q.env, q.lp, 1, row, rng), 0);
    const int qbeg[] = {0, 2}, qcnt[] = {2, 2}, qind[] = {0, 1, 0, 1};
    const double qval[] = {4, 1, 1, 2};
    ASSERT_EQ(ZLMcopyquad(q.env, q.lp, qbeg, qcnt, qind, qval), 0);
    // The KKT-form measures belong to the QP simplex, so ask for it.
    ASSERT_EQ(ZLMsetintparam(q.env, ZLM_PARAM_QPMETHOD, 1), 0);
    const int rc = ZLMqpopt(q.env, q.lp);
    if (rc == ZLMERR_UNSUPPORTED_OPERATION) return;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(ZLMgetstat(q.env, q.lp), ZLM_STAT_OPTIMAL);
}

// Whether the QP optimizer left a solution to measure.
bool solved(const qp_env& q) { return zelmo::lp_has_any_solution(q.p()) != 0; }

constexpr int kUnscaledCodes[] = {ZLM_MAX_PRIMAL_INFEAS, ZLM_SUM_PRIMAL_INFEAS, ZLM_MAX_X,     ZLM_SUM_X,
                                  ZLM_MAX_SLACK,         ZLM_MAX_PI,            ZLM_MAX_RED_COST, ZLM_MAX_DUAL_INFEAS,
                                  ZLM_MAX_DUAL_RESIDUAL, ZLM_MAX_PRIMAL_RESIDUAL};

TEST(QualityQp, ScaledAndUnscaledQpSolutionsMeasureAlike) {
    qp_env scaled(false), plain(true);
    convex_qp(scaled);
    convex_qp(plain);
    ASSERT_TRUE(solved(scaled) && solved(plain));
    for (int code : kUnscaledCodes) {
        SCOPED_TRACE(code);
        double a = 0, b = 0;
        ASSERT_EQ(ZLMgetdblquality(scaled.env, scaled.lp, &a, code), 0);
        ASSERT_EQ(ZLMgetdblquality(plain.env, plain.lp, &b, code), 0);
        EXPECT_NEAR(a, b, 1e-7 * (1 + std::fabs(b)));
    }
    // The optimum is primal and dual feasible within the tolerances.
    double v = 0;
    ASSERT_EQ(ZLMgetdblquality(plain.env, plain.lp, &v, ZLM_MAX_PRIMAL_INFEAS), 0);
    EXPECT_LE(v, 1e-6);
    ASSERT_EQ(ZLMgetdblquality(plain.env, plain.lp, &v, ZLM_MAX_DUAL_RESIDUAL), 0);
    EXPECT_LE(v, 1e-6);
    // c + Qx - A'pi - dj from the caller's side.
    const int n = 2, m = 3;
    std::vector<double> x(n), pi(m), dj(n), fresh(n);
    ASSERT_EQ(ZLMgetx(plain.env, plain.lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetpi(plain.env, plain.lp, pi.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMgetdj(plain.env, plain.lp, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMqpdjfrompi(plain.env, plain.lp, pi.data(), x.data(), fresh.data()), 0);
    double worst = 0;
    for (int j = 0; j < n; ++j) worst = std::max(worst, std::fabs(fresh[j] - dj[j]));
    EXPECT_NEAR(v, worst, 1e-9);
}

// With a scaled KKT form the scaled measures are those of its own solution:
// the scaled x of column j is s(j) x(j) of KKT column j.
TEST(QualityQp, ScaledMeasuresComeFromTheKktForm) {
    qp_env q(false);
    convex_qp(q);
    ASSERT_TRUE(solved(q));
    zelmo::zlmlp* kkt = zelmo::qual_kkt_form(q.p(), nullptr);
    if (kkt == nullptr) GTEST_SKIP() << "the QP simplex left no scaled KKT form";
    const int n = 2, m = 3;
    std::vector<double> kx(kkt->data->ncols);
    ASSERT_EQ(ZLMgetx(q.env, reinterpret_cast<ZLMLPptr>(kkt), kx.data(), 0, kkt->data->ncols - 1), 0);
    const double* s = kkt->data->colscale;
    double max_x = 0, max_slack = 0;
    int at_x = -1, at_slack = -1;
    for (int j = 0; j < n; ++j)
        if (std::fabs(s[j] * kx[j]) > max_x) max_x = std::fabs(s[j] * kx[j]), at_x = j;
    for (int i = 0; i < m; ++i)
        if (std::fabs(s[n + i] * kx[n + i]) > max_slack) max_slack = std::fabs(s[n + i] * kx[n + i]), at_slack = i;
    double v = 0;
    int k = 0;
    ASSERT_EQ(ZLMgetdblquality(q.env, q.lp, &v, ZLM_MAX_SCALED_X), 0);
    EXPECT_DOUBLE_EQ(v, max_x);
    ASSERT_EQ(ZLMgetintquality(q.env, q.lp, &k, ZLM_MAX_SCALED_X), 0);
    EXPECT_EQ(k, at_x);
    ASSERT_EQ(ZLMgetdblquality(q.env, q.lp, &v, ZLM_MAX_SCALED_SLACK), 0);
    EXPECT_DOUBLE_EQ(v, max_slack);
    ASSERT_EQ(ZLMgetintquality(q.env, q.lp, &k, ZLM_MAX_SCALED_SLACK), 0);
    EXPECT_EQ(k, at_slack >= 0 ? -at_slack - 1 : -1);
    // The scaled dual residual's index is a column below n or a row.
    ASSERT_EQ(ZLMgetintquality(q.env, q.lp, &k, ZLM_MAX_SCALED_DUAL_RESIDUAL), 0);
    EXPECT_LT(k, n);
    EXPECT_GE(k, -m - 1);
}

// x0^2 + x1^2 <= 4 and x0 - x1^2 >= 1, measured at given points by the
// family routines (the getters also want a stored solution, which needs
// the optimizer of quadratic constraints).
TEST(QualityQp, QuadraticConstraintFamiliesAtAGivenPoint) {
    qp_env q(true);
    const double obj[] = {-1, -1}, lb[] = {-10, -10}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(q.env, q.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const int qr0[] = {0, 1}, qc0[] = {0, 1};
    const double qv0[] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(q.env, q.lp, 0, 2, 4, 'L', nullptr, nullptr, qr0, qc0, qv0, nullptr), 0);
    const int li1[] = {0}, qr1[] = {1}, qc1[] = {1};
    const double lv1[] = {1}, qv1[] = {-1};
    ASSERT_EQ(ZLMaddqconstr(q.env, q.lp, 1, 1, 1, 'G', li1, lv1, qr1, qc1, qv1, nullptr), 0);
    struct qc_case {
        double x0, x1;
    };
    const qc_case cases[] = {{1, 1}, {3, 0}, {0, 2}, {2, 1}, {1.5, 0}};
    for (const qc_case& c : cases) {
        SCOPED_TRACE(c.x0 * 10 + c.x1);
        const double x[] = {c.x0, c.x1};
        // Slacks rhs - activity, and the violations they show.
        const double s0 = 4 - (c.x0 * c.x0 + c.x1 * c.x1), s1 = 1 - (c.x0 - c.x1 * c.x1);
        const double v0 = std::max(0.0, -s0), v1 = std::max(0.0, s1);
        zelmo::qual_stat mag, viol;
        ASSERT_EQ(zelmo::qual_qc_slack_measures(q.e(), q.p(), x, &mag, &viol), 0);
        EXPECT_DOUBLE_EQ(mag.max, std::max(std::fabs(s0), std::fabs(s1)));
        EXPECT_DOUBLE_EQ(mag.sum, std::fabs(s0) + std::fabs(s1));
        EXPECT_EQ(mag.index, std::fabs(s1) > std::fabs(s0) ? 1 : 0);
        EXPECT_DOUBLE_EQ(viol.max, std::max(v0, v1));
        EXPECT_DOUBLE_EQ(viol.sum, v0 + v1);
        EXPECT_EQ(viol.index, v0 == 0 && v1 == 0 ? -1 : (v1 > v0 ? 1 : 0));
    }
    // The getters want a stored solution; the dual measures refuse
    // quadratic constraints.
    const double x[] = {1, 1};
    double v = 0;
    if (!zelmo::lp_has_any_solution(q.p())) {
        EXPECT_EQ(zelmo::qual_get_dbl_quality(q.e(), q.p(), &v, ZLM_MAX_QCSLACK, x), ZLMERR_NO_SOLN);
    }
}

// Indicator z = 1 -> x0 + x1 <= 2, and its complemented twin z = 0 ->
// x0 >= 3, measured at given points of the MIP (no incumbent needed).
TEST(QualityIndicators, ViolationsAtAGivenPoint) {
    qp_env q(true);
    const double obj[] = {1, 1, 0}, lb[] = {0, 0, 0}, ub[] = {10, 10, 1};
    ASSERT_EQ(ZLMnewcols(q.env, q.lp, 3, obj, lb, ub, "CCB", nullptr), 0);
    const int i0[] = {0, 1}, i1[] = {0};
    const double v0[] = {1, 1}, v1[] = {1};
    ASSERT_EQ(ZLMaddindconstr(q.env, q.lp, 2, 0, 2, 2.0, 'L', i0, v0, nullptr), 0);
    ASSERT_EQ(ZLMaddindconstr(q.env, q.lp, 2, 1, 1, 3.0, 'G', i1, v1, nullptr), 0);
    struct ind_case {
        double x0, x1, z;
        double max, sum;
        int index;
    };
    const ind_case cases[] = {
        {1, 1, 1, 0, 0, -1},  // active and satisfied; the twin is off
        {2, 3, 1, 3, 3, 0},   // first violated by 3
        {1, 5, 0, 2, 2, 1},   // first off; twin on and short by 2
        {4, 5, 0, 0, 0, -1},  // twin satisfied
    };
    for (const ind_case& c : cases) {
        SCOPED_TRACE(c.x0 * 100 + c.x1 * 10 + c.z);
        const double x[] = {c.x0, c.x1, c.z};
        double v = 0;
        int k = 0;
        ASSERT_EQ(zelmo::qual_get_dbl_quality(q.e(), q.p(), &v, ZLM_MAX_INDSLACK_INFEAS, x), 0);
        EXPECT_DOUBLE_EQ(v, c.max);
        ASSERT_EQ(zelmo::qual_get_dbl_quality(q.e(), q.p(), &v, ZLM_SUM_INDSLACK_INFEAS, x), 0);
        EXPECT_DOUBLE_EQ(v, c.sum);
        ASSERT_EQ(zelmo::qual_get_int_quality(q.e(), q.p(), &k, ZLM_MAX_INDSLACK_INFEAS, x), 0);
        EXPECT_EQ(k, c.index);
    }
}

}  // namespace

// The scaled dual measures of a QP simplex solution read the KKT form's
// dual columns: magnitudes s(c) x(c), and sign violations judged by the
// status of the paired column only where the simplex work record leaves
// that column unmarked; without the record nothing is judged.
TEST(QualityQp, ScaledDualMeasuresFollowTheColumnMarkers) {
    qp_env q(false);
    convex_qp(q);
    ASSERT_TRUE(solved(q));
    zelmo::zlmlp* kkt = zelmo::qual_kkt_form(q.p(), nullptr);
    if (kkt == nullptr) GTEST_SKIP() << "the QP simplex left no scaled KKT form";
    const int n = 2, m = 3;
    auto scaled = [&](int code) {
        double v = -1;
        EXPECT_EQ(ZLMgetdblquality(q.env, q.lp, &v, code), 0) << code;
        return v;
    };
    zelmo::spx_work* w = kkt->spx_work;
    if (!zelmo::lp_simplex_record_flag(kkt) || w->col_work == nullptr) {
        EXPECT_EQ(scaled(ZLM_MAX_SCALED_PI), 0.0);
        EXPECT_EQ(scaled(ZLM_MAX_SCALED_DUAL_INFEAS), 0.0);
        return;
    }
    std::vector<double> kx(kkt->data->ncols);
    ASSERT_EQ(ZLMgetx(q.env, reinterpret_cast<ZLMLPptr>(kkt), kx.data(), 0, kkt->data->ncols - 1), 0);
    const double* s = kkt->data->colscale;
    double max_pi = 0;
    for (int c = 2 * n + 2 * m; c < 2 * n + 3 * m; ++c) max_pi = std::max(max_pi, std::fabs(s[c] * kx[c]));
    EXPECT_EQ(scaled(ZLM_MAX_SCALED_PI), max_pi);
    // Every position marked: the magnitudes stay, no sign is judged.
    std::vector<std::int32_t> saved(w->col_work, w->col_work + kkt->data->ncols);
    for (int p = 0; p < kkt->data->ncols; ++p) w->col_work[p] = 2;
    EXPECT_EQ(scaled(ZLM_MAX_SCALED_PI), max_pi);
    EXPECT_EQ(scaled(ZLM_MAX_SCALED_DUAL_INFEAS), 0.0);
    EXPECT_EQ(scaled(ZLM_SUM_SCALED_DUAL_INFEAS), 0.0);
    std::copy(saved.begin(), saved.end(), w->col_work);
    // The record not valid: nothing at all.
    const std::int32_t ready = w->start_ready;
    w->start_ready = 0;
    EXPECT_EQ(scaled(ZLM_MAX_SCALED_PI), 0.0);
    EXPECT_EQ(scaled(ZLM_SUM_SCALED_DUAL_INFEAS), 0.0);
    w->start_ready = ready;
}
