// Solution queries: the solution core that turns what an optimizer left in
// the solution record (scaled, internally signed, laid out for its method)
// into the caller's units and sign, and the workers of the public getters
// built on it: status, objective, values, duals, slacks, reduced costs,
// activities and infeasibilities. A mixed-integer problem answers from the
// incumbent of its MIP search instead.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

bool relaxed_status(int s) { return s >= 120 && s <= 127; }

// 127 ("integer feasible solution") is the one relaxation status whose
// point holds on the caller's problem (the feasibility relaxation checks
// it there; a search that cannot prove optimality passed its final check).
bool relaxed_point_status(int s) { return s >= 120 && s <= 126; }

// The sign of the duals: a simplex phase-one result keeps its own sign;
// anything else follows the objective sense.
double dual_sign(const zlmlp* lp) {
    return lp_simplex_solution_own_infeasible(lp) ? 1.0 : static_cast<double>(lp->data->objsense);
}

// Values of the caller's columns cbegin..cend rebuilt from a solution kept
// as a basis: bounds of nonbasic columns, basic values, superbasic values.
int x_from_basis(const zlmlp* lp, double* x, int cbegin, int cend, detclock* counter) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    if (s->vstat == nullptr || s->head == nullptr || s->xbasic == nullptr) return ZLMERR_NULL_POINTER;
    const std::int64_t n = static_cast<std::int64_t>(cend) - cbegin + 1;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t st = s->vstat[cbegin + k];
        x[k] = st == kAtLower ? d->lb[cbegin + k] : st == kAtUpper ? d->ub[cbegin + k] : 0.0;
    }
    for (std::int32_t r = 0; r < d->nrows; ++r) {
        const std::int32_t j = s->head[r];
        if (j >= cbegin && j <= cend) x[j - cbegin] = s->xbasic[r];
    }
    const candidate_list& ps = s->psuper;
    for (std::int32_t k = 0; k < ps.count; ++k) {
        const std::int32_t j = ps.index[k];
        if (j >= cbegin && j <= cend) x[j - cbegin] = ps.value[k];
    }
    if (lp_is_scaled(lp))
        for (std::int64_t k = 0; k < n; ++k) x[k] /= d->colscale[cbegin + k];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(d->nrows) +
                            static_cast<std::uint64_t>(ps.count));
    return 0;
}

// The row of internal position p when it is a range or slack column, else -1.
std::int32_t row_of_internal(const lp_data* d, std::int32_t p) {
    if (p < d->ncols) return -1;
    if (p < d->ncols_rng) return d->matind[d->matbeg[p]];
    const std::int32_t k = p - d->ncols_rng;
    return k < d->ncols_slk - d->ncols_rng ? d->slack_rows[k] : -1;
}

// A basic or superbasic value of internal column p into the slack of its
// row, when that row lies in the range.
void slack_from_internal(const lp_data* d, bool scaled, std::int32_t p, double v, double* slack,
                         int rbegin, int rend) {
    if (p < d->ncols) return;
    const std::int32_t row = row_of_internal(d, p);
    if (row < rbegin || row > rend) return;
    if (p < d->ncols_rng)
        slack[row - rbegin] = scaled ? v / d->colscale[p] : v;
    else
        slack[row - rbegin] = d->sense[row] == 'G' ? -v : v;
}

