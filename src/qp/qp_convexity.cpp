// Convexity of a quadratic objective: the quick screen on the diagonal and
// the 2 x 2 principal minors, the verdict of the factor's pivots, the terms
// on fixed columns, and the direction of negative curvature that proves a
// Q is not convex.
#include <cmath>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kStrictTol = 1e-10;
constexpr double kLooseTol = 1e-6;

const q_matrix* q_of(const zlmlp* lp) {
    return lp != nullptr && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
}

// The tests may be asked without a counter.
void charge(detclock* counter, u64 units) {
    if (counter != nullptr) clk_charge(counter, units);
}

double sense_of(const zlmlp* lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

bool fixed_column(const lp_data* d, std::int32_t j) {
    return j >= 0 && j < d->ncols && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10;
}

// Step one of both tests: a diagonal entry on the wrong side.
bool diagonal_passes(const q_matrix* q, double s, double tol, detclock* counter) {
    for (std::int32_t t = 0; t < q->nnz_cols; ++t)
        if (s * q->diag[q->col_list[t]] < -tol) {
            charge(counter, static_cast<u64>(t) + 1);
            return false;
        }
    charge(counter, static_cast<u64>(q->nnz_cols));
    return true;
}

// The factor's verdict. A NaN smallest pivot passes the strict test: the
// comparison is written so that it does.
bool factor_passes(const qp_q_factor* f, int strict) {
    if (f->chol == nullptr) return true;
    if (strict) return !(f->chol->min_pivot < -kStrictTol);
    return f->indef_count <= 0;
}

}  // namespace

int qp_quick_convexity_test(const zlmlp* lp, int strict, detclock* counter) {
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return 1;
    const double tol = strict ? kStrictTol : kLooseTol;
    const double s = sense_of(lp);
    if (!diagonal_passes(q, s, tol, counter)) return 0;
    if (q->diagonal) return 1;
    u64 units = 0;
    int ok = 1;
    for (std::int32_t t = 0; t < q->nnz_cols && ok; ++t) {
        const std::int32_t j = q->col_list[t];
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && ok; ++p) {
            const std::int32_t i = q->ind[p];
            if (i == j) continue;
            const double prod = q->diag[i] * q->diag[j];
            const double v = q->val[p];
            if (prod - v * v < -tol * (prod + 1.0)) ok = 0;
        }
        units += 2 * static_cast<u64>(q->cnt[j]);
    }
    charge(counter, units);
    if (!ok) return 0;
    const qp_q_factor* f = qp_current_factor(lp);
    return f == nullptr || factor_passes(f, strict) ? 1 : 0;
}

int qp_is_convex(const zlmlp* lp, int strict, detclock* counter) {
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return 1;
    const double tol = strict ? kStrictTol : kLooseTol;
    if (!diagonal_passes(q, sense_of(lp), tol, counter)) return 0;
    if (q->diagonal) return 1;
    const qp_q_factor* f = qp_current_factor(lp);
    // Without a factor only a problem that came out of presolve, whose
    // unreduced Q was tested, is taken on trust.
    if (f == nullptr) return lp_has_presolve(lp) ? 1 : 0;
    return factor_passes(f, strict) ? 1 : 0;
}

int qp_terms_all_fixed(const zlmlp* lp, detclock* counter) {
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return 1;
    const lp_data* d = lp->data;
    u64 units = static_cast<u64>(q->ncols);
    int all = 1;
    for (std::int32_t j = 0; j < q->ncols && all; ++j) {
        if (q->cnt[j] == 0) continue;
        if (q->diagonal) {
            if (std::fabs(q->diag[j]) > 1e-13 && !fixed_column(d, j)) all = 0;
            continue;
        }
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && all; ++p)
            if (q->val[p] != 0.0 && !fixed_column(d, j) && !fixed_column(d, q->ind[p])) all = 0;
        units += static_cast<u64>(q->cnt[j]);
    }
    charge(counter, units);
    return all;
}

