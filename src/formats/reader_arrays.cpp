// Row stores of the text readers and their hand-over.
#include "formats/reader_arrays.hpp"

#include <climits>
#include <cstring>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Keeps rows in compressed form: index and value hold the terms of all rows end to end, and begin
// holds count + 1 offsets, so row i spans begin[i] to begin[i + 1]. The record does not store its
// capacities; the caller keeps them and passes the same variables to each append, which grows the
// arrays through the shared growth rule. Merging duplicates and setting names work on the rows
// present at that time.
constexpr int kErrNoMemory = 1001;
constexpr int kErrTooBig = 1012;

template <class T>
T* alloc_array(mem_allocator* a, std::int64_t n) {
    // An empty request still gets one element, so a null result can only mean failure.
    if (n < 1) n = 1;
    // Tested before multiplying, as the unsigned product would wrap round and yield a block far
    // too small.
    if (static_cast<std::uint64_t>(n) > UINT64_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(mem_alloc(a, static_cast<std::uint64_t>(n) * sizeof(T)));
}

// Reallocates *p to n elements; on failure *p is left as it was.
template <class T>
bool realloc_array(mem_allocator* a, T** p, std::int64_t n) {
    if (n < 1) n = 1;
    if (static_cast<std::uint64_t>(n) > UINT64_MAX / sizeof(T)) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * sizeof(T);
    void* q = *p != nullptr ? mem_realloc(a, *p, bytes) : mem_alloc(a, bytes);
    if (q == nullptr) return false;
    *p = static_cast<T*>(q);
    return true;
}

}  // namespace

// Capacity 0 grows to 100 and 100 to 220. The fixed 100 gets small stores going, the factor keeps
// the number of reallocations low for large ones.
int reader_grow_int(int n, int* grown) {
    std::int64_t next;
    // The second bound is INT_MAX less 100, so the sum below still fits an int.
    if (n > 1789569705 || 1.2 * n > 2147483547.0)
        next = INT_MAX;
    else
        next = static_cast<std::int64_t>(100.0 + 1.2 * n);
    // Holds once n is at the cap, since next is then equal to n.
    if (next <= n) return kErrTooBig;
    *grown = static_cast<int>(next);
    return 0;
}

int reader_grow_long(std::int64_t n, std::int64_t* grown) {
    constexpr double kTwo63 = 9223372036854775808.0;
    std::int64_t next;
    // The comparison is made in double because converting a double of 2^63 or more to a 64-bit
    // integer is undefined.
    if (static_cast<double>(n) > kTwo63 / 1.2 || 1.2 * static_cast<double>(n) >= kTwo63)
        next = INT64_MAX;
    else
        next = static_cast<std::int64_t>(100.0 + 1.2 * static_cast<double>(n));
    if (next <= n) return kErrTooBig;
    *grown = next;
    return 0;
}

row_collector* rowcoll_create(zlmenv* env, int rowcap, std::int64_t nzcap, int kind, int* status) {
    mem_allocator* a = env_alloc_of(env);
    if (rowcap < 1) rowcap = 1;
    if (nzcap < 1) nzcap = 1;
    // Zeroed memory matters here: if a later allocation fails, rowcoll_free meets null for each
    // array not yet made.
    auto* rc = static_cast<row_collector*>(mem_calloc(a, 1, sizeof(row_collector)));
    bool ok = rc != nullptr;
    if (ok) {
        // One extra offset closes the last row. The capacity is widened first, so adding 1 cannot
        // overflow an int.
        rc->begin = alloc_array<std::int64_t>(a, static_cast<std::int64_t>(rowcap) + 1);
        rc->index = alloc_array<int>(a, nzcap);
        rc->value = alloc_array<double>(a, nzcap);
        rc->sense = alloc_array<char>(a, rowcap);
        rc->rhs = alloc_array<double>(a, rowcap);
        ok = rc->begin && rc->index && rc->value && rc->sense && rc->rhs;
        if (ok && kind == kRowsIndicator) {
            rc->ind_column = alloc_array<int>(a, rowcap);
            rc->ind_type = alloc_array<int>(a, rowcap);
            ok = rc->ind_column && rc->ind_type;
        }
    }
    if (!ok) {
        rowcoll_free(env, &rc);
        if (status != nullptr) *status = kErrNoMemory;
        return nullptr;
    }
    rc->begin[0] = 0;
    if (status != nullptr) *status = 0;
    return rc;
}

