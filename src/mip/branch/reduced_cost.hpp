// Reduced-cost reasoning on a solved node LP: the least objective rise
// that moving each column off its bound costs ("strength"), the node
// tightening it allows under the current gap, and the cutoff thresholds
// it proves for the whole search.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_node;
struct mip_solve_state;
struct search_controls;

// A target of this size marks a column with no value to be fixed to.
inline constexpr double kRcNoTarget = 1e75;

// Strength per column of the LP (>= 0) and, when asked, the value the
// column sits at (target) and the strength of each row slack of the solve
// state (row_strength, one per row of the LP). Binaries are strengthened
// through the state's cliques and implications. 0 or 1001 (a work array of
// the controls' scratch cache is missing).
int branch_rc_strength(zlmenv* env, const zlmlp* lp, mip_solve_state* state, search_controls* controls,
                       const char* ctype, double* strength, double* row_strength, double* target);

// Node tightening after the node LP: binaries whose strength exceeds the
// gap (cutoff - node objective) are fixed, except one basic at a fraction
// (left to the branching), general integers get bounds
// within the gap; the changes go to the node LP and to the node's
// bound-change list. 0, 1001 with no bound changed, or a bound writer's
// status. An LP without a dual-feasible solution is left alone. A fixed
// indicator's implications may bound other columns away from the node's
// point: *point_moved (when given) is then 1, and the node LP must be
// solved again before its solution is read.
int branch_rc_tighten_node(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_node* node, const char* ctype,
                           search_controls* controls, double gap, int* point_moved = nullptr);

// At the root: records in the state's cutoff fixing table the objective
// level at which each column and row slack can be fixed, tightens global
// bounds of non-binary columns by the incumbent's cutoff and fixes by the
// table. With basic_binaries set and a cutoff known, binaries basic at an
// end of their range get levels from their tableau rows' dual ratio tests
// as well (about one simplex iteration each).
int branch_rc_root_thresholds(zlmenv* env, zlmlp* lp, zlmlp* root_lp, mip_solve_state* state,
                              search_controls* controls, int basic_binaries = 0);

// At a node: raises the recorded levels by what the node LP proves for the
// global domain, then fixes by the table. Nothing for quadratic problems.
int branch_rc_node_thresholds(zlmenv* env, zlmlp* lp, zlmlp* node_lp, search_controls* controls, mip_node* node,
                              mip_solve_state* state);

}  // namespace zelmo
