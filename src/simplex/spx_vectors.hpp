// Vector records of the simplex machinery that other records embed: the
// indexed candidate list, the sparse vector and the hybrid vector.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;

// Indexed candidate list with a position map (element -> position, -1 when
// absent).
struct candidate_list {
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t changes;
    std::int32_t dim;
    std::int32_t* index;
    double* value;
    std::int32_t* position;
};

// Sparse vector (24 bytes).
struct spx_svec {
    std::int32_t count;
    std::int32_t* ind;
    double* val;
};

// Vector kept sparse or dense by its density.
struct spx_hvec {
    std::int32_t dim;
    std::int32_t marker;
    std::int32_t count;
    std::int32_t* ind;
    double* val;
};

// An empty list over elements 0..dim-1 (no arrays until elements arrive).
void spx_cand_init(candidate_list* list, std::int32_t dim);
void spx_cand_free(zlmenv* env, candidate_list* list);
std::int32_t spx_cand_position(const candidate_list* list, std::int32_t element);
std::int32_t spx_cand_remove(candidate_list* list, std::int32_t element);
// Adds element with value, or replaces the value of a listed element; 0,
// 1001, or 1003 for an element outside 0..dim-1.
int spx_cand_insert(zlmenv* env, candidate_list* list, std::int32_t element, double value);
void spx_cand_set(candidate_list* list, std::int32_t position, std::int32_t element);

void spx_svec_free(zlmenv* env, spx_svec* vec);
// Removes, in place and keeping the order, every entry with |value| <= tol;
// returns the largest magnitude kept and writes the smallest (0 and 1e75
// when nothing is left). Charges four units per entry kept, one per entry.
double spx_svec_drop_small(spx_svec* vec, double* smallest, detclock* counter, double tol);

// Allocates the vector's arrays for dimension dim; 0 or 1001.
int spx_hvec_alloc(zlmenv* env, spx_hvec* vec, std::int32_t dim);
void spx_hvec_free(zlmenv* env, spx_hvec* vec);

}  // namespace zelmo
