// The store of bound-literal rows: each row says that at least one of its
// literals holds. A literal is (column, value, kind) with kind '1' (the
// column is 1), '0' (it is 0), 'L' (its lower bound is at least the value)
// or 'G' (its upper bound is at most the value). Search threads share the
// store; once frozen it is read without the lock.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct zlmenv;

struct bound_row_store {
    pthread_rwlock_t lock;
    std::int32_t ncols;
    std::int32_t frozen;
    std::int32_t nrows;
    std::int32_t row_capacity;
    std::int64_t nliterals;
    std::int64_t literal_capacity;
    std::int64_t* row_begin;  // nrows + 1
    std::int32_t* lit_col;
    double* lit_value;
    char* lit_kind;
    // Per-column occurrence index, built by bound_row_store_index: the rows
    // holding a literal of column j are occ_row[occ_begin[j] .. occ_begin[j + 1]).
    std::int64_t* occ_begin;
    std::int32_t* occ_row;
};

// 0 or 1001 (*out NULL).
int bound_row_store_create(zlmenv* env, bound_row_store** out, std::int32_t ncols);
void bound_row_store_free(zlmenv* env, bound_row_store** store);
// Room for at least count rows / literals in all. 0 or 1001 (unchanged).
int bound_row_store_reserve_rows(zlmenv* env, bound_row_store* store, std::int64_t count);
int bound_row_store_reserve_literals(zlmenv* env, bound_row_store* store, std::int64_t count);
// Appends one row under the write lock; kinds '1' and '0' carry the values
// 1.0 and 0.0 whatever is given. The last argument is unused. 0 or 1001.
int bound_row_store_add_row(zlmenv* env, bound_row_store* store, std::int32_t count, const std::int32_t* cols,
                            const double* values, const char* kinds, void* unused);
// Builds the per-column occurrence index under the write lock. 0 or 1001.
int bound_row_store_index(zlmenv* env, bound_row_store* store);
// Marks the store read-only.
void bound_row_store_freeze(bound_row_store* store);

}  // namespace zelmo
