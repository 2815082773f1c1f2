// Piecewise-linear and absolute-value constraints: the record, the
// normalisation of breakpoints on append, the kind's operations and the
// workers behind the entry points.
#include "gencons/pwl.hpp"

#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/propagation/prop_gencons.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Builds, stores, evaluates and reads back functions y = f(x) given by breakpoints. Whatever form
// the caller uses, values or slopes, ends up as one ordered list of points with a slope per point,
// filled by pwl_append_points and handed to gc_add through file. An unbounded end piece is kept as
// a sentinel point at x = -kInf or kInf that carries the slope of that piece. pwl_value,
// pwl_append_points and pwl_get all rely on this layout, so a change to the sentinels must be made
// in all three.
constexpr double kInf = 1e20;
constexpr int kParamEpRhs = 1016;
constexpr std::int32_t kChgGencons = 11;

// Ordinate of a sentinel: the function's value at that infinity.
double sentinel_y(double slope, double at, bool right) {
    if (slope > 0) return right ? kInf : -kInf;
    if (slope < 0) return right ? -kInf : kInf;
    return at;
}

// Overwriting replaces the last point and leaves both counts alone, so it needs npoints >= 1.
// There is no capacity test here: pwl_append_points makes it once for the whole batch.
void put_point(pwl_record* r, bool overwrite, double x, double y, double s) {
    const std::int32_t k = overwrite ? r->npoints - 1 : r->npoints;
    r->x[k] = x;
    r->y[k] = y;
    r->slope[k] = s;
    if (!overwrite) {
        ++r->npoints;
        ++r->nslopes;
    }
    // The range only ever widens, so the ordinate of an overwritten point still counts in it.
    if (y < r->ymin) r->ymin = y;
    if (y > r->ymax) r->ymax = y;
}

int pwl_attach(gc_holder* h, void* record, detclock*, int, gc_store*) {
    auto* r = static_cast<pwl_record*>(record);
    r->result_cols.ind_flag = 0;
    r->arg_cols.ind_flag = 0;
    // Both lists live inside the record and are pushed at the front, so the chain reads argument,
    // result, then whatever was there before. The holder points into the record, which must
    // therefore stay alive while the chain is in use.
    r->result_cols.next = h->cols_list;
    h->cols_list = &r->result_cols;
    r->arg_cols.next = h->cols_list;
    h->cols_list = &r->arg_cols;
    return 0;
}

int pwl_copy(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    const auto* s = static_cast<const pwl_record*>(src);
    int rc = 0;
    // -1 stands for a list that does not hold exactly one column; pwl_check accepts any point for
    // such a record.
    const int y = s->result_cols.count == 1 ? s->result_cols.indices[0] : -1;
    const int x = s->arg_cols.count == 1 ? s->arg_cols.indices[0] : -1;
    // The copy gets the capacities of the source, not its current counts, so the used parts copied
    // below are sure to fit.
    pwl_record* r = pwl_new(env, s->point_cap, s->slope_cap, y, x, &rc);
    if (r == nullptr) return rc;
    const auto n = static_cast<std::size_t>(s->npoints);
    std::memcpy(r->x, s->x, sizeof(double) * n);
    std::memcpy(r->y, s->y, sizeof(double) * n);
    std::memcpy(r->slope, s->slope, sizeof(double) * static_cast<std::size_t>(s->nslopes));
    r->npoints = s->npoints;
    r->nslopes = s->nslopes;
    r->ymin = s->ymin;
    r->ymax = s->ymax;
    r->by_slopes = s->by_slopes;
    *out = r;
    return 0;
}

// Returns 1 when the point satisfies the constraint and 0 when it does not. A NaN on either side
// makes the comparison false and so counts as violated.
int pwl_check(zlmenv* env, const void* record, const double* v, const gc_holder*) {
    const auto* r = static_cast<const pwl_record*>(record);
    if (r->result_cols.count != 1 || r->arg_cols.count != 1 || r->npoints < 1) return 1;
    const int yc = r->result_cols.indices[0], xc = r->arg_cols.indices[0];
    if (yc < 0 || xc < 0) return 1;
    const double F = pwl_value(r, v[xc], v[yc]);
    // Held to the feasibility tolerance as a row is, times its largest
    // term: on a piece of slope -5 an argument 3e-7 off its bound (within
    // every row's tolerance) moves f by 1.5e-6, and an absolute test of
    // 1e-6 refused the points the rewritten problem's search had found,
    // so populate kept 2 of 16 integer assignments.
    const double size = pwl_term_size(r, v[xc], v[yc], F);
    return std::fabs(F - v[yc]) <= param_dbl(env, kParamEpRhs) * size ? 1 : 0;
}

