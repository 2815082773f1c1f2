// The records behind a barrier_work and the operations that make, link,
// convert and free them. Internal to the barrier and Cholesky areas.
//
// Sizes: m is the state's rows, n its cols (the structural columns followed
// by one range column per ranged row), and a vector "over cols+rows" has
// n + m entries, the columns first, then one slack entry per row of [A S]
// (+1 for 'L', -1 for 'G', none for 'E').
#pragma once

#include <cstdint>
#include <cstring>

#include "barrier/barrier.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

struct detclock;
struct bar_row_copy;
struct bar_pair_vectors;

// Thread count of a state before its first thread decision.
inline constexpr std::int32_t kBarThreadsUnset = 2100000000;
// Figures not yet computed.
inline constexpr double kBarNotComputed = 1e75;
// Bounds at or beyond these magnitudes are infinite.
inline constexpr double kBarInfBound = 1e20;

// boundflags bits.
inline constexpr std::int32_t kBarHasUpper = 1;       // some finite upper bound
inline constexpr std::int32_t kBarNonzeroLower = 2;   // some lower bound other than 0

// The barrier's view of its problem. The arrays marked borrowed belong to
// the problem's data record and are never freed here.
struct barrier_state {
    std::int32_t rows;
    std::int32_t objsense;
    double objoffset;
    double* obj;                 // borrowed
    double* rhs;                 // borrowed; permuted with the rows during a solve
    char* sense;                 // borrowed; range rows marked 'E' during a solve
    std::int64_t* matbeg;        // borrowed
    std::int32_t* matcnt;        // borrowed
    std::int32_t* matind;        // borrowed; renumbered into factor order during a solve
    double* matval;              // borrowed
    double* lb;                  // borrowed
    double* ub;                  // borrowed
    double* qdiag;               // separable Q diagonal, else NULL; borrowed
    std::int32_t structcols;
    std::int32_t cols;           // structural plus range columns
    std::int64_t* matend;        // borrowed
    std::int64_t nnz;
    std::int32_t* allones;       // per column: every coefficient exactly 1.0
    std::int32_t boundflags;
    std::int32_t densesplit;     // 1 once a dense-column split was made
    std::int32_t ineqrows;       // rows not 'E' when made or refreshed
    std::int32_t openrows;       // the same, kept while senses are rewritten
    std::int32_t nzlower;        // lower bound not 0 (NaN included)
    std::int32_t finlower;       // lower bound > -1e20
    std::int32_t finupper;       // upper bound < 1e20
    std::int32_t freecols;
    std::int32_t* freelist;      // the free columns, ascending; only when freecols > 0
    std::int64_t pairs;          // complementarity pairs of the running iteration
    std::int32_t threads;
    bar_row_copy* rowcopy;
    std::int32_t qccount;        // cones (quadratic constraints)
    std::int64_t* qcbeg;         // qccount + 1 begins into qcind
    std::int32_t* qcind;         // members of each cone, its head first
    std::int32_t kind;           // 2 on records the cone barrier drives
    std::int32_t freelist_cap;   // entries the free list has room for
};

// An iterate, or a saved point.
struct barrier_point {
    double* x;                   // cols+rows: columns, then row slacks
    double* y;                   // cols+rows allocated, the first m used
    double* z;                   // cols+rows
    double* s;                   // n upper slacks; only with a finite upper bound
    double* w;                   // n upper-bound duals; same condition
    double xnorm_cols;
    double xnorm;
    double ynorm;
    double znorm;
    double mu;
    double pinf_sum;
    double pinf_max;
    double pinf_rel;
    double uinf_sum;
    double uinf_max;
    double dinf_sum;
    double dinf_max;
    double dinf_rel;
    double primal_obj;
    double dual_obj;
    double gap;
    std::int64_t stamp;          // iteration recorded; -1 in an empty slot
    double tau;                  // homogenizing scale of the primal side
    double tau_copy;             // the scale the duals carry
    double kappa;
    double prev_prel;            // relative infeasibilities of the previous evaluation
    double prev_drel;
    std::int32_t progress;
    std::int32_t pstate;         // 2 feasible, 1 not
    std::int32_t dstate;
    // Kept by the point evaluation and copied with the point.
    double compl_total;          // total complementarity of the last evaluation
};

// A saved-point slot: the point (NULL while absent) and its merit.
struct bar_saved_point {
    barrier_point* point;
    double value;
};

// Per-solve work of the iteration. Arrays of length n exist only with a
// finite upper bound (boundflags bit 0); the cone arrays only in the set
// made for the cone barrier.
// The cone barrier's rank-one terms u u' of its normal-equations matrix:
// the entries of each vector (rows ascending) and, per row, the vectors
// with an entry there. Rows are numbered as the matrix A is.
struct bar_rank_one {
    std::int32_t count;          // vectors
    std::int64_t* vec_beg;       // count + 1
    std::int32_t* vec_row;       // vec_beg[count]
    double* vec_val;
    std::int64_t* row_beg;       // rows + 1
    std::int32_t* row_vec;       // row_beg[rows]
};

