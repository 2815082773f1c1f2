// The augmented-system barrier: the iterate and Newton-system records of
// one call and the products with the augmented matrix
//     K = [ D_x - s*Q   A' ]
//         [ A           D_y ]
// (s the objective sense) that its solves, starting point and accuracy
// checks need. Vectors of length n + m hold the n columns (structural, then
// one range column per ranged row) followed by the m rows.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct ldl_factor;

// The iterate; x, y, z, t, w have n + m entries each.
struct qpbar_point {
    double* x;       // columns, then the row slacks
    double* y;       // row duals (the starting point uses all n + m entries)
    double* z;       // duals of the lower bounds, then of the row slacks
    double* t;       // upper slacks (first n used)
    double* w;       // duals of the upper bounds (first n used)
    double pobj;     // s*(c'x + x'Qx/2), without offset
    double dobj;     // b'y + sum l z - sum u w - s*x'Qx/2, without offset
    double compl_;   // total complementarity over the pairs
    double gap;      // s*(pobj - dobj)
    std::int32_t npairs;
};

inline constexpr int kQpbarHistory = 20;

// The Newton-system work record.
struct qpbar_newton {
    double* dx;  // n + m
    double* dy;  // m
    double* dz;  // n + m
    double* dt;  // n + m
    double* dw;  // n + m
    double* rp;  // m: b - A x - sigma*slack
    double* rd;  // n + m
    double* rc_low;
    double* rc_up;
    std::int64_t* arow_beg;  // m + 1, its own block
    std::int32_t* arow_col;  // allocated with the row-wise copy
    double* arow_val;
    std::int64_t arow_nnz;
    double* diag;            // n + m: the Newton diagonal
    std::int32_t* qflag;     // n + m, its own block: bit 0 for a column with a Q entry
    double col_shift;
    double row_shift;
    std::int64_t itlim;
    double epcomp;
    double objrng;
    double xnorm1, ynorm1, znorm1;
    double rpnorm1, rdnorm1, rpnorminf, rdnorminf;
    double rprowinf;  // largest |rp_i| / (1 + |b_i|)
    std::int32_t row_polish;  // iterations spent past convergence on rprowinf
    double step_p, step_d;
    double hist_compl[kQpbarHistory];
    double hist_gap[kQpbarHistory];
    double hist_rp[kQpbarHistory];
    double hist_rd[kQpbarHistory];
    double* save_dx;
    double* save_dy;
    double* save_dz;
    double* save_dt;
    double* save_dw;
    double save_step_p, save_step_d, save_merit;
    std::int64_t corr_done;
    std::int64_t corr_vars;
    std::int64_t solves;        // Newton solves made so far
    std::int64_t refine_steps;  // conjugate-gradient correction steps over them
    // The Newton solve's right-hand side and refinement vectors, taken on
    // its first call and kept until the records are freed, so the
    // iteration itself allocates nothing.
    double* solve_work;
    // Sizes the vectors were carved for.
    std::int32_t n;
    std::int32_t m;
};

// ---------------------------------------------------------------- records
// Both records and every vector of them come from one zeroed block; qflag
// and arow_beg are blocks of their own. The parameter copies (iteration
// limit, complementarity tolerance, objective range) come from env, the
// history rings start at 1e75 and the correction figures at -1 and 0.
// 0 or 1001 with both pointers NULL.
int qpbar_records_create(zlmenv* env, std::int32_t n, std::int32_t m, qpbar_point** point,
                         qpbar_newton** newton);
// Frees both records with the row-wise copy; NULL pointers are fine.
void qpbar_records_free(zlmenv* env, qpbar_point** point, qpbar_newton** newton);
// The row-wise copy of the problem's A (column indices ascending within a
// row) into newton; a copy already there is replaced. 0 or 1001.
int qpbar_newton_build_rows(zlmenv* env, const zlmlp* lp, qpbar_newton* newton);

// ---------------------------------------------------------------- products
// None allocates; each charges ticks.

// out[0..n) = A'y; then out[n+i] = 0, y[i], -y[i] for rows 'E', 'L', 'G'
// (other senses untouched).
void qpbar_col_activity(const zlmlp* lp, const double* y, double* out, detclock* ticks);
// out (m) = slack part (with_slacks) or 0, then += A x[0..n).
void qpbar_row_activity(const zlmlp* lp, const double* x, double* out, int with_slacks, detclock* ticks);
// out -= sigma*Q x over the structural columns; returns sigma.
double qpbar_sub_q_product(const zlmlp* lp, const double* x, double* out, detclock* ticks);
// out = K x with Q included and D the Newton diagonal of newton.
void qpbar_aug_product(const zlmlp* lp, const qpbar_newton* newton, const double* x, double* out,
                       detclock* ticks);
double qpbar_vec_norm1(std::int64_t count, const double* v, detclock* ticks);
double qpbar_vec_maxabs(std::int64_t count, const double* v, detclock* ticks);
double qpbar_vec_dot(std::int64_t count, const double* a, const double* b, detclock* ticks);
// out = a + s*b (out may alias a or b); returns s.
double qpbar_vec_axpy(std::int64_t count, const double* a, const double* b, double* out, detclock* ticks,
                      double s);

