// Calls into the BLAS through its reference (Fortran) interface.
#include "cholesky/blas_calls.hpp"

#include <dlfcn.h>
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
}

namespace zelmo {

namespace {

pthread_mutex_t g_serial_calls = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_threads_stopped = PTHREAD_ONCE_INIT;

// The library's own calls, looked up in the loaded process rather than
// linked: every BLAS has the reference routines above, only some have
// these, and a build against another BLAS must still link and run.
// OpenBLAS's names: openblas_get_parallel tells its build (0 serial,
// 1 pthreads, 2 OpenMP); openblas_set_num_threads and
// openblas_get_num_threads set and read the threads a call may use;
// blas_thread_shutdown_ stops the pthreads build's server threads (the
// call its own fork handler makes; a later call that wants more than one
// thread starts them again).
template <class Fn>
Fn find_blas_call(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// The pthreads build starts its server threads when it is loaded, whatever
// thread count is set later, and each spins for a while before it sleeps:
// beside the library's team that is a processor per thread taken for
// nothing. With the count at one no call wakes them again, so they are
// stopped, once, at the first environment (before the library makes any
// call of its own); the call returns after they have exited.
void stop_blas_threads() {
    const auto shutdown = find_blas_call<int (*)()>("blas_thread_shutdown_");
    if (shutdown != nullptr) shutdown();
}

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
    // Threaded builds guard their buffers; the serial one does not. A BLAS
    // that does not say is taken for one that does not guard them: taking
    // turns costs speed, sharing unguarded buffers costs wrong factors.
    // Read once: the loaded library does not change.
    static const int reentrant = [] {
        const auto parallel = find_blas_call<int (*)()>("openblas_get_parallel");
        return parallel != nullptr && parallel() != 0 ? 1 : 0;
    }();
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

void chol_blas_single_thread() {
    // Looked up once (the loaded library does not change) but set at every
    // call: a count another part of the process raised in between is set
    // back.
    static const auto get = find_blas_call<int (*)()>("openblas_get_num_threads");
    static const auto set = find_blas_call<void (*)(int)>("openblas_set_num_threads");
    if (set == nullptr) return;
    if (get == nullptr || get() != 1) set(1);
    pthread_once(&g_threads_stopped, stop_blas_threads);
}

}  // namespace zelmo
