// Linear form of a piecewise-linear constraint. With presolve on, a fixed
// argument gives bounds on y, the breakpoints beyond the argument's range
// are trimmed and those within half the feasibility tolerance of a chord
// are dropped. A single piece is one row; the envelope rows serve when f is
// convex (concave) and y can always be lowered (raised); a function of three
// breakpoints gets two continuous columns and one binary; every other
// function gets weights in a special ordered set of type 2 or one binary and
// one continuous column per segment. A reformulation node carries the
// trimmed copy of the function to extend points to the added columns.
//
// A function without an end sentinel is defined only up to its end
// breakpoint: every form keeps x within it (the envelope, single-piece and
// three-breakpoint forms by explicit rows or bounds).
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "gencons/pwl.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr int kParamPreind = 1030;
constexpr int kIndIf = 1;
constexpr int kFormLower = 'G';  // y >= f(x), f convex
constexpr int kFormUpper = 'L';  // y <= f(x), f concave
constexpr int kFormWeights = 1;
constexpr int kFormTwo = 2;
constexpr int kFormSegments = 3;
constexpr int kParamEpRhs = 1016;
constexpr int kParamPwlForm = 2101;

int add_row(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* ind, const double* val, char sense,
            double rhs) {
    const std::int64_t beg = 0;
    return gc_add_rows(env, lp, 1, n, &rhs, &sense, &beg, ind, val, nullptr);
}

enum seg_kind { kBounded, kLeftRay, kRightRay, kPoint };

struct segment {
    seg_kind kind;
    double c, e;  // ends
    double p, q;  // y = p + q x on the segment
};

// The segments of a function in order: a left ray, the pieces between real
// breakpoints, then a right ray or the single point closing a final jump.
// out has room for npoints + 1 entries.
int segments_of(const pwl_record* r, segment* out) {
    const std::int32_t n = r->npoints;
    const bool lead = r->x[0] <= -kInf, trail = r->x[n - 1] >= kInf;
    int m = 0;
    if (lead && n >= 2)
        out[m++] = {kLeftRay, -kInf, r->x[1], r->y[1] - r->x[1] * r->slope[0], r->slope[0]};
    const std::int32_t r0 = lead ? 1 : 0, r1 = trail ? n - 2 : n - 1;
    for (std::int32_t k = r0; k < r1; ++k)
        if (r->x[k] < r->x[k + 1])
            out[m++] = {kBounded, r->x[k], r->x[k + 1], r->y[k] - r->x[k] * r->slope[k], r->slope[k]};
    if (trail && n >= 2) {
        out[m++] = {kRightRay, r->x[n - 2], kInf, r->y[n - 2] - r->x[n - 2] * r->slope[n - 1], r->slope[n - 1]};
    } else if (r1 >= 1 && r1 > r0 && r->x[r1] == r->x[r1 - 1]) {
        out[m++] = {kPoint, r->x[r1], r->x[r1], r->y[r1], 0.0};
    }
    return m;
}

// Among the m segments that hold X, the one whose line is nearest to Y
// (at a jump both sides hold X); else the nearest segment; -1 when m is 0.
int nearest_segment(const segment* segs, int m, double X, double Y) {
    int best = -1;
    double best_gap = 0.0;
    for (int k = 0; k < m; ++k) {
        const double out = X < segs[k].c ? segs[k].c - X : (X > segs[k].e ? X - segs[k].e : 0.0);
        const double gap = out * 1e10 + std::fabs(segs[k].p + segs[k].q * X - Y);
        if (best < 0 || gap < best_gap) {
            best = k;
            best_gap = gap;
        }
    }
    return best;
}

// Weights of the point (X, Y) over the effective breakpoints of the
// weight form: two neighbours interpolate X, a ray's weight is its length,
// and at a jump the side nearer to Y is taken.
void extend_weights(const pwl_record* r, double X, double Y, double* lam) {
    const std::int32_t n = r->npoints;
    const double* x = r->x;
    const bool lead = x[0] <= -kInf, trail = x[n - 1] >= kInf;
    for (std::int32_t k = 0; k < n; ++k) lam[k] = 0.0;
    auto side = [&](std::int32_t k) {
        // k holds X; its jump partner k + 1 may be nearer to Y
        if (k + 1 < n && x[k + 1] == x[k] && std::fabs(Y - r->y[k + 1]) < std::fabs(Y - r->y[k])) return k + 1;
        return k;
    };
    if (!lead && X <= x[0]) {
        lam[side(0)] = 1.0;
    } else if (lead && X <= x[1]) {
        lam[side(1)] = 1.0;
        lam[0] = x[1] - X;
    } else if (trail && X > x[n - 2]) {
        lam[n - 2] = 1.0;
        lam[n - 1] = X - x[n - 2];
    } else if (!trail && X >= x[n - 1]) {
        lam[n - 1] = 1.0;
    } else {
        std::int32_t i = 1;
        while (i < n - 1 && !(x[i - 1] < X && X <= x[i])) ++i;
        if (X == x[i]) {
            lam[side(i)] = 1.0;
        } else {
            lam[i - 1] = (x[i] - X) / (x[i] - x[i - 1]);
            lam[i] = (X - x[i - 1]) / (x[i] - x[i - 1]);
        }
    }
}

