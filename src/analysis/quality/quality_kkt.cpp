// Scaled measures of a QP simplex solution, read from its KKT form problem:
// the QP simplex works there, so the scaled space that matters is the KKT
// form's own. Its columns hold x (0..n-1), the row slacks (n..n+m-1), the
// reduced costs (n+2m..2n+2m-1) and the duals (2n+2m..2n+3m-1); its rows
// 0..m-1 are the primal rows and m..n+2m-1 the dual rows. Indices count
// from the first position of the range read.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The KKT form's solution values in its user space, all columns.
int kkt_values(zlmenv* env, zlmlp* kkt, double* x, double* slack) {
    const std::int32_t n = kkt->data->ncols, m = kkt->data->nrows;
    if (x != nullptr && n > 0) {
        if (int rc = lp_get_x(env, kkt, x, 0, n - 1); rc != 0) return rc;
    }
    if (slack != nullptr && m > 0) {
        if (int rc = lp_get_slack(env, kkt, slack, 0, m - 1); rc != 0) return rc;
    }
    return 0;
}

}  // namespace

zlmlp* qual_kkt_form(zlmlp* lp, const double* x) {
    if (x != nullptr || !lp_has_qobj(lp) || !lp_has_qp_simplex_solution(lp)) return nullptr;
    if (lp->q_obj == nullptr || lp->q_obj->kkt == nullptr) return nullptr;
    zlmlp* kkt = lp->q_obj->kkt;
    if (!lp_is_valid(kkt) || !lp_is_scaled(kkt) || !lp_has_any_solution(kkt)) return nullptr;
    return kkt;
}

int qual_kkt_primal_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last, qual_stat* mag,
                             qual_stat* viol) {
    const lp_data* d = kkt->data;
    env_array<double> xb(env, d->ncols);
    if (xb.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = kkt_values(env, kkt, xb.p, nullptr); rc != 0) return rc;
    const double* s = d->colscale;
    qual_stat a, v;
    for (std::int32_t c = first; c <= last && c < d->ncols; ++c) {
        const std::int32_t at = c - first;
        // Stored bounds are already in the scaled space.
        const double t = s[c] * xb.p[c];
        qual_add_magnitude(&a, std::fabs(t), at);
        const bool has_ub = d->ub[c] < kQualInfinity;
        const bool has_lb = d->lb[c] > -kQualInfinity;
        const double up = has_ub ? t - d->ub[c] : 0.0;
        const double lo = has_lb ? d->lb[c] - t : 0.0;
        const double term = has_ub && up > 0.0 ? up : (has_lb && lo > 0.0 ? lo : 0.0);
        if (term > 0.0) v.sum += term;
        if (has_ub && up > v.max) {
            v.max = up;
            v.index = at;
        }
        if (has_lb && lo > v.max) {
            v.max = lo;
            v.index = at;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(last - first + 1));
    qual_put(mag, a);
    qual_put(viol, v);
    return 0;
}

int qual_kkt_residual_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last,
                               std::int32_t last_col, qual_stat* res) {
    const lp_data* d = kkt->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    env_array<double> xb(env, n), sl(env, m);
    env_array<long double> acc(env, m);
    if (xb.p == nullptr || sl.p == nullptr || acc.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = kkt_values(env, kkt, xb.p, sl.p); rc != 0) return rc;
    const double* s = d->colscale;
    const double* r = d->rowscale;
    for (std::int32_t i = first; i <= last && i < m; ++i)
        acc.p[i] = static_cast<long double>(d->rhs[i]) - static_cast<long double>(sl.p[i]) / r[i];
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j <= last_col && j < n; ++j) {
        if (xb.p[j] == 0.0) continue;
        const long double v = static_cast<long double>(xb.p[j]) * s[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            if (i >= first && i <= last) acc.p[i] -= d->matval[k] * v;
        }
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    qual_stat u;
    for (std::int32_t i = first; i <= last && i < m; ++i)
        qual_add_magnitude(&u, std::fabs(static_cast<double>(acc.p[i])), i - first);
    clk_charge_env(env, 3 * nz + 2 * static_cast<std::uint64_t>(last_col + 1) +
                            2 * static_cast<std::uint64_t>(last - first + 1));
    qual_put(res, u);
    return 0;
}

int qual_kkt_dual_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last, std::int32_t offset,
                           qual_stat* mag, qual_stat* viol) {
    qual_stat a, v;
    const lp_data* d = kkt->data;
    // The statuses come from the KKT form's basis, and the simplex work
    // record's column markers say which columns the statuses speak for (a
    // marked column, such as a fixed one taken out of the simplex, has no
    // sign to meet). Without both nothing can be judged and every output
    // stays 0 with index -1.
    // The statuses are the stored basis's, or the QP simplex's own working
    // statuses when it left no basis record on its KKT form.
    const spx_work* w = kkt->spx_work;
    const std::int32_t* status = lp_has_basis(kkt) ? kkt->basis->cstat
                                 : kkt->solution != nullptr ? kkt->solution->vstat
                                                            : nullptr;
    if (status == nullptr || !lp_simplex_record_flag(kkt) || w->col_work == nullptr) {
        qual_put(mag, a);
        qual_put(viol, v);
        return 0;
    }
    env_array<double> xb(env, d->ncols);
    if (xb.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = kkt_values(env, kkt, xb.p, nullptr); rc != 0) return rc;
    const std::int32_t* cstat = status;
    const double* s = d->colscale;
    for (std::int32_t c = first; c <= last && c < d->ncols; ++c) {
        const std::int32_t at = c - first;
        const double o = xb.p[c];
        const double t = s[c] * o;
        qual_add_magnitude(&a, std::fabs(t), at);
        const std::int32_t p = c - offset;
        if (p < 0 || p >= d->ncols || w->col_work[p] != 0) continue;
        double e = 0.0;
        switch (cstat[p]) {
            case kAtLower: e = o < 0.0 ? -t : 0.0; break;
            case kAtUpper: e = o > 0.0 ? t : 0.0; break;
            case kFreeSuper: e = s[c] * std::fabs(o); break;
            default: break;
        }
        qual_add_positive(&v, e, at);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(last - first + 1));
    qual_put(mag, a);
    qual_put(viol, v);
    return 0;
}

}  // namespace zelmo
