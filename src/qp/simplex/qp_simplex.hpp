// The QP simplex engine: its state record's life cycle, the kernels an
// iteration uses (basic values, objective, pricing values, candidate
// choice), the ratio test with its curvature term, the refactorization with
// basis repair and phase control, and the starting basis.
//
// All of it works on the KKT-form problem of a QP (qp_build_kkt): pair k <
// npairs has its pair column k, its partner column dual_col_first + k and
// its dual row qr_row_first + k, whose right-hand side is the pair's cost.
// The solution record gives the statuses (0 lower, 1 basic, 2 upper, 3 free
// or superbasic), the head, the basic values and, per position, the bounds
// the phase gives the basic variable (row_work_b lower, row_work_c upper).
#pragma once

#include <cstdint>

#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct clk_timer;
struct qp_interior_point;

// Internal result of a ratio test or pivot that must be made again after a
// refactorization.
inline constexpr int kQpRetry = 9003;
// Internal result of a pass whose method refuses pivot after pivot.
inline constexpr int kQpStalled = 9004;
// Result of a ratio test along an unbounded direction.
inline constexpr int kQpUnbounded = 2;
// Pricing value of a pair that is no candidate, and of one taken at once.
inline constexpr double kQpNoCandidate = 1e37;
// A step or ratio that nothing limits.
inline constexpr double kQpNoLimit = 1e75;

// ---------------------------------------------------------------- state record

// Builds or re-initialises the problem's QP simplex state; 0 or 1001 (no
// partial state is left on failure). A second call keeps the block and its
// arrays, resets every scalar field and the pricing weights.
int qp_state_init(zlmenv* env, zlmlp* lp);

// Working bounds and right-hand side copied from the KKT problem itself.
void qp_state_copy_working_data(zlmlp* lp, detclock* clock);

// ---------------------------------------------------------------- fixed columns

// Takes the fixed pair columns the bound check marked out of play for a
// pass: bounds [0, 0], their values in the right-hand sides, their own
// objective in the work record's correction, the working copies taken
// again. 0 or 1001.
int qp_take_out_fixed_columns(zlmenv* env, zlmlp* kkt);
// The value a column taken out holds (0 for any other column).
double qp_fixed_value(const zlmlp* kkt, std::int32_t j);
// Puts them back: bounds and right-hand sides as they were, basic fixed
// columns at their value, the correction cleared. Nothing when none is out.
void qp_put_back_fixed_columns(zlmlp* kkt, detclock* clock);

// ---------------------------------------------------------------- ratio record

struct qp_ratio_record {
    const std::int32_t* col_len;  // nonzeros per column of the KKT problem (borrowed)
    double pivot_tol;
    double relax_tol;
    std::int32_t count;
    std::int32_t* positions;
    double* ratios;
    double* pivots;
    std::int32_t chosen;
    double step;
    double relaxed_bound;
    double obj_change;
    double largest_pivot;
    std::int32_t leaving_status;  // 1 undecided, 0 lower, 2 upper, 3 a partner leaves at 0
    std::int32_t direction;       // the direction the test moved the entering column in
    std::int32_t capacity;
};

// A record for n basis positions in one allocation; NULL with *status 1001.
qp_ratio_record* qp_ratio_record_new(zlmenv* env, const std::int32_t* col_len, std::int32_t n, int* status);
void qp_ratio_record_free(zlmenv* env, qp_ratio_record** rec);

// The record before a test: nothing chosen, no limit found, no candidates.
inline void qp_ratio_record_reset(qp_ratio_record* rec) {
    rec->chosen = -1;
    rec->leaving_status = 1;
    rec->step = kQpNoLimit;
    rec->relaxed_bound = kQpNoLimit;
    rec->obj_change = kQpNoLimit;
    rec->largest_pivot = 0.0;
    rec->count = 0;
}

// ---------------------------------------------------------------- kernels

