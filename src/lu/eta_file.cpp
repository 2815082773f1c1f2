// Eta file storage: sizing, appends, copies. The solve kernels that apply
// the etas live with the solves.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

template <class T>
T* alloc_n(zlmenv* env, std::int64_t n) {
    return mem_env_alloc_array<T>(env, n);
}

// The readers index is an accelerator: when its arrays cannot be had the
// file works without it (reader_count -1), so none of these fail a caller.
template <class V, class P>
void readers_resize_nodes(zlmenv* env, EtaFile<V, P>* e, std::int64_t n) {
    if (n > 0 && lu_grow_array_keep(env, &e->reader_next, n) && lu_grow_array_keep(env, &e->reader_eta, n) &&
        lu_grow_array_keep(env, &e->pivot_prior, n)) {
        e->reader_capacity = static_cast<P>(n);
        return;
    }
    mem_free_env(env, &e->reader_next);
    mem_free_env(env, &e->reader_eta);
    mem_free_env(env, &e->pivot_prior);
    e->reader_capacity = 0;
    e->reader_count = -1;
}

template <class V, class P>
void readers_resize_heads(zlmenv* env, EtaFile<V, P>* e, std::int32_t positions) {
    if (positions <= 0 || !lu_grow_array_keep(env, &e->reader_head, positions) ||
        !lu_grow_array_keep(env, &e->pivot_last, positions)) {
        mem_free_env(env, &e->reader_head);
        mem_free_env(env, &e->pivot_last);
    }
    // The heads are filled again with the next file's first eta.
    e->reader_count = -1;
}

template <class V, class P>
void readers_resize_visit(zlmenv* env, EtaFile<V, P>* e, std::int32_t etas) {
    mem_free_env(env, &e->visit);
    e->visit_words = 0;
    if (etas <= 0) return;
    const std::int32_t words = etas / 64 + 1;
    e->visit = alloc_n<std::uint64_t>(env, words);
    if (e->visit == nullptr) {
        e->reader_count = -1;
        return;
    }
    std::fill(e->visit, e->visit + words, std::uint64_t{0});
    e->visit_words = words;
}

template <class V, class P>
void readers_free(zlmenv* env, EtaFile<V, P>* e) {
    mem_free_env(env, &e->reader_head);
    mem_free_env(env, &e->reader_next);
    mem_free_env(env, &e->reader_eta);
    mem_free_env(env, &e->pivot_prior);
    mem_free_env(env, &e->pivot_last);
    mem_free_env(env, &e->visit);
    e->reader_capacity = 0;
    e->visit_words = 0;
    e->reader_count = -1;
}

// Indexes eta k, whose n entries start at `at`. The index stays usable only
// while it holds every eta from 0 in order and each eta reads the position
// it overwrites (the unit row starts with it): a skipped eta then has only
// zero inputs and a zero pivot position, and writing its +0 changes nothing.
// Each entry also records the newest earlier eta pivoting at its position,
// read before eta k itself is entered there.
template <class V, class P>
void readers_add(EtaFile<V, P>* e, std::int32_t k, P at, std::int32_t n, std::int32_t pivot) {
    if (k == 0) {
        if (e->reader_head == nullptr || e->pivot_last == nullptr || e->visit == nullptr) {
            e->reader_count = -1;
            return;
        }
        std::fill(e->reader_head, e->reader_head + e->map_size, P(-1));
        std::fill(e->pivot_last, e->pivot_last + e->map_size, -1);
        e->reader_count = 0;
        e->indexed_cost /= 2;
        e->plain_cost /= 2;
        e->btran_indexed_cost /= 2;
        e->btran_plain_cost /= 2;
    }
    if (e->reader_count != k || k >= 64 * e->visit_words ||
        static_cast<std::int64_t>(at) + n > static_cast<std::int64_t>(e->reader_capacity)) {
        e->reader_count = -1;
        return;
    }
    bool reads_pivot = false;
    for (std::int32_t i = 0; i < n; ++i) {
        const P q = at + i;
        const std::int32_t j = e->index[q];
        e->reader_eta[q] = k;
        e->reader_next[q] = e->reader_head[j];
        e->reader_head[j] = q;
        e->pivot_prior[q] = e->pivot_last[j];
        reads_pivot |= j == pivot;
    }
    e->last_prior = e->pivot_last[pivot];
    e->pivot_last[pivot] = k;
    e->reader_count = reads_pivot ? k + 1 : -1;
}

}  // namespace

