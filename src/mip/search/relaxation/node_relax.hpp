// The node relaxation of the search: the one wrapper every relaxation solve
// of a MIP goes through, the bound writers that move a thread's node LP from
// node to node while keeping its basis warm, and the fractionality tests.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "mip/search/progress.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct search_controls;
struct bound_change_list;
struct ind_table;
struct sos_data;
struct callback_context;
struct cut_pool;
struct node_row_list;
struct cut_pool_set;
struct detclock;
struct implication_table;
struct node_aux_list;

// ---------------------------------------------------------------- bounds

// A column counts as fixed below this range.
inline constexpr double kNodeFixedGap = 1e-10;

// One bound of column j (user units; scaled when the LP is), keeping the
// basis status, the fixed/free bookkeeping and the change notification.
void node_lp_set_lb(zlmenv* env, zlmlp* lp, std::int32_t j, double value);
void node_lp_set_ub(zlmenv* env, zlmlp* lp, std::int32_t j, double value);
// Sets bounds by kind 'L', 'U', 'B'; an infinite bound on the wrong side is
// refused with a warning. Columns outside the LP are skipped.
int node_lp_chg_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                       const double* values);
// Tightens only: 'L' raises, 'U' lowers, 'B' fixes; nothing ever loosens.
int node_lp_tighten_core(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                         const double* values);
// The tightening, with the implications of the LP's indicator table (for a
// node relaxation, the table of the problem it relaxes) applied.
int node_lp_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                           const double* values);
// Loads whole bound arrays (columns, then one slack entry per row; rows m);
// rows whose new slack upper bound is exactly 0 become equalities.
// *moved (may be NULL) gets 2 when a bound moved inward or a sense
// changed, 1 when bounds changed by less than a tightening (the LP's point
// is gone, its relaxation as good as the same), and 0 when nothing changed.
int node_set_lp_bounds(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower, const double* upper,
                       int* moved);
// Whether loading the bound arrays (as node_set_lp_bounds would) leaves
// the LP's optimum as it stands: the LP holds an optimal simplex solution
// over bounds no tighter than the arrays' and its point x (n columns, in
// the caller's units) lies within them, and no row would become an
// equality. Charges the scan.
bool node_lp_optimum_within(zlmenv* env, const zlmlp* lp, std::int32_t m, const double* lower, const double* upper,
                            const double* x);
// Writes only the bounds that differ; the caller notifies. Returns the work
// in ticks (7 per column scanned), or a negative status.
std::int64_t node_lp_set_bounds_changed(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower,
                                        const double* upper);

// Tightens by a list (NULL: nothing), then by the changes the indicator
// table (may be NULL) implies; those go to implied (may be NULL), which is
// emptied first.
int node_lp_apply_changes(zlmenv* env, zlmlp* lp, const bound_change_list* list, const ind_table* table,
                          bound_change_list* implied);
// Puts the reference bound back on the side(s) kind names ('L', 'U', 'B'),
// straight into the bound arrays, keeping the simplex work record's fixed
// and free bookkeeping and the nonbasic statuses; no notification.
void node_lp_reset_bound(zlmlp* lp, std::int32_t j, char kind, const double* ref_lower, const double* ref_upper);

// The tightening of the solve state's global bounds (never loosening).
void bc_global_tighten(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t n,
                       const std::int32_t* cols, const char* kinds, const double* values);

// bc_global_tighten over a list (NULL: nothing); with the indicator table
// of lp (may be NULL) the implied changes are applied to the global bounds
// too, and collected in implied when given.
int bc_global_apply_changes(zlmenv* env, mip_solve_state* state, const zlmlp* lp, const bound_change_list* list,
                            const ind_table* table, bound_change_list* implied);
// Global bounds of row i's slack entry: reset to [0, 1e75], or shifted by x
// (lower bound kept at 0 or above); the implication table and the cutoff
// fixing table forget or move what they knew of the row.
void bc_row_slack_reset(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t row);
void bc_row_slack_shift(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t row, double x);
// Resizes both arrays to n 8-byte entries (made when absent; n 0 makes a
// 1-byte block) and records n in *capacity; 1001 when either fails (an
// array already moved is kept).
int bc_grow_pair_arrays(zlmenv* env, void** a, void** b, std::int32_t* capacity, std::int32_t n);

// The bound a branch in direction 'D' (down) or other (up) puts on a column
// of the type at value v.
double branch_bound_for_direction(char direction, char type, char* kind, double v);

// ---------------------------------------------------------------- fractionality

