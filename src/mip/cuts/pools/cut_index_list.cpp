// Lists of cut positions in one pool: the shared list of a pool set, each
// thread's imported positions, and the cut references of search nodes.
// Shared pools are never compacted, so a list stays valid as long as its
// pool lives.
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Keeps growable arrays of cut positions, where an entry is an index into the list's pool and not
// a cut itself. Entries keep their order through appends and removals, and lookups go through the
// pool pointer stored in the list. Growth passes through one reserve step that leaves count alone.
// A list can also be written to an int buffer and read back, with its pool pointer stored as raw
// bytes.
int list_reserve(zlmenv* env, cut_index_list* list, std::int64_t want) {
    if (want <= list->capacity) return 0;
    // Bounds the request so that it also fits the 32-bit capacity field.
    if (want > 0x3fffffff) return ZLMERR_NO_MEMORY;
    const std::uint64_t bytes = static_cast<std::uint64_t>(want) * sizeof(std::int32_t);
    mem_allocator* a = env_allocator(env);
    auto* e = static_cast<std::int32_t*>(list->entries != nullptr ? mem_realloc(a, list->entries, bytes)
                                                                   : mem_alloc(a, bytes));
    // The list is updated only after success, so a failed growth leaves its fields as they were.
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    list->entries = e;
    list->capacity = static_cast<std::int32_t>(want);
    return 0;
}

}  // namespace

// Frees what holder already refers to, so it must be null or a valid list on entry. If the reserve
// fails, *holder keeps a list without entries that the caller has to free, as cpool_list_read()
// does.
int cpool_list_create(zlmenv* env, int n, cut_pool* pool, cut_index_list** holder) {
    cpool_list_free(env, holder);
    auto* list = static_cast<cut_index_list*>(mem_env_calloc(env, 1, sizeof(cut_index_list)));
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    list->pool = pool;
    *holder = list;
    return list_reserve(env, list, n > 1 ? n : 1);
}

int cpool_list_create_shared(zlmenv* env, int n, const cut_pool_set* set, cut_index_list** holder) {
    return cpool_list_create(env, n, set != nullptr ? set->shared_pool : nullptr, holder);
}

void cpool_list_free(zlmenv* env, cut_index_list** holder) {
    if (holder == nullptr || *holder == nullptr) return;
    mem_free_env(env, &(*holder)->entries);
    mem_free_env(env, holder);
}

void cpool_list_clear(cut_index_list* list) {
    if (list != nullptr) list->count = 0;
}

// Doubles the capacity when full, so 8 becomes 16; the count + 1 alternative covers capacity 0,
// which doubling would leave at 0.
int cpool_list_append(zlmenv* env, cut_index_list* list, int position) {
    if (list->count == list->capacity) {
        const std::int64_t twice = 2 * static_cast<std::int64_t>(list->capacity);
        const int status = list_reserve(env, list, twice > list->count + 1 ? twice : list->count + 1);
        if (status != 0) return status;
    }
    list->entries[list->count++] = position;
    return 0;
}

// Replaces the contents of dst and its pool as well, because positions mean nothing without the
// pool they index. If growing fails, dst keeps its old contents.
int cpool_list_copy(zlmenv* env, cut_index_list* dst, const cut_index_list* src) {
    if (dst->capacity < src->count) {
        const std::int64_t twice = 2 * static_cast<std::int64_t>(dst->capacity);
        const int status = list_reserve(env, dst, twice > src->count ? twice : src->count);
        if (status != 0) return status;
    }
    if (src->count > 0)
        std::memcpy(dst->entries, src->entries, sizeof(std::int32_t) * static_cast<std::size_t>(src->count));
    dst->count = src->count;
    dst->pool = src->pool;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(src->count));
    return 0;
}

int cpool_list_remove_at(cut_index_list* list, int position, detclock* counter) {
    if (position < 0 || position >= list->count) return ZLMERR_INDEX_RANGE;
    const int moved = list->count - position - 1;
    if (moved > 0)
        std::memmove(list->entries + position, list->entries + position + 1,
                     sizeof(std::int32_t) * static_cast<std::size_t>(moved));
    --list->count;
    clk_charge(counter, static_cast<std::uint64_t>(moved));
    return 0;
}