template <class V, class P>
void eta_init(EtaFile<V, P>* e) {
    *e = EtaFile<V, P>{};
    e->eta_capacity = -1;
    e->interval_auto = 1;
    e->entry_limit = static_cast<P>(LuTraits<V, P>::kFileCeil);
    e->reader_count = -1;
}

template <class V, class P>
int eta_set_map_size(zlmenv* env, EtaFile<V, P>* e, std::int32_t positions) {
    if (positions <= 0) {
        mem_free_env(env, &e->first_eta);
        readers_resize_heads(env, e, 0);
        e->map_size = 0;
        return 0;
    }
    if (positions == e->map_size && e->first_eta != nullptr) return 0;
    readers_resize_heads(env, e, positions);
    if (e->map_size != 0 && e->first_eta != nullptr) {
        if (!lu_realloc_array(env, &e->first_eta, positions)) return 1001;
    } else {
        mem_free_env(env, &e->first_eta);
        e->first_eta = alloc_n<std::int32_t>(env, positions);
        if (e->first_eta == nullptr) {
            e->map_size = 0;
            return 1001;
        }
    }
    e->map_size = positions;
    return 0;
}

namespace {

// Slots a file gets at first: enough for most small LPs, which the
// automatic interval refactors after a few dozen updates, while a file
// sized to the interval (10,000 etas, 80 KB) would spread each small LP
// over twenty pages.
inline constexpr std::int32_t kEtaFirstSlots = 64;

// Gives pivot_pos and start at least `need` slots (capped at the interval's
// eta_capacity + 1), keeping their contents, and the visit bits one per
// slot. The visit bits are all 0 between solves, so they are allocated
// afresh. False (everything as it was) when the arrays cannot be had.
template <class V, class P>
bool eta_grow_slots(zlmenv* env, EtaFile<V, P>* e, std::int64_t need) {
    const std::int64_t most = static_cast<std::int64_t>(e->eta_capacity) + 1;
    if (need <= e->eta_slots) return true;
    if (need > most) return false;
    const std::int64_t slots = std::min(most, std::max(need, 2 * static_cast<std::int64_t>(e->eta_slots)));
    if (!lu_realloc_array(env, &e->pivot_pos, slots) || !lu_realloc_array(env, &e->start, slots)) return false;
    e->eta_slots = static_cast<std::int32_t>(slots);
    readers_resize_visit(env, e, e->eta_slots - 1);
    return true;
}

}  // namespace

template <class V, class P>
int eta_set_eta_capacity(zlmenv* env, EtaFile<V, P>* e, std::int32_t etas, std::int32_t interval_auto) {
    if (etas < 0) {
        mem_free_env(env, &e->pivot_pos);
        mem_free_env(env, &e->start);
        readers_resize_visit(env, e, 0);
        e->eta_capacity = -1;
        e->eta_slots = 0;
        e->interval_auto = 1;
        e->count = 0;
        return 0;
    }
    if (etas == e->eta_capacity) return 0;
    // The slots follow the etas held, not the interval: a file that never
    // grows past a few etas keeps a few lines.
    const bool have = e->pivot_pos != nullptr && e->start != nullptr;
    const std::int32_t keep = have ? e->eta_slots - 1 : 0;
    const std::int64_t slots = static_cast<std::int64_t>(std::min(etas, std::max(keep, kEtaFirstSlots))) + 1;
    const std::int64_t held = have ? std::max<std::int64_t>(slots, e->eta_slots) : slots;
    // Etas already indexed keep no visit bits: the solves leave them all 0.
    readers_resize_visit(env, e, static_cast<std::int32_t>(held - 1));
    if (have) {
        // The arrays never shrink here, so a failed reallocation keeps
        // whichever array was obtained and the old capacity, which both
        // arrays still hold.
        if (!lu_realloc_array(env, &e->pivot_pos, held)) return 1001;
        if (!lu_realloc_array(env, &e->start, held)) return 1001;
        e->eta_slots = static_cast<std::int32_t>(held);
        if (e->count > etas) e->count = etas;
    } else {
        mem_free_env(env, &e->pivot_pos);
        mem_free_env(env, &e->start);
        e->pivot_pos = alloc_n<std::int32_t>(env, slots);
        e->start = e->pivot_pos != nullptr ? alloc_n<P>(env, slots) : nullptr;
        if (e->start == nullptr) {
            mem_free_env(env, &e->pivot_pos);
            e->eta_capacity = -1;
            e->eta_slots = 0;
            e->interval_auto = 1;
            e->count = 0;
            return 1001;
        }
        e->eta_slots = static_cast<std::int32_t>(slots);
        e->count = 0;
        e->start[0] = 0;
    }
    e->eta_capacity = etas;
    e->interval_auto = interval_auto;
    return 0;
}