int extend(zlmenv* env, void* data, double* v, std::int32_t* flags) {
    auto* r = static_cast<pwl_record*>(data);
    if (v == nullptr) return 0;
    const std::int32_t yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
    if (flags != nullptr && flags[xc] == 0) return 0;
    const double X = v[xc], Y = v[yc];
    const std::int32_t f = r->first_added;
    if (r->form == kFormLower || r->form == kFormUpper) return 0;
    if (r->form == kFormTwo) {
        const bool right = X >= r->x[1];
        v[f] = right ? X - r->x[1] : 0.0;
        v[f + 1] = right ? 0.0 : r->x[1] - X;
        v[f + 2] = right ? 0.0 : 1.0;
        if (flags != nullptr)
            for (int k = 0; k < 3; ++k) flags[f + k] = 2;
        return 0;
    }
    if (r->form == kFormWeights) {
        extend_weights(r, X, Y, v + f);
        if (flags != nullptr) {
            if (flags[xc] != 2) flags[xc] = -1;
            for (std::int32_t k = 0; k < r->npoints; ++k)
                if (v[f + k] == 0.0) flags[f + k] = 2;
        }
        clk_charge_env(env, static_cast<std::uint64_t>(2 * r->npoints));
        return 0;
    }
    auto* segs = static_cast<segment*>(
        mem_alloc(env_allocator(env), sizeof(segment) * static_cast<std::uint64_t>(r->npoints + 1)));
    if (segs == nullptr) return ZLMERR_NO_MEMORY;
    const int m = segments_of(r, segs);
    const int best = nearest_segment(segs, m, X, Y);
    for (int k = 0; k < 2 * m; ++k) v[f + k] = 0.0;
    if (best >= 0) {
        v[f + best] = 1.0;
        v[f + m + best] = X;
    }
    if (flags != nullptr)
        for (int k = 0; k < m; ++k) flags[f + k] = 2;
    clk_charge_env(env, static_cast<std::uint64_t>(3 * m + r->npoints));
    mem_free(env_allocator(env), segs);
    return 0;
}

void free_data(zlmenv* env, void* data) { pwl_free(env, &data); }

// One-sided forms leave y free on one side of f: move it onto f.
int restore(zlmenv*, void* data, double* v) {
    const auto* r = static_cast<const pwl_record*>(data);
    if (v == nullptr || (r->form != kFormLower && r->form != kFormUpper)) return 0;
    const std::int32_t yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
    const double F = pwl_value(r, v[xc], v[yc]);
    if (r->form == kFormLower && v[yc] > F) v[yc] = F;
    if (r->form == kFormUpper && v[yc] < F) v[yc] = F;
    return 0;
}

const gc_reform_ops kPwlReformOps = {free_data, extend, restore};

bool has_jump(const pwl_record* r) {
    for (std::int32_t k = 0; k + 1 < r->npoints; ++k)
        if (r->x[k] == r->x[k + 1]) return true;
    return false;
}

// 'G' when f is convex and y can always be lowered, 'L' when f is concave
// and y can always be raised, else 0. Functions with a jump never qualify.
int envelope_form(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t y) {
    const std::int32_t n = r->npoints;
    if (has_jump(r)) return 0;
    bool up = true, down = true;
    for (std::int32_t k = 1; k + 1 < n; ++k) {
        if (r->slope[k] < r->slope[k - 1]) up = false;
        if (r->slope[k] > r->slope[k - 1]) down = false;
    }
    const int d = gc_column_lock_sign(env, lp, y);
    if (d == -1 && up) return kFormLower;
    if (d == 1 && down) return kFormUpper;
    return 0;
}

