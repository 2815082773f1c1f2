// The primal measure families: column values and bound violations, row
// slacks and row violations, primal residuals, integrality, quadratic
// constraints and indicators. Each family reads its vectors once, fills
// every sum, maximum and index in one pass and works at the caller's x or
// at the stored solution (the incumbent of a MIP). Scaled measures express
// the same quantity in the problem's scaled space; on an unscaled problem
// they equal the unscaled ones.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo {

namespace {

using scratch = env_array<double>;

bool finite_lb(double lb) { return lb > -kQualInfinity; }
bool finite_ub(double ub) { return ub < kQualInfinity; }

// The column values of the measure: the caller's x, or the stored ones in buf.
int point_of(zlmenv* env, zlmlp* lp, const double* x, double* buf, const double** out) {
    *out = x;
    if (x != nullptr) return 0;
    const std::int32_t n = lp->data->ncols;
    if (n > 0) {
        if (int rc = lp_get_x(env, lp, buf, 0, n - 1); rc != 0) return rc;
    }
    *out = buf;
    return 0;
}

// Row slacks at the caller's x, or the stored ones; a ranged row holds
// A x - b.
int slacks_of(zlmenv* env, zlmlp* lp, const double* x, double* out) {
    const std::int32_t m = lp->data->nrows;
    if (m == 0) return 0;
    if (x != nullptr) return qual_slack_from_x(env, lp, x, out, 0);
    return lp_get_slack(env, lp, out, 0, m - 1);
}

// The dual simplex still holds its working solution: basic values by
// basis position, nonbasic statuses and superbasic values, in the stored
// (scaled) space, with the working columns they belong to.
bool dual_working_solution(const zlmlp* lp) {
    if (!lp_solution_is_dual_simplex(lp) || lp->dspx == nullptr || lp_has_qobj(lp)) return false;
    const lp_solution* s = lp->solution;
    return s != nullptr && s->vstat != nullptr && s->head != nullptr &&
           s->xbasic != nullptr && lp->data->colend != nullptr;
}

// b' minus every working column times its value: the nonbasic structural
// and range columns at their bounds (nonbasic logicals rest at 0), then the
// basic and superbasic values of the basis. The residual of the stored
// space, without the detour through the caller's x and slacks.
void dual_working_residual(zlmenv* env, const zlmlp* lp, long double* acc) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    std::uint64_t entries = 0;
    auto subtract = [&](std::int32_t p, double v) {
        if (v == 0.0) return;
        spx_svec col{};
        spx_get_column(lp, p, &col);
        for (std::int32_t k = 0; k < col.count; ++k) acc[col.ind[k]] -= static_cast<long double>(col.val[k]) * v;
        entries += static_cast<std::uint64_t>(col.count);
    };
    for (std::int32_t i = 0; i < d->nrows; ++i) acc[i] = d->rhs[i];
    for (std::int32_t p = 0; p < d->ncols_rng; ++p) {
        const std::int32_t st = s->vstat[p];
        if (st == kAtLower) subtract(p, d->lb[p]);
        if (st == kAtUpper) subtract(p, d->ub[p]);
    }
    for (std::int32_t r = 0; r < d->nrows; ++r) subtract(s->head[r], s->xbasic[r]);
    for (std::int32_t k = 0; k < s->psuper.count; ++k) subtract(s->psuper.index[k], s->psuper.value[k]);
    clk_charge_env(env, 3 * entries + static_cast<std::uint64_t>(d->ncols_rng + d->nrows));
}

}  // namespace

