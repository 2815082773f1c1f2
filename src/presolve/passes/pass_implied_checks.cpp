// Inequality rows against the column bounds the rows themselves imply: a
// row that stays satisfied even at the implied extremes is dropped, one that
// cannot be met even there proves infeasibility. The implied bounds only
// serve this test; they are not stored in the problem.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// The bounds row i proves for its columns (only for column only_col when it
// is not negative), folded into impl_hi and impl_lo. The bounds and the row
// hold to the feasibility tolerance only, and the columns that left the row
// put their fixed values into its rhs to the same tolerance, so what the
// others leave of the rhs is known to the tolerance times the row's entries
// and a column's bound to that over its own entry: each bound is widened by
// as much. Taken exactly, a slack of 2.8e-5 over an entry of 7e-6 bounded a
// column 4 units inside its range, against another row's bound a
// tolerance-sized move away, and a feasible LP was called infeasible.
std::uint64_t apply_row(const presolve_state* ps, std::int32_t i, std::int32_t only_col,
                        double* impl_hi, double* impl_lo) {
    const char s = ps->sense[i];
    const double b = ps->rhs[i];
    std::uint64_t units = 6;
    // (LP presolve only: the MIP presolve reads its implied bounds exact.)
    double slack_error = 0.0;
    if (!ps->is_mip) {
        double entries = 0.0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) entries += std::fabs(ps->rw_val[p]);
        units += static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        slack_error = ps->feas_tol * (1.0 + entries);
    }
    auto fold = [&](bool from_min) {
        const std::int32_t inf = from_min ? ps->act_min_inf[i] : ps->act_max_inf[i];
        if (inf > 1) return;
        const double d = b - (from_min ? ps->act_min[i] : ps->act_max[i]);
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0 || (only_col >= 0 && j != only_col)) continue;
            const double a = ps->rw_val[p];
            if (std::fabs(a) <= 1e-10) continue;
            // From the minimum a positive entry is bounded above, from the
            // maximum a negative one; each by what the others leave of d.
            const bool upper = from_min ? a > 0 : a < 0;
            const double own = upper ? ps->lb[j] : ps->ub[j];
            double v;
            if (inf == 0) {
                v = d / a + own;
            } else if (std::fabs(own) >= kPreInf) {
                v = d / a;
            } else {
                continue;
            }
            const double widen = slack_error / std::fabs(a);
            if (upper) impl_hi[j] = std::min(impl_hi[j], v + widen);
            else impl_lo[j] = std::max(impl_lo[j], v - widen);
        }
        units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    };
    if (s == 'L' || s == 'E') fold(true);
    if (s == 'G' || s == 'E') fold(false);
    return units;
}

void column_bounds(const presolve_state* ps, std::int32_t j, double* impl_hi, double* impl_lo,
                   std::int32_t n_r, std::uint64_t* units) {
    impl_hi[j] = ps->ub[j];
    impl_lo[j] = ps->lb[j];
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < n_r && ps->row_len[i] > 0) *units += apply_row(ps, i, j, impl_hi, impl_lo);
    }
    *units += 5 + 8 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
}

}  // namespace

void pre_implied_col_bounds(presolve_state* ps, double* impl_hi, double* impl_lo,
                            std::int32_t* selective, std::int32_t* row_list,
                            std::int32_t* row_count, detclock* counter) {
    const std::int32_t n_c = ps->orig_cols - ps->tail_count;
    const std::int32_t n_r = ps->orig_rows - ps->tail_count;
    std::int32_t use_list = 0, count = 0;
    if (*selective == 1) pre_select_bound_cols(ps, 0, &use_list, &count, counter);
    std::uint64_t units = 0;
    if (!use_list) {
        for (std::int32_t j = 0; j < n_c; ++j) {
            impl_hi[j] = ps->ub[j];
            impl_lo[j] = ps->lb[j];
        }
        units += 4 * static_cast<std::uint64_t>(n_c);
        for (std::int32_t i = 0; i < n_r; ++i)
            if (ps->row_len[i] > 0) units += apply_row(ps, i, -1, impl_hi, impl_lo);
        *selective = 0;
        *row_count = 0;
        clk_charge(counter, units);
        return;
    }
    std::int32_t* cols = ps->queue_scratch;
    for (std::int32_t k = 0; k < count; ++k) column_bounds(ps, cols[k], impl_hi, impl_lo, n_r, &units);
    // Rows enter the list once: a listed row's length is complemented (made
    // negative) until the list is complete, listed columns' lengths likewise.
    std::int32_t nrow = 0;
    auto take_row = [&](std::int32_t i) {
        if (i < n_r && ps->row_len[i] > 0) {
            ps->row_len[i] = ~ps->row_len[i];
            row_list[nrow++] = i;
        }
    };
    for (std::int32_t k = 0; k < ps->row_pend_start; ++k) take_row(ps->row_pend_list[k]);
    const std::int32_t first_added = nrow;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cols[k];
        if (!(impl_lo[j] > ps->lb[j] + 1e-10 || impl_hi[j] < ps->ub[j] - 1e-10)) continue;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) take_row(ps->row_ind[p]);
        units += 3 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
    }
    for (std::int32_t k = 0; k < nrow; ++k) ps->row_len[row_list[k]] = ~ps->row_len[row_list[k]];
    // The columns of the added rows that the selector did not list.
    for (std::int32_t k = 0; k < count; ++k) ps->col_len[cols[k]] = ~ps->col_len[cols[k]];
    std::int32_t ncol = count;
    for (std::int32_t k = first_added; k < nrow; ++k) {
        const std::int32_t i = row_list[k];
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (j < n_c && ps->col_len[j] > 0) {
                ps->col_len[j] = ~ps->col_len[j];
                cols[ncol++] = j;
            }
        }
        units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    for (std::int32_t k = 0; k < ncol; ++k) ps->col_len[cols[k]] = ~ps->col_len[cols[k]];
    for (std::int32_t k = count; k < ncol; ++k) column_bounds(ps, cols[k], impl_hi, impl_lo, n_r, &units);
    *selective = 1;
    *row_count = nrow;
    clk_charge(counter, units);
}

