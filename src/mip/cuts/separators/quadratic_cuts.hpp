// Cuts of a linearised nonconvex QP over its product columns.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cutgen_workspace;
struct search_controls;
struct cut_pool_set;

// RLT cuts (kind 20, status 1): rows of the LP times a base column of fixed
// sign (any column for an equality row), the products replaced by their
// columns or bounded. At the root (root 1) over the global bounds into the
// cut pool set, else over the node's bounds into its local pool.
int sep_rlt(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* ws,
            search_controls* ctl, int cut_limit, std::int64_t nonzero_limit, cut_pool_set* set, int thread, int root,
            int* cuts, std::int64_t* nonzeros);

// BQP cuts (kind 19): McCormick and zero-half inequalities of the boolean
// quadric polytope at the LP point scaled into [0, 1] over the node's box,
// mapped back into the problem's columns. With the pool set (the root) up
// to four in-out steps from the controls' interior point and the cuts go
// to the set; without it one pass and the cuts go to the controls' local
// pool.
int sep_bqp(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* ws,
            search_controls* ctl, int cut_limit, std::int64_t nonzero_limit, cut_pool_set* set, int thread,
            int* cuts, std::int64_t* nonzeros);

}  // namespace zelmo
