// The positions of a long pivot list in order, read off their marks.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "simplex/primal/primal_run.hpp"

namespace zelmo {

// A long list (a dense entering column) is read off the marks in one pass
// over the positions instead of being sorted: each listed position carries
// its mark exactly once, so the pass gives the list the sort would. Eight
// marks are tested at a time and a word without one is passed over whole.
// Measured, the sort costs about 10 cycles per k log2 k and the pass under
// one per position.
void pspx_order_marked(std::int32_t* list, std::int32_t k, const unsigned char* marks, unsigned char flag,
                       std::int32_t m) {
    constexpr std::int32_t kSortBelow = 24;  // short lists sort faster than any pass
    const std::int64_t sort_cost = 16 * static_cast<std::int64_t>(k) * std::bit_width(static_cast<std::uint32_t>(k));
    if (k < kSortBelow || sort_cost < m) {
        std::sort(list, list + k);
        return;
    }
    std::int32_t n = 0, p = 0;
    const std::uint64_t flags = 0x0101010101010101ull * flag;
    for (; p + 8 <= m; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, marks + p, sizeof w);
        if ((w & flags) == 0) continue;
        for (std::int32_t i = 0; i < 8; ++i) {
            list[n] = p + i;
            n += (marks[p + i] & flag) != 0 ? 1 : 0;
        }
    }
    for (; p < m; ++p) {
        list[n] = p;
        n += (marks[p] & flag) != 0 ? 1 : 0;
    }
    assert(n == k);
}

}  // namespace zelmo