// x within the function's domain on the sides without a sentinel, unless
// its bounds keep it there already.
int confine(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t x) {
    const double one = 1.0;
    const std::int32_t n = r->npoints;
    if (r->x[0] > -kInf && lp->data->lb[x] < r->x[0])
        if (int rc = add_row(env, lp, 1, &x, &one, 'G', r->x[0]); rc != 0) return rc;
    if (r->x[n - 1] < kInf && lp->data->ub[x] > r->x[n - 1])
        if (int rc = add_row(env, lp, 1, &x, &one, 'L', r->x[n - 1]); rc != 0) return rc;
    return 0;
}

// One row per piece: y - slope x on the side of f that the form keeps.
int form_envelope(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t y, std::int32_t x, int form) {
    const std::int32_t n = r->npoints;
    const double lbx = lp->data->lb[x];
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        // Pieces wholly left of x's range hold nothing; piece 0 always
        // stays, so that some row bounds y wherever x lies.
        if (k > 0 && !(lbx < r->x[k + 1])) continue;
        const std::int32_t a = k == 0 ? 1 : k;  // a real breakpoint on the piece
        const std::int32_t ind[] = {x, y};
        const double val[] = {-r->slope[k], 1.0};
        if (int rc = add_row(env, lp, 2, ind, val, form == kFormLower ? 'G' : 'L', r->y[a] - r->slope[k] * r->x[a]);
            rc != 0)
            return rc;
    }
    return confine(env, lp, r, x);
}

int form_two(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t y, std::int32_t x, std::int32_t f) {
    const lp_data* d = lp->data;
    double ub[3] = {kInf, kInf, 1.0};
    if (param_int(env, kParamPreind) != 0) {
        // Never below the lower bound 0: an argument whose range lies on one
        // side of the middle breakpoint then fixes the other part at 0.
        if (d->ub[x] < kInf) ub[0] = std::fmax(0.0, d->ub[x] - r->x[1]);
        if (d->lb[x] > -kInf) ub[1] = std::fmax(0.0, r->x[1] - d->lb[x]);
    }
    // An end breakpoint without a sentinel ends the function's domain.
    if (r->x[2] < kInf) ub[0] = std::fmin(ub[0], r->x[2] - r->x[1]);
    if (r->x[0] > -kInf) ub[1] = std::fmin(ub[1], r->x[1] - r->x[0]);
    const double lb[3] = {0, 0, 0};
    if (int rc = gc_add_cols(env, lp, 3, nullptr, lb, ub, "CCB", nullptr); rc != 0) return rc;
    const std::int32_t u = f, vcol = f + 1, b = f + 2;
    const double one = 1.0;
    if (int rc = ind_add_silent(env, lp, b, 0, 1, 'L', 0.0, &u, &one, kIndIf, nullptr); rc != 0) return rc;
    if (int rc = ind_add_silent(env, lp, b, 1, 1, 'L', 0.0, &vcol, &one, kIndIf, nullptr); rc != 0) return rc;
    const std::int32_t ix[] = {u, vcol, x};
    const double vx[] = {-1.0, 1.0, 1.0};
    if (int rc = add_row(env, lp, 3, ix, vx, 'E', r->x[1]); rc != 0) return rc;
    const std::int32_t iy[] = {u, vcol, y};
    const double vy[] = {-r->slope[1], r->slope[0], 1.0};
    return add_row(env, lp, 3, iy, vy, 'E', r->y[1]);
}

