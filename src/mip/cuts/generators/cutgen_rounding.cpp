// The list rounding of the strong Chvatal-Gomory search. Every scaling the
// search tries (up to a hundred a row) rounds each candidate coefficient
// with two divisions, a floor and a ceiling, which on fixed-charge rows was
// its largest cost. The loop is element by element, so on a processor with
// AVX it takes four candidates a step. Each lane does the operations
// of the single form in the same order, and division, floor, ceiling,
// subtraction and the comparisons are exactly rounded either way (the build
// forms no fused multiply-adds): every value comes out bit for bit as the
// single form gives it, so the cuts, and the ticks they charge, are the same
// on every processor.
#include "mip/cuts/generators/cutgen_rounding.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZELMO_CUTGEN_AVX 1
#endif

namespace zelmo {

namespace {

#ifdef ZELMO_CUTGEN_AVX

bool avx_usable() {
    static const bool usable = __builtin_cpu_supports("avx") != 0;
    return usable;
}

__attribute__((target("avx"))) std::int32_t scg_round_avx(const double* c, double* out, std::int32_t n, double d,
                                                          double f0, int big_k) {
    const __m256d vd = _mm256_set1_pd(d);
    const __m256d vf0 = _mm256_set1_pd(f0);
    const __m256d vden = _mm256_set1_pd(1.0 - f0);
    const __m256d vk = _mm256_set1_pd(static_cast<double>(big_k));
    const __m256d vk1 = _mm256_set1_pd(static_cast<double>(big_k + 1));
    const __m256d vlift = _mm256_set1_pd(1e-10);
    const __m256d vdrop = _mm256_set1_pd(1e-6);
    const __m256d vcut = _mm256_set1_pd(f0 + 1e-10);
    std::int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d q = _mm256_div_pd(_mm256_loadu_pd(c + k), vd);
        const __m256d g = _mm256_floor_pd(_mm256_add_pd(q, vlift));
        const __m256d fq = _mm256_sub_pd(q, g);
        const __m256d t = _mm256_sub_pd(_mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(fq, vf0), vden), vk), vdrop);
        const __m256d up = _mm256_add_pd(g, _mm256_div_pd(_mm256_ceil_pd(t), vk1));
        const __m256d take = _mm256_cmp_pd(fq, vcut, _CMP_GT_OQ);
        _mm256_storeu_pd(out + k, _mm256_blendv_pd(g, up, take));
    }
    return k;
}

#endif

}  // namespace

void cutgen_scg_round_list(const double* c, double* out, std::int32_t n, double d, double f0, int big_k) {
    std::int32_t k = 0;
#ifdef ZELMO_CUTGEN_AVX
    if (avx_usable()) k = scg_round_avx(c, out, n, d, f0, big_k);
#endif
    for (; k < n; ++k) out[k] = cutgen_scg_round(c[k], d, f0, big_k);
}

}  // namespace zelmo