void rowcoll_free(zlmenv* env, row_collector** rc) {
    if (rc == nullptr || *rc == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    row_collector* r = *rc;
    mem_free_and_null(a, &r->begin);
    mem_free_and_null(a, &r->index);
    mem_free_and_null(a, &r->value);
    mem_free_and_null(a, &r->sense);
    mem_free_and_null(a, &r->rhs);
    mem_free_and_null(a, &r->ind_column);
    mem_free_and_null(a, &r->ind_type);
    // The names are one block with their texts, so a single release covers them.
    mem_free_and_null(a, &r->names);
    mem_free_and_null(a, rc);
}

void rowcoll_reset(row_collector* rc) {
    if (rc == nullptr) return;
    rc->count = 0;
    rc->begin[0] = 0;
    if (rc->names != nullptr) rc->names[0] = nullptr;
}

// *rowcap moves only when all arrays have grown. After a failure midway some arrays are larger
// than recorded, which does no harm.
int rowcoll_grow(zlmenv* env, row_collector* rc, int kind, int* rowcap) {
    int next = 0;
    if (reader_grow_int(*rowcap, &next) != 0) return kErrTooBig;
    mem_allocator* a = env_alloc_of(env);
    bool ok = realloc_array(a, &rc->sense, next) && realloc_array(a, &rc->rhs, next) &&
              realloc_array(a, &rc->begin, static_cast<std::int64_t>(next) + 1);
    if (ok && kind == kRowsIndicator)
        ok = realloc_array(a, &rc->ind_column, next) && realloc_array(a, &rc->ind_type, next);
    if (!ok) return kErrNoMemory;
    *rowcap = next;
    return 0;
}

int rowcoll_grow_nz(zlmenv* env, row_collector* rc, std::int64_t* nzcap) {
    std::int64_t next = 0;
    if (reader_grow_long(*nzcap, &next) != 0) return kErrTooBig;
    mem_allocator* a = env_alloc_of(env);
    if (!realloc_array(a, &rc->index, next) || !realloc_array(a, &rc->value, next)) return kErrNoMemory;
    *nzcap = next;
    return 0;
}

int rowcoll_append(zlmenv* env, row_collector* rc, int kind, int* rowcap, std::int64_t* nzcap, int nterms,
                   const int* ind, const double* val, char sense, double rhs, int indcol, int indtype) {
    const std::int64_t nnz = rc->begin[rc->count];
    // Grows even when the row would fit exactly, so one slot stays free. It loops because one step
    // may be too small: from capacity 1, a row of 300 terms takes it to 101, 221 and then 365.
    while (nnz + nterms >= *nzcap) {
        int st = rowcoll_grow_nz(env, rc, nzcap);
        if (st != 0) return st;
    }
    if (rc->count == *rowcap) {
        int st = rowcoll_grow(env, rc, kind, rowcap);
        if (st != 0) return st;
    }
    // A row without terms may come with null ind and val; its two offsets are then equal.
    if (nterms > 0) {
        std::memcpy(rc->index + nnz, ind, static_cast<std::size_t>(nterms) * sizeof(int));
        std::memcpy(rc->value + nnz, val, static_cast<std::size_t>(nterms) * sizeof(double));
    }
    const int i = rc->count;
    rc->sense[i] = sense;
    rc->rhs[i] = rhs;
    if (kind == kRowsIndicator) {
        rc->ind_column[i] = indcol;
        rc->ind_type[i] = indtype;
    }
    rc->begin[i + 1] = nnz + nterms;
    // The count goes up last, after all growth has succeeded, so a failed append leaves the stored
    // rows as they were.
    rc->count = i + 1;
    return 0;
}

// Compacts in place, which works because out never passes k. A row with columns 3, 5, 3 and values
// 1, 2, 4 becomes columns 3, 5 with values 5, 2. Column indices must lie in 0 to ncols, as they
// index the position table directly.
int rowcoll_merge_dups(zlmenv* env, row_collector* rc, int ncols) {
    if (rc == nullptr || rc->count == 0) return 0;
    mem_allocator* a = env_alloc_of(env);
    // Position of each column's first entry in the current row, or -1.
    std::int64_t* where = alloc_array<std::int64_t>(a, static_cast<std::int64_t>(ncols) + 1);
    if (where == nullptr) return kErrNoMemory;
    for (int j = 0; j <= ncols; ++j) where[j] = -1;
    std::int64_t out = 0;
    // The old start is carried in a variable because begin[i] is overwritten with the compacted
    // offset before the next row is read.
    std::int64_t start = rc->begin[0];
    for (int i = 0; i < rc->count; ++i) {
        const std::int64_t end = rc->begin[i + 1];
        const std::int64_t row_start = out;
        for (std::int64_t k = start; k < end; ++k) {
            const int j = rc->index[k];
            if (where[j] >= 0) {
                rc->value[where[j]] += rc->value[k];
            } else {
                where[j] = out;
                rc->index[out] = j;
                rc->value[out] = rc->value[k];
                ++out;
            }
        }
        // Clears only the columns this row used, which keeps the cost in line with the terms
        // instead of ncols for each row.
        for (std::int64_t k = row_start; k < out; ++k) where[rc->index[k]] = -1;
        rc->begin[i] = row_start;
        start = end;
    }
    rc->begin[rc->count] = out;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(rc->count));
    mem_free(a, where);
    return 0;
}

int rowcoll_set_names(zlmenv* env, row_collector* rc, const char* const* names, int count) {
    mem_allocator* a = env_alloc_of(env);
    // With 8-byte pointers, the names "c1" and null need 16 bytes for pointers, 3 for the first
    // text and 1 for the empty one: 20 in all.
    std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(char*);
    for (int i = 0; i < count; ++i)
        bytes += (names != nullptr && names[i] != nullptr ? std::strlen(names[i]) : 0) + 1;
    auto* block = static_cast<char**>(mem_alloc(a, bytes > 0 ? bytes : 1));
    if (block == nullptr) return kErrNoMemory;
    char* text = reinterpret_cast<char*>(block + count);
    for (int i = 0; i < count; ++i) {
        const char* n = names != nullptr && names[i] != nullptr ? names[i] : "";
        const std::size_t len = std::strlen(n);
        std::memcpy(text, n, len + 1);
        block[i] = text;
        text += len + 1;
    }
    // The old block goes only after the new one is complete, so names may point into it and a
    // failed allocation keeps it.
    mem_free_and_null(a, &rc->names);
    rc->names = block;
    return 0;
}

void reader_free_pwl(zlmenv* env, int count, pwl_read_record** records) {
    if (records == nullptr || *records == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    // The breakpoints go first, since they are reachable only through the array freed afterwards.
    for (int i = 0; i < count; ++i) {
        mem_free_and_null(a, &(*records)[i].x);
        mem_free_and_null(a, &(*records)[i].y);
    }
    mem_free_and_null(a, records);
}

}  // namespace zelmo
