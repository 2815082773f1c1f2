// The two primitives through which every reduction changes a column of the
// presolve copy: narrowing its bounds with the row activity bounds kept in
// step, and fixing it at a bound or at zero with its contribution moved into
// the right-hand sides, the activity bounds and the objective.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "runtime/text.hpp"

namespace zelmo {

// The cone table of the quadratic-constraint store: a column fixed at v
// moves v * v into the constant sum of each cone that holds its square
// (signed as it enters) and leaves the cones. Weak so that presolve links
// before the store exists.
void qc_presolve_fix_in_cones(qc_presolve_info* info, std::int32_t j, double v, detclock* counter);

namespace {

// A bound change scaled towards zero, so that the activity bounds it moves
// can only err outward.
inline double outward(double delta) { return delta > 0 ? delta * kPreDown : delta * kPreUp; }

bool integer_column(const presolve_state* ps, std::int32_t j) {
    return ps->ctype != nullptr && ps->ctype[j] != 'C';
}

void print_crossing(zlmenv* env, const presolve_state* ps, std::int32_t j, std::int32_t r) {
    if (!pre_messages_on(env, ps) || j >= ps->user_cols) return;
    char buf[kNameScratchSize];
    const char* cname = str_col_name(ps->col_names, ps->orig_cols, j, buf);
    if (ps->ctype != nullptr && ps->ctype[j] == 'B' && (ps->ub[j] < 0 || ps->lb[j] > 1) && r >= 0 &&
        r < ps->orig_rows) {
        chan_print(env, env->channel[kChanResults], "Row '%.255s' implies binary variable '%.255s' is %s.\n",
                   str_row_name(env, ps->row_names, ps->orig_rows, r), cname,
                   ps->ub[j] < 0 ? "negative" : "greater than 1");
        return;
    }
    chan_print(env, env->channel[kChanResults], "Bound infeasibility column '%.255s'.\n", cname);
}

}  // namespace

int pre_tighten_column_bounds(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t r,
                              std::int32_t force, std::int64_t* changes, double new_lb,
                              double new_ub) {
    detclock* counter = pre_counter(env);
    const double L = ps->lb[j];
    const double U = ps->ub[j];
    const double t = std::max(ps->int_tol, 1e-5);
    const bool integer = integer_column(ps, j);
    if (!force) {
        if (std::fabs(new_lb) >= kPreHuge) new_lb = L;
        if (std::fabs(new_ub) >= kPreHuge) new_ub = U;
    }
    new_lb = std::clamp(new_lb, -kPreInf, kPreInf);
    new_ub = std::clamp(new_ub, -kPreInf, kPreInf);
    double l = std::max(L, new_lb);
    double u = std::min(U, new_ub);
    if (integer) {
        if (l > -kPreInf) l = std::ceil(l - t);
        if (u < kPreInf) u = std::floor(u + t);
    }
    if (ps->col_lattice != nullptr) {
        // A bound implied by a row holds that row exactly; rounding it out
        // to a lattice point lets the column take values the row refuses.
        // The lattice's own tolerance may move it out by no more than the
        // feasibility tolerance (x4 on the offset lattice 2.4211806435 + k
        // implied at 2.421176883 went up to 2.4211806435, and the point at
        // that bound broke its row by 2.26e-5).
        const double step = mpre_lattice_step(ps->col_lattice, j);
        const double tl = step > 0 ? std::min(t, ps->feas_tol / step) : t;
        mpre_lattice_round_bounds(ps->col_lattice, j, &l, &u, tl);
        if (integer) {
            if (l > -kPreInf) l = std::ceil(l - t);
            if (u < kPreInf) u = std::floor(u + t);
        }
    }
    // A bound that passes the other by no more than the feasibility
    // tolerance is round-off in the bound it was implied from, not a proof:
    // the column is fixed at the bound it passed. Left crossed (a lower bound
    // of 3.0000000037 against an upper bound of 3, implied through an entry
    // of 1e-7 in an equation, the lattice then moving the upper bound up to
    // it, which the test below refuses as a loosening), it went into the
    // reduced problem as it was, whose relaxation then has no point, and
    // the search ended infeasible on a feasible model. The lattice's
    // rounding may not loosen either bound.
    l = std::max(l, L);
    u = std::min(u, U);
    if (l > u && l <= u + ps->feas_tol) {
        if (l > L && u >= U) l = u;
        else if (u < U && l <= L) u = l;
        else l = u = 0.5 * (l + u);
    }
    double d_l = 1e-10, d_u = 1e-10;
    if (!force) {
        d_l = std::min(1e-6 * (std::fabs(u - l) + 1), 1e-6 * (std::fabs(l) + 1));
        d_u = std::min(1e-6 * (std::fabs(u - l) + 1), 1e-6 * (std::fabs(u) + 1));
    }
    const std::int64_t beg = ps->col_beg[j];
    const std::int64_t end = ps->col_end[j];
    std::int32_t accepted = 0;

    const bool lb_finite = L <= -kPreInf && l > -kPreInf;
    const double dl = lb_finite ? l : l - L;
    if (lb_finite || dl > d_l) {
        const double g = outward(dl);
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] <= 0) continue;
            const double a = ps->mat_val[p];
            if (a > 0) {
                ps->act_min[i] += a * g;
                if (lb_finite) --ps->act_min_inf[i];
            } else {
                ps->act_max[i] += a * g;
                if (lb_finite) --ps->act_max_inf[i];
            }
        }
        clk_charge(counter, 5 * static_cast<std::uint64_t>(end - beg));
        ps->lb[j] = l;
        ++accepted;
    }
    const bool ub_finite = U >= kPreInf && u < kPreInf;
    const double du = ub_finite ? -u : U - u;
    if (ub_finite || du > d_u) {
        const double g = outward(du);
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] <= 0) continue;
            const double a = ps->mat_val[p];
            if (a > 0) {
                ps->act_max[i] -= a * g;
                if (ub_finite) --ps->act_max_inf[i];
            } else {
                ps->act_min[i] -= a * g;
                if (ub_finite) --ps->act_min_inf[i];
            }
        }
        clk_charge(counter, 5 * static_cast<std::uint64_t>(end - beg));
        ps->ub[j] = u;
        ++accepted;
    }
    if (accepted > 0 && ps->queue_mode != 0) {
        for (std::int64_t p = beg; p < end; ++p)
            if (ps->row_len[ps->row_ind[p]] >= 0) pre_queue_row(ps, ps->row_ind[p]);
        pre_queue_col(ps, j);
        std::uint64_t units = static_cast<std::uint64_t>(end - beg);
        if (ps->q_beg != nullptr && ps->q_cnt[j] > 0) {
            for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p)
                if (ps->col_len[ps->q_ind[p]] >= 0) pre_queue_col(ps, ps->q_ind[p]);
            units += static_cast<std::uint64_t>(ps->q_cnt[j]);
        }
        clk_charge(counter, 3 * units);
    }
    if (changes != nullptr) *changes += accepted;
    if (ps->lb[j] > ps->ub[j] + ps->feas_tol) {
        print_crossing(env, ps, j, r);
        return ZLMERR_PRESLV_INF;
    }
    return 0;
}

