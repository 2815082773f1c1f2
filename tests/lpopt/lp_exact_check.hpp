// Exact feasibility of a small LP's rows and bounds, in rational arithmetic,
// for the drops that double precision cannot settle: an ill-conditioned
// sub-LP whose best floating-point points miss their rows by more than the
// checks allow, while no floating-point certificate proves it infeasible.
// Every double of the data is a rational exactly, so the verdict is the
// data's own, and each verdict is checked on its own witness: a point that
// meets every row and bound exactly, or phase-one multipliers w with
// w'A <= 0 and w'b > 0 over the standard form.
#pragma once

#include <gmpxx.h>

#include <cmath>
#include <vector>

#include "lpopt/lp_model_check.hpp"

namespace lptest {

enum class exact_verdict { feasible, infeasible, undecided };

namespace exact_detail {

inline bool finite(double v) { return std::fabs(v) < ZLM_INFBOUND; }

// x_j = off_j + sign_a * z_a (+ sign_b * z_b for a free column).
struct column_map {
    mpq_class off;
    int za = -1, zb = -1;
    int sa = 1, sb = -1;
};

}  // namespace exact_detail

// Phase one of the textbook simplex with an artificial per row and Bland's
// rule (so it ends), over A z = b, z >= 0 built from d. max_pivots bounds
// the work; past it the answer is undecided.
inline exact_verdict exact_feasibility(const lp_model_data& d, int max_pivots = 20000) {
    using exact_detail::finite;
    std::vector<exact_detail::column_map> cmap(d.n);
    int nz = 0;
    std::vector<std::vector<std::pair<int, mpq_class>>> rows;  // standard-form rows
    std::vector<mpq_class> b;
    for (int j = 0; j < d.n; ++j) {
        auto& c = cmap[j];
        if (finite(d.lb[j])) {
            c.off = d.lb[j];
            c.za = nz++;
            if (finite(d.ub[j])) {
                // z_a + slack = ub - lb
                rows.push_back({{c.za, mpq_class(1)}, {nz++, mpq_class(1)}});
                b.push_back(mpq_class(d.ub[j]) - mpq_class(d.lb[j]));
            }
        } else if (finite(d.ub[j])) {
            c.off = d.ub[j];
            c.za = nz++;
            c.sa = -1;
        } else {
            c.off = 0;
            c.za = nz++;
            c.zb = nz++;
        }
    }
    std::vector<std::vector<std::pair<int, mpq_class>>> arow(d.m);
    std::vector<mpq_class> aoff(d.m, mpq_class(0));
    for (int j = 0; j < d.n; ++j)
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) {
            const mpq_class a(d.val[k]);
            const auto& c = cmap[j];
            aoff[d.ind[k]] += a * c.off;
            arow[d.ind[k]].push_back({c.za, a * c.sa});
            if (c.zb >= 0) arow[d.ind[k]].push_back({c.zb, a * c.sb});
        }
    for (int i = 0; i < d.m; ++i) {
        const bool lo = finite(d.rlo[i]), hi = finite(d.rhi[i]);
        if (lo && hi && d.rlo[i] == d.rhi[i]) {
            rows.push_back(arow[i]);
            b.push_back(mpq_class(d.rhi[i]) - aoff[i]);
            continue;
        }
        if (hi) {  // act + s = rhi
            rows.push_back(arow[i]);
            rows.back().push_back({nz++, mpq_class(1)});
            b.push_back(mpq_class(d.rhi[i]) - aoff[i]);
        }
        if (lo) {  // act - s = rlo
            rows.push_back(arow[i]);
            rows.back().push_back({nz++, mpq_class(-1)});
            b.push_back(mpq_class(d.rlo[i]) - aoff[i]);
        }
    }
    const int r = static_cast<int>(rows.size());
    // Dense A (kept for the witness checks) with rows signed so b >= 0.
    std::vector<std::vector<mpq_class>> a(r, std::vector<mpq_class>(nz, mpq_class(0)));
    for (int i = 0; i < r; ++i) {
        for (const auto& [col, v] : rows[i]) a[i][col] += v;
        if (sgn(b[i]) < 0) {
            b[i] = -b[i];
            for (auto& v : a[i]) v = -v;
        }
    }
    if (r == 0) return exact_verdict::feasible;
    // Tableau [A | I | b]; the artificial of row i is column nz + i.
    const int w = nz + r;
    std::vector<std::vector<mpq_class>> t(r, std::vector<mpq_class>(w + 1, mpq_class(0)));
    std::vector<int> basic(r);
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < nz; ++j) t[i][j] = a[i][j];
        t[i][nz + i] = 1;
        t[i][w] = b[i];
        basic[i] = nz + i;
    }
    // Reduced costs of the phase-one objective (sum of artificials).
    std::vector<mpq_class> dj(w + 1, mpq_class(0));
    auto price = [&] {
        for (int j = 0; j <= w; ++j) {
            mpq_class s = (j >= nz && j < w) ? mpq_class(1) : mpq_class(0);
            for (int i = 0; i < r; ++i)
                if (basic[i] >= nz) s -= t[i][j];
            dj[j] = s;
        }
    };
    price();
    for (int it = 0;; ++it) {
        if (it >= max_pivots) return exact_verdict::undecided;
        int e = -1;
        for (int j = 0; j < w && e < 0; ++j)
            if (sgn(dj[j]) < 0) e = j;
        if (e < 0) break;
        int lv = -1;
        mpq_class best;
        for (int i = 0; i < r; ++i) {
            if (sgn(t[i][e]) <= 0) continue;
            const mpq_class q = t[i][w] / t[i][e];
            if (lv < 0 || q < best || (q == best && basic[i] < basic[lv])) {
                lv = i;
                best = q;
            }
        }
        if (lv < 0) return exact_verdict::undecided;  // phase one is bounded below by 0
        const mpq_class piv = t[lv][e];
        for (auto& v : t[lv]) v /= piv;
        for (int i = 0; i < r; ++i) {
            if (i == lv || sgn(t[i][e]) == 0) continue;
            const mpq_class f = t[i][e];
            for (int j = 0; j <= w; ++j)
                if (sgn(t[lv][j]) != 0) t[i][j] -= f * t[lv][j];
        }
        if (sgn(dj[e]) != 0) {
            const mpq_class f = dj[e];
            for (int j = 0; j <= w; ++j)
                if (sgn(t[lv][j]) != 0) dj[j] -= f * t[lv][j];
        }
        basic[lv] = e;
    }
    mpq_class infeas = 0;
    for (int i = 0; i < r; ++i)
        if (basic[i] >= nz) infeas += t[i][w];
    if (sgn(infeas) == 0) {
        // The point, checked against the rows and bounds of d exactly.
        std::vector<mpq_class> z(nz, mpq_class(0));
        for (int i = 0; i < r; ++i)
            if (basic[i] < nz) z[basic[i]] = t[i][w];
        std::vector<mpq_class> x(d.n);
        for (int j = 0; j < d.n; ++j) {
            const auto& c = cmap[j];
            x[j] = c.off + c.sa * z[c.za];
            if (c.zb >= 0) x[j] += c.sb * z[c.zb];
            if (finite(d.lb[j]) && x[j] < mpq_class(d.lb[j])) return exact_verdict::undecided;
            if (finite(d.ub[j]) && x[j] > mpq_class(d.ub[j])) return exact_verdict::undecided;
        }
        std::vector<mpq_class> act(d.m, mpq_class(0));
        for (int j = 0; j < d.n; ++j)
            for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) act[d.ind[k]] += mpq_class(d.val[k]) * x[j];
        for (int i = 0; i < d.m; ++i) {
            if (finite(d.rlo[i]) && act[i] < mpq_class(d.rlo[i])) return exact_verdict::undecided;
            if (finite(d.rhi[i]) && act[i] > mpq_class(d.rhi[i])) return exact_verdict::undecided;
        }
        return exact_verdict::feasible;
    }
    // w_i = 1 - (reduced cost of artificial i): the phase-one duals.
    std::vector<mpq_class> y(r);
    for (int i = 0; i < r; ++i) y[i] = mpq_class(1) - dj[nz + i];
    mpq_class yb = 0;
    for (int i = 0; i < r; ++i) yb += y[i] * b[i];
    if (sgn(yb) <= 0) return exact_verdict::undecided;
    for (int j = 0; j < nz; ++j) {
        mpq_class s = 0;
        for (int i = 0; i < r; ++i)
            if (sgn(a[i][j]) != 0) s += y[i] * a[i][j];
        if (sgn(s) > 0) return exact_verdict::undecided;
    }
    return exact_verdict::infeasible;
}

}  // namespace lptest
