// Bound propagation of the MIP search: the rule for one side of one linear
// row, the logical rules (SOS sets, indicators, implication walks), the
// clique rows with their exact rule, the root row structures that decide
// which rows can tighten anything, and the engine that drives them all
// from a list of bound changes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct mip_solve_state;
struct incumbent_store;
struct implication_table;
struct index_queue;
struct node_workspace;
struct cone_record;
struct bound_row_set;

// Rows that the clique-row rule handles carry this value in the range array.
inline constexpr double kCliqueRowRange = 1e76;

// ---------------------------------------------------------------- clique rows

// Rows a_1 x_1 + ... + a_n x_n + c y (sense) b whose n >= 5 binaries enter
// one clique (each plain or complemented) and whose last entry y is not
// binary. One allocation: the header, then every array.
struct clique_row_set {
    std::int32_t* rows;         // [count], increasing
    std::int32_t* row_pos;      // [nrows], -1 for other rows
    std::uint8_t* flags;        // [count], kClqRow* bits
    double* offset;             // [count], sum of the a_k of complemented binaries
    std::int64_t* sign_start;   // [count], into signs
    std::uint8_t* signs;        // 1: the binary enters complemented
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t count;
    std::int64_t nsigns;
};

inline constexpr std::uint8_t kClqRowLess = 1;       // sense L or E
inline constexpr std::uint8_t kClqRowGreater = 2;    // sense G or E
inline constexpr std::uint8_t kClqRowExactlyOne = 4;
inline constexpr std::uint8_t kClqRowAllPlain = 8;
inline constexpr std::uint8_t kClqRowAllComplemented = 16;
inline constexpr std::uint8_t kClqRowPositive = 32;  // every literal coefficient > 0
inline constexpr std::uint8_t kClqRowNegative = 64;  // every literal coefficient <= 0

// Arrays uninitialised. 0 or 1001 (*out NULL).
int mpre_clqrow_create(zlmenv* env, clique_row_set** out, std::int32_t ncols, std::int32_t nrows,
                       std::int32_t count, std::int64_t nsigns);
int mpre_clqrow_clone(zlmenv* env, clique_row_set** out, const clique_row_set* src);
void mpre_clqrow_free(zlmenv* env, clique_row_set** set);
// 1 when the state holds a set with at least one row.
int mpre_clqrow_present(const mip_solve_state* state);
// The rows of the row view arrays (begin, structural end, column, value).
struct clqrow_rows {
    const std::int64_t* row_begin;
    const std::int64_t* row_end;
    const std::int32_t* row_col;
    const double* row_val;
    const double* rhs;
    const char* types;
    const double* lattice;  // (step, offset) per column, or NULL
};
// The tick counters of the clique-row routines may be NULL.
// List mode: the bounds stay untouched; fix_list receives j (x_j to 0) or
// ncols + j (x_j to 1), at most n + 2 entries for one row, and the trailing
// column's new bounds come back. Returns the infeasible flag as well.
int mpre_clqrow_propagate_row(const clique_row_set* set, const clqrow_rows* rows, const double* lower,
                              const double* upper, std::int32_t row, int less_side, int greater_side,
                              std::int32_t* fix_list, std::int32_t* fix_count, std::int32_t* trailing,
                              double* trailing_lower, double* trailing_upper, int* infeasible, detclock* ticks);
// In place on the given bounds.
int mpre_clqrow_propagate_row_inplace(const clique_row_set* set, const clqrow_rows* rows, std::int32_t row,
                                      int less_side, int greater_side, double* lower, double* upper,
                                      int* infeasible, detclock* ticks);
// Every row, every side it has, in place; stops at the first infeasible row.
int mpre_clqrow_propagate_all(const clique_row_set* set, const clqrow_rows* rows, double* lower, double* upper,
                              int* infeasible, detclock* ticks);
