// The QP simplex step carried out: a periodic basis save, the statuses and
// the head, the open pair and the per-position bounds, leftover shifts
// taken back, the factor update, the basic values, the pricing values and
// the objective.
#include <cmath>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr double kStepError = 1e-13;
constexpr double kModeSlack = 1e-6;

// The side of the value at the moving partner's position: below zero for
// an entering pair column, below the pair's working lower bound for an
// entering partner column.
bool partner_side(const qp_view& v, std::int32_t q) {
    const std::int32_t pr = v.s->partner_row;
    const double y = v.xbasic[pr];
    if (q < v.dcf) return y < 0.0;
    return y < v.s->saved_lb[q - v.dcf];
}

// A leftover shift of q's pair taken back now; the cost difference in
// primal mode (added to q's value by the caller), 0 otherwise.
double take_back_shift(const qp_view& v, std::int32_t q, std::int32_t old_status, bool primal) {
    qpspx_state* s = v.s;
    const lp_data* d = v.lp->data;
    if (primal) {
        if (q < v.dcf) return 0.0;
        const std::int32_t k = q - v.dcf;
        const double gap = v.ref_cost(k) - v.cost(k);
        s->saved_rhs[v.qrf + k] = v.ref_cost(k);
        s->cost_shift_flag[k] = 0;
        return gap;
    }
    if (q >= v.npairs) return 0.0;
    if (old_status == kAtLower) s->saved_lb[q] = d->lb[q];
    else if (old_status == kAtUpper) s->saved_ub[q] = d->ub[q];
    if (v.flags != nullptr && s->saved_ub[q] - s->saved_lb[q] < 1e-10) v.flags[q] = kColFixedOut;
    s->bound_shift_flag[q] = 0;
    return 0.0;
}

void position_bounds(zlmenv* env, zlmlp* lp, std::int32_t r, bool primal) {
    detclock* clock = clk_current(env);
    if (primal)
        qp_set_primal_row_bounds(lp, r, r, clock);
    else
        qp_set_dual_row_bounds(lp, r, r, clock);
}

}  // namespace

