// The proof behind a linear program's "infeasible": a simplex run's claim
// is held to a Farkas certificate checked on the caller's model, and a
// claim no certificate stands behind is marked for its caller.
#include "lpopt/infeasible_proof.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "problem/row_interval.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamAdvance = 1001;
constexpr int kParamScaInd = 1034;

// What a certificate y shows on the caller's model: the least y'(row
// activity) the row limits allow stands above the most y'Ax reaches over
// the column bounds by more than the rounding of the sums (the model has
// no point), and by more than a point that misses each row and bound by
// the feasibility tolerance could make up (the model has no point within
// the tolerance either). The data is read through the scale factors as
// the certificate is made.
// A certificate whose only gap is a nonbasic column on an infinite side,
// passed as rounding of y beyond its sum's own arithmetic rounding, leans
// on that column: it proves no point where the column stays below the
// reach that makes up the margin, and nothing beyond, unless a row of the
// model holds the column on that side or that reach is past the infinite
// bound.
enum class farkas_shows { kNothing, kLeansOnRounding, kNoPoint, kNoPointWithinTolerance };

// The share of a sum's terms its floating-point rounding reaches, per term
// (and per product in a term).
constexpr double kSumRoundingPerTerm = 2.3e-16;
// The share of a row's terms (and of the bound it gives) an implied bound
// is widened by for the rounding of its sums.
constexpr double kImpliedRounding = 1e-9;

// What the rows' activities reach over the column bounds in the stored
// data: the finite parts of the least (lo) and most (hi) activity, the
// count of terms without a finite limit on each side, and the size of the
// finite terms. Read at the first column that needs it.
struct row_reach {
    zlmenv* env;
    double *lo = nullptr, *hi = nullptr, *mag = nullptr;
    std::int32_t *lo_inf = nullptr, *hi_inf = nullptr;
    bool tried = false;
    explicit row_reach(zlmenv* e) : env(e) {}
    ~row_reach() {
        mem_free_env(env, &lo);
        mem_free_env(env, &lo_inf);
    }
    row_reach(const row_reach&) = delete;
    row_reach& operator=(const row_reach&) = delete;
    bool fill(const lp_data* d, std::uint64_t* work);
};

bool row_reach::fill(const lp_data* d, std::uint64_t* work) {
    if (tried) return lo != nullptr && lo_inf != nullptr;
    tried = true;
    const std::int64_t m = d->nrows;
    lo = mem_env_alloc_array<double>(env, 3 * m + 1);
    lo_inf = mem_env_alloc_array<std::int32_t>(env, 2 * m + 1);
    if (lo == nullptr || lo_inf == nullptr) return false;
    hi = lo + m, mag = hi + m, hi_inf = lo_inf + m;
    for (std::int64_t i = 0; i < m; ++i) lo[i] = hi[i] = mag[i] = 0.0, lo_inf[i] = hi_inf[i] = 0;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        const double l = d->lb[j], u = d->ub[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const std::int32_t i = d->matind[k];
            const double v = d->matval[k];
            const double least = v > 0.0 ? l : u, most = v > 0.0 ? u : l;
            if (std::fabs(least) >= kInfBound) ++lo_inf[i];
            else lo[i] += v * least, mag[i] += std::fabs(v * least);
            if (std::fabs(most) >= kInfBound) ++hi_inf[i];
            else hi[i] += v * most, mag[i] += std::fabs(v * most);
        }
        *work += 4 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 2;
    }
    *work += 5 * static_cast<std::uint64_t>(m);
    return true;
}

