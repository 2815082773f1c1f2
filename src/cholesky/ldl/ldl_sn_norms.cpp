// The norm of the factored matrix, its product with a vector and the
// vector update of the refined solve. The off-diagonal row sums do not
// depend on the barrier diagonal, so they are computed once per part and a
// refactorization pays only one pass over the diagonal for its norm.
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// q_jj of column j of Q, 0 when it has none stored.
double q_diagonal(const q_matrix* q, std::int32_t j, std::uint64_t* work) {
    if (j >= q->ncols) return 0.0;
    if (q->diagonal) return q->diag[j];
    for (std::int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t) {
        ++*work;
        if (q->ind[t] == j) return q->val[t];
    }
    return 0.0;
}

}  // namespace

double qpbar_ldl_norms(zlmenv* env, ldl_supernodal* sn, int* status) {
    *status = 0;
    if (sn->norm_state == 2) return sn->knorm;
    detclock* ticks = clk_current(env);
    const zlmlp* problem = sn->source->problem;
    const lp_data* d = problem->data;
    const std::int32_t n = sn->n, nc = d->ncols;
    const q_objective* qo = problem->q_obj;
    const q_matrix* q = (sn->include_q == 1 && qo != nullptr) ? qo->q : nullptr;
    std::uint64_t work = 0;
    if (sn->norm_state == 0) {
        auto* sum = static_cast<double*>(mem_env_calloc(env, n > 0 ? static_cast<std::uint64_t>(n) : 1, sizeof(double)));
        if (sum == nullptr) {
            *status = ZLMERR_NO_MEMORY;
            return 0.0;
        }
        if (q != nullptr && !q->diagonal)
            for (std::int32_t j = 0; j < q->ncols && j < nc; ++j) {
                for (std::int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t)
                    if (q->ind[t] != j) sum[j] += std::fabs(q->val[t]);
                work += static_cast<std::uint64_t>(q->cnt[j]);
            }
        for (std::int32_t j = 0; j < nc; ++j) {
            for (std::int64_t t = d->matbeg[j]; t < d->matbeg[j] + d->matcnt[j]; ++t) {
                const double a = std::fabs(d->matval[t]);
                sum[j] += a;
                sum[nc + d->matind[t]] += a;
            }
            work += 2 * static_cast<std::uint64_t>(d->matcnt[j]) + 1;
        }
        double mx = 0.0;
        for (std::int32_t p = 0; p < n; ++p) {
            sn->offdiag_sum[p] = sum[sn->perm[p]];
            if (sn->offdiag_sum[p] > mx) mx = sn->offdiag_sum[p];
        }
        sn->offdiag_max = mx;
        mem_free_env(env, &sum);
        work += 2 * static_cast<std::uint64_t>(n);
        sn->norm_state = 1;
    }
    if (sn->diag_gathered == 0) {
        const double s = static_cast<double>(d->objsense);
        for (std::int32_t p = 0; p < n; ++p) {
            const std::int32_t j = sn->perm[p];
            double v = sn->source->diag[j];
            if (j < nc && q != nullptr) v -= s * q_diagonal(q, j, &work);
            sn->diag_orig[p] = v;
        }
        work += 2 * static_cast<std::uint64_t>(n);
        sn->diag_gathered = 1;
    }
    double knorm = 0.0;
    for (std::int32_t p = 0; p < n; ++p) {
        const double r = std::fabs(sn->diag_orig[p]) + sn->offdiag_sum[p];
        if (r > knorm) knorm = r;
    }
    sn->knorm = knorm;
    sn->norm_state = 2;
    clk_charge(ticks, work + static_cast<std::uint64_t>(n) + 1);
    return knorm;
}

int qpbar_ldl_multiply(zlmenv* env, const ldl_supernodal* sn, const double* x, double* y) {
    const std::int32_t n = sn->n;
    if (n < 0 || static_cast<std::int64_t>(n) * 2 > 0x7fffffff) return ZLMERR_NO_MEMORY;
    // The solve's vector and the residual's are free while this runs.
    ldl_scratch<double> us(env, sn->source->res_u, n), vs(env, sn->work_solve, n);
    if (us.p == nullptr || vs.p == nullptr) return ZLMERR_NO_MEMORY;
    detclock* ticks = clk_current(env);
    const zlmlp* problem = sn->source->problem;
    const std::int32_t nc = problem->data->ncols;
    double* u = us.p;
    double* v = vs.p;
    for (std::int32_t p = 0; p < n; ++p) u[sn->perm[p]] = x[p];
    std::memset(v, 0, sizeof(double) * static_cast<std::size_t>(n));
    qpbar_col_activity(problem, u + nc, v, ticks);
    qpbar_row_activity(problem, u, v + nc, 0, ticks);
    const double* dg = sn->source->diag;
    for (std::int32_t i = 0; i < n; ++i) v[i] += dg[i] * u[i];
    if (sn->include_q == 1) qpbar_sub_q_product(problem, u, v, ticks);
    for (std::int32_t p = 0; p < n; ++p) y[p] = v[sn->perm[p]];
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(n) + 1);
    return 0;
}

void qpbar_axpy(std::int64_t count, const double* x, double* y, detclock* counter, double a) {
    // A NaN factor is not 0 and is applied, so it shows in the result.
    if (count <= 0 || a == 0.0) return;
    for (std::int64_t i = 0; i < count; ++i) y[i] += a * x[i];
    clk_charge(counter, 2 * static_cast<std::uint64_t>(count));
}

}  // namespace zelmo
