// Position indexes of the long lines of the active submatrix during the
// plain Markowitz loop: the slots, their promotion and release, and the
// elimination of an indexed row, which touches only the entries the pivot
// row names. The indexed elimination makes the same changes in the same
// places as the scan of the whole row (fresh_factor.cpp), so pivots, the
// factor and the layout of every row are the same either way; only the
// work differs.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kElimDrop = 1e-13;
// At most this many lines of each kind are indexed, and the slots never
// take more than twice the basis entries: clearing them stays linear in
// the size of the basis.
constexpr std::int32_t kLineSlotsMax = 32;
constexpr std::int64_t kLineSlotKeysMax = std::int64_t{1} << 25;

}  // namespace

// Opens the slots at the first line long enough to need one; false when
// there are none (no memory, or too many keys), and the loop then scans.
template <class V, class P>
bool FreshWork<V, P>::lix_open() {
    if (lix_tried) return lix_block != nullptr;
    lix_tried = true;
    const std::int64_t keys = N;
    std::int64_t k = std::min<std::int64_t>(kLineSlotsMax, 2 * nnz / std::max<std::int64_t>(keys, 1));
    k = std::min<std::int64_t>(k, kLineSlotKeysMax / std::max<std::int64_t>(keys, 1));
    if (k < 1) return false;
    std::uint64_t bytes = 0;
    const auto uk = static_cast<std::uint64_t>(k), un = static_cast<std::uint64_t>(keys);
    for (const std::uint64_t count : {un, un, uk, uk, uk * un, uk * un, un}) mem_size_add1(&bytes, 4, count);
    mem_size_add1(&bytes, 1, uk);
    if (bytes == kSizeOverflow) return false;
    lix_block = mem_env_alloc(env, bytes);
    if (lix_block == nullptr) return false;
    mem_carver carve{static_cast<char*>(lix_block)};
    rix.slot_of = static_cast<std::int32_t*>(carve.take(4, un));
    cix.slot_of = static_cast<std::int32_t*>(carve.take(4, un));
    rix.free_list = static_cast<std::int32_t*>(carve.take(4, uk));
    cix.free_list = static_cast<std::int32_t*>(carve.take(4, uk));
    rix.pos = static_cast<std::int32_t*>(carve.take(4, uk * un));
    cix.pos = static_cast<std::int32_t*>(carve.take(4, uk * un));
    lix_buf = static_cast<std::int32_t*>(carve.take(4, un));
    rix.dirty = static_cast<std::uint8_t*>(carve.take(1, uk));
    cix.dirty = nullptr;
    lix_slots = static_cast<std::int32_t>(k);
    for (std::int64_t t = 0; t < keys; ++t) rix.slot_of[t] = cix.slot_of[t] = -1;
    // Offsets are checked against the line before use, but never read
    // uninitialised.
    std::memset(rix.pos, 0, 4 * uk * un);
    std::memset(cix.pos, 0, 4 * uk * un);
    for (std::int32_t s = 0; s < lix_slots; ++s) {
        rix.free_list[s] = cix.free_list[s] = lix_slots - 1 - s;
        rix.dirty[s] = 0;
    }
    rix.nfree = cix.nfree = lix_slots;
    clk_charge(clk, 2 * un + uk * un / 4);
    return true;
}

template <class V, class P>
void FreshWork<V, P>::lix_close() {
    mem_free_env(env, &lix_block);
    rix = lu_line_index{};
    cix = lu_line_index{};
    lix_buf = nullptr;
    lix_on = false;
}

template <class V, class P>
void FreshWork<V, P>::lix_promote_row(std::int32_t r) {
    if (rix.nfree == 0) return;
    const std::int32_t slot = rix.free_list[--rix.nfree];
    rix.slot_of[r] = slot;
    std::int32_t* pos = rix.pos + static_cast<std::int64_t>(slot) * N;
    const std::int64_t s = rstart[r];
    for (std::int32_t e = 0; e < rcount[r]; ++e) pos[rind[s + e]] = e;
    // The first elimination after this scans the row for its largest entry.
    rix.dirty[slot] = 1;
    clk_charge(clk, 2 * static_cast<std::uint64_t>(rcount[r]) + 4);
}

template <class V, class P>
void FreshWork<V, P>::lix_promote_col(std::int32_t q) {
    if (cix.nfree == 0) return;
    const std::int32_t slot = cix.free_list[--cix.nfree];
    cix.slot_of[q] = slot;
    std::int32_t* pos = cix.pos + static_cast<std::int64_t>(slot) * N;
    const std::int64_t s = cstart[q];
    for (std::int32_t e = 0; e < ccount[q]; ++e) pos[pat[s + e]] = e;
    clk_charge(clk, 2 * static_cast<std::uint64_t>(ccount[q]) + 4);
}

template <class V, class P>
void FreshWork<V, P>::lix_release_row(std::int32_t r) {
    const std::int32_t slot = row_slot(r);
    if (slot < 0) return;
    rix.slot_of[r] = -1;
    rix.free_list[rix.nfree++] = slot;
}

template <class V, class P>
void FreshWork<V, P>::lix_release_col(std::int32_t q) {
    const std::int32_t slot = col_slot(q);
    if (slot < 0) return;
    cix.slot_of[q] = -1;
    cix.free_list[cix.nfree++] = slot;
}

