// The one door to the BLAS and LAPACK library: the dense factorization
// kernels call these and never the library's symbols themselves, so the
// calling convention (Fortran reference interface, 32-bit dimensions, the
// hidden lengths of the option letters) lives in one file.
#pragma once

namespace zelmo {

// C += A'·B with A k × m (leading dimension lda), B k × n (ldb) and C m × n
// (ldc), all column-major: the off-diagonal update of a panel.
void chol_blas_gemm_tn(int m, int n, int k, const double* a, int lda, const double* b, int ldb,
                       double* c, int ldc);
// C = alpha·A·B' + beta·C with A m × k (lda), B n × k (ldb) and C m × n
// (ldc); beta 0 overwrites C: the update blocks of a large LDL' front.
void chol_blas_gemm_nt(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
                       double beta, double* c, int ldc);

// Solves L·X = B in place for X, L m × m unit lower triangular (only its
// strict lower part is read, leading dimension lda), B m × n (ldb).
void chol_blas_trsm_llnu(int m, int n, const double* a, int lda, double* b, int ldb);

// Cholesky factor of a dense symmetric positive-definite matrix, lower
// triangle, column-major, in place: LAPACK's info (0 on success, k > 0 when
// the leading minor of order k is not positive). A dense reference for the
// tests and benchmarks; the library itself never calls it.
int chol_blas_potrf_lower(int n, double* a, int lda);

// LU factor with partial pivoting of a general m × n column-major matrix
// (lda) in place: unit lower L below the diagonal, U on and above it, row
// s swapped with row ipiv[s] - 1 at step s (ipiv holds min(m, n) entries).
// LAPACK's info: 0, or k > 0 when U(k-1, k-1) is exactly zero (the
// factor is still completed). The dense tail of the basis factorization.
int chol_blas_getrf(int m, int n, double* a, int lda, int* ipiv);

// 1 when calls may run concurrently from several threads. The serial
// OpenBLAS build keeps one unguarded pool of work buffers, so concurrent
// calls corrupt each other's results; the wrappers then take turns under
// one process-wide lock, and the factorization keeps its parallel runs to
// its own kernels. A BLAS that does not tell its build is treated so too.
int chol_blas_reentrant();

// Keeps the library's own threads the only ones: the thread team splits the
// factorization, so whatever BLAS is loaded runs each call on the caller.
// Where the loaded BLAS has a thread-count call it is set to one (a count
// the user set in OPENBLAS_NUM_THREADS included), and the threads a
// threaded build started when it was loaded are stopped; a BLAS without
// one is left alone. Called at each environment's creation.
void chol_blas_single_thread();

}  // namespace zelmo
