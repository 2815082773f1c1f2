// One thread's watch set over a store of bound-literal rows: two watched
// literals per row, intrusive doubly linked lists of the rows watching a
// literal per watch kind, side and column, the queue of rows to
// re-examine, the bound snapshot and, for the learned store, the rows'
// activity; for the long-row store also the queue of store rows hit
// through the store's column index.
#include <algorithm>
#include <cstring>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Turns bound changes into a queue of rows worth re-examining, from a record of the two literals
// each row watches. A change walks the lists of the affected side and column and queues their rows
// for brow_propagate; a tightening also hits rows through the store's column index, and
// brow_set_next_store_row hands out those hit more than once. Watches are entry positions in the
// store, -1 for none and -2 for a deleted row, so a set fits only the store serial and generation
// it recorded. brow_set_extend takes in new rows, and brow_set_reset starts afresh when the set no
// longer matches.
constexpr std::int32_t kInitialSlots = 50;
// Up to this capacity doubling stays within int32: 2 * (2^30 - 2) = 2147483644, below 2147483647.
// Above it brow_set_fit_store grows to the exact need.
constexpr std::int64_t kSlotDoublingLimit = (std::int64_t{1} << 30) - 2;
// A bound that moved by no more than this since the snapshot counts as unchanged in
// brow_set_note_bounds.
constexpr double kBoundEps = 1e-10;
// Units for walking one watch list pair, per row read and queued from a
// list, and (on a relaxation) per row read and again per row queued:
// measured against the clock like the propagation's own units.
constexpr std::uint64_t kListUnits = 6, kPushUnits = 9, kLinkUnits = 6;

// Also serves brow_set_create_sized when it fails halfway, so it must cope with a set whose later
// arrays were never allocated.
void free_arrays(zlmenv* env, bound_row_set* s) {
    mem_free_env(env, &s->snap_lb);
    mem_free_env(env, &s->snap_ub);
    for (int w = 0; w < 2; ++w) {
        mem_free_env(env, &s->watch[w]);
        mem_free_env(env, &s->next[w]);
        mem_free_env(env, &s->prev[w]);
        for (int side = 0; side < 2; ++side) mem_free_env(env, &s->head[w][side]);
    }
    mem_free_env(env, &s->row_ring);
    mem_free_env(env, &s->row_marks);
    mem_free_env(env, &s->activity);
    mem_free_env(env, &s->firm);
    mem_free_env(env, &s->store_ring);
    mem_free_env(env, &s->store_marks);
    mem_free_env(env, &s->proof_block);
}

// The mark keeps a row from being queued twice. brow_propagate_row also sets it while it imposes a
// literal, so the row does not queue itself through its own notification.
void push_row(bound_row_set* s, std::int32_t r) {
    if (s->rows.mark[r] == 0) probe_queue_push(&s->rows, r);
}

// Pushes every row of both watch lists of (side, column).
void push_lists(bound_row_set* s, int side, std::int32_t j, detclock* ticks) {
    std::uint64_t work = kListUnits;
    for (int w = 0; w < 2; ++w)
        for (std::int32_t r = s->head[w][side][j]; r >= 0; r = s->next[w][r]) {
            push_row(s, r);
            work += kPushUnits;
        }
    brow_charge(ticks, work);
}

// On a relaxation of (side, column j): the rows of both watch lists that
// are not firm. A firm row watches two literals that can hold; the
// relaxation leaves them so, and the row has nothing to force.
void push_relaxed(bound_row_set* s, int side, std::int32_t j, detclock* ticks) {
    // With three rows in the lists, one of them firm, the charge is 6 + 3 * 6 + 2 * 6 = 36 units.
    std::uint64_t work = kListUnits;
    for (int w = 0; w < 2; ++w)
        for (std::int32_t r = s->head[w][side][j]; r >= 0; r = s->next[w][r]) {
            work += kLinkUnits;
            if (s->firm[r] != 0) continue;
            push_row(s, r);
            work += kLinkUnits;
        }
    brow_charge(ticks, work);
}

// The store rows holding a side literal on column j into the store-row queue.
void hit_store_rows(bound_row_set* s, const bound_row_store* store, int side, std::int32_t j, detclock* ticks) {
    if (store == nullptr || store->index_rows == nullptr || s->store_rows.mark == nullptr) return;
    const std::int64_t* begin = store->index_begin[side];
    if (begin == nullptr) return;
    std::uint64_t work = 2;
    for (std::int64_t p = begin[j]; p < begin[j + 1]; ++p) {
        const std::int32_t r = store->index_rows[p];
        // The index may list rows beyond the queue's size, and these have no mark slot to read.
        if (r >= s->store_rows.size) continue;
        if (s->store_rows.mark[r] == 0)
            probe_queue_push(&s->store_rows, r);
        else
            s->store_rows.mark[r] = 2;
        work += 3;
    }
    brow_charge(ticks, work);
}

}  // namespace

