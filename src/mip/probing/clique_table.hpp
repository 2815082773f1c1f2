// The clique table: sets of binary literals of which at most one is 1 in
// any feasible solution, with per-literal occurrence lists, and the passes
// that draw fixings and column links from it.
//
// A literal is j + 1 for x_j and -(j + 1) for its complement 1 - x_j; 0
// never occurs. Sign 0 is the positive literal, sign 1 the complement.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;
struct mem_pool;
struct mip_solve_state;
struct var_link_forest;

// Where a clique came from.
inline constexpr std::int32_t kCliqueFromRow = 0;
inline constexpr std::int32_t kCliqueFromEquality = 1;
inline constexpr std::int32_t kCliqueFromKnapsack = 2;
inline constexpr std::int32_t kCliqueFromProbing = 3;
inline constexpr std::int32_t kCliqueGrown = 4;
inline constexpr int kCliqueSources = 5;

// Every array and literal block lives in the table's own pool, so the table
// goes in one step and an occurrence list grown by one entry rarely moves.
// A view (parent set) holds nothing and answers every read from its parent.
struct clique_table {
    clique_table* parent;
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t columns;
    std::int64_t literal_total;
    std::int32_t source_counts[kCliqueSources];
    std::int32_t* sizes;    // 0: an emptied slot, compacted by the next reduction
    std::int32_t* sources;
    std::int32_t** literals;
    // [0] the complemented literal of each column, [1] the positive one.
    std::int32_t* occ_count[2];
    std::int32_t** occ_list[2];  // occ_list[0] NULL: no lists kept
    mem_pool* arena;
};

inline std::int32_t clq_column(std::int32_t literal) { return literal > 0 ? literal - 1 : -literal - 1; }
// Side of a literal in the occurrence arrays: [0] complement, [1] positive.
inline int clq_side(std::int32_t literal) { return literal > 0 ? 1 : 0; }
// Index of a literal in per-literal arrays of 2 x columns entries: c for
// x_c, columns + c for its complement.
inline std::int32_t clq_slot(std::int32_t literal, std::int32_t columns) {
    return literal > 0 ? literal - 1 : columns - literal - 1;
}

// Replaces *table (freed first when set) by a new empty record; without
// record_only it gets its pool and room for 100 cliques. The record is in
// *table as soon as it exists, so a failure leaves it there for clq_free.
// ticks NULL: the environment's counter. 0, 1001 or 1234.
int clq_create_record(zlmenv* env, clique_table** table, std::int32_t columns, int record_only, detclock* ticks);
// A full empty table, with occurrence lists when with_lists.
int clq_create(zlmenv* env, clique_table** table, std::int32_t columns, int with_lists, detclock* ticks);
// Without deep a view of src; with deep a full copy of src's own cliques
// (a view therefore copies to an empty table).
int clq_copy(zlmenv* env, clique_table** dst, clique_table* src, int deep, detclock* ticks);
// Appends one clique as given (no sorting, no duplicate test).
int clq_add_clique(zlmenv* env, clique_table* table, std::int32_t n, const std::int32_t* literals,
                   std::int32_t source, std::int32_t* out_index, detclock* ticks);
// The only normaliser: drops the literals that can no longer be 1 (a
// positive literal unless upper > 0.9, a complement unless lower < 0.1;
// either array may be NULL), drops empty cliques, sorts each clique and
// rebuilds exact occurrence lists and the counters.
int clq_reduce_by_bounds(zlmenv* env, clique_table* table, const double* lower, const double* upper);
// Re-creates a table holding cliques empty (same columns and lists).
int clq_clear(zlmenv* env, clique_table** table);
// Appends the cliques of *src to dst while dst's literal total is below
// limit, then empties *src.
int clq_move_cliques(zlmenv* env, clique_table* dst, clique_table** src, std::int64_t limit);
// Drops every literal of a column with flag 1; cliques left with fewer than
// two literals are emptied. Not compacted.
int clq_remove_columns(zlmenv* env, clique_table* table, const std::int32_t* column_flags);
void clq_free(zlmenv* env, clique_table** table);
// Appends one literal to clique i of a table without parent (the clique
// becomes a grown one, and joins the literal's list when lists are kept).
// 0 or 1001.
int clq_append_literal(zlmenv* env, clique_table* table, std::int32_t i, std::int32_t literal, detclock* ticks);
// Releases clique i's literals (size 0); the next reduction compacts it away.
// Occurrence lists keep pointing at it.
void clq_empty_clique(clique_table* table, std::int32_t i);
// The largest literal total probing and root reductions may let the
// state's table reach.
std::int64_t clq_literal_budget(zlmenv* env, const mip_solve_state* state);

// Read accessors (a view reads its parent).
std::int32_t clq_get_count(const clique_table* table);
std::int64_t clq_get_literal_total(const clique_table* table);
std::int32_t clq_get_columns(const clique_table* table);
std::int32_t clq_get_source_count(const clique_table* table, std::int32_t code);
std::int32_t clq_get_size(const clique_table* table, std::int32_t i);
std::int32_t clq_get_source(const clique_table* table, std::int32_t i);
std::int32_t* clq_get_literals(const clique_table* table, std::int32_t i);
std::int32_t clq_get_occurrence_count(const clique_table* table, std::int32_t column, std::int32_t sign);
std::int32_t* clq_get_occurrence_list(const clique_table* table, std::int32_t column, std::int32_t sign);

// ---------------------------------------------------------------- fixings and links

// Fixes what cliques contradictory in themselves force (a literal twice:
// it is 0; both literals of a column: every other member is 0) on the
// state's global bounds, and empties such cliques of table (not of its
// parent when table is a view). When anything happened the state's own
// table is reduced by the new bounds. Crossed bounds are left for the
// caller to test. 0 or 1001.
int clq_fix_from_cliques(zlmenv* env, mip_solve_state* state, clique_table* table);
// Same on explicit bounds, for callers without a solve state: reduces
// reduce_table (may be NULL) when something happened; *changed (may be
// NULL) tells whether it did.
int clq_fix_from_cliques_on(zlmenv* env, clique_table* table, double* lower, double* upper,
                            clique_table* reduce_table, int* changed);
// Scans the neighbourhood of the literal (column, sign): marks[c] gets the
// sign with which c conflicts with it, list the columns marked. A column
// met with both signs fixes the literal to false and sets *conflict.
void clq_literal_neighbourhood(const clique_table* table, double* lower, double* upper, std::int32_t column,
                               std::int32_t sign, std::int32_t* marks, std::int32_t* list, std::int32_t* length,
                               int* conflict, std::int64_t* work, detclock* ticks);
// Literals conflicting with both literals of a column are fixed to false;
// columns whose literals conflict crosswise are linked in link_forest (may
// be NULL) as x_g = 1 - x_i or x_g = x_i. Stops once the work (sizes of the
// cliques scanned) exceeds budget. *fixed (may be NULL) is 1 when a bound
// moved. 0 or 1001.
int clq_link_by_neighbourhoods(zlmenv* env, clique_table* table, var_link_forest* link_forest,
                               const char* column_types, double* lower, double* upper, std::int64_t budget,
                               int* fixed);

}  // namespace zelmo
