/*
 * Keeps items, numbered from 0, in binary heaps with the smallest key at the root. Three arrays
 * work together: heap gives the item in each slot, while keys and positions are indexed by item,
 * so an item can be updated or removed without a search. One template serves the 32-bit and 64-bit
 * records, and a rule type settles equal keys. Every move of an item must write both heap and
 * positions, or later updates start from the wrong slot. A heap should be handled with the same
 * rule throughout where the order of ties matters.
 */
#include "runtime/heap.hpp"

#include <climits>
#include <cmath>

#include "runtime/memory.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {

namespace {

// Tie rules. up: the test of a sift-up (may the item pass its parent?);
// down: the test of a sift-down (does a child go before the item?), which
// also picks the smaller child.
struct rule_plain {
    static bool up(double kx, std::int64_t, double ky, std::int64_t) { return kx < ky; }
    static bool down(double kx, std::int64_t, double ky, std::int64_t) { return kx < ky; }
};
// Differs from the plain rule only in letting an item pass parents with an equal key. If three
// items with equal keys are inserted into an empty heap, the third ends at the root; under the
// plain rule the first stays there.
struct rule_rise {
    static bool up(double kx, std::int64_t, double ky, std::int64_t) { return kx <= ky; }
    static bool down(double kx, std::int64_t, double ky, std::int64_t) { return kx < ky; }
};
// Orders by key, then by smaller item, so no two items tie and the root depends only on the
// contents, not on the order of insertions.
struct rule_byitem {
    static bool less(double kx, std::int64_t x, double ky, std::int64_t y) {
        return kx < ky || (kx == ky && x < y);
    }
    static bool up(double kx, std::int64_t x, double ky, std::int64_t y) {
        return less(kx, x, ky, y);
    }
    static bool down(double kx, std::int64_t x, double ky, std::int64_t y) {
        return less(kx, x, ky, y);
    }
};

// Width traits. A growing 32-bit heap stops at the largest int capacity; a
// 64-bit heap refuses a capacity whose byte size would not fit 64 bits.
template <class Rec>
struct heap_width;
template <>
struct heap_width<heap_index> {
    using Idx = int;
    static bool capacity_ok(std::int64_t c) { return c >= 0 && c <= INT_MAX; }
    // The cap INT_MAX is itself an accepted capacity, whereas the 64-bit cap is one that
    // capacity_ok refuses, so a 64-bit growth that reaches it ends in ZLMERR_NO_MEMORY.
    static std::int64_t grown(double want) {
        return want >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<std::int64_t>(want);
    }
};
template <>
struct heap_width<heap_index_long> {
    using Idx = std::int64_t;
    static bool capacity_ok(std::int64_t c) { return c >= 0 && c < kHeapLongCapacityLimit; }
    static std::int64_t grown(double want) {
        return want >= static_cast<double>(kHeapLongCapacityLimit)
                   ? kHeapLongCapacityLimit
                   : static_cast<std::int64_t>(want);
    }
};

template <class T>
int realloc_array(mem_allocator* a, T** p, std::int64_t count) {
    std::uint64_t bytes = count == 0 ? 1 : static_cast<std::uint64_t>(count) * sizeof(T);
    void* moved = *p == nullptr ? mem_alloc(a, bytes) : mem_realloc(a, *p, bytes);
    if (moved == nullptr) return ZLMERR_NO_MEMORY;
    *p = static_cast<T*>(moved);
    return 0;
}

// Moves the three arrays to a new capacity, one after the other; an array
// already moved stays in the record when a later one fails.
template <class Rec>
int heap_set_capacity(zlmenv* env, Rec* h, std::int64_t capacity) {
    if (!heap_width<Rec>::capacity_ok(capacity)) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    int status = realloc_array(a, &h->heap, capacity);
    if (status == 0) status = realloc_array(a, &h->keys, capacity);
    if (status == 0) status = realloc_array(a, &h->positions, capacity);
    if (status != 0) return status;
    // Written last, so a growth that fails keeps the old capacity, which all three arrays still
    // cover.
    h->capacity = static_cast<typename heap_width<Rec>::Idx>(capacity);
    return 0;
}

template <class Rec, class Rule>
struct heap_ops {
    using Idx = typename heap_width<Rec>::Idx;