int form_segments(zlmenv* env, zlmlp* lp, pwl_record* r, std::int32_t y, std::int32_t x, std::int32_t f) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t cap = r->npoints + 1;
    auto* segs = static_cast<segment*>(mem_alloc(a, sizeof(segment) * static_cast<std::uint64_t>(cap)));
    auto* ind = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * (2 * static_cast<std::uint64_t>(cap) + 1)));
    auto* val = static_cast<double*>(mem_alloc(a, sizeof(double) * (2 * static_cast<std::uint64_t>(cap) + 1)));
    auto* lb = static_cast<double*>(mem_alloc(a, sizeof(double) * 2 * static_cast<std::uint64_t>(cap)));
    auto* ub = static_cast<double*>(mem_alloc(a, sizeof(double) * 2 * static_cast<std::uint64_t>(cap)));
    auto* types = static_cast<char*>(mem_alloc(a, 2 * static_cast<std::uint64_t>(cap)));
    int rc = segs && ind && val && lb && ub && types ? 0 : ZLMERR_NO_MEMORY;
    const int m = rc == 0 ? segments_of(r, segs) : 0;
    r->nsegments = m;
    if (rc == 0) {
        const double zlo = std::fmin(0.0, lp->data->lb[x]), zhi = std::fmax(0.0, lp->data->ub[x]);
        for (int k = 0; k < m; ++k) {
            lb[k] = 0.0;
            ub[k] = 1.0;
            types[k] = 'B';
            lb[m + k] = zlo;
            ub[m + k] = zhi;
            types[m + k] = 'C';
        }
        rc = gc_add_cols(env, lp, 2 * m, nullptr, lb, ub, types, nullptr);
    }
    const double one = 1.0;
    for (int k = 0; rc == 0 && k < m; ++k) {
        const std::int32_t beta = f + k, zeta = f + m + k;
        const segment& s = segs[k];
        if (s.kind == kLeftRay || s.kind == kRightRay) {
            rc = s.kind == kLeftRay ? ind_add_silent(env, lp, beta, 0, 1, 'L', s.e, &zeta, &one, kIndIf, nullptr)
                                    : ind_add_silent(env, lp, beta, 0, 1, 'G', s.c, &zeta, &one, kIndIf, nullptr);
            if (rc == 0) rc = ind_add_silent(env, lp, beta, 1, 1, 'E', 0.0, &zeta, &one, kIndIf, nullptr);
        } else {
            const std::int32_t i2[] = {beta, zeta};
            const double lo[] = {s.c, -1.0}, hi[] = {-s.e, 1.0};
            if (s.kind == kPoint) {
                rc = add_row(env, lp, 2, i2, lo, 'E', 0.0);
            } else {
                rc = add_row(env, lp, 2, i2, lo, 'L', 0.0);
                if (rc == 0) rc = add_row(env, lp, 2, i2, hi, 'L', 0.0);
            }
        }
    }
    if (rc == 0) {
        // x is the sum of the segment columns, one segment is chosen, and y
        // follows the chosen segment's line.
        for (int k = 0; k < m; ++k) {
            ind[k] = f + m + k;
            val[k] = 1.0;
        }
        ind[m] = x;
        val[m] = -1.0;
        rc = add_row(env, lp, m + 1, ind, val, 'E', 0.0);
    }
    if (rc == 0) {
        for (int k = 0; k < m; ++k) {
            ind[k] = f + k;
            val[k] = 1.0;
        }
        rc = add_row(env, lp, m, ind, val, 'E', 1.0);
    }
    if (rc == 0) {
        for (int k = 0; k < m; ++k) {
            ind[2 * k] = f + k;
            val[2 * k] = segs[k].p;
            ind[2 * k + 1] = f + m + k;
            val[2 * k + 1] = segs[k].q;
        }
        ind[2 * m] = y;
        val[2 * m] = -1.0;
        rc = add_row(env, lp, 2 * m + 1, ind, val, 'E', 0.0);
    }
    mem_free(a, segs);
    mem_free(a, ind);
    mem_free(a, val);
    mem_free(a, lb);
    mem_free(a, ub);
    mem_free(a, types);
    return rc;
}

