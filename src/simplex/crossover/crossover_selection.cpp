// The choice of the superbasics crossover works off. Keeping every start
// value that lies off its bounds reproduces the start point exactly but
// may leave thousands of moves; sending a column to its bound is free when
// the basic values stay feasible. The searches below try thresholds on a
// ranking (the ratio of primal to dual slackness: a column far from its
// bounds whose reduced cost is small is worth keeping) and keep the
// smallest list whose basic values (or reduced costs) stay as feasible as
// the best trial, so that the push phases have few entries and the simplex
// after them little to repair.
#include <algorithm>
#include <cmath>

#include "simplex/basis_solves.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr double kHuge = 1e75;
// Relative distance from a bound within which a basic value counts as at
// that bound for the dual phase of primal crossover.
constexpr double kAtBound = 1e-3;

double clamp_mag(double v) { return std::min(std::max(std::fabs(v), 1e-13), 1e20); }

// Nonbasic statuses for threshold thr: a column whose rank exceeds thr
// and whose start value lies more than the tolerance from its home bound
// keeps its start value as a superbasic; the others go home. Returns the
// sum of bound violations of the basic values; feasible tells whether each
// is within tol.
int apply_primal(xover_run* r, double thr, double tol, double* sum, bool* feasible) {
    spx_basis_state& b = r->b;
    r->nplist = 0;
    for (std::int32_t j = 0; j < b.n; ++j) {
        r->order[j] = -1;
        if (b.status[j] == kBasic) continue;
        const double l = b.lo[j], u = b.up[j], v = r->v0[j];
        if (l == u) {
            b.status[j] = kAtLower;
            b.x[j] = l;
            continue;
        }
        if (l <= -kBoundInf && u >= kBoundInf) {
            // A free column has no bound to go to: it keeps its value.
            b.status[j] = kFreeSuper;
            b.x[j] = std::fabs(v) > r->feas_tol ? v : 0.0;
        } else if (r->rank[j] > thr && r->weight[j] > r->feas_tol) {
            b.status[j] = kFreeSuper;
            b.x[j] = v;
        } else {
            b.status[j] = r->home[j];
            b.x[j] = spx_nonbasic_value(&b, j);
            continue;
        }
        if (b.x[j] == 0.0) continue;
        r->order[j] = r->nplist;
        r->plist[r->nplist++] = j;
    }
    spxk::charge(clk_current(b.env), 4 * static_cast<std::uint64_t>(b.n));
    if (int rc = spx_compute_basic_values(&b); rc != 0) return rc;
    double s = 0.0;
    bool ok = true;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p];
        const double viol = x < b.lo[j] ? b.lo[j] - x : x > b.up[j] ? x - b.up[j] : 0.0;
        s += viol;
        ok = ok && viol <= tol;
    }
    *sum = s;
    *feasible = ok;
    return 0;
}

// Thresholds falling by tenths from x0 while the basic values stay
// infeasible and go on improving enough to matter; the best is applied
// again when the last trial was worse.
struct primal_trials {
    double x0, xmin, tol, enough, r1, i1;
};

int primal_search(xover_run* r, const primal_trials& t, double* best_out) {
    double best = kHuge, bestx = t.x0, x = t.x0;
    bool improved = true;
    for (;;) {
        double s = 0.0;
        bool feas = false;
        if (int rc = apply_primal(r, x, t.tol, &s, &feas); rc != 0) return rc;
        improved = s < best;
        if (improved) best = s, bestx = x;
        x /= 10.0;
        if (feas || s <= t.enough || (s <= t.r1 && s <= t.i1) || x <= t.xmin) break;
    }
    if (!improved) {
        double s = 0.0;
        bool feas = false;
        if (int rc = apply_primal(r, bestx, t.tol, &s, &feas); rc != 0) return rc;
    }
    *best_out = best;
    return 0;
}

// The basis of the row columns, for a start the chosen basis cannot
// reproduce.
int row_column_basis(zlmlp* lp, xover_run* r) {
    spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] == kBasic) b.status[j] = kAtLower;
    if (int rc = xover_row_columns(lp, r, r->dlist); rc != 0) return rc;
    for (std::int32_t i = 0; i < b.m; ++i) {
        const std::int32_t j = r->dlist[i];
        b.head[i] = j;
        b.status[j] = kBasic;
    }
    const int rc = spx_refactor(&b);
    xover_sync_units(lp, r);
    return rc;
}