    // Moves larger parents down into the gap at p and writes item once, at the end. With keys 5,
    // 7, 6 in slots 0 to 2, key 4 starting at slot 3 pushes 7 to slot 3 and 5 to slot 1, then
    // lands at the root.
    static void sift_up(Rec* h, Idx item, Idx p) {
        const double k = h->keys[item];
        while (p > 0) {
            Idx q = (p - 1) / 2;
            Idx above = h->heap[q];
            if (!Rule::up(k, item, h->keys[above], above)) break;
            h->heap[p] = above;
            h->positions[above] = p;
            p = q;
        }
        h->heap[p] = item;
        h->positions[item] = p;
    }

    // The reverse of sift_up: the smaller child moves up into the gap until no child goes before
    // the item. It uses h->size, so a removal must lower the size first.
    static void sift_down(Rec* h, Idx p) {
        const Idx s = h->size;
        const Idx item = h->heap[p];
        const double k = h->keys[item];
        for (;;) {
            Idx r = 2 * p + 2;
            Idx l = 2 * p + 1;
            Idx c;
            if (r < s) {
                Idx li = h->heap[l];
                Idx ri = h->heap[r];
                // On equal keys the right child is chosen (plain and rise).
                c = Rule::down(h->keys[li], li, h->keys[ri], ri) ? l : r;
            } else if (r == s) {
                // Only a left child exists, in the last slot: with size 4, slot 1 has r = 4 and
                // just the child in slot 3.
                c = l;
            } else {
                break;
            }
            Idx ci = h->heap[c];
            if (!Rule::down(h->keys[ci], ci, k, item)) break;
            h->heap[p] = ci;
            h->positions[ci] = p;
            p = c;
            // That lone child was the last slot, so nothing lies below it.
            if (c == l && r == s) break;
        }
        h->heap[p] = item;
        h->positions[item] = p;
    }

    static int insert(zlmenv* env, Rec* h, Idx item, double key) {
        // A negative capacity marks arrays supplied by the caller, which are never grown.
        if (h->capacity >= 0 && item >= h->capacity) {
            // 20% room beyond the item asked for, computed as the doubles
            // do so that every platform grows to the same capacity.
            double want = std::floor(1.2 * static_cast<double>(item) + 1.0);
            // Item 10 at capacity 10 gives 13. Item INT_MAX in a 32-bit heap is capped to a
            // capacity that can't hold it, hence the test below.
            std::int64_t capacity = heap_width<Rec>::grown(want);
            if (capacity <= item) return ZLMERR_NO_MEMORY;
            int status = heap_set_capacity(env, h, capacity);
            if (status != 0) return status;
        }
        // The item must not be in the heap already; a second insertion would leave it in two slots
        // with only one position recorded.
        h->keys[item] = key;
        Idx p = h->size;
        h->heap[p] = item;
        h->positions[item] = p;
        h->size = p + 1;
        sift_up(h, item, p);
        return 0;
    }

    static void update(Rec* h, Idx item, double key) {
        h->keys[item] = key;
        Idx p = h->positions[item];
        sift_up(h, item, p);
        // Only one of the two sifts moves anything. If the item rose, slot p now holds its former
        // parent, which already goes before everything below it.
        sift_down(h, p);
    }

