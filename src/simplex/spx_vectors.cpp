// Candidate lists, sparse vectors and hybrid vectors.
#include "simplex/spx_vectors.hpp"

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "problem/block_alloc.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Allocates nothing; the first insert brings the arrays. Arrays the list still holds are not freed
// here, so a used list goes through spx_cand_free first.
void spx_cand_init(candidate_list* list, std::int32_t dim) {
    *list = candidate_list{};
    list->dim = dim;
}

// dim survives, so the emptied list can be filled again by spx_cand_insert.
void spx_cand_free(zlmenv* env, candidate_list* list) {
    if (list == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &list->index);
    mem_free_and_null(a, &list->value);
    mem_free_and_null(a, &list->position);
    list->capacity = 0;
    list->count = 0;
}

std::int32_t spx_cand_position(const candidate_list* list, std::int32_t element) {
    if (list == nullptr || list->position == nullptr || element < 0 || element >= list->dim)
        return -1;
    return list->position[element];
}

// Fills the gap with the last entry, so the cost does not grow with the list but the order
// changes. Removing 4 from {4, 7, 9} gives {9, 7} and answers 0; a caller walking the list must
// look at the answered position again.
std::int32_t spx_cand_remove(candidate_list* list, std::int32_t element) {
    std::int32_t p = spx_cand_position(list, element);
    if (p < 0) return -1;
    std::int32_t last = --list->count;
    if (p != last) {
        std::int32_t moved = list->index[last];
        list->index[p] = moved;
        if (list->value != nullptr) list->value[p] = list->value[last];
        list->position[moved] = p;
    }
    list->position[element] = -1;
    ++list->changes;
    return p;
}

int spx_cand_insert(zlmenv* env, candidate_list* list, std::int32_t element, double value) {
    if (element < 0 || element >= list->dim) return ZLMERR_BAD_ARGUMENT;
    const std::int32_t at = spx_cand_position(list, element);
    if (at >= 0) {
        if (list->value != nullptr) list->value[at] = value;
        ++list->changes;
        return 0;
    }
    mem_allocator* a = env_allocator(env);
    if (list->position == nullptr) {
        list->position = blk_alloc<std::int32_t>(a, list->dim);
        if (list->position == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t k = 0; k < list->dim; ++k) list->position[k] = -1;
        for (std::int32_t k = 0; k < list->count; ++k) list->position[list->index[k]] = k;
    }
    if (list->count >= list->capacity || list->value == nullptr) {
        // Capacity goes from 0 to 16 and then doubles, capped at dim: with dim 100, 64 grows to
        // 100 rather than 128. The 64-bit type keeps the doubling from overflowing.
        std::int64_t cap = list->capacity < 8 ? 16 : 2 * static_cast<std::int64_t>(list->capacity);
        if (cap > list->dim) cap = list->dim;
        if (cap < list->count + 1) cap = list->count + 1;
        auto* ind = blk_alloc<std::int32_t>(a, cap);
        auto* val = blk_calloc<double>(a, cap);
        // The old arrays are still in place here, so a failure leaves the listed entries and their
        // count as they were.
        if (ind == nullptr || val == nullptr) {
            mem_free_and_null(a, &ind);
            mem_free_and_null(a, &val);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < list->count; ++k) {
            ind[k] = list->index[k];
            // A list that had no values so far gets 0.0 for its earlier entries.
            val[k] = list->value != nullptr ? list->value[k] : 0.0;
        }
        mem_free_and_null(a, &list->index);
        mem_free_and_null(a, &list->value);
        list->index = ind;
        list->value = val;
        list->capacity = static_cast<std::int32_t>(cap);
    }
    const std::int32_t k = list->count++;
    list->index[k] = element;
    list->value[k] = value;
    list->position[element] = k;
    ++list->changes;
    return 0;
}

// Writes the slot and its map entry only: count, value and changes stay as they are, and position
// must lie within the allocated index array.
void spx_cand_set(candidate_list* list, std::int32_t position, std::int32_t element) {
    list->index[position] = element;
    if (list->position != nullptr) list->position[element] = position;
}

// Compacts the vector in place, keeping order, and answers the largest magnitude kept. With tol
// 1e-9, the values 3, 1e-12, -0.5 leave two entries, answer 3 and set *smallest to 0.5. If nothing
// is kept, the answer is 0 and *smallest is 1e75.
double spx_svec_drop_small(spx_svec* vec, double* smallest, detclock* counter, double tol) {
    double big = 0.0;
    double small = 1e75;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < vec->count; ++k) {
        const double v = vec->val[k];
        const double m = v < 0 ? -v : v;
        // A NaN fails this comparison and so stays in the vector, without affecting either
        // extreme.
        if (m <= tol) continue;
        if (m > big) big = m;
        if (m < small) small = m;
        vec->ind[kept] = vec->ind[k];
        vec->val[kept] = v;
        ++kept;
    }
    // Charged before count is overwritten, since the scan covered the old length.
    clk_charge(counter, static_cast<std::uint64_t>(vec->count) + 4 * static_cast<std::uint64_t>(kept));
    vec->count = kept;
    if (smallest != nullptr) *smallest = small;
    return big;
}

// Frees ind and val, so the vector must own them; a view into the problem's matrix, such as
// spxk::column returns, must not come here.
void spx_svec_free(zlmenv* env, spx_svec* vec) {
    if (vec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &vec->ind);
    mem_free_and_null(a, &vec->val);
    vec->count = 0;
}

int spx_hvec_alloc(zlmenv* env, spx_hvec* vec, std::int32_t dim) {
    mem_allocator* a = env_allocator(env);
    vec->ind = blk_alloc<std::int32_t>(a, dim);
    // The values start zeroed because a count of 0 means list form with nothing listed, which
    // promises that every position holds zero.
    vec->val = blk_calloc<double>(a, dim);
    if (vec->ind == nullptr || vec->val == nullptr) {
        spx_hvec_free(env, vec);
        return ZLMERR_NO_MEMORY;
    }
    vec->dim = dim;
    vec->count = 0;
    return 0;
}

void spx_hvec_free(zlmenv* env, spx_hvec* vec) {
    if (vec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &vec->ind);
    mem_free_and_null(a, &vec->val);
    vec->dim = 0;
    vec->count = 0;
}

}  // namespace zelmo