int qual_column_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* mag_scaled,
                         qual_stat* viol, qual_stat* viol_scaled) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    scratch buf(env, n);
    if (buf.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    if (int rc = point_of(env, lp, x, buf.p, &px); rc != 0) return rc;
    const double* s = lp_is_scaled(lp) ? d->colscale : nullptr;
    qual_stat m, ms, v, vs;
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = px[j];
        const double sj = s != nullptr ? s[j] : 1.0;
        qual_add_magnitude(&m, std::fabs(xj), j);
        qual_add_magnitude(&ms, std::fabs(sj * xj), j);
        const bool has_lb = finite_lb(d->lb[j]);
        const bool has_ub = finite_ub(d->ub[j]);
        const double lb = d->lb[j] / sj;
        const double ub = d->ub[j] / sj;
        double up = has_ub ? xj - ub : 0.0;
        double lo = has_lb ? lb - xj : 0.0;
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        // A semi-continuous column below its lower bound may sit at 0 or at
        // the bound: its violation is the distance to the nearer of the two.
        if ((t == 'S' || t == 'N') && xj < lb) {
            lo = 0.0;
            up = xj <= 0.0 ? std::fabs(xj) : std::fmin(lb - xj, xj);
        }
        // One term per column in the sum: the upper side first.
        const double term = has_ub && up > 0.0 ? up : (has_lb && lo > 0.0 ? lo : 0.0);
        if (term > 0.0) {
            v.sum += term;
            vs.sum += sj * term;
        }
        if (has_ub && up > v.max) {
            v.max = up;
            v.index = j;
        }
        if (has_lb && lo > v.max) {
            v.max = lo;
            v.index = j;
        }
        if (has_ub && sj * up > vs.max) {
            vs.max = sj * up;
            vs.index = j;
        }
        if (has_lb && sj * lo > vs.max) {
            vs.max = sj * lo;
            vs.index = j;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
    if (zlmlp* kkt = qual_kkt_form(lp, x); kkt != nullptr && n > 0) {
        if (int rc = qual_kkt_primal_measures(env, kkt, 0, n - 1, &ms, &vs); rc != 0) return rc;
    }
    qual_put(mag, m);
    qual_put(mag_scaled, ms);
    qual_put(viol, v);
    qual_put(viol_scaled, vs);
    return 0;
}

int qual_row_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* mag_scaled,
                      qual_stat* viol, qual_stat* viol_scaled) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    scratch sl(env, m);
    if (sl.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = slacks_of(env, lp, x, sl.p); rc != 0) return rc;
    const double* r = lp_is_scaled(lp) ? d->rowscale : nullptr;
    qual_stat a, as, v, vs;
    for (std::int32_t i = 0; i < m; ++i) {
        const double s = sl.p[i];
        const double ri = r != nullptr ? r[i] : 1.0;
        qual_add_magnitude(&a, std::fabs(s), i);
        qual_add_magnitude(&as, std::fabs(s / ri), i);
        double e = 0.0;
        switch (d->sense[i]) {
            case 'E': e = std::fabs(s); break;
            case 'G': e = s; break;
            case 'L': e = -s; break;
            case 'R': {
                const double rho = d->rngval != nullptr ? d->rngval[i] : 0.0;
                // The activity lies on the wrong side of b, or beyond the far
                // end of the range.
                if (s * rho < 0.0)
                    e = std::fabs(s);
                else if (std::fabs(s) > std::fabs(rho) && std::fabs(rho) < kQualInfinity)
                    e = std::fabs(s - rho);
                break;
            }
            default: break;
        }
        qual_add_positive(&v, e, i);
        qual_add_positive(&vs, e / ri, i);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m));
    if (zlmlp* kkt = qual_kkt_form(lp, x); kkt != nullptr && m > 0) {
        const std::int32_t n = d->ncols;
        if (int rc = qual_kkt_primal_measures(env, kkt, n, n + m - 1, &as, &vs); rc != 0) return rc;
    }
    qual_put(mag, a);
    qual_put(mag_scaled, as);
    qual_put(viol, v);
    qual_put(viol_scaled, vs);
    return 0;
}

int qual_primal_residual_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* res, qual_stat* res_scaled) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    scratch xb(env, n), sl(env, m);
    env_array<long double> acc(env, m);
    if (xb.p == nullptr || sl.p == nullptr || acc.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    if (int rc = point_of(env, lp, x, xb.p, &px); rc != 0) return rc;
    if (int rc = slacks_of(env, lp, x, sl.p); rc != 0) return rc;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = d->colscale;
    const double* r = d->rowscale;
    // In the stored space: b' - slack' - A' x' with slack' = slack / r and
    // x' = s x; the caller's residual is r times it. A ranged row's slack is
    // A x - b, so it enters with the other sign. This is the residual of the
    // x and slacks the caller reads, whatever solution they came from.
    for (std::int32_t i = 0; i < m; ++i) {
        const long double sv = scaled ? static_cast<long double>(sl.p[i]) / r[i] : sl.p[i];
        acc.p[i] = d->sense[i] == 'R' ? d->rhs[i] + sv : d->rhs[i] - sv;
    }
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (px[j] == 0.0) continue;
        const long double v = scaled ? static_cast<long double>(px[j]) * s[j] : px[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) acc.p[d->matind[k]] -= d->matval[k] * v;
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    qual_stat u, sc;
    for (std::int32_t i = 0; i < m; ++i) {
        const double e = static_cast<double>(acc.p[i]);
        qual_add_magnitude(&sc, std::fabs(e), i);
        qual_add_magnitude(&u, std::fabs(scaled ? static_cast<double>(acc.p[i] * r[i]) : e), i);
    }
    clk_charge_env(env, 3 * nz + 2 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    // The scaled figure is the working problem's own: while the dual simplex
    // still holds its working solution it is measured on that, without the
    // rounding of the way out to the caller's x and slacks. On an unscaled
    // problem the two figures are one and stay the caller's.
    if (scaled && x == nullptr && dual_working_solution(lp)) {
        dual_working_residual(env, lp, acc.p);
        sc = qual_stat{};
        for (std::int32_t i = 0; i < m; ++i) qual_add_magnitude(&sc, std::fabs(static_cast<double>(acc.p[i])), i);
    }
    if (zlmlp* kkt = qual_kkt_form(lp, x); kkt != nullptr && m > 0) {
        if (int rc = qual_kkt_residual_measures(env, kkt, 0, m - 1, n + m - 1, &sc); rc != 0) return rc;
    }
    qual_put(res, u);
    qual_put(res_scaled, sc);
    return 0;
}

int qual_int_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* viol) {
    if (!lp_is_mip(lp)) return ZLMERR_NOT_MIP;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    scratch xb(env, n);
    if (xb.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    if (int rc = point_of(env, lp, x, xb.p, &px); rc != 0) return rc;
    qual_stat v;
    if (d->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            const char t = d->ctype[j];
            if (t == 'C' || t == 'S') continue;
            // The distance to the nearest integer, taken directly: through
            // the fraction above the floor, a value a hair below an integer
            // (-1e-17) rounds to a fraction of 1 and its violation to 0.
            qual_add_positive(&v, std::fabs(px[j] - std::round(px[j])), j);
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    qual_put(viol, v);
    return 0;
}

int qual_max_int_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value) {
    qual_stat v;
    const int rc = qual_int_measures(env, lp, x, &v);
    *value = v.max;
    return rc;
}

int qual_sum_int_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value) {
    qual_stat v;
    const int rc = qual_int_measures(env, lp, x, &v);
    *value = v.sum;
    return rc;
}