int check_cols(zlmlp* lp, int y, int x) {
    const std::int32_t n = lp->data->ncols;
    return y < 0 || y >= n || x < 0 || x >= n ? ZLMERR_INDEX_RANGE : 0;
}

// Takes over r on failure: a nonzero rc from the caller's earlier steps, a bad name or a failing
// gc_add all free it here. Callers can therefore pass their rc straight in and must not touch r
// afterwards.
int file(zlmenv* env, zlmlp* lp, pwl_record* r, int rc, const char* name) {
    if (rc == 0 && name != nullptr && names_has_control_char(name)) rc = ZLMERR_CNTRL_IN_NAME;
    if (rc == 0) rc = gc_add(env, lp, r, kGcPwl, name);
    if (rc != 0) {
        void* p = r;
        pwl_free(env, &p);
    }
    return rc;
}

// The flush comes last, once env and lp are known to be usable, and before check_cols reads the
// column count, so that pending changes are applied first.
int open_add(zlmenv* env, zlmlp* lp) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    return chg_flush(env, lp);
}

}  // namespace

int pwl_linearise(zlmenv* env, zlmlp* lp, void* record, gc_holder* h);

const gc_kind_ops kPwlKindOps = {pwl_free, pwl_attach, pwl_copy, pwl_linearise, pwl_pre_register, pwl_check, nullptr};

// Header and arrays share one block laid out as record, x, y, slope, so a single mem_free releases
// them and no array can be grown on its own. Capacities are raised to at least one point and at
// least as many slopes as points.
pwl_record* pwl_new(zlmenv* env, int points, int slopes, int y, int x, int* status) {
    if (points < 1) points = 1;
    if (slopes < points) slopes = points;
    const std::uint64_t bytes = sizeof(pwl_record) + sizeof(double) * (2 * static_cast<std::uint64_t>(points) +
                                                                        static_cast<std::uint64_t>(slopes));
    // Zeroed memory matters: if setting the second column list fails, pwl_free runs on a record
    // that is only partly filled.
    auto* r = static_cast<pwl_record*>(mem_calloc(env_allocator(env), 1, bytes));
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    r->x = reinterpret_cast<double*>(r + 1);
    r->y = r->x + points;
    r->slope = r->y + points;
    r->point_cap = points;
    r->slope_cap = slopes;
    // An inverted empty range, so that the first finite ordinate sets both ends.
    r->ymin = kInf;
    r->ymax = -kInf;
    int rc = gc_col_list_set(env, &r->result_cols, 1, &y);
    if (rc == 0) rc = gc_col_list_set(env, &r->arg_cols, 1, &x);
    if (rc != 0) {
        void* p = r;
        pwl_free(env, &p);
        *status = rc;
        return nullptr;
    }
    return r;
}

void pwl_free(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    auto* r = static_cast<pwl_record*>(*record);
    gc_col_list_free(env, &r->result_cols);
    gc_col_list_free(env, &r->arg_cols);
    mem_free(env_allocator(env), r);
    *record = nullptr;
}