// Allocates without filling the snapshot, list heads or per-row arrays: the caller must set the
// snapshot and heads before use, as brow_set_create does with start values and brow_set_copy from
// its source. *out is written only on success.
int brow_set_create_sized(zlmenv* env, bound_row_set** out, std::int32_t ncols, std::int32_t slots,
                          int with_activity, int with_store_queue) {
    if (ncols < 0 || slots < 0) return ZLMERR_NO_MEMORY;
    // Zeroed memory matters: if a later allocation fails, the array pointers not yet reached are
    // null when free_arrays runs.
    auto* s = static_cast<bound_row_set*>(mem_env_calloc(env, 1, sizeof(bound_row_set)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->ncols = ncols;
    s->capacity = slots;
    bool ok = brow_resize(env, &s->snap_lb, ncols) && brow_resize(env, &s->snap_ub, ncols);
    for (int w = 0; ok && w < 2; ++w) {
        ok = brow_resize(env, &s->watch[w], slots) && brow_resize(env, &s->next[w], slots) && brow_resize(env, &s->prev[w], slots);
        for (int side = 0; ok && side < 2; ++side) ok = brow_resize(env, &s->head[w][side], ncols);
    }
    ok = ok && brow_resize(env, &s->row_ring, slots) && brow_resize(env, &s->row_marks, slots) &&
         brow_resize(env, &s->firm, slots);
    if (ok && with_activity != 0) ok = brow_resize(env, &s->activity, slots);
    if (ok && with_store_queue != 0) ok = brow_resize(env, &s->store_ring, slots) && brow_resize(env, &s->store_marks, slots);
    if (!ok) {
        free_arrays(env, s);
        mem_free_env(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    s->conflict_row = -1;
    // The deletion threshold in brow_propagate_row is 4 * mean_useful held between 100 and 1000,
    // so 500 starts it at the cap of 1000. It comes down only once the mean falls below 250.
    s->mean_useful = 500.0;
    probe_queue_init(&s->rows, slots, s->row_ring, s->row_marks, nullptr);
    if (with_store_queue != 0)
        probe_queue_init(&s->store_rows, slots, s->store_ring, s->store_marks, nullptr);
    else
        probe_queue_detach(&s->store_rows);
    *out = s;
    return 0;
}

int brow_set_create(zlmenv* env, bound_row_set** out, std::int32_t ncols, int with_activity, int with_store_queue) {
    bound_row_set* s = nullptr;
    if (int rc = brow_set_create_sized(env, &s, ncols, kInitialSlots, with_activity, with_store_queue); rc != 0)
        return rc;
    // With these start values, an ordinary finite bound counts as tightened at the first
    // comparison, unless brow_set_save_bounds has run before.
    std::fill(s->snap_lb, s->snap_lb + ncols, -1e75);
    std::fill(s->snap_ub, s->snap_ub + ncols, 1e75);
    for (int w = 0; w < 2; ++w)
        for (int side = 0; side < 2; ++side) std::fill(s->head[w][side], s->head[w][side] + ncols, -1);
    *out = s;
    return 0;
}

void cut_free_bound_row_set(zlmenv* env, bound_row_set** set) {
    if (set == nullptr || *set == nullptr) return;
    free_arrays(env, *set);
    mem_free_env(env, set);
}

// Detaching must go with the frees: other methods take a non-null store_rows.mark as the sign that
// the queue exists, and would otherwise use the released array.
void brow_set_drop_store_queue(zlmenv* env, bound_row_set* s) {
    if (s == nullptr) return;
    mem_free_env(env, &s->store_ring);
    mem_free_env(env, &s->store_marks);
    probe_queue_detach(&s->store_rows);
}

// Links are row numbers and watches are entry positions, not pointers, so the arrays can be copied
// as they are. The copy stays valid for the same store because generation and serial come along.
int brow_set_copy(zlmenv* env, bound_row_set** out, const bound_row_set* src) {
    bound_row_set* s = nullptr;
    const std::int32_t n = src->ncols, slots = src->capacity;
    if (int rc = brow_set_create_sized(env, &s, n, slots, src->activity != nullptr ? 1 : 0,
                                       src->store_rows.mark != nullptr ? 1 : 0);
        rc != 0)
        return rc;
    const auto un = static_cast<std::uint64_t>(n), us = static_cast<std::uint64_t>(slots);
    s->watched_rows = src->watched_rows;
    s->pending_deletions = src->pending_deletions;
    s->generation = src->generation;
    s->store_serial = src->store_serial;
    std::memcpy(s->snap_lb, src->snap_lb, un * sizeof(double));
    std::memcpy(s->snap_ub, src->snap_ub, un * sizeof(double));
    for (int w = 0; w < 2; ++w) {
        std::memcpy(s->watch[w], src->watch[w], us * sizeof(std::int64_t));
        std::memcpy(s->next[w], src->next[w], us * sizeof(std::int32_t));
        std::memcpy(s->prev[w], src->prev[w], us * sizeof(std::int32_t));
        for (int side = 0; side < 2; ++side) std::memcpy(s->head[w][side], src->head[w][side], un * sizeof(std::int32_t));
    }
    std::memcpy(s->row_ring, src->row_ring, us * sizeof(std::int32_t));
    std::memcpy(s->row_marks, src->row_marks, us * sizeof(std::int32_t));
    // A row the source still had queued may watch a false literal; the copy
    // starts with an empty queue, so it must not count such a row firm.
    for (std::int32_t r = 0; r < slots; ++r) s->firm[r] = src->row_marks[r] != 0 ? 0 : src->firm[r];
    if (src->activity != nullptr) std::memcpy(s->activity, src->activity, us * sizeof(double));
    if (src->store_rows.mark != nullptr) {
        std::memcpy(s->store_ring, src->store_ring, us * sizeof(std::int32_t));
        std::memcpy(s->store_marks, src->store_marks, us * sizeof(std::int32_t));
    }
    s->conflict_row = src->conflict_row;
    clk_charge_env(env, 4 * un + 8 * us);
    *out = s;
    return 0;
}

// Deleted rows still count until the set is rebuilt or trimmed; brow_propagate_row subtracts
// pending_deletions to get the live number.
std::int32_t brow_set_row_count(const bound_row_set* s) { return s->watched_rows; }

void brow_set_save_bounds(bound_row_set* s, const double* lb, const double* ub, detclock* ticks) {
    const auto n = static_cast<std::uint64_t>(s->ncols);
    std::memcpy(s->snap_lb, lb, n * sizeof(double));
    std::memcpy(s->snap_ub, ub, n * sizeof(double));
    brow_charge(ticks, n / 2 + 1);
}

// Lowering an upper bound can make lower-bound literals false, and the reverse, so the lists
// walked are those of the opposite side. If the upper bound of x drops to 0, rows watching x >= 1
// are queued.
void brow_set_queue_watchers(bound_row_set* s, std::int32_t j, char kind, detclock* ticks) {
    if (s->watched_rows == 0) return;
    push_lists(s, kind == 'U' ? 1 : 0, j, ticks);
}

// Here the side is the same as the bound's: when a lower bound falls, a literal x >= v that held
// may be open again, and a row that relied on it may now have to force its other literal.
void brow_set_note_relaxed(bound_row_set* s, std::int32_t j, char kind, detclock* ticks) {
    if (s->watched_rows == 0) return;
    push_relaxed(s, kind == 'L' ? 1 : 0, j, ticks);
}

// The two calls use opposite sides on purpose. A lower 'U' bound can falsify watched side 1
// literals, while the store rows hit are those with a side 0 literal, which the same change can
// make true.
void brow_set_note_tightened(bound_row_set* s, const bound_row_store* store, std::int32_t j, char kind,
                             detclock* ticks) {
    brow_set_queue_watchers(s, j, kind, ticks);
    hit_store_rows(s, store, kind == 'U' ? 0 : 1, j, ticks);
}

// Compares with the snapshot but does not renew it; until brow_set_save_bounds runs, a second call
// finds the same differences again. With a snapshot upper bound of 1 and a current one of 0, side
// 1 watchers are queued and side 0 store rows are hit.
void brow_set_note_bounds(zlmenv* env, bound_row_set* s, const bound_row_store* store, const double* lb,
                          const double* ub) {
    detclock* ticks = clk_current(env);
    // With no rows watched the comparison is skipped, store-row hits included. Rows taken in later
    // are queued by brow_set_extend anyway.
    if (s->watched_rows > 0) {
        for (std::int32_t j = 0; j < s->ncols; ++j) {
            if (lb[j] > s->snap_lb[j] + kBoundEps) {
                brow_set_queue_watchers(s, j, 'L', ticks);
                hit_store_rows(s, store, 1, j, ticks);
            } else if (lb[j] < s->snap_lb[j] - kBoundEps) {
                push_relaxed(s, 1, j, ticks);
            }
            if (ub[j] < s->snap_ub[j] - kBoundEps) {
                brow_set_queue_watchers(s, j, 'U', ticks);
                hit_store_rows(s, store, 0, j, ticks);
            } else if (ub[j] > s->snap_ub[j] + kBoundEps) {
                push_relaxed(s, 0, j, ticks);
            }
        }
        brow_charge(ticks, static_cast<std::uint64_t>(s->ncols));
    }
    // A row that proved infeasibility found no literal to watch and was left with both watches at
    // -1. No list leads to it, so only conflict_row can bring it back.
    if (s->conflict_row >= 0 && s->conflict_row < s->rows.size) push_row(s, s->conflict_row);
}

// Rows hit once are popped and discarded on the way to the next one hit repeatedly. Hits on rows
// 4, 7, 4 yield 4 and never 7; -1 means the queue is empty or absent.
std::int32_t brow_set_next_store_row(bound_row_set* s, detclock* ticks) {
    std::uint64_t work = 1;
    std::int32_t found = -1;
    while (s->store_rows.mark != nullptr && s->store_rows.queued > 0) {
        int twice = 0;
        const std::int32_t r = probe_queue_pop_flagged(&s->store_rows, &twice);
        ++work;
        if (twice != 0) {
            found = r;
            break;
        }
    }
    brow_charge(ticks, work);
    return found;
}

void brow_set_clear_queue(bound_row_set* s, detclock* ticks) { probe_queue_clear(&s->rows, ticks); }

void brow_set_clear_store_queue(bound_row_set* s, detclock* ticks) {
    if (s->store_rows.mark != nullptr) probe_queue_clear(&s->store_rows, ticks);
}

// Doubling keeps repeated growth cheap: from 50 slots, a need of 60 gives 100, while a need of 130
// gives 130.
int brow_set_fit_store(zlmenv* env, bound_row_set* s, const bound_row_store* store) {
    const std::int32_t need = store->nrows;
    if (s->capacity >= need) return 0;
    const std::int64_t cap = s->capacity;
    const auto next = static_cast<std::int32_t>(cap > kSlotDoublingLimit ? need : std::max<std::int64_t>(2 * cap, need));
    bool ok = true;
    for (int w = 0; ok && w < 2; ++w)
        ok = brow_resize(env, &s->watch[w], next) && brow_resize(env, &s->next[w], next) && brow_resize(env, &s->prev[w], next);
    ok = ok && brow_resize(env, &s->row_ring, next) && brow_resize(env, &s->row_marks, next) &&
         brow_resize(env, &s->firm, next);
    if (ok && s->activity != nullptr) ok = brow_resize(env, &s->activity, next);
    if (ok && s->store_rows.mark != nullptr)
        ok = brow_resize(env, &s->store_ring, next) && brow_resize(env, &s->store_marks, next);
    // Queues follow the arrays whatever was reached: a grown array was
    // moved, and only the common size is usable.
    if (!ok) {
        probe_queue_resize(&s->rows, s->rows.size, s->row_ring, s->row_marks, nullptr);
        if (s->store_rows.mark != nullptr)
            probe_queue_resize(&s->store_rows, s->store_rows.size, s->store_ring, s->store_marks, nullptr);
        // The capacity keeps its old value, so the next call tries to grow every array again.
        return ZLMERR_NO_MEMORY;
    }
    probe_queue_resize(&s->rows, next, s->row_ring, s->row_marks, clk_current(env));
    if (s->store_rows.mark != nullptr)
        probe_queue_resize(&s->store_rows, next, s->store_ring, s->store_marks, clk_current(env));
    s->capacity = next;
    return 0;
}

// Does not detect a store that was compacted or replaced, so callers with rows already watched
// must check brow_set_matches first, as brow_propagate and brow_purge do. On failure the new rows
// stay unwatched.
int brow_set_extend(zlmenv* env, bound_row_set* s, const bound_row_store* store) {
    // A set that watches nothing yet belongs to whichever store it extends to.
    if (s->watched_rows == 0) {
        s->generation = store->generation;
        s->store_serial = store->serial;
    }
    if (s->watched_rows >= store->nrows) return 0;
    if (int rc = brow_set_fit_store(env, s, store); rc != 0) return rc;
    for (std::int32_t r = s->watched_rows; r < store->nrows; ++r) {
        // With both watches at -1, the first visit by brow_propagate_row scans the row from its
        // start and picks its watches; queueing the row below ensures that visit happens.
        s->watch[0][r] = s->watch[1][r] = -1;
        s->next[0][r] = s->next[1][r] = s->prev[0][r] = s->prev[1][r] = -1;
        if (s->activity != nullptr) s->activity[r] = 0;
        s->firm[r] = 0;
        push_row(s, r);
    }
    // Must precede the update of watched_rows, which it reads: going from 10 to 25 rows charges 60
    // units.
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(store->nrows - s->watched_rows));
    s->watched_rows = store->nrows;
    return 0;
}

// Only the list heads are emptied. Old watches and links stay in the per-row arrays, unreachable,
// until brow_set_extend overwrites them as rows come in again; it also queues all those rows.
void brow_set_reset(zlmenv*, bound_row_set* s, const bound_row_store* store, detclock* ticks) {
    s->watched_rows = 0;
    s->pending_deletions = 0;
    s->conflict_row = -1;
    s->generation = store->generation;
    s->store_serial = store->serial;
    probe_queue_clear(&s->rows, ticks);
    for (int w = 0; w < 2; ++w)
        for (int side = 0; side < 2; ++side) std::fill(s->head[w][side], s->head[w][side] + s->ncols, -1);
    brow_charge(ticks, 2 * static_cast<std::uint64_t>(s->ncols));
}

// Finds the list through the store entry at the watched position, so it must run before the watch
// is overwritten and before the store moves or drops the row. The caller then sets watch[w][r]
// itself.
void brow_set_unlink(bound_row_set* s, const bound_row_store* store, std::int32_t r, int w) {
    const std::int64_t p = s->watch[w][r];
    if (p < 0) return;
    const int side = brow_side(store->senses[p]);
    const std::int32_t j = store->columns[p];
    const std::int32_t nx = s->next[w][r], pv = s->prev[w][r];
    if (s->head[w][side][j] == r) s->head[w][side][j] = nx;
    if (pv >= 0) s->next[w][pv] = nx;
    if (nx >= 0) s->prev[w][nx] = pv;
    s->next[w][r] = s->prev[w][r] = -1;
}

// Puts the row at the head of the list. Slot w must not be linked at that moment, or its old
// neighbours would keep pointing to it; the caller records p in watch[w][r], as rewatch does.
void brow_set_link(bound_row_set* s, const bound_row_store* store, std::int32_t r, int w, std::int64_t p) {
    const int side = brow_side(store->senses[p]);
    const std::int32_t j = store->columns[p];
    const std::int32_t old = s->head[w][side][j];
    if (old >= 0) s->prev[w][old] = r;
    s->head[w][side][j] = r;
    s->next[w][r] = old;
    s->prev[w][r] = -1;
}

void brow_set_delete_row(bound_row_set* s, const bound_row_store* store, std::int32_t r) {
    // A second call on the same row stops here, so pending_deletions counts it once.
    if (s->watch[0][r] == -2) return;
    brow_set_unlink(s, store, r, 0);
    brow_set_unlink(s, store, r, 1);
    s->watch[0][r] = s->watch[1][r] = -2;
    ++s->pending_deletions;
}

// brow_store_merge calls this first, while the thread's own rows are still in place, because the
// merge may put other rows at those numbers. With 40 synced and 55 watched, rows 40 to 54 leave
// their lists and a conflict row of 47 is forgotten. Dropped rows still queued do no harm:
// brow_propagate skips numbers not below watched_rows.
void brow_set_drop_unsynced(const bound_row_store* store, bound_row_set* s, detclock* ticks) {
    const std::int32_t synced = store->synced_rows;
    for (std::int32_t r = synced; r < s->watched_rows; ++r) {
        for (int w = 0; w < 2; ++w) {
            brow_set_unlink(s, store, r, w);
            if (s->watch[w][r] != -1) s->watch[w][r] = -1;
        }
    }
    if (s->watched_rows > synced) brow_charge(ticks, 3 * static_cast<std::uint64_t>(s->watched_rows - synced));
    s->watched_rows = std::min(synced, s->watched_rows);
    if (s->conflict_row >= s->watched_rows) s->conflict_row = -1;
}

}  // namespace zelmo
