/*
 * Pins the probe order of a binary search over a small row table, the work charged by an array
 * maximum, and the exact bits of a random draw. Each table case runs both search entry points on
 * the same arguments, and a comparison that counts its calls shows how many rows the first one
 * looked at. The draw is compared with a reference that steps its own copy of the state, so the
 * two must stay in step call by call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "runtime/search.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {
namespace {

struct row {
    int code;
    const char* text;
};

const row kRows[] = {{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}, {50, "e"}};

int g_probes = 0;
int cmp_code(const void* key, const void* r) {
    ++g_probes;
    return *static_cast<const int*>(key) - static_cast<const row*>(r)->code;
}

// Both bounds are inclusive: 0, 0 is a range of one row and 3, 2 is an empty one.
struct search_case {
    int key;
    std::uint32_t lo, hi;
    int want_row;  // -1: not found
    int want_probes;
};

class Bsearch : public ::testing::TestWithParam<search_case> {};

TEST_P(Bsearch, FindsTheRowOrReportsIndexRange) {
    const search_case& c = GetParam();
    g_probes = 0;
    const void* hit = sort_bsearch(&c.key, kRows, c.lo, c.hi, sizeof(row), cmp_code);
    // Read before the second search, which adds its own calls to g_probes.
    EXPECT_EQ(g_probes, c.want_probes);
    // A start value that neither branch accepts, so the call must write the status on a hit too.
    int status = -7;
    std::uint32_t at = sort_bsearch_index(&c.key, kRows, c.lo, c.hi, sizeof(row), cmp_code,
                                          &status);
    if (c.want_row < 0) {
        EXPECT_EQ(hit, nullptr);
        // Index 0 is also a valid row, so a miss shows in the status alone.
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(status, ZLMERR_INDEX_RANGE);
    } else {
        EXPECT_EQ(hit, &kRows[c.want_row]);
        EXPECT_EQ(at, static_cast<std::uint32_t>(c.want_row));
        EXPECT_EQ(status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bsearch,
    ::testing::Values(search_case{30, 0, 4, 2, 1},   // middle row first
                      search_case{10, 0, 4, 0, 2},   // mid 2, then mid 0
                      search_case{50, 0, 4, 4, 3},   // mid 2, 3, 4
                      search_case{5, 0, 4, -1, 2},   // below row 0: stops without wrapping
                      search_case{60, 0, 4, -1, 3},  // above all: lo passes hi
                      search_case{35, 0, 4, -1, 2},   // mid 2, then mid 3, then hi < lo
                      search_case{10, 0, 0, 0, 1},   // one row: one comparison
                      search_case{5, 0, 0, -1, 1},
                      search_case{20, 3, 2, -1, 0}   // empty range: no comparison
                      ));

// Rows near the top of the unsigned range: a key above every row must end
// the search instead of wrapping lo to 0.
TEST(Bsearch, KeyAboveTheLastRowOfAFullRangeEnds) {
    int key = 1;
    g_probes = 0;
    auto always_after = [](const void*, const void*) { return 1; };
    // Element size 0 places every row at kRows, so indices near UINT32_MAX never address memory
    // outside the table.
    const void* hit = sort_bsearch(&key, kRows, UINT32_MAX - 1, UINT32_MAX, 0, always_after);
    EXPECT_EQ(hit, nullptr);
}

TEST(ArrayMax, LargestValueAndOneUnitPerElement) {
    detclock clk{};
    int v[] = {-5, -7};
    EXPECT_EQ(array_max_int(2, v, &clk), -5);
    EXPECT_EQ(clk_count(&clk), 2u);
    EXPECT_EQ(array_max_int(0, v, &clk), INT_MIN);
    EXPECT_EQ(array_max_int(-3, v, &clk), INT_MIN);
    // Empty and negative lengths charge nothing: still the 2 units of the first call.
    EXPECT_EQ(clk_count(&clk), 2u);

    // Cut to 32 bits, 2^40 would be 0 and lose to 3.
    std::int64_t w[] = {INT64_MIN, 3, -(std::int64_t{1} << 40), std::int64_t{1} << 40};
    EXPECT_EQ(array_max_long(4, w, &clk), std::int64_t{1} << 40);
    EXPECT_EQ(array_max_long(1, w, &clk), INT64_MIN);
    EXPECT_EQ(array_max_long(0, w, &clk), INT64_MIN);
    EXPECT_EQ(clk_count(&clk), 7u);
}

// The reference draw, written out from the generator's definition.
std::uint64_t reference_draw(std::uint64_t* state) {
    const std::uint64_t m = 6364136223846793005ull, c = 1442695040888963407ull;
    std::uint64_t s1 = *state * m + c;
    std::uint64_t s2 = s1 * m + c;
    *state = s2;
    // 31 bits from each step, the first step on top, give a 62-bit result.
    return (((s1 >> 32) & 0x7FFFFFFF) << 31) | ((s2 >> 32) & 0x7FFFFFFF);
}

TEST(RandIntUpto, DrawsFromTwoGeneratorSteps) {
    std::uint64_t s = 12345, r = 12345;
    for (int i = 0; i < 100; ++i) {
        // Bound + 1 is 2^63, above any 62-bit draw, so the remainder leaves the draw as it is.
        std::uint64_t v = rand_int_upto(&s, 9223372036854775807ull);
        ASSERT_EQ(v, reference_draw(&r));
        ASSERT_LT(v, std::uint64_t{1} << 62);
    }
    EXPECT_EQ(s, r);

    // State 0: s1 = c, s2 = c * m + c.
    std::uint64_t z = 0;
    std::uint64_t v = rand_int_upto(&z, 999);
    std::uint64_t s1 = 1442695040888963407ull;
    std::uint64_t s2 = s1 * 6364136223846793005ull + s1;
    EXPECT_EQ(z, s2);
    // The bound is inclusive: 999 means a remainder by 1000.
    EXPECT_EQ(v, ((((s1 >> 32) & 0x7FFFFFFF) << 31) | ((s2 >> 32) & 0x7FFFFFFF)) % 1000);
}

TEST(RandIntUpto, BoundZeroStillAdvancesAndTheFullBoundDoesNotDivideByZero) {
    std::uint64_t s = 77, r = 77;
    EXPECT_EQ(rand_int_upto(&s, 0), 0u);
    reference_draw(&r);
    EXPECT_EQ(s, r);
    // UINT64_MAX + 1 wraps to 0, so here the draw has to come back unreduced.
    EXPECT_EQ(rand_int_upto(&s, UINT64_MAX), reference_draw(&r));
}

}  // namespace
}  // namespace zelmo
