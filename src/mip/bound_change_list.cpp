#include "mip/bound_change_list.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;

// Reallocates the three arrays for room entries (allocated rounded up to a
// multiple of 4) and records capacity. An array already moved stays moved
// when a later one fails; the entries and the capacity are then unchanged.
int grow_arrays(zlmenv* env, bound_change_list* list, std::int32_t capacity) {
    const std::int64_t alloc = (static_cast<std::int64_t>(capacity) + 3) / 4 * 4;
    mem_allocator* a = env_allocator(env);
    if (blk_resize(a, &list->column, alloc) != 0 || blk_resize(a, &list->kind, alloc) != 0 ||
        blk_resize(a, &list->value, alloc) != 0)
        return ZLMERR_NO_MEMORY;
    list->capacity = capacity;
    return 0;
}

// Room for one more entry, growing by kBdlistGrowth; 9012 on failure.
int room_for_one(zlmenv* env, bound_change_list* list) {
    if (list->count < list->capacity) return 0;
    if (list->count > INT32_MAX - kBdlistGrowth) return kNodeMemoryExhausted;
    return grow_arrays(env, list, list->count + kBdlistGrowth) == 0 ? 0 : kNodeMemoryExhausted;
}

void append(bound_change_list* list, std::int32_t column, char kind, double value) {
    list->column[list->count] = column;
    list->kind[list->count] = kind;
    list->value[list->count] = value;
    ++list->count;
}

}  // namespace

bound_change_list* node_bdlist_create(zlmenv* env, int* err) {
    auto* list = static_cast<bound_change_list*>(mem_calloc(env_allocator(env), 1, sizeof(bound_change_list)));
    *err = list != nullptr ? 0 : ZLMERR_NO_MEMORY;
    return list;
}

bound_change_list* node_bdlist_create_copy(zlmenv* env, std::int32_t n, const std::int32_t* columns,
                                           const char* kinds, const double* values, int* err) {
    bound_change_list* list = node_bdlist_create(env, err);
    if (list == nullptr) return nullptr;
    bound_change_list src{n, n, const_cast<std::int32_t*>(columns), const_cast<char*>(kinds),
                          const_cast<double*>(values)};
    *err = node_bdlist_copy(env, list, &src);
    if (*err != 0) node_bdlist_free(env, &list);
    return list;
}

int node_bdlist_reserve(zlmenv* env, bound_change_list* list, std::int32_t n) {
    if (std::max(n, 1) <= list->capacity) return 0;
    return grow_arrays(env, list, std::max(n, 1));
}

