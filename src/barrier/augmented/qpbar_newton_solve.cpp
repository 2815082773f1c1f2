// The Newton direction of the augmented-system barrier. The lower-bound
// duals, the upper slacks and duals and the row slacks are eliminated, so
// the factored system is K [dx; dy] = [b_x; b_y] with
//     K = [ -(z/(x-l) + w/t) - s*Q   A'  ]
//         [  A                   slack/z ],
// the direct solve is improved by conjugate gradients on L^-1 K L^-T
// preconditioned by D^-1 (an exact factor makes that operator D itself, so
// the iteration only mops up what pivoting and shifts left) with
// quasi-minimal-residual smoothing, whose iterates decrease the residual
// monotonically where the plain iterates of an indefinite system would
// oscillate, and the eliminated parts come back by substitution.
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kHuge = 1e75;
constexpr double kTiny = 1e-75;
constexpr int kRefineSteps = 20;
// The correction stops once the smoothed residual of L^-1 K L^-T is this
// small against L^-1 b: a few units of rounding of the right-hand side,
// which the steps cannot improve on. (Before, every call ran all twenty
// steps, two solves each, when the refined direct solve had already left
// nothing to correct: on an LP that was most of the iteration's time.)
constexpr double kRefineStop = 1e-15;
// A step that leaves the smoothed residual above this share of the last one
// gained nothing worth its two solves. On a system whose factor carries
// zero pivots or shifts (dependent rows, degenerate vertices) the plain
// iterates can run away from a residual the preconditioner cannot reach:
// the smoothed residual then stays put to all its digits while every step
// still pays a forward and a backward pass, and on such LPs that was most
// of the iteration's time. Two such steps in a row end the correction;
// one is allowed, since the plain iterates of an indefinite system may
// jump before they fall again.
constexpr double kRefineStall = 0.99;
constexpr int kRefineStallSteps = 2;
// b and the refinement's sd, r, kp, p, zp, u, acc, plus two vectors the
// supernodal form needs to leave its final order.
constexpr int kSolveVectors = 10;

// The passes of the factor in use, on vectors of its transformed space
// (problem order for the sequential form, final order for the supernodal).
struct factor_passes {
    const ldl_factor* f;
    const ldl_supernodal* sn;  // NULL for the sequential form
    double* t1;
    double* t2;
    std::int64_t size;
    detclock* ticks;

    // v (problem order) := L^-1 v (transformed).
    void forward(double* v, double* work) const {
        if (sn != nullptr) qpbar_ldl_forward(f, v, work, ticks);
        else qpbar_seq_forward(f, v, ticks);
    }
    void diag(double* v) const {
        if (sn != nullptr) qpbar_sn_diag_solve(sn, v, ticks);
        else qpbar_seq_diag_solve(f, v, ticks);
    }
    // out (problem order) := L'^-1 v; v is left as it was.
    void backward(const double* v, double* out) const {
        if (sn != nullptr) {
            std::memcpy(t1, v, sizeof(double) * static_cast<std::size_t>(size));
            qpbar_sn_backward(sn, t1, t2, ticks);
            qpbar_sn_scatter(sn, t2, out, ticks);
        } else {
            std::memcpy(out, v, sizeof(double) * static_cast<std::size_t>(size));
            qpbar_seq_backward(f, out, ticks);
        }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(size));
    }
    // out := D^-1 v on a copy.
    void diag_copy(const double* v, double* out) const {
        std::memcpy(out, v, sizeof(double) * static_cast<std::size_t>(size));
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(size));
        diag(out);
    }
};

void copy_vec(std::int64_t count, const double* src, double* dst, detclock* ticks) {
    std::memcpy(dst, src, sizeof(double) * static_cast<std::size_t>(count));
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(count));
}

