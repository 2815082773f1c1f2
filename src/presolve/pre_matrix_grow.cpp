// Growing the presolve copy: room for more columns in every per-column
// array, appended empty columns and rows, room for more nonzeros, and the
// rebuild of both matrix copies after entries were edited in place.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

// The cone table's per-column arrays grown with the columns (the table
// lives with the quadratic-constraint store).
int qc_presolve_info_grow(zlmenv* env, qc_presolve_info* info, std::int32_t capacity);

namespace {

// Bytes of a generated name: a letter or two, up to 14 digits and the NUL.
constexpr std::int64_t kNameRoom = 17;

// Grows one array to new_cap elements. A null array is one this model does not use, so it stays
// null and counts as success, which lets callers pass every per-column array without testing each.
// Failures come back as an error code rather than an exception.
template <class T>
int resize_array(zlmenv* env, T** p, std::int64_t used, std::int64_t old_cap, std::int64_t new_cap) {
    if (*p == nullptr) return 0;
    if (new_cap < 0) return ZLMERR_NO_MEMORY;
    // The slots between used and old_cap hold leftovers, so they are cleared before the move.
    // Slots from old_cap up to new_cap are not written here: whoever appends an entry has to fill
    // it in.
    for (std::int64_t k = std::max<std::int64_t>(used, 0); k < old_cap; ++k) (*p)[k] = T{};
    // At least one element is requested, so a capacity of 0 never turns into an empty request.
    return blk_resize(env_allocator(env), p, std::max<std::int64_t>(new_cap, 1));
}

// Moves a name table with its buffer: the names are kept as offsets while
// the buffer moves, so no pointer into the old buffer is used after it is
// gone.
int grow_names(zlmenv* env, char*** names, char** buf, std::int64_t* buf_size, std::int32_t used,
               std::int64_t old_cap, std::int64_t new_cap) {
    if (*buf == nullptr || *names == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    // The names need not lie in the buffer in index order, so the end of the used text is the
    // largest end over all names, not the end of the last one.
    std::int64_t end = 0;
    for (std::int32_t k = 0; k < used; ++k) {
        if ((*names)[k] == nullptr) continue;
        const std::int64_t at = (*names)[k] - *buf;
        end = std::max<std::int64_t>(end, at + static_cast<std::int64_t>(std::strlen((*names)[k])) + 1);
    }
    std::int64_t* offs = blk_alloc<std::int64_t>(a, std::max(used, 1));
    if (offs == nullptr) return ZLMERR_NO_MEMORY;
    // An offset of -1 stands for a null name; a real name can start at offset 0.
    for (std::int32_t k = 0; k < used; ++k) offs[k] = (*names)[k] == nullptr ? -1 : (*names)[k] - *buf;
    // The buffer gets kNameRoom bytes for each added slot, counted from the end of the used text,
    // and never shrinks. With text ending at 30 and a capacity going from 10 to 15, at least 30 +
    // 17 * 5 = 115 bytes are asked for.
    const std::int64_t size = std::max(*buf_size, end + kNameRoom * (new_cap - old_cap));
    int rc = 0;
    if (size > *buf_size) {
        rc = blk_resize(a, buf, size);
        if (rc == 0) *buf_size = size;
    }
    if (rc == 0) rc = blk_resize(a, names, std::max<std::int64_t>(new_cap, 1));
    // This runs even when rc is nonzero: the buffer may already have moved before the resize of
    // the pointer table failed, and the old pointers would then lead into freed memory.
    if (*names != nullptr)
        for (std::int32_t k = 0; k < used; ++k) (*names)[k] = offs[k] < 0 ? nullptr : *buf + offs[k];
    mem_free(a, offs);
    return rc;
}

// The free position behind the last name of a table.
std::int64_t names_end(char* const* names, const char* buf, std::int32_t used) {
    std::int64_t end = 0;
    for (std::int32_t k = 0; k < used; ++k)
        if (names[k] != nullptr)
            end = std::max<std::int64_t>(end, names[k] - buf + static_cast<std::int64_t>(std::strlen(names[k])) + 1);
    return end;
}

}  // namespace

// resize_array is local to this file, so these four typed wrappers offer it to the other presolve
// code with the same rules: null stays null, and slots past old_cap are left to the caller.
int pre_resize_i64(zlmenv* env, std::int64_t** p, std::int64_t used, std::int64_t old_cap,
                   std::int64_t new_cap) {
    return resize_array(env, p, used, old_cap, new_cap);
}
int pre_resize_f64(zlmenv* env, double** p, std::int64_t used, std::int64_t old_cap, std::int64_t new_cap) {
    return resize_array(env, p, used, old_cap, new_cap);
}
int pre_resize_i32(zlmenv* env, std::int32_t** p, std::int64_t used, std::int64_t old_cap,
                   std::int64_t new_cap) {
    return resize_array(env, p, used, old_cap, new_cap);
}
int pre_resize_u8(zlmenv* env, std::uint8_t** p, std::int64_t used, std::int64_t old_cap,
                  std::int64_t new_cap) {
    return resize_array(env, p, used, old_cap, new_cap);
}

// Makes room for k more columns without adding any: orig_cols stays as it is, and only the
// capacity and the lattice change. A negative k counts as 0. col_cap is written after every array
// has grown, so a failure halfway leaves it at the old, smaller value, which the arrays already
// enlarged still satisfy.
int pre_grow_columns(zlmenv* env, presolve_state* ps, std::int32_t k) {
    const std::int64_t n = ps->orig_cols;
    const std::int64_t want = n + std::max(k, 0);
    if (want > INT32_MAX) return ZLMERR_LIMITS_TOO_BIG;
    // Even with enough capacity the lattice is resized, because it is sized to the wanted column
    // count and not to col_cap.
    if (ps->col_cap >= want) return mpre_lattice_resize(env, ps->col_lattice, static_cast<std::int32_t>(want));
    // Half the rows plus the structural columns first, then all the rows;
    // a request beyond both still grows by half again, so that a series of
    // small appends does not reallocate every time.
    std::int64_t u = ps->orig_rows / 2 + static_cast<std::int64_t>(ps->orig_cols_total);
    // With 100 rows and 40 total columns, a want of 41 gets 50 + 40 = 90, a want of 120 gets 100 +
    // 40 = 140, and a want of 200 with col_cap at 140 gets max(200, 210) = 210.
    if (u < want) u = static_cast<std::int64_t>(ps->orig_rows) + ps->orig_cols_total;
    if (u < want) u = std::max(want, static_cast<std::int64_t>(ps->col_cap) + ps->col_cap / 2);
    u = std::min<std::int64_t>(u, INT32_MAX);
    const std::int64_t old = ps->col_cap;
    int rc = 0;
    // After the first failure rc is nonzero and the remaining calls do nothing, so the list below
    // needs no check on each line. The extra element is for start arrays, which hold one more
    // entry than there are columns.
    auto grow = [&](auto** p, std::int64_t extra = 0) {
        if (rc == 0) rc = resize_array(env, p, n + extra, old + extra, u + extra);
    };
    grow(&ps->col_beg, 1);
    grow(&ps->q_beg, 1);
    grow(&ps->col_cnt);
    grow(&ps->lb);
    grow(&ps->ub);
    grow(&ps->obj);
    grow(&ps->obj_err);
    grow(&ps->q_cnt);
    grow(&ps->q_diag);
    grow(&ps->ctype);
    grow(&ps->col_map);
    grow(&ps->col_end);
    grow(&ps->col_len);
    grow(&ps->col_aux);
    grow(&ps->col_round_mark);
    grow(&ps->col_pend_mark);
    grow(&ps->col_round_list);
    grow(&ps->col_pend_list);
    grow(&ps->bndstr_marks);
    grow(&ps->ref_point);
    // benders_part keeps its own length in benders_count, so that is used in place of the column
    // capacity and moves up to the new size here.
    if (rc == 0 && ps->benders_part != nullptr && ps->benders_count >= 0) {
        rc = resize_array(env, &ps->benders_part, ps->benders_count, ps->benders_count, u);
        if (rc == 0) ps->benders_count = static_cast<std::int32_t>(u);
    }
    if (rc == 0 && ps->growth_weight != nullptr) {
        rc = resize_array(env, &ps->growth_weight, n, old, u);
        // The neutral weight is 1, not the 0 that resize_array writes, so the whole tail past the
        // live columns is set again.
        if (rc == 0) std::fill(ps->growth_weight + n, ps->growth_weight + u, 1.0);
    }
    if (rc == 0 && ps->ind_info != nullptr) {
        // Appended columns own no indicator entries: their starts repeat
        // the end of the last column.
        for (std::int32_t** starts : {&ps->ind_info->ind_begin, &ps->ind_info->tgt_begin}) {
            if (*starts == nullptr || rc != 0) continue;
            // These arrays have two entries more than there are columns, hence the read at n + 1
            // and the size u + 2. The value is taken before the resize and then repeated through
            // the new tail.
            const std::int32_t last = std::max((*starts)[n], (*starts)[n + 1]);
            rc = blk_resize(env_allocator(env), starts, u + 2);
            if (rc == 0) std::fill(*starts + n + 1, *starts + u + 2, last);
        }
    }
    if (rc == 0 && ps->qc_info != nullptr)
        rc = qc_presolve_info_grow(env, ps->qc_info, static_cast<std::int32_t>(u));
    // queue_scratch serves rows and columns alike and must cover the larger capacity. If row_cap
    // already reaches u it is big enough. Its contents are not kept meaningful, so nothing is
    // cleared.
    if (rc == 0 && ps->queue_scratch != nullptr && ps->row_cap < u)
        rc = resize_array(env, &ps->queue_scratch, 0, 0, u);
    if (rc == 0)
        rc = grow_names(env, &ps->col_names, &ps->col_name_buf, &ps->col_name_buf_size, ps->orig_cols, old, u);
    if (rc != 0) return rc;
    // Scratch built on demand for the old column count is rebuilt when next
    // needed.
    pre_drop_crush_caches(env, ps);
    ps->col_cap = static_cast<std::int32_t>(u);
    clk_charge(pre_counter(env), static_cast<std::uint64_t>(u - n) + 1);
    return mpre_lattice_resize(env, ps->col_lattice, static_cast<std::int32_t>(want));
}

// Frees the work arrays sized for an earlier row and column count. The -1 sizes match no real
// model, and the nulled pointers make a second call harmless. The per-thread pointer tables
// themselves stay allocated; only the buffers they point to go.
void pre_drop_crush_caches(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    for (void*& w : ps->crush_work) mem_free_and_null(a, &w);
    ps->crush_rows = ps->crush_cols = -1;
    for (std::int32_t t = 0; t < ps->n_threads; ++t) {
        if (ps->thread_buf_a != nullptr) mem_free_and_null(a, &ps->thread_buf_a[t]);
        if (ps->thread_buf_b != nullptr) mem_free_and_null(a, &ps->thread_buf_b[t]);
    }
}

// Appends n empty columns that share one type, cost and pair of bounds. They get no matrix entries
// and a col_len of 0. pre_rebuild_matrix drops entries of columns whose col_len is not positive,
// so a caller that puts new columns into rows has to raise col_len before rebuilding.
int pre_add_columns(zlmenv* env, presolve_state* ps, std::int32_t n, char type, double objective,
                    double lower, double upper) {
    if (n <= 0) return 0;
    // Growing comes first because it can move every array and the name buffer; the positions read
    // below are taken from the arrays after the move.
    if (int rc = pre_grow_columns(env, ps, n); rc != 0) return rc;
    const std::int32_t p = ps->orig_cols;
    // New columns start and end where the last column ends, so each is an empty slice.
    const std::int64_t e = p > 0 ? ps->col_end[p - 1] : 0;
    std::int64_t at = ps->col_names != nullptr ? names_end(ps->col_names, ps->col_name_buf, p) : 0;
    for (std::int32_t j = p; j < p + n; ++j) {
        ps->col_beg[j] = ps->col_end[j] = e;
        ps->obj[j] = objective;
        ps->lb[j] = lower;
        ps->ub[j] = upper;
        ps->col_cnt[j] = ps->col_len[j] = ps->col_map[j] = 0;
        if (ps->col_names != nullptr) {
            ps->col_names[j] = ps->col_name_buf + at;
            // Names count from 1, so column index 5 becomes "x6". snprintf returns the length
            // without the NUL, and the added 1 steps over it to the next free byte.
            at += std::snprintf(ps->col_names[j], kNameRoom, "x%lld", static_cast<long long>(j) + 1) + 1;
        }
        if (ps->growth_weight != nullptr) ps->growth_weight[j] = 1.0;
        if (ps->obj_err != nullptr) ps->obj_err[j] = 0.0;
        if (ps->ref_point != nullptr) ps->ref_point[j] = 0.0;
        if (ps->col_round_mark != nullptr) ps->col_round_mark[j] = 0;
        if (ps->col_pend_mark != nullptr) ps->col_pend_mark[j] = 0;
        if (ps->ctype != nullptr) ps->ctype[j] = type;
        if (ps->q_beg != nullptr) {
            // The quadratic start follows from the previous column's start and count, so columns
            // must be filled in increasing order: the second new column reads what the first one
            // just stored.
            ps->q_beg[j] = j > 0 ? ps->q_beg[j - 1] + ps->q_cnt[j - 1] : 0;
            ps->q_cnt[j] = 0;
        }
        if (ps->q_diag != nullptr) ps->q_diag[j] = 0.0;
        if (ps->bndstr_marks != nullptr) ps->bndstr_marks[j] = 0;
        if (ps->col_aux != nullptr) ps->col_aux[j] = 0;
    }
    // The entry one past the last column closes the start array, which is why col_beg is grown
    // with one extra element.
    ps->col_beg[p + n] = e;
    ps->orig_cols = p + n;
    ps->cols_added += n;
    for (std::int32_t j = p; j < p + n; ++j) mpre_lattice_reset_entry(ps->col_lattice, j, type);
    clk_charge(pre_counter(env), 4 * static_cast<std::uint64_t>(n));
    return 0;
}

// Appends n empty rows with the same sense and right-hand side, the row counterpart of
// pre_add_columns. Growth happens here directly, and row_cap changes only once every array has
// been enlarged.
int pre_add_rows(zlmenv* env, presolve_state* ps, std::int32_t n, char sense, double rhs) {
    if (n <= 0) return 0;
    const std::int64_t m = ps->orig_rows;
    const std::int64_t c = m + n;
    if (c > INT32_MAX) return ZLMERR_NO_MEMORY;
    if (ps->row_cap < c) {
        // Rows grow by half again at least, like the columns.
        const std::int64_t old = ps->row_cap;
        // With a row_cap of 100, a request for 101 rows gives 150 and a request for 180 gives 180.
        const std::int64_t u = std::min<std::int64_t>(std::max(c, old + old / 2), INT32_MAX);
        int rc = 0;
        auto grow = [&](auto** p, std::int64_t extra = 0) {
            if (rc == 0) rc = resize_array(env, p, m + extra, old + extra, u + extra);
        };
        grow(&ps->sense);
        grow(&ps->rhs);
        grow(&ps->row_map);
        grow(&ps->row_beg, 1);
        grow(&ps->row_end);
        grow(&ps->row_len);
        grow(&ps->act_max);
        grow(&ps->act_max_inf);
        grow(&ps->act_min);
        grow(&ps->act_min_inf);
        grow(&ps->row_int_cnt);
        grow(&ps->row_round_mark);
        grow(&ps->row_pend_mark);
        grow(&ps->row_round_list);
        grow(&ps->row_pend_list);
        grow(&ps->range_keep_rows);
        grow(&ps->range_drop_rows);
        grow(&ps->range_ratios);
        grow(&ps->dual_lb);
        grow(&ps->dual_ub);
        if (rc == 0 && ps->queue_scratch != nullptr && ps->col_cap < u)
            rc = resize_array(env, &ps->queue_scratch, 0, 0, u);
        if (rc == 0)
            rc = grow_names(env, &ps->row_names, &ps->row_name_buf, &ps->row_name_buf_size, ps->orig_rows, old, u);
        if (rc != 0) return rc;
        ps->row_cap = static_cast<std::int32_t>(u);
    }
    const std::int64_t e = m > 0 ? ps->row_end[m - 1] : 0;
    std::int64_t at = ps->row_names != nullptr ? names_end(ps->row_names, ps->row_name_buf, ps->orig_rows) : 0;
    for (std::int64_t i = m; i < c; ++i) {
        ps->row_beg[i] = ps->row_end[i] = e;
        ps->rhs[i] = rhs;
        ps->sense[i] = sense;
        ps->row_len[i] = 0;
        ps->row_map[i] = 0;
        // An empty row has activity exactly 0 on both sides with no infinite terms, so these
        // values are already right and need no recomputation until entries arrive.
        ps->act_max[i] = ps->act_min[i] = 0.0;
        ps->act_max_inf[i] = ps->act_min_inf[i] = 0;
        if (ps->row_int_cnt != nullptr) ps->row_int_cnt[i] = 0;
        if (ps->row_round_mark != nullptr) ps->row_round_mark[i] = 0;
        if (ps->row_pend_mark != nullptr) ps->row_pend_mark[i] = 0;
        // Nothing is known yet about the dual value of a new row, so its range is unlimited in
        // both directions.
        if (ps->dual_lb != nullptr) ps->dual_lb[i] = -kPreInf;
        if (ps->dual_ub != nullptr) ps->dual_ub[i] = kPreInf;
        if (ps->row_names != nullptr) {
            ps->row_names[i] = ps->row_name_buf + at;
            at += std::snprintf(ps->row_names[i], kNameRoom, "c%lld", static_cast<long long>(i) + 1) + 1;
        }
    }
    ps->row_beg[c] = e;
    ps->orig_rows = static_cast<std::int32_t>(c);
    ps->rows_added += n;
    clk_charge(pre_counter(env), 6 * static_cast<std::uint64_t>(n));
    return 0;
}

// Ensures k free entries behind the last slice in all four nonzero arrays. Row and column copies
// share one capacity, so the end is the largest over both. The scan runs even when no growth is
// needed.
int pre_reserve_nonzeros(zlmenv* env, presolve_state* ps, std::int64_t k) {
    std::int64_t b = 0;
    if (ps->orig_cols > 0) b = std::max(b, ps->col_end[ps->orig_cols - 1]);
    if (ps->orig_rows > 0) b = std::max(b, ps->row_end[ps->orig_rows - 1]);
    // Slices need not be ordered: the true end is the largest of them.
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) b = std::max(b, ps->col_end[j]);
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) b = std::max(b, ps->row_end[i]);
    clk_charge(pre_counter(env), static_cast<std::uint64_t>(ps->orig_cols + ps->orig_rows));
    if (k <= 0 || ps->nz_cap >= b + k) return 0;
    if (b > INT64_MAX / 2 - k) return ZLMERR_NO_MEMORY;
    // Geometric growth: capacity is not observable, reallocation is.
    const std::int64_t cap = std::max(b + k, ps->nz_cap + ps->nz_cap / 2);
    mem_allocator* a = env_allocator(env);
    int rc = blk_resize(a, &ps->row_ind, cap);
    if (rc == 0) rc = blk_resize(a, &ps->mat_val, cap);
    if (rc == 0) rc = blk_resize(a, &ps->rw_col_ind, cap);
    if (rc == 0) rc = blk_resize(a, &ps->rw_val, cap);
    if (rc != 0) return rc;
    // Recorded only after all four arrays have the new size; after a failure the smaller old value
    // still holds for each of them.
    ps->nz_cap = cap;
    return 0;
}