int node_bdlist_copy(zlmenv* env, bound_change_list* dst, const bound_change_list* src) {
    const std::int32_t n = src != nullptr ? src->count : 0;
    if (dst->capacity < std::max(n, 1)) {
        if (int rc = grow_arrays(env, dst, std::max(n, 1)); rc != 0) return rc;
    }
    if (n > 0) {
        std::memcpy(dst->column, src->column, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        std::memcpy(dst->kind, src->kind, static_cast<std::size_t>(n));
        std::memcpy(dst->value, src->value, sizeof(double) * static_cast<std::size_t>(n));
    }
    dst->count = n;
    return 0;
}

int node_bdlist_add(zlmenv* env, bound_change_list* list, std::int32_t column, char kind, char ctype,
                    double value, double* stored) {
    std::int32_t scanned = 0;
    std::int32_t found = -1;
    if (kind == 'B') {
        for (; scanned < list->count && found < 0; ++scanned)
            if (list->column[scanned] == column && list->kind[scanned] == 'B') found = scanned;
        if (found >= 0) list->value[found] = value;
    } else if ((kind == 'L' || kind == 'U') && (ctype == 'C' || ctype == 'I')) {
        for (; scanned < list->count && found < 0; ++scanned)
            if (list->column[scanned] == column && list->kind[scanned] == kind) found = scanned;
        scanned *= 2;
        if (found >= 0) {
            double& v = list->value[found];
            v = kind == 'L' ? std::max(v, value) : std::min(v, value);
            value = v;
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(scanned));
    if (found < 0) {
        if (int rc = room_for_one(env, list); rc != 0) return rc;
        append(list, column, kind, value);
    }
    if (stored != nullptr) *stored = value;
    return 0;
}

int node_bdlist_absorb_bounds(zlmenv* env, bound_change_list* list, double* lower, double* upper,
                              const char* ctypes, std::int32_t ncols) {
    for (std::int32_t e = 0; e < list->count; ++e) {
        const std::int32_t j = list->column[e];
        if (j < 0 || j >= ncols || (ctypes[j] != 'I' && ctypes[j] != 'C')) continue;
        if (list->kind[e] == 'L' && lower[j] > -kInf) {
            list->value[e] = std::max(list->value[e], lower[j]);
            lower[j] = -kInf;
        } else if (list->kind[e] == 'U' && upper[j] < kInf) {
            list->value[e] = std::min(list->value[e], upper[j]);
            upper[j] = kInf;
        }
    }
    std::int64_t extra = 0;
    for (std::int32_t j = 0; j < ncols; ++j) extra += (lower[j] > -kInf) + (upper[j] < kInf);
    clk_charge_env(env, static_cast<std::uint64_t>(list->count) + static_cast<std::uint64_t>(ncols));
    if (extra == 0) return 0;
    if (extra > INT32_MAX - list->count ||
        grow_arrays(env, list, list->count + static_cast<std::int32_t>(extra)) != 0)
        return kNodeMemoryExhausted;
    for (std::int32_t j = 0; j < ncols; ++j) {
        if (lower[j] > -kInf) append(list, j, 'L', lower[j]);
        if (upper[j] < kInf) append(list, j, 'U', upper[j]);
    }
    return 0;
}

int node_bdlist_add_fix_zero(zlmenv* env, bound_change_list* list, std::int32_t k,
                             const std::int32_t* columns) {
    if (k <= 0) return 0;
    if (k > INT32_MAX - list->count || grow_arrays(env, list, std::max(list->capacity, list->count + k)) != 0)
        return kNodeMemoryExhausted;
    for (std::int32_t i = 0; i < k; ++i)
        if (int rc = node_bdlist_add(env, list, columns[i], 'B', 'B', 0.0, nullptr); rc != 0) return rc;
    return 0;
}

std::int32_t node_bdlist_find_lu(const bound_change_list* list, std::int32_t column, std::int32_t* lpos,
                                 std::int32_t* upos, detclock* counter) {
    *lpos = -1;
    *upos = -1;
    if (list == nullptr) return 0;
    std::int32_t e = 0;
    for (; e < list->count && (*lpos < 0 || *upos < 0); ++e) {
        if (list->column[e] != column) continue;
        if (list->kind[e] == 'L' && *lpos < 0) *lpos = e;
        if (list->kind[e] == 'U' && *upos < 0) *upos = e;
    }
    if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(e));
    return list->count;
}

void node_bdlist_arrays(const bound_change_list* list, std::int32_t** columns, char** kinds, double** values) {
    *columns = list != nullptr ? list->column : nullptr;
    *kinds = list != nullptr ? list->kind : nullptr;
    *values = list != nullptr ? list->value : nullptr;
}

std::int32_t node_bdlist_count(const bound_change_list* list) { return list != nullptr ? list->count : 0; }
std::int32_t node_bdlist_capacity(const bound_change_list* list) { return list != nullptr ? list->capacity : 0; }

void node_bdlist_clear(bound_change_list* list) {
    if (list != nullptr) list->count = 0;
}

void node_bdlist_wrap(bound_change_list* list, std::int32_t capacity, std::int32_t* columns, char* kinds,
                      double* values) {
    *list = bound_change_list{0, capacity, columns, kinds, values};
}

void node_bdlist_zero(bound_change_list* list) { *list = bound_change_list{}; }

void node_bdlist_free_arrays(zlmenv* env, bound_change_list* list) {
    if (list == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &list->column);
    mem_free_and_null(a, &list->kind);
    mem_free_and_null(a, &list->value);
    list->count = 0;
    list->capacity = 0;
}

void node_bdlist_free(zlmenv* env, bound_change_list** list) {
    if (list == nullptr || *list == nullptr) return;
    node_bdlist_free_arrays(env, *list);
    mem_free_and_null(env_allocator(env), list);
}

void bdlist_apply_bounds(const bound_change_list* list, double* lower, double* upper, detclock* counter) {
    if (list == nullptr) return;
    for (std::int32_t e = 0; e < list->count; ++e) {
        const std::int32_t j = list->column[e];
        if (j < 0) continue;
        const double v = list->value[e];
        switch (list->kind[e]) {
        case 'B': lower[j] = v; upper[j] = v; break;
        case 'L': lower[j] = std::max(lower[j], v); break;
        case 'U': upper[j] = std::min(upper[j], v); break;
        default: break;
        }
    }
    if (counter != nullptr) clk_charge(counter, 3 * static_cast<std::uint64_t>(list->count));
}

std::int64_t node_bdlist_packed_size(const bound_change_list* list) {
    return 4 + 13 * static_cast<std::int64_t>(node_bdlist_count(list));
}

char* node_bdlist_pack(const bound_change_list* list, char* cursor) {
    const std::int32_t n = node_bdlist_count(list);
    std::memcpy(cursor, &n, 4);
    cursor += 4;
    if (n == 0) return cursor;
    std::memcpy(cursor, list->column, 4 * static_cast<std::size_t>(n));
    cursor += 4 * static_cast<std::size_t>(n);
    std::memcpy(cursor, list->kind, static_cast<std::size_t>(n));
    cursor += n;
    std::memcpy(cursor, list->value, 8 * static_cast<std::size_t>(n));
    return cursor + 8 * static_cast<std::size_t>(n);
}

bound_change_list* node_bdlist_unpack(zlmenv* env, const char** cursor, const char* end, int* status) {
    const char* p = *cursor;
    std::int32_t n = 0;
    if (end - p < 4) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    std::memcpy(&n, p, 4);
    if (n < 0 || (end - p - 4) / 13 < n) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    p += 4;
    *status = 0;
    if (n == 0) {
        *cursor = p;
        return nullptr;
    }
    bound_change_list* list = node_bdlist_create(env, status);
    if (list == nullptr || (*status = grow_arrays(env, list, n)) != 0) {
        node_bdlist_free(env, &list);
        *status = ZLMERR_NO_MEMORY;
        *cursor = p;
        return nullptr;
    }
    std::memcpy(list->column, p, 4 * static_cast<std::size_t>(n));
    p += 4 * static_cast<std::size_t>(n);
    std::memcpy(list->kind, p, static_cast<std::size_t>(n));
    p += n;
    std::memcpy(list->value, p, 8 * static_cast<std::size_t>(n));
    list->count = n;
    *cursor = p + 8 * static_cast<std::size_t>(n);
    return list;
}

}  // namespace zelmo