// The tightest bound the rows hold column j to on its upper (up) or lower
// side, each row read with the other columns at their bounds, widened for
// the rounding of the row's sums; an infinite value when no row holds it.
// A row of sense L, G or E only: every point of the model meets it.
double implied_bound(const lp_data* d, const row_reach& r, std::int32_t j, bool up, std::uint64_t* work) {
    double best = up ? kInfBound : -kInfBound;
    const double l = d->lb[j], u = d->ub[j];
    for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
        const std::int32_t i = d->matind[k];
        const double v = d->matval[k];
        const char sense = d->sense[i];
        // Up with v > 0 (down with v < 0) reads the row's upper limit
        // against the others' least activity; the other two its lower
        // limit against their most.
        const bool upper_limit = up == (v > 0.0);
        if (upper_limit ? sense != 'L' && sense != 'E' : sense != 'G' && sense != 'E') continue;
        const double own = upper_limit ? (v > 0.0 ? l : u) : (v > 0.0 ? u : l);
        const bool own_inf = std::fabs(own) >= kInfBound;
        const std::int32_t others_inf = (upper_limit ? r.lo_inf[i] : r.hi_inf[i]) - (own_inf ? 1 : 0);
        if (others_inf != 0) continue;
        const double others = (upper_limit ? r.lo[i] : r.hi[i]) - (own_inf ? 0.0 : v * own);
        const double x = (d->rhs[i] - others) / v;
        const double widen = kImpliedRounding * ((std::fabs(d->rhs[i]) + r.mag[i]) / std::fabs(v) + std::fabs(x));
        best = up ? std::min(best, x + widen) : std::max(best, x - widen);
    }
    *work += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 1;
    return best;
}

farkas_shows farkas_verdict(zlmenv* env, const zlmlp* lp, const double* y) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    const std::int32_t m = d->nrows;
    double ymax = 0.0;
    for (std::int32_t i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y[i]));
    if (!std::isfinite(ymax)) return farkas_shows::kNothing;
    // A claim resting on bounds that cross (a node's branching bounds)
    // stands as it is; without them a zero certificate proves nothing (a
    // row whose multipliers all had the wrong signs for its senses).
    for (std::int32_t j = 0; j < d->ncols_rng; ++j)
        if (d->lb[j] > d->ub[j]) return farkas_shows::kNoPointWithinTolerance;
    if (!(ymax > 0.0)) return farkas_shows::kNothing;
    // room: what misses of the tolerance, relative to 1 + each side as the
    // returned point is held to, can move the two sides towards each other.
    double need = 0.0, size = 0.0, room = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double b = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
        need += y[i] * b;
        size += std::fabs(y[i] * b);
        room += std::fabs(y[i]) * (1.0 + std::fabs(b));
    }
    double reach = 0.0, lean_reach = 0.0, lean_size = 0.0, lean_room = 0.0;
    bool leans = false;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(m);
    row_reach rows(env);
    const std::int32_t* basic = lp->solution->vstat;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        double a = 0.0, a_size = 0.0;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const std::int32_t i = d->matind[k];
            const double t = y[i] * d->matval[k] * (scaled ? d->rowscale[i] : 1.0);
            a += t;
            a_size += std::fabs(t);
        }
        work += 2 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 2;
        if (scaled) a *= d->colscale[j], a_size *= d->colscale[j];
        // The rounding of y'A_j is a share of its own terms, whatever the
        // size of y elsewhere and whatever the scaling: on a model whose
        // entries reach down to 1e-12, a multiplier of 0.3 on such an entry
        // gives y'A_j = 3e-12 with nothing cancelled, a free column's whole
        // term, and a certificate that lets that column pass for rounding
        // proves a model infeasible that has a point. An equilibrated run
        // did so with a term of 3.6e-15 beside multipliers near 5 (a
        // multiplier of 9e-14 on a row whose other free column it balances
        // to 2e-6 of its terms), on a model that is feasible and unbounded
        // in exact arithmetic.
        const double rounding_base = a_size;
        double bound = a > 0.0 ? d->ub[j] : d->lb[j];
        if (std::fabs(bound) >= kInfBound) {
            if (std::fabs(a) > 1e-9 * rounding_base) {
                clk_charge_env(env, work);
                return farkas_shows::kNothing;
            }
            // Beyond its sum's own rounding the entry is y's: two rows'
            // multipliers of 1.1e15 held equal and opposite on a column's
            // entries of 4 left it 2e4 (a share of 2e-12), no rounding of
            // that sum, and the column at 1.5e11 made up the margin of a
            // model that has points there. That column was nonbasic: its
            // entry is the pivot row's, whose exact value may have either
            // sign. A basic column's is 0 for the exact row of the basis
            // inverse, and what is left is the solve's rounding (free basic
            // columns of a netlib conflict kept 3e-15 to 1e-13 of their
            // terms). The shares of y's rounding are no guide (a model
            // infeasible in exact arithmetic gave one of 3e-12 on a
            // nonbasic column at its lower bound of 0): a nonbasic entry
            // counts at the bound a row of the model holds the column to,
            // which every point meets.
            const double terms = static_cast<double>(d->colend[j] - d->matbeg[j]) + 2.0;
            if (!(std::fabs(a) > kSumRoundingPerTerm * terms * rounding_base) || basic[j] == kBasic) continue;
            // Without such a row the column counts at the infinite bound
            // itself, beyond which no value of a point is finite: a
            // combination of 2.6e-12 beside a margin of 3.6e12 asks the
            // column for 1.4e24, and a point that far out is none.
            if (rows.fill(d, &work)) bound = implied_bound(d, rows, j, a > 0.0, &work);
            if (std::fabs(bound) >= kInfBound) {
                leans = true;
                const double x = a > 0.0 ? kInfBound : -kInfBound;
                lean_reach += a * x;
                lean_size += std::fabs(a * x);
                lean_room += std::fabs(a) * (1.0 + std::fabs(x));
                continue;
            }
        } else if (std::fabs(a) <= 1e-11 * rounding_base) {
            continue;
        }
        const double x = scaled ? bound / d->colscale[j] : bound;
        reach += a * x;
        size += std::fabs(a * x);
        room += std::fabs(a) * (1.0 + std::fabs(x));
    }
    clk_charge_env(env, work);
    const double margin = need - reach, rounding = 1e-9 * (1.0 + size);
    if (!(margin > rounding)) return farkas_shows::kNothing;
    if (leans) {
        reach += lean_reach, size += lean_size, room += lean_room;
        if (!(need - reach > 1e-9 * (1.0 + size))) return farkas_shows::kLeansOnRounding;
    }
    const double shown = need - reach, shown_rounding = 1e-9 * (1.0 + size);
    return shown > shown_rounding + param_dbl(env, kParamEpRhs) * room ? farkas_shows::kNoPointWithinTolerance
                                                                        : farkas_shows::kNoPoint;
}

