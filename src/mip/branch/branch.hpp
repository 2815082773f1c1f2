// The branching subsystem's face: the child records a branching writes
// before any node exists, the pseudo-cost table that several rules share
// (one master per solve, one copy per search worker), the scores and
// directions of candidates, the variable-selection driver and the turning
// of child records into nodes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct bound_change_list;
struct cut_pool;
struct search_controls;
struct thr_rwlock;
struct ind_table;
struct mip_ext;
struct mip_solve_state;
struct sos_data;
struct clique_table;
struct mip_node;

// ---------------------------------------------------------------- child records

// One child to create when a node is divided. Kinds: 'N' none yet, 'U'/'D'
// up/down branch on column ('u'/'d' the same made from a callback pair),
// 'L'/'R' the parts of a set or partition row, 'C' local cuts only, 'X' a
// branch-callback child, 'A' assignment exclusion; others belong to the
// set, indicator and spatial branchings.
struct branch_child {
    char kind;               // 'N'
    std::int32_t column;     // -1: not a column branch
    std::int32_t set_index;  // 0; column children carry -1
    std::int64_t seqnum;     // -1: no sequence number
    double value;            // branching point (column value or set share)
    double aux_value;        // -1.0; when >= 0 the change pseudo-costs learn from
    double ind_measure;      // -2.0; when >= 0 added to the learnt change
    double estimate;         // 0: node objective plus expected rise
    double user_estimate;    // 0: estimate given by a branch callback
    double est_increment;    // 0: degradation to an integer solution
    void* user_handle;       // node user handle from a branch callback
    bound_change_list* bounds;        // NULL: the child's own bound changes
    bound_change_list* extra_bounds;  // NULL: changes mapped to the presolved model
    cut_pool* cuts;                   // NULL: cuts local to the child's subtree
};

// Grows the array to n records (one when n is 0), initialising the new
// ones; 1001 for a negative n or a failed allocation, array and capacity
// then unchanged. One tick per initialised record.
int branch_child_grow(zlmenv* env, branch_child** children, std::int32_t* capacity, std::int32_t n);
// Refills a record; its bound list and cut pool are emptied, not freed.
void branch_child_set(zlmenv* env, branch_child* child, char kind, std::int32_t column, std::int32_t set_index,
                      std::int64_t seqnum, double value, double estimate, double est_increment);
// Initial values; value and user_handle stay, list and pool pointers are
// dropped without freeing.
void branch_child_reset(branch_child* child);
void branch_child_get(const branch_child* child, int* kind, std::int32_t* column, std::int32_t* set_index,
                      double* value, std::int64_t* seqnum, double* estimate, double* est_increment,
                      double* user_estimate);
void branch_child_set_increment(branch_child* child, double v);
void branch_child_set_user_estimate(branch_child* child, double v);
void branch_child_set_handle(branch_child* child, void* handle);
void branch_child_set_seqnum(branch_child* child, std::int64_t seqnum);
std::int64_t branch_child_seqnum(const branch_child* child);
void branch_child_set_aux(branch_child* child, double v);
void* branch_child_handle(const branch_child* child);
// Record k of an array, for callers that see branch_child opaque.
branch_child* branch_child_at(branch_child* children, std::int32_t k);
double branch_child_aux(const branch_child* child);
// Frees the lists and pools of the first count records, then the array.
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count);

// The branching fields of new search controls: candidate arrays for the
// columns and indicator constraints, the priority order by column when the
// run uses it; 0 or 1001. The free is NULL-safe field by field.
int branch_controls_init(zlmenv* env, const zlmlp* lp, search_controls* controls, std::int32_t nind);
// Room for at least `room` candidates in every candidate array (their
// contents are lost when they grow; the scores start at 0).
int branch_controls_reserve(zlmenv* env, search_controls* controls, std::int64_t room);
void branch_controls_free(zlmenv* env, search_controls* controls);

// ---------------------------------------------------------------- pseudo-costs

// Mean objective rise per unit of down and up change, per column and over
// all columns, with the counts behind the means; the baseline is the live
// set at a worker copy's last synchronisation.
struct pseudocost_table {
    thr_rwlock* lock;
    std::int32_t ncols;
    double* down_mean;
    double* up_mean;
    std::int64_t* down_count;
    std::int64_t* up_count;
    double global_down_mean;
    double global_up_mean;
    std::int64_t global_down_count;
    std::int64_t global_up_count;
    double* base_down_mean;
    double* base_up_mean;
    std::int64_t* base_down_count;
    std::int64_t* base_up_count;
    double base_global_down_mean;
    double base_global_up_mean;
    std::int64_t base_global_down_count;
    std::int64_t base_global_up_count;
};

