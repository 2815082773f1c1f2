// Pending quadratic entries merged into Q when the change cache is
// flushed. Columns lie in column order, each an independent range with free
// slots possibly behind it. A handful of entries go in one at a time by
// shifting entries up to the nearest free slot; more go in one bucket pass
// that re-lays out only when some column lacks room. Every column that
// received an entry is left in ascending row order.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int64_t kFewEntries = 5;
constexpr int kParamQpNzReadLim = 4001;
// A single insertion that would move more entries than this lays the
// columns out again with room behind each, so that a long run of single
// changes does not shift the whole matrix every time.
constexpr std::int64_t kShiftLimit = 4096;

std::int64_t col_end(const q_matrix* q, std::int32_t j) { return q->beg[j] + q->cnt[j]; }
// The first slot that column j may not use: the next column's begin, or
// the capacity behind the last column.
std::int64_t col_limit(const q_matrix* q, std::int32_t j) { return j + 1 < q->ncols ? q->beg[j + 1] : q->nzspace; }

std::int64_t grown_capacity(const zlmenv* env, std::int64_t needed) {
    const std::int64_t g = param_long(env, kParamQuadGrowth);
    if (g >= 0) return needed > INT64_MAX - g ? INT64_MAX : needed + g;
    const double c = 1.2 * (static_cast<double>(needed) + 200.0);
    return c >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(c);
}

int grow_entries(zlmenv* env, q_matrix* q, std::int64_t capacity) {
    if (capacity <= q->nzspace) return 0;
    mem_allocator* a = env_allocator(env);
    if (capacity > (INT64_MAX >> 4) || blk_resize(a, &q->ind, capacity) != 0 || blk_resize(a, &q->val, capacity) != 0)
        return ZLMERR_NO_MEMORY;
    q->nzspace = capacity;
    return 0;
}

// Moves the columns so that column j begins at the running sum of
// cnt + room(j): first to the front in order, then, from the last column to
// the first, up to their new begins (never overlapping an unmoved column).
template <class Room>
void relayout(q_matrix* q, Room room, detclock* counter) {
    qp_compact_columns(q->beg, q->cnt, q->ind, q->val, q->ncols, counter);
    std::int64_t total = 0;
    for (std::int32_t j = 0; j < q->ncols; ++j) total += q->cnt[j] + room(j);
    std::int64_t at = total;
    std::uint64_t work = 0;
    for (std::int32_t j = q->ncols - 1; j >= 0; --j) {
        at -= q->cnt[j] + room(j);
        if (at != q->beg[j] && q->cnt[j] > 0) {
            std::memmove(q->ind + at, q->ind + q->beg[j], sizeof(std::int32_t) * static_cast<std::size_t>(q->cnt[j]));
            std::memmove(q->val + at, q->val + q->beg[j], sizeof(double) * static_cast<std::size_t>(q->cnt[j]));
        }
        q->beg[j] = at;
        work += 1 + static_cast<std::uint64_t>(q->cnt[j]);
    }
    clk_charge(counter, work);
}

void sort_column(q_matrix* q, std::int32_t j, detclock* counter) {
    if (q->cnt[j] > 1)
        sort_int_asc_long(q->cnt[j], q->ind + q->beg[j], reinterpret_cast<std::int64_t*>(q->val + q->beg[j]), counter);
}

// Removes the entry at position p of column j and keeps the lists.
void drop_entry(q_matrix* q, std::int32_t j, std::int64_t p, detclock* counter) {
    if (q->ind[p] != j) --q->offdiag;
    else q->diag[j] = 0.0;
    qp_col_remove_entry(q->beg, q->cnt, q->ind, q->val, j, p, counter);
    --q->nnz;
    if (q->cnt[j] == 0) qp_qcols_remove(q->col_list, q->col_pos, j, &q->nnz_cols, counter);
}

