// Root bound tightening of a linearised nonconvex QP: the relaxation is
// only as good as the bounds of the columns the products depend on, so
// those columns are minimised and maximised one at a time over a linear
// copy of the node LP. The same solves decide three root outcomes: an
// infeasible problem, an unbounded one (a ray of negative curvature) and
// a relaxation whose unboundedness the search cannot handle.
#include "mip/quadratic/miqp_tighten.hpp"

#include <algorithm>
#include <cmath>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Tightens variable bounds around the products of a nonconvex QP in two independent ways.
// miqp_tighten_bounds solves LPs over a private copy of the node problem: it propagates the box,
// then handles the factors of squares, then mapped columns that still have an infinite bound. A
// tighten_run carries the caller's bound arrays, the outcome and the pass flags through these
// solves. node_indefqp_tighten solves no LP; it derives the range of each product from its
// factors' current bounds and records the changes for the node. Conclusions such as infeasibility
// travel through output arguments, while the return value is kept for errors.
constexpr double kInf = 1e20;
constexpr int kParamPreInd = 1030;  // ZLM_PARAM_PREIND
constexpr int kParamAdvInd = 1001;  // ZLM_PARAM_ADVIND
constexpr int kParamEpInt = 2010;   // ZLM_PARAM_EPINT

// The child environment and the linear copy, freed on every way out.
struct tighten_lp {
    zlmenv* parent = nullptr;
    zlmenv* child = nullptr;
    zlmlp* lp = nullptr;
    // The problem was created in the child environment, so it has to be freed before that
    // environment is.
    ~tighten_lp() {
        if (lp != nullptr) lp_free(child, &lp);
        if (child != nullptr) env_free_child(parent, &child);
    }
};

// Outcomes of one directed solve.
enum class solve_end { bound, skipped, stop };

// lo and up are the caller's arrays and are changed in place, so bounds already gained survive an
// early return.
struct tighten_run {
    zlmenv* env;
    tighten_lp* c;
    const zlmlp* indefqp;
    double* lo;
    double* up;
    int* outcome;
    // While set, an unbounded direction without negative curvature ends the run; afterwards it is
    // merely noted in met_unbounded.
    bool first_pass = true;
    // Set once a square's factor has been solved in both directions; from then on an infeasible
    // maximisation is no longer taken as proof that the problem is infeasible.
    bool square_done = false;
    bool met_unbounded = false;
    env_array<double> ray;

    tighten_run(zlmenv* e, tighten_lp* lp, const zlmlp* q, double* l, double* u, int* out, std::int32_t cols)
        : env(e), c(lp), indefqp(q), lo(l), up(u), outcome(out), ray(e, cols) {}

    // Both parameters are put back before the return code is looked at, so a failed solve doesn't
    // leave the child with altered settings.
    int solve_with(int preind, int advind) {
        zlmenv* ch = c->child;
        const int p0 = param_int(ch, kParamPreInd), a0 = param_int(ch, kParamAdvInd);
        (void)param_set_int(ch, kParamPreInd, preind);
        (void)param_set_int(ch, kParamAdvInd, advind);
        const int rc = lpopt_solve_primal(ch, c->lp, nullptr);
        (void)param_set_int(ch, kParamPreInd, p0);
        (void)param_set_int(ch, kParamAdvInd, a0);
        return rc;
    }

    int feasibility(int* pfeas, int* dfeas) {
        int method = 0, type = 0;
        return lp_solninfo(c->child, c->lp, &method, &type, pfeas, dfeas);
    }

