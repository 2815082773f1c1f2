// Small pieces the pseudo-cost rule, its reliability trials and the
// strong-branching rule share.
#pragma once

#include <cstdint>

#include "mip/branch/branch.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct pseudocost_table;
struct cutoff_fixing_table;

// A child known to be infeasible or beyond the cutoff.
inline constexpr double kRuleInfinite = 1e75;
// The gap when there is no finite cutoff.
inline constexpr double kRuleNoGap = 1e37;
// Trial marks: side not tried; tried without an optimal trial LP.
inline constexpr std::int32_t kRuleMarkNone = -1;
inline constexpr std::int32_t kRuleMarkNoOptimum = 2147483647;


pseudocost_table* rule_pc_table(const mip_solve_state* state);
// The cutoff of the state's incumbent store (1e75: none).
double rule_cutoff(zlmenv* env, mip_solve_state* state);
// The column of a fractional candidate (a basis position with a simplex
// solution, the column itself for a quadratic node).
std::int32_t rule_cand_column(const zlmlp* lp, std::int32_t cand, bool quadratic);
double rule_scale(const zlmlp* lp, std::int32_t j, bool quadratic);
// A candidate's value in the problem's own units.
double rule_cand_value(const zlmlp* lp, const search_controls* c, std::int32_t i, std::int32_t column);
// The trial iterations of the search, read and grown under the state's
// lock.
std::int64_t rule_trial_iterations(mip_solve_state* state);
void rule_add_trial_iterations(mip_solve_state* state, std::int64_t n);
int rule_trial_threads(const search_controls* c);
// 114, 108, 132 for a trial core stopped by an abort, the time limit or
// the deterministic time limit; 0 for anything else.
int rule_map_trial_stop(int status);
// Writes kind 'U' (upper bound floor(x + eps), 0 for a binary) or 'L'
// (lower bound ceil(x - eps), 1 for a binary) into the node's bound list
// and the node LP.
int rule_fix_column(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctype, std::int32_t j, char kind,
                    double x, double eps);
// With no finite cutoff an infinite penalty of a side whose bound the
// value nearly reaches is only a very large one.
void rule_soften_infinite(const zlmlp* lp, std::int32_t j, double x, double eps, double* down, double* up);
// The most fractional present candidate as a provisional choice; false
// when none is present.
bool rule_most_fractional(const zlmlp* lp, const search_controls* c, std::int32_t frac_count, std::int32_t n,
                          const double* down_score, std::int32_t* column, char* direction, double* down_est,
                          double* up_est, double* value, double* score);
// The fractional candidates are basis positions, and the penalty
// computations may refactor the node's basis, which can permute the head
// or swap a column out of it. rule_note_columns keeps the first frac
// candidates' columns; rule_follow_head then moves each candidate to the
// position its column holds now (to the column itself once the LP has no
// head) and drops one whose column left the basis, shortening the list and
// *frac_count. 0 or 1001.
void rule_note_columns(const zlmlp* lp, const search_controls* c, std::int32_t frac, std::int32_t* columns);
int rule_follow_head(zlmenv* env, const zlmlp* lp, search_controls* c, std::int32_t* frac_count,
                     const std::int32_t* columns);
// A trial's threshold for fixing binary j to target, under the table's
// write lock.
void rule_record_threshold(zlmenv* env, cutoff_fixing_table* table, std::int32_t j, std::int32_t target, double t);

}  // namespace zelmo
