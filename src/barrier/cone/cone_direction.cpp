// The cone barrier's Newton step: residuals of the homogeneous embedding,
// the complementarity right-hand side, the normal-equations solve with its
// refinement, and the search direction with the homogeneous tau part.
//
// In the scaled space the Newton system reads
//   A W dxt - b dtau = (1 - sigma) r_p
//   W A' dy + dzt - W c dtau = (1 - sigma) W r_d
//   lambda o (dxt + dzt) = r_c
//   -c' W dxt + b' dy - dkappa = r_kappa,  kappa dtau + tau dkappa = r_tau
// (c signed by the objective sense); eliminating dzt leaves the normal
// equations A W W A' dy = A W r1 + r2 once for the residual part and once
// for the part proportional to dtau, which the last two rows then fix.
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "env/params.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamRefineMode = 3029;
constexpr int kParamObjectiveTest = 3030;
// A direction or right-hand side beyond this is numerical trouble.
constexpr double kHuge = 1e50;
constexpr double kTinyDenominator = 1e-50;

struct refine_controls {
    double tol;
    double growth;
    int passes;
};

refine_controls controls(zlmenv* env) {
    static const refine_controls table[] = {{1e-12, 1e75, 5}, {1e-10, 1e10, 5}, {1e-12, 1e8, 5}, {1e-14, 1e6, 5},
                                            {1e-16, 1e4, 5},  {1e-12, 1e8, 2},  {1e-12, 1e8, 10}};
    int mode = param_int(env, kParamRefineMode);
    if (mode < 0 || mode > 6) mode = 2;
    return table[mode];
}

double norm1(const double* v, std::int64_t count) {
    double s = 0.0;
    for (std::int64_t i = 0; i < count; ++i) s += std::fabs(v[i]);
    return s;
}

// The signed objective over the n + m entries (0 at the slacks).
void signed_objective(const barrier_state* st, double* out) {
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n; ++j) out[j] = st->objsense * st->obj[j];
    for (std::int32_t i = 0; i < m; ++i) out[n + i] = 0.0;
}

}  // namespace

// M u = r through the factor. With dense columns outside the cones as the
// factor's border rows, K = [M_s, A_d T^1/2; T^1/2 A_d', -I] (T their
// theta), a solve of K [u; v] = [r; 0] gives v = T^1/2 A_d' u and so
// M_s u + A_d T A_d' u = M u = r: the rows part is the normal solve, and
// the border's entries need not be kept (dxt follows from dy as without
// the border). The border is quasi-definite, which the cones' own dense
// columns would not keep (a head's term has a negative weight), so those
// stay product-form updates.
int socp_factor_solve(zlmenv* env, barrier_work* work, double* out, const double* r) {
    const socp_scratch w = socp_scratch_of(work->state, work->iter_data);
    const bar_dense_split* d = work->dense;
    if (d == nullptr || d->handling != 1 || d->split_count <= 0) return bar_factor_solve(env, work, out, r);
    const std::int32_t m = work->state->rows, n = work->factor->n;
    std::memcpy(w.border_in, r, sizeof(double) * static_cast<std::size_t>(m));
    for (std::int32_t i = m; i < n; ++i) w.border_in[i] = 0.0;
    if (int rc = bar_factor_solve(env, work, w.border_out, w.border_in); rc != 0) return rc;
    std::memcpy(out, w.border_out, sizeof(double) * static_cast<std::size_t>(m));
    clk_charge(bar_counter(env), 2 * bar_units(n));
    return 0;
}

void socp_residuals(zlmenv* env, barrier_work* work, socp_scalars* s) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    const socp_vectors v = socp_vectors_of(it);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    const double tau = pt->tau;
    bar_mat_times_both(env, work, v.rp, v.rd, pt->x, pt->y);
    for (std::int32_t i = 0; i < m; ++i) v.rp[i] = st->rhs[i] * tau - v.rp[i];
    for (std::int32_t j = 0; j < n; ++j) v.rd[j] = st->objsense * st->obj[j] * tau - v.rd[j] - pt->z[j];
    for (std::int32_t i = 0; i < m; ++i) v.rd[n + i] = st->sense[i] == 'E' ? 0.0 : -v.rd[n + i] - pt->z[n + i];
    socp_scale_mul(st, v, v.rd, v.wrd, counter);
    pt->pinf_sum = norm1(v.rp, m) / tau;
    double big = 0.0;
    for (std::int32_t i = 0; i < m; ++i) big = std::fmax(big, std::fabs(v.rp[i]));
    pt->pinf_max = big / tau;
    pt->uinf_sum = 0.0;
    pt->dinf_sum = norm1(v.rd, nm) / tau;
    big = 0.0;
    for (std::int64_t j = 0; j < nm; ++j) big = std::fmax(big, std::fabs(v.rd[j]));
    pt->dinf_max = big / tau;
    it->min_pinf_sum = std::fmin(it->min_pinf_sum, pt->pinf_sum);
    it->min_dinf_sum = std::fmin(it->min_dinf_sum, pt->dinf_sum);
    const double f = 1.0 - s->sigma;
    for (std::int32_t i = 0; i < m; ++i) v.rp[i] *= f;
    for (std::int64_t j = 0; j < nm; ++j) {
        v.rd[j] *= f;
        v.wrd[j] *= f;
    }
    clk_charge(counter, 4 * bar_units(nm) + 3 * bar_units(m));
}

int socp_compl_rhs(zlmenv* env, barrier_work* work, socp_scalars* s, int corrector, double mu) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const socp_vectors v = socp_vectors_of(work->iter_data);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    const double t = s->sigma * mu;
    socp_jordan_mul(st, v.lambda, v.lambda, v.rc, counter);
    // r_c = t e - lambda o lambda: e is 1 on linear entries and at heads.
    const std::int32_t* code = work->iter_data->col_map;
    for (std::int32_t j = 0; j < n; ++j) v.rc[j] = code[j] >= 0 || code[j] == ~j ? t - v.rc[j] : -v.rc[j];
    for (std::int32_t i = 0; i < m; ++i) v.rc[n + i] = st->sense[i] == 'E' ? 0.0 : t - v.rc[n + i];
    s->rtau = t - pt->tau * pt->kappa;
    s->rkappa = (pt->gap * pt->tau + pt->kappa) * (1.0 - s->sigma);
    if (corrector != 0) {
        double* second = socp_scratch_of(st, work->iter_data).t1;
        socp_jordan_mul(st, v.dxt, v.dzt, second, counter);
        for (std::int64_t j = 0; j < nm; ++j) v.rc[j] -= second[j];
        s->rtau -= s->dtau_aff * s->dkappa_aff;
    }
    clk_charge(counter, 2 * bar_units(nm));
    return 0;
}

void socp_normal_product(const barrier_work* work, const double* u, double* out, detclock* counter) {
    const barrier_state* st = work->state;
    const barrier_iter_data* it = work->iter_data;
    const std::int32_t n = st->cols, m = st->rows;
    const std::int32_t* code = it->col_map;
    for (std::int32_t i = 0; i < m; ++i) out[i] = st->sense[i] == 'E' ? 0.0 : it->theta[n + i] * u[i];
    u64 units = 2 * bar_units(m);
    for (std::int32_t j = 0; j < n; ++j) {
        // theta outside the cones; inside, eta^2 of the cone's head, taken
        // away at the head itself (W^2 = wbar wbar' - eta^2 J).
        const std::int32_t c = code[j];
        const double w = c >= 0 ? it->theta[j] : c == ~j ? -it->col_weight[j] : it->col_weight[~c];
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        units += 1;
        if (w == 0.0 || b == e) continue;
        double dot = 0.0;
        for (std::int64_t p = b; p < e; ++p) dot += st->matval[p] * u[st->matind[p]];
        dot *= w;
        for (std::int64_t p = b; p < e; ++p) out[st->matind[p]] += st->matval[p] * dot;
        units += 4 * bar_units(e - b);
    }
    if (const bar_rank_one* r1 = it->rank_one; r1 != nullptr)
        for (std::int32_t k = 0; k < r1->count; ++k) {
            const std::int64_t b = r1->vec_beg[k], e = r1->vec_beg[k + 1];
            double dot = 0.0;
            for (std::int64_t p = b; p < e; ++p) dot += r1->vec_val[p] * u[r1->vec_row[p]];
            for (std::int64_t p = b; p < e; ++p) out[r1->vec_row[p]] += r1->vec_val[p] * dot;
            units += 4 * bar_units(e - b) + 1;
        }
    clk_charge(counter, units);
}

