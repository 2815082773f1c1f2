// Solution arithmetic at caller vectors: row slacks of an x, the objective
// value of an x, and the reduced costs of a pi (with an x for a quadratic
// objective). The problem's data are read as stored, scaled or not, and the
// results are always in the caller's units. A scaled problem stores
// a'(i,j) = a(i,j) / (r(i) s(j)), c'(j) = c(j) / s(j), b'(i) = b(i) / r(i) and
// q'(k,j) = q(k,j) / (s(k) s(j)); a caller's x(j) is s(j) x(j) there.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Columns whose value is this small in the stored space touch no row: they
// dominate typical solutions, and skipping them keeps the pass short.
constexpr double kTinyX = 1e-75;

std::int32_t total_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

}  // namespace

int qual_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack, int flag) {
    if (x == nullptr || slack == nullptr) return ZLMERR_NULL_POINTER;
    detclock* clk = clk_current(env);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t ncols = flag != 0 ? total_cols(d) : d->ncols;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = 0.0;
    std::uint64_t nz = 0;
    const bool scaled = lp_is_scaled(lp) != 0;
    if (!scaled) {
        for (std::int32_t j = 0; j < ncols; ++j) {
            const double v = x[j];
            if (std::fabs(v) < kTinyX) continue;
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) slack[d->matind[k]] += d->matval[k] * v;
            nz += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i] - slack[i];
        clk_charge(clk, static_cast<std::uint64_t>(m) + 4 * nz + 2 * static_cast<std::uint64_t>(ncols) +
                            3 * static_cast<std::uint64_t>(m));
    } else {
        const double* s = d->colscale;
        const double* r = d->rowscale;
        for (std::int32_t j = 0; j < ncols; ++j) {
            const double v = x[j] * s[j];
            if (std::fabs(v) < kTinyX) continue;
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) slack[d->matind[k]] += d->matval[k] * v;
            nz += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        for (std::int32_t i = 0; i < m; ++i) slack[i] = (d->rhs[i] - slack[i]) * r[i];
        clk_charge(clk, static_cast<std::uint64_t>(m) + 3 * nz + 4 * static_cast<std::uint64_t>(ncols) +
                            4 * static_cast<std::uint64_t>(m));
    }
    // Without the range columns a ranged row reports its activity measured
    // from b, A x - b, as the slack getters do. This holds whether or not an
    // optimizer has built the range columns yet: a caller's answer must not
    // depend on that internal state.
    if (flag == 0 && d->rngval != nullptr) {
        for (std::int32_t i = 0; i < m; ++i)
            if (d->sense[i] == 'R') slack[i] = -slack[i];
        clk_charge(clk, 2 * static_cast<std::uint64_t>(m));
    }
    return 0;
}

double qual_objective_value(const zlmlp* lp, const double* x, detclock* counter) {
    const lp_data* d = lp->data;
    detclock* clk = counter != nullptr ? counter : clk_dummy_counter();
    double v = qp_quadratic_term(lp, x, clk);
    const std::int32_t n = d->ncols;
    if (lp_is_scaled(lp)) {
        const double* s = d->colscale;
        for (std::int32_t j = 0; j < n; ++j) v += s[j] * d->obj[j] * x[j];
        clk_charge(clk, 3 * static_cast<std::uint64_t>(n));
    } else {
        for (std::int32_t j = 0; j < n; ++j) v += d->obj[j] * x[j];
        clk_charge(clk, 2 * static_cast<std::uint64_t>(n));
    }
    return v + d->objoffset;
}

double qual_objective_from_x(zlmenv*, const zlmlp* lp, const double* x, int* status) {
    if (status != nullptr) *status = 0;
    return qual_objective_value(lp, x, clk_dummy_counter());
}

int qual_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, double* dj) {
    if (pi == nullptr || dj == nullptr) return ZLMERR_NULL_POINTER;
    detclock* clk = clk_current(env);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    std::uint64_t nz = 0;
    if (lp_is_scaled(lp)) {
        const double* s = d->colscale;
        const double* r = d->rowscale;
        for (std::int32_t j = 0; j < n; ++j) {
            double v = d->obj[j];
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) v -= pi[d->matind[k]] * r[d->matind[k]] * d->matval[k];
            dj[j] = v * s[j];
            nz += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        clk_charge(clk, 3 * nz + 5 * static_cast<std::uint64_t>(n));
    } else {
        for (std::int32_t j = 0; j < n; ++j) {
            double v = d->obj[j];
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) v -= pi[d->matind[k]] * d->matval[k];
            dj[j] = v;
            nz += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        clk_charge(clk, 3 * nz + 4 * static_cast<std::uint64_t>(n));
    }
    return 0;
}

int qual_qp_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, const double* x, double* dj) {
    if (pi == nullptr || x == nullptr || dj == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = qual_redcost_from_pi(env, lp, pi, dj); rc != 0) return rc;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr || q->col_list == nullptr) return 0;
    // The gradient Qx over the columns that hold Q entries; no x is skipped
    // for being small here, Qx is exactly what the caller asked for.
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = d->colscale;
    detclock* clk = clk_current(env);
    std::uint64_t entries = 0;
    std::uint64_t cols = 0;
    if (q->diagonal != 0 && q->diag != nullptr) {
        for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
            const std::int32_t j = q->col_list[t];
            if (j < 0 || j >= d->ncols) continue;
            dj[j] += scaled ? q->diag[j] * s[j] * s[j] * x[j] : q->diag[j] * x[j];
            ++cols;
        }
        clk_charge(clk, (scaled ? 6 : 4) * cols);
        return 0;
    }
    for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
        const std::int32_t j = q->col_list[t];
        if (j < 0 || j >= d->ncols || j >= q->ncols) continue;
        double g = 0.0;
        const std::int64_t end = q->beg[j] + q->cnt[j];
        for (std::int64_t p = q->beg[j]; p < end; ++p) {
            const std::int32_t k = q->ind[p];
            g += scaled ? q->val[p] * x[k] * s[k] : q->val[p] * x[k];
        }
        dj[j] += scaled ? g * s[j] : g;
        entries += static_cast<std::uint64_t>(q->cnt[j]);
        ++cols;
    }
    clk_charge(clk, scaled ? 4 * entries + 5 * cols : 3 * entries + 4 * cols);
    return 0;
}

}  // namespace zelmo
