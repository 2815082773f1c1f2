#include "mip/bound_change_list.hpp"

#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

bound_change_list* node_bdlist_create(zlmenv* env, int* err) {
    auto* list = static_cast<bound_change_list*>(mem_calloc(env_allocator(env), 1, sizeof(bound_change_list)));
    *err = list != nullptr ? 0 : ZLMERR_NO_MEMORY;
    return list;
}

int node_bdlist_reserve(zlmenv* env, bound_change_list* list, std::int32_t n) {
    if (n <= list->capacity) return 0;
    const std::int32_t cap = (n + 3) / 4 * 4;
    mem_allocator* a = env_allocator(env);
    std::int32_t* column = blk_alloc<std::int32_t>(a, cap);
    char* kind = blk_alloc<char>(a, cap);
    double* value = blk_alloc<double>(a, cap);
    if (column == nullptr || kind == nullptr || value == nullptr) {
        mem_free_and_null(a, &column);
        mem_free_and_null(a, &kind);
        mem_free_and_null(a, &value);
        return ZLMERR_NO_MEMORY;
    }
    if (list->count > 0) {
        std::memcpy(column, list->column, sizeof(std::int32_t) * static_cast<std::size_t>(list->count));
        std::memcpy(kind, list->kind, static_cast<std::size_t>(list->count));
        std::memcpy(value, list->value, sizeof(double) * static_cast<std::size_t>(list->count));
    }
    mem_free_and_null(a, &list->column);
    mem_free_and_null(a, &list->kind);
    mem_free_and_null(a, &list->value);
    list->column = column;
    list->kind = kind;
    list->value = value;
    list->capacity = cap;
    return 0;
}

void node_bdlist_clear(bound_change_list* list) {
    if (list != nullptr) list->count = 0;
}

void node_bdlist_free(zlmenv* env, bound_change_list** list) {
    if (list == nullptr || *list == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*list)->column);
    mem_free_and_null(a, &(*list)->kind);
    mem_free_and_null(a, &(*list)->value);
    mem_free_and_null(a, list);
}

}  // namespace zelmo
