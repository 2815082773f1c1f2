// Barrier optimizer: the face of the barrier area to the rest of the library.
//
// One interior-point solve of a problem lives in a barrier_work hung on the
// problem's barrier slot: a solve stopped by a limit leaves it there so the
// next solve can resume, and every change of the problem drops it. The
// records behind the six header fields are the area's own
// (barrier/barrier_records.hpp).
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct barrier_state;
struct barrier_point;
struct barrier_iter_data;
struct cholesky_factor;
struct bar_dense_split;
struct detclock;

struct barrier_work {
    barrier_state* state;          // the problem view and its counts
    barrier_point* point;          // the iterate
    barrier_iter_data* iter_data;  // work vectors, saved points and modes
    cholesky_factor* factor;       // factor of the normal-equations matrix
    bar_dense_split* dense;        // dense-column split; NULL without one
    zlmlp* problem;                // the problem it is linked to (borrowed)
};

// Makes the work record of a problem and links it to the problem's barrier
// slot; NULL with *status 1001 (or the cone lists' status) on failure, with
// nothing left allocated or linked.
barrier_work* bar_work_create(zlmenv* env, zlmlp* lp, int* status);
// Brings a kept record up to date for a new solve of the same problem: the
// thread count (it only stays or falls), the counts, the flags and the cone
// lists. 0, or 1001.
int bar_work_refresh(zlmenv* env, zlmlp* lp, barrier_state* state);
// Frees the record with everything it owns, clears the linked problem's
// barrier slot and *work. NULL is fine, and so is a header whose six fields
// are NULL.
void bar_work_free(zlmenv* env, barrier_work** work);

