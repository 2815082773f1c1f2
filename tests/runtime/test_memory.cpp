/*
 * Checks the allocation wrappers, the size arithmetic and the per-thread allocator by what a
 * caller can observe. The placement tests feed the wrappers raw blocks of known misalignment and
 * read the byte just before the returned pointer, then use a list of live raw blocks to see that
 * freeing found the way back. The size tests sum products into one running total that has a single
 * overflow value. The remaining tests drive a block list through its own function table and swap
 * the calling thread's allocator, putting the former one back at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// An allocator whose raw blocks start at a chosen offset from 16-byte
// alignment, to see where the wrappers place their blocks.
struct offset_allocator {
    // Must stay the first member: off_malloc and off_free receive a pointer to it and cast that
    // pointer back to the whole struct.
    mem_allocator ops;
    unsigned offset;
    std::vector<void*> live;
};

// The raw size is rounded up to a multiple of 16 as aligned_alloc expects, so a request of 10
// becomes (10 + 64 + 15) / 16 * 16 = 80 bytes. The 64 spare bytes keep the requested size
// available behind any offset up to 64.
void* off_malloc(mem_allocator* a, std::uint64_t size) {
    auto* oa = reinterpret_cast<offset_allocator*>(a);
    auto* raw = static_cast<unsigned char*>(std::aligned_alloc(16, ((size + 64) + 15) / 16 * 16));
    oa->live.push_back(raw);
    return raw + oa->offset;
}
void off_free(mem_allocator* a, void* p) {
    auto* oa = reinterpret_cast<offset_allocator*>(a);
    // Only the exact pointer that off_malloc returned leads back to the raw block. Any other value
    // would match no entry, and the list would not end up empty.
    auto* raw = static_cast<unsigned char*>(p) - oa->offset;
    std::erase(oa->live, raw);
    std::free(raw);
}

offset_allocator make_offset_allocator(unsigned offset) {
    offset_allocator oa{};
    mem_allocator_init_default(&oa.ops);
    oa.ops.self = &oa.ops;
    oa.ops.malloc = off_malloc;
    oa.ops.free = off_free;
    oa.offset = offset;
    return oa;
}

// Even an aligned raw block is moved, because the byte before the returned pointer must exist to
// hold the distance back to the raw start.
TEST(Memory, AlignedRawBlockMovesSixteenBytesOn) {
    offset_allocator oa = make_offset_allocator(0);
    auto* p = static_cast<unsigned char*>(mem_alloc(&oa.ops, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(p[-1], 16);
    mem_free(&oa.ops, p);
    EXPECT_TRUE(oa.live.empty());
}

// The recorded distance is what is missing to the next multiple of 16: offset 5 gives 11, and
// offset 15 gives 1, the smallest step that still leaves room for the byte.
TEST(Memory, MisalignedRawBlockRecordsDistance) {
    for (unsigned offset : {1u, 5u, 15u}) {
        offset_allocator oa = make_offset_allocator(offset);
        auto* p = static_cast<unsigned char*>(mem_alloc(&oa.ops, 10));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(p[-1], 16 - offset);
        mem_free(&oa.ops, p);
        EXPECT_TRUE(oa.live.empty());
    }
}

TEST(Memory, ReallocKeepsContentAndNullAllocatesNothing) {
    mem_allocator a;
    mem_allocator_init_default(&a);
    // Unlike the C library's realloc, a null block is not a request for a new one.
    EXPECT_EQ(mem_realloc(&a, nullptr, 100), nullptr);
    auto* p = static_cast<unsigned char*>(mem_alloc(&a, 32));
    for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i);
    // The sizes grow and then shrink to 16, so the first 16 bytes are the part that must survive
    // every step.
    for (std::uint64_t size : {64u, 4096u, 1u << 20, 16u}) {
        p = static_cast<unsigned char*>(mem_realloc(&a, p, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i);
    }
    mem_free_and_null(&a, &p);
    EXPECT_EQ(p, nullptr);
}

TEST(Memory, LargerAlignments) {
    mem_allocator a;
    mem_allocator_init_default(&a);
    for (std::uint64_t align : {1u, 16u, 32u, 64u, 128u}) {
        void* p = mem_alloc_aligned(&a, align, 100);
        ASSERT_NE(p, nullptr);
        // Requests below 16 still give 16-byte alignment, and blocks of every alignment go back
        // through the ordinary mem_free.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (align < 16 ? 16 : align), 0u);
        mem_free(&a, p);
    }
}

// The number after the total says how many size and count pairs follow. Each product is rounded up
// to 16 on its own before it is added: 4 x 5 = 20 adds 32, then 1 x 1 adds 16 and 8 x 3 = 24 adds
// 32, which makes 80. An empty product adds nothing.
TEST(Memory, SizeAddRoundsAndSticksOnOverflow) {
    std::uint64_t total = 0;
    EXPECT_EQ(mem_size_add(&total, 1, std::uint64_t{8}, std::uint64_t{0}), 1);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(mem_size_add(&total, 1, std::uint64_t{4}, std::uint64_t{5}), 1);
    EXPECT_EQ(total, 32u);
    EXPECT_EQ(mem_size_add(&total, 2, std::uint64_t{1}, std::uint64_t{1}, std::uint64_t{8},
                           std::uint64_t{3}),
              1);
    EXPECT_EQ(total, 32u + 16u + 32u);
    std::uint64_t too_many = (kSizeOverflow - 17) / 8 + 1;
    EXPECT_EQ(mem_size_add1(&total, 8, too_many), 0);
    EXPECT_EQ(total, kSizeOverflow);
    // Once the total has overflowed, even one more byte is refused, so a caller may add up all
    // parts and look at the total once.
    EXPECT_EQ(mem_size_add1(&total, 1, 1), 0);
    EXPECT_EQ(total, kSizeOverflow);
}

// The largest product that fits takes the last 16 bytes' room; one more
// element, or a product that wraps around 64 bits, overflows.
TEST(Memory, SizeAddOverflowsExactlyPastTheLargestProduct) {
    struct size_case {
        std::uint64_t size, count;
        int fits;
    };
    // The wrapping rows have products that look small in 64 bits: 2^32 x 2^32 becomes 0, and 2^33
    // x (2^31 + 1) becomes 2^33. Looking at the wrapped product alone would accept both.
    const size_case cases[] = {
        {1, kSizeOverflow - 16, 1},
        {1, kSizeOverflow - 15, 0},
        {16, (kSizeOverflow - 16) / 16, 1},
        {16, (kSizeOverflow - 16) / 16 + 1, 0},
        {3, (kSizeOverflow - 16) / 3, 1},
        {3, (kSizeOverflow - 16) / 3 + 1, 0},
        {std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0},
        {std::uint64_t{1} << 33, (std::uint64_t{1} << 31) + 1, 0},
        {0, kSizeOverflow - 16, 1},
    };
    for (const size_case& c : cases) {
        std::uint64_t one = 0, many = 0;
        EXPECT_EQ(mem_size_add1(&one, c.size, c.count), c.fits) << c.size << " x " << c.count;
        EXPECT_EQ(mem_size_add(&many, 1, c.size, c.count), c.fits) << c.size << " x " << c.count;
        EXPECT_EQ(one, many);
        EXPECT_EQ(one == kSizeOverflow, c.fits == 0);
    }
}

// A value out of range still writes the nearest int, besides returning the error, so the output is
// set in both cases.
TEST(Memory, NarrowingSaturates) {
    int out = 0;
    EXPECT_EQ(mem_narrow_value(2147483647, &out), 0);
    EXPECT_EQ(out, 2147483647);
    EXPECT_EQ(mem_narrow_value(2147483648LL, &out), ZLMERR_OVERFLOW);
    EXPECT_EQ(out, 2147483647);
    EXPECT_EQ(mem_narrow_value(-3000000000LL, &out), ZLMERR_OVERFLOW);
    EXPECT_EQ(out, -2147483647 - 1);
}

TEST(Memory, BlockListFreesEverything) {
    mem_allocator parent;
    mem_allocator_init_default(&parent);
    mem_block_list list;
    mem_block_list_init(&list, &parent);
    EXPECT_EQ(mem_block_list_is_empty(&list), 1);
    mem_allocator* a = &list.ops;
    void* p1 = a->malloc(a, 10);
    void* p2 = a->calloc(a, 4, 8);
    // Here a null block does allocate, in contrast to mem_realloc, while memalign is refused with
    // null.
    void* p3 = a->realloc(a, nullptr, 7);
    EXPECT_EQ(a->memalign(a, 32, 8), nullptr);
    ASSERT_TRUE(p1 && p2 && p3);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char*>(p2)[i], 0);
    p1 = a->realloc(a, p1, 100000);
    ASSERT_NE(p1, nullptr);
    // p1 and p3 are left on the list on purpose, so that freeing the whole list has something to
    // release. The second call shows that an empty list is accepted.
    a->free(a, p2);
    EXPECT_EQ(mem_block_list_is_empty(&list), 0);
    mem_block_list_free_all(&list);
    EXPECT_EQ(mem_block_list_is_empty(&list), 1);
    mem_block_list_free_all(&list);
}

TEST(Memory, ThreadAllocatorRestoreOfNeverSwappedChangesNothing) {
    mem_tls_key_create();
    mem_allocator a;
    mem_allocator_init_default(&a);
    mem_allocator* before = mem_tls_swap(&a);
    mem_tls_restore(kMemNeverSwapped);
    // The swap returns the allocator it replaces, so this both proves that the restore left &a in
    // place and takes the local allocator out before it goes out of scope.
    EXPECT_EQ(mem_tls_swap(before), &a);
}

}  // namespace
}  // namespace zelmo
