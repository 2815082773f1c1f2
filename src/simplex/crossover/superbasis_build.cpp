// The superbasis of a start point: the columns strictly inside their bounds
// are proposed as basic, the most interior first (with duals, the largest
// ratio of primal to dual slackness first, so that a column whose start
// reduced cost is clearly nonzero is not preferred); the factorization
// completes the head with row columns and replaces dependent proposals by
// the row column of their pivot row. Every nonbasic column near a bound
// sits at that bound; the others stay where the start point put them, as
// superbasics the push phases work off.
#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "env/channel.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_solve.hpp"
#include "runtime/sort.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamEpOpt = 1014;
constexpr int kParamEpRhs = 1016;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamEpMrk = 1013;
constexpr int kParamSingTol = 1038;
constexpr int kParamNumericalEmphasis = 1083;

// Start values outside this magnitude are not used as positions.
constexpr double kHugeValue = 1e17;

std::int32_t capacity_of(const lp_data* d) { return d->ncols_rng + d->rowcap + 1; }

int alloc_run(zlmenv* env, zlmlp* lp, xover_run* r) {
    const lp_data* d = lp->data;
    const std::int64_t n = capacity_of(d);
    const std::int64_t m = d->nrows;
    spxk::block_carver cv;
    const auto o_x = cv.add<double>(n), o_lo = cv.add<double>(n), o_up = cv.add<double>(n);
    const auto o_c = cv.add<double>(n), o_v0 = cv.add<double>(n), o_dj0 = cv.add<double>(n);
    const auto o_d = cv.add<double>(n), o_w = cv.add<double>(n), o_rk = cv.add<double>(n), o_sv = cv.add<double>(n);
    const auto o_hm = cv.add<std::int32_t>(n), o_ur = cv.add<std::int32_t>(n), o_rv = cv.add<double>(m);
    const auto o_dc = cv.add<std::int32_t>(m), o_wh = cv.add<std::int32_t>(n);
    const auto o_st = cv.add<std::int32_t>(n), o_pl = cv.add<std::int32_t>(n), o_ord = cv.add<std::int32_t>(n);
    const auto o_xb = cv.add<double>(m), o_work = cv.add<double>(m), o_cB = cv.add<double>(m);
    const auto o_y = cv.add<double>(m), o_dv = cv.add<double>(m);
    const auto o_head = cv.add<std::int32_t>(m), o_dl = cv.add<std::int32_t>(m);
    char* p = cv.ok ? static_cast<char*>(mem_env_calloc(env, 1, cv.total)) : nullptr;
    r->block = p;
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    auto D = [&](std::uint64_t o) { return reinterpret_cast<double*>(p + o); };
    auto I = [&](std::uint64_t o) { return reinterpret_cast<std::int32_t*>(p + o); };
    r->b.x = D(o_x), r->b.lo = D(o_lo), r->b.up = D(o_up), r->c = D(o_c), r->v0 = D(o_v0);
    r->dj0 = D(o_dj0), r->d = D(o_d), r->weight = D(o_w), r->status = I(o_st), r->plist = I(o_pl);
    r->order = I(o_ord), r->b.xb = D(o_xb), r->b.work = D(o_work), r->cB = D(o_cB), r->y = D(o_y);
    r->dval = D(o_dv), r->head = I(o_head), r->dlist = I(o_dl);
    r->rank = D(o_rk), r->home = I(o_hm), r->sval = D(o_sv);
    r->unit_row = I(o_ur), r->row_v0 = D(o_rv), r->dcol = I(o_dc), r->where = I(o_wh);
    for (std::int64_t j = 0; j < n; ++j) r->unit_row[j] = -1;
    return spx_hvec_alloc(env, &r->b.column, static_cast<std::int32_t>(m));
}

bool finite_values(const double* v, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k)
        if (std::isnan(v[k])) return false;
    return true;
}

