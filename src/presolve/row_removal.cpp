// Row removal, the ends of inner rounds and outer passes under queue mode,
// and the selectors that turn the work lists into short candidate lists.
#include <algorithm>

#include "env/env.hpp"
#include "presolve/presolve.hpp"

namespace zelmo {

// Walks the row's entries only when update_columns is 1, shortening each present column by one,
// and then sets the row's length to -1, the mark by which the other loops here skip it. A row of
// length 0 or below is left as it is and not counted. With check_columns at 1, a column that loses
// its last entry goes to pre_check_column as an empty column; a nonzero code from there is
// returned at once, before the row is marked.
int pre_remove_row(zlmenv* env, presolve_state* ps, const std::int64_t* row_beg,
                   const std::int64_t* row_end, const std::int32_t* rw_col_ind,
                   std::int32_t* row_len, std::int32_t* col_len, std::int32_t row,
                   std::int32_t check_columns, std::int32_t update_columns) {
    if (row_len[row] < 1) return 0;
    detclock* counter = pre_counter(env);
    ++ps->rows_removed;
    if (update_columns == 1) {
        for (std::int64_t p = row_beg[row]; p < row_end[row]; ++p) {
            const std::int32_t j = rw_col_ind[p];
            // Lengths of 0 and below must not be lowered further: a column at 0 would drop to -1
            // and read as removed.
            if (col_len[j] <= 0) continue;
            if (--col_len[j] == 0 && check_columns == 1) {
                if (int rc = pre_check_column(env, ps, 0, j, ps->lb[j], ps->ub[j], ps->obj[j]); rc != 0) {
                    // Only the entries visited so far are charged, the current one included, hence
                    // the + 1.
                    clk_charge(counter, 3 * static_cast<std::uint64_t>(p + 1 - row_beg[row]));
                    return rc;
                }
            }
        }
        clk_charge(counter, 3 * static_cast<std::uint64_t>(row_end[row] - row_beg[row]));
    }
    row_len[row] = -1;
    pre_queue_neighbors(ps, row, 0, 1, counter);
    return 0;
}

namespace {

// The largest violation of the bounds and rows that the listed entries with
// the given mark describe, at the reference point.
double reference_violation(const presolve_state* ps, const std::int32_t* cols, std::int32_t ncols,
                           const std::uint8_t* col_mark, const std::int32_t* rows, std::int32_t nrows,
                           const std::uint8_t* row_mark, std::uint8_t mark, std::uint64_t row_units,
                           detclock* counter) {
    // The violation is absolute and starts from 0, so a point that satisfies everything marked
    // gives 0. Entries with another mark and entries already removed are passed over.
    const double* x = ps->ref_point;
    double v = 0.0;
    for (std::int32_t k = 0; k < ncols; ++k) {
        const std::int32_t j = cols[k];
        if (col_mark[j] != mark || ps->col_len[j] < 0) continue;
        v = std::max({v, ps->lb[j] - x[j], x[j] - ps->ub[j]});
    }
    std::uint64_t units = 5 * static_cast<std::uint64_t>(ncols) + row_units * static_cast<std::uint64_t>(nrows);
    for (std::int32_t k = 0; k < nrows; ++k) {
        const std::int32_t i = rows[k];
        if (row_mark[i] != mark || ps->row_len[i] < 0) continue;
        // r becomes the row's activity minus its right-hand side, over the columns that still have
        // entries. For an 'L' row 2x <= 4 at x = 3 it is 6 - 4 = 2, a violation of 2. A 'G' row
        // counts -r, and an 'E' row counts both signs, which amounts to |r|.
        double r = -ps->rhs[i];
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) r += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        units += 4 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        if (ps->sense[i] == 'L' || ps->sense[i] == 'E') v = std::max(v, r);
        if (ps->sense[i] == 'E' || ps->sense[i] == 'G') v = std::max(v, -r);
    }
    clk_charge(counter, units);
    return v;
}

// Inner round end for one kind of index: keeps the touched entries of the
// round list (mark 2, still present) with mark 1 and collects them into the
// pending list while that does not hold everything. Returns the kept count.
std::int32_t keep_round(std::int32_t* round_list, std::int32_t round_count, std::uint8_t* round_mark,
                        std::int32_t* pend_list, std::int32_t* pend_count, std::int32_t* pend_start,
                        std::uint8_t* pend_mark, const std::int32_t* len, std::int32_t total,
                        detclock* counter) {
    // Decided once, before anything is appended: when the pending list already holds all total
    // indices, its entries, marks and counts stay untouched.
    const bool partial = *pend_count < total;
    std::int32_t kept = 0;
    std::int32_t pend = *pend_count;
    for (std::int32_t k = 0; k < round_count; ++k) {
        const std::int32_t j = round_list[k];
        if (round_mark[j] == 2 && len[j] >= 0) {
            // kept never passes k, so the list is compacted in place without overwriting an entry
            // not yet read.
            round_list[kept++] = j;
            // Back to 1, so that the next round end can tell entries touched since then, mark 2,
            // from those merely carried over.
            round_mark[j] = 1;
            // A pending mark of 2 or more blocks the append, so an index is not added here twice.
            if (partial && pend_mark[j] < 2) {
                pend_list[pend++] = j;
                pend_mark[j] = 2;
            }
        } else {
            round_mark[j] = 0;
        }
    }
    if (partial) *pend_start = *pend_count = pend;
    clk_charge(counter, (partial ? 5 : 4) * static_cast<std::uint64_t>(round_count));
    return kept;
}

// Outer pass end for one kind of index: the entries queued during the pass
// (pending mark 3, still present) form both generations again.
std::int32_t keep_pending(std::int32_t* pend_list, std::int32_t pend_count, std::uint8_t* pend_mark,
                          std::int32_t* round_list, std::uint8_t* round_mark, const std::int32_t* len,
                          detclock* counter) {
    // With pending entries 4, 7, 9 marked 3, 2, 3 and all present, both lists become 4, 9 and the
    // result is 2; index 7 ends with round mark 0 and pending mark 1. Round marks are reset only
    // for indices found in the pending list.
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < pend_count; ++k) {
        const std::int32_t j = pend_list[k];
        if (pend_mark[j] == 3 && len[j] >= 0) {
            pend_list[kept] = j;
            round_list[kept] = j;
            ++kept;
            round_mark[j] = 1;
            pend_mark[j] = 2;
        } else {
            round_mark[j] = 0;
            // Mark 1 is below 2, so keep_round may append the index again if a later round touches
            // it.
            if (pend_mark[j] != 0) pend_mark[j] = 1;
        }
    }
    clk_charge(counter, 6 * static_cast<std::uint64_t>(pend_count));
    return kept;
}

}  // namespace