int pre_fix_column_at_bound(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t mode) {
    detclock* counter = pre_counter(env);
    const double L = ps->lb[j];
    const double U = ps->ub[j];
    const double v = mode == 0 ? L : mode == 1 ? U : 0.0;
    if (ps->col_aux != nullptr) {
        // A member of a special ordered set is fixed at exactly zero when its
        // value is within the integrality tolerance of it.
        if ((ps->col_aux[j] & kAuxSos) != 0) {
            const double w = std::fabs(v) > ps->int_tol ? v : 0.0;
            ps->lb[j] = w;
            ps->ub[j] = w;
        } else if (ps->is_mip) {
            ps->lb[j] = v;
            ps->ub[j] = v;
        }
    }
    if (std::fabs(v) >= kPreInf) {
        if (pre_messages_on(env, ps) && j < ps->user_cols) {
            char buf[kNameScratchSize];
            chan_print(env, env->channel[kChanResults], "Column '%.255s' set to infinite %s bound.\n",
                       str_col_name(ps->col_names, ps->orig_cols, j, buf), mode == 1 ? "upper" : "lower");
        }
        return ZLMERR_PRESLV_INForUNBD;
    }
    const std::int64_t beg = ps->col_beg[j];
    const std::int64_t end = ps->col_end[j];
    const bool integer = ps->is_mip && integer_column(ps, j);
    if (ps->col_len[j] >= 1) {
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t i = ps->row_ind[p];
            const double a = ps->mat_val[p];
            if (ps->row_len[i] > 0) {
                --ps->row_len[i];
                ps->rhs[i] -= v * a;
                // The bound that fed the maximum and the one that fed the
                // minimum leave them again.
                const bool u_inf = U >= kPreInf;
                const bool l_inf = L <= -kPreInf;
                if (a > 0) {
                    if (u_inf) --ps->act_max_inf[i];
                    else ps->act_max[i] -= a * U;
                    if (l_inf) --ps->act_min_inf[i];
                    else ps->act_min[i] -= a * L;
                } else {
                    if (l_inf) --ps->act_max_inf[i];
                    else ps->act_max[i] -= a * L;
                    if (u_inf) --ps->act_min_inf[i];
                    else ps->act_min[i] -= a * U;
                }
            }
            if (integer && ps->row_int_cnt != nullptr) --ps->row_int_cnt[i];
        }
        clk_charge(counter, 5 * static_cast<std::uint64_t>(end - beg));
    }
    const bool has_q = ps->q_beg != nullptr && ps->q_cnt[j] > 0;
    if (ps->queue_mode != 0 && (ps->col_len[j] > 0 || has_q)) {
        for (std::int64_t p = beg; p < end; ++p)
            if (ps->row_len[ps->row_ind[p]] >= 0) pre_queue_row(ps, ps->row_ind[p]);
        if (has_q)
            for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p)
                if (ps->col_len[ps->q_ind[p]] >= 0) pre_queue_col(ps, ps->q_ind[p]);
        clk_charge(counter, 3 * static_cast<std::uint64_t>(end - beg));
    }
    ++ps->cols_removed;
    ps->col_len[j] = -1;
    ps->obj_offset += ps->obj[j] * v;
    ps->obj[j] = 0.0;
    if (has_q) {
        std::uint64_t units = 0;
        for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p) {
            const std::int32_t k = ps->q_ind[p];
            const double q = ps->q_val[p];
            if (k == j) {
                ps->obj_offset += 0.5 * v * v * q;
                continue;
            }
            ps->obj[k] += v * q;
            // Drop the entry for j from Q column k; the ones behind move up.
            const std::int64_t kb = ps->q_beg[k];
            std::int64_t kp = kb;
            const std::int64_t ke = kb + ps->q_cnt[k];
            while (kp < ke && ps->q_ind[kp] != j) ++kp;
            units += static_cast<std::uint64_t>(ke - kb);
            if (kp == ke) continue;
            for (std::int64_t s = kp + 1; s < ke; ++s) {
                ps->q_ind[s - 1] = ps->q_ind[s];
                ps->q_val[s - 1] = ps->q_val[s];
            }
            --ps->q_cnt[k];
        }
        units += static_cast<std::uint64_t>(ps->q_cnt[j]);
        ps->q_cnt[j] = 0;
        clk_charge(counter, units);
    } else if (ps->q_diag != nullptr) {
        ps->obj_offset += 0.5 * v * v * ps->q_diag[j];
    }
    if (ps->qc_info != nullptr)
        qc_presolve_fix_in_cones(ps->qc_info, j, v, counter);
    return 0;
}

}  // namespace zelmo
