// Row slacks and reduced costs computed from caller vectors, in the
// caller's units. A scaled problem stores a matrix entry v of row i and
// column j as v / (r(i) c(j)) and a right-hand side as rhs / r(i).
#include <cmath>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {
// Entries of x this small contribute nothing measurable.
constexpr double kTinyX = 1e-75;
}  // namespace

int qual_slack_from_x(zlmenv* env, const zlmlp* lp, const double* x, double* slack, int) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (x == nullptr || slack == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t i = 0; i < d->nrows; ++i) slack[i] = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
    std::uint64_t work = static_cast<std::uint64_t>(d->nrows);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (std::fabs(x[j]) < kTinyX) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            std::int32_t i = d->matind[k];
            double a = d->matval[k];
            if (scaled) a *= d->rowscale[i] * d->colscale[j];
            slack[i] -= a * x[j];
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    }
    clk_charge_env(env, work);
    return 0;
}

int qual_redcost_from_pi(zlmenv* env, const zlmlp* lp, const double* pi, double* dj) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (pi == nullptr || dj == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        double v = scaled ? d->obj[j] * d->colscale[j] : d->obj[j];
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            std::int32_t i = d->matind[k];
            double a = d->matval[k];
            if (scaled) a *= d->rowscale[i] * d->colscale[j];
            v -= a * pi[i];
        }
        dj[j] = v;
        work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    }
    clk_charge_env(env, work);
    return 0;
}

int qual_qp_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, const double* x, double* dj) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (pi == nullptr || x == nullptr || dj == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = qual_redcost_from_pi(env, lp, pi, dj); rc != 0) return rc;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr || q->col_list == nullptr) return 0;
    // The gradient of the quadratic term, Qx, over the columns that hold Q
    // entries. A scaled problem stores Q(k, j) / (s(k) s(j)). Small values
    // of x are not skipped here: Qx is what the caller asked for.
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    std::uint64_t work = 0;
    for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
        const std::int32_t j = q->col_list[t];
        if (j < 0 || j >= d->ncols || j >= q->ncols) continue;
        double g = 0.0;
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            const std::int32_t k = q->ind[p];
            g += scaled ? q->val[p] * x[k] * d->colscale[k] : q->val[p] * x[k];
        }
        dj[j] += scaled ? g * d->colscale[j] : g;
        work += 3 * static_cast<std::uint64_t>(q->cnt[j]) + 4;
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo
