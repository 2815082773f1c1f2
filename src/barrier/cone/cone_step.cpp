// The cone barrier's step: the largest step to the boundary of the cones,
// the neighbourhood cut of a step, the Nesterov-Todd scaling update after a
// step, the scaling's reset and the weights the factor reads from it.
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/kernel_util.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kMaxStep = 1.2;
constexpr int kMaxCuts = 45;

inline bool open_entry(const barrier_state* st, const std::int32_t* code, std::int32_t j) {
    return j < st->cols ? code[j] >= 0 : st->sense[j - st->cols] != 'E';
}

// Largest t in (0, kMaxStep] with det(lambda + t d) >= 0 for one cone,
// from det(lambda + t d) / det(lambda) = 1 + G t + h t^2.
double cone_step(const std::int32_t* mem, std::int64_t len, const double* lambda, const double* d) {
    // A cone of one member is the half-line head >= 0: its determinant is a
    // perfect square whose double root the discriminant test (rounded
    // either way) cannot see.
    if (len == 1) {
        const double d0 = d[mem[0]];
        return d0 < 0.0 ? std::fmin(kMaxStep, -lambda[mem[0]] / d0 * 0.9999999999) : kMaxStep;
    }
    const double D = socp_lorentz_dot(mem, len, lambda, lambda);
    const double G = 2.0 * socp_lorentz_dot(mem, len, lambda, d) / D;
    const double h = socp_lorentz_dot(mem, len, d, d) / D;
    const double disc = G * G - 4.0 * h;
    double t = kMaxStep;
    if (disc < 0.0) {
        t = kMaxStep;
    } else if (std::fabs(G) * 1e-10 >= std::fabs(h)) {
        t = G < -1e-13 ? -1.0 / G : kMaxStep;
    } else if (G < 0.0 || h < 0.0) {
        // The first positive root (-G - sqrt(disc)) / (2h), written as
        // 2 / (-G + sqrt(disc)): the same number without the cancellation
        // that a small h brings, which would put t past the root and cost
        // a round of cuts.
        const double den = -G + std::sqrt(disc);
        t = den > 0.0 ? 2.0 / den : kMaxStep;
    }
    t = std::fmin(kMaxStep, t * 0.9999999999);
    auto q = [&](double s) { return 1.0 + G * s + h * s * s; };
    // The head must stay positive along the way too: the determinant alone
    // is also positive on the negative cone.
    auto head_ok = [&](double s) { return lambda[mem[0]] + s * d[mem[0]] > 0.0; };
    while (!(q(t) >= 0.0) || !head_ok(t)) {
        if (t >= 1e-10) {
            t *= 0.8;
            continue;
        }
        const double K = 1.0 + 1e-30 * G + 1.0000000000000001e-60 * h;
        if (K < 0.0) return 0.0;
        if (K == 0.0) return 0.5e-30;
        t = 1e-30;
        while (t < 2.0 && q(2.0 * t) > 0.0) t *= 2.0;
        return t;
    }
    return t;
}

double cone_det(const std::int32_t* mem, std::int64_t len, const double* a, const double* da, double alpha) {
    double h = a[mem[0]] + alpha * da[mem[0]];
    double s = 0.0;
    for (std::int64_t q = 1; q < len; ++q) {
        const double v = a[mem[q]] + alpha * da[mem[q]];
        s += v * v;
    }
    return h > 0.0 ? h * h - s : -1.0;
}

}  // namespace

double socp_max_step(const barrier_state* st, const barrier_point* pt, const socp_vectors& v,
                     const socp_scalars& s, detclock* counter) {
    const std::int32_t n = st->cols, m = st->rows;
    double step = kMaxStep;
    u64 units = 0;
    for (std::int32_t j = 0; j < n + m; ++j) {
        if (!open_entry(st, v.code, j)) continue;
        const double l = v.lambda[j];
        if (step * v.dxt[j] + l < 0.0) step = -l / v.dxt[j];
        if (step * v.dzt[j] + l < 0.0) step = -l / v.dzt[j];
    }
    units += 2 * static_cast<u64>(n + m);
    if (s.dtau * step + pt->tau < 0.0) step = -pt->tau / s.dtau;
    if (step * s.dkappa + pt->kappa < 0.0) step = -pt->kappa / s.dkappa;
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        step = std::fmin(step, cone_step(mem, len, v.lambda, v.dxt));
        step = std::fmin(step, cone_step(mem, len, v.lambda, v.dzt));
        units += 6 * static_cast<u64>(len);
    }
    clk_charge(counter, units);
    return step;
}

