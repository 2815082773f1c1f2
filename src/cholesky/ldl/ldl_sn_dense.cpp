// The dense kernels of the supernode updates: W = L D, S = L W' on the
// lower triangle, and C = A B'. Column-major, each inner loop runs down one
// contiguous column, and a zero multiplier skips its whole column: the
// columns of a supernode below a delay or a zero pivot are often empty.
#include <algorithm>

#include "cholesky/blas_calls.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Below these sizes the loops' skipping of zero columns and their lack of
// call overhead win.
constexpr std::int32_t kBlasMin = 32;
constexpr u64 kBlasWork = u64{1} << 21;
// Column block of a large lower triangle: its own triangle stays with the
// loops.
constexpr std::int32_t kBlasTriangle = 64;

inline double* col(double* a, std::int64_t ld, std::int64_t j) { return a + j * ld; }
inline const double* col(const double* a, std::int64_t ld, std::int64_t j) { return a + j * ld; }

}  // namespace

namespace {

void syrk_lower_loops(std::int32_t m, std::int32_t k, const double* A, std::int64_t lda, const double* B,
                      std::int64_t ldb, double alpha, int keep, double* C, std::int64_t ldc, detclock* ticks);

}  // namespace

void qpbar_dense_syrk_lower(std::int32_t m, std::int32_t k, const double* A, std::int64_t lda, const double* B,
                            std::int64_t ldb, double alpha, int keep, double* C, std::int64_t ldc, detclock* ticks) {
    if (m <= 0 || (k <= 0 && keep)) return;
    const u64 um = static_cast<u64>(m), uk = static_cast<u64>(k > 0 ? k : 0);
    if (k < kBlasMin || m < 2 * kBlasTriangle || um * um * uk < 2 * kBlasWork || lda > INT32_MAX ||
        ldb > INT32_MAX || ldc > INT32_MAX) {
        syrk_lower_loops(m, k, A, lda, B, ldb, alpha, keep, C, ldc, ticks);
        return;
    }
    // A large triangle in column blocks: each block's own triangle by the
    // loops, the rectangle below it by the BLAS. The work charged is the
    // loops' over the whole triangle.
    for (std::int32_t j0 = 0; j0 < m; j0 += kBlasTriangle) {
        const std::int32_t jb = std::min(kBlasTriangle, m - j0);
        syrk_lower_loops(jb, k, A + j0, lda, B + j0, ldb, alpha, keep, col(C, ldc, j0) + j0, ldc, clk_dummy_counter());
        const std::int32_t below = m - j0 - jb;
        if (below > 0)
            chol_blas_gemm_nt(below, jb, k, alpha, A + j0 + jb, static_cast<int>(lda), B + j0, static_cast<int>(ldb),
                              keep ? 1.0 : 0.0, col(C, ldc, j0) + j0 + jb, static_cast<int>(ldc));
    }
    clk_charge(ticks, uk * um * (um + 1) + um * (um + 1) / 2 + um * uk);
}

namespace {

void syrk_lower_loops(std::int32_t m, std::int32_t k, const double* A, std::int64_t lda, const double* B,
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

}  // namespace

void qpbar_dense_gemm_nt(std::int32_t m, std::int32_t n, std::int32_t k, const double* A, std::int64_t lda,
                         const double* B, std::int64_t ldb, double* C, std::int64_t ldc, detclock* ticks) {
    if (m <= 0 || n <= 0) return;
    const u64 um = static_cast<u64>(m), un = static_cast<u64>(n), uk = static_cast<u64>(k > 0 ? k : 0);
    // A large block goes to the BLAS, whose blocked kernel runs several
    // times faster than the loops below on the wide fronts of a Q or A that
    // fills (the root fronts of generated QPs of thousands of columns). The
    // call is the same whatever the thread count, so the factor still does
    // not depend on it; the work charged is the loops' own.
    if (k >= kBlasMin && n >= kBlasMin && m >= kBlasMin && um * un * uk >= kBlasWork && lda <= INT32_MAX &&
        ldb <= INT32_MAX && ldc <= INT32_MAX) {
        chol_blas_gemm_nt(m, n, k, 1.0, A, static_cast<int>(lda), B, static_cast<int>(ldb), 0.0, C,
                          static_cast<int>(ldc));
        clk_charge(ticks, um * un + uk * (2 * um * un + un));
        return;
    }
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
