// The frame around a primal simplex run: the run's arrays carved from one
// block, the working problem's bounds and costs, the start basis and start
// values, and on the way out the fixed columns put back, the records the
// run made freed and the problem's own solution record restored.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lu/lu.hpp"
#include "problem/modify.hpp"
#include "simplex/basis_change.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/primal/primal_partial_pricing.hpp"
#include "simplex/primal/primal_pricing_choice.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/primal/primal_superbasics.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/start_basis.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamSingTol = 1038;
constexpr int kParamEpMrk = 1013;
constexpr int kParamNumericalEmphasis = 1083;
// Hidden: how the values of basic fixed columns come back after a run.
constexpr int kParamDualValueMode = 1017;
// The gap below which a column counts as fixed (the simplex's fixed-column
// take-out uses the same); bounds crossing by less are rounding.
constexpr double kCrossingGap = 1e-10;

std::int32_t ncols_capacity(const lp_data* d) { return d->ncols_rng + d->rowcap + 1; }

void free_run(zlmenv* env, zlmlp* lp, primal_run* r, void** block) {
    spx_ratio_work_free(env, &r->rw);
    spx_pivrow_close(env, lp, &r->prows);
    spx_hvec_free(env, &r->b.column);
    if (*block != nullptr) mem_free_env(env, reinterpret_cast<char**>(block));
}

int alloc_run(zlmenv* env, zlmlp* lp, primal_run* r, void** block) {
    const lp_data* d = lp->data;
    const std::int64_t n = ncols_capacity(d);
    const std::int64_t m = d->nrows;
    spxk::block_carver cv;
    const auto o_x = cv.add<double>(n), o_lo = cv.add<double>(n), o_up = cv.add<double>(n);
    const auto o_c = cv.add<double>(n), o_olo = cv.add<double>(n), o_oup = cv.add<double>(n);
    const auto o_d = cv.add<double>(n), o_w = cv.add<double>(n);
    const auto o_dsel = cv.add<double>(n);
    const auto o_acc = cv.add<double>(n), o_list = cv.add<std::int32_t>(n);
    const auto o_ri = cv.add<std::int32_t>(m), o_rv = cv.add<double>(m);
    const auto o_rej = cv.add<std::int32_t>(n), o_cnt = cv.add<std::int32_t>(n), o_st = cv.add<std::int32_t>(n);
    const auto o_xb = cv.add<double>(m), o_work = cv.add<double>(m), o_lbB = cv.add<double>(m);
    const auto o_ubB = cv.add<double>(m), o_cB = cv.add<double>(m), o_y = cv.add<double>(m);
    const auto o_head = cv.add<std::int32_t>(m), o_cd = cv.add<double>(m);
    const auto o_di = cv.add<std::int32_t>(m), o_dv = cv.add<double>(m);
    // The changed positions take a spare slot: their listing writes each one
    // before it knows whether the position is new.
    const auto o_dirty = cv.add<std::int32_t>(m + 1), o_inf = cv.add<std::int32_t>(m), o_add = cv.add<std::int32_t>(m);
    const auto o_term = cv.add<double>(m), o_clo = cv.add<double>(m), o_cup = cv.add<double>(m);
    const auto o_mark = cv.add<unsigned char>(m);
    char* p = cv.ok ? static_cast<char*>(mem_env_alloc(env, cv.total == 0 ? 1 : cv.total)) : nullptr;
    *block = p;
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    // The block as a zeroed one would be, but for the values, bounds,
    // costs, counts and weights of the columns the problem has now, which
    // the set-up writes before anything reads them (load_problem, then
    // install_start). Their entries past those columns stay zeroed: a unit
    // column appended later starts from them.
    {
        const auto nc = static_cast<std::uint64_t>(std::min<std::int64_t>(d->ncols_cur, n));
        const std::uint64_t doubles = nc * sizeof(double), ints = nc * sizeof(std::int32_t);
        const std::uint64_t written[][2] = {{o_x, doubles},  {o_lo, doubles},  {o_up, doubles}, {o_c, doubles},
                                            {o_olo, doubles}, {o_oup, doubles}, {o_w, doubles}, {o_cnt, ints}};
        std::uint64_t at = 0;
        for (const auto& w : written) {
            if (w[0] > at) std::memset(p + at, 0, w[0] - at);
            at = w[0] + w[1];
        }
        if (cv.total > at) std::memset(p + at, 0, cv.total - at);
    }
    auto D = [&](std::uint64_t o) { return reinterpret_cast<double*>(p + o); };
    auto I = [&](std::uint64_t o) { return reinterpret_cast<std::int32_t*>(p + o); };
    r->b.x = D(o_x), r->b.lo = D(o_lo), r->b.up = D(o_up), r->c = D(o_c), r->olo = D(o_olo);
    r->oup = D(o_oup), r->d = D(o_d), r->w = D(o_w), r->changed = I(o_rej);
    r->dsel = D(o_dsel);
    r->acc = D(o_acc);
    r->list = I(o_list);
    r->rho.ind = I(o_ri);
    r->rho.val = D(o_rv);
    r->counts = I(o_cnt), r->status = I(o_st), r->b.xb = D(o_xb), r->b.work = D(o_work);
    r->lbB = D(o_lbB), r->ubB = D(o_ubB), r->cB = D(o_cB), r->y = D(o_y);
    r->head = I(o_head);
    r->cd = D(o_cd);
    r->delta.ind = I(o_di);
    r->delta.val = D(o_dv);
    r->cls_dirty = I(o_dirty);
    r->cls_inf = I(o_inf);
    r->cls_add = I(o_add);
    r->cls_term = D(o_term);
    r->cls_lo = D(o_clo);
    r->cls_up = D(o_cup);
    r->cls_mark = reinterpret_cast<unsigned char*>(p + o_mark);
    r->ndirty = r->ninf = 0;
    r->cls_next_incremental = r->cls_incremental = r->cls_marked = false;
    r->cls_pivot = -1;
    int st = 0;
    r->rw = spx_ratio_work_create(env, static_cast<std::int32_t>(m), &st);
    if (st != 0) return st;
    return spx_hvec_alloc(env, &r->b.column, static_cast<std::int32_t>(m));
}