int slack_from_record(const zlmlp* lp, double* slack, int rbegin, int rend, detclock* counter) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const bool scaled = lp_is_scaled(lp);
    const std::int64_t n = static_cast<std::int64_t>(rend) - rbegin + 1;
    if (s->slack != nullptr) {
        for (std::int64_t k = 0; k < n; ++k) {
            const double v = s->slack[rbegin + k];
            slack[k] = d->sense[rbegin + k] == 'G' ? -v : v;
        }
        if (d->ncols_rng > d->ncols) {
            if (s->x == nullptr) return ZLMERR_NULL_POINTER;
            for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
                const std::int32_t row = d->matind[d->matbeg[p]];
                if (row >= rbegin && row <= rend) slack[row - rbegin] = s->x[p];
            }
        }
        if (scaled)
            for (std::int64_t k = 0; k < n; ++k) slack[k] *= d->rowscale[rbegin + k];
        clk_charge(counter, 3 * static_cast<std::uint64_t>(n) +
                                static_cast<std::uint64_t>(d->ncols_rng - d->ncols));
        return 0;
    }
    if (s->vstat == nullptr || s->head == nullptr || s->xbasic == nullptr) return ZLMERR_NULL_POINTER;
    std::memset(slack, 0, sizeof(double) * static_cast<std::size_t>(n));
    for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
        const std::int32_t row = d->matind[d->matbeg[p]];
        if (row < rbegin || row > rend) continue;
        const std::int32_t st = s->vstat[p];
        if (st != kAtLower && st != kAtUpper) continue;
        const double v = st == kAtLower ? d->lb[p] : d->ub[p];
        slack[row - rbegin] = scaled ? v / d->colscale[p] : v;
    }
    for (std::int32_t r = 0; r < d->nrows; ++r)
        slack_from_internal(d, scaled, s->head[r], s->xbasic[r], slack, rbegin, rend);
    const candidate_list& ps = s->psuper;
    for (std::int32_t k = 0; k < ps.count; ++k)
        slack_from_internal(d, scaled, ps.index[k], ps.value[k], slack, rbegin, rend);
    if (scaled)
        for (std::int64_t k = 0; k < n; ++k)
            if (d->sense[rbegin + k] != 'R') slack[k] *= d->rowscale[rbegin + k];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(d->nrows) +
                            static_cast<std::uint64_t>(d->ncols_rng - d->ncols + ps.count));
    return 0;
}

// The values of columns begin..end of a MIP's incumbent, or of the LP
// solution (the MIP and no-solution codes of the value getters).
int values_or_codes(zlmenv* env, zlmlp* lp, double* x, double* slack, int begin, int end) {
    const bool cols = x != nullptr;
    if (lp_is_mip(lp)) {
        if (!q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
        if (!q_mip_incumbent_x(lp)) return ZLMERR_NO_INT_X;
        return cols ? inc_get_solution(env, lp, nullptr, x, nullptr, 0, -1, begin, end)
                    : inc_get_solution(env, lp, nullptr, nullptr, slack, begin, end, 0, -1);
    }
    if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
    return cols ? lp_solution_core(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, begin, end)
                : lp_solution_core(env, lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr, begin, end, 0, -1);
}

// Infeasibility of a row from its slack: positive above the upper side,
// negative below the lower side.
double row_infeasibility(char sense, double s, double r) {
    switch (sense) {
        case 'E': return -s;
        case 'L': return s > 0.0 ? 0.0 : -s;
        case 'G': return s < 0.0 ? 0.0 : -s;
        case 'R':
            if (r > 0.0) return s >= 0.0 && s <= r ? 0.0 : (s > r ? s - r : s);
            return s >= r && s <= 0.0 ? 0.0 : (s < r ? s - r : s);
        default: return 0.0;
    }
}

}  // namespace

// ---------------------------------------------------------------- MIP hooks

int q_mip_results(const zlmlp* lp) {
    return bc_results_available(lp);
}
int q_mip_incumbent(const zlmlp* lp) {
    return bc_has_incumbent(lp);
}
int q_mip_incumbent_x(const zlmlp* lp) {
    return bc_incumbent_has_x(lp);
}

// ---------------------------------------------------------------- core

