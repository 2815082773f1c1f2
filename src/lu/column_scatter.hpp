// The U stage's column scatter, w[ind[e]] -= val[e] * v over one column,
// shared by the FTRAN sweeps that apply whole U columns.
//
// A column's indices are distinct, so its entries are independent of each
// other: the double copies take two of them per packed multiply and
// subtract, which rounds each lane as the scalar operations would (no
// contraction, the same operand order), so every entry gets the same bits
// as in the plain loop. What costs in the long columns (the master of a
// decomposition, whose cut rows reach the same rows column after column) is
// the number of instructions per entry, and the packed form halves the
// arithmetic. The extended copies keep the plain loop.
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmo {

template <class V>
[[gnu::always_inline]] inline void lu_column_scatter(V* w, const std::int32_t* ind, const V* val,
                                                     std::int64_t beg, std::int64_t end, V v) {
    std::int64_t e = beg;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, double>) {
        const __m128d vv = _mm_set1_pd(v);
        for (; e + 3 < end; e += 4) {
            const std::int32_t i0 = ind[e];
            const std::int32_t i1 = ind[e + 1];
            const std::int32_t i2 = ind[e + 2];
            const std::int32_t i3 = ind[e + 3];
            const __m128d p0 = _mm_mul_pd(_mm_loadu_pd(val + e), vv);
            const __m128d p1 = _mm_mul_pd(_mm_loadu_pd(val + e + 2), vv);
            const __m128d r0 = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(w + i0), w + i1), p0);
            const __m128d r1 = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(w + i2), w + i3), p1);
            _mm_storel_pd(w + i0, r0);
            _mm_storeh_pd(w + i1, r0);
            _mm_storel_pd(w + i2, r1);
            _mm_storeh_pd(w + i3, r1);
        }
    }
#endif
    for (; e < end; ++e) w[ind[e]] -= val[e] * v;
}

}  // namespace zelmo
