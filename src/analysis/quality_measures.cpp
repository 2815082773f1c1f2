// Solution-quality measures of one solution: the objective value at a point,
// the condition estimate of the current basis, and the maxima of primal and
// dual infeasibilities, residuals and values that the solution files and the
// quality reports print. Every measure works at a caller's x or at the
// problem's current solution (the incumbent of a MIP), in the caller's units.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "lu/lu_solve.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The estimate is reported as this once it passes it: a basis that bad is
// singular for every practical purpose.
constexpr double kKappaCap = 1e37;
// A column whose value lies this close to a bound (relative to the bound)
// counts as resting on it when its reduced cost is judged.
constexpr double kAtBoundTol = 1e-9;

using scratch = env_array<double>;

double max_abs(const double* v, std::int64_t n) {
    double m = 0.0;
    for (std::int64_t k = 0; k < n; ++k) m = std::max(m, std::fabs(v[k]));
    return m;
}

bool at_bound(double x, double bound) {
    return std::fabs(bound) < kInfBound && std::fabs(x - bound) <= kAtBoundTol * (1.0 + std::fabs(bound));
}

// x of the measure: the caller's, or the current solution's in buf.
int point_of(zlmenv* env, zlmlp* lp, const double* x, double* buf, const double** out) {
    *out = x;
    if (x != nullptr) return 0;
    if (!lp_has_any_solution(lp) && !q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
    const std::int32_t n = lp->data->ncols;
    if (n > 0) {
        if (int rc = lp_get_x(env, lp, buf, 0, n - 1); rc != 0) return rc;
    }
    *out = buf;
    return 0;
}

// Row slacks at x (the caller's x or the current solution): rhs - Ax, and
// Ax - rhs for ranged rows.
int slacks_of(zlmenv* env, zlmlp* lp, const double* x, double* out) {
    const std::int32_t m = lp->data->nrows;
    if (m == 0) return 0;
    if (x == nullptr) return lp_get_slack(env, lp, out, 0, m - 1);
    double* s = nullptr;
    if (int rc = lp_slack_of_x(env, lp, x, &s); rc != 0) return rc;
    std::copy(s, s + m, out);
    mem_free_env(env, &s);
    return 0;
}

int max_primal_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    scratch v(env, std::max(n, m));
    if (v.p == nullptr) return ZLMERR_NO_MEMORY;
    double worst = 0.0;
    if (n > 0) {
        if (int rc = lp_get_colinfeas(env, lp, x, v.p, 0, n - 1); rc != 0) return rc;
        worst = max_abs(v.p, n);
    }
    if (m > 0) {
        if (int rc = lp_get_rowinfeas(env, lp, x, v.p, 0, m - 1); rc != 0) return rc;
        worst = std::max(worst, max_abs(v.p, m));
    }
    *value = worst;
    return 0;
}

int max_int_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value) {
    const lp_data* d = lp->data;
    *value = 0.0;
    if (d->ctype == nullptr) return 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const char t = d->ctype[j];
        if (t != 'B' && t != 'I' && t != 'N') continue;
        // A semi-integer column may also rest at zero.
        if (t == 'N' && x[j] == 0.0) continue;
        *value = std::max(*value, std::fabs(x[j] - std::nearbyint(x[j])));
    }
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
    return 0;
}