// A fixed column (l = u, both finite) has no complementarity pair: its
// x stays on the bound, its dual z - w is free and taken from its dual
// row, and its Newton diagonal is so large that the factor eliminates it
// first and the direction leaves it alone. Treated as two bounds, x - l
// and t would both be 0 and every quotient of the step 0/0.
inline constexpr double kQpbarFixedDiag = -1e15;
inline bool qpbar_fixed(double l, double u) { return l == u && l > -1e20 && u < 1e20; }

// ---------------------------------------------------------------- starting point
// x: the least-norm solution of the rows moved inside the bounds by the
// common distance sqrt(o); every dual set so that each complementarity
// product is o. Factors [-I, A'; A, R] without Q (f analysed for it).
// 0 or the status of the factorization or of the solve.
int qpbar_start_point(zlmenv* env, const zlmlp* lp, qpbar_point* point, qpbar_newton* newton, ldl_factor* f);

// ---------------------------------------------------------------- Newton solve
// The whole direction (dx, dy, dz, dt, dw) from the factored augmented
// system: the reduced right-hand side, the direct solve, a refinement by
// preconditioned conjugate gradients with residual smoothing, and the
// back-substitution. Bit 0 of mode clear: nothing happens. correction adds
// the shift term of the shifted columns. 0 or 1001.
int qpbar_newton_solve(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton,
                       const ldl_factor* f, int mode, int correction);

// ---------------------------------------------------------------- step operations
// The letter into the sense of every row that owns a range column (the
// columns from first_range on).
void qpbar_set_range_senses(const zlmlp* lp, std::int32_t first_range, char letter);
// rp, rd, pobj, dobj, compl, gap of the point.
void qpbar_residuals(zlmenv* env, const zlmlp* lp, qpbar_point* point, qpbar_newton* newton);
// The seven norms; raises (never clears) *pfeas and *dfeas.
void qpbar_norms(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton, int* pfeas,
                 int* dfeas);
// Whether the norms pass the primal and the dual test.
bool qpbar_primal_passes(const qpbar_newton* newton);
bool qpbar_dual_passes(const qpbar_newton* newton);
// Each row's residual against its own right-hand side, as a multiple of
// the complementarity tolerance, that a first-order point must meet.
inline constexpr double kQpbarRowTolerance = 100;
// The termination test of iteration k: a status, or 0 to go on. lp is the
// iteration's view, caller_lp the problem handed to the LP callback.
int qpbar_check_stop(zlmenv* env, const zlmlp* lp, const zlmlp* caller_lp, const qpbar_point* point,
                     qpbar_newton* newton, std::int64_t k, int pfeas, int dfeas);
// Whether the gap, the primal and the dual residual pass the optimality
// tests, and whether every row is within kQpbarRowTolerance of its own
// right-hand side.
bool qpbar_converged(const zlmlp* lp, const qpbar_point* point, const qpbar_newton* newton);
bool qpbar_rows_met(const qpbar_newton* newton);
// The Newton diagonal; 6 at the first entry whose division would overflow.
int qpbar_newton_diag(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton);
// Pivot sign counts of the factor (a zero 1x1 pivot value counts negative).
void qpbar_inertia(zlmenv* env, const ldl_factor* f, std::int64_t* pos, std::int64_t* neg, std::int64_t* zero);
// rc_low and rc_up: the predictor's -products, or with corrector set
// target - product - direction product.
void qpbar_compl_rhs(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton, int corrector,
                     double target);
// step_p and step_d to the boundary (with Q one common step).
void qpbar_step_lengths(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton);
// The total complementarity after trial steps a_p and a_d.
double qpbar_trial_compl(zlmenv* env, const zlmlp* lp, const qpbar_point* point, const qpbar_newton* newton,
                         double a_p, double a_d);
// One central correction towards target: products outside [0.1 mu, 10 mu]
// pulled back into the right-hand sides; the number of products moved.
std::int64_t qpbar_center_correct(zlmenv* env, const zlmlp* lp, const qpbar_point* point, qpbar_newton* newton,
                                  double target);

// ---------------------------------------------------------------- the iteration
// The augmented-system barrier on lp (columns, range columns included,
// then rows). Writes x (n), slack (m), dj (n), pi (m) unless the status is
// 1001 or 1810; objval, *pfeas, *dfeas on every exit but 1810; *itcnt
// counts completed steps; *bothfeas says the stop came with both
// feasibility flags set. A solution status (24 at a first-order point) or
// an error code.
int qpbar_iterate(zlmenv* env, zlmlp* lp, double* x_out, double* slack_out, double* dj_out, double* pi_out,
                  double* objval_out, int* pfeas_out, int* dfeas_out, std::int64_t* itcnt, int* bothfeas_out);
// What one call did, for tests and measurements.
struct qpbar_figures {
    std::int64_t iterations;                // steps completed
    std::int64_t inertia_refactorizations;  // shifted refactorizations in all
    std::int64_t most_retries;              // the most in one iteration
    std::int64_t inertia_left_wrong;        // iterations that kept a wrong inertia
    std::int64_t newton_solves;             // Newton directions solved
    std::int64_t correction_steps;          // their conjugate-gradient steps in all
};
// qpbar_iterate, and its figures into *figures (NULL is fine).
int qpbar_iterate_figures(zlmenv* env, zlmlp* lp, double* x_out, double* slack_out, double* dj_out, double* pi_out,
                          double* objval_out, int* pfeas_out, int* dfeas_out, std::int64_t* itcnt, int* bothfeas_out,
                          qpbar_figures* figures);

}  // namespace zelmo
