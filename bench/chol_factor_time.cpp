// Time of the numeric Cholesky factorization of A·Θ·A' (Θ from a fixed
// interior point) for one model file, at 1, 2 and 8 threads, with the fill
// and a dense LAPACK reference where the matrix fits; or of a dense matrix
// of one supernode against dpotrf.
//
//   chol_factor_time model.mps[.gz]     one line per thread count
//   chol_factor_time --dense n          the dense single-supernode case
//
// Output lines: "name T seconds gflops nnzL fill flops dense_seconds
// dense_gflops repeat" (repeat: 1 when two runs at that T gave the same
// bits). Each time is the best of three factorizations.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/blas_calls.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Holds the option bits that main reads from the process environment before either case runs.
// dense_case and model_case each copy it into parameter 3026 right after opening their
// environment, so it must be set before they start; it stays 0 when the variable is unset. Both
// cases then build a factor, set up its numeric part for each thread count and hand it to
// time_factor, which does the timed runs.
int g_kernel_options = 0;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Carries the factorization context in and the status and time out through the untyped pointer
// that body receives.
struct call {
    chol_factor_ctx* ctx;
    int status;
    double seconds;
};

// The return value is 0 even when the factorization fails: the outcome is in c->status, which
// time_factor checks. The clock is read in here, so what thr_env_run_own_team does around the call
// is not timed.
int body(zlmenv* env, void* p) {
    auto* c = static_cast<call*>(p);
    const double t0 = now();
    c->status = chol_factorize(c->ctx, clk_current(env));
    c->seconds = now() - t0;
    return 0;
}

// Best of three runs at the factor's thread count; repeat says whether the
// runs gave the same values.
double time_factor(zlmenv* env, chol_factor_ctx* ctx, bool* repeat) {
    cholesky_factor* f = ctx->factor;
    // The count comes from the numeric part, so chol_factor_numeric must have run for the wanted
    // number of threads first.
    const int threads = f->numeric[0].threads;
    double best = 1e300;
    std::vector<double> first;
    *repeat = true;
    for (int run = 0; run < 3; ++run) {
        // Status starts at -1, so a body that did not run counts as a failure.
        call c{ctx, -1, 0};
        // The pivot records are reset so that no run starts with what the run before left in them.
        f->pivot_ratio = 1.0;
        f->min_pivot = 1e75;
        f->neg_pivots = f->dropped_pivots = 0;
        if (threads == 1) {
            body(env, &c);
        } else {
            int result = 0;
            thr_env_run_own_team(env, body, &c, threads, 1, &result);
        }
        if (c.status != 0) {
            std::fprintf(stderr, "factorization status %d\n", c.status);
            std::exit(1);
        }
        best = std::min(best, c.seconds);
        // The first run's values are the reference for the later two. The comparison is by value:
        // 0.0 equals -0.0, and a NaN makes repeat false.
        if (run == 0)
            first.assign(f->values, f->values + f->nnz);
        else if (!std::equal(first.begin(), first.end(), f->values))
            *repeat = false;
    }
    return best;
}

// dpotrf of the permuted matrix given by its dense lower triangle columns.
double time_dense(std::vector<double> a, int n) {
    // The matrix came in by value because dpotrf overwrites it with the factor; the caller's copy
    // stays intact.
    const double t0 = now();
    const int info = chol_blas_potrf_lower(n, a.data(), n);
    const double t = now() - t0;
    // A failed dpotrf gives -1, which the output lines show with a rate of 0.
    return info == 0 ? t : -1.0;
}

