// The factor of a quadratic objective and the convexity tests that presolve
// set-up, the reduced-problem build and the QP optimizers ask of Q.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct q_objective;
struct cholesky_factor;

// The sparse L·D·L' factor of P·(s·Q_c)·P', Q_c being Q over its nonempty
// columns in the order of q_matrix::col_list, hung on q_objective::chol.
// A Q-column position is an index into col_list.
struct qp_q_factor {
    std::int32_t dim;          // order: columns of Q with entries
    std::int32_t indef_count;  // pivots the factorization found clearly negative
    std::int64_t nnz;          // significant entries of the square-root factor
    double perturb;            // smallest pivot when negative, else 0
    double sense;              // objective sense the factor was made for
    std::int32_t* cols;        // factor position -> column of Q
    std::int32_t* rowcnt;      // Q-column position -> significant entries in its factor row
    std::int32_t* perm;        // factor position -> Q-column position
    std::int32_t* iperm;       // Q-column position -> factor position
    cholesky_factor* chol;     // the supernodal factor, pivots in its diag
};

// Factors objsense x Q over its nonempty columns into a fresh factor on
// rec, replacing any old one, with the memory emphasis off for the
// duration. 0, 1001, or a limit status (11, 13, 25); the partial factor is
// freed on failure.
int qp_factor_q(zlmenv* env, q_objective* rec, double objsense);
void qp_free_q_factor(zlmenv* env, void** factor);
// The problem's factor when it was made for the current objective sense,
// else NULL.
const qp_q_factor* qp_current_factor(const zlmlp* lp);
// Factor column k, in factor positions: the pivot first, then the
// multipliers of L below it; *count entries.
void qp_factor_get_column(const qp_q_factor* f, std::int32_t k, int* count, std::int32_t* rows, double* values,
                          detclock* counter);
// 0 when a cheap test (negative diagonal, negative 2 x 2 principal minor,
// the pivots of a present factor) proves Q non-convex, else 1; tolerance
// 1e-10 strict, 1e-6 otherwise.
int qp_quick_convexity_test(const zlmlp* lp, int strict, detclock* counter);
// 1 when Q is taken as convex: the diagonal test, then the factor's pivots
// (a problem without factor passes only when it holds a presolve record).
int qp_is_convex(const zlmlp* lp, int strict, detclock* counter);
// 1 when every quadratic term touches a column whose bounds are equal
// within 1e-10.
int qp_terms_all_fixed(const zlmlp* lp, detclock* counter);
// A unit x (one entry per column) with x'(s·Q)x < 0. 0, 5014 when no such
// direction is found, 1001, or a status of the factorization or solve.
int qp_indef_certificate(zlmenv* env, zlmlp* lp, double* x);

}  // namespace zelmo
