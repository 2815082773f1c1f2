// The arena, the size-class pool and the scratch cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "env/env.hpp"
#include "runtime/arena.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Blocks are allocated, freed and allocated again, and the tests judge the allocators by which
// address comes back, how large it is and what it holds. The arena tests share an environment and
// an arena from the fixture, and the arena is destroyed first because that call still takes the
// environment. The pool tests need only a default allocator and create and destroy their own
// pools. Sizes are counted in units of 16 bytes, and a successful free sets the caller's pointer
// to null. The scratch cache test borrows the arena fixture for its environment.
class Arena : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(mem_arena_create(env, &arena), 0);
    }
    void TearDown() override {
        mem_arena_destroy(env, &arena);
        EXPECT_EQ(arena, nullptr);
        env_close(&env);
    }
    zlmenv* env = nullptr;
    mem_arena* arena = nullptr;
};

TEST_F(Arena, ZeroBytesTakeOneUnit) {
    void* p = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &p, 0, 0), 0);
    // A request for nothing is rounded up to one unit, so the caller still gets a real block.
    EXPECT_EQ(mem_arena_capacity(p), 16u);
    mem_arena_free(arena, &p);
    EXPECT_EQ(p, nullptr);
}

// Freed X then Y come back as Y then X; a larger request grows the head
// block even when a larger one lies further down.
TEST_F(Arena, LastFreedFirstAndNoSearch) {
    void *x = nullptr, *y = nullptr, *big = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &big, 1000, 0), 0);
    ASSERT_EQ(mem_arena_alloc(env, arena, &x, 16, 0), 0);
    ASSERT_EQ(mem_arena_alloc(env, arena, &y, 16, 0), 0);
    // Freeing nulls x and y, so their addresses are kept here for the later comparison.
    void* bx = x;
    void* by = y;
    // This order leaves the list as y, x, big, with y at the head.
    mem_arena_free(arena, &big);
    mem_arena_free(arena, &x);
    mem_arena_free(arena, &y);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &a, 16, 0), 0);
    ASSERT_EQ(mem_arena_alloc(env, arena, &b, 16, 0), 0);
    EXPECT_EQ(a, by);
    EXPECT_EQ(b, bx);
    // b holds the old x block; freeing it puts it in front of big, where the 64-byte request finds
    // it and enlarges it.
    mem_arena_free(arena, &b);
    void* grown = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &grown, 64, 0), 0);
    EXPECT_EQ(mem_arena_capacity(grown), 64u);
    // The 1000-byte block is still on the list, untouched.
    void* next = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &next, 16, 0), 0);
    // 1000 bytes round up to 63 units, 1008 bytes. The 16-byte request gets the whole block, as
    // the head is handed out without being split.
    EXPECT_EQ(mem_arena_capacity(next), 1008u);
    mem_arena_free(arena, &a);
    mem_arena_free(arena, &grown);
    mem_arena_free(arena, &next);
}

TEST_F(Arena, ClearedBlockGrowsWithZeros) {
    void* p = nullptr;
    ASSERT_EQ(mem_arena_alloc(env, arena, &p, 32, 1), 0);
    auto* bytes = static_cast<unsigned char*>(p);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 0);
    mem_arena_free(arena, &p);  // given back zeroed, as its users promise
    // 80 bytes exceed the 32 just returned, so the added part has to be zero as well as the reused
    // part.
    ASSERT_EQ(mem_arena_alloc(env, arena, &p, 80, 1), 0);
    bytes = static_cast<unsigned char*>(p);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(bytes[i], 0) << i;
    mem_arena_free(arena, &p);
    mem_arena_reset(env, arena);
    EXPECT_EQ(arena->plain, nullptr);
    EXPECT_EQ(arena->cleared, nullptr);
    // A null arena is accepted and nothing is done.
    mem_arena_reset(env, nullptr);
}

TEST_F(Arena, FailureLeavesTheArenaUsable) {
    // A count of 1 makes the very next allocation fail; 0 switches the injection off again.
    mem_fault_inject_after(1);
    // Starts non-null so that the null seen afterwards must have been written by the failing call.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(mem_arena_alloc(env, arena, &p, 100, 0), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(mem_arena_alloc(env, arena, &p, 100, 0), 0);
    mem_arena_free(arena, &p);
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override { mem_allocator_init_default(&a); }
    mem_allocator a;
};

// A 16-byte request in a new pool creates a chunk of at least 1024 units,
// returns its first unit and leaves 1023 units in class 9; the second chunk
// is twice the first.
TEST_F(Pool, FirstChunkAndGrowth) {
    mem_pool* pool = nullptr;
    ASSERT_EQ(mem_pool_create(&a, &pool, 100, 0), 0);
    void* p = nullptr;
    ASSERT_EQ(mem_pool_alloc(&a, pool, &p, 16), 0);
    ASSERT_NE(pool->chunks, nullptr);
    EXPECT_EQ(pool->chunks->units, 1024u);
    EXPECT_EQ(p, pool->chunks->data);
    ASSERT_NE(pool->free_lists[9], nullptr);
    // The first word of a free block holds its length in units: 1024 less the one handed out.
    // Class 9 spans 512 to 1023.
    EXPECT_EQ(*static_cast<std::uint64_t*>(pool->free_lists[9]), 1023u);
    EXPECT_EQ(pool->next_chunk_units, 2048u);
    void* large = nullptr;
    // 1024 units are one more than the 1023 left, which forces a second chunk; it becomes the head
    // of the chunk list.
    ASSERT_EQ(mem_pool_alloc(&a, pool, &large, 1024 * 16), 0);  // does not fit the rest
    EXPECT_EQ(pool->chunks->units, 2048u);
    mem_pool_free(pool, &p, 16);
    EXPECT_EQ(p, nullptr);
    mem_pool_destroy(&a, &pool);
    EXPECT_EQ(pool, nullptr);
}

