// Binary search over sorted row tables, array maxima and the integer draw
// of the environment's random-number operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

// cmp(key, row): 0 when the row matches, negative when the key comes before
// the row, positive when after.
using search_compare_fn = int (*)(const void* key, const void* row);

// Searches rows lo..hi (inclusive, unsigned) of a table of rows of size
// bytes. When several rows match, the first one probed is returned, not
// necessarily the lowest. NULL when no row matches. Charges nothing.
const void* sort_bsearch(const void* key, const void* base, std::uint32_t lo, std::uint32_t hi,
                         std::size_t size, search_compare_fn cmp);

// The same, answering the row number with *status 0, or 0 with *status
// ZLMERR_INDEX_RANGE when no row matches.
std::uint32_t sort_bsearch_index(const void* key, const void* base, std::uint32_t lo,
                                 std::uint32_t hi, std::size_t size, search_compare_fn cmp,
                                 int* status);

// The largest of values[0..n-1], INT_MIN (or the smallest 64-bit value) for
// n <= 0. Charges n units when n > 0.
int array_max_int(std::int64_t n, const int* values, detclock* counter);
std::int64_t array_max_long(std::int64_t n, const std::int64_t* values, detclock* counter);

// A draw in [0, n] from the 64-bit linear congruential generator; advances
// *state by two steps. n = 2^64 - 1 answers the raw 62-bit value.
std::uint64_t rand_int_upto(std::uint64_t* state, std::uint64_t n);

}  // namespace zelmo
