// Quadratic programs and quadratically constrained programs: the face of
// the QP area to the rest of the library.
#pragma once

#include <cstdint>

#include "simplex/simplex.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// The quadratic objective matrix, column by column.
struct q_matrix {
    std::int32_t ncols;        // columns covered
    std::int32_t colspace;     // capacity of the per-column arrays
    std::int64_t* beg;
    std::int32_t* cnt;
    std::int32_t* ind;
    double* val;
    std::int64_t nzspace;
    std::int32_t nnz_cols;     // nonempty columns
    std::int64_t nnz;          // entries
    std::int64_t offdiag;      // nonzero off-diagonal entries
    std::int32_t diagonal;     // every nonempty column holds only its diagonal
    std::int32_t* col_list;    // the nonempty columns
    std::int32_t* col_pos;     // position in col_list, -1 for an empty column
    double* diag;              // diagonal value of each column
};

struct q_objective {
    q_matrix* q;
    void* chol;                // Cholesky factor of Q
    void* ldl;                 // LDL factor
    zlmlp* kkt;                // KKT-form sub-problem
};

// What the QP simplex needs to know of a KKT-form problem "qpkkt": the
// columns are x (qp_ncols of them), the row slacks t, the row duals pi, the
// reduced costs d and the row-dual slacks w; primal-side column k <
// npairs pairs with column dual_col_first + k.
struct qp_kkt_info {
    std::int32_t qp_ncols;          // n, the QP's structural columns
    std::int32_t qr_row_first;      // m: the dual row of QP column j is m + j
    std::int32_t npairs;            // n + m
    std::int32_t dual_col_first;    // n + 2m
    std::int32_t bounds_current;    // 0 once the QP's bounds changed
    const std::int32_t* qcolpos_ref;  // the QP's col_pos array, borrowed
    double obj_scale;               // factor on objective values, 1.0 here
    double kkt_scale;               // the scaling constant L of the KKT scaling
};

struct obj_scale_record {
    std::int32_t state;
    double scale;
};

// Perturbation and shifting record of the QP simplex.
struct qp_perturb_record {
    std::int32_t active;        // 1 while a perturbation is in force
    std::int64_t count;         // perturbations started since the state was made
    std::int32_t enabled;       // 1: counted shifting allowed
    std::int64_t shift_count;   // counted shifts since the last removal
    std::int64_t shift_limit;   // counted shifts allowed
    double magnitude;           // current perturbation magnitude
    double obj_offset;          // unperturbed objective constant
};

// Progress monitor of the QP simplex.
struct qp_progress_record {
    std::int64_t window;        // iterations without progress before it acts
    std::int64_t period;        // iterations between recomputations
    double drift;               // relative objective change that counts as progress
    double ref_objective;
    std::int64_t iter_base;
    std::int64_t last_iter;
    std::int32_t phase;
    std::int32_t barren_phase_changes;  // changes of phase since phase 2 last gained
    double phase2_objective;            // sense-adjusted objective at the last entry to phase 2
};

struct qp_ratio_record;