double socp_neighborhood_step(const barrier_work* work, const socp_scalars& s, double alpha, detclock* counter) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const socp_vectors v = socp_vectors_of(work->iter_data);
    const std::int32_t* code = work->iter_data->col_map;
    const std::int32_t n = st->cols, m = st->rows;
    const double nu = static_cast<double>(bar_cone_nu(st, counter));
    // mu(alpha) as a quadratic in alpha.
    double m0 = pt->tau * pt->kappa, m1 = pt->tau * s.dkappa + pt->kappa * s.dtau, m2 = s.dtau * s.dkappa;
    for (std::int32_t j = 0; j < n + m; ++j) {
        if (j >= n && st->sense[j - n] == 'E') continue;
        const double l = v.lambda[j], a = v.dxt[j], b = v.dzt[j];
        m0 += l * l;
        m1 += l * (a + b);
        m2 += a * b;
    }
    auto mu = [&](double t) { return (m0 + t * (m1 + t * m2)) / nu; };
    int cuts = 0;
    double f = 0.999;
    auto cut = [&]() {
        alpha *= f;
        f *= 0.995;
        ++cuts;
    };
    const double beta = s.beta;
    u64 units = 4 * static_cast<u64>(n + m);
    for (std::int32_t j = 0; j < n + m && cuts < kMaxCuts; ++j) {
        if (!open_entry(st, code, j)) continue;
        const double l = v.lambda[j];
        while (cuts < kMaxCuts && !((l + alpha * v.dxt[j]) * (l + alpha * v.dzt[j]) > beta * mu(alpha))) cut();
    }
    for (std::int32_t k = 0; k < st->qccount && cuts < kMaxCuts; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        while (cuts < kMaxCuts) {
            const double fx = cone_det(mem, len, v.lambda, v.dxt, alpha);
            const double fz = cone_det(mem, len, v.lambda, v.dzt, alpha);
            const double bm = beta * mu(alpha);
            units += 4 * static_cast<u64>(len);
            if (fx > 0.0 && fz > 0.0 && fx * fz > bm * bm) break;
            cut();
        }
    }
    // The pair (tau, kappa) belongs to the homogeneous embedding only. The
    // standard form holds tau at 1 and kappa at 0, so their product never
    // passed the test: every step was cut to the limit (some 0.7% of its
    // length) and a small QCP crept over 5445 iterations where the
    // embedding took 8.
    while (s.homogeneous != 0 && cuts < kMaxCuts &&
           !((pt->tau + alpha * s.dtau) * (pt->kappa + alpha * s.dkappa) > beta * mu(alpha)))
        cut();
    clk_charge(counter, units + static_cast<u64>(cuts));
    return alpha;
}

int socp_update_scaling(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    const socp_vectors v = socp_vectors_of(it);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    if (it->cone_scratch == nullptr) return ZLMERR_NO_MEMORY;
    // The direction's vectors are free again once the step is taken.
    const socp_scratch w = socp_scratch_of(st, it);
    double* nw = w.t1;
    double* ws = w.t2;
    double* p = w.uc;
    std::memcpy(nw, v.scale, sizeof(double) * static_cast<std::size_t>(nm));
    for (std::int32_t j = 0; j < n + m; ++j) {
        if (j >= n && st->sense[j - n] == 'E') {
            nw[j] = 0.0;
            continue;
        }
        if (j < n && it->col_map[j] < 0) continue;
        if (!(v.xt[j] > 0.0) || !(v.zt[j] > 0.0)) return kBarNumTrouble;
        nw[j] = v.scale[j] * v.xt[j] / v.zt[j];
    }
    u64 units = 4 * bar_units(nm);
    // Each cone: the scaling of the stepped scaled pair (xt, zt), composed
    // with the old one, and the new lambda straight from the pair. Forming
    // lambda as W^-1 x instead would multiply by the spread of W, which
    // near the end runs to many orders of magnitude.
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        const std::int32_t h = mem[0];
        const double dx = socp_lorentz_dot(mem, len, v.xt, v.xt);
        const double dz = socp_lorentz_dot(mem, len, v.zt, v.zt);
        if (!(dx > 0.0) || !(dz > 0.0) || !(v.xt[h] > 0.0) || !(v.zt[h] > 0.0)) return kBarNumTrouble;
        const double r = std::sqrt(dx / dz);
        double S = 0.0;
        for (std::int64_t q = 0; q < len; ++q) S += v.xt[mem[q]] * v.zt[mem[q]];
        const double T = std::sqrt(dx * dz) + S;
        if (!(T > 0.0)) return kBarNumTrouble;
        const double A = std::sqrt(T);
        ws[h] = (v.xt[h] + r * v.zt[h]) / A;
        p[h] = v.xt[h] - r * v.zt[h];
        for (std::int64_t q = 1; q < len; ++q) {
            const std::int32_t j = mem[q];
            ws[j] = (v.xt[j] - r * v.zt[j]) / A;
            p[j] = v.xt[j] + r * v.zt[j];
        }
        const double u = v.aux[h] * r;
        const double e_old = v.ek[k];
        socp_scale_mul_cone(mem, len, v.scale, ws, nw, v.ck[k], e_old);
        const double c = std::sqrt(2.0 * u);
        const double e = (nw[h] + c) * kConeSqrt2;
        if (!(e != 0.0) || !(u * e != 0.0) || !std::isfinite(e) || !std::isfinite(u)) return kBarNumTrouble;
        double t = 0.0;
        for (std::int64_t q = 0; q < len; ++q) t += v.scale[mem[q]] * p[mem[q]];
        t /= e;
        const double F = 2.0 * std::sqrt(r);
        const double q0 = (p[h] - ws[h] * t) / F;
        const double I = (q0 * kConeSqrt2 + t) / e_old;
        v.lambda[h] = A / kConeSqrt2;
        for (std::int64_t q = 1; q < len; ++q) {
            const std::int32_t j = mem[q];
            v.lambda[j] = (p[j] - ws[j] * t) / F + v.scale[j] * I;
        }
        v.ck[k] = c;
        v.ek[k] = e;
        v.aux[h] = u;
        units += 12 * static_cast<u64>(len);
    }
    for (std::int32_t j = 0; j < n + m; ++j) {
        if (j >= n && st->sense[j - n] == 'E') {
            v.lambda[j] = 0.0;
            continue;
        }
        if (j < n && it->col_map[j] < 0) continue;
        v.lambda[j] = std::sqrt(v.xt[j] * v.zt[j]);
    }
    std::memcpy(v.scale, nw, sizeof(double) * static_cast<std::size_t>(nm));
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        if (!(cone_det(mem, len, v.lambda, v.lambda, 0.0) > 0.0)) return kBarNumTrouble;
    }
    clk_charge(counter, units + 2 * bar_units(nm));
    return 0;
}

