// The dual and barrier measure families: duals and reduced costs with their
// infeasibilities, the dual residual, and for a barrier solution the
// complementarity and the primal and dual objectives. They always describe
// the stored solution. The caller's units are formed from the stored data
// and the scale factors as the values are read, so no family writes the
// problem: the data stay byte for byte as they were, and nothing needs
// restoring on an error path.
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

using scratch = env_array<double>;

// Bounds closer than this make a fixed column: any reduced cost is right.
constexpr double kFixedWidth = 1e-10;
// A QP simplex column this close to a bound is taken as resting on it.
constexpr double kAtBound = 1e-11;

int dual_checks(const zlmlp* lp) {
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (!lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    return 0;
}

// The sense factor of the sign rules; a simplex solution still in the
// infeasible phase of its own method is judged as a minimization.
double sense_factor(const zlmlp* lp) {
    if (lp_simplex_solution_own_infeasible(lp) && !lp_has_qobj(lp)) return 1.0;
    return lp->data->objsense < 0 ? -1.0 : 1.0;
}

bool simplex_basis(const zlmlp* lp) { return lp_has_simplex_solution(lp) && lp_has_basis(lp); }
bool qp_basis(const zlmlp* lp) { return lp_has_qp_simplex_solution(lp) != 0; }

// The stored vectors in the caller's units (each optional).
struct stored_vectors {
    scratch x, pi, slack, dj;
    stored_vectors(zlmenv* env, const zlmlp* lp, bool want_x, bool want_pi, bool want_slack, bool want_dj)
        : x(env, want_x ? lp->data->ncols : 0),
          pi(env, want_pi ? lp->data->nrows : 0),
          slack(env, want_slack ? lp->data->nrows : 0),
          dj(env, want_dj ? lp->data->ncols : 0) {}
    int fetch(zlmenv* env, zlmlp* lp, bool want_x, bool want_pi, bool want_slack, bool want_dj) {
        if (x.p == nullptr || pi.p == nullptr || slack.p == nullptr || dj.p == nullptr) return ZLMERR_NO_MEMORY;
        const int m = lp->data->nrows, n = lp->data->ncols;
        if (m == 0) want_pi = want_slack = false;
        if (n == 0) want_x = want_dj = false;
        if (!want_x && !want_pi && !want_slack && !want_dj) return 0;
        return lp_solution_core(env, lp, nullptr, nullptr, want_x ? x.p : nullptr, want_pi ? pi.p : nullptr,
                                want_slack ? slack.p : nullptr, want_dj ? dj.p : nullptr, 0, m > 0 ? m - 1 : 0, 0,
                                n > 0 ? n - 1 : 0);
    }
};

// The user bounds of column j (stored bounds of a scaled problem are s(j)
// times them); the infinity test is made on the stored value.
struct user_bounds {
    double lb, ub;
    bool has_lb, has_ub;
};
user_bounds bounds_of(const lp_data* d, const double* s, std::int32_t j) {
    const double sj = s != nullptr ? s[j] : 1.0;
    return {d->lb[j] / sj, d->ub[j] / sj, d->lb[j] > -kQualInfinity, d->ub[j] < kQualInfinity};
}

// A position within the KKT form's dual rows: 0..n-1 are the columns; a
// further position p stands for row p - n of the problem when there is one.
// It is never reported as a column index of n or more.
std::int32_t kkt_dual_row_index(std::int32_t p, std::int32_t n, std::int32_t m) {
    if (p < n) return p;
    if (p - n < m) return -(p - n) - 1;
    return -1;
}

}  // namespace

