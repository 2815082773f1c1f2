// Stores the text readers collect a problem into, and the record of rows
// (user cuts, lazy constraints, indicator constraints) they hand over with
// the problem arrays. The hand-over record itself (row_collector,
// pwl_read_record, problem_file_data) is the problem-file drivers' contract
// in io/problem_file.hpp; this is the code that builds and frees it.
#pragma once

#include <cstdint>

#include "io/problem_file.hpp"

namespace zelmo {

// Kinds of row stores: plain rows, and indicator rows that also carry the
// indicator column and type of each row.
inline constexpr int kRowsPlain = 0;
inline constexpr int kRowsIndicator = 1;

// The growth rule of every reader store: capacity n grows to 100 + 1.2 n,
// capped at the largest value of the capacity type. 0 with the new
// capacity, or 1012 when it cannot grow (at the cap already).
int reader_grow_int(int n, int* grown);
int reader_grow_long(std::int64_t n, std::int64_t* grown);

// A row store with room for rowcap rows and nzcap coefficients (0 or less
// is taken as 1). NULL with 1001 on failure.
row_collector* rowcoll_create(zlmenv* env, int rowcap, std::int64_t nzcap, int kind, int* status);
// Frees every array, the names and the record; NULL is ignored.
void rowcoll_free(zlmenv* env, row_collector** rc);
// Empties the store; capacities stay.
void rowcoll_reset(row_collector* rc);
// Row capacity by the growth rule (the capacity is the caller's: in/out).
// 0, 1001 or 1012; on failure the rows stored stay intact.
int rowcoll_grow(zlmenv* env, row_collector* rc, int kind, int* rowcap);
int rowcoll_grow_nz(zlmenv* env, row_collector* rc, std::int64_t* nzcap);
// Appends one row, growing as needed. names is not touched (see
// rowcoll_set_names). 0, 1001 or 1012.
int rowcoll_append(zlmenv* env, row_collector* rc, int kind, int* rowcap, std::int64_t* nzcap, int nterms,
                   const int* ind, const double* val, char sense, double rhs, int indcol, int indtype);
// Sums repeated columns within each row into the first entry of that
// column (an entry that sums to 0 stays). 0 or 1001 (store unchanged).
int rowcoll_merge_dups(zlmenv* env, row_collector* rc, int ncols);
// Gives the rows their names: one block holding the pointer array and the
// texts. A NULL name is stored as an empty text. 0 or 1001.
int rowcoll_set_names(zlmenv* env, row_collector* rc, const char* const* names, int count);

// Frees a piecewise-linear record array and its breakpoints.
void reader_free_pwl(zlmenv* env, int count, pwl_read_record** records);

}  // namespace zelmo