// Distance of a start value from the nearer bound, the value's magnitude
// when that side is unbounded.
double nearer_distance(const spx_basis_state& b, std::int32_t j, double x) {
    const double l = b.lo[j], u = b.up[j];
    if (u - x > x - l) return l > -kBoundInf ? x - l : std::fabs(x);
    return u < kBoundInf ? u - x : std::fabs(x);
}

int search_at_build(zlmlp* lp, xover_run* r) {
    spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < b.n; ++j) {
        const double l = b.lo[j], u = b.up[j], x = r->v0[j];
        const bool lo = l > -kBoundInf, up = u < kBoundInf;
        r->home[j] = !up || (lo && u - x > x - l) ? kAtLower : kAtUpper;
        // A value outside its bounds is never kept: its signed distance
        // fails the tolerance test.
        r->weight[j] = l == u ? 0.0 : nearer_distance(b, j, x);
        const double dist = std::fabs(r->weight[j]);
        if (!r->has_duals) {
            r->rank[j] = dist;
            continue;
        }
        const double ratio_dist = lo || up ? dist : 1e20;
        const double dm = std::fabs(r->dj0[j]);
        r->rank[j] = ratio_dist == 0.0 ? 0.0 : dm == 0.0 ? kHuge : ratio_dist / dm;
    }
    spxk::charge(clk_current(b.env), 6 * static_cast<std::uint64_t>(b.n));
    double s = 0.0, best = 0.0;
    bool feas = false;
    // Every column off its bounds kept: the reference the trials improve on.
    if (int rc = apply_primal(r, -kHuge, r->feas_tol, &s, &feas); rc != 0) return rc;
    const primal_trials t{r->has_duals ? 100.0 : 1e-4, 1e-6, r->feas_tol, 1e-3, r->resid0, r->infeas0};
    if (int rc = primal_search(r, t, &best); rc != 0) return rc;
    if (best > 1.0 && best > 1e6 * r->resid0) {
        if (int rc = row_column_basis(lp, r); rc != 0) return rc;
        return primal_search(r, t, &best);
    }
    return 0;
}

// Before dual crossover's primal phase: each nonbasic column's home is its
// bound (a superbasic's the one it may reach), its rank minus the ratio of
// its distance from home to its start reduced cost.
int search_before_primal_phase(xover_run* r) {
    spx_basis_state& b = r->b;
    const std::int32_t ns = b.lp->data->ncols_slk;
    for (std::int32_t j = 0; j < b.n; ++j) {
        std::int32_t st = b.status[j];
        if (st == kFreeSuper) {
            if (j >= b.lp->data->ncols_rng || b.lo[j] > -1e17) st = kAtLower;
            else if (b.up[j] < 1e17) st = kAtUpper;
        }
        r->home[j] = st;
        const double v = r->v0[j];
        const double dist = st == kAtLower && b.lo[j] > -kBoundInf   ? v - b.lo[j]
                            : st == kAtUpper && b.up[j] < kBoundInf ? b.up[j] - v
                                                                    : v;
        r->weight[j] = std::fabs(dist);
        const bool fixed = b.lo[j] == b.up[j];
        r->rank[j] = j >= ns || fixed || st == kBasic ? 0.0 : clamp_mag(dist) / clamp_mag(r->dj0[j]);
    }
    spxk::charge(clk_current(b.env), 6 * static_cast<std::uint64_t>(b.n));
    const double tol = 1e-6;
    double best = 0.0;
    const primal_trials t{100.0, 1e-6, tol, 1e-5, 0.0, 0.0};
    if (int rc = primal_search(r, t, &best); rc != 0) return rc;
    if (r->nplist <= 100) return 0;
    // Many superbasics left: keep only the farther ones as long as the
    // basic values stay as feasible, halving the distance on a log scale.
    double hi = 0.0, lo = kHuge;
    for (std::int32_t k = 0; k < r->nplist; ++k) {
        const double w = r->weight[r->plist[k]];
        hi = std::max(hi, w);
        lo = std::min(lo, w);
    }
    lo = std::max(lo - 1e-10, 1e-13);
    for (std::int32_t j = 0; j < b.n; ++j) r->rank[j] = r->order[j] >= 0 ? r->weight[j] : -kHuge;
    std::int32_t good = r->nplist, bad = 0;
    bool last_bad = false;
    while (bad + 100 < good && hi > 2.0 * lo) {
        const double th = std::sqrt(lo * hi);
        double s = 0.0;
        bool feas = false;
        if (int rc = apply_primal(r, th, tol, &s, &feas); rc != 0) return rc;
        if (feas) best = 0.0;
        last_bad = !(feas || s <= 1.01 * best);
        if (last_bad) hi = th, bad = r->nplist;
        else lo = th, good = r->nplist;
    }
    if (last_bad) {
        double s = 0.0;
        bool feas = false;
        if (int rc = apply_primal(r, lo, tol, &s, &feas); rc != 0) return rc;
    }
    return 0;
}

