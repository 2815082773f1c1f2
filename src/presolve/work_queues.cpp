// Work queues of the rows and columns whose neighbourhood changed, in a
// round and a pending generation, and the shared services on the presolve
// copy: the activity bounds recomputed from scratch and the row-wise copy of
// the active part of a column-wise matrix.
#include <algorithm>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

namespace {

// Mode 1 appends to the round list unless the index is listed there (mark
// 1 or 2); mode 2 appends to the pending list unless it is pending (mark 2
// or 3). A mark is tested before every append, so no list holds an index
// twice and each needs only the capacity.
inline void queue_one(std::int32_t mode, std::int32_t k, std::uint8_t* round_mark,
                      std::int32_t* round_list, std::int32_t* round_count, std::uint8_t* pend_mark,
                      std::int32_t* pend_list, std::int32_t* pend_count) {
    if (mode == 1) {
        // Only mark 0 leads to an append here, so an index listed at the last restart (mark 1) is
        // not added again.
        if (round_mark[k] < 1) round_list[(*round_count)++] = k;
        // Set even without an append: an index listed at the restart moves from 1 to 2, which
        // tells a change during the round from mere membership.
        round_mark[k] = 2;
    } else if (mode == 2) {
        if (pend_mark[k] < 2) pend_list[(*pend_count)++] = k;
        pend_mark[k] = 3;
    }
}

// Minimum counts of rows and of columns for queue mode: on smaller copies a
// full scan costs less than keeping the lists.
constexpr std::int32_t kQueueMinSize = 10;

}  // namespace

// In queue mode 0 this does nothing and touches no array, so callers may queue without asking
// whether the lists exist.
void pre_queue_col(presolve_state* ps, std::int32_t j) {
    queue_one(ps->queue_mode, j, ps->col_round_mark, ps->col_round_list, &ps->col_round_count,
              ps->col_pend_mark, ps->col_pend_list, &ps->col_pend_count);
}

void pre_queue_row(presolve_state* ps, std::int32_t i) {
    queue_one(ps->queue_mode, i, ps->row_round_mark, ps->row_round_list, &ps->row_round_count,
              ps->row_pend_mark, ps->row_pend_list, &ps->row_pend_count);
}

// Queues what a change in one row or column can affect: for a row the columns it meets, for a
// column its rows and the columns coupled to it through Q. Neighbours with a negative length are
// passed over, while an empty one (length 0) is still queued. The changed index itself is added
// without a length test unless skip_self is set.
void pre_queue_neighbors(presolve_state* ps, std::int32_t index, std::int32_t is_column,
                         std::int32_t skip_self, detclock* counter) {
    if (ps->queue_mode == 0) return;
    std::uint64_t units = 1;
    if (!is_column) {
        for (std::int64_t p = ps->row_beg[index]; p < ps->row_end[index]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] >= 0) pre_queue_col(ps, ps->rw_col_ind[p]);
        units += static_cast<std::uint64_t>(ps->row_end[index] - ps->row_beg[index]);
        if (!skip_self) pre_queue_row(ps, index);
    } else {
        for (std::int64_t p = ps->col_beg[index]; p < ps->col_end[index]; ++p)
            if (ps->row_len[ps->row_ind[p]] >= 0) pre_queue_row(ps, ps->row_ind[p]);
        units += static_cast<std::uint64_t>(ps->col_end[index] - ps->col_beg[index]);
        if (!skip_self) pre_queue_col(ps, index);
        // A quadratic term ties columns together without a shared row, so the row lists alone
        // would miss these neighbours.
        if (ps->q_beg != nullptr && ps->q_cnt[index] > 0) {
            for (std::int64_t p = ps->q_beg[index]; p < ps->q_beg[index] + ps->q_cnt[index]; ++p)
                if (ps->col_len[ps->q_ind[p]] >= 0) pre_queue_col(ps, ps->q_ind[p]);
            units += static_cast<std::uint64_t>(ps->q_cnt[index]);
        }
    }
    // A row with 4 entries is charged 3 * (1 + 4) = 15 units, whether or not its columns were
    // already listed.
    clk_charge(counter, 3 * units);
}