// The floor of every mean written, and the mean of a fresh table.
inline constexpr double kPcMinMean = 1e-4;

// A table for the problem's columns; 1001 (or the lock's status) with
// *out NULL and nothing allocated.
int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp);
void pc_table_free(zlmenv* env, pseudocost_table** table);
// A copy whose live set and baseline are src's live set; NULL src gives
// NULL and 0.
int pc_table_clone(zlmenv* env, pseudocost_table** out, const zlmlp* lp, pseudocost_table* src);
std::int32_t pc_table_columns(const pseudocost_table* table);
// Learns one child outcome: obj_change is the child's rise over its parent,
// frac_change the column's signed movement. record writes the column's
// trial record in the controls (with mark); infeasible alone teaches
// nothing; synthetic observations count without moving the global mean.
void pc_update(zlmenv* env, pseudocost_table* table, search_controls* controls, std::int32_t column,
               std::int64_t mark, int record, double obj_change, double frac_change, int infeasible, int synthetic);
// Estimated rise for a signed change of the column (read lock taken).
double pc_estimate(zlmenv* env, pseudocost_table* table, std::int32_t column, double change);
// The same under a read lock the caller holds; current trial costs of the
// controls (when given) replace the means.
double pc_estimate_unlocked(const pseudocost_table* table, const search_controls* controls, std::int32_t column,
                            double change);
void pc_read_lock(zlmenv* env, pseudocost_table* table);
void pc_unlock(pseudocost_table* table);
// 1 when both directions of the column have enough observations for the
// controls' reliability setting; the caller holds the read lock.
int pc_is_reliable(const pseudocost_table* table, const search_controls* controls, std::int64_t iterations,
                   std::int64_t dynamic_threshold, std::int32_t column);

// Synchronisation of a worker copy with the master, called in this order
// while no other thread uses either table: the worker's observations since
// its baseline, their merge into the master, the worker refreshed.
void pc_table_to_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
void pc_table_merge_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
void pc_table_refresh(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
std::int64_t pc_down_count_of(const pseudocost_table* table, std::int32_t column);
std::int64_t pc_up_count_of(const pseudocost_table* table, std::int32_t column);
// The global means; 1e-4 for a NULL table.
double pc_global_down_mean(const pseudocost_table* table);
double pc_global_up_mean(const pseudocost_table* table);

// The signed change of a column at value x that its 'D' or 'U' child makes
// (negative down): the distance from x to the bound the child sets, to 0
// or 1 for a binary, else to the integer below or above x, widened by the
// child's indicator measure (when at least 0); or a given amount (when at
// least 0) in its place. A child that leaves the column where it was (a
// distance within tol, at least 1e-10) changes nothing and gives 0: its
// rise is no cost per unit of change.
double pc_child_move(char kind, double x, bool binary, double widen, double given, double tol);

// ---------------------------------------------------------------- estimates

// Least objective rises of forcing the basic variables at the positions
// (fractional parts frac) down and up: zero without a usable basis, at
// fractions within tol of an integer, and from a termination request on.
void sb_tableau_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions, const double* frac,
                     double* down, double* up, double tol);
// Mean violation (over the divisor) of z's implications active at x[z];
// -1 when none is active, 0 without implications.
double branch_implied_violation(const ind_table* table, const double* x, std::int32_t z, detclock* ticks,
                                double tol);
// Down and up rises of indicator columns: the one-step penalties raised by
// the repair of the implications they violate. posmap is a zeroed
// per-column work array, zeroed again on return.
void branch_implication_estimates(zlmenv* env, zlmlp* lp, const ind_table* table, std::int32_t count,
                                  const std::int32_t* cols, const double* x, double* down, double* up,
                                  std::int32_t* posmap, double tol);
// Adds to the down and up scores of binary column j the prices of moving
// it (row decrease and increase prices) and of repairing the implications
// x violates.
void branch_binary_dual_score(const mip_solve_state* state, const zlmlp* lp, const ind_table* table,
                              std::int32_t column, const double* x, const double* decrease, const double* increase,
                              double* down, double* up, detclock* ticks);
// The controls' row prices from the node duals, once per selection.
int branch_row_prices(zlmenv* env, zlmlp* lp, search_controls* controls);

// ---------------------------------------------------------------- scoring

