// Linear form of a piecewise-linear constraint: the envelope rows when f is
// convex (concave) and y can always be lowered (raised); else a function of
// three breakpoints with both end sentinels (the absolute value among them)
// with two continuous columns and one binary; every other function with one
// binary and one continuous column per segment. A reformulation node
// carries a copy of the function to extend points to the added columns.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "gencons/pwl.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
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
constexpr int kFormTwo = 2;
constexpr int kFormSegments = 3;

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
    auto* segs = static_cast<segment*>(
        mem_alloc(env_allocator(env), sizeof(segment) * static_cast<std::uint64_t>(r->npoints + 1)));
    if (segs == nullptr) return ZLMERR_NO_MEMORY;
    const int m = segments_of(r, segs);
    // Among the segments that hold X, the one whose line is nearest to the
    // point's y (at a jump both sides hold X); else the nearest segment.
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

// 'G' when f is convex and y can always be lowered, 'L' when f is concave
// and y can always be raised, else 0. Only functions defined on the whole
// line without jumps qualify: the envelope does not confine x.
int envelope_form(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t y) {
    const std::int32_t n = r->npoints;
    if (n < 3 || r->x[0] > -kInf || r->x[n - 1] < kInf) return 0;
    bool up = true, down = true;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        if (r->x[k] == r->x[k + 1]) return 0;
        if (k > 0 && r->slope[k] < r->slope[k - 1]) up = false;
        if (k > 0 && r->slope[k] > r->slope[k - 1]) down = false;
    }
    const int d = gc_column_lock_sign(env, lp, y);
    if (d == -1 && up) return kFormLower;
    if (d == 1 && down) return kFormUpper;
    return 0;
}

// One row per piece: y - slope x on the side of f that the form keeps.
int form_envelope(zlmenv* env, zlmlp* lp, const pwl_record* r, std::int32_t y, std::int32_t x, int form) {
    const std::int32_t n = r->npoints;
    const double lbx = lp->data->lb[x];
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        // Pieces wholly left of x's range hold nothing.
        if (k > 0 && !(lbx < r->x[k + 1])) continue;
        const std::int32_t a = k == 0 ? 1 : k;  // a real breakpoint on the piece
        const std::int32_t ind[] = {x, y};
        const double val[] = {-r->slope[k], 1.0};
        if (int rc = add_row(env, lp, 2, ind, val, form == kFormLower ? 'G' : 'L', r->y[a] - r->slope[k] * r->x[a]);
            rc != 0)
            return rc;
    }
    return 0;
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

}  // namespace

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
    void* copy = nullptr;
    if (int rc = gc_kind_table(env, kGcPwl)->copy(env, nullptr, r, &copy); rc != 0) return rc;
    auto* c = static_cast<pwl_record*>(copy);
    const std::int32_t f = lp->data->ncols;
    c->first_added = f;
    const int envelope = envelope_form(env, lp, r, y);
    const bool two = r->npoints == 3 && r->x[0] <= -kInf && r->x[2] >= kInf;
    c->form = envelope != 0 ? envelope : (two ? kFormTwo : kFormSegments);
    int rc = envelope != 0 ? form_envelope(env, lp, r, y, x, envelope)
                           : (two ? form_two(env, lp, r, y, x, f) : form_segments(env, lp, c, y, x, f));
    if (rc == 0) rc = gc_reform_attach(env, lp, &kPwlReformOps, copy);
    if (rc != 0) pwl_free(env, &copy);
    return rc;
}

}  // namespace zelmo
