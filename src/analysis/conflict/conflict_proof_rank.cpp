// Whether the rows of an LP conflict's Farkas proof can combine exactly as
// the proof needs, decided in double-double arithmetic. A proof combines
// the rows so that the combination vanishes on every column it does not
// lean on through a bound: exactly, since a column without its bound can be
// pushed without limit, and a floating-point proof only gets there within
// rounding. When the rows, taken on those columns, have full row rank, no
// combination but zero vanishes there, and the proof rests on rounding
// alone (vol1's, qual's and refinery's conflicts are feasible in exact
// arithmetic, at points of 1e13 to 1e16). A rank one short is found to
// about 32 digits: exact dependencies of the data leave residuals near
// 1e-30, the rounding of decimal data near 1e-16.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// A column of the scaled matrix whose remainder stays below this after the
// earlier pivots is a combination of them: far below the 1e-16 of a
// rounded dependency, far above the 1e-30 of an exact one.
constexpr double kRankZero = 1e-22;
// The dense elimination is cubic: beyond these sizes the question stays
// open (the caller keeps its verdict).
constexpr std::int64_t kMaxEntries = 2000000;
constexpr std::int64_t kMaxWork = 100000000;

// A value as the unevaluated sum hi + lo (about 32 significant digits).
struct ddouble {
    double hi = 0.0, lo = 0.0;
};

ddouble quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

ddouble two_sum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

ddouble dd_add(ddouble a, ddouble b) {
    ddouble s = two_sum(a.hi, b.hi);
    const ddouble t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

ddouble dd_mul(ddouble a, ddouble b) {
    const double p = a.hi * b.hi;
    double e = std::fma(a.hi, b.hi, -p);
    e += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p, e);
}

ddouble dd_div(ddouble a, ddouble b) {
    const double q1 = a.hi / b.hi;
    ddouble r = dd_add(a, dd_mul(b, {-q1, 0.0}));
    const double q2 = r.hi / b.hi;
    r = dd_add(r, dd_mul(b, {-q2, 0.0}));
    const double q3 = r.hi / b.hi;
    return dd_add(quick_two_sum(q1, q2), {q3, 0.0});
}

// The power of two that brings the largest magnitude v into [0.5, 1):
// scaling by it is exact.
double unit_scale(double v) {
    if (v <= 0.0) return 1.0;
    int e = 0;
    std::frexp(v, &e);
    return std::ldexp(1.0, -e);
}

}  // namespace

int confl_null_dim(zlmenv* env, zlmlp* lp, const unsigned char* row_on, const unsigned char* vanish,
                   std::int32_t* dim) {
    *dim = -1;
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    if (m <= 0 || n <= 0) return 0;
    int nzst = 0;
    const std::int64_t nnz = lp_num_nz(env, lp, &nzst);
    if (nzst != 0) return nzst;
    env_array<double> val(env, nnz);
    env_array<std::int64_t> beg(env, m + 1);
    env_array<std::int32_t> ind(env, nnz), pos(env, n), rowpos(env, m);
    if (val.p == nullptr || beg.p == nullptr || ind.p == nullptr || pos.p == nullptr || rowpos.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t got = 0, surplus = 0;
    int st = lp_get_rows(env, lp, &got, beg.p, ind.p, val.p, nnz, &surplus, 0, m - 1);
    if (st != 0) return st;
    beg.p[m] = got;
    // The matrix: a row per vanishing column some taken row touches, a
    // column per taken row.
    std::int32_t nf = 0, rows = 0;
    for (std::int32_t j = 0; j < n; ++j) pos.p[j] = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        rowpos.p[i] = row_on[i] ? rows++ : -1;
        if (!row_on[i]) continue;
        for (std::int64_t k = beg.p[i]; k < beg.p[i + 1]; ++k) {
            const std::int32_t j = ind.p[k];
            if (pos.p[j] < 0 && vanish[j]) pos.p[j] = nf++;
        }
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * n + m + got));
    if (rows == 0) return 0;
    if (nf == 0) {
        *dim = rows;
        return 0;
    }
    const std::int64_t entries = static_cast<std::int64_t>(nf) * rows;
    if (entries > kMaxEntries || entries * std::min<std::int64_t>(nf, rows) > kMaxWork) return 0;
    env_array<ddouble> a(env, entries);
    env_array<double> scale(env, nf);
    env_array<unsigned char> used(env, nf);
    if (a.p == nullptr || scale.p == nullptr || used.p == nullptr) return ZLMERR_NO_MEMORY;
    auto at = [&](std::int32_t f, std::int32_t r) -> ddouble& { return a.p[static_cast<std::int64_t>(f) * rows + r]; };
    for (std::int64_t e = 0; e < entries; ++e) a.p[e] = ddouble{};
    for (std::int32_t f = 0; f < nf; ++f) {
        scale.p[f] = 0.0;
        used.p[f] = 0;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t r = rowpos.p[i];
        if (r < 0) continue;
        for (std::int64_t k = beg.p[i]; k < beg.p[i + 1]; ++k) {
            const std::int32_t f = pos.p[ind.p[k]];
            if (f < 0) continue;
            at(f, r).hi += val.p[k];
            scale.p[f] = std::max(scale.p[f], std::fabs(val.p[k]));
        }
    }
    // Rows, then columns, scaled to a largest entry in [0.5, 1) by powers
    // of two (exact), so that one threshold serves every column.
    for (std::int32_t f = 0; f < nf; ++f) {
        const double s = unit_scale(scale.p[f]);
        for (std::int32_t r = 0; r < rows; ++r) at(f, r).hi *= s;
    }
    for (std::int32_t r = 0; r < rows; ++r) {
        double most = 0.0;
        for (std::int32_t f = 0; f < nf; ++f) most = std::max(most, std::fabs(at(f, r).hi));
        const double s = unit_scale(most);
        for (std::int32_t f = 0; f < nf; ++f) at(f, r).hi *= s;
    }
    std::uint64_t work = 3 * static_cast<std::uint64_t>(entries);
    std::int32_t rank = 0;
    for (std::int32_t r = 0; r < rows && rank < nf; ++r) {
        std::int32_t p = -1;
        double best = kRankZero;
        for (std::int32_t f = 0; f < nf; ++f) {
            if (used.p[f]) continue;
            const double v = std::fabs(at(f, r).hi);
            if (v > best) {
                best = v;
                p = f;
            }
        }
        work += static_cast<std::uint64_t>(nf);
        if (p < 0) continue;
        used.p[p] = 1;
        ++rank;
        const ddouble piv = at(p, r);
        for (std::int32_t f = 0; f < nf; ++f) {
            if (used.p[f] || at(f, r).hi == 0.0) continue;
            const ddouble factor = dd_div(at(f, r), piv);
            const ddouble minus{-factor.hi, -factor.lo};
            for (std::int32_t q = r + 1; q < rows; ++q) {
                const ddouble& v = at(p, q);
                if (v.hi == 0.0) continue;
                at(f, q) = dd_add(at(f, q), dd_mul(minus, v));
            }
            at(f, r) = ddouble{};
            work += static_cast<std::uint64_t>(rows - r);
        }
    }
    clk_charge(clk_current(env), work);
    *dim = rows - rank;
    return 0;
}

}  // namespace zelmo
