// Sorted name lookups of the MPS reader, shared with the duplicate-name
// check of the name tables and the writers' lookups of record names.
#include <cstring>

#include "formats/formats.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// A Shell sort that reorders perm and leaves the names in place. The gaps halve, for ten names 5,
// 2, 1, and the last pass is a plain insertion sort. Equal names may end up in either order.
void mps_sort_names(std::int64_t n, const char* const* names, std::int32_t* perm,
                    detclock* counter) {
    std::uint64_t steps = 0;
    for (std::int64_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::int64_t i = gap; i < n; ++i) {
            std::int32_t v = perm[i];
            std::int64_t j = i;
            while (j >= gap && std::strcmp(names[perm[j - gap]], names[v]) > 0) {
                perm[j] = perm[j - gap];
                j -= gap;
                ++steps;
            }
            perm[j] = v;
            ++steps;
        }
    }
    if (counter != nullptr) clk_charge(counter, 2 * steps);
}

// Names c, a, b give the index 1, 2, 0. The caller frees it; NULL means out of memory.
std::int32_t* mps_sorted_index(mem_allocator* a, std::int64_t n, const char* const* names, detclock* counter) {
    auto* perm = static_cast<std::int32_t*>(mem_alloc(a, static_cast<std::uint64_t>(n) * sizeof(std::int32_t)));
    if (perm == nullptr) return nullptr;
    for (std::int64_t j = 0; j < n; ++j) perm[j] = static_cast<std::int32_t>(j);
    mps_sort_names(n, names, perm, counter);
    return perm;
}

// 1 for a repeat, 0 for none, -1 when the index cannot be allocated.
int mps_names_repeat(mem_allocator* a, std::int64_t count, const char* const* names, detclock* counter) {
    if (count < 2) return 0;
    std::int32_t* perm = mps_sorted_index(a, count, names, counter);
    if (perm == nullptr) return -1;
    // Names alike in their first 255 bytes are neighbours in sorted order.
    int repeat = 0;
    for (std::int64_t i = 1; i < count && repeat == 0; ++i)
        repeat = std::strncmp(names[perm[i - 1]], names[perm[i]], kReadNameBytes) == 0;
    mem_free(a, perm);
    return repeat;
}

// Returns a position in names, not in perm, or -1. perm must be in strcmp order. With last, the
// name after the previous hit is tried first, so a caller asking in table order is spared the
// binary search. A miss leaves *last unchanged.
std::int32_t mps_find_name(zlmenv* env, const char* const* names, const char* key,
                           const std::int32_t* perm, std::int64_t n, std::int32_t* last) {
    if (key == nullptr || n <= 0) return -1;
    if (last != nullptr && *last >= -1 && *last + 1 < n && std::strcmp(names[*last + 1], key) == 0) {
        clk_charge_env(env, 2);
        return ++*last;
    }
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    std::uint64_t probes = 0;
    std::int32_t found = -1;
    while (lo <= hi) {
        std::int64_t mid = lo + (hi - lo) / 2;
        ++probes;
        int c = std::strcmp(names[perm[mid]], key);
        if (c == 0) {
            found = perm[mid];
            break;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    clk_charge_env(env, 2 * probes);
    if (last != nullptr && found >= 0) *last = found;
    return found;
}

}  // namespace zelmo