int lp_solution_core(zlmenv* env, zlmlp* lp, int* lpstat, double* objval, double* x,
                     double* pi, double* slack, double* dj, int rbegin, int rend, int cbegin,
                     int cend) {
    detclock* counter = clk_current(env);
    if (lpstat != nullptr) *lpstat = lp->status;
    if (lp_is_mip(lp)) {
        if (!q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
        return inc_get_solution(env, lp, objval, x, slack, rbegin, rend, cbegin, cend);
    }
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    if (s == nullptr) return ZLMERR_NO_SOLN;
    if (objval != nullptr) *objval = s->sol_values[0];
    const bool scaled = lp_is_scaled(lp);
    const std::int64_t ncol = cend >= cbegin ? static_cast<std::int64_t>(cend) - cbegin + 1 : 0;
    const std::int64_t nrow = rend >= rbegin ? static_cast<std::int64_t>(rend) - rbegin + 1 : 0;

    if (x != nullptr && ncol > 0) {
        if (s->x != nullptr) {
            for (std::int64_t k = 0; k < ncol; ++k)
                x[k] = scaled ? s->x[cbegin + k] / d->colscale[cbegin + k] : s->x[cbegin + k];
            clk_charge(counter, (scaled ? 3 : 2) * static_cast<std::uint64_t>(ncol));
        } else if (int rc = x_from_basis(lp, x, cbegin, cend, counter); rc != 0) {
            return rc;
        }
    }
    if (pi != nullptr && nrow > 0) {
        if (s->pi == nullptr) return ZLMERR_NULL_POINTER;
        const double h = dual_sign(lp);
        for (std::int64_t k = 0; k < nrow; ++k)
            pi[k] = scaled ? h * s->pi[rbegin + k] / d->rowscale[rbegin + k] : h * s->pi[rbegin + k];
        clk_charge(counter, (scaled ? 3 : 2) * static_cast<std::uint64_t>(nrow));
    }
    if (slack != nullptr && nrow > 0) {
        if (int rc = slack_from_record(lp, slack, rbegin, rend, counter); rc != 0) return rc;
    }
    if (dj != nullptr && ncol > 0) {
        if (s->dj == nullptr) return ZLMERR_NULL_POINTER;
        const double h = dual_sign(lp);
        for (std::int64_t k = 0; k < ncol; ++k) {
            const std::int32_t j = static_cast<std::int32_t>(cbegin + k);
            double v = scaled ? h * d->colscale[j] * s->dj[j] : h * s->dj[j];
            // Reduced costs of columns at their upper bound are kept with
            // the sign the pricing uses.
            if (s->vstat != nullptr && s->vstat[j] == kAtUpper) v = -v;
            dj[k] = v;
        }
        clk_charge(counter, (scaled ? 3 : 2) * static_cast<std::uint64_t>(ncol));
    }
    return 0;
}

// ---------------------------------------------------------------- getters

int lp_get_solution(zlmenv* env, zlmlp* lp, int* lpstat, double* objval, double* x, double* pi,
                    double* slack, double* dj) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    if (lp_is_mip(lp)) {
        if (pi != nullptr || dj != nullptr) return ZLMERR_NOT_FOR_MIP;
        if (!q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
        if (lpstat != nullptr) *lpstat = lp->status;
        if ((x != nullptr || slack != nullptr) && !q_mip_incumbent_x(lp)) return ZLMERR_NO_INT_X;
    } else {
        if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
        if ((pi != nullptr || dj != nullptr) && !lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    }
    return lp_solution_core(env, lp, lpstat, objval, x, pi, slack, dj, 0, d->nrows - 1, 0,
                            d->ncols - 1);
}

int lp_get_objval(zlmenv* env, zlmlp* lp, double* objval) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    double v = 0.0;
    int rc = 0;
    if (lp_is_mip(lp)) {
        if (!q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
        rc = inc_get_solution(env, lp, &v, nullptr, nullptr, 0, -1, 0, -1);
    } else {
        if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
        rc = lp_solution_core(env, lp, nullptr, &v, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, -1);
    }
    if (rc == 0 && objval != nullptr) *objval = v;
    return rc;
}

int lp_get_x(zlmenv* env, zlmlp* lp, double* x, int begin, int end) {
    int rc = q_open_noflush(env, &lp);
    if (rc == 0 && x == nullptr) rc = ZLMERR_NULL_POINTER;
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && !api_check_range(env, "ZLMgetx", begin, end, 0, lp->data->ncols))
        rc = ZLMERR_INDEX_RANGE;
    if (rc != 0) return rc;
    return values_or_codes(env, lp, x, nullptr, begin, end);
}

int lp_get_slack(zlmenv* env, zlmlp* lp, double* slack, int begin, int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    return values_or_codes(env, lp, nullptr, slack, begin, end);
}

namespace {

// Shared body of the dual getters: no MIP, a solution with duals, then the
// core for the rows (pi) or the columns (dj).
int duals(zlmenv* env, zlmlp* lp, double* out, int begin, int end, bool rows) {
    int rc = q_open_noflush(env, &lp);
    if (rc == 0 && out == nullptr) rc = ZLMERR_NULL_POINTER;
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && !api_check_range(env, rows ? "ZLMgetpi" : "ZLMgetdj", begin, end, 0,
                                    rows ? lp->data->nrows : lp->data->ncols))
        rc = ZLMERR_INDEX_RANGE;
    if (rc != 0) return rc;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
    if (!lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    return rows ? lp_solution_core(env, lp, nullptr, nullptr, nullptr, out, nullptr, nullptr, begin, end, 0, -1)
                : lp_solution_core(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, out, 0, -1, begin, end);
}

}  // namespace

int lp_get_pi(zlmenv* env, zlmlp* lp, double* pi, int begin, int end) {
    return duals(env, lp, pi, begin, end, true);
}

int lp_get_dj(zlmenv* env, zlmlp* lp, double* dj, int begin, int end) {
    return duals(env, lp, dj, begin, end, false);
}

int lp_get_ax(zlmenv* env, zlmlp* lp, double* ax, int begin, int end) {
    if (!lp_has_any_solution(lp) && !q_mip_incumbent(lp)) return ZLMERR_NO_SOLN;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (end < begin) return 0;
    if (int rc = values_or_codes(env, lp, nullptr, ax, begin, end); rc != 0) return rc;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t i = static_cast<std::int32_t>(begin + k);
        const double rhs = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
        ax[k] = d->sense[i] == 'R' ? rhs + ax[k] : rhs - ax[k];
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
    return 0;
}

int lp_get_rowinfeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin,
                     int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (end < begin) return 0;
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    if (x != nullptr) {
        double* all = nullptr;
        if (int rc = lp_slack_of_x(env, lp, x, &all); rc != 0) return rc;
        std::memcpy(infeas, all + begin, sizeof(double) * static_cast<std::size_t>(n));
        mem_free_env(env, &all);
    } else if (int rc = values_or_codes(env, lp, nullptr, infeas, begin, end); rc != 0) {
        return rc;
    }
    const lp_data* d = lp->data;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t i = static_cast<std::int32_t>(begin + k);
        infeas[k] = row_infeasibility(d->sense[i], infeas[k], d->rngval != nullptr ? d->rngval[i] : 0.0);
    }
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(n));
    return 0;
}

