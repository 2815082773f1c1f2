// The update of a target panel by one source panel: plain loops for narrow
// sources, products blocked by 28 for wide ones, BLAS dgemm for both the
// diagonal triangle and the rows below once source and range are a few
// columns wide, when it is allowed.
//
// Every target entry receives the sum of one kernel call in one addition,
// so a kernel's rounding depends only on which kernel forms the sum; the
// choice depends on the operand sizes and the option bits alone, which keeps
// the factorization repeatable.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cholesky/blas_calls.hpp"
#include "cholesky/dense_kernels.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Sums in ascending t from 0.0, the order dot4 also uses for each of its sums, so an odd row or
// column left over from the pairs is added up in the same sequence as its neighbours. A k of zero
// or less gives 0.0.
inline double dot(const double* a, const double* b, int k) {
    double s = 0.0;
    for (int t = 0; t < k; ++t) s += a[t] * b[t];
    return s;
}

// Four sums of two rows of A against two rows of B, over kb inner positions
// (kb a compile-time constant when KB > 0, so the compiler unrolls it).
template <int KB>
inline void dot4(const double* a0, const double* a1, const double* b0, const double* b1, int kb,
                 double* s) {
    // With KB > 0 the kb argument is ignored, so a fixed-size instantiation needs rows that hold
    // at least KB inner positions.
    const int n = KB > 0 ? KB : kb;
    double s00 = 0.0, s01 = 0.0, s10 = 0.0, s11 = 0.0;
    for (int t = 0; t < n; ++t) {
        s00 += a0[t] * b0[t];
        s01 += a0[t] * b1[t];
        s10 += a1[t] * b0[t];
        s11 += a1[t] * b1[t];
    }
    // The order is by row of A first: s[0] and s[1] belong to a0, s[2] and s[3] to a1. Callers
    // rely on this when they add the first two to one target row and the last two to the next.
    s[0] = s00;
    s[1] = s01;
    s[2] = s10;
    s[3] = s11;
}

// Adds A times B-transposed into C, all stored by rows: c[j * ldc + i] gains row j of a dotted
// with row i of b over kb positions. With rows = 3 and cols = 5, rows 0 and 1 together take two
// dot4 calls plus one dot each for column 4, and row 2 takes five single dots.
template <int KB>
void block_product_impl(int rows, int cols, int kb, const double* a, int lda, const double* b,
                        int ldb, double* c, int ldc) {
    int j = 0;
    for (; j + 1 < rows; j += 2) {
        // Widened before the multiplication, because j * lda may pass the range of int on a large
        // panel. The offsets below follow the same pattern.
        const double* a0 = a + static_cast<std::int64_t>(j) * lda;
        const double* a1 = a0 + lda;
        double* c0 = c + static_cast<std::int64_t>(j) * ldc;
        double* c1 = c0 + ldc;
        int i = 0;
        for (; i + 1 < cols; i += 2) {
            double s[4];
            const double* b0 = b + static_cast<std::int64_t>(i) * ldb;
            dot4<KB>(a0, a1, b0, b0 + ldb, kb, s);
            c0[i] += s[0];
            c0[i + 1] += s[1];
            c1[i] += s[2];
            c1[i + 1] += s[3];
        }
        if (i < cols) {
            const double* b0 = b + static_cast<std::int64_t>(i) * ldb;
            c0[i] += dot(a0, b0, kb);
            c1[i] += dot(a1, b0, kb);
        }
    }
    if (j < rows) {
        const double* a0 = a + static_cast<std::int64_t>(j) * lda;
        double* c0 = c + static_cast<std::int64_t>(j) * ldc;
        for (int i = 0; i < cols; ++i) c0[i] += dot(a0, b + static_cast<std::int64_t>(i) * ldb, kb);
    }
}

// A sum in two lanes (even and odd inner positions), the lanes added last.
inline double dot_paired(const double* a, const double* b, int kb) {
#if defined(__SSE2__)
    // kb must be even: each step loads positions t and t + 1, so an odd kb would read one entry
    // past the row. The callers test kb % 2 before they choose the paired product.
    __m128d acc = _mm_setzero_pd();
    for (int t = 0; t < kb; t += 2)
        acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(a + t), _mm_loadu_pd(b + t)));
    double lanes[2];
    _mm_storeu_pd(lanes, acc);
    return lanes[0] + lanes[1];
