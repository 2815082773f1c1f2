// Refactorization of a KKT basis that survives a singular factor (back to
// the last basis save, once, in extended precision unless told otherwise),
// the full recomputation of the basic solution, and the phase decision with
// the per-position bounds the phase gives the basic variables.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kErrSingular = 1256;
constexpr double kFixedGap = 1e-10;

constexpr std::int32_t kCleanFactors = 5;
constexpr double kFillRise = 4.0;

// A threshold the factor raised to get past a singular basis stays up only
// while it is worth its fill. On a KKT basis whose rows mix entries of 1
// and 2 (second differences), a threshold above 0.5 refuses every entry of
// 1 as a pivot and the factor fills many times over (LISWET11: 85,000
// entries at 0.5, 1.6 to 13 million at 0.6, a factorization costing more
// than a hundred iterations). After kCleanFactors factorizations without a
// repair and with at least kFillRise times the solve entries of the factor
// before the raise, the threshold goes back to its old value; each time
// back doubles the factorizations the next return waits for, so a basis
// that keeps needing the higher threshold does not swing for ever.
void lower_threshold_rule(zlmenv* env, zlmlp* lp, qpspx_state* s, double before, double nnz_before, int rc) {
    spx_work* sw = lp->spx_work;
    if (sw->markowitz > before) {
        if (s->mk_before_raise <= 0.0) {
            s->mk_before_raise = before;
            s->nnz_before_raise = nnz_before;
        }
        s->clean_factors = 0;
        return;
    }
    if (rc != 0 || s->mk_before_raise <= 0.0 || lp->factor == nullptr) return;
    const std::int32_t wait = kCleanFactors << std::min(s->mk_lowerings, 6);
    if (++s->clean_factors < wait) return;
    if (lp->factor->nnz_now < kFillRise * std::max(1.0, s->nnz_before_raise)) return;
    sw->markowitz = s->mk_before_raise;
    s->mk_before_raise = 0.0;
    s->clean_factors = 0;
    ++s->mk_lowerings;
    if (param_int(env, kQpParamSimDisplay) != 0) {
        clk_suspend(env);
        chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", sw->markowitz);
        clk_resume(env);
    }
}

// The factorization both refactorizing routines make; its singular result
// (9002) comes back at once for a problem with a QP state.
int factor_basis(zlmenv* env, zlmlp* lp, int retry) {
    spx_work* sw = lp->spx_work;
    qpspx_state* s = lp->qpspx;
    double u = sw->markowitz;
    const double before = u;
    const double nnz_before = lp->factor != nullptr ? lp->factor->nnz_now : 0.0;
    const double singtol = sw->sing_tol > 0.0 ? sw->sing_tol : param_dbl(env, kQpParamSingTol);
    const int rc = lu_factor_basis(env, lp, &u, retry, nullptr, singtol);
    sw->markowitz = u;
    if (s != nullptr) lower_threshold_rule(env, lp, s, before, nnz_before, rc);
    // The error the steps gathered is gone with the old factor.
    sw->error_estimate = 0.0;
    if (lp->factor != nullptr) lu_note_factor_state(lp);
    return rc;
}

// The working data back to the KKT problem's own, every perturbation and
// shift taken back.
void take_back_shifts(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    lp->spx_work->obj_correction = s->perturb.obj_offset;
    s->perturb.shift_count = 0;
    s->perturb.shift_limit = kQpShiftLimit;
    s->perturb.active = 0;
    s->bound_shift_left = s->cost_shift_left = 0;
    qp_state_copy_working_data(lp, clk_current(env));
    s->special_flags_set = 0;
}

// Back to the basis of the last save: the pairs' statuses from the
// snapshot, the head and positions rebuilt in column order. False when the
// snapshot does not give a full basis.
bool reset_to_saved_basis(zlmenv* env, zlmlp* lp) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        v.status[k] = s->pair_status_snapshot[k];
        v.status[v.partner(k)] = s->pair_status_snapshot[k] == kBasic ? kFreeSuper : kBasic;
    }
    std::int32_t pos = 0;
    for (std::int32_t j = 0; j < v.cols; ++j) {
        if (v.status[j] == kBasic && pos < v.rows) {
            v.head[pos] = j;
            s->basis_pos[j] = pos++;
        } else {
            if (v.status[j] == kBasic) return false;
            s->basis_pos[j] = -1;
        }
    }
    s->open_pair = -1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.cols));
    return pos == v.rows;
}

