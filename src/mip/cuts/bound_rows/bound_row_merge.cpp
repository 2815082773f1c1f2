// Merging a thread's store of bound-literal rows with the global store at
// the search's synchronisation points: afterwards both hold the same row
// sequence, and the thread's watch set is reset or trimmed to what still
// matches its store.
#include <algorithm>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Appends rows [first, last) of from to to, reserving once.
int append_rows(zlmenv* env, bound_row_store* to, const bound_row_store* from, std::int32_t first,
                std::int32_t last, detclock* ticks) {
    if (first >= last) return 0;
    const std::int64_t entries = from->row_end[last - 1] - from->row_begin[first];
    if (int rc = brow_store_reserve_rows(env, to, static_cast<std::int64_t>(to->nrows) + (last - first)); rc != 0)
        return rc;
    if (int rc = brow_store_reserve_entries(env, to, brow_store_entry_count(to) + entries); rc != 0) return rc;
    for (std::int32_t r = first; r < last; ++r) {
        const std::int64_t b = from->row_begin[r];
        const auto len = static_cast<std::int32_t>(from->row_end[r] - b);
        const double* values = from->values != nullptr ? from->values + b : nullptr;
        if (int rc = brow_store_add_row(env, to, len, from->columns + b, values, from->senses + b, nullptr); rc != 0)
            return rc;
    }
    brow_charge(ticks, 2 * static_cast<std::uint64_t>(last - first));
    return 0;
}

// Drops the rows from `from` on: scores lose their share.
void truncate_rows(bound_row_store* s, std::int32_t from, detclock* ticks) {
    std::uint64_t work = 0;
    for (std::int32_t r = from; r < s->nrows; ++r) {
        const std::int64_t b = s->row_begin[r], e = s->row_end[r];
        const double w = e > b ? 1.0 / static_cast<double>(e - b) : 0.0;
        for (std::int64_t p = b; p < e; ++p) s->score[brow_side(s->senses[p])][s->columns[p]] -= w;
        work += static_cast<std::uint64_t>(e - b) + 2;
    }
    s->nrows = std::min(s->nrows, from);
    brow_charge(ticks, work);
}

// dest := copy of src, as a replacement: the generation moves on.
int replace(zlmenv* env, bound_row_store* dest, const bound_row_store* src) {
    const std::int64_t generation = dest->generation;
    const std::int64_t own = dest->own_generation_at_merge;
    const std::int64_t merged = dest->merged_generation;
    if (int rc = brow_store_copy(env, dest, src, 0); rc != 0) return rc;
    dest->generation = generation + 1;
    dest->own_generation_at_merge = own;
    dest->merged_generation = merged;
    return 0;
}

}  // namespace

int brow_store_merge(zlmenv* env, bound_row_store* g, bound_row_store* l, bound_row_set* set, detclock* ticks) {
    if (set != nullptr) brow_set_drop_unsynced(l, set, ticks);
    const bool compacted = l->generation > l->own_generation_at_merge;
    int rc = 0;
    if (l->merged_generation == g->generation && g->nrows == l->merged_row_count) {
        // Case A: the global store is as the thread last saw it.
        if (compacted)
            rc = replace(env, g, l);
        else
            rc = append_rows(env, g, l, l->synced_rows, l->nrows, ticks);
    } else if (l->merged_generation < g->generation) {
        // Case B: the global store was compacted or replaced meanwhile.
        rc = append_rows(env, g, l, l->synced_rows, l->nrows, ticks);
        if (rc == 0) rc = replace(env, l, g);
        if (rc == 0 && set != nullptr && brow_set_matches(set, l) == 0) brow_set_reset(env, set, l, ticks);
    } else {
        // Case C: other threads added rows to the global store.
        if (compacted) {
            rc = append_rows(env, l, g, l->merged_row_count, g->nrows, ticks);
            if (rc == 0) rc = replace(env, g, l);
        } else {
            const std::int32_t own_first = l->synced_rows;
            rc = append_rows(env, g, l, own_first, l->nrows, ticks);
            if (rc == 0) {
                truncate_rows(l, own_first, ticks);
                rc = append_rows(env, l, g, l->merged_row_count, g->nrows, ticks);
            }
        }
    }
    if (rc != 0) return rc;
    l->merged_row_count = g->nrows;
    l->merged_generation = g->generation;
    l->synced_rows = l->nrows;
    l->own_generation_at_merge = l->generation;
    return 0;
}

}  // namespace zelmo
