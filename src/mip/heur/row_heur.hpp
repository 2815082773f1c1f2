// Heuristics that work on rows and bounds instead of LP solves: slack
// rounding of the node point, the bound start with its unit-shift repair,
// fix-and-propagate by smallest domain, and the weighted 0-1 flip search.
// Every candidate they build goes through the heuristic core's completion.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct lp_data;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct callback_context;
struct detclock;

// ---------------------------------------------------------------- slack rounding

int heur_slack_rounding(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);

// Rounds the fractional integer columns of x (values of d's columns) within
// lb/ub, keeping every row satisfied by its slack (rhs - activity per row,
// as the LP reports it) or by moving its column singletons. *estimate
// follows the objective change; *failed is 1 when some column could not be
// rounded. 0 or 1001.
int heur_slack_round(zlmenv* env, const lp_data* d, const double* lb, const double* ub, double* x,
                     const double* slack, double tol, double feastol, double* estimate, int* failed, detclock* ticks);

// ---------------------------------------------------------------- bound start and shift repair

// mode 2100000000: the stored start start_index; -1: integer columns at
// their lower bounds; 1: at their upper bounds.
inline constexpr int kBoundStartStored = 2100000000;
int heur_bound_start(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int mode, int* found, double* objective, int thread,
                     int start_index);
// point NULL: nothing is done.
int heur_shift_repair(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, const double* point, int shuffle, int* found,
                      double* objective, int thread);

// The effect of the activity change t on one row whose activity range over
// the box is [amin, amax]: *violated moves by one when the row changes
// status, *sum (or NULL) by the change of its violation, and *ratio (or
// NULL) falls to the number of unit changes after which a side's violation
// crosses zero (1 when the status changes).
void heur_shift_row_effect(double feastol, double rhs, double amin, double amax, double t, char sense,
                           std::int32_t* violated, double* sum, double* ratio);
// The unit count of an accepted step of ratio r: floor(min(1e6, max(1, r)) + 0.5).
double heur_shift_units(double ratio);

// ---------------------------------------------------------------- fix-and-propagate

int heur_fix_propagate(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);
// The position in cand[0..count) of the column with the smallest range
// ub - lb, then the smallest |c|, then the first; -1 for an empty list.
std::int32_t heur_fix_choose(const std::int32_t* cand, std::int32_t count, const double* lb, const double* ub,
                             const double* c);

// ---------------------------------------------------------------- binary local search

// fraction: the target between incumbent and best bound; rounds as
// heur_ls_rounds reads it; feasibility_only ignores the incumbent;
// no_random makes every choice the first or last in order.
int heur_binary_local_search(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, double fraction, mip_node* node, std::int64_t rounds,
                             int feasibility_only, int no_random, int* found, double* objective, int thread);

// The 0-1 image of a problem with its assignment, scores and rings.
struct heur_ls_state;
// digits_int / digits_cont: the digit limits of general integer and
// continuous columns (negative: clip instead of refusing). *out NULL with
// status 0 when some column cannot be represented. 0 or 1001.
int heur_ls_build(zlmenv* env, const lp_data* d, int digits_int, int digits_cont, int no_random,
                  heur_ls_state** out);
void heur_ls_free(zlmenv* env, heur_ls_state** state);
// mode 1 all zeros, 2 all ones, 3 from column values, 4 from column lower
// bounds (values); cutoff 1e20 or more: no objective target.
int heur_ls_start(heur_ls_state* s, int mode, const double* values, double cutoff, int* unrepairable);
// One round of flips; *solved 1 when every row and the target hold.
int heur_ls_search(heur_ls_state* s, double* best_score, int* solved);
// Column values of the current assignment.
void heur_ls_values(const heur_ls_state* s, double* x);
using heur_ls_flip_fn = void (*)(void* data, std::int32_t variable);
void heur_ls_set_flip_hook(heur_ls_state* s, heur_ls_flip_fn fn, void* data);
// One flip of variable v; *dead_end as the search reads it.
int heur_ls_flip(heur_ls_state* s, std::int32_t v, int* dead_end);
// Entries of the violated-row list (stale ones included) and the
// violation count.
std::int32_t heur_ls_listed(const heur_ls_state* s);
std::int32_t heur_ls_violated(const heur_ls_state* s);
std::int32_t heur_ls_extra_rows(const heur_ls_state* s);
std::int32_t heur_ls_variables(const heur_ls_state* s);

// The digit count of a column in [lb, ub] under limit j (|j| digits at
// most, clipping when j < 0): -1 when the column cannot be represented.
std::int32_t heur_ls_digits(double lb, double ub, int j);
// The rounds of a round-count argument (8 for 0, 8 / k for -k).
std::int64_t heur_ls_rounds(std::int64_t arg);
// The objective value aimed at for fraction f, incumbent I and bound B
// (minimisation form).
double heur_ls_target_value(double f, double incumbent, double bound);
// Whether the stagnation rule ends a round at iteration k with the last
// improvement at last.
bool heur_ls_stagnated(std::int64_t k, std::int64_t last);
// The sample rule: five logged values whose decrease never speeds up, with
// the best score above 8.
bool heur_ls_slowing(const double* logged, double best);

}  // namespace zelmo