// The caller's model as its getters give it: the rows' limits, the
// columns' bounds and the column-wise matrix, unscaled.
struct user_rows {
    std::int32_t n = 0, m = 0;
    double *lb = nullptr, *ub = nullptr, *lo = nullptr, *hi = nullptr, *val = nullptr;
    std::int64_t* beg = nullptr;
    int* ind = nullptr;
};

// What y shows on the caller's model read as it is: each multiplier with
// no finite limit on the side its sign asks for is dropped first (the
// certificate checked is the y left), the least y'(row activity) the row
// limits allow is set against the most y'Ax reaches over the column
// bounds, and a column without a bound on the side its entry of y'A asks
// for lets that entry pass only as the rounding of its own terms. An
// interior point's multipliers are no exact ray: the share allowed is the
// one a simplex certificate is held to, however large y is elsewhere.
bool user_certificate_proves(const user_rows& u, const double* y_in, double sign, double* y, std::uint64_t* work) {
    double ymax = 0.0, need = 0.0, size = 0.0;
    for (std::int32_t i = 0; i < u.m; ++i) {
        double v = sign * y_in[i];
        if (!std::isfinite(v)) return false;
        const double side = v > 0.0 ? u.lo[i] : u.hi[i];
        if (v == 0.0 || std::fabs(side) >= kInfBound) v = 0.0;
        y[i] = v;
        if (v == 0.0) continue;
        ymax = std::max(ymax, std::fabs(v));
        need += v * side;
        size += std::fabs(v * side);
    }
    *work += 3 * static_cast<std::uint64_t>(u.m);
    if (!(ymax > 0.0)) return false;
    double reach = 0.0;
    for (std::int32_t j = 0; j < u.n; ++j) {
        double a = 0.0, a_size = 0.0;
        for (std::int64_t k = u.beg[j]; k < u.beg[j + 1]; ++k) {
            const double t = y[u.ind[k]] * u.val[k];
            a += t;
            a_size += std::fabs(t);
        }
        *work += 2 * static_cast<std::uint64_t>(u.beg[j + 1] - u.beg[j]) + 2;
        if (a == 0.0) continue;
        const double bound = a > 0.0 ? u.ub[j] : u.lb[j];
        if (std::fabs(bound) >= kInfBound) {
            if (std::fabs(a) > 1e-9 * a_size) return false;
            continue;
        }
        reach += a * bound;
        size += std::fabs(a * bound);
    }
    const double margin = need - reach;
    return margin > 1e-9 * (1.0 + size);
}