// Returning 0 does not mean that queues run: with the parameter at 0 or a copy that is too small,
// queue_mode stays as it was and nothing is allocated. Callers have to look at queue_mode.
int pre_start_queues(zlmenv* env, presolve_state* ps) {
    if (param_int(env, 1104) == 0 || ps->orig_cols < kQueueMinSize || ps->orig_rows < kQueueMinSize)
        return 0;
    mem_allocator* a = env_allocator(env);
    // Marks cleared over the whole capacity: rows and columns appended
    // later enter unlisted.
    const std::int64_t nc = std::max(ps->col_cap, 1);
    const std::int64_t nr = std::max(ps->row_cap, 1);
    ps->col_round_mark = blk_calloc<std::uint8_t>(a, nc);
    ps->col_pend_mark = blk_calloc<std::uint8_t>(a, nc);
    ps->row_round_mark = blk_calloc<std::uint8_t>(a, nr);
    ps->row_pend_mark = blk_calloc<std::uint8_t>(a, nr);
    ps->col_round_list = blk_alloc<std::int32_t>(a, nc);
    ps->col_pend_list = blk_alloc<std::int32_t>(a, nc);
    ps->row_round_list = blk_alloc<std::int32_t>(a, nr);
    ps->row_pend_list = blk_alloc<std::int32_t>(a, nr);
    ps->queue_scratch = blk_alloc<std::int32_t>(a, std::max(nc, nr));
    if (ps->col_round_mark == nullptr || ps->col_pend_mark == nullptr || ps->row_round_mark == nullptr ||
        ps->row_pend_mark == nullptr || ps->col_round_list == nullptr || ps->col_pend_list == nullptr ||
        ps->row_round_list == nullptr || ps->row_pend_list == nullptr || ps->queue_scratch == nullptr) {
        pre_free_queues(env, ps);
        return ZLMERR_NO_MEMORY;
    }
    // The first round has to look at everything, so each index enters both lists: mark 1 for the
    // round, mark 2 for pending, the lowest values that count as listed there.
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        ps->col_round_mark[j] = 1;
        ps->col_pend_mark[j] = 2;
        ps->col_round_list[j] = j;
        ps->col_pend_list[j] = j;
    }
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        ps->row_round_mark[i] = 1;
        ps->row_pend_mark[i] = 2;
        ps->row_round_list[i] = i;
        ps->row_pend_list[i] = i;
    }
    // The start fields keep the length at the restart, while the counts grow with appends. With 12
    // columns both are 12, and a column 12 added later goes to position 12, behind the initial
    // entries.
    ps->col_round_start = ps->col_round_count = ps->col_pend_start = ps->col_pend_count = ps->orig_cols;
    ps->row_round_start = ps->row_round_count = ps->row_pend_start = ps->row_pend_count = ps->orig_rows;
    // Switched on last, once marks, lists and counts agree.
    ps->queue_mode = 1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(ps->orig_cols + ps->orig_rows));
    return 0;
}

int pre_refresh_queues(zlmenv* env, presolve_state* ps) {
    if (ps->queue_mode == 0) return 0;
    // The call that reaches the limit ends queue mode instead of rebuilding. Counting from 0 with
    // pass_limit 3, two calls rebuild and the third frees the arrays and returns -1; later calls
    // then return 0 at the mode test.
    if (++ps->restart_count >= ps->pass_limit) {
        pre_free_queues(env, ps);
        return -1;
    }
    std::int32_t kept = 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        // Marks 2 and 3 both carry over, so a kept column stays listed at the next refresh too,
        // unless its mark is lowered elsewhere or its length turns negative. The scan reads marks
        // rather than the old list, which makes overwriting the lists in place possible and leaves
        // them in ascending order.
        if (ps->col_pend_mark[j] >= 2 && ps->col_len[j] >= 0) {
            ps->col_round_mark[j] = 1;
            ps->col_pend_mark[j] = 2;
            ps->col_round_list[kept] = j;
            ps->col_pend_list[kept] = j;
            ++kept;
        } else {
            ps->col_round_mark[j] = 0;
            ps->col_pend_mark[j] = 0;
        }
    }
    ps->col_round_start = ps->col_round_count = ps->col_pend_start = ps->col_pend_count = kept;
    kept = 0;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        // Empty rows stay listed: the row check removes them.
        if (ps->row_pend_mark[i] >= 2 && ps->row_len[i] >= 0) {
            ps->row_round_mark[i] = 1;
            ps->row_pend_mark[i] = 2;
            ps->row_round_list[kept] = i;
            ps->row_pend_list[kept] = i;
            ++kept;
        } else {
            ps->row_round_mark[i] = 0;
            ps->row_pend_mark[i] = 0;
        }
    }
    ps->row_round_start = ps->row_round_count = ps->row_pend_start = ps->row_pend_count = kept;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(ps->orig_cols + ps->orig_rows));
    return 0;
}

