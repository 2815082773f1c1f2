// Rows judged by their activity bounds alone: a row no choice of values can
// violate is dropped; one that even the most favourable activity violates
// proves infeasibility; one that the most favourable activity just meets
// forces every column to the bound that gives it, and goes with them.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

int pre_forcing_row_has_small_entry(std::int64_t beg, std::int64_t end, const std::int32_t* ind,
                                    const double* val, const std::int32_t* col_len,
                                    const double* lb, double tol, const double* ub,
                                    detclock* counter) {
    // A tiny entry, or one on a column of tiny range, may meet the row by
    // rounding rather than by force; such a row is not trusted to force.
    const double t = std::max(tol, 1e-6);
    for (std::int64_t p = beg; p < end; ++p) {
        const std::int32_t j = ind[p];
        if (col_len[j] <= 0) continue;
        const double a = std::fabs(val[p]);
        if (a < t || (ub[j] - lb[j]) * a < t) {
            clk_charge(counter, 2 * static_cast<std::uint64_t>(p - beg + 1));
            return 1;
        }
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(end - beg));
    return 0;
}

namespace {

// The sum of the magnitudes of row i's entries, those of the columns that
// left it with their fixed values (in its rhs now) included.
double row_entry_sum(const presolve_state* ps, std::int32_t i) {
    double sum = 0.0;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) sum += std::fabs(ps->rw_val[p]);
    return sum;
}

// Forces every present column of row i to the bound that gives the row's
// minimum (at_max false) or maximum activity, and removes the row.
int force_row(zlmenv* env, presolve_state* ps, std::int32_t i, bool at_max) {
    int rc = 0;
    const std::int32_t n = ps->row_len[i];
    if (!ps->is_mip) {
        rc = pre_push_removed_column(env, ps, i, at_max ? kPsForcingRowMax : kPsForcingRowMin, n,
                                     ps->col_len, ps->rhs[i], 0.0, 0.0, ps->row_beg, ps->row_end,
                                     ps->rw_col_ind, ps->rw_val, -1);
        if (rc == 0 && ps->qcp_duals && ps->qc_info != nullptr) {
            // The row's columns for the duals of quadratic constraints.
            postsolve_record* rec = nullptr;
            rc = pre_push_reduction_values(env, ps, n, &rec, kPsForcingRowQc, i, 0.0, 0.0, 0.0, 0);
            if (rc == 0) {
                for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && rec->count < n; ++p)
                    if (ps->col_len[ps->rw_col_ind[p]] > 0) {
                        rec->ind[rec->count] = ps->rw_col_ind[p];
                        rec->val[rec->count++] = 0.0;
                    }
            }
        }
    }
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && rc == 0; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (ps->col_len[k] <= 0) continue;
        const bool upper = (ps->rw_val[p] > 0) == at_max;
        const std::int32_t mode = upper ? 1 : 0;
        if (ps->is_mip) {
            rc = pre_fix_column(env, ps, k, upper ? ps->ub[k] : ps->lb[k]);
        } else {
            rc = pre_push_removed_column(env, ps, k, upper ? kPsFixAtUpper : kPsFixAtLower,
                                         ps->col_len[k], ps->row_len, ps->obj[k], ps->lb[k],
                                         ps->ub[k], ps->col_beg, ps->col_end, ps->row_ind,
                                         ps->mat_val, mode);
        }
        if (rc == 0) rc = pre_fix_column_at_bound(env, ps, k, mode);
    }
    ps->row_len[i] = -1;
    ++ps->rows_removed;
    return rc;
}

}  // namespace

int pre_check_forcing_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    detclock* counter = pre_counter(env);
    const std::int32_t nr = ps->orig_rows - ps->tail_count;
    const std::int32_t* list = nullptr;
    std::int32_t count = nr;
    if (ps->queue_mode == 1 && ps->row_round_start < nr / 3) {
        list = ps->row_round_list;
        count = ps->row_round_start;
    } else if (ps->queue_mode == 2 && ps->row_pend_start < nr / 3) {
        list = ps->row_pend_list;
        count = ps->row_pend_start;
    }
    const double e = ps->feas_tol;
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t i = list != nullptr ? list[k] : k;
        units += 2;
        if (ps->row_len[i] <= 0) continue;
        const char s = ps->sense[i];
        const double dmax = ps->rhs[i] - ps->act_max[i];
        const double dmin = ps->act_min[i] - ps->rhs[i];
        const bool max_fin = ps->act_max_inf[i] == 0;
        const bool min_fin = ps->act_min_inf[i] == 0;
        if ((s == 'L' && max_fin && dmax > -1e-10) || (s == 'G' && min_fin && dmin > -1e-10)) {
            rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                ps->col_len, i, 1, 1);
            continue;
        }
        if (max_fin && dmax > -1e-10 && min_fin && dmin > -1e-10) continue;
        bool inf_low = min_fin && dmin > 100 * e;
        bool inf_high = max_fin && dmax > 100 * e;
        if ((s == 'L' && inf_low) || (s == 'G' && inf_high) || (s == 'E' && (inf_low || inf_high))) {
            // A proof, not a guess: the bounds the extremes are read at hold
            // to the tolerance only, so the row's miss must stand above the
            // tolerance times its entries as well (a bound 1e-9 off under
            // an entry of 9e4 moved a row tight at its bounds by 1e-4).
            const double weight = 1.0 + row_entry_sum(ps, i);
            units += static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
            inf_low = inf_low && dmin > 100 * e * weight;
            inf_high = inf_high && dmax > 100 * e * weight;
        }
        if ((s == 'L' && inf_low) || (s == 'G' && inf_high) || (s == 'E' && (inf_low || inf_high))) {
            if (pre_messages_on(env, ps) && lp_is_valid(lp) && i < lp->data->nrows)
                chan_print(env, env->channel[kChanResults],
                           "Row '%.255s' infeasible, all entries at implied bounds.\n",
                           str_row_name(env, ps->row_names, ps->orig_rows, i));
            rc = ZLMERR_PRESLV_INF;
            break;
        }
        const std::int64_t rb = ps->row_beg[i], re = ps->row_end[i];
        units += 2 * static_cast<std::uint64_t>(re - rb);
        if ((s == 'L' || s == 'E') && min_fin && dmin > -1e-10 && dmin < e &&
            pre_forcing_row_has_small_entry(rb, re, ps->rw_col_ind, ps->rw_val, ps->col_len, ps->lb,
                                            e, ps->ub, counter) == 0) {
            rc = force_row(env, ps, i, false);
        } else if ((s == 'G' || s == 'E') && max_fin && dmax > -1e-10 && dmax < e &&
                   pre_forcing_row_has_small_entry(rb, re, ps->rw_col_ind, ps->rw_val, ps->col_len,
                                                   ps->lb, e, ps->ub, counter) == 0) {
            rc = force_row(env, ps, i, true);
        }
    }
    clk_charge(counter, units);
    return rc;
}

}  // namespace zelmo
