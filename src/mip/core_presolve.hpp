// What the MIP side lends to the presolve copy of a problem: copies of the
// special ordered sets and the marks of their members, the forest of affine
// column links, the hash table of the MIP presolve, and the bound check of a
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

// The hash table through which the MIP presolve finds equal rows and
// columns: its index and the five arrays the index keys into.
struct mpre_hash_table {
    hash_table* index;
    void* arrays[5];
};
// Frees the table with its index and arrays and clears the pointer; NULL
// ignored.
void mpre_hash_table_free(zlmenv* env, mpre_hash_table** table);

// ---------------------------------------------------------------- bounds of a MIP

// The MIP's bounds against integrality: 9022 when an integer or binary
// column is fixed (bounds within 1e-10) at a value farther than int_tol
// from a whole number, when a lower bound exceeds its upper bound by more
// than 1e-10, or when a binary's bounds leave [-int_tol, 1 + int_tol];
// with the MIP display on the first such column is named on the warning
// channel. 0 otherwise.
inline constexpr int kMipBoundInfeasible = 9022;
int mip_check_bounds(zlmenv* env, zlmlp* lp, double int_tol);

}  // namespace zelmo
