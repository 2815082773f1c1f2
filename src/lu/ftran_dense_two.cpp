// Two whole dense FTRANs in one pass over L, the eta file and U: the dual's
// entering column and steepest edge's tau = B⁻¹ρ, once both run dense. Each
// factor entry is loaded once and applied to both vectors.
//
// Each vector keeps the arithmetic of lu_ftran_dense_kernel exactly: its own
// drop test at each position, the same operations in the same order, and
// L-stage products rounded to double before they are added. So each result
// is bit for bit the single solve's, and each clock is charged what that
// solve would charge. The two vectors sit side by side in the factor's
// two_row and two_work, so that one cache line serves both and the double
// copies can apply an entry to both in one packed operation.
#include <algorithm>

#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;

namespace {

// Whether the single kernel applies a value: it skips those at or below
// the drop magnitude, and nothing else (a NaN is applied).
template <class V>
inline bool applied(V v, V drop) {
    return !(std::abs(v) <= drop);
}

}  // namespace

template <class V, class P>
void lu_ftran_dense_two(LuFactor<V, P>& f, double* out1, const double* in1, double* out2,
                        const double* in2, detclock* clk1, detclock* clk2) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    double* const y = f.two_row;
    V* const w = f.two_work;
    for (std::int32_t r = 0; r < m; ++r) {
        y[2 * r] = in1[r];
        y[2 * r + 1] = in2[r];
    }
    if (in1 != out1) charge(clk1, 2 * static_cast<std::int64_t>(m));
    if (in2 != out2) charge(clk2, 2 * static_cast<std::int64_t>(m));

    // L stage.
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t* const lpos_row = f.lpos_row;
    const V* const inv_pivot = f.inv_pivot;
    const P* const l_start = f.l_start;
    const P* const l_end = f.l_end;
    const std::int32_t* const l_ind = f.l_ind;
    const V* const l_val = f.l_val;
    for (std::int32_t k = 0; k < c1; ++k) {
        const std::int32_t r = lpos_row[k];
        w[2 * k] = inv_pivot[k] * static_cast<V>(y[2 * r]);
        w[2 * k + 1] = inv_pivot[k] * static_cast<V>(y[2 * r + 1]);
    }
    for (std::int32_t k = c1; k < m; ++k) {
        const std::int32_t r = lpos_row[k];
        const V a = static_cast<V>(y[2 * r]);
        const V b = static_cast<V>(y[2 * r + 1]);
        const bool take_a = applied(a, kDrop);
        const bool take_b = applied(b, kDrop);
        w[2 * k] = take_a ? inv_pivot[k] * a : V(0);
        w[2 * k + 1] = take_b ? inv_pivot[k] * b : V(0);
        const std::int64_t beg = l_start[k];
        const std::int64_t end = l_end[k];
        if (take_a && take_b) {
            for (std::int64_t e = beg; e < end; ++e) {
                double* const t = y + 2 * static_cast<std::int64_t>(l_ind[e]);
                const V x = l_val[e];
                t[0] += static_cast<double>(x * a);
                t[1] += static_cast<double>(x * b);
            }
        } else if (take_a) {
            for (std::int64_t e = beg; e < end; ++e)
                y[2 * static_cast<std::int64_t>(l_ind[e])] += static_cast<double>(l_val[e] * a);
        } else if (take_b) {
            for (std::int64_t e = beg; e < end; ++e)
                y[2 * static_cast<std::int64_t>(l_ind[e]) + 1] += static_cast<double>(l_val[e] * b);
        }
    }
    const std::int64_t l_units = 4 * static_cast<std::int64_t>(m) +
                                 est_l(3, static_cast<double>(f.l_nnz), m - c1, m) + 1;
    charge(clk1, l_units);
    charge(clk2, l_units);

    // The eta file: each eta a dot product that overwrites its position,
    // each vector summed in the single solve's order.
    const EtaFile<V, P>& eta = f.eta;
    if (eta.count > 0) {
        for (std::int32_t k = 0; k < eta.count; ++k) {
            V s1 = 0;
            V s2 = 0;
            const std::int64_t end = eta.start[k + 1];
            for (std::int64_t q = eta.start[k]; q < end; ++q) {
                const V* const t = w + 2 * static_cast<std::int64_t>(eta.index[q]);
                const V x = eta.value[q];
                s1 += x * t[0];
                s2 += x * t[1];
            }
            const std::int64_t p = eta.pivot_pos[k];
            w[2 * p] = s1;
            w[2 * p + 1] = s2;
        }
        const std::int64_t e_units = 3 * eta_entries(eta) + 4 * static_cast<std::int64_t>(eta.count);
        charge(clk1, e_units);
        charge(clk2, e_units);
    }

    // U stage.
    const std::int32_t us = f.u_skip;
    const std::int32_t* const upos_col = f.upos_col;
    const std::int32_t* const upos_lpos = f.upos_lpos;
    const P* const ucol_start = f.ucol_start;
    const P* const ucol_end = f.ucol_end;
    const std::int32_t* const ucol_ind = f.ucol_ind;
    const V* const ucol_val = f.ucol_val;
    for (std::int32_t p = m - 1; p >= us; --p) {
        const std::int32_t c = upos_col[p];
        const std::int64_t u = upos_lpos[p];
        const V a = w[2 * u];
        const V b = w[2 * u + 1];
        const bool take_a = applied(a, kDrop);
        const bool take_b = applied(b, kDrop);
        out1[c] = take_a ? static_cast<double>(a) : 0.0;
        out2[c] = take_b ? static_cast<double>(b) : 0.0;
        const std::int64_t beg = ucol_start[c];
        const std::int64_t end = ucol_end[c];
        if (take_a && take_b) {
            for (std::int64_t e = beg; e < end; ++e) {
                V* const t = w + 2 * static_cast<std::int64_t>(ucol_ind[e]);
                const V x = ucol_val[e];
                t[0] -= x * a;
                t[1] -= x * b;
            }
        } else if (take_a) {
            for (std::int64_t e = beg; e < end; ++e) w[2 * static_cast<std::int64_t>(ucol_ind[e])] -= ucol_val[e] * a;
        } else if (take_b) {
            for (std::int64_t e = beg; e < end; ++e)
                w[2 * static_cast<std::int64_t>(ucol_ind[e]) + 1] -= ucol_val[e] * b;
        }
    }
    for (std::int32_t p = 0; p < us && p < m; ++p) {
        const std::int64_t u = upos_lpos[p];
        out1[upos_col[p]] = static_cast<double>(w[2 * u]);
        out2[upos_col[p]] = static_cast<double>(w[2 * u + 1]);
    }
    const std::int64_t u_units = 4 * static_cast<std::int64_t>(m - us) + 3 * static_cast<std::int64_t>(us) +
                                 est_u(3, lu_u_nnz(f), m - us, m) + 1;
    charge(clk1, u_units);
    charge(clk2, u_units);
}

#define ZELMO_FTRAN_DENSE_TWO(V, P)                                                                \
    template void lu_ftran_dense_two(LuFactor<V, P>&, double*, const double*, double*, const double*, \
                                     detclock*, detclock*);
ZLM_LU_FOR_EACH_COPY(ZELMO_FTRAN_DENSE_TWO)
#undef ZELMO_FTRAN_DENSE_TWO

}  // namespace zelmo
