// Implication-row lists and local-cut reference sets of open nodes, with
// their packed forms.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

// ---------------------------------------------------------------- implication rows

namespace {

// Resizes the three parallel arrays to hold n entries. The allocation is rounded up to a multiple
// of four while capacity records the request: n = 5 allocates 8 and records 5. If a resize fails,
// capacity keeps its old value, which the arrays already enlarged still satisfy.
int aux_grow(zlmenv* env, node_aux_list* list, std::int32_t n) {
    const std::int32_t cap = std::max(n, 1);
    const std::int64_t alloc = (static_cast<std::int64_t>(cap) + 3) / 4 * 4;
    mem_allocator* a = env_allocator(env);
    if (blk_resize(a, &list->key, alloc) != 0 || blk_resize(a, &list->value, alloc) != 0 ||
        blk_resize(a, &list->row, alloc) != 0)
        return ZLMERR_NO_MEMORY;
    list->capacity = cap;
    return 0;
}

// The bounds check every reader makes before trusting a count: n entries
// of `width` bytes after the 4-byte count must lie before end.
bool count_fits(const char* p, const char* end, std::int32_t n, std::int64_t width) {
    // Dividing the remaining bytes avoids a product that could overflow: with 44 bytes left and 20
    // per entry, (44 - 4) / 20 = 2 entries fit. Readers preset n to -1, so a buffer too short for
    // the count itself is refused by the first test.
    return n >= 0 && (end - p - 4) / width >= n;
}

}  // namespace

