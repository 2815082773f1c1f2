// The two cheapest reductions: the per-column check (bound infeasibility,
// fixed columns, empty columns) and the per-row check (empty rows, rows with
// an infinite right-hand side).
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

void print_col(zlmenv* env, const presolve_state* ps, std::int32_t j, const char* format) {
    if (!pre_messages_on(env, ps) || j >= ps->user_cols) return;
    char buf[kNameScratchSize];
    chan_print(env, env->channel[kChanResults], format, str_col_name(ps->col_names, ps->orig_cols, j, buf));
}

// Fixes column j with its record: in MIP mode a plain fixing, in LP mode a
// reduction record of the kind with the column's active entries.
int fix_with_record(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t kind,
                    std::int32_t mode, double value, double c, double l, double u, std::int32_t n) {
    int rc;
    if (ps->is_mip) {
        rc = pre_fix_column(env, ps, j, value);
    } else {
        rc = pre_push_removed_column(env, ps, j, kind, n, ps->row_len, c, l, u, ps->col_beg,
                                     ps->col_end, ps->row_ind, ps->mat_val, mode);
    }
    if (rc != 0) return rc;
    return pre_fix_column_at_bound(env, ps, j, mode);
}

}  // namespace

int pre_check_column(zlmenv* env, presolve_state* ps, std::int32_t len, std::int32_t j, double l,
                     double u, double c) {
    const std::int32_t reduce = ps->p_reduce;
    if (reduce % 2 == 1) {
        if (l - u > ps->feas_tol) {
            print_col(env, ps, j, "Bound infeasibility column '%.255s'.\n");
            return ZLMERR_PRESLV_INF;
        }
        if (u - l < 1e-10) {
            if (len < 0) return 0;
            std::int32_t active = 0;
            double w = 0.0;
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
                if (ps->row_len[ps->row_ind[p]] <= 0) continue;
                ++active;
                w = std::max(w, std::fabs(ps->mat_val[p]));
            }
            clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]));
            // A tiny width still moves the rows by width times the largest
            // coefficient; only a move below 1e-10 counts as fixed, however
            // narrow the column (a fixing at the lower bound leaves the move
            // in the rows' right-hand sides, where a later bound through a
            // tiny entry multiplies it by 1/entry). A crossing within the
            // tolerance is fixed.
            if ((u - l) * w >= 1e-10) return 0;
            // Nor may the width be worth anything in the objective: a column
            // a free singleton was substituted into carries that column's
            // cost over its tiny entry (-6e13 on a width of 5e-14), and fixed
            // at its lower bound it gave up 3 units of an optimum (kinds
            // 2989/208: 2 proved where -1 is). An empty one is fixed at the
            // bound its cost prefers, below; one with entries is left.
            if ((u - l) * std::fabs(c) < 1e-10)
                return fix_with_record(env, ps, j, kPsFixedColumn, 0, l, c, l, u, active);
            if (active > 0) return 0;
        }
    }
    if (reduce >= 2 && len == 0) {
        const double t = c * ps->obj_sense;
        const std::int32_t f = ps->col_aux != nullptr ? ps->col_aux[j] : 0;
        // A cost that earlier reductions moved onto the column is known only
        // to within its error bound: a claim must stand beyond it. A cost of
        // -2.3e-4 left by a substitution through an entry of -9e-9, with an
        // error bound of 4.7e-3, proves nothing about the model.
        const double tol = ps->opt_tol + pre_cost_noise(ps, pre_cost_error(ps, j));
        if ((u >= kPreInf && t < -tol && (f & kAuxNoIncrease) == 0) ||
            (l <= -kPreInf && t > tol && (f & kAuxNoDecrease) == 0)) {
            print_col(env, ps, j, "Dual infeasible due to empty column '%.255s'.\n");
            return ZLMERR_PRESLV_INForUNBD;
        }
        if (u - l < 1e-10 && (u - l) * std::fabs(c) < 1e-10) return 0;
        const bool l_fin = l > -kPreInf;
        const bool u_fin = u < kPreInf;
        std::int32_t kind, mode;
        double value;
        if (l_fin && u_fin && (f & kAuxNoDecrease) == 0 && (f & kAuxNoIncrease) == 0) {
            if (t >= 0) kind = kPsFixAtLower, mode = 0, value = l;
            else kind = kPsFixAtUpper, mode = 1, value = u;
        } else if (t >= -kPreZero && l_fin && (f & kAuxNoDecrease) == 0) {
            kind = kPsFixAtLower, mode = 0, value = l;
        } else if (t <= kPreZero && u_fin && (f & kAuxNoIncrease) == 0) {
            kind = kPsFixAtUpper, mode = 1, value = u;
        } else if (std::fabs(c) <= kPreZero && !l_fin && !u_fin &&
                   (f & (kAuxNoDecrease | kAuxNoIncrease)) == 0) {
            kind = kPsFixAtZero, mode = 2, value = 0.0;
        } else {
            return 0;
        }
        return fix_with_record(env, ps, j, kind, mode, value, c, l, u, 0);
    }
    return 0;
}