// The score of down and up rises a and b, and the score from which a
// runner-up counts as tied with the best x.
inline double branch_product_score(double a, double b) {
    return ((a > 0 ? a : 0.0) + 1e-6) * ((b > 0 ? b : 0.0) + 1e-6);
}
inline double branch_tie_threshold(double x) { return 0.9 * x - 1.002001e-6; }

// The column of a fractional candidate: the basis head's entry when the
// node solution is a basic one (candidates are then positions).
std::int32_t branch_cand_column(const zlmlp* lp, std::int32_t cand);
// A column's node value in the problem's own units.
double branch_col_value(const zlmlp* lp, std::int32_t column);

// Keeps the candidates of the highest priority (fractional ones win ties
// with indicator ones), moved to the front; raises the floor to it.
void branch_priority_filter(const zlmlp* lp, const ind_table* table, std::int32_t* ind_count,
                            const std::int32_t* col_priority, std::int32_t* cand, double* cand_value,
                            double* down_score, double* up_score, std::int32_t* frac_count,
                            std::int32_t* priority_floor, detclock* ticks);
// 'U' or 'D' for column j at value x: pseudo-cost estimates, then clique
// occurrences, then f > 0.5.
char branch_pick_direction(zlmenv* env, mip_solve_state* state, search_controls* controls, std::int32_t column,
                           int indicator, double x);
// Down and up estimates of the candidates from pseudo-costs (or 1e-4 per
// unit) plus the dual prices of their columns' rows.
int branch_child_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                           const ind_table* table, std::int32_t ind_count, const double* x, std::int32_t frac_count,
                           const std::int32_t* cand, const double* cand_value, int use_pc, double* down_score,
                           double* up_score);
void branch_dual_degradation(const zlmlp* lp, std::int32_t column, const double* price_down,
                             const double* price_up, double* down, double* up, double frac, detclock* ticks);
void branch_conflict_bonus(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                           double* down_score, double* up_score);
int branch_row_violation_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                                   double* down_score, double* up_score);
// Rule 4, pseudo-reduced costs: the best product of estimated rises, near
// ties settled by row violations, then clique counts.
int branch_pseudo_reduced(zlmenv* env, mip_solve_state* state, zlmlp* lp, const ind_table* table,
                          search_controls* controls, std::int32_t* column, char* direction, double* down_rise,
                          double* up_rise, double* best_score, double* value);

// ---------------------------------------------------------------- child nodes

// Turns the child's single-column local cuts on non-continuous columns
// with an integral ratio into bound changes; *remaining cuts stay.
int branch_cuts_to_bounds(zlmenv* env, branch_child* child, const char* ctypes, std::int32_t* iwork,
                          double* dwork, std::int32_t* remaining);
// A branching with a column child that would be the node itself (its
// bound is already the node's, nothing else attached) is replaced by a
// domain split of the node, *replaced 1; 3019 when every non-continuous
// column is fixed, so that nothing can divide the node. A branching with
// a child beyond the cutoff (a side the rule's trials, or the node's
// reduced costs under that cutoff, settled and fixed at the node) is left
// alone. 0 otherwise, or the status of growing the child array.
int branch_catch_same_as_parent(zlmenv* env, const zlmlp* node_lp, search_controls* controls, const char* ctypes,
                                const ind_table* ind, double cutoff, branch_child** children,
                                std::int32_t* capacity, std::int32_t* count, int* replaced);
// Makes node records of the children: pruned ones (bound at the cutoff,
// or more than 1e37 above the node objective) teach the pseudo-costs and
// raise the delete-node callback; the first kept child reuses parent and
// is applied to node_lp; *out_count records go to out_nodes. 9012 when
// node memory runs out, the extra records handed back.
int branch_make_children(zlmenv* env, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state, const char* ctypes,
                         const ind_table* ind, double cutoff, double parent_bound, branch_child* children,
                         std::int32_t* count, mip_node* parent, mip_node** out_nodes, std::int32_t* out_count,
                         int processing_state, int thread);

// ---------------------------------------------------------------- selection

// Chooses the branching column of a fractional node by the controls'
// rule and writes its two children; see the rules above. -3018 (printed)
// for a column value beyond the integer limit.
int branch_select_var(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, const char* ctypes,
                      const sos_data* sos, double estimate_factor, const ind_table* table, double* estimate_inc,
                      std::int32_t* priority_floor, double* best_score, int* decided, int record_cutoff,
                      std::int64_t depth, std::int64_t lp_iterations, branch_child** children,
                      std::int32_t* capacity, std::int32_t* nchildren);

}  // namespace zelmo