    // Minimises (sigma +1) or maximises (-1) column k, whose objective
    // coefficient in the copy is 1, and moves its bound to the optimum.
    int directed(std::int32_t k, int sigma, solve_end* end) {
        *end = solve_end::skipped;
        zlmenv* ch = c->child;
        if (int rc = lp_chg_objsen(ch, c->lp, sigma); rc != 0) return rc;
        // The first attempt keeps the child's own settings; the retries below override them.
        if (int rc = solve_with(param_int(ch, kParamPreInd), param_int(ch, kParamAdvInd)); rc != 0) return rc;
        int pfeas = 0, dfeas = 0;
        if (int rc = feasibility(&pfeas, &dfeas); rc != 0) return rc;
        if (int rc = lim_check_termination(env); rc != 0) return rc;
        if (!pfeas) {
            // Neither flag set means the solve settled nothing, so it is repeated without presolve
            // but with the advanced start.
            if (!dfeas) {
                if (int rc = solve_with(0, 1); rc != 0) return rc;
                if (int rc = feasibility(&pfeas, &dfeas); rc != 0) return rc;
            }
            if (!pfeas) {
                // A minimisation that finds no feasible point falls through to the cold retry and
                // may end as skipped. If the maximisation after it finds none either, and no
                // square has been completed, the problem is declared infeasible.
                if (sigma < 0 && !square_done) {
                    *outcome = ZLMMIP_INFEASIBLE;
                    *end = solve_end::stop;
                    return 0;
                }
                // Last attempt, with neither presolve nor advanced start. If it is still
                // infeasible, the bound stays as it was and the caller sees skipped with no error.
                if (int rc = solve_with(0, 0); rc != 0) return rc;
                if (int rc = feasibility(&pfeas, &dfeas); rc != 0) return rc;
                if (!pfeas) return 0;
            }
        }
        // The optimum is clamped into the current box, so bounds never cross or loosen. Minimising
        // with box [-5, 10], z = -2 gives lo = -2, z = -7 keeps -5, and z = 12 gives 10.
        if (dfeas) {
            double z = 0.0;
            if (int rc = lp_get_objval(ch, c->lp, &z); rc != 0) return rc;
            if (sigma > 0) lo[k] = std::max(lo[k], std::min(up[k], z));
            else up[k] = std::min(up[k], std::max(lo[k], z));
            *end = solve_end::bound;
            return 0;
        }
        // Unbounded: the ray's curvature on the whole Q decides.
        if (int rc = spx_get_ray(ch, c->lp, ray.p); rc != 0) return rc;
        // Along the ray the quadratic part grows with the square of the step, so its sign decides
        // in the end. qsense turns a maximisation around: a form of 3 becomes -3 and means
        // unbounded.
        const double form = miqp_quad_form(indefqp, ray.p, clk_current(env));
        const double qsense = indefqp->data->objsense < 0 ? -1.0 : 1.0;
        if (form * qsense < 0.0) {
            *outcome = ZLMMIP_UNBOUNDED;
            *end = solve_end::stop;
        } else if (first_pass) {
            *outcome = ZLMMIP_ABORT_RELAXATION_UNBOUNDED;
            *end = solve_end::stop;
        } else {
            // The bound stays infinite and end stays skipped; the corner test after the second
            // pass decides whether this matters.
            met_unbounded = true;
        }
        return 0;
    }

    // directed expects a single nonzero coefficient, so callers set it to 1 before the solves and
    // back to 0 before the next column.
    int set_obj(std::int32_t k, double v) { return lp_chg_obj(c->child, c->lp, 1, &k, &v); }
};

// -2 / -1 / 0 / 1 / 2 for minus infinity, negative, zero, positive, plus
// infinity.
int sign_class(double v) {
    // The classes are chosen so that a product of three falls below -1 exactly when it is negative
    // and some factor is infinite: 1 * 1 * -1 is -1, but 1 * 2 * -1 is -2.
    if (v >= kInf) return 2;
    if (v > 0.0) return 1;
    if (v == 0.0) return 0;
    if (v > -kInf) return -1;
    return -2;
}

// 1 when some term a x_j x_r of the map can go to minus infinity at a
// corner of the box.
bool corner_unbounded(const miqp_side_record* s, const double* lo, const double* up, int sense, detclock* counter) {
    std::uint64_t units = 0;
    for (std::int32_t j = 0; j < s->count_a; ++j) {
        for (std::int64_t q = s->term_begin[j]; q < s->term_begin[j] + s->term_count[j]; ++q) {
            const std::int32_t r = s->term_partner[q];
            units += 6;
            // Only partners with a smaller index are tested, which also leaves the squares out.
            if (r >= j) continue;
            // Flipping the coefficient for a maximisation lets the test below look for minus
            // infinity in both senses.
            const double a = sense == 1 ? s->entry_value[q] : -s->entry_value[q];
            const int ca = sign_class(a), clj = sign_class(lo[j]), cuj = sign_class(up[j]);
            const int clr = sign_class(lo[r]), cur = sign_class(up[r]);
            // The four products are the four corners of the box. With a = 2, x_j in [0, inf) and
            // x_r in [-1, 4], the corner of lo[r] and up[j] gives -1 * 1 * 2 = -2, so the term is
            // unbounded.
            if (clr * clj * ca < -1 || clj * ca * cur < -1 || clr * ca * cuj < -1 || cur * ca * cuj < -1) {
                clk_charge(counter, units);
                return true;
            }
        }
    }
    clk_charge(counter, units);
    return false;
}

}  // namespace

