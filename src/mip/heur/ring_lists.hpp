// Circular doubly linked lists of small indices with sentinels, held in two
// index arrays: elements 0..a-1 and one sentinel a + k per list k. An
// element that is in no list points to itself, an empty list is its
// sentinel pointing to itself, so membership, insertion and removal are
// O(1) and need no allocation. The covering greedy and the clique search
// keep one list (idx_list); the least-degree dive keeps one list per
// degree (bucket_list).
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;

template <class Index>
struct ring_lists {
    Index a;       // elements
    Index b;       // lists (sentinels a .. a + b - 1)
    Index* next;   // a + b entries
    Index* prev;   // a + b entries
    Index count;   // elements in some list

    bool member(Index e) const { return next[e] != e; }
    Index sentinel(Index k) const { return a + k; }
    Index first(Index k) const { return next[a + k]; }
    bool is_end(Index e) const { return e >= a; }

    void link_after(Index at, Index e) {
        const Index nx = next[at];
        next[e] = nx;
        prev[e] = at;
        prev[nx] = e;
        next[at] = e;
        ++count;
    }
    void push_front(Index e, Index k) {
        if (!member(e)) link_after(a + k, e);
    }
    void push_back(Index e, Index k) {
        if (!member(e)) link_after(prev[a + k], e);
    }
    void remove(Index e) {
        if (!member(e)) return;
        next[prev[e]] = next[e];
        prev[next[e]] = prev[e];
        next[e] = prev[e] = e;
        --count;
    }
    // Detaches every member of list k by walking it; returns the steps.
    std::uint64_t clear_list(Index k) {
        std::uint64_t steps = 1;
        Index e = next[a + k];
        while (e != a + k) {
            const Index nx = next[e];
            next[e] = prev[e] = e;
            --count;
            e = nx;
            ++steps;
        }
        next[a + k] = prev[a + k] = a + k;
        return steps;
    }
};

// One block: header, then both arrays. 0 or 1001 (*out NULL).
template <class Index>
int ring_lists_create(zlmenv* env, ring_lists<Index>** out, Index a, Index b) {
    *out = nullptr;
    if (a < 0 || b < 1) return ZLMERR_BAD_ARGUMENT;
    const std::int64_t entries = static_cast<std::int64_t>(a) + b;
    const std::int64_t bytes = static_cast<std::int64_t>(sizeof(ring_lists<Index>)) +
                               2 * entries * static_cast<std::int64_t>(sizeof(Index));
    auto* block = static_cast<unsigned char*>(mem_env_alloc(env, static_cast<std::uint64_t>(bytes)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* r = reinterpret_cast<ring_lists<Index>*>(block);
    r->a = a;
    r->b = b;
    r->next = reinterpret_cast<Index*>(block + sizeof(ring_lists<Index>));
    r->prev = r->next + entries;
    r->count = 0;
    for (Index e = 0; e < a + b; ++e) r->next[e] = r->prev[e] = e;
    *out = r;
    return 0;
}

template <class Index>
void ring_lists_free(zlmenv* env, ring_lists<Index>** list) {
    if (list == nullptr || *list == nullptr) return;
    auto* block = reinterpret_cast<unsigned char*>(*list);
    mem_free_env(env, &block);
    *list = nullptr;
}

// ---------------------------------------------------------------- one list

using idx_list = ring_lists<std::int32_t>;

inline int idx_list_create(zlmenv* env, idx_list** out, std::int32_t n) { return ring_lists_create(env, out, n, 1); }
inline void idx_list_free(zlmenv* env, idx_list** list) { ring_lists_free(env, list); }
inline void idx_list_push_front(idx_list* l, std::int32_t i) { l->push_front(i, 0); }
inline void idx_list_push_back(idx_list* l, std::int32_t i) { l->push_back(i, 0); }
inline void idx_list_remove(idx_list* l, std::int32_t i) { l->remove(i); }
inline void idx_list_clear(idx_list* l, detclock* ticks) { clk_charge(ticks, l->clear_list(0)); }

// ---------------------------------------------------------------- buckets

using bucket_list = ring_lists<std::int32_t>;

inline int bucket_list_create(zlmenv* env, bucket_list** out, std::int32_t a, std::int32_t b) {
    return ring_lists_create(env, out, a, b);
}
inline void bucket_list_free(zlmenv* env, bucket_list** list) { ring_lists_free(env, list); }
inline void bucket_list_push_back(bucket_list* l, std::int32_t e, std::int32_t k) { l->push_back(e, k); }
inline void bucket_list_push_front(bucket_list* l, std::int32_t e, std::int32_t k) { l->push_front(e, k); }
inline void bucket_list_remove(bucket_list* l, std::int32_t e) { l->remove(e); }
inline void bucket_list_clear(zlmenv* env, bucket_list* l) {
    std::uint64_t steps = 0;
    for (std::int32_t k = 0; k < l->b; ++k) steps += l->clear_list(k);
    clk_charge_env(env, steps);
}

}  // namespace zelmo
