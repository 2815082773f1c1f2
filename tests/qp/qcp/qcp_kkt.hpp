// The KKT conditions of a quadratically constrained problem as the caller
// wrote it, against the duals the library reports for it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/cone/cone_model.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

struct duals {
    std::vector<double> pi, dj;
    std::vector<std::vector<std::pair<int, double>>> dslack;
};

inline duals read_duals(ConeEnv& e, const cone_model& m) {
    duals d;
    d.pi.resize(m.rows.size());
    d.dj.resize(m.obj.size());
    if (!m.rows.empty()) {
        EXPECT_EQ(ZLMgetpi(e.env, e.lp, d.pi.data(), 0, static_cast<int>(m.rows.size()) - 1), 0);
    }
    EXPECT_EQ(ZLMgetdj(e.env, e.lp, d.dj.data(), 0, static_cast<int>(m.obj.size()) - 1), 0);
    for (std::size_t q = 0; q < m.qcs.size(); ++q) {
        std::vector<int> ind(m.obj.size());
        std::vector<double> val(m.obj.size());
        int nz = 0, surplus = 0;
        EXPECT_EQ(ZLMgetqconstrdslack(e.env, e.lp, static_cast<int>(q), &nz, ind.data(), val.data(),
                                      static_cast<int>(ind.size()), &surplus),
                  0);
        d.dslack.emplace_back();
        for (int k = 0; k < nz; ++k) d.dslack.back().emplace_back(ind[k], val[k]);
    }
    return d;
}

// The largest violation of the caller's KKT conditions at (x, duals):
// stationarity c + Q x - A' pi - sum of the dual slacks = dj, dj zero off
// the bounds and of the sign the objective sense asks at a bound, row
// duals and dual slacks zero where their constraint is slack, and each dual
// slack parallel to its constraint's gradient (unless parallel is false).
inline double kkt_residual(const cone_model& m, const std::vector<double>& x, const duals& d, bool parallel = true) {
    const double s = m.sense;
    std::vector<double> g(m.obj);
    for (std::size_t j = 0; j < m.qsep.size(); ++j) g[j] += m.qsep[j] * x[j];
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        for (const auto& e : m.rows[i]) g[e.first] -= d.pi[i] * e.second;
    for (const auto& v : d.dslack)
        for (const auto& e : v) g[e.first] -= e.second;
    double worst = 0.0;
    // Complementarity as products: a dual times the distance of its
    // constraint from being tight (capped at 1), so that a point accurate
    // to the square root of the gap is not judged by a threshold.
    for (std::size_t j = 0; j < g.size(); ++j) {
        worst = std::max(worst, std::fabs(g[j] - d.dj[j]));
        const double lo = m.lb[j] > -1e20 ? x[j] - m.lb[j] : 1.0;
        const double up = m.ub[j] < 1e20 ? m.ub[j] - x[j] : 1.0;
        worst = std::max(worst, std::fabs(d.dj[j]) * std::min(1.0, std::min(lo, up)));
        // The sign a bound asks: nonnegative at a lower bound for a
        // minimisation, the mirror for an upper bound or a maximisation.
        if (lo < up) worst = std::max(worst, -s * d.dj[j] * std::min(1.0, up));
        if (up < lo) worst = std::max(worst, s * d.dj[j] * std::min(1.0, lo));
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0.0;
        for (const auto& e : m.rows[i]) a += e.second * x[e.first];
        worst = std::max(worst, std::fabs(d.pi[i]) * std::min(1.0, std::fabs(a - m.rhs[i])));
    }
    for (std::size_t q = 0; q < m.qcs.size(); ++q) {
        const qc_row& c = m.qcs[q];
        std::vector<double> grad(m.obj.size(), 0.0), ds(m.obj.size(), 0.0);
        double act = 0.0;
        for (std::size_t k = 0; k < c.li.size(); ++k) {
            grad[c.li[k]] += c.lv[k];
            act += c.lv[k] * x[c.li[k]];
        }
        for (std::size_t k = 0; k < c.qv.size(); ++k) {
            grad[c.qr[k]] += c.qv[k] * x[c.qc[k]];
            grad[c.qc[k]] += c.qv[k] * x[c.qr[k]];
            act += c.qv[k] * x[c.qr[k]] * x[c.qc[k]];
        }
        for (const auto& e : d.dslack[q]) ds[e.first] += e.second;
        double gg = 0.0, gd = 0.0, dd = 0.0;
        for (std::size_t j = 0; j < grad.size(); ++j) {
            gg += grad[j] * grad[j];
            gd += grad[j] * ds[j];
            dd += ds[j] * ds[j];
        }
        worst = std::max(worst, std::sqrt(dd) * std::min(1.0, std::fabs(act - c.rhs) / (1.0 + std::fabs(c.rhs))));
        // The direction is the gradient at the barrier's x, which a curved
        // constraint leaves about the square root of the gap away from the
        // optimum (the objective is exact to the gap, x to its root).
        for (std::size_t j = 0; parallel && gg > 0.0 && j < grad.size(); ++j)
            worst = std::max(worst, 1e-3 * std::fabs(ds[j] - gd / gg * grad[j]));
    }
    return worst;
}

}  // namespace zelmo::test
