#include "runtime/search.hpp"

#include <climits>

#include "zelmo/zelmo_constants.h"

namespace zelmo {

namespace {

// Shared loop of both searches; found is set when a row matched.
std::uint32_t bsearch_row(const void* key, const void* base, std::uint32_t lo, std::uint32_t hi,
                          std::size_t size, search_compare_fn cmp, bool* found) {
    const auto* rows = static_cast<const unsigned char*>(base);
    while (hi >= lo) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        int r = cmp(key, rows + static_cast<std::size_t>(mid) * size);
        if (r == 0) {
            *found = true;
            return mid;
        }
        if (r < 0) {
            // hi = mid - 1 would wrap below row 0.
            if (mid == 0) break;
            hi = mid - 1;
        } else {
            // lo = mid + 1 would wrap to row 0 and never end.
            if (mid == UINT32_MAX) break;
            lo = mid + 1;
        }
    }
    *found = false;
    return 0;
}

}  // namespace

const void* sort_bsearch(const void* key, const void* base, std::uint32_t lo, std::uint32_t hi,
                         std::size_t size, search_compare_fn cmp) {
    bool found = false;
    std::uint32_t row = bsearch_row(key, base, lo, hi, size, cmp, &found);
    if (!found) return nullptr;
    return static_cast<const unsigned char*>(base) + static_cast<std::size_t>(row) * size;
}

std::uint32_t sort_bsearch_index(const void* key, const void* base, std::uint32_t lo,
                                 std::uint32_t hi, std::size_t size, search_compare_fn cmp,
                                 int* status) {
    bool found = false;
    std::uint32_t row = bsearch_row(key, base, lo, hi, size, cmp, &found);
    *status = found ? 0 : ZLMERR_INDEX_RANGE;
    return row;
}

int array_max_int(std::int64_t n, const int* values, detclock* counter) {
    int best = INT_MIN;
    if (n <= 0) return best;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > best) best = values[i];
    clk_charge(counter, static_cast<std::uint64_t>(n));
    return best;
}

std::int64_t array_max_long(std::int64_t n, const std::int64_t* values, detclock* counter) {
    std::int64_t best = INT64_MIN;
    if (n <= 0) return best;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > best) best = values[i];
    clk_charge(counter, static_cast<std::uint64_t>(n));
    return best;
}

std::uint64_t rand_int_upto(std::uint64_t* state, std::uint64_t n) {
    constexpr std::uint64_t kMul = 6364136223846793005ull;
    constexpr std::uint64_t kInc = 1442695040888963407ull;
    std::uint64_t s1 = *state * kMul + kInc;
    std::uint64_t s2 = s1 * kMul + kInc;
    *state = s2;
    // The high 32 bits of each state with the top bit cleared: 31 bits each.
    std::uint64_t a = (s2 >> 32) & 0x7FFFFFFFu;
    std::uint64_t b = (s1 >> 32) & 0x7FFFFFFFu;
    std::uint64_t v = (b << 31) | a;
    // n + 1 wraps to 0 for the largest bound; every 62-bit v is then in range.
    if (n == UINT64_MAX) return v;
    return v % (n + 1);
}

}  // namespace zelmo
