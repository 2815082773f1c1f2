// What the row-rewriting passes share: which rows a pass visits, queueing a
// changed (row, column) pair, one coefficient changed with its activity
// and column-copy consequences, row compaction, and the column-wise copy
// kept in step with the row-wise one (patched entry by entry in short
// columns, rebuilt once by transposition when a long column is touched).
#include <cmath>

#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

bool mpre_queued_rows(const presolve_state* ps, const std::int32_t** list, std::int32_t* count) {
    if (ps->queue_mode == 0) return false;
    // The inner rounds read the round list, the outer passes the rows
    // pending since the last outer pass.
    const bool round = ps->queue_mode == 1;
    *list = round ? ps->row_round_list : ps->row_pend_list;
    *count = round ? ps->row_round_start : ps->row_pend_start;
    return *count < ps->orig_rows;
}

void mpre_queue_pair(presolve_state* ps, std::int32_t row, std::int32_t column) {
    pre_queue_row(ps, row);
    pre_queue_col(ps, column);
}

namespace {

// Stores v for (row, column) in the column-wise copy, v = 0 deleting the
// entry (later entries move up). True when it deleted an entry.
bool patch_entry(presolve_state* ps, std::int32_t row, std::int32_t column, double v, detclock* ticks) {
    const std::int64_t b = ps->col_beg[column], e = ps->col_end[column];
    std::int64_t p = b;
    while (p < e && ps->row_ind[p] != row) ++p;
    std::uint64_t units = static_cast<std::uint64_t>(p - b) + 1;
    bool deleted = false;
    if (p < e) {
        if (v != 0.0) {
            ps->mat_val[p] = v;
        } else {
            for (std::int64_t q = p + 1; q < e; ++q) {
                ps->row_ind[q - 1] = ps->row_ind[q];
                ps->mat_val[q - 1] = ps->mat_val[q];
            }
            ps->col_end[column] = e - 1;
            units += static_cast<std::uint64_t>(e - p);
            deleted = true;
        }
    }
    clk_charge(ticks, units);
    return deleted;
}

}  // namespace

void mpre_column_copy_patch(presolve_state* ps, bool* stale, std::int32_t row, std::int32_t column, double v,
                            detclock* ticks) {
    if (*stale) return;
    // Searching and shifting inside long columns costs more than one
    // transposition at the end of the pass.
    if (ps->col_end[column] - ps->col_beg[column] > kMprePatchLimit) {
        *stale = true;
        return;
    }
    patch_entry(ps, row, column, v, ticks);
}

void mpre_column_copy_rebuild(presolve_state* ps, detclock* ticks) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_len[j] > 0) ps->col_len[j] = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (ps->row_len[i] < 1) {
            ps->row_end[i] = ps->row_beg[i];
            continue;
        }
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] >= 0) ++ps->col_len[j];
        }
    }
    pre_transpose_active(n, m, ps->col_len, ps->row_beg, ps->row_end, ps->rw_col_ind, -1.0, ps->rw_val, ps->col_beg,
                         ps->col_end, ps->row_ind, ps->mat_val, ticks);
    clk_charge(ticks, static_cast<std::uint64_t>(m + n));
}

void mpre_set_coef(presolve_state* ps, std::int32_t row, std::int32_t column, detclock* ticks, double a, double b) {
    const double l = ps->lb[column], u = ps->ub[column], d = b - a;
    // The callers keep the sign of a coefficient or set it to 0: only a
    // deleted entry can change the infinite counts.
    const bool l_inf = l <= -kPreInf, u_inf = u >= kPreInf;
    if (a > 0) {
        if (!l_inf) ps->act_min[row] += l * d;
        else if (b == 0.0) --ps->act_min_inf[row];
        if (!u_inf) ps->act_max[row] += u * d;
        else if (b == 0.0) --ps->act_max_inf[row];
    } else {
        if (!u_inf) ps->act_min[row] += u * d;
        else if (b == 0.0) --ps->act_min_inf[row];
        if (!l_inf) ps->act_max[row] += l * d;
        else if (b == 0.0) --ps->act_max_inf[row];
    }
    if (b != 0.0) ++ps->coefs_changed;
    // A long column is left behind and the copy rebuilt once by
    // mpre_finish_coef_changes: patching it for every row would cost its
    // length each time.
    if (ps->col_end[column] - ps->col_beg[column] > kMprePatchLimit) {
        ps->mpre_cols_stale = 1;
        if (b == 0.0) --ps->col_len[column];
    } else if (patch_entry(ps, row, column, b, ticks)) {
        --ps->col_len[column];
    }
    mpre_queue_pair(ps, row, column);
}

void mpre_finish_coef_changes(presolve_state* ps, detclock* ticks) {
    if (ps->mpre_cols_stale == 0) return;
    ps->mpre_cols_stale = 0;
    mpre_column_copy_rebuild(ps, ticks);
}

void mpre_compact_row(presolve_state* ps, std::int32_t r, detclock* ticks) {
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    std::int64_t q = b;
    std::int32_t ints = 0;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        const double a = ps->rw_val[p];
        if (ps->col_len[j] <= 0 || a == 0.0) continue;
        ps->rw_col_ind[q] = j;
        ps->rw_val[q] = a;
        ++q;
        if (ps->ctype != nullptr && ps->ctype[j] != 'C' && ps->ctype[j] != 'c') ++ints;
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b);
    if (ps->row_int_cnt != nullptr) ps->row_int_cnt[r] = ints;
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(e - b) + 1);
}

}  // namespace zelmo
