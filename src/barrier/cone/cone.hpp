// The cone barrier: a homogeneous interior-point method for problems whose
// quadratic constraints are second-order cones, on the normal-equations
// factor of the barrier work record.
//
// Entries of a point (n columns, then one slack per row) are linear (the
// column's cone code is its own index, or a row slack whose sense is not
// 'E'), the slack of an 'E' row (identically 0), or members of a cone
// (code ~head). The point is kept scaled by the Nesterov-Todd scaling W:
// lambda = W^-1 x = W z. Per linear entry W is sqrt(theta); per cone k it
// is eta_k Q(w^1/2) with the normalised scaling point w (det w = 1), held as
// wbar = sqrt(2) eta_k w at the members, eta_k^2 at the head of the
// auxiliary array, c_k = sqrt(2) eta_k and e_k = sqrt(2) (c_k + wbar_0).
// Then W^2 = wbar wbar' - eta_k^2 J, which is what the factor folds in.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct barrier_work;
struct barrier_state;
struct barrier_point;
struct barrier_iter_data;
struct detclock;

// sqrt(2), exactly as the scaling formulas want it.
inline constexpr double kConeSqrt2 = 1.4142135623730951;

// The cone barrier's vectors inside the iteration record, by name.
struct socp_vectors {
    double* lambda;   // n + m: the scaled point
    double* scale;    // n + m: theta of linear entries, wbar at cone members
    double* aux;      // n + m: eta^2 at each head
    double* xt;       // n + m: stepped scaled points
    double* zt;
    double* dxt;      // n + m: scaled directions
    double* dzt;
    double* wrd;      // n + m: W r_d
    double* rc;       // n + m: complementarity right-hand side
    double* rd;       // n + m: dual residual
    double* rp;       // m: primal residual
    double* dy;       // m
    double* ck;       // per cone: c_k
    double* ek;       // per cone: e_k
    const std::int32_t* code;  // n: cone code of each column
};
socp_vectors socp_vectors_of(barrier_iter_data* it);

// The kernels' work vectors inside the iteration record's one scratch
// block, taken when the cone rows are set up so that no step allocates:
// the normal solve's, the direction's (live while it calls the solve) and
// the corrector's second-order term (which borrows the solve's t1).
struct socp_scratch {
    double* t1;    // n + m
    double* t2;    // n + m
    double* q;     // m
    double* res;   // m
    double* corr;  // m
    double* best;  // m
    double* uc;    // n + m
    double* dq;    // n + m
    double* c;     // n + m
    double* wc;    // n + m
    double* dx2;   // n + m
    double* dy2;   // m
    double* p2;    // m
    double* cg_p;  // m: the conjugate-gradient refinement's search direction,
    double* cg_mp; // m: its product with the normal matrix,
    double* cg_z;  // m: and the preconditioned residual
    double* border_in;   // n + m (at least m plus the border): a solve with
    double* border_out;  // the bordered factor, its border part zero
};
// Doubles of the block for n columns and m rows.
std::int64_t socp_scratch_size(std::int32_t n, std::int32_t m);
socp_scratch socp_scratch_of(const barrier_state* st, barrier_iter_data* it);

// The scalars of one iteration that the kernels share.
struct socp_scalars {
    double sigma = 0.5;
    double beta = 0.1;
    double rtau = 0.0;
    double rkappa = 0.0;
    double dtau = 0.0;
    double dkappa = 0.0;
    double dtau_aff = 0.0;    // predictor's, for the corrector's second-order term
    double dkappa_aff = 0.0;
    int homogeneous = 1;
};

// ---------------------------------------------------------------- cone algebra
double socp_dot(std::int64_t count, const double* a, const double* b);
// a0 b0 - sum ai bi over members[0..len).
double socp_lorentz_dot(const std::int32_t* members, std::int64_t len, const double* a, const double* b);
// a o b over all n + m entries.
void socp_jordan_mul(const barrier_state* st, const double* a, const double* b, double* out, detclock* counter);
// out solves lambda o out = r.
void socp_jordan_div(const barrier_state* st, const double* lambda, const double* r, double* out,
                     detclock* counter);
// out = W a and out = W^-1 a with the scaling of the iteration record.
void socp_scale_mul(const barrier_state* st, const socp_vectors& v, const double* a, double* out,
                    detclock* counter);
void socp_scale_div(const barrier_state* st, const socp_vectors& v, const double* a, double* out,
                    detclock* counter);
