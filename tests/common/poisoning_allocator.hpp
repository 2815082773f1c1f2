// An allocator that fills every new block (malloc and memalign, not calloc)
// with 0x7f bytes: a double reads about 1.4e306 and an index about 2.1e9,
// so a routine that reads an entry of a new block before writing it shows
// it in its answers, where the heap's usual zeros would hide it.
#pragma once

#include <cstring>

#include "runtime/memory.hpp"

namespace zelmo::test {

struct poisoning_allocator {
    mem_allocator ops{};
    mem_allocator* base;
    static poisoning_allocator* of(mem_allocator* a) { return reinterpret_cast<poisoning_allocator*>(a); }
    static void* fill(void* p, std::uint64_t n) {
        if (p != nullptr) std::memset(p, 0x7f, n);
        return p;
    }
    explicit poisoning_allocator(mem_allocator* b) : base(b) {
        ops.self = &ops;
        ops.malloc = [](mem_allocator* a, std::uint64_t n) { return fill(of(a)->base->malloc(of(a)->base, n), n); };
        ops.calloc = [](mem_allocator* a, std::uint64_t n, std::uint64_t z) { return of(a)->base->calloc(of(a)->base, n, z); };
        ops.memalign = [](mem_allocator* a, std::uint64_t al, std::uint64_t n) {
            return fill(of(a)->base->memalign(of(a)->base, al, n), n);
        };
        ops.realloc = [](mem_allocator* a, void* q, std::uint64_t n) { return of(a)->base->realloc(of(a)->base, q, n); };
        ops.free = [](mem_allocator* a, void* q) { of(a)->base->free(of(a)->base, q); };
    }
};

}  // namespace zelmo::test
