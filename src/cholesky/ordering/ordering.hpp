// Fill-reducing orderings of a sparse symmetric matrix: the adjacency graph
// they work on, approximate minimum degree and minimum fill, the multilevel
// vertex-separator bisection, the nested-dissection multisection and the
// driver that picks among them. The entries other areas call are declared in
// the Cholesky face header (cholesky/cholesky.hpp); this header is the
// ordering folder's own.
//
// Permutations follow the factor's convention: perm[k] is the vertex placed
// at position k.
#pragma once

#include <cstdint>

#include "cholesky/cholesky.hpp"

namespace zelmo {

struct zlmenv;
struct clk_timer;
struct qconstr;
struct barrier_state;
struct bar_dense_split;
struct cholesky_factor;

// ---------------------------------------------------------------- graph

// The adjacency graph of a symmetric matrix: one vertex per row and column,
// an edge per off-diagonal nonzero. Lists are symmetric, without self loops
// or repeats, in build order (not sorted). An ordering consumes degree and
// adjacency: afterwards only ord_free_graph may be applied.
struct ord_graph {
    std::int32_t* degree;      // n + 1 allocated, the last slot spare
    std::int32_t** adjacency;  // per vertex exactly degree entries; NULL when none
    std::int32_t* weight;      // all 1 from the builders
    double twice_nnz;          // sum of the degrees
    std::int32_t n;
    std::int32_t skip_dense;   // split columns appended as vertices: no dense-row search
    unsigned char weight_owned;
};

// The matrix to be ordered, by kind.
//  'b': the normal equations A·Θ·A' of a barrier solve (state, factor, split);
//  'q': Q through its column structure (n, vertex -> column, column begins and
//       counts, row indices, row -> vertex);
//  'c': one quadratic constraint's cone matrix (its derived fields) with the
//       caller's problem column -> vertex map.
struct ord_source {
    char kind;
    // 'b'
    const barrier_state* state;
    cholesky_factor* factor;
    const bar_dense_split* split;
    // 'q' and 'c'
    std::int32_t n;
    const std::int32_t* vertex_col;
    const std::int64_t* col_beg;
    const std::int32_t* col_cnt;
    const std::int32_t* row_ind;
    const std::int32_t* row_vertex;
    const qconstr* cone;
    const std::int32_t* col_vertex;
};

int ord_build_graph(zlmenv* env, const ord_source* src, char kind, ord_graph* out);
// The cone part of ord_build_graph: degrees and lists of the cone matrix,
// symmetric whichever coordinate set it reads.
int ord_build_cone_graph(zlmenv* env, const ord_source* src, double* twice_nnz,
                         std::int32_t** degree_out, std::int32_t*** adjacency_out);
// The symmetric pattern of a cone matrix by vertex, self loops left out:
// vertex v's neighbours are adj[beg[v] .. beg[v+1]-1], without repeats.
// Either coordinate set may be the source (each entry counts both ways).
// 1200 when an entry's column maps outside 0..n-1.
int ord_cone_adjacency(zlmenv* env, const qconstr* q, const std::int32_t* col_vertex, std::int32_t n,
                       std::int64_t** beg_out, std::int32_t** adj_out);
// A deep copy that shares the input's weights (the copy does not own them).
int ord_copy_graph(zlmenv* env, ord_graph* out, const ord_graph* in);
void ord_free_graph(zlmenv* env, ord_graph* g);
// A list of count entries (one byte at least) copied into *slot.
int ord_store_adjacency(zlmenv* env, std::int32_t** slot, const std::int32_t* list,
                        std::int32_t count);

// ---------------------------------------------------------------- minimum priority

inline constexpr std::uint32_t kOrdMethodMinDegree = 0;
inline constexpr std::uint32_t kOrdMethodMinFill = 1;
// The fill score of every degree from kOrdFillCapDegree on; deliberately
// below INT32_MAX so that sums of two capped figures are still told apart
// from a wrapped value.
inline constexpr std::int32_t kOrdFillCap = 2100000000;
inline constexpr std::int32_t kOrdFillCapDegree = 45000;

// Minimum-priority elimination on the quotient graph: method 0 approximate
// minimum degree, 1 approximate minimum fill. Vertices are eliminated class
// by class (class 0 first); dense vertices of the last class go to the very
// end unless skip_dense. The lists are consumed and freed, also on failure.
// nnz_out is the factor's nonzeros, flops_out the sum of squared column
// counts (both saturate at INT64_MAX; either may be NULL).
int ord_min_priority(zlmenv* env, std::uint32_t method, std::int32_t n, std::int32_t* len,
                     std::int32_t** list, std::int32_t* cls, std::int32_t* perm,
                     std::int32_t* position, std::int64_t* nnz_out, std::int64_t* flops_out,
                     clk_timer* timer, int skip_dense);

// The same elimination on a quotient graph that starts with elements:
// variables 0..n-1 list the elements they belong to, elements n..n+elements-1
// list their variables (lists consumed and freed). degree gives each
// variable's degree in the matrix (its neighbours through all its
// elements), which starts its score and decides the dense vertices; NULL
// takes the list lengths, as with explicit neighbour lists.
int ord_min_priority_elements(zlmenv* env, std::uint32_t method, std::int32_t n, std::int32_t elements,
                              const std::int32_t* degree, std::int32_t* len, std::int32_t** list,
                              std::int32_t* cls, std::int32_t* perm, std::int32_t* position,
                              std::int64_t* nnz_out, std::int64_t* flops_out, clk_timer* timer,
                              int skip_dense);
// Nested dissection (the multisection, seed given) of the matrix whose
// graph is the union of cliques: element e's members are
// emem[ebeg[e]..ebeg[e+1]) among nv vertices; the lists are only read. The
// order into perm_out (NULL: not kept), its flops (sum of squared column
// counts) into *flops_out. 0 or 1001.
int ord_dissect_cliques(zlmenv* env, std::int32_t nv, std::int32_t elements, const std::int64_t* ebeg,
                        const std::int32_t* emem, std::uint32_t seed, std::int32_t* perm_out,
                        std::int64_t* flops_out);
// The normal equations' matrix as cliques, for ord_min_priority_elements:
// one element per column outside the dense ones with at least two rows (a
// cone's columns as one element over the union of their rows). len and
// list get m + *elements entries; *entries is the sum of the element sizes.
// Without a border only (split columns ordered with the rows keep their
// own vertices).
struct ord_elements {
    std::int32_t* len;
    std::int32_t** list;
    std::int32_t count;
    std::int64_t entries;
};
int ord_build_normal_elements(zlmenv* env, const ord_source* src, ord_elements* out);
void ord_free_elements(zlmenv* env, std::int32_t m, ord_elements* e);
// The fill score of a degree-d vertex at the start: d(d-1)/2, capped.
std::int32_t ord_fill_score(std::int32_t d);
// The fill score after an elimination step: the pairs among the d
// neighbours less those among the other s - w members of the new element,
// in 32-bit two's-complement arithmetic (no signed overflow on the way).
std::int32_t ord_fill_score_step(std::int32_t d, std::int32_t s, std::int32_t w);
// Size of the supervariable hash table for r = min(4 x members, n).
std::int32_t ord_hash_size(std::int32_t r);

// ---------------------------------------------------------------- bisection

// Splits a segment into parts 0 and 1 and a separator 2 (labels in segment
// order) so that no edge joins the parts. scratch holds n zeros on entry and
// on exit; the random state advances.
int ord_nd_bisect(zlmenv* env, std::int32_t seg_size, std::int32_t n, const std::int32_t* degree,
                  std::int32_t* const* adjacency, const std::int32_t* weight,
                  const std::int32_t* segment, std::int32_t* labels, std::int32_t* scratch,
                  std::uint64_t* rand_state);

// Replaces the stack entry at slot by the connected components of its
// segment of perm (discovery order); returns the component count.
std::int32_t ord_split_components(zlmenv* env, std::int32_t* start, std::int32_t* size,
                                  std::int32_t slot, const std::int32_t* degree,
                                  std::int32_t* const* adjacency, std::int32_t* perm,
                                  std::int32_t* marks, std::int32_t* scratch);

// The segment size below which nested dissection stops splitting.
inline std::int32_t ord_nd_threshold(std::int32_t n) { return n / 32 > 100 ? n / 32 : 100; }

// ---------------------------------------------------------------- driver

// Best-so-far of one ordering run, shared by its trials.
struct ord_best {
    std::int64_t flops;
    std::uint32_t seed;
    std::int32_t method;
    std::int64_t factor_nnz = 0;  // of the best order: nonzeros of L with the diagonal
};
// True when a trial (flops, seed) beats the best: fewer flops, then the
// smaller seed; a tie on both keeps the earlier trial.
inline bool ord_trial_beats(const ord_best& best, std::int64_t flops, std::uint32_t seed) {
    return flops < best.flops || (flops == best.flops && seed < best.seed);
}

// The seed of worker k in parallel pass r of T trial workers: the first
// pass holds seed 0, the one the sequential passes start with, so more
// trial threads never miss the order a single one finds first.
inline std::uint32_t ord_parallel_seed(int T, int k, int r) { return static_cast<std::uint32_t>(k + r * T); }

struct thr_mutex_cond;
int ord_choose_ordering(zlmenv* env, std::int32_t* perm, int method, char kind,
                        const ord_source* src);
// One trial: builds the graph unless given one (consumed and freed either
// way), orders it and records the result in best (and perm_out) when it
// beats it, under mutex when given. nnz_out (optional) receives the
// nonzeros of the lower triangle with the diagonal; the nonzero line is
// printed on print_env when print is set.
int ord_run_trial(zlmenv* env, zlmenv* print_env, const ord_source* src, int method, char kind, int print,
                  std::uint32_t seed, clk_timer* timer, std::int32_t* perm_out, std::int64_t* nnz_out,
                  ord_best* best, ord_graph* graph, thr_mutex_cond* mutex);

}  // namespace zelmo