// One entry (row i of column j, stored value w) by local shifting.
int merge_one(zlmenv* env, q_matrix* q, std::int32_t i, std::int32_t j, double w, std::int64_t pending) {
    detclock* counter = clk_current(env);
    for (std::int64_t p = q->beg[j]; p < col_end(q, j); ++p)
        if (q->ind[p] == i) {
            clk_charge(counter, static_cast<std::uint64_t>(p - q->beg[j]) + 1);
            if (w == 0.0) {
                drop_entry(q, j, p, counter);
            } else {
                q->val[p] = w;
                if (i == j) q->diag[j] = w;
            }
            return 0;
        }
    clk_charge(counter, static_cast<std::uint64_t>(q->cnt[j]) + 1);
    if (w == 0.0) return 0;
    const std::int64_t m = q->nnz;
    if (m >= q->nzspace - (i == j ? 0 : 1))
        if (int rc = grow_entries(env, q, std::max(m, grown_capacity(env, m + 2 * pending))); rc != 0) return rc;
    if (col_end(q, j) >= col_limit(q, j)) {
        if (col_end(q, q->ncols - 1) >= q->nzspace) qp_compact_columns(q->beg, q->cnt, q->ind, q->val, q->ncols, counter);
        std::int32_t k = j;
        while (k < q->ncols && col_end(q, k) >= col_limit(q, k)) ++k;
        if (k == q->ncols || col_end(q, k) - col_end(q, j) > kShiftLimit) {
            // Room behind every column, an eighth of its entries at least
            // one slot, and the capacity for it.
            std::int64_t need = 0;
            for (std::int32_t c = 0; c < q->ncols; ++c) need += q->cnt[c] + q->cnt[c] / 8 + 1;
            if (int rc = grow_entries(env, q, std::max(need + 1, grown_capacity(env, need))); rc != 0) return rc;
            relayout(q, [q](std::int32_t c) { return static_cast<std::int64_t>(q->cnt[c] / 8 + 1); }, counter);
        } else {
            const std::int64_t from = col_end(q, j);
            const std::int64_t len = col_end(q, k) - from;
            std::memmove(q->ind + from + 1, q->ind + from, sizeof(std::int32_t) * static_cast<std::size_t>(len));
            std::memmove(q->val + from + 1, q->val + from, sizeof(double) * static_cast<std::size_t>(len));
            for (std::int32_t c = j + 1; c <= k; ++c) ++q->beg[c];
            clk_charge(counter, 2 * static_cast<std::uint64_t>(len) + static_cast<std::uint64_t>(k - j));
        }
    }
    const std::int64_t at = col_end(q, j);
    q->ind[at] = i;
    q->val[at] = w;
    if (++q->cnt[j] == 1) qp_qcols_insert(q->col_list, q->col_pos, j, &q->nnz_cols, counter);
    ++q->nnz;
    if (i == j) {
        q->diag[j] = w;
    } else {
        ++q->offdiag;
        q->diagonal = 0;
    }
    sort_column(q, j, counter);
    return 0;
}

// Scratch of the bulk merge, freed on every way out.
struct bulk_scratch {
    env_array<std::int64_t> start;  // bucket begins per column (n + 1)
    env_array<std::int64_t> order;  // pending entries bucketed by column
    env_array<std::int64_t> mark;   // per row: position of its entry, or -1
    env_array<std::int64_t> extra;  // per column: new entries to append
    bulk_scratch(zlmenv* env, std::int32_t n, std::int64_t count)
        : start(env, static_cast<std::int64_t>(n) + 1), order(env, count), mark(env, n), extra(env, n) {}
    bool ok() const { return start.p != nullptr && order.p != nullptr && mark.p != nullptr && extra.p != nullptr; }
};