    static void remove(Rec* h, Idx item, double final_key) {
        Idx p = h->positions[item];
        // Only a removal writes -1; the position of an item that was never inserted is not set
        // here.
        h->positions[item] = -1;
        h->keys[item] = final_key;
        h->size -= 1;
        // The item was in the last slot, so there is no gap to fill.
        if (p == h->size) return;
        Idx last = h->heap[h->size];
        h->heap[p] = last;
        h->positions[last] = p;
        // The last item may come from another branch and be smaller than the new parent. With keys
        // 1, 10, 2, 11, 12, 3, 4, removing 11 puts 4 under 10, and it has to rise.
        sift_up(h, last, p);
        sift_down(h, p);
    }
};

template <class Rec>
Rec* heap_create_any(zlmenv* env, std::int64_t capacity, int* status) {
    int st = ZLMERR_NO_MEMORY;
    Rec* h = nullptr;
    if (heap_width<Rec>::capacity_ok(capacity)) {
        mem_allocator* a = env_allocator(env);
        h = static_cast<Rec*>(mem_calloc(a, 1, sizeof(Rec)));
        if (h != nullptr) {
            st = heap_set_capacity(env, h, capacity);
            if (st != 0) {
                mem_free_and_null(a, &h->heap);
                mem_free_and_null(a, &h->keys);
                mem_free_and_null(a, &h->positions);
                mem_free_and_null(a, &h);
            }
        }
    }
    if (status != nullptr) *status = h != nullptr ? 0 : st;
    return h;
}

template <class Rec>
void heap_free_any(zlmenv* env, Rec** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*pp)->heap);
    mem_free_and_null(a, &(*pp)->keys);
    mem_free_and_null(a, &(*pp)->positions);
    mem_free_and_null(a, pp);
}

template <class Rec, class Idx>
void heap_init_over(Rec* h, Idx n, Idx* items, double* keys, Idx* positions) {
    // Marks the arrays as the caller's, so insert never reallocates them and needs no environment.
    // They must be large enough for every item number, and heap_free or heap_resize would pass
    // them to the allocator.
    h->capacity = -1;
    h->size = 0;
    h->heap = items;
    h->keys = keys;
    h->positions = positions;
    // Insertion i reads items[i] first and writes only positions <= i, so
    // the items array turns into the heap in place.
    for (Idx i = 0; i < n; ++i)
        heap_ops<Rec, rule_plain>::insert(nullptr, h, items[i], keys[items[i]]);
}

template <class Rec>
void heap_export_any(const Rec* h, heap_pair* out, detclock* counter) {
    // Pairs come out in slot order: the smallest key is first, but the rest is not sorted. out
    // needs room for size pairs.
    for (decltype(h->size) p = 0; p < h->size; ++p) {
        out[p].key = h->keys[h->heap[p]];
        out[p].item = h->heap[p];
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(h->size));
}

using ops32 = heap_ops<heap_index, rule_plain>;
using ops32_rise = heap_ops<heap_index, rule_rise>;
using ops32_byitem = heap_ops<heap_index, rule_byitem>;
using ops64 = heap_ops<heap_index_long, rule_plain>;
using ops64_rise = heap_ops<heap_index_long, rule_rise>;
using ops64_byitem = heap_ops<heap_index_long, rule_byitem>;

}  // namespace

// ---- 32-bit

heap_index* heap_create(zlmenv* env, int capacity, int* status) {
    return heap_create_any<heap_index>(env, capacity, status);
}
void heap_free(zlmenv* env, heap_index** heap) { heap_free_any(env, heap); }
int heap_resize(zlmenv* env, heap_index* heap, int capacity) {
    return heap_set_capacity(env, heap, capacity);
}
void heap_init_over_arrays(zlmenv*, heap_index* heap, int n, int* items, double* keys,
                           int* positions) {
    heap_init_over(heap, n, items, keys, positions);
}
// A heap over caller arrays owns no bytes.
std::int64_t heap_bytes(const heap_index* heap) {
    // Per item, 4 bytes each in heap and positions and 8 in keys; the record itself is not
    // counted.
    return heap == nullptr || heap->capacity < 0 ? 0 : std::int64_t{16} * heap->capacity;
}
void heap_export_pairs(const heap_index* heap, heap_pair* out, detclock* counter) {
    heap_export_any(heap, out, counter);
}

