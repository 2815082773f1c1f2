// The store of bound-literal rows: flat arrays of literals with begin and
// end positions per row behind a read-write lock, the per-side column
// scores that branching reads, and the column index of the long-row store.
#include "mip/cuts/bound_rows/bound_row_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "env/env.hpp"
#include "mip/debug_solution.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Starts at 1 because a watch set keeps store_serial 0 for "none yet"; a store with serial 0 could
// match a set that never watched one.
std::atomic<std::int64_t> next_serial{1};

constexpr std::int32_t kInitialRows = 50;
constexpr std::int64_t kInitialEntries = 500;
constexpr std::int64_t kEntryDoublingLimit = 1050000;
// Largest row capacity that is still doubled: 2 * (2^30 - 2) = 2^31 - 4 fits the 32-bit
// row_capacity.
constexpr std::int64_t kRowDoublingLimit = (std::int64_t{1} << 30) - 2;

void timed_lock(zlmenv* env, pthread_rwlock_t* lock, bool write) {
    // The try call takes a free lock without reading the clock, so only contended acquisitions are
    // timed.
    if ((write ? pthread_rwlock_trywrlock(lock) : pthread_rwlock_tryrdlock(lock)) == 0) return;
    const double t0 = clk_wall_seconds();
    if (write)
        pthread_rwlock_wrlock(lock);
    else
        pthread_rwlock_rdlock(lock);
    if (env != nullptr) env->lock_wait_seconds += clk_wall_seconds() - t0;
}

// Also runs on a half-built store: the struct is zero-filled at creation, so an array not reached
// yet is a null pointer here.
void free_arrays(zlmenv* env, bound_row_store* s) {
    mem_free_env(env, &s->row_begin);
    mem_free_env(env, &s->row_end);
    mem_free_env(env, &s->columns);
    mem_free_env(env, &s->values);
    mem_free_env(env, &s->senses);
    mem_free_env(env, &s->score[0]);
    mem_free_env(env, &s->score[1]);
    mem_free_env(env, &s->index_begin[0]);
    mem_free_env(env, &s->index_begin[1]);
    mem_free_env(env, &s->index_rows);
    mem_free_env(env, &s->lin_begin);
    mem_free_env(env, &s->lin_rhs);
    mem_free_env(env, &s->lin_cols);
    mem_free_env(env, &s->lin_coefs);
    mem_free_env(env, &s->lin_errors);
    mem_free_env(env, &s->lin_head);
    mem_free_env(env, &s->lin_csc_begin);
    mem_free_env(env, &s->lin_csc);
    mem_free_env(env, &s->lin_links);
    mem_free_env(env, &s->lin_state);
    mem_free_env(env, &s->lin_queue);
    mem_free_env(env, &s->lin_lb);
    mem_free_env(env, &s->lin_ub);
    mem_free_env(env, &s->lin_node_lb);
    mem_free_env(env, &s->lin_node_ub);
}

// Entry capacity growth: doubling up to the limit, then exactly what is needed.
std::int64_t grown_entries(std::int64_t capacity, std::int64_t needed) {
    // From 500 entries, a need of 501 gives 1000; from 600000 the doubling is cut to 1050000; from
    // 1050000 on, the capacity becomes just the need. The result is never below the need.
    return std::max(needed, std::min(2 * capacity, kEntryDoublingLimit));
}

}  // namespace

bool brow_resize_bytes(zlmenv* env, void** array, std::uint64_t bytes) {
    void* p = *array == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, *array, bytes);
    if (p == nullptr) return false;
    *array = p;
    return true;
}

void brow_charge(detclock* ticks, std::uint64_t units) {
    if (ticks != nullptr) clk_charge(ticks, units);
}