// The cone barrier's data in the iteration record, as its normal-equations
// generator reads it: theta (cols + rows) scales ordinary columns and rows;
// col_map holds -1-h for a column of the cone whose head column is h (the
// head included) and 0 or more for an ordinary column; col_weight[h] is the
// weight of the cone whose head is h; rank_one the rank-one terms (NULL for
// none).
struct barrier_iter_data {
    std::int32_t selfdual;       // 0 standard; 1, 2 self-dual form
    std::int32_t infeas_reduce;
    std::int32_t threads;
    bar_saved_point best1;
    bar_saved_point best2;
    double* dx;
    double* ds;
    double* dy;
    double* dz;
    double* dw;
    double* corr;
    double* corr_u;
    double* cone1;
    double* cone2;
    double* cone3;
    double* cone4;
    double* cone5;
    double* cone6;
    double* cone7;
    double* cone8;
    double* cone9;
    double* cone10;
    double* cone11;
    double* cone12;
    double* best_dx;
    double* best_ds;
    double* best_dy;
    double* best_dz;
    double* best_dw;
    double* best_corr;
    double* best_corr_u;
    double* best_fvec;
    double* cand_dx;
    double* cand_dy;
    double* rp;
    double* rd;
    double* ru;
    double* cone13;
    double* theta;
    double* rhs;
    double* rhs2;
    double* fvec;
    double* gvec;
    double* dx2;
    double* dy2;
    // Scalars of the iteration.
    std::int32_t pfeas_seen;     // sticky: the point once counted primal feasible
    std::int32_t dfeas_seen;
    double start_xmax;           // growth reference of the start point
    double start_ratio;          // tau / kappa of the start point
    double start_primal;
    double start_dual;
    double ref_pinf;             // merit references
    double ref_dinf;
    double ref_compl;
    double ref_gap;
    double dtau;
    double dkappa;
    double alpha_p;
    double alpha_d;
    double ratio_hist[11];
    std::int32_t* col_map;       // cone barrier: weight of each column
    double* col_weight;
    double* shared_weight;
    double* cone_scratch;        // cone barrier: the kernels' work vectors, taken once
    // Step and residual bookkeeping of the iteration kernels.
    double tau_step;             // self-dual step lengths of tau and kappa
    double kappa_step;
    double min_pinf_sum;         // running minima over the solve; 1e75 at the start
    double min_pinf_max;
    double min_dinf_sum;
    double min_dinf_max;
    // Direction solve, refinement and direction choice.
    double dtau_pred;            // dtau and dkappa of this iteration's predictor
    double dkappa_pred;
    double gamma;                // centring factor of the reduction variant
    std::int64_t kept_number;    // kept direction: 0 predictor, 1 first correction, 2.. central
    std::int64_t kept_vars;
    double kept_ap;
    double kept_ad;
    double kept_merit;
    double best_dtau;            // the self-dual scalars of the saved direction
    double best_dkappa;
    double best_tau_step;
    double best_kappa_step;
    bar_rank_one* rank_one;      // cone barrier: owned, NULL without rank-one terms
    bar_pair_vectors* pair_vectors;  // cone barrier: owned, NULL without pair terms
    // The iteration loop's own history: the last twenty iterations'
    // complementarity, objective gap, primal (with upper) and dual
    // infeasibility sums, slot iteration mod 20; 1e75 where none yet.
    double hist_compl[20];
    double hist_gap[20];
    double hist_pinf[20];
    double hist_dinf[20];
    std::int64_t resume_iter;    // iteration count a kept record resumes at
    double last_ap;              // step lengths of the last step taken
    double last_ad;
    std::int32_t ratios_allowed; // the last run may report its step ratios
    std::int32_t rows_restored;  // a failed row drop put the rows back in the problem's order
};

// The cone barrier's own vector of each column it folds into the factor
// as a pair of product-form terms (the vector's term, then the column's
// own term taken out again): per column its entry count, rows (numbered
// as the matrix A is) and values. Columns without one have count 0.
struct bar_pair_vectors {
    std::int32_t cols;
    std::int32_t* count;         // cols
    std::int32_t** rows;         // cols; NULL where count is 0
    double** vals;               // cols; NULL where count is 0
};

inline void bar_pair_vectors_free(zlmenv* env, bar_pair_vectors** slot) {
    if (*slot == nullptr) return;
    bar_pair_vectors* v = *slot;
    for (std::int32_t j = 0; j < v->cols; ++j) {
        if (v->rows != nullptr) mem_free_env(env, &v->rows[j]);
        if (v->vals != nullptr) mem_free_env(env, &v->vals[j]);
    }
    mem_free_env(env, &v->count);
    mem_free_env(env, &v->rows);
    mem_free_env(env, &v->vals);
    mem_free_env(env, slot);
}

