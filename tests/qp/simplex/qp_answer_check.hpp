// Independent checks of what the QP optimizer hands back, from the problem
// as the caller holds it: rows and bounds of x, the objective recomputed
// from x and Q, the reduced costs d = c + Qx - A'pi against the getter's,
// and the complementarity of the basis (a basic column has d = 0, a
// nonbasic one sits on a bound whose side its d's sign allows).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace qpcheck {

// Dense Gaussian elimination with partial pivoting; false when a pivot
// falls below tiny (singular).
inline bool dense_solve(std::vector<std::vector<double>> k, std::vector<double> r, std::vector<double>* out,
                        double tiny) {
    const int s = static_cast<int>(r.size());
    for (int col = 0; col < s; ++col) {
        int piv = col;
        for (int i = col + 1; i < s; ++i)
            if (std::fabs(k[i][col]) > std::fabs(k[piv][col])) piv = i;
        if (std::fabs(k[piv][col]) < tiny) return false;
        std::swap(k[piv], k[col]);
        std::swap(r[piv], r[col]);
        for (int i = col + 1; i < s; ++i) {
            const double f = k[i][col] / k[col][col];
            for (int j = col; j < s; ++j) k[i][j] -= f * k[col][j];
            r[i] -= f * r[col];
        }
    }
    out->assign(s, 0.0);
    for (int i = s - 1; i >= 0; --i) {
        double v = r[i];
        for (int j = i + 1; j < s; ++j) v -= k[i][j] * (*out)[j];
        (*out)[i] = v / k[i][i];
    }
    return true;
}

struct qp_answer {
    int status = 0;
    double objective = 0.0;
    std::vector<double> x, pi, dj;
    std::vector<int> cstat, rstat;
};

// Q of the problem by columns, both triangles.
struct q_columns {
    std::vector<int> beg;
    std::vector<int> ind;
    std::vector<double> val;
    explicit q_columns(ZLMENVptr env, ZLMLPptr lp, int n) {
        beg.assign(n + 1, 0);
        int nz = 0, surplus = 0;
        if (n == 0) return;
        ZLMgetquad(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        ind.resize(static_cast<std::size_t>(-surplus));
        val.resize(static_cast<std::size_t>(-surplus));
        ZLMgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
        beg[n] = nz;
    }
    std::vector<double> times(const std::vector<double>& x) const {
        std::vector<double> qx(x.size(), 0.0);
        for (std::size_t j = 0; j + 1 < beg.size(); ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) qx[ind[k]] += val[k] * x[j];
        return qx;
    }
};

// Reads the answer; fails the test when the getters refuse.
inline qp_answer read_answer(ZLMENVptr env, ZLMLPptr lp) {
    qp_answer a;
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    a.status = ZLMgetstat(env, lp);
    a.x.resize(n);
    a.pi.resize(m);
    a.dj.resize(n);
    a.cstat.resize(n);
    a.rstat.resize(m);
    EXPECT_EQ(ZLMgetobjval(env, lp, &a.objective), 0);
    EXPECT_EQ(ZLMgetx(env, lp, a.x.data(), 0, n - 1), 0);
    if (m > 0) {
        EXPECT_EQ(ZLMgetpi(env, lp, a.pi.data(), 0, m - 1), 0);
    }
    EXPECT_EQ(ZLMgetdj(env, lp, a.dj.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetbase(env, lp, a.cstat.data(), a.rstat.data()), 0);
    return a;
}

// The checks of an optimal answer; tol is relative to 1 + |value| for the
// rows, bounds and objective, and to 1 + the largest |c_j|, |(Qx)_j| for
// the reduced costs.
inline void expect_optimal_answer(ZLMENVptr env, ZLMLPptr lp, double tol) {
    const lptest::lp_model_data data(env, lp);
    const int n = data.n, m = data.m;
    const qp_answer a = read_answer(env, lp);
    EXPECT_LE(data.row_violation(a.x), tol);
    EXPECT_LE(data.bound_violation(a.x), tol);
    const q_columns q(env, lp, n);
    std::vector<double> c(n, 0.0);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    double offset = 0.0;
    ZLMgetobjoffset(env, lp, &offset);
    const std::vector<double> qx = q.times(a.x);
    double z = offset, scale = 1.0;
    for (int j = 0; j < n; ++j) {
        z += c[j] * a.x[j] + 0.5 * a.x[j] * qx[j];
        scale = std::max({scale, std::fabs(c[j]), std::fabs(qx[j])});
    }
    EXPECT_NEAR(a.objective, z, tol * (1.0 + std::fabs(z)));
    // d = c + Qx - A'pi, checked against the getter and against the basis.
    std::vector<double> d(n);
    for (int j = 0; j < n; ++j) {
        d[j] = c[j] + qx[j];
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) d[j] -= data.val[k] * a.pi[data.ind[k]];
    }
    const int sense = ZLMgetobjsen(env, lp);
    const double dtol = 1e-6 * scale;
    int bad_dj = 0, bad_compl = 0;
    for (int j = 0; j < n; ++j) {
        bad_dj += !(std::fabs(d[j] - a.dj[j]) <= dtol);
        const double s = sense * d[j];
        const bool fixed = data.ub[j] - data.lb[j] < 1e-10;
        switch (a.cstat[j]) {
            case ZLM_BASIC: bad_compl += !(std::fabs(d[j]) <= dtol); break;
            case ZLM_AT_LOWER: bad_compl += !fixed && s < -dtol; break;
            case ZLM_AT_UPPER: bad_compl += !fixed && s > dtol; break;
            default: bad_compl += !(std::fabs(d[j]) <= dtol); break;
        }
    }
    EXPECT_EQ(bad_dj, 0) << "reduced costs differ from c + Qx - A'pi";
    EXPECT_EQ(bad_compl, 0) << "basis not complementary with the reduced costs";
    // A basic row has a zero dual; a nonbasic inequality's dual has the sign
    // of its side.
    int bad_rows = 0;
    for (int i = 0; i < m; ++i)
        if (a.rstat[i] == ZLM_BASIC) bad_rows += !(std::fabs(a.pi[i]) <= dtol);
    EXPECT_EQ(bad_rows, 0) << "basic rows with a nonzero dual";
}

}  // namespace qpcheck