int qp_indef_certificate(zlmenv* env, zlmlp* lp, double* x) {
    const lp_data* d = lp->data;
    const std::int32_t ncols = d->ncols;
    for (std::int32_t j = 0; j < ncols; ++j) x[j] = 0.0;
    const q_matrix* q = q_of(lp);
    if (q == nullptr || q->nnz == 0) return ZLMERR_Q_NOT_INDEF;
    detclock* counter = clk_current(env);
    const double s = sense_of(lp);
    bool found = false;
    // A diagonal entry of the wrong sign is its own direction.
    for (std::int32_t j = 0; j < q->ncols && !found; ++j)
        if (q->cnt[j] > 0 && s * q->diag[j] < -kStrictTol) {
            x[j] = 1.0;
            found = true;
        }
    // A negative 2 x 2 principal minor: each choice makes x'(sQ)x the minor
    // times a positive number, or a sum of non-positive diagonal terms and a
    // negative cross term.
    if (!found && !q->diagonal) {
        for (std::int32_t j = 0; j < q->ncols && !found; ++j) {
            for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && !found; ++p) {
                const std::int32_t i = q->ind[p];
                if (i == j) continue;
                const double v = q->val[p];
                if (!(q->diag[j] * q->diag[i] - v * v < -kStrictTol)) continue;
                const double sv = s * v, dj = s * q->diag[j], di = s * q->diag[i];
                if (dj > 0.0) x[j] = sv, x[i] = -dj;
                else if (di > 0.0) x[j] = -di, x[i] = sv;
                else if (sv > 0.0) x[j] = -1.0, x[i] = 1.0;
                else x[j] = 1.0, x[i] = 1.0;
                found = true;
            }
        }
        charge(counter, static_cast<u64>(q->nnz) + static_cast<u64>(q->ncols));
    }
    if (!found) {
        if (q->diagonal) return ZLMERR_Q_NOT_INDEF;
        if (qp_current_factor(lp) == nullptr)
            if (int rc = qp_factor_q(env, lp->q_obj, s); rc != 0) return rc;
        const qp_q_factor* f = qp_current_factor(lp);
        if (f == nullptr || f->chol == nullptr || !(f->chol->min_pivot < -kStrictTol)) return ZLMERR_Q_NOT_INDEF;
        // The pivot most negative relative to its column's own diagonal.
        std::int32_t t = -1;
        double best = 0.0;
        for (std::int32_t k = 0; k < f->dim; ++k) {
            const double dk = f->chol->diag[k];
            if (!(dk < kStrictTol)) continue;
            const double ratio = dk / (s * q->diag[f->cols[k]]);
            if (std::isnan(ratio) || !(ratio < 0.0)) continue;
            if (t < 0 || ratio < best) t = k, best = ratio;
        }
        charge(counter, 2 * static_cast<u64>(f->dim));
        if (t < 0) return ZLMERR_Q_NOT_INDEF;
        // y with L'y = e_t gives y'L D L'y = d_t < 0.
        env_array<double> y(env, f->dim);
        if (y.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t k = 0; k < f->dim; ++k) y.p[k] = 0.0;
        y.p[t] = 1.0;
        if (int rc = chol_backward_solve(env, f->chol, y.p); rc != 0) return rc;
        for (std::int32_t k = 0; k < f->dim; ++k) x[f->cols[k]] = y.p[k];
    }
    // On a scaled problem x is a direction for the stored Q; the caller's
    // columns are x_j / s_j, which keeps the sign of the curvature.
    if (d->colscale != nullptr)
        for (std::int32_t j = 0; j < ncols; ++j) x[j] /= d->colscale[j];
    double norm = 0.0;
    for (std::int32_t j = 0; j < ncols; ++j) norm += x[j] * x[j];
    norm = std::sqrt(norm);
    if (norm > 0.0)
        for (std::int32_t j = 0; j < ncols; ++j) x[j] /= norm;
    charge(counter, 3 * static_cast<u64>(ncols));
    return 0;
}

}  // namespace zelmo
