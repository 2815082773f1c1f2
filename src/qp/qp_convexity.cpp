// Convexity of a quadratic objective: the quick tests on the diagonal and
// the 2 x 2 principal minors, the terms on fixed columns, and a dense
// modified Cholesky factor of the columns Q touches, whose negative pivots
// tell how far Q is from positive semidefinite.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

const q_matrix* q_of(const zlmlp* lp) {
    return lp != nullptr && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
}

// The tests may be asked without a counter.
void charge(detclock* counter, std::uint64_t units) {
    if (counter != nullptr) clk_charge(counter, units);
}

double sense_of(const zlmlp* lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

bool fixed_column(const lp_data* d, std::int32_t j) {
    return j >= 0 && j < d->ncols && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10;
}

}  // namespace

void qp_free_q_factor(zlmenv* env, void** factor) {
    if (factor == nullptr || *factor == nullptr) return;
    mem_free_and_null(env_allocator(env), factor);
}

int qp_factor_q(zlmenv* env, q_objective* rec, double objsense) {
    if (rec == nullptr || rec->q == nullptr) return 0;
    qp_free_q_factor(env, &rec->chol);
    const q_matrix* q = rec->q;
    const double s = objsense < 0 ? -1.0 : 1.0;
    std::int32_t dim = 0;
    for (std::int32_t j = 0; j < q->ncols; ++j) dim += q->cnt[j] > 0 ? 1 : 0;
    if (dim > kQpDenseFactorLimit) return 0;
    const std::int64_t cells = static_cast<std::int64_t>(dim) * dim;
    const std::uint64_t bytes = sizeof(qp_q_factor) + sizeof(std::int32_t) * static_cast<std::uint64_t>(dim) + 8 +
                                sizeof(double) * static_cast<std::uint64_t>(std::max<std::int64_t>(cells, 1));
    auto* f = static_cast<qp_q_factor*>(mem_alloc(env_allocator(env), bytes));
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(f, 0, bytes);
    f->dim = dim;
    f->sense = s;
    f->cols = reinterpret_cast<std::int32_t*>(f + 1);
    auto at = reinterpret_cast<std::uintptr_t>(f->cols + dim);
    at = (at + 7) & ~std::uintptr_t{7};
    f->lower = reinterpret_cast<double*>(at);
    std::int32_t* pos = blk_alloc<std::int32_t>(env_allocator(env), std::max(q->ncols, 1));
    if (pos == nullptr) {
        mem_free(env_allocator(env), f);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        pos[j] = q->cnt[j] > 0 ? k : -1;
        if (q->cnt[j] > 0) f->cols[k++] = j;
    }
    double* L = f->lower;
    for (std::int32_t c = 0; c < dim; ++c) {
        const std::int32_t j = f->cols[c];
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            const std::int32_t r = q->ind[p] >= 0 && q->ind[p] < q->ncols ? pos[q->ind[p]] : -1;
            if (r >= c) L[static_cast<std::int64_t>(r) * dim + c] = s * q->val[p];
        }
    }
    mem_free(env_allocator(env), pos);
    clk_charge_env(env, static_cast<std::uint64_t>(q->nnz) + static_cast<std::uint64_t>(q->ncols));
    // Left-looking Cholesky by rows of the lower triangle. A pivot that
    // comes out negative counts towards indefiniteness and is replaced by
    // its magnitude (a tiny one by a floor) so the elimination goes on.
    int rc = 0;
    for (std::int32_t i = 0; i < dim && rc == 0; ++i) {
        double* ri = L + static_cast<std::int64_t>(i) * dim;
        for (std::int32_t c = 0; c < i; ++c) {
            const double* rc_ = L + static_cast<std::int64_t>(c) * dim;
            double sum = ri[c];
            for (std::int32_t t = 0; t < c; ++t) sum -= ri[t] * rc_[t];
            ri[c] = sum / rc_[c];
        }
        const double a = ri[i];
        double d = a;
        for (std::int32_t t = 0; t < i; ++t) d -= ri[t] * ri[t];
        const double floor = 1e-8 * (1.0 + std::fabs(a));
        if (d < -1e-10 * (1.0 + std::fabs(a))) {
            ++f->indef_count;
            f->perturb = std::min(f->perturb, d);
        }
        ri[i] = std::sqrt(std::max(std::fabs(d), floor));
        clk_charge_env(env, static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(i) / 2 + 1);
        if ((i & 63) == 63) rc = lim_check_termination(env);
    }
    if (rc != 0) {
        mem_free(env_allocator(env), f);
        return rc;
    }
    for (std::int64_t p = 0; p < cells; ++p) f->nnz += L[p] != 0.0 ? 1 : 0;
    rec->chol = f;
    return 0;
}

const qp_q_factor* qp_current_factor(const zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->chol == nullptr) return nullptr;
    const auto* f = static_cast<const qp_q_factor*>(lp->q_obj->chol);
    return f->sense == sense_of(lp) ? f : nullptr;
}

int qp_quick_convexity_test(const zlmlp* lp, int strict, detclock* counter) {
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return 1;
    const double tol = strict ? 1e-10 : 1e-6;
    const double s = sense_of(lp);
    std::uint64_t units = static_cast<std::uint64_t>(q->ncols);
    int ok = 1;
    for (std::int32_t j = 0; j < q->ncols && ok; ++j)
        if (q->cnt[j] > 0 && s * q->diag[j] < -tol) ok = 0;
    if (ok && !q->diagonal) {
        for (std::int32_t j = 0; j < q->ncols && ok; ++j) {
            for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && ok; ++p) {
                const std::int32_t i = q->ind[p];
                if (i == j || i < 0 || i >= q->ncols) continue;
                const double prod = q->diag[i] * q->diag[j];
                const double v = q->val[p];
                if (prod - v * v < -tol * (prod + 1.0)) ok = 0;
            }
            units += 2 * static_cast<std::uint64_t>(q->cnt[j]);
        }
    }
    charge(counter, units);
    if (const qp_q_factor* f = qp_current_factor(lp); ok && !q->diagonal && f != nullptr) {
        ok = strict ? (f->perturb >= -1e-10) : (f->indef_count <= 0);
    }
    return ok;
}

int qp_is_convex(const zlmlp* lp, int strict, detclock* counter) {
    return qp_quick_convexity_test(lp, strict, counter);
}

int qp_terms_all_fixed(const zlmlp* lp, detclock* counter) {
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return 1;
    const lp_data* d = lp->data;
    std::uint64_t units = static_cast<std::uint64_t>(q->ncols);
    int all = 1;
    for (std::int32_t j = 0; j < q->ncols && all; ++j) {
        if (q->cnt[j] == 0) continue;
        if (q->diagonal) {
            if (std::fabs(q->diag[j]) > 1e-13 && !fixed_column(d, j)) all = 0;
            continue;
        }
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && all; ++p)
            if (q->val[p] != 0.0 && !fixed_column(d, j) && !fixed_column(d, q->ind[p])) all = 0;
        units += static_cast<std::uint64_t>(q->cnt[j]);
    }
    charge(counter, units);
    return all;
}

}  // namespace zelmo
