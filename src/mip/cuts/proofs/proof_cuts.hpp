// Cuts and global bounds from the proof rows of node LPs that ended
// infeasible or stopped at the objective limit.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct cut_pool_set;
struct mip_ext;
struct callback_context;
struct mip_node;

// The rank that marks a proof through a row valid only at its node.
inline constexpr int kProofRankLocal = 2100000000;
// Cut kinds the proof rows become.
inline constexpr int kProofCutKindRow = 5, kProofCutKindCover = 0;

// The proof row of the node LP as sum val[k] x[ind[k]] <= *rhs over the
// structural columns (ind and val of one entry per column), valid for every
// solution better than the cutoff within the global bounds. *rank: 1 + the
// largest generation of the pool cuts in the proof (model rows and rows not
// found in the pool count 0), kProofRankLocal for a proof through a
// node-local row. Terms too small to keep and terms on globally fixed
// columns are moved into the rhs at their global bound. All three outputs
// are written; *n 0 means no row. 0 or an error code.
int proof_row_build(zlmenv* env, zlmlp* problem, zlmlp* node_lp, search_controls* controls,
                    mip_solve_state* state, int* rank, int* n, double* rhs, int* ind, double* val);

// Tightens the global bounds from the proof row (under the solve state's
// write lock) and adds it as a cut when tightening strengthened it: as the
// row itself (kind 5) when its violation (at x) exceeds 0.1, else, given a
// point, as a lifted cover of its knapsack form separated at x (kind 0). x
// NULL (node processing): the row is first relaxed to the node's own bound
// changes and counts as violated by 1 once tightened. Only proofs of rank
// at most 2 are used. Mode 0: cuts go to the shared pool of set that the
// separation rounds read; mode 1: to the thread's new cuts, exchanged and
// loaded into node_lp at once. 0 or an error code; no row is not a failure.
int sep_cover_mir_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, const double* x, search_controls* controls,
                       mip_solve_state* state, cut_pool_set* set, int thread, int mode);

// Heuristic code 9: rounds the node LP's point, and when the rounding's LP
// is infeasible or cut off learns its proof as a cut loaded into node_lp,
// then rounds the strengthened relaxation again (at most 100 times). The
// node LP is restored before the call returns; the cuts stay.
int heur_round_learn(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);

// Tests watch the rows the separator works with: each row before and after
// its tightening, with cut_off 1 for the proof of a cut-off LP, which holds
// only for solutions better than the cutoff (one observer for the process;
// NULL stops it).
using proof_row_observer = void (*)(void* user, int n, const int* ind, const double* val, double rhs, int cut_off);
void proof_row_set_observer(proof_row_observer observer, void* user);

}  // namespace zelmo
