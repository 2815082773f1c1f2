// Lists of bound changes (column, kind 'L'/'U'/'B', value) that nodes,
// branches and the search controls carry, with the packed form they take
// in node records: int32 count n, n int32 columns, n kind bytes, n doubles,
// unaligned and little-endian (4 + 13n bytes; an empty list is the int32 0).
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;

struct bound_change_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t* column;
    char* kind;
    double* value;
};

// Entries an append adds room for when the list is full.
inline constexpr std::int32_t kBdlistGrowth = 100;
// Node memory is exhausted: the appending operations' failure.
inline constexpr int kNodeMemoryExhausted = 9012;

// A new empty list; *err becomes 0 or 1001.
bound_change_list* node_bdlist_create(zlmenv* env, int* err);
// A new list holding a copy of n entries; NULL with *err 1001.
bound_change_list* node_bdlist_create_copy(zlmenv* env, std::int32_t n, const std::int32_t* columns,
                                           const char* kinds, const double* values, int* err);
// Room for max(n, 1) entries (arrays rounded up to a multiple of 4); 1001
// with the entries unchanged. Never shrinks.
int node_bdlist_reserve(zlmenv* env, bound_change_list* list, std::int32_t n);
// dst takes a copy of src's entries (NULL src: dst becomes empty); 0 or 1001.
int node_bdlist_copy(zlmenv* env, bound_change_list* dst, const bound_change_list* src);
// Adds one change. 'B' overwrites an earlier 'B' of the column; 'L'/'U' on a
// 'C' or 'I' column tighten an earlier entry of the same kind; binaries
// always append. 0 or 9012 (list unchanged); *stored gets the value kept.
int node_bdlist_add(zlmenv* env, bound_change_list* list, std::int32_t column, char kind, char ctype,
                    double value, double* stored);
// Folds finite bounds into the list's 'L'/'U' entries of 'C'/'I' columns
// (consuming them: set to -/+1e20) and appends the remaining finite ones,
// column by column; 0 or 9012.
int node_bdlist_absorb_bounds(zlmenv* env, bound_change_list* list, double* lower, double* upper,
                              const char* ctypes, std::int32_t ncols);
// Fixes the k columns at 0 ('B' entries); 0 or 9012.
int node_bdlist_add_fix_zero(zlmenv* env, bound_change_list* list, std::int32_t k,
                             const std::int32_t* columns);
// Positions of the first 'L' and first 'U' entry of column (-1 none);
// returns the list's count.
std::int32_t node_bdlist_find_lu(const bound_change_list* list, std::int32_t column, std::int32_t* lpos,
                                 std::int32_t* upos, detclock* counter);
void node_bdlist_arrays(const bound_change_list* list, std::int32_t** columns, char** kinds, double** values);
std::int32_t node_bdlist_count(const bound_change_list* list);
std::int32_t node_bdlist_capacity(const bound_change_list* list);
void node_bdlist_clear(bound_change_list* list);
// Makes the record use the caller's arrays (count 0); free_arrays must not
// be called on it afterwards.
void node_bdlist_wrap(bound_change_list* list, std::int32_t capacity, std::int32_t* columns, char* kinds,
                      double* values);
void node_bdlist_zero(bound_change_list* list);
void node_bdlist_free_arrays(zlmenv* env, bound_change_list* list);
void node_bdlist_free(zlmenv* env, bound_change_list** list);
// Tightens lower/upper by the list's entries (negative columns skipped).
void bdlist_apply_bounds(const bound_change_list* list, double* lower, double* upper, detclock* counter);

std::int64_t node_bdlist_packed_size(const bound_change_list* list);
char* node_bdlist_pack(const bound_change_list* list, char* cursor);
// Reads a packed list at *cursor, never past end: NULL for a count of 0
// (cursor + 4). Errors: 1001 (cursor just past the count), or 1003 for a
// negative count or one that runs past end (cursor unchanged).
bound_change_list* node_bdlist_unpack(zlmenv* env, const char** cursor, const char* end, int* status);

}  // namespace zelmo
