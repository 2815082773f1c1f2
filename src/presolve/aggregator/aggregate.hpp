// Variable aggregation: columns solved out of equality rows and substituted
// into every other row and the objective, on a private working model that
// is written back into the problem only when the whole run succeeded. Each
// elimination leaves a record on the problem's reformulation list from
// which the column's value is computed again after a solve.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct heap_index;

// Reformulation flag of a problem (copy_mark) once aggregation ran.
inline constexpr std::int32_t kLpAggregated = 2;

// Column states of the working model.
inline constexpr std::int32_t kAggrFree = 0;
inline constexpr std::int32_t kAggrInteger = -2;
inline constexpr std::int32_t kAggrBoundedSingleton = -3;
inline constexpr std::int32_t kAggrExcluded = -4;
inline constexpr std::int32_t kAggrEliminated = 1;
// Row flags.
inline constexpr std::int8_t kAggrRowAvailable = 0;
inline constexpr std::int8_t kAggrRowPivot = 1;
inline constexpr std::int8_t kAggrRowMasked = -4;

struct aggr_lin_entry {
    aggr_lin_entry* row_next;
    aggr_lin_entry* col_next;
    std::int32_t row;
    std::int32_t col;
    double val;
};

// A product entry v x[first] x[second] of a row's polynomial, first <=
// second; a square term sits in both column lists of its column.
struct aggr_quad_entry {
    aggr_quad_entry* row_next;
    aggr_quad_entry* first_next;
    aggr_quad_entry* second_next;
    std::int32_t row;
    std::int32_t first;
    std::int32_t second;
    double val;
};

// Fixed-size entries handed out from large blocks and recycled through a
// free list (linked through the entries' first link).
template <class Entry>
struct aggr_pool {
    Entry* free_list;
    std::int64_t capacity;  // of the block table
    std::int64_t nblocks;
    Entry** blocks;
    std::int64_t per_block;
    std::int64_t used;      // entries handed out from the newest block
};
using aggr_entry_pool = aggr_pool<aggr_lin_entry>;
using aggr_quad_pool = aggr_pool<aggr_quad_entry>;

struct aggr_row {
    std::int32_t nlin;
    aggr_lin_entry* lin;    // sorted by column, ascending
    std::int64_t nquad;
    aggr_quad_entry* quad;  // sorted by (first, second), ascending
    char sense;             // 'O' for the objective row
    double rhs;
    double rng;
    std::int8_t flag;
    // The quadratic constraint the row stems from (a row that gains
    // products through a substitution takes its pivot's); -1 for the
    // objective and linear rows. It names the row in the "is not convex"
    // report.
    std::int32_t qc_index;
};

struct aggr_col {
    std::int32_t nlin;
    aggr_lin_entry* lin;  // most recently created first
    std::int64_t nfirst;
    aggr_quad_entry* first;   // product entries with this column first
    std::int64_t nsecond;
    aggr_quad_entry* second;  // product entries with this column second
    std::int32_t state;
};

struct aggr_work {
    aggr_entry_pool lin_pool;
    aggr_quad_pool quad_pool;
    std::int32_t ncols;
    std::int32_t nrecs;  // m + q + 1: the objective, the rows, the quadratic constraints
    std::int32_t nrows;  // m
    void* block;
    aggr_col* cols;
    std::int32_t* col_mark;
    aggr_row* rows;
    std::int32_t* row_mark;
    double* scratch;
};

int aggr_build_copy(aggr_work* w, zlmenv* env, zlmlp* lp);
void aggr_release(zlmenv* env, aggr_work* w);
void aggr_lin_pool_reset(zlmenv* env, aggr_work* w);
void aggr_quad_pool_reset(zlmenv* env, aggr_work* w);
int aggr_lin_entry_new(zlmenv* env, aggr_work* w, std::int32_t row, std::int32_t col, double value,
                       aggr_lin_entry** out);
int aggr_quad_entry_new(zlmenv* env, aggr_quad_pool* pool, std::int32_t row, std::int32_t first, std::int32_t second,
                        double value, aggr_quad_entry** out);
void aggr_exclude_columns(aggr_work* w, std::int32_t count, const std::int32_t* cols);

int aggr_run(aggr_work* w, zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t end);
std::int32_t aggr_pick_row(aggr_work* w, std::int32_t col, double* coef);
std::int32_t aggr_pick_column(zlmenv* env, aggr_work* w, std::int32_t row, double* coef);
int aggr_eliminate(zlmenv* env, aggr_work* w, std::int32_t row, std::int32_t col, zlmlp* lp,
                   heap_index* heap, double pivot);
int aggr_write_back(aggr_work* w, zlmenv* env, zlmlp* lp);

int aggr_vars(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t end, const char* rowmask);
int aggr_presolve_eliminate(zlmenv* env, zlmlp* lp, int epigraph);
int aggr_needed(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