#else
    // The portable branch keeps the same split as the vector one, even positions in one sum and
    // odd positions in the other, joined at the end.
    double even = 0.0, odd = 0.0;
    for (int t = 0; t < kb; t += 2) {
        even += a[t] * b[t];
        odd += a[t + 1] * b[t + 1];
    }
    return even + odd;
#endif
}

// Row positions of the target that a contiguous map reaches directly.
inline bool contiguous(const int* map, int count) {
    // Comparing the two ends is enough only because the map is strictly increasing. {4, 5, 6}
    // gives 6 - 4 = 2 = count - 1 and is a run; {4, 6, 7} gives 3 and is not. The count test comes
    // first so that an empty map is never indexed.
    return count > 0 && map[count - 1] - map[0] == count - 1;
}

// Start of a row in a lower triangle packed by rows, where row r holds r + 1 entries: row 3 starts
// at 3 * 4 / 2 = 6, after rows of 1, 2 and 3 entries.
inline std::int64_t tri_at(int row) { return static_cast<std::int64_t>(row) * (row + 1) / 2; }

}  // namespace

// Constant because dot_paired has a branch without SSE2, so the paired product exists in either
// build.
int chol_paired_kernel_available() { return 1; }

// Rounds a wide panel's width up to a multiple of four when BLAS is allowed, and otherwise returns
// c unchanged. A width of 29 becomes 30 and then 32, 30 becomes 32, and 32 stays. The padded value
// is even, which the paired product's callers also ask of the stride h.
int chol_scaled_panel_ld(int c, int option_bits) {
    if (c < kCholBlock || (option_bits & kCholUseBlas) == 0) return c;
    int h = c + (c & 1);
    if (h % 4 == 2) h += 2;
    return h;
}

// A full block whose rows are packed without gaps gets the instantiation with a constant inner
// loop count; other shapes use the runtime count. This is why the blocked updates copy their rows
// to stride kb before calling.
void chol_block_product(int rows, int cols, int kb, const double* a, int lda, const double* b,
                        int ldb, double* c, int ldc) {
    if (kb == kCholBlock && lda == kCholBlock)
        block_product_impl<kCholBlock>(rows, cols, kb, a, lda, b, ldb, c, ldc);
    else
        block_product_impl<0>(rows, cols, kb, a, lda, b, ldb, c, ldc);
}

// Same contract as chol_block_product, adding into c, but each sum is formed in two lanes and may
// therefore round differently from the plain kernel. It needs an even kb and does not check it.
void chol_block_product_paired(int rows, int cols, int kb, const double* a, int lda,
                               const double* b, int ldb, double* c, int ldc) {
    int j = 0;
#if defined(__SSE2__)
    // Two rows against two columns with four two-lane accumulators; each
    // sum is the same even/odd split as dot_paired forms alone.
    for (; j + 1 < rows; j += 2) {
        const double* a0 = a + static_cast<std::int64_t>(j) * lda;
        const double* a1 = a0 + lda;
        double* c0 = c + static_cast<std::int64_t>(j) * ldc;
        double* c1 = c0 + ldc;
        int i = 0;
        for (; i + 1 < cols; i += 2) {
            const double* b0 = b + static_cast<std::int64_t>(i) * ldb;
            const double* b1 = b0 + ldb;
            __m128d s00 = _mm_setzero_pd(), s01 = _mm_setzero_pd();
            __m128d s10 = _mm_setzero_pd(), s11 = _mm_setzero_pd();
            for (int t = 0; t < kb; t += 2) {
                const __m128d x0 = _mm_loadu_pd(a0 + t), x1 = _mm_loadu_pd(a1 + t);
                const __m128d y0 = _mm_loadu_pd(b0 + t), y1 = _mm_loadu_pd(b1 + t);
                s00 = _mm_add_pd(s00, _mm_mul_pd(x0, y0));
                s01 = _mm_add_pd(s01, _mm_mul_pd(x0, y1));
                s10 = _mm_add_pd(s10, _mm_mul_pd(x1, y0));
                s11 = _mm_add_pd(s11, _mm_mul_pd(x1, y1));
            }
            // Each accumulator spills to two neighbouring slots, even lane first, and the lanes
            // are joined before the target is touched, so an entry still receives a single
            // addition per call.
            double l[8];
            _mm_storeu_pd(l, s00);
            _mm_storeu_pd(l + 2, s01);
            _mm_storeu_pd(l + 4, s10);
            _mm_storeu_pd(l + 6, s11);
            c0[i] += l[0] + l[1];
            c0[i + 1] += l[2] + l[3];
            c1[i] += l[4] + l[5];
            c1[i + 1] += l[6] + l[7];
        }
        if (i < cols) {
            const double* b0 = b + static_cast<std::int64_t>(i) * ldb;
            c0[i] += dot_paired(a0, b0, kb);
            c1[i] += dot_paired(a1, b0, kb);
        }
    }
#endif
    // With SSE2 at most one row is left here, the last one of an odd count; without it j is still
    // 0 and this loop does the whole product.
    for (; j < rows; ++j) {
        const double* aj = a + static_cast<std::int64_t>(j) * lda;
        double* cj = c + static_cast<std::int64_t>(j) * ldc;
        for (int i = 0; i < cols; ++i)
            cj[i] += dot_paired(aj, b + static_cast<std::int64_t>(i) * ldb, kb);
    }
}

