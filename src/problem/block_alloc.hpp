// Typed allocation helpers of the problem area: sizes are tested for
// overflow, and a failed reallocation leaves the old block (and the
// caller's pointer) as they were.
#pragma once

#include <cstdint>

#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// A block of count elements (at least one byte); NULL on overflow or failure.
template <class T>
inline T* blk_alloc(mem_allocator* a, std::int64_t count) {
    std::uint64_t total = 0;
    if (count < 0 || !mem_size_add1(&total, sizeof(T), static_cast<std::uint64_t>(count)))
        return nullptr;
    return static_cast<T*>(mem_alloc(a, total == 0 ? 1 : total));
}

template <class T>
inline T* blk_calloc(mem_allocator* a, std::int64_t count) {
    std::uint64_t total = 0;
    if (count < 0 || !mem_size_add1(&total, sizeof(T), static_cast<std::uint64_t>(count)))
        return nullptr;
    return static_cast<T*>(mem_calloc(a, 1, total == 0 ? 1 : total));
}

// Resizes *p to count elements (allocating when *p is NULL). 0, or 1001
// (ZLMERR_NO_MEMORY)
// with *p unchanged.
template <class T>
inline int blk_resize(mem_allocator* a, T** p, std::int64_t count) {
    std::uint64_t total = 0;
    if (count < 0 || !mem_size_add1(&total, sizeof(T), static_cast<std::uint64_t>(count)))
        return ZLMERR_NO_MEMORY;
    if (total == 0) total = 1;
    void* q = *p == nullptr ? mem_alloc(a, total) : mem_realloc(a, *p, total);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    *p = static_cast<T*>(q);
    return 0;
}

}  // namespace zelmo
