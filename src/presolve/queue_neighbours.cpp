// Neighbour lists: a short list of queued items turned into the items of
// one kind that a pass must look at, when that list is small enough to be
// worth it. The length arrays serve as marks (an offset subtracted and
// added back), so they come back exactly as they were.
#include <algorithm>

#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Builds a list of A items from a few queued ones: the queued A items themselves and those reached
// through shared B items. An item is marked by subtracting an offset larger than its length, so a
// length of zero or less means either inactive or already taken, and one test handles both.
// pre_neighbour_list_2 finds the B items itself and needs a buffer for them, while
// pre_neighbour_list_1 is handed a queue of B items and allocates nothing. Each leaves use_list at
// 0 when the queue or the set of B items is too large.
constexpr std::int32_t kMaxItems = 1073741823;

}  // namespace

int pre_neighbour_list_2(zlmenv* env, std::int32_t* use_list, std::int32_t* count, std::int32_t* list,
                         std::int32_t na, std::int32_t nb, std::int32_t nq, const std::int32_t* queued,
                         const std::int64_t* a_beg, const std::int64_t* a_end, const std::int32_t* a_ind,
                         const std::int64_t* b_beg, const std::int64_t* b_end, const std::int32_t* b_ind,
                         std::int32_t* a_len, std::int32_t* b_len, int restrict_flag) {
    *use_list = 0;
    *count = na;
    // Integer division makes na below 10 always stop here; with na 100, 9 queued items pass and 10
    // do not. The size limit keeps hr, at most 2147483646, within 32 bits.
    if (nq >= na / 10 || na > kMaxItems - 10 || nb > kMaxItems - 10) return 0;
    mem_allocator* alloc = env_allocator(env);
    std::int32_t* buf = blk_alloc<std::int32_t>(alloc, std::max(nb, 1));
    if (buf == nullptr) return ZLMERR_NO_MEMORY;
    // The offsets cross over: an A item's length counts B items, so it must be exceeded by an
    // offset built from nb, and the other way round.
    const std::int32_t ha = nb + 10;
    const std::int32_t hb = na + 10;
    const std::int32_t hr = 2 * nb + 20;
    std::uint64_t units = 0;
    // The B items next to the queued A items; those of length one lead
    // nowhere else.
    std::int32_t nbuf = 0;
    for (std::int32_t k = 0; k < nq; ++k) {
        const std::int32_t a = queued[k];
        if (a >= na || a_len[a] <= 0) continue;
        for (std::int64_t p = a_beg[a]; p < a_end[a]; ++p) {
            const std::int32_t b = a_ind[p];
            // A collected B item has a negative length and is skipped here too, so each enters buf
            // at most once and nb places are enough.
            if (b >= nb || b_len[b] <= 1) continue;
            b_len[b] -= hb;
            buf[nbuf++] = b;
        }
        units += static_cast<std::uint64_t>(a_end[a] - a_beg[a]);
    }
    if (nbuf > nb / 5) {
        // The marks must be undone on this way out as well; count still holds na and use_list 0.
        for (std::int32_t k = 0; k < nbuf; ++k) b_len[buf[k]] += hb;
        mem_free(alloc, buf);
        clk_charge(clk_current(env), 2 * units + static_cast<std::uint64_t>(nbuf));
        return 0;
    }
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < nq; ++k) {
        const std::int32_t a = queued[k];
        if (a >= na || a_len[a] <= 0) continue;
        // Queued items get the plain mark ha, so they are kept whatever restrict_flag says. An
        // item queued twice fails the length test the second time.
        a_len[a] -= ha;
        list[n++] = a;
    }
    for (std::int32_t k = 0; k < nbuf; ++k) {
        const std::int32_t b = buf[k];
        for (std::int64_t p = b_beg[b]; p < b_end[b]; ++p) {
            const std::int32_t a = b_ind[p];
            if (a >= na || a_len[a] <= 0) continue;
            std::int32_t mark = ha;
            if (restrict_flag) {
                // Kept only when all its active B items were collected.
                for (std::int64_t q = a_beg[a]; q < a_end[a] && mark == ha; ++q)
                    if (a_ind[q] < nb && b_len[a_ind[q]] > 0) mark = hr;
                units += static_cast<std::uint64_t>(a_end[a] - a_beg[a]);
            }
            // Rejected items are marked and listed too, which spares a second check and lets the
            // last loop restore their lengths.
            a_len[a] -= mark;
            list[n++] = a;
        }
        units += static_cast<std::uint64_t>(b_end[b] - b_beg[b]);
    }
    // Not before this point, because the restricted test above tells collected B items by their
    // negative lengths.
    for (std::int32_t k = 0; k < nbuf; ++k) b_len[buf[k]] += hb;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t a = list[k];
        // The two marks separate by size. With nb 50, ha is 60 and hr 120: a length of 3 became
        // -57 and is kept, or -117 and is dropped; even a length of 50 gives -70 under hr.
        if (a_len[a] > -ha) {
            a_len[a] += ha;
            list[kept++] = a;
        } else {
            a_len[a] += hr;
        }
    }
    mem_free(alloc, buf);
    clk_charge(clk_current(env), 2 * units + 2 * static_cast<std::uint64_t>(n + nbuf));
    *use_list = 1;
    *count = kept;
    return 0;
}

void pre_neighbour_list_1(std::int32_t* use_list, std::int32_t* count, std::int32_t* list, std::int32_t na,
                          std::int32_t nb, std::int32_t nqa, const std::int32_t* queued_a, std::int32_t nqb,
                          const std::int32_t* queued_b, const std::int64_t* b_beg, const std::int64_t* b_end,
                          const std::int32_t* b_ind, std::int32_t* a_len, std::int32_t* b_len, detclock* counter) {
    *use_list = 0;
    *count = 0;
    // When this stops early, count is 0, not na as in pre_neighbour_list_2.
    if (nqa >= na / 10 || nqb > nb / 5) return;
    const std::int32_t h = nb + 10;
    std::int32_t n = 0;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < nqa; ++k) {
        const std::int32_t a = queued_a[k];
        if (a_len[a] <= 0) continue;
        a_len[a] -= h;
        list[n++] = a;
    }
    for (std::int32_t k = 0; k < nqb; ++k) {
        const std::int32_t b = queued_b[k];
        if (b_len[b] <= 0) continue;
        for (std::int64_t p = b_beg[b]; p < b_end[b]; ++p) {
            const std::int32_t a = b_ind[p];
            if (a_len[a] <= 0) continue;
            a_len[a] -= h;
            list[n++] = a;
        }
        units += static_cast<std::uint64_t>(b_end[b] - b_beg[b]);
    }
    // One offset was used throughout and each item is listed once, so a single addition restores
    // every length.
    for (std::int32_t k = 0; k < n; ++k) a_len[list[k]] += h;
    clk_charge(counter != nullptr ? counter : clk_dummy_counter(), 2 * units + 2 * static_cast<std::uint64_t>(n));
    *use_list = 1;
    *count = n;
}

}  // namespace zelmo