int qual_pi_measures(zlmenv* env, zlmlp* lp, qual_stat* mag, qual_stat* mag_scaled, qual_stat* viol,
                     qual_stat* viol_scaled) {
    if (int rc = dual_checks(lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    const bool qp = qp_basis(lp);
    stored_vectors v(env, lp, false, true, qp, false);
    if (int rc = v.fetch(env, lp, false, true, qp, false); rc != 0) return rc;
    const double f = sense_factor(lp);
    const double* r = lp_is_scaled(lp) ? d->rowscale : nullptr;
    const bool spx = simplex_basis(lp);
    qual_stat a, as, e, es;
    for (std::int32_t i = 0; i < m; ++i) {
        const double p = v.pi.p[i];
        const double ri = r != nullptr ? r[i] : 1.0;
        qual_add_magnitude(&a, std::fabs(p), i);
        qual_add_magnitude(&as, std::fabs(ri * p), i);
        char sense = d->sense[i];
        if (sense == 'R') {
            // A ranged row takes the sense of the side its activity rests on.
            sense = 0;
            if (spx) {
                sense = lp->basis->rstat[i] == kAtUpper ? 'L' : 'G';
            } else if (qp) {
                const double rho = d->rngval != nullptr ? d->rngval[i] : 0.0;
                if (std::fabs(rho) < kFixedWidth)
                    sense = 'E';
                else
                    sense = v.slack.p[i] > 0.5 * rho ? 'L' : 'G';
            }
        }
        double t = 0.0;
        if (sense == 'L') t = f * p;
        if (sense == 'G') t = -f * p;
        qual_add_positive(&e, t, i);
        qual_add_positive(&es, ri * t, i);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m));
    if (zlmlp* kkt = qual_kkt_form(lp, nullptr); kkt != nullptr && m > 0) {
        const std::int32_t first = 2 * n + 2 * m;
        if (int rc = qual_kkt_dual_measures(env, kkt, first, first + m - 1, n + 2 * m, &as, &es); rc != 0) return rc;
    }
    qual_put(mag, a);
    qual_put(mag_scaled, as);
    qual_put(viol, e);
    qual_put(viol_scaled, es);
    return 0;
}

int qual_redcost_measures(zlmenv* env, zlmlp* lp, qual_stat* mag, qual_stat* mag_scaled, qual_stat* viol,
                          qual_stat* viol_scaled) {
    if (int rc = dual_checks(lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    const bool qp = qp_basis(lp);
    const bool spx = simplex_basis(lp);
    stored_vectors v(env, lp, qp, false, false, true);
    if (int rc = v.fetch(env, lp, qp, false, false, true); rc != 0) return rc;
    const double f = sense_factor(lp);
    const double* s = lp_is_scaled(lp) ? d->colscale : nullptr;
    qual_stat a, as, e, es;
    for (std::int32_t j = 0; j < n; ++j) {
        const double dj = v.dj.p[j];
        const double sj = s != nullptr ? s[j] : 1.0;
        const double big_m = f * dj;
        qual_add_magnitude(&a, std::fabs(dj), j);
        qual_add_magnitude(&as, std::fabs(dj / sj), j);
        const user_bounds b = bounds_of(d, s, j);
        double t = 0.0;
        if (!b.has_lb && b.has_ub) {
            t = big_m;
        } else if (!b.has_lb && !b.has_ub) {
            t = std::fabs(big_m);
        } else if (b.has_lb && !b.has_ub) {
            t = -big_m;
        } else if (b.ub - b.lb >= kFixedWidth) {
            if (qp) {
                const double xj = v.x.p[j];
                if (xj - b.lb < kAtBound)
                    t = -big_m;
                else if (b.ub - xj < kAtBound)
                    t = big_m;
                else
                    t = std::fabs(dj);
            } else if (spx) {
                switch (lp->basis->cstat[j]) {
                    case kAtLower: t = -big_m; break;
                    case kAtUpper: t = big_m; break;
                    case kFreeSuper: t = std::fabs(big_m); break;
                    default: break;
                }
            }
        }
        qual_add_positive(&e, t, j);
        qual_add_positive(&es, t / sj, j);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    if (zlmlp* kkt = qual_kkt_form(lp, nullptr); kkt != nullptr && n > 0) {
        const std::int32_t first = n + 2 * m;
        if (int rc = qual_kkt_dual_measures(env, kkt, first, first + n - 1, n + 2 * m, &as, &es); rc != 0) return rc;
    }
    qual_put(mag, a);
    qual_put(mag_scaled, as);
    qual_put(viol, e);
    qual_put(viol_scaled, es);
    return 0;
}

int qual_dual_residual_measures(zlmenv* env, zlmlp* lp, qual_stat* res, qual_stat* res_scaled) {
    if (int rc = dual_checks(lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = d->colscale;
    const double* r = d->rowscale;
    const bool quad = lp_has_qobj(lp) != 0;
    const bool basic_only = simplex_basis(lp) && !quad;
    stored_vectors v(env, lp, quad, true, false, !basic_only);
    if (int rc = v.fetch(env, lp, quad, true, false, !basic_only); rc != 0) return rc;
    qual_stat u, sc;
    std::uint64_t nz = 0;
    // c(j) - A(j)^T pi in the caller's units, in extended precision.
    auto linear_part = [&](std::int32_t j) {
        const double sj = scaled ? s[j] : 1.0;
        long double g = static_cast<long double>(d->obj[j]) * sj;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            const long double a = scaled ? static_cast<long double>(d->matval[k]) * r[i] * sj : d->matval[k];
            g -= a * v.pi.p[i];
        }
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
        return g;
    };
    if (basic_only) {
        // Every nonbasic reduced cost is defined by the residual equation,
        // so only the basic variables can show an error: a basic column's
        // reduced cost, and a basic logical's dual, must vanish.
        const std::int32_t* cstat = lp->basis->cstat;
        const std::int32_t* rstat = lp->basis->rstat;
        for (std::int32_t j = 0; j < n; ++j) {
            if (cstat[j] != kBasic) continue;
            const double e = std::fabs(static_cast<double>(linear_part(j)));
            qual_add_magnitude(&u, e, j);
            qual_add_magnitude(&sc, scaled ? e / s[j] : e, j);
        }
        for (std::int32_t i = 0; i < m; ++i) {
            if (rstat[i] != kBasic) continue;
            const double e = std::fabs(v.pi.p[i]);
            qual_add_magnitude(&u, e, -i - 1);
            qual_add_magnitude(&sc, scaled ? e * r[i] : e, -i - 1);
        }
        clk_charge_env(env, 3 * nz + 4 * static_cast<std::uint64_t>(n + m));
    } else {
        const q_matrix* q = quad && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
        std::uint64_t qnz = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            long double g = linear_part(j) - v.dj.p[j];
            if (q != nullptr && j < q->ncols) {
                const double sj = scaled ? s[j] : 1.0;
                if (q->diagonal != 0 && q->diag != nullptr) {
                    g += static_cast<long double>(q->diag[j]) * sj * sj * v.x.p[j];
                } else {
                    const std::int64_t end = q->beg[j] + q->cnt[j];
                    for (std::int64_t p = q->beg[j]; p < end; ++p) {
                        const std::int32_t k = q->ind[p];
                        g += static_cast<long double>(q->val[p]) * (scaled ? s[k] * sj : 1.0) * v.x.p[k];
                    }
                    qnz += static_cast<std::uint64_t>(q->cnt[j]);
                }
            }
            const double e = std::fabs(static_cast<double>(g));
            qual_add_magnitude(&u, e, j);
        }
        // No scaled working solution stands behind these values.
        sc = u;
        clk_charge_env(env, 3 * nz + 3 * qnz + 5 * static_cast<std::uint64_t>(n));
    }
    if (zlmlp* kkt = qual_kkt_form(lp, nullptr); kkt != nullptr) {
        const std::int32_t kkt_cols = kkt->data->ncols;
        if (int rc = qual_kkt_residual_measures(env, kkt, m, n + 2 * m - 1, kkt_cols - 1, &sc); rc != 0) return rc;
        sc.index = sc.index >= 0 ? kkt_dual_row_index(sc.index, n, m) : -1;
    }
    qual_put(res, u);
    qual_put(res_scaled, sc);
    return 0;
}

int qual_compl_slack_measures(zlmenv* env, zlmlp* lp, qual_stat* total, qual_stat* cols, qual_stat* rows) {
    if (!lp_has_barrier_solution(lp) || lp->status == 0) return ZLMERR_NO_BARRIER_SOLN;
    if (!lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    stored_vectors v(env, lp, true, true, true, true);
    if (int rc = v.fetch(env, lp, true, true, true, true); rc != 0) return rc;
    const double f = d->objsense < 0 ? -1.0 : 1.0;
    const double* s = lp_is_scaled(lp) ? d->colscale : nullptr;
    qual_stat c, w;
    for (std::int32_t j = 0; j < n; ++j) {
        const double big_f = f * v.dj.p[j];
        const double xj = v.x.p[j];
        const user_bounds b = bounds_of(d, s, j);
        double t = 0.0;
        if (b.has_lb && big_f > 0.0 && xj > b.lb) t += (xj - b.lb) * big_f;
        if (!b.has_lb && !b.has_ub) t += std::fabs(big_f) * std::fabs(xj);
        if (b.has_ub && big_f < 0.0 && xj < b.ub) t += big_f * (xj - b.ub);
        qual_add_positive(&c, t, j);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const double big_d = f * v.pi.p[i];
        const double sl = v.slack.p[i];
        double t = 0.0;
        if (d->sense[i] == 'L' && sl > 0.0 && big_d < 0.0) t = -sl * big_d;
        if (d->sense[i] == 'G' && sl < 0.0 && big_d > 0.0) t = -sl * big_d;
        qual_add_positive(&w, t, i);
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    qual_stat all;
    all.sum = c.sum + w.sum;
    all.max = c.max > w.max ? c.max : w.max;
    // The column wins unless the row maximum is strictly larger; with no
    // positive term at all this gives 0.
    all.index = w.max < c.max ? c.index : -w.index - 1;
    qual_put(total, all);
    qual_put(cols, c);
    qual_put(rows, w);
    return 0;
}

int qual_objective_measures(zlmenv* env, zlmlp* lp, double* gap, double* primal, double* dual) {
    if (!lp_has_barrier_solution(lp) || lp->status == 0) return ZLMERR_NO_BARRIER_SOLN;
    const bool want_dual = gap != nullptr || dual != nullptr;
    if (want_dual && !lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    if (want_dual && lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    stored_vectors v(env, lp, true, want_dual, false, want_dual);
    if (int rc = v.fetch(env, lp, true, want_dual, false, want_dual); rc != 0) return rc;
    detclock* clk = clk_current(env);
    const double quad = qp_quadratic_term(lp, v.x.p, clk);
    const double* s = lp_is_scaled(lp) ? d->colscale : nullptr;
    const double* r = lp_is_scaled(lp) ? d->rowscale : nullptr;
    double p = quad;
    for (std::int32_t j = 0; j < n; ++j) p += (s != nullptr ? s[j] * d->obj[j] : d->obj[j]) * v.x.p[j];
    clk_charge(clk, 2 * static_cast<std::uint64_t>(n));
    double dv = 0.0;
    if (want_dual) {
        const double f = d->objsense < 0 ? -1.0 : 1.0;
        double sum = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            const double vj = f * v.dj.p[j];
            const user_bounds b = bounds_of(d, s, j);
            if (b.has_lb && vj > 0.0) sum += b.lb * vj;
            if (b.has_ub && vj < 0.0) sum += b.ub * vj;
        }
        for (std::int32_t i = 0; i < m; ++i) {
            const double t = f * v.pi.p[i];
            sum += (r != nullptr ? d->rhs[i] * r[i] : d->rhs[i]) * t;
            if (d->sense[i] == 'R' && d->rngval != nullptr) {
                const double rho = d->rngval[i];
                if ((rho > 0.0 && t < 0.0) || (rho < 0.0 && t > 0.0)) sum += rho * t;
            }
        }
        dv = f * sum - quad;
        clk_charge(clk, 3 * static_cast<std::uint64_t>(n + m));
    }
    if (primal != nullptr) *primal = p;
    if (dual != nullptr) *dual = dv;
    if (gap != nullptr) *gap = p - dv;
    return 0;
}

}  // namespace zelmo