// Returns 0 to go on, -1 once the pass limit is reached and the queues are given up, and
// ZLMERR_PRESLV_INF when the reference point breaks a touched bound or row by more than feas_tol.
// The violation has to be measured before keep_round runs, because that turns the marks of 2 it
// looks for into 1 or 0.
int pre_end_inner_round(zlmenv* env, presolve_state* ps) {
    if (ps->queue_mode == 0) return 0;
    detclock* counter = pre_counter(env);
    if (ps->ref_point != nullptr &&
        reference_violation(ps, ps->col_round_list, ps->col_round_count, ps->col_round_mark,
                            ps->row_round_list, ps->row_round_count, ps->row_round_mark, 2, 4,
                            counter) > ps->feas_tol)
        return ZLMERR_PRESLV_INF;
    // The counter is shared with pre_end_outer_pass, so inner rounds and outer passes use up one
    // common limit. With a limit of 5, the fifth call to either one ends queue mode.
    if (++ps->restart_count >= ps->pass_limit) {
        pre_free_queues(env, ps);
        return -1;
    }
    const std::int32_t cols = keep_round(ps->col_round_list, ps->col_round_count, ps->col_round_mark,
                                         ps->col_pend_list, &ps->col_pend_count, &ps->col_pend_start,
                                         ps->col_pend_mark, ps->col_len, ps->orig_cols, counter);
    const std::int32_t rows = keep_round(ps->row_round_list, ps->row_round_count, ps->row_round_mark,
                                         ps->row_pend_list, &ps->row_pend_count, &ps->row_pend_start,
                                         ps->row_pend_mark, ps->row_len, ps->orig_rows, counter);
    // The selectors read a list up to its start value, while the round and pass ends read it up to
    // its count. Making the two equal hands everything kept to the next round.
    ps->col_round_start = ps->col_round_count = cols;
    ps->row_round_start = ps->row_round_count = rows;
    return 0;
}