// --- Dual superbasics ---

// Dual infeasibility of the priced reduced costs, and whether each is
// within the tolerance; listed entries count by the bound their column
// would leave to (the nearer one).
double dual_measure(const xover_run* r, double tol, bool* feasible) {
    const spx_basis_state& b = r->b;
    double s = 0.0;
    bool ok = true;
    for (std::int32_t j = 0; j < b.n; ++j) {
        if (b.status[j] == kBasic || b.lo[j] == b.up[j]) continue;
        const double d = r->d[j];
        double e = 0.0;
        if (b.status[j] == kFreeSuper) e = std::fabs(d);
        else if (b.status[j] == kAtLower) e = std::max(0.0, -d);
        else e = std::max(0.0, d);
        s += e;
        ok = ok && e <= tol;
    }
    for (std::int32_t k = 0; k < r->ndlist; ++k) {
        const std::int32_t p = r->dlist[k], j = b.head[p];
        const double v = r->dval[k], x = b.xb[p];
        const bool lo = b.lo[j] > -kBoundInf, up = b.up[j] < kBoundInf;
        if (b.lo[j] == b.up[j]) continue;
        if (!lo && !up) s += std::fabs(v);
        else if (!up || (lo && b.up[j] - x > x - b.lo[j])) s += std::max(0.0, -v);
        else s += std::max(0.0, v);
    }
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(b.n));
    *feasible = ok;
    return s;
}

// The list from a predicate over positions, the costs the duals come from,
// and the reduced costs.
template <class Keep>
int apply_dual(zlmlp* lp, xover_run* r, const double* value, Keep keep, double tol, double* sum, bool* feas) {
    spx_basis_state& b = r->b;
    r->ndlist = 0;
    for (std::int32_t p = 0; p < b.m; ++p) {
        r->cB[p] = r->c[b.head[p]];
        if (!keep(p)) continue;
        r->dlist[r->ndlist] = p;
        r->dval[r->ndlist++] = value[b.head[p]];
        r->cB[p] -= value[b.head[p]];
    }
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(b.m));
    if (int rc = xover_reprice(lp, r); rc != 0) return rc;
    *sum = dual_measure(r, tol, feas);
    return 0;
}

