// Local cut rows carried by open nodes, with their packed form.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/search/tree/node_record.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Stores the cut rows a node owns as one shared index and value area that begin divides into rows,
// and converts them to and from bytes. Appending goes through reserve, which enlarges the arrays
// by way of grow_array, so a list fresh from node_rows_create needs no sizing first. A list with
// rows keeps begin[0] at 0 and begin[count] equal to nnz, and appending, compacting and packing
// rely on that. node_rows_unpack reads the fields in the order node_rows_pack writes them, but
// checks the lengths before it trusts them.
template <class T>
int grow_array(zlmenv* env, T** array, std::int64_t used, std::int64_t cap) {
    // The old block is released only after the copy, so a failed allocation leaves the caller's
    // array and its contents as they were.
    T* next = mem_env_alloc_array<T>(env, std::max<std::int64_t>(cap, 1));
    if (next == nullptr) return ZLMERR_NO_MEMORY;
    if (used > 0) std::memcpy(next, *array, sizeof(T) * static_cast<std::size_t>(used));
    mem_free_env(env, array);
    *array = next;
    return 0;
}

// rows and nnz are the totals wanted, not increments. Row arrays and entry arrays grow
// independently, so many short rows do not force ind and val to grow.
int reserve(zlmenv* env, node_row_list* l, std::int32_t rows, std::int64_t nnz) {
    if (rows > l->capacity || l->begin == nullptr) {
        // Capacity at least doubles, starting from 4: a fifth row on capacity 4 gives max(5, 8, 4)
        // = 8, and begin gets 9 entries because it also holds the end of the last row.
        const std::int32_t cap = std::max({rows, 2 * l->capacity, 4});
        if (grow_array(env, &l->begin, l->begin != nullptr ? l->count + 1 : 0, static_cast<std::int64_t>(cap) + 1) !=
                0 ||
            grow_array(env, &l->rhs, l->count, cap) != 0 || grow_array(env, &l->sense, l->count, cap) != 0)
            return ZLMERR_NO_MEMORY;
        // An append writes only the end of its row, so the start of row 0 has to be set here.
        if (l->count == 0) l->begin[0] = 0;
        // Recorded only once all three arrays have grown; after a partial failure the old, smaller
        // capacity still holds for each of them.
        l->capacity = cap;
    }
    // The null test allocates ind and val even when the first row has no entries, so packing such
    // a list still has arrays to copy from.
    if (nnz > l->nnz_capacity || l->ind == nullptr) {
        const std::int64_t cap = std::max({nnz, 2 * l->nnz_capacity, static_cast<std::int64_t>(16)});
        if (grow_array(env, &l->ind, l->nnz, cap) != 0 || grow_array(env, &l->val, l->nnz, cap) != 0)
            return ZLMERR_NO_MEMORY;
        l->nnz_capacity = cap;
    }
    return 0;
}

// Rounds up to a multiple of 4: five senses take (5 + 3) / 4 * 4 = 8 bytes, four take 4.
std::int64_t sense_bytes(std::int32_t n) { return (static_cast<std::int64_t>(n) + 3) / 4 * 4; }

}  // namespace

int node_rows_create(zlmenv* env, node_row_list** out) {
    *out = static_cast<node_row_list*>(mem_env_calloc(env, 1, sizeof(node_row_list)));
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Unpacking also calls this when creation or reserve failed, so the list may be null or only some
// of its arrays allocated.
void node_rows_free(zlmenv* env, node_row_list** list) {
    if (list == nullptr || *list == nullptr) return;
    node_row_list* l = *list;
    mem_free_env(env, &l->begin);
    mem_free_env(env, &l->rhs);
    mem_free_env(env, &l->sense);
    mem_free_env(env, &l->ind);
    mem_free_env(env, &l->val);
    mem_free_env(env, list);
}

std::int32_t node_rows_count(const node_row_list* list) { return list != nullptr ? list->count : 0; }

// Keeps the arrays for refilling; begin is still null if nothing was ever reserved.
void node_rows_clear(node_row_list* list) {
    if (list == nullptr) return;
    list->count = 0;
    list->nnz = 0;
    if (list->begin != nullptr) list->begin[0] = 0;
}

int node_rows_append(zlmenv* env, node_row_list* list, std::int32_t nnz, const std::int32_t* ind, const double* val,
                     double rhs, char sense) {
    // Reserving comes first, so on failure the stored rows are unchanged. ind and val must not
    // point into this list, because growing frees the old arrays.
    if (int rc = reserve(env, list, list->count + 1, list->nnz + nnz); rc != 0) return rc;
    if (nnz > 0) {
        std::memcpy(list->ind + list->nnz, ind, sizeof(std::int32_t) * static_cast<std::size_t>(nnz));
        std::memcpy(list->val + list->nnz, val, sizeof(double) * static_cast<std::size_t>(nnz));
    }
    list->nnz += nnz;
    list->rhs[list->count] = rhs;
    list->sense[list->count] = sense;
    // The previous end is already this row's start, so one write completes it: with 5 entries
    // stored in one row, adding a row of 3 turns begin from 0, 5 into 0, 5, 8.
    list->begin[++list->count] = list->nnz;
    return 0;
}

// A null src counts as empty. If an append fails, the rows copied before it stay in dst.
int node_rows_append_all(zlmenv* env, node_row_list* dst, const node_row_list* src) {
    for (std::int32_t k = 0; k < node_rows_count(src); ++k) {
        const std::int64_t b = src->begin[k];
        if (int rc = node_rows_append(env, dst, static_cast<std::int32_t>(src->begin[k + 1] - b), src->ind + b,
                                      src->val + b, src->rhs[k], src->sense[k]);
            rc != 0)
            return rc;
    }
    return 0;
}

// Works in place: w never passes k and at never passes b, so no unread row is overwritten. With
// begin 0, 2, 5, 6 and keep 0, -1, 1, the last row's entry moves from 5 to 2 and begin becomes 0,
// 2, 3.
void node_rows_compact(node_row_list* list, const std::int32_t* keep) {
    if (list == nullptr) return;
    std::int32_t w = 0;
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < list->count; ++k) {
        if (keep[k] < 0) continue;
        const std::int64_t b = list->begin[k], len = list->begin[k + 1] - b;
        // Nothing moves until a row with entries has been dropped; after that source and target
        // can overlap, hence memmove.
        if (at != b) {
            std::memmove(list->ind + at, list->ind + b, sizeof(std::int32_t) * static_cast<std::size_t>(len));
            std::memmove(list->val + at, list->val + b, sizeof(double) * static_cast<std::size_t>(len));
        }
        list->rhs[w] = list->rhs[k];
        list->sense[w] = list->sense[k];
        list->begin[w] = at;
        at += len;
        ++w;
    }
    list->count = w;
    list->nnz = at;
    if (list->begin != nullptr) list->begin[w] = at;
}

