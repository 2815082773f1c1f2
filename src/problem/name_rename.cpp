// Renaming names where they stand, and wrapping a holder's bare name arrays
// in a temporary table for the time of a rename.
#include <cstring>

#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "runtime/hash_table.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A null name counts as length 0, so it is measured like an empty one.
std::int64_t slen(const char* s) { return s == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(s)); }

// Repacks the store and brings the table's bookkeeping in line with it. The end of the last entry
// gives used: a last name of length 3 at offset 40 makes it 44.
void pack(name_set* t) {
    names_repack(t->store, t->names, t->count);
    // The index keys point into the store, so they must follow the moved names. The text is
    // unchanged, so setting the key address is enough and no rekey is done.
    if (t->index != nullptr)
        for (std::int32_t i = 0; i < t->count; ++i) hash_set_key(t->index, t->names[i], i);
    t->used = t->count == 0 ? 0 : (t->names[t->count - 1] - t->store) + slen(t->names[t->count - 1]) + 1;
    t->compact = 1;
    t->garbage = 0;
}

}  // namespace

// Works in three steps: measure the growth, make room by shifting entries, then write the new
// texts. Errors can only arise before the writing, so a failed call leaves the old names readable.
// A null names array clears every listed entry.
int names_change(mem_allocator* a, name_set* t, std::int32_t n, const std::int32_t* indices,
                 const char* const* names) {
    if (t == nullptr) return ZLMERR_NULL_POINTER;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    if (n == 0) return 0;
    // All names are checked before anything is touched, so one bad name rejects the whole call.
    for (std::int32_t k = 0; k < n; ++k)
        if (names != nullptr && names_has_control_char(names[k])) return ZLMERR_CNTRL_IN_NAME;

    // Growing entries, sorted by index, with the room each needs.
    std::int32_t* grow_index = blk_alloc<std::int32_t>(a, n);
    std::int64_t* grow_bytes = blk_alloc<std::int64_t>(a, n);
    if (grow_index == nullptr || grow_bytes == nullptr) {
        mem_free_and_null(a, &grow_index);
        mem_free_and_null(a, &grow_bytes);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t m = 0;
    std::int64_t shrink = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const char* name = names != nullptr ? names[k] : nullptr;
        // Growth is measured against the present text. A name that is no longer than the old one
        // is written in place and its lost bytes are counted as garbage later.
        std::int64_t d = slen(name) - slen(t->names[indices[k]]);
        if (d <= 0) {
            shrink += -d;
            continue;
        }
        // Insertion into the sorted list: renames are few, and a call that
        // renames many names usually lists them in order.
        std::int32_t p = m++;
        while (p > 0 && grow_index[p - 1] > indices[k]) {
            grow_index[p] = grow_index[p - 1];
            grow_bytes[p] = grow_bytes[p - 1];
            --p;
        }
        grow_index[p] = indices[k];
        // One byte more than the growth in length is reserved: going from 3 to 5 characters asks
        // for 3 bytes. An index listed twice gets the room of both entries.
        grow_bytes[p] = d + 1;
    }

    int rc = 0;
    if (m > 0) {
        // Packing comes before the capacity test because it can lower used. With used 300 and
        // garbage 800 it runs, as 300 is below 400.
        if (t->compact == 0 && t->used < t->garbage / 2) pack(t);
        std::int64_t total = 0;
        for (std::int32_t p = 0; p < m; ++p) total += grow_bytes[p];
        // Reaching the capacity exactly already counts as full. Packing is tried first when the
        // garbage could cover the shortage, and names_grow_store is then asked for whatever used
        // has become plus the new room.
        if (t->used + total >= t->store_capacity) {
            if (t->used + total < t->store_capacity + t->garbage && t->compact == 0) pack(t);
            rc = names_grow_store(a, t, t->used + total);
        }
        if (rc == 0) {
            t->used += total;
            // Shift every entry up by the growth of the listed entries before
            // it, from the highest entry down, so that nothing is overwritten
            // before it moved.
            std::int64_t shift = total;
            // An entry moves by the room of the listed entries below it, not by its own, which
            // opens behind it. With entries 2 and 5 needing 3 and 4 bytes, entries from 6 up move
            // by 7, entries 3 to 5 by 3, and entry 2 stays, which ends the loop.
            std::int32_t p = m - 1;
            for (std::int32_t e = t->count - 1; e >= 0 && shift > 0; --e) {
                while (p >= 0 && grow_index[p] >= e) shift -= grow_bytes[p--];
                if (shift == 0) break;
                std::size_t len = std::strlen(t->names[e]) + 1;
                // Source and target overlap when the shift is smaller than the name, so memcpy
                // would not do.
                std::memmove(t->names[e] + shift, t->names[e], len);
                t->names[e] += shift;
                if (t->index != nullptr) hash_set_key(t->index, t->names[e], e);
            }
        }
    }
    if (rc == 0) {
        // The places are read only now, after the shift. Here the text itself changes, so the
        // index needs a rekey and not just a new key address.
        for (std::int32_t k = 0; k < n; ++k) {
            char* place = t->names[indices[k]];
            lp_store_name(place, names != nullptr ? names[k] : nullptr);
            if (t->index != nullptr) hash_rekey(t->index, static_cast<const void*>(place), indices[k]);
        }
        t->compact = 0;
        t->garbage += shrink;
    }
    mem_free_and_null(a, &grow_index);
    mem_free_and_null(a, &grow_bytes);
    return rc;
}

