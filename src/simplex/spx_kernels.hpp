// Small inline helpers the simplex machinery shares inside its own area: the
// hybrid-vector steps its kernels need, the environment's counter and
// allocator, carving one block into arrays, and the problem's counts.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo::spxk {

inline void charge(detclock* c, std::uint64_t units) {
    if (c != nullptr) clk_charge(c, units);
}

// A pivot-row sum that cancels exactly keeps its slot listed with this
// value until the row is complete; the row's users never see it.
inline constexpr double kCancelledEntry = 1e-75;

// v, or -v when negate, by the sign bit alone: the same bits as the
// negation, without the branch a choice between the two compiles to (the
// bound statuses along a pivot row follow no pattern a predictor learns).
inline double negate_if(double v, bool negate) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (static_cast<std::uint64_t>(negate) << 63));
}

// Unsigns the listed entries of a pivot row in place: an entry of a column
// is_upper(j) names keeps the value, any other one is negated; zeros and
// exact cancellations are zeroed and leave the list. Answers the count kept.
template <class IsUpper>
std::int32_t unsign_listed(std::int32_t listed, std::int32_t* ind, double* val, IsUpper&& is_upper) {
    std::int32_t c = 0;
    for (std::int32_t k = 0; k < listed; ++k) {
        const std::int32_t j = ind[k];
        const double v = val[j];
        if (v == 0.0 || std::fabs(v) == kCancelledEntry) {
            val[j] = 0.0;
            continue;
        }
        val[j] = negate_if(v, !is_upper(j));
        ind[c++] = j;
    }
    return c;
}

namespace detail {

// For each 4-bit mask of nonzeros in a block of four, the block offsets of
// its set bits in increasing order; the padding is stored too, past the
// count, where later blocks overwrite it or no reader looks.
inline constexpr std::int32_t kNonzeroOffsets[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};

}  // namespace detail

// Lists in ind, in ascending order, the positions of v[0..n) that are not
// zero; answers their count. Without a branch per position: in a dense
// solve's result the nonzeros follow no pattern a predictor could learn.
// ind needs room for n entries.
// Four positions at a time: the block's nonzero mask picks the offsets of
// its nonzeros from a table, all four slots are stored at once and the
// count moves by the mask's bits, so the slots never wait on each other.
inline std::int32_t gather_nonzeros(const double* v, std::int32_t n, std::int32_t* ind) {
    std::int32_t c = 0;
    std::int32_t p = 0;
#if defined(__SSE2__)
    // An unordered compare: NaN counts as nonzero, -0 as zero, as v != 0.
    const __m128d zero = _mm_setzero_pd();
    for (; p + 4 <= n; p += 4) {
        const int lo = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(v + p), zero));
        const int hi = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(v + p + 2), zero));
        const unsigned mask = static_cast<unsigned>(lo | (hi << 2));
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kNonzeroOffsets[mask]));
        // The slots past the block's count lie below p + 4 <= n: inside ind.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ind + c), _mm_add_epi32(at, _mm_set1_epi32(p)));
        // The mask's bit count from a nibble table: the popcount
        // instruction is not in the baseline instruction set.
        c += static_cast<std::int32_t>((0x4332322132212110ULL >> (4 * mask)) & 15);
    }
#else
    for (; p + 4 <= n; p += 4) {
        const std::int32_t b0 = v[p] != 0.0 ? 1 : 0;
        const std::int32_t b1 = v[p + 1] != 0.0 ? 1 : 0;
        const std::int32_t b2 = v[p + 2] != 0.0 ? 1 : 0;
        const std::int32_t b3 = v[p + 3] != 0.0 ? 1 : 0;
        ind[c] = p;
        ind[c + b0] = p + 1;
        ind[c + b0 + b1] = p + 2;
        ind[c + b0 + b1 + b2] = p + 3;
        c += b0 + b1 + b2 + b3;
    }
#endif
    for (; p < n; ++p) {
        ind[c] = p;
        c += v[p] != 0.0 ? 1 : 0;
    }
    return c;
}