inline void bar_rank_one_free(zlmenv* env, bar_rank_one** slot) {
    if (*slot == nullptr) return;
    bar_rank_one* r = *slot;
    mem_free_env(env, &r->vec_beg);
    mem_free_env(env, &r->vec_row);
    mem_free_env(env, &r->vec_val);
    mem_free_env(env, &r->row_beg);
    mem_free_env(env, &r->row_vec);
    mem_free_env(env, slot);
}

// Row-wise copy of the state's matrix.
struct bar_row_copy {
    std::int64_t* rowbeg;        // m + 1
    std::int32_t* colind;        // nnz, ascending within a row
    std::int64_t* pos;           // nnz: position in matind / matval
    double* val;                 // nnz; NULL once dropped
    std::int32_t* allones;       // m; NULL once dropped (with val)
};

// Dense-column split.
struct bar_dense_split {
    std::uint32_t handling;      // 1: split columns are factor rows; 2: kept apart
    std::uint32_t kind;          // 1, 2 (ordered with the rows) or 3 (kept apart)
    std::int32_t total;
    std::int32_t apart_count;
    std::int32_t* apart_list;
    std::int32_t* mark;          // per column: 0, 1 split, 2 kept apart
    std::int32_t split_count;
    std::int32_t* split_list;
    std::int64_t* store_beg;     // handling 1: m + split_count + 1
    std::int32_t* store_col;     // handling 1: store_nnz
    double* store_val;           // handling 1: store_nnz
    std::int64_t store_nnz;
};

// Other names the barrier code knows these records by.
using bar_state = barrier_state;
using bar_problem = barrier_state;
using bar_point = barrier_point;
using bar_iter = barrier_iter_data;
using bar_dense = bar_dense_split;
using bar_dense_cols = bar_dense_split;

// count elements of T from the environment's allocator into *p, zeroed on
// request. A count of 0 still gets a block; a negative or overflowing count
// fails like an allocation.
template <class T>
inline bool bar_take(zlmenv* env, T** p, std::int64_t count, bool zero = false) {
    if (count < 0) {
        *p = nullptr;
        return false;
    }
    if (!mem_env_take(env, p, count)) return false;
    if (zero && count > 0) std::memset(static_cast<void*>(*p), 0, sizeof(T) * static_cast<std::size_t>(count));
    return true;
}

// ---------------------------------------------------------------- work record

// Links both ways and fills the state's view of the problem (pointers and
// counts only, never values).
void bar_work_link(barrier_work* work, zlmlp* lp);
// Clears the problem's barrier slot without freeing anything.
void bar_work_unlink(zlmlp* lp);
inline void bar_work_attach(barrier_work* work, zlmlp* lp) { bar_work_link(work, lp); }
inline void bar_work_detach(zlmlp* lp) { bar_work_unlink(lp); }
inline int bar_work_drop(zlmenv* env, zlmlp* lp) { return bar_free_of_problem(env, lp); }
inline int bar_drop_work(zlmenv* env, zlmlp* lp) { return bar_free_of_problem(env, lp); }

// ---------------------------------------------------------------- cone lists

// One cone per quadratic constraint: its members are the quad_row entries
// of its terms in stored order, the first whose coefficient times the sense
// sign (+1 'L', -1 otherwise) is exactly -1 swapped to the front. 0 without
// allocating when the problem has no quadratic constraints; 1001.
int bar_cone_lists(zlmenv* env, zlmlp* lp, barrier_state* state);
void bar_cone_lists_free(zlmenv* env, barrier_state* state);
inline int bar_cone_lists_build(zlmenv* env, zlmlp* lp, barrier_state* state) {
    return bar_cone_lists(env, lp, state);
}
// For each cone, the sorted union of its members' row patterns, stored for
// the head and, unless mark[head] is nonzero, shared by every other member
// (patterns[j] and lengths[j], one per column). 1001 when a union could not
// be allocated (the other cones are still done).
int bar_group_patterns(zlmenv* env, const barrier_state* state, const std::int32_t* mark,
                       std::int32_t* lengths, std::int32_t** patterns);
void bar_group_patterns_free(zlmenv* env, const barrier_state* state, std::int32_t** patterns);
inline int bar_cone_merge_columns(zlmenv* env, const barrier_state* state, const std::int32_t* mark,
                                  std::int32_t* lengths, std::int32_t** patterns) {
    return bar_group_patterns(env, state, mark, lengths, patterns);
}
inline void bar_cone_free_merged(zlmenv* env, const barrier_state* state, std::int32_t** patterns) {
    bar_group_patterns_free(env, state, patterns);
}

// ---------------------------------------------------------------- data set-up
//
// Each maker replaces a record of its kind still hanging from the work
// record. All return 0 or 1001; the row copy, the saved point and the dense
// split free what they made on failure, the point and the iteration data
// leave their partial arrays in the record for bar_work_free.

