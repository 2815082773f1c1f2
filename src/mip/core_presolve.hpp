// What the MIP side lends to the presolve copy of a problem: copies of the
// special ordered sets and the marks of their members, the forest of affine
// column links, the knapsack result cache of the MIP presolve, and the bound check of a
// MIP before it is presolved.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct sos_data;
struct hash_table;
struct presolve_state;

// ---------------------------------------------------------------- special ordered sets

// A copy of the sets with types, begins, members, weights and names. A
// source without weights gives the members of each set the weights 1, 2,
// 3, ... in order. 0 or 1001 (nothing is left allocated).
int sos_data_clone(zlmenv* env, const sos_data* src, sos_data** out);
// Frees a copy made by sos_data_clone and clears the pointer; NULL ignored.
void sos_data_free_copy(zlmenv* env, sos_data** sos);
// Over the sets of the state's sos_copy: a set of type '1' with at most one
// member or of type '2' with at most two members restricts nothing and is
// retyped 'k'. Every member of another set gets kSosMemberBit in flags and,
// when its bounds hold 0 within int_tol, kSosDownBit when it may go below 0
// and kSosUpBit when it may go above.
inline constexpr std::int32_t kSosMemberBit = 0x200;
inline constexpr std::int32_t kSosUpBit = 0x400;
inline constexpr std::int32_t kSosDownBit = 0x800;
void mpre_sos_mark_columns(presolve_state* ps, std::int32_t* flags, detclock* counter);

// ---------------------------------------------------------------- column links

// Affine column links found by the MIP presolve: a column with parent p >= 0
// stands for x = scale * x_p + offset; -1 marks a column without a link.
struct var_link_forest {
    std::int32_t cap;
    std::int32_t ncols;
    std::int32_t nrows;   // row count of the creator
    std::int32_t nlinks;
    std::int32_t* parent;
    double* scale;
    double* offset;
};

// Frees an existing forest and makes a fresh one with room for
// max(cols, hint) columns, every column a root. 0 or 1001.
int impl_link_forest_create(zlmenv* env, var_link_forest** forest, std::int32_t rows,
                            std::int32_t cols, std::int32_t hint);
// Grows the forest to n columns; the new columns are roots. 0 or 1001 (the
// forest is unchanged then). Unlike a bare growth of the room, the covered
// count follows n: the presolve copy adds columns through it and relies on
// every new column being a covered root.
int impl_link_forest_grow(zlmenv* env, var_link_forest* forest, std::int32_t n);
void impl_link_forest_free(zlmenv* env, var_link_forest** forest);
// The number of links recorded since creation (0 for NULL).
std::int32_t impl_link_count(const var_link_forest* forest);
// The allocated slots (0 for NULL).
std::int32_t impl_link_forest_capacity(const var_link_forest* forest);
// Copies the source's covered columns, count and link count into dst,
// growing its room when it covers fewer; dst keeps its row count. 0 or
// 1001 (dst unchanged).
int impl_link_forest_copy(zlmenv* env, var_link_forest* dst, const var_link_forest* src);

// Builds or refreshes the state's link forest from the problem's MIP data
// and substitutes the links it holds into the presolve copy; *count is the
// number of columns substituted (both matrix copies are rebuilt when it is
// nonzero). Without links to substitute it is 0 and nothing changes.
int mpre_link_forest_setup(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t use_mip_data,
                           std::int32_t refresh, std::int32_t* count);

// ---------------------------------------------------------------- MIP presolve tables

// The knapsack result cache of the coefficient LP step: every normalised
// knapsack form the step met, keyed by its class coefficients with the
// capacity appended (part 1) and its class ranges with 0 appended (part 2),
// with the number of changes its LP found and, when that is positive, the
// new class coefficients with the new capacity. Row r of the cache takes
// positions row_begin[r] .. row_begin[r + 1] - 1 of the three value arrays;
// the hash index keys row numbers through coef_cache_hash and
// coef_cache_equal. A lookup writes its key as the tentative row numbered
// rows, where a commit leaves it, so a key is copied once.
struct mpre_hash_table {
    hash_table* index;
    std::int64_t* row_begin;     // [row_cap + 1]
    std::int32_t* change_count;  // [row_cap]
    double* key_coef;            // [nnz_cap], part 1
    double* key_range;           // [nnz_cap], part 2
    double* values;              // [nnz_cap], results of rows with changes
    std::int32_t rows;
    std::int32_t row_cap;
    std::int64_t nnz;
    std::int64_t nnz_cap;
};
using coef_row_cache = mpre_hash_table;
// The cache stops storing once it holds this many key elements.
inline constexpr std::int64_t kCoefCacheMaxNonzeros = 1000000;
// An empty cache with room for 10000 rows and 100000 key elements. 0 or
// 1001 (nothing left allocated, *out untouched).
int coef_cache_create(zlmenv* env, coef_row_cache** out);
// Frees the cache with its index and arrays and clears the pointer; NULL
// ignored.
void mpre_hash_table_free(zlmenv* env, mpre_hash_table** table);
// Writes the key of n elements as the tentative row and looks for an equal
// stored row: *count is its change count (values, when not NULL, receive
// its n stored values when the count is positive), -1 when none. 0 or 1001
// (the stored rows intact).
int coef_cache_lookup(zlmenv* env, coef_row_cache* cache, std::int32_t n, const double* key_coef,
                      const double* key_range, std::int32_t* count, double* values);
// Stores the tentative row of the last lookup with change count count and,
// when it is positive, its n values; nothing when the cache would pass
// kCoefCacheMaxNonzeros. 0 or 1001.
int coef_cache_commit(zlmenv* env, coef_row_cache* cache, std::int32_t count, const double* values);
// The bucket of row r (the hash reads both key parts, each double as its two
// 32-bit halves, low half first); 1 when rows r and s hold equal keys.
int coef_cache_hash(const coef_row_cache* cache, std::int32_t r, int buckets);
int coef_cache_equal(const coef_row_cache* cache, std::int32_t r, std::int32_t s);

// ---------------------------------------------------------------- bounds of a MIP

// The MIP's bounds against integrality: 9022 when an integer or binary
// column is fixed (bounds within 1e-10) at a value farther than int_tol
// from a whole number, when a lower bound exceeds its upper bound by more
// than 1e-10, or when a binary's bounds admit neither 0 nor 1 (lower above
// 1 + int_tol or upper below -int_tol);
// with the MIP display on the first such column is named on the warning
// channel. 0 otherwise.
inline constexpr int kMipBoundInfeasible = 9022;
int mip_check_bounds(zlmenv* env, zlmlp* lp, double int_tol);

}  // namespace zelmo
