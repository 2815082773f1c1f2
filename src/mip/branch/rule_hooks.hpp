// What the measuring rules and the reduced-cost passes use of the other
// parts of branching, of the clique store and of the node relaxation.
#pragma once

#include <cstdint>


namespace zelmo {

// Lets the branching rules call into the clique store, the pseudo-cost table, the estimators, the
// trial core and the node scan without including their headers. The types are only named, so code
// that looks inside one needs its full definition from elsewhere. Candidates travel as parallel
// arrays that share one index, with scores for the down and up sides kept apart.
struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct sos_data;
struct ind_table;
struct detclock;
struct clique_table;
struct pseudocost_table;

// The clique store's read accessors (sign 0: positive literal).
std::int32_t clq_get_count(const clique_table* table);
std::int32_t clq_get_size(const clique_table* table, std::int32_t i);
// A bare pointer without a length; clq_get_size for the same i tells how far it may be read.
std::int32_t* clq_get_literals(const clique_table* table, std::int32_t i);
std::int32_t clq_get_occurrence_count(const clique_table* table, std::int32_t column, std::int32_t sign);
// The length comes from clq_get_occurrence_count with the same column and sign.
std::int32_t* clq_get_occurrence_list(const clique_table* table, std::int32_t column, std::int32_t sign);

// The pseudo-cost table.
void pc_update(zlmenv* env, pseudocost_table* table, search_controls* controls, std::int32_t column,
               std::int64_t mark, int record, double obj_change, double frac_change, int infeasible,
               int synthetic);
double pc_estimate_unlocked(const pseudocost_table* table, const search_controls* controls, std::int32_t column,
                            double change);
// There is no guard object here, so each path out of the caller, early error returns included,
// needs its own pc_unlock.
void pc_read_lock(zlmenv* env, pseudocost_table* table);
void pc_unlock(pseudocost_table* table);
int pc_is_reliable(const pseudocost_table* table, const search_controls* controls, std::int64_t iterations,
                   std::int64_t dynamic_threshold, std::int32_t column);
std::int64_t pc_down_count_of(const pseudocost_table* table, std::int32_t column);
std::int64_t pc_up_count_of(const pseudocost_table* table, std::int32_t column);

// Estimates and scores of the candidates.
void sb_tableau_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions, const double* frac,
                     double* down, double* up, double tol);
double branch_implied_violation(const ind_table* table, const double* x, std::int32_t z, detclock* ticks,
                                double tol);
void branch_implication_estimates(zlmenv* env, zlmlp* lp, const ind_table* table, std::int32_t count,
                                  const std::int32_t* cols, const double* x, double* down, double* up,
                                  std::int32_t* posmap, double tol);
// The answer holds for the current basis head only. If the head {4, 1} becomes {1, 4}, candidate 0
// changes from column 4 to column 1, which is how rule_follow_head notices a move.
std::int32_t branch_cand_column(const zlmlp* lp, std::int32_t cand);
// Takes a column, not a candidate entry, so a basis position has to go through branch_cand_column
// first.
double branch_col_value(const zlmlp* lp, std::int32_t column);
// Both counts are passed by pointer and the four candidate arrays are writable, so a count copied
// before the call may be out of date after it.
void branch_priority_filter(const zlmlp* lp, const ind_table* table, std::int32_t* ind_count,
                            const std::int32_t* col_priority, std::int32_t* cand, double* cand_value,
                            double* down_score, double* up_score, std::int32_t* frac_count,
                            std::int32_t* priority_floor, detclock* ticks);
char branch_pick_direction(zlmenv* env, mip_solve_state* state, search_controls* controls, std::int32_t column,
                           int indicator, double x);
// The LP is not const: if an estimate refactors the basis, the positions in cand may go stale, so
// the columns should be noted beforehand and followed afterwards.
int branch_child_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                           const ind_table* table, std::int32_t ind_count, const double* x, std::int32_t frac_count,
                           const std::int32_t* cand, const double* cand_value, int use_pc, double* down_score,
                           double* up_score);
// rule_most_fractional reads a negative down score as an absent candidate, so present ones must
// keep theirs at zero or above.
int branch_row_violation_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                                   double* down_score, double* up_score);
// Returns nothing, so unlike the two estimate functions above it has no status to check.
void branch_conflict_bonus(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                           double* down_score, double* up_score);

// The trial core's entry for column candidates.
int sb_run_column_trials(zlmenv* env, zlmlp* lp, const sos_data* sets, const ind_table* indicators, const char* ctype,
                         const std::int32_t* cols, const double* values, double int_tol, std::int32_t ncols,
                         double* down, double* up, std::int32_t* down_mark, std::int32_t* up_mark, const char* prefer,
                         std::int64_t itlim, std::int32_t lookahead, std::int32_t unlimited_objective, int threads,
                         std::int64_t* iterations);

// The node's infeasibility scan, which refills the candidate fields.
int node_integer_infeas(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype, const sos_data* sos,
                        ind_table* indicators, int inside);

}  // namespace zelmo
