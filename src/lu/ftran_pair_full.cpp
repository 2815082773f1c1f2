// Paired FTRAN of two whole results in one pass over L, the eta file and U:
// a dense companion (the steepest-edge vector τ = B⁻¹ρ of the dual once ρ
// is dense) and the entering column, whose result and spike the update
// needs. Each factor entry is loaded once for both vectors.
//
// Each vector keeps the arithmetic of its own single solve, so the pair can
// stand in for the two without moving any value: the companion that of the
// dense FTRAN (its row vector is the caller's double array, L-stage
// products rounded to double, positions at or below the drop magnitude
// skipped), the main vector that of the sparse FTRAN (row vector and
// intermediates in the factor's value type, skipped only when exactly 0,
// dropped after the eta file and in the U stage at the drop magnitude).
// The main vector runs as a sweep over every position, so its result lists
// the columns by falling U position, then those below u_skip by rising
// position, whatever route the single solve would have taken.
#include <algorithm>

#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;
using lu_solve_detail::hvec_clear;
using lu_solve_detail::nonzero;

template <class V, class P>
void lu_ftran_pair_full(LuFactor<V, P>& f, double* result1, const double* rhs1, spx_hvec* result2,
                        const spx_svec* rhs2, std::int32_t spike_col, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t n2 = rhs2->count;
    f.spike_col = spike_col;
    double* const out = result1;
    if (rhs1 != out) {
        std::copy(rhs1, rhs1 + m, out);
        charge(clk, 2 * static_cast<std::int64_t>(m));
    }
    V* const tw = f.work1;   // companion by L position
    V* const mw = f.work2;   // main by L position (zero between calls)
    V* const my = f.work3;   // main row vector (zero between calls)
    const std::int32_t* const lpos_row = f.lpos_row;
    const std::int32_t* const row_lpos = f.row_lpos;
    const V* const inv_pivot = f.inv_pivot;
    const P* const l_start = f.l_start;
    const P* const l_end = f.l_end;
    const std::int32_t* const l_ind = f.l_ind;
    const V* const l_val = f.l_val;
    // The main right-hand side: leading positions without an L column take
    // their value at once, the others wait in the row vector.
    for (std::int32_t i = 0; i < n2; ++i) {
        const std::int32_t r = rhs2->ind[i];
        const V a = static_cast<V>(rhs2->val[i]);
        const std::int32_t k = row_lpos[r];
        if (k < c1)
            mw[k] = a * inv_pivot[k];
        else
            my[r] = a;
    }
    // L stage.
    for (std::int32_t k = 0; k < c1; ++k) tw[k] = inv_pivot[k] * static_cast<V>(out[lpos_row[k]]);
    std::int64_t main_l = 0;
    for (std::int32_t k = c1; k < m; ++k) {
        const std::int32_t r = lpos_row[k];
        const double g = out[r];
        const V t = my[r];
        const bool take_c = std::abs(static_cast<V>(g)) > kDrop;
        const bool take_m = nonzero(t);
        tw[k] = take_c ? inv_pivot[k] * static_cast<V>(g) : V(0);
        if (!take_m && !take_c) continue;
        const std::int64_t beg = l_start[k];
        const std::int64_t end = l_end[k];
        if (take_m) {
            my[r] = 0;
            mw[k] = t * inv_pivot[k];
            main_l += end - beg;
            if (take_c) {
                const V gv = static_cast<V>(g);
                for (std::int64_t e = beg; e < end; ++e) {
                    const std::int32_t i = l_ind[e];
                    const V x = l_val[e];
                    out[i] += static_cast<double>(x * gv);
                    my[i] += x * t;
                }
            } else {
                for (std::int64_t e = beg; e < end; ++e) my[l_ind[e]] += l_val[e] * t;
            }
        } else {
            const V gv = static_cast<V>(g);
            for (std::int64_t e = beg; e < end; ++e) out[l_ind[e]] += static_cast<double>(l_val[e] * gv);
        }
    }
    charge(clk, 4 * static_cast<std::int64_t>(m) + est_l(3, static_cast<double>(f.l_nnz), m - c1, m) + 1 +
                    5 * static_cast<std::int64_t>(n2) + 2 * static_cast<std::int64_t>(m - c1) + 3 * main_l);
    eta_ftran_pair_dense(f.eta, tw, mw, clk);
    // The main vector's spike: what passes the drop magnitude, by L position.
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < m; ++k) {
        const V v = mw[k];
        if (!nonzero(v)) continue;
        if (std::abs(v) > kDrop) {
            f.spike.ind[kept] = k;
            f.spike.val[kept] = v;
            ++kept;
        } else {
            mw[k] = 0;
        }
    }
    f.spike.count = kept;
    charge(clk, 2 * static_cast<std::int64_t>(m) + 2 * static_cast<std::int64_t>(kept));
    // U stage.
    hvec_clear(result2, clk);
    std::int32_t rc = 0;
    double* const mval = result2->val;
    std::int32_t* const mind = result2->ind;
    const std::int32_t us = f.u_skip;
    const std::int32_t* const upos_col = f.upos_col;
    const std::int32_t* const upos_lpos = f.upos_lpos;
    const P* const ucol_start = f.ucol_start;
    const P* const ucol_end = f.ucol_end;
    const std::int32_t* const ucol_ind = f.ucol_ind;
    const V* const ucol_val = f.ucol_val;
    std::int64_t main_u = 0;
    for (std::int32_t p = m - 1; p >= us; --p) {
        const std::int32_t c = upos_col[p];
        const std::int32_t u = upos_lpos[p];
        const V v = tw[u];
        const V t = mw[u];
        mw[u] = 0;
        const bool take_c = std::abs(v) > kDrop;
        const bool take_m = std::abs(t) > kDrop;
        out[c] = take_c ? static_cast<double>(v) : 0.0;
        if (!take_m && !take_c) continue;
        const std::int64_t beg = ucol_start[c];
        const std::int64_t end = ucol_end[c];
        if (take_m) {
            mind[rc++] = c;
            mval[c] = static_cast<double>(t);
            main_u += end - beg;
            if (take_c) {
                for (std::int64_t e = beg; e < end; ++e) {
                    const std::int32_t i = ucol_ind[e];
                    const V x = ucol_val[e];
                    tw[i] -= x * v;
                    mw[i] -= x * t;
                }
            } else {
                for (std::int64_t e = beg; e < end; ++e) mw[ucol_ind[e]] -= ucol_val[e] * t;
            }
        } else {
            for (std::int64_t e = beg; e < end; ++e) tw[ucol_ind[e]] -= ucol_val[e] * v;
        }
    }
    const std::int32_t low = std::min(us, m);
    for (std::int32_t p = 0; p < low; ++p) {
        const std::int32_t c = upos_col[p];
        const std::int32_t u = upos_lpos[p];
        out[c] = static_cast<double>(tw[u]);
        const V t = mw[u];
        mw[u] = 0;
        if (std::abs(t) > kDrop) {
            mind[rc++] = c;
            mval[c] = static_cast<double>(t);
        }
    }
    result2->count = rc;
    charge(clk, 4 * static_cast<std::int64_t>(m - low) + 3 * static_cast<std::int64_t>(low) +
                    est_u(3, lu_u_nnz(f), m - low, m) + 1 + 2 * static_cast<std::int64_t>(m) +
                    3 * main_u + 3 * static_cast<std::int64_t>(rc));
}

#define ZELMO_FTRAN_PAIR_FULL(V, P)                                                               \
    template void lu_ftran_pair_full(LuFactor<V, P>&, double*, const double*, spx_hvec*,         \
                                     const spx_svec*, std::int32_t, detclock*);
ZLM_LU_FOR_EACH_COPY(ZELMO_FTRAN_PAIR_FULL)

}  // namespace zelmo