int heap_insert_dbl(zlmenv* env, heap_index* heap, int item, double key) {
    return ops32::insert(env, heap, item, key);
}
void heap_update_dbl(heap_index* heap, int item, double key) { ops32::update(heap, item, key); }
// Keeps a heap built with the rise functions in order too, since both rules order by key alone. On
// a heap kept by item it could leave ties in the wrong order, so that one needs
// heap_remove_dbl_byitem.
void heap_remove_dbl(heap_index* heap, int item, double final_key) {
    ops32::remove(heap, item, final_key);
}
int heap_insert_dbl_rise(zlmenv* env, heap_index* heap, int item, double key) {
    return ops32_rise::insert(env, heap, item, key);
}
void heap_update_dbl_rise(heap_index* heap, int item, double key) {
    ops32_rise::update(heap, item, key);
}
int heap_insert_dbl_byitem(zlmenv* env, heap_index* heap, int item, double key) {
    return ops32_byitem::insert(env, heap, item, key);
}
void heap_update_dbl_byitem(heap_index* heap, int item, double key) {
    ops32_byitem::update(heap, item, key);
}
void heap_remove_dbl_byitem(heap_index* heap, int item, double final_key) {
    ops32_byitem::remove(heap, item, final_key);
}

// ---- 64-bit

heap_index_long* heap_create_long(zlmenv* env, std::int64_t capacity, int* status) {
    return heap_create_any<heap_index_long>(env, capacity, status);
}
void heap_free_long(zlmenv* env, heap_index_long** heap) { heap_free_any(env, heap); }
int heap_resize_long(zlmenv* env, heap_index_long* heap, std::int64_t capacity) {
    return heap_set_capacity(env, heap, capacity);
}
void heap_init_over_arrays_long(zlmenv*, heap_index_long* heap, std::int64_t n,
                                std::int64_t* items, double* keys, std::int64_t* positions) {
    heap_init_over(heap, n, items, keys, positions);
}
std::int64_t heap_bytes_long(const heap_index_long* heap) {
    return heap == nullptr || heap->capacity < 0 ? 0 : 24 * heap->capacity;
}
void heap_export_pairs_long(const heap_index_long* heap, heap_pair* out, detclock* counter) {
    heap_export_any(heap, out, counter);
}
// Keys and positions keep their old values, so after this a position no longer tells whether an
// item is in the heap. The arrays and the capacity stay for reuse.
void heap_clear_long(heap_index_long* heap) { heap->size = 0; }

int heap_insert_long(zlmenv* env, heap_index_long* heap, std::int64_t item, double key) {
    return ops64::insert(env, heap, item, key);
}
void heap_update_long(heap_index_long* heap, std::int64_t item, double key) {
    ops64::update(heap, item, key);
}
void heap_remove_long(heap_index_long* heap, std::int64_t item, double final_key) {
    ops64::remove(heap, item, final_key);
}
int heap_insert_long_rise(zlmenv* env, heap_index_long* heap, std::int64_t item, double key) {
    return ops64_rise::insert(env, heap, item, key);
}
void heap_update_long_rise(heap_index_long* heap, std::int64_t item, double key) {
    ops64_rise::update(heap, item, key);
}
int heap_insert_long_byitem(zlmenv* env, heap_index_long* heap, std::int64_t item, double key) {
    return ops64_byitem::insert(env, heap, item, key);
}
void heap_update_long_byitem(heap_index_long* heap, std::int64_t item, double key) {
    ops64_byitem::update(heap, item, key);
}
void heap_remove_long_byitem(heap_index_long* heap, std::int64_t item, double final_key) {
    ops64_byitem::remove(heap, item, final_key);
}

}  // namespace zelmo