// A problem without a Q yields 0, which directed reads as no negative curvature.
double miqp_quad_form(const zlmlp* lp, const double* v, detclock* counter) {
    const q_matrix* q = lp != nullptr && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr) return 0.0;
    double s = 0.0;
    if (q->diagonal) {
        for (std::int32_t k = 0; k < q->ncols; ++k) s += v[k] * v[k] * (q->diag != nullptr ? q->diag[k] : 0.0);
        clk_charge(counter, 2 * static_cast<std::uint64_t>(q->ncols));
        return s;
    }
    std::uint64_t units = 3 * static_cast<std::uint64_t>(q->ncols);
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        // The half makes up for an off-diagonal pair being stored from both sides: entries 3 and 3
        // with v = (1, -2) add -3 twice, giving -6 = 3 * 1 * -2.
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) s += 0.5 * v[q->ind[p]] * q->val[p] * v[j];
        units += 3 * static_cast<std::uint64_t>(q->cnt[j]);
    }
    clk_charge(counter, units);
    return s;
}

// lo and up must cover all columns of the node and are tightened in place. A nonzero outcome comes
// with return value 0, so callers have to check both. Without a side record or an indefqp nothing
// is touched, not even the integer bounds.
int miqp_tighten_bounds(zlmenv* env, zlmlp* node, double* lo, double* up, int* outcome, const char* ctype) {
    *outcome = 0;
    const miqp_side_record* s = node != nullptr ? node->miqp_side : nullptr;
    if (s == nullptr || node->indefqp == nullptr) return 0;
    const std::int32_t cols = node->data->ncols, n = std::min(s->count_a, cols);
    detclock* counter = clk_current(env);
    tighten_lp c;
    c.parent = env;
    int rc = 0;
    env_array<std::int32_t> index(env, cols + 1);
    env_array<double> zero(env, cols + 1);
    tighten_run run(env, &c, node->indefqp, lo, up, outcome, cols);
    if (index.p == nullptr || zero.p == nullptr || run.ray.p == nullptr) return ZLMERR_NO_MEMORY;
    // Integer bounds are rounded on every way out once the work began.
    struct rounding {
        const char* ctype;
        std::int32_t n;
        double* lo;
        double* up;
        double tol;
        detclock* counter;
        ~rounding() {
            // Without column types there is nothing to round, and the bounds stay as the solves
            // left them.
            if (ctype == nullptr) return;
            for (std::int32_t j = 0; j < n; ++j) {
                if (ctype[j] == 'C') continue;
                // The tolerance protects values that are integer up to noise: with 1e-5, an upper
                // bound of 2.999999 becomes 3 while 2.7 becomes 2. Infinite bounds of 1e20 come
                // through unchanged.
                up[j] = std::floor(up[j] + tol);
                lo[j] = std::ceil(lo[j] - tol);
            }
            clk_charge(counter, 3 * static_cast<std::uint64_t>(n));
        }
    } const round{ctype, n, lo, up, param_dbl(env, kParamEpInt), counter};

    c.child = env_clone_for_thread(env, 0, &rc);
    if (c.child == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    c.lp = lp_create(c.child, &rc, "tighten");
    if (c.lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if ((rc = lp_copy_linear_once(c.child, node, c.lp)) != 0) return rc;
    for (std::int32_t j = 0; j < cols; ++j) {
        index[j] = j;
        zero[j] = 0.0;
    }
    // With all costs and the offset at zero, giving one column the coefficient 1 makes the
    // objective value equal to that column's value, which is what directed stores as a bound.
    if ((rc = lp_chg_obj(c.child, c.lp, cols, index.p, zero.p)) != 0) return rc;
    if ((rc = lp_set_objoffset(c.child, c.lp, 0.0)) != 0) return rc;
    // The search's global bounds are the starting box.
    {
        env_array<char> which(env, cols + 1);
        if (which.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < cols; ++j) which[j] = 'L';
        if ((rc = lp_chg_bds(c.child, c.lp, cols, index.p, which.p, lo)) != 0) return rc;
        for (std::int32_t j = 0; j < cols; ++j) which[j] = 'U';
        if ((rc = lp_chg_bds(c.child, c.lp, cols, index.p, which.p, up)) != 0) return rc;
    }
    // Under a zero objective every basis is dual feasible, so the dual simplex only has to reach
    // primal feasibility. Just an error code ends the run here; the solution status is not
    // examined.
    if ((rc = lpopt_solve_dual(c.child, c.lp, nullptr)) != 0) return rc;
    // The types are attached ahead of the propagation, and the problem type is changed again after
    // it, before the directed solves.
    if (ctype != nullptr && (rc = mip_copy_ctype(c.child, c.lp, ctype)) != 0) return rc;
    if ((rc = chg_flush(c.child, c.lp)) != 0) return rc;
    rc = pre_basic_presolve(c.child, c.lp, lo, up, nullptr);
    // Infeasibility found by propagation is a result rather than an error, hence the return value
    // 0.
    if (rc == ZLMERR_PRESLV_INF) {
        *outcome = ZLMMIP_INFEASIBLE;
        return 0;
    }
    if (rc != 0) return rc;
    if (ctype != nullptr && (rc = mip_chg_prob_type(c.child, c.lp, 0, nullptr)) != 0) return rc;
    // The propagated box becomes the copy's.
    {
        env_array<char> which(env, cols + 1);
        if (which.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < cols; ++j) which[j] = 'L';
        if ((rc = lp_chg_bds(c.child, c.lp, cols, index.p, which.p, lo)) != 0) return rc;
        for (std::int32_t j = 0; j < cols; ++j) which[j] = 'U';
        if ((rc = lp_chg_bds(c.child, c.lp, cols, index.p, which.p, up)) != 0) return rc;
    }
    // Writes a column's new bounds into the copy, so that later solves work on the smaller box.
    auto keep_bounds = [&](std::int32_t k) -> int {
        const char l = 'L', u = 'U';
        if (int r = lp_chg_bds(c.child, c.lp, 1, &k, &l, &lo[k]); r != 0) return r;
        return lp_chg_bds(c.child, c.lp, 1, &k, &u, &up[k]);
    };

    // First pass: the square terms, whose product columns get capped.
    solve_end end = solve_end::bound;
    for (std::int32_t t = 0; t < s->squares; ++t) {
        const std::int32_t i = s->square_factor[t], w = s->square_column[t];
        clk_charge(counter, 8);
        // A factor that is practically fixed has nothing to gain; its product column is left alone
        // too.
        if (up[i] - lo[i] <= 1e-10) continue;
        if ((rc = run.set_obj(i, 1.0)) != 0) return rc;
        // On stop, rc is 0 and the outcome has already been set by directed, so returning rc
        // serves both cases.
        if ((rc = run.directed(i, 1, &end)) != 0 || end == solve_end::stop) return rc;
        if ((rc = run.directed(i, -1, &end)) != 0 || end == solve_end::stop) return rc;
        if ((rc = run.set_obj(i, 0.0)) != 0) return rc;
        if ((rc = keep_bounds(i)) != 0) return rc;
        run.square_done = true;
        // The square is largest at an end of the factor's range: [-3, 2] caps w at 9. An infinite
        // end would give 1e40, which is cut back to kInf. The lower bound of w is not changed.
        up[w] = std::min(up[w], std::min(kInf, std::max(lo[i] * lo[i], up[i] * up[i])));
        if ((rc = keep_bounds(w)) != 0) return rc;
    }
    // Second pass: the columns of the map with an infinite bound.
    if (s->term_begin != nullptr) {
        run.first_pass = false;
        for (std::int32_t j = 0; j < n; ++j) {
            clk_charge(counter, 3);
            // Columns without terms or with two finite bounds are passed over, and below only the
            // infinite sides are solved.
            if (s->term_count[j] <= 0 || (lo[j] > -kInf && up[j] < kInf)) continue;
            if ((rc = run.set_obj(j, 1.0)) != 0) return rc;
            if (lo[j] <= -kInf && ((rc = run.directed(j, 1, &end)) != 0 || end == solve_end::stop)) return rc;
            if (up[j] >= kInf && ((rc = run.directed(j, -1, &end)) != 0 || end == solve_end::stop)) return rc;
            if ((rc = run.set_obj(j, 0.0)) != 0) return rc;
            if ((rc = keep_bounds(j)) != 0) return rc;
            // A column still free on both sides gives up the relaxation; one remaining infinite
            // side is tolerated at this point.
            if (lo[j] <= -kInf && up[j] >= kInf) {
                *outcome = ZLMMIP_ABORT_RELAXATION_UNBOUNDED;
                return 0;
            }
        }
        // The corner test runs on the final box, and only if some direction was unbounded without
        // negative curvature.
        if (run.met_unbounded && corner_unbounded(s, lo, up, node->data->objsense < 0 ? -1 : 1, counter))
            *outcome = ZLMMIP_ABORT_RELAXATION_UNBOUNDED;
    }
    return 0;
}

namespace {

// The range of x_i x_j over [li, ui] x [lj, uj]; false when a factor bound
// is infinite (the product then bounds nothing).
bool product_range(double li, double ui, double lj, double uj, bool square, double* lo, double* up) {
    if (std::fabs(li) >= kInf || std::fabs(ui) >= kInf || std::fabs(lj) >= kInf || std::fabs(uj) >= kInf)
        return false;
    // A square reaches 0 when the range spans zero: [-2, 3] gives [0, 9], whereas [1, 3] gives [1,
    // 9].
    if (square) {
        const double a = li * li, b = ui * ui;
        *lo = li >= 0.0 || ui <= 0.0 ? std::min(a, b) : 0.0;
        *up = std::max(a, b);
        return true;
    }
    // A product of two independent factors takes its extremes at corners: [-1, 2] times [3, 4]
    // gives -3, -4, 6 and 8, so the range is [-4, 8].
    const double p[4] = {li * lj, li * uj, ui * lj, ui * uj};
    *lo = *std::min_element(p, p + 4);
    *up = *std::max_element(p, p + 4);
    return true;
}

}  // namespace

// Changes go both into the list and into the node LP. Infeasibility is reported through the flag
// with return value 0, and a null list makes the call do nothing.
int node_indefqp_tighten(zlmenv* env, zlmlp* node_lp, bound_change_list* list, int* infeasible) {
    *infeasible = 0;
    const miqp_side_record* s = node_lp->miqp_side;
    if (s == nullptr || list == nullptr) return 0;
    const lp_data* d = node_lp->data;
    const std::int32_t n = s->count_a;
    detclock* counter = clk_current(env);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    std::uint64_t units = 0;
    // One change of a product column; its bound only ever tightens.
    auto tighten = [&](std::int32_t z, bool square, std::int32_t i, std::int32_t j) -> int {
        // Product columns lie behind the first n columns; an index outside that part of the LP is
        // ignored.
        if (z < n || z >= d->ncols) return 0;
        double lo = 0.0, up = 0.0;
        if (!product_range(mpre_node_lp_bound(node_lp, i, false), mpre_node_lp_bound(node_lp, i, true),
                           mpre_node_lp_bound(node_lp, j, false), mpre_node_lp_bound(node_lp, j, true), square, &lo,
                           &up))
            return 0;
        const double zl = mpre_node_lp_bound(node_lp, z, false), zu = mpre_node_lp_bound(node_lp, z, true);
        lo = std::max(lo, zl);
        up = std::min(up, zu);
        // A gap wider than the tolerance proves the node infeasible. A smaller crossing is closed
        // at the midpoint: lo = 2.0000004 and up = 2 both become 2.0000002.
        if (lo > up + tol) {
            *infeasible = 1;
            return 0;
        }
        if (lo > up) lo = up = 0.5 * (lo + up);
        double kept = 0.0;
        // Only changes worth an LP bound: a tolerance's move is none.
        if (lo > zl + tol) {
            // The list entry comes first, so if it fails the LP bound has not moved.
            if (int rc = node_bdlist_add(env, list, z, 'L', 'C', lo, &kept); rc != 0) return rc;
            node_lp_set_lb(env, node_lp, z, lo);
        }
        if (up < zu - tol) {
            if (int rc = node_bdlist_add(env, list, z, 'U', 'C', up, &kept); rc != 0) return rc;
            node_lp_set_ub(env, node_lp, z, up);
        }
        return 0;
    };
    // Both factors are the same column, which selects the tighter square range in product_range.
    for (std::int32_t t = 0; t < s->squares && *infeasible == 0; ++t) {
        units += 6;
        const std::int32_t f = s->square_factor[t];
        if (int rc = tighten(s->square_column[t], true, f, f); rc != 0) return rc;
    }
    // A record may hold squares alone, in which case there is no map to walk.
    if (s->term_begin != nullptr && s->term_count != nullptr && s->term_product != nullptr) {
        for (std::int32_t j = 0; j < n && *infeasible == 0; ++j) {
            const std::int64_t b = s->term_begin[j];
            for (std::int64_t k = b; k < b + s->term_count[j] && *infeasible == 0; ++k) {
                units += 2;
                const std::int32_t r = s->term_partner[k];
                // Cross terms by their entry below the diagonal; squares above.
                if (r <= j || s->term_product[k] < 0) continue;
                units += 6;
                if (int rc = tighten(s->term_product[k], false, r, j); rc != 0) return rc;
            }
        }
    }
    clk_charge(counter, units);
    return 0;
}

}  // namespace zelmo
