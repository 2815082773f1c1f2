// Cut pool sets: the shared pool and shared list of one search, and per
// thread a new-cut pool, an imported pool and the list of imported shared
// positions. Sets made under a parent either share its pool and list or
// work privately (optionally with a snapshot of the parent's shared cuts).
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Starting sizes handed to cpool_create and cpool_list_create. cpool_set_fork raises the cut and
// list figures to the number of entries it copies when that is larger; the nonzero figure stays as
// it is.
constexpr int kSetPoolCuts = 50;
constexpr int kSetPoolNnz = 500;
constexpr int kSetListCapacity = 50;

// Empties the thread slots of the set and leaves its shared pool, shared list and snapshot alone.
// The loop trusts thread_count, so cpool_set_resize has to count a slot as soon as it may hold
// something. The count goes back to 0 so that a second call finds no slots to visit.
void free_threads(zlmenv* env, cut_pool_set* set) {
    for (int t = 0; t < set->thread_count; ++t) {
        if (set->new_pools != nullptr) cpool_free(env, &set->new_pools[t]);
        if (set->imported_pools != nullptr) cpool_free(env, &set->imported_pools[t]);
        if (set->thread_lists != nullptr) cpool_list_free(env, &set->thread_lists[t]);
    }
    mem_free_env(env, &set->new_pools);
    mem_free_env(env, &set->imported_pools);
    mem_free_env(env, &set->thread_lists);
    set->thread_count = 0;
}

// Frees the pointer array and the snapshot itself but no records, because the items are borrowed
// from the pool of another set.
void snapshot_free(zlmenv* env, cut_snapshot** snap) {
    if (*snap == nullptr) return;
    mem_free_env(env, &(*snap)->items);
    mem_free_env(env, snap);
}

// Makes room for want pointers, growing to twice the capacity or to want, whichever is larger:
// with capacity 50, want 60 gives 100 and want 130 gives 130. The count is not touched, and items
// and capacity change only after the allocation succeeded, so they agree with each other on
// failure too.
int snapshot_reserve(zlmenv* env, cut_snapshot* snap, int want) {
    if (want <= snap->capacity) return 0;
    const int twice = 2 * snap->capacity;
    const int cap = twice > want ? twice : want;
    const std::uint64_t bytes = static_cast<std::uint64_t>(cap) * sizeof(cut_record*);
    auto* items = static_cast<cut_record**>(snap->items != nullptr ? mem_env_realloc(env, snap->items, bytes)
                                                                   : mem_env_alloc(env, bytes));
    if (items == nullptr) return ZLMERR_NO_MEMORY;
    snap->items = items;
    snap->capacity = cap;
    return 0;
}