void mark_columns_after_repair(zlmlp* lp) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    const lp_data* d = lp->data;
    if (v.flags != nullptr) {
        for (std::int32_t j = 0; j < v.cols; ++j) {
            if (v.flags[j] == kColExcluded) v.flags[j] = 0;
            if (d->ub[j] - d->lb[j] <= kFixedGap) v.flags[j] = kColFixedOut;
        }
        // The column that entered at the last save is where the trouble
        // began: it is relaxed so the same pivot is not made again.
        if (s->save_entering >= 0 && s->save_entering < v.cols) v.flags[s->save_entering] = kColDropped;
    }
    s->save_entering = -1;
}

// Switches to full scans once the entering columns are dense on average;
// until then the pricing values are rebuilt.
void pricing_refresh_rule(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    const qp_view v(lp);
    if (s->dense_flag < 1.0 &&
        static_cast<double>(s->ftran_nz_total) > 0.15 * static_cast<double>(v.iterations()) * v.rows)
        s->dense_flag = 1.0;
    if (s->dense_flag < 1.0) qp_refresh_pricing(lp, clk_current(env));
}

// Sign feasibility of the partner columns (the dual method's goal).
bool partner_signs_wrong(const qp_view& v, double t) {
    const qpspx_state* s = v.s;
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        if (c < v.dcf) continue;
        const std::int32_t k = c - v.dcf;
        const double y = v.xbasic[p];
        if (s->phase == 1 && k == s->open_pair) {
            if (std::fabs(y) > t) return true;
            continue;
        }
        if (v.flag(k) != 0 || v.flag(c) != 0) continue;
        const std::int32_t st = v.status[k];
        if ((st == kAtLower && y < -t) || (st == kAtUpper && y > t) || (st == kFreeSuper && std::fabs(y) > t))
            return true;
    }
    return false;
}

// Feasibility of the pair columns (the primal method's goal).
bool pair_columns_infeasible(const qp_view& v, double t) {
    const qpspx_state* s = v.s;
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        if (c >= v.npairs || v.flag(c) >= 3 || v.flag(v.partner(c)) != 0) continue;
        const double y = v.xbasic[p];
        if ((s->saved_lb[c] > -kInfBound && s->saved_lb[c] - y > t) ||
            (s->saved_ub[c] < kInfBound && y - s->saved_ub[c] > t))
            return true;
    }
    return false;
}

void fallback_step(qpspx_state* s, int no_fallback) {
    if (s->phase == 2 && no_fallback == 0) {
        ++s->phase_fallbacks;
        spx_lower_tolerance(&s->feas_tol_b);
        s->feas_tol_c = s->feas_tol_b;
    }
}

}  // namespace

void qp_set_primal_row_bounds(zlmlp* lp, std::int32_t first, std::int32_t last, detclock* clock) {
    const qp_view v(lp);
    const qpspx_state* s = v.s;
    const std::int32_t open_partner = s->open_pair >= 0 ? v.partner(s->open_pair) : -1;
    for (std::int32_t p = first; p <= last; ++p) {
        const std::int32_t c = v.head[p];
        double lo, up;
        if (c < v.npairs && v.flag(v.partner(c)) == kColDropped) {
            lo = -kInfBound;
            up = kInfBound;
        } else if (c == open_partner) {
            lo = v.xbasic[p] < 0.0 ? -kInfBound : 0.0;
            up = v.xbasic[p] < 0.0 ? 0.0 : kInfBound;
        } else {
            lo = s->saved_lb[c];
            up = s->saved_ub[c];
        }
        v.lb_basic[p] = lo;
        v.ub_basic[p] = up;
    }
    if (last >= first) clk_charge(clock, 3 * static_cast<std::uint64_t>(last - first + 1));
}

void qp_set_dual_row_bounds(zlmlp* lp, std::int32_t first, std::int32_t last, detclock* clock) {
    const qp_view v(lp);
    const qpspx_state* s = v.s;
    for (std::int32_t p = first; p <= last; ++p) {
        const std::int32_t c = v.head[p];
        double lo = -kInfBound, up = kInfBound;
        if (c < v.npairs) {
            // Both members basic: the pair column is pushed to the nearer
            // of its working bounds, ties to the upper one.
            if (s->basis_pos[v.partner(c)] >= 0) {
                if (s->saved_lb[c] + s->saved_ub[c] <= 2.0 * v.xbasic[p])
                    lo = s->saved_ub[c];
                else
                    up = s->saved_lb[c];
            }
        } else if (c >= v.dcf) {
            const std::int32_t k = c - v.dcf;
            const std::int32_t mark = v.flag(k);
            if (mark != kColFixedOut && mark != kColDropped) {
                switch (v.status[k]) {
                    case kAtLower: lo = 0.0; break;
                    case kAtUpper: up = 0.0; break;
                    case kBasic: {
                        const std::int32_t q = s->basis_pos[k];
                        if (q >= 0 && 2.0 * v.xbasic[q] < s->saved_lb[k] + s->saved_ub[k])
                            lo = 0.0;
                        else
                            up = 0.0;
                        break;
                    }
                    default: lo = up = 0.0; break;
                }
            }
        }
        v.lb_basic[p] = lo;
        v.ub_basic[p] = up;
    }
    if (last >= first) clk_charge(clock, 3 * static_cast<std::uint64_t>(last - first + 1));
}