int lp_get_colinfeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin,
                     int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (end < begin) return 0;
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    double* v = mem_env_alloc_array<double>(env, n);
    if (v == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    if (x != nullptr)
        std::memcpy(v, x + begin, sizeof(double) * static_cast<std::size_t>(n));
    else
        rc = lp_get_x(env, lp, v, begin, end);
    if (rc == 0) {
        const lp_data* d = lp->data;
        const bool scaled = lp_is_scaled(lp);
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int32_t j = static_cast<std::int32_t>(begin + k);
            double lb = d->lb[j];
            double ub = d->ub[j];
            if (scaled) {
                if (lb > -kInfBound) lb /= d->colscale[j];
                if (ub < kInfBound) ub /= d->colscale[j];
            }
            const double xv = v[k];
            const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
            double r = 0.0;
            if (xv >= lb && xv <= ub) {
                r = 0.0;
            } else if ((t == 'S' || t == 'N') && xv <= 0.0) {
                r = 0.0;  // a semi-continuous column may sit at zero
            } else {
                r = xv > ub ? xv - ub : xv - lb;
            }
            infeas[k] = r;
        }
        clk_charge_env(env, 7 * static_cast<std::uint64_t>(n));
    }
    mem_free_env(env, &v);
    return rc;
}

// Declared in problem/queries.hpp.
int lp_slack_of_x(zlmenv* env, zlmlp* lp, const double* x, double** out) {
    *out = nullptr;
    const lp_data* d = lp->data;
    double* s = mem_env_alloc_array<double>(env, d->nrows);
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t i = 0; i < d->nrows; ++i) s[i] = 0.0;
    std::int64_t passed = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double xj = x[j];
        const std::int64_t b = d->matbeg[j];
        const std::int64_t e = b + d->matcnt[j];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            s[i] += (scaled ? d->rowscale[i] * d->matval[p] * d->colscale[j] : d->matval[p]) * xj;
        }
        passed += e - b;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const double rhs = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
        s[i] = d->sense[i] == 'R' ? s[i] - rhs : rhs - s[i];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(passed) + 2 * static_cast<std::uint64_t>(d->nrows));
    *out = s;
    return 0;
}