int dense_case(int n) {
    int st = 0;
    zlmenv* env = env_open(&st);
    param_set_int(env, 3026, g_kernel_options);
    // A dense SPD matrix as Q: one supernode of n columns.
    std::vector<std::int64_t> beg(n);
    std::vector<std::int32_t> cnt(n, n), ind(static_cast<std::size_t>(n) * n), list(n), pos(n);
    std::vector<double> val(static_cast<std::size_t>(n) * n);
    unsigned s = 12345;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<std::int64_t>(j) * n;
        list[j] = pos[j] = j;
        for (int i = 0; i < n; ++i) ind[beg[j] + i] = i;
    }
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            // The fixed seed and the wrapping unsigned product give the same matrix on every run.
            s = s * 1103515245u + 12345u;
            // Off-diagonal entries lie in [-0.5, 0.5) and the diagonal is n, so each row is
            // strictly diagonally dominant and the matrix positive definite. For n = 4 the
            // off-diagonal sizes of a row add up to at most 1.5 against 4.
            const double v = i == j ? n : ((s >> 16) & 0x7fff) / 32768.0 - 0.5;
            val[beg[j] + i] = val[beg[i] + j] = v;
        }
    q_matrix q{};
    q.ncols = n;
    q.beg = beg.data();
    q.cnt = cnt.data();
    q.ind = ind.data();
    q.val = val.data();
    q.nnz_cols = n;
    q.col_list = list.data();
    q.col_pos = pos.data();
    for (int threads : {1, 2, 8}) {
        cholesky_factor* f = nullptr;
        if (chol_create_factor(env, &f, n, n, 0, 8) != 0) return 1;
        auto* rows = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), sizeof(std::int32_t) * n));
        for (int i = 0; i < n; ++i) rows[i] = i;
        // One row list serves the whole supernode, as column j has the rows from j to n - 1.
        f->col_rows[0] = rows;
        double flops = 0;
        f->col_start[0] = 0;
        for (int j = 0; j < n; ++j) {
            // The symbolic result is written by hand. For n = 4: snode 3, 0, 0, 0; col_count 4, 3,
            // 2, 1; col_start 0, 4, 7, 9, 10; so nnz is 10 and flops 16 + 9 + 4 + 1 = 30.
            f->snode[j] = j == 0 ? n - 1 : 0;
            f->col_count[j] = n - j;
            f->col_start[j + 1] = f->col_start[j] + (n - j);
            flops += static_cast<double>(n - j) * (n - j);
            f->perm[j] = f->iperm[j] = j;
        }
        f->nnz = f->col_start[n];
        f->flops = flops;
        f->values = static_cast<double*>(mem_alloc_aligned(env_allocator(env), 32, sizeof(double) * f->nnz));
        if (chol_factor_numeric(env, nullptr, f, nullptr, threads) != 0) return 1;
        // Here the matrix comes from q and there is no barrier work record; model_case passes the
        // record and no q.
        chol_factor_ctx ctx{nullptr, f, &q, 1.0, nullptr, nullptr};
        param_set_int(env, 3024, 1);
        bool repeat = false;
        const double t = time_factor(env, &ctx, &repeat);
        std::vector<double> dense(static_cast<std::size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) dense[static_cast<std::size_t>(j) * n + i] = val[beg[j] + i];
        const double td = time_dense(dense, n);
        // Both rates use n³/3, so they compare directly; the printed flops is the sum of squares,
        // somewhat larger.
        const double real = static_cast<double>(n) * n * n / 3.0;
        std::printf("dense%d %d %.4f %.2f %lld 1.00 %.3e %.4f %.2f %d\n", n, threads, t, real / t / 1e9,
                    static_cast<long long>(f->nnz), flops, td, td > 0 ? real / td / 1e9 : 0.0, repeat ? 1 : 0);
        chol_free_factor(env, &f);
    }
    env_close(&env);
    return 0;
}