// The iterate: zero vectors over cols+rows (s and w over the columns with a
// finite upper bound), its residual figures at 1e75.
int bar_point_create(zlmenv* env, barrier_work* work);
int bar_point_alloc_vectors(zlmenv* env, barrier_point* point, std::int32_t n, std::int64_t nm,
                            int has_upper);
void bar_point_free(zlmenv* env, barrier_point** point);
int bar_saved_point_create(zlmenv* env, barrier_work* work, bar_saved_point* slot);
// extended 0 for the normal equations, 1 for the cone barrier.
int bar_iter_data_create(zlmenv* env, barrier_work* work, int extended);
void bar_iter_data_free(zlmenv* env, barrier_iter_data** slot);
void bar_iter_data_free_cone(zlmenv* env, barrier_work* work);
int bar_row_copy_alloc(zlmenv* env, barrier_work* work);
void bar_row_copy_fill(barrier_state* state, detclock* counter);
void bar_row_copy_free(zlmenv* env, bar_row_copy** copy);
// kind 1 or 2 with the split columns and their nonzeros, else kind 3 with
// the kept-apart count.
int bar_dense_split_create(zlmenv* env, barrier_work* work, int kind, std::int32_t split_count,
                           std::int32_t apart_count, std::int64_t store_nnz);
void bar_dense_split_free(zlmenv* env, bar_dense_split** dense);

// ---------------------------------------------------------------- conversions

// Sets the sense of every range column's row to letter ('E' or 'R') and
// keeps openrows the count of rows not 'E'.
void bar_mark_ranged_rows(barrier_work* work, char letter, detclock* counter);
// Flag 0 multiplies, flag 1 divides: x over cols+rows by tau; y over the
// rows, z over the columns and w by tau_copy.
void bar_point_scale(barrier_work* work, int flag, detclock* counter);
void bar_invert_permutation(zlmenv* env, const std::int32_t* perm, std::int32_t n, std::int32_t* out);
// x, slacks, duals and reduced costs (z - w with a finite upper bound).
void bar_copy_solution(const barrier_state* state, const barrier_point* point, double* x, double* slack,
                       double* dj, double* pi, detclock* counter);
inline void bar_mark_range_rows(barrier_work* work, char letter, detclock* counter) {
    bar_mark_ranged_rows(work, letter, counter);
}
inline void bar_point_scale_tau(barrier_work* work, int flag, detclock* counter) {
    bar_point_scale(work, flag, counter);
}
inline void bar_invert_perm(zlmenv* env, const std::int32_t* perm, std::int32_t n, std::int32_t* out) {
    bar_invert_permutation(env, perm, n, out);
}
inline void bar_point_extract(const barrier_state* state, const barrier_point* point, double* x,
                              double* slack, double* dj, double* pi, detclock* counter) {
    bar_copy_solution(state, point, x, slack, dj, pi, counter);
}

// ---------------------------------------------------------------- norms

double bar_norm1(const double* v, std::int64_t count, detclock* counter);
double bar_norm_inf(const double* v, std::int64_t count, detclock* counter);
double bar_point_xmax(std::int64_t big_n, std::int32_t n, std::int32_t boundflags, const double* x,
                      const double* t, detclock* counter);
// Range forms for thread slices: they charge nothing.
double bar_slice_norm1(const double* v, std::int64_t first, std::int64_t end);
double bar_slice_norm_inf(const double* v, std::int64_t first, std::int64_t end);
inline double bar_vec_norm1(const double* v, std::int64_t count, detclock* counter) {
    return bar_norm1(v, count, counter);
}
inline double bar_vec_norm_inf(const double* v, std::int64_t count, detclock* counter) {
    return bar_norm_inf(v, count, counter);
}
inline double bar_range_abs_sum(const double* v, std::int64_t first, std::int64_t end) {
    return bar_slice_norm1(v, first, end);
}
inline double bar_range_abs_max(const double* v, std::int64_t first, std::int64_t end) {
    return bar_slice_norm_inf(v, first, end);
}

// ================================================================ iteration kernels
//
// The per-iteration vector work: products with [A S], residuals and the
// step, the scaling and right-hand sides, the direction recovery, the step
// lengths, the measures and log line of a point, and the saved points.
// Operations that may run in parts use the factor's per-thread records; P is
// their thread count (1 without a numeric factor). Every such operation
// returns 0, or kErrContextBusy (9032) from the thread team; when the team
// cannot start the parts at all the serial body runs instead.

struct chol_thread_rec;

// Argument block of a run in parts. Its first field is the work record, as
// in a chol_factor_ctx, so a part finds it through its record's context.
struct bar_part_args {
    barrier_work* work;
    const double* in;
    double* out;
    const double* in2;
    double* out2;
    const std::int32_t* mark;
    const double* sub;
    double scalar[2];
    std::int32_t mode;
};