// Weight form: one weight per breakpoint in a special ordered set of type 2
// (and one of type 1 over the two sides of every jump). Ends beyond the
// argument's bounds are clipped to them, or left open as rays when the
// clipped value would be huge; the copy is rewritten to these effective
// ends, which the extension then reads.
int form_weights(zlmenv* env, zlmlp* lp, pwl_record* r, std::int32_t y, std::int32_t x, std::int32_t f) {
    const std::int32_t n = r->npoints;
    double* X = r->x;
    double* Y = r->y;
    const bool pre = param_int(env, kParamPreind) != 0;
    const double L = pre ? lp->data->lb[x] : -kInf, U = pre ? lp->data->ub[x] : kInf;
    // Right end.
    if (!(U >= 1e8 && X[n - 1] >= kInf) && X[n - 1] > U) {
        const double fu = (U - X[n - 2]) * r->slope[n - 2] + Y[n - 2];
        if (std::fabs(fu) <= 1e8) {
            X[n - 1] = U;
            Y[n - 1] = fu;
        } else {
            X[n - 1] = kInf;
            r->slope[n - 1] = r->slope[n - 2];
        }
    }
    // Left end.
    if (!(L <= -1e8 && X[0] <= -kInf) && X[0] < L) {
        const double fl = (L - X[1]) * r->slope[0] + Y[1];
        if (std::fabs(fl) <= 1e8) {
            X[0] = L;
            Y[0] = fl;
        } else {
            X[0] = -kInf;
        }
    }
    const bool lead = X[0] <= -kInf, trail = X[n - 1] >= kInf;
    mem_allocator* al = env_allocator(env);
    const auto un = static_cast<std::uint64_t>(n) + 1;
    auto* a = static_cast<double*>(mem_alloc(al, sizeof(double) * un));
    auto* b = static_cast<double*>(mem_alloc(al, sizeof(double) * un));
    auto* w = static_cast<double*>(mem_alloc(al, sizeof(double) * un));
    auto* ind = static_cast<std::int32_t*>(mem_alloc(al, sizeof(std::int32_t) * un));
    auto* lb = static_cast<double*>(mem_calloc(al, un, 2 * sizeof(double)));
    int rc = a && b && w && ind && lb ? 0 : ZLMERR_NO_MEMORY;
    if (rc == 0) {
        double* ub = lb + n;
        for (std::int32_t i = 0; i < n; ++i) {
            ub[i] = kInf;
            a[i] = X[i];
            b[i] = Y[i];
        }
        if (lead) {
            a[0] = -1.0;
            b[0] = -r->slope[0];
        }
        if (trail) {
            a[n - 1] = 1.0;
            b[n - 1] = r->slope[n - 2];
        }
        rc = gc_add_cols(env, lp, n, nullptr, lb, ub, nullptr, nullptr);
    }
    for (std::int32_t i = 1; rc == 0 && i < n; ++i) {
        if (X[i - 1] != X[i]) continue;
        const std::int32_t pair[] = {f + i - 1, f + i};
        const double pw[] = {1.0, 2.0};
        const gc_sos_desc sos = {pair, pw, 2, '1'};
        rc = gc_add(env, lp, const_cast<gc_sos_desc*>(&sos), 5, nullptr);
    }
    if (rc == 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            w[i] = a[i];
            ind[i] = f + i;
        }
        for (std::int32_t i = 0; i + 1 < n; ++i)
            if (w[i] >= w[i + 1]) w[i + 1] = w[i] + 1e-6;
        w[0] = lead ? (w[1] - 1e17) / 2 : std::fmin(w[0], w[1] - 2e-10 * (std::fabs(w[1]) + 1));
        w[n - 1] = trail ? (w[n - 2] + 1e17) / 2 : std::fmax(w[n - 1], w[n - 2] + 2e-10 * (std::fabs(w[n - 2]) + 1));
        const char type = '2';
        const std::int64_t begin = 0;
        rc = mip_add_sos_nocheck(env, lp, 1, n, &type, &begin, ind, w, nullptr);
    }
    if (rc == 0) {
        // Row X: the weights interpolate x.
        ind[n] = x;
        a[n] = -1.0;
        rc = add_row(env, lp, n + 1, ind, a, 'E', 0.0);
    }
    if (rc == 0) {
        // Row C: the weights of bounded pieces sum to 1; rays are free.
        const std::int32_t lo = lead ? 1 : 0, hi = trail ? n - 1 : n;
        for (std::int32_t i = lo; i < hi; ++i) w[i] = 1.0;
        rc = add_row(env, lp, hi - lo, ind + lo, w + lo, 'E', 1.0);
    }
    if (rc == 0) {
        ind[n] = y;
        b[n] = -1.0;
        rc = add_row(env, lp, n + 1, ind, b, 'E', 0.0);
    }
    mem_free(al, a);
    mem_free(al, b);
    mem_free(al, w);
    mem_free(al, ind);
    mem_free(al, lb);
    return rc;
}

// The values f takes at X: both sides at a jump. False when X lies beyond
// an end breakpoint without a sentinel.
bool value_range(const pwl_record* r, double X, double* lo, double* hi) {
    const std::int32_t n = r->npoints;
    const double* x = r->x;
    if ((x[0] > -kInf && X < x[0]) || (x[n - 1] < kInf && X > x[n - 1])) return false;
    std::int32_t c = 0;
    while (c < n && x[c] < X) ++c;
    if (c < n && x[c] == X) {
        *lo = *hi = r->y[c];
        if (c + 1 < n && x[c + 1] == X) {
            *lo = std::fmin(r->y[c], r->y[c + 1]);
            *hi = std::fmax(r->y[c], r->y[c + 1]);
        }
        return true;
    }
    // x[c - 1] < X < x[c]
    double v;
    if (x[c - 1] <= -kInf) v = r->y[c] + (X - x[c]) * r->slope[c - 1];
    else v = r->y[c - 1] + (X - x[c - 1]) * r->slope[c - 1];
    *lo = *hi = v;
    return true;
}

// Breakpoints a..b that matter for x in [lbx, ubx]: the last is dropped
// while x cannot pass the one before it, the first while x cannot stay
// below the one after it. The two sides of a jump at a bound both stay.
void trim_range(const pwl_record* r, double lbx, double ubx, std::int32_t* a, std::int32_t* b) {
    const double* x = r->x;
    while (*b - *a + 1 > 2 && (ubx < x[*b - 1] || (ubx == x[*b - 1] && x[*b] > x[*b - 1]))) --*b;
    while (*b - *a + 1 > 2 && (lbx > x[*a + 1] || (lbx == x[*a + 1] && x[*a] < x[*a + 1]))) ++*a;
}

