/*
 * Checks the scale between counts and ticks, 1048576 counts (2^20) to one tick, and how a
 * counter's shift scales charges and is copied.
 */
#include <gtest/gtest.h>

#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

TEST(DetClock, Conversions) {
    EXPECT_EQ(clk_ticks_from_count(kCountInfinite), 1e75);
    EXPECT_EQ(clk_ticks_from_count(1u << 20), 1.0);
    EXPECT_EQ(clk_ticks_from_count(std::uint64_t{1} << 63), 8796093022208.0);
    EXPECT_EQ(clk_count_from_ticks(1.0), 1048576u);
    // 17592186044416 is 2^44, and 2^44 * 2^20 is 2^64, one past a 64-bit count, so the result
    // saturates.
    EXPECT_EQ(clk_count_from_ticks(17592186044416.0), kCountInfinite);
}

TEST(DetClock, ChargeShiftsByTheCounterScale) {
    mem_allocator a;
    mem_allocator_init_default(&a);
    detclock* c = thr_counter_alloc(&a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 128, 0u);
    c->shift = 3;
    // 5 << 3 is 40.
    clk_charge(c, 5);
    EXPECT_EQ(clk_count(c), 40u);
    detclock* copy = thr_counter_alloc(&a, c);
    EXPECT_EQ(clk_count(copy), 40u);
    EXPECT_EQ(copy->shift, 3);
    thr_counter_free(&a, &c);
    thr_counter_free(&a, &copy);
    EXPECT_EQ(c, nullptr);
}

}  // namespace
}  // namespace zelmo
