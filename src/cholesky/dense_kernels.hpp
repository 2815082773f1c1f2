// Dense kernels of the supernodal L·D·L' factorization: the update of a
// target panel by one source panel (diagonal triangle and rows below), the
// block products they rest on, and the solve that turns a factored panel's
// rows below its diagonal block into rows of L.
//
// A panel of width w with r rows is stored as its diagonal block, a packed
// lower triangle by rows (row i at offset i(i+1)/2, columns 0..i, the
// diagonal last), followed by its r − w rows below, w values each.
//
// None of them allocates or fails; each charges its work to the counter it
// is given (the thread's own while a factorization runs).
#pragma once

#include <cstdint>

namespace zelmo {

struct detclock;

// Kernel option bits of a factorization.
inline constexpr int kCholPairedKernel = 1;  // the two-lane block product may run
inline constexpr int kCholUseBlas = 2;       // BLAS paths and the padded scaled panel

// Blocking of the own kernels: rows of source values and inner positions
// per block product.
inline constexpr int kCholBlock = 28;
// Doubles of the per-thread block scratch (scratch 2): 28 rows of results.
inline constexpr int kCholBlockScratch = 6272;
// Source widths from which the diagonal update blocks by 28.
inline constexpr int kCholDiagBlockedWidth = 56;
// Source and range widths from which the automatic choice takes the BLAS
// product for both updates, when it is allowed.
inline constexpr int kCholBlasMinWidth = 8;

// The kernel the off-diagonal update takes (hidden choice, widths, bits).
enum class chol_offdiag_kernel { loops, blas, blocked };
chol_offdiag_kernel chol_offdiag_kernel_for(int choice, int n, int c, int option_bits);

// Leading dimension of the scaled panel for a source of width c: padded to
// a multiple of 4 from width 28 on when BLAS is allowed, so its rows stay
// 32-byte aligned.
int chol_scaled_panel_ld(int c, int option_bits);

// C[j·ldc + i] += Σ_{k<kb} A[j·lda + k]·B[i·ldb + k] for j < rows, i < cols.
void chol_block_product(int rows, int cols, int kb, const double* a, int lda, const double* b,
                        int ldb, double* c, int ldc);
// The same sums with two inner positions per step in 16-byte lanes; kb and
// ldb must be even and A compact (lda = kb).
void chol_block_product_paired(int rows, int cols, int kb, const double* a, int lda,
                               const double* b, int ldb, double* c, int ldc);
int chol_paired_kernel_available();

// Diagonal update: T_tri[cm[i], cm[l]] += Σ_k L_i(k)·P(l,k), l ≤ i < n.
// range: n rows of c source values (leading dimension c); p: the scaled
// panel −d(k)·L_i(k) with leading dimension h; tri: the target's packed
// triangle; s1: room for 28 × 28 values; s2: the block scratch.
void chol_update_diag_block(int n, int c, const double* range, const double* p, int h,
                            double* tri, const int* cm, double* s1, double* s2, int option_bits,
                            detclock* counter);
void chol_update_diag_blocked(int n, int c, const double* range, const double* p, double* tri,
                              int h, const int* cm, double* s1, double* s2, int paired,
                              detclock* counter);
// The same through dgemm by row blocks of the triangle; s2 holds
// kCholBlockScratch values.
void chol_update_diag_blas(int n, int c, const double* range, const double* p, double* tri, int h,
                           const int* cm, double* s2, detclock* counter);

// Off-diagonal update: T_off[rm[j], cm[i]] += Σ_k L_{n+j}(k)·P(i,k) for j < m,
// i < n; off: the target's first row below its diagonal block, e values a row.
void chol_update_offdiag_block(int choice, int m, int n, int c, const double* lower,
                               const double* p, double* off, int h, int e, const int* rm,
                               const int* cm, double* s1, double* s2, int option_bits,
                               detclock* counter);
void chol_update_offdiag_loops(int m, int n, int c, const double* lower, const double* p,
                               double* off, int h, int e, const int* rm, const int* cm,
                               detclock* counter);
void chol_update_offdiag_blocked(int m, int n, int c, const double* lower, const double* p,
                                 double* off, int h, int e, const int* rm, const int* cm,
                                 double* s1, double* s2, int paired);
void chol_update_offdiag_blas(int m, int n, int c, const double* lower, const double* p,
                              double* off, int h, int e, const int* rm, const int* cm,
                              double* s2);

// Rows below a factored diagonal block become rows of L, in place:
// L21 = A21·L11^(−T)·D^(−1). rows: r rows of w values; tri: the packed
// triangle (its strict lower part is read); inv: the w inverse pivots
// (0 at a zero pivot); scratch: w·w values (BLAS path) or 2w (own path).
void chol_solve_offdiag_block(std::int64_t r, int w, double* rows, const double* tri,
                              const double* inv, double* scratch, int option_bits,
                              detclock* counter);

}  // namespace zelmo