// Drops the breakpoints within t/2 of the chord between their kept
// neighbours; ends, neighbours of sentinels and jumps always stay.
void simplify(pwl_record* c, double t) {
    const std::int32_t n = c->npoints;
    double* x = c->x;
    double* y = c->y;
    if (n < 3) return;
    std::int32_t k = 0, out = 1;  // k: last kept (in the old numbering)
    auto far_from_chord = [&](std::int32_t i) {
        for (std::int32_t j = k + 1; j <= i; ++j) {
            const double d = (x[j] - x[i + 1]) / (x[k] - x[i + 1]) * (y[k] - y[i + 1]) + y[i + 1] - y[j];
            if (!(std::fabs(d) <= t / 2)) return true;
        }
        return false;
    };
    std::int32_t last_out = 0;  // position of k in the new numbering
    for (std::int32_t i = 1; i < n; ++i) {
        const bool keep = i == n - 1 || x[i - 1] <= -kInf || x[i + 1] >= kInf || x[i] == x[i - 1] ||
                          x[i] == x[i + 1] || far_from_chord(i);
        if (!keep) continue;
        if (i > k + 1 && x[k] > -kInf && x[i] < kInf && x[i] != x[k])
            c->slope[last_out] = (y[i] - y[k]) / (x[i] - x[k]);  // the piece now ending at i
        x[out] = x[i];
        y[out] = y[i];
        c->slope[out] = c->slope[i];
        last_out = out++;
        k = i;
    }
    c->npoints = c->nslopes = out;
}

}  // namespace

double pwl_term_size(const pwl_record* r, double X, double Y, double F) {
    double size = std::fmax(1.0, std::fmax(std::fabs(F), std::fabs(Y)));
    const std::int32_t n = r->npoints;
    if (n >= 2) {
        // The piece pwl_value reads, and a finite breakpoint on its line.
        std::int32_t c = 1;
        while (c < n - 1 && X > r->x[c]) ++c;
        const bool left_ray = r->x[c - 1] <= -kInf, right_ray = r->x[c] >= kInf;
        const double xa = left_ray ? r->x[c] : r->x[c - 1], ya = left_ray ? r->y[c] : r->y[c - 1];
        const double run = r->x[c] - r->x[c - 1];
        const double s = left_ray ? r->slope[c - 1] : right_ray ? r->slope[c] : run > 0 ? (r->y[c] - r->y[c - 1]) / run : 0;
        if (std::fabs(xa) < kInf)
            size = std::fmax(size, std::fmax(std::fabs(ya), std::fmax(std::fabs(s * X), std::fabs(s * xa))));
    }
    return size;
}

namespace {

// Whether the result Y is the function's value F at X, within tol of the
// terms' size: the one test the hold, the check and the settling share.
bool on_function(const pwl_record* r, double X, double Y, double F, double tol) {
    return std::fabs(Y - F) <= tol * pwl_term_size(r, X, Y, F);
}

bool holds_on_form(const pwl_record* r, const double* v, double tol) {
    if (r->result_cols.count != 1 || r->arg_cols.count != 1 || r->npoints < 1) return true;
    const std::int32_t yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
    if (yc < 0 || xc < 0) return true;
    const double X = v[xc], Y = v[yc], F = pwl_value(r, X, Y);
    if (r->form == kFormLower) return Y >= F - tol * pwl_term_size(r, X, Y, F);
    if (r->form == kFormUpper) return Y <= F + tol * pwl_term_size(r, X, Y, F);
    return on_function(r, X, Y, F, tol);
}

}  // namespace

// The functions as their forms were built (trimmed, simplified, with the
// form), which the reformulation nodes carry; a function rewritten into
// exact rows alone has no node, and its rows are checked as rows.
bool pwl_rewritten_hold(const zlmlp* lp, const double* v, double tol) {
    for (const gc_reform_node* n = lp->reform_tail; n != nullptr; n = n->prev)
        if (n->ops == &kPwlReformOps && !holds_on_form(static_cast<const pwl_record*>(n->data), v, tol)) return false;
    return true;
}

bool pwl_rewritten_any(const zlmlp* lp) {
    for (const gc_reform_node* n = lp->reform_tail; n != nullptr; n = n->prev)
        if (n->ops == &kPwlReformOps) return true;
    return false;
}

