// Indexed binary min-heaps of item numbers keyed by doubles, with a position
// per item so that any item's key can change, or any item can leave, in
// logarithmic time.
//
// Three tie rules exist, and a heap is used with the operations of one rule
// only: plain (equal keys keep a newcomer below), rise (equal keys let it
// rise) and by item (equal keys ordered by item number). Two widths exist:
// heap_index with 32-bit items and heap_index_long with 64-bit ones.
//
// Callers read the top item as heap[0] and the count as size directly.
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;

struct heap_index {
    int* heap;               // item by position; heap[0] is the top
    double* keys;            // key by item; keeps the final key after removal
    int* positions;          // position by item, -1 once removed
    int size;
    int capacity;            // length of the three arrays; -1 over caller arrays
};

struct heap_index_long {
    std::int64_t* heap;
    double* keys;
    std::int64_t* positions;
    std::int64_t size;
    std::int64_t capacity;
};

// One exported record: the key of the item at a position, then the item.
struct heap_pair {
    double key;
    std::int64_t item;
};

// Capacities of the 64-bit heap stay below this so that the byte size of
// each array fits 64 bits.
inline constexpr std::int64_t kHeapLongCapacityLimit = (std::int64_t{1} << 61) - 2;

// ---- 32-bit heaps

// A heap that owns its arrays (uninitialised positions) and grows on
// insert. NULL with *status 1001 for a negative capacity or no memory.
heap_index* heap_create(zlmenv* env, int capacity, int* status);
void heap_free(zlmenv* env, heap_index** heap);
// Reallocates the arrays; the arrays already moved stay in the record when a
// later one fails, the capacity keeps its old value, and 1001 is returned.
int heap_resize(zlmenv* env, heap_index* heap, int capacity);
// Turns a caller's record into a heap over the caller's arrays (never
// grown) and inserts items[0..n-1] with their current keys (plain rule).
void heap_init_over_arrays(zlmenv* env, heap_index* heap, int n, int* items, double* keys,
                           int* positions);
std::int64_t heap_bytes(const heap_index* heap);
void heap_export_pairs(const heap_index* heap, heap_pair* out, detclock* counter);

// Plain rule.
int heap_insert_dbl(zlmenv* env, heap_index* heap, int item, double key);
void heap_update_dbl(heap_index* heap, int item, double key);
void heap_remove_dbl(heap_index* heap, int item, double final_key);
// Rise rule (removal is the plain one).
int heap_insert_dbl_rise(zlmenv* env, heap_index* heap, int item, double key);
void heap_update_dbl_rise(heap_index* heap, int item, double key);
// By-item rule.
int heap_insert_dbl_byitem(zlmenv* env, heap_index* heap, int item, double key);
void heap_update_dbl_byitem(heap_index* heap, int item, double key);
void heap_remove_dbl_byitem(heap_index* heap, int item, double final_key);

// ---- 64-bit heaps

heap_index_long* heap_create_long(zlmenv* env, std::int64_t capacity, int* status);
void heap_free_long(zlmenv* env, heap_index_long** heap);
int heap_resize_long(zlmenv* env, heap_index_long* heap, std::int64_t capacity);
void heap_init_over_arrays_long(zlmenv* env, heap_index_long* heap, std::int64_t n,
                                std::int64_t* items, double* keys, std::int64_t* positions);
std::int64_t heap_bytes_long(const heap_index_long* heap);
void heap_export_pairs_long(const heap_index_long* heap, heap_pair* out, detclock* counter);
void heap_clear_long(heap_index_long* heap);

int heap_insert_long(zlmenv* env, heap_index_long* heap, std::int64_t item, double key);
void heap_update_long(heap_index_long* heap, std::int64_t item, double key);
void heap_remove_long(heap_index_long* heap, std::int64_t item, double final_key);
int heap_insert_long_rise(zlmenv* env, heap_index_long* heap, std::int64_t item, double key);
void heap_update_long_rise(heap_index_long* heap, std::int64_t item, double key);
int heap_insert_long_byitem(zlmenv* env, heap_index_long* heap, std::int64_t item, double key);
void heap_update_long_byitem(heap_index_long* heap, std::int64_t item, double key);
void heap_remove_long_byitem(heap_index_long* heap, std::int64_t item, double final_key);

}  // namespace zelmo