// Part count of the work record's factor: 1 without per-thread records
// and when its symbolic analysis found the vectors too short to share.
int bar_part_count(const barrier_work* work);
// Equal share [*first, *end) of count entries for part p of parts.
void bar_equal_share(std::int64_t count, int parts, int p, std::int64_t* first, std::int64_t* end);
// Runs body once per part with args as every record's context; each record's
// own counter starts from the caller's count and its kernel_work from 0.
// 0 when all parts ran; kErrNotEnoughThreads when none ran (the caller
// runs its serial body); another team status passed on.
int bar_run_parts(zlmenv* env, barrier_work* work, bar_part_args* args, void (*body)(chol_thread_rec*));
// The record of one part: what a part body receives.
bar_part_args* bar_part_args_of(chol_thread_rec* rec);

// ---------------------------------------------------------------- products

// out (m) = [A S] v (n + m).
int bar_mat_times(zlmenv* env, barrier_work* work, double* out, const double* v);
// The same over the columns whose mark is not 1.
int bar_mat_times_masked(zlmenv* env, barrier_work* work, double* out, const double* v,
                         const std::int32_t* mark);
// out (m) = [A S] v + add, and its form over the columns whose mark is not
// 1: the same bits as the product followed by the addition.
int bar_mat_times_plus(zlmenv* env, barrier_work* work, double* out, const double* v, const double* add);
int bar_mat_times_masked_plus(zlmenv* env, barrier_work* work, double* out, const double* v,
                              const std::int32_t* mark, const double* add);
// out (n + m) = [A S]' y (m).
int bar_mat_trans_times(zlmenv* env, barrier_work* work, double* out, const double* y);
// The same, columns with mark 1 skipped and their out entries left alone.
int bar_mat_trans_times_masked(zlmenv* env, barrier_work* work, double* out, const double* y,
                               const std::int32_t* mark);
// out1 (m) = [A S] x and out2 (n + m) = [A S]' y in one pass over the matrix.
int bar_mat_times_both(zlmenv* env, barrier_work* work, double* out1, double* out2, const double* x,
                       const double* y);
// [A S]' y for the columns [c0, c1) and the slack entries of rows [r0, r1);
// charges nothing; returns the columns done.
std::int32_t bar_mat_trans_times_range(const barrier_state* state, std::int32_t c0, std::int32_t c1,
                                       std::int32_t r0, std::int32_t r1, double* out, const double* y);
// [A S] v for the rows [r0, r1) from the row copy's values; charges nothing.
void bar_mat_times_rows_range(const barrier_state* state, std::int32_t r0, std::int32_t r1, double* out,
                              const double* v);
// Whether the fused product gathers in parts: more than one part, 100
// nonzeros a part and a row copy with values.
bool bar_mat_gathers_in_parts(const barrier_state* state, int parts);

// ---------------------------------------------------------------- residuals and step

// Six figures of a residual computation, in this order.
enum bar_figure { kFigPinfSum, kFigPinfMax, kFigDinfSum, kFigDinfMax, kFigUinfSum, kFigUinfMax };
// Turns rp = [A S] x and rd = [A S]' y over the ranges into the residuals,
// forms ru, writes the six figures (divided by tau) and adds its work.
void bar_residuals(const barrier_state* state, const barrier_point* point, barrier_iter_data* it,
                   std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1, double* figures,
                   std::int64_t* work_count);
// Part bodies: the residuals of the part's column and row ranges (figures
// in dscratch[0..5]); the two scale-step sums (dscratch[0], dscratch[1]);
// the combination with the second direction (step in dscratch[0]).
void bar_residuals_part(chol_thread_rec* rec);
void bar_hsd_sums_part(chol_thread_rec* rec);
void bar_hsd_combine_part(chol_thread_rec* rec);
// Range bodies of the two self-dual loops.
void bar_hsd_sums(const barrier_state* state, const barrier_point* point, const barrier_iter_data* it,
                  std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double* hsum,
                  double* dsum, std::int64_t* work_count);
void bar_hsd_combine(const barrier_state* state, const barrier_point* point, barrier_iter_data* it,
                     double step, std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1,
                     std::int64_t* work_count);
// Moves the point by the primal step ap and the dual step ad (and tau and
// kappa by the iteration's tau_step and kappa_step in the self-dual form).
void bar_take_step(zlmenv* env, const barrier_state* state, barrier_point* point, barrier_iter_data* it,
                   double ap, double ad);
// Residuals of the point and their figures; keeps the running minima.
int bar_update_residuals(zlmenv* env, barrier_work* work, const barrier_state* state, barrier_point* point,
                         barrier_iter_data* it);

// ---------------------------------------------------------------- scaling and right-hand sides

void bar_compute_scaling(zlmenv* env, const barrier_state* state, const barrier_point* point,
                         barrier_iter_data* it);
void bar_compute_scaling_qdiag(zlmenv* env, const barrier_state* state, const barrier_point* point,
                               barrier_iter_data* it);
