// The reductions of the search's nodes and of the root's column types:
// node presolve after branching with its shared budget, the held-back node
// bounds applied once the relaxation is known, column dominance fixed on
// down branches, orbitope fixing, integer bound rounding with the node
// bound cache, implied integer detection and the relaxation of integer
// columns an equality row already forces, and the complementarity
// reduction of quadratic nodes.
#pragma once

#include <cstdint>

#include "runtime/arena.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct node_workspace;
struct search_controls;
struct sym_group;
struct bound_change_list;
struct ind_table;
struct miqp_side_record;

// ---------------------------------------------------------------- shared helpers

// Column j's bound in a node LP in user units (the LP may be scaled).
double mpre_node_lp_bound(const zlmlp* lp, std::int32_t j, bool upper);
// Creates the controls' node change list when it has none. 0 or 1001.
int mpre_ensure_change_list(zlmenv* env, search_controls* controls);
// The indicator consequences (table ind) of the entries of list from
// position before on, applied to the node LP; the earlier entries'
// consequences are taken to be in place. 0 or the status of the LP change.
int mpre_apply_indicator_tail(zlmenv* env, zlmlp* node_lp, bound_change_list* list, std::int32_t before,
                              const ind_table* ind);

// Two double arrays of the scratch cache, given back when the holder goes.
struct scratch_pair {
    wbuf_cache* cache;
    std::int64_t n;
    double* a = nullptr;
    double* b = nullptr;
    scratch_pair(zlmenv* env, wbuf_cache* c, std::int64_t length) : cache(c), n(length) {
        a = wbuf_get_dbl(env, c, length);
        b = wbuf_get_dbl(env, c, length);
    }
    ~scratch_pair() {
        wbuf_put_dbl(cache, &a, n);
        wbuf_put_dbl(cache, &b, n);
    }
    scratch_pair(const scratch_pair&) = delete;
    scratch_pair& operator=(const scratch_pair&) = delete;
    bool ok() const { return a != nullptr && b != nullptr; }
};

// ---------------------------------------------------------------- node presolve

// The work allowance of node presolve: 5 percent of the relaxation ticks
// times factor times the success ratio of counters c0, c2, c4, saturated
// into 64 bits, plus a fixed 1e8.
std::uint64_t mpre_node_presolve_allowance(double relax_ticks, double factor, std::int64_t c0, std::int64_t c2,
                                           std::int64_t c4);
// The budget decision from the allowance and the counters c0 (runs) and c6
// (ticks spent): 1 when propagation may run, with *remaining its ticks.
int mpre_node_presolve_budget(std::uint64_t allowance, std::int64_t c0, std::int64_t c6, std::uint64_t* remaining);

