// The LDL' factor of the augmented system [D_x, A'; A, D_y] of one model
// against the Cholesky factor of its normal equations A·Θ·A' (Θ = D_x^-1)
// at one thread: nonzeros of each factor and the best time of three
// numeric factorizations.
//
//   ldl_augmented_time model.mps[.gz]
//
// Output line: "name order_aug nnz_aug seconds_aug rows nnz_normal
// seconds_normal".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Wall-clock seconds from a monotonic clock. The epoch is arbitrary, so only differences between
// two calls mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Θ of column j and of the slack of row k, as in the normal-equations run.
double theta(int j) { return (1.0 + j % 5) / (1.0 + j % 3); }

// Fills nnz and seconds only for a result that ran through; a nonzero return means the caller must
// not use them. Unknowns are numbered columns first, then rows, so row i sits at ncols + i.
int augmented(zlmenv* env, zlmlp* lp, double* nnz, double* seconds) {
    const lp_data* d = lp->data;
    qpbar_point* point = nullptr;
    qpbar_newton* newton = nullptr;
    if (qpbar_records_create(env, d->ncols, d->nrows, &point, &newton) != 0) return 1;
    if (qpbar_newton_build_rows(env, lp, newton) != 0) return 1;
    // The diagonal holds the inverse of theta: column 4 has theta 5 / 2 = 2.5 and so gets 0.4.
    for (int j = 0; j < d->ncols; ++j) newton->diag[j] = 1.0 / theta(j);
    // The row block is negative where the column block is positive. An equality row has no slack
    // to supply a value, so it gets a tiny negative entry instead of zero.
    for (int i = 0; i < d->nrows; ++i) newton->diag[d->ncols + i] = d->sense[i] == 'E' ? -1e-8 : -theta(d->ncols + i);
    ldl_factor* f = nullptr;
    int rc = qpbar_factor_create(env, &f, d->ncols + d->nrows);
    // Ordering, symbolic analysis and numeric factorization build on each other, so rc stops the
    // chain at the first failure while the frees below still run.
    if (rc == 0) rc = qpbar_order_augmented(env, lp, newton, f, 0);
    if (rc == 0) rc = qpbar_symbolic(env, lp, newton, f, 0, 0, kLdlKindAugmented);
    double best = 1e300;
    for (int run = 0; run < 3 && rc == 0; ++run) {
        const double t0 = now();
        rc = qpbar_ldl_factor(env, lp, newton, f, 0, kLdlKindAugmented);
        best = std::min(best, now() - t0);
    }
    // The stored factor, after delays changed the supernodes.
    double stored = 0;
    // Each supernode is a trapezoid whose column c holds rows - c entries, diagonal included: 5
    // rows and 3 columns give 5 + 4 + 3 = 12.
    for (int s = 0; s < f->nsuper; ++s)
        for (int c = 0; c < f->snode_cols[s]; ++c) stored += f->snode_rows[s] - c;
    *nnz = stored;
    *seconds = best;
    qpbar_free_factor(env, &f);
    qpbar_records_free(env, &point, &newton);
    return rc;
}

int normal(zlmenv* env, zlmlp* lp, double* nnz, double* seconds) {
    int st = 0;
    barrier_work* w = bar_work_create(env, lp, &st);
    if (w == nullptr) return 1;
    barrier_state* s = w->state;
    const int m = s->rows;
    if (bar_row_copy_alloc(env, w) != 0) return 1;
    bar_row_copy_fill(s, clk_current(env));
    chol_free_factor(env, &w->factor);
    if (chol_create_factor(env, &w->factor, m, m, 0, 1) != 0) return 1;
    if (ord_order_normal(env, s, w->factor, nullptr) != 0) return 1;
    if (chol_symbolic_normal(env, w, 0) != 0) return 1;
    cholesky_factor* f = w->factor;
    // At least one element, so data() is a usable pointer even for a model without rows.
    std::vector<std::int32_t> scratch(m > 0 ? m : 1);
    chol_permute_normal_data(env, s, f->perm, scratch.data());
    // The first fill served the ordering and symbolic steps; the data has since been permuted, so
    // the row copy is filled again before the numeric work reads it.
    bar_row_copy_fill(s, clk_current(env));
    if (bar_iter_data_create(env, w, 0) != 0) return 1;
    double* th = w->iter_data->theta;
    for (int j = 0; j < s->cols + m; ++j) th[j] = theta(j);
    // A zero here keeps the slack of such a row from adding to the diagonal of A·Θ·A'.
    for (int k = 0; k < m; ++k)
        if (s->sense[k] == 'E' || s->sense[k] == 'R') th[s->cols + k] = 0.0;
    chol_free_numeric(env, f);
    if (chol_factor_numeric(env, s, f, nullptr, 1) != 0) return 1;
    chol_factor_ctx ctx{w, f, nullptr, 1.0, nullptr, nullptr};
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        // Pivot statistics are reset before the timer starts, so each run begins from the same
        // values and the reset is not timed.
        f->pivot_ratio = 1.0;
        f->min_pivot = 1e75;
        f->neg_pivots = f->dropped_pivots = 0;
        const double t0 = now();
        if (chol_factorize(&ctx, clk_current(env)) != 0) return 1;
        best = std::min(best, now() - t0);
    }
    *nnz = static_cast<double>(f->nnz);
    *seconds = best;
    bar_work_free(env, &w);
    return 0;
}

int model_case(const char* path) {
    int st = 0;
    ZLMENVptr penv = ZLMopenZELMO(&st);
    ZLMsetintparam(penv, ZLM_PARAM_BARDISPLAY, 0);
    // Set before either factorization, since both share this environment and are compared at one
    // thread.
    ZLMsetintparam(penv, ZLM_PARAM_THREADS, 1);
    ZLMLPptr plp = ZLMcreateprob(penv, &st, "m");
    if (ZLMreadcopyprob(penv, plp, path, nullptr) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    auto* env = reinterpret_cast<zlmenv*>(penv);
    auto* lp = reinterpret_cast<zlmlp*>(plp);
    double nnz_a = 0, t_a = 0, nnz_n = 0, t_n = 0;
    if (augmented(env, lp, &nnz_a, &t_a) != 0) return 1;
    if (normal(env, lp, &nnz_n, &t_n) != 0) return 1;
    const char* base = std::strrchr(path, '/');
    std::string name = base != nullptr ? base + 1 : path;
    // Cuts at the first dot, not the last: "dir/foo.mps.gz" prints as "foo", and "a.b.mps" as "a".
    name = name.substr(0, name.find('.'));
    std::printf("%s %d %.0f %.6e %d %.0f %.6e\n", name.c_str(), lp->data->ncols + lp->data->nrows, nnz_a, t_a,
                lp->data->nrows, nnz_n, t_n);
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
    return 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ldl_augmented_time model\n");
        return 2;
    }
    return zelmo::model_case(argv[1]);
}