void qp_set_phase(zlmenv* env, zlmlp* lp, int no_fallback, double tol) {
    const qp_view v(lp);
    qpspx_state* s = v.s;
    detclock* clock = clk_current(env);
    const std::int32_t last = v.rows - 1;
    if (v.dual_method()) {
        const bool wrong = s->cost_shift_left >= 1 || partner_signs_wrong(v, tol);
        clk_charge(clock, 2 * static_cast<std::uint64_t>(v.rows));
        if (!wrong) {
            qp_set_dual_row_bounds(lp, 0, last, clock);
            s->phase = 2;
        } else {
            fallback_step(s, no_fallback);
            qp_set_primal_row_bounds(lp, 0, last, clock);
            s->phase = 1;
        }
    } else {
        const bool wrong = s->bound_shift_left >= 1 || pair_columns_infeasible(v, tol);
        clk_charge(clock, 2 * static_cast<std::uint64_t>(v.rows));
        if (!wrong) {
            qp_set_primal_row_bounds(lp, 0, last, clock);
            s->phase = 2;
        } else {
            fallback_step(s, no_fallback);
            qp_set_dual_row_bounds(lp, 0, last, clock);
            s->phase = 1;
        }
    }
    qp_store_objective(lp, qp_objective_value(lp, clock));
}

int qp_phase_goal_reached(const zlmlp* lp, double tol) {
    const qp_view v(lp);
    if (v.dual_method()) return v.s->cost_shift_left >= 1 || partner_signs_wrong(v, tol) ? 0 : 1;
    return v.s->bound_shift_left >= 1 || pair_columns_infeasible(v, tol) ? 0 : 1;
}

int qp_refactor(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->qpspx == nullptr || lp->kkt_info == nullptr || lp->spx_work == nullptr ||
        lp->solution == nullptr)
        return kErrSingular;
    qpspx_state* s = lp->qpspx;
    int rc = factor_basis(env, lp, 1);
    bool repaired = false;
    if (rc == kLuSingularRepaired) {
        if (param_int(env, kQpParamExtended) == 0 && (lp->factor == nullptr || lp->factor->is_extended == 0)) {
            const int sw = lu_switch_to_extended(env, lp);
            if (sw != 0) return sw;
        }
        if (!reset_to_saved_basis(env, lp)) return kErrSingular;
        take_back_shifts(env, lp);
        mark_columns_after_repair(lp);
        ++s->repairs_since_save;
        s->last_save_iter = qp_view(lp).iterations();
        rc = factor_basis(env, lp, 1);
        if (rc == kLuSingularRepaired) return kErrSingular;
        repaired = true;
    }
    if (rc != 0) return rc;
    if ((rc = qp_basic_values(env, lp)) != 0) return rc;
    if (repaired) {
        qp_set_phase(env, lp, 1, s->feas_tol);
        qp_store_objective(lp, qp_objective_value(lp, clk_current(env)));
    }
    pricing_refresh_rule(env, lp);
    return 0;
}

int qp_recompute_basis(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->qpspx == nullptr || lp->kkt_info == nullptr || lp->spx_work == nullptr ||
        lp->solution == nullptr)
        return kErrSingular;
    qpspx_state* s = lp->qpspx;
    const std::int64_t iters = qp_view(lp).iterations();
    const bool stale = lp->factor == nullptr || lp->factor->factored == 0;
    if (stale || (iters != 0 && lp->factor->update_count > 0)) {
        const int rc = factor_basis(env, lp, iters != 0 ? 1 : 0);
        if (rc == kLuSingularRepaired) return kErrSingular;
        if (rc != 0) return rc;
    }
    if (const int rc = qp_basic_values(env, lp); rc != 0) return rc;
    qp_set_phase(env, lp, 1, s->feas_tol);
    pricing_refresh_rule(env, lp);
    return 0;
}

}  // namespace zelmo
