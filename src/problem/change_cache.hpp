// The pending-change cache of a problem: new columns, rows, nonzeros and
// quadratic-objective entries wait here until the next flush lays them into
// the problem data at once. Callers outside the library reach the record
// through ZLMEgetCache, so its field order and widths are fixed.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;
struct mem_allocator;
struct detclock;

// Forms of the pending nonzeros.
enum chg_nz_form : std::int32_t { kNzNone = 0, kNzRowBatch = 1, kNzColBatch = 2, kNzTriplets = 3 };

// Holds four groups of pending items: columns, rows, nonzeros and quadratic entries. In each,
// count says how many entries are in use and space how many the arrays have room for. Arrays of a
// group with count 0 may be null.
struct chg_cache {
    // Problem index of the first pending column. With a base of 5, column 7 is found in slot 2 of
    // the column arrays.
    std::int32_t base_ncols;
    std::int32_t base_nrows;
    // Yardstick of the overfull test for nonzeros and for quadratic entries alike.
    std::int64_t base_nzspace;
    // Nonzero while nothing is pending. The flush returns on it without looking at the counts, so
    // whatever adds an item must clear it.
    std::int32_t empty;
    std::int32_t col_count;
    std::int32_t col_space;
    double* col_obj;
    // In user units: a reader of stored bounds divides by the column scale, but takes these as
    // they are.
    double* col_lb;
    double* col_ub;
    char* col_type;
    // May be null; the flush then leaves the problem's column name counter alone.
    name_set* col_names;
    std::int32_t row_count;
    std::int32_t row_space;
    double* row_rhs;
    char* row_sense;
    double* row_rngval;
    name_set* row_names;
    // Decides which arrays are meaningful: triplets use nz_row and nz_col, the batch forms use
    // nz_beg and nz_ind, and nz_val serves both.
    std::int32_t nz_form;
    // First row or column of a batch, whose vectors are consecutive from here; -1 when there is
    // none.
    std::int32_t nz_first;
    std::int32_t nz_total;
    std::int64_t nz_count;
    std::int64_t nz_space;
    std::int32_t* nz_row;
    std::int32_t* nz_col;
    std::int32_t nz_nvec;
    std::int32_t nz_vecspace;
    // Start of each vector in nz_ind and nz_val. With starts 0, 2, 2 and nz_count 5, the vectors
    // hold entries 0 to 1, none, and 2 to 4.
    std::int64_t* nz_beg;
    std::int32_t* nz_ind;
    double* nz_val;
    std::int64_t q_count;
    std::int64_t q_space;
    // A column index like q_col, since quadratic entries pair two columns; it is checked against
    // the column count.
    std::int32_t* q_row;
    std::int32_t* q_col;
    double* q_val;
};

// ---------------------------------------------------------------- life cycle and flush

int chg_cache_create(zlmenv* env, chg_cache** cache, std::int32_t ncols, std::int32_t nrows);
void chg_cache_free(zlmenv* env, chg_cache** cache);
// Does nothing on null.
void chg_cache_reset(zlmenv* env, chg_cache* cache);
// Returns 1 or 0, and 0 for a null cache. It only tests; flushing is up to the caller.
int chg_cache_overfull(const chg_cache* cache);
// Alias of the overfull test under the name its other callers use.
int chg_cache_flush_due(const chg_cache* cache);
// Also completes the range columns and slack list and goes on to the presolved copy, where
// chg_flush_cache handles the cache alone.
int chg_flush(zlmenv* env, zlmlp* lp);
int chg_flush_cache(zlmenv* env, zlmlp* lp, int notify);
// The pointer is borrowed, and a flush empties the record behind it.
chg_cache* chg_cache_get(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- columns and rows

int chg_cache_new_cols(zlmenv* env, zlmlp* lp, std::int32_t count, const double* obj,
                       const double* lb, const double* ub, const char* ctype,
                       const char* const* names);
int chg_cache_new_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const double* rhs,
                       const char* sense, const double* rngval, const char* const* names);
int chg_cache_grow_cols(mem_allocator* a, chg_cache* cache, std::int32_t count, std::int64_t step);
int chg_cache_grow_rows(zlmenv* env, chg_cache* cache, std::int32_t count);
void chg_cache_set_obj(chg_cache* cache, std::int32_t j, double value);
// Takes the problem index j, not the slot, and one side per call: a change of both bounds is made
// as an 'L' call and a 'U' call.
void chg_cache_set_bound(chg_cache* cache, std::int32_t j, char which, double value);
int chg_cache_set_ctype(zlmenv* env, chg_cache* cache, std::int32_t j, char type);
void chg_cache_set_rhs(chg_cache* cache, std::int32_t i, double value);
void chg_cache_set_sense(chg_cache* cache, std::int32_t i, char sense);
void chg_cache_set_rngval(chg_cache* cache, std::int32_t i, double value);
// The same setter under its other name.
void chg_cache_set_range(chg_cache* cache, std::int32_t i, double value);
std::int32_t chg_cache_count_int(const chg_cache* cache, detclock* counter);
std::int32_t chg_cache_count_bin(const chg_cache* cache, detclock* counter);
std::int32_t chg_cache_count_semicont(const chg_cache* cache, detclock* counter);
std::int32_t chg_cache_count_semiint(const chg_cache* cache, detclock* counter);
int chg_cache_chg_colnames(zlmenv* env, zlmlp* lp, chg_cache* cache, std::int32_t ncols,
                           char** colname, std::int32_t count, const std::int32_t* indices,
                           const char* const* names);
int chg_cache_chg_rownames(zlmenv* env, zlmlp* lp, chg_cache* cache, std::int32_t nrows,
                           char** rowname, std::int32_t count, const std::int32_t* indices,
                           const char* const* names);
int chg_cache_add_colname(zlmenv* env, chg_cache* cache, const char* name);
int chg_cache_add_rowname(zlmenv* env, chg_cache* cache, const char* name);
void chg_cache_drop_ctype(zlmenv* env, chg_cache* cache);

// ---------------------------------------------------------------- nonzeros and quadratic entries

int chg_cache_add_row_batch(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                            std::int64_t nnz, const std::int64_t* starts,
                            const std::int32_t* cols, const double* values);
int chg_cache_add_col_batch(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                            std::int64_t nnz, const std::int64_t* starts,
                            const std::int32_t* rows, const double* values);
// Coefficient changes pass unscaled values here, and may pass a zero so that a pending entry of
// the same place does not survive.
int chg_cache_new_nzs(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* rows,
                      const std::int32_t* cols, const double* values);
// Needed by the flush when a column batch cannot be written behind the last columns.
int chg_cache_to_triplets(zlmenv* env, chg_cache* cache);
int chg_cache_grow_triplets(mem_allocator* a, chg_cache* cache, std::int64_t count,
                            std::int64_t step);
int chg_cache_grow_batches(zlmenv* env, chg_cache* cache, std::int64_t vectors,
                           std::int64_t entries, std::int64_t vector_step,
                           std::int64_t entry_step);
int chg_cache_add_q(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values);
int chg_cache_grow_q(zlmenv* env, chg_cache* cache, std::int64_t count, std::int64_t step);
int chg_cache_grow_triplets_default(zlmenv* env, chg_cache* cache, std::int64_t count);
int chg_cache_grow_q_default(zlmenv* env, chg_cache* cache, std::int64_t count);

}  // namespace zelmo