// ---------------------------------------------------------------- diagonal

void chol_update_diag_block(int n, int c, const double* range, const double* p, int h,
                            double* tri, const int* cm, double* s1, double* s2, int option_bits,
                            detclock* counter) {
    // A negative n counts as zero, since the unsigned work formulas would otherwise wrap to huge
    // charges.
    const u64 nn = n > 0 ? static_cast<u64>(n) : 0;
    // Adds range times the scaled rows into the packed triangle: entry (cm[i], cm[l]) gains range
    // row i dotted with row l of p, for l <= i. Because cm increases, cm[l] <= cm[i] and the write
    // stays inside its packed row. Widths one and two are written out, as a kernel call would cost
    // more than the arithmetic.
    if (c == 1) {
        for (int i = 0; i < n; ++i) {
            double* row = tri + tri_at(cm[i]);
            const double li = range[i];
            for (int l = 0; l <= i; ++l) row[cm[l]] += li * p[static_cast<std::int64_t>(l) * h];
        }
        // For n = 4 this charges 2 * 4 + 3 * 5 * 6 / 2 = 53 units. The product (nn + 1) * (nn + 2)
        // is even, so the halving loses nothing.
        clk_charge(counter, n <= 0 ? 3 : 2 * nn + 3 * (nn + 1) * (nn + 2) / 2);
        return;
    }
    if (c == 2) {
        for (int i = 0; i < n; ++i) {
            double* row = tri + tri_at(cm[i]);
            const double l0 = range[2 * i], l1 = range[2 * i + 1];
            for (int l = 0; l <= i; ++l) {
                const double* pl = p + static_cast<std::int64_t>(l) * h;
                row[cm[l]] += l0 * pl[0] + l1 * pl[1];
            }
        }
        clk_charge(counter, 2 * (nn + 1) * (nn + 2) + 3 * nn);
        return;
    }
    // BLAS is tested before the blocked kernel, so a wide source goes to BLAS when the bit is set
    // and the range is long enough, and to the blocked products otherwise. Each of these callees
    // charges the clock itself, hence the plain returns.
    if ((option_bits & kCholUseBlas) != 0 && c >= kCholBlasMinWidth && n >= kCholBlasMinWidth) {
        chol_update_diag_blas(n, c, range, p, tri, h, cm, s2, counter);
        return;
    }
    if (c >= kCholDiagBlockedWidth) {
        chol_update_diag_blocked(n, c, range, p, tri, h, cm, s1, s2, option_bits & kCholPairedKernel,
                                 counter);
        return;
    }
    // Range rows in pairs against scaled rows in pairs: four dot products
    // share their loads.
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const double* a0 = range + static_cast<std::int64_t>(i) * c;
        const double* a1 = a0 + c;
        double* r0 = tri + tri_at(cm[i]);
        double* r1 = tri + tri_at(cm[i + 1]);
        // i is even here, so the pairs cover scaled rows 0 .. i - 1 exactly: for i = 4 they are
        // (0, 1) and (2, 3). Rows i and i + 1 meet their own corner below.
        for (int l = 0; l + 1 < i; l += 2) {
            const double* b0 = p + static_cast<std::int64_t>(l) * h;
            double s[4];
            dot4<0>(a0, a1, b0, b0 + h, c, s);
            r0[cm[l]] += s[0];
            r0[cm[l + 1]] += s[1];
            r1[cm[l]] += s[2];
            r1[cm[l + 1]] += s[3];
        }
        // The 2 by 2 corner needs three products, not four: (i, i + 1) lies above the diagonal,
        // and the packed row r0 has no slot for it.
        const double* bi = p + static_cast<std::int64_t>(i) * h;
        r0[cm[i]] += dot(a0, bi, c);
        r1[cm[i]] += dot(a1, bi, c);
        r1[cm[i + 1]] += dot(a1, bi + h, c);
    }
    // An odd n leaves its last row unpaired, which runs alone through its diagonal entry.
    if (i < n) {
        const double* a0 = range + static_cast<std::int64_t>(i) * c;
        double* r0 = tri + tri_at(cm[i]);
        for (int l = 0; l <= i; ++l) r0[cm[l]] += dot(a0, p + static_cast<std::int64_t>(l) * h, c);
    }
    clk_charge(counter, 3 * nn / 2 + nn * (nn + 1) / 4 + static_cast<u64>(c) * nn * (nn + 1) / 8);
}