namespace {

// Each piecewise-linear form of the rewritten copy, with its result and
// argument columns, in the order the forms were built (a chain's inner
// function first).
template <class Visit>
void each_rewritten_record(const zlmlp* lp, Visit visit) {
    for (const gc_reform_node* n = lp->reform_head; n != nullptr; n = n->next) {
        if (n->ops != &kPwlReformOps) continue;
        const auto* r = static_cast<const pwl_record*>(n->data);
        if (r->result_cols.count != 1 || r->arg_cols.count != 1 || r->npoints < 1) continue;
        const std::int32_t yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
        if (yc < 0 || xc < 0) continue;
        visit(r, yc, xc);
    }
}

// Puts each result that misses its function on f of its argument. A result
// may be another's argument: the records are visited in the order they
// were built, and a few passes settle what is left of a chain.
template <class Each>
bool settle_results(Each each, double* v, double tol) {
    bool moved = false;
    for (int pass = 0; pass < 4; ++pass) {
        bool again = false;
        each([&](const pwl_record* r, std::int32_t yc, std::int32_t xc) {
            const double F = pwl_value(r, v[xc], v[yc]);
            if (!on_function(r, v[xc], v[yc], F, tol) && std::isfinite(F)) {
                v[yc] = F;
                again = true;
            }
        });
        if (!again) break;
        moved = true;
    }
    return moved;
}

}  // namespace

bool pwl_rewritten_on_functions(const zlmlp* lp, const double* v, double tol) {
    bool holds = true;
    each_rewritten_record(lp, [&](const pwl_record* r, std::int32_t yc, std::int32_t xc) {
        if (!on_function(r, v[xc], v[yc], pwl_value(r, v[xc], v[yc]), tol)) holds = false;
    });
    return holds;
}

bool pwl_rewritten_settle(const zlmlp* lp, double* v, double tol) {
    return settle_results([lp](auto visit) { each_rewritten_record(lp, visit); }, v, tol);
}

namespace {

// Each piecewise-linear record of the caller's own problem (one not yet
// rewritten), with its result and argument columns.
template <class Visit>
void each_caller_record(zlmenv* env, zlmlp* lp, Visit visit) {
    const gc_store* st = lp->data->gencons;
    if (st == nullptr || st->linearised != 0) return;
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr || kGcPwl >= s->nlists) return;
    const gc_kind_list& l = s->lists[kGcPwl];
    const std::int32_t n = lp->data->ncols;
    for (std::int32_t k = 0; k < l.count; ++k) {
        const auto* r = static_cast<const pwl_record*>(l.holders[k]->record);
        if (r == nullptr || r->result_cols.count != 1 || r->arg_cols.count != 1 || r->npoints < 1) continue;
        const std::int32_t yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
        if (yc < 0 || xc < 0 || yc >= n || xc >= n) continue;
        visit(r, yc, xc);
    }
}

}  // namespace

bool pwl_results_hold(zlmenv* env, zlmlp* lp, const double* v, double tol) {
    bool holds = true;
    each_caller_record(env, lp, [&](const pwl_record* r, std::int32_t yc, std::int32_t xc) {
        if (!on_function(r, v[xc], v[yc], pwl_value(r, v[xc], v[yc]), tol)) holds = false;
    });
    return holds;
}

int pwl_add_piece_rows(zlmenv* env, zlmlp* lp, zlmlp* fixed, const double* v, bool* carried) {
    *carried = true;
    int rc = 0;
    each_caller_record(env, lp, [&](const pwl_record* r, std::int32_t yc, std::int32_t xc) {
        if (rc != 0 || !*carried) return;
        auto* segs = static_cast<segment*>(
            mem_alloc(env_allocator(env), sizeof(segment) * static_cast<std::uint64_t>(r->npoints + 1)));
        if (segs == nullptr) {
            rc = ZLMERR_NO_MEMORY;
            return;
        }
        const double X = v[xc], Y = v[yc];
        // The piece that holds X nearest to Y, as a point is extended over
        // the pieces.
        const int best = nearest_segment(segs, segments_of(r, segs), X, Y);
        if (best < 0) {
            *carried = false;
        } else {
            const segment& g = segs[best];
            const std::int64_t beg = 0;
            const std::int32_t ind[2] = {yc, xc};
            const double val[2] = {1.0, -g.q};
            const char sense = 'E';
            rc = lp_add_rows(env, fixed, 0, 1, g.q != 0.0 ? 2 : 1, &g.p, &sense, &beg, ind, val, nullptr, nullptr);
            const double lo = std::fmax(fixed->data->lb[xc], g.c), hi = std::fmin(fixed->data->ub[xc], g.e);
            if (rc == 0 && !(lo <= hi)) *carried = false;
            if (rc == 0 && *carried) {
                const std::int32_t cols[2] = {xc, xc};
                const char lu[2] = {'L', 'U'};
                const double bd[2] = {lo, hi};
                rc = lp_chg_bds(env, fixed, 2, cols, lu, bd);
            }
        }
        mem_free(env_allocator(env), segs);
    });
    return rc;
}