int merge_bulk(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* rows, const std::int32_t* cols,
               const double* vals) {
    q_matrix* q = lp->q_obj->q;
    const lp_data* d = lp->data;
    const std::int32_t n = q->ncols;
    const double* s = lp_is_scaled(lp) ? d->colscale : nullptr;
    detclock* counter = clk_current(env);
    bulk_scratch b(env, n, count);
    if (!b.ok()) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    // Stable bucketing by column keeps list order within a column.
    for (std::int32_t j = 0; j <= n; ++j) b.start[j] = 0;
    for (std::int64_t k = 0; k < count; ++k) ++b.start[cols[k] + 1];
    for (std::int32_t j = 0; j < n; ++j) b.start[j + 1] += b.start[j];
    for (std::int32_t j = 0; j < n; ++j) {
        b.extra[j] = b.start[j];  // fill cursor for now
        b.mark[j] = -1;
    }
    for (std::int64_t k = 0; k < count; ++k) b.order[b.extra[cols[k]]++] = k;
    work += 3 * static_cast<std::uint64_t>(count) + 3 * static_cast<std::uint64_t>(n);
    // Per touched column: existing rows take their new value in place (a
    // zero leaves a hole closed below); for a row met twice in the list the
    // last entry wins; new rows are counted.
    bool short_of_room = false;
    std::int64_t added = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        b.extra[j] = 0;
        if (b.start[j] == b.start[j + 1]) continue;
        for (std::int64_t p = q->beg[j]; p < col_end(q, j); ++p) b.mark[q->ind[p]] = p;
        for (std::int64_t t = b.start[j]; t < b.start[j + 1]; ++t) {
            const std::int64_t k = b.order[t];
            const std::int32_t i = rows[k];
            const double w = s != nullptr ? vals[k] / (s[i] * s[j]) : vals[k];
            if (b.mark[i] >= 0) {
                q->val[b.mark[i]] = w;  // a zero leaves a hole, closed below
                b.order[t] = -1;
                continue;
            }
            if (b.mark[i] <= -2) {
                // An earlier pending entry for this new row gives way.
                b.order[-2 - b.mark[i]] = -1;
                --b.extra[j];
                b.mark[i] = -1;
            }
            if (w == 0.0) {
                b.order[t] = -1;
                continue;
            }
            b.mark[i] = -2 - t;
            ++b.extra[j];
        }
        // Close the holes that zero values left and reset the marks.
        std::int64_t w = q->beg[j];
        for (std::int64_t p = q->beg[j]; p < col_end(q, j); ++p) {
            b.mark[q->ind[p]] = -1;
            if (q->val[p] == 0.0) continue;
            q->ind[w] = q->ind[p];
            q->val[w++] = q->val[p];
        }
        q->nnz -= col_end(q, j) - w;
        q->cnt[j] = static_cast<std::int32_t>(w - q->beg[j]);
        for (std::int64_t t = b.start[j]; t < b.start[j + 1]; ++t)
            if (b.order[t] >= 0) b.mark[rows[b.order[t]]] = -1;
        if (col_end(q, j) + b.extra[j] > col_limit(q, j)) short_of_room = true;
        added += b.extra[j];
        work += 2 * static_cast<std::uint64_t>(q->cnt[j]) + 3 * static_cast<std::uint64_t>(b.start[j + 1] - b.start[j]);
    }
    if (short_of_room) {
        const std::int64_t needed = q->nnz + added;
        if (q->nzspace < needed)
            if (int rc = grow_entries(env, q, std::max(needed, grown_capacity(env, needed))); rc != 0) return rc;
        relayout(q, [&b](std::int32_t c) { return b.extra[c]; }, counter);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (b.extra[j] == 0) continue;
        for (std::int64_t t = b.start[j]; t < b.start[j + 1]; ++t) {
            const std::int64_t k = b.order[t];
            if (k < 0) continue;
            const std::int32_t i = rows[k];
            const double w = s != nullptr ? vals[k] / (s[i] * s[j]) : vals[k];
            const std::int64_t at = col_end(q, j);
            q->ind[at] = i;
            q->val[at] = w;
            ++q->cnt[j];
        }
        sort_column(q, j, counter);
    }
    clk_charge(counter, work + 2 * static_cast<std::uint64_t>(added));
    return qp_rebuild_derived(env, q, n, d->ncols_rng, q->colspace);
}

}  // namespace