// slopes may be null, in which case they come from the differences of y. A preslope or postslope
// of kInf means that the function has no piece beyond that end. On an error the points added so
// far stay in r, so the caller has to discard the record.
int pwl_append_points(zlmenv* env, pwl_record* r, int n, const double* x, const double* y, const double* slopes,
                      double preslope, double postslope) {
    // Charged before the tests below, so a refused call costs the same work.
    clk_charge_env(env, static_cast<std::uint64_t>(n > 0 ? n : 0));
    // Room: every point, two sentinels.
    if (r->npoints + n + 2 > r->point_cap || r->nslopes + n + 2 > r->slope_cap) return ZLMERR_ILL_DEFINED_PWL;
    // The slope of the piece that leaves point k. At a jump, where two points share x, the entry
    // holds the height of the jump instead, which avoids a division by zero. The last point takes
    // postslope, even when that is kInf.
    auto slope_after = [&](int k) {
        if (slopes != nullptr) return k == n - 1 ? postslope : slopes[k];
        if (k == n - 1) return postslope;
        return x[k + 1] != x[k] ? (y[k + 1] - y[k]) / (x[k + 1] - x[k]) : y[k + 1] - y[k];
    };
    // An x[0] already at -kInf is the caller's own left sentinel, and the loop handles it.
    // Otherwise the sentinel is put in first, which works only on an empty record because the
    // points are kept in order of x.
    if (preslope != kInf && n > 0 && x[0] > -kInf) {
        if (r->npoints != 0) return ZLMERR_ILL_DEFINED_PWL;
        put_point(r, false, -kInf, sentinel_y(preslope, y[0], false), preslope);
    }
    for (int k = 0; k < n; ++k) {
        const double s = slope_after(k);
        double Y = y[k];
        const std::int32_t m = r->npoints;
        if (m > 0 && x[k] < r->x[m - 1]) return ZLMERR_ILL_DEFINED_PWL;
        if (x[k] <= -kInf) {
            Y = sentinel_y(s, Y, false);
            if (m != 0) return ZLMERR_ILL_DEFINED_PWL;
        } else if (x[k] >= kInf) {
            Y = sentinel_y(s, Y, true);
        }
        bool overwrite = false;
        if (m > 0) {
            if (r->x[m - 1] >= kInf && x[k] >= kInf) return ZLMERR_ILL_DEFINED_PWL;
            // The slope must be refreshed: for (0,0), (1,1), (1,1), (2,3) the first (1,1) is
            // stored with slope 0, the height of a jump that does not exist, and the repeat
            // replaces it with the true slope 2.
            if (x[k] == r->x[m - 1] && Y == r->y[m - 1]) {
                r->slope[m - 1] = s;  // a repeated breakpoint: only its slope
                continue;
            }
        }
        if (m >= 2) {
            // A jump has two ends, so a third point at the same x has no meaning.
            if (x[k] == r->x[m - 1] && x[k] == r->x[m - 2]) return ZLMERR_ILL_DEFINED_PWL;
            // The last breakpoint lies on the line of the two pieces around it.
            if (r->x[m - 1] > r->x[m - 2] && x[k] > r->x[m - 1] && r->slope[m - 1] == r->slope[m - 2] &&
                !(x[k] >= kInf && m == 2))
                overwrite = true;
        }
        put_point(r, overwrite, x[k], Y, s);
    }
    if (postslope != kInf && n > 0 && x[n - 1] < kInf) {
        const std::int32_t m = r->npoints;
        if (m == 0 || r->x[m - 1] >= kInf) return ZLMERR_ILL_DEFINED_PWL;
        // A jump at the very last breakpoint is accepted only without a right tail, that is with
        // postslope kInf; pwl_value has a branch for that ending.
        if (m >= 2 && r->x[m - 1] == r->x[m - 2]) return ZLMERR_ILL_DEFINED_PWL;
        const double Y = sentinel_y(postslope, y[n - 1], true);
        // A last breakpoint on the line of the slope after it gives way to
        // the sentinel, unless the one before it ends a jump: the function
        // would then end in a jump followed by a slope, which its own
        // breakpoints, read back and added again, are refused for (a file
        // written from them would not read).
        const bool jump_before = m > 2 && r->x[m - 2] == r->x[m - 3];
        const bool overwrite =
            m > 2 && !jump_before && r->x[m - 1] > r->x[m - 2] && r->slope[m - 1] == r->slope[m - 2];
        put_point(r, overwrite, kInf, Y, postslope);
    }
    return 0;
}

// Turns slopes into ordinates by walking outwards from the anchor (ax, ay). s has n + 1 entries:
// s[k] leads into x[k] and s[k+1] leaves it, and between two equal x the entry is the height of
// the jump. With x = {0, 1, 3}, s = {-1, 2, 0.5, 4} and anchor (0, 10) the results are 10, 12 and
// 13.
int pwl_y_from_slopes(int n, const double* x, double* y_out, const double* s, double ax, double ay) {
    int c = 0;
    while (c < n && !(ax < x[c])) ++c;
    double Y = ay, P = ax;
    for (int k = c; k < n; ++k) {
        if (k == 0 || x[k] != x[k - 1]) {
            Y += (x[k] - P) * s[k];
        } else {
            if (x[k] == ax) return ZLMERR_ILL_DEFINED_PWL;
            Y += s[k];
        }
        y_out[k] = Y;
        P = x[k];
    }
    Y = ay;
    P = ax;
    // Breakpoints at or left of the anchor, from the nearest outwards. Going left over a jump
    // subtracts its height, since s[k+1] is the rise from point k to point k + 1.
    for (int k = c - 1; k >= 0; --k) {
        if (k == n - 1 || x[k] != x[k + 1]) {
            Y += (x[k] - P) * s[k + 1];
        } else {
            // An anchor on a jump could belong to either end of it, so it is refused.
            if (x[k] == ax) return ZLMERR_ILL_DEFINED_PWL;
            Y -= s[k + 1];
        }
        y_out[k] = Y;
        P = x[k];
    }
    return 0;
}

// Y matters only at a jump, where every value between the two ends is allowed: with ends 0 and 2,
// Y = 1.5 comes back as 1.5 and Y = 3 as 2, so the caller's |F - Y| measures the distance to the
// jump. Needs npoints >= 1, which pwl_check tests beforehand.
double pwl_value(const pwl_record* r, double X, double Y) {
    const std::int32_t n = r->npoints;
    if (n == 1) return r->y[0];
    // The first breakpoint at or beyond X; the last piece's line beyond it
    // (no breakpoint outside the record is read).
    std::int32_t c = 1;
    while (c < n - 1 && X > r->x[c]) ++c;
    if (c < n - 1 && r->x[c] == r->x[c + 1] && X >= r->x[c] - 1e-12 && X <= r->x[c] + 1e-12) {
        const double lo = std::fmin(r->y[c], r->y[c + 1]), hi = std::fmax(r->y[c], r->y[c + 1]);
        return Y < lo ? lo : (Y > hi ? hi : Y);
    }
    if (r->x[c - 1] == r->x[c]) {
        // A jump at the end of the range: the value of its nearer side.
        return X <= r->x[c] ? r->y[c - 1] : r->y[c];
    }
    // Tails are computed from the finite neighbour and the stored slope, because interpolating
    // towards a sentinel would use its infinite coordinates. For |x| at -3 this gives (-3 - 0) *
    // -1 + 0 = 3. The left slope sits at c - 1 and the right one at c, in both cases the
    // sentinel's own entry.
    if (r->x[c - 1] <= -kInf) return (X - r->x[c]) * r->slope[c - 1] + r->y[c];
    if (r->x[c] >= kInf) return (X - r->x[c - 1]) * r->slope[c] + r->y[c - 1];
    return (X - r->x[c]) * (r->y[c - 1] - r->y[c]) / (r->x[c - 1] - r->x[c]) + r->y[c];
}

int pwl_add(zlmenv* env, zlmlp* lp, int y, int x, double preslope, double postslope, int nbreaks,
            const double* breakx, const double* breaky, const char* name) {
    if (nbreaks <= 0) return ZLMERR_ILL_DEFINED_PWL;
    if (int rc = open_add(env, lp); rc != 0) return rc;
    if (int rc = check_cols(lp, y, x); rc != 0) return rc;
    if (breakx == nullptr || breaky == nullptr) return ZLMERR_NULL_POINTER;
    chg_notify(env, lp, kChgGencons);
    int rc = 0;
    // Two entries more than the breakpoints, for the sentinels; pwl_append_points demands this
    // room even when no tail is added.
    pwl_record* r = pwl_new(env, nbreaks + 2, nbreaks + 2, y, x, &rc);
    if (r == nullptr) return rc;
    rc = pwl_append_points(env, r, nbreaks, breakx, breaky, nullptr, preslope, postslope);
    return file(env, lp, r, rc, name);
}

// The count of vals decides the form. With nvals == nbreaks they are ordinates, and d1 and d2 are
// the slopes before and after; with nvals == nbreaks + 1 they are slopes, and (d1, d2) is a point
// on the function.
int pwl_add_ext(zlmenv* env, zlmlp* lp, int y, int nbreaks, const double* breakx, int nvals, double d1, double d2,
                const double* vals, int x, const char* name) {
    if (int rc = open_add(env, lp); rc != 0) return rc;
    if (int rc = check_cols(lp, y, x); rc != 0) return rc;
    if (nbreaks < 0 || nvals < 0) return ZLMERR_BAD_ARGUMENT;
    if ((nbreaks > 0 && breakx == nullptr) || (nvals > 0 && vals == nullptr)) return ZLMERR_NULL_POINTER;
    if (nbreaks == 0 && nvals < 1) return ZLMERR_ILL_DEFINED_PWL;
    chg_notify(env, lp, kChgGencons);
    int rc = 0;
    if (nbreaks > 0 && nvals == nbreaks) {
        pwl_record* r = pwl_new(env, nbreaks + 2, nvals + 2, y, x, &rc);
        if (r == nullptr) return rc;
        rc = pwl_append_points(env, r, nbreaks, breakx, vals, nullptr, d1, d2);
        return file(env, lp, r, rc, name);
    }
    // Slope form; no breakpoints is a straight line through (d1, d2).
    const double one_x = d1;
    // The same slope on both sides of the single breakpoint: vals[0] = 2 through (3, 4) gives the
    // point (3, 4) with preslope and postslope 2. pwl_append_points keeps that point although it
    // lies on the line, since it drops one before the right sentinel only when m > 2.
    const double line[2] = {nvals > 0 ? vals[0] : 0.0, nvals > 0 ? vals[0] : 0.0};
    const double* bx = nbreaks == 0 ? &one_x : breakx;
    const double* sl = nbreaks == 0 ? line : vals;
    const int nb = nbreaks == 0 ? 1 : nbreaks;
    if (nbreaks > 0 && nvals != nbreaks + 1) return ZLMERR_ILL_DEFINED_PWL;
    const int nv = nb + 1;
    pwl_record* r = pwl_new(env, nb + 2, nv + 2, y, x, &rc);
    if (r == nullptr) return rc;
    r->by_slopes = 1;
    auto* ys = static_cast<double*>(mem_alloc(env_allocator(env), sizeof(double) * static_cast<std::uint64_t>(nb)));
    if (ys == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = pwl_y_from_slopes(nb, bx, ys, sl, d1, d2);
    // The shift by one matches the two conventions: sl[k+1] leaves breakpoint k, sl[0] is the left
    // tail and sl[nv - 1] the right one.
    if (rc == 0) rc = pwl_append_points(env, r, nb, bx, ys, sl + 1, sl[0], sl[nv - 1]);
    mem_free(env_allocator(env), ys);
    return file(env, lp, r, rc, name);
}

int pwl_add_abs(zlmenv* env, zlmlp* lp, int y, int x, const char* name) {
    if (int rc = open_add(env, lp); rc != 0) return rc;
    if (int rc = check_cols(lp, y, x); rc != 0) return rc;
    chg_notify(env, lp, kChgGencons);
    int rc = 0;
    pwl_record* r = pwl_new(env, 3, 4, y, x, &rc);
    if (r == nullptr) return rc;
    r->by_slopes = 1;
    // The breakpoint is the anchor itself, so by stays 0, and the stored points are the left
    // sentinel, (0, 0) and the right sentinel, which fills the point capacity of 3.
    const double bx = 0, slopes[2] = {-1, 1};
    double by = 0;
    rc = pwl_y_from_slopes(1, &bx, &by, slopes, 0, 0);
    if (rc == 0) rc = pwl_append_points(env, r, 1, &bx, &by, slopes + 1, -1, 1);
    return file(env, lp, r, rc, name);
}

int pwl_count(zlmenv* env, zlmlp* lp) { return gc_count_of_kind_api(env, lp, kGcPwl); }

// Reports the stored points, which can be fewer than were added because repeated and collinear
// ones were merged. Sentinels are turned back into the two slopes, with kInf for an end without a
// tail, the same convention pwl_add takes.
int pwl_get(zlmenv* env, zlmlp* lp, int which, int* y, int* x, double* preslope, double* postslope, int* nbreaks,
            double* breakx, double* breaky, int space, int* surplus) {
    if (surplus == nullptr) return ZLMERR_NULL_POINTER;
    *surplus = space;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    void* rec = nullptr;
    if (int rc = gc_get_data(env, lp, kGcPwl, which, &rec); rc != 0) return rc;
    const auto* r = static_cast<const pwl_record*>(rec);
    if (y != nullptr) *y = r->result_cols.count == 1 ? r->result_cols.indices[0] : -1;
    if (x != nullptr) *x = r->arg_cols.count == 1 ? r->arg_cols.indices[0] : -1;
    std::int32_t first = 0, last = r->npoints;
    const bool lead = r->npoints > 0 && r->x[0] <= -kInf;
    const bool trail = r->npoints > 0 && r->x[r->npoints - 1] >= kInf;
    if (lead) ++first;
    if (trail) --last;
    if (preslope != nullptr) *preslope = lead ? r->slope[0] : kInf;
    if (postslope != nullptr) *postslope = trail ? r->slope[r->npoints - 1] : kInf;
    const int count = last > first ? last - first : 0;
    if (nbreaks != nullptr) *nbreaks = count;
    *surplus = space - count;
    // Columns, slopes, count and surplus are already set at this point, so a call with space 0
    // serves to ask for the size: three breakpoints give a surplus of -3 and leave both arrays
    // untouched.
    if (space < count) return ZLMERR_NEGATIVE_SURPLUS;
    for (int k = 0; k < count; ++k) {
        if (breakx != nullptr) breakx[k] = r->x[first + k];
        if (breaky != nullptr) breaky[k] = r->y[first + k];
    }
    return 0;
}

}  // namespace zelmo