// Fraction of v above its integer part when v counts as fractional for a
// column of the type ('B' or 'I'; any other type is never fractional), else 0.
double node_fraction(char type, double v, double tol);
// Whether the candidates of the LP's solution are basis positions (its
// head names a column for every row) rather than columns.
bool node_candidates_by_position(const zlmlp* lp);
// Fractional integer columns of the LP's solution: the count, the sum of
// min(f, 1 - f), and (arrays optional) basis position or column with its
// fraction. inside: values outside their bounds are not counted.
int node_fractional_summary(zlmenv* env, const zlmlp* lp, const char* ctype, int inside, std::int32_t* count,
                            double* sum, double tol, std::int32_t* positions, double* fractions);

// ---------------------------------------------------------------- loading

// Turns the thread's node LP into the relaxation of node, changing as
// little as possible: the previous node's bound changes go back to the
// reference bounds (column arrays of lp's length), the node's changes are
// applied after filtering against them, the shared prefix of local cuts
// stays, other cut and implication rows are exchanged, the basis follows
// the new row numbering, and the node's extension lists are taken over.
// Without a node the LP goes back to the reference bounds with no local
// rows. 0, 1001, or the status of a row edit or the cut list.
int node_load_lp(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                 ind_table* indicators, const double* lower, const double* upper, mip_node* node);
// Deletes the rows marked 1 (marks becomes the old-to-new map) and moves
// the rows recorded for the local cuts and implication rows with them.
int node_lp_delete_rows(zlmenv* env, zlmlp* lp, search_controls* controls, std::int32_t* marks, detclock* counter);
// The controls' per-column marks for the indicator implications, zeroed,
// of at least ncols + 1 entries (NULL: no memory).
std::int32_t* node_indicator_marks(zlmenv* env, search_controls* controls, std::int32_t ncols);
// Frees the node-LP content of the controls.
void node_lp_content_free(zlmenv* env, search_controls* controls);
// The rows below which a node LP holds the problem's own rows.
std::int32_t node_base_rows(const mip_solve_state* state, const zlmlp* mip);

// ---------------------------------------------------------------- implication rows

// Implications of the solve state's table the separator found worth a
// row: the implication's position in the table and the bound in force on
// its target when it was found. The first four fields match node_aux_list,
// whose entries can be handed in through node_implrows_view.
struct impl_candidate_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int64_t* key;
    double* value;
};

int node_implrows_create(zlmenv* env, impl_candidate_list** out);
void node_implrows_free(zlmenv* env, impl_candidate_list** list);
void node_implrows_clear(impl_candidate_list* list);
std::int32_t node_implrows_count(const impl_candidate_list* list);
// 0 or 9012 (list unchanged).
int node_implrows_append(zlmenv* env, impl_candidate_list* list, std::int64_t key, double value);
// A candidate list reading the entries of a node's implication rows.
impl_candidate_list node_implrows_view(const node_aux_list* rows);
// The row of one implication whose target has bound in force: two terms
// and sense 'L', a row slack target replaced by the terms of its row of
// mip; *nnz entries into ind and val (room for the column count + 1).
// 0, 1200 for a key outside the table, or the row query's status.
int node_implrow_build(zlmenv* env, zlmlp* mip, const implication_table* table, std::int64_t key, double bound,
                       std::int32_t* nnz, std::int32_t* ind, double* val, double* rhs);
// Adds the rows of candidates indices[0..k-1] to the node LP and records
// them in the controls' implication-row list.
// The implications worth adding as rows at the node lp holds (its bounds
// are the node's local bounds, its solution the point): for each bound of
// each non-binary column with room left, the implication whose row is
// tightest at the point, counted when it cuts the point off by more than
// 0.01 and tightens the local bound by m with 0 < m < 1e6 and m below 0.75
// of what it tightens the global bounds (with the implication rows
// present applied) by. 0 in *count without an implication table or a
// solution; 1001 when scratch memory runs out.
int node_localimpl_count(zlmenv* env, zlmlp* mip, const mip_solve_state* state, const search_controls* controls,
                         zlmlp* lp, std::int32_t* count);
int node_implrows_add(zlmenv* env, zlmlp* mip, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                      const impl_candidate_list* candidates, std::int32_t k, const std::int32_t* indices);
// Adds one row per candidate to target, without any bookkeeping.
int lp_add_implrows(zlmenv* env, zlmlp* mip, mip_solve_state* state, zlmlp* target, search_controls* controls,
                    const impl_candidate_list* candidates);
