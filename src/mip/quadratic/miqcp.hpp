// A MIQCP searched over linear node relaxations: the node LP carries the
// linear rows only, its "nodeqcp" sub-problem the quadratic constraints
// (the second-order cones). The functions here keep the two in step: they
// build the sub-problem with the node LP, cut node points off the cones,
// settle integer-feasible points exactly on the sub-problem and refuse
// candidates that leave the cones.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct cut_loop_args;
struct mip_ext;
struct callback_context;
struct mip_node;
struct node_lp_fault;

// The MIQCP strategy the node LP of lp follows: the solve state's value;
// without one, 1 (the constraints stay in the node problem).
int miqcp_node_strategy(zlmenv* env, const zlmlp* lp);
// With an even strategy and quadratic constraints on lp: node's "nodeqcp"
// sub-problem, a copy of lp's rows, columns and quadratic constraints
// (without their lifted-row record), its integer bounds rounded, its
// objective offset lp's, type node QCP, and the lifted rows removed.
// Sets *made when the sub-problem was built. 0 or the failing step's
// status (the sub-problem then dropped).
int miqcp_node_qcp_create(zlmenv* env, const zlmlp* lp, zlmlp* node, int* made);

// The root's outer approximation, after the root relaxation's solve:
// passes of cone cuts at the LP point (hidden parameter 2186: 0 gives 7,
// 1 none, 2 sixteen), then cuts at the continuous cone relaxation's
// optimum and up to 14 passes more; objective and x follow each re-solve.
// The cone list is marked untrusted when the relaxation has no optimum or
// the LP bound ends well above it. *verdict: 1 when the outer
// approximation stands, -1 when it failed (the LP root without a primal
// solution, or its bound left far below the relaxation's), -2 when even
// the cone bound cuts leave the LP root unbounded. 0 or the first
// failure.
int miqcp_root_linearize(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* ctx, node_lp_fault* fault, std::int64_t* iterations, double* objective,
                         double* x, int* verdict);

// A pass of the root cut loop on a node LP with a "nodeqcp" sub-problem:
// cone cuts at the LP point, when it leaves a cone, into the thread's new
// pool; *added counts them. The caller loads them with the pass's other
// cuts. 0, or the failure to read the point.
int miqcp_cutloop_pass(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, int* added);

// The relaxation mode a MIQCP search keeps after the root's outer
// approximation: 2 (linear) unless it failed, then 1 (cone relaxations at
// the nodes) under strategy 0. Strategy 2 stays linear after a failure,
// except from a root the linear road cannot even bound (verdict -2): no
// cut there has a point to work from, and searching on would report a
// bounded problem unbounded.
int miqcp_relax_mode_after_root(int strategy, int verdict);

// Node processing for a node LP with a "nodeqcp" sub-problem, on a node of
// class 0 (integer feasible) or 4 (to branch): while the LP point leaves a
// cone, cone cuts at the point go through the thread's pool into the node
// LP and the LP is solved and classified again (a few rounds for class 4,
// more for class 0). An integer-feasible point still off the cones is
// settled on the sub-problem with its integers fixed, the result offered;
// the node then ends when every integer column is fixed, and *open asks
// the caller to split a column's domain otherwise (class 3 then).
int miqcp_node_pass(zlmenv* env, mip_solve_state* state, const cut_loop_args* args, int* node_class, int* open);

// Solves the sub-problem with the node LP's bounds and the integer
// columns fixed at x's rounded values; x takes the solution. *objective
// starts at 1e75 and gets the point's objective in minimising form, also
// when x already lies on the cones (then *stop is set and nothing is
// solved). *feasible: x now satisfies the cones; *reject: drop the
// candidate. *empty (when given): the last solve's linear part, the
// quadratic constraints dropped, is infeasible by the simplex at the
// search's own tolerance. With outer_only the sub-problem is solved by
// its outer approximation (miqp_outer_settle) without the cone barrier.
// *optimal (when given): x with *feasible is the sub-problem's optimum, so
// that *objective bounds the assignment; a solve that stopped short of its
// tolerances leaves a feasible point that bounds nothing.
// 0 or an error (108, 132 or 114 for a stopped solve).
int miqp_cone_repair_point(zlmenv* env, mip_solve_state* state, const zlmlp* problem, zlmlp* node_lp, double* x,
                           double* objective, int* reject, int* feasible, int* stop, bool* empty = nullptr,
                           bool outer_only = false, bool* optimal = nullptr);