// Drops the problem's kept barrier record through bar_work_free. Returns 0
// after a drop, else the problem's validity (1 valid, 0 not); an invalid
// problem is left untouched.
int bar_free_of_problem(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- saved point under scaling
//
// The kept saved point lives in the problem's scaled space: the scaling code
// calls these right after it applies (scale) or removes (unscale) the factors
// in force, while lp->data's rowscale and colscale still name them. Nothing
// happens without a kept record, iteration data or a stored point.
void bar_saved_point_scale(zlmlp* lp, detclock* counter);
void bar_saved_point_unscale(zlmlp* lp, detclock* counter);
// ---------------------------------------------------------------- normal-equations factor and dense columns
//
// The factor-and-solve layer over the Cholesky factor: the numeric
// factorization of the normal matrix followed by one product-form update
// per kept-apart dense column, and the solves that apply L, the updates, D
// (with the rule for dropped pivots) and their transposes in that order.
// Vectors are in the factor's order, except for a split of kind 2, whose
// solves take and give the problem's order. All return 0 or the first
// failing status (1001 for a temporary vector).
int bar_factor_normal(zlmenv* env, barrier_work* work);
int bar_factor_solve(zlmenv* env, barrier_work* work, double* sol, const double* rhs);
// As bar_factor_solve; a flag of 1 becomes 2 when a dropped pivot meets a
// value above a thousandth of the right-hand side's largest (plus 0.001).
int bar_factor_solve_check(zlmenv* env, barrier_work* work, double* sol, const double* rhs, int* flag);
int bar_factor_solve2(zlmenv* env, barrier_work* work, double* sol1, const double* rhs1, double* sol2,
                      const double* rhs2);
// One solve as bar_factor_solve without the refinement step that a factor
// with split dense columns takes after it (its two products with the
// bordered matrix and second solve): the solve that step refines.
int bar_factor_solve_single(zlmenv* env, barrier_work* work, double* sol, const double* rhs);
// L^-1 and then the stored updates, in place in the factor's order.
int bar_factor_fwd(zlmenv* env, barrier_work* work, double* v);

// Dense columns: by ZLM_PARAM_BARCOLNZ, or when it is 0 (and there are at
// least 100 rows) by weighing the estimated fill of each column-count
// class against the cost of treating its columns apart. Makes the dense
// split record when some column is dense. 0 or 1001.
int bar_find_dense_columns(zlmenv* env, barrier_work* work);
// The same search for the cone barrier: each cone's head carries the union
// of its cone's rows and the cone counts once, under its head, in the
// automatic rule (choice mode 2, or 0 in dense mode 3). A cone column whose
// count reaches the threshold folds in by updates (mark 2), a column outside
// the cones is appended (mark 1), every one by updates in dense mode 3 or
// when apart_only is set (the cone barrier's own road: its solves keep m
// entries, so nothing borders the factor).
int bar_find_dense_columns_cone(zlmenv* env, barrier_work* work, bool apart_only = false);
// The three stages of the automatic rule, offered apart for presolve's
// comparison of the primal and dual normal matrices. hist has m + 1
// entries (columns by entry count).
int bar_histogram_threshold(std::int32_t m, const std::int64_t* hist, detclock* counter);
// Estimated entries of the normal matrix's lower triangle per count class
// (class 0 for the columns below the class threshold of hist) into fill
// (m + 1 entries).
// Columns given by counts, begins, ends and row indices; rows likewise by
// counts, begins, ends and column indices. 0 or 1001.
int bar_estimate_fill(zlmenv* env, const std::int64_t* hist, double* fill, std::int32_t n,
                      const std::int32_t* col_cnt, const std::int64_t* col_beg, const std::int64_t* col_end,
                      const std::int32_t* col_ind, std::int32_t m, const std::int32_t* row_cnt,
                      const std::int64_t* row_beg, const std::int64_t* row_end, const std::int32_t* row_ind);
// Walks the classes from m down and keeps the count whose estimated cost
// beats the best so far by the acceptance factor; mode 1 the LP barrier,
// 0 the cautious form (quadratic objective), 2 the cone barrier. With
// others_stay the histogram holds only some of the matrix's columns (the
// cone barrier's heads and the columns outside the cones, not the cones'
// other members), so taking every class out is a choice too.
void bar_choose_dense_threshold(std::int32_t m, const std::int64_t* hist, const double* fill, std::int32_t* chosen,
                                double* cost, int mode, detclock* counter, bool others_stay = false);

// ---------------------------------------------------------------- the barrier optimizer

struct lp_data;
struct clk_timer;
struct bar_ratio_out;

// The one entry of the barrier optimizer. crossover: -1 or 'n' none, 0
// as ZLM_PARAM_BARCROSSALG says, 1 'p' 'P' 'o' 'O' primal, 2 'd' 'D' 't'
// 'T' dual; anything else 1292. timer: the caller's, or NULL. 0, an
// error, or a negated error already printed; the problem holds the
// status and solution (a basis after a crossover).
int bar_optimize(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover);
// The barrier phase: presolve (reuse 0 and no kept record), the solve of
// the reduced problem or of the problem itself, the result mapped back and
// the barrier time. *end_feasible is read by the outcome mapping.
int bar_presolve_and_solve(zlmenv* env, zlmlp* lp, int reuse, int* end_feasible, clk_timer* timer);
// One problem solved in closed form (no rows or no columns) or on the
// normal equations; the outcome as a solution status, or a negated error
// (printed). The objective includes the problem's objective offset.
int bar_choose_method(zlmenv* env, zlmlp* lp, double* x, double* slack, double* dj, double* pi, double* objective,
                      int* pfeas, int* dfeas, std::int64_t* iterations, const int* end_feasible,
                      const bar_ratio_out* ratios);
// The status of the primal problem from that of the dual presolve formed.
void bar_swap_dual_status(int* status);
// Closed forms: every column at the bound its cost favours (a column free
// of cost at 0, or at the bound nearest 0 when its bounds exclude 0),
// outcome 2 when that bound is infinite; every row of a problem without
// columns held at zero activity, outcome 3 beyond tol. Objective without
// offset.
// qdiag: the diagonal of a separable Q (NULL without one); each column
// then goes to the minimizer of its own term within its bounds.
// zero_cost: a linear cost no larger than this whose favoured bound is
// infinite counts as none, as the optimality tolerance counts such a
// reduced cost dual feasible: presolve's substitutions leave costs of
// 2e-8 on a column its eliminated rows held, and "unbounded" along it is
// a claim with no ray behind it.
int bar_closed_form_columns(const lp_data* d, double* x, double* dj, double* objective,
                            const double* qdiag = nullptr, double zero_cost = 0.0);
int bar_closed_form_rows(const lp_data* d, double tol, double* slack, double* pi, double* objective);
// The outcome of a solve as bar_choose_method returns it, with its lines.
int bar_map_outcome(zlmenv* env, int outcome);

}  // namespace zelmo
