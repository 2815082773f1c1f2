// The dense kernels of the supernode updates: W = L D, S = L W' on the
// lower triangle, and C = A B'. Column-major, each inner loop runs down one
// contiguous column, and a zero multiplier skips its whole column: the
// columns of a supernode below a delay or a zero pivot are often empty.
#include <algorithm>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

inline double* col(double* a, std::int64_t ld, std::int64_t j) { return a + j * ld; }
inline const double* col(const double* a, std::int64_t ld, std::int64_t j) { return a + j * ld; }

}  // namespace

void qpbar_dense_syrk_lower(std::int32_t m, std::int32_t k, const double* A, std::int64_t lda, const double* B,
                            std::int64_t ldb, double alpha, int keep, double* C, std::int64_t ldc, detclock* ticks) {
    if (m <= 0 || (k <= 0 && keep)) return;
    // Four columns of C per pass over A, as in qpbar_dense_gemm_nt; the
    // corner of the four above their common rows is done term by term.
    std::int32_t j = 0;
    for (; j + 4 <= m; j += 4) {
        double* c[4] = {col(C, ldc, j), col(C, ldc, j + 1), col(C, ldc, j + 2), col(C, ldc, j + 3)};
        if (!keep)
            for (std::int32_t t = 0; t < 4; ++t)
                for (std::int32_t r = j + t; r < m; ++r) c[t][r] = 0;
        for (std::int32_t i = 0; i < k; ++i) {
            const double* bi = col(B, ldb, i) + j;
            const double b0 = alpha * bi[0], b1 = alpha * bi[1], b2 = alpha * bi[2], b3 = alpha * bi[3];
            if (b0 == 0.0 && b1 == 0.0 && b2 == 0.0 && b3 == 0.0) continue;
            const double* ai = col(A, lda, i);
            const double b[4] = {b0, b1, b2, b3};
            for (std::int32_t t = 0; t < 4; ++t)
                if (b[t] != 0.0)
                    for (std::int32_t r = j + t; r < j + 4; ++r) c[t][r] += b[t] * ai[r];
            double *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
            for (std::int32_t r = j + 4; r < m; ++r) {
                const double a = ai[r];
                c0[r] += b0 * a;
                c1[r] += b1 * a;
                c2[r] += b2 * a;
                c3[r] += b3 * a;
            }
        }
    }
    for (; j < m; ++j) {
        double* cj = col(C, ldc, j);
        if (!keep)
            for (std::int32_t r = j; r < m; ++r) cj[r] = 0;
        for (std::int32_t i = 0; i < k; ++i) {
            const double b = alpha * col(B, ldb, i)[j];
            if (b == 0.0) continue;
            const double* ai = col(A, lda, i);
            for (std::int32_t r = j; r < m; ++r) cj[r] += b * ai[r];
        }
    }
    const u64 um = static_cast<u64>(m), uk = static_cast<u64>(k > 0 ? k : 0);
    clk_charge(ticks, uk * um * (um + 1) + um * (um + 1) / 2 + um * uk);
}

void qpbar_dense_gemm_nt(std::int32_t m, std::int32_t n, std::int32_t k, const double* A, std::int64_t lda,
                         const double* B, std::int64_t ldb, double* C, std::int64_t ldc, detclock* ticks) {
    if (m <= 0 || n <= 0) return;
    // Rows in tiles small enough that the tile of A stays in cache while four
    // columns of C are formed from it: A is read once per four columns of C
    // instead of once per column, which is what bounds large fronts. Every
    // entry still sums its terms in the order of j.
    const std::int64_t kk = k > 0 ? k : 1;
    std::int32_t tile = static_cast<std::int32_t>(std::max<std::int64_t>(64, 16384 / kk));
    tile = std::min(m, (tile + 7) & ~7);
    for (std::int32_t r0 = 0; r0 < m; r0 += tile) {
        const std::int32_t rn = std::min(tile, m - r0);
        std::int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            double* c0 = col(C, ldc, i) + r0;
            double* c1 = col(C, ldc, i + 1) + r0;
            double* c2 = col(C, ldc, i + 2) + r0;
            double* c3 = col(C, ldc, i + 3) + r0;
            for (std::int32_t r = 0; r < rn; ++r) c0[r] = c1[r] = c2[r] = c3[r] = 0;
            for (std::int32_t j = 0; j < k; ++j) {
                const double* bj = col(B, ldb, j) + i;
                const double b0 = bj[0], b1 = bj[1], b2 = bj[2], b3 = bj[3];
                if (b0 == 0.0 && b1 == 0.0 && b2 == 0.0 && b3 == 0.0) continue;
                const double* aj = col(A, lda, j) + r0;
                for (std::int32_t r = 0; r < rn; ++r) {
                    const double a = aj[r];
                    c0[r] += b0 * a;
                    c1[r] += b1 * a;
                    c2[r] += b2 * a;
                    c3[r] += b3 * a;
                }
            }
        }
        for (; i < n; ++i) {
            double* ci = col(C, ldc, i) + r0;
            for (std::int32_t r = 0; r < rn; ++r) ci[r] = 0;
            for (std::int32_t j = 0; j < k; ++j) {
                const double b = col(B, ldb, j)[i];
                if (b == 0.0) continue;
                const double* aj = col(A, lda, j) + r0;
                for (std::int32_t r = 0; r < rn; ++r) ci[r] += b * aj[r];
            }
        }
    }
    const u64 um = static_cast<u64>(m), un = static_cast<u64>(n), uk = static_cast<u64>(k > 0 ? k : 0);
    clk_charge(ticks, um * un + uk * (2 * um * un + un));
}

void qpbar_dense_apply_d(const ldl_pivot_store* pivots, std::int32_t m, std::int32_t c, const double* L,
                         std::int64_t ldl, double* W, detclock* ticks) {
    for (std::int32_t j = 0; j < c; ++j) {
        const double dj = pivots->diagonal[j];
        const double* lj = col(L, ldl, j);
        double* wj = col(W, m, j);
        for (std::int32_t r = 0; r < m; ++r) wj[r] = lj[r] * dj;
    }
    for (std::int32_t t = 0; t < pivots->pair_count; ++t) {
        const std::int32_t p = pivots->pair_first[t], q = pivots->pair_second[t];
        const double o = pivots->pair_offdiag[t];
        const double* lp = col(L, ldl, p);
        const double* lq = col(L, ldl, q);
        double* wp = col(W, m, p);
        double* wq = col(W, m, q);
        for (std::int32_t r = 0; r < m; ++r) {
            wp[r] += o * lq[r];
            wq[r] += o * lp[r];
        }
    }
    clk_charge(ticks, 3 * static_cast<u64>(m > 0 ? m : 0) * static_cast<u64>(c) + 1);
}

}  // namespace zelmo