// One cone's W with given c, e and the stored wbar.
void socp_scale_mul_cone(const std::int32_t* members, std::int64_t len, const double* wbar, const double* a,
                         double* out, double c, double e);
// Linear entries plus one per cone plus one for tau and kappa.
std::int64_t bar_cone_nu(const barrier_state* st, detclock* counter);

// ---------------------------------------------------------------- steps of the iteration
// Residuals of the current point and their figures (into the point), then
// W r_d; r_p, r_d and W r_d are multiplied by 1 - sigma.
void socp_residuals(zlmenv* env, barrier_work* work, socp_scalars* s);
// r_c, r_tau and r_kappa for target mu (0: predictor); corrector subtracts
// the predictor's second-order terms. 0 or 1001.
int socp_compl_rhs(zlmenv* env, barrier_work* work, socp_scalars* s, int corrector, double mu);
// dxt, dy, dzt, dtau, dkappa. 0, 42 or an error status.
int socp_direction(zlmenv* env, barrier_work* work, socp_scalars* s);
// dxt and dy corrected so that A W dxt - b dtau meets (1 - sigma) r_p as
// the rows compute it. 0, 42 or an error status.
int socp_row_correction(zlmenv* env, barrier_work* work, const socp_scalars* s);
// out = A W W A' u (m entries) formed from the factor's weights: theta of
// the linear columns and slacks, each cone's rank-one vector and its
// members' eta^2 terms (the head's negative).
void socp_normal_product(const barrier_work* work, const double* u, double* out, detclock* counter);
// M out = r (m entries) with the current factor, through its border rows
// when dense columns outside the cones make them. 0 or an error.
int socp_factor_solve(zlmenv* env, barrier_work* work, double* out, const double* r);
// A W W A' dy = A W r1 + r2, dxt = W A' dy - r1. 0, 42 or an error.
int socp_normal_solve(zlmenv* env, barrier_work* work, double* dxt, double* dy, const double* r1,
                      const double* r2);
// Largest step to the boundary, at most 1.2.
double socp_max_step(const barrier_state* st, const barrier_point* pt, const socp_vectors& v,
                     const socp_scalars& s, detclock* counter);
// The step cut until the stepped point stays in the neighbourhood.
double socp_neighborhood_step(const barrier_work* work, const socp_scalars& s, double alpha, detclock* counter);
// New scaling and lambda from xt and zt. 0, 42 or 1001.
int socp_update_scaling(zlmenv* env, barrier_work* work);
// Identity scaling, lambda = e; then, with from_point, the scaling of the
// point's own x and z (the resumed start). 0, 42 or 1001.
int socp_reset_scaling(zlmenv* env, barrier_work* work, int from_point);
// The factor's weights of the current scaling: theta, the cone weights and
// the rank-one cone vectors. 0 or 1001.
int socp_factor_weights(zlmenv* env, barrier_work* work);

// ---------------------------------------------------------------- the loop and the driver
int socp_iterate(zlmenv* env, barrier_work* work, int resume, double* objective, int* primal_feasible,
                 int* dual_feasible, std::int64_t* iterations);
// The dense columns kept out of the sparse factor: border rows for those
// outside the cones, updates for the cones' own, all updates when both
// kinds are found. 0 or 1001.
int socp_dense_columns(zlmenv* env, barrier_work* work);
// Per-column cone codes, cone row lists and the rank-one record. 0 or 1001.
int socp_cone_rows(zlmenv* env, barrier_work* work);
// The problem in the one form the iteration reads, or 1031 with a line
// naming the first constraint or column that is not.
int socp_check_cone_form(zlmenv* env, zlmlp* lp);
// x by tau (divide 0) or 1/tau (divide 1) with z and y; the factor used.
double socp_rescale_tau(barrier_work* work, int divide);
void socp_store_solution(const barrier_state* st, const barrier_point* pt, double* x, double* slack, double* dj,
                         double* pi);
// The solve of a cone problem into its solution record, its status stored.
// 0 or an error.
int socp_optimize(zlmenv* env, zlmlp* lp);
// The same solve without the checks or the solution record: the point into
// the caller's arrays, the status returned.
int socp_solve_into(zlmenv* env, zlmlp* lp, barrier_work* kept, double* x, double* slack, double* dj, double* pi,
                    double* objective, int* primal_feasible, int* dual_feasible, std::int64_t* iterations);

}  // namespace zelmo