// The lines already long when the loop starts.
template <class V, class P>
void FreshWork<V, P>::lix_promote_long_lines() {
    std::uint64_t units = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        ++units;
        if (row_done[r] == 0) lix_maybe_promote_row(r);
    }
    for (std::int32_t k = 0; k < n; ++k) {
        ++units;
        if (pos_done[k] == 0) lix_maybe_promote_col(k);
    }
    clk_charge(clk, units);
}

// Row r += mult * pivot row i for an indexed row r. The scan of a plain
// row meets the pivot row's columns in row order, and a cancelled entry
// takes the row's last entry into its place, which the scan then looks
// at next; the offsets found are sorted so that the same happens here.
// The row's largest entry stays first: when the front entry was neither
// replaced nor made smaller it is at least as large as every untouched
// entry, so only the touched entries can displace it, the first of the
// largest winning as in the scan.
template <class V, class P>
int FreshWork<V, P>::eliminate_row_indexed(std::int32_t r, std::int32_t i, V mult, std::int32_t slot) {
    std::int32_t* pos = rix.pos + static_cast<std::int64_t>(slot) * N;
    std::int64_t s = rstart[r];
    std::int32_t len = rcount[r];
    const std::int64_t us = rstart[i];
    const std::int32_t un = rcount[i];
    std::int32_t* found = lix_buf;
    std::int32_t hi = 0;
    for (std::int64_t k = us; k < us + un; ++k) {
        const std::int32_t q = rind[k];
        const std::int32_t o = pos[q];
        if (o >= 0 && o < len && rind[s + o] == q) found[hi++] = o;
    }
    std::sort(found, found + hi);
    std::uint64_t units = 2 * static_cast<std::uint64_t>(un) + 4 * static_cast<std::uint64_t>(hi);
    bool front_moved = rix.dirty[slot] != 0;
    rix.dirty[slot] = 0;
    const V front0 = len > 0 ? lu_abs(rval[s]) : V(0);
    std::int32_t k = 0;
    while (k < hi) {
        const std::int32_t o = found[k];
        const std::int64_t t = s + o;
        const std::int32_t q = rind[t];
        mark[q] = 2;
        const V v = rval[t] + mult * w[q];
        // A front entry that grows stays at least as large as the
        // untouched entries; one that shrinks may not.
        if (o == 0 && lu_abs(v) < front0) front_moved = true;
        if (lu_abs(v) <= static_cast<V>(kElimDrop)) {
            if (o == 0) front_moved = true;
            const std::int32_t last = len - 1;
            const std::int32_t qm = rind[s + last];
            rind[t] = qm;
            rval[t] = rval[s + last];
            rind[s + last] = -1;
            --len;
            if (last != o) pos[qm] = o;
            pattern_remove(q, r);
            --active;
            --netfill;
            // The last entry, when the pivot row names it too, is the
            // largest offset still to come: it is next, in its new place.
            if (last != o && mark[qm] == 1) {
                --hi;
                continue;
            }
            ++k;
            continue;
        }
        if (growth_limit > 0 && static_cast<double>(lu_abs(v)) > growth_limit) {
            rcount[r] = len;
            return kLuUnstable;
        }
        rval[t] = v;
        ++k;
    }
    rcount[r] = len;
    const std::int32_t kept = len;
    if (int st = append_fills(r, i, mult, &s, &len, pos); st != 0) return st;
    if (len > 0) {
        std::int64_t best = s;
        V big = lu_abs(rval[s]);
        if (front_moved) {
            for (std::int64_t t = s + 1; t < s + len; ++t)
                if (lu_abs(rval[t]) > big) {
                    big = lu_abs(rval[t]);
                    best = t;
                }
            units += 4 * static_cast<std::uint64_t>(len);
        } else {
            auto offer = [&](std::int64_t t) {
                const V a = lu_abs(rval[t]);
                if (a > big || (a == big && best != s && t < best)) {
                    big = a;
                    best = t;
                }
            };
            for (std::int32_t e = 0; e < hi; ++e)
                if (found[e] < kept) offer(s + found[e]);
            for (std::int64_t t = s + kept; t < s + len; ++t) offer(t);
            units += 2 * static_cast<std::uint64_t>(hi + len - kept);
        }
        if (best != s) {
            std::swap(rind[s], rind[best]);
            std::swap(rval[s], rval[best]);
            pos[rind[s]] = 0;
            pos[rind[best]] = static_cast<std::int32_t>(best - s);
        }
    }
    clk_charge(clk, units + 8);
    return 0;
}


#define ZLM_LINE_INDEX_INSTANTIATE(V, P)                                                  \
    template bool FreshWork<V, P>::lix_open();                                           \
    template void FreshWork<V, P>::lix_close();                                          \
    template void FreshWork<V, P>::lix_promote_row(std::int32_t);                        \
    template void FreshWork<V, P>::lix_promote_col(std::int32_t);                        \
    template void FreshWork<V, P>::lix_release_row(std::int32_t);                        \
    template void FreshWork<V, P>::lix_release_col(std::int32_t);                        \
    template void FreshWork<V, P>::lix_promote_long_lines();                             \
    template int FreshWork<V, P>::eliminate_row_indexed(std::int32_t, std::int32_t, V, std::int32_t);
ZLM_LU_FOR_EACH_COPY(ZLM_LINE_INDEX_INSTANTIATE)

}  // namespace zelmo
