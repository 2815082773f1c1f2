// One aggregator try: the work record with its storage lists, the row
// activity summary both phases share, and the hand-back of a state that every
// other pass can use (equal capacities, row ends, both copies compact and
// sorted), made on every path that did not fail.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"

namespace zelmo {

agg_settings agg_read_settings(const presolve_state* ps) {
    agg_settings s{};
    // Zero means the set-up did not copy the setting: its default applies.
    s.pivot_tol = ps->tol_1055 > 0 ? ps->tol_1055 : 0.05;
    s.growth_max = ps->tol_1095 > 0 ? ps->tol_1095 : 1e9;
    s.fill_max = static_cast<double>(ps->p_aggfill);
    // Candidate rows by ascending length unless the switch is negative (the
    // parameter's stored default is 0, and ordering by length is the usual
    // road).
    s.by_length = ps->sw_1061 >= 0;
    s.m_use = ps->orig_rows - ps->tail_count;
    s.n_use = ps->orig_cols - ps->tail_count;
    return s;
}

void agg_free_work(zlmenv* env, agg_work** w) {
    if (w == nullptr || *w == nullptr) return;
    mem_allocator* a = env_allocator(env);
    agg_work* p = *w;
    mem_free_and_null(a, &p->pos_count);
    mem_free_and_null(a, &p->neg_count);
    mem_free_and_null(a, &p->free_count);
    mem_free_and_null(a, &p->row_room);
    mem_free_and_null(a, &p->col_room);
    mem_free_and_null(a, &p->row_prev);
    mem_free_and_null(a, &p->row_next);
    mem_free_and_null(a, &p->col_prev);
    mem_free_and_null(a, &p->col_next);
    mem_free_and_null(a, &p->merge_val);
    mem_free_and_null(a, &p->merge_ind);
    mem_free_and_null(a, &p->row_stale);
    mem_free_and_null(a, &p->buckets);
    mem_free_and_null(a, &p->cand);
    mem_free_and_null(a, &p->merge_count);
    mem_free_and_null(a, &p->row_block);
    mem_free_and_null(a, &p->row_flag);
    mem_free_and_null(a, &p->row_list);
    mem_free_and_null(a, &p->col_stamp);
    mem_free(a, p);
    *w = nullptr;
}

namespace {

// Both copies rebuilt from the row-wise copy: columns by transposition (in
// increasing row order), then rows back from the columns (in increasing
// column order), each compact from slot 0.
void rebuild_copies(presolve_state* ps, detclock* counter) {
    const std::int32_t m = ps->orig_rows;
    const std::int32_t n = ps->orig_cols;
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_len[j] > 0) ps->col_len[j] = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (ps->row_len[i] <= 0) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            if (ps->col_len[k] >= 0) ++ps->col_len[k];
        }
    }
    // Columns that lost every entry keep length 0 and stay present.
    pre_transpose_active(n, m, ps->col_len, ps->row_beg, ps->row_end, ps->rw_col_ind, -1.0, ps->rw_val,
                         ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, counter);
    for (std::int32_t i = 0; i < m; ++i)
        if (ps->row_len[i] > 0) ps->row_len[i] = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) ++ps->row_len[ps->row_ind[p]];
    pre_transpose_active(m, n, ps->row_len, ps->col_beg, ps->col_end, ps->row_ind, -1.0, ps->mat_val, ps->row_beg,
                         ps->row_end, ps->rw_col_ind, ps->rw_val, counter);
    clk_charge(counter, 2 * static_cast<std::uint64_t>(m + n));
}

// Whether the vectors of a copy lie in index order (the storage lists take
// that for granted).
bool in_index_order(std::int32_t count, const std::int32_t* len, const std::int64_t* begin,
                    const std::int64_t* end) {
    std::int64_t at = 0;
    for (std::int32_t v = 0; v < count; ++v) {
        if (len[v] <= 0) continue;
        if (begin[v] < at || end[v] < begin[v]) return false;
        at = end[v];
    }
    return true;
}

}  // namespace