int socp_reset_scaling(zlmenv* env, barrier_work* work, int from_point) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    barrier_point* pt = work->point;
    const socp_vectors v = socp_vectors_of(it);
    const std::int32_t n = st->cols, m = st->rows;
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    for (std::int32_t j = 0; j < n + m; ++j) {
        const bool open = j >= n ? st->sense[j - n] != 'E' : true;
        v.lambda[j] = open ? 1.0 : 0.0;
        v.scale[j] = open ? 1.0 : 0.0;
        v.aux[j] = 0.0;
    }
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        for (std::int64_t q = 0; q < len; ++q) {
            v.lambda[mem[q]] = q == 0 ? 1.0 : 0.0;
            v.scale[mem[q]] = q == 0 ? kConeSqrt2 : 0.0;
        }
        v.aux[mem[0]] = 1.0;
        v.ck[k] = kConeSqrt2;
        v.ek[k] = 4.0;
    }
    clk_charge(bar_counter(env), 3 * bar_units(nm));
    if (from_point == 0) return 0;
    std::memcpy(v.xt, pt->x, sizeof(double) * static_cast<std::size_t>(nm));
    std::memcpy(v.zt, pt->z, sizeof(double) * static_cast<std::size_t>(nm));
    return socp_update_scaling(env, work);
}

int socp_factor_weights(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    const socp_vectors v = socp_vectors_of(it);
    detclock* counter = bar_counter(env);
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n; ++j) {
        const bool linear = it->col_map[j] >= 0;
        it->theta[j] = linear ? v.scale[j] : 0.0;
        it->col_weight[j] = 0.0;
    }
    for (std::int32_t i = 0; i < m; ++i) it->theta[n + i] = st->sense[i] == 'E' ? 0.0 : v.scale[n + i];
    bar_rank_one* r1 = it->rank_one;
    u64 units = 2 * bar_units(n) + bar_units(m);
    if (st->qccount > 0 && r1 != nullptr) {
        if (it->cone_scratch == nullptr) return ZLMERR_NO_MEMORY;
        double* scratch = socp_scratch_of(st, it).t1;
        std::memset(scratch, 0, sizeof(double) * static_cast<std::size_t>(m > 0 ? m : 1));
        for (std::int32_t k = 0; k < st->qccount; ++k) {
            const std::int32_t* mem = st->qcind + st->qcbeg[k];
            const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
            it->col_weight[mem[0]] = v.aux[mem[0]];
            for (std::int64_t q = 0; q < len; ++q) {
                const std::int32_t j = mem[q];
                const double w = v.scale[j];
                for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) scratch[st->matind[p]] += w * st->matval[p];
                units += 2 * bar_units(st->matend[j] - st->matbeg[j]) + 1;
            }
            for (std::int64_t p = r1->vec_beg[k]; p < r1->vec_beg[k + 1]; ++p) {
                const std::int32_t i = r1->vec_row[p];
                r1->vec_val[p] = scratch[i];
                scratch[i] = 0.0;
            }
            units += 2 * bar_units(r1->vec_beg[k + 1] - r1->vec_beg[k]);
        }
    }
    clk_charge(counter, units);
    return 0;
}

}  // namespace zelmo