// The smoothed conjugate-gradient correction of dx = x0 for K dx = b; the
// steps it took.
int refine(const zlmlp* lp, const qpbar_newton* nw, const factor_passes& fp, const double* b, double* dx,
            double* const* v) {
    const std::int64_t size = fp.size;
    detclock* ticks = fp.ticks;
    double* sd = v[0];
    double* r = v[1];
    double* kp = v[2];
    double* p = v[3];
    double* zp = v[4];
    double* u = v[5];
    double* acc = v[6];
    qpbar_aug_product(lp, nw, dx, r, ticks);
    qpbar_vec_axpy(size, b, r, r, ticks, -1.0);
    fp.forward(r, u);
    copy_vec(size, r, p, ticks);
    fp.diag_copy(p, zp);
    double tau = qpbar_vec_dot(size, r, r, ticks);
    copy_vec(size, b, kp, ticks);
    fp.forward(kp, u);
    const double stop = kRefineStop * kRefineStop * qpbar_vec_dot(size, kp, kp, ticks);
    if (tau <= stop) return 0;
    double rho = qpbar_vec_dot(size, r, zp, ticks);
    double theta_prev = 0.0;
    int stalled = 0;
    std::memset(sd, 0, sizeof(double) * static_cast<std::size_t>(size));
    std::memset(acc, 0, sizeof(double) * static_cast<std::size_t>(size));
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(size));
    int steps = 0;
    for (int it = 0; it < kRefineSteps; ++it) {
        if (!(tau < kHuge) || !(theta_prev < kHuge)) break;
        ++steps;
        fp.diag_copy(p, kp);
        fp.backward(kp, u);
        qpbar_aug_product(lp, nw, u, kp, ticks);
        fp.forward(kp, u);
        const double sigma = qpbar_vec_dot(size, zp, kp, ticks);
        if (sigma == 0.0) break;
        const double alpha = rho / sigma;
        qpbar_vec_axpy(size, r, kp, r, ticks, -alpha);
        const double theta = qpbar_vec_dot(size, r, r, ticks) / tau;
        const double c2 = 1.0 / (1.0 + theta);
        const double tau_prev = tau;
        tau = tau * theta * c2;
        stalled = tau > kRefineStall * tau_prev ? stalled + 1 : 0;
        if (tau < kTiny) break;
        for (std::int64_t k = 0; k < size; ++k) {
            sd[k] = c2 * alpha * p[k] + c2 * theta_prev * sd[k];
            acc[k] += sd[k];
        }
        clk_charge(ticks, 4 * static_cast<std::uint64_t>(size));
        theta_prev = theta;
        if (rho == 0.0 || tau <= stop || stalled >= kRefineStallSteps) break;
        fp.diag_copy(r, zp);
        const double rho_new = qpbar_vec_dot(size, r, zp, ticks);
        qpbar_vec_axpy(size, r, p, p, ticks, rho_new / rho);
        rho = rho_new;
        fp.diag_copy(p, zp);
    }
    fp.diag(acc);
    fp.backward(acc, u);
    qpbar_vec_axpy(size, dx, u, dx, ticks, 1.0);
    return steps;
}

// The step of a fixed column: it stays, and its free dual takes up its
// dual row: dz = rd + s (Q dx)_j - (A' dy)_j.
void fixed_column_step(const zlmlp* lp, qpbar_newton* nw, std::int32_t j) {
    const lp_data* d = lp->data;
    double v = nw->rd[j];
    for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * nw->dy[d->matind[q]];
    const q_objective* o = lp->q_obj;
    if (o != nullptr && o->q != nullptr && !o->q->diagonal && j < o->q->ncols) {
        const q_matrix* qm = o->q;
        double qdx = 0.0;
        for (std::int64_t k = qm->beg[j]; k < qm->beg[j] + qm->cnt[j]; ++k)
            if (qm->ind[k] < d->ncols) qdx += qm->val[k] * nw->dx[qm->ind[k]];
        v += d->objsense * qdx;
    }
    nw->dx[j] = 0.0;
    nw->dz[j] = v;
    nw->dt[j] = nw->dw[j] = 0.0;
}

}  // namespace