// The QP simplex state on a KKT-form problem: one block holding this head
// and, carved behind it, the pricing weights, the two rejected-candidate
// arrays and the candidate list's workspace; the arrays sized by the
// problem's columns and rows are allocated on their own.
struct qpspx_state {
    std::int32_t phase;               // 0 undecided, 1 infeasibility, 2 objective
    std::int64_t phase_fallbacks;     // returns from phase 2 to phase 1
    std::int32_t special_flags_set;   // columns marked 33 in the work record
    std::int32_t tol_tightened_flag;
    qp_perturb_record perturb;
    std::int32_t open_pair;           // pair with both members basic, -1 none
    std::int32_t last_leaving;        // variable that left last, -1 none
    std::int64_t repairs_since_save;
    std::int32_t save_entering;       // entering column at the last save, -1 none
    std::int64_t save_interval;       // iterations between basis saves
    std::int64_t last_save_iter;
    std::int32_t* pair_status_snapshot;  // [npairs] statuses at the last save
    double feas_tol;                  // pricing tolerance
    double feas_tol_b;                // lowering source of feas_tol_c
    double feas_tol_c;                // feasibility tests and shift base
    qp_progress_record progress;
    double* saved_lb;                 // [columns] working bounds
    double* saved_ub;
    double* saved_rhs;                // [rows] working right-hand side
    std::int32_t* basis_pos;          // [columns] basis position, -1 nonbasic
    std::int64_t ftran_nz_total;      // nonzeros of the FTRAN'd entering columns
    double dense_flag;                // 1.0: every choice is a full scan
    double* pricing_values;           // [npairs]
    std::int32_t* pricing_changed;    // [npairs]
    std::int32_t pricing_changed_count;
    price_candlist cand_list;         // over npairs, weighted by pricing_weights
    spx_svec work_svec;               // over the rows
    std::int32_t candidate_tries;     // entering candidates tried per pivot
    std::int32_t refusal_wait;        // updates before a refusal refactors, 0 the usual rule
    std::int32_t refusal_refactored;  // the last refusal refactored; judged at the next pivot
    std::int64_t refusals_in_a_row;   // pricing attempts refused since the last iteration
    double mk_before_raise;           // Markowitz threshold before the factor raised it, 0 none
    double nnz_before_raise;          // solve entries of the factor before that raise
    std::int32_t clean_factors;       // factorizations since that raise without another
    std::int32_t mk_lowerings;        // raises taken back so far
    std::int32_t* rejected_cand;      // [candidate_tries + 1], carved
    std::int32_t* rejected_row;       // [candidate_tries + 1], carved
    std::int32_t partner_row;         // position of the moving variable's partner
    qp_ratio_record* ratio_rec;
    row_estimate pricing_weights;     // over npairs, storage carved
    std::int32_t shift_pick;          // the candidate takes back a leftover shift
    std::int32_t bound_shift_left;
    std::int32_t cost_shift_left;
    std::uint8_t* bound_shift_flag;   // [npairs]
    std::uint8_t* cost_shift_flag;    // [npairs]
    std::int32_t* shift_positions;    // [npairs]
    std::int32_t npairs;              // sizes the state was built for
    std::int32_t ncols;
    std::int32_t xo_start_road;       // how crossover's start basis was chosen, 0 none
    std::int32_t nrows;
};

// Internal code: a Q capacity of 0 or less reached the checked install.
inline constexpr int kErrQCapacity = 9021;

// ---------------------------------------------------------------- record
// Storage: the column arrays exist in both forms; `diagonal` marks the
// separable form (every column holds at most its diagonal entry, `diag` is
// all of Q). Columns lie in column order, each a range with free slots
// possibly behind it; entries of a column are in ascending row order; Q is
// stored scaled on a scaled problem. Range columns are never Q columns.

void qp_free_qobj(zlmenv* env, zlmlp* lp);
void qp_free_obj_scale(zlmenv* env, zlmlp* lp);
void qpspx_free_state(zlmenv* env, zlmlp* lp);
void qp_drop_factors(zlmenv* env, zlmlp* lp);
void qp_drop_kkt(zlmenv* env, zlmlp* lp);
void qp_notify_kkt(zlmenv* env, zlmlp* lp);
// The per-column capacity a Q of this problem gets.
std::int32_t qp_colspace(const zlmlp* lp);
// Replaces the problem's Q (change code 25) by the given column arrays with
// their capacity, or by a diagonal (separable form) when diag is given;
// takes the arrays over (the caller's pointers become NULL), scales Q on a
// scaled problem and recomputes the type. 0 or 1001 (no Q left then).
int qp_install(zlmenv* env, zlmlp* lp, std::int64_t** beg, std::int32_t** cnt, std::int32_t** ind, double** val,
               std::int64_t nzspace, double** diag);
