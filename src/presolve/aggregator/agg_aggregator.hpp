// The aggregator: substitution of columns through equality rows (and, in its
// column phase, through inequality rows whose slack takes the column's place).
//
// One call of agg_run_aggregator is one try. A try lays both matrix copies of
// the presolve state out as growable vectors with rooms and a storage-order
// list (so fill-in can borrow from a neighbour or move to the tail), walks
// candidate rows and then short columns, records every substitution for the
// replay and leaves the state compact again for the other passes.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"

namespace zelmo {

// The work record of one try. Per-row arrays have orig_rows entries,
// per-column arrays orig_cols.
struct agg_work {
    std::int32_t* pos_count;   // positive coefficients of each row
    std::int32_t* neg_count;   // coefficients <= 0 of each row
    std::int32_t* free_count;  // free columns of each row
    std::int64_t* row_room;
    std::int64_t* col_room;
    std::int32_t* row_prev;
    std::int32_t* row_next;
    std::int32_t row_last;
    std::int32_t* col_prev;
    std::int32_t* col_next;
    std::int32_t col_last;
    std::int64_t row_total;    // allocated length of rw_col_ind / rw_val
    std::int64_t col_total;    // allocated length of row_ind / mat_val
    double* merge_val;
    std::int32_t* merge_ind;
    std::int32_t* row_stale;
    std::int32_t* buckets;
    std::int32_t* cand;
    std::int32_t* merge_count;
    std::int32_t* row_block;   // NULL without a Benders partition
    // Queue mode only (NULL otherwise): a flag per row (odd: listed; 5:
    // changed, to be examined again) and the next pass's candidate list.
    std::int32_t* row_flag;
    std::int32_t* row_list;
    // Substitution number at which row r of that substitution was last known
    // absent from each column: later entries for the column skip the search.
    std::int64_t* col_stamp;
    std::int64_t stamp;
};

// Settings of a try, read from the state (with the documented defaults where
// the set-up left a field at zero).
struct agg_settings {
    double pivot_tol;   // relative pivot tolerance t
    double growth_max;  // growth limit G
    double fill_max;    // fill limit F
    bool by_length;     // candidate rows by ascending length
    std::int32_t m_use; // rows the aggregator may choose
    std::int32_t n_use; // columns the aggregator may choose
};
agg_settings agg_read_settings(const presolve_state* ps);

// ---------------------------------------------------------------- storage of the copies

// Builds one copy's storage list at the start of a try; vectors lie in index
// order. Vectors with entries of removed partners are compacted in place.
void agg_build_storage_list(std::int32_t count, const std::int32_t* own_len, const std::int32_t* partner_len,
                            const std::int64_t* begin, std::int64_t* end, std::int32_t* ind, double* val,
                            std::int64_t* room, std::int32_t* prev, std::int32_t* next, std::int32_t* last,
                            std::int64_t total, detclock* counter);
// Takes a vector out of the list; its slots become its predecessor's slack.
void agg_storage_unlink(std::int64_t* room, std::int32_t* prev, std::int32_t* next, std::int32_t* last,
                        std::int32_t v, detclock* counter);
// Gives v at least `needed` slots from its predecessor's slack: 1, or 0 with
// nothing changed.
int agg_storage_borrow(std::int64_t* room, std::int32_t* prev, std::int32_t v, const std::int32_t* len,
                       std::int64_t* begin, std::int32_t* ind, double* val, std::int64_t needed,
                       detclock* counter);
// Moves v to the tail (growing the arrays when the tail is short): 0, 1001
// or 1012. The arrays may move; callers reload their pointers.
int agg_storage_relocate(zlmenv* env, std::int64_t* room, std::int32_t* prev, std::int32_t* next,
                         std::int32_t* last, std::int32_t v, const std::int32_t* len, std::int64_t* begin,
                         std::int32_t** ind, double** val, std::int64_t* total, std::int64_t needed);

// ---------------------------------------------------------------- records

// Records the substitution of column j through row r (before it is carried
// out) and writes the map codes: 0 or 1001.
int agg_push_substitution(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t col_slots,
                          const std::int32_t* col_rows, const double* col_vals, double c, double a, double b,
                          std::int32_t r, char s, std::int32_t row_n, const std::int32_t* row_cols,
                          const double* row_vals);
// Records a bound transfer in a two-entry equality row (LP mode only): 0 or
// 1001; nothing when neither bound changed.
int agg_push_bound_transfer(zlmenv* env, presolve_state* ps, std::int32_t r, std::int32_t q, double a_q,
                            std::int32_t j, double a_j, double lo, double hi, bool lo_changed,
                            bool hi_changed);

// ---------------------------------------------------------------- substitution

// Substitutes column j (coefficient a in row r) out of every other row and
// the objective: 0, 1001 or 1012.
int agg_substitute_column(double a, zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t r,
                          std::int32_t j);
int agg_update_column_entry(zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t i, bool insert,
                            std::int32_t r, std::int32_t k, double x);
std::int64_t agg_sorted_position(std::int64_t low, std::int64_t high, std::int32_t key,
                                 const std::int32_t* index, detclock* counter);
bool agg_coef_cancels(double old_value, double new_value);
// Whether substituting column j through row r (pivot a) keeps j's other rows
// within a tenth of the feasibility tolerance of what they read before, and
// their sides and terms (the tolerance they are held to grows with them)
// within a hundredfold of their own; q,
// when not -1, is a column whose bounds [q_lower, q_upper] the row hands
// over with the substitution.
bool agg_substitution_precise(const presolve_state* ps, std::int32_t r, std::int32_t j, double a, std::int32_t q,
                              double q_lower, double q_upper);

// ---------------------------------------------------------------- the try

// progress: the timer of the progress lines (clk_timer), or NULL for the
// state's own.
int agg_run_aggregator(zlmenv* env, zlmlp* lp, void* progress, std::int32_t mode);
// The aggregator as a pass of the presolve driver (argument: the mode).
int agg_run_pass(zlmenv* env, zlmlp* lp, int mode);
int agg_build_work(zlmenv* env, presolve_state* ps, agg_work** out);
void agg_free_work(zlmenv* env, agg_work** w);
// Recomputes one row's activity summary from its entries, rounded outward.
void agg_row_activity(const std::int32_t* ind, const double* val, std::int64_t count, std::int32_t* pos,
                      std::int32_t* neg, double* max_sum, std::int32_t* max_inf, double* min_sum,
                      std::int32_t* min_inf, std::int32_t* free_cnt, const double* lb, const double* ub,
                      detclock* counter);
// Recomputes row i's summary into the state and the work record.
void agg_refresh_row(presolve_state* ps, agg_work* w, std::int32_t i, detclock* counter);
// Growth weights, record and substitution of column j through row r (pivot
// a), the common end of both phases: 0, 1001 or 1012.
int agg_carry_out(zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t r, std::int32_t j, double a);
int agg_worker(zlmenv* env, zlmlp* lp, agg_work* w, void* progress, std::int32_t mode);
int agg_row_phase(zlmenv* env, zlmlp* lp, agg_work* w, void* progress);
int agg_column_phase(zlmenv* env, zlmlp* lp, agg_work* w, void* progress, std::int32_t mode);

// The row integrality test of a MIP substitution: every other column of r is
// integer and b/a and each a_rk/a are integral.
bool agg_row_integral_for_column(const presolve_state* ps, std::int32_t r, std::int32_t j, double a,
                                 double b);

// The progress report of a try (the driver's progress record passed
// through): nonzero asks the try to stop with that status.
int agg_report_progress(zlmenv* env, zlmlp* lp, void* progress);

}  // namespace zelmo