// Primal crossover: positions ranked by minus their distance from a bound
// over their start reduced cost; thresholds -1, -3.17, -10.05, then by
// tens to -1e6 until the reduced costs are dual feasible.
int select_for_primal(zlmlp* lp, xover_run* r, const double* value) {
    const spx_basis_state& b = r->b;
    double* ratio = r->weight;
    std::int32_t* eligible = r->where;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p];
        const double dist = std::min(b.up[j] - x, x - b.lo[j]);
        ratio[p] = -clamp_mag(dist) / clamp_mag(r->dj0[j]);
    }
    const double tol = r->opt_tol;
    // A dual exchange moves the primal point by the distance of the leaving
    // column from its bound: only positions at a bound (within the start's
    // own inaccuracy) are offered, so the feasible basic values the primal
    // phase reached stay feasible. An interior basic column whose start
    // reduced cost is small but above the tolerance is left to the simplex
    // that follows; exchanged out, it spread its distance from the bound
    // over the other basics (dfl001: infeasibility 19 after the dual phase,
    // 14,053 primal simplex iterations to repair it).
    auto at_bound = [&](std::int32_t p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p];
        const double bound = b.up[j] - x < x - b.lo[j] ? b.up[j] : b.lo[j];
        if (bound <= -kBoundInf || bound >= kBoundInf) return false;
        return std::fabs(x - bound) <= kAtBound * std::max(1.0, std::fabs(bound));
    };
    for (std::int32_t p = 0; p < b.m; ++p) eligible[p] = at_bound(p) ? 1 : 0;
    auto with_threshold = [&](double P) {
        return [=](std::int32_t p) { return eligible[p] != 0 && ratio[p] > P && std::fabs(value[b.head[p]]) > tol; };
    };
    double best = kHuge, bestP = -1.0, P = -1.0, s = 0.0;
    bool feas = false, improved = true;
    for (;;) {
        if (int rc = apply_dual(lp, r, value, with_threshold(P), tol, &s, &feas); rc != 0) return rc;
        improved = s < best;
        if (improved) best = s, bestP = P;
        if (P <= -999999.9999999999 || feas) break;
        P *= P <= -10.0 ? 10.0 : 3.17;
    }
    if (!improved)
        if (int rc = apply_dual(lp, r, value, with_threshold(bestP), tol, &s, &feas); rc != 0) return rc;
    if (r->ndlist <= 100) return 0;
    // Many entries: keep only the larger reduced costs as long as the
    // reduced costs stay as feasible.
    double* mag = r->weight;
    for (std::int32_t p = 0; p < b.m; ++p) mag[p] = 0.0;
    double lo = kHuge, hi = 0.0;
    for (std::int32_t k = 0; k < r->ndlist; ++k) {
        const double v = std::fabs(r->dval[k]);
        mag[r->dlist[k]] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    std::int32_t good = r->ndlist, bad = 0;
    bool last_bad = false;
    auto above = [&](double t) {
        return [=](std::int32_t p) { return eligible[p] != 0 && mag[p] > t && std::fabs(value[b.head[p]]) > tol; };
    };
    while (hi > 2.0 * lo && bad + 100 < good) {
        const double t = std::sqrt(lo * hi);
        if (int rc = apply_dual(lp, r, value, above(t), tol, &s, &feas); rc != 0) return rc;
        if (feas) best = 0.0;
        last_bad = !(feas || s <= 1.01 * best);
        if (last_bad) hi = t, bad = r->ndlist;
        else lo = t, good = r->ndlist;
    }
    if (last_bad)
        if (int rc = apply_dual(lp, r, value, above(lo), tol, &s, &feas); rc != 0) return rc;
    return 0;
}

// The start point's dual residual and dual infeasibility sums.
void dual_start_errors(const zlmlp* lp, const xover_run* r, double* dr, double* di) {
    const lp_data* d = lp->data;
    const spx_basis_state& b = r->b;
    const double* pi = lp->basis->pistart;
    double res = 0.0, inf = 0.0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (b.lo[j] == b.up[j]) continue;
        double s = r->dj0[j] - r->c[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) s += pi[d->matind[k]] * d->matval[k];
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        res += std::fabs(s);
    }
    for (std::int32_t j = 0; j < d->ncols_slk; ++j) {
        const bool lo = b.lo[j] > -kBoundInf, up = b.up[j] < kBoundInf;
        const double v = r->dj0[j];
        if (lo && up) continue;
        if (lo) inf += std::max(0.0, -v);
        else if (up) inf += std::max(0.0, v);
        else inf += std::fabs(v);
    }
    spxk::charge(clk_current(b.env), 2 * work + 3 * static_cast<std::uint64_t>(d->ncols_slk));
    *dr = res;
    *di = inf;
}

