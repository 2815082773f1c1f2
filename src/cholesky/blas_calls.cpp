// Calls into OpenBLAS through its reference (Fortran) interface.
#include "cholesky/blas_calls.hpp"

#include <pthread.h>

#include <cstddef>

// Declared here rather than through the library's headers: the reference
// convention passes every argument by address and appends one hidden length
// per character argument, which the C headers of the different builds
// declare differently (or not at all).
extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            double* b, const int* ldb, std::size_t side_len, std::size_t uplo_len,
            std::size_t transa_len, std::size_t diag_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void openblas_set_num_threads(int threads);
int openblas_get_parallel(void);
}

namespace zelmo {

namespace {

pthread_mutex_t g_serial_calls = PTHREAD_MUTEX_INITIALIZER;

// Holds the process-wide lock for one call when the library is not
// reentrant.
class call_turn {
public:
    call_turn() : held_(chol_blas_reentrant() == 0) {
        if (held_) pthread_mutex_lock(&g_serial_calls);
    }
    ~call_turn() {
        if (held_) pthread_mutex_unlock(&g_serial_calls);
    }
    call_turn(const call_turn&) = delete;
    call_turn& operator=(const call_turn&) = delete;

private:
    bool held_;
};

}  // namespace

int chol_blas_reentrant() {
    // Threaded builds (pthreads 1, OpenMP 2) guard their buffers; the
    // serial one (0) does not. Read once: the library does not change.
    static const int reentrant = openblas_get_parallel() != 0 ? 1 : 0;
    return reentrant;
}

void chol_blas_gemm_tn(int m, int n, int k, const double* a, int lda, const double* b, int ldb,
                       double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    const double one = 1.0;
    call_turn turn;
    dgemm_("T", "N", &m, &n, &k, &one, a, &lda, b, &ldb, &one, c, &ldc, 1, 1);
}

void chol_blas_gemm_nt(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
                       double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    call_turn turn;
    dgemm_("N", "T", &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

void chol_blas_trsm_llnu(int m, int n, const double* a, int lda, double* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    const double one = 1.0;
    call_turn turn;
    dtrsm_("L", "L", "N", "U", &m, &n, &one, a, &lda, b, &ldb, 1, 1, 1, 1);
}

int chol_blas_potrf_lower(int n, double* a, int lda) {
    int info = 0;
    if (n <= 0) return 0;
    call_turn turn;
    dpotrf_("L", &n, a, &lda, &info, 1);
    return info;
}

int chol_blas_getrf(int m, int n, double* a, int lda, int* ipiv) {
    int info = 0;
    if (m <= 0 || n <= 0) return 0;
    call_turn turn;
    dgetrf_(&m, &n, a, &lda, ipiv, &info);
    return info;
}

void chol_blas_single_thread() { openblas_set_num_threads(1); }

}  // namespace zelmo