int model_case(const char* path) {
    int st = 0;
    ZLMENVptr penv = ZLMopenZELMO(&st);
    ZLMsetintparam(penv, ZLM_PARAM_BARDISPLAY, 0);
    param_set_int(reinterpret_cast<zlmenv*>(penv), 3026, g_kernel_options);
    ZLMLPptr plp = ZLMcreateprob(penv, &st, "m");
    if (ZLMreadcopyprob(penv, plp, path, nullptr) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    auto* env = reinterpret_cast<zlmenv*>(penv);
    auto* lp = reinterpret_cast<zlmlp*>(plp);
    barrier_work* w = bar_work_create(env, lp, &st);
    if (w == nullptr) return 1;
    barrier_state* s = w->state;
    const int m = s->rows;
    if (bar_row_copy_alloc(env, w) != 0) return 1;
    bar_row_copy_fill(s, clk_current(env));
    chol_free_factor(env, &w->factor);
    // Room for at least 8 threads, the largest count in the loop below.
    const int room = s->threads != kBarThreadsUnset && s->threads > 8 ? s->threads : 8;
    if (chol_create_factor(env, &w->factor, m, m, 0, room) != 0) return 1;
    if (ord_order_normal(env, s, w->factor, nullptr) != 0) return 1;
    if (chol_symbolic_normal(env, w, 0) != 0) return 1;
    cholesky_factor* f = w->factor;
    std::vector<std::int32_t> scratch(m);
    // Pattern size of the lower triangle of A·A' (with the diagonal), for
    // the fill, before the rows move.
    double lower = 0;
    {
        // mark[i] == r means row i is already counted for row r, so no clearing is needed between
        // rows. If two columns both hold rows 0 and 2, row 0 adds 2 to lower, not 4.
        std::vector<int> mark(m, -1);
        for (int r = 0; r < m; ++r) {
            const bar_row_copy* rc = s->rowcopy;
            for (std::int64_t e = rc->rowbeg[r]; e < rc->rowbeg[r + 1]; ++e) {
                const int j = rc->colind[e];
                for (std::int64_t x = s->matbeg[j]; x < s->matend[j]; ++x) {
                    const int i = s->matind[x];
                    if (i >= r && mark[i] != r) {
                        mark[i] = r;
                        lower += 1;
                    }
                }
            }
            // An empty row still has its diagonal entry.
            if (mark[r] != r) lower += 1;
        }
    }
    chol_permute_normal_data(env, s, f->perm, scratch.data());
    // The permutation moved the rows, so the row copy is filled again to match.
    bar_row_copy_fill(s, clk_current(env));
    if (bar_iter_data_create(env, w, 0) != 0) return 1;
    // Θ = x/z at a fixed interior point.
    double* theta = w->iter_data->theta;
    // The values repeat every 15 entries and range from 1/3 (j = 5) to 5 (j = 9).
    for (int j = 0; j < s->cols + m; ++j) theta[j] = (1.0 + j % 5) / (1.0 + j % 3);
    for (int k = 0; k < m; ++k)
        if (s->sense[k] == 'E' || s->sense[k] == 'R') theta[s->cols + k] = 0.0;
    const char* base = std::strrchr(path, '/');
    std::string name = base != nullptr ? base + 1 : path;
    name = name.substr(0, name.find('.'));
    // -2 means the dense reference has not been tried, -1 that it was left out or failed; it is
    // timed at most once.
    double dense_t = -2.0;
    for (int threads : {1, 2, 8}) {
        // Only the numeric part is rebuilt per thread count; ordering and symbolic analysis are
        // kept.
        chol_free_numeric(env, f);
        if (chol_factor_numeric(env, s, f, nullptr, threads) != 0) return 1;
        chol_factor_ctx ctx{w, f, nullptr, 1.0, nullptr, nullptr};
        bool repeat = false;
        const double t = time_factor(env, &ctx, &repeat);
        if (dense_t == -2.0) {
            dense_t = -1.0;
            // At 4000 rows the dense matrix takes 128 MB, and time_dense works on a second copy.
            if (m <= 4000) {
                // The permuted matrix, densely, from the factor's generator.
                std::vector<double> a(static_cast<std::size_t>(m) * m, 0.0), v(m, 0.0);
                for (int k = 0; k < m; ++k) {
                    std::fill(v.begin(), v.end(), 0.0);
                    chol_assemble_normal_column(w, k, v.data(), clk_dummy_counter());
                    for (int i = k; i < m; ++i) a[static_cast<std::size_t>(k) * m + i] = v[i];
                }
                dense_t = time_dense(a, m);
            }
        }
        const double dflops = static_cast<double>(m) * m * m / 3.0;
        // The sparse rate uses the factor's own flops and the dense one m³/3. Fill is the factor's
        // entries per entry of the lower triangle of A·A'.
        std::printf("%s %d %.4f %.2f %lld %.2f %.3e %.4f %.2f %d\n", name.c_str(), threads, t,
                    f->flops / t / 1e9, static_cast<long long>(f->nnz), f->nnz / lower, f->flops, dense_t,
                    dense_t > 0 ? dflops / dense_t / 1e9 : 0.0, repeat ? 1 : 0);
        std::fflush(stdout);
    }
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
    return 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    // CHOL_KERNEL_OPTIONS sets hidden parameter 3026 (kernel option bits)
    // for every environment the run opens.
    if (const char* v = std::getenv("CHOL_KERNEL_OPTIONS")) zelmo::g_kernel_options = std::atoi(v);
    // Without a number after it, --dense is taken as a model path.
    if (argc == 3 && std::strcmp(argv[1], "--dense") == 0) return zelmo::dense_case(std::atoi(argv[2]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: chol_factor_time model | --dense n\n");
        return 2;
    }
    return zelmo::model_case(argv[1]);
}
