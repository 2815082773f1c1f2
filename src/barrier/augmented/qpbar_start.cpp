// The starting point of the augmented-system barrier. The least-norm
// solution of A x + S s = b comes from one factorization of
// [-I, A'; A, R] (R = 1 on inequality rows, 0 on equality rows); the
// variables are then pushed inside their bounds by a common distance theta
// and the duals chosen so that every complementarity product equals
// o = theta^2, which puts the start on the central path's neighbourhood
// whatever the scale of the data. Q plays no part: the start is the same
// with or without it.
#include <algorithm>
#include <cmath>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;

}  // namespace

int qpbar_start_point(zlmenv* env, const zlmlp* lp, qpbar_point* pt, qpbar_newton* nw, ldl_factor* f) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    for (std::int32_t j = 0; j < n; ++j) nw->diag[j] = -1.0;
    for (std::int32_t i = 0; i < m; ++i) nw->diag[n + i] = d->sense[i] == 'E' ? 0.0 : 1.0;
    for (std::int32_t j = 0; j < n; ++j) pt->y[j] = 0.0;
    for (std::int32_t i = 0; i < m; ++i) pt->y[n + i] = d->rhs[i];
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    if (int rc = qpbar_ldl_factor(env, lp, nw, f, 0, kLdlKindAugmented); rc != 0) return rc;
    const int rc = f->mode == 1 && f->supernodal != nullptr ? qpbar_ldl_solve_refined(env, f, pt->y)
                                                             : qpbar_ldl_solve(env, f, pt->y);
    if (rc != 0) return rc;
    // x = A'v and the slacks from the row part v of the solve.
    qpbar_col_activity(lp, pt->y + n, pt->x, ticks);

    const double* l = d->lb;
    const double* u = d->ub;
    double o = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double x = pt->x[j], c = d->obj[j];
        if (l[j] > -kInf) o = std::max({o, std::fabs(x - l[j]), std::fabs(c * (x - l[j]))});
        if (u[j] < kInf) o = std::max({o, std::fabs(u[j] - x), std::fabs(c * (u[j] - x))});
    }
    if (o == 0.0) o = 1.0;
    const double theta = std::sqrt(o);
    for (std::int32_t i = 0; i < m; ++i) pt->y[i] = 0.0;

    for (std::int32_t j = 0; j < n; ++j) {
        double& x = pt->x[j];
        const bool lo = l[j] > -kInf, up = u[j] < kInf;
        pt->z[j] = pt->t[j] = pt->w[j] = 0.0;
        if (lo && up && l[j] == u[j]) {
            x = l[j];
        } else if (lo && up) {
            const double mid = 0.5 * (l[j] + u[j]);
            if (x < l[j] + theta) x = std::min(l[j] + theta, mid);
            else if (x > u[j] - theta) x = std::max(u[j] - theta, mid);
            pt->z[j] = o / (x - l[j]);
            pt->t[j] = u[j] - x;
            pt->w[j] = o / pt->t[j];
        } else if (lo) {
            x = std::max(l[j] + theta, x);
            pt->z[j] = o / (x - l[j]);
        } else if (up) {
            x = std::min(u[j] - theta, x);
            pt->t[j] = u[j] - x;
            pt->w[j] = o / pt->t[j];
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        double& s = pt->x[n + i];
        double& z = pt->z[n + i];
        if (d->sense[i] == 'E') {
            s = z = 0.0;
        } else if (theta > s) {
            s = z = theta;
        } else {
            z = o / s;
        }
    }
    clk_charge(ticks, 9 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    return 0;
}

}  // namespace zelmo
