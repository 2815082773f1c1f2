// Zero-half cuts: combinations of LP rows, each scaled to integer
// coefficients, whose odd columns cancel and whose right-hand side is odd
// with a small combined slack. A GF(2) elimination of the rows' mod-2 image
// finds the combinations; the cut itself comes from the rounding generators
// on the aggregated rows.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cutgen_workspace;
struct search_controls;
struct cut_pool;
struct cut_pool_set;

// Cuts of the node LP (the root when controls is NULL or at node 0). With
// a set the cuts reach the set's pool of the thread: through the caller's
// pool when one is given, else through a pool of this call. Without a set
// they stay in the caller's pool, and the outputs count that pool's live
// cuts; with neither a set nor a pool nothing is done. With workspace NULL
// one is made for the call. 0, 1001, a setup, pool or generator status, or
// the MIP status of a limit.
int sep_zerohalf(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                 cutgen_workspace* workspace, const search_controls* controls, int max_cuts, std::int64_t max_nnz,
                 cut_pool_set* set, cut_pool* pool, int thread, int* cuts, std::int64_t* nonzeros);

// Pieces of the row image, shared with the tests.
// The integer right-hand side of a row scaled by f: a scaled value within
// 0.001 below an integer counts as that integer.
double zh_scaled_rhs(double bound, double f);
// Whether a row with both sides finite is read on its lower side.
bool zh_takes_lower_side(double lower, double upper, double activity, double eprhs, bool have_dual, double dual,
                         int objective_sense);
// The nonzero limit after a stored cut of c nonzeros.
std::int64_t zh_shrink_limit(std::int64_t limit, std::int64_t floor_limit, std::int64_t c);

}  // namespace zelmo
