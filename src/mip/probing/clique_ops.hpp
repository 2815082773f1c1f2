// Operations that enlarge and rearrange the clique table: the greedy
// extension of a literal set through the occurrence lists, growth of the
// table's cliques with removal of the ones they contain, merging along
// implication closures, equivalent literals, and the two separators that
// read cliques and implications (clique cuts, implied-bound cuts).
//
// Conflicts are never stored pairwise: every routine walks occurrence
// lists with reusable marks, so a clique of k literals never costs k^2.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct clk_timer;
struct clique_table;
struct mip_solve_state;
struct var_link_forest;
struct cut_pool_set;
struct presolve_threads;
struct impl_candidate_list;

// ---------------------------------------------------------------- extension

// Per-literal statistics, computed lazily and kept up to date by the
// extension and by growth's removals. Index [0] the complement of a column,
// [1] its positive literal; -1 until computed.
struct clq_literal_stats {
    std::int64_t* degree[2] = {nullptr, nullptr};  // sum of (size - 1) over the cliques holding it
    std::int32_t* largest[2] = {nullptr, nullptr}; // largest (size - 1) over the cliques holding it
};

// Extension modes (low bits order the candidates, 0x700 the starting set,
// 0x800 takes the candidate cliques by how many outside literals they hold).
inline constexpr std::int32_t kExtendStartMask = 0x700;
inline constexpr std::int32_t kExtendSparseCliques = 0x800;

// Extends the pairwise conflicting literal set buffer[0 .. *size) in place
// by literals that conflict with every member (buffer has room for 2 x
// columns). With values, only literals whose value exceeds threshold are
// candidates and they are shuffled with *rng; with weights they are taken
// by increasing |weight|; otherwise by mode. Fixed columns are never
// appended; at most max_additions literals are. marks (2 x columns, all
// -1) are -1 again on return. key_scratch (2 x columns doubles) is needed
// by every ordering; NULL skips them all. stats may be NULL. *work grows by
// the sizes of the cliques scanned.
void clq_extend_literals(zlmenv* env, const clique_table* table, const double* lower, const double* upper,
                         std::int32_t* buffer, std::int32_t* size, double threshold, std::int64_t max_additions,
                         const double* values, std::uint64_t* rng, const double* weights, std::int32_t mode,
                         double* key_scratch, std::int32_t* marks, clq_literal_stats* stats, double* work,
                         detclock* ticks);
// sign x statistic (kind 0 degree, 1 largest size - 1) of each literal into
// keys; 1, or 0 after an allocation failure (the statistics are freed).
int clq_literal_stat_keys(zlmenv* env, clq_literal_stats* stats, const clique_table* table,
                          const std::int32_t* literals, std::int32_t count, int kind, double* keys, double sign,
                          detclock* ticks);
void clq_literal_stats_free(zlmenv* env, clq_literal_stats* stats);
// Sum of the literals' values at x minus 1.
double clq_violation(std::int32_t n, const std::int32_t* literals, const double* x, detclock* ticks);

// ---------------------------------------------------------------- growth

// Grows clique `clique` of table to a maximal one (sizes 2 to 99 only),
// removes the cliques it now contains and fixes what an equality clique
// inside it implies. counters (table count, zero) and touched are scratch.
int clique_grow_one(zlmenv* env, clique_table* table, double* lower, double* upper, std::int32_t mode,
                    std::int32_t clique, std::int32_t* buffer, double* key_scratch, std::int32_t* marks,
                    clq_literal_stats* stats, std::int32_t* counters, std::int32_t* touched, std::int64_t* grown,
                    std::int64_t* dominated, double* work, detclock* ticks);
// Fixes every literal of `clique` outside `equality` to false.
void clq_fix_outside_equality(const clique_table* table, double* lower, double* upper, std::int32_t equality,
                              std::int32_t clique, std::int32_t* marks, detclock* ticks);
// The presolve pass: up to three workers on private copies (team may be
// NULL), the most compact result adopted. ratio: the share of examined rows
// that gave cliques. *grown 1 when some clique grew (bounds then changed).
int clique_grow_presolve(zlmenv* env, clique_table* table, double* lower, double* upper, int* grown,
                         presolve_threads* team, double ratio, double budget);
// The same with the worker count given (0 or 1: the sequential run),
// for callers that choose it themselves.
int clique_grow_presolve_workers(zlmenv* env, clique_table* table, double* lower, double* upper, int* grown,
                                 presolve_threads* team, int workers, double budget);
// The root pass on the state's table and global bounds; timer is the
// probing timer (may be NULL).
int clique_grow(zlmenv* env, zlmlp* problem, mip_solve_state* state, clk_timer* timer, double budget);
// Removes cliques contained in others from the state's table; a clique
// holding an equality clique fixes its literals outside it.
int clq_remove_dominated(zlmenv* env, mip_solve_state* state, clk_timer* timer, double budget);
// Same on an explicit table and bounds.
int clq_remove_dominated_on(zlmenv* env, clique_table* table, double* lower, double* upper, double budget,
                            double* work);

// ---------------------------------------------------------------- merging and equivalences

// Follows the implications from every literal of the state's table; a
// literal whose closure meets both literals of a column or empties an
// equality clique is fixed to false, a clique made all-false is extended by
// the literal.
int clique_merge(zlmenv* env, zlmlp* problem, mip_solve_state* state, clique_table* table, clk_timer* timer);
// Equivalent literals (strongly connected components of the implication
// graph the cliques describe) become links in link_forest. Always 0.
int clq_find_equivalences(zlmenv* env, const clique_table* table, var_link_forest* link_forest,
                          const char* column_types, double* lower, double* upper);

// ---------------------------------------------------------------- separators

// Clique cuts (kind 3) at the LP point x of the node into the thread's
// new-cut pool. 0, 1001 or the pool's code.
int sep_clique(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, const double* x,
               int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros);

// Implied-bound cuts from the state's implication table: bit 0x100 global
// cuts (kind 8) into the pool, from the global bounds; bit 0x40000 local
// ones where the node's bounds (local_lb/local_ub, NULL: read from node_lp)
// are tighter, appended to local_list (entry position, bound in force) for
// the node code to write as rows valid in the node's subtree. Row slacks
// the table bounds from below strengthen their rows (global only).
inline constexpr int kImplBdGlobal = 0x100;
inline constexpr int kImplBdLocal = 0x40000;
int sep_implbd(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, const double* x,
               const double* local_lb, const double* local_ub, impl_candidate_list* local_list, int max_cuts,
               std::int64_t max_nnz, int flags, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros);
// The two-term cut of one entry: x_b = v implies x_t kind beta, G the bound
// of t in use. Writes indices (b, t), values and rhs (sense 'L').
void implbd_cut_pair(std::int32_t b, std::int32_t v, std::int32_t t, char kind, std::int32_t* ind, double* val,
                     double g, double beta, double* rhs);

}  // namespace zelmo
