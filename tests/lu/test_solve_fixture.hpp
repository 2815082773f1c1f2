// A factor record written by hand: random sparse L (with empty leading
// columns), reciprocal pivots, random sparse unit upper U in a U order that
// differs from the L order, leading empty U columns and a few row etas. The
// reference is the same chain of operators applied densely in long double,
// with no drop and no sparsity, so every path of the kernels is checked
// against one plain definition.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "lu/lu_solve.hpp"

namespace zelmo::test {

struct HandShape {
    int m;
    double l_density;  // chance of each L entry below the diagonal
    double u_density;  // chance of each U entry above the diagonal
    int tri1;          // leading L positions with an empty column
    int uskip;         // leading U positions with an empty column
    int etas;          // row etas appended after the factors
    int dense_mode;
    unsigned seed;
};

template <class V, class P>
struct HandFactor {
    using LD = long double;
    int m = 0;
    LuFactor<V, P> f{};
    std::vector<V> inv_pivot, l_val, lrow_val, ucol_val, urow_val, eta_value;
    std::vector<V> w1, w2, w3, w4, w5, w6, unit_val, spike_val;
    std::vector<P> l_start, l_end, lrow_start, lrow_end, ucol_start, ucol_end, urow_start, urow_end,
        eta_start;
    std::vector<std::int32_t> row_lpos, l_ind, lrow_ind, ucol_count, ucol_ind, urow_count, urow_ind,
        lpos_row, upos_col, col_upos, upos_lpos, lpos_upos, unit_ind, spike_ind, mark1, mark2,
        heap_data, eta_pivot, eta_index, first_eta;
    std::vector<std::uint64_t> pend_bits;
    // Dense reference: F = B⁻¹ as an operator, column r = F·e_r.
    std::vector<LD> dinv;       // m×m, row-major F[j][r]
    std::vector<LD> d_pivot;    // pivots
    std::vector<std::vector<std::pair<int, LD>>> lcols, ucols;  // by L position / U position
    std::vector<std::vector<std::pair<int, LD>>> etas;          // (position, coefficient)
    std::vector<int> eta_p;

    explicit HandFactor(const HandShape& s) { build(s); }