// out[0..m) := the packed vector b in dense form.
inline void dense_from(const spx_svec& b, std::int32_t m, double* out) {
    std::memset(out, 0, sizeof(double) * static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < b.count; ++k) out[b.ind[k]] = b.val[k];
}

// Zeroes the listed (or, in dense form, all) values; the vector ends in
// list form with nothing listed.
inline void hv_clear(spx_hvec* v, detclock* clock) {
    const std::int32_t c = v->count;
    if (c == 0) return;
    if (c > 0 && c < v->dim / 3) {
        for (std::int32_t k = 0; k < c; ++k) v->val[v->ind[k]] = 0.0;
        charge(clock, 2 * static_cast<std::uint64_t>(c));
    } else {
        if (v->dim > 0) std::memset(v->val, 0, sizeof(double) * static_cast<std::size_t>(v->dim));
        charge(clock, static_cast<std::uint64_t>(v->dim));
    }
    v->count = 0;
}

// Lists every nonzero position (NaN included) in increasing order.
inline void hv_rebuild_index(spx_hvec* v, detclock* clock) {
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < v->dim; ++i)
        if (v->val[i] != 0.0 || v->val[i] != v->val[i]) v->ind[k++] = i;
    v->count = k;
    charge(clock, static_cast<std::uint64_t>(v->dim) + static_cast<std::uint64_t>(k));
}

inline double hv_sumsq(const spx_hvec* v, detclock* clock) {
    double s = 0.0;
    const std::int32_t c = v->count;
    if (c >= 0 && c / 2 < v->dim / 3) {
        for (std::int32_t k = 0; k < c; ++k) s += v->val[v->ind[k]] * v->val[v->ind[k]];
        charge(clock, 2 * static_cast<std::uint64_t>(c));
    } else {
        for (std::int32_t i = 0; i < v->dim; ++i) s += v->val[i] * v->val[i];
        charge(clock, static_cast<std::uint64_t>(v->dim));
    }
    return s;
}

// Two sums over the stored entries of columns j1 and j2 (beg, end, ind, val
// a column file) against x, from the start values in *s1 and *s2, adding
// each product or, with Subtract, taking it off. The two chains run side by
// side, so one runs while the other waits, and each takes its terms in its
// column's order: a pair gives the bits of two single sums.
template <bool Subtract>
inline void col_pair_sums(const std::int64_t* beg, const std::int64_t* end, const std::int32_t* ind,
                          const double* val, const double* x, std::int32_t j1, std::int32_t j2, double* s1,
                          double* s2) {
    auto step = [](double& s, double t) {
        if constexpr (Subtract) {
            s -= t;
        } else {
            s += t;
        }
    };
    std::int64_t p1 = beg[j1], p2 = beg[j2];
    const std::int64_t e1 = end[j1], e2 = end[j2];
    const std::int64_t both = std::min(e1 - p1, e2 - p2);
    double a1 = *s1, a2 = *s2;
    for (std::int64_t k = 0; k < both; ++k) {
        step(a1, x[ind[p1 + k]] * val[p1 + k]);
        step(a2, x[ind[p2 + k]] * val[p2 + k]);
    }
    for (p1 += both; p1 < e1; ++p1) step(a1, x[ind[p1]] * val[p1]);
    for (p2 += both; p2 < e2; ++p2) step(a2, x[ind[p2]] * val[p2]);
    *s1 = a1;
    *s2 = a2;
}

// Visits each listed position with its value, or, in dense form, every
// nonzero among the first n positions.
template <class F>
inline void hv_for_each(const spx_hvec* v, std::int32_t n, F&& f) {
    // The vector's fields in locals: the stores f makes would otherwise
    // make the compiler reload them at every entry.
    const std::int32_t* const ind = v->ind;
    const double* const val = v->val;
    const std::int32_t count = v->count;
    if (count >= 0) {
        for (std::int32_t k = 0; k < count; ++k) f(ind[k], val[ind[k]]);
    } else {
        for (std::int32_t i = 0; i < n; ++i)
            if (val[i] != 0.0) f(i, val[i]);
    }
}