void chol_update_diag_blas(int n, int c, const double* range, const double* p, double* tri, int h,
                           const int* cm, double* s2, detclock* counter) {
    // Row blocks of the triangle: block [b0, b0 + nb) meets the scaled rows
    // 0 .. b0 + nb − 1, one product of that trapezoid (the upper corner of
    // its own diagonal square computed and left unused: a sixth of the
    // products at the widest ranges, against an own kernel a third as fast).
    const int nb_max = std::max(1, std::min(kCholBlock, kCholBlockScratch / std::max(n, 1)));
    // The block height is limited so that nb * width <= nb_max * n fits in kCholBlockScratch; very
    // long ranges get lower blocks, down to a single row. With n = 70 and full height the blocks
    // have 28, 28 and 14 rows and widths 28, 56 and 70.
    u64 units = static_cast<u64>(n);
    for (int b0 = 0; b0 < n; b0 += nb_max) {
        const int nb = std::min(nb_max, n - b0);
        const int width = b0 + nb;
        // Cleared for each block, so the scatter below reads sums of this block alone and nothing
        // from the block before.
        std::memset(s2, 0, sizeof(double) * static_cast<std::size_t>(nb) * width);
        chol_blas_gemm_tn(width, nb, c, p, h, range + static_cast<std::int64_t>(b0) * c, c, s2, width);
        for (int jj = 0; jj < nb; ++jj) {
            const int i = b0 + jj;
            // BLAS stores by columns, so column jj of the width by nb result is the run of sums
            // for range row b0 + jj. The stride is therefore width, not n as in the blocked
            // version.
            const double* src = s2 + static_cast<std::int64_t>(jj) * width;
            double* row = tri + tri_at(cm[i]);
            if (cm[i] == i) {
                // cm is strictly increasing from 0 up to i: the row's
                // entries are the run 0..i of packed row i.
                for (int l = 0; l <= i; ++l) row[l] += src[l];
            } else {
                for (int l = 0; l <= i; ++l) row[cm[l]] += src[l];
            }
        }
        // The charge covers the whole rectangle, unused corner included. With nb = 28, width = 56
        // and c = 30 it is 1568 * (7 + 3) + 8 = 15688.
        const u64 area = static_cast<u64>(nb) * static_cast<u64>(width);
        units += area * (static_cast<u64>(c) / 4 + 3) + 8;
    }
    clk_charge(counter, units);
}