// Bounds and costs of every column; the row columns get their start value
// from the structural start values, which keeps the start point consistent
// whatever slacks were stored with it.
void load_columns(zlmenv* env, zlmlp* lp, xover_run* r) {
    const lp_data* d = lp->data;
    const lp_basis* bs = lp->basis;
    const double sense = d->objsense >= 0 ? 1.0 : -1.0;
    const std::int32_t n = d->ncols, m = d->nrows;
    spx_basis_state& b = r->b;
    double* act = b.work;
    for (std::int32_t i = 0; i < m; ++i) act[i] = 0.0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        double x = bs->xstart[j];
        if (x > kHugeValue) x = kHugeValue;
        if (x < -kHugeValue) x = -kHugeValue;
        r->v0[j] = x;
        if (x == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) act[d->matind[k]] += d->matval[k] * x;
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
    }
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        double l = 0.0, u = 0.0, c = 0.0;
        if (j < d->ncols_rng) {
            l = d->lb[j], u = d->ub[j], c = sense * d->obj[j];
        } else if (j < d->ncols_slk) {
            l = 0.0, u = kBoundInf;
        }
        b.lo[j] = l <= -kBoundInf ? -kBoundInf : l;
        b.up[j] = u >= kBoundInf ? kBoundInf : u;
        r->c[j] = c;
        r->dj0[j] = 0.0;
        if (j < n) continue;
        // The row equation reads A x + coef * v = rhs.
        spx_svec col;
        spx_get_column(lp, j, &col);
        const std::int32_t i = col.ind[0];
        r->v0[j] = (d->rhs[i] - act[i]) / col.val[0];
        if (j >= d->ncols_slk) {
            r->unit_row[j] = i;
            r->row_v0[i] = r->v0[j];
        }
    }
    if (r->has_duals) {
        for (std::int32_t j = 0; j < n; ++j) r->dj0[j] = bs->djstart[j];
        for (std::int32_t j = n; j < d->ncols_cur; ++j) {
            spx_svec col;
            spx_get_column(lp, j, &col);
            r->dj0[j] = -col.val[0] * bs->pistart[col.ind[0]];
        }
    }
    spxk::charge(clk_current(env), 2 * work + 6 * static_cast<std::uint64_t>(d->ncols_cur));
}

// Distance of a start value from the nearer of its bounds; 1e20 for a free
// column, 0 for a fixed one.
double distance(const xover_run* r, std::int32_t j) {
    const double l = r->b.lo[j], u = r->b.up[j], x = r->v0[j];
    if (l == u) return 0.0;
    const double dl = l > -kBoundInf ? x - l : kBoundInf;
    const double du = u < kBoundInf ? u - x : kBoundInf;
    return std::min(dl, du);
}

// The condition number a superbasis may have: the less accurate the start
// point, the less a basis that reproduces it exactly is worth, so the limit
// falls as the start's residual and bound violations grow (1e16 for a clean
// start).
double start_infeasibility(const xover_run* r) {
    double infeas = 0.0;
    for (std::int32_t j = 0; j < r->b.lp->data->ncols_slk; ++j) {
        const double x = r->v0[j];
        if (x < r->b.lo[j]) infeas += r->b.lo[j] - x;
        else if (x > r->b.up[j]) infeas += x - r->b.up[j];
    }
    return infeas;
}

double conditioning_limit(const xover_run* r, double resid, double infeas) {
    const double v = std::max({r->feas_tol, r->opt_tol, resid, infeas});
    return std::max(1e8, 1e10 / std::max(v, 1e-6));
}