// Compares the rows present with the wanted list (NULL: none wanted): the
// wanted entries to add (indices), the rows deleted from the list (marked
// 1 in row_marks, which must be zeroed and of the LP's row count) and,
// when given, the map from old to new list positions (-1 deleted).
int node_implrows_sync(zlmenv* env, mip_solve_state* state, search_controls* controls,
                       const impl_candidate_list* wanted, std::int32_t* add_count, std::int32_t* add_indices,
                       std::int32_t* deleted, std::int32_t* row_marks, std::int32_t* map, int replace);

// ---------------------------------------------------------------- classification

// Node classes of classification, cut loop and processing.
enum node_class : int {
    kClassNone = -1,
    kClassInteger = 0,
    kClassInfeasible = 1,
    kClassCutoff = 2,
    kClassBranchNoSolution = 3,
    kClassBranch = 4,
    kClassRejected = 5,
};

// Decides what a solved node is (node_class into *outcome); 0 or the error
// of the fixed re-solve.
int node_classify_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double cutoff, const sos_data* sos,
                             ind_table* indicators, int* outcome);
// Fills the controls' infeasibility figures from the LP's solution:
// fractional integer columns (recorded), violated sets and indicator
// implications; then checks the linearised products.
int node_integer_infeas(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype, const sos_data* sos,
                        ind_table* indicators, int inside);
// The count of violations at tolerance tol: fractional columns, violated
// sets, and (none else) violated indicator implications; the controls'
// previous count when the solution is not primal feasible.
int node_count_fractional(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype,
                          const sos_data* sos, ind_table* indicators, double tol, int inside, std::int32_t* count);

// ---------------------------------------------------------------- pool rows and fixed columns

// Takes the live cuts of source into the shared pool of pools and adds the
// ones the controls do not reference yet to the node LP as local cuts.
int node_add_pool_rows(zlmenv* env, search_controls* controls, zlmlp* lp, cut_pool* source, cut_pool_set* pools,
                       int thread);
// Adds the live cuts of pool to the node LP as rows valid in the current
// node's subtree only: a dive keeps them, the next node load deletes them.
// *added gets the rows added. 0 or an error code.
int node_add_local_pool_rows(zlmenv* env, search_controls* controls, zlmlp* lp, const cut_pool* pool,
                             std::int32_t* added);
// The same for the controls' local cut pool, which it then empties.
int node_add_local_rows(zlmenv* env, search_controls* controls, zlmlp* lp, std::int32_t* added);
// The same for the rows a stored node carries, when it is loaded.
int node_add_local_row_list(zlmenv* env, search_controls* controls, zlmlp* lp, const node_row_list* rows);
// The local rows a stored child takes along: every local row of the node
// LP (they hold in the whole subtree of the node being branched) and the
// live cuts of the child's own pool (NULL: none). *out NULL when there are
// none. 0 or 1001.
int node_child_local_rows(zlmenv* env, const search_controls* controls, const cut_pool* own, node_row_list** out);
// Pivots fixed integer columns (and fixed-at-zero continuous set members)
// out of the basis and solves again with the method of the last solve.
int node_lp_pivot_fixed_resolve(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                                const char* ctype, const sos_data* sos, double* objective);

// ---------------------------------------------------------------- solve

// Solves the node relaxation: the incumbent cutoff as objective limit, the
// MIP iteration budget, bounded re-solves, the fault filter; every touched
// parameter is put back. 0, 204 (MIP iteration limit), 108, 132, 114, or an
// error. Method: 0 automatic, 1 primal, 2 dual, 3 network, 4 barrier,
// 5 sifting, 6 concurrent. iterations and ticks are accumulated; objective
// is in minimisation form. Every output may be NULL.
int node_solve_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                          const char* ctype, int method, node_lp_fault* fault, std::int64_t* iterations,
                          std::int64_t* ticks, double* objective, double* x);

// The controls' node-relaxation method when it is a simplex (1 primal,
// 2 dual), else 0 (the automatic choice): for the re-solves that must leave
// a basis behind.
int node_relaxation_simplex_method(const search_controls* controls);

// The same solve with the method and pricing chosen by what earlier choices
// cost in this search (the controls' method when it is fixed); records the
// cost of the choice made. Pricing parameters stay at the chosen values.
int node_solve_relaxation_tuned(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                                const char* ctype, node_lp_fault* fault, std::int64_t* iterations,
                                std::int64_t* ticks, double* objective, double* x);
// The cheapest choice of first..last by recorded ticks per solve, prior
// solves counted as free (-1 when none scores below 1e75); its mean
// iterations and score go to the optional outputs.
int node_lp_choice_best(zlmenv* env, mip_solve_state* state, const search_controls* controls, int first, int last,
                        double* mean_iterations, double prior, double* best_score);

// Outcomes beside 0 and the errors.
inline constexpr int kNodeItLimit = 204;

}  // namespace zelmo