TEST_F(Pool, SizeClassesAndRounding) {
    struct class_case {
        std::uint64_t units;
        int cls;
    };
    // The class is the base-2 logarithm of the units rounded down, so 3 gives 1 and 1023 gives 9.
    // It is capped at 19, which is why 2^25 units share a class with 524288.
    const class_case cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {1023, 9}, {1024, 10},
                                {524287, 18}, {524288, 19}, {1u << 25, 19}};
    for (const class_case& c : cases) EXPECT_EQ(mem_pool_class(c.units), c.cls) << c.units;
    mem_pool* pow2 = nullptr;
    ASSERT_EQ(mem_pool_create(&a, &pow2, 102400, 1), 0);
    EXPECT_EQ(pow2->next_chunk_units, 8192u);
    // 48 bytes are 3 units, rounded up to 4 in a pool created with 1 as its last argument.
    EXPECT_EQ(mem_pool_units(pow2, 48), 4u);
    mem_pool_destroy(&a, &pow2);
}

TEST_F(Pool, ReallocResetAndAbsorb) {
    mem_pool* pool = nullptr;
    ASSERT_EQ(mem_pool_create(&a, &pool, 0, 0), 0);
    void* p = nullptr;
    ASSERT_EQ(mem_pool_alloc(&a, pool, &p, 20), 0);
    // 19 letters and the terminating zero, so the string comparison below can read the moved copy.
    std::memcpy(p, "abcdefghijklmnopqrs", 20);
    void* q = nullptr;
    ASSERT_EQ(mem_pool_realloc(&a, pool, p, 20, &q, 30), 0);
    EXPECT_EQ(q, p);  // both two units
    // 100 bytes take 7 units and no longer fit in two, so the block moves and its contents are
    // copied.
    ASSERT_EQ(mem_pool_realloc(&a, pool, q, 30, &q, 100), 0);
    EXPECT_NE(q, p);
    EXPECT_STREQ(static_cast<char*>(q), "abcdefghijklmnopqrs");
    mem_pool_reset(pool);
    int blocks = 0;
    for (void* l : pool->free_lists)
        for (void* b = l; b != nullptr; b = static_cast<void**>(b)[1]) ++blocks;
    EXPECT_EQ(blocks, 1);  // the whole chunk again
    mem_pool* other = nullptr;
    ASSERT_EQ(mem_pool_create(&a, &other, 0, 0), 0);
    // The chunks change owner, but the emptied pool still exists and has to be destroyed
    // separately.
    mem_pool_absorb(other, pool);
    EXPECT_EQ(pool->chunks, nullptr);
    EXPECT_NE(other->chunks, nullptr);
    mem_pool_destroy(&a, &pool);
    mem_pool_destroy(&a, &other);
}

// Several threads share one pool; every block handed out is distinct.
TEST_F(Pool, ThreadsShareAPool) {
    mem_pool* pool = nullptr;
    ASSERT_EQ(mem_pool_create(&a, &pool, 4096, 0), 0);
    // Each thread appends only to its own inner vector, and the outer one keeps its size while
    // they run, so the test needs no lock.
    std::vector<std::vector<void*>> got(4);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                void* p = nullptr;
                // Sizes cycle through 1 to 5 units to mix the classes. Nothing is freed in the
                // loop, so a repeated address cannot be legitimate reuse.
                ASSERT_EQ(mem_pool_alloc(&a, pool, &p, 16 + 16 * (i % 5)), 0);
                std::memset(p, t, 16);
                got[static_cast<std::size_t>(t)].push_back(p);
            }
        });
    for (auto& t : ts) t.join();
    std::vector<void*> all;
    for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
    // Sorting brings equal addresses together, where adjacent_find can see them.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    mem_pool_destroy(&a, &pool);
}

TEST_F(Arena, ScratchCacheSizes) {
    wbuf_cache* cache = nullptr;
    ASSERT_EQ(wbuf_create(env, &cache, 100, 1, 5), 0);
    int* one = wbuf_get_int(env, cache, 1);
    int* two = wbuf_get_int(env, cache, 2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(wbuf_get_int(env, cache, 3), nullptr);
    wbuf_put_int(cache, &one, 1);
    EXPECT_EQ(one, nullptr);
    // two is still held here, so this has to be served by another buffer.
    int* again = wbuf_get_int(env, cache, 2);
    EXPECT_NE(again, nullptr);
    int* d = wbuf_get_int3(env, cache, 5);
    EXPECT_NE(d, nullptr);
    int* wrong = d;
    wbuf_put_int3(cache, &wrong, 4);  // wrong length: the caller keeps it
    EXPECT_EQ(wrong, d);
    // The length now matches the one given when d was taken, so the cache accepts it.
    wbuf_put_int3(cache, &d, 5);
    wbuf_put_int(cache, &two, 2);
    wbuf_put_int(cache, &again, 1);
    double* x = wbuf_get_dbl(env, cache, 1);
    double* y = wbuf_get_dbl2(env, cache, 1);
    wbuf_put_dbl(cache, &x, 1);
    wbuf_put_dbl2(cache, &y, 1);
    wbuf_free(env, &cache);
    EXPECT_EQ(cache, nullptr);
}

}  // namespace
}  // namespace zelmo