void qp_compact_columns(std::int64_t* beg, std::int32_t* cnt, std::int32_t* ind, double* val, std::int32_t n,
                        detclock* counter) {
    std::int64_t at = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (beg[j] != at && cnt[j] > 0) {
            std::memmove(ind + at, ind + beg[j], sizeof(std::int32_t) * static_cast<std::size_t>(cnt[j]));
            std::memmove(val + at, val + beg[j], sizeof(double) * static_cast<std::size_t>(cnt[j]));
        }
        beg[j] = at;
        at += cnt[j];
        work += 1 + static_cast<std::uint64_t>(cnt[j]);
    }
    if (counter != nullptr) clk_charge(counter, work);
}

void qp_col_remove_entry(std::int64_t* beg, std::int32_t* cnt, std::int32_t* ind, double* val, std::int32_t column,
                         std::int64_t position, detclock* counter) {
    const std::int64_t end = beg[column] + cnt[column];
    for (std::int64_t p = position; p + 1 < end; ++p) {
        ind[p] = ind[p + 1];
        val[p] = val[p + 1];
    }
    --cnt[column];
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(end - position));
}

void qp_qcols_remove(std::int32_t* qcols, std::int32_t* qcolpos, std::int32_t column, std::int32_t* count,
                     detclock* counter) {
    const std::int32_t at = qcolpos[column];
    if (at < 0) return;
    for (std::int32_t t = at; t + 1 < *count; ++t) {
        qcols[t] = qcols[t + 1];
        qcolpos[qcols[t]] = t;
    }
    qcolpos[column] = -1;
    --*count;
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(*count - at) + 1);
}

void qp_qcols_insert(std::int32_t* qcols, std::int32_t* qcolpos, std::int32_t column, std::int32_t* count,
                     detclock* counter) {
    std::int32_t at = *count;
    while (at > 0 && qcols[at - 1] >= column) {
        qcols[at] = qcols[at - 1];
        qcolpos[qcols[at]] = at;
        --at;
    }
    qcols[at] = column;
    qcolpos[column] = at;
    ++*count;
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(*count - at));
}

int q_merge_entries(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (lp->q_obj == nullptr) {
        if (count <= 0) return 0;
        // A first entry makes the problem quadratic; internal callers are
        // not held to the copy limit, so the empty Q gets one slot at least.
        mem_allocator* a = env_allocator(env);
        const std::int32_t colspace = qp_colspace(lp);
        const std::int64_t cap = std::max<std::int64_t>(param_long(env, kParamQpNzReadLim), 1);
        auto* beg = blk_calloc<std::int64_t>(a, colspace);
        auto* cnt = blk_calloc<std::int32_t>(a, colspace);
        auto* ind = blk_alloc<std::int32_t>(a, cap);
        auto* val = blk_alloc<double>(a, cap);
        int rc = ZLMERR_NO_MEMORY;
        if (beg != nullptr && cnt != nullptr && ind != nullptr && val != nullptr)
            rc = qp_install(env, lp, &beg, &cnt, &ind, &val, cap, nullptr);
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        if (rc != 0) return rc;
    }
    // 1.
    chg_notify(env, lp, kChgQuadCoef);
    if (count <= 0) return 0;
    q_matrix* q = lp->q_obj->q;
    if (int rc = q_add_cols(lp, lp->data->ncols, clk_current(env)); rc != 0) return rc;
    if (count > kFewEntries) {
        const int rc = merge_bulk(env, lp, count, first, second, values);
        lp_set_type(lp);
        return rc;
    }
    // 2. and 3.: one at a time, in list order, so the last write wins.
    const double* s = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int32_t i = first[k];
        const std::int32_t j = second[k];
        const double w = s != nullptr ? values[k] / (s[i] * s[j]) : values[k];
        if (int rc = merge_one(env, q, i, j, w, count - k); rc != 0) return rc;
    }
    return 0;
}

int q_apply_pending(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Columns waiting in the change cache are not in the column count yet:
    // the merge would size the matrix without them and index past it. The
    // cache's own entries also precede these, so a later value still wins.
    if (const chg_cache* c = lp->data->cache; c != nullptr && !c->empty)
        if (int rc = chg_flush_cache(env, lp, 1); rc != 0) return rc;
    return q_merge_entries(env, lp, count, first, second, values);
}

}  // namespace zelmo
