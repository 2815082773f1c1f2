// The algebra of the cone barrier: inner and Lorentz products, the Jordan
// product and division, and the Nesterov-Todd scaling W and its inverse,
// each walking a cone's member list once.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// The smallest determinant a Jordan division divides by: a point on the
// boundary of its cone must not give an infinite direction.
constexpr double kMinDet = 1e-30;

}  // namespace

socp_vectors socp_vectors_of(barrier_iter_data* it) {
    socp_vectors v{};
    v.lambda = it->cone1;
    v.scale = it->cone2;
    v.aux = it->cone3;
    v.xt = it->cone4;
    v.zt = it->cone5;
    v.dxt = it->cone6;
    v.dzt = it->cone7;
    v.wrd = it->cone13;
    v.rc = it->fvec;
    v.rd = it->rd;
    v.rp = it->rp;
    v.dy = it->dy;
    v.ck = it->cone9;
    v.ek = it->cone10;
    v.code = it->col_map;
    return v;
}

std::int64_t socp_scratch_size(std::int32_t n, std::int32_t m) {
    const std::int64_t nm = static_cast<std::int64_t>(n) + m;
    return 9 * nm + 9 * static_cast<std::int64_t>(m) + 1;
}

socp_scratch socp_scratch_of(const barrier_state* st, barrier_iter_data* it) {
    const std::int64_t m = st->rows, nm = static_cast<std::int64_t>(st->cols) + st->rows;
    double* p = it->cone_scratch;
    auto take = [&p](std::int64_t k) {
        double* at = p;
        p += k;
        return at;
    };
    socp_scratch s{};
    s.t1 = take(nm);
    s.t2 = take(nm);
    s.q = take(m);
    s.res = take(m);
    s.corr = take(m);
    s.best = take(m);
    s.uc = take(nm);
    s.dq = take(nm);
    s.c = take(nm);
    s.wc = take(nm);
    s.dx2 = take(nm);
    s.dy2 = take(m);
    s.p2 = take(m);
    s.cg_p = take(m);
    s.cg_mp = take(m);
    s.cg_z = take(m);
    s.border_in = take(nm);
    s.border_out = take(nm);
    return s;
}

double socp_dot(std::int64_t count, const double* a, const double* b) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < count; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

double socp_lorentz_dot(const std::int32_t* members, std::int64_t len, const double* a, const double* b) {
    if (len <= 0) return 0.0;
    double s = 0.0;
    for (std::int64_t q = 1; q < len; ++q) s += a[members[q]] * b[members[q]];
    return a[members[0]] * b[members[0]] - s;
}

void socp_jordan_mul(const barrier_state* st, const double* a, const double* b, double* out, detclock* counter) {
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n + m; ++j) out[j] = a[j] * b[j];
    for (std::int32_t i = 0; i < m; ++i)
        if (st->sense[i] == 'E') out[n + i] = 0.0;
    u64 units = 2 * static_cast<u64>(n + m);
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        const std::int32_t h = mem[0];
        double head = a[h] * b[h];
        for (std::int64_t q = 1; q < len; ++q) {
            const std::int32_t j = mem[q];
            head += a[j] * b[j];
            out[j] = a[h] * b[j] + b[h] * a[j];
        }
        out[h] = head;
        units += 3 * static_cast<u64>(len);
    }
    clk_charge(counter, units);
}

void socp_jordan_div(const barrier_state* st, const double* lambda, const double* r, double* out,
                     detclock* counter) {
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n + m; ++j) out[j] = r[j] / lambda[j];
    for (std::int32_t i = 0; i < m; ++i)
        if (st->sense[i] == 'E') out[n + i] = 0.0;
    u64 units = 2 * static_cast<u64>(n + m);
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        const std::int32_t h = mem[0];
        const double l0 = lambda[h], r0 = r[h];
        double d = std::fmax(kMinDet, socp_lorentz_dot(mem, len, lambda, lambda));
        double s = 0.0;
        for (std::int64_t q = 1; q < len; ++q) s += lambda[mem[q]] * r[mem[q]];
        out[h] = (l0 * r0 - s) / d;
        for (std::int64_t q = 1; q < len; ++q) {
            const std::int32_t j = mem[q];
            out[j] = ((r[j] * d + s * lambda[j]) / l0 - r0 * lambda[j]) / d;
        }
        units += 5 * static_cast<u64>(len);
    }
    clk_charge(counter, units);
}