// Sorts each column by row, tests exact symmetry, then installs. 0, 1001,
// -5012 (printed) or 9021 for nzspace <= 0; any failure leaves no Q.
int qp_install_checked(zlmenv* env, zlmlp* lp, std::int64_t** beg, std::int32_t** cnt, std::int32_t** ind,
                       double** val, std::int64_t nzspace);
// The exact one-pass symmetry test of n sorted columns: 0, 9021, 1001 or
// 5012 (not printed). Every pair is compared once; NaN never matches.
int qp_check_symmetric(zlmenv* env, const std::int64_t* beg, const std::int32_t* cnt, const std::int32_t* ind,
                       const double* val, std::int64_t nzspace, std::int32_t n);
// qp_install with a diagonal alone; no Q left on failure.
int qp_install_separable(zlmenv* env, zlmlp* lp, double** diag);
// The summary fields from the column arrays: lists, counts, diag, the
// separable flag and the range columns' slots. 0 or 1001.
int qp_rebuild_derived(zlmenv* env, q_matrix* q, std::int32_t n, std::int32_t n_rng, std::int32_t colspace);
// Extends Q with empty columns up to new_count (structural columns, before
// the count is raised); 0 or 1001. Nothing without a quadratic objective.
int q_add_cols(zlmlp* lp, std::int32_t new_count, detclock* counter);
// Room and reset slots for the range columns up to ncols_rng; 0 or 1001.
int qp_cover_range_columns(zlmlp* lp, std::int32_t ncols_rng, detclock* counter);
// An empty quadratic objective over the problem's columns with the copy
// limit as its capacity (nothing when it has one); 0, 1001 or 9021.
int qp_create_empty(zlmenv* env, zlmlp* lp);
// dst gets a copy of src's Q (nothing when src has none), as a copy from
// arrays would make it; the values go over as stored.
int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst);

// ---------------------------------------------------------------- copies and API workers
// Replaces Q by the matrix given by columns, both triangles; the caller's
// arrays are only read. 0, 1001, 1004, -5012, 9021, 1200 for a row outside
// the columns, 1003 for a negative begin or count, the data check's or the
// flush's status.
int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val);
// Replaces Q by the diagonal qsepvec (zeros make no Q column).
int qp_copy_qpsep(zlmenv* env, zlmlp* lp, const double* qsepvec);
// Entries of Q (column form sum of counts, separable form nonzero
// diagonals) and Q columns, after a flush; 0 on error, status through the
// pointer.
std::int64_t qp_get_num_qpnz(zlmenv* env, zlmlp* lp, int* status);
std::int32_t qp_get_num_quad(zlmenv* env, zlmlp* lp, int* status);
// Q(i, j) unscaled (0 without such an entry); 1200 for an index outside
// the columns.
int qp_get_qpcoef(zlmenv* env, zlmlp* lp, int i, int j, double* coef);
// Columns begin..end unscaled in column form; every entry of the range is
// counted, the shortfall goes to the surplus (1207 when negative).
int qp_get_quad(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* qmatbeg, int* qmatind, double* qmatval,
                std::int64_t qmatspace, std::int64_t* surplus, int begin, int end);
// Sets Q(i, j) and Q(j, i): in place when the pair exists, else through
// the change cache (merged on the next flush).
int qp_chg_qpcoef(zlmenv* env, zlmlp* lp, int i, int j, double value);
void qp_col_remove_entry(std::int64_t* beg, std::int32_t* cnt, std::int32_t* ind, double* val, std::int32_t column,
                         std::int64_t position, detclock* counter);
void qp_qcols_remove(std::int32_t* qcols, std::int32_t* qcolpos, std::int32_t column, std::int32_t* count,
                     detclock* counter);
void qp_qcols_insert(std::int32_t* qcols, std::int32_t* qcolpos, std::int32_t column, std::int32_t* count,
                     detclock* counter);