// Runs over the state's global bounds: 0, or on infeasibility 101 with an
// incumbent and 103 without.
int mpre_clqrow_root_propagate(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// ---------------------------------------------------------------- row structures

// Row classes the structures are chosen by.
int mpre_row_is_short(std::int32_t row_class, std::int64_t length);
int mpre_row_is_long(std::int32_t row_class, std::int64_t length);
// Rebuilds the row classes, the list of long covering rows, the short-row
// matrix (neither under memory emphasis) and the activity ranges of the
// rows and of the objective, from lp and the state's global bounds and row
// view. 0, 1001 or the classifier's status.
int mpre_build_long_row_store(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* work);
void mpre_drop_row_structures(zlmenv* env, mip_solve_state* state);
// The state's ranges: the marked copy when it exists, else the plain one
// (NULL when neither was built).
const double* mpre_row_ranges(const mip_solve_state* state);
// The largest |a_j| (u_j - l_j) over each row's entries (1e20 with an
// infinite bound), and the same over a single vector.
double mpre_vector_max_range(std::int64_t count, const std::int32_t* cols, const double* vals, const double* lower,
                             const double* upper);

// ---------------------------------------------------------------- propagation

// What propagation reads of a problem and its solve state. Nothing is
// owned; lb and ub are the caller's arrays and are tightened in place.
struct prop_view {
    std::int32_t nrows;
    std::int32_t ncols;
    // Column-wise matrix (a column's entries are begin .. begin + count).
    const std::int64_t* col_begin;
    const std::int32_t* col_count;
    const std::int32_t* col_row;
    const double* col_val;
    // Row view: structural entries begin .. end, binaries first by
    // decreasing magnitude, then integers, then the rest.
    const std::int64_t* row_begin;
    const std::int64_t* row_end;
    const std::int32_t* row_col;
    const double* row_val;
    const char* row_sense;
    const double* row_rhs;
    const double* row_range;  // NULL: every row may tighten
    const std::int32_t* row_class;
    const clique_row_set* clique_rows;
    std::int32_t* clique_fix_scratch;
    // SOS sets: members sos_col[sos_begin[k] .. sos_begin[k + 1]), type '1'
    // or '2'; col_sos lists a column's sets.
    std::int32_t nsos;
    const std::int64_t* sos_begin;
    const std::int32_t* sos_col;
    const char* sos_type;
    const std::int64_t* col_sos_begin;
    const std::int32_t* col_sos;
    // Indicators z -> x (sense) rhs: ind_compl negative means active at
    // z = 0, 1 active at 1, any other value (and ind_off 1) takes no part.
    std::int32_t nind;
    const std::int32_t* ind_col;
    const std::int32_t* ind_bin;
    const char* ind_sense;
    const double* ind_rhs;
    const std::int32_t* ind_compl;
    const std::int32_t* ind_off;        // may be NULL
    const std::int32_t* bin_ind_begin;  // per binary, n + 1 entries
    const std::int32_t* bin_ind;
    const std::int32_t* col_ind_begin;  // per bounded column, n + 1 entries
    const std::int32_t* col_ind;
    const char* col_types;
    const char* ext_types;
    const double* lattice;  // (step, offset) per column, or NULL
    double* lb;
    double* ub;
    const double* global_lb;  // for seeding from the differences; may be NULL
    const double* global_ub;
    const implication_table* impl;
    std::int64_t* impl_heads[2];  // working heads, or NULL
    // Objective in minimisation form, for the cutoff row.
    std::int32_t obj_count;
    const std::int32_t* obj_col;
    const double* obj_val;
    double obj_const;
    double obj_max_range;
    // A second bound on the objective, the solve state's (count 0: none).
    std::int32_t obj2_count;
    const std::int32_t* obj2_col;
    const double* obj2_val;
    double obj2_const;
    incumbent_store* incumbents;
    double cutoff;  // used when incumbents is NULL; 1e75 or more: none
    // Quadratic constraints in separable form (NULL: none), queued after
    // the indicator entries, one entry per constraint.
    const cone_record* qcons;
    // A quadratic objective: separable when Q is diagonal; its nonempty
    // columns, Q_jj per column, c_j per column and the sense (1 minimise,
    // -1 maximise).
    std::int32_t obj_q_separable;
    std::int32_t obj_q_count;
    const std::int32_t* obj_q_cols;
    const double* obj_q_diag;
    const double* obj_dense;
    double obj_sense;
    // 1 when Q is known not to be convex (a linearised nonconvex QP): its
    // linear part alone then bounds nothing.
    std::int32_t obj_q_nonconvex;
};

// Fills the view from lp and the state (global bounds of the state when lb
// and ub are NULL); nothing is allocated.
void mpre_prop_view_fill(prop_view* view, const zlmlp* lp, mip_solve_state* state, double* lb, double* ub);

// The counters and queues a rule shares with the engine.
struct prop_context {
    prop_view* view;
    index_queue* rows;
    index_queue* cols;
    std::int32_t* lb_marks;
    std::int32_t* ub_marks;
    std::int32_t* fixed_list;
    std::int32_t* fixed_count;
    std::int64_t work;
    std::int64_t changes;
    double tol;
    detclock* ticks;
    // The thread's set of bound-literal rows, told of every bound change
    // the fan-out sees (NULL: no such rows take part).
    bound_row_set* bound_rows = nullptr;
};

// Queues every entry one bound change ('L' lower rose, 'U' upper fell) of
// column j can affect; writes no bound.
void mpre_queue_after_change(prop_context* ctx, std::int32_t j, char kind, int to_fixed_list);
// One side (0: <=, 1: >=) of a row of the given entries; row -1 is the
// objective cutoff row. 1 when the side is infeasible.
int mpre_propagate_row(prop_context* ctx, std::int32_t row, int side, std::int64_t length,
                       const std::int32_t* cols, const double* vals, char sense, double range, double rhs);
int mpre_prop_sos(prop_context* ctx, std::int32_t k);
int mpre_prop_ind_forward(prop_context* ctx, std::int32_t k);
int mpre_prop_ind_contra(prop_context* ctx, std::int32_t k);
int mpre_prop_literal_walk(prop_context* ctx, std::int32_t j, int value);
int mpre_prop_target_walk(prop_context* ctx, std::int32_t j, char kind);
// Quadratic constraint q of the view's cone record over the box: 1 when its
// least value exceeds its right-hand side, else 0 (bounds from the slack
// written on the way).
int mpre_propagate_qconstr(prop_context* ctx, std::int32_t q);
// The separable quadratic objective against slack = cutoff - constant (the
// linear objective row when the objective is not separable): 1 when the
// cutoff cannot be met.
int mpre_propagate_objective(zlmenv* env, prop_context* ctx, double slack);
// Bounds column j (bounds l, u at the call) from (e/2) x^2 + f x <= its
// least value over the box + g; 1 when no value of the box fits.
int mpre_tighten_quad_term(prop_context* ctx, double l, double u, double e, double f, double g, std::int32_t j);
// Bounds column j from c x <= its least value over the box + e (the
// column with the only unbounded term when l or u is infinite).
void mpre_tighten_linear_term(prop_context* ctx, double l, double u, double c, double e, std::int32_t j);

// The engine. mode 0: only seeding; 1: the given changes; 2: also every
// row (full_rows) or every difference to the global bounds; 3: every row,
// no work limit. changed/kinds/count: the starting changes (kind 'U' an up
// branch, anything else a down branch; kinds NULL: columns an SOS branch
// fixed to 0). tick_budget 0: the work limit applies. Returns 1 when the box
// is infeasible, else 0; without a workspace for at least the view's
// columns nothing is propagated (0).
int mpre_propagate_bounds(zlmenv* env, mip_solve_state* state, node_workspace* work, prop_view* view, int mode,
                          int with_qcons, int full_rows, int ind_seed, std::int64_t tick_budget,
                          const std::int32_t* changed, const char* kinds, std::int32_t count,
                          std::int32_t* lb_marks, std::int32_t* ub_marks, std::int64_t* nchanges, int* changed_out,
                          double* objbound_out, std::int32_t* fixed_list, std::int32_t* fixed_count);

}  // namespace zelmo
