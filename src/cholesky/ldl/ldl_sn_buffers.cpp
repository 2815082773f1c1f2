// The per-thread update buffers the fronts of a pass are taken from, and
// the bit sets that merge updater lists. Taking room is a bump of the head
// chunk; a pass starts from one chunk as large as the last pass needed.
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int64_t kLimit = 0x7fffffffffffffffLL;

}  // namespace

// Sizes count doubles and are rounded up to even, so every piece starts a multiple of 16 bytes
// into its chunk.
int qpbar_workbuf_take(zlmenv* env, ldl_supernodal* sn, double** out, std::int64_t m, std::int32_t thread) {
    *out = nullptr;
    if (m < 0) return ZLMERR_NO_MEMORY;
    if (m & 1) {
        // The limit is itself odd, so rounding it up would overflow.
        if (m == kLimit) return ZLMERR_NO_MEMORY;
        ++m;
    }
    ldl_work_buffer* head = sn->work_buffers[thread];
    // The comparison is strict: a request that would fill the chunk exactly opens a new one.
    if (head != nullptr && m < head->capacity - head->used) {
        *out = head->data + head->used;
        head->used += m;
        return 0;
    }
    std::int64_t cap = 0;
    if (head != nullptr) {
        const std::int64_t old = head->capacity;
        // One thread grows the chunk by a tenth, 1000 to 1100; four threads get a fifth more
        // shared among them, 1200 / 4 = 300. An overflow gives 0, which the next step raises to m.
        if (sn->threads == 1) cap = old <= kLimit - old / 10 ? old + old / 10 : 0;
        else cap = old <= kLimit - old / 5 ? (old + old / 5) / sn->threads : 0;
    }
    if (cap < m) cap = m;
    ldl_work_buffer* chunk = nullptr;
    // If the generous size cannot be had, the bare request is tried, unless both are the same.
    if (qpbar_workbuf_create(env, &chunk, cap) != 0 && (cap == m || qpbar_workbuf_create(env, &chunk, m) != 0))
        return ZLMERR_NO_MEMORY;
    // The full chunk stays linked, because pieces handed out earlier still point into it.
    chunk->prev = head;
    chunk->used = m;
    sn->work_buffers[thread] = chunk;
    *out = chunk->data;
    // A new chunk is not charged: on several threads which buffer runs out
    // depends on which thread took which fronts, and ticks must not.
    return 0;
}

// Only the head's fill mark moves back, so pieces are returned in reverse order of taking, each
// with the size it was taken with.
void qpbar_workbuf_give_back(ldl_supernodal* sn, std::int64_t m, std::int32_t thread) {
    if (m & 1) ++m;
    ldl_work_buffer* head = sn->work_buffers[thread];
    if (head != nullptr) head->used = head->used >= m ? head->used - m : 0;
}

int qpbar_workbuf_reset(zlmenv* env, ldl_work_buffer** head) {
    ldl_work_buffer* h = *head;
    if (h == nullptr) return 0;
    if (h->prev == nullptr) {
        h->used = 0;
        return 0;
    }
    // Several chunks are replaced by one of their summed capacity, 1000 and 300 giving 1300. All
    // pieces taken before become invalid.
    std::int64_t total = 0;
    bool fits = true;
    for (ldl_work_buffer* w = h; w != nullptr; w = w->prev) {
        if (w->capacity > kLimit - total) fits = false;
        else total += w->capacity;
    }
    qpbar_workbuf_free_chain(env, head);
    if (!fits) return ZLMERR_NO_MEMORY;
    return qpbar_workbuf_create(env, head, total);
}

void qpbar_bitset_add(ldl_bitset* b, std::int32_t bit) {
    std::uint8_t& byte = b->bytes[bit >> 3];
    // Bit 13 is byte 1, mask 32. The count rises only for a bit that was clear, so duplicates do
    // not disturb it.
    const auto mask = static_cast<std::uint8_t>(1u << (bit & 7));
    if ((byte & mask) == 0) {
        byte = static_cast<std::uint8_t>(byte | mask);
        ++b->set_count;
    }
}

void qpbar_bitset_add_list(ldl_bitset* b, const ldl_int_list* list) {
    for (std::int32_t i = 0; i < list->count; ++i) qpbar_bitset_add(b, list->items[i]);
}

int qpbar_list_from_bitset(zlmenv* env, ldl_int_list* list, const ldl_bitset* b, std::int32_t k) {
    // Equal counts mean equal members only if the set contains the whole list, so the list must
    // have been merged into it beforehand.
    if (b->set_count == list->count) return 0;
    list->count = 0;
    if (b->set_count != list->capacity) {
        const std::int64_t cap = b->set_count > 16 ? b->set_count : 16;
        mem_free_env(env, &list->items);
        list->items = mem_env_alloc_array<std::int32_t>(env, cap);
        if (list->items == nullptr) {
            list->capacity = 0;
            return ZLMERR_NO_MEMORY;
        }
        list->capacity = cap;
    }
    const std::int32_t last = k / 8;
    // Walking bytes upward and taking the lowest bit first yields the list in ascending order. The
    // byte holding k is read whole.
    for (std::int32_t byte = 0; byte <= last && byte < b->byte_count; ++byte) {
        std::uint32_t bits = b->bytes[byte];
        while (bits != 0) {
            const int bit = __builtin_ctz(bits);
            bits &= bits - 1;
            if (int rc = qpbar_list_append(env, list, byte * 8 + bit); rc != 0) return rc;
        }
    }
    clk_charge(qpbar_ldl_ticks(env), static_cast<std::uint64_t>(last) + static_cast<std::uint64_t>(list->count) + 1);
    return 0;
}

void qpbar_bitset_clear(ldl_bitset* b, std::int32_t k, const std::int32_t* items, std::int32_t count) {
    const std::int64_t bytes = static_cast<std::int64_t>(k / 8) + 1;
    // For k = 800 there are 101 bytes: 12 items (96) are cleared singly, 13 (104) by memset.
    if (items != nullptr && 8 * static_cast<std::int64_t>(count) < bytes) {
        // The exclusive or flips bits, so the items must be exactly the set's members, each once;
        // a duplicate would switch its bit on again.
        for (std::int32_t i = 0; i < count; ++i)
            b->bytes[items[i] >> 3] = static_cast<std::uint8_t>(b->bytes[items[i] >> 3] ^ (1u << (items[i] & 7)));
    } else {
        std::memset(b->bytes, 0, static_cast<std::size_t>(bytes < b->byte_count ? bytes : b->byte_count));
    }
    b->set_count = 0;
}

}  // namespace zelmo
