// Name tables: creation, lookup, appends, growth, compaction and deletion.
#include <climits>
#include <cstring>

#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "runtime/hash_table.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// First value of name_step. In growth mode 1 the pointer array grows by this many entries, or by
// half the need when that is larger.
constexpr std::int32_t kNameStepDefault = 1000;
constexpr std::int64_t kByteStepDefault = 6000;
// Bytes reserved for a name that is made up later (a default name).
constexpr std::int64_t kDefaultNameBytes = 12;

int index_hash(void*, const hash_key* key, int buckets) {
    // The modulo is taken on unsigned values, so the bucket number lies in 0..buckets-1 even when
    // the hash has its top bit set.
    return static_cast<int>(names_hash_value(static_cast<const char*>(key->ptr)) %
                            static_cast<std::uint32_t>(buckets));
}

int index_equal(void*, const hash_key* probe, const hash_key* stored) {
    return std::strcmp(static_cast<const char*>(probe->ptr),
                       static_cast<const char*>(stored->ptr)) == 0;
}

hash_table* make_index(mem_allocator* a, std::int32_t capacity, int* status) {
    // An empty table still asks for a capacity of 1. The index keys are pointers into the name
    // store, so any code that moves text must also call hash_set_key.
    return hash_create(a, nullptr, index_hash, index_equal, capacity < 1 ? 1 : capacity, 0,
                       status);
}

std::int64_t slen(const char* s) { return s == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(s)); }

// Packs every name from the first byte of the store, in index order. Names
// lie in index order, so each copy goes to the same or a lower address.
void compact_store(name_set* t) {
    // w is the next free byte of the packed area. With "ab" at offset 0 and "xyz" at offset 10,
    // the first stays, the second moves to offset 3, and used becomes 7.
    char* w = t->store;
    for (std::int32_t i = 0; i < t->count; ++i) {
        std::size_t len = std::strlen(t->names[i]) + 1;
        if (t->names[i] != w) {
            // Source and target can overlap when the gap is shorter than the name, so this must be
            // memmove. The length includes the NUL.
            std::memmove(w, t->names[i], len);
            t->names[i] = w;
            // The text is the same, so its hash does not change; only the key pointer has to
            // follow the move.
            if (t->index != nullptr) hash_set_key(t->index, w, i);
        }
        w += len;
    }
    t->used = w - t->store;
    t->compact = 1;
    t->garbage = 0;
}

}  // namespace

// Growth of the store to hold need bytes. The additive step alone would make
// a long run of appends quadratic, so a step of at least half the need is
// taken: appends stay amortised constant time.
int names_grow_store(mem_allocator* a, name_set* t, std::int64_t need) {
    if (need > kNameStoreLimit) return ZLMERR_LIMITS_TOO_BIG;
    if (need <= t->store_capacity) return 0;
    std::int64_t cap;
    if (t->growth_mode == 1) {
        // With byte_step 6000, a need of 8000 gives a capacity of 14000, while a need of 20000
        // takes half the need as its step and gives 30000.
        std::int64_t step = t->byte_step > need / 2 ? t->byte_step : need / 2;
        // byte_step can be set to any positive 64-bit value, so the sum is checked and falls back
        // to the limit when it overflows.
        if (__builtin_add_overflow(need, step, &cap)) cap = kNameStoreLimit;
    } else {
        double d = static_cast<double>(need) * 1.2 + 100.0;
        // A double this large may not fit a signed 64-bit integer, and converting it would be
        // undefined, so the exact need is used instead. For ordinary sizes the factor applies: a
        // need of 1000 gives 1300.
        cap = d >= 9.2e18 ? need : static_cast<std::int64_t>(d);
    }
    if (cap < need) cap = need;
    if (cap > kNameStoreLimit) {
        if (t->store_capacity == kNameStoreLimit) return ZLMERR_LIMITS_TOO_BIG;
        cap = kNameStoreLimit;
    }
    // The old address is kept as an integer because the block may be gone after the resize, while
    // the offsets of the names must still be worked out from it.
    auto old = reinterpret_cast<std::uintptr_t>(t->store);
    char* s = t->store;
    if (blk_resize(a, &s, cap) != 0) return ZLMERR_NO_MEMORY;
    if (s != t->store) {
        for (std::int32_t i = 0; i < t->count; ++i) {
            // Each name keeps its offset within the store and only the base changes. Without this
            // step the pointer array and the index keys would still refer to the old block.
            t->names[i] = s + (reinterpret_cast<std::uintptr_t>(t->names[i]) - old);
            if (t->index != nullptr) hash_set_key(t->index, t->names[i], i);
        }
        t->store = s;
    }
    // Set only after the resize succeeded; used and count are not touched here, as appending the
    // text is left to the caller.
    t->store_capacity = cap;
    return 0;
}