// The dual measures need the current solution's duals.
int need_duals(const zlmlp* lp, const double* x) {
    if (x != nullptr || lp_is_mip(lp) || !lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
    return lp_has_dual_solution(lp) ? 0 : ZLMERR_NO_DUAL_SOLN;
}

// Largest violation of the sign conditions on reduced costs and duals: a
// column resting on its lower bound wants a cost that does not decrease the
// objective, one on its upper bound the opposite, one in between none; a
// row's dual takes the sign of its sense when the row is tight and is zero
// otherwise. Equality and ranged rows take any dual.
int max_dual_infeas(zlmenv* env, zlmlp* lp, double* value) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    scratch xs(env, n), dj(env, n), lb(env, n), ub(env, n), pi(env, m), sl(env, m), rhs(env, m);
    if (xs.p == nullptr || dj.p == nullptr || lb.p == nullptr || ub.p == nullptr || pi.p == nullptr ||
        sl.p == nullptr || rhs.p == nullptr)
        return ZLMERR_NO_MEMORY;
    int rc = lp_get_solution(env, lp, nullptr, nullptr, xs.p, pi.p, sl.p, dj.p);
    if (rc == 0 && n > 0) rc = lp_get_lb(env, lp, lb.p, 0, n - 1);
    if (rc == 0 && n > 0) rc = lp_get_ub(env, lp, ub.p, 0, n - 1);
    if (rc == 0 && m > 0) rc = lp_get_rhs(env, lp, rhs.p, 0, m - 1);
    if (rc != 0) return rc;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    double worst = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double d = sense * dj.p[j];
        const bool lo = at_bound(xs.p[j], lb.p[j]), hi = at_bound(xs.p[j], ub.p[j]);
        double viol;
        if (lo && hi)
            viol = 0.0;
        else if (lo)
            viol = std::max(0.0, -d);
        else if (hi)
            viol = std::max(0.0, d);
        else
            viol = std::fabs(d);
        worst = std::max(worst, viol);
    }
    const char* sen = lp->data->sense;
    for (std::int32_t i = 0; i < m; ++i) {
        if (sen[i] != 'L' && sen[i] != 'G') continue;
        const double p = sense * pi.p[i];
        const bool tight = at_bound(sl.p[i], 0.0) || std::fabs(sl.p[i]) <= kAtBoundTol * (1.0 + std::fabs(rhs.p[i]));
        double viol = std::fabs(p);
        if (tight) viol = sen[i] == 'L' ? std::max(0.0, p) : std::max(0.0, -p);
        worst = std::max(worst, viol);
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n + m));
    *value = worst;
    return 0;
}

// |rhs - Ax - s| over the rows, with s the solution's stored slacks.
int max_primal_residual(zlmenv* env, zlmlp* lp, const double* x, double* value) {
    const std::int32_t m = lp->data->nrows;
    *value = 0.0;
    if (m == 0) return 0;
    if (x != nullptr) return 0;  // slacks computed from x leave no residual
    scratch xs(env, lp->data->ncols), stored(env, m);
    if (xs.p == nullptr || stored.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    if (int rc = point_of(env, lp, nullptr, xs.p, &px); rc != 0) return rc;
    if (int rc = lp_get_slack(env, lp, stored.p, 0, m - 1); rc != 0) return rc;
    double* fresh = nullptr;
    if (int rc = lp_slack_of_x(env, lp, px, &fresh); rc != 0) return rc;
    double worst = 0.0;
    for (std::int32_t i = 0; i < m; ++i) worst = std::max(worst, std::fabs(fresh[i] - stored.p[i]));
    mem_free_env(env, &fresh);
    *value = worst;
    return 0;
}

// |c + Qx - A^T pi - dj| over the columns.
int max_dual_residual(zlmenv* env, zlmlp* lp, double* value) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    scratch xs(env, n), pi(env, m), dj(env, n), fresh(env, n);
    if (xs.p == nullptr || pi.p == nullptr || dj.p == nullptr || fresh.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_solution(env, lp, nullptr, nullptr, xs.p, pi.p, nullptr, dj.p); rc != 0) return rc;
    const int rc = lp_has_qobj(lp) ? qual_qp_redcost_from_pi(env, lp, pi.p, xs.p, fresh.p)
                                   : qual_redcost_from_pi(env, lp, pi.p, fresh.p);
    if (rc != 0) return rc;
    double worst = 0.0;
    for (std::int32_t j = 0; j < n; ++j) worst = std::max(worst, std::fabs(fresh.p[j] - dj.p[j]));
    *value = worst;
    return 0;
}

int max_of_vector(zlmenv* env, zlmlp* lp, int what, double* value) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    const bool rows = what == kQualMaxPi;
    const std::int32_t len = rows ? m : n;
    *value = 0.0;
    if (len == 0) return 0;
    scratch v(env, len);
    if (v.p == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = rows ? lp_get_pi(env, lp, v.p, 0, m - 1) : lp_get_dj(env, lp, v.p, 0, n - 1);
    if (rc != 0) return rc;
    *value = max_abs(v.p, len);
    return 0;
}