// Works on 28 range rows at a time and splits the inner width into blocks of 28 as well. The
// partial sums of all inner blocks gather in s2, and the triangle is touched once per entry after
// the last of them. s1 must hold one 28 by 28 block and s2 must hold 28 * n entries.
void chol_update_diag_blocked(int n, int c, const double* range, const double* p, double* tri,
                              int h, const int* cm, double* s1, double* s2, int paired,
                              detclock* counter) {
    u64 units = 0;
    // Rounded up: c = 60 gives 87 / 28 = 3 inner blocks, of widths 28, 28 and 4.
    const u64 kblocks = static_cast<u64>((c + kCholBlock - 1) / kCholBlock);
    for (int b0 = 0; b0 < n; b0 += kCholBlock) {
        const int nb = std::min(kCholBlock, n - b0);
        const int width = b0 + nb;  // scaled rows a block of range rows meets
        std::memset(s2, 0, sizeof(double) * static_cast<std::size_t>(nb) * n);
        for (int k0 = 0; k0 < c; k0 += kCholBlock) {
            const int kb = std::min(kCholBlock, c - k0);
            // Packs the block's slice of range to stride kb, so that a full slice satisfies lda ==
            // kCholBlock and gets the constant-length kernel.
            for (int jj = 0; jj < nb; ++jj)
                std::memcpy(s1 + jj * kb, range + static_cast<std::int64_t>(b0 + jj) * c + k0,
                            sizeof(double) * kb);
            // Decided anew for each inner block: with c = 57 the first two slices of 28 may use
            // the paired kernel, while the last, one position wide, must take the plain one.
            if (paired && kb % 2 == 0 && h % 2 == 0)
                chol_block_product_paired(nb, width, kb, s1, kb, p + k0, h, s2, n);
            else
                chol_block_product(nb, width, kb, s1, kb, p + k0, h, s2, n);
        }
        // Counts rows written through cm, which are charged ub0 + 1 units more than rows added as
        // a straight run.
        u64 scattered = 0;
        for (int jj = 0; jj < nb; ++jj) {
            const int i = b0 + jj;
            const double* src = s2 + static_cast<std::int64_t>(jj) * n;
            double* row = tri + tri_at(cm[i]);
            if (cm[i] == i) {
                // cm is strictly increasing from 0 up to i: the row's
                // entries are the run 0..i of packed row i.
                for (int l = 0; l <= i; ++l) row[l] += src[l];
            } else {
                for (int l = 0; l <= i; ++l) row[cm[l]] += src[l];
                ++scattered;
            }
        }
        const u64 unb = static_cast<u64>(nb), ub0 = static_cast<u64>(b0);
        units += static_cast<u64>(n) * unb + 2 * unb * static_cast<u64>(c) + scattered * (ub0 + 1) +
                 2 * ub0 + 3 * unb + 31 * (unb / 2 + 1) * ((ub0 + unb) / 2 + 1) * (kblocks + 1);
    }
    clk_charge(counter, units);
}

// ---------------------------------------------------------------- rows below

chol_offdiag_kernel chol_offdiag_kernel_for(int choice, int n, int c, int option_bits) {
    // Widths one and two report loops whatever the choice, matching the early branch of
    // chol_update_offdiag_block that handles them without asking here.
    if (c <= 2) return chol_offdiag_kernel::loops;
    switch (choice) {
        case 0:
            // The BLAS product beats the loops' short dot products from a
            // few columns on (dfl001: sources 8 to 27 wide into wide
            // targets carried a tenth of the work at a third of the
            // product's speed); the own blocked products need full blocks.
            if ((option_bits & kCholUseBlas) != 0)
                return c < kCholBlasMinWidth || n < kCholBlasMinWidth ? chol_offdiag_kernel::loops
                                                                      : chol_offdiag_kernel::blas;
            if (c < kCholBlock || n < kCholBlock) return chol_offdiag_kernel::loops;
            return chol_offdiag_kernel::blocked;
        // An explicit 2 or 3 skips the size and option tests of case 0, so the named kernel is
        // used for any c above 2.
        case 2:
            return chol_offdiag_kernel::blas;
        case 3:
            return chol_offdiag_kernel::blocked;
        default:
            return chol_offdiag_kernel::loops;
    }
}