template <class V, class P>
int eta_set_capacity(zlmenv* env, EtaFile<V, P>* e, std::int32_t etas, std::int32_t interval_auto,
                     std::int32_t positions) {
    int st = eta_set_map_size(env, e, positions);
    if (st != 0) return st;
    return eta_set_eta_capacity(env, e, etas, interval_auto);
}

namespace {

template <class V, class P>
int entry_arrays_resize(zlmenv* env, EtaFile<V, P>* e, std::int64_t n) {
    if (e->index != nullptr && e->value != nullptr) {
        if (!lu_realloc_array(env, &e->index, n) || !lu_realloc_array(env, &e->value, n)) return 1001;
        readers_resize_nodes(env, e, n);
    } else {
        mem_free_env(env, &e->index);
        mem_free_env(env, &e->value);
        e->index = alloc_n<std::int32_t>(env, n);
        e->value = e->index != nullptr ? alloc_n<V>(env, n) : nullptr;
        if (e->value == nullptr) {
            mem_free_env(env, &e->index);
            e->entry_capacity = 0;
            e->count = 0;
            return 1001;
        }
        e->count = 0;
        if (e->start != nullptr) e->start[0] = 0;
        readers_resize_nodes(env, e, n);
    }
    e->entry_capacity = static_cast<P>(n);
    return 0;
}

}  // namespace

template <class V, class P>
int eta_set_entry_capacity(zlmenv* env, EtaFile<V, P>* e, std::int64_t n) {
    if (n <= 0) {
        mem_free_env(env, &e->index);
        mem_free_env(env, &e->value);
        readers_resize_nodes(env, e, 0);
        e->entry_capacity = 0;
        e->count = 0;
        return 0;
    }
    if (n == static_cast<std::int64_t>(e->entry_capacity) && e->index != nullptr) return 0;
    n = std::min<std::int64_t>(n, e->entry_limit);
    return entry_arrays_resize(env, e, n);
}

template <class V, class P>
int eta_reserve(zlmenv* env, EtaFile<V, P>* e, std::int64_t more) {
    // The append writes pivot_pos[count] and start[count + 1].
    if (!eta_grow_slots(env, e, static_cast<std::int64_t>(e->count) + 2)) return 1;
    const std::int64_t used = e->start != nullptr ? static_cast<std::int64_t>(e->start[e->count]) : 0;
    const std::int64_t needed = used + more;
    if (needed < static_cast<std::int64_t>(e->entry_capacity)) return 0;
    if (needed > static_cast<std::int64_t>(e->entry_limit)) return 1;
    // Project the size the file will need by the next refactorization from
    // the average eta so far; computed in double and saturated.
    double grown = -1.0;
    if (e->count >= 5) {
        double base = 1.2 * static_cast<double>(needed);
        if (e->interval_auto == 0)
            base = base / (e->count + 1) * e->eta_capacity;
        else if (e->count < 100)
            base = base / (e->count + 1) * 100;
        grown = base;
    }
    std::int64_t next;
    if (grown > static_cast<double>(needed))
        next = grown >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(grown);
    else
        next = needed + more + 1;
    if (next <= 0) {
        mem_free_env(env, &e->index);
        mem_free_env(env, &e->value);
        readers_resize_nodes(env, e, 0);
        e->entry_capacity = 0;
        e->count = 0;
        return 0;
    }
    if (next == static_cast<std::int64_t>(e->entry_capacity)) return 0;
    next = std::min<std::int64_t>(next, e->entry_limit);
    const P old = e->entry_capacity;
    if (entry_arrays_resize(env, e, next) != 0) {
        // Later requests beyond what we have answer 1 without trying again.
        e->entry_limit = old;
        return 1;
    }
    return 0;
}

