// The known-solution check of a debugging build: a known optimal solution
// of the user's problem (named by the environment variable
// ZELMO_DEBUG_SOLUTION, a file of "column value" lines with an optional
// "# objective VALUE" line) is carried into the searched problem, and every
// reduction the search makes is tried against it as it is made: the
// presolved problem's bounds, rows and indicator implications, the bounds
// root processing leaves, the root's closing, each node's presolve,
// propagation, probing and reduced-cost tightening, the node's pruning,
// its branching, and every cut and learned clause. A problem with general
// constraints is searched as a rewritten copy with columns of its own (an
// indicator's linear part, the binaries of an equality's converse, a
// minimum's choice): the known point is extended over them as their
// definitions give. The first reduction that cuts the known solution off
// is printed on the standard error with its name and node, and the
// checking stops there; a relaxation that closed a node while the known
// point meets it is named as solved wrongly.
//
// Reductions that rest on the cutoff may rightly remove every solution no
// better than the incumbent: once an incumbent as good as the known one is
// in, nothing is reported for them. Reductions that may rightly remove
// some optima (dual reductions, symmetry) are reported as such: "may remove
// this optimum".
//
// Two more variables help hunt a report's cause: ZELMO_DEBUG_SOLUTION_ABORT
// aborts at the report (a debugger then shows who made the reduction), and
// ZELMO_DEBUG_SOLUTION_ROWS prints the searched problem's rows over a
// reported cut's columns. ZELMO_DEBUG_SOLUTION_TRACE prints each node's
// start (whether its bounds hold the known point, or the first bound that
// does not) and each branching's children.
//
// Where the known point cannot be carried into the searched problem (a
// problem with quadratic rows, whose cone rewriting presolve cannot map a
// point through), ZELMO_DEBUG_SOLUTION_SEARCHED names a file of "index
// value" lines that gives the point in the searched problem's own columns
// (columns not listed are 0); the known solution's file is then read only
// for its objective.
//
// Built only with -DZELMO_DEBUG_SOLUTION=ON; otherwise every hook below is
// an empty inline function and the check costs nothing.
#pragma once

#include <cstdint>
#include <string>

#include "zelmo_debug_config.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct cut_record;
struct branch_child;

#if ZELMO_DEBUG_SOLUTION

// A search pass starts on lp, the reduced problem of orig_lp (or orig_lp
// itself): the known solution is read (once, by column names of orig_lp),
// crushed into lp's columns and checked against lp's bounds, integrality
// and rows.
void dbgsol_pass_start(zlmenv* env, zlmlp* orig_lp, zlmlp* lp);
// A repeated presolve of red made newer: the known solution follows.
void dbgsol_nested_presolve(zlmenv* env, zlmlp* red, zlmlp* newer);
// Bounds that hold for the whole search (the root's global bounds).
void dbgsol_check_global(const zlmenv* env, const double* lb, const double* ub, int ncols, const char* what);
// A node begins with the bounds of node_lp (its unscaled bounds).
void dbgsol_node_begin(const zlmenv* env, const zlmlp* node_lp, long long node);
// After a reduction at the current node: whether node_lp still holds the
// known solution when it held it at the node's start.
void dbgsol_node_after(const zlmenv* env, const zlmlp* node_lp, const char* what);
// The current node was pruned: as infeasible (bound above kNone) or at
// bound against cutoff. With the node's relaxation the report tells
// whether the known point meets it (then the relaxation was solved wrongly).
void dbgsol_node_pruned(const zlmenv* env, const char* why, double bound, double cutoff,
                        const zlmlp* relaxation = nullptr);
// The branching of the current node into count children: one of them must
// hold the known solution (only branchings on a column are checked).
void dbgsol_branching(const zlmenv* env, branch_child* children, int count);
// A child of the current node made with this bound (and pruned at once
// when pruned): a child that holds the known solution may neither be bound
// above its objective nor be pruned against a cutoff it does not reach.
void dbgsol_child_bound(const zlmenv* env, const branch_child* child, double bound, double cutoff, bool pruned);
// A cut entering a pool: globally valid, or valid within the current node.
void dbgsol_check_cut(const zlmenv* env, const cut_record* cut, bool global);
// A row valid within node bounds lb..ub.
void dbgsol_check_local_row(const zlmenv* env, int nnz, const std::int32_t* ind, const double* val, double rhs,
                            const double* lb, const double* ub, int ncols, const char* what);
// A learned clause: one of its literals must hold.
void dbgsol_check_clause(const zlmenv* env, int length, const std::int32_t* cols, const double* values,
                         const char* senses);
// The main search found a solution of this objective.
void dbgsol_note_incumbent(const zlmenv* env, double objective);

// For tests: the first report (empty when none), how many searched
// problems took the known solution in, how many search passes of the
// user's problem started (none when presolve alone solved it), and a reset
// of all state.
std::string dbgsol_first_report();
long long dbgsol_images();
long long dbgsol_passes();
void dbgsol_reset();

#else

inline void dbgsol_pass_start(zlmenv*, zlmlp*, zlmlp*) {}
inline void dbgsol_nested_presolve(zlmenv*, zlmlp*, zlmlp*) {}
inline void dbgsol_check_global(const zlmenv*, const double*, const double*, int, const char*) {}
inline void dbgsol_node_begin(const zlmenv*, const zlmlp*, long long) {}
inline void dbgsol_node_after(const zlmenv*, const zlmlp*, const char*) {}
inline void dbgsol_node_pruned(const zlmenv*, const char*, double, double, const zlmlp* = nullptr) {}
inline void dbgsol_branching(const zlmenv*, branch_child*, int) {}
inline void dbgsol_child_bound(const zlmenv*, const branch_child*, double, double, bool) {}
inline void dbgsol_check_cut(const zlmenv*, const cut_record*, bool) {}
inline void dbgsol_check_local_row(const zlmenv*, int, const std::int32_t*, const double*, double, const double*,
                                   const double*, int, const char*) {}
inline void dbgsol_check_clause(const zlmenv*, int, const std::int32_t*, const double*, const char*) {}
inline void dbgsol_note_incumbent(const zlmenv*, double) {}

#endif

}  // namespace zelmo