    void build(const HandShape& s) {
        m = s.m;
        std::mt19937 rng(s.seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::uniform_real_distribution<double> prob(0.0, 1.0);
        auto perm = [&] {
            std::vector<std::int32_t> p(m);
            std::iota(p.begin(), p.end(), 0);
            std::shuffle(p.begin(), p.end(), rng);
            return p;
        };
        lpos_row = perm();
        upos_col = perm();
        upos_lpos = perm();
        row_lpos.assign(m, 0);
        col_upos.assign(m, 0);
        lpos_upos.assign(m, 0);
        for (int i = 0; i < m; ++i) {
            row_lpos[lpos_row[i]] = i;
            col_upos[upos_col[i]] = i;
            lpos_upos[upos_lpos[i]] = i;
        }
        d_pivot.assign(m, 0);
        inv_pivot.assign(m, 0);
        for (int k = 0; k < m; ++k) {
            const double d = (1.0 + 2.0 * prob(rng)) * (prob(rng) < 0.5 ? -1.0 : 1.0);
            d_pivot[k] = d;
            inv_pivot[k] = V(1) / static_cast<V>(d);
        }
        // L columns by L position: entries in rows of later positions.
        lcols.assign(m, {});
        for (int k = s.tri1; k < m; ++k)
            for (int k2 = k + 1; k2 < m; ++k2)
                if (prob(rng) < s.l_density) lcols[k].push_back({k2, 0.5 * uni(rng)});
        // U columns by U position: entries at earlier U positions.
        ucols.assign(m, {});
        for (int u = s.uskip; u < m; ++u)
            for (int u2 = 0; u2 < u; ++u2)
                if (prob(rng) < s.u_density) ucols[u].push_back({u2, 0.5 * uni(rng)});
        // Etas over the intermediate positions.
        etas.assign(s.etas, {});
        eta_p.assign(s.etas, 0);
        for (int e = 0; e < s.etas; ++e) {
            const int p = static_cast<int>(prob(rng) * m) % m;
            eta_p[e] = p;
            etas[e].push_back({p, (0.5 + prob(rng)) * (prob(rng) < 0.5 ? -1 : 1)});
            const int extra = 1 + static_cast<int>(prob(rng) * 4);
            for (int q = 0; q < extra; ++q) {
                const int j = static_cast<int>(prob(rng) * m) % m;
                if (j != p) etas[e].push_back({j, 0.5 * uni(rng)});
            }
        }
        fill_record(s);
        build_reference();
    }

    void fill_record(const HandShape& s) {
        // L file.
        l_start.assign(m, 0);
        l_end.assign(m, 0);
        std::int64_t l_nnz = 0;
        for (int k = 0; k < m; ++k) {
            l_start[k] = static_cast<P>(l_ind.size());
            for (auto& [k2, v] : lcols[k]) {
                l_ind.push_back(lpos_row[k2]);
                l_val.push_back(static_cast<V>(v));
            }
            l_end[k] = static_cast<P>(l_ind.size());
        }
        l_nnz = static_cast<std::int64_t>(l_ind.size());
        // Row-wise L: row of L position k2 lists (k, value) of column k.
        std::vector<std::vector<std::pair<int, LD>>> lrows(m);
        for (int k = 0; k < m; ++k)
            for (auto& [k2, v] : lcols[k]) lrows[k2].push_back({k, v});
        lrow_start.assign(m, 0);
        lrow_end.assign(m, 0);
        for (int k = 0; k < m; ++k) {
            lrow_start[k] = static_cast<P>(lrow_ind.size());
            for (auto& [k1, v] : lrows[k]) {
                lrow_ind.push_back(k1);
                lrow_val.push_back(static_cast<V>(v));
            }
            lrow_end[k] = static_cast<P>(lrow_ind.size());
        }
        // U column file by basis column; row file by L position.
        ucol_start.assign(m, 0);
        ucol_end.assign(m, 0);
        ucol_count.assign(m, 0);
        std::vector<std::vector<std::pair<int, LD>>> urows(m);  // by L position: (basis col, v)
        std::int64_t u_nnz = 0;
        for (int u = 0; u < m; ++u) {
            const int c = upos_col[u];
            ucol_start[c] = static_cast<P>(ucol_ind.size());
            for (auto& [u2, v] : ucols[u]) {
                ucol_ind.push_back(upos_lpos[u2]);
                ucol_val.push_back(static_cast<V>(v));
                urows[upos_lpos[u2]].push_back({c, v});
            }
            ucol_end[c] = static_cast<P>(ucol_ind.size());
            ucol_count[c] = static_cast<std::int32_t>(ucols[u].size());
            u_nnz += static_cast<std::int64_t>(ucols[u].size());
        }
        urow_start.assign(m, 0);
        urow_end.assign(m, 0);
        urow_count.assign(m, 0);
        for (int k = 0; k < m; ++k) {
            urow_start[k] = static_cast<P>(urow_ind.size());
            for (auto& [c, v] : urows[k]) {
                urow_ind.push_back(c);
                urow_val.push_back(static_cast<V>(v));
            }
            urow_end[k] = static_cast<P>(urow_ind.size());
            urow_count[k] = static_cast<std::int32_t>(urows[k].size());
        }
        // Eta file.
        const int ne = static_cast<int>(etas.size());
        eta_pivot.assign(ne + 1, 0);
        eta_start.assign(ne + 1, 0);
        first_eta.assign(m, kEtaNoEta);
        for (int e = 0; e < ne; ++e) {
            eta_pivot[e] = eta_p[e];
            eta_start[e] = static_cast<P>(eta_index.size());
            for (auto& [j, v] : etas[e]) {
                eta_index.push_back(j);
                eta_value.push_back(static_cast<V>(v));
                first_eta[j] = std::min(first_eta[j], e);
            }
        }
        eta_start[ne] = static_cast<P>(eta_index.size());
        if (eta_index.empty()) {
            eta_index.push_back(0);
            eta_value.push_back(0);
        }
        const std::size_t mm = static_cast<std::size_t>(std::max(m, 1));
        for (auto* w : {&w1, &w2, &w3, &w4, &w5, &w6, &unit_val, &spike_val}) w->assign(mm, V(0));
        for (auto* a : {&unit_ind, &spike_ind, &mark1, &mark2, &heap_data}) a->assign(mm, 0);
        pend_bits.assign(static_cast<std::size_t>(lu_bits_words(m)), 0);

        LuFactor<V, P>& r = f;
        r.is_extended = LuTraits<V, P>::kExtended;
        r.is_pos32 = LuTraits<V, P>::kPos32;
        r.factored = 1;
        r.rows = m;
        r.dense_mode = s.dense_mode;
        r.tri1_count = s.tri1;
        r.tri2_count = s.tri1;
        r.u_skip = s.uskip;
        r.unit_row_col = -1;
        r.heap = lu_ibuf{m, 0, heap_data.data()};
        r.update_count = ne;
        r.nnz_now = static_cast<double>(l_nnz + u_nnz + static_cast<std::int64_t>(eta_start[ne]));
        r.inv_pivot = inv_pivot.data();
        r.l_start = l_start.data();
        r.l_end = l_end.data();
        r.row_lpos = row_lpos.data();
        r.l_ind = l_ind.data();
        r.l_val = l_val.data();
        r.lrow_start = lrow_start.data();
        r.lrow_end = lrow_end.data();
        r.lrow_ind = lrow_ind.data();
        r.lrow_val = lrow_val.data();
        r.ucol_start = ucol_start.data();
        r.ucol_end = ucol_end.data();
        r.ucol_count = ucol_count.data();
        r.ucol_ind = ucol_ind.data();
        r.ucol_val = ucol_val.data();
        r.urow_start = urow_start.data();
        r.urow_end = urow_end.data();
        r.urow_count = urow_count.data();
        r.urow_ind = urow_ind.data();
        r.urow_val = urow_val.data();
        r.lpos_row = lpos_row.data();
        r.upos_col = upos_col.data();
        r.col_upos = col_upos.data();
        r.upos_lpos = upos_lpos.data();
        r.lpos_upos = lpos_upos.data();
        r.work1 = w1.data();
        r.work2 = w2.data();
        r.work3 = w3.data();
        r.work4 = w4.data();
        r.work5 = w5.data();
        r.work6 = w6.data();
        r.unit_row = SparseVec<V>{0, unit_ind.data(), unit_val.data()};
        r.spike = SparseVec<V>{0, spike_ind.data(), spike_val.data()};
        r.mark1 = mark1.data();
        r.mark2 = mark2.data();
        r.pend_bits = pend_bits.data();
        r.l_nnz = static_cast<P>(l_nnz);
        EtaFile<V, P>& e = r.eta;
        e = EtaFile<V, P>{};
        e.pivot_pos = eta_pivot.data();
        e.start = eta_start.data();
        e.index = eta_index.data();
        e.value = eta_value.data();
        e.count = ne;
        e.eta_capacity = ne;
        e.map_size = m;
        e.first_eta = first_eta.data();
        e.last_added = ne > 0 ? 1 : 0;
        e.last_nnz = ne > 0 ? static_cast<std::int32_t>(etas[ne - 1].size()) : 0;
    }

    // Stage operators in long double.
    void lower(std::vector<LD>& y, std::vector<LD>& w) const {  // y by row -> w by L position
        for (int k = 0; k < m; ++k) {
            const LD t = y[lpos_row[k]];
            for (auto& [k2, v] : lcols[k]) y[lpos_row[k2]] += v * t;
            w[k] = t / d_pivot[k];
        }
    }
    void eta_forward(std::vector<LD>& w, int count) const {
        for (int e = 0; e < count; ++e) {
            LD s = 0;
            for (auto& [j, v] : etas[e]) s += v * w[j];
            w[eta_p[e]] = s;
        }
    }
    void upper(std::vector<LD>& w, std::vector<LD>& x) const {  // w by L position -> x by column
        for (int u = m - 1; u >= 0; --u) {
            const LD t = w[upos_lpos[u]];
            for (auto& [u2, v] : ucols[u]) w[upos_lpos[u2]] -= v * t;
            x[upos_col[u]] = t;
        }
    }

    void build_reference() {
        dinv.assign(static_cast<std::size_t>(m) * m, 0);
        std::vector<LD> y(m), w(m), x(m);
        for (int r = 0; r < m; ++r) {
            std::fill(y.begin(), y.end(), 0);
            y[r] = 1;
            lower(y, w);
            eta_forward(w, static_cast<int>(etas.size()));
            upper(w, x);
            for (int j = 0; j < m; ++j) dinv[static_cast<std::size_t>(j) * m + r] = x[j];
        }
    }

    // F·a (a by row) and c·F (c by column).
    std::vector<LD> ftran_ref(const std::vector<double>& a) const {
        std::vector<LD> x(m, 0);
        for (int j = 0; j < m; ++j)
            for (int r = 0; r < m; ++r) x[j] += dinv[static_cast<std::size_t>(j) * m + r] * a[r];
        return x;
    }
    std::vector<LD> btran_ref(const std::vector<double>& c) const {
        std::vector<LD> y(m, 0);
        for (int j = 0; j < m; ++j)
            for (int r = 0; r < m; ++r) y[r] += c[j] * dinv[static_cast<std::size_t>(j) * m + r];
        return y;
    }
    // Column a after L and all etas, by L position.
    std::vector<LD> spike_ref(const std::vector<double>& a) const {
        std::vector<LD> y(a.begin(), a.end()), w(m, 0);
        lower(y, w);
        eta_forward(w, static_cast<int>(etas.size()));
        return w;
    }
    // e_j·U⁻¹ by L position.
    std::vector<LD> unit_row_ref(int j) const {
        // Solve z·Uhat = e_j: forward over U positions.
        std::vector<LD> zc(m, 0), out(m, 0);
        zc[j] = 1;
        for (int u = 0; u < m; ++u) {
            const int c = upos_col[u];
            LD t = zc[c];
            for (auto& [u2, v] : ucols[u]) t -= out[upos_lpos[u2]] * v;
            out[upos_lpos[u]] = t;
            (void)c;
        }
        return out;
    }

    // w (by L position) through the first `count` etas transposed and L
    // transposed, by row.
    std::vector<LD> btran_lower_ref(std::vector<LD> w, int count) const {
        for (int e = count - 1; e >= 0; --e) {
            const LD t = w[eta_p[e]];
            if (t == 0) continue;
            w[eta_p[e]] = 0;
            for (auto& [j, v] : etas[e]) w[j] += v * t;
        }
        std::vector<LD> y(m, 0);
        for (int k = m - 1; k >= 0; --k) {
            LD s = w[k] / d_pivot[k];
            for (auto& [k2, v] : lcols[k]) s += v * y[lpos_row[k2]];
            y[lpos_row[k]] = s;
        }
        return y;
    }

    // Every scratch array the solves promise to leave zero.
    ::testing::AssertionResult clean() const {
        for (int i = 0; i < m; ++i) {
            if (w2[i] != V(0) || w3[i] != V(0) || w4[i] != V(0) || w5[i] != V(0))
                return ::testing::AssertionFailure() << "work vector not zero at " << i;
            if (mark1[i] != 0 || mark2[i] != 0)
                return ::testing::AssertionFailure() << "mark left at " << i;
        }
        if (f.heap.length != 0) return ::testing::AssertionFailure() << "heap not empty";
        for (std::size_t i = 0; i < pend_bits.size(); ++i)
            if (pend_bits[i] != 0) return ::testing::AssertionFailure() << "pending bits left in word " << i;
        return ::testing::AssertionSuccess();
    }
};

}  // namespace zelmo::test
