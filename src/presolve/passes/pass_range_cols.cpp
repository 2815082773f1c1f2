// Range columns: a pair of opposite inequalities on one expression, recorded
// by the parallel-rows handler, becomes one equality row with a new column
// whose bounds carry the width of the range; the second row goes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Room asked for one generated name. "Rg", at most ten digits of a non-negative 32-bit row index
// and the terminator come to 13 bytes, so a name is not cut short.
constexpr std::int64_t kRangeNameBytes = 17;

// A pending mark that also lists the index when it is not listed yet.
void pend(std::uint8_t* mark, std::int32_t* list, std::int32_t* count, std::int32_t k) {
    // A mark of 2 or more means the index is already on the list. It is tested before the mark is
    // set, which keeps duplicates out.
    if (mark[k] < 2) list[(*count)++] = k;
    mark[k] = 3;
}

// The end of the used part of the column-name buffer.
std::int64_t col_names_end(const presolve_state* ps, std::int32_t n) {
    // The largest end over all names is taken because a name may be null and a later column's name
    // need not lie further on. Without names the result is 0; a name "x12" at offset 10 gives 14.
    std::int64_t end = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_names[j] != nullptr)
            end = std::max<std::int64_t>(end, ps->col_names[j] - ps->col_name_buf +
                                                  static_cast<std::int64_t>(std::strlen(ps->col_names[j])) + 1);
    return end;
}

}  // namespace

// Stores the column as a linear expression: slot 0 is a header, then comes factor * a_k for the
// row's present columns, with the right-hand side as the constant. For 2x + 3y + s = 10 and factor
// -1 the terms are -2x and -3y beside 10, so s = 10 - 2x - 3y. The factor scales the terms but not
// the constant. A negative row gives the header alone with constant 0.
int pre_record_column_from_row(zlmenv* env, presolve_state* ps, std::int32_t row, std::int32_t col, double factor) {
    const std::int32_t room = (row >= 0 ? std::max(ps->row_len[row], 0) : 0) + 1;
    postsolve_record* rec = pre_push_postsolve(env, ps, room);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t n = 1;
    rec->ind[0] = row >= 0 ? row : kSubstRangeColumn;
    rec->val[0] = 0.0;
    if (row >= 0) {
        for (std::int64_t p = ps->row_beg[row]; p < ps->row_end[row] && n < room; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            // Skipping absent columns matches the room, which is sized from the count of present
            // entries; the test on n keeps the record from overflowing should the two differ.
            if (k == col || ps->col_len[k] < 1) continue;
            rec->ind[n] = k;
            rec->val[n] = factor * ps->rw_val[p];
            ++n;
        }
        clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(ps->row_end[row] - ps->row_beg[row]));
    }
    const double b = row >= 0 ? ps->rhs[row] : 0.0;
    if (ps->is_mip) {
        // For a MIP the header's row index is replaced by the marker and the record goes on the
        // substitution list; for an LP the row index stays and the record joins the reduction
        // list.
        rec->ind[0] = kSubstRangeColumn;
        rec->col = col;
        rec->nterms = n;
        rec->value = b;
        rec->next = ps->subst_list;
        ps->subst_list = rec;
    } else {
        rec->kind = kPsRangeColumn;
        rec->index = col;
        rec->count = n;
        rec->a = b;
        rec->b = rec->c = 0.0;
        rec->next = ps->reduction_list;
        ps->reduction_list = rec;
    }
    return 0;
}

