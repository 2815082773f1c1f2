// Storage of the aggregator's matrix copies: each row (or column) owns a room
// of slots that runs up to the next vector in storage order, a doubly linked
// list in that order lets a growing vector borrow its predecessor's slack or
// move to the tail, and the tail doubles when it runs out, so fill-in costs
// amortised constant moves per entry.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

namespace {

// Stored neighbours of v. A vector with room 0 is no longer stored; a walk
// passes over such vectors and writes the one it finds back into the link.
std::int32_t stored_prev(const std::int64_t* room, std::int32_t* prev, std::int32_t v, detclock* counter) {
    std::int32_t p = prev[v];
    std::uint64_t steps = 1;
    while (p >= 0 && room[p] == 0) {
        p = prev[p];
        ++steps;
    }
    prev[v] = p;
    clk_charge(counter, steps);
    return p;
}

std::int32_t stored_next(const std::int64_t* room, std::int32_t* next, std::int32_t v, detclock* counter) {
    std::int32_t s = next[v];
    std::uint64_t steps = 1;
    while (s >= 0 && room[s] == 0) {
        s = next[s];
        ++steps;
    }
    next[v] = s;
    clk_charge(counter, steps);
    return s;
}

}  // namespace

void agg_build_storage_list(std::int32_t count, const std::int32_t* own_len, const std::int32_t* partner_len,
                            const std::int64_t* begin, std::int64_t* end, std::int32_t* ind, double* val,
                            std::int64_t* room, std::int32_t* prev, std::int32_t* next, std::int32_t* last,
                            std::int64_t total, detclock* counter) {
    std::int32_t p = -1;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(count);
    for (std::int32_t v = 0; v < count; ++v) {
        prev[v] = p;
        if (own_len[v] <= 0) {
            end[v] = begin[v];
            room[v] = 0;
            continue;
        }
        if (own_len[v] < end[v] - begin[v]) {
            // Entries of removed partners are dropped here so that the
            // vector's length counts its slots.
            std::int64_t at = begin[v];
            for (std::int64_t q = begin[v]; q < end[v]; ++q) {
                const std::int32_t k = ind[q];
                if (k < 0 || partner_len[k] <= 0) continue;
                ind[at] = k;
                val[at] = val[q];
                ++at;
            }
            units += 2 * static_cast<std::uint64_t>(end[v] - begin[v]);
            end[v] = at;
        }
        if (p >= 0) room[p] = begin[v] - begin[p];
        p = v;
    }
    if (p >= 0) room[p] = total - begin[p];
    *last = p;
    std::int32_t s = -1;
    for (std::int32_t v = count - 1; v >= 0; --v) {
        next[v] = s;
        if (room[v] > 0) s = v;
    }
    clk_charge(counter, units);
}

void agg_storage_unlink(std::int64_t* room, std::int32_t* prev, std::int32_t* next, std::int32_t* last,
                        std::int32_t v, detclock* counter) {
    if (room[v] == 0) return;  // already out of the list
    const std::int32_t q = stored_prev(room, prev, v, counter);
    const std::int32_t s = stored_next(room, next, v, counter);
    if (q >= 0) {
        room[q] += room[v];
        next[q] = s;
    }
    if (s >= 0) prev[s] = q;
    room[v] = 0;
    if (*last == v) *last = q;
}

int agg_storage_borrow(std::int64_t* room, std::int32_t* prev, std::int32_t v, const std::int32_t* len,
                       std::int64_t* begin, std::int32_t* ind, double* val, std::int64_t needed,
                       detclock* counter) {
    const std::int32_t p = stored_prev(room, prev, v, counter);
    if (p < 0) return 0;
    const std::int64_t lp = std::max<std::int64_t>(len[p], 0);
    const std::int64_t slack = room[p] - lp;
    if (needed > slack + room[v]) return 0;
    // Half the slack (rounded up) keeps the neighbour able to grow too.
    std::int64_t give = slack - slack / 2;
    if (room[v] + give < needed) give = needed - room[v];
    room[p] = lp + (slack - give);
    room[v] += give;
    const std::int64_t to = begin[p] + room[p];
    const std::int64_t from = begin[v];
    const std::int64_t n = std::max<std::int64_t>(len[v], 0);
    // The new place lies below the old one: a front-to-back copy is safe.
    for (std::int64_t t = 0; t < n; ++t) {
        ind[to + t] = ind[from + t];
        val[to + t] = val[from + t];
    }
    begin[v] = to;
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n) + 1);
    return 1;
}

int agg_storage_relocate(zlmenv* env, std::int64_t* room, std::int32_t* prev, std::int32_t* next,
                         std::int32_t* last, std::int32_t v, const std::int32_t* len, std::int64_t* begin,
                         std::int32_t** ind, double** val, std::int64_t* total, std::int64_t needed) {
    detclock* counter = pre_counter(env);
    const std::int32_t L = *last;
    if (L < 0 || needed < 0) return ZLMERR_LIMITS_TOO_BIG;
    const std::int64_t lenL = std::max<std::int64_t>(len[L], 0);
    std::int64_t free = 0;
    if (__builtin_sub_overflow(room[L] - lenL, needed, &free)) return ZLMERR_LIMITS_TOO_BIG;
    if (free < 0) {
        if (*total > INT64_MAX + free) return ZLMERR_LIMITS_TOO_BIG;
        const std::int64_t want = *total - free;
        const std::int64_t grown = want <= (std::int64_t{1} << 62) - 1 ? 2 * want : want;
        mem_allocator* a = env_allocator(env);
        // The index array may be enlarged already when the value array
        // fails; its content is kept and the state stays usable.
        if (blk_resize(a, ind, grown) != 0) return ZLMERR_NO_MEMORY;
        if (blk_resize(a, val, grown) != 0) return ZLMERR_NO_MEMORY;
        room[L] += grown - *total;
        *total = grown;
        free = room[L] - needed - lenL;
    }
    if (v == L) return 0;
    room[L] = lenL + std::min<std::int64_t>(free, 2);
    const std::int64_t to = begin[L] + room[L];
    const std::int64_t n = std::max<std::int64_t>(len[v], 0);
    std::memmove(*ind + to, *ind + begin[v], static_cast<std::size_t>(n) * sizeof(std::int32_t));
    std::memmove(*val + to, *val + begin[v], static_cast<std::size_t>(n) * sizeof(double));
    begin[v] = to;
    const std::int32_t q = stored_prev(room, prev, v, counter);
    const std::int32_t s = stored_next(room, next, v, counter);
    if (q >= 0) {
        next[q] = s;
        room[q] += room[v];
    }
    if (s >= 0) prev[s] = q;
    next[L] = v;
    prev[v] = L;
    next[v] = -1;
    *last = v;
    room[v] = *total - begin[v];
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n) + 4);
    return 0;
}

}  // namespace zelmo