// Θ of the work's state (with its quadratic diagonal when it has one) and
// the scaled dual residual into the iteration data's fvec, in one visit per
// entry: the bits and the ticks of the scaling followed by
// bar_scaled_dual_residual.
void bar_scaling_and_dual_residual(zlmenv* env, barrier_work* work);
void bar_scaled_dual_residual(zlmenv* env, barrier_work* work, double* fvec);
// bar_scaled_dual_residual into fvec, then bar_predictor_product.
int bar_predictor_rhs(zlmenv* env, barrier_work* work, double* fvec, double* rhs);
// The predictor's row right-hand side [A S] fvec + rp (and the split
// columns' rows) from a scaled dual residual in hand.
int bar_predictor_product(zlmenv* env, barrier_work* work, const double* fvec, double* rhs);
void bar_selfdual_cost_vector(zlmenv* env, barrier_work* work, double* gvec);
void bar_corrector_rhs(zlmenv* env, const barrier_state* state, const barrier_point* point,
                       barrier_iter_data* it, double mu);

// ---------------------------------------------------------------- direction recovery

// out = theta (A' in) - sub over cols+rows.
int bar_recover_dx(zlmenv* env, barrier_work* work, const barrier_state* state, const barrier_iter_data* it,
                   const double* sub, double* out, const double* in);
// Upper-slack direction from dx (nothing without finite upper bounds).
void bar_recover_dt(const barrier_state* state, barrier_iter_data* it, detclock* counter);
// The same in slices on the team of env (serially when env is null).
void bar_recover_dt(zlmenv* env, const barrier_state* state, barrier_iter_data* it, detclock* counter);
// dz and dw from dx; mode 0 the affine direction, else with the target mu
// and the corrections.
int bar_recover_dz(zlmenv* env, barrier_work* work, const barrier_state* state, const barrier_point* point,
                   barrier_iter_data* it, int mode, double mu);

// ---------------------------------------------------------------- step lengths

// Largest steps (each at most 1.05) keeping the bounded pairs nonnegative.
void bar_ratio_test_slice(const barrier_state* state, const barrier_point* point, const barrier_iter_data* it,
                          std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double* ap,
                          double* ad, std::int64_t* work_count);
double bar_hsd_cross_term_slice(const barrier_state* state, const barrier_point* point,
                                const barrier_iter_data* it, std::int64_t c0, std::int64_t c1, std::int64_t r0,
                                std::int64_t r1, double ap, double ad, std::int64_t* work_count);
int bar_step_lengths(zlmenv* env, barrier_work* work, const barrier_state* state, const barrier_point* point,
                     barrier_iter_data* it, double* ap, double* ad);

// ---------------------------------------------------------------- evaluation and log

void bar_point_evaluate(zlmenv* env, barrier_work* work, std::int64_t itn);
double bar_step_complementarity(const barrier_work* work, detclock* counter, double ap, double ad);
std::int64_t bar_count_pairs(const barrier_state* state, detclock* counter);
double bar_complementarity_cone(const barrier_state* state, const barrier_point* point, detclock* counter);
void bar_log_line(zlmenv* env, barrier_work* work, std::int64_t itn);

// ---------------------------------------------------------------- saved points

// Merit of the current point against the iteration's references.
double bar_point_merit(const barrier_point* point, const barrier_iter_data* it);
void bar_save_point(barrier_work* work, bar_saved_point* slot, std::int64_t itn, detclock* counter);
void bar_restore_point(barrier_work* work, const bar_saved_point* slot, detclock* counter);
// Keeps best1 at the point of lowest merit (the first of equal ones).
void bar_save_if_better(zlmenv* env, barrier_work* work, std::int64_t itn);
// Moves columns onto finite bounds where that costs no objective and does
// not raise the primal residual.
void bar_push_to_bounds(zlmenv* env, barrier_work* work);

// ================================================================ directions
//
// How the iteration moves: the direction of a correction solved through the
// normal equations and combined with the self-dual direction, its
// refinement when the factor is poor, and the choice among the predictor
// and its corrections. Status returns are 0, a solve's status, or 9032 from
// the thread team (a team that cannot start the parts leaves the serial
// body to run).

// The direction of correction `number` (1 the first, 2.. central ones) with
// target mu from fvec: rhs, dy, dx, dz, dw, ds and, self-dual, dtau and
// dkappa. A failed solve returns its status with dx, dz, dw, ds and dtau
// as they were.
int bar_solve_direction(zlmenv* env, barrier_work* work, std::int64_t number, double mu);
// dtau and dkappa from the current and the second direction; number 0 is
// the predictor and also stores dtau_pred and dkappa_pred.
int bar_selfdual_dtau(zlmenv* env, barrier_work* work, std::int64_t number, double mu);
// Current direction minus t times the second one (dy, dx), dz and dw
// adjusted to match; t = -dtau undoes the combination with dtau.
int bar_selfdual_combine(zlmenv* env, barrier_work* work, double t);
// The same over columns [c0, c1) and rows [r0, r1); adds its work units to
// *count instead of charging a counter.
void bar_selfdual_combine_range(const barrier_state* state, const barrier_point* point, barrier_iter_data* it,
                                std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double t,
                                std::int64_t* count);