// Factors the head and, while the basis is worse conditioned than the
// limit, takes a tenth of its structural columns out (the densest first)
// and lets the row columns of their rows take their places. Each pass drops
// at least one structural column, so the loop ends.
int factor_conditioned(zlmenv* env, zlmlp* lp, xover_run* r, double limit) {
    spx_basis_state& b = r->b;
    const lp_data* d = lp->data;
    const std::int32_t m = b.m, n = b.n;
    detclock* clk = clk_current(env);
    for (;;) {
        double u = b.markowitz;
        int st = lu_factor_basis(env, lp, &u, 1, nullptr, b.singtol);
        b.markowitz = u;
        ++b.factor_count;
        if (st == kLuSingularRepaired) st = 0;
        if (st != 0) return st;
        xover_sync_units(lp, r);
        std::int32_t structural = 0;
        for (std::int32_t p = 0; p < m; ++p) structural += b.head[p] < d->ncols;
        if (structural == 0) return 0;
        double kappa = 0.0;
        if (lu_condition_estimate(env, lp, &kappa, 1e16) != 0 || kappa <= limit) return 0;
        const std::int32_t drop = std::max<std::int32_t>(1, structural - static_cast<std::int32_t>(0.9 * structural));
        std::int32_t count = 0;
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t j = b.head[p];
            if (j >= d->ncols) continue;
            r->weight[count] = static_cast<double>(d->colend[j] - d->matbeg[j]) + 1e-13 * j;
            r->order[count++] = j;
        }
        sort_dbl_desc_int(count, r->weight, r->order, clk);
        for (std::int32_t j = 0; j < n; ++j)
            if (b.status[j] == kBasic) b.status[j] = kAtLower;
        for (std::int32_t p = 0; p < m; ++p) b.status[b.head[p]] = kBasic;
        for (std::int32_t t = 0; t < drop; ++t) b.status[r->order[t]] = kAtLower;
        std::int32_t k = 0;
        for (std::int32_t p = 0; p < m; ++p)
            if (b.status[b.head[p]] == kBasic) b.head[k++] = b.head[p];
        if (int rc = xover_row_columns(lp, r, r->dlist); rc != 0) return rc;
        for (std::int32_t i = 0; i < m && k < m; ++i) {
            const std::int32_t j = r->dlist[i];
            if (b.status[j] == kBasic) continue;
            b.head[k++] = j;
            b.status[j] = kBasic;
        }
        spxk::charge(clk, 4 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n));
    }
}

}  // namespace

int xover_row_columns(zlmlp* lp, xover_run* r, std::int32_t* out) {
    lp_data* d = lp->data;
    spx_basis_state& b = r->b;
    const std::int32_t m = d->nrows;
    for (std::int32_t i = 0; i < m; ++i) out[i] = -1;
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) out[d->matind[d->matbeg[j]]] = j;
    // The first slack or unit column of a row wins, as in the row lookup.
    for (std::int32_t j = d->ncols_cur - 1; j >= d->ncols_rng; --j) {
        const std::int32_t i = d->slack_rows[j - d->ncols_rng];
        if (d->sense[i] != 'R') out[i] = j;
    }
    // A repaired factorization keeps only the unit columns its basis uses:
    // a row that lost its own gets a new one, fixed at zero.
    for (std::int32_t i = 0; i < m; ++i) {
        if (out[i] >= 0) continue;
        const std::int32_t j = spx_add_unit_column(lp, i);
        if (j < 0) return ZLMERR_NO_MEMORY;
        b.lo[j] = b.up[j] = b.x[j] = 0.0;
        r->c[j] = 0.0;
        r->v0[j] = r->row_v0[i];
        r->dj0[j] = r->has_duals ? -lp->basis->pistart[i] : 0.0;
        r->unit_row[j] = i;
        b.status[j] = kAtLower;
        out[i] = j;
    }
    b.n = std::max(b.n, d->ncols_cur);
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(d->ncols_cur - d->ncols));
    return 0;
}