// positions must be strictly ascending and in range; this is checked before anything moves, so an
// error leaves the list unchanged.
int cpool_list_remove_sorted(cut_index_list* list, int n, const int* positions, detclock* counter) {
    if (n <= 0) return 0;
    for (int k = 0; k < n; ++k)
        if (positions[k] < 0 || positions[k] >= list->count || (k > 0 && positions[k] <= positions[k - 1]))
            return ZLMERR_INDEX_RANGE;
    // Compacts in one pass. Removing positions 1 and 3 from 10 20 30 40 50 starts with out = 1,
    // moves 30 to slot 1 and 50 to slot 2, and ends with count 3.
    int out = positions[0];
    int next = 0;
    for (int i = positions[0]; i < list->count; ++i) {
        if (next < n && positions[next] == i) {
            ++next;
            continue;
        }
        list->entries[out++] = list->entries[i];
    }
    clk_charge(counter, static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(out));
    list->count = out;
    return 0;
}

int cpool_list_entry(const cut_index_list* list, int position, int* out) {
    if (list == nullptr || position < 0 || position >= list->count) return ZLMERR_INDEX_RANGE;
    *out = list->entries[position];
    return 0;
}

// Two lookups: position selects an entry of the list, and that entry is the position in the pool.
// *out is null when the index is out of range.
int cpool_list_cut_at(const cut_index_list* list, int position, cut_record** out) {
    *out = nullptr;
    if (list == nullptr || position < 0 || position >= list->count) return ZLMERR_INDEX_RANGE;
    return cpool_cut_at(list->pool, list->entries[position], out);
}

// Unlike cpool_list_cut_at(), this does not check list or position; the caller must pass a valid
// index.
int cpool_list_copy_cut(zlmenv* env, const cut_index_list* list, int position, char* kind, int* status, int* nnz,
                        double* rhs, char* sense, int* ind, double* val) {
    return cpool_copy_cut(env, list->pool, list->entries[position], kind, status, nnz, rhs, sense, ind, val);
}

int cpool_list_count(const cut_index_list* list) { return list == nullptr ? 0 : list->count; }

// A linear search, charged by the entries examined: a hit at index 4 costs 5, a miss costs the
// whole count.
int cpool_list_contains(const cut_index_list* list, int position, detclock* counter) {
    if (list == nullptr) return 0;
    int k = 0;
    for (; k < list->count; ++k)
        if (list->entries[k] == position) break;
    clk_charge(counter, static_cast<std::uint64_t>(k < list->count ? k + 1 : k));
    return k < list->count ? 1 : 0;
}

void cpool_list_attach_shared(cut_index_list* list, const cut_pool_set* set) {
    if (list != nullptr) list->pool = set != nullptr ? set->shared_pool : nullptr;
}

// Uses the capacity, not the count, so the result is at least the size cpool_list_write() needs
// with 8-byte pointers.
std::int64_t cpool_list_bytes(const cut_index_list* list) {
    return list == nullptr ? 0 : 4 * static_cast<std::int64_t>(list->capacity) + 12;
}

// Layout: the count, the entries, then the pool pointer in two int slots, so a list of 3 entries
// takes 6 ints. A null list writes nothing, which the reader cannot detect. The pointer has
// meaning only within the same process.
int* cpool_list_write(const cut_index_list* list, int* buffer, detclock* counter) {
    if (list == nullptr) return buffer;
    buffer[0] = list->count;
    if (list->count > 0)
        std::memcpy(buffer + 1, list->entries, sizeof(std::int32_t) * static_cast<std::size_t>(list->count));
    // Copied bytewise because the slot after the entries need not be aligned for a pointer.
    std::memcpy(buffer + 1 + list->count, &list->pool, sizeof(cut_pool*));
    clk_charge(counter, static_cast<std::uint64_t>(list->count) + 3);
    return buffer + 1 + list->count + 2;
}

// Reads what cpool_list_write() wrote and moves *cursor past it; on failure the cursor stays and
// null is returned. The new list belongs to the caller.
cut_index_list* cpool_list_read(zlmenv* env, int** cursor, int* status) {
    const int* at = *cursor;
    const int count = at[0] > 0 ? at[0] : 0;
    cut_index_list* list = nullptr;
    if (cpool_list_create(env, count, nullptr, &list) != 0) {
        // A failed create can still leave a list without entries behind.
        cpool_list_free(env, &list);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (count > 0) std::memcpy(list->entries, at + 1, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    list->count = count;
    std::memcpy(&list->pool, at + 1 + count, sizeof(cut_pool*));
    *cursor += 1 + count + 2;
    *status = 0;
    return list;
}

}  // namespace zelmo