// Refinement codes.
inline constexpr int kBarRefineDone = 0;      // target, ten passes, or a failed solve (see *status)
inline constexpr int kBarRefineStalled = 2;   // a pass did not lower the residual enough
inline constexpr int kBarRefineDiverged = 3;  // divergence, or a NaN residual
// Corrects dy against the primal residual [A S] dx - rp, when the factor is
// poor (pivot ratio against pinf), numerical emphasis is on, or the record
// has dense columns or free columns; else 0 passes.
int bar_refine_primal(zlmenv* env, barrier_work* work, int* iterations, int* status, double pinf, double ratio,
                      double mu);
// Corrects dx and dy against both the primal residual and the relation
// dx = theta [A S]' dy - fvec.
int bar_refine_full(zlmenv* env, barrier_work* work, int* iterations, int* status, double mu);

// Merit of steps (ap, ad): each capped just above 1, the side whose
// relative infeasibility is larger counted twice.
double bar_step_merit(const barrier_state* state, const barrier_point* point, double ap, double ad);
// Records candidate `number` as the kept direction; with save 1 its vectors
// and self-dual scalars go to the saved-direction slots first.
void bar_keep_best_direction(zlmenv* env, const barrier_state* state, barrier_iter_data* it, std::int64_t number,
                             std::int64_t vars, int save, double ap, double ad, double merit);
void bar_restore_best_direction(zlmenv* env, const barrier_state* state, barrier_iter_data* it);
// Candidates after the predictor (corrections plus one), once per solve:
// ZLM_PARAM_BARMAXCOR + 1, or from the factor's cost (1 to 21).
std::int64_t bar_direction_candidates(zlmenv* env, const barrier_work* work);
// After the predictor: the first correction and up to candidates - 1
// central ones; the working direction ends as the kept one, *mu as the
// target of the pass. c is the complementarity of the point. 0 or the
// first failing status.
int bar_choose_direction(zlmenv* env, barrier_work* work, std::int64_t candidates, std::int64_t iteration,
                         double c, double* mu);

// The hidden start settings (dual 0: primal distances, 1: dual values);
// a positive one replaces the computed start value.
double bar_start_setting(zlmenv* env, int dual);
// kappa from the start's duality gap (-gap when negative, 1 for a zero
// kappa) and the tau/kappa history; returns tau / kappa.
double bar_start_kappa(const barrier_state* state, barrier_point* point, barrier_iter_data* it,
                       detclock* counter);
// Every primal distance at the start setting (else 1) and every dual
// value at its own (else 1); y 0, tau = 1, then bar_start_kappa.
void bar_start_point_fixed(zlmenv* env, barrier_work* work);
// The cone barrier's start: the same constants on every column whatever
// its lower bound (a free column at 0 with no dual), then kappa.
void bar_start_point_const(zlmenv* env, barrier_work* work);

// Standard form, start of an iteration: raises one side of every pair
// whose product is below a hundredth of the average, as far as the
// residual of its equation (plus an allowance of at least 1e-7) pays, and
// moves that residual with it. Nothing without pairs.
void bar_lift_small_pairs(zlmenv* env, barrier_work* work);
// The passes over ranges; each returns the 1-norm of the residual the next
// pass spends (rp over the rows, rp after the pass, ru after the pass).
double bar_lift_duals_slice(const barrier_state* state, barrier_point* point, barrier_iter_data* it,
                            std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double a, double mu);
double bar_lift_row_slacks_slice(const barrier_state* state, barrier_point* point, barrier_iter_data* it,
                                 std::int64_t r0, std::int64_t r1, double a, double mu);
double bar_lift_columns_slice(const barrier_state* state, barrier_point* point, barrier_iter_data* it,
                              std::int64_t c0, std::int64_t c1, double a, double mu);

// After the start's factorization: 'E' rows with a pivot below 1e-10 move
// to the end of the row order, the factor is rebuilt over the others and
// the moved rows' y is 0. Nothing with split dense columns or when no row
// is dependent. 0, 1001 (nothing changed), or the status of the factor's
// creation or symbolic analysis (the rows are then in the problem's own
// order and the solve must stop).
int bar_drop_dependent_rows(zlmenv* env, barrier_work* work);

// One central correction for target mu after steps (alpha_p, alpha_d):
// the pairs whose product a slightly longer step would put outside
// [0.1, 10] times the predicted average get a term added to corr (lower
// and row pairs) or corr_u (upper pairs) and its scaled change in fvec.
// *count receives the pairs corrected (0: no solve needed).
void bar_center_correct(zlmenv* env, barrier_work* work, const barrier_state* state, const barrier_point* point,
                        barrier_iter_data* it, std::int64_t* count, double mu, double alpha_p, double alpha_d);