template <class V, class P>
V eta_append(EtaFile<V, P>* e, std::int32_t a, const SparseVec<V>* w, detclock* clock, V x) {
    const std::int32_t n = w->count;
    e->last_nnz = n;
    const P at = e->start[e->count];
    if (n == 1 && w->ind[0] == a && w->val[0] == x) {
        e->index[at] = a;
        e->value[at] = V(1);
        e->last_added = 0;
        return x;
    }
    e->last_added = 1;
    const V s = V(1) / x;
    const std::int32_t k = e->count;
    for (std::int32_t i = 0; i < n; ++i) {
        e->index[at + i] = w->ind[i];
        e->value[at + i] = w->val[i] * s;
    }
    std::uint64_t units = 5 * static_cast<std::uint64_t>(n);
    if (e->first_eta != nullptr) {
        if (k == 0) {
            std::fill(e->first_eta, e->first_eta + e->map_size, kEtaNoEta);
            for (std::int32_t i = 0; i < n; ++i) e->first_eta[w->ind[i]] = 0;
            units += static_cast<std::uint64_t>(e->map_size);
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                e->first_eta[w->ind[i]] = std::min(e->first_eta[w->ind[i]], k);
        }
    }
    // Not charged: the index saves the solves more than it costs, and the
    // ticks stay those of the file without it.
    if (e->first_eta != nullptr) readers_add(e, k, at, n, a);
    e->pivot_pos[k] = a;
    e->count = k + 1;
    e->start[k + 1] = static_cast<P>(at + n);
    if (clock != nullptr) clk_charge(clock, units);
    return s;
}

template <class V, class P>
void eta_last_view(const EtaFile<V, P>* e, SparseVec<V>* view) {
    const P at = e->start[e->count - e->last_added];
    view->count = e->last_nnz;
    view->ind = e->index + at;
    view->val = e->value + at;
}

template <class V, class P>
void eta_hide_last(EtaFile<V, P>* e) {
    e->count -= e->last_added;
}

template <class V, class P>
void eta_unhide_last(EtaFile<V, P>* e) {
    e->count += e->last_added;
}

template <class V, class P>
void eta_mark_troubled(EtaFile<V, P>* e) {
    e->troubled = 1;
}

template <class V, class P>
void eta_clear(EtaFile<V, P>* e) {
    e->count = 0;
    e->troubled = 0;
    if (e->start != nullptr) e->start[0] = 0;
}

namespace {

// The copy's index is usable when the source's is and holds exactly the
// etas copied (a hidden last eta's entries are not copied).
template <class V, class P>
void copy_readers(EtaFile<V, P>* d, const EtaFile<V, P>* s, std::int64_t entries) {
    d->reader_count = -1;
    if (s->reader_count != s->count || d->reader_head == nullptr || d->pivot_last == nullptr || d->visit == nullptr ||
        s->count > 64 * static_cast<std::int64_t>(d->visit_words) ||
        entries > static_cast<std::int64_t>(d->reader_capacity) || s->map_size != d->map_size)
        return;
    std::memcpy(d->reader_head, s->reader_head, sizeof(P) * static_cast<std::size_t>(s->map_size));
    std::memcpy(d->reader_next, s->reader_next, sizeof(P) * static_cast<std::size_t>(entries));
    std::memcpy(d->reader_eta, s->reader_eta, sizeof(std::int32_t) * static_cast<std::size_t>(entries));
    std::memcpy(d->pivot_last, s->pivot_last, sizeof(std::int32_t) * static_cast<std::size_t>(s->map_size));
    std::memcpy(d->pivot_prior, s->pivot_prior, sizeof(std::int32_t) * static_cast<std::size_t>(entries));
    d->last_prior = s->last_prior;
    d->reader_count = s->count;
}

}  // namespace