int socp_normal_solve(zlmenv* env, barrier_work* work, double* dxt, double* dy, const double* r1,
                      const double* r2) {
    const barrier_state* st = work->state;
    const socp_vectors v = socp_vectors_of(work->iter_data);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    const socp_scratch w = socp_scratch_of(st, work->iter_data);
    double *t1 = w.t1, *q = w.q, *res = w.res, *corr = w.corr, *best = w.best;
    const std::size_t mbytes = sizeof(double) * static_cast<std::size_t>(m);
    // q = A W r1 + r2.
    socp_scale_mul(st, v, r1, t1, counter);
    if (int rc = bar_mat_times(env, work, q, t1); rc != 0) return rc;
    for (std::int32_t i = 0; i < m; ++i) q[i] += r2[i];
    const double beta0 = norm1(q, m);
    if (!(beta0 <= kHuge)) return kBarNumTrouble;
    if (int rc = socp_factor_solve(env, work, dy, q); rc != 0) return rc;
    // The residual q - A W W A' u of a candidate u (m doubles), with the
    // normal matrix applied from its terms rather than from the factor.
    auto residual = [&](const double* u, double* out) {
        socp_normal_product(work, u, out, counter);
        for (std::int32_t i = 0; i < m; ++i) out[i] = q[i] - out[i];
        clk_charge(counter, bar_units(m));
    };
    const refine_controls ctl = controls(env);
    const double target = ctl.tol * beta0;
    residual(dy, res);
    double rnorm = norm1(res, m);
    // The solve's length along its own direction: omega minimises the
    // normal matrix's energy of the error along dy, with q' dy over
    // dy' M dy = ||W A' dy||^2 (M dy = q - res). The rescaled candidate's
    // residual is (1 - omega) q + omega res, no product needed; it replaces
    // the solution unless it is clearly worse.
    {
        double energy = 0.0;
        for (std::int32_t i = 0; i < m; ++i) energy += dy[i] * (q[i] - res[i]);
        const double omega = energy > 0.0 ? socp_dot(m, q, dy) / energy : 1.0;
        for (std::int32_t i = 0; i < m; ++i) corr[i] = (1.0 - omega) * q[i] + omega * res[i];
        const double scaled = norm1(corr, m);
        if (std::isfinite(omega) && rnorm > 0.999 * scaled) {
            for (std::int32_t i = 0; i < m; ++i) dy[i] *= omega;
            std::memcpy(res, corr, mbytes);
            rnorm = scaled;
        }
        clk_charge(counter, 7 * bar_units(m));
    }
    // Refinement is paid for when the factor is poor, and also whenever the
    // first solve leaves a residual far above the target: near the end the
    // cone weights spread over many orders and a direction off by that much
    // stalls the iteration. Each pass runs preconditioned conjugate
    // gradients on M c = res from c = 0, the factor's solve as the
    // preconditioner, so a factor that is only roughly right still gives
    // the exact matrix's solution in a few steps.
    const bool poor = work->factor->pivot_ratio >= ctl.growth || rnorm > 1e3 * target;
    double *cp = w.cg_p, *cmp = w.cg_mp, *cz = w.cg_z;
    for (int pass = 0; poor && pass < ctl.passes && rnorm > target; ++pass) {
        std::memcpy(best, dy, mbytes);
        std::memset(corr, 0, mbytes);
        if (int rc = socp_factor_solve(env, work, cz, res); rc != 0) return rc;
        std::memcpy(cp, cz, mbytes);
        double rz = socp_dot(m, res, cz);
        double previous = rnorm;
        for (int step = 0; step < ctl.passes; ++step) {
            if (!(std::fabs(rz) >= 1e-75)) break;
            socp_normal_product(work, cp, cmp, counter);
            const double alpha = rz / socp_dot(m, cp, cmp);
            if (!(std::fabs(alpha) <= 1e5)) break;
            for (std::int32_t i = 0; i < m; ++i) {
                corr[i] += alpha * cp[i];
                res[i] -= alpha * cmp[i];
            }
            const double now = norm1(res, m);
            clk_charge(counter, 6 * bar_units(m));
            const bool stalled = step >= 2 && now > 0.99 * previous;
            previous = now;
            if (stalled || now <= target || step + 1 >= ctl.passes) break;
            if (int rc = socp_factor_solve(env, work, cz, res); rc != 0) return rc;
            const double next_rz = socp_dot(m, res, cz);
            const double beta = next_rz / rz;
            rz = next_rz;
            for (std::int32_t i = 0; i < m; ++i) cp[i] = cz[i] + beta * cp[i];
            clk_charge(counter, 3 * bar_units(m));
        }
        for (std::int32_t i = 0; i < m; ++i) dy[i] += corr[i];
        residual(dy, res);
        const double next = norm1(res, m);
        if (!(next < rnorm)) {
            // Keep the better of the old and the new solution; a NaN never is.
            std::memcpy(dy, best, mbytes);
            break;
        }
        const bool slow = pass > 0 && next > 0.99 * rnorm;
        rnorm = next;
        if (slow) break;
    }
    // dxt = W A' dy - r1.
    if (int rc = bar_mat_trans_times(env, work, t1, dy); rc != 0) return rc;
    socp_scale_mul(st, v, t1, dxt, counter);
    for (std::int64_t j = 0; j < nm; ++j) dxt[j] -= r1[j];
    clk_charge(counter, 2 * bar_units(nm) + 4 * bar_units(m));
    return 0;
}