// Bounds and costs of every variable of the working problem.
void load_problem(zlmlp* lp, primal_run* r) {
    const lp_data* d = lp->data;
    const double sense = d->objsense >= 0 ? 1.0 : -1.0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        double l = 0.0, u = 0.0, c = 0.0;
        if (j < d->ncols_rng) {
            l = d->lb[j], u = d->ub[j], c = sense * d->obj[j];
        } else if (j < d->ncols_slk) {
            l = 0.0, u = kBoundInf;
        }
        if (l <= -kBoundInf) l = -kBoundInf;
        if (u >= kBoundInf) u = kBoundInf;
        r->olo[j] = r->b.lo[j] = l;
        r->oup[j] = r->b.up[j] = u;
        r->c[j] = c;
        spx_svec col;
        spx_get_column(lp, j, &col);
        r->counts[j] = col.count;
        r->w[j] = 1.0;
    }
}

// The start basis from the shared choice (the caller's statuses when
// given, else the primal crash, else the slack basis); unit columns it
// appended for rows without a column of their own are artificials fixed
// at 0.
int install_start(zlmenv* env, zlmlp* lp, primal_run* r, const primal_basis* basis) {
    spx_start_request req;
    req.method = kAlgPrimal;
    if (basis != nullptr && basis->start_cstat != nullptr && basis->start_rstat != nullptr) {
        req.advance = 1;
        req.cstat = basis->start_cstat;
        req.rstat = basis->start_rstat;
    }
    // Start values sit over the slack basis: a crash would move the
    // columns the values are meant to place.
    if (basis != nullptr) req.crash = basis->start_x != nullptr ? 0 : basis->crash;
    if (int rc = dspx_install_start_basis(env, lp, req, nullptr); rc != 0) return rc;
    const lp_data* d = lp->data;
    spx_basis_state& b = r->b;
    for (std::int32_t j = d->ncols_slk; j < d->ncols_cur; ++j) {
        r->olo[j] = r->oup[j] = b.lo[j] = b.up[j] = 0.0;
        r->c[j] = 0.0;
        r->counts[j] = 1;
        r->w[j] = 1.0;
    }
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) b.x[j] = b.status[j] == kBasic ? 0.0 : spx_nonbasic_value(&b, j);
    b.n = d->ncols_cur;
    spxk::charge(clk_current(env), 3 * static_cast<std::uint64_t>(d->ncols_cur));
    return 0;
}