// What a point of size big within a limit of its model leaves of that
// limit in x / big: the limit's share, counted only when x is so far out
// along its ray that the share is below a millionth (otherwise x is a
// point, and its limits are held as a ray's).
double point_share(double limit, double big) {
    const double share = (1.0 + std::fabs(limit)) / big;
    return share <= 1e-6 ? share : 0.0;
}

// Whether x is a ray of the caller's model along which its objective
// improves: scaled to a largest entry of 1, it keeps each bound's
// recession cone to a billionth and each row's to a millionth of its
// terms and of the row's largest entry (at most 1: a row of entries near
// 1e-9 binds as any other), each beside its limit's share, and gains
// more than the rounding of its objective terms. sums holds 3m.
bool user_ray_holds(const user_rows& u, const double* obj, int objsense, const double* x, double* sums,
                    std::uint64_t* work) {
    double big = 0.0;
    for (std::int32_t j = 0; j < u.n; ++j) big = std::fmax(big, std::fabs(x[j]));
    if (!(big > 0.0) || !std::isfinite(big)) return false;
    double* act = sums;
    double* mag = sums + u.m;
    double* unit = mag + u.m;
    for (std::int32_t i = 0; i < u.m; ++i) act[i] = mag[i] = unit[i] = 0.0;
    double gain = 0.0, gain_size = 0.0;
    for (std::int32_t j = 0; j < u.n; ++j) {
        // An interior point far along its ray still holds each boxed
        // column inside its bounds: that column's share, its bound over
        // the ray's size, is the point's and not the ray's, and the ray
        // checked is the one with such shares cut back to the bound's
        // recession cone.
        double d = x[j] / big;
        if (u.lb[j] > -kInfBound && d < 0.0) {
            if (d < -1e-9 - point_share(u.lb[j], big)) return false;
            d = 0.0;
        }
        if (u.ub[j] < kInfBound && d > 0.0) {
            if (d > 1e-9 + point_share(u.ub[j], big)) return false;
            d = 0.0;
        }
        gain += obj[j] * d;
        gain_size += std::fabs(obj[j] * d);
        for (std::int64_t k = u.beg[j]; k < u.beg[j + 1]; ++k) {
            act[u.ind[k]] += u.val[k] * d;
            mag[u.ind[k]] += std::fabs(u.val[k] * d);
            unit[u.ind[k]] = std::fmax(unit[u.ind[k]], std::fabs(u.val[k]));
        }
        *work += 4 * static_cast<std::uint64_t>(u.beg[j + 1] - u.beg[j]) + 3;
    }
    for (std::int32_t i = 0; i < u.m; ++i) {
        const double t = 1e-6 * (std::fmin(unit[i], 1.0) + mag[i]);
        if (u.hi[i] < kInfBound && act[i] > t + point_share(u.hi[i], big)) return false;
        if (u.lo[i] > -kInfBound && act[i] < -t - point_share(u.lo[i], big)) return false;
    }
    *work += 4 * static_cast<std::uint64_t>(u.m);
    return objsense * gain < -1e-9 * (1.0 + gain_size);
}

}  // namespace

