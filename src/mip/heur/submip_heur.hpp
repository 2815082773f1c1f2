// The heuristics that lean on LP and sub-MIP solves: the feasibility pump
// (code 10), the node LP solved as a small MIP (code 28), local branching
// around the incumbent (code 29), and the root heuristic that settles the
// independent blocks of a MIP one by one; with the child environment their
// sub-MIPs run in and the component labelling the Benders partition shares.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct search_controls;
struct callback_context;
struct heur_node_save;

// ---------------------------------------------------------------- child environment

// A worker-mode child for a heuristic's sub-MIP: no screen output, the
// controls' sub-MIP node limit, the sub-MIP settings, no solution pool and
// no kappa statistics; first_solution stops it at its first integer
// solution. 0 or the status of the child's creation (*child NULL).
int heur_submip_child(zlmenv* env, const search_controls* controls, int first_solution, zlmenv** child);

// The common start of a heuristic that changes or completes through the
// node LP: the node is saved and its relaxation solved; *go tells whether
// it was saved and came out primal feasible. 0 or the failing status.
int heur_node_start(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                    callback_context* cbctx, heur_node_save* save, bool* go);

// The common end of a sub-MIP heuristic: frees the sub-problem and the
// child, puts the node LP back to its saved node (when saved) and frees the
// save. Returns status unless it is 0, else the restore's result.
int heur_submip_finish(zlmenv* env, zlmenv** child, zlmlp** sub, zlmlp* problem, mip_solve_state* state,
                       zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, heur_node_save* save, int status);

// The child's incumbent on the problem's n columns: x[j] is the sub-MIP's
// value of column colmap[j], or fill[j] for a column it does not hold;
// *objective (may be NULL) its objective in the problem's sense. *have is
// false when the child holds no solution. 0 or 1001.
int heur_submip_values(zlmenv* env, zlmenv* child, zlmlp* sub, std::int32_t n, const std::int32_t* colmap,
                       const double* fill, double* x, double* objective, bool* have);

// Sets the child's cutoff for a sub-MIP in the problem's sense from a
// cutoff in minimisation form (1e75: none): a little below it, so the
// child cannot hand back the incumbent itself, whose objective the cutoff
// may equal.
void heur_submip_cutoff(zlmenv* child, int objsense, double cutoff);

// A double array of n entries from the controls' scratch cache when it
// holds that length (*cached true), else allocated; NULL when neither.
double* heur_scratch_dbl(zlmenv* env, const search_controls* c, std::int64_t n, bool* cached);
void heur_scratch_put_dbl(zlmenv* env, const search_controls* c, double** p, std::int64_t n, bool cached);

// ---------------------------------------------------------------- feasibility pump

// What one pump did, for the log and the tests.
struct feaspump_report {
    int phases;                       // phases run (0 when the pump did not start)
    std::int32_t iterations[3];       // per phase (index 1 and 2)
    std::int32_t perturbations;       // over both phases
    std::int32_t flips;               // flip rounds over both phases
    int stopped;                      // an LP stopped at a limit
    int submip;                       // the distance sub-MIP ran
    std::int32_t distance_columns;    // distance columns of that sub-MIP
    double best_infeasibility;        // of the last phase
    double alpha;                     // the weight at the end
};

// Code 10: the routine arguments of the dispatcher; *found and *objective
// (minimisation form, 1e75 without) as every heuristic sets them. The node
// LP gets back its rows, columns, objective and node; the objective limits
// their values. report may be NULL.
int heur_feaspump(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, mip_node* node, int* found, double* objective, int thread,
                  feaspump_report* report = nullptr);

// The number of columns a repeated rounding flips among n candidates: a
// draw in [1, n] for n <= 20, else min(n, 10 + a draw in [0, 20]); the
// draws come from bits (the stream's 31-bit values).
std::int32_t feaspump_flip_count(std::int32_t n, std::uint64_t bits);

// The fingerprint list: 1 (cycle) when h was seen at a weight within
// 0.005 of alpha; otherwise h is appended (when there is room) or its
// weight renewed, and the result is 0.
int feaspump_fingerprint(double* hashes, double* weights, std::int32_t* count, std::int32_t capacity, double h,
                         double alpha);

// ---------------------------------------------------------------- node MIP and local branching

// Code 28: the problem's rows as a MIP with the node's bounds and a node limit,
// in mode 1 without objective (feasibility only). Nothing of the calling
// environment or the node LP changes.
int heur_node_mip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, mip_node* node, int* found, double* objective, int mode, int thread);

// What one local-branching call did.
struct local_branching_report {
    int rounds;
    int solves;
    int last_k;
    int last_status;
    int k_of[20];        // per round: the neighbourhood size,
    int status_of[20];   // the last sub-MIP status,
    int improved[20];    // whether a solution was taken,
    int out_of_nodes[20];  // whether the node limit stopped it with nothing new
};

// Code 29: sub-MIPs over the problem's rows with one row that lets at most
// k binaries leave their incumbent values; k halves after a round that
// ran out of nodes without a new solution and is reset after an improving
// one; 20 rounds at most.
// Without binaries or without an incumbent nothing is solved and the
// result is 0. report may be NULL.
int heur_local_branching(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, mip_node* node, int* found, double* objective, int thread,
                         int batch, std::int64_t iter_offset, local_branching_report* report = nullptr);

// ---------------------------------------------------------------- components

// Labels columns (entries 0..n-1) and rows (n..n+m-1) by connected
// component over rows, quadratic objective terms, SOS sets and indicator
// links: 0 fixed or masked columns, -1 rows without a free column, 1..count
// components. largest is the component with most columns when there are
// two or more, else -1. col_counts and row_counts need count + 1 entries
// (n + 1 suffice). state (or NULL) gives the global bounds. 0 or 1001.
int heur_find_components(zlmenv* env, const zlmlp* problem, const mip_solve_state* state, const std::int32_t* mask,
                         std::int32_t* count, std::int32_t* largest, std::int32_t* labels, std::int32_t* col_counts,
                         std::int32_t* row_counts);
// Counting sort of items 0..items-1 by label (labels -1 left out): starts
// gets labels + 2 prefix sums, grouped the items in index order per label.
int heur_group_by_label(zlmenv* env, std::int32_t items, std::int32_t labels, const std::int32_t* label,
                        const std::int32_t* counts, std::int32_t* starts, std::int32_t* grouped);

// The root heuristic of the independent blocks at level (hidden parameter
// 2092, -1 off) with the tick base (raw count) of its budget. 0, a failure
// status, or 101 / 103 when a block proved infeasible (with / without an
// incumbent). *incomplete (may be NULL) becomes 1 when a block's sub-MIP
// ended unsolved.
int heur_root_components(zlmenv* env, zlmlp* problem, mip_solve_state* state, mip_ext* ext, callback_context* cbctx,
                         mip_node* node, int level, std::int64_t base, int* incomplete);

}  // namespace zelmo
