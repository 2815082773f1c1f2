// Products with A, Q and the augmented matrix K, and the dense vector
// kernels of the augmented-system barrier. Nothing here allocates.
#include <cmath>

#include "barrier/augmented/augmented.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Each column's dot product with y goes to out[j], so out must not overlap y: a written entry
// could be read again by a later column. out needs n + m entries, as the slack part follows the
// columns.
void qpbar_col_activity(const zlmlp* lp, const double* y, double* out, detclock* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        double s = 0.0;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) s += y[d->matind[q]] * d->matval[q];
        entries += static_cast<std::uint64_t>(d->matcnt[j]);
        out[j] = s;
    }
    // The slack of an 'L' row has coefficient 1 and that of a 'G' row -1, so y[i] = 3 gives 3 or
    // -3. An 'E' row has no slack and gets 0.
    for (std::int32_t i = 0; i < m; ++i) {
        switch (d->sense[i]) {
            case 'E': out[n + i] = 0.0; break;
            case 'L': out[n + i] = y[i]; break;
            case 'G': out[n + i] = -y[i]; break;
            default: break;
        }
    }
    clk_charge(ticks, 4 * entries + 3 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m));
}

void qpbar_row_activity(const zlmlp* lp, const double* x, double* out, int with_slacks, detclock* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (with_slacks) {
        // Every row must be set before the column loop, which only adds to out. A row of another
        // sense keeps its old out[i], and the products are added to that.
        for (std::int32_t i = 0; i < m; ++i) {
            switch (d->sense[i]) {
                case 'E': out[i] = 0.0; break;
                case 'L': out[i] = x[n + i]; break;
                case 'G': out[i] = -x[n + i]; break;
                default: break;
            }
        }
    } else {
        for (std::int32_t i = 0; i < m; ++i) out[i] = 0.0;
    }
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = x[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        // A is stored by columns, so A x is built by scattering each column times x[j] over its
        // rows.
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) out[d->matind[q]] += xj * d->matval[q];
        entries += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge(ticks, (with_slacks ? 2 : 1) * static_cast<std::uint64_t>(m) + 4 * entries +
                          2 * static_cast<std::uint64_t>(n));
}

double qpbar_sub_q_product(const zlmlp* lp, const double* x, double* out, detclock* ticks) {
    const lp_data* d = lp->data;
    const double sigma = static_cast<double>(d->objsense);
    const q_objective* o = lp->q_obj;
    // Without a Q nothing is subtracted or charged, but sigma is still returned.
    if (o == nullptr || o->q == nullptr) return sigma;
    const q_matrix* q = o->q;
    // The smaller count is used because the problem may have more columns than Q, such as appended
    // range columns, which have no quadratic term.
    const std::int32_t cols = q->ncols < d->ncols ? q->ncols : d->ncols;
    if (q->diagonal) {
        for (std::int32_t j = 0; j < cols; ++j) out[j] -= q->diag[j] * sigma * x[j];
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(cols > 0 ? cols : 0));
        return sigma;
    }
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < cols; ++j) {
        const double f = x[j] * sigma;
        const std::int64_t end = q->beg[j] + q->cnt[j];
        // Each stored entry is applied once, to its own row only, so the off-diagonal entries must
        // be stored in both triangles. With sigma = -1, x[j] = 3 and an entry of 2, f is -3 and
        // out rises by 6.
        for (std::int64_t k = q->beg[j]; k < end; ++k) out[q->ind[k]] -= f * q->val[k];
        entries += static_cast<std::uint64_t>(q->cnt[j]);
    }
    clk_charge(ticks, 3 * entries + 2 * static_cast<std::uint64_t>(cols > 0 ? cols : 0));
    return sigma;
}

void qpbar_aug_product(const zlmlp* lp, const qpbar_newton* newton, const double* x, double* out,
                       detclock* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The order matters: this call also writes slack terms into out[n..n+m), which the next call
    // overwrites with A x. Reversed, the row part of the product would be lost. out must not
    // overlap x, which is read again below.
    qpbar_col_activity(lp, x + n, out, ticks);
    qpbar_row_activity(lp, x, out + n, 0, ticks);
    const std::int64_t total = static_cast<std::int64_t>(n) + m;
    for (std::int64_t k = 0; k < total; ++k) out[k] += newton->diag[k] * x[k];
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(total));
    (void)qpbar_sub_q_product(lp, x, out, ticks);
}

double qpbar_vec_norm1(std::int64_t count, const double* v, detclock* ticks) {
    double s = 0.0;
    for (std::int64_t k = 0; k < count; ++k) s += std::fabs(v[k]);
    clk_charge(ticks, static_cast<std::uint64_t>(count > 0 ? count : 0));
    return s;
}

double qpbar_vec_maxabs(std::int64_t count, const double* v, detclock* ticks) {
    double s = 0.0;
    // fmax returns the other operand when one is NaN, so a NaN entry does not show in this result,
    // whereas it does carry through the sum in qpbar_vec_norm1.
    for (std::int64_t k = 0; k < count; ++k) s = std::fmax(s, std::fabs(v[k]));
    clk_charge(ticks, static_cast<std::uint64_t>(count > 0 ? count : 0));
    return s;
}

double qpbar_vec_dot(std::int64_t count, const double* a, const double* b, detclock* ticks) {
    // An empty range gives 0 and charges nothing.
    if (count < 1) return 0.0;
    double s = 0.0;
    for (std::int64_t k = 0; k < count; ++k) s += a[k] * b[k];
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(count));
    return s;
}

double qpbar_vec_axpy(std::int64_t count, const double* a, const double* b, double* out, detclock* ticks,
                      double s) {
    // Each entry is read before it is written at the same index, which is what makes updating a or
    // b in place work.
    for (std::int64_t k = 0; k < count; ++k) out[k] = a[k] + s * b[k];
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(count > 0 ? count : 0));
    return s;
}

}  // namespace zelmo