// ---------------------------------------------------------------- kind of solution

int lp_solninfo(zlmenv* env, zlmlp* lp, int* method, int* type, int* pfeas, int* dfeas) {
    int m = kAlgNone, t = kSolnNone, pf = 0, df = 0;
    const int rc = chg_flush(env, lp);
    if (lp_is_mip(lp)) {
        const bool relaxed = relaxed_status(lp->status);
        if (q_mip_incumbent(lp)) {
            t = kSolnPrimal;
            pf = relaxed_point_status(lp->status) ? 0 : 1;
        }
        df = bc_dual_feasible_flag(lp);
        if (q_mip_results(lp)) m = relaxed ? kAlgFeasopt : kAlgMip;
    } else if (lp_has_any_solution(lp)) {
        const lp_solution* s = lp->solution;
        m = s->method;
        pf = s->pfeas;
        df = s->dfeas;
        t = !lp_has_dual_solution(lp) ? kSolnPrimal : lp_has_basis(lp) ? kSolnBasic : kSolnNonbasic;
    }
    if (method != nullptr) *method = m;
    if (type != nullptr) *type = t;
    if (pfeas != nullptr) *pfeas = pf;
    if (dfeas != nullptr) *dfeas = df;
    return rc;
}

int lp_get_method(zlmenv* env, zlmlp* lp, int* status) {
    if (status != nullptr) *status = 0;
    if (lp_is_mip(lp)) {
        if (q_mip_results(lp)) return relaxed_status(lp->status) ? kAlgFeasopt : kAlgMip;
    } else if (lp_has_solution_record(lp)) {
        return lp->solution->method;
    }
    if (status != nullptr) *status = ZLMERR_NO_SOLN;
    return 0;
}

int lp_get_qconstr_dslack(zlmenv* env, zlmlp* lp, int q, int* nz, int* ind, double* val,
                          int space, int* surplus) {
    if (nz != nullptr) *nz = 0;
    if (surplus != nullptr) *surplus = 0;
    const int flush = chg_flush(env, lp);
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
    const lp_solution* s = lp->solution;
    if (s->pieces == nullptr || s->dj == nullptr || s->pi == nullptr) return ZLMERR_NO_DUAL_SOLN;
    if (q < 0 || q >= s->npieces) return ZLMERR_INDEX_RANGE;
    if (space > 0 && (ind == nullptr || val == nullptr)) return ZLMERR_NULL_POINTER;
    const spx_svec& v = s->pieces[q];
    const int n = space <= 0 ? 0 : (space < v.count ? space : v.count);
    const double h = dual_sign(lp);
    for (int k = 0; k < n; ++k) {
        ind[k] = v.ind[k];
        val[k] = h * v.val[k];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    if (nz != nullptr) *nz = n;
    if (space < v.count) {
        if (surplus != nullptr) *surplus = space - v.count;
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    return flush;
}

}  // namespace zelmo