int pre_check_columns(zlmenv* env, presolve_state* ps) {
    const std::int32_t n = ps->orig_cols - ps->tail_count;
    const std::int32_t* list = nullptr;
    std::int32_t count = n;
    if (ps->queue_mode != 0 && ps->col_round_start != n) {
        list = ps->queue_mode == 1 ? ps->col_round_list : ps->col_pend_list;
        count = ps->queue_mode == 1 ? ps->col_round_start : ps->col_pend_start;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = list != nullptr ? list[k] : k;
        clk_charge(pre_counter(env), 4);
        if (int rc = pre_check_column(env, ps, ps->col_len[j], j, ps->lb[j], ps->ub[j], ps->obj[j]); rc != 0)
            return rc;
    }
    return 0;
}

int pre_check_row(zlmenv* env, zlmlp* lp, const char* sense, const double* rhs, std::int32_t i,
                  std::int32_t len, double tol) {
    presolve_state* ps = lp->presolve;
    const double big = param_dbl(env, 1153);
    const char s = sense[i];
    const double b = rhs[i];
    int rc = 0;
    if (s == 'L') {
        if (len > 0 && b <= -big) rc = ZLMERR_PRESLV_INForUNBD;
        else if (len == 0 && b < -tol) rc = ZLMERR_PRESLV_INF;
    } else if (s == 'G') {
        if (len > 0 && b >= big) rc = ZLMERR_PRESLV_INForUNBD;
        else if (len == 0 && b > tol) rc = ZLMERR_PRESLV_INF;
    } else if (std::fabs(b) >= big) {
        if (len == 0) {
            rc = ZLMERR_PRESLV_INF;
        } else if (len > 1) {
            rc = ZLMERR_PRESLV_INForUNBD;
        } else {
            // One column left: harmless when it is the row's own range column
            // at zero cost, which then takes up any right-hand side.
            rc = ZLMERR_PRESLV_INForUNBD;
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] <= 0) continue;
                if (k >= ps->orig_cols_total && k < ps->orig_cols && ps->col_len[k] == 1 && ps->obj[k] == 0.0)
                    rc = 0;
                break;
            }
        }
    } else if (len == 0 && std::fabs(b) > tol) {
        rc = ZLMERR_PRESLV_INF;
    }
    if (rc != 0 && pre_messages_on(env, ps) && lp_is_valid(lp) && i < lp->data->nrows) {
        const char c = s == 'L' ? '<' : s == 'G' ? '>' : s == 'E' ? ' ' : '?';
        const char* name = str_row_name(env, ps->row_names, ps->orig_rows, i);
        if (rc == ZLMERR_PRESLV_INF)
            chan_print(env, env->channel[kChanResults], "Infeasibility row '%.255s':  0 %c= %g.\n", name, c, b);
        else
            chan_print(env, env->channel[kChanResults],
                       "Infeasibility or unboundedness row '%.255s':  ax %c= %g.\n", name, c, b);
    }
    return rc;
}

int pre_check_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    detclock* counter = pre_counter(env);
    const double big = param_dbl(env, 1153);
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    if (ps->queue_mode != 0 && ps->row_round_start < ps->orig_rows / 3) {
        list = ps->row_round_list;
        count = ps->row_round_start;
    }
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; rc == 0 && k < count; ++k) {
        const std::int32_t i = list != nullptr ? list[k] : k;
        const std::int32_t len = ps->row_len[i];
        units += 2;
        if (len < 0) continue;
        if (len == 0) {
            ps->row_len[i] = -1;
        } else if (std::fabs(ps->rhs[i]) < big) {
            continue;
        }
        rc = pre_check_row(env, lp, ps->sense, ps->rhs, i, len, ps->feas_tol);
        if (rc != 0) break;
        if (len > 0) {
            // A free row: take it out, checking each column it empties.
            for (std::int64_t p = ps->row_beg[i]; rc == 0 && p < ps->row_end[i]; ++p) {
                const std::int32_t j = ps->rw_col_ind[p];
                if (ps->col_len[j] <= 0) continue;
                if (--ps->col_len[j] == 0)
                    rc = pre_check_column(env, ps, 0, j, ps->lb[j], ps->ub[j], ps->obj[j]);
            }
            units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
            if (rc != 0) break;
            ps->row_len[i] = -1;
            pre_queue_neighbors(ps, i, 0, 1, counter);
        }
        ++ps->rows_removed;
    }
    clk_charge(counter, units);
    return rc;
}

}  // namespace zelmo
