// The sparse factor of a quadratic objective: Q over its nonempty columns,
// times the objective sense, ordered, analysed and factored by the
// barrier's supernodal Cholesky code, fed column by column from Q. Its
// pivots tell how far Q is from semidefinite; its significant entries size
// the rows the separable form of presolve appends.
#include <cmath>
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// An entry of the square-root factor at or below this is not written by
// the separable form, so it is not counted either.
constexpr double kSignificant = 1e-13;

// Puts the memory emphasis back on every way out: the factor must stay in
// core while its columns are read.
struct emphasis_off {
    zlmenv* env;
    int saved = 0;
    bool changed = false;
    explicit emphasis_off(zlmenv* e) : env(e) {
        if (param_get_int(env, ZLM_PARAM_MEMORYEMPHASIS, &saved) == 0 && saved != 0)
            changed = param_set_int(env, ZLM_PARAM_MEMORYEMPHASIS, 0) == 0;
    }
    ~emphasis_off() {
        if (changed) (void)param_set_int(env, ZLM_PARAM_MEMORYEMPHASIS, saved);
    }
};

int build(zlmenv* env, const q_matrix* q, qp_q_factor* f, double s) {
    const std::int32_t n = f->dim;
    const emphasis_off guard(env);
    const int threads = thr_usable_threads(env);
    if (int rc = chol_create_factor(env, &f->chol, n, n, 0, threads > 0 ? threads : 1); rc != 0) return rc;
    cholesky_factor* c = f->chol;
    if (int rc = chol_order(env, n, q->col_list, q->beg, q->cnt, q->ind, q->col_pos, c->perm); rc != 0) return rc;
    for (std::int32_t k = 0; k < n; ++k) c->iperm[c->perm[k]] = k;
    if (int rc = chol_symbolic_q(env, c, n, q->col_list, q->beg, q->cnt, q->ind, q->col_pos, c->perm, c->iperm);
        rc != 0)
        return rc;
    chol_factor_ctx ctx{nullptr, c, q, s, nullptr, nullptr};
    if (int rc = chol_factor_only(&ctx, clk_current(env)); rc != 0) return rc;
    std::memcpy(f->perm, c->perm, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(f->iperm, c->iperm, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) f->cols[k] = q->col_list[f->perm[k]];
    f->indef_count = c->neg_pivots;
    f->perturb = c->min_pivot < 0.0 ? c->min_pivot : 0.0;
    // Significant entries of the square-root factor, by the Q column of
    // their row: what the separable form writes into each column.
    env_array<std::int32_t> rows(env, n);
    env_array<double> vals(env, n);
    if (rows.p == nullptr || vals.p == nullptr) return ZLMERR_NO_MEMORY;
    detclock* counter = clk_current(env);
    std::int64_t nnz = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        int count = 0;
        qp_factor_get_column(f, k, &count, rows.p, vals.p, counter);
        if (count <= 0) continue;
        const double a = vals.p[0] >= 0.0 ? std::sqrt(vals.p[0]) : 0.0;
        if (!(a > kSignificant)) continue;
        ++f->rowcnt[f->perm[k]];
        for (int t = 1; t < count; ++t)
            if (std::fabs(a * vals.p[t]) > kSignificant) ++f->rowcnt[f->perm[rows.p[t]]];
    }
    for (std::int32_t k = 0; k < n; ++k) nnz += f->rowcnt[k];
    f->nnz = nnz;
    clk_charge(counter, 3 * static_cast<u64>(n));
    return 0;
}

}  // namespace

void qp_free_q_factor(zlmenv* env, void** factor) {
    if (factor == nullptr || *factor == nullptr) return;
    auto* f = static_cast<qp_q_factor*>(*factor);
    chol_free_factor(env, &f->chol);
    mem_free_env(env, &f->cols);
    mem_free_env(env, &f->rowcnt);
    mem_free_env(env, &f->perm);
    mem_free_env(env, &f->iperm);
    mem_free_env(env, &f);
    *factor = nullptr;
}

int qp_factor_q(zlmenv* env, q_objective* rec, double objsense) {
    if (rec == nullptr || rec->q == nullptr) return 0;
    qp_free_q_factor(env, &rec->chol);
    const q_matrix* q = rec->q;
    const double s = objsense < 0 ? -1.0 : 1.0;
    auto* f = static_cast<qp_q_factor*>(mem_env_calloc(env, 1, sizeof(qp_q_factor)));
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    void* slot = f;
    const std::int32_t n = q->nnz_cols;
    f->dim = n;
    f->sense = s;
    f->cols = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    f->perm = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    f->iperm = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    f->rowcnt = static_cast<std::int32_t*>(mem_env_calloc(env, n > 0 ? static_cast<u64>(n) : 1, sizeof(std::int32_t)));
    int rc = f->cols == nullptr || f->perm == nullptr || f->iperm == nullptr || f->rowcnt == nullptr
                 ? ZLMERR_NO_MEMORY
                 : 0;
    if (rc == 0 && n > 0) rc = build(env, q, f, s);
    if (rc != 0) {
        qp_free_q_factor(env, &slot);
        return rc;
    }
    rec->chol = f;
    return 0;
}

const qp_q_factor* qp_current_factor(const zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->chol == nullptr) return nullptr;
    const auto* f = static_cast<const qp_q_factor*>(lp->q_obj->chol);
    const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
    return f->sense == s ? f : nullptr;
}

void qp_factor_get_column(const qp_q_factor* f, std::int32_t k, int* count, std::int32_t* rows, double* values,
                          detclock* counter) {
    *count = 0;
    if (f == nullptr || f->chol == nullptr || f->chol->numeric == nullptr || k < 0 || k >= f->dim) return;
    chol_get_column(f->chol->numeric, k, count, rows, values, counter);
}

}  // namespace zelmo