int pre_check_implied_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t n_c = ps->orig_cols - ps->tail_count;
    const std::int32_t n_r = ps->orig_rows - ps->tail_count;
    double* impl_hi = blk_alloc<double>(a, n_c > 0 ? n_c : 1);
    double* impl_lo = blk_alloc<double>(a, n_c > 0 ? n_c : 1);
    if (impl_hi == nullptr || impl_lo == nullptr) {
        mem_free(a, impl_hi);
        mem_free(a, impl_lo);
        return 0;
    }
    std::int32_t* row_list = nullptr;
    std::int32_t selective = 0, row_count = 0;
    if (ps->queue_mode != 0 && ps->row_pend_start < n_r / 20) {
        row_list = blk_alloc<std::int32_t>(a, n_r > 0 ? n_r : 1);
        selective = row_list != nullptr ? 1 : 0;
    }
    pre_implied_col_bounds(ps, impl_hi, impl_lo, &selective, row_list, &row_count, counter);
    const std::int32_t n = selective ? row_count : n_r;
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < n && rc == 0; ++k) {
        const std::int32_t i = selective ? row_list[k] : k;
        units += 5;
        const char s = ps->sense[i];
        if (ps->row_len[i] <= 1 || (s != 'L' && s != 'G')) continue;
        double hi_act = 0.0, lo_act = 0.0;
        bool hi_fin = true, lo_fin = true, crossed = false;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && (hi_fin || lo_fin); ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            // Implied bounds that cross leave the column no value at all; the
            // sums below would then call an infeasible row redundant.
            crossed |= impl_lo[j] > impl_hi[j] + ps->feas_tol;
            const double v = ps->rw_val[p];
            const double top = v > 0 ? impl_hi[j] : impl_lo[j];
            const double bottom = v > 0 ? impl_lo[j] : impl_hi[j];
            if (std::fabs(top) >= kPreInf) hi_fin = false;
            else hi_act += v * top;
            if (std::fabs(bottom) >= kPreInf) lo_fin = false;
            else lo_act += v * bottom;
            units += 5;
        }
        const double b = ps->rhs[i], tol = ps->feas_tol;
        const bool redundant = s == 'L' ? hi_fin && hi_act < b - tol : lo_fin && lo_act > b + tol;
        const bool infeasible =
            crossed || (s == 'L' ? lo_fin && lo_act > b + tol : hi_fin && hi_act < b - tol);
        if (redundant && !crossed) {
            rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                ps->col_len, i, 1, 1);
        } else if (infeasible) {
            if (pre_messages_on(env, ps) && lp_is_valid(lp) && i < lp->data->nrows)
                chan_print(env, env->channel[kChanResults], "Implied bounds make row '%.255s' infeasible.\n",
                           str_row_name(env, ps->row_names, ps->orig_rows, i));
            rc = ZLMERR_PRESLV_INF;
        }
    }
    clk_charge(counter, units);
    // The cones reason on the implied bounds when every column has them
    // (not in the selective mode, no columns past the arrays), else on the
    // state's own.
    if (rc == 0 && ps->qc_info != nullptr)
        rc = ps->tail_count == 0 && !selective ? pre_qc_cone_pass(env, lp, impl_lo, impl_hi)
                                               : pre_qc_cone_pass(env, lp, ps->lb, ps->ub);
    mem_free(a, impl_hi);
    mem_free(a, impl_lo);
    mem_free(a, row_list);
    return rc;
}

}  // namespace zelmo
