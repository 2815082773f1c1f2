// The compact indicator table: one implication between two columns per
// entry, with indexes by indicator column and by target column. Presolved
// problems and the search carry indicators in this form.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrTableFull = 9016;
constexpr std::int64_t kNameBytes = 17;

// Asks for at least one element, so an empty table still gets real arrays and a null result can be
// read as out of memory.
template <class T>
T* alloc_n(mem_allocator* a, std::int64_t n) {
    return static_cast<T*>(mem_alloc(a, sizeof(T) * static_cast<std::uint64_t>(n > 0 ? n : 1)));
}

// A null source is not an error: *dst is left as it was, so an optional array missing in the
// source stays missing in the copy. The caller must keep n within room; elements from n up to room
// are not set.
template <class T>
int copy_n(mem_allocator* a, T** dst, const T* src, std::int64_t n, std::int64_t room) {
    if (src == nullptr) return 0;
    *dst = alloc_n<T>(a, room);
    if (*dst == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0) std::memcpy(*dst, src, sizeof(T) * static_cast<std::size_t>(n));
    return 0;
}

// Counting sort of the qualifying entries by one column array.
int build_index(zlmenv* env, const ind_table* t, const std::int32_t* cols, bool (*keep)(std::int32_t), std::int32_t n,
                int allocate, std::int32_t** begin, std::int32_t** list) {
    mem_allocator* a = env_allocator(env);
    // Without allocate the arrays of an earlier build are filled again, so they must already hold
    // n + 2 starts and a place for each entry that qualifies.
    if (allocate) {
        mem_free_and_null(a, begin);
        mem_free_and_null(a, list);
        *begin = alloc_n<std::int32_t>(a, static_cast<std::int64_t>(n) + 2);
        *list = alloc_n<std::int32_t>(a, t->count);
        if (*begin == nullptr || *list == nullptr) {
            mem_free_and_null(a, begin);
            mem_free_and_null(a, list);
            return ZLMERR_NO_MEMORY;
        }
    }
    if (*begin == nullptr || *list == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* b = *begin;
    std::int32_t* l = *list;
    std::memset(b, 0, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 2));
    // Counts are stored two places up, so that after the running sum b[j + 1] is the start of
    // column j and can serve as its write cursor. Columns 1, 0, 1 with n = 2 give counts b = 0, 0,
    // 1, 2 and sums 0, 0, 1, 3.
    for (std::int32_t e = 0; e < t->count; ++e)
        if (keep(t->state[e]) && cols[e] >= 0 && cols[e] < n) ++b[cols[e] + 2];
    for (std::int32_t j = 2; j <= n + 1; ++j) b[j] += b[j - 1];
    // Each cursor ends where the next column starts, so the finished b[j] and b[j + 1] bound
    // column j without a second array. In the example l becomes 1, 0, 2 and b becomes 0, 1, 3, 3.
    // Entries of one column stay in ascending order. The test must match the one in the counting
    // loop, or the cursors would run into the neighbouring column.
    for (std::int32_t e = 0; e < t->count; ++e)
        if (keep(t->state[e]) && cols[e] >= 0 && cols[e] < n) l[b[cols[e] + 1]++] = e;
    b[0] = 0;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(t->count) + 2 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace

// The capacity is fixed here, and a negative one counts as 0; ind_table_append refuses entries
// beyond it. *out stays null on failure.
int ind_table_new(zlmenv* env, std::int32_t capacity, ind_table** out) {
    mem_allocator* a = env_allocator(env);
    *out = nullptr;
    // The zeroed block matters: the names, the indexes, the disabled flags and the scales start
    // out as null, meaning absent, and ind_table_free can take a table whose arrays were only
    // partly allocated.
    auto* t = static_cast<ind_table*>(mem_calloc(a, 1, sizeof(ind_table)));
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    t->capacity = capacity > 0 ? capacity : 0;
    t->wide_limit = 1;
    t->sense = alloc_n<char>(a, t->capacity);
    t->rhs = alloc_n<double>(a, t->capacity);
    t->ind_col = alloc_n<std::int32_t>(a, t->capacity);
    t->target = alloc_n<std::int32_t>(a, t->capacity);
    t->src_row = alloc_n<std::int32_t>(a, t->capacity);
    t->state = alloc_n<std::int32_t>(a, t->capacity);
    if (!t->sense || !t->rhs || !t->ind_col || !t->target || !t->src_row || !t->state) {
        ind_table_free(env, &t);
        return ZLMERR_NO_MEMORY;
    }
    *out = t;
    return 0;
}

// The column indexes are not updated here, so they have to be built again before they can show the
// new entry.
int ind_table_append(zlmenv* env, ind_table* t, std::int32_t ind_col, std::int32_t target, int active_at_zero,
                     char sense, double rhs, std::int32_t src_row, const char* name) {
    if (t->count >= t->capacity) return kErrTableFull;
    mem_allocator* a = env_allocator(env);
    // Names begin with the first named entry. The entries already present then get blank places,
    // so that name k keeps belonging to entry k.
    if (name != nullptr && t->names == nullptr) {
        int rc = 0;
        t->names = names_create(a, t->count + 1, kNameBytes * (t->count + 1), 'i', 1, &rc);
        if (rc == 0 && t->names == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0 && t->count > 0) rc = names_add(a, t->names, t->count, nullptr);
        if (rc != 0) {
            names_free(a, &t->names);
            return rc;
        }
    }
    // Once the set exists, unnamed entries take a place in it too. This comes before the count is
    // raised, so a failure leaves the number of entries unchanged.
    if (t->names != nullptr)
        if (int rc = names_add(a, t->names, 1, name != nullptr ? &name : nullptr); rc != 0) return rc;
    const std::int32_t e = t->count++;
    t->ind_col[e] = ind_col;
    t->target[e] = target;
    t->state[e] = active_at_zero ? -1 : 1;
    t->sense[e] = sense;
    t->rhs[e] = rhs;
    t->src_row[e] = src_row;
    return 0;
}

// With ncols 0 the disabled flags, the scales and the indexes are left out. Otherwise ncols must
// be the column count the source's indexes were built for, because ncols + 2 starts are read from
// them. After a failure past ind_table_new, *dst still holds the partial table, which the caller
// has to free, as ind_clone does.
int ind_table_copy(zlmenv* env, ind_table** dst, const ind_table* src, std::int32_t min_capacity, std::int32_t ncols) {
    *dst = nullptr;
    if (src == nullptr) return 0;
    // A larger min_capacity leaves room for later appends; a smaller one never cuts entries off.
    const std::int32_t cap = min_capacity > src->count ? min_capacity : src->count;
    if (int rc = ind_table_new(env, cap, dst); rc != 0) return rc;
    ind_table* t = *dst;
    mem_allocator* a = env_allocator(env);
    const std::int64_t n = src->count;
    t->count = src->count;
    t->wide_limit = src->wide_limit;
    std::memcpy(t->sense, src->sense, static_cast<std::size_t>(n));
    std::memcpy(t->rhs, src->rhs, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(t->ind_col, src->ind_col, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(t->target, src->target, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(t->src_row, src->src_row, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(t->state, src->state, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    int rc = 0;
    if (src->names != nullptr) {
        t->names = names_create(a, src->names->count, kNameBytes * (src->names->count + 1), 'i', 1, &rc);
        if (rc == 0 && t->names == nullptr) rc = ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; rc == 0 && i < src->names->count; ++i) {
            const char* nm = names_get(src->names, i);
            rc = names_add(a, t->names, 1, &nm);
        }
    }
    if (rc == 0 && ncols != 0) {
        rc = copy_n(a, &t->disabled, src->disabled, n, cap);
        if (rc == 0) rc = copy_n(a, &t->scale, src->scale, n, cap);
        if (rc == 0) rc = copy_n(a, &t->ind_begin, src->ind_begin, static_cast<std::int64_t>(ncols) + 2, static_cast<std::int64_t>(ncols) + 2);
        if (rc == 0) rc = copy_n(a, &t->ind_list, src->ind_list, n, cap);
        if (rc == 0) rc = copy_n(a, &t->tgt_begin, src->tgt_begin, static_cast<std::int64_t>(ncols) + 2, static_cast<std::int64_t>(ncols) + 2);
        if (rc == 0) rc = copy_n(a, &t->tgt_list, src->tgt_list, n, cap);
    }
    // The integer division rounds down: 4 entries charge 29, 1 entry charges 7.
    clk_charge_env(env, static_cast<std::uint64_t>(n) * 29 / 4);
    return rc;
}

// Also serves tables that are only partly built, where absent arrays are passed on as null. The
// caller's pointer is cleared, so a second call does nothing.
void ind_table_free(zlmenv* env, ind_table** table) {
    if (table == nullptr || *table == nullptr) return;
    ind_table* t = *table;
    mem_allocator* a = env_allocator(env);
    mem_free(a, t->sense);
    mem_free(a, t->rhs);
    mem_free(a, t->ind_col);
    mem_free(a, t->target);
    mem_free(a, t->src_row);
    mem_free(a, t->state);
    mem_free(a, t->disabled);
    mem_free(a, t->ind_begin);
    mem_free(a, t->ind_list);
    mem_free(a, t->tgt_begin);
    mem_free(a, t->tgt_list);
    mem_free(a, t->scale);
    names_free(a, &t->names);
    mem_free(a, t);
    *table = nullptr;
}

// Hooks of the problem area: freeing with the MIP data, cloning, and the
// source rows following row deletions.
void ind_table_free(zlmenv* env, zlmlp* lp) { ind_table_free(env, &lp->data->indicators); }

// A clone searches like its source: the disabled flags, the scales and the
// column indexes go with the entries. Without the index by indicator column
// a fixed binary implies nothing in the clone's relaxations, and a search on
// it branches on that binary with one child infeasible and the other the
// node itself, so the subtree that holds the optimum is lost. The indexes are
// rebuilt for the clone's columns rather than copied, since the source does
// not record the column count they were built for.
int ind_clone(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    // The old table goes first, so dst ends up without indicators when the source has none or when
    // a later step fails.
    ind_table_free(env, &dst->data->indicators);
    ind_table* copy = nullptr;
    const ind_table* from = src->data->indicators;
    if (from == nullptr) return 0;
    // ncols 0 keeps the indexes out of the copy; the flags and scales it also skips are copied
    // separately below.
    int rc = ind_table_copy(env, &copy, from, 0, 0);
    mem_allocator* a = env_allocator(env);
    if (rc == 0) rc = copy_n(a, &copy->disabled, from->disabled, from->count, copy->capacity);
    if (rc == 0) rc = copy_n(a, &copy->scale, from->scale, from->count, copy->capacity);
    const std::int32_t ncols = dst->data->ncols;
    // An index is built only where the source has one, so the clone offers the same lookups as its
    // source.
    if (rc == 0 && from->ind_begin != nullptr && from->ind_list != nullptr)
        rc = ind_table_index_by_ind(env, copy, ncols, 1);
    if (rc == 0 && from->tgt_begin != nullptr && from->tgt_list != nullptr)
        rc = ind_table_index_by_target(env, copy, ncols, 1);
    if (rc != 0) {
        ind_table_free(env, &copy);
        return rc;
    }
    dst->data->indicators = copy;
    return 0;
}

int ind_renumber_rows(zlmenv*, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    ind_table* t = lp->data->indicators;
    if (t == nullptr) return 0;
    // A source row that is gone leaves the entry without a big-M row.
    for (std::int32_t e = 0; e < t->count; ++e) {
        // Entries already without a row are negative and stay so. With map 0, -1, 1 and n = 3, row
        // 2 becomes 1, row 1 becomes -1, and a row 3 or above becomes -1 too.
        const std::int32_t r = t->src_row[e];
        if (r >= 0) t->src_row[e] = r < n ? map[r] : -1;
    }
    return 0;
}

// State 4 is left out because such an entry is in force whatever its indicator column says, and
// state 5 because it is removed.
int ind_table_index_by_ind(zlmenv* env, ind_table* t, std::int32_t ncols, int allocate) {
    return build_index(env, t, t->ind_col, [](std::int32_t s) { return s != 4 && s != 5; }, ncols, allocate,
                       &t->ind_begin, &t->ind_list);
}

// Unlike the index by indicator column, this one keeps state 4: an entry that is always active
// still restricts its target.
int ind_table_index_by_target(zlmenv* env, ind_table* t, std::int32_t ncols, int allocate) {
    return build_index(env, t, t->target, [](std::int32_t s) { return s != 5; }, ncols, allocate, &t->tgt_begin,
                       &t->tgt_list);
}

// Bits are added to col_flags and none are cleared, so the caller decides what they start from.
// Columns are not range checked: the targets of entries not removed, and the indicator columns of
// states 1 and -1, must be valid positions in col_flags.
void ind_table_mark_locks(const ind_table* t, std::int32_t* col_flags, detclock* counter) {
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->state[e] == 5) continue;
        // An indicator active at 1 is marked like the target of an 'L' row, since raising either
        // column can break the implication; one active at 0 is marked like the target of a 'G'
        // row. State 4 marks no indicator column.
        if (t->state[e] == 1) col_flags[t->ind_col[e]] |= 0x3000;
        else if (t->state[e] == -1) col_flags[t->ind_col[e]] |= 0x5000;
        const char s = t->sense[e];
        // An 'E' row passes both tests, and its target ends with 0x3000 | 0x5000 = 0x7000.
        if (s == 'L' || s == 'E') col_flags[t->target[e]] |= 0x3000;
        if (s == 'E' || s == 'G') col_flags[t->target[e]] |= 0x5000;
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(t->count));
}

}  // namespace zelmo