int names_grow_pointers(mem_allocator* a, name_set* t, std::int64_t need) {
    if (need <= t->name_capacity) return 0;
    // Counts and index entry numbers are 32-bit, so a table cannot hold more than INT_MAX names.
    if (need > INT_MAX) return ZLMERR_LIMITS_TOO_BIG;
    std::int64_t cap;
    if (t->growth_mode == 1) {
        std::int64_t step = t->name_step > need / 2 ? t->name_step : need / 2;
        // Both terms are at most INT_MAX, so the 64-bit sum cannot overflow; the result is cut to
        // INT_MAX below.
        cap = need + step;
    } else {
        cap = static_cast<std::int64_t>(static_cast<double>(need) * 1.2 + 100.0);
    }
    if (cap > INT_MAX) cap = INT_MAX;
    if (cap < need) cap = need;
    char** p = t->names;
    if (blk_resize(a, &p, cap) != 0) return ZLMERR_NO_MEMORY;
    // The index needs no update here, because its keys point at the text in the store and not at
    // this array.
    t->names = p;
    t->name_capacity = static_cast<std::int32_t>(cap);
    return 0;
}

std::uint32_t names_hash_value(const char* name) {
    std::uint32_t h = 0;
    // For "ab" the result is 97 * 31 + 98 = 3105. The cast to signed char makes bytes from 128 up
    // count as negative on every platform, whatever the sign of plain char, and the unsigned sum
    // wraps modulo 2^32.
    for (const char* c = name; *c != '\0'; ++c)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    return h;
}

int names_has_control_char(const char* name) {
    if (name == nullptr) return 0;
    // Bytes are read as unsigned, so those from 128 up pass, and with them the non-ASCII parts of
    // UTF-8 names.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
        if (*c < 32 || *c == 127) return 1;
    return 0;
}

std::int64_t lp_store_name(char* place, const char* name) {
    // A null name has length 0 and is stored as a lone NUL. The caller must provide length + 1
    // bytes at place.
    std::int64_t len = slen(name);
    if (len > 0) std::memcpy(place, name, static_cast<std::size_t>(len));
    place[len] = '\0';
    return len;
}

std::int64_t names_repack(char* store, char** names, std::int64_t count) {
    // Every writer of a store keeps the names in index order (renames shift
    // the tails instead of moving a name to the end), so each name moves to
    // the same or a lower address and no text is overwritten before it moved.
    char* w = store;
    // Only the pointer array is rewritten. An index with keys in this store would not be told of
    // the moves, which compact_store does report.
    for (std::int64_t i = 0; i < count; ++i) {
        std::size_t len = std::strlen(names[i]) + 1;
        if (names[i] != w) std::memmove(w, names[i], len);
        names[i] = w;
        w += len;
    }
    return count;
}

// ---------------------------------------------------------------- creation