// Same results and same order of steps as pre_end_inner_round, but on the pending lists, where
// mark 3 stands for queued during the pass. The check again comes first, since keep_pending
// rewrites those marks.
int pre_end_outer_pass(zlmenv* env, presolve_state* ps) {
    if (ps->queue_mode == 0) return 0;
    detclock* counter = pre_counter(env);
    if (ps->ref_point != nullptr &&
        reference_violation(ps, ps->col_pend_list, ps->col_pend_count, ps->col_pend_mark,
                            ps->row_pend_list, ps->row_pend_count, ps->row_pend_mark, 3, 6,
                            counter) > ps->feas_tol)
        return ZLMERR_PRESLV_INF;
    if (++ps->restart_count >= ps->pass_limit) {
        pre_free_queues(env, ps);
        return -1;
    }
    const std::int32_t cols = keep_pending(ps->col_pend_list, ps->col_pend_count, ps->col_pend_mark,
                                           ps->col_round_list, ps->col_round_mark, ps->col_len, counter);
    const std::int32_t rows = keep_pending(ps->row_pend_list, ps->row_pend_count, ps->row_pend_mark,
                                           ps->row_round_list, ps->row_round_mark, ps->row_len, counter);
    // Both lists now hold the same indices in the same order, so all their counts must agree.
    ps->col_round_start = ps->col_round_count = ps->col_pend_start = ps->col_pend_count = cols;
    ps->row_round_start = ps->row_round_count = ps->row_pend_start = ps->row_pend_count = rows;
    return 0;
}

// With use_list at 0 no list was built; with 1, the first count entries of queue_scratch are the
// candidates, and a count of 0 is then a valid empty list. The candidates are the length-1 columns
// of the round list and those in the rows of the round list. pre_select_bound_cols fills the same
// scratch array, so a list lasts only until the next selection.
void pre_select_singleton_cols(presolve_state* ps, std::int32_t* use_list, std::int32_t* count,
                               detclock* counter) {
    *use_list = 0;
    *count = 0;
    if (ps->queue_mode == 0) return;
    const double share = static_cast<double>(ps->col_round_start) / ps->orig_cols +
                         static_cast<double>(ps->row_round_start) / ps->orig_rows;
    // The negated form also catches NaN, which 0 / 0 gives when there are no rows or no columns,
    // and then no list is built. With 100 of 1000 columns and 50 of 1000 rows queued, the share is
    // 0.15 and the selection goes on.
    if (!(share < 0.2)) return;
    std::int64_t s = 0;
    // Removed rows have length -1 and must not lower the sum, hence the max with 0.
    for (std::int32_t k = 0; k < ps->row_round_start; ++k) s += std::max(ps->row_len[ps->row_round_list[k]], 0);
    std::uint64_t units = 2 * static_cast<std::uint64_t>(ps->row_round_start);
    if (!(s + ps->col_round_start < ps->orig_cols / 3)) {
        clk_charge(counter, units);
        return;
    }
    std::int32_t n = 0;
    std::int32_t* out = ps->queue_scratch;
    for (std::int32_t k = 0; k < ps->col_round_start; ++k) {
        const std::int32_t j = ps->col_round_list[k];
        if (ps->col_len[j] == 1) out[n++] = j;
    }
    units += 2 * static_cast<std::uint64_t>(ps->col_round_start);
    // A column singleton lies in one present row only: no column comes twice.
    for (std::int32_t k = 0; k < ps->row_round_start; ++k) {
        const std::int32_t i = ps->row_round_list[k];
        units += 3;
        if (ps->row_len[i] <= 0) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            // A singleton from the round list was taken by the first loop and has a nonzero round
            // mark; without this test it would be listed again through its row.
            if (ps->col_len[j] == 1 && ps->col_round_mark[j] == 0) out[n++] = j;
        }
        units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    clk_charge(counter, units);
    *use_list = 1;
    *count = n;
}