// Start values: a nonbasic column whose value lies inside its bounds
// (farther than the tolerance from each) becomes a superbasic at that
// value, one at or beyond a bound sits on that bound. With start statuses
// only the columns they call free or superbasic take their values.
std::int64_t start_values(zlmlp* lp, primal_run* r, const double* x, const std::int32_t* cstat, double tol) {
    const lp_data* d = lp->data;
    spx_basis_state& b = r->b;
    std::int64_t made = 0;
    constexpr double kHuge = 1e17;  // values beyond are not positions
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (b.status[j] == kBasic || (cstat != nullptr && cstat[j] != kFreeSuper)) continue;
        const double l = b.lo[j], u = b.up[j], v = x[j];
        if (l == u || !(std::fabs(v) < kHuge)) continue;
        const bool above_l = l <= -kBoundInf || v > l + tol, below_u = u >= kBoundInf || v < u - tol;
        if (above_l && below_u) {
            b.status[j] = kFreeSuper;
            b.x[j] = l <= -kBoundInf && u >= kBoundInf && std::fabs(v) <= tol ? 0.0 : v;
            made += spx_is_primal_superbasic(&b, j) ? 1 : 0;
            continue;
        }
        b.status[j] = above_l ? kAtUpper : kAtLower;
        b.x[j] = spx_nonbasic_value(&b, j);
    }
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(d->ncols));
    return made;
}

}  // namespace

// The final statuses in the caller's terms, read while the unit columns of
// rows without a slack still exist.
void pspx_final_basis(zlmlp* lp, const primal_run* r, std::int32_t* cstat, std::int32_t* rstat) {
    const lp_data* d = lp->data;
    const spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < d->ncols; ++j) cstat[j] = b.status[j];
    for (std::int32_t i = 0; i < d->nrows; ++i) rstat[i] = kAtLower;
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j)
        if (b.status[j] == kAtUpper) rstat[spx_column_row(lp, j)] = kAtUpper;
    for (std::int32_t p = 0; p < b.m; ++p)
        if (b.head[p] >= d->ncols) rstat[spx_column_row(lp, b.head[p])] = kBasic;
    spxk::charge(clk_current(b.env), static_cast<std::uint64_t>(d->ncols) + 2 * static_cast<std::uint64_t>(d->nrows));
}