// The correction over columns [c0, c1) and rows [r0, r1) with the enlarged
// steps and the band [lo, hi]; *sum the increments, *count the pairs. A
// NULL counter charges nothing.
void bar_center_correct_slice(const barrier_state* state, const barrier_point* point, barrier_iter_data* it,
                              std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double mu,
                              double ap, double ad, double lo, double hi, double* sum, std::int64_t* count,
                              detclock* counter);

// ================================================================ the iteration and its solve
//
// Outcomes are ZLM_STAT_ codes (1, 2, 3, 6, 10, 11, 13, 20, 21, 22, 25, or
// another stop of the termination check), kBarNumTrouble inside the loop,
// or an error status (1000 and above).

// Numerical trouble met inside the barrier; reported to callers as 6.
inline constexpr int kBarNumTrouble = 42;

// Iterations the loop goes on past a point that met its tests while a row
// is still off its own right-hand side in the caller's units.
inline constexpr std::int32_t kBarRowPolishIterations = 5;

// Run values of the termination tests that live for one loop.
struct bar_term_run {
    std::int64_t start;          // iteration count the run started at
    std::int64_t first_stage;    // -1 until the first-stage test passed
    double best;                 // second-stage measure, from BAREPCOMP
    std::int64_t stall_after;    // iterations before the stall tests
    std::int32_t row_polish;     // iterations spent past "optimal" on rows off their own rhs
    std::int32_t ray_retries;    // iterations gone on past a primal ray that failed its check
};

// What the LP callback may ask of the iterate a barrier run is paused at
// (the objectives with the constant, the primal and dual infeasibilities,
// whether each side is feasible, the iterations so far), answered by
// bar_callback_answer as lim_call_lp_callback_with takes it.
struct bar_callback_view {
    const barrier_work* work;
    std::int64_t iterations;
    std::int32_t primal_feasible;  // 1 when the run counts the point feasible on that side
    std::int32_t dual_feasible;
};
int bar_callback_answer(const void* view, zlmenv* env, int which, void* result);

// Decides whether the loop stops at iteration iter and with which outcome,
// prints the stop lines, calls the barrier callback and runs the limit
// check. Stores the unscaled complementarity, the primal infeasibility
// (times tau in the self-dual form) and the objective with its offset.
int bar_check_termination(zlmenv* env, barrier_work* work, double* compl_out, std::int64_t pairs,
                          std::int64_t iter, double* pinf_out, double* obj_out, bar_term_run* run);

// How far the row multipliers y (m) prove the state's rows infeasible:
// y'b less the most y'[A S]x reaches within the column bounds and the
// slacks' signs, over the size of the terms; positive is a proof, -1 when
// some entry of y'[A S] points towards an infinite bound.
double bar_farkas_margin(zlmenv* env, const barrier_work* work, const double* y);

// Whether the columns of x (cols + rows; the row slacks are not read) are
// a ray of the state's problem along which its objective falls: each row
// of Ax within its recession cone (the side its slack leaves open) to a
// share of its terms and of its largest entry (at most 1), x within that
// of the bounds. A failed allocation proves nothing.
bool bar_primal_ray_holds(zlmenv* env, const barrier_work* work, const double* x);

// Whether some row of the point is off its right-hand side by more than
// 100 BAREPCOMP of 1 + |that side| in the caller's units.
bool bar_point_rows_off(zlmenv* env, const barrier_work* work);

// Whether the point as it stands meets the loop's first-stage optimality
// test: rows, bounds and duals small in sum and in every entry, and the
// complementarity and gap small against the dual objective.
bool bar_point_meets_optimality(zlmenv* env, const barrier_work* work);

// The predictor-corrector loop from the start (or, with resume, from the
// kept record's best point) to an outcome. Errors end it at once.
int bar_iterate(zlmenv* env, barrier_work* work, int resume, double* objective, int* primal_feasible,
                int* dual_feasible, std::int64_t* iterations, int* accurate);

// The solution split onto the bounds and row senses the final clean-up
// keeps (residuals take what the point can no longer hold).
void bar_split_final_point(barrier_work* work, detclock* counter);

// Ratio arrays of the last step; any of them NULL leaves *made 0.
struct bar_ratio_out {
    int* made;
    double* colratio;
    double* upratio;
    double* rowratio;
};

// One normal-equations solve of the (presolved) problem from end to end:
// the work record made or reused, ordered and analysed, the rows in the
// factor's order while it iterates and back in the problem's order on
// every path, the solution copied out. 0 or a positive outcome or error.
int bar_solve_normal(zlmenv* env, zlmlp* lp, barrier_work* work, double* x, double* slack, double* dj,
                     double* pi, double* objective, int* primal_feasible, int* dual_feasible,
                     std::int64_t* iterations, int* accurate, const bar_ratio_out* ratios);

}  // namespace zelmo