// Adds lower times the scaled rows into the rectangle below the diagonal: off[rm[j] * e + cm[i]]
// gains row j of lower dotted with row i of p. Unlike the triangle, off is stored in full rows of
// stride e.
void chol_update_offdiag_block(int choice, int m, int n, int c, const double* lower,
                               const double* p, double* off, int h, int e, const int* rm,
                               const int* cm, double* s1, double* s2, int option_bits,
                               detclock* counter) {
    const u64 um = m > 0 ? static_cast<u64>(m) : 0, un = n > 0 ? static_cast<u64>(n) : 0;
    if (c == 1 || c == 2) {
        for (int j = 0; j < m; ++j) {
            const double* lj = lower + static_cast<std::int64_t>(j) * c;
            double* row = off + static_cast<std::int64_t>(rm[j]) * e;
            for (int i = 0; i < n; ++i) {
                const double* pi = p + static_cast<std::int64_t>(i) * h;
                row[cm[i]] += c == 1 ? lj[0] * pi[0] : lj[0] * pi[0] + lj[1] * pi[1];
            }
        }
        if (c == 1)
            clk_charge(counter, n <= 0 ? 2 * um : 3 * um * un + 2 * um);
        else
            clk_charge(counter, 4 * um * un + 2 * um);
        return;
    }
    const chol_offdiag_kernel kind = chol_offdiag_kernel_for(choice, n, c, option_bits);
    // The loops receive the counter and charge for themselves; the other two kernels take none and
    // are charged below. Moving a charge to the other side would count that work twice or not at
    // all.
    if (kind == chol_offdiag_kernel::loops) {
        chol_update_offdiag_loops(m, n, c, lower, p, off, h, e, rm, cm, counter);
        return;
    }
    if (kind == chol_offdiag_kernel::blas)
        chol_update_offdiag_blas(m, n, c, lower, p, off, h, e, rm, cm, s2);
    else
        chol_update_offdiag_blocked(m, n, c, lower, p, off, h, e, rm, cm, s1, s2,
                                    option_bits & kCholPairedKernel);
    const u64 uc = static_cast<u64>(c);
    // um / 28 truncates, so that term counts full row blocks. For m = n = c = 28 the sum is 2352 +
    // 28 + 196 + 784 + 5488 = 8848, and the factor 0.8 truncates to 7078.
    const u64 u = 3 * um * un + um + um * un * uc / 112 + 28 * (um / 28) * un + um * un * uc / 4;
    u64 units = static_cast<u64>(0.8 * static_cast<double>(u));
    if (c > kCholBlock) units += 2 * um * uc;
    clk_charge(counter, units);
}

void chol_update_offdiag_blas(int m, int n, int c, const double* lower, const double* p,
                              double* off, int h, int e, const int* rm, const int* cm,
                              double* s2) {
    if (m <= 0 || n <= 0) return;
    const bool cols_run = contiguous(cm, n);
    // When both maps are runs, the target is itself a dense rectangle starting at (rm[0], cm[0]),
    // and one product writes it with no scratch.
    if (cols_run && contiguous(rm, m)) {
        chol_blas_gemm_tn(n, m, c, p, h, lower, c, off + static_cast<std::int64_t>(rm[0]) * e + cm[0],
                          e);
        return;
    }
    for (int j0 = 0; j0 < m; j0 += kCholBlock) {
        const int mb = std::min(kCholBlock, m - j0);
        const double* b = lower + static_cast<std::int64_t>(j0) * c;
        // A map with gaps may still be a run within a block. With m = 56 and rm = 0 .. 27, 40 ..
        // 67 the whole map fails the test, yet both blocks go straight into off.
        if (cols_run && contiguous(rm + j0, mb)) {
            chol_blas_gemm_tn(n, mb, c, p, h, b, c,
                              off + static_cast<std::int64_t>(rm[j0]) * e + cm[0], e);
            continue;
        }
        // The scratch path needs n * mb entries of s2, cleared first and then spread through both
        // maps.
        std::memset(s2, 0, sizeof(double) * static_cast<std::size_t>(n) * mb);
        chol_blas_gemm_tn(n, mb, c, p, h, b, c, s2, n);
        for (int jj = 0; jj < mb; ++jj) {
            double* row = off + static_cast<std::int64_t>(rm[j0 + jj]) * e;
            const double* src = s2 + static_cast<std::int64_t>(jj) * n;
            for (int i = 0; i < n; ++i) row[cm[i]] += src[i];
        }
    }
}