name_set* names_from_arrays(mem_allocator* a, char*** pointers, char** store,
                            std::int32_t name_capacity, std::int32_t count,
                            std::int64_t store_capacity, std::int64_t used, std::int32_t letter,
                            int* status) {
    // If this allocation fails, the caller's arrays are untouched and still belong to the caller.
    // On success they move into the table and the caller's pointers become null.
    auto* t = blk_calloc<name_set>(a, 1);
    if (t == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    t->names = *pointers;
    t->store = *store;
    *pointers = nullptr;
    *store = nullptr;
    t->compact = 0;
    t->name_capacity = name_capacity;
    t->count = count;
    t->store_capacity = store_capacity;
    t->used = used;
    // The real waste in a bare array is not known, so all used bytes count as possible garbage.
    // The first rename that runs short of room will then usually pack before it grows the store.
    t->garbage = used;
    t->letter = letter;
    t->growth_mode = 1;
    t->name_step = 100;
    t->byte_step = 600;
    t->mark = -1;
    if (status != nullptr) *status = 0;
    return t;
}

void names_take_arrays(mem_allocator* a, name_set** table, char*** pointers, char** store,
                       std::int32_t* compact, std::int32_t* name_capacity, std::int32_t* count,
                       std::int64_t* store_capacity, std::int64_t* used) {
    if (table == nullptr || *table == nullptr) return;
    name_set* t = *table;
    *pointers = t->names;
    *store = t->store;
    // The sizes are optional outputs, but pointers and store are written without a test and must
    // be given.
    if (compact != nullptr) *compact = t->compact;
    if (name_capacity != nullptr) *name_capacity = t->name_capacity;
    if (count != nullptr) *count = t->count;
    if (store_capacity != nullptr) *store_capacity = t->store_capacity;
    if (used != nullptr) *used = t->used;
    // Both arrays now belong to the caller, so they are detached before names_free releases the
    // rest of the table.
    t->names = nullptr;
    t->store = nullptr;
    names_free(a, table);
}

int names_take_arrays_copy(mem_allocator* a, name_set** table, char*** pointers, char** store,
                           std::int32_t* compact, std::int32_t* name_capacity,
                           std::int32_t* count, std::int64_t* store_capacity,
                           std::int64_t* used) {
    // No table is not an error: the call returns 0 and leaves the outputs as they were.
    if (table == nullptr || *table == nullptr) return 0;
    name_set* t = *table;
    // From here on the table is consumed on failure too, names included, so a caller cannot try
    // again with it.
    if (pointers == nullptr || store == nullptr) {
        names_free(a, table);
        return ZLMERR_NULL_POINTER;
    }
    // The pointer array is copied at exactly count entries, which is why the capacity reported
    // below is the count. The copied pointers stay valid because the store itself is handed over,
    // not copied.
    char** exact = blk_alloc<char*>(a, t->count);
    if (exact == nullptr) {
        names_free(a, table);
        return ZLMERR_NO_MEMORY;
    }
    if (t->count > 0) std::memcpy(exact, t->names, sizeof(char*) * static_cast<std::size_t>(t->count));
    *pointers = exact;
    *store = t->store;
    if (compact != nullptr) *compact = t->compact;
    if (name_capacity != nullptr) *name_capacity = t->count;
    if (count != nullptr) *count = t->count;
    if (store_capacity != nullptr) *store_capacity = t->store_capacity;
    if (used != nullptr) *used = t->used;
    // Only the store is detached; the old pointer array stays in the table and goes with it.
    t->store = nullptr;
    names_free(a, table);
    return 0;
}

}  // namespace zelmo
