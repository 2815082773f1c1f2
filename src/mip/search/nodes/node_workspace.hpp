// The per-thread workspace of node processing: the queues bound
// propagation runs on, the scratch cache, and what node presolve, probing
// and the cut loop keep from one node to the next on that thread.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct wbuf_cache;
struct bound_change_list;
struct cut_pool;

// Bounds of a node kept for the next one (node -1: empty slot).
struct node_bound_slot {
    std::int64_t node;
    std::int64_t depth;  // of the node: a child looks one level up
    double* lower;
    double* upper;
    std::int64_t* heads[2];
};

struct node_workspace {
    std::int32_t ncols;
    std::int32_t nrows;
    // Row queue: row sides, SOS sets, indicator entries, quadratic rows.
    std::int32_t row_queue_size;
    std::int32_t* row_ring;
    std::int32_t* row_marks;
    // Column queue (2n): j lower bound rose, n + j upper bound fell.
    std::int32_t* col_ring;
    std::int32_t* col_marks;
    // Bound-literal queue (2n): j upper bound fell, n + j lower bound rose.
    std::int32_t* lit_ring;
    std::int32_t* lit_marks;
    std::int32_t* probed;       // per extended index
    std::int32_t* orbit_marks;  // per column
    void* bound_row_set;        // the thread's set of bound-literal rows
    void* bound_row_store;
    wbuf_cache* scratch;
    double* relax_x;
    std::int32_t frac_count;
    std::int32_t* frac_list;
    std::int64_t cur_node;
    std::int64_t last_presolved_node;
    double node_bound;  // 1e75: no solution below
    node_bound_slot bound_cache[2];
    bound_change_list* deferred_bounds;
    bound_change_list* node_change_list;
    cut_pool* local_pool;  // NULL until first use
    std::int32_t sym_mode;
    void* fixing_reference;
    void* presolve_history;
    // Propagation's own scratch: the fix list of one clique row (n + 2
    // entries: a row over all columns but one lists n - 1 fixings and its
    // trailing column's two bounds) and the working implication heads.
    std::int32_t* clique_fix;
    std::int64_t* impl_heads[2];
};

// Entries of the row queue for m rows, nsos sets, nind indicators and nq
// quadratic rows.
std::int64_t node_ws_row_entries(std::int32_t m, std::int32_t nsos, std::int32_t nind, std::int32_t nq);
// A workspace for n columns and m rows with a row queue of row_entries
// entries. 0 or 1001 (*out NULL).
int node_ws_create(zlmenv* env, node_workspace** out, std::int32_t n, std::int32_t m, std::int64_t row_entries);
// Grows the row queue to at least row_entries entries (marks zero). 0 or 1001.
int node_ws_reserve_rows(zlmenv* env, node_workspace* ws, std::int64_t row_entries);
void node_ws_free(zlmenv* env, node_workspace** ws);

}  // namespace zelmo