template <class V, class P>
int eta_copy(zlmenv* env, EtaFile<V, P>* d, const EtaFile<V, P>* s) {
    using T = LuTraits<V, P>;
    d->count = s->count;
    if (s->eta_capacity < 0) {
        eta_set_eta_capacity(env, d, -1, 1);
    } else if (s->eta_capacity != d->eta_capacity) {
        const std::int32_t keep = s->count;
        d->count = 0;
        if (eta_set_eta_capacity(env, d, s->eta_capacity, s->interval_auto) != 0) return 1001;
        d->count = keep;
    }
    if (s->count > 0 && !eta_grow_slots(env, d, static_cast<std::int64_t>(s->count) + 1)) return 1001;
    d->entry_limit = std::max(s->entry_limit, d->entry_capacity);
    if (d->entry_capacity < s->entry_capacity) {
        const std::int32_t keep = d->count;
        const std::int64_t n = std::min<std::int64_t>(d->entry_limit, s->entry_capacity);
        if (entry_arrays_resize(env, d, n) != 0) return 1001;
        d->count = keep;
    }
    if (eta_set_map_size(env, d, s->map_size) != 0) return 1001;
    std::uint64_t units = 0;
    if (s->count > 0) {
        const std::int64_t slots = static_cast<std::int64_t>(s->count) + 1;
        std::memcpy(d->pivot_pos, s->pivot_pos, sizeof(std::int32_t) * slots);
        std::memcpy(d->start, s->start, sizeof(P) * slots);
        if (s->map_size > 0) std::memcpy(d->first_eta, s->first_eta, sizeof(std::int32_t) * s->map_size);
        const std::int64_t entries = s->start[s->count];
        std::memcpy(d->index, s->index, sizeof(std::int32_t) * entries);
        for (std::int64_t i = 0; i < entries; ++i) d->value[i] = s->value[i];
        copy_readers(d, s, entries);
        units = T::kEtaCopyUnitsPerSlot * slots + static_cast<std::uint64_t>(s->map_size) +
                T::kEtaCopyUnitsPerEntry * entries;
    } else if (d->start != nullptr) {
        d->start[0] = 0;
        d->reader_count = -1;
    }
    clk_charge_env(env, units);
    return 0;
}

template <class V, class P>
void eta_free(zlmenv* env, EtaFile<V, P>* e) {
    mem_free_env(env, &e->pivot_pos);
    mem_free_env(env, &e->start);
    mem_free_env(env, &e->index);
    mem_free_env(env, &e->value);
    mem_free_env(env, &e->first_eta);
    readers_free(env, e);
    e->eta_capacity = -1;
    e->eta_slots = 0;
    e->interval_auto = 1;
    e->count = 0;
    e->entry_capacity = 0;
    e->map_size = 0;
}

#define ZLM_ETA_INSTANTIATE(V, P)                                                                       \
    template void eta_init<V, P>(EtaFile<V, P>*);                                                       \
    template int eta_set_capacity<V, P>(zlmenv*, EtaFile<V, P>*, std::int32_t, std::int32_t, std::int32_t); \
    template int eta_set_map_size<V, P>(zlmenv*, EtaFile<V, P>*, std::int32_t);                         \
    template int eta_set_eta_capacity<V, P>(zlmenv*, EtaFile<V, P>*, std::int32_t, std::int32_t);       \
    template int eta_set_entry_capacity<V, P>(zlmenv*, EtaFile<V, P>*, std::int64_t);                   \
    template int eta_reserve<V, P>(zlmenv*, EtaFile<V, P>*, std::int64_t);                              \
    template V eta_append<V, P>(EtaFile<V, P>*, std::int32_t, const SparseVec<V>*, detclock*, V);       \
    template void eta_last_view<V, P>(const EtaFile<V, P>*, SparseVec<V>*);                             \
    template void eta_hide_last<V, P>(EtaFile<V, P>*);                                                  \
    template void eta_unhide_last<V, P>(EtaFile<V, P>*);                                                \
    template void eta_mark_troubled<V, P>(EtaFile<V, P>*);                                              \
    template void eta_clear<V, P>(EtaFile<V, P>*);                                                      \
    template int eta_copy<V, P>(zlmenv*, EtaFile<V, P>*, const EtaFile<V, P>*);                         \
    template void eta_free<V, P>(zlmenv*, EtaFile<V, P>*);
ZLM_LU_FOR_EACH_COPY(ZLM_ETA_INSTANTIATE)

}  // namespace zelmo
