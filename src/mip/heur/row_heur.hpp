// Heuristics that work on rows and bounds instead of LP solves: slack
// rounding of the node point, the bound start with its unit-shift repair,
// and fix-and-propagate by smallest domain. Every candidate they build goes
// through the heuristic core's completion.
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

}  // namespace zelmo