// The rows' part of the finished direction measured against the rows
// themselves: e = (1 - sigma) r_p + b dtau - A W dxt. Both normal solves
// stop at residuals of the size of their whole right-hand sides'
// rounding, which near the end is far above the rows' own residual (the
// complementarity part dominates them), and the tau part multiplies the
// second one; a step on such a direction puts A x - b tau back up by more
// than it takes off, and the iteration stalls with its gap closed. One
// correction dy += u, dxt += W A' u with M u = e puts the rows right (a
// second is never needed) and leaves the dual rows as they were: dzt is
// formed after it, so W A' dy + dzt does not move.
int socp_row_correction(zlmenv* env, barrier_work* work, const socp_scalars* s) {
    const barrier_state* st = work->state;
    const socp_vectors v = socp_vectors_of(work->iter_data);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    // The direction's own vectors are done with once dxt, dy and dtau are
    // formed.
    const socp_scratch w = socp_scratch_of(st, work->iter_data);
    double *wdx = w.c, *zero = w.dq, *dxc = w.dx2, *dyc = w.dy2, *e = w.p2;
    socp_scale_mul(st, v, v.dxt, wdx, counter);
    if (int rc = bar_mat_times(env, work, e, wdx); rc != 0) return rc;
    double off = 0.0, rows = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        e[i] = v.rp[i] + st->rhs[i] * s->dtau - e[i];
        off += std::fabs(e[i]);
        rows += std::fabs(v.rp[i]);
    }
    clk_charge(counter, 4 * bar_units(m));
    // Off by a thousandth of the rows' residual or less, the step takes
    // off what it should.
    if (!(off > 1e-3 * rows) || !(off <= kHuge)) return 0;
    std::memset(zero, 0, sizeof(double) * static_cast<std::size_t>(nm));
    if (int rc = socp_normal_solve(env, work, dxc, dyc, zero, e); rc != 0) return rc;
    for (std::int64_t j = 0; j < nm; ++j) v.dxt[j] += dxc[j];
    for (std::int32_t i = 0; i < m; ++i) v.dy[i] += dyc[i];
    clk_charge(counter, 3 * bar_units(nm) + 2 * bar_units(m));
    return 0;
}