// The zeroed block is a valid empty list with no arrays, which node_aux_free can release at any
// stage of construction.
int node_aux_create(zlmenv* env, node_aux_list** out) {
    *out = static_cast<node_aux_list*>(mem_env_calloc(env, 1, sizeof(node_aux_list)));
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Never shrinks the arrays or touches count; afterwards n entries fit without another allocation.
int node_aux_reserve(zlmenv* env, node_aux_list* list, std::int32_t n) {
    return n <= list->capacity ? 0 : aux_grow(env, list, n);
}

// Overwrites dst, which must exist; a null src counts as empty and leaves dst with no entries. The
// count is set last, so a failed growth leaves the old contents of dst in place.
int node_aux_copy(zlmenv* env, node_aux_list* dst, const node_aux_list* src) {
    const std::int32_t n = node_aux_count(src);
    if (dst->capacity < std::max(n, 1))
        if (int rc = aux_grow(env, dst, n); rc != 0) return rc;
    if (n > 0) {
        std::memcpy(dst->key, src->key, 8 * static_cast<std::size_t>(n));
        std::memcpy(dst->value, src->value, 8 * static_cast<std::size_t>(n));
        std::memcpy(dst->row, src->row, 4 * static_cast<std::size_t>(n));
    }
    dst->count = n;
    return 0;
}

int node_aux_append(zlmenv* env, node_aux_list* list, std::int64_t key, double value, std::int32_t row) {
    // Growing to 2 * count + 1 also works from an empty list: the capacities run 0, 1, 3, 7. A
    // failure leaves the entries as they were.
    if (list->count == list->capacity)
        if (int rc = aux_grow(env, list, 2 * list->count + 1); rc != 0) return rc;
    list->key[list->count] = key;
    list->value[list->count] = value;
    list->row[list->count] = row;
    ++list->count;
    return 0;
}

std::int32_t node_aux_count(const node_aux_list* list) { return list != nullptr ? list->count : 0; }

void node_aux_free(zlmenv* env, node_aux_list** list) {
    if (list == nullptr || *list == nullptr) return;
    mem_free_env(env, &(*list)->key);
    mem_free_env(env, &(*list)->value);
    mem_free_env(env, &(*list)->row);
    mem_free_env(env, list);
}

// Four bytes for the count, then 8 + 8 + 4 per entry, so three entries take 64 bytes and a null or
// empty list takes 4. It must equal what node_aux_pack writes.
std::int64_t node_aux_packed_size(const node_aux_list* list) {
    return 4 + 20 * static_cast<std::int64_t>(node_aux_count(list));
}

// Writes the count and then each array whole, not entry by entry. The cursor has no guaranteed
// alignment, hence memcpy throughout. The result points just past the last byte, where the next
// part of the record begins.
char* node_aux_pack(const node_aux_list* list, char* cursor) {
    const std::int32_t n = node_aux_count(list);
    std::memcpy(cursor, &n, 4);
    cursor += 4;
    if (n == 0) return cursor;
    std::memcpy(cursor, list->key, 8 * static_cast<std::size_t>(n));
    cursor += 8 * static_cast<std::size_t>(n);
    std::memcpy(cursor, list->value, 8 * static_cast<std::size_t>(n));
    cursor += 8 * static_cast<std::size_t>(n);
    std::memcpy(cursor, list->row, 4 * static_cast<std::size_t>(n));
    return cursor + 4 * static_cast<std::size_t>(n);
}

// A null result has two meanings, so callers must look at *status: 0 stands for an empty list,
// anything else for a failure. Malformed input leaves the cursor where it was.
node_aux_list* node_aux_unpack(zlmenv* env, const char** cursor, const char* end, int* status) {
    const char* p = *cursor;
    std::int32_t n = -1;
    if (end - p >= 4) std::memcpy(&n, p, 4);
    if (!count_fits(p, end, n, 20)) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    p += 4;
    *status = 0;
    if (n == 0) {
        *cursor = p;
        return nullptr;
    }
    node_aux_list* list = nullptr;
    // The free in the branch below handles both failures: a null list if creation failed, or one
    // with only some of its arrays.
    if (node_aux_create(env, &list) != 0 || aux_grow(env, list, n) != 0) {
        node_aux_free(env, &list);
        *status = ZLMERR_NO_MEMORY;
        *cursor = p;
        return nullptr;
    }
    std::memcpy(list->key, p, 8 * static_cast<std::size_t>(n));
    p += 8 * static_cast<std::size_t>(n);
    std::memcpy(list->value, p, 8 * static_cast<std::size_t>(n));
    p += 8 * static_cast<std::size_t>(n);
    std::memcpy(list->row, p, 4 * static_cast<std::size_t>(n));
    list->count = n;
    *cursor = p + 4 * static_cast<std::size_t>(n);
    return list;
}

// ---------------------------------------------------------------- local-cut references

int node_cutref_create(zlmenv* env, std::int32_t n, const cut_pool_set* pools, node_cutref_set** out) {
    *out = nullptr;
    auto* set = static_cast<node_cutref_set*>(mem_env_calloc(env, 1, sizeof(node_cutref_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    // The cut list gets room for at least one entry, while the row array is sized to n and grows
    // through rows_room.
    const std::int32_t rows = std::max(n, 0);
    set->rows = blk_alloc<std::int32_t>(env_allocator(env), rows);
    set->row_capacity = rows;
    if (set->rows == nullptr || cpool_list_create_shared(env, std::max(n, 1), pools, &set->cuts) != 0) {
        node_cutref_free(env, &set);
        return ZLMERR_NO_MEMORY;
    }
    *out = set;
    return 0;
}

// Accepts null and also a half-built set, which node_cutref_create relies on when one of its
// allocations fails.
void node_cutref_free(zlmenv* env, node_cutref_set** set) {
    if (set == nullptr || *set == nullptr) return;
    cpool_list_free(env, &(*set)->cuts);
    mem_free_env(env, &(*set)->rows);
    mem_free_env(env, set);
}

void node_cutref_clear(node_cutref_set* set) {
    // Only the cut list is emptied. The number of references is kept there alone, so old values in
    // rows simply fall out of use.
    if (set != nullptr) cpool_list_clear(set->cuts);
}

std::int32_t node_cutref_count(const node_cutref_set* set) {
    return set != nullptr ? cpool_list_count(set->cuts) : 0;
}

int node_cutref_contains(const node_cutref_set* set, std::int32_t cut, detclock* counter) {
    return set != nullptr ? cpool_list_contains(set->cuts, cut, counter != nullptr ? counter : clk_dummy_counter()) : 0;
}

namespace {

int rows_room(zlmenv* env, node_cutref_set* set, std::int32_t count) {
    if (set->row_capacity >= count) return 0;
    // Grows past the need to spare later calls: a count of 5 that does not fit gives room for 11.
    const std::int32_t cap = 2 * count + 1;
    if (blk_resize(env_allocator(env), &set->rows, cap) != 0) return ZLMERR_NO_MEMORY;
    set->row_capacity = cap;
    return 0;
}

}  // namespace

int node_cutref_append(zlmenv* env, node_cutref_set* set, std::int32_t cut, std::int32_t row) {
    // The cut goes in first because set->cuts holds the shared count. If the row array then cannot
    // grow, the count is taken back, so both arrays keep the same length.
    if (int rc = cpool_list_append(env, set->cuts, cut); rc != 0) return rc;
    const std::int32_t count = set->cuts->count;
    if (rows_room(env, set, count) != 0) {
        --set->cuts->count;
        return ZLMERR_NO_MEMORY;
    }
    set->rows[count - 1] = row;
    return 0;
}

int node_cutref_copy(zlmenv* env, node_cutref_set* dst, const node_cutref_set* src) {
    const std::int32_t n = node_cutref_count(src);
    // A null source means no references: dst is emptied but keeps its storage, and dst may itself
    // be null in this case.
    if (src == nullptr) {
        node_cutref_clear(dst);
        return 0;
    }
    if (int rc = cpool_list_copy(env, dst->cuts, src->cuts); rc != 0) return rc;
    if (rows_room(env, dst, n) != 0) return ZLMERR_NO_MEMORY;
    if (n > 0) std::memcpy(dst->rows, src->rows, 4 * static_cast<std::size_t>(n));
    return 0;
}

int node_cutref_cut_at(const node_cutref_set* set, std::int32_t k, std::int32_t* cut) {
    *cut = -1;
    if (k < 0 || k >= node_cutref_count(set)) return ZLMERR_INDEX_RANGE;
    *cut = set->cuts->entries[k];
    return 0;
}

namespace {

// Linear scan for the first reference whose row is not below the given one, or n if there is none.
// The callers treat everything from that position on as lying at or above the row, which needs
// rows in ascending order. The counter, if given, is charged one unit per entry passed.
std::int32_t first_at_or_above(const node_cutref_set* set, std::int32_t row, detclock* counter) {
    const std::int32_t n = node_cutref_count(set);
    std::int32_t k = 0;
    while (k < n && set->rows[k] < row) ++k;
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(k));
    return k;
}

}  // namespace

// Tells whether references exist from first_row on, and whether there are fewer of them than rows
// from there to row_count. With rows 3, 5, 8, first_row 5 and row_count 9, two references face
// four rows, so both flags are 1.
void node_cutref_rows_from(const node_cutref_set* set, std::int32_t row_count, std::int32_t first_row,
                           int* fewer, int* any_at_or_above, detclock* counter) {
    const std::int32_t n = node_cutref_count(set);
    const std::int32_t k = first_at_or_above(set, first_row, counter);
    *any_at_or_above = k < n ? 1 : 0;
    *fewer = n - k < row_count - first_row ? 1 : 0;
}

// Gives the references from first_row on consecutive row numbers: rows 3, 5, 8 with first_row 5
// become 3, 5, 6. The mark of each old row (here 5 and 8) is cleared before the number is
// overwritten, while the new numbers are not marked.
void node_cutref_renumber_from(node_cutref_set* set, std::int32_t* marks, std::int32_t first_row,
                               detclock* counter) {
    const std::int32_t n = node_cutref_count(set);
    std::int32_t k = first_at_or_above(set, first_row, counter);
    for (std::int32_t row = first_row; k < n; ++k, ++row) {
        if (marks != nullptr && set->rows[k] >= 0) marks[set->rows[k]] = 0;
        set->rows[k] = row;
    }
}

std::int64_t node_cutref_packed_size(const node_cutref_set* set) {
    const std::int32_t n = node_cutref_count(set);
    if (n == 0) return 4;
    // The 12 covers the second count and the 8-byte pool slot. The cuts are counted by capacity,
    // so this is an upper estimate: 2 references with capacity 10 give 64 bytes, while
    // node_cutref_written_size gives the 32 that node_cutref_pack really writes.
    return 4 + 4 * static_cast<std::int64_t>(n) + 12 + 4 * static_cast<std::int64_t>(set->cuts->capacity);
}

std::int64_t node_cutref_written_size(const node_cutref_set* set) {
    const std::int32_t n = node_cutref_count(set);
    return n == 0 ? 4 : 16 + 8 * static_cast<std::int64_t>(n);
}

char* node_cutref_pack(const node_cutref_set* set, char* cursor, detclock* counter) {
    const std::int32_t n = node_cutref_count(set);
    std::memcpy(cursor, &n, 4);
    cursor += 4;
    if (n == 0) return cursor;
    std::memcpy(cursor, set->rows, 4 * static_cast<std::size_t>(n));
    cursor += 4 * static_cast<std::size_t>(n);
    // The count is repeated between the two arrays, and node_cutref_unpack compares both copies to
    // detect a damaged record.
    std::memcpy(cursor, &n, 4);
    cursor += 4;
    std::memcpy(cursor, set->cuts->entries, 4 * static_cast<std::size_t>(n));
    cursor += 4 * static_cast<std::size_t>(n);
    // The pool's address means nothing to a reader: it is written as zero
    // so that records hold no process-specific bytes.
    std::memset(cursor, 0, 8);
    if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(n) + 3);
    return cursor + 8;
}

node_cutref_set* node_cutref_unpack(zlmenv* env, const char** cursor, const char* end, int* status) {
    const char* p = *cursor;
    std::int32_t n = -1;
    std::int32_t n2 = -1;
    if (end - p >= 4) std::memcpy(&n, p, 4);
    // The second count is read only when the whole set fits: 4 + 8n + 12 bytes, so 32 for two
    // references. Otherwise n2 stays -1 and the test below rejects the record.
    if (n > 0 && count_fits(p, end, n, 8) && end - p - 4 - 8 * static_cast<std::int64_t>(n) >= 12)
        std::memcpy(&n2, p + 4 + 4 * static_cast<std::size_t>(n), 4);
    if (n < 0 || (n > 0 && n2 != n)) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    p += 4;
    *status = 0;
    if (n == 0) {
        *cursor = p;
        return nullptr;
    }
    node_cutref_set* set = nullptr;
    // No pool is known at this point. The set comes back without one, and node_cutref_attach_pool
    // must supply it before the indices can be looked up; nodefile_read does so for each node it
    // queues.
    if (node_cutref_create(env, n, nullptr, &set) != 0) {
        *status = ZLMERR_NO_MEMORY;
        *cursor = p;
        return nullptr;
    }
    std::memcpy(set->rows, p, 4 * static_cast<std::size_t>(n));
    // The extra 4 steps over the second count, already checked above.
    p += 4 * static_cast<std::size_t>(n) + 4;
    std::memcpy(set->cuts->entries, p, 4 * static_cast<std::size_t>(n));
    // The entries were copied straight into the list, so its count has to be set by hand;
    // node_cutref_create reserved room for n.
    set->cuts->count = n;
    *cursor = p + 4 * static_cast<std::size_t>(n) + 8;
    return set;
}

// A null set is ignored, so callers can pass the reference set of a node that has none.
void node_cutref_attach_pool(node_cutref_set* set, const cut_pool_set* pools) {
    if (set != nullptr) cpool_list_attach_shared(set->cuts, pools);
}

}  // namespace zelmo