int lpopt_barrier_infeasible_unproven(zlmenv* env, zlmlp* lp, bool* unproven) {
    *unproven = false;
    if (!lp_is_valid(lp) || (lp->status != ZLM_STAT_INFEASIBLE && lp->status != ZLM_STAT_INForUNBD) ||
        lp->solution == nullptr || !lp->solution->exists)
        return 0;
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    // A simplex answer (a crossover's) is held to its own certificate.
    if (lp_solution_is_simplex(lp)) return 0;
    user_rows u;
    u.n = lp->data->ncols;
    u.m = lp->data->nrows;
    std::int64_t nz = 0, surplus = 0;
    if (u.n > 0 && lp_get_cols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, u.n - 1) !=
                       ZLMERR_NEGATIVE_SURPLUS &&
        surplus != 0) {
        *unproven = true;
        return 0;
    }
    const std::int64_t space = -surplus;
    const std::int64_t n = u.n, m = u.m;
    // lb, ub, x, obj; lo, hi, rhs, range, pi, the certificate checked and
    // three row sums of the ray; the values.
    double* v = mem_env_alloc_array<double>(env, 4 * n + 9 * m + space + 1);
    std::int64_t* beg = mem_env_alloc_array<std::int64_t>(env, n + 1);
    int* ind = mem_env_alloc_array<int>(env, space + 1);
    char* sense = mem_env_alloc_array<char>(env, m + 1);
    int rc = v == nullptr || beg == nullptr || ind == nullptr || sense == nullptr ? ZLMERR_NO_MEMORY : 0;
    bool read = rc == 0;
    if (read) {
        u.lb = v, u.ub = v + n, u.lo = v + 4 * n, u.hi = u.lo + m, u.val = u.hi + 8 * m;
        u.beg = beg, u.ind = ind;
        double *x = v + 2 * n, *obj = v + 3 * n;
        double *rhs = u.hi + m, *rng = rhs + m, *pi = rng + m, *y = pi + m, *sums = y + m;
        read = u.n == 0 || (lp_get_lb(env, lp, u.lb, 0, u.n - 1) == 0 && lp_get_ub(env, lp, u.ub, 0, u.n - 1) == 0 &&
                            lp_get_cols(env, lp, &nz, beg, ind, u.val, space, &surplus, 0, u.n - 1) == 0);
        read = read && (u.m == 0 || (lp_get_rhs(env, lp, rhs, 0, u.m - 1) == 0 &&
                                     lp_get_rngval(env, lp, rng, 0, u.m - 1) == 0 &&
                                     lp_get_sense(env, lp, sense, 0, u.m - 1) == 0));
        if (read) {
            beg[n] = nz;
            bool shown = false;
            for (std::int32_t j = 0; j < u.n; ++j) shown = shown || u.lb[j] > u.ub[j];
            for (std::int32_t i = 0; i < u.m; ++i) {
                row_interval(sense[i], rhs[i], rng[i], &u.lo[i], &u.hi[i]);
            }
            std::uint64_t work = 2 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m);
            // Bounds that cross need no multipliers; otherwise either sign
            // of the run's duals may be the ray, whichever the form it
            // solved made them.
            if (!shown && u.m > 0 &&
                lp_solution_core(env, lp, nullptr, nullptr, nullptr, pi, nullptr, nullptr, 0, u.m - 1, 0, -1) == 0)
                shown = user_certificate_proves(u, pi, 1.0, y, &work) || user_certificate_proves(u, pi, -1.0, y, &work);
            // "Infeasible or unbounded" stands on a point that is a ray of
            // the caller's model as well: the dual then has no point.
            if (!shown && lp->status == ZLM_STAT_INForUNBD && u.n > 0 &&
                lp_solution_core(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, u.n - 1) == 0 &&
                lp_get_obj(env, lp, obj, 0, u.n - 1) == 0)
                shown = user_ray_holds(u, obj, lp->data->objsense, x, sums, &work);
            *unproven = !shown;
            clk_charge_env(env, work);
        }
    }
    if (rc == 0 && !read) *unproven = true;
    mem_free_env(env, &v);
    mem_free_env(env, &beg);
    mem_free_env(env, &ind);
    mem_free_env(env, &sense);
    return rc;
}