// Dual crossover: columns ranked by their primal/dual slackness ratio,
// thresholds rising by tens from 0.01 while the reduced costs are dual
// infeasible; then, past 100 entries, a bisection on the reciprocal of the
// reduced cost by position.
int select_for_dual(zlmlp* lp, xover_run* r, double* value) {
    const spx_basis_state& b = r->b;
    // Signs no bound allows are dropped: such a reduced cost cannot be
    // kept by a nonbasic column either.
    for (std::int32_t j = 0; j < b.n; ++j) {
        double v = r->dj0[j];
        if ((v < 0.0 && b.up[j] >= kBoundInf) || (v > 0.0 && b.lo[j] <= -kBoundInf)) v = 0.0;
        value[j] = std::max(-1e17, std::min(1e17, v));
        const double dist = b.lo[j] == b.up[j] ? 0.0
                            : b.lo[j] <= -kBoundInf && b.up[j] >= kBoundInf
                                ? 1e20
                                : std::fabs(nearer_distance(b, j, r->v0[j]));
        const double dm = std::fabs(r->dj0[j]);
        r->rank[j] = dist == 0.0 ? 0.0 : dm == 0.0 ? kHuge : dist / dm;
    }
    double dr = 0.0, di = 0.0;
    dual_start_errors(lp, r, &dr, &di);
    const double tol = r->opt_tol;
    auto usable = [=](double v) { return std::fabs(v) > 1e-8 && std::fabs(v) <= 1e17; };
    auto by_column = [&](double x) {
        return [=](std::int32_t p) { return x > r->rank[b.head[p]] && usable(value[b.head[p]]); };
    };
    double best = kHuge, bestx = 0.01, x = 0.01, s = 0.0;
    bool feas = false, improved = true;
    for (;;) {
        if (int rc = apply_dual(lp, r, value, by_column(x), tol, &s, &feas); rc != 0) return rc;
        improved = s < best;
        if (improved) best = s, bestx = x;
        x *= 10.0;
        if (feas || (s <= dr && s <= di) || s <= 1e-5 || x >= 1e7) break;
    }
    if (!improved)
        if (int rc = apply_dual(lp, r, value, by_column(bestx), tol, &s, &feas); rc != 0) return rc;
    if (r->ndlist <= 100) return 0;
    double* w1 = r->weight;
    for (std::int32_t p = 0; p < b.m; ++p) w1[p] = kHuge;
    double lo = kHuge, hi = 0.0;
    for (std::int32_t k = 0; k < r->ndlist; ++k) {
        const double v = std::fabs(r->dval[k]);
        const double w = v == 0.0 ? kHuge : 1.0 / v;
        w1[r->dlist[k]] = w;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    hi += 1e-10;
    std::int32_t accepted = r->ndlist, rejected = 0;
    bool last_bad = false;
    auto by_position = [&](double w) {
        return [=](std::int32_t p) { return w > w1[p] && usable(value[b.head[p]]); };
    };
    do {
        const double w = std::sqrt(hi * lo);
        if (int rc = apply_dual(lp, r, value, by_position(w), tol, &s, &feas); rc != 0) return rc;
        if (feas) best = 0.0;
        last_bad = !(feas || s <= 1.01 * best);
        if (last_bad) rejected = r->ndlist, lo = w;
        else accepted = r->ndlist, hi = w;
    } while (hi / lo > 2.0 && rejected + 100 < accepted);
    if (last_bad)
        if (int rc = apply_dual(lp, r, value, by_position(hi), tol, &s, &feas); rc != 0) return rc;
    return 0;
}

}  // namespace

int xover_search_primal_superbasics(zlmenv* /*env*/, zlmlp* lp, xover_run* r, bool at_build) {
    return at_build ? search_at_build(lp, r) : search_before_primal_phase(r);
}

int xover_select_dual_superbasics(zlmlp* lp, xover_run* r, int kind) {
    const spx_basis_state& b = r->b;
    // The list values: the start reduced costs, within what a list entry
    // may carry (dual crossover cleans them further).
    double* value = r->sval;
    bool any = false;
    for (std::int32_t j = 0; j < b.n; ++j) value[j] = std::max(-1e17, std::min(1e17, r->dj0[j]));
    for (std::int32_t p = 0; p < b.m && !any; ++p) any = std::fabs(r->dj0[b.head[p]]) > r->opt_tol;
    r->ndlist = 0;
    if (!any) return 0;
    if (kind == 0) return select_for_primal(lp, r, value);
    if (kind == 1) return select_for_dual(lp, r, value);
    // Every basic column with a start reduced cost beyond the tolerance; a
    // fixed column counts too: basic, it forces the dual of its row.
    const double tol = r->opt_tol;
    double s = 0.0;
    bool feas = false;
    return apply_dual(lp, r, value, [&](std::int32_t p) { return std::fabs(r->dj0[b.head[p]]) > tol; }, tol, &s,
                      &feas);
}

}  // namespace zelmo