int qp_update_basis(zlmenv* env, zlmlp* lp, std::int32_t r, std::int32_t a, std::int32_t q, const double* change,
                    spx_hvec* alpha) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    spx_work* sw = lp->spx_work;
    const lp_data* d = lp->data;
    const bool primal = qp_primal_mode(lp);
    const std::int64_t iters = v.iterations();
    const std::int32_t p = r >= 0 ? v.head[r] : -1;
    const std::int32_t complement = q < v.dcf ? v.partner(q) : q - v.dcf;
    const bool complementary = p == complement;
    int rc = 0;

    // 1. Basis save, on a pivot that keeps complementarity.
    if (s->last_save_iter + s->save_interval < iters && s->open_pair < 0 && r >= 0 && !complementary) {
        if (s->shift_pick == 0 && s->partner_row >= 0) {
            const bool before = partner_side(v, q);
            if ((rc = qp_refactor(env, lp)) != 0) return rc;
            if (partner_side(v, q) != before) return kQpRetry;
        }
        for (std::int32_t k = 0; k < v.npairs; ++k) s->pair_status_snapshot[k] = v.status[k];
        clk_charge_env(env, static_cast<std::uint64_t>(v.npairs));
        s->last_save_iter = iters;
        s->save_entering = q;
        s->repairs_since_save = 0;
    }
    if (iters <= s->last_save_iter + 1 && s->save_entering == -1 && s->open_pair < 0) s->save_entering = q;

    // 2. The step recorded, and q's old value.
    sw->enter_col = q;
    sw->leave_col = p;
    sw->leave_pos = r;
    const std::int32_t old_status = v.status[q];
    double old_value = 0.0;
    if (old_status == kAtLower) old_value = s->saved_lb[q];
    else if (old_status == kAtUpper) old_value = s->saved_ub[q];
    else if (s->shift_pick == 1 && q >= v.dcf) old_value = v.ref_cost(q - v.dcf) - v.cost(q - v.dcf);

    // 3. The step length.
    double step;
    double new_value = 0.0;
    if (r < 0) {
        if (a == kAtLower) step = old_value - (s->shift_pick == 1 ? d->lb[q] : s->saved_lb[q]);
        else if (a == kAtUpper) step = old_value - (s->shift_pick == 1 ? d->ub[q] : s->saved_ub[q]);
        else step = old_value;
        sw->error_estimate += std::fabs(step * kStepError);
    } else {
        const double target = a == kAtLower ? s->saved_lb[p] : a == kAtUpper ? s->saved_ub[p] : 0.0;
        const double ar = alpha->val[r];
        step = (target - v.xbasic[r]) / ar;
        new_value = old_value - step;
        if (!v.dual_method() && primal && s->perturb.active != 0 && q < v.npairs &&
            s->saved_lb[q] == d->lb[q] && s->saved_ub[q] == d->ub[q])
            qp_perturb_column_bounds(env, lp, q);
        sw->error_estimate += std::fabs(step * kStepError * ar);
    }
    s->ftran_nz_total += alpha->count;

    // 4. Statuses and head.
    if (r < 0) {
        v.status[q] = a;
        s->last_leaving = q;
    } else {
        if (v.flags != nullptr && v.flags[q] == kColExcluded) {
            v.flags[q] = 0;
            --s->special_flags_set;
        }
        v.status[p] = a;
        v.status[q] = kBasic;
        v.head[r] = q;
        s->basis_pos[q] = r;
        s->basis_pos[p] = -1;
        s->last_leaving = p;
    }

    // 5. The open pair and the bounds of the positions it touches.
    if (s->shift_pick == 0 && r >= 0) {
        if (s->open_pair < 0) {
            if (!complementary) {
                s->open_pair = q < v.dcf ? q : q - v.dcf;
                const std::int32_t pr = s->partner_row;
                if (pr >= 0 && pr != r) {
                    if (q < v.dcf) {
                        if (v.xbasic[pr] >= 0.0) v.lb_basic[pr] = 0.0;
                        else v.ub_basic[pr] = 0.0;
                    } else {
                        const std::int32_t k = q - v.dcf;
                        if (s->saved_lb[k] <= v.xbasic[pr]) v.lb_basic[pr] = s->saved_ub[k];
                        else v.ub_basic[pr] = s->saved_lb[k];
                    }
                }
            }
        } else if (p == s->open_pair || p == v.partner(s->open_pair)) {
            s->open_pair = -1;
        }
        position_bounds(env, lp, r, primal);
    }

    // 6. A picked leftover shift goes back at once.
    if (s->shift_pick == 1) {
        (void)take_back_shift(v, q, old_status, primal);
        if (r >= 0) {
            if (complementary) {
                position_bounds(env, lp, r, primal);
            } else if (primal) {
                s->open_pair = q - v.dcf;
                const bool down = old_value <= 0.0;
                v.lb_basic[r] = down ? -kInfBound : 0.0;
                v.ub_basic[r] = down ? 0.0 : kInfBound;
            } else {
                s->open_pair = q;
                v.lb_basic[r] = old_status == kAtLower ? -kInfBound : s->saved_ub[q];
                v.ub_basic[r] = old_status == kAtLower ? s->saved_lb[q] : kInfBound;
            }
        }
    }

    // 8. The factor.
    bool refactored = false;
    if (r >= 0) {
        sw->pivot_column = alpha->val;
        const std::int64_t before = sw->factor_count;
        rc = lu_update_refactor_check(env, lp);
        sw->pivot_column = nullptr;
        if (rc != 0) return rc;
        refactored = sw->factor_count != before || lp->factor == nullptr || lp->factor->update_count == 0;
    }

    // 9. A leftover shift of the entering column, when its pair is flagged.
    if (s->shift_pick == 0) {
        const std::int32_t k = q < v.dcf ? q : q - v.dcf;
        if (primal && s->cost_shift_left > 0 && q >= v.dcf && s->cost_shift_flag[k] != 0)
            new_value += take_back_shift(v, q, old_status, true);
        else if (!primal && s->bound_shift_left > 0 && q < v.npairs && s->bound_shift_flag[k] != 0)
            (void)take_back_shift(v, q, old_status, false);
    }

    // 10. The basic values, and the pricing values they move.
    if ((r < 0 || !refactored) && alpha->count > 0) {
        for (std::int32_t e = 0; e < alpha->count; ++e) {
            const std::int32_t i = alpha->ind[e];
            v.xbasic[i] += step * alpha->val[i];
        }
        if (r >= 0) v.xbasic[r] = new_value;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(alpha->count));
        if (s->dense_flag < 1.0) {
            qp_refresh_pricing_positions(env, lp, alpha->count, alpha->ind);
            const std::int32_t cols[2] = {q < v.dcf ? q : q - v.dcf, q < v.dcf ? v.partner(q) : q};
            qp_refresh_pricing_columns(env, lp, 2, cols);
        }
    } else if (r >= 0 && refactored && s->dense_flag < 1.0) {
        qp_refresh_pricing(lp, clk_current(env));
    }
    // 7. The partner now basic takes a cost perturbation of its own.
    if (r >= 0 && v.dual_method() && s->perturb.active != 0 && q >= v.dcf) qp_perturb_position_cost(env, lp, r);

    // 11. The objective.
    detclock* clock = clk_current(env);
    const double old = lp->solution->sol_values[0];
    if (change != nullptr && (primal ? *change <= kModeSlack : *change >= -kModeSlack)) {
        const double z = d->objsense == 1 ? old + *change : old - *change;
        if (std::fabs(old) > 1e-4 && std::fabs(z) < 1e-4 * std::fabs(old))
            qp_store_objective(lp, qp_objective_value(lp, clock));
        else
            qp_store_objective(lp, z);
    } else {
        qp_store_objective(lp, qp_objective_value(lp, clock));
    }
    return 0;
}

}  // namespace zelmo
