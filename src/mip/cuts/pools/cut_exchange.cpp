// The exchange of cuts between the threads of a pool set: a thread
// publishes its new cuts into the shared pool and list, then imports every
// shared cut published since its last exchange, its own included, so that
// all threads receive the shared cuts in one published order; and the
// meeting of a search worker's forked set with the master's in the
// worker's turns.
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// One live record into target's shared pool (copy: into its arena even
// when the record is shared) and, unless listed already, its list; the
// positions list, when given, receives its pool position. Caller holds the
// shared pool's write lock.
int publish_record(zlmenv* env, cut_pool_set* target, const cut_record* c, int copy, std::uint64_t charge,
                   cut_index_list* positions) {
    detclock* ticks = clk_current(env);
    cut_pool* shared = target->shared_pool;
    int dup = 0;
    int p = -1;
    int status = cpool_insert_into(env, shared, c, copy, &dup, &p);
    clk_charge(ticks, charge);
    if (status != 0) return status;
    // An empty row every point satisfies is reported at position -1 and
    // has nothing to publish.
    if (p < 0) return 0;
    if (positions != nullptr && (status = cpool_list_append(env, positions, p)) != 0) return status;
    // A duplicate already in force adds nothing; one that was purged from
    // the list is published again at its end.
    if (dup && cpool_list_contains(target->shared_list, p, ticks)) return 0;
    if ((status = cpool_list_append(env, target->shared_list, p)) != 0) return status;
    cpool_set_count_kind(target, shared->items[p]->kind, 1);
    return 0;
}

// Publishes the live cuts of src in slots first..end-1 into target's shared
// pool and list. Caller holds the shared pool's write lock. The walk is
// over slots, not over the first live-count positions: a pool holding a
// dead or emptied slot would otherwise publish the wrong cuts.
int publish(zlmenv* env, cut_pool_set* target, cut_pool* src, int first, int end, cut_index_list* positions) {
    for (int i = first; i < end; ++i) {
        const cut_record* c = src->items[i];
        if (c == nullptr || c->status < 0) continue;
        if (int status = publish_record(env, target, c, 0, 2, positions); status != 0) return status;
    }
    return 0;
}

int import(zlmenv* env, cut_pool_set* target, int* seen, cut_pool* imported, cut_index_list* thread_list) {
    if (seen == nullptr || imported == nullptr || thread_list == nullptr) return 0;
    const cut_index_list* list = target->shared_list;
    cut_pool* shared = target->shared_pool;
    int k = *seen < 0 ? 0 : *seen;
    int status = 0;
    for (; k < list->count; ++k) {
        const int p = list->entries[k];
        status = cpool_insert(env, imported, shared->items[p], nullptr, nullptr);
        if (status == 0) status = cpool_list_append(env, thread_list, p);
        if (status != 0) break;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(k - (*seen < 0 ? 0 : *seen)));
    // On failure seen stays where the imported pool and list stop, so that
    // the LP rows and the list keep their correspondence.
    *seen = k;
    return status;
}

// Appends the records of from's list entries first..end-1 to to's shared
// pool and list (copy: into to's arena), skipping those to lists already.
// Caller holds to's shared pool write lock.
int list_into(zlmenv* env, cut_pool_set* to, const cut_pool_set* from, int first, int end, int copy,
              std::uint64_t charge) {
    const cut_index_list* list = from->shared_list;
    for (int k = first; k < end; ++k) {
        const int q = list->entries[k];
        const cut_record* c = q >= 0 && q < from->shared_pool->count ? from->shared_pool->items[q] : nullptr;
        if (c == nullptr || c->status < 0) continue;
        if (int status = publish_record(env, to, c, copy, charge, nullptr); status != 0) return status;
    }
    return 0;
}

}  // namespace

int cpool_fork_sync(zlmenv* env, cut_pool_set* master, cut_pool_set* fork, int* published, int* master_seen,
                    int import) {
    if (master == nullptr || fork == nullptr || master->shared_pool == nullptr || fork->shared_pool == nullptr ||
        master->shared_list == nullptr || fork->shared_list == nullptr)
        return 0;
    cpool_lock_write(env, master->shared_pool);
    cpool_lock_write(env, fork->shared_pool);
    const int others_end = master->shared_list->count;
    const int from = *published < 0 ? 0 : *published;
    int status = list_into(env, master, fork, from, fork->shared_list->count, 1, 2);
    const int first = *master_seen < 0 ? 0 : *master_seen;
    if (status == 0 && import != 0) status = list_into(env, fork, master, first, others_end, 0, 1);
    if (status == 0) {
        *published = fork->shared_list->count;
        *master_seen = master->shared_list->count;
    }
    cpool_unlock(fork->shared_pool);
    cpool_unlock(master->shared_pool);
    return status;
}

int cpool_exchange(zlmenv* env, cut_pool_set* set, int thread, int* seen, cut_index_list* positions) {
    if (set == nullptr || set->shared_pool == nullptr) return 0;
    cut_pool* src = cpool_thread_pool(set, thread);
    cpool_lock_write(env, set->shared_pool);
    int status = 0;
    if (src != nullptr && cpool_live_count(src) > 0) {
        status = publish(env, set, src, 0, src->count, positions);
        if (status == 0) cpool_clear_unlocked(src);
    }
    if (status == 0 && thread >= 0 && thread < set->thread_count)
        status = import(env, set, seen, set->imported_pools[thread], set->thread_lists[thread]);
    cpool_unlock(set->shared_pool);
    return status;
}

int cpool_exchange_into(zlmenv* env, cut_pool_set* target, cut_pool* src, int first, int end, int clear,
                        cut_index_list* positions, int* seen, cut_pool* imported, cut_index_list* thread_list) {
    if (target == nullptr || target->shared_pool == nullptr) return ZLMERR_NULL_POINTER;
    if (src != nullptr && (first < 0 || first > src->count)) return ZLMERR_INDEX_RANGE;
    cpool_lock_write(env, target->shared_pool);
    int status = 0;
    if (src != nullptr && cpool_live_count(src) > 0) {
        const int stop = end < src->count ? end : src->count;
        status = publish(env, target, src, first, stop, positions);
        if (status == 0 && clear) cpool_clear_unlocked(src);
    }
    if (status == 0) status = import(env, target, seen, imported, thread_list);
    cpool_unlock(target->shared_pool);
    return status;
}

int cpool_exchange_private(zlmenv* env, cut_pool_set* target, cut_pool_set* set, int first, int end, int clear,
                           int* seen) {
    if (set == nullptr || set->shared_pool != nullptr || set->parent == nullptr) return 0;
    if (target == nullptr) target = set->parent;
    const int before = seen != nullptr ? *seen : 0;
    int status = cpool_exchange_into(env, target, cpool_thread_pool(set, 0), first, end, clear, nullptr, seen,
                                     set->thread_count > 0 ? set->imported_pools[0] : nullptr,
                                     set->thread_count > 0 ? set->thread_lists[0] : nullptr);
    if (status == 0 && seen != nullptr && *seen > before && set->snapshot != nullptr)
        status = cpool_snapshot_extend(env, set->snapshot, target);
    return status;
}

}  // namespace zelmo
