// A crossover move carried out on the KKT problem once the ratio test has
// fixed it: the counters, a periodic check on a fresh factor, statuses and
// head, the open pair and the sign its partner must keep, leftover shifts
// taken back, the factor update, the basic values, the pricing values and
// the objective.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "problem/problem.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpOpt = 1014;
constexpr double kModeSlack = 1e-6;

// The side of the value at the moving partner's position that the check
// compares before and after refactoring.
bool partner_side(const qp_view& v, std::int32_t e) {
    const std::int32_t pr = v.s->partner_row;
    if (pr < 0) return false;
    const double y = v.xbasic[pr];
    if (e < v.dcf) return y < 0.0;
    return y < v.s->saved_lb[e - v.dcf];
}

}  // namespace

int mqpbaseupd(zlmenv* env, zlmlp* kkt, std::int32_t r, std::int32_t q, std::int32_t e, double* estimate,
               double c, double value, spx_hvec* alpha, int kind) {
    qp_view v(kkt);
    qpspx_state* s = v.s;
    spx_work* sw = kkt->spx_work;
    lp_solution* sol = kkt->solution;
    const lp_data* d = kkt->data;
    const bool primal = qp_primal_mode(kkt);
    const std::int32_t h = r >= 0 ? v.head[r] : -1;
    const std::int32_t complement = e < v.dcf ? v.partner(e) : e - v.dcf;

    // 1. Counted by the side of the moved variable.
    if (e < v.dcf) ++sol->counters[r < 0 ? kCntCrossPPush : kCntCrossPExch];
    else ++sol->counters[r < 0 ? kCntCrossDPush : kCntCrossDExch];

    // 2. Now and then a fresh factor confirms the move before it is made.
    const std::int64_t iters = v.iterations();
    if (s->open_pair < 0 && r >= 0 && h != complement && iters - s->last_save_iter > s->save_interval) {
        const bool before = partner_side(v, e);
        if (int rc = qp_xo_refactor(env, kkt); rc != 0) return rc;
        if (partner_side(v, e) != before) return kQpRetry;
        for (std::int32_t k = 0; k < v.npairs; ++k) s->pair_status_snapshot[k] = v.status[k];
        clk_charge_env(env, static_cast<std::uint64_t>(v.npairs));
        s->last_save_iter = iters;
        s->save_entering = e;
        s->repairs_since_save = 0;
    }

    // 3 and 4. The move recorded, and e's old value.
    sw->enter_col = e;
    sw->leave_col = h;
    sw->leave_pos = r;
    const std::int32_t old_status = v.status[e];
    double old_value = value;
    if (old_status == kAtLower) old_value = s->saved_lb[e];
    else if (old_status == kAtUpper) old_value = s->saved_ub[e];

    double theta;
    double new_value = 0.0;
    if (r < 0) {
        // 5. A bound flip: e reaches the bound of q, or zero.
        if (s->ratio_rec->relaxed_bound > c && c < kQpNoLimit) {
            theta = kind == kXoIncrease ? -c : c;
        } else {
            const double target = q == kAtLower ? s->saved_lb[e] : q == kAtUpper ? s->saved_ub[e] : 0.0;
            theta = old_value - target;
        }
        v.status[e] = q;
        s->last_leaving = e;
        s->ftran_nz_total += alpha->count;
        const std::int32_t at = spx_cand_position(&sol->psuper, e);
        if (at >= 0) sol->psuper.value[at] = old_value - theta;
        if (e < v.dcf && s->basis_pos[v.partner(e)] >= 0) {
            const std::int32_t pp = s->basis_pos[v.partner(e)];
            qp_xo_set_row_bounds(kkt, pp, pp, clk_current(env));
        }
    } else {
        // 6. An exchange at r.
        const double target = q == kAtLower ? s->saved_lb[h] : q == kAtUpper ? s->saved_ub[h] : 0.0;
        const double ar = alpha->val[r];
        theta = (target - v.xbasic[r]) / ar;
        new_value = old_value - theta;
        if (sol->method == kAlgPrimal && s->perturb.active != 0 && e < v.npairs) {
            chan_print(env, env->channel[kChanResults], "(mqpbaseupd) perturb!...\n");
            qp_perturb_column_bounds(env, kkt, e);
        }
        s->ftran_nz_total += alpha->count;
        if (v.flags != nullptr && v.flags[e] == kColExcluded) {
            v.flags[e] = 0;
            --s->special_flags_set;
        }
        v.status[h] = q;
        v.status[e] = kBasic;
        v.head[r] = e;
        s->basis_pos[e] = r;
        s->basis_pos[h] = -1;
        s->last_leaving = h;
        if (s->open_pair < 0) {
            if (h != complement) {
                s->open_pair = e < v.dcf ? e : e - v.dcf;
                // The partner of a primal member leaving its bound must
                // come back to zero from the side it is on.
                const std::int32_t pr = s->partner_row;
                if (e < v.dcf && pr >= 0 && pr != r) {
                    if (v.xbasic[pr] < 0.0) v.ub_basic[pr] = 0.0;
                    else v.lb_basic[pr] = 0.0;
                }
            }
        } else if (h == s->open_pair || h == v.partner(s->open_pair)) {
            s->open_pair = -1;
        }
        qp_xo_set_row_bounds(kkt, r, r, clk_current(env));
        if (sol->method == kAlgDual && s->perturb.active != 0) {
            const double before = v.xbasic[r];
            qp_perturb_position_cost(env, kkt, r);
            new_value += v.xbasic[r] - before;
        }
    }

    // The factor.
    bool refactored = false;
    if (r >= 0) {
        sw->pivot_column = alpha->val;
        const std::int64_t before = sw->factor_count;
        const int rc = lu_update_refactor_check(env, kkt);
        sw->pivot_column = nullptr;
        if (rc != 0) return rc;
        refactored = sw->factor_count != before || kkt->factor == nullptr || kkt->factor->update_count == 0;
    }

    // 7. A leftover shift of e's pair goes back.
    const std::int32_t k = e < v.dcf ? (e < v.npairs ? e : -1) : e - v.dcf;
    if (k >= 0) {
        if (primal && e >= v.dcf && s->cost_shift_left > 0 && s->cost_shift_flag[k] != 0) {
            const double gap = v.ref_cost(k) - v.cost(k);
            s->saved_rhs[v.qrf + k] = v.ref_cost(k);
            s->cost_shift_flag[k] = 0;
            new_value += gap;
        } else if (!primal && e < v.npairs && s->bound_shift_left > 0 && s->bound_shift_flag[k] != 0) {
            if (old_status == kAtLower) s->saved_lb[e] = d->lb[e];
            else if (old_status == kAtUpper) s->saved_ub[e] = d->ub[e];
            if (v.flags != nullptr && s->saved_ub[e] - s->saved_lb[e] < 1e-10) v.flags[e] = kColFixedOut;
            s->bound_shift_flag[k] = 0;
        }
    }

    // 8. The basic values by one axpy, unless the factor was rebuilt.
    if ((r < 0 || !refactored) && alpha->count > 0) {
        for (std::int32_t i = 0; i < alpha->count; ++i) {
            const std::int32_t p = alpha->ind[i];
            v.xbasic[p] += theta * alpha->val[p];
        }
        if (r >= 0) v.xbasic[r] = new_value;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(alpha->count));
        if (s->dense_flag < 1.0) {
            qp_refresh_pricing_positions(env, kkt, alpha->count, alpha->ind);
            const std::int32_t pair = e < v.dcf ? e : e - v.dcf;
            if (pair < v.npairs) {
                const std::int32_t cols[2] = {pair, v.partner(pair)};
                qp_refresh_pricing_columns(env, kkt, 2, cols);
            }
        }
    } else if (r >= 0 && refactored && s->dense_flag < 1.0) {
        qp_refresh_pricing(kkt, clk_current(env));
    }

    // 9. A reduced cost that enters beyond its sign restriction is free
    // until the simplex deals with it.
    if (r >= 0 && e >= v.dcf) {
        const std::int32_t p = s->basis_pos[e];
        const double tol = param_dbl(env, kParamEpOpt);
        if (p >= 0 && (v.xbasic[p] <= v.lb_basic[p] - tol || v.xbasic[p] >= v.ub_basic[p] + tol)) {
            v.lb_basic[p] = -kInfBound;
            v.ub_basic[p] = kInfBound;
        }
    }

    // 10. The objective.
    if (estimate == nullptr || (primal ? *estimate > kModeSlack : *estimate < -kModeSlack)) {
        qp_store_objective(kkt, qp_objective_value(kkt, clk_current(env)));
    } else {
        const double old = sol->sol_values[0];
        qp_store_objective(kkt, d->objsense == 1 ? old + *estimate : old - *estimate);
    }
    return 0;
}

}  // namespace zelmo