int brow_store_create_sized(zlmenv* env, bound_row_store** out, std::int32_t ncols, std::int32_t row_capacity,
                            std::int64_t entry_capacity) {
    if (ncols < 0 || row_capacity < 0 || entry_capacity < 0) return ZLMERR_NO_MEMORY;
    // Zero-filling is relied on: counts start at 0, the store starts unfrozen, and the optional
    // arrays (values, index, linear rows) start absent.
    auto* s = static_cast<bound_row_store*>(mem_env_calloc(env, 1, sizeof(bound_row_store)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = pthread_rwlock_init(&s->lock, nullptr); rc != 0) {
        mem_free_env(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    // Set only once the lock exists, so that brow_store_free destroys no lock that was never
    // initialised.
    s->lock_ready = 1;
    // Relaxed order is enough, since the number only has to be unique and publishes no other data.
    s->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    s->ncols = ncols;
    s->row_capacity = row_capacity;
    s->entry_capacity = entry_capacity;
    bool ok = brow_resize(env, &s->row_begin, row_capacity) && brow_resize(env, &s->row_end, row_capacity) &&
              brow_resize(env, &s->columns, entry_capacity) && brow_resize(env, &s->senses, entry_capacity);
    for (int side = 0; ok && side < 2; ++side) {
        // The scores must start at zero because adding a row accumulates into them. At least one
        // element is requested, so with no columns a null result still means failure.
        s->score[side] = static_cast<double*>(mem_env_calloc(env, ncols > 0 ? ncols : 1, sizeof(double)));
        ok = s->score[side] != nullptr;
    }
    if (!ok) {
        brow_store_free(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    *out = s;
    return 0;
}

int brow_store_create(zlmenv* env, bound_row_store** out, std::int32_t ncols) {
    return brow_store_create_sized(env, out, ncols, kInitialRows, kInitialEntries);
}

// Accepts a null pointer or an empty handle. The lock is destroyed with the store, so no thread
// may hold it or wait for it.
void brow_store_free(zlmenv* env, bound_row_store** store) {
    if (store == nullptr || *store == nullptr) return;
    bound_row_store* s = *store;
    free_arrays(env, s);
    if (s->lock_ready) pthread_rwlock_destroy(&s->lock);
    mem_free_env(env, store);
}

int brow_store_reserve_rows(zlmenv* env, bound_row_store* s, std::int64_t rows) {
    if (rows <= s->row_capacity) return 0;
    if (rows > INT32_MAX) return ZLMERR_NO_MEMORY;
    const std::int64_t cap = s->row_capacity;
    // Capacity 50 with 51 rows wanted gives 100; with 130 wanted, doubling falls short and the
    // result is 130. Capacity 0 also takes this second route.
    const std::int64_t next = (cap > kRowDoublingLimit || 2 * cap < rows) ? rows : 2 * cap;
    // The capacity is raised only after both arrays have grown. If the second one fails, the first
    // is merely longer than recorded and the next call starts again from the old capacity.
    if (!brow_resize(env, &s->row_begin, next) || !brow_resize(env, &s->row_end, next)) return ZLMERR_NO_MEMORY;
    s->row_capacity = static_cast<std::int32_t>(next);
    return 0;
}

int brow_store_reserve_entries(zlmenv* env, bound_row_store* s, std::int64_t entries) {
    if (entries <= s->entry_capacity) return 0;
    const std::int64_t next = grown_entries(s->entry_capacity, entries);
    if (!brow_resize(env, &s->columns, next) || !brow_resize(env, &s->senses, next)) return ZLMERR_NO_MEMORY;
    // The values array, once present, must keep the capacity of columns and senses, as all three
    // are indexed by the same entry position.
    if (s->values != nullptr && !brow_resize(env, &s->values, next)) return ZLMERR_NO_MEMORY;
    s->entry_capacity = next;
    return 0;
}

std::int32_t brow_store_row_count(const bound_row_store* s) { return s->nrows; }

std::int64_t brow_store_entry_count(const bound_row_store* s) {
    // Rows lie back to back from position 0, so the end of the last row is the number of entries.
    // Appending and compacting both keep this packing.
    return s->nrows > 0 ? s->row_end[s->nrows - 1] : 0;
}

// Takes no lock and checks no range: j must lie in [0, ncols).
void brow_store_scores(const bound_row_store* s, std::int32_t j, double* side0, double* side1) {
    *side0 = s->score[0][j];
    *side1 = s->score[1][j];
}

// Set the flag while no reader holds the lock. Unlocking tests it again, so a reader that locked
// before the freeze would skip its unlock and leave the lock held. Afterwards the write lock no
// longer keeps readers out, so changes to the rows belong before this call.
void brow_store_freeze(bound_row_store* s) { s->frozen = 1; }

void brow_store_read_lock(zlmenv* env, bound_row_store* s) {
    if (s->frozen == 0) timed_lock(env, &s->lock, false);
}
void brow_store_read_unlock(bound_row_store* s) {
    if (s->frozen == 0) pthread_rwlock_unlock(&s->lock);
}
void brow_store_write_lock(zlmenv* env, bound_row_store* s) { timed_lock(env, &s->lock, true); }
void brow_store_write_unlock(bound_row_store* s) { pthread_rwlock_unlock(&s->lock); }

namespace {

// The add without the lock; the callers of the merge hold it already.
int add_row_unlocked(zlmenv* env, bound_row_store* s, std::int32_t length, const std::int32_t* cols,
                     const double* values, const char* senses) {
    // Read before anything grows; nothing at or beyond this position belongs to a row until nrows
    // advances, so a failure below leaves the rows as they were.
    const std::int64_t end = brow_store_entry_count(s);
    if (int rc = brow_store_reserve_rows(env, s, static_cast<std::int64_t>(s->nrows) + 1); rc != 0) return rc;
    if (int rc = brow_store_reserve_entries(env, s, end + length); rc != 0) return rc;
    // The values array is made at the first row with an 'L' or 'G' literal; until then a value
    // follows from its sense.
    if (s->values == nullptr && values != nullptr) {
        bool general = false;
        for (std::int32_t k = 0; k < length && !general; ++k) general = senses[k] != '0' && senses[k] != '1';
        if (general) {
            auto* v = static_cast<double*>(
                mem_env_alloc(env, static_cast<std::uint64_t>(std::max<std::int64_t>(s->entry_capacity, 1)) *
                                       sizeof(double)));
            if (v == nullptr) return ZLMERR_NO_MEMORY;
            // Earlier entries get their implied values, because brow_store_value reads the array
            // for every entry as soon as it exists.
            for (std::int64_t p = 0; p < end; ++p) v[p] = s->senses[p] == '0' ? 0.0 : 1.0;
            s->values = v;
        }
    }
    std::memcpy(s->columns + end, cols, sizeof(std::int32_t) * static_cast<std::uint64_t>(length));
    std::memcpy(s->senses + end, senses, static_cast<std::uint64_t>(length));
    // Once the array exists, rows of '0' and '1' literals must fill it too, even when the caller
    // passes no values.
    if (s->values != nullptr) {
        for (std::int32_t k = 0; k < length; ++k)
            s->values[end + k] = values != nullptr ? values[k] : (senses[k] == '0' ? 0.0 : 1.0);
    }
    s->row_begin[s->nrows] = end;
    s->row_end[s->nrows] = end + length;
    ++s->nrows;
    // Short rows weigh more: a row of 4 literals adds 0.25 to the score of each literal's column
    // and side, a row of 2 adds 0.5. An empty row adds nothing and avoids the division by zero.
    const double w = length > 0 ? 1.0 / length : 0.0;
    for (std::int32_t k = 0; k < length; ++k) s->score[brow_side(senses[k])][cols[k]] += w;
    return 0;
}

}  // namespace

int brow_store_add_row(zlmenv* env, bound_row_store* s, std::int32_t length, const std::int32_t* cols,
                       const double* values, const char* senses, std::int64_t* total) {
    dbgsol_check_clause(env, length, cols, values, senses);
    brow_store_write_lock(env, s);
    const int rc = add_row_unlocked(env, s, length, cols, values, senses);
    // Read while the lock is still held, so the count includes no row another thread appends
    // afterwards.
    if (total != nullptr) *total = brow_store_entry_count(s);
    brow_store_write_unlock(s);
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(length, 0)) * 3 + 4);
    return rc;
}

// A counting sort of all entries by side and then column. The index describes the rows present
// now; adding a row later does not update it.
int brow_store_build_column_index(zlmenv* env, bound_row_store* s) {
    brow_store_write_lock(env, s);
    const std::int32_t n = s->ncols;
    auto* begin0 = static_cast<std::int64_t*>(mem_env_calloc(env, n + 1, sizeof(std::int64_t)));
    auto* begin1 = static_cast<std::int64_t*>(mem_env_calloc(env, n + 1, sizeof(std::int64_t)));
    // One cursor per side and column; the extra element keeps the request above zero when there
    // are no columns.
    std::int64_t* fill = mem_env_alloc_array<std::int64_t>(env, 2 * static_cast<std::int64_t>(n) + 1);
    const std::int64_t total = brow_store_entry_count(s);
    std::int32_t* rows = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(total, 1));
    if (begin0 == nullptr || begin1 == nullptr || fill == nullptr || rows == nullptr) {
        mem_free_env(env, &begin0);
        mem_free_env(env, &begin1);
        mem_free_env(env, &fill);
        mem_free_env(env, &rows);
        brow_store_write_unlock(s);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t* begin[2] = {begin0, begin1};
    // Counts are stored one slot ahead, column j's at j + 1, which leaves slot j free for its
    // start in the next pass.
    for (std::int64_t p = 0; p < total; ++p) ++begin[brow_side(s->senses[p])][s->columns[p] + 1];
    std::int64_t run = 0;
    for (int side = 0; side < 2; ++side) {
        for (std::int32_t j = 0; j < n; ++j) {
            // The count must be read before the next round overwrites its slot with a start. With
            // two columns, side 0 counts 2 and 1 give starts 0, 2, 3; side 1 counts 0 and 2 then
            // continue from 3 and give 3, 3, 5.
            const std::int64_t c = begin[side][j + 1];
            begin[side][j] = run;
            run += c;
        }
        begin[side][n] = run;
    }
    for (int side = 0; side < 2; ++side)
        for (std::int32_t j = 0; j < n; ++j) fill[side * n + j] = begin[side][j];
    // Rows are visited in ascending order, so each column's list comes out sorted by row. The
    // cursors advance in fill, leaving the begin arrays intact.
    for (std::int32_t r = 0; r < s->nrows; ++r)
        for (std::int64_t p = s->row_begin[r]; p < s->row_end[r]; ++p)
            rows[fill[brow_side(s->senses[p]) * n + s->columns[p]]++] = r;
    mem_free_env(env, &fill);
    // The old index goes only now that the new one is complete; a failed allocation above leaves
    // it in place.
    mem_free_env(env, &s->index_begin[0]);
    mem_free_env(env, &s->index_begin[1]);
    mem_free_env(env, &s->index_rows);
    if (begin0[n] == 0) mem_free_env(env, &begin0);
    // Side 1 continues side 0's positions, so its last entry is the total of both sides. It is
    // zero only when the store has no literal, whereas begin0[n] counts side 0 alone.
    if (begin1[n] == 0) mem_free_env(env, &begin1);
    s->index_begin[0] = begin0;
    s->index_begin[1] = begin1;
    s->index_rows = rows;
    brow_store_write_unlock(s);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(total) + 4 * static_cast<std::uint64_t>(n));
    return 0;
}

// Takes no lock itself; brow_store_clone calls it under the source's read lock.
int brow_store_copy(zlmenv* env, bound_row_store* d, const bound_row_store* src, int copy_generations) {
    const std::int64_t total = brow_store_entry_count(src);
    if (int rc = brow_store_reserve_rows(env, d, src->nrows); rc != 0) return rc;
    if (int rc = brow_store_reserve_entries(env, d, total); rc != 0) return rc;
    if (src->values != nullptr && d->values == nullptr) {
        d->values = mem_env_alloc_array<double>(env, std::max<std::int64_t>(d->entry_capacity, 1));
        if (d->values == nullptr) return ZLMERR_NO_MEMORY;
    }
    const std::int32_t n = src->ncols;
    if (d->ncols != n) {
        for (int side = 0; side < 2; ++side)
            if (!brow_resize(env, &d->score[side], n)) return ZLMERR_NO_MEMORY;
    }
    const bool indexed = src->index_rows != nullptr;
    // The last begin of side 1 is the length of index_rows over both sides, so side 0 needs no
    // separate look.
    const std::int64_t index_total =
        indexed ? (src->index_begin[1] != nullptr ? src->index_begin[1][n] : 0) : 0;
    if (indexed) {
        for (int side = 0; side < 2; ++side)
            if (src->index_begin[side] != nullptr && !brow_resize(env, &d->index_begin[side], n + 1)) return ZLMERR_NO_MEMORY;
        if (!brow_resize(env, &d->index_rows, std::max<std::int64_t>(index_total, 1))) return ZLMERR_NO_MEMORY;
    }
    d->frozen = src->frozen;
    d->ncols = n;
    d->nrows = src->nrows;
    d->synced_rows = src->synced_rows;
    d->removed_rows = src->removed_rows;
    d->merged_row_count = src->merged_row_count;
    // When generations are not copied, a set built over dest's old rows still passes
    // brow_set_matches until the caller changes the generation. The serial is never copied, so the
    // source's sets do not match dest.
    if (copy_generations != 0) {
        d->generation = src->generation;
        d->own_generation_at_merge = src->own_generation_at_merge;
        d->merged_generation = src->merged_generation;
    }
    const auto rows = static_cast<std::uint64_t>(src->nrows);
    if (rows > 0) {
        std::memcpy(d->row_begin, src->row_begin, rows * sizeof(std::int64_t));
        std::memcpy(d->row_end, src->row_end, rows * sizeof(std::int64_t));
    }
    if (total > 0) {
        std::memcpy(d->columns, src->columns, static_cast<std::uint64_t>(total) * sizeof(std::int32_t));
        std::memcpy(d->senses, src->senses, static_cast<std::uint64_t>(total));
        // A source without values may meet a dest that has the array from earlier rows. It must
        // then be filled with the implied 0 and 1, or the old values would be read for the new
        // rows.
        if (src->values != nullptr)
            std::memcpy(d->values, src->values, static_cast<std::uint64_t>(total) * sizeof(double));
        else if (d->values != nullptr)
            for (std::int64_t p = 0; p < total; ++p) d->values[p] = src->senses[p] == '0' ? 0.0 : 1.0;
    }
    for (int side = 0; side < 2; ++side)
        if (n > 0) std::memcpy(d->score[side], src->score[side], static_cast<std::uint64_t>(n) * sizeof(double));
    if (indexed) {
        for (int side = 0; side < 2; ++side)
            if (src->index_begin[side] != nullptr)
                std::memcpy(d->index_begin[side], src->index_begin[side],
                            static_cast<std::uint64_t>(n + 1) * sizeof(std::int64_t));
            else
                mem_free_env(env, &d->index_begin[side]);
        if (index_total > 0)
            std::memcpy(d->index_rows, src->index_rows, static_cast<std::uint64_t>(index_total) * sizeof(std::int32_t));
    }
    clk_charge_env(env, static_cast<std::uint64_t>(total) + 2 * rows + 2 * static_cast<std::uint64_t>(n));
    return 0;
}

int brow_store_clone(zlmenv* env, bound_row_store** out, bound_row_store* src) {
    brow_store_read_lock(env, src);
    bound_row_store* c = nullptr;
    // Sized exactly to the source, so the first row added to the clone already makes it grow: 40
    // rows become a capacity of 80.
    int rc = brow_store_create_sized(env, &c, src->ncols, src->nrows, brow_store_entry_count(src));
    if (rc == 0) {
        *out = c;
        rc = brow_store_copy(env, c, src, 1);
        if (rc == 0) {
            // The clone is recorded as if just merged with the source: all its rows count as
            // synced, and the row count and both generations are those of this moment.
            c->merged_row_count = src->nrows;
            c->merged_generation = src->generation;
            c->synced_rows = c->nrows;
            c->own_generation_at_merge = c->generation;
        }
    }
    brow_store_read_unlock(src);
    return rc;
}

void brow_store_compact(bound_row_store* s, bound_row_set* set, detclock* ticks) {
    std::int32_t kept = 0;
    std::int64_t pos = 0;
    const std::int32_t old_synced = s->synced_rows;
    std::uint64_t work = 0;
    for (std::int32_t r = 0; r < s->nrows; ++r) {
        // The synced boundary moves down by the deleted rows before it. With 5 rows, 3 synced and
        // row 1 deleted, kept is 2 when r reaches 3, so synced_rows becomes 2. This stands before
        // the deletion test because the boundary row may itself be deleted.
        if (r == old_synced) s->synced_rows = kept;
        // Read before the slot for kept is written: kept never exceeds r, but the two can be
        // equal.
        const std::int64_t b = s->row_begin[r], e = s->row_end[r];
        // Rows from watched_rows on have no watches yet and so cannot be marked deleted; they are
        // kept.
        if (r < set->watched_rows && set->watch[0][r] == -2) continue;
        // Until the first gap, rows are already in place and nothing is copied. After it, a row
        // may overlap its new position, hence memmove.
        if (pos != b) {
            std::memmove(s->columns + pos, s->columns + b, static_cast<std::uint64_t>(e - b) * sizeof(std::int32_t));
            std::memmove(s->senses + pos, s->senses + b, static_cast<std::uint64_t>(e - b));
            if (s->values != nullptr)
                std::memmove(s->values + pos, s->values + b, static_cast<std::uint64_t>(e - b) * sizeof(double));
            work += static_cast<std::uint64_t>(e - b);
        }
        s->row_begin[kept] = pos;
        s->row_end[kept] = pos + (e - b);
        pos += e - b;
        ++kept;
        work += 2;
    }
    // The loop never reaches r == nrows, so a boundary at the very end, with every row synced, is
    // set here.
    if (old_synced >= s->nrows) s->synced_rows = kept;
    s->removed_rows = s->nrows - kept;
    s->nrows = kept;
    // Other threads' sets hold entry positions from before the moves; the new generation stops
    // them from matching this store.
    ++s->generation;
    // Comes after the new row count and generation are in place, since the set is rebuilt against
    // the store as it now stands.
    brow_set_reset(nullptr, set, s, ticks);
    brow_charge(ticks, work);
}

void brow_store_clear(bound_row_store* s, bound_row_set* set) {
    s->nrows = 0;
    s->generation = 0;
    if (set != nullptr) set->generation = 0;
}

}  // namespace zelmo