std::int64_t node_rows_packed_size(const node_row_list* list) {
    const std::int32_t n = node_rows_count(list);
    if (n == 0) return 8;
    // A row costs 4 bytes of length and 8 of right-hand side, an entry 4 + 8. Three rows with 7
    // entries take 8 + 36 + 4 + 84 = 132 bytes.
    return 8 + 12 * static_cast<std::int64_t>(n) + sense_bytes(n) + 12 * list->nnz;
}

char* node_rows_pack(const node_row_list* list, char* cursor) {
    const std::int32_t n = node_rows_count(list);
    const std::int32_t nnz = n > 0 ? static_cast<std::int32_t>(list->nnz) : 0;
    std::memcpy(cursor, &n, 4);
    std::memcpy(cursor + 4, &nnz, 4);
    cursor += 8;
    if (n == 0) return cursor;
    for (std::int32_t k = 0; k < n; ++k, cursor += 4) {
        // Lengths are stored rather than offsets; the reader sums them to rebuild begin and to
        // check them against nnz.
        const auto len = static_cast<std::int32_t>(list->begin[k + 1] - list->begin[k]);
        std::memcpy(cursor, &len, 4);
    }
    std::memcpy(cursor, list->rhs, 8 * static_cast<std::size_t>(n));
    cursor += 8 * static_cast<std::size_t>(n);
    // Zeroing first gives the padding after the senses a fixed value.
    std::memset(cursor, 0, static_cast<std::size_t>(sense_bytes(n)));
    std::memcpy(cursor, list->sense, static_cast<std::size_t>(n));
    cursor += sense_bytes(n);
    std::memcpy(cursor, list->ind, 4 * static_cast<std::size_t>(nnz));
    cursor += 4 * static_cast<std::size_t>(nnz);
    std::memcpy(cursor, list->val, 8 * static_cast<std::size_t>(nnz));
    return cursor + 8 * static_cast<std::size_t>(nnz);
}

// Null means either an empty record or a failure, and *status tells them apart. *cursor moves only
// on success, past the 8 header bytes when the record is empty.
node_row_list* node_rows_unpack(zlmenv* env, const char** cursor, const char* end, int* status) {
    const char* p = *cursor;
    // A header that is cut short leaves both counts at -1, which the test below rejects.
    std::int32_t n = -1, nnz = -1;
    if (end - p >= 8) {
        std::memcpy(&n, p, 4);
        std::memcpy(&nnz, p + 4, 4);
    }
    // Every length is checked against what is left before anything is read.
    const std::int64_t left = end - p - 8;
    // Dividing the space left avoids multiplying the counts. Two rows with 3 entries need 4 + 60
    // bytes after the header: 64 gives (64 - 4) / 12 = 5 and passes, 63 gives 4 and fails.
    if (n < 0 || nnz < 0 || (n == 0 && nnz != 0) ||
        (n > 0 && (left - sense_bytes(n)) / 12 < static_cast<std::int64_t>(n) + nnz)) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    p += 8;
    *status = 0;
    if (n == 0) {
        *cursor = p;
        return nullptr;
    }
    node_row_list* list = nullptr;
    if (node_rows_create(env, &list) != 0 || reserve(env, list, n, nnz) != 0) {
        node_rows_free(env, &list);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < n; ++k, p += 4) {
        std::int32_t len = 0;
        std::memcpy(&len, p, 4);
        list->begin[k] = at;
        at += len;
        // A negative length would make the offsets run backwards, and a sum above nnz would let a
        // row reach past the entries.
        if (len < 0 || at > nnz) {
            node_rows_free(env, &list);
            *status = ZLMERR_BAD_ARGUMENT;
            return nullptr;
        }
    }
    // A smaller sum is refused too, since it would leave entries that belong to no row.
    if (at != nnz) {
        node_rows_free(env, &list);
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    list->begin[n] = at;
    std::memcpy(list->rhs, p, 8 * static_cast<std::size_t>(n));
    p += 8 * static_cast<std::size_t>(n);
    std::memcpy(list->sense, p, static_cast<std::size_t>(n));
    p += sense_bytes(n);
    std::memcpy(list->ind, p, 4 * static_cast<std::size_t>(nnz));
    p += 4 * static_cast<std::size_t>(nnz);
    std::memcpy(list->val, p, 8 * static_cast<std::size_t>(nnz));
    p += 8 * static_cast<std::size_t>(nnz);
    list->count = n;
    list->nnz = nnz;
    *cursor = p;
    return list;
}

}  // namespace zelmo
