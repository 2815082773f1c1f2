// Presolve reductions on repeated structure and the primitives that change
// the shape of the presolve copy: appending columns, rows and room for
// nonzeros, rebuilding both matrix copies, the search for parallel rows and
// columns with its two pair handlers, range columns, bounds on the row
// duals, sparsification through equality rows, the aggregation of parallel
// integer columns, and the entries the MIP and QP presolve call one by one.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"

namespace zelmo {

// ---------------------------------------------------------------- growing and rebuilding

// Resizes *p from capacity old_cap to new_cap, zeroing the slots from used
// to old_cap first; an absent array stays absent. 0, or 1001 with the old
// array in place.
int pre_resize_i64(zlmenv* env, std::int64_t** p, std::int64_t used, std::int64_t old_cap,
                   std::int64_t new_cap);
int pre_resize_f64(zlmenv* env, double** p, std::int64_t used, std::int64_t old_cap,
                   std::int64_t new_cap);
int pre_resize_i32(zlmenv* env, std::int32_t** p, std::int64_t used, std::int64_t old_cap,
                   std::int64_t new_cap);
int pre_resize_u8(zlmenv* env, std::uint8_t** p, std::int64_t used, std::int64_t old_cap,
                  std::int64_t new_cap);

// Makes every per-column array hold orig_cols + k columns (orig_cols does
// not change). 0, 1001, or 1012 past the 32-bit column range.
int pre_grow_columns(zlmenv* env, presolve_state* ps, std::int32_t k);
int pre_add_columns(zlmenv* env, presolve_state* ps, std::int32_t n, char type, double objective,
                    double lower, double upper);
int pre_add_rows(zlmenv* env, presolve_state* ps, std::int32_t n, char sense, double rhs);
// Room for k more entries behind the last column and the last row.
int pre_reserve_nonzeros(zlmenv* env, presolve_state* ps, std::int64_t k);
// Both copies rebuilt, sorted and packed, from the row-wise copy.
int pre_rebuild_matrix(zlmenv* env, presolve_state* ps);

// ---------------------------------------------------------------- parallel vectors

struct zlmlp;

// What a pass hands to the search and to its pair handlers: the copy of the
// compared vectors (by columns in column mode, by rows in row mode).
struct parallel_ctx {
    zlmenv* env;
    zlmlp* lp;
    const std::int64_t* beg;
    const std::int64_t* end;
    const std::int32_t* ind;
    const double* val;
    const std::int32_t* singleton_cnt;  // per row, row mode only; may be NULL
};

using parallel_handler = int (*)(parallel_ctx* ctx, std::int32_t u, std::int32_t v,
                                 std::int32_t* compared, double* multiplier_out);

// Finds the vectors (columns for mode 0, rows for mode 1) with equal active
// patterns and hands every candidate pair to the mode's handler.
int pre_find_parallel(parallel_ctx* ctx, std::int32_t mode, std::int32_t n_other,
                      std::int32_t n_vec, std::int32_t* vec_len, std::int32_t* other_len,
                      const double* vec_cost, std::int32_t n_queued, const std::int32_t* queued);
// The same search with an explicit handler (tests plant their own).
int pre_find_parallel_with(parallel_ctx* ctx, std::int32_t mode, std::int32_t n_other,
                           std::int32_t n_vec, std::int32_t* vec_len, std::int32_t* other_len,
                           const double* vec_cost, std::int32_t n_queued,
                           const std::int32_t* queued, parallel_handler handler);
// Whether vectors u and v are parallel (ratio u over v within 1e-10), and
// their mean ratio when they lie within one percent (else 0).
bool pre_compare_parallel(const std::int64_t* beg, const std::int64_t* end, const std::int32_t* ind,
                          const double* val, const std::int32_t* other_len, std::int32_t u,
                          std::int32_t v, std::int32_t skip_singletons, double* ratio,
                          detclock* counter);
double pre_pattern_key(const std::int32_t* other_len, std::int64_t count,
                       const std::int32_t* ind_slice, std::int32_t threshold);

int pre_check_parallel_rows(parallel_ctx* ctx, std::int32_t i, std::int32_t k,
                            std::int32_t* compared, double* multiplier_out);
int pre_merge_duplicate_columns(parallel_ctx* ctx, std::int32_t u, std::int32_t v,
                                std::int32_t* compared, double* multiplier_out);
// One record of a merge of two parallel vectors: kinds 19 and 21 (columns,
// which also get status -5) and 22 (rows).
int pre_push_parallel_record(parallel_ctx* ctx, presolve_state* ps, std::int32_t kind,
                             std::int32_t index, std::int32_t code_a, std::int32_t index_b,
                             double d_last, double d_first, double d_second, std::int32_t code_b);

// ---------------------------------------------------------------- range columns

int pre_add_range_columns(zlmenv* env, zlmlp* lp);
int pre_record_column_from_row(zlmenv* env, presolve_state* ps, std::int32_t row,
                               std::int32_t col, double factor);

// ---------------------------------------------------------------- dual arguments

int pre_apply_dual_bounds(zlmenv* env, zlmlp* lp);
int pre_dual_parallel_columns(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- sparsification

int pre_sparsify_rows(zlmenv* env, zlmlp* lp, presolve_state* ps);
int pre_compact_columns(zlmenv* env, presolve_state* ps, std::int32_t grow);

// ---------------------------------------------------------------- offered to MIP and QP presolve

int pre_parallel_rows_pass(zlmenv* env, zlmlp* lp, std::int32_t no_ranges);
double pre_column_max_coef(const presolve_state* ps, std::int32_t j, detclock* counter);

// The passes as the driver's pass table calls them.
int pre_pass_dual_parallel_columns(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_parallel_rows(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_sparsify(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_dual_bounds(zlmenv* env, zlmlp* lp, int arg);

// Prints the parallel-pass messages only for the caller's rows and columns.
void pre_print_pair(zlmenv* env, const presolve_state* ps, bool rows, std::int32_t a,
                    std::int32_t b);

}  // namespace zelmo