bool xover_sync_units(zlmlp* lp, xover_run* r) {
    const lp_data* d = lp->data;
    spx_basis_state& b = r->b;
    const double* pi = lp->basis->pistart;
    bool moved = false;
    for (std::int32_t j = d->ncols_slk; j < d->ncols_cur; ++j) {
        const std::int32_t i = d->slack_rows[j - d->ncols_rng];
        if (r->unit_row[j] == i) continue;
        moved = true;
        r->unit_row[j] = i;
        b.lo[j] = b.up[j] = 0.0;
        if (b.status[j] != kBasic) b.x[j] = 0.0;
        r->c[j] = 0.0;
        r->v0[j] = r->row_v0[i];
        const double sign = d->slack_sign != nullptr ? d->slack_sign[j - d->ncols_rng] : 1.0;
        r->dj0[j] = r->has_duals ? -sign * pi[i] : 0.0;
        r->d[j] = 0.0;
        r->order[j] = -1;
    }
    // Indices past the end no longer name a column.
    if (b.n != d->ncols_cur) moved = true;
    b.n = d->ncols_cur;
    if (moved) r->units_moved = true;
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(d->ncols_cur - d->ncols_slk));
    return moved;
}

void xover_say(zlmenv* env, const xover_run* r, const char* fmt, ...) {
    if (r->display == 0) return;
    va_list ap;
    va_start(ap, fmt);
    chan_vprint(env, env->channel[kChanResults], fmt, ap);
    va_end(ap);
    chan_flush(env->channel[kChanResults]);
}

int xover_open(zlmenv* env, zlmlp* lp, xover_run* r) {
    const lp_basis* bs = lp->basis;
    const std::int32_t n0 = lp->data->ncols, m0 = lp->data->nrows;
    r->has_duals = lp_has_basis_duals(lp) != 0;
    // A start value that is not a number has no position to start from.
    if (!finite_values(bs->xstart, n0) || !finite_values(bs->sstart, m0) ||
        (r->has_duals && (!finite_values(bs->djstart, n0) || !finite_values(bs->pistart, m0))))
        return ZLMERR_NAN;
    lp_data* d = lp->data;
    if (int rc = lp_add_range_columns(env, lp); rc != 0) return rc;
    if (int rc = lp_build_slack_list(env, lp); rc != 0) return rc;
    if (int rc = lp_prepare_simplex_record(env, lp, d->nrows, 0.01); rc != 0) return rc;
    lp->spx_work->leave_col = -1;
    r->saved = lp->solution;
    r->saved_dual = lp->dspx;
    lp->dspx = nullptr;
    r->open = true;
    if (alloc_run(env, lp, r) != 0) {
        // Without room for crossover the simplex starts as if no start
        // values were given: nothing is lost but time.
        chan_print(env, env->channel[kChanWarning], "Not enough memory for standard crossover.\n");
        return kXoverSkipped;
    }
    spx_basis_state& b = r->b;
    b.env = env;
    b.lp = lp;
    b.m = d->nrows;
    b.head = r->head;
    b.status = r->status;
    // Crossover pivots on columns the ratio tests chose for position, not
    // for size: a stabler threshold than the simplex's default pays.
    b.markowitz = std::max(param_dbl(env, kParamEpMrk), param_int(env, kParamNumericalEmphasis) != 0 ? 0.9 : 0.1);
    b.singtol = param_dbl(env, kParamSingTol);
    r->sol.head = r->head;
    r->sol.vstat = r->status;
    r->sol.xbasic = b.xb;
    lp->solution = &r->sol;
    r->display = param_int(env, kParamSimDisplay);
    r->feas_tol = param_dbl(env, kParamEpRhs);
    r->opt_tol = param_dbl(env, kParamEpOpt);
    // Every row gets a column that can be basic in it: rows without a slack
    // or range column get a unit column fixed at zero.
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (spx_row_column_get(lp, i, nullptr) < 0) return ZLMERR_NO_MEMORY;
    b.n = d->ncols_cur;
    load_columns(env, lp, r);
    return 0;
}

void xover_close(zlmenv* env, zlmlp* lp, xover_run* r) {
    if (!r->open) return;
    lu_free(env, lp);
    lp->solution = r->saved;
    lp->dspx = r->saved_dual;
    spx_drop_unit_columns(lp);
    pspx_rowcopy_free(env, &r->rows);
    spx_hvec_free(env, &r->b.column);
    if (r->block != nullptr) mem_free_env(env, reinterpret_cast<char**>(&r->block));
    r->open = false;
}

