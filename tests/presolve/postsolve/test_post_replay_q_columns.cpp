// Duals of QPs whose presolve removes columns with quadratic terms: a
// column fixed by its bounds folds its cross terms into its partners'
// costs, and a partner then fixed by a singleton row leaves with only its
// own diagonal. The row's dual is read from that partner's reduced cost,
// which must hold the diagonal term at the point. Every answer is checked
// on the model as given: stationarity c + Qx - A'pi - dj = 0, dual signs
// and complementarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct dense_qp {
    const char* what;
    int osense;
    int target;  // optimality target: 0 for a convex model, 2 for a first-order point
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> q, a;  // q n x n symmetric, a m x n
    std::string sense;
    std::vector<double> rhs;
};

// The worst violation of the first-order conditions in the minimising
// sense, relative to the gradient's size; "" when they hold to tol.
std::string first_order_fault(const dense_qp& m, const std::vector<double>& x, const std::vector<double>& pi,
                              const std::vector<double>& dj, double tol) {
    const int n = static_cast<int>(m.c.size()), rows = static_cast<int>(m.rhs.size());
    std::vector<double> g(n);
    double scale = 1;
    for (int j = 0; j < n; ++j) {
        g[j] = m.c[j];
        for (int k = 0; k < n; ++k) g[j] += m.q[j][k] * x[k];
        scale = std::max(scale, std::fabs(g[j]));
    }
    for (int j = 0; j < n; ++j) {
        double r = g[j] - dj[j];
        for (int i = 0; i < rows; ++i) r -= m.a[i][j] * pi[i];
        if (std::fabs(r) > tol * scale) return "stationarity of column " + std::to_string(j);
    }
    // A positive dual (minimising sense) leans on a lower side, a negative
    // one on an upper side; either times the side's slack is the gap.
    auto gap = [&](double y, double v, double lo, double hi) {
        if (y > tol * scale) return lo <= -1e20 ? 1e20 : y * std::max(0.0, v - lo);
        if (y < -tol * scale) return hi >= 1e20 ? 1e20 : -y * std::max(0.0, hi - v);
        return 0.0;
    };
    for (int j = 0; j < n; ++j)
        if (gap(m.osense * dj[j], x[j], m.lb[j], m.ub[j]) > tol * scale) return "complementarity of column " + std::to_string(j);
    for (int i = 0; i < rows; ++i) {
        double v = 0;
        for (int j = 0; j < n; ++j) v += m.a[i][j] * x[j];
        const double lo = m.sense[i] == 'L' ? -1e20 : m.rhs[i], hi = m.sense[i] == 'G' ? 1e20 : m.rhs[i];
        if (gap(m.osense * pi[i], v, lo, hi) > tol * scale) return "complementarity of row " + std::to_string(i);
    }
    return "";
}

TEST(PostReplayQColumns, SingletonRowDualsHoldTheFixedColumnsDiagonal) {
    const dense_qp cases[] = {
        // x1 fixed, then x1 + 2 x2 = 3 fixes x2 at 1: the row's dual is 2.
        {"convex, equality singleton", 1, 0, {1, 1}, {1, 0}, {1, 5}, {{2, 1}, {1, 2}}, {{1, 2}}, "E", {3}},
        // An indefinite objective over a box, x1 pushed to its bound and
        // the row then a singleton in x2.
        {"indefinite, inequality singleton",
         1,
         2,
         {2.125, -2.375},
         {-2.5, -1},
         {-2, 0},
         {{-0.2473692423850531, 0.65965131302680825}, {0.65965131302680825, -1.7590701680714886}},
         {{-1, -1.375}},
         "G",
         {3.584721636652381}},
        // Maximised, two columns fixed by their bounds and one by an
        // equality singleton.
        {"indefinite maximised, fixed columns",
         -1,
         2,
         {1, -2.25, -2, -2.375},
         {-1.875, 0.5, -0.625, -2.5},
         {-1.875, 2.875, -0.625, 1.125},
         {{-3.28125, 2.09375, 0, -1.9375},
          {2.09375, 7.142540797786694, 0, 1.3125},
          {0, 0, 0, 0},
          {-1.9375, 1.3125, 0, -3.625}},
         {{0, -0.625, 0, 0}, {-1.875, 0, 0, 0}, {0, 0.25, 0.375, 2.25}},
         "EGL",
         {-1.617536948693007, 2.070857526883982, -3.710775470042878}},
    };
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    for (const dense_qp& m : cases) {
        SCOPED_TRACE(m.what);
        const int n = static_cast<int>(m.c.size()), rows = static_cast<int>(m.rhs.size());
        std::vector<int> beg(n), cnt(n), ind, qbeg(n), qcnt(n), qind;
        std::vector<double> val, qval;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < rows; ++i)
                if (m.a[i][j] != 0) ind.push_back(i), val.push_back(m.a[i][j]);
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
            qbeg[j] = static_cast<int>(qind.size());
            for (int k = 0; k < n; ++k)
                if (m.q[k][j] != 0) qind.push_back(k), qval.push_back(m.q[k][j]);
            qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
        }
        ind.push_back(0), val.push_back(0), qind.push_back(0), qval.push_back(0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, m.target), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "qcols");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMcopylp(env, lp, n, rows, m.osense, m.c.data(), m.rhs.data(), m.sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), m.lb.data(), m.ub.data(), nullptr),
                  0);
        ASSERT_EQ(ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        ASSERT_EQ(ZLMqpopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_FIRSTORDER) << stat;
        std::vector<double> x(n), pi(rows), dj(n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, rows - 1), 0);
        ASSERT_EQ(ZLMgetdj(env, lp, dj.data(), 0, n - 1), 0);
        EXPECT_EQ(first_order_fault(m, x, pi, dj, 1e-6), "");
        ZLMfreeprob(env, &lp);
    }
    ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, 0);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo
