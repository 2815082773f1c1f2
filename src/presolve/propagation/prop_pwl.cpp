// Piecewise-linear constraints y = f(x) as propagation records: bounds of y
// cut off the ends of the function and give bounds of x, and the breakpoints
// inside the bounds of x give the range of y. The breakpoints are read from
// the constraint's own record, which outlives the engine.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/pwl.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "presolve/propagation/prop_gencons.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
// Derived bounds of x move outward by about one part in 2^52.
constexpr double kOut = 1.0000000000000002;
constexpr double kIn = 0.9999999999999997;

struct prop_pwl_record {
    prop_record head;
    const pwl_record* pwl;
    std::int32_t x;
    std::int32_t y;
    // x's node first, y's second: either bound change wakes the record.
    prop_node nodes[2];
    std::int64_t created_at;
};

void pwl_prop_link(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_pwl_record*>(rec);
    prop_watch_node(e, r->x, &r->nodes[0]);
    if (r->y != r->x) prop_watch_node(e, r->y, &r->nodes[1]);
    clk_charge(counter, 2);
}

double relax_lower(double t) { return t > 0 ? t * kIn : t * kOut; }
double relax_upper(double t) { return t > 0 ? t * kOut : t * kIn; }

// f at v on the piece that ends at breakpoint t (t >= 1); the first piece
// is anchored at breakpoint 1 because breakpoint 0 may be a sentinel.
double value_before(const pwl_record* r, std::int32_t t, double v) {
    const std::int32_t a = t == 1 ? 1 : t - 1;
    return (v - r->x[a]) * kOut * r->slope[t - 1] + r->y[a];
}

// x's bounds are made to cross, which the engine reports as infeasible.
void cross_bounds(prop_engine* e, std::int32_t xc) {
    double v = e->lb[xc] > -kInf ? e->lb[xc] : e->ub[xc];
    if (v >= kInf) v = 0;
    round_bound_by_type(e, xc, v + 1);
    round_upper_bound_by_type(e, xc, v - 1);
}

// Ends of the function outside y's bounds: false when no point of f lies in
// them.
bool cut_ends(prop_engine* e, const pwl_record* r, std::int32_t xc, std::int32_t yc, std::uint64_t* scanned) {
    const std::int32_t n = r->npoints;
    const double* X = r->x;
    const double* Y = r->y;
    const double* S = r->slope;
    const double ly = e->lb[yc], uy = e->ub[yc];
    // Left end: the first breakpoint back inside y's bounds.
    if (ly > Y[0] || Y[0] > uy) {
        const bool low = ly > Y[0];
        const double level = low ? ly : uy;
        std::int32_t k = 1;
        while (k < n && (low ? Y[k] < level : Y[k] > level)) ++k;
        *scanned += static_cast<std::uint64_t>(k);
        if (k >= n) return false;
        if (std::fabs(Y[k]) < kInf && std::fabs(X[k]) < kInf && S[k - 1] != 0) {
            const double t = relax_lower(X[k] + (level - Y[k]) / S[k - 1]);
            if (t > e->lb[xc]) round_bound_by_type(e, xc, t);
        }
    }
    // Right end: the last breakpoint still inside.
    if (ly > Y[n - 1] || uy < Y[n - 1]) {
        const bool low = ly > Y[n - 1];
        const double level = low ? ly : uy;
        std::int32_t i = n - 2;
        while (i >= 0 && (low ? Y[i] < level : Y[i] > level)) --i;
        *scanned += static_cast<std::uint64_t>(n - 1 - i);
        if (i < 0) return false;
        if (std::fabs(Y[i]) < kInf && std::fabs(X[i]) < kInf && S[i] != 0) {
            const double t = relax_upper(X[i] + (level - Y[i]) / S[i]);
            if (t < e->ub[xc]) round_upper_bound_by_type(e, xc, t);
        }
    }
    return true;
}

// Range of f over x's bounds, applied to y.
void bound_range(prop_engine* e, const pwl_record* r, std::int32_t xc, std::int32_t yc, std::uint64_t* scanned) {
    const std::int32_t n = r->npoints;
    const double* X = r->x;
    const double* Y = r->y;
    const double h = e->lb[xc], l = e->ub[xc];
    std::int32_t t = 0;
    double start = Y[0];
    if (h > -kInf) {
        t = 1;
        while (t < n && !(h - 1e-10 < X[t])) ++t;
        start = value_before(r, t, h);
    }
    start = std::fmin(std::fmax(start, -kInf), kInf);
    double lo = start, hi = start;
    std::int32_t j = t;
    for (; j < n && X[j] <= l + 1e-10; ++j) {
        lo = std::fmin(lo, Y[j]);
        hi = std::fmax(hi, Y[j]);
    }
    *scanned += static_cast<std::uint64_t>(j);
    double end;
    if (j >= n) end = Y[n - 1];
    else if (j == 0) end = Y[0];
    else end = value_before(r, j, l);
    const double new_lb = std::fmin(end, lo), new_ub = std::fmax(end, hi);
    if (new_lb > e->lb[yc]) round_bound_by_type(e, yc, new_lb);
    if (new_ub < e->ub[yc]) round_upper_bound_by_type(e, yc, new_ub);
}

int pwl_prop_propagate(prop_record* rec, prop_engine* e, std::int64_t, detclock* counter) {
    auto* p = reinterpret_cast<prop_pwl_record*>(rec);
    const pwl_record* r = p->pwl;
    if (r->npoints < 1) return 0;
    std::uint64_t scanned = 0;
    if (!cut_ends(e, r, p->x, p->y, &scanned)) cross_bounds(e, p->x);
    else if (e->lb[p->x] <= e->ub[p->x]) bound_range(e, r, p->x, p->y, &scanned);
    clk_charge(counter, scanned + 2);
    return 0;
}

const prop_ops kPwlPropOps = {pwl_prop_link, nullptr, nullptr, nullptr, pwl_prop_propagate};

}  // namespace

int pwl_pre_register(zlmenv* env, zlmlp*, void* context, void* record, gc_holder*) {
    auto* e = static_cast<prop_engine*>(context);
    const auto* r = static_cast<const pwl_record*>(record);
    if (r->result_cols.count != 1 || r->arg_cols.count != 1) return 0;
    const std::int32_t y = r->result_cols.indices[0], x = r->arg_cols.indices[0];
    if (y < 0 || x < 0 || y >= e->ncols || x >= e->ncols || r->npoints < 1) return 0;
    if (e->nrecs >= e->rec_capacity) return ZLMERR_NO_MEMORY;
    int status = 0;
    auto* p = static_cast<prop_pwl_record*>(prop_alloc_block(env, e, sizeof(prop_pwl_record), &status));
    if (p == nullptr) return status;
    p->head.ops = &kPwlPropOps;
    p->head.state = kGcPwl;
    p->pwl = r;
    p->x = x;
    p->y = y;
    p->created_at = e->nrecs;
    p->nodes[0].rec = p->nodes[1].rec = e->nrecs;
    prop_add_record(e, &p->head);
    pwl_prop_link(&p->head, e, clk_current(env));
    return 0;
}

}  // namespace zelmo