int socp_direction(zlmenv* env, barrier_work* work, socp_scalars* s) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const socp_vectors v = socp_vectors_of(work->iter_data);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    const socp_scratch w = socp_scratch_of(st, work->iter_data);
    double *uc = w.uc, *q = w.dq, *c = w.c, *wc = w.wc, *dx2 = w.dx2, *dy2 = w.dy2, *p2 = w.p2;
    socp_jordan_div(st, v.lambda, v.rc, uc, counter);
    for (std::int64_t j = 0; j < nm; ++j) q[j] = v.wrd[j] - uc[j];
    if (int rc = socp_normal_solve(env, work, v.dxt, v.dy, q, v.rp); rc != 0) return rc;
    const double tau = pt->tau, kappa = pt->kappa;
    int objective_test = param_int(env, kParamObjectiveTest);
    bool objective = objective_test == 2;
    if (objective_test == 0)
        for (std::int32_t j = 0; j < n && !objective; ++j) objective = st->obj[j] != 0.0;
    if (s->homogeneous != 0) {
        signed_objective(st, c);
        socp_scale_mul(st, v, c, wc, counter);
        const double R = s->rtau / tau + s->rkappa;
        const double num = R + socp_dot(nm, wc, v.dxt) - socp_dot(m, st->rhs, v.dy);
        double t = 0.0;
        if (objective) {
            // The tau part as tau times itself, from the residuals and lambda
            // rather than from W c: near the end W c grows with the spread
            // of the scaling while these stay of the size of the point, so
            // the solve keeps its digits. With tau W c = W r_d + W A' y +
            // lambda, the pair (g, h) below is tau (dx, dy) of the unit tau
            // direction.
            const double f = 1.0 / (1.0 - s->sigma);
            for (std::int64_t j = 0; j < nm; ++j) q[j] = -v.wrd[j] * f - 2.0 * v.lambda[j];
            for (std::int32_t i = 0; i < m; ++i) p2[i] = -v.rp[i] * f;
            if (int rc = socp_normal_solve(env, work, dx2, dy2, q, p2); rc != 0) return rc;
            for (std::int64_t j = 0; j < nm; ++j) dx2[j] = v.lambda[j] - dx2[j];
            for (std::int32_t i = 0; i < m; ++i) dy2[i] = pt->y[i] - dy2[i];
            const double den = socp_dot(m, st->rhs, dy2) + (kappa - socp_dot(nm, wc, dx2));
            if (!(std::fabs(den) >= kTinyDenominator)) return kBarNumTrouble;
            t = num / den;
            s->dtau = tau * t;
        } else {
            if (int rc = socp_normal_solve(env, work, dx2, dy2, wc, st->rhs); rc != 0) return rc;
            const double den = socp_dot(m, st->rhs, dy2) + kappa / tau - socp_dot(nm, wc, dx2);
            if (!(std::fabs(den) >= kTinyDenominator)) return kBarNumTrouble;
            t = num / den;
            s->dtau = t;
        }
        for (std::int64_t j = 0; j < nm; ++j) v.dxt[j] += t * dx2[j];
        for (std::int32_t i = 0; i < m; ++i) v.dy[i] += t * dy2[i];
        clk_charge(counter, 8 * bar_units(nm) + 4 * bar_units(m));
    } else {
        s->dtau = 0.0;
    }
    if (!(norm1(v.dxt, nm) <= kHuge)) return kBarNumTrouble;
    if (int rc = socp_row_correction(env, work, s); rc != 0) return rc;
    for (std::int64_t j = 0; j < nm; ++j) v.dzt[j] = uc[j] - v.dxt[j];
    s->dkappa = s->homogeneous != 0 ? (s->rtau - kappa * s->dtau) / tau : 0.0;
    clk_charge(counter, 3 * bar_units(nm));
    return 0;
}

}  // namespace zelmo
