// The passes that fill the implication table and use it: implications
// from rows whose binaries lead, rows strengthened by the slack a literal
// implies, probing at fractional nodes, probing whole symmetry orbits,
// cover probing of single rows and probing a disjunction of bound literals.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;
struct mip_solve_state;
struct node_workspace;
struct clique_table;
struct implication_table;
struct ind_table;

// ---------------------------------------------------------------- implications from rows

// For every row whose structural entries start with binaries followed by
// other columns: tightens the other columns' global bounds from the row's
// minimum activity and records "binary at the value that uses up its
// coefficient implies a bound on the other column" (source 0). Needs the
// state's row view and implication table (nothing happens without them).
// 0 or the first nonzero code of impl_add.
int impl_from_rows(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// Implied bounds of indicator constraints (in src/mip/presolve/): the
// direct ones of the entries of table (source 1) and, through one pass of
// activity propagation over the rows of each target, bounds on the other
// columns of those rows (source 0; read from lp's own indicator table).
// 0, 1001 or the first nonzero code of impl_add.
int mpre_indicator_implications(zlmenv* env, zlmlp* lp, mip_solve_state* state, const ind_table* table);

// ---------------------------------------------------------------- coefficient strengthening

// Rewrites the inequality rows of lp with the implications whose target is
// a row slack: a literal that implies slack >= beta moves beta times its
// truth value into the row; literals of one clique move together. The
// right-hand sides and the column matrix are built aside and replace the
// problem's together, so a failure (1001) leaves lp as it was. Nothing
// happens unless lp carries a presolve record (force_presolved skips that
// test, for callers that own the problem) and the state has a table.
// follower (may be NULL): a problem that holds lp's rows first, such as
// the node relaxation copied before the root passes; the rewritten rows
// and their right-hand sides are written into it too. Nothing changes when
// it does not match lp's columns and rows.
int impl_coef_strengthen(zlmenv* env, zlmlp* lp, mip_solve_state* state, int force_presolved,
                         zlmlp* follower = nullptr);

// ---------------------------------------------------------------- node probing

// The node-probing statistics' counters (shared_counters c0 .. c6).
inline constexpr int kNodeProbeCalls = 0;
inline constexpr int kNodeProbeProbes = 1;
inline constexpr int kNodeProbeBinaryChanges = 2;
inline constexpr int kNodeProbeOtherChanges = 4;
inline constexpr int kNodeProbeCutoffChanges = 5;
inline constexpr int kNodeProbeWork = 6;

// What node_probing decides from PRESLVND and the statistics: mode 0 (no
// probing), 2 or 3, and the budget in tick-counter units (0: none).
struct node_probe_decision {
    int mode;
    std::uint64_t budget;
};
// c: the seven counters (NULL: no statistics); p: hidden setting 2147;
// relax_work: the state's relaxation work in tick-counter units.
node_probe_decision node_probing_decide(int preslvnd, const std::uint64_t* c, double p, double relax_work);

// Probes the binaries of the node relaxation node_lp (fractional ones
// first; mode 3 then every other unfixed binary) within the node's bounds,
// and writes every conclusion into the workspace's change list and into
// node_lp. *out_count: the bound changes applied (also after a failure).
int node_probing_run(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* state, node_workspace* ws,
                     const double* x, int mode, std::uint64_t budget, std::int32_t* out_count);
int node_probing(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* state, node_workspace* ws,
                 const double* x, std::int32_t* out_count);

// ---------------------------------------------------------------- symmetry orbits

// For each non-continuous column j (mode 1: only those fractional in x):
// when fixing every unfixed member of j's orbit at j's lower bound
// contradicts, j's lower bound rises by one in the global bounds. 101 or
// 103 when that too contradicts (the bounds are set to end the search).
// Does nothing without a symmetry group holding an orbit.
int symmetry_probing(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int mode,
                     clk_timer* timer, std::int64_t* out_count);

// ---------------------------------------------------------------- cover probing

// Fixings, bounds and implications of single rows by a covering argument,
// written into the state's global bounds and implication table. 0, 1001,
// a status of impl_add, or 101/103 when the final propagation proves the
// bounds infeasible.
int cover_probing(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, int level, clk_timer* timer);

// One row (length entries) on explicit bounds; n columns, n + m indices.
struct cover_row {
    const char* col_types;
    const char* ext_types;
    double* lower;
    double* upper;
    std::int32_t length;
    char sense;
    const std::int32_t* cols;
    const double* vals;
};
struct cover_probe_work;
int cover_probe_row(zlmenv* env, const clique_table* cliques, implication_table* impl, const double* lattice,
                    std::int32_t indices, std::int32_t n, double rhs, const cover_row* row, cover_probe_work* work,
                    std::int32_t* fixings, std::int32_t* tightenings);
int cover_work_create(zlmenv* env, cover_probe_work** out);
int cover_work_reserve(zlmenv* env, cover_probe_work* w, std::int32_t indices);
void cover_work_free(zlmenv* env, cover_probe_work** w);

// ---------------------------------------------------------------- disjunctions

// At least one of the count bound literals (column, kind '0' '1' 'L' 'G',
// value) holds: every bound each literal implies on its own is valid in
// its weakest form, and goes into the state's global bounds. The six work
// arrays may be NULL (made for the call). 0 or 1001; counts written also
// on failure.
int probe_literal_disjunction(zlmenv* env, zlmlp* lp, mip_solve_state* state, std::int32_t count,
                              const std::int32_t* cols, const char* kinds, const double* values, int check_satisfied,
                              std::int32_t* lower_list, std::int32_t* upper_list, std::int32_t* lower_count,
                              std::int32_t* upper_count, double* lower_value, double* upper_value,
                              std::int32_t* fixings, std::int32_t* tightenings);
// The columns a disjunction is probed over: their count and types and the
// global bounds it tightens (the state's own, or a caller's view of them).
struct disjunction_space {
    std::int32_t ncols;
    const char* ctype;
    double* lb;
    double* ub;
};
// The same over a given space; the state (may be NULL) supplies the
// cliques, implications and lattice. Literals on columns outside the space
// make the call do nothing.
int probe_literal_disjunction_in(zlmenv* env, const mip_solve_state* state, const disjunction_space* space,
                                 std::int32_t count, const std::int32_t* cols, const char* kinds,
                                 const double* values, int check_satisfied, std::int32_t* lower_list,
                                 std::int32_t* upper_list, std::int32_t* lower_count, std::int32_t* upper_count,
                                 double* lower_value, double* upper_value, std::int32_t* fixings,
                                 std::int32_t* tightenings);

}  // namespace zelmo

namespace zelmo {

// The root set-up's calls: the table's entries from rows and indicators
// (then compacted), and cover probing at the probing level. Each builds
// the row view when the state has none and releases it again, so the rest
// of the set-up sees the state it had.
int impl_root_fill(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// The root's coefficient strengthening at probing level 2 and up: the rows
// of lp (a presolved copy when presolved is set) and of its node relaxation
// gain the slack implications' literals; clique rows are found again.
int impl_root_coef_strengthen(zlmenv* env, zlmlp* lp, mip_solve_state* state, int presolved);
int cover_probing_root(zlmenv* env, zlmlp* lp, mip_solve_state* state, int level, clk_timer* timer);

}  // namespace zelmo
