// The Cholesky factor of a quadratic objective and the convexity tests
// that presolve set-up, the reduced-problem build and the QP optimizers
// ask of Q.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct q_objective;

// One block (header, column list, dense lower triangle by rows) hung on
// q_objective::chol, so that a plain free of the pointer releases it.
struct qp_q_factor {
    std::int32_t dim;          // columns of Q with entries
    std::int32_t indef_count;  // pivots that came out negative
    std::int64_t nnz;          // nonzeros of the factor
    double perturb;            // most negative pivot (0 when Q is PSD)
    double sense;              // objective sense the factor was made for
    std::int32_t* cols;        // factor position -> column of Q
    double* lower;             // dim x dim, row-major lower triangle
};

// Largest number of Q columns the dense factor takes on; beyond it no
// factor is made and the convexity answer rests on the quick test.
inline constexpr std::int32_t kQpDenseFactorLimit = 1500;

// Factors objsense x Q (the columns that hold entries) into a fresh factor
// on rec, replacing any old one. 0, 1001, or a limit status (11, 13, 25)
// when the run is stopped; too large a Q leaves no factor and answers 0.
int qp_factor_q(zlmenv* env, q_objective* rec, double objsense);
void qp_free_q_factor(zlmenv* env, void** factor);
// The problem's factor when it was made for the current objective sense,
// else NULL.
const qp_q_factor* qp_current_factor(const zlmlp* lp);
// 1 when Q passes: every objsense x diagonal entry at least -tol (1e-10
// strict, 1e-6 otherwise), every 2 x 2 principal minor at least
// -tol (q_ii q_jj + 1), and a present factor its own test.
int qp_quick_convexity_test(const zlmlp* lp, int strict, detclock* counter);
int qp_is_convex(const zlmlp* lp, int strict, detclock* counter);
// 1 when every quadratic term touches a column whose bounds are equal
// within 1e-10.
int qp_terms_all_fixed(const zlmlp* lp, detclock* counter);

}  // namespace zelmo