// The root's part: the row view node presolve propagates over, built
// unless node presolve is off. 0 or 1001.
int mpre_node_presolve_setup(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// Empties both slots of the workspace's node bound cache (arrays kept).
void mpre_reset_node_bound_cache(node_workspace* ws);

// Orbitope groups as symmetry detection hands them over: group g has
// blocks[g] blocks of positions[g] columns, the column of position k in
// block l at cols[col_start[g] + l * positions[g] + k]; repeat[g] asks for
// step 2 to be repeated to a fixed point.
struct orbitope_groups {
    std::int32_t count;
    const std::int32_t* blocks;
    const std::int32_t* positions;
    const std::int64_t* col_start;
    const std::int32_t* cols;
    const std::int32_t* repeat;
};
// Lowers upper bounds inside classes of blocks that agree on their lower
// bounds to the class's least upper bound (integer positions only); marks
// the lowered bounds 1 in ub_marks and counts them in *changes.
int mpre_orbitope_fixing(zlmenv* env, const orbitope_groups* groups, const char* types, const double* lower,
                         double* upper, std::int32_t* ub_marks, std::int64_t* changes);

// ---------------------------------------------------------------- node reductions

// The deferred bounds of the workspace that cut off the relaxation point
// ws->relax_x, applied to the node LP and merged into the controls' node
// change list. 0, 1001 or 9012.
int mpre_apply_deferred_bounds(zlmenv* env, zlmlp* problem, zlmlp* node_lp, search_controls* controls,
                               std::int32_t* count);

// The complementarity reduction of a quadratic node over the side record's
// auxiliary problem (nothing without one): *infeasible 1 when the node has
// no solution, else the bounds the auxiliary problem pins become rows of
// the node LP that hold at this node only (state and mode are not read;
// nothing enters the shared cut pool). The auxiliary
// problem's bounds are restored on every path. 0, 1001 or the status of an
// operation on it.
int mpre_quad_node_complementarity(zlmenv* env, const miqp_side_record* side, zlmlp* node_lp, mip_solve_state* state,
                                   search_controls* controls, const char* types, int* infeasible, int mode);

// ---------------------------------------------------------------- column dominance

// Per column the columns it dominates.
struct dominance_table {
    std::int32_t count;
    std::int32_t* dom_count;
    std::int32_t** dom_list;
};

// Clears the state's dominance slot and, with more than one column and at
// least one pair found, installs a new table. 0 or 1001.
int mpre_dominance_detect(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// With a table and a down branch on column branch: the columns it dominates
// go to their lower bounds in target (from lp) in the node LP and in the
// controls' change list; *infeasible 1 when one cannot. 0, 1001 or 9012.
int mpre_dominance_fix_down(zlmenv* env, const dominance_table* table, zlmlp* lp, zlmlp* node_lp,
                            std::int32_t branch, char direction, search_controls* controls, int* infeasible);
void mpre_dominance_free(zlmenv* env, dominance_table** table);
// The root's call: detection when the problem has no indicators, hidden
// 2038 is 1, hidden 2112 is not 0 and dual reductions are on; else the
// slot is cleared.
int mpre_dominance_root(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// The state's table (NULL: none).
const dominance_table* mpre_dominance_of(const mip_solve_state* state);

// ---------------------------------------------------------------- integer bounds

// Rounds bounds of non-continuous columns inward with tolerance t (finite
// bounds only) and clips binaries to [0, 1]; either array may be NULL.
void mpre_round_bound_arrays(std::int32_t count, const char* types, double* lower, double* upper, detclock* ticks,
                             double t);
// Carries the columns whose ext_types letter differs from the problem's
// (new implied integers) into the problem: rounded bounds, 'B' for [0, 1]
// (implications on it dropped), else 'I'; then rebuilds the row view.
int round_int_bounds(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// ---------------------------------------------------------------- implied integers

int mpre_is_integral(double x);
// 1 when b / a and every non-continuous coefficient of the row over a are
// integral.
int mpre_row_ratios_integral(const char* types, const std::int64_t* row_begin, const std::int64_t* row_end,
                             const std::int32_t* row_col, const double* row_val, std::int32_t row, double a,
                             double b, detclock* ticks);
// The rules over the working problem: marks 'P' in ext_types.
int detect_implied_int(zlmenv* env, zlmlp* lp, char* ext_types, const double* lattice, const std::int64_t* row_begin,
                       const std::int64_t* row_end, const std::int32_t* row_col, const double* row_val);
// The rules with their finalisation: new 'B'/'I' letters in ext_types,
// global bounds rounded; *new_count their number. unreduced may be NULL.
int mpre_mark_implied_ints(zlmenv* env, zlmlp* unreduced, zlmlp* lp, mip_solve_state* state, char* ext_types,
                           std::int32_t* new_count);
// The root's call on the working problem lp presolved from unreduced
// (nothing when they are one problem or hidden 2100 is -1): detection,
// then rounding of the new integer columns with the type copies of the
// state kept in step.
int mpre_root_implied_ints(zlmenv* env, zlmlp* unreduced, zlmlp* lp, mip_solve_state* state);
// Integer columns an equality row forces once its other columns are
// integral become 'C' in enforce (one per row). 0 or 1001.
int mpre_relax_implied_ints(zlmenv* env, zlmlp* lp, mip_solve_state* state, char* enforce);

}  // namespace zelmo