// A dual simplex run's "infeasible" stands only with a certificate that
// proves it on the caller's model; on a badly scaled model a run can stop
// at a row no column repairs within its tolerances while the model has a
// point (the certificate's two sides agreed to 1.5e13 in 12 digits). The
// run's point is then the best it has, no proof.
// A run from the caller's start (*resolve not null) is held further: its
// claim must show that no point meets the model within the feasibility
// tolerance, which a cold solve's optimum is held to. A start basis can put
// the run where a row of entries near 1e-10 is held at its bound and a
// column it moves misses its own bound by units, while a point that misses
// that row by 2e-9 meets everything else; the certificate then proves the
// exact model infeasible by a share of 1e-9 of what the tolerance allows,
// and cold solves report the optimum. Such a claim, or one that proves
// nothing, sets *resolve for an answer afresh without the start.
int lpopt_confirm_infeasible(zlmenv* env, zlmlp* lp, bool* resolve, bool* refused, bool* uncertified) {
    if (lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr || !lp->solution->exists) return 0;
    // A linear program's certificate only: a quadratic one's answer is its
    // own optimizer's.
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    // A claim that no certificate stands behind (another method's, or a
    // dual run's whose rows give none) is marked for the caller that can
    // confirm it another way, unless it rests on bounds that cross. Scaled
    // or not: the primal road under scaling ended the first phase on a
    // draw that has points and a ray in exact arithmetic, and the dual from
    // its basis gave no certificate; such an end is no proof.
    const auto mark_uncertified = [&] {
        if (uncertified == nullptr) return;
        const lp_data* d = lp->data;
        for (std::int32_t j = 0; j < d->ncols_rng; ++j)
            if (d->lb[j] > d->ub[j]) return;
        *uncertified = true;
    };
    if (!lp_solution_is_dual_simplex(lp)) {
        mark_uncertified();
        return 0;
    }
    double* y = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(lp->data->nrows) + 1);
    if (y == nullptr) return ZLMERR_NO_MEMORY;
    double proof = 0.0;
    const int rc = spx_dualfarkas(env, lp, y, &proof);
    if (rc != 0 && rc != ZLMERR_NO_MEMORY && resolve != nullptr) *resolve = true;
    if (rc != 0 && rc != ZLMERR_NO_MEMORY) mark_uncertified();
    if (rc == 0) {
        const farkas_shows shown = farkas_verdict(env, lp, y);
        if (resolve != nullptr && shown != farkas_shows::kNoPointWithinTolerance) {
            *resolve = true;
        } else if (shown == farkas_shows::kLeansOnRounding && uncertified != nullptr) {
            // Another road, or the same unscaled, may build a certificate
            // that needs no such column.
            mark_uncertified();
        } else if (shown == farkas_shows::kNothing || shown == farkas_shows::kLeansOnRounding) {
            lp->status = ZLM_STAT_NUM_BEST;
            lp->solution->dfeas = 0;
            if (refused != nullptr) *refused = true;
        }
    }
    mem_free_env(env, &y);
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

bool lpopt_infeasible_proven_in_own_terms(zlmenv* env, zlmlp* lp) {
    if (lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr || !lp->solution->exists) return false;
    if (!lp_solution_is_dual_simplex(lp)) return false;
    double* y = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(lp->data->nrows) + 1);
    if (y == nullptr) return false;
    double proof = 0.0;
    const bool proven = spx_dualfarkas(env, lp, y, &proof) == 0 && farkas_verdict(env, lp, y) >= farkas_shows::kNoPoint;
    mem_free_env(env, &y);
    return proven;
}

int lpopt_run_afresh(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn road) {
    const std::int64_t before = lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
    const param_keeper keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    const int rc = road(env, lp, timer);
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += before;
    return rc;
}

// An infeasible answer no certificate stands behind is no proof: the
// primal simplex's claim is the end of its first phase, and on a badly
// scaled model that phase and the dual run from its basis can end on a
// model that has points (rows of 1e-12 entries that a free column meets
// only at 1e11, no certificate built). The other simplex road answers
// afresh (and, given a second road, that one when the first ends with such
// a claim too); a claim still without a certificate falls to the run's
// best point, a weaker claim. Under scaling the roads answer afresh
// unscaled too when the scaled runs leave the claim uncertified: the
// scale factors can put a row's entries beneath the pivot tolerances so
// that no scaled run builds a certificate where an unscaled one can. The
// call counts every run's iterations.
int lpopt_answer_uncertified(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn other, lpopt_road_fn second) {
    int rc = 0;
    bool uncertified = true;
    const int saved_scaling = param_int(env, kParamScaInd);
    const param_keeper keep_scaling(env, kParamScaInd);
    // The unscaled tries repeat nothing when the caller's runs are unscaled.
    const int tries = saved_scaling == kScaleNone ? 2 : 4;
    for (int t = 0; t < tries; ++t) {
        const lpopt_road_fn road = t % 2 == 0 ? other : second;
        if (road == nullptr) continue;
        if (!uncertified || lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr) break;
        param_set_int(env, kParamScaInd, t < 2 ? saved_scaling : kScaleNone);
        rc = lpopt_run_afresh(env, lp, timer, road);
        uncertified = false;
        if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, nullptr, &uncertified);
        if (rc != 0) break;
    }
    if (rc == 0 && uncertified && lp->status == ZLM_STAT_INFEASIBLE && lp->solution != nullptr) {
        lp->status = ZLM_STAT_NUM_BEST;
        lp->solution->dfeas = 0;
    }
    return rc;
}

}  // namespace zelmo