void socp_scale_mul_cone(const std::int32_t* members, std::int64_t len, const double* wbar, const double* a,
                         double* out, double c, double e) {
    const std::int32_t h = members[0];
    const double f = c / kConeSqrt2;
    double t = c * a[h];
    for (std::int64_t q = 0; q < len; ++q) t += wbar[members[q]] * a[members[q]];
    t /= e;
    const double a0 = a[h];
    for (std::int64_t q = 1; q < len; ++q) {
        const std::int32_t j = members[q];
        out[j] = f * a[j] + wbar[j] * t;
    }
    out[h] = (c + wbar[h]) * t - f * a0;
}

void socp_scale_mul(const barrier_state* st, const socp_vectors& v, const double* a, double* out,
                    detclock* counter) {
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n + m; ++j) out[j] = std::sqrt(v.scale[j]) * a[j];
    for (std::int32_t i = 0; i < m; ++i)
        if (st->sense[i] == 'E') out[n + i] = 0.0;
    u64 units = 3 * static_cast<u64>(n + m);
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        socp_scale_mul_cone(mem, len, v.scale, a, out, v.ck[k], v.ek[k]);
        units += 4 * static_cast<u64>(len);
    }
    clk_charge(counter, units);
}

void socp_scale_div(const barrier_state* st, const socp_vectors& v, const double* a, double* out,
                    detclock* counter) {
    const std::int32_t n = st->cols, m = st->rows;
    for (std::int32_t j = 0; j < n + m; ++j) out[j] = a[j] / std::sqrt(v.scale[j]);
    for (std::int32_t i = 0; i < m; ++i)
        if (st->sense[i] == 'E') out[n + i] = 0.0;
    u64 units = 3 * static_cast<u64>(n + m);
    for (std::int32_t k = 0; k < st->qccount; ++k) {
        const std::int32_t* mem = st->qcind + st->qcbeg[k];
        const std::int64_t len = st->qcbeg[k + 1] - st->qcbeg[k];
        const std::int32_t h = mem[0];
        const double c = v.ck[k], e = v.ek[k], eta2 = v.aux[h];
        const double f = c / kConeSqrt2;
        double hsum = v.scale[h] * a[h];
        for (std::int64_t q = 1; q < len; ++q) hsum -= v.scale[mem[q]] * a[mem[q]];
        const double t = (c * a[h] + hsum) / (e * eta2);
        const double a0 = a[h];
        for (std::int64_t q = 1; q < len; ++q) {
            const std::int32_t j = mem[q];
            out[j] = a[j] / f - v.scale[j] * t;
        }
        out[h] = (c + v.scale[h]) * t - a0 / f;
        units += 4 * static_cast<u64>(len);
    }
    clk_charge(counter, units);
}

std::int64_t bar_cone_nu(const barrier_state* st, detclock* counter) {
    std::int64_t members = st->qccount > 0 ? st->qcbeg[st->qccount] : 0;
    std::int64_t open = 0;
    for (std::int32_t i = 0; i < st->rows; ++i) open += st->sense[i] != 'E';
    clk_charge(counter, static_cast<u64>(st->rows) + 1);
    // A cone has degree one whatever its size: on the central path its
    // complementarity x'z is the target once, not once per member.
    return static_cast<std::int64_t>(st->cols) - members + st->qccount + open + 1;
}

}  // namespace zelmo