int pspx_open_run(zlmenv* env, zlmlp* lp, primal_frame* f, const primal_basis* basis) {
    lp_data* d = lp->data;
    if (int rc = lp_add_range_columns(env, lp); rc != 0) return rc;
    if (int rc = lp_build_slack_list(env, lp); rc != 0) return rc;
    if (int rc = lp_prepare_simplex_record(env, lp, d->nrows, 0.01); rc != 0) return rc;
    lp->spx_work->leave_col = -1;
    // The state holds the work samples of the automatic pricing choice.
    if (lp->pspx == nullptr) {
        if (int rc = pspx_init_state(env, lp); rc != 0) return rc;
        f->own_state = true;
    } else {
        f->saved_pricing[0] = lp->pspx->pricing_param;
        f->saved_pricing[1] = lp->pspx->pricing_mode;
    }
    spx_stat_clear(lp->pspx);
    primal_run& r = f->r;
    f->saved = lp->solution;
    f->open = true;
    if (int rc = alloc_run(env, lp, &r, &f->block); rc != 0) return rc;
    r.b.env = env;
    r.b.lp = lp;
    r.b.m = d->nrows;
    r.b.head = r.head;
    r.b.status = r.status;
    // Numerical emphasis asks for stable pivots when the threshold is left
    // at its default.
    r.b.markowitz = param_dbl(env, kParamEpMrk);
    if (param_int(env, kParamNumericalEmphasis) != 0 && r.b.markowitz == 0.01) r.b.markowitz = 0.9;
    r.b.singtol = param_dbl(env, kParamSingTol);
    f->sol.head = r.head;
    f->sol.vstat = r.status;
    f->sol.xbasic = r.b.xb;
    // The pricing records read the run's duals and its signed reduced costs.
    f->sol.pi = r.y;
    f->sol.dj = r.dsel;
    f->own_rowwise = lp->rowwise == nullptr;
    lp->solution = &f->sol;
    if (int rc = spx_take_out_fixed_columns(env, lp); rc != 0) return rc;
    r.fixed_cost = (d->objsense >= 0 ? 1.0 : -1.0) * spx_fixed_objective(lp);
    load_problem(lp, &r);
    if (int rc = install_start(env, lp, &r, basis); rc != 0) return rc;
    const bool statuses = basis != nullptr && basis->start_cstat != nullptr && basis->start_rstat != nullptr;
    if (basis != nullptr && basis->start_x != nullptr)
        f->superbasics = start_values(lp, &r, basis->start_x, statuses ? basis->start_cstat : nullptr,
                                      param_dbl(env, kParamEpRhs));
    r.entries = d->nrows;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) r.entries += r.counts[j];
    return 0;
}

// The fixed columns back in the problem data at the end of a run (or of a
// set-up that failed); the run's true bounds follow, and the bound restore
// that ends the run moves their values back and recomputes the basic ones.
void pspx_put_back_fixed(zlmenv* env, zlmlp* lp, primal_run* r) {
    const std::int32_t k = spx_put_back_fixed_columns(lp, param_int(env, kParamDualValueMode), clk_current(env));
    const lp_data* d = lp->data;
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t j = lp->spx_work->fix_cols[i];
        r->olo[j] = d->lb[j];
        r->oup[j] = d->ub[j];
    }
    r->fixed_cost = 0.0;
}

void pspx_close_run(zlmenv* env, zlmlp* lp, primal_frame* f) {
    if (!f->open) return;
    pspx_partial_close(env, lp, &f->r.partial);
    // The records price with the run's weights: they go with the run.
    pricing_full_free(env, lp);
    pricing_devex_free(env, lp);
    pnorms_free(env, lp);
    if (f->own_rowwise) spx_rowmat_free(env, lp);
    if (f->own_state) {
        pspx_free_state(env, lp);
    } else if (lp->pspx != nullptr) {
        lp->pspx->pricing_param = f->saved_pricing[0];
        lp->pspx->pricing_mode = f->saved_pricing[1];
    }
    f->own_state = false;
    pspx_put_back_fixed(env, lp, &f->r);
    if (!f->keep_factor) lu_free(env, lp);
    f->keep_factor = false;
    lp->solution = f->saved;
    spx_drop_unit_columns(lp);
    free_run(env, lp, &f->r, &f->block);
    f->open = false;
}

// Bounds that cross by less than the gap below which a column counts as
// fixed are rounding, not a contradiction: a node's bound tightened to
// -1.0000000000000002 against a lower bound of -1 leaves the column fixed,
// and the run takes it out as the dual simplex does. Called infeasible, such
// a node relaxation cut the optimum of a MIQCP out of the search.
bool pspx_bounds_contradict(const lp_data* d) {
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->ub[j] - d->lb[j] < -kCrossingGap) return true;
    return false;
}

}  // namespace zelmo