// True in phase 2 of the primal method and in phase 1 of the dual method.
bool qp_primal_mode(const zlmlp* lp);
int qp_tolerances_at_user_values(zlmenv* env, const zlmlp* lp);
// The right-hand side that the nonbasic variables leave to the basis.
void qp_basic_rhs(const zlmlp* lp, double* out, detclock* clock);
// The values of the basic variables by one FTRAN; 0 or 1258 without a
// valid factor.
int qp_basic_values(zlmenv* env, zlmlp* lp);
// The basic values corrected by their residual against rhs (the basic
// right-hand side) until it is down to rounding or stops shrinking: an
// ill-conditioned basis leaves one solve far from its rows. 0 or the
// error of a solve.
int qp_refine_basic_values(zlmenv* env, zlmlp* lp, const double* rhs);
// c'x + 1/2 x'Qx + constant (times obj_scale) at the current KKT basis.
double qp_objective_value(const zlmlp* lp, detclock* clock);
// The scaling of a KKT problem divides its costs, right-hand sides and
// bounds' partners by its constant L, so the objective the simplex keeps is
// the user's over L (the constant apart). These convert between the two:
// an objective the run kept into the user's units, and a limit in the
// user's units into the run's. Infinite limits stay infinite.
double qp_user_objective(const zlmlp* lp, double z);
double qp_run_objective(const zlmlp* lp, double v);
void qp_refresh_pricing(zlmlp* lp, detclock* clock);
void qp_refresh_pricing_positions(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions);
void qp_refresh_pricing_columns(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* columns);
double qp_candidate_measure(const zlmlp* lp, std::int32_t column, std::int32_t position, std::int32_t* direction);
bool qp_select_candidate(zlmenv* env, qpspx_state* s, zlmlp* lp, std::int32_t* column);
void qp_check_unscaled(zlmenv* env, zlmlp* lp);
// Largest miss of the KKT rows by the current point, in the problem's own
// units and relative to 1 + |right-hand side|.
double qp_unscaled_row_residual(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- ratio test

int qp_ratio_test(zlmenv* env, qp_ratio_record* rec, zlmlp* lp, std::int32_t direction, const spx_hvec* column,
                  std::int32_t entering, double b, double c);
std::int32_t qp_ratio_candidates(std::int32_t direction, const spx_hvec* column, const zlmlp* lp,
                                 std::int32_t* positions, double* ratios, double* pivots, double* largest,
                                 detclock* clock);
std::int32_t qp_ratio_choose(double c, qp_ratio_record* rec, const zlmlp* lp, double* relaxed,
                             std::int32_t preferred, detclock* clock);
void qp_ratio_estimate(zlmenv* env, double v, qp_ratio_record* rec, zlmlp* lp, std::int32_t direction,
                       const spx_hvec* column, std::int32_t pair, double* estimate);

// ---------------------------------------------------------------- refactorization and phase

// Also the refactorization the LU update wrappers call during a QP solve.
int qp_refactor(zlmenv* env, zlmlp* lp);
int qp_recompute_basis(zlmenv* env, zlmlp* lp);
void qp_set_phase(zlmenv* env, zlmlp* lp, int no_fallback, double tol);
void qp_set_primal_row_bounds(zlmlp* lp, std::int32_t first, std::int32_t last, detclock* clock);
void qp_set_dual_row_bounds(zlmlp* lp, std::int32_t first, std::int32_t last, detclock* clock);
int qp_phase_goal_reached(const zlmlp* lp, double tol);

// ---------------------------------------------------------------- starting basis

// A complementary starting basis of the KKT problem into status and head:
// kept under advanced start, derived from the QP's basis (possibly from an
// auxiliary "qstart" LP), or a slack basis by method. Failures of the
// auxiliary problem only mean that it is not used.
void qstart(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int32_t* status, std::int32_t* head, int advanced,
            int by_network);

// ---------------------------------------------------------------- perturbation and progress
// Form 1 is the initial (uncounted, silent) form, form 2 the counted or
// reporting one.

void qp_perturb_bounds(zlmenv* env, zlmlp* lp, int form);
void qp_perturb_costs(zlmenv* env, zlmlp* lp, int form);
void qp_perturb_column_bounds(zlmenv* env, zlmlp* lp, std::int32_t column);
void qp_perturb_position_cost(zlmenv* env, zlmlp* lp, std::int32_t position);
void qp_shift_bounds(zlmenv* env, zlmlp* lp, int form);
void qp_shift_costs(zlmenv* env, zlmlp* lp, int form);
int qp_shift_position_bounds(zlmenv* env, zlmlp* lp, std::int32_t position, int form);
int qp_shift_position_cost(zlmenv* env, zlmlp* lp, std::int32_t position, int form);
void qp_unshift_bounds(zlmenv* env, zlmlp* lp, int form);
void qp_unshift_costs(zlmenv* env, zlmlp* lp, int form);
// The final removal of a run with a perturbation or shifts in force.
void qp_remove_perturbation(zlmenv* env, zlmlp* lp);
void qp_progress_reset(zlmlp* lp);
// The monitor at the start of an iteration pass: every count afresh.
void qp_progress_start_pass(zlmlp* lp);
// After every completed iteration; 0 or the error of a recomputation.
int qp_progress_check(zlmenv* env, zlmlp* lp);
int qp_progress_made(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- basis update

// Carries out a step: r the leaving position (-1 a bound flip), a the new
// status of the leaving column (of q for a flip), q the entering column,
// change the objective change or NULL, alpha q's FTRAN. 0, 9003 or an
// error of the refactorization or the factor update.
int qp_update_basis(zlmenv* env, zlmlp* lp, std::int32_t r, std::int32_t a, std::int32_t q, const double* change,
                    spx_hvec* alpha);

// ---------------------------------------------------------------- pricing and pivot

// The entering variable (-1 and a status in the problem when none).
int qp_price(zlmenv* env, zlmlp* lp, std::int32_t* entering);
// 0, 9003 (price again) or an error.
int qp_pivot(zlmenv* env, zlmlp* lp, std::int32_t entering);
int qp_pivot_checked(zlmenv* env, zlmlp* lp, double* step);
int qp_pivot_forced(zlmenv* env, zlmlp* lp, double* step);
// The method's own side takes own, the other side other.
void qp_set_feasibility(lp_solution* sol, int own, int other);
// Mode 0 copies the KKT basis to the QP, 1 also repairs an open pair, 2
// only repairs it. 0 or 1001.
int qp_basis_to_qp(zlmenv* env, zlmlp* qp, int mode);
// Closes an open pair: its partner leaves the basis for the partner of the
// last pair with neither member basic; the factor is marked invalid.
void qp_repair_open_pair(zlmenv* env, zlmlp* kkt);
// The KKT solution in the QP's own terms; 0 or 1001. *dual_miss (when
// given) is the worst sign miss of a reduced cost or row dual recomputed
// from the answer, relative to the size of its terms.
int qp_solution_to_qp(zlmenv* env, zlmlp* qp, double* dual_miss = nullptr);

// ---------------------------------------------------------------- log

void qp_log_line(zlmenv* env, const zlmlp* lp);
void qp_log_detail(zlmenv* env, const zlmlp* lp);

// ---------------------------------------------------------------- drivers

// The QP simplex on the KKT problem of qp: start counters, the caller's
// timer, the Markowitz threshold in and out, the abort flag, method 1 or
// 2, the network start and the extended-precision flag. 0 or an error;
// the solution status is left in the KKT problem.
int qp_simplex_optimize(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int64_t it_total, std::int64_t it_phase1,
                        std::int64_t it_other, clk_timer* timer, double* markowitz, int abort, int method,
                        int by_network, int extended);
// The same run started by QP crossover from an interior point of qp (NULL:
// the usual starting basis).
int qp_simplex_optimize_from(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int64_t it_total, std::int64_t it_phase1,
                             std::int64_t it_other, clk_timer* timer, double* markowitz, int abort, int method,
                             int by_network, int extended, const qp_interior_point* point);
// The crossover road after a barrier solve of a QP: no presolve, QP
// crossover from the point, then the QP simplex of the method (1 or 2).
// 0 with the status in the problem, or an error.
int qp_optimize_from_point(zlmenv* env, zlmlp* lp, clk_timer* timer, int method, const qp_interior_point* point);
// The KKT problem's x bounds from the QP's, its kept statuses repaired.
void qp_kkt_sync_bounds(zlmenv* env, zlmlp* lp);
// The simplex road of a QP: method 1 or 2, by_network for the network
// start. 0 with the status in the problem, or an error.
int qp_optimize(zlmenv* env, zlmlp* lp, clk_timer* timer, int method, int by_network);

}  // namespace zelmo