int qpbar_newton_solve(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw, const ldl_factor* f,
                       int mode, int correction) {
    if ((mode & 1) == 0) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (n > INT32_MAX - m) return ZLMERR_NO_MEMORY;
    const std::int64_t size = static_cast<std::int64_t>(n) + m;
    if (nw->solve_work == nullptr) {
        const std::int64_t count = kSolveVectors * (size > 0 ? size : 1);
        nw->solve_work = mem_env_alloc_array<double>(env, count);
        if (nw->solve_work == nullptr) return ZLMERR_NO_MEMORY;
    }
    double* v[kSolveVectors];
    for (int k = 0; k < kSolveVectors; ++k) v[k] = nw->solve_work + k * (size > 0 ? size : 1);
    double* b = v[kSolveVectors - 1];
    detclock* ticks = clk_current(env);
    const double* l = d->lb;
    const double* u = d->ub;
    const double* x = pt->x;
    const double* z = pt->z;

    // 1. The reduced right-hand side.
    for (std::int32_t j = 0; j < n; ++j) {
        if (qpbar_fixed(l[j], u[j])) {
            b[j] = 0.0;
            continue;
        }
        double bj = nw->rd[j];
        if (correction && nw->qflag[j] != 0) bj -= nw->col_shift * nw->dx[j];
        if (l[j] > -kInf) bj -= nw->rc_low[j] / (x[j] - l[j]);
        if (u[j] < kInf) bj += (nw->rc_up[j] - (u[j] - x[j]) * pt->w[j]) / pt->t[j] + pt->w[j];
        b[j] = bj;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        double bi = nw->rp[i];
        if (d->sense[i] != 'E') {
            const double g = d->sense[i] == 'L' ? 1.0 : -1.0;
            const std::int32_t k = n + i;
            bi += g * x[k] * nw->rd[k] / z[k] - g * nw->rc_low[k] / z[k];
        }
        b[n + i] = bi;
    }
    clk_charge(ticks, 5 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    copy_vec(size, b, nw->dx, ticks);

    // 2. The direct solve.
    const ldl_supernodal* sn = f->mode == 1 ? f->supernodal : nullptr;
    if (sn != nullptr) {
        if (int rc = qpbar_ldl_solve_refined(env, f, nw->dx); rc != 0) return rc;
    } else {
        qpbar_seq_forward(f, nw->dx, ticks);
        qpbar_seq_diag_solve(f, nw->dx, ticks);
        qpbar_seq_backward(f, nw->dx, ticks);
    }

    // 3. Refinement, unless the solve is already out of range (the norms
    // that decide it are no work of the iteration's).
    const double bnorm = qpbar_vec_norm1(size, b, clk_dummy_counter());
    const double xnorm = qpbar_vec_norm1(size, nw->dx, clk_dummy_counter());
    if (bnorm < kHuge && xnorm < kHuge) {
        const factor_passes fp{f, sn, v[7], v[8], size, ticks};
        nw->refine_steps += refine(lp, nw, fp, b, nw->dx, v);
    }

    ++nw->solves;

    // 4. Back-substitution of the eliminated parts.
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t k = n + i;
        nw->dy[i] = nw->dx[k];
        nw->dt[k] = nw->dw[k] = 0.0;
        if (d->sense[i] == 'E') {
            nw->dx[k] = 0.0;
            nw->dz[k] = 0.0;
            continue;
        }
        const double g = d->sense[i] == 'L' ? 1.0 : -1.0;
        nw->dx[k] = (g * x[k] * nw->dx[k] - x[k] * nw->rd[k] + nw->rc_low[k]) / z[k];
        nw->dz[k] = (nw->rc_low[k] - z[k] * nw->dx[k]) / x[k];
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (qpbar_fixed(l[j], u[j])) {
            fixed_column_step(lp, nw, j);
            continue;
        }
        nw->dz[j] = l[j] > -kInf ? (nw->rc_low[j] - z[j] * nw->dx[j]) / (x[j] - l[j]) : 0.0;
        if (u[j] < kInf) {
            nw->dt[j] = u[j] - x[j] - pt->t[j] - nw->dx[j];
            nw->dw[j] = (nw->rc_up[j] - (u[j] - x[j] - nw->dx[j]) * pt->w[j]) / pt->t[j] + pt->w[j];
        } else {
            nw->dt[j] = nw->dw[j] = 0.0;
        }
    }
    clk_charge(ticks, 8 * static_cast<std::uint64_t>(m) + 10 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace zelmo
