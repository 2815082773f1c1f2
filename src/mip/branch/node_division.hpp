// Ways of dividing a node other than the two children of one fractional
// column: long set-partitioning rows split as a whole, special ordered
// sets split by the run's variable-selection rule, domain splits and
// assignment exclusion for nodes without a usable fractional point, and
// spatial branching on the columns of product terms with their McCormick
// envelopes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct branch_child;
struct search_controls;
struct mip_solve_state;
struct sos_data;
struct ind_table;
struct cut_pool;
struct node_buffer;
struct mip_node;
struct mip_ext;
struct detclock;
struct miqp_side_record;

// A column's bound or value of the LP in the problem's own units (values
// of magnitude 1e20 and more stay as they are).
double branch_unscale(const zlmlp* lp, std::int32_t j, double v);

// ---------------------------------------------------------------- partition rows

// The partition-row map of the solve state (per column its ordered row,
// -1 none); NULL when the root recorded none.
const std::int32_t* branch_partition_map(const mip_solve_state* state);

// Rows of more than 9 binaries, all coefficients 1, "E" with right-hand
// side 1, whose members form one chain through the other rows: their
// member lists in the state's row view (built when missing and some row
// may qualify) are rewritten in chain order and the state's partition-row
// map records them. 0 or 1001 (nothing changed).
int branch_order_partition_rows(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// Splits partition row `row` (chosen through column j at value x) into
// two children written to down and up; *written 0 when the row gives no
// split (the caller then branches on the column). A list failure returns
// its status.
int branch_partition_row(zlmenv* env, const zlmlp* lp, mip_solve_state* state, const char* ctypes,
                         const double* node_x,
                         branch_child* down, std::int64_t down_seq, double node_objective, double x,
                         branch_child* up, std::int64_t up_seq, std::int32_t row, std::int32_t j, int* written);

// The cheapest cover of a shift |shift| by entries [first, end) of ratios
// and capacities: lowest ratios used whole, the rest of the shift at the
// next ratio (the breakpoint) when above tol; 1e75 when all entries do not
// cover it. The entries are reordered (partitioning, not sorting).
double branch_knapsack_degradation(std::int64_t first, std::int64_t end, std::int64_t* out_end, double* breakpoint,
                                   double shift, double tol, std::int32_t* cols, double* ratio, double* cap,
                                   detclock* ticks);
// Splits the node on an integer combination of column j (value x) with
// nonbasic integer columns of its tableau row, by local cuts ('C'
// children; hidden 2086 negative makes the down child a 'D' child fixing
// the joined columns). *written 0 when it gives up.
int branch_disjunction(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctypes, std::int32_t j, double x,
                       branch_child* down, std::int64_t down_seq, branch_child* up, std::int64_t up_seq,
                       int* written);

// ---------------------------------------------------------------- domain split

// Two children ('U' and 'D') splitting the domain of a non-continuous
// column whose bounds still differ; *count 0 when every such column is
// fixed. 0 or the status of growing the child array.
int branch_domain_split(zlmenv* env, const zlmlp* lp, search_controls* controls, const char* ctypes,
                        int prefer_basic, branch_child** children, std::int32_t* capacity, std::int32_t* count);

// ---------------------------------------------------------------- nodes without a usable point

// Children 'L'/'R' of the first violated set (at node_x when use_point is
// set, else at the upper bounds, which node_x then holds); none when no set
// is violated.
int branch_sos_first_violated(zlmenv* env, const zlmlp* lp, search_controls* controls, const sos_data* sets,
                              int use_point, branch_child** children, std::int32_t* capacity,
                              std::int32_t* count);

// Two 'A' children of a node whose point violates nothing: one fixes the
// integer columns at their values, the other excludes that assignment by
// a local cut.
int branch_exclude_assignment(zlmenv* env, const zlmlp* lp, search_controls* controls, const char* ctypes,
                              const sos_data* sets, branch_child** children, std::int32_t* capacity,
                              std::int32_t* count);

// The node's way back from a relaxation without a primal-feasible point
// (node state 3) or a node handed over in state 5. 0, an error, 118 (the
// problem is unbounded), 108 or 132 (limits of the feasibility MIP) or
// 3019 (nothing could be divided); *node_state may become 1.
struct sos_ind_args {
    zlmlp* problem;       // the presolved problem the node LP belongs to
    zlmlp* node_lp;
    mip_ext* ext;         // the worker's extension the node LP is solved with
    mip_node* node;       // the node being processed (its stored bounds)
    const char* ctypes;
    const sos_data* sets;      // NULL: none
    const ind_table* indicators;  // NULL: none
    int pending_status;
};
int branch_sos_indicator(zlmenv* env, mip_solve_state* state, search_controls* controls, const sos_ind_args* a,
                         int* node_state, branch_child** children, std::int32_t* capacity, std::int32_t* count);

// ---------------------------------------------------------------- set selection

// Looks for a violated set that beats *best_score under the controls'
// rule; a winner replaces the children by the two of its split. 0, 1001,
// a list's status, or 114, 108, 132 for trials stopped by an abort, the
// time or the deterministic time limit.
int branch_sos_select(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                      const char* ctypes, const sos_data* sets, double* estimate_inc, std::int32_t* priority_floor,
                      double* best_score, branch_child** children, std::int32_t* capacity, std::int32_t* count,
                      int threads_flag);

// Per set the unit costs of the left and right child that rule 2 learns
// (-1e20 or below: no history); the solve state owns one such record.
struct sos_pseudocosts {
    std::int32_t count;
    double* left;
    double* right;
};
int branch_setpc_create(zlmenv* env, std::int32_t count, sos_pseudocosts** out);
void branch_setpc_free(zlmenv* env, sos_pseudocosts** pc);
// Records a left (right) unit cost; a share of zero or less teaches
// nothing, so no NaN or infinity reaches the record.
void branch_setpc_learn(sos_pseudocosts* pc, std::int32_t k, char side, double rise, double share, double cap);

// ---------------------------------------------------------------- product terms

// The spatial children of a node: the column of the most violated terms
// is split and each child gets the envelope its new bound allows (ctypes,
// which may be NULL, rounds the bound of an integer column as its child
// takes it). Children that a variable rule already chose stay when no
// spatial split is wanted, and those of a general integer column get the
// envelopes of their bounds too. Crossed bounds set *node_state to 1.
int branch_spatial(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                   const miqp_side_record* side, const char* ctypes, int* node_state, branch_child** children,
                   std::int32_t* capacity, std::int32_t* count);
// Whether branch_spatial, asked with no variable branching, would split
// lp's node at controls->node_x: a node it would leave undivided must not
// be handed to it to branch, or the node goes with no child at all.
bool branch_spatial_finds_column(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls);

// Candidate of branch_spatial_score.
struct spatial_candidate {
    const double* x_values;
    const double* scales;
    std::int32_t column;
    double lower, upper, width;
    std::int64_t first_term;
    std::int32_t term_count;
    const std::int32_t* partners;
    const std::int32_t* products;
    const double* coefs;
    int sense;
    double max_violation, max_weighted, min_weighted, sum_weighted;
    double point, down_measure, up_measure, range_low, range_high, score;
};
// Scores one candidate and copies it into best when it wins.
void branch_spatial_score(zlmenv* env, mip_solve_state* state, spatial_candidate* cand, int score_kind,
                          int estimate_kind, double min_width, double point_weight, spatial_candidate* best);

// The envelope inequalities of one column's terms allowed for child kind
// 'U', 'D' or 'B' (both bounds), into pool.
int branch_mccormick_cuts(zlmenv* env, std::int32_t column, char kind, int each_pair_once, std::int32_t term_count,
                          const std::int32_t* partners, int sense, const std::int32_t* products, const double* coefs,
                          const double* lower, const double* upper, const double* scales, int cut_kind,
                          cut_pool* pool);
// The child's envelope with its branching bound put in place for the call.
int branch_spatial_child_cuts(zlmenv* env, zlmlp* lp, const miqp_side_record* side, std::int32_t column, char kind,
                              cut_pool* pool, double point);
// The envelope of every term as global cuts of the root LP.
int branch_mccormick_root(zlmenv* env, mip_solve_state* state, zlmlp* lp, const miqp_side_record* side, int thread);

}  // namespace zelmo