// ---------------------------------------------------------------- scaling and the KKT problem
// Q in step with the column scale factors s: every entry divided
// (multiplied) by s_i s_j, diag following.
void qp_scale_by_columns(zlmlp* lp, const double* s, detclock* counter);
void qp_unscale_by_columns(zlmlp* lp, const double* s, detclock* counter);
// Marks the KKT problem's bounds as no longer the QP's, so the QP simplex
// copies them again before its next run.
void qp_kkt_bounds_stale(zlmlp* lp);
// Builds the KKT-form problem "qpkkt" of a QP into its quadratic objective
// (replacing one there), from unscaled data: a scaled QP is unscaled first.
// with_objective is 0 for every caller (zero objective). 0, 1001, the
// constructor's status or the status of writing it to the file named by the
// internal string parameter 4011.
int qp_build_kkt(zlmenv* env, zlmlp* lp, int with_objective);
// Frees a problem's own qp_kkt_info (a KKT-form problem's).
void qp_free_kkt_info(zlmenv* env, zlmlp* lp);
// Scaling of a KKT-form problem that keeps its structure: the transposed
// blocks scaled alike, every partner column with a unit coefficient. Fills
// the problem's scale-factor stores; 0 or 1001 (no factors left then).
int qp_scale_kkt(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- edits
// Sends change code 27 and merges the (row, column, value) entries into Q
// (list order: the last write wins; a zero removes the entry). Changes
// still in the problem's change cache go in first, so the entries may name
// columns added but not yet flushed.
int q_apply_pending(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values);
// The merge alone, over the columns the problem holds now: the change
// cache's own flush applies its entries through it. 0 or 1001.
int q_merge_entries(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values);
// Moves every column's entries to the front in column order.
void qp_compact_columns(std::int64_t* beg, std::int32_t* cnt, std::int32_t* ind, double* val, std::int32_t n,
                        detclock* counter);
// Deletes the columns whose map entry is -1 (map: old to new, order kept,
// over n old columns) from Q's rows and columns; called before the
// problem's counts drop.
int q_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
// Smallest and largest nonzero |Q_ij| (unscaled) over the lower triangle
// with their positions: 1e75, 0 and -1 without any.
void qp_coef_stats(const zlmlp* lp, double* smallest, int* smallest_row, int* smallest_col, double* largest,
                   int* largest_row, int* largest_col, detclock* counter);
// 0.5 x'Qx at the unscaled point x; 0 without a quadratic objective.
double qp_quadratic_term(const zlmlp* lp, const double* x, detclock* counter);

// Loads the quadratic objective into a presolve copy in separable form:
// a separable Q as its diagonal, a Q the set-up chose to rewrite through
// its Cholesky factor as new columns "QY%lld" and rows "QR%lld" appended
// in the room the loader reserved (flagging every column it touches);
// nothing for Q rewritten into products. 0, or 1012 when a name or an
// entry would not fit.
struct presolve_state;
int qp_presolve_load_q(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter);
// The Cholesky form alone.
int qp_presolve_cholesky_form(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter);
// The LDL form alone, from the LDL' factor of s·Q with its 1x1 and 2x2
// pivots: a 1x1 pivot d gives a column with coefficient d·s; a 2x2 pivot
// gives up to two columns z1, z2 carrying its block's inverse and two
// eigen-direction columns u1, u2 with coefficients λ·s.
int qp_presolve_ldl_form(zlmenv* env, zlmlp* lp, presolve_state* ps, detclock* counter);
// Names "QY0".. for count columns from first_col and "QR0".. for rows from
// first_row, each written behind the last name of its buffer (a NULL
// buffer skips that side); 1012 rather than a write past size.
int qp_presolve_name_new(char** col_names, char* col_buf, std::int64_t col_size, std::int32_t first_col,
                         char** row_names, char* row_buf, std::int64_t row_size, std::int32_t first_row,
                         std::int32_t count);

// Frees every quadratic constraint and the set.
void qcp_free_of_problem(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