// Arrays for a sparse vector of capacity n; 0 or 1001 with nothing kept.
inline int sv_alloc(zlmenv* env, spx_svec* v, std::int32_t n) {
    mem_allocator* a = env_alloc_of(env);
    v->count = 0;
    v->ind = nullptr;
    v->val = nullptr;
    if (n < 0) return ZLMERR_NO_MEMORY;
    v->val = static_cast<double*>(mem_alloc(a, n == 0 ? 1 : 8 * static_cast<std::uint64_t>(n)));
    v->ind = static_cast<std::int32_t*>(mem_alloc(a, n == 0 ? 1 : 4 * static_cast<std::uint64_t>(n)));
    if (v->val != nullptr && v->ind != nullptr) return 0;
    mem_free_and_null(a, &v->val);
    mem_free_and_null(a, &v->ind);
    return ZLMERR_NO_MEMORY;
}

// Puts the vector in dense form: every position may be nonzero.
inline void hv_make_dense(spx_hvec* v) { v->count = -1; }

// Owns a block carved into 16-byte aligned arrays.
struct block_carver {
    std::uint64_t total = 0;
    bool ok = true;
    template <class T>
    std::uint64_t add(std::int64_t count) {
        const std::uint64_t at = total;
        if (count < 0) {
            ok = false;
            return at;
        }
        std::uint64_t bytes = 0;
        if (!mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(count))) {
            ok = false;
            return at;
        }
        bytes = (bytes + 15) / 16 * 16;
        if (total > ~std::uint64_t{0} - bytes) ok = false;
        total += bytes;
        return at;
    }
};

template <class T>
inline T* at(void* block, std::uint64_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(block) + offset);
}

inline mem_allocator* alloc(const zlmenv* env) { return env_alloc_of(env); }

// Total columns of the simplex index space that carry data (built count).
inline std::int32_t total_cols(const zlmlp* lp) { return lp->data->ncols_slk; }

// Signed objective coefficient s x c_j of matrix column j, 0 beyond.
inline double signed_cost(const lp_data* d, std::int32_t j) {
    return j < d->ncols_rng ? static_cast<double>(d->objsense) * d->obj[j] : 0.0;
}

// Column j of the problem in the simplex's layout (structural and range
// columns from the matrix, slacks as their one signed entry): the inline
// form of spx_get_column for the passes over every column.
inline spx_svec column(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (j < d->ncols_rng) {
        const std::int64_t b = d->matbeg[j];
        return spx_svec{static_cast<std::int32_t>(d->colend[j] - b), d->matind + b, d->matval + b};
    }
    return spx_svec{1, d->slack_rows + (j - d->ncols_rng), d->slack_sign + (j - d->ncols_rng)};
}

// c_j - a_j^T y for column j of the simplex's layout. The caller charges
// the pass: with work given, three units per entry are added to it for a
// caller that counts by entries.
inline double column_reduced_cost(const zlmlp* lp, std::int32_t j, double cost_j, const double* y,
                                  std::uint64_t* work = nullptr) {
    const spx_svec v = column(lp, j);
    double dj = cost_j;
    for (std::int32_t k = 0; k < v.count; ++k) dj -= v.val[k] * y[v.ind[k]];
    if (work != nullptr) *work += 3 * static_cast<std::uint64_t>(v.count);
    return dj;
}

// A bound or value short of the infinite bound.
inline bool finite(double v) { return v > -kInfBound && v < kInfBound; }

// The factor threshold the next factorization starts from: the one the
// problem's last factorization settled on, else 0.01.
inline double factor_threshold(const zlmlp* lp) {
    return lp->spx_work != nullptr && lp->spx_work->markowitz > 0.0 ? lp->spx_work->markowitz : 0.01;
}

// The column flags, once the bound classification has set them.
inline const std::int32_t* col_flags(const zlmlp* lp) {
    const spx_work* w = lp->spx_work;
    return w != nullptr && w->start_ready != 0 ? w->col_work : nullptr;
}

}  // namespace zelmo::spxk