// The continuous cone relaxation at the node: the sub-problem with the
// node LP's bounds (with fix_integers, the integer columns fixed at x's
// rounded values) solved by the cone barrier. *status: the sub-problem's
// status, -1 for a solve that failed; with a solution x takes it and
// *objective its objective in minimising form (1e75 otherwise).
int miqp_cone_relax_solve(zlmenv* env, const zlmlp* problem, zlmlp* node_lp, double* x, bool fix_integers,
                          double* objective, int* status);

// The incumbent offer's re-check: 1 when the candidate may go on (no
// sub-problem, or x on its cones), 0 when it leaves a cone.
int miqcp_recheck_candidate(zlmenv* env, const zlmlp* node_lp, const double* x);

// The node-QCP check of a class-0 node: x satisfies the sub-problem's
// quadratic constraints.
int miqcp_node_qc_check(zlmenv* env, const zlmlp* node_lp, const double* x);

// A node whose relaxation keeps the quadratic constraints (in the
// barrier's cone form, unscaled), every integer column fixed and nothing
// left to divide it: that relaxation solved by its outer approximation
// (miqp_outer_settle). *closed: 1 when its optimum lies at or above the
// cutoff or is a point of the model, offered from the worker thread with
// ctx; 2 when its linear part is empty at the search's tolerance; 0 when
// nothing is settled. 0 or an error.
int miqcp_settle_fixed_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                                  search_controls* ctl, const char* ctype, callback_context* ctx, int thread,
                                  mip_node* node, int* closed);

// Offers the node LP's solution (its integers fixed by a heuristic) once
// settled on the "nodeqcp" sub-problem; nothing without one or without a
// feasible LP solution. *accepted and *objective (1e75 unless accepted)
// report the store's answer. 0 or an error.
int miqcp_offer_settled_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                              search_controls* ctl, callback_context* ctx, int thread, int* accepted,
                              double* objective);

// A cone relaxation that ended without a point and without a verdict (the
// cone barrier's best point while no row holds): its linear rows and
// bounds alone, the quadratic constraints dropped, solved by the dual
// simplex. *infeasible is set when that relaxation of the relaxation is
// infeasible, which proves the cone relaxation infeasible as well; left
// clear, nothing is known. 0 or an error.
int miqcp_linear_part_infeasible(zlmenv* env, const zlmlp* node_lp, int* infeasible);
// The same linear part's end (*lp_status, 0 when no solve ran): an
// optimum is a point of it, and so proves wrong any claim that a convex
// relaxation over the same rows and bounds has none.
int miqcp_linear_part_status(zlmenv* env, const zlmlp* node_lp, int* lp_status);

// The optimum of sub (its bounds as they stand, its cones in the barrier's
// form) by the outer approximation: a simplex LP of its linear part with
// tangent cuts at each LP optimum off a cone. *solved, with x set, when an
// LP optimum lies on every cone (then it is sub's optimum); otherwise x is
// left as given. *empty (when given) is set when the LP at the search's
// own feasibility tolerance is infeasible: the cuts hold on the cones, so
// the sub-problem has no point either.
int miqp_outer_settle(zlmenv* env, const zlmlp* sub, double* x, bool* solved, bool* empty = nullptr);

// The heads of sub's cones that nothing else holds (no row, no cost, no
// upper bound in hi, the caller's units), each with a cap of twice what
// its members need at x plus one; true, with *caps filled, when one of
// them stands at x far above that need, false (and *caps empty) otherwise.
bool miqp_loose_head_caps(zlmenv* env, const zlmlp* sub, const double* x, const double* hi,
                          std::vector<std::pair<std::int32_t, double>>* caps);

}  // namespace zelmo
