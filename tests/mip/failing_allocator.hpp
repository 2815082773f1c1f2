// An allocator for failure tests: it refuses every request after the
// first `left`, so a loop over left finds every allocation a routine makes.
#pragma once

#include "runtime/memory.hpp"

namespace zelmo::miptest {

struct failing_allocator {
    mem_allocator ops;
    mem_allocator* base;
    int left;
    static failing_allocator* of(mem_allocator* a) { return reinterpret_cast<failing_allocator*>(a); }
    static bool take(mem_allocator* a) { return of(a)->left-- > 0; }
    failing_allocator(mem_allocator* b, int n) : ops{}, base(b), left(n) {
        ops.self = &ops;
        ops.malloc = [](mem_allocator* a, std::uint64_t s) { return take(a) ? of(a)->base->malloc(of(a)->base, s) : nullptr; };
        ops.calloc = [](mem_allocator* a, std::uint64_t n, std::uint64_t s) {
            return take(a) ? of(a)->base->calloc(of(a)->base, n, s) : nullptr;
        };
        ops.memalign = [](mem_allocator* a, std::uint64_t al, std::uint64_t s) {
            return take(a) ? of(a)->base->memalign(of(a)->base, al, s) : nullptr;
        };
        ops.realloc = [](mem_allocator* a, void* p, std::uint64_t s) {
            return take(a) ? of(a)->base->realloc(of(a)->base, p, s) : nullptr;
        };
        ops.free = [](mem_allocator* a, void* p) { of(a)->base->free(of(a)->base, p); };
    }
};

}  // namespace zelmo::miptest