void pre_free_queues(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    // Must go with the freeing: with mode 0 the queue functions no longer reach for the arrays.
    ps->queue_mode = 0;
    mem_free_and_null(a, &ps->col_round_mark);
    mem_free_and_null(a, &ps->row_round_mark);
    mem_free_and_null(a, &ps->col_pend_mark);
    mem_free_and_null(a, &ps->row_pend_mark);
    mem_free_and_null(a, &ps->col_round_list);
    mem_free_and_null(a, &ps->row_round_list);
    mem_free_and_null(a, &ps->col_pend_list);
    mem_free_and_null(a, &ps->row_pend_list);
    mem_free_and_null(a, &ps->queue_scratch);
}

void pre_compute_activity_bounds(presolve_state* ps, detclock* counter) {
    const std::int32_t m = ps->orig_rows;
    // Infinite contributions are counted apart from the finite sums, so a sum stays usable, and a
    // row's bound is finite exactly when its count is 0.
    std::fill(ps->act_max, ps->act_max + m, 0.0);
    std::fill(ps->act_min, ps->act_min + m, 0.0);
    std::fill(ps->act_max_inf, ps->act_max_inf + m, 0);
    std::fill(ps->act_min_inf, ps->act_min_inf + m, 0);
    std::uint64_t units = static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] <= 0) continue;
        // One rounding step outward on each finite bound.
        double u = ps->ub[j];
        double l = ps->lb[j];
        const bool u_inf = u >= kPreInf;
        const bool l_inf = l <= -kPreInf;
        // The factor depends on the sign because outward means up for an upper bound: a positive
        // value grows in size, a negative one shrinks. The lower bound mirrors this, and a zero
        // bound stays zero.
        if (!u_inf) u = u > 0 ? u * kPreUp : u * kPreDown;
        if (!l_inf) l = l > 0 ? l * kPreDown : l * kPreUp;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] < 1) continue;
            const double a = ps->mat_val[p];
            // The sign of the coefficient picks the bound. For 2x - 3y with x in [0, 4] and y in
            // [1, inf), leaving the rounding step aside, act_max is 8 - 3 = 5 with no infinite
            // part; act_min has the finite sum 0 and an infinite count of 1, from y.
            if (a > 0) {
                if (u_inf) ++ps->act_max_inf[i];
                else ps->act_max[i] += a * u;
                if (l_inf) ++ps->act_min_inf[i];
                else ps->act_min[i] += a * l;
            } else {
                if (l_inf) ++ps->act_max_inf[i];
                else ps->act_max[i] += a * l;
                if (u_inf) ++ps->act_min_inf[i];
                else ps->act_min[i] += a * u;
            }
        }
        units += 5 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
    }
    clk_charge(counter, units);
}

void pre_transpose_active(std::int32_t m, std::int32_t n, const std::int32_t* row_len,
                          const std::int64_t* col_start, const std::int64_t* col_end,
                          const std::int32_t* row_ind, double threshold, const double* values,
                          std::int64_t* out_start, std::int64_t* out_end, std::int32_t* out_ind,
                          double* out_val, detclock* counter) {
    // Room comes from row_len, with none for negative lengths: lengths 2, -1, 3 give starts 0, 2,
    // 2 and a final 5, so out_start needs m + 1 places. A row's length must cover the entries that
    // pass the threshold, or its writes run into the next row.
    std::int64_t p = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        out_start[i] = p;
        out_end[i] = p;
        p += std::max(row_len[i], 0);
    }
    out_start[m] = p;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t q = col_start[j]; q < col_end[j]; ++q) {
            const std::int32_t i = row_ind[q];
            const double v = values[q];
            // Written as a negated comparison so that a NaN is dropped as well; at threshold 0
            // stored zeros go too.
            if (!(std::abs(v) > threshold) || row_len[i] <= 0) continue;
            // out_end serves as the write cursor and finishes as the row's true end. Dropped
            // entries leave a gap before the next start, so rows must be read up to out_end. With
            // columns visited in order, the indices in a row ascend.
            const std::int64_t at = out_end[i]++;
            out_ind[at] = j;
            if (out_val != nullptr) out_val[at] = v;
        }
        units += 3 * static_cast<std::uint64_t>(col_end[j] - col_start[j]) + 1;
    }
    clk_charge(counter, units);
}

}  // namespace zelmo