// Takes the row copy as the truth: edits must have been made in rw_col_ind and rw_val, since the
// column copy is overwritten from it. The column pass fills the column arrays from the rows, then
// the row pass refills the rows from the columns. Row activities are not touched, so they have to
// be brought up to date elsewhere if the edits changed them.
int pre_rebuild_matrix(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t m = ps->orig_rows;
    const std::int32_t n = ps->orig_cols;
    std::int32_t* row_cnt = blk_calloc<std::int32_t>(a, std::max(m, 1));
    if (row_cnt == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(ps->col_cnt, ps->col_cnt + n, 0);
    std::int64_t kept = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (ps->row_len[i] < 1) {
            // A removed or empty row gets an empty slice but keeps its row_len, so a negative
            // marker survives the rebuild.
            ps->row_end[i] = ps->row_beg[i];
            continue;
        }
        std::int64_t q = ps->row_beg[i];
        std::int32_t ints = 0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            const double v = ps->rw_val[p];
            // Entries of removed columns and values of magnitude up to kPreZero are dropped. The
            // negated comparison drops a NaN as well. Survivors are packed to the front of the
            // same slice, which works in place because q never passes p.
            if (ps->col_len[j] <= 0 || !(std::abs(v) > kPreZero)) continue;
            ps->rw_col_ind[q] = j;
            ps->rw_val[q] = v;
            ++q;
            ++ps->col_cnt[j];
            if (ps->ctype != nullptr && ps->ctype[j] != 'C') ++ints;
        }
        ps->row_end[i] = q;
        row_cnt[i] = static_cast<std::int32_t>(q - ps->row_beg[i]);
        ps->row_len[i] = row_cnt[i];
        if (ps->row_int_cnt != nullptr) ps->row_int_cnt[i] = ints;
        kept += row_cnt[i];
    }
    // Columns laid out in order, filled row by row: each lists its rows in
    // increasing order.
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // col_end starts at the slice's beginning and serves as the fill cursor below, ending at
        // the slice's true end. Counts of 2, 0 and 3 give starts 0, 2 and 2, and a closing start
        // of 5.
        ps->col_beg[j] = at;
        ps->col_end[j] = at;
        at += ps->col_cnt[j];
    }
    ps->col_beg[n] = at;
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            const std::int64_t q = ps->col_end[j]++;
            ps->row_ind[q] = i;
            ps->mat_val[q] = ps->rw_val[p];
        }
    // Negative lengths mark columns that must stay marked; only the others take the new count,
    // which can be 0 when all entries were dropped.
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_len[j] >= 0) ps->col_len[j] = ps->col_cnt[j];
    // Rows laid out in order with room for their kept count, refilled from
    // the columns: each lists its columns in increasing order.
    at = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        ps->row_beg[i] = ps->row_end[i] = at;
        // The counts come from row_cnt because row_end was just reset and a skipped row may carry
        // a negative row_len; its row_cnt is 0, so it takes up no space.
        at += row_cnt[i];
    }
    ps->row_beg[m] = at;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            const std::int64_t q = ps->row_end[i]++;
            ps->rw_col_ind[q] = j;
            ps->rw_val[q] = ps->mat_val[p];
        }
    mem_free(a, row_cnt);
    clk_charge(pre_counter(env), 3 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(n) +
                                     6 * static_cast<std::uint64_t>(kept));
    return 0;
}

}  // namespace zelmo