// Gathers the columns of the queued rows, plus the queued columns themselves when with_queued_cols
// is 1. Queue mode 1 reads the round lists, any other nonzero mode the pending lists. The result
// is given as in pre_select_singleton_cols: use_list stays 0 when too many rows are queued or
// their entries reach a third of the columns. The last tail_count rows and columns are left out
// throughout.
void pre_select_bound_cols(presolve_state* ps, std::int32_t with_queued_cols,
                           std::int32_t* use_list, std::int32_t* count, detclock* counter) {
    *use_list = 0;
    *count = 0;
    if (ps->queue_mode == 0) return;
    const bool round = ps->queue_mode == 1;
    const std::int32_t* rows = round ? ps->row_round_list : ps->row_pend_list;
    const std::int32_t nrows = round ? ps->row_round_start : ps->row_pend_start;
    const std::int32_t* cols = round ? ps->col_round_list : ps->col_pend_list;
    const std::int32_t ncols = round ? ps->col_round_start : ps->col_pend_start;
    const std::int32_t m = ps->orig_rows - ps->tail_count;
    const std::int32_t n = ps->orig_cols - ps->tail_count;
    if (!(nrows < m / 5)) return;
    std::int64_t s = with_queued_cols == 1 ? ncols : 0;
    for (std::int32_t k = 0; k < nrows; ++k) s += std::max(ps->row_len[rows[k]], 0);
    std::uint64_t units = 2 * static_cast<std::uint64_t>(nrows);
    if (!(s < n / 3)) {
        clk_charge(counter, units);
        return;
    }
    // A column enters once: its length is shifted below -1 while it is
    // listed, and restored before returning.
    constexpr std::int32_t kListed = 1 << 30;
    std::int32_t* out = ps->queue_scratch;
    std::int32_t c = 0;
    // A column of length 3 becomes 3 - 1073741824 once taken, so a second visit fails the test for
    // a positive length. This holds for lengths up to kListed.
    auto take = [&](std::int32_t j) {
        if (j < n && ps->col_len[j] > 0) {
            out[c++] = j;
            ps->col_len[j] -= kListed;
        }
    };
    if (with_queued_cols == 1) {
        for (std::int32_t k = 0; k < ncols; ++k) take(cols[k]);
        units += 4 * static_cast<std::uint64_t>(ncols);
    }
    for (std::int32_t k = 0; k < nrows; ++k) {
        const std::int32_t i = rows[k];
        units += 3;
        if (i >= m || ps->row_len[i] <= 0) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) take(ps->rw_col_ind[p]);
        units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    // Has to run on every path that called take, before anyone else reads col_len; here there is
    // no return in between.
    for (std::int32_t k = 0; k < c; ++k) ps->col_len[out[k]] += kListed;
    units += 2 * static_cast<std::uint64_t>(c);
    clk_charge(counter, units);
    *use_list = 1;
    *count = c;
}

}  // namespace zelmo