// The shared pool and list of a root set.
int make_shared(zlmenv* env, cut_pool_set* set) {
    // Picks where duplicates are looked for. An exact set gets an exact shared pool and thread
    // pools without detection; a set without detection keeps its shared pool that way only in
    // parallel mode; in the remaining cases the shared pool uses the scaled test.
    int shared_mode = kCutDupScaled;
    if (set->mode == kCutDupExact) {
        shared_mode = kCutDupExact;
        // cpool_set_resize reads set->mode when it creates the new-cut pools, so this change has
        // to come before the first resize.
        set->mode = kCutDupNone;
    } else if (set->mode == kCutDupNone && thr_parallel_mode(env) != 0) {
        shared_mode = kCutDupNone;
    }
    int status = cpool_create(env, kSetPoolCuts, kSetPoolNnz, shared_mode, 1, nullptr, &set->shared_pool);
    // The list is tied to the pool it indexes, so the pool must exist first. If the list fails,
    // the pool stays in the set and cpool_set_free releases it, since a root set has no parent.
    if (status == 0) status = cpool_list_create(env, kSetListCapacity, set->shared_pool, &set->shared_list);
    return status;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int cpool_set_create(zlmenv* env, int base_row, int mode, cut_pool_set** out) {
    // Without a parent the share and snapshot arguments have no effect, and the result is a root
    // set that owns its pool and list.
    return cpool_set_create_linked(env, base_row, mode, nullptr, 0, 0, out);
}

int cpool_set_create_linked(zlmenv* env, int base_row, int mode, cut_pool_set* parent, int share, int snapshot,
                            cut_pool_set** out) {
    *out = nullptr;
    // Zeroed memory matters here: the failure path below hands the set to cpool_set_free whatever
    // has been filled in so far.
    auto* set = static_cast<cut_pool_set*>(mem_env_calloc(env, 1, sizeof(cut_pool_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    set->base_row = base_row;
    set->mode = mode;
    // The parent pointer also decides ownership: cpool_set_free releases the shared pool and list
    // only when it is null. A linked set therefore must not be used after its parent is freed.
    set->parent = parent;
    int status = 0;
    if (parent == nullptr) {
        status = make_shared(env, set);
    } else if (share) {
        set->shared_list = parent->shared_list;
        set->shared_pool = parent->shared_pool;
    } else if (snapshot) {
        // Such a set leaves its own shared_pool and shared_list null, which is what
        // cpool_set_is_private tests. The snapshot is filled in list order, so its entry k is the
        // cut at position k of the parent's list, and its pointers hold only while the parent's
        // pool keeps those records.
        set->snapshot = static_cast<cut_snapshot*>(mem_env_calloc(env, 1, sizeof(cut_snapshot)));
        const cut_index_list* list = parent->shared_list;
        const int n = list != nullptr ? list->count : 0;
        // At least one slot is asked for because snapshot_reserve returns without allocating when
        // want is 0 and the capacity is 0 as well.
        status = set->snapshot == nullptr ? ZLMERR_NO_MEMORY : snapshot_reserve(env, set->snapshot, n > 1 ? n : 1);
        for (int k = 0; k < n && status == 0; ++k)
            set->snapshot->items[set->snapshot->count++] = parent->shared_pool->items[list->entries[k]];
    }
    if (status == 0) status = cpool_set_resize(env, set, 1);
    if (status != 0) {
        cpool_set_free(env, &set);
        return status;
    }
    *out = set;
    return 0;
}

int cpool_set_clone(zlmenv* env, cut_pool_set* src, int independent, int share, int snapshot, cut_pool_set** out) {
    *out = nullptr;
    cut_pool_set* set = nullptr;
    // An independent clone is created as a root set with a pool and list of its own. Otherwise src
    // becomes the parent, so src must outlive the clone, and share and snapshot choose how the
    // clone sees its cuts.
    int status = cpool_set_create_linked(env, src->base_row, src->mode, independent ? nullptr : src, share, snapshot,
                                         &set);
    if (status != 0) return status;
    set->mode = src->mode;
    if (independent && src->shared_pool != nullptr) {
        // Positions agree with src's because shared pools are never compacted.
        for (int p = 0; p < src->shared_pool->count && status == 0; ++p)
            status = cpool_insert_into(env, set->shared_pool, src->shared_pool->items[p], 1, nullptr, nullptr);
        // The entries are taken over unchanged, which is correct only as long as the loop above
        // put each record at the position it has in src.
        for (int k = 0; status == 0 && src->shared_list != nullptr && k < src->shared_list->count; ++k)
            status = cpool_list_append(env, set->shared_list, src->shared_list->entries[k]);
    }
    std::memcpy(set->counters, src->counters, sizeof set->counters);
    if (status != 0) {
        cpool_set_free(env, &set);
        return status;
    }
    *out = set;
    return 0;
}

int cpool_set_fork(zlmenv* env, const cut_pool_set* src, int seen, int threads, cut_pool_set** out) {
    *out = nullptr;
    // A private set has neither shared pool nor list and is refused here; a fork has to start from
    // a set that carries both.
    if (src == nullptr || src->shared_pool == nullptr || src->shared_list == nullptr) return ZLMERR_NULL_POINTER;
    const cut_index_list* list = src->shared_list;
    // The fork takes the first seen entries, held within the list: with 60 entries, -1 becomes 0
    // and 80 becomes 60.
    const int n = seen < 0 ? 0 : (seen < list->count ? seen : list->count);
    auto* set = static_cast<cut_pool_set*>(mem_env_calloc(env, 1, sizeof(cut_pool_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    set->base_row = src->base_row;
    set->mode = src->mode;
    int status = cpool_create(env, n > kSetPoolCuts ? n : kSetPoolCuts, kSetPoolNnz, src->shared_pool->dup_mode, 1,
                              nullptr, &set->shared_pool);
    if (status == 0) status = cpool_list_create(env, n > kSetListCapacity ? n : kSetListCapacity, set->shared_pool,
                                                &set->shared_list);
    // Every listed record goes in, duplicates of each other included: the
    // fork's list entry k must stand for the LP's k-th cut row.
    for (int k = 0; k < n && status == 0; ++k) {
        const int p = list->entries[k];
        const cut_record* r = p >= 0 && p < src->shared_pool->count ? src->shared_pool->items[p] : nullptr;
        int at = -1;
        // One missing or deleted record fails the whole fork. Skipping it would move the later
        // entries down by one and break the match between entry k and cut row k.
        if (r == nullptr || r->status < 0) status = ZLMERR_INDEX_RANGE;
        if (status == 0) status = cpool_insert(env, set->shared_pool, r, nullptr, &at);
        if (status == 0 && at < 0) status = ZLMERR_INDEX_RANGE;
        // The new list stores the position in the fork's pool, which can differ from p because
        // only listed records are copied over.
        if (status == 0) status = cpool_list_append(env, set->shared_list, at);
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n));
    std::memcpy(set->counters, src->counters, sizeof set->counters);
    // The fork's parent stays null from the zeroed allocation, so the fork owns its shared pool
    // and list and can be freed independently of src as a set.
    if (status == 0) status = cpool_set_resize(env, set, threads > 0 ? threads : 1);
    if (status != 0) {
        cpool_set_free(env, &set);
        return status;
    }
    *out = set;
    return 0;
}

// Rebuilds the thread slots from nothing: cuts in the old thread pools are lost, so they must be
// moved out beforehand. The shared pool, the shared list and the snapshot stay. A negative n just
// drops the slots.
int cpool_set_resize(zlmenv* env, cut_pool_set* set, int n) {
    free_threads(env, set);
    if (n < 0) return 0;
    // With n = 0 one empty slot is allocated, so the arrays are not null, while thread_count stays
    // 0 and cpool_thread_pool returns null for any thread.
    const std::uint64_t slots = static_cast<std::uint64_t>(n > 0 ? n : 1);
    set->new_pools = static_cast<cut_pool**>(mem_env_calloc(env, slots, sizeof(cut_pool*)));
    set->imported_pools = static_cast<cut_pool**>(mem_env_calloc(env, slots, sizeof(cut_pool*)));
    set->thread_lists = static_cast<cut_index_list**>(mem_env_calloc(env, slots, sizeof(cut_index_list*)));
    if (set->new_pools == nullptr || set->imported_pools == nullptr || set->thread_lists == nullptr) {
        free_threads(env, set);
        return ZLMERR_NO_MEMORY;
    }
    for (int t = 0; t < n; ++t) {
        int status = cpool_create(env, kSetPoolCuts, kSetPoolNnz, set->mode, 0, nullptr, &set->new_pools[t]);
        if (status == 0)
            status = cpool_create(env, kSetPoolCuts, kSetPoolNnz, kCutDupNone, 0, nullptr, &set->imported_pools[t]);
        if (status == 0) status = cpool_list_create_shared(env, kSetListCapacity, set, &set->thread_lists[t]);
        // Slots made so far stay usable; the count covers every slot that
        // holds anything so that freeing finds them.
        set->thread_count = t + 1;
        if (status != 0) return status;
    }
    return 0;
}

void cpool_set_free(zlmenv* env, cut_pool_set** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    cut_pool_set* set = *pp;
    free_threads(env, set);
    snapshot_free(env, &set->snapshot);
    if (set->parent == nullptr) {
        cpool_list_free(env, &set->shared_list);
        cpool_free(env, &set->shared_pool);
    }
    mem_free_env(env, pp);
}

// The list holds positions in the pool, so the two are emptied together, and seen, which counts
// list entries already taken into an LP, restarts at 0. On a set that shares its parent's pool
// this empties the parent's cuts too.
void cpool_set_clear_shared(zlmenv* env, cut_pool_set* set, int* seen) {
    if (set == nullptr) return;
    cpool_clear(env, set->shared_pool);
    cpool_list_clear(set->shared_list);
    if (seen != nullptr) *seen = 0;
}

void cpool_set_clear_thread(zlmenv* env, cut_pool_set* set, int thread) {
    cpool_clear(env, cpool_thread_pool(set, thread));
}

// ---------------------------------------------------------------- accessors

cut_pool* cpool_thread_pool(const cut_pool_set* set, int thread) {
    if (set == nullptr || thread < 0 || thread >= set->thread_count) return nullptr;
    return set->new_pools[thread];
}

cut_index_list* cpool_shared_list(const cut_pool_set* set) { return set == nullptr ? nullptr : set->shared_list; }

cut_index_list* cpool_parent_shared_list(const cut_pool_set* set) {
    return set == nullptr || set->parent == nullptr ? nullptr : set->parent->shared_list;
}

cut_snapshot* cpool_set_snapshot(const cut_pool_set* set) { return set == nullptr ? nullptr : set->snapshot; }

// Private means made under a parent without sharing. A null set counts as not private.
int cpool_set_is_private(const cut_pool_set* set) { return set != nullptr && set->shared_pool == nullptr ? 1 : 0; }

int cpool_set_shared_live_count(const cut_pool_set* set) {
    return set == nullptr ? 0 : cpool_live_count(set->shared_pool);
}

int* cpool_set_kind_counts(cut_pool_set* set) { return set == nullptr ? nullptr : set->counters; }

void cpool_set_count_kind(cut_pool_set* set, int kind, int n) {
    // The kind is narrowed to a signed char before the range test, so 255 turns into -1 and is
    // ignored. The amount n may be negative, as when purged rows are taken off the counts.
    const int k = static_cast<signed char>(kind);
    if (set != nullptr && k >= 0 && k < kCutKindCount) set->counters[k] += n;
}

// out must have room for kCutKindCount ints; it is filled with zeros when the thread has no pool.
void cpool_thread_kind_counts(const cut_pool_set* set, int thread, int* out) {
    const cut_pool* pool = cpool_thread_pool(set, thread);
    if (pool != nullptr) std::memcpy(out, pool->kind_counts, sizeof pool->kind_counts);
    else std::memset(out, 0, sizeof(int) * kCutKindCount);
}

int cpool_thread_kind_count(const cut_pool_set* set, int thread, int kind) {
    const cut_pool* pool = cpool_thread_pool(set, thread);
    return pool == nullptr || kind < 0 || kind >= kCutKindCount ? 0 : pool->kind_counts[kind];
}

long long cpool_set_kind_total(const cut_pool_set* set, int kind) {
    if (set == nullptr || kind < 0 || kind >= kCutKindCount) return 0;
    if (set->shared_pool != nullptr) return set->counters[kind];
    // A private set adds the cuts in its thread 0 pool to its parent's total, and so on upwards
    // until a set with a shared pool answers from its counters: a parent total of 12 and 3 own
    // cuts give 15.
    return cpool_set_kind_total(set->parent, kind) + cpool_thread_kind_count(set, 0, kind);
}

int cpool_snapshot_count(const cut_snapshot* snapshot) { return snapshot == nullptr ? 0 : snapshot->count; }

int cpool_snapshot_cut_at(const cut_snapshot* snapshot, int position, cut_record** out) {
    *out = nullptr;
    if (snapshot == nullptr || position < 0 || position >= snapshot->count) return ZLMERR_INDEX_RANGE;
    *out = snapshot->items[position];
    return 0;
}

namespace {

// Finds the set whose shared pool answers a status query. It climbs one level at most, from a
// private set to its direct parent.
const cut_pool_set* status_owner(const cut_pool_set* set) {
    return set != nullptr && set->shared_pool == nullptr ? set->parent : set;
}

// Reads a status under the pool's read lock. A null pool, a position out of range, an empty slot
// and a deleted cut all give 0, so a caller can't tell these from a stored status of 0.
int status_at(zlmenv* env, cut_pool* pool, int position) {
    if (pool == nullptr) return 0;
    cpool_lock_read(env, pool);
    int s = 0;
    if (position >= 0 && position < pool->count && pool->items[position] != nullptr &&
        pool->items[position]->status >= 0)
        s = pool->items[position]->status;
    cpool_unlock(pool);
    return s;
}

}  // namespace

int cpool_shared_cut_status(zlmenv* env, const cut_pool_set* set, int list_position) {
    const cut_pool_set* owner = status_owner(set);
    if (owner == nullptr || owner->shared_list == nullptr) return 0;
    const cut_index_list* list = owner->shared_list;
    // The list entry is read under the lock of the pool it points into. That lock is released
    // before status_at takes it again, so the two never nest, and status_at checks the position
    // afresh.
    cpool_lock_read(env, owner->shared_pool);
    const int position = list_position >= 0 && list_position < list->count ? list->entries[list_position] : -1;
    cpool_unlock(owner->shared_pool);
    return position < 0 ? 0 : status_at(env, owner->shared_pool, position);
}

int cpool_pool_cut_status(zlmenv* env, const cut_pool_set* set, int pool_position) {
    const cut_pool_set* owner = status_owner(set);
    return owner == nullptr ? 0 : status_at(env, owner->shared_pool, pool_position);
}

int cpool_find_lp_row(zlmenv* env, zlmlp* lp, wbuf_cache* work, int row, const cut_pool_set* set, int* position) {
    *position = -1;
    const cut_pool_set* owner = status_owner(set);
    cut_pool* pool = owner != nullptr ? owner->shared_pool : nullptr;
    // A pool without duplicate detection has no index to search. The answer is then "not found":
    // position -1 with status 0.
    if (pool == nullptr || pool->index == nullptr) return 0;
    const int n = lp_num_cols(env, lp);
    int* ind = wbuf_get_int(env, work, n > 0 ? n : 1);
    double* val = wbuf_get_dbl(env, work, n > 0 ? n : 1);
    int status = ind == nullptr || val == nullptr ? ZLMERR_NO_MEMORY : 0;
    cut_record r{};
    if (status == 0) {
        std::int64_t nzcnt = 0;
        std::int64_t beg = 0;
        std::int64_t surplus = 0;
        status = lp_get_rows(env, lp, &nzcnt, &beg, ind, val, n, &surplus, row, row);
        char sense = 'L';
        if (status == 0) status = lp_get_sense(env, lp, &sense, row, row);
        if (status == 0) status = lp_get_rhs(env, lp, &r.rhs, row, row);
        r.nnz = static_cast<std::int32_t>(nzcnt);
        // The record borrows the work buffers, so they can go back to the cache only after the
        // index search below is over.
        r.ind = ind;
        r.val = val;
        r.sense = sense;
    }
    if (status == 0) {
        cpool_lock_read(env, pool);
        *position = cpool_index_find(pool, &r);
        cpool_unlock(pool);
    }
    if (val != nullptr) wbuf_put_dbl(work, &val, n > 0 ? n : 1);
    if (ind != nullptr) wbuf_put_int(work, &ind, n > 0 ? n : 1);
    return status;
}

int cpool_set_remove_shared(cut_pool_set* set, int n, const int* positions, detclock* counter) {
    // A private set follows its parent's list, so the removal changes the parent's list and leaves
    // the set's snapshot behind. The caller has to bring it up to date with
    // cpool_set_refresh_snapshot.
    cut_index_list* list = cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
    if (list == nullptr) return n > 0 ? ZLMERR_INDEX_RANGE : 0;
    return cpool_list_remove_sorted(list, n, positions, counter);
}

int cpool_set_refresh_snapshot(zlmenv* env, cut_pool_set* set, const cut_index_list* list, int from) {
    if (set == nullptr || set->snapshot == nullptr || list == nullptr || list->pool == nullptr) return 0;
    cut_snapshot* snap = set->snapshot;
    int status = snapshot_reserve(env, snap, list->count);
    if (status != 0) return status;
    if (from < 0) from = 0;
    // Slots before from are kept as they are, so from must not lie beyond the first list position
    // that changed. If position 1 of four entries was removed, from = 1 keeps slot 0, rewrites
    // slots 1 and 2, and the count becomes 3.
    for (int k = from; k < list->count; ++k) snap->items[k] = list->pool->items[list->entries[k]];
    snap->count = list->count;
    return 0;
}

int cpool_snapshot_extend(zlmenv* env, cut_snapshot* snap, const cut_pool_set* target) {
    // Only the tail is added: a snapshot of 5 and a list of 8 bring in entries 5, 6 and 7. This
    // relies on the first entries of the list being unchanged since they were taken; after a
    // removal cpool_set_refresh_snapshot is the one to use.
    const cut_index_list* list = target->shared_list;
    int status = snapshot_reserve(env, snap, list->count);
    for (int k = snap->count; k < list->count && status == 0; ++k)
        snap->items[snap->count++] = target->shared_pool->items[list->entries[k]];
    return status;
}

}  // namespace zelmo
