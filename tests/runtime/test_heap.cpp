/*
 * Checks the indexed min-heap in its int and 64-bit item forms. Items are small integers that
 * index keys and positions, while heap lists the items in heap order, so an update or removal
 * finds its item without a search. Three rules differ only in how equal keys are ordered, and
 * insert_by and update_by let one test body run under each of them. Most tests drive a heap by
 * inserts and updates and then compare the item order or call expect_heap_shape. Other tests cover
 * growth, failed allocation, caller-owned arrays, export and a random comparison with std::set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {
namespace {

// Copies the live part of the heap array; slots from size onwards are not in use.
std::vector<int> order_of(const heap_index* h) { return std::vector<int>(h->heap, h->heap + h->size); }

// Every item at its recorded position, and no item strictly below its
// parent's key.
void expect_heap_shape(const heap_index* h) {
    for (int p = 0; p < h->size; ++p) {
        // positions is the inverse of heap, and a sift that swaps items without updating it would
        // break later updates. A failed ASSERT here leaves this helper alone, so the calling test
        // carries on.
        ASSERT_EQ(h->positions[h->heap[p]], p);
        if (p > 0) {
            ASSERT_LE(h->keys[h->heap[(p - 1) / 2]], h->keys[h->heap[p]]);
        }
    }
}

// Creates a heap with a null first argument and frees it with the same one when the test ends.
struct heap_holder {
    heap_index* h = nullptr;
    explicit heap_holder(int capacity) {
        int status = -1;
        h = heap_create(nullptr, capacity, &status);
        EXPECT_EQ(status, 0);
    }
    ~heap_holder() { heap_free(nullptr, &h); }
};

TEST(Heap, SmallestKeyOnTop) {
    heap_holder t(8);
    ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 0, 3.0), 0);
    ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 1, 1.0), 0);
    ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 2, 2.0), 0);
    // Item 1 rises over item 0, and item 2 with key 2.0 stays below 1.0. The vector holds items,
    // not keys.
    EXPECT_EQ(order_of(t.h), (std::vector<int>{1, 0, 2}));
    expect_heap_shape(t.h);
}

// A newcomer with the key of the top item: the three tie rules.
enum class rule { plain, rise, byitem };
struct tie_case {
    rule r;
    int newcomer;
    int want_top;
};

// A tie is settled by the function called, so a heap should be driven by one rule throughout, as
// the tests using this helper do.
int insert_by(rule r, heap_index* h, int item, double key) {
    switch (r) {
        case rule::plain: return heap_insert_dbl(nullptr, h, item, key);
        case rule::rise: return heap_insert_dbl_rise(nullptr, h, item, key);
        case rule::byitem: return heap_insert_dbl_byitem(nullptr, h, item, key);
    }
    return -1;
}

void update_by(rule r, heap_index* h, int item, double key) {
    switch (r) {
        case rule::plain: heap_update_dbl(h, item, key); break;
        case rule::rise: heap_update_dbl_rise(h, item, key); break;
        case rule::byitem: heap_update_dbl_byitem(h, item, key); break;
    }
}

class HeapTies : public ::testing::TestWithParam<tie_case> {};

TEST_P(HeapTies, NewcomerWithTheTopKey) {
    const tie_case& c = GetParam();
    heap_holder t(16);
    ASSERT_EQ(insert_by(c.r, t.h, 7, 2.0), 0);
    ASSERT_EQ(insert_by(c.r, t.h, 3, 4.0), 0);
    // The newcomer enters at position 2, whose parent is the top, so this one comparison of equal
    // keys decides the result.
    ASSERT_EQ(insert_by(c.r, t.h, c.newcomer, 2.0), 0);
    EXPECT_EQ(t.h->heap[0], c.want_top);
    expect_heap_shape(t.h);
}

// Plain leaves the newcomer below, rise lifts it, and by-item lets the lower number win: 5 passes
// 7, but 9 does not.
INSTANTIATE_TEST_SUITE_P(Rules, HeapTies,
                         ::testing::Values(tie_case{rule::plain, 5, 7}, tie_case{rule::rise, 5, 5},
                                           tie_case{rule::byitem, 5, 5},
                                           tie_case{rule::byitem, 9, 7},
                                           tie_case{rule::rise, 9, 9}));

// The top gets a larger key while both children have equal keys: plain and
// rise take the right child, by-item the lower item number (the left one).
struct down_case {
    rule r;
    std::vector<int> want;
};
class HeapSiftDown : public ::testing::TestWithParam<down_case> {};

TEST_P(HeapSiftDown, EqualChildren) {
    const down_case& c = GetParam();
    heap_holder t(4);
    ASSERT_EQ(insert_by(c.r, t.h, 0, 1.0), 0);
    ASSERT_EQ(insert_by(c.r, t.h, 1, 5.0), 0);
    ASSERT_EQ(insert_by(c.r, t.h, 2, 5.0), 0);
    // The starting order must be the same under each rule, or the orders expected after the update
    // would not be comparable.
    ASSERT_EQ(order_of(t.h), (std::vector<int>{0, 1, 2}));
    // Item 0 sinks one level and trades places with the chosen child: right gives 2, 1, 0 and left
    // gives 1, 0, 2.
    update_by(c.r, t.h, 0, 9.0);
    EXPECT_EQ(order_of(t.h), c.want);
    expect_heap_shape(t.h);
}

INSTANTIATE_TEST_SUITE_P(Rules, HeapSiftDown,
                         ::testing::Values(down_case{rule::plain, {2, 1, 0}},
                                           down_case{rule::rise, {2, 1, 0}},
                                           down_case{rule::byitem, {1, 0, 2}}));

TEST(Heap, RemovingTheOnlyItemEmptiesTheHeap) {
    heap_holder t(2);
    ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 1, 0.5), 0);
    // The last argument is stored as the removed item's key, so keys[1] holds 1e75 afterwards.
    // Position -1 marks an item outside the heap.
    heap_remove_dbl(t.h, 1, 1e75);
    EXPECT_EQ(t.h->size, 0);
    EXPECT_EQ(t.h->positions[1], -1);
    EXPECT_EQ(t.h->keys[1], 1e75);
}

TEST(Heap, GrowsToTwentyPercentBeyondTheItem) {
    heap_holder t(4);
    ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 10, 1.0), 0);
    // Item 10 needs 11 slots, and growth leaves room beyond that. A slot takes 16 bytes: two
    // 4-byte ints for heap and positions, and an 8-byte key.
    EXPECT_EQ(t.h->capacity, 13);
    EXPECT_EQ(heap_bytes(t.h), 16 * 13);

    heap_holder z(0);
    ASSERT_NE(z.h, nullptr);
    EXPECT_EQ(z.h->capacity, 0);
    ASSERT_EQ(heap_insert_dbl(nullptr, z.h, 0, 1.0), 0);
    // Growth from capacity 0 must still reach at least one slot.
    EXPECT_EQ(z.h->capacity, 1);
    EXPECT_EQ(heap_bytes(nullptr), 0);
}

TEST(Heap, CreationAndResizeRefuseBadCapacities) {
    int status = 0;
    EXPECT_EQ(heap_create(nullptr, -1, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_NO_MEMORY);
    // The limit itself is already refused, not just values above it.
    EXPECT_EQ(heap_create_long(nullptr, kHeapLongCapacityLimit, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_NO_MEMORY);

    heap_holder t(3);
    EXPECT_EQ(heap_resize(nullptr, t.h, -2), ZLMERR_NO_MEMORY);
    EXPECT_EQ(t.h->capacity, 3);
    // An explicit resize gives exactly the requested capacity, without the extra room of growth by
    // insertion.
    EXPECT_EQ(heap_resize(nullptr, t.h, 50), 0);
    EXPECT_EQ(t.h->capacity, 50);
}

// A failed growth keeps the items, their order and the old capacity, and
// the heap stays usable.
TEST(Heap, FailedGrowthLeavesTheHeapUsable) {
    // The insertion is stopped at its first, second and third allocation in turn, so a partly
    // finished growth is covered as well.
    for (long fail_at : {1, 2, 3}) {
        heap_holder t(4);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(heap_insert_dbl(nullptr, t.h, i, 4.0 - i), 0);
        const std::vector<int> before = order_of(t.h);
        mem_fault_inject_after(fail_at);
        EXPECT_EQ(heap_insert_dbl(nullptr, t.h, 4, 0.0), ZLMERR_NO_MEMORY) << fail_at;
        mem_fault_inject_after(0);
        EXPECT_EQ(t.h->capacity, 4);
        EXPECT_EQ(order_of(t.h), before);
        // The same insertion succeeds once injection is off, and key 0.0 puts item 4 on top.
        ASSERT_EQ(heap_insert_dbl(nullptr, t.h, 4, 0.0), 0);
        EXPECT_EQ(t.h->heap[0], 4);
        expect_heap_shape(t.h);
    }
}

TEST(Heap, OverCallerArraysTheItemsBecomeTheHeap) {
    std::vector<int> items{3, 1, 0, 2, 4};
    std::vector<double> keys{2.0, 0.5, 7.0, 1.0, 0.5};
    // The 99s are stale values that building the heap must overwrite.
    std::vector<int> positions(5, 99);
    heap_index h{};
    heap_init_over_arrays(nullptr, &h, 5, items.data(), keys.data(), positions.data());
    // Capacity -1 marks arrays that belong to the caller, and for the same reason heap_bytes
    // counts none of them. No heap_free follows.
    EXPECT_EQ(h.capacity, -1);
    EXPECT_EQ(h.heap, items.data());
    EXPECT_EQ(h.size, 5);
    // 3; 1 rises over 3; 0 and 2 stay; 4 passes 3 but not 1, whose key it
    // only ties.
    EXPECT_EQ(items, (std::vector<int>{1, 4, 0, 2, 3}));
    expect_heap_shape(&h);
    EXPECT_EQ(heap_bytes(&h), 0);
}

TEST(Heap, ExportWritesKeyItemPairsInPositionOrder) {
    heap_holder t(8);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(heap_insert_dbl(nullptr, t.h, i, 10.0 - i), 0);
    std::vector<heap_pair> out(5);
    detclock clk{};
    heap_export_pairs(t.h, out.data(), &clk);
    for (int p = 0; p < 5; ++p) {
        // Pairs follow the heap array, so they are not sorted by key beyond the heap order.
        EXPECT_EQ(out[p].item, t.h->heap[p]);
        EXPECT_EQ(out[p].key, t.h->keys[t.h->heap[p]]);
    }
    EXPECT_EQ(sizeof(heap_pair), 16u);
    // The export charges 3 counts per item, 3 * 5 = 15.
    EXPECT_EQ(clk_count(&clk), 15u);
}

// Random inserts, updates and removals against an ordered set: by item the
// top is exactly the smallest (key, item); the other rules agree on the key.
TEST(Heap, RandomOperationsMatchAnOrderedSet) {
    for (rule r : {rule::plain, rule::rise, rule::byitem}) {
        std::mt19937_64 rng(99 + static_cast<int>(r));
        heap_holder t(0);
        std::set<std::pair<double, int>> ref;
        std::vector<double> key_of(400, 0.0);
        std::vector<bool> in(400, false);
        for (int step = 0; step < 4000; ++step) {
            int item = static_cast<int>(rng() % 400);
            // Twenty key values over 400 items make ties frequent, which is where the rules
            // differ.
            double key = static_cast<double>(rng() % 20);
            if (!in[item]) {
                ASSERT_EQ(insert_by(r, t.h, item, key), 0);
                in[item] = true;
            } else if (rng() % 2 == 0) {
                // The set is ordered by (key, item), so the old key is needed to find the pair.
                ref.erase({key_of[item], item});
                update_by(r, t.h, item, key);
            } else {
                ref.erase({key_of[item], item});
                if (r == rule::byitem)
                    heap_remove_dbl_byitem(t.h, item, -1.0);
                else
                    heap_remove_dbl(t.h, item, -1.0);
                in[item] = false;
                ASSERT_EQ(t.h->positions[item], -1);
                // The checks below read ref.begin(), which is not valid when the removal emptied
                // the set.
                continue;
            }
            key_of[item] = key;
            ref.insert({key, item});
            ASSERT_EQ(t.h->size, static_cast<int>(ref.size()));
            if (r == rule::byitem) {
                ASSERT_EQ(t.h->heap[0], ref.begin()->second);
            } else {
                // Plain and rise may put another item with the same key on top, so only the key is
                // compared.
                ASSERT_EQ(t.h->keys[t.h->heap[0]], ref.begin()->first);
            }
            expect_heap_shape(t.h);
        }
    }
}

TEST(HeapLong, SameRulesWithWideItems) {
    int status = -1;
    heap_index_long* h = heap_create_long(nullptr, 2, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(heap_insert_long(nullptr, h, 7, 2.0), 0);
    // Items 7 and 5 tie at 2.0, and the lower number goes on top.
    ASSERT_EQ(heap_insert_long_byitem(nullptr, h, 5, 2.0), 0);  // grows to 9
    EXPECT_EQ(h->capacity, 9);
    // With 64-bit items a slot takes 24 bytes: 8 each for heap, positions and key.
    EXPECT_EQ(heap_bytes_long(h), 24 * 9);
    EXPECT_EQ(h->heap[0], 5);
    heap_update_long_byitem(h, 5, 3.0);
    EXPECT_EQ(h->heap[0], 7);
    heap_remove_long_byitem(h, 7, 1e75);
    EXPECT_EQ(h->heap[0], 5);
    EXPECT_EQ(h->positions[7], -1);
    // Item 1 ties with item 5 at 3.0 and passes it under the rise rule; at 4.0 it sinks below
    // again.
    ASSERT_EQ(heap_insert_long_rise(nullptr, h, 1, 3.0), 0);
    EXPECT_EQ(h->heap[0], 1);
    heap_update_long_rise(h, 1, 4.0);
    EXPECT_EQ(h->heap[0], 5);
    heap_update_long(h, 1, 0.0);
    heap_remove_long(h, 1, 0.0);
    EXPECT_EQ(h->size, 1);
    EXPECT_EQ(heap_resize_long(nullptr, h, kHeapLongCapacityLimit), ZLMERR_NO_MEMORY);
    EXPECT_EQ(h->capacity, 9);
    heap_clear_long(h);
    EXPECT_EQ(h->size, 0);

    std::vector<std::int64_t> items{2, 0, 1};
    std::vector<double> keys{5.0, 6.0, 1.0};
    std::vector<std::int64_t> positions(3);
    heap_index_long over{};
    heap_init_over_arrays_long(nullptr, &over, 3, items.data(), keys.data(), positions.data());
    // The keys of items 2, 0 and 1 are 1.0, 5.0 and 6.0, already in heap order, so nothing moves.
    EXPECT_EQ(items, (std::vector<std::int64_t>{2, 0, 1}));
    std::vector<heap_pair> out(3);
    detclock clk{};
    heap_export_pairs_long(&over, out.data(), &clk);
    EXPECT_EQ(out[0].item, 2);
    EXPECT_EQ(out[0].key, 1.0);
    EXPECT_EQ(clk_count(&clk), 9u);

    heap_free_long(nullptr, &h);
    EXPECT_EQ(h, nullptr);
    // The first call set h to null, and freeing again must be harmless.
    heap_free_long(nullptr, &h);
}

}  // namespace
}  // namespace zelmo