int agg_build_work(zlmenv* env, presolve_state* ps, agg_work** out) {
    *out = nullptr;
    mem_allocator* al = env_allocator(env);
    detclock* counter = pre_counter(env);
    const agg_settings st = agg_read_settings(ps);
    const std::int64_t m = ps->orig_rows;
    const std::int64_t n = ps->orig_cols;
    if (st.growth_max < 5e74 && ps->growth_weight == nullptr) {
        ps->growth_weight = blk_alloc<double>(al, ps->col_cap);
        if (ps->growth_weight == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(ps->growth_weight, ps->growth_weight + ps->col_cap, 1.0);
    }
    agg_work* w = blk_calloc<agg_work>(al, 1);
    if (w == nullptr) return ZLMERR_NO_MEMORY;
    w->row_last = w->col_last = -1;
    w->row_total = w->col_total = ps->nz_cap;
    w->pos_count = blk_calloc<std::int32_t>(al, m);
    w->neg_count = blk_calloc<std::int32_t>(al, m);
    w->free_count = blk_calloc<std::int32_t>(al, m);
    w->row_room = blk_calloc<std::int64_t>(al, m);
    w->col_room = blk_calloc<std::int64_t>(al, n);
    w->row_prev = blk_alloc<std::int32_t>(al, m);
    w->row_next = blk_alloc<std::int32_t>(al, m);
    w->col_prev = blk_alloc<std::int32_t>(al, n);
    w->col_next = blk_alloc<std::int32_t>(al, n);
    w->merge_val = blk_alloc<double>(al, n);
    w->merge_ind = blk_alloc<std::int32_t>(al, n);
    w->row_stale = blk_calloc<std::int32_t>(al, m);
    w->buckets = blk_alloc<std::int32_t>(al, std::max(n, m) + 2);
    w->cand = blk_alloc<std::int32_t>(al, std::max(n, m) + 2);
    w->merge_count = blk_calloc<std::int32_t>(al, m);
    w->col_stamp = blk_calloc<std::int64_t>(al, n);
    bool missing = w->pos_count == nullptr || w->neg_count == nullptr || w->free_count == nullptr ||
                   w->row_room == nullptr || w->col_room == nullptr || w->row_prev == nullptr ||
                   w->row_next == nullptr || w->col_prev == nullptr || w->col_next == nullptr ||
                   w->merge_val == nullptr || w->merge_ind == nullptr || w->row_stale == nullptr ||
                   w->buckets == nullptr || w->cand == nullptr || w->merge_count == nullptr ||
                   w->col_stamp == nullptr;
    if (!missing && ps->queue_mode != 0) {
        w->row_flag = blk_calloc<std::int32_t>(al, m);
        w->row_list = blk_alloc<std::int32_t>(al, m + 2);
        missing = w->row_flag == nullptr || w->row_list == nullptr;
    }
    if (!missing && ps->benders_part != nullptr) {
        w->row_block = blk_alloc<std::int32_t>(al, m);
        missing = w->row_block == nullptr;
        if (!missing) std::fill(w->row_block, w->row_block + m, -1);
    }
    if (missing) {
        agg_free_work(env, &w);
        return ZLMERR_NO_MEMORY;
    }
    // Another pass may have left the copies out of index order.
    if (!in_index_order(ps->orig_rows, ps->row_len, ps->row_beg, ps->row_end) ||
        !in_index_order(ps->orig_cols, ps->col_len, ps->col_beg, ps->col_end))
        rebuild_copies(ps, counter);
    agg_build_storage_list(ps->orig_rows, ps->row_len, ps->col_len, ps->row_beg, ps->row_end, ps->rw_col_ind,
                           ps->rw_val, w->row_room, w->row_prev, w->row_next, &w->row_last, w->row_total, counter);
    agg_build_storage_list(ps->orig_cols, ps->col_len, ps->row_len, ps->col_beg, ps->col_end, ps->row_ind,
                           ps->mat_val, w->col_room, w->col_prev, w->col_next, &w->col_last, w->col_total, counter);
    // From here on a column's length counts its slots.
    for (std::int32_t h = 0; h < ps->orig_cols; ++h)
        if (ps->col_len[h] > 0) ps->col_len[h] = static_cast<std::int32_t>(ps->col_end[h] - ps->col_beg[h]);
    std::uint64_t units = static_cast<std::uint64_t>(m + n);
    for (std::int32_t h = 0; h < ps->orig_cols; ++h) {
        if (ps->col_len[h] <= 0) continue;
        const bool is_free = ps->lb[h] <= -kPreInf && ps->ub[h] >= kPreInf;
        const std::int32_t blk = ps->benders_part != nullptr ? ps->benders_part[h] : 0;
        for (std::int64_t p = ps->col_beg[h]; p < ps->col_beg[h] + ps->col_len[h]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (i < 0 || ps->row_len[i] <= 0) continue;
            if (ps->mat_val[p] > 0) ++w->pos_count[i];
            else ++w->neg_count[i];
            if (is_free) ++w->free_count[i];
            if (w->row_block != nullptr) {
                if (w->row_block[i] == -1) w->row_block[i] = blk;
                else if (w->row_block[i] != blk) w->row_block[i] = -2;
            }
        }
        units += 3 * static_cast<std::uint64_t>(ps->col_len[h]);
    }
    clk_charge(counter, units);
    *out = w;
    return 0;
}

void agg_row_activity(const std::int32_t* ind, const double* val, std::int64_t count, std::int32_t* pos,
                      std::int32_t* neg, double* max_sum, std::int32_t* max_inf, double* min_sum,
                      std::int32_t* min_inf, std::int32_t* free_cnt, const double* lb, const double* ub,
                      detclock* counter) {
    std::int32_t np = 0, nn = 0, xi = 0, ni = 0, nf = 0;
    double xs = 0.0, ns = 0.0;
    for (std::int64_t p = 0; p < count; ++p) {
        const std::int32_t j = ind[p];
        const double a = val[p];
        const double l = lb[j];
        const double u = ub[j];
        const bool u_fin = u < kPreInf;
        const bool l_fin = l > -kPreInf;
        if (a > 0) {
            ++np;
            if (u_fin) xs += (u > 0 ? a * kPreUp : a * kPreDown) * u;
            else ++xi;
            if (l_fin) ns += (l > 0 ? a * kPreDown : a * kPreUp) * l;
            else ++ni;
        } else {
            ++nn;
            if (l_fin) xs += (l > 0 ? a * kPreDown : a * kPreUp) * l;
            else ++xi;
            if (u_fin) ns += (u > 0 ? a * kPreUp : a * kPreDown) * u;
            else ++ni;
        }
        if (!l_fin && !u_fin) ++nf;
    }
    *pos = np;
    *neg = nn;
    *max_sum = xs;
    *max_inf = xi;
    *min_sum = ns;
    *min_inf = ni;
    *free_cnt = nf;
    clk_charge(counter, 4 * static_cast<std::uint64_t>(count));
}

void agg_refresh_row(presolve_state* ps, agg_work* w, std::int32_t i, detclock* counter) {
    const std::int64_t len = std::max(ps->row_len[i], 0);
    agg_row_activity(ps->rw_col_ind + ps->row_beg[i], ps->rw_val + ps->row_beg[i], len, &w->pos_count[i],
                     &w->neg_count[i], &ps->act_max[i], &ps->act_max_inf[i], &ps->act_min[i], &ps->act_min_inf[i],
                     &w->free_count[i], ps->lb, ps->ub, counter);
}

int agg_run_aggregator(zlmenv* env, zlmlp* lp, void* progress, std::int32_t mode) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) return 0;
    if (ps->benders_part != nullptr) mode = 0;
    if (ps->orig_rows == 0 || ps->orig_cols == 0) return 0;
    detclock* counter = pre_counter(env);
    agg_work* w = nullptr;
    int rc = agg_build_work(env, ps, &w);
    if (rc == 0) rc = agg_worker(env, lp, w, progress, mode);
    // Entries of substituted indicator columns moved to their kept columns:
    // the table's per-column indices are rebuilt (in their own arrays).
    if (rc == 0 && ps->ind_info != nullptr && ps->ind_info->count > 0) {
        ind_table* t = ps->ind_info;
        rc = ind_table_index_by_ind(env, t, ps->col_cap, t->ind_begin == nullptr || t->ind_list == nullptr);
        if (rc == 0)
            rc = ind_table_index_by_target(env, t, ps->col_cap, t->tgt_begin == nullptr || t->tgt_list == nullptr);
    }
    if (rc == 0 || w != nullptr) {
        // Whatever happened, the copies go back into the shape every other
        // pass expects; a failure of the try itself is still returned.
        mem_allocator* a = env_allocator(env);
        int eq_rc = 0;
        if (w != nullptr) {
            if (w->col_total < w->row_total) {
                eq_rc = blk_resize(a, &ps->row_ind, w->row_total);
                if (eq_rc == 0) eq_rc = blk_resize(a, &ps->mat_val, w->row_total);
                if (eq_rc == 0) w->col_total = w->row_total;
            } else if (w->row_total < w->col_total) {
                eq_rc = blk_resize(a, &ps->rw_col_ind, w->col_total);
                if (eq_rc == 0) eq_rc = blk_resize(a, &ps->rw_val, w->col_total);
                if (eq_rc == 0) w->row_total = w->col_total;
            }
            if (eq_rc == 0) ps->nz_cap = w->row_total;
        }
        if (eq_rc == 0) {
            for (std::int32_t i = 0; i < ps->orig_rows; ++i)
                ps->row_end[i] = ps->row_beg[i] + std::max(ps->row_len[i], 0);
            clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->orig_rows));
            if (w != nullptr) rebuild_copies(ps, counter);
        }
        if (rc == 0) rc = eq_rc;
    }
    agg_free_work(env, &w);
    return rc;
}

int agg_run_pass(zlmenv* env, zlmlp* lp, int mode) { return agg_run_aggregator(env, lp, nullptr, mode); }

}  // namespace zelmo