namespace {

int qc_count(zlmenv* env, zlmlp* lp) { return lp_has_qconstr_type(lp) ? qcp_get_num_qconstrs(env, lp) : 0; }

}  // namespace

int qual_qc_slack_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* viol) {
    qual_stat a, v;
    const int q = qc_count(env, lp);
    if (q > 0) {
        scratch sl(env, q);
        if (sl.p == nullptr) return ZLMERR_NO_MEMORY;
        const int rc = x != nullptr ? qcp_qconstr_slacks_at(env, lp, x, sl.p, 0, q - 1)
                                    : qcp_get_qconstr_slack(env, lp, sl.p, 0, q - 1);
        if (rc != 0) return rc;
        for (int k = 0; k < q; ++k) {
            char sense = 'L';
            double rhs = 0.0;
            int lin = 0, quad = 0, ls = 0, qs = 0;
            const int st = qcp_get_qconstr(env, lp, &lin, &quad, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr,
                                           nullptr, nullptr, 0, &qs, k);
            if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
            qual_add_magnitude(&a, std::fabs(sl.p[k]), k);
            qual_add_positive(&v, sense == 'G' ? sl.p[k] : -sl.p[k], k);
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(q));
    }
    qual_put(mag, a);
    qual_put(viol, v);
    return 0;
}

int qual_qc_residual_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* res) {
    qual_stat u;
    const int q = qc_count(env, lp);
    if (q > 0) {
        const std::int32_t n = lp->data->ncols;
        scratch xb(env, n), stored(env, q), fresh(env, q);
        if (xb.p == nullptr || stored.p == nullptr || fresh.p == nullptr) return ZLMERR_NO_MEMORY;
        const double* px = nullptr;
        if (int rc = point_of(env, lp, x, xb.p, &px); rc != 0) return rc;
        // rhs - slack - activity(x) is the slack at x less the stored slack.
        if (int rc = qcp_get_qconstr_slack(env, lp, stored.p, 0, q - 1); rc != 0) return rc;
        if (int rc = qcp_qconstr_slacks_at(env, lp, px, fresh.p, 0, q - 1); rc != 0) return rc;
        for (int k = 0; k < q; ++k) qual_add_magnitude(&u, std::fabs(fresh.p[k] - stored.p[k]), k);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(q));
    }
    qual_put(res, u);
    return 0;
}

int qual_indicator_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* viol) {
    qual_stat v;
    const int count = ind_count(env, lp);
    if (count > 0) {
        const std::int32_t n = lp->data->ncols;
        scratch xb(env, n);
        if (xb.p == nullptr) return ZLMERR_NO_MEMORY;
        const double* px = nullptr;
        if (int rc = point_of(env, lp, x, xb.p, &px); rc != 0) return rc;
        const double eps = param_dbl(env, kParamEpRhs);
        for (int k = 0; k < count; ++k) {
            int indvar = -1, comp = 0, nz = 0, surplus = 0, type = kIndIf;
            double rhs = 0.0;
            char sense = 'L';
            const int st = indconstr_get(env, lp, &indvar, &comp, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus,
                                         &type, k);
            if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
            const double z = indvar >= 0 && indvar < n ? px[indvar] : 0.0;
            const double l = ind_slack_at(env, lp, k, px);
            double e = 0.0;
            if (type == kIndIf || type == kIndIff) {
                const bool on = comp ? z < 0.99999 : z > 1e-5;
                if (on) e = sense == 'G' ? std::fmax(l, 0.0) : sense == 'L' ? std::fmax(-l, 0.0) : std::fabs(l);
            }
            if (type == kIndOnlyIf || type == kIndIff) {
                // Inactive, the row must be violated by at least the
                // feasibility tolerance.
                const bool off = comp ? z > 1e-5 : z < 0.99999;
                if (off) {
                    if (sense == 'L')
                        e = std::fmax(e, l + eps);
                    else if (sense == 'G')
                        e = std::fmax(e, -l + eps);
                    else
                        e = std::fabs(l) > eps ? 0.0 : eps - std::fabs(l);
                }
            }
            qual_add_positive(&v, e, k);
        }
        clk_charge_env(env, static_cast<std::uint64_t>(count));
    }
    qual_put(viol, v);
    return 0;
}

}  // namespace zelmo
