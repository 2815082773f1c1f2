// Lists of bound changes (column, kind 'L'/'U'/'B', value) that nodes,
// branches and the search controls carry.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;

struct bound_change_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t* column;
    char* kind;
    double* value;
};

// A new empty list; *err becomes 0 or 1001.
bound_change_list* node_bdlist_create(zlmenv* env, int* err);
// Room for at least n entries (n rounded up to a multiple of 4); 1001 with
// the list unchanged.
int node_bdlist_reserve(zlmenv* env, bound_change_list* list, std::int32_t n);
void node_bdlist_clear(bound_change_list* list);
void node_bdlist_free(zlmenv* env, bound_change_list** list);

}  // namespace zelmo