void chol_update_offdiag_blocked(int m, int n, int c, const double* lower, const double* p,
                                 double* off, int h, int e, const int* rm, const int* cm,
                                 double* s1, double* s2, int paired) {
    if (m <= 0 || n <= 0) return;
    const bool cols_run = contiguous(cm, n);
    for (int j0 = 0; j0 < m; j0 += kCholBlock) {
        const int mb = std::min(kCholBlock, m - j0);
        // Decided per row block. In place, each inner block is added directly into off; otherwise
        // the inner blocks gather in s2 and reach off in one scatter.
        const bool in_place = cols_run && contiguous(rm + j0, mb);
        double* dest;
        int ldd;
        if (in_place) {
            dest = off + static_cast<std::int64_t>(rm[j0]) * e + cm[0];
            ldd = e;
        } else {
            dest = s2;
            ldd = n;
            std::memset(s2, 0, sizeof(double) * static_cast<std::size_t>(n) * mb);
        }
        const double* rows = lower + static_cast<std::int64_t>(j0) * c;
        for (int k0 = 0; k0 < c; k0 += kCholBlock) {
            const int kb = std::min(kCholBlock, c - k0);
            // The source fits in one inner block, so its rows already lie at stride c and need no
            // packing. This path takes the plain product even when paired is set.
            if (kb == c) {
                chol_block_product(mb, n, kb, rows, c, p, h, dest, ldd);
                continue;
            }
            for (int jj = 0; jj < mb; ++jj)
                std::memcpy(s1 + jj * kb, rows + static_cast<std::int64_t>(jj) * c + k0,
                            sizeof(double) * kb);
            if (paired && kb % 2 == 0 && h % 2 == 0)
                chol_block_product_paired(mb, n, kb, s1, kb, p + k0, h, dest, ldd);
            else
                chol_block_product(mb, n, kb, s1, kb, p + k0, h, dest, ldd);
        }
        if (!in_place) {
            for (int jj = 0; jj < mb; ++jj) {
                double* row = off + static_cast<std::int64_t>(rm[j0 + jj]) * e;
                const double* src = s2 + static_cast<std::int64_t>(jj) * n;
                for (int i = 0; i < n; ++i) row[cm[i]] += src[i];
            }
        }
    }
}

// Rows and columns go in pairs through dot4, writing directly through both maps, with single dots
// for an odd last column or row. No scratch is used, so s1 and s2 are not passed.
void chol_update_offdiag_loops(int m, int n, int c, const double* lower, const double* p,
                               double* off, int h, int e, const int* rm, const int* cm,
                               detclock* counter) {
    int j = 0;
    for (; j + 1 < m; j += 2) {
        const double* a0 = lower + static_cast<std::int64_t>(j) * c;
        const double* a1 = a0 + c;
        double* r0 = off + static_cast<std::int64_t>(rm[j]) * e;
        double* r1 = off + static_cast<std::int64_t>(rm[j + 1]) * e;
        int i = 0;
        for (; i + 1 < n; i += 2) {
            const double* b0 = p + static_cast<std::int64_t>(i) * h;
            double s[4];
            dot4<0>(a0, a1, b0, b0 + h, c, s);
            r0[cm[i]] += s[0];
            r0[cm[i + 1]] += s[1];
            r1[cm[i]] += s[2];
            r1[cm[i + 1]] += s[3];
        }
        if (i < n) {
            const double* b0 = p + static_cast<std::int64_t>(i) * h;
            r0[cm[i]] += dot(a0, b0, c);
            r1[cm[i]] += dot(a1, b0, c);
        }
    }
    if (j < m) {
        const double* a0 = lower + static_cast<std::int64_t>(j) * c;
        double* r0 = off + static_cast<std::int64_t>(rm[j]) * e;
        for (int i = 0; i < n; ++i) r0[cm[i]] += dot(a0, p + static_cast<std::int64_t>(i) * h, c);
    }
    // Negative sizes are charged as zero. For m = 4, n = 6 and c = 8 the charge is 2 + 12 + 96 =
    // 110.
    const u64 um = m > 0 ? static_cast<u64>(m) : 0, un = n > 0 ? static_cast<u64>(n) : 0;
    clk_charge(counter, um / 2 + um * un / 2 + um * un * static_cast<u64>(c) / 2);
}

}  // namespace zelmo