bool pwl_settle_results(zlmenv* env, zlmlp* lp, double* v, double tol) {
    return settle_results([env, lp](auto visit) { each_caller_record(env, lp, visit); }, v, tol);
}

int pwl_linearise(zlmenv* env, zlmlp* lp, void* record, gc_holder*) {
    auto* r = static_cast<pwl_record*>(record);
    if (r->result_cols.count != 1 || r->arg_cols.count != 1) return 0;
    const std::int32_t y = r->result_cols.indices[0], x = r->arg_cols.indices[0];
    if (y < 0 || x < 0 || r->npoints < 1) return 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const double one = 1.0;
    if (r->npoints == 1) {
        // A function of one point: x and y are that point.
        if (int rc = add_row(env, lp, 1, &x, &one, 'E', r->x[0]); rc != 0) return rc;
        return add_row(env, lp, 1, &y, &one, 'E', r->y[0]);
    }
    const int preind = param_int(env, kParamPreind);
    const double lbx = lp->data->lb[x], ubx = lp->data->ub[x];
    if (preind != 0 && ubx - lbx <= 1e-10) {
        // A fixed argument: y within the values f takes there.
        double lo = 0, hi = 0;
        if (!value_range(r, lbx, &lo, &hi)) return confine(env, lp, r, x);
        if (int rc = add_row(env, lp, 1, &y, &one, 'G', lo); rc != 0) return rc;
        return add_row(env, lp, 1, &y, &one, 'L', hi);
    }
    std::int32_t a = 0, b = r->npoints - 1;
    if (preind != 0) trim_range(r, lbx, ubx, &a, &b);
    const std::int32_t n = b - a + 1;
    int rc = 0;
    pwl_record* c = pwl_new(env, n, n, y, x, &rc);
    if (c == nullptr) return rc;
    void* copy = c;
    std::memcpy(c->x, r->x + a, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(c->y, r->y + a, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(c->slope, r->slope + a, sizeof(double) * static_cast<std::size_t>(n));
    c->npoints = c->nslopes = n;
    c->by_slopes = r->by_slopes;
    c->ymin = r->ymin;
    c->ymax = r->ymax;
    if (preind > 0) simplify(c, param_dbl(env, kParamEpRhs));
    const std::int32_t f = lp->data->ncols;
    c->first_added = f;
    if (c->npoints == 2) {
        // One piece: a line, or both sides of a jump at one abscissa.
        if (c->x[0] == c->x[1]) {
            rc = add_row(env, lp, 1, &x, &one, 'E', c->x[0]);
            if (rc == 0) rc = add_row(env, lp, 1, &y, &one, 'G', std::fmin(c->y[0], c->y[1]));
            if (rc == 0) rc = add_row(env, lp, 1, &y, &one, 'L', std::fmax(c->y[0], c->y[1]));
        } else {
            const std::int32_t at = c->x[0] <= -kInf ? 1 : 0;
            const std::int32_t ind[] = {y, x};
            const double val[] = {1.0, -c->slope[0]};
            rc = add_row(env, lp, 2, ind, val, 'E', c->y[at] - c->slope[0] * c->x[at]);
            if (rc == 0) rc = confine(env, lp, c, x);
        }
        pwl_free(env, &copy);
        return rc;
    }
    const int envelope = envelope_form(env, lp, c, y);
    if (envelope != 0) {
        c->form = envelope;
        rc = form_envelope(env, lp, c, y, x, envelope);
    } else if (c->npoints == 3 && !has_jump(c)) {
        c->form = kFormTwo;
        rc = form_two(env, lp, c, y, x, f);
    } else if (param_int(env, kParamPwlForm) > 0) {
        c->form = kFormWeights;
        rc = form_weights(env, lp, c, y, x, f);
    } else {
        c->form = kFormSegments;
        rc = form_segments(env, lp, c, y, x, f);
    }
    if (rc == 0) rc = gc_reform_attach(env, lp, &kPwlReformOps, copy);
    if (rc != 0) pwl_free(env, &copy);
    return rc;
}

}  // namespace zelmo
