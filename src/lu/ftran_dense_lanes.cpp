// Two or three whole dense FTRANs in one pass over L, the eta file and U:
// the dual's entering column, steepest edge's tau = B⁻¹ρ and the bound
// flips' change, once they run dense. Each factor entry is loaded once and
// applied to every vector that needs it at its position.
//
// Each vector (lane) keeps the arithmetic of lu_ftran_dense_kernel exactly:
// its own drop test at each position, the same operations in the same
// order, and L-stage products rounded to double before they are added. So
// each result is bit for bit the single solve's, and each clock is charged
// what that solve would charge. The lanes sit side by side in the factor's
// lanes_row and lanes_work, so that one cache line serves them all and the
// double copies can apply an entry to two lanes in one packed operation.
#include <algorithm>
#include <bit>
#include <type_traits>

#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;

namespace {

// Whether the single kernel applies a value: it skips those at or below
// the drop magnitude, and nothing else (a NaN is applied).
template <class V>
inline bool applied(V v, V drop) {
    return !(std::abs(v) <= drop);
}

// op(t[l], g[l]) for each lane l in the mask M, unrolled at compile time.
template <unsigned M, int L, class T, class G, class Op>
inline void each_lane(T* t, const G* g, Op op) {
    if constexpr (L > 0) {
        each_lane<M, L - 1>(t, g, op);
        if constexpr (((M >> (L - 1)) & 1u) != 0) op(t[L - 1], g[L - 1]);
    }
}

// f(std::integral_constant<unsigned, mask>) for a runtime mask of K lanes,
// so that each set of applied lanes gets its own inner loop.
template <int K, unsigned M = 1, class F>
inline void by_mask(unsigned mask, F&& f) {
    if constexpr (M < (1u << K)) {
        if (mask == M) {
            f(std::integral_constant<unsigned, M>{});
            return;
        }
        by_mask<K, M + 1>(mask, f);
    }
}

template <int K, class V, class P>
std::int64_t dense_lanes(LuFactor<V, P>& f, double* const* out, const double* const* in, detclock* const* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    double* const y = f.lanes_row;
    V* const w = f.lanes_work;
    // Every input is read before any output is written.
    for (std::int32_t r = 0; r < m; ++r)
        for (int l = 0; l < K; ++l) y[K * static_cast<std::int64_t>(r) + l] = in[l][r];
    for (int l = 0; l < K; ++l)
        if (in[l] != out[l]) charge(clk[l], lu_ftran_copy_units(m));

    // L stage.
    // Factor entries applied to a lane beyond the first at their position:
    // the loads the joint pass saved against the single solves.
    std::int64_t saved = 0;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t* const lpos_row = f.lpos_row;
    const V* const inv_pivot = f.inv_pivot;
    const P* const l_start = f.l_start;
    const P* const l_end = f.l_end;
    const std::int32_t* const l_ind = f.l_ind;
    const V* const l_val = f.l_val;
    for (std::int32_t k = 0; k < c1; ++k) {
        const double* const g = y + K * static_cast<std::int64_t>(lpos_row[k]);
        for (int l = 0; l < K; ++l) w[K * static_cast<std::int64_t>(k) + l] = inv_pivot[k] * static_cast<V>(g[l]);
    }
    for (std::int32_t k = c1; k < m; ++k) {
        const double* const row = y + K * static_cast<std::int64_t>(lpos_row[k]);
        V* const wk = w + K * static_cast<std::int64_t>(k);
        V g[K];
        unsigned mask = 0;
        for (int l = 0; l < K; ++l) {
            g[l] = static_cast<V>(row[l]);
            const bool take = applied(g[l], kDrop);
            mask |= take ? 1u << l : 0u;
            wk[l] = take ? inv_pivot[k] * g[l] : V(0);
        }
        const std::int64_t beg = l_start[k];
        const std::int64_t end = l_end[k];
        by_mask<K>(mask, [&](auto lanes) {
            constexpr unsigned kMask = decltype(lanes)::value;
            saved += (std::popcount(kMask) - 1) * (end - beg);
            for (std::int64_t e = beg; e < end; ++e) {
                double* const t = y + K * static_cast<std::int64_t>(l_ind[e]);
                const V x = l_val[e];
                each_lane<kMask, K>(t, g, [x](double& ti, V gi) { ti += static_cast<double>(x * gi); });
            }
        });
    }
    const std::int64_t l_units = dense_ftran_l_units(f);
    for (int l = 0; l < K; ++l) charge(clk[l], l_units);

    // The eta file: each eta a dot product that overwrites its position,
    // each lane summed in the single solve's order.
    const EtaFile<V, P>& eta = f.eta;
    if (eta.count > 0) {
        for (std::int32_t k = 0; k < eta.count; ++k) {
            V s[K] = {};
            const std::int64_t end = eta.start[k + 1];
            for (std::int64_t q = eta.start[k]; q < end; ++q) {
                const V* const t = w + K * static_cast<std::int64_t>(eta.index[q]);
                const V x = eta.value[q];
                for (int l = 0; l < K; ++l) s[l] += x * t[l];
            }
            V* const wp = w + K * static_cast<std::int64_t>(eta.pivot_pos[k]);
            for (int l = 0; l < K; ++l) wp[l] = s[l];
        }
        saved += (K - 1) * eta_entries(eta);
        const std::int64_t e_units = dense_eta_units(eta);
        for (int l = 0; l < K; ++l) charge(clk[l], e_units);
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
        const V* const wu = w + K * static_cast<std::int64_t>(upos_lpos[p]);
        V a[K];
        unsigned mask = 0;
        for (int l = 0; l < K; ++l) {
            a[l] = wu[l];
            const bool take = applied(a[l], kDrop);
            mask |= take ? 1u << l : 0u;
            out[l][c] = take ? static_cast<double>(a[l]) : 0.0;
        }
        const std::int64_t beg = ucol_start[c];
        const std::int64_t end = ucol_end[c];
        by_mask<K>(mask, [&](auto lanes) {
            constexpr unsigned kMask = decltype(lanes)::value;
            saved += (std::popcount(kMask) - 1) * (end - beg);
            for (std::int64_t e = beg; e < end; ++e) {
                V* const t = w + K * static_cast<std::int64_t>(ucol_ind[e]);
                const V x = ucol_val[e];
                each_lane<kMask, K>(t, a, [x](V& ti, V ai) { ti -= x * ai; });
            }
        });
    }
    for (std::int32_t p = 0; p < us && p < m; ++p) {
        const V* const wu = w + K * static_cast<std::int64_t>(upos_lpos[p]);
        for (int l = 0; l < K; ++l) out[l][upos_col[p]] = static_cast<double>(wu[l]);
    }
    const std::int64_t u_units = dense_ftran_u_units(f);
    for (int l = 0; l < K; ++l) charge(clk[l], u_units);
    return saved;
}

}  // namespace

template <class V, class P>
std::int64_t lu_ftran_dense_lanes(LuFactor<V, P>& f, std::int32_t count, double* const* out,
                                  const double* const* in, detclock* const* clk) {
    static_assert(kLuDenseLanes == 3);
    if (count == 2) return dense_lanes<2>(f, out, in, clk);
    if (count == 3) return dense_lanes<3>(f, out, in, clk);
    lu_ftran_dense_kernel(f, out[0], in[0], clk[0]);
    return 0;
}

#define ZELMO_FTRAN_DENSE_LANES(V, P)                                                                      \
    template std::int64_t lu_ftran_dense_lanes(LuFactor<V, P>&, std::int32_t, double* const*,          \
                                               const double* const*, detclock* const*);
ZLM_LU_FOR_EACH_COPY(ZELMO_FTRAN_DENSE_LANES)
#undef ZELMO_FTRAN_DENSE_LANES

}  // namespace zelmo