int xover_build_superbasis(zlmenv* env, zlmlp* lp, xover_run* r) {
    const lp_data* d = lp->data;
    spx_basis_state& b = r->b;
    const std::int32_t n = d->ncols_cur, m = b.m;
    detclock* clk = clk_current(env);
    // The proposal threshold: inside the bounds by more than the start
    // point's own inaccuracy, capped so that a clean start keeps its
    // interior columns.
    double resid = 0.0;
    for (std::int32_t j = d->ncols_slk; j < n; ++j) resid += std::fabs(r->v0[j]);
    r->resid0 = resid;
    r->infeas0 = start_infeasibility(r);
    const double tp = std::max(1e-10, std::min({resid > 0.0 ? resid : 1e-8, r->feas_tol, 1e-8}));
    const double td = std::max(1e-10, std::min(r->opt_tol, 1e-8));
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < d->ncols_slk; ++j) {
        const double dist = distance(r, j);
        if (dist <= tp) continue;
        double w = dist;
        if (r->has_duals) {
            w = (tp + dist) / (std::fabs(r->dj0[j]) + td);
            if (w <= 1.5) continue;
        }
        r->weight[count] = w;
        r->order[count++] = j;
    }
    sort_dbl_desc_int(count, r->weight, r->order, clk);
    for (std::int32_t j = 0; j < n; ++j) b.status[j] = kAtLower;
    std::int32_t k = 0;
    for (std::int32_t t = 0; t < count && k < m; ++t) {
        b.head[k++] = r->order[t];
        b.status[r->order[t]] = kBasic;
    }
    for (std::int32_t i = 0; i < m && k < m; ++i) {
        const std::int32_t j = spx_row_column_find(lp, i, nullptr);
        if (b.status[j] == kBasic) continue;
        b.head[k++] = j;
        b.status[j] = kBasic;
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (b.status[j] != kBasic) b.x[j] = 0.0;
    spxk::charge(clk, 6 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m));
    // The factorization replaces dependent proposals by row columns; the
    // values are computed once every nonbasic column has its place.
    if (int st = factor_conditioned(env, lp, r, conditioning_limit(r, resid, r->infeas0)); st != 0) return st;
    for (std::int32_t j = 0; j < n; ++j)
        if (b.status[j] == kBasic) b.status[j] = -1;
    for (std::int32_t p = 0; p < m; ++p) b.status[b.head[p]] = kBasic;
    spxk::charge(clk, 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    return xover_search_primal_superbasics(env, lp, r, true);
}

void xover_plist_remove(xover_run* r, std::int32_t k) {
    const std::int32_t last = --r->nplist;
    r->order[r->plist[k]] = -1;
    if (k != last) {
        r->plist[k] = r->plist[last];
        r->order[r->plist[k]] = k;
    }
}

void xover_plist_swap(xover_run* r, std::int32_t k1, std::int32_t k2) {
    std::swap(r->plist[k1], r->plist[k2]);
    r->order[r->plist[k1]] = k1;
    r->order[r->plist[k2]] = k2;
}

double xover_primal_infeas(const xover_run* r) {
    const spx_basis_state& b = r->b;
    double s = 0.0;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p];
        if (x < b.lo[j]) s += b.lo[j] - x;
        else if (x > b.up[j]) s += x - b.up[j];
    }
    return s;
}

double xover_objective(const zlmlp* lp, const xover_run* r) {
    const spx_basis_state& b = r->b;
    long double s = 0.0L;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] != kBasic && r->c[j] != 0.0) s += static_cast<long double>(r->c[j]) * b.x[j];
    for (std::int32_t p = 0; p < b.m; ++p) s += static_cast<long double>(r->c[b.head[p]]) * b.xb[p];
    const double sense = lp->data->objsense >= 0 ? 1.0 : -1.0;
    return sense * static_cast<double>(s) + lp->data->objoffset;
}

}  // namespace zelmo