name_set* names_create(mem_allocator* a, std::int32_t expected_names,
                       std::int64_t expected_bytes, std::int32_t letter, std::int32_t with_index,
                       int* status) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    if (expected_names < 0 || expected_bytes > kNameStoreLimit) {
        *st = ZLMERR_LIMITS_TOO_BIG;
        return nullptr;
    }
    auto* t = blk_calloc<name_set>(a, 1);
    if (t == nullptr) {
        *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // The minimum sizes ensure that neither array is requested with zero length, even for an empty
    // table.
    t->name_capacity = expected_names > 1 ? expected_names : 1;
    t->store_capacity = expected_bytes > 6 ? expected_bytes : 6;
    t->names = blk_alloc<char*>(a, t->name_capacity);
    t->store = blk_alloc<char>(a, t->store_capacity);
    // Both allocations are tested together; names_free then releases whichever succeeded. This
    // relies on blk_calloc having zeroed the record, as do count, used and garbage, which are not
    // assigned in this method.
    if (t->names == nullptr || t->store == nullptr) {
        names_free(a, &t);
        *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    t->compact = 1;
    t->name_step = kNameStepDefault;
    t->byte_step = kByteStepDefault;
    t->letter = letter;
    t->growth_mode = 1;
    // A negative mark means that no default number is known yet, and add_given leaves such a mark
    // alone.
    t->mark = -1;
    if (with_index) {
        int rc = 0;
        t->index = make_index(a, expected_names, &rc);
        if (t->index == nullptr) {
            // Without its index the table would not be what the caller asked for, so the whole
            // table is given up and the index error is passed on.
            names_free(a, &t);
            *st = rc != 0 ? rc : ZLMERR_NO_MEMORY;
            return nullptr;
        }
    }
    *st = 0;
    return t;
}

void names_free(mem_allocator* a, name_set** table) {
    if (table == nullptr || *table == nullptr) return;
    name_set* t = *table;
    // The index goes first, since its keys point into the store. The caller's pointer is cleared
    // at the end, so a second call returns at once.
    hash_free(a, &t->index);
    mem_free_and_null(a, &t->names);
    mem_free_and_null(a, &t->store);
    mem_free(a, t);
    *table = nullptr;
}

void names_clear(name_set* t) {
    if (t == nullptr) return;
    // Both arrays keep their capacity for reuse. Letter, step sizes and growth mode also stay as
    // they were.
    t->count = 0;
    t->used = 0;
    t->garbage = 0;
    t->compact = 1;
    t->mark = -1;
    if (t->index != nullptr) hash_remove_from(t->index, 0);
}

void names_truncate(name_set* t, std::int32_t n) {
    if (t == nullptr || n < 0 || n > t->count) return;
    if (n == 0 || t->count == 0)
        t->used = 0;
    else
        t->used = (t->names[n - 1] - t->store) + slen(t->names[n - 1]) + 1;
    t->count = n;
    // Entries from n up must leave the index as well, or a lookup could return a number that is no
    // longer below count.
    if (t->index != nullptr) hash_remove_from(t->index, n);
}

// ---------------------------------------------------------------- queries

char* names_get(const name_set* t, std::int64_t i) {
    if (t == nullptr || i < 0 || i >= t->count) return nullptr;
    // The pointer leads straight into the store, so it is valid only until the text is moved by
    // growth or compaction, or the table is freed.
    return t->names[i];
}

std::int32_t names_count(const name_set* t) { return t == nullptr ? -1 : t->count; }

char** names_array(const name_set* t) { return t == nullptr ? nullptr : t->names; }

std::int32_t names_find(const name_set* t, const char* name) {
    if (t == nullptr || name == nullptr) return -1;
    if (t->index != nullptr) return hash_find(t->index, static_cast<const void*>(name));
    // The scan runs backwards, so among equal names the one with the highest index is found.
    for (std::int32_t i = t->count - 1; i >= 0; --i)
        if (std::strcmp(t->names[i], name) == 0) return i;
    return -1;
}

std::int32_t names_find_or_add(mem_allocator* a, name_set* t, const char* name, int* status) {
    // An index is required here; without one the answer is -1 even if the name is in the table,
    // and status is left unwritten.
    if (t == nullptr || name == nullptr || t->index == nullptr) return -1;
    std::int32_t i = names_find(t, name);
    if (i >= 0) return i;
    // Status is written only on this path, not when the name was found. An empty string that is
    // not found reaches names_add as a gap, so a default name is appended in its place.
    int rc = names_add(a, t, 1, &name);
    if (status != nullptr) *status = rc;
    return rc == 0 ? t->count - 1 : -1;
}

int names_copy_one(const name_set* t, char* buffer, std::int64_t size, std::int64_t* surplus,
                   std::int64_t i) {
    // An index out of range yields null, which is then treated as an empty name of length 0.
    const char* name = names_get(t, i);
    std::int64_t len = slen(name);
    // A size of 0 asks for the space needed and may come with a null buffer. For "abc" the surplus
    // is -4, meaning 4 bytes including the NUL.
    if (size == 0 && surplus != nullptr) {
        *surplus = -(len + 1);
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    if (buffer == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    if (size < 0) size = 0;
    std::int64_t n = len < size ? len : size;
    if (n > 0) std::memcpy(buffer, name, static_cast<std::size_t>(n));
    // The NUL is written only if it fits. "abc" with size 3 fills the buffer without a terminator
    // and gives surplus -1; with size 4 it is terminated and the surplus is 0.
    if (len + 1 <= size) buffer[len] = '\0';
    *surplus = size - (len + 1);
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int names_copy_range(const name_set* t, char** pointers, char* store, std::int64_t size,
                     std::int64_t* surplus, std::int64_t first, std::int64_t last) {
    if (surplus != nullptr) *surplus = 0;
    if (t == nullptr) return ZLMERR_NULL_POINTER;
    if (first < 0 || last >= t->count) return ZLMERR_INDEX_RANGE;
    if (last < first) return 0;
    if (size > 0 && (store == nullptr || pointers == nullptr)) return ZLMERR_NULL_POINTER;
    std::int64_t pos = 0;
    // The loop runs to the end even when the buffer is full, because pos has to reach the total
    // need for the surplus to be right.
    for (std::int64_t k = first; k <= last; ++k) {
        const char* name = t->names[k];
        std::int64_t len = slen(name) + 1;
        if (store != nullptr && pos < size) {
            // A name that does not fit is cut at the end of the buffer, without its NUL. With "ab"
            // and "cd" in 5 bytes, both letters of "cd" are copied, its pointer becomes null and
            // the surplus is -1.
            std::int64_t n = pos + len <= size ? len : size - pos;
            std::memcpy(store + pos, name, static_cast<std::size_t>(n));
        }
        // With size 0 no name passes the test, since len is at least 1, so no address is formed
        // from a null store.
        if (pointers != nullptr) pointers[k - first] = pos + len <= size ? store + pos : nullptr;
        pos += len;
    }
    // Without a surplus argument the result is 0 even when names were cut; the null pointers are
    // then the only sign of it.
    if (surplus == nullptr) return 0;
    *surplus = size - pos;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

std::int64_t names_max_len(const name_set* t, std::int64_t first, std::int64_t last) {
    if (t == nullptr) return 0;
    // Both ends are clamped rather than rejected, so an empty table or range gives 0. The result
    // does not count the NUL.
    if (first < 0) first = 0;
    if (last > t->count - 1) last = t->count - 1;
    std::int64_t best = 0;
    for (std::int64_t k = first; k <= last; ++k) {
        std::int64_t len = slen(t->names[k]);
        if (len > best) best = len;
    }
    return best;
}

// ---------------------------------------------------------------- appends

namespace {

int add_given(mem_allocator* a, name_set* t, std::int32_t n, const char* const* names, int count_mark);

// n default names behind the existing ones, numbered on from the mark.
int add_defaults(mem_allocator* a, name_set* t, std::int32_t n) {
    if (n == 0) return 0;
    // An empty table takes over the arrays made by names_build_default instead of copying from
    // them. The old arrays are released only after the build succeeded, so a failed build leaves
    // the table unchanged.
    if (t->count == 0) {
        char** ptrs = nullptr;
        char* store = nullptr;
        std::int64_t size = 0;
        // The builder works on a copy of the mark, so a failed build does not advance the
        // numbering.
        std::int32_t mark = t->mark;
        int rc = names_build_default(a, 0, n, &ptrs, n, &store, &size, t->letter, nullptr, &mark);
        if (rc != 0) return rc;
        mem_free_and_null(a, &t->names);
        mem_free_and_null(a, &t->store);
        t->names = ptrs;
        t->store = store;
        t->garbage = 0;
        t->compact = 1;
        t->name_capacity = n;
        t->count = n;
        t->store_capacity = size;
        t->used = (ptrs[n - 1] - store) + slen(ptrs[n - 1]) + 1;
        t->mark = mark;
        if (t->index != nullptr) {
            for (std::int32_t i = 0; i < n; ++i) {
                rc = hash_insert(a, t->index, static_cast<const void*>(ptrs[i]), i);
                if (rc != 0) {
                    // Keep only the names the index holds, so both agree.
                    names_truncate(t, i);
                    return rc;
                }
            }
        }
        return 0;
    }
    char** ptrs = nullptr;
    char* store = nullptr;
    std::int32_t mark = t->mark;
    // The existing names are passed along so that the builder can look at them when choosing the
    // first number. The new names arrive in temporary arrays, which are freed below on success and
    // failure alike.
    int rc = names_build_default(a, t->count, static_cast<std::int64_t>(t->count) + n, &ptrs, 0,
                                 &store, nullptr, t->letter, t->names, &mark);
    if (rc == 0) {
        // The numbers are issued even when an append fails part-way: a gap in
        // the numbering is harmless, a reused number would clash.
        rc = add_given(a, t, n, ptrs, 0);
        t->mark = mark;
    }
    mem_free_and_null(a, &ptrs);
    mem_free_and_null(a, &store);
    return rc;
}

// Appends given names (no NULL or empty one among them).
int add_given(mem_allocator* a, name_set* t, std::int32_t n, const char* const* names, int count_mark) {
    std::int64_t needed = 0;
    for (std::int32_t i = 0; i < n; ++i) needed += slen(names[i]) + 1;
    // Compaction is tried before growth, and only when the text would not fit. With capacity 1000,
    // used 900, garbage 500 and 200 bytes needed, 1100 exceeds 1000 and 500 exceeds 200, so the
    // store is packed first.
    if (t->used + needed > t->store_capacity && t->compact == 0 &&
        (t->garbage > needed || t->used < t->garbage / 2))
        compact_store(t);
    // Written as a subtraction because count + n could overflow a 32-bit integer.
    if (t->count > INT_MAX - n) return ZLMERR_LIMITS_TOO_BIG;
    // All space is secured before the first name is written, so the store and the pointer array do
    // not move during the loop below.
    int rc = names_grow_store(a, t, t->used + needed);
    if (rc == 0) rc = names_grow_pointers(a, t, static_cast<std::int64_t>(t->count) + n);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < n; ++i) {
        char* p = t->store + t->used;
        std::int64_t len = lp_store_name(p, names[i]);
        t->names[t->count] = p;
        if (t->index != nullptr) {
            rc = hash_insert(a, t->index, static_cast<const void*>(p), t->count);
            // count and used have not yet moved on for this name, so its text lies beyond the used
            // part and is not visible. Names added earlier in the loop remain; names_add takes
            // them back.
            if (rc != 0) return rc;
        }
        ++t->count;
        t->used += len + 1;
    }
    // Given names use up numbers too once the mark is set: with mark 3, two given names leave it
    // at 5. add_defaults passes 0 for count_mark because it stores the builder's mark itself.
    if (count_mark && t->mark >= 0) t->mark += n;
    return 0;
}

}  // namespace

namespace {

int add_names(mem_allocator* a, name_set* t, std::int32_t n, const char* const* names);

}  // namespace

// All or nothing: a failure part-way takes back the names this call added,
// so that a table that must name every entry of its owner keeps doing so.
int names_add(mem_allocator* a, name_set* t, std::int32_t n, const char* const* names) {
    if (t == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t count = t->count;
    const std::int32_t mark = t->mark;
    int rc = add_names(a, t, n, names);
    // If count did not grow there are no names to take back, and the truncation is skipped.
    if (rc != 0 && t->count > count) {
        names_truncate(t, count);
        t->mark = mark;
    }
    return rc;
}

namespace {

int add_names(mem_allocator* a, name_set* t, std::int32_t n, const char* const* names) {
    if (n < 0) return ZLMERR_INDEX_RANGE;
    if (names == nullptr) {
        if (t->count > INT_MAX - n) return ZLMERR_LIMITS_TOO_BIG;
        return add_defaults(a, t, n);
    }
    // All names are checked before anything is added, so a bad last name leaves the table
    // unchanged.
    for (std::int32_t i = 0; i < n; ++i)
        if (names_has_control_char(names[i])) return ZLMERR_CNTRL_IN_NAME;
    bool one_by_one = false;
    std::int64_t needed = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (names[i] == nullptr || names[i][0] == '\0') {
            // This is only a reservation. The later append works out the true length and grows the
            // store again if a default name turns out longer.
            needed += kDefaultNameBytes;
            one_by_one = true;
        } else {
            needed += slen(names[i]) + 1;
        }
    }
    // With no gaps in the list, all names go in as one batch with a single growth step.
    if (!one_by_one) return add_given(a, t, n, names, 1);
    if (t->used + needed > t->store_capacity && t->compact == 0 &&
        (t->garbage > needed || t->used < t->garbage / 2))
        compact_store(t);
    if (t->count > INT_MAX - n) return ZLMERR_LIMITS_TOO_BIG;
    int rc = names_grow_store(a, t, t->used + needed);
    if (rc == 0) rc = names_grow_pointers(a, t, static_cast<std::int64_t>(t->count) + n);
    if (rc != 0) return rc;
    // Gaps are filled in list order, one name at a time, because the number of a default name
    // depends on the mark left by the names before it.
    for (std::int32_t i = 0; i < n && rc == 0; ++i) {
        if (names[i] == nullptr || names[i][0] == '\0')
            rc = add_defaults(a, t, 1);
        else
            rc = add_given(a, t, 1, &names[i], 1);
    }
    return rc;
}

}  // namespace

int names_reserve(mem_allocator* a, name_set* t, std::int32_t names_needed,
                  std::int64_t bytes_needed) {
    if (t == nullptr) return 0;
    if (t->compact == 0 && t->used < t->garbage / 2) compact_store(t);
    // Both arguments are totals, not additions to what is there. Taking the larger of request and
    // current use means a small request never cuts into live names.
    int rc = names_grow_store(a, t, bytes_needed > t->used ? bytes_needed : t->used);
    if (rc == 0) rc = names_grow_pointers(a, t, names_needed > t->count ? names_needed : t->count);
    return rc;
}

void names_compact(name_set* t, int force) {
    if (t == nullptr || t->compact == 1) return;
    // Without force, the pass over the whole store is made only when used is below half the
    // garbage count.
    if (!force && t->used >= t->garbage / 2) return;
    compact_store(t);
}

int names_build_index(mem_allocator* a, name_set* t) {
    if (t == nullptr || t->index != nullptr) return 0;
    int rc = 0;
    t->index = make_index(a, t->count, &rc);
    if (t->index == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < t->count; ++i) {
        rc = hash_insert(a, t->index, static_cast<const void*>(t->names[i]), i);
        if (rc != 0) {
            // A partly filled index would make names_find miss existing names. Dropping it returns
            // the table to the linear search.
            hash_free(a, &t->index);
            return rc;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- deletion

std::int64_t names_delete_set(mem_allocator* a, name_set* t, std::int32_t* marks) {
    if (t == nullptr || marks == nullptr) return 0;
    std::int32_t j = 0;
    std::int64_t freed = 0;
    // One pass both deletes and renumbers: marks of 0, -1, 0 come back as 0, -1, 1. The text stays
    // where it is, and only pointers and index entries move.
    for (std::int32_t k = 0; k < t->count; ++k) {
        if (marks[k] < 0) {
            if (t->index != nullptr) hash_remove(t->index, k);
            marks[k] = -1;
            freed += slen(t->names[k]) + 1;
            continue;
        }
        // j never exceeds k, and slot j has by then been deleted or moved down, so no live entry
        // is overwritten. Kept names stay in index order, which compact_store depends on.
        if (k != j) {
            t->names[j] = t->names[k];
            if (t->index != nullptr) hash_move_entry(a, t->index, k, j);
        }
        marks[k] = j++;
    }
    t->count = j;
    // used stays the same: the dead text still occupies the store until a compaction, or until a
    // truncation moves the append offset back.
    t->garbage += freed;
    t->compact = 0;
    return freed;
}

void names_delete_range(mem_allocator* a, name_set* t, std::int64_t first, std::int64_t last) {
    if (t == nullptr || first < 0 || last >= t->count || first > last) return;
    std::int64_t width = last - first + 1;
    for (std::int64_t k = first; k <= last; ++k) {
        t->garbage += slen(t->names[k]) + 1;
        if (t->index != nullptr) hash_remove(t->index, static_cast<int>(k));
    }
    // Going upwards, each target slot has already been vacated. Deleting 1 to 2 from six names
    // gives width 2, so 3, 4 and 5 move to 1, 2 and 3, and count becomes 4.
    for (std::int64_t k = last + 1; k < t->count; ++k) {
        t->names[k - width] = t->names[k];
        if (t->index != nullptr)
            hash_move_entry(a, t->index, static_cast<int>(k), static_cast<int>(k - width));
    }
    t->count -= static_cast<std::int32_t>(width);
    t->compact = 0;
}

void names_delete_one(mem_allocator* a, name_set* t, std::int64_t i) {
    if (t == nullptr || i < 0 || i >= t->count) return;
    names_delete_range(a, t, i, i);
}

// ---------------------------------------------------------------- settings

void names_set_flag(name_set* t, std::int32_t v) {
    if (t != nullptr) t->growth_mode = v;
}
std::int32_t names_name_step(const name_set* t) { return t == nullptr ? -1 : t->name_step; }
std::int32_t names_set_name_step(name_set* t, std::int32_t v) {
    if (t == nullptr) return v > 0 ? v : 0;
    // A step of 0 does not stop growth, since in mode 1 at least half the need is still added.
    t->name_step = v > 0 ? v : 0;
    return t->name_step;
}
std::int64_t names_byte_step(const name_set* t) { return t == nullptr ? -1 : t->byte_step; }
std::int64_t names_set_byte_step(name_set* t, std::int64_t v) {
    if (t == nullptr) return v > 0 ? v : 0;
    t->byte_step = v > 0 ? v : 0;
    return t->byte_step;
}
std::int64_t names_bytes(const name_set* t) { return t == nullptr ? 0 : t->store_capacity; }
std::int64_t names_free_bytes(const name_set* t) {
    // Dead text inside the used part is not counted as free, so a compaction can raise this value.
    return t == nullptr ? 0 : t->store_capacity - t->used;
}
void names_set_mark(name_set* t, std::int32_t v) {
    if (t != nullptr) t->mark = v;
}
std::int32_t names_mark(const name_set* t) { return t == nullptr ? -1 : t->mark; }

}  // namespace zelmo