int qc_measure(zlmenv* env, zlmlp* lp, const double* x, int what, double* value) {
    *value = 0.0;
    if (!lp_has_qconstr_type(lp)) return 0;
    const int q = qcp_get_num_qconstrs(env, lp);
    if (q <= 0) return 0;
    scratch s(env, q);
    if (s.p == nullptr) return ZLMERR_NO_MEMORY;
    scratch xs(env, lp->data->ncols);
    if (xs.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    if (int rc = point_of(env, lp, x, xs.p, &px); rc != 0) return rc;
    if (int rc = qcp_qconstr_slacks_at(env, lp, px, s.p, 0, q - 1); rc != 0) return rc;
    double worst = 0.0;
    for (int k = 0; k < q; ++k) {
        if (what == kQualMaxQcSlack) {
            worst = std::max(worst, std::fabs(s.p[k]));
            continue;
        }
        char sense = 'L';
        double rhs = 0.0;
        int lin = 0, quad = 0, ls = 0, qs = 0;
        const int rc = qcp_get_qconstr(env, lp, &lin, &quad, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr,
                                       nullptr, nullptr, 0, &qs, k);
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return rc;
        worst = std::max(worst, sense == 'G' ? std::max(0.0, s.p[k]) : std::max(0.0, -s.p[k]));
    }
    *value = worst;
    return 0;
}

}  // namespace

double qual_objective_value(const zlmlp* lp, const double* x, detclock* counter) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    double v = d->objoffset;
    std::uint64_t work = static_cast<std::uint64_t>(d->ncols);
    for (std::int32_t j = 0; j < d->ncols; ++j) v += (scaled ? d->obj[j] * d->colscale[j] : d->obj[j]) * x[j];
    if (counter != nullptr) clk_charge(counter, work);
    // The quadratic term x'Qx / 2, in the caller's units.
    return v + qp_quadratic_term(lp, x, counter);
}

int qual_get_kappa(zlmenv* env, zlmlp* lp, double* value) {
    if (value == nullptr) return ZLMERR_NULL_POINTER;
    *value = -1.0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    int rc = lu_condition_estimate(env, lp, value, kKappaCap);
    if (rc != 0) {
        *value = -1.0;
        return rc;
    }
    if (*value > kKappaCap) *value = kKappaCap;
    return 0;
}

int qual_get_dbl_quality(zlmenv* env, zlmlp* lp, double* value, int what, const double* x) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (value == nullptr) return ZLMERR_NULL_POINTER;
    *value = 0.0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (what == kQualKappa) {
        if (x != nullptr || lp_is_mip(lp)) return ZLMERR_NO_LU_FACTOR;
        return qual_get_kappa(env, lp, value);
    }
    scratch xs(env, lp->data->ncols);
    if (xs.p == nullptr) return ZLMERR_NO_MEMORY;
    const double* px = nullptr;
    switch (what) {
        case kQualMaxPrimalInfeas:
        case kQualMaxIntInfeas:
        case kQualMaxX:
        case kQualMaxSlack:
            if (int rc = point_of(env, lp, x, xs.p, &px); rc != 0) return rc;
            break;
        default: break;
    }
    switch (what) {
        case kQualMaxPrimalInfeas: return max_primal_infeas(env, lp, px, value);
        case kQualMaxIntInfeas: return max_int_infeas(env, lp, px, value);
        case kQualMaxX: *value = max_abs(px, lp->data->ncols); return 0;
        case kQualMaxSlack: {
            scratch s(env, lp->data->nrows);
            if (s.p == nullptr) return ZLMERR_NO_MEMORY;
            if (int rc = slacks_of(env, lp, x, s.p); rc != 0) return rc;
            *value = max_abs(s.p, lp->data->nrows);
            return 0;
        }
        case kQualMaxPrimalResidual:
            if (x == nullptr && !lp_has_any_solution(lp) && !q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
            return max_primal_residual(env, lp, x, value);
        case kQualMaxQcSlackInfeas:
        case kQualMaxQcSlack: return qc_measure(env, lp, x, what, value);
        case kQualMaxDualInfeas:
        case kQualMaxDualResidual:
        case kQualMaxPi:
        case kQualMaxRedCost: {
            if (int rc = need_duals(lp, x); rc != 0) return rc;
            if (what == kQualMaxDualInfeas) return max_dual_infeas(env, lp, value);
            if (what == kQualMaxDualResidual) return max_dual_residual(env, lp, value);
            return max_of_vector(env, lp, what, value);
        }
        default: return ZLMERR_BAD_ARGUMENT;
    }
}

}  // namespace zelmo