// Filters the pairs, then records and removes the second rows, then packs the columns and appends
// one new column per pair. Until the closing transpose the row-wise arrays do not hold the new
// entries, so code added in between must work from the column-wise side.
int pre_add_range_columns(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    if (ps->range_pair_count <= 0 || ps->range_keep_rows == nullptr) return 0;
    // A row serves at most one pair, and a pair needs both rows present.
    char* scratch = blk_alloc<char>(a, std::max(ps->orig_rows, 1));
    if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(ps->sense, ps->sense + ps->orig_rows, scratch);
    std::int32_t j = 0;
    for (std::int32_t p = 0; p < ps->range_pair_count; ++p) {
        const std::int32_t K = ps->range_keep_rows[p], D = ps->range_drop_rows[p];
        // Used rows are marked 'E' in the scratch copy, so the same test refuses rows that are
        // equalities already. With pairs (4,7) and (7,9) the second finds row 7 marked and is
        // dropped. Survivors move forward in place; j is at most p, so no unread pair is
        // overwritten.
        if (scratch[K] == 'E' || scratch[D] == 'E' || ps->row_len[K] <= 0 || ps->row_len[D] <= 0) continue;
        scratch[K] = scratch[D] = 'E';
        ps->range_keep_rows[j] = K;
        ps->range_drop_rows[j] = D;
        ps->range_ratios[j] = ps->range_ratios[p];
        ++j;
    }
    mem_free(a, scratch);
    ps->range_pair_count = j;
    if (j == 0) return 0;
    // Storage for all j columns is made before anything is written at index n + p.
    if (int rc = pre_grow_columns(env, ps, j); rc != 0) return rc;
    const std::int32_t n = ps->orig_cols;
    for (std::int32_t p = 0; p < j; ++p) {
        const std::int32_t K = ps->range_keep_rows[p], D = ps->range_drop_rows[p];
        // Taken while K still has its old sense and before its second row goes.
        if (int rc = pre_record_column_from_row(env, ps, K, n + p, -1.0); rc != 0) return rc;
        if (!ps->is_mip) {
            postsolve_record* rec = pre_push_postsolve(env, ps, 3);
            if (rec == nullptr) return ZLMERR_NO_MEMORY;
            rec->kind = kPsParallelRows;
            rec->index = K;
            rec->count = 3;
            rec->a = rec->b = rec->c = 0.0;
            // Both senses are saved here because K's turns into 'E' further down.
            rec->ind[0] = ps->sense[K];
            rec->ind[1] = ps->sense[D];
            rec->ind[2] = D;
            rec->val[0] = rec->val[1] = 0.0;
            rec->val[2] = ps->range_ratios[p];
            rec->next = ps->reduction_list;
            ps->reduction_list = rec;
        }
        if (int rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, D, 1, 1);
            rc != 0)
            return rc;
        if (ps->queue_mode != 0) pend(ps->row_pend_mark, ps->row_pend_list, &ps->row_pend_count, K);
        ps->row_map[D] = -3;
    }
    // Pack the columns behind each other, keeping the entries of present
    // rows; slices out of order (moved columns) go through a copy.
    bool ordered = true;
    // Packing in place needs every slice to start at or after the end of the previous one; then
    // the write position cannot overtake the entries still to be read.
    for (std::int32_t c = 1; c < n && ordered; ++c) ordered = ps->col_beg[c] >= ps->col_end[c - 1];
    std::int32_t* tmp_ind = nullptr;
    double* tmp_val = nullptr;
    const std::int32_t* src_ind = ps->row_ind;
    const double* src_val = ps->mat_val;
    std::int64_t total = 0;
    for (std::int32_t c = 0; c < n; ++c) total += std::max<std::int64_t>(ps->col_end[c] - ps->col_beg[c], 0);
    if (!ordered) {
        tmp_ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(total, 1));
        tmp_val = blk_alloc<double>(a, std::max<std::int64_t>(total, 1));
        if (tmp_ind == nullptr || tmp_val == nullptr) {
            mem_free(a, tmp_ind);
            mem_free(a, tmp_val);
            return ZLMERR_NO_MEMORY;
        }
        std::int64_t at = 0;
        for (std::int32_t c = 0; c < n; ++c) {
            const std::int64_t b = ps->col_beg[c], e = ps->col_end[c];
            std::copy(ps->row_ind + b, ps->row_ind + e, tmp_ind + at);
            std::copy(ps->mat_val + b, ps->mat_val + e, tmp_val + at);
            // The slices now point into the copy, so the packing loop handles both cases alike.
            ps->col_beg[c] = at;
            at += e - b;
            ps->col_end[c] = at;
        }
        src_ind = tmp_ind;
        src_val = tmp_val;
    }
    std::int64_t at = 0;
    for (std::int32_t c = 0; c < n; ++c) {
        // Both ends are read before col_beg is overwritten. A column that is gone gets an empty
        // slice at the current position.
        const std::int64_t b = ps->col_beg[c], e = ps->col_end[c];
        ps->col_beg[c] = at;
        if (ps->col_len[c] >= 1)
            for (std::int64_t p = b; p < e; ++p) {
                if (ps->row_len[src_ind[p]] <= 0) continue;
                ps->row_ind[at] = src_ind[p];
                ps->mat_val[at] = src_val[p];
                ++at;
            }
        ps->col_end[c] = at;
        ps->col_cnt[c] = ps->col_len[c] >= 1 ? static_cast<std::int32_t>(at - ps->col_beg[c]) : 0;
    }
    mem_free(a, tmp_ind);
    mem_free(a, tmp_val);
    clk_charge(counter, 3 * static_cast<std::uint64_t>(total) + 2 * static_cast<std::uint64_t>(n));
    if (at + j > ps->nz_cap) {
        // Each dropped row freed at least one entry, so this is a safety net.
        const std::int64_t cap = at + j;
        // The four arrays share one capacity, so nz_cap is raised only after all of them have
        // grown.
        int rc = blk_resize(a, &ps->row_ind, cap);
        if (rc == 0) rc = blk_resize(a, &ps->mat_val, cap);
        if (rc == 0) rc = blk_resize(a, &ps->rw_col_ind, cap);
        if (rc == 0) rc = blk_resize(a, &ps->rw_val, cap);
        if (rc != 0) return rc;
        ps->nz_cap = cap;
    }
    std::int64_t name_at = ps->col_names != nullptr ? col_names_end(ps, n) : 0;
    for (std::int32_t p = 0; p < j; ++p) {
        const std::int32_t K = ps->range_keep_rows[p], D = ps->range_drop_rows[p];
        const std::int32_t F = n + p;
        ++ps->row_len[K];
        ps->col_beg[F] = at;
        ps->row_ind[at] = K;
        ps->mat_val[at] = 1.0;
        ++at;
        ps->col_end[F] = at;
        ps->col_cnt[F] = ps->col_len[F] = 1;
        // With x + y <= 10 as K, -x - y <= -4 as D and ratio -1, w = 10 - (-1)(-4) = 6. K becomes
        // x + y + s = 10 with s in [0, 6], which lets x + y run from 4 to 10. For a 'G' row K the
        // column lies below zero instead: x + y >= 4 with -x - y >= -10 gives w = -6 and s in [-6,
        // 0].
        const double w = ps->rhs[K] - ps->range_ratios[p] * ps->rhs[D];
        if (ps->sense[K] == 'L') {
            ps->lb[F] = 0.0;
            ps->ub[F] = w;
            ps->act_max[K] += w * kPreUp;
        } else {
            ps->lb[F] = w;
            ps->ub[F] = 0.0;
            ps->act_min[K] += w * kPreUp;
        }
        // Set after the branch above, which still needs the old sense.
        ps->sense[K] = 'E';
        ps->obj[F] = 0.0;
        ps->col_map[F] = 0;
        if (ps->ctype != nullptr) ps->ctype[F] = 'C';
        if (ps->col_aux != nullptr) ps->col_aux[F] = 0;
        if (ps->q_diag != nullptr) ps->q_diag[F] = 0.0;
        if (ps->q_beg != nullptr) {
            // The new column gets an empty quadratic slice behind its predecessor's; going through
            // the pairs in order means that one is already set.
            ps->q_beg[F] = F > 0 ? ps->q_beg[F - 1] + ps->q_cnt[F - 1] : 0;
            ps->q_cnt[F] = 0;
        }
        if (ps->bndstr_marks != nullptr) ps->bndstr_marks[F] = 0;
        if (ps->ref_point != nullptr) ps->ref_point[F] = 0.0;
        if (ps->col_names != nullptr && name_at + kRangeNameBytes <= ps->col_name_buf_size) {
            ps->col_names[F] = ps->col_name_buf + name_at;
            // snprintf returns the length without the terminator, hence the 1: "Rg7" returns 3 and
            // the next name starts 4 bytes on. When the buffer is full the column has a null name.
            name_at += std::snprintf(ps->col_names[F], kRangeNameBytes, "Rg%lld", static_cast<long long>(K)) + 1;
        } else if (ps->col_names != nullptr) {
            ps->col_names[F] = nullptr;
        }
        if (ps->queue_mode != 0) {
            // The marks are cleared first because pend reads the old mark to decide whether to
            // list the column.
            ps->col_round_mark[F] = 0;
            ps->col_pend_mark[F] = 0;
            pend(ps->col_pend_mark, ps->col_pend_list, &ps->col_pend_count, F);
        }
    }
    // The end marker behind the last column; orig_cols is raised only after the new slots are
    // filled.
    ps->col_beg[n + j] = at;
    ps->orig_cols = n + j;
    ps->cols_added += j;
    // The rows rebuilt once from the packed columns.
    std::int32_t* cnt = ps->range_drop_rows;
    std::fill(cnt, cnt + ps->orig_rows, 0);
    for (std::int32_t c = 0; c < ps->orig_cols; ++c)
        for (std::int64_t p = ps->col_beg[c]; p < ps->col_end[c]; ++p) ++cnt[ps->row_ind[p]];
    pre_transpose_active(ps->orig_rows, ps->orig_cols, cnt, ps->col_beg, ps->col_end, ps->row_ind, 0.0, ps->mat_val,
                         ps->row_beg, ps->row_end, ps->rw_col_ind, ps->rw_val, counter);
    return 0;
}

}  // namespace zelmo
