// Allocators for failure tests: failing_allocator refuses every request
// after the first `left`, so a loop over left finds every allocation a
// routine makes; one_failure refuses only the request numbered fail_at
// (from 0) and counts them all, so the routine goes on past the failure.
#pragma once

#include "runtime/memory.hpp"

namespace zelmo::test {

// Wraps another allocator in a table of function pointers that code under test uses in its place.
// A request first meets a counter check, then goes to base with base's own pointer or comes back
// null; frees bypass the check.
struct failing_allocator {
    mem_allocator ops;
    mem_allocator* base;
    int left;
    // The cast holds only while ops is the first member, since the callbacks get just the address
    // of ops.
    static failing_allocator* of(mem_allocator* a) { return reinterpret_cast<failing_allocator*>(a); }
    // With left at 2, two requests pass and later ones fail, as left keeps falling below zero.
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
        // A refused realloc never reaches base, so the old block stays valid and still has to be
        // freed.
        ops.realloc = [](mem_allocator* a, void* p, std::uint64_t s) {
            return take(a) ? of(a)->base->realloc(of(a)->base, p, s) : nullptr;
        };
        ops.free = [](mem_allocator* a, void* p) { of(a)->base->free(of(a)->base, p); };
    }
};

struct one_failure {
    mem_allocator ops{};
    mem_allocator* base;
    long fail_at;
    long seen = 0;
    static one_failure* of(mem_allocator* a) { return reinterpret_cast<one_failure*>(a); }
    // The count rises on refusal too: with fail_at 1, request 0 passes, 1 fails and 2 passes. A
    // negative fail_at refuses nothing, leaving seen as the total.
    static bool pass(mem_allocator* a) { return of(a)->seen++ != of(a)->fail_at; }
    one_failure(mem_allocator* b, long at) : base(b), fail_at(at) {
        ops.self = &ops;
        ops.malloc = [](mem_allocator* a, std::uint64_t n) { return pass(a) ? of(a)->base->malloc(of(a)->base, n) : nullptr; };
        ops.calloc = [](mem_allocator* a, std::uint64_t n, std::uint64_t z) {
            return pass(a) ? of(a)->base->calloc(of(a)->base, n, z) : nullptr;
        };
        ops.memalign = [](mem_allocator* a, std::uint64_t al, std::uint64_t n) {
            return pass(a) ? of(a)->base->memalign(of(a)->base, al, n) : nullptr;
        };
        ops.realloc = [](mem_allocator* a, void* q, std::uint64_t n) {
            return pass(a) ? of(a)->base->realloc(of(a)->base, q, n) : nullptr;
        };
        // Frees are not counted, so cleanup does not shift request numbers.
        ops.free = [](mem_allocator* a, void* q) { of(a)->base->free(of(a)->base, q); };
    }
};

}  // namespace zelmo::test
