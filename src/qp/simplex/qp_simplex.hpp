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

// Internal result of a ratio test or pivot that must be made again after a
// refactorization.
inline constexpr int kQpRetry = 9003;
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

// ---------------------------------------------------------------- kernels

// True in phase 2 of the primal method and in phase 1 of the dual method.
bool qp_primal_mode(const zlmlp* lp);
int qp_tolerances_at_user_values(zlmenv* env, const zlmlp* lp);
// The right-hand side that the nonbasic variables leave to the basis.
void qp_basic_rhs(const zlmlp* lp, double* out, detclock* clock);
// The values of the basic variables by one FTRAN; 0 or 1258 without a
// valid factor.
int qp_basic_values(zlmenv* env, zlmlp* lp);
// c'x + 1/2 x'Qx + constant (times obj_scale) at the current KKT basis.
double qp_objective_value(const zlmlp* lp, detclock* clock);
void qp_refresh_pricing(zlmlp* lp, detclock* clock);
void qp_refresh_pricing_positions(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions);
void qp_refresh_pricing_columns(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* columns);
double qp_candidate_measure(const zlmlp* lp, std::int32_t column, std::int32_t position, std::int32_t* direction);
bool qp_select_candidate(zlmenv* env, qpspx_state* s, zlmlp* lp, std::int32_t* column);
void qp_check_unscaled(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- ratio test

int qp_ratio_test(zlmenv* env, qp_ratio_record* rec, zlmlp* lp, std::int32_t direction, const spx_hvec* column,
                  std::int32_t entering, double b, double c);
std::int32_t qp_ratio_candidates(std::int32_t direction, const spx_hvec* column, const zlmlp* lp,
                                 std::int32_t* positions, double* ratios, double* pivots, double* largest,
                                 detclock* clock);
std::int32_t qp_ratio_choose(double c, qp_ratio_record* rec, const zlmlp* lp, double* relaxed,
                             std::int32_t preferred, detclock* clock);
void qp_ratio_estimate(double v, qp_ratio_record* rec, zlmlp* lp, std::int32_t direction, const spx_hvec* column,
                       std::int32_t pair, double* estimate);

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

}  // namespace zelmo
