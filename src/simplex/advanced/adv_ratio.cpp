// The advanced basis operations on the simplex's own ratio tests and basis
// change: the workspace, the per-position and per-variable views those
// routines read, built from the solution record of the installed basis,
// and the settings a caller's step runs with (no long steps, no bound or
// cost shifting, the feasibility tolerance for both tests, every pivot that
// passes the size tests accepted: the caller asks what a step would do, not
// whether a running simplex would take it).
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu_factor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_change.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Hidden parameter: below 0 a factorization keeps the head's order.
constexpr int kParamResort = 1120;
// Room for unit columns a repaired factorization may append.
std::int64_t room(const lp_data* d) { return static_cast<std::int64_t>(d->ncols_cur) + d->nrows + 1; }

}  // namespace

int spx_adv_ratio_open(zlmenv* env, zlmlp* lp, adv_ratio_ctx* c) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int64_t n = room(d);
    c->env = env;
    c->lp = lp;
    int st = 0;
    c->rw = spx_ratio_work_create(env, static_cast<std::int32_t>(n > m ? n : m), &st);
    if (c->rw == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    c->lbB = mem_env_alloc_array<double>(env, m + 1);
    c->ubB = mem_env_alloc_array<double>(env, m + 1);
    c->rho = mem_env_alloc_array<double>(env, m + 1);
    c->y = mem_env_alloc_array<double>(env, m + 1);
    c->wlb = mem_env_alloc_array<double>(env, n);
    c->wub = mem_env_alloc_array<double>(env, n);
    c->x = mem_env_alloc_array<double>(env, n);
    c->dj = mem_env_alloc_array<double>(env, n);
    c->raw_dj = mem_env_alloc_array<double>(env, n);
    c->raw_row = mem_env_alloc_array<double>(env, n);
    c->dstat = mem_env_alloc_array<std::int32_t>(env, n);
    c->counts = mem_env_alloc_array<std::int32_t>(env, d->ncols + 1);
    if (c->lbB == nullptr || c->ubB == nullptr || c->rho == nullptr || c->y == nullptr || c->wlb == nullptr ||
        c->wub == nullptr || c->x == nullptr || c->dj == nullptr || c->raw_dj == nullptr ||
        c->raw_row == nullptr || c->dstat == nullptr || c->counts == nullptr)
        return ZLMERR_NO_MEMORY;
    if (spx_hvec_alloc(env, &c->col, m > 0 ? m : 1) != 0 || spx_hvec_alloc(env, &c->row, static_cast<std::int32_t>(n)) != 0)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < d->ncols; ++j) c->counts[j] = static_cast<std::int32_t>(d->colend[j] - d->matbeg[j]);
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    // Column-count weighting in the pivot choice unless switched off.
    spx_ratio_work_init(c->rw, d->ncols, param_int(env, 1068) != 0 ? nullptr : c->counts, eprhs);
    c->rw->long_step = 0;
    c->rw->accept = 1;
    c->rw->min_pivot = 1e-8;
    c->rw->tol = eprhs;
    primal_ratio_view& pv = c->pv;
    pv = primal_ratio_view{};
    pv.m = m;
    pv.head = lp->solution->head;
    pv.xb = lp->solution->xbasic;
    pv.lb = c->lbB;
    pv.ub = c->ubB;
    pv.wlb = c->wlb;
    pv.wub = c->wub;
    pv.n_mat = d->ncols_rng;
    pv.n_struct = d->ncols;
    pv.feas_tol = eprhs;
    pv.eprhs = eprhs;
    pv.shift_allowed = 0;
    pv.clock = clk_current(env);
    dual_ratio_view& dv = c->dv;
    dv = dual_ratio_view{};
    dv.dj = c->dj;
    dv.status = c->dstat;
    dv.wlb = c->wlb;
    dv.wub = c->wub;
    dv.n_mat = d->ncols_rng;
    dv.opt_tol = param_dbl(env, ZLM_PARAM_EPOPT);
    dv.epopt = dv.opt_tol;
    dv.shift_allowed = 0;
    dv.clock = clk_current(env);
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
    spx_adv_ratio_refresh(c);
    return 0;
}

void spx_adv_ratio_close(adv_ratio_ctx* c) {
    if (c->env == nullptr) return;
    zlmenv* env = c->env;
    spx_ratio_work_free(env, &c->rw);
    mem_free_env(env, &c->lbB);
    mem_free_env(env, &c->ubB);
    mem_free_env(env, &c->rho);
    mem_free_env(env, &c->y);
    mem_free_env(env, &c->wlb);
    mem_free_env(env, &c->wub);
    mem_free_env(env, &c->x);
    mem_free_env(env, &c->dj);
    mem_free_env(env, &c->raw_dj);
    mem_free_env(env, &c->raw_row);
    mem_free_env(env, &c->dstat);
    mem_free_env(env, &c->counts);
    spx_hvec_free(env, &c->col);
    spx_hvec_free(env, &c->row);
    c->env = nullptr;
}

void spx_adv_ratio_refresh(adv_ratio_ctx* c) {
    const zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t n = d->ncols_cur;
    for (std::int32_t j = 0; j < n; ++j) {
        spx_adv_bounds(d, j, &c->wlb[j], &c->wub[j]);
        c->x[j] = s->vstat[j] == kBasic ? 0.0 : spx_adv_nonbasic_value(lp, j);
    }
    for (std::int32_t p = 0; p < d->nrows; ++p) {
        const std::int32_t j = s->head[p];
        c->lbB[p] = c->wlb[j];
        c->ubB[p] = c->wub[j];
    }
    c->pv.n_all = n;
    c->dv.n = n;
    c->duals_fresh = false;
    clk_charge_env(c->env, 3 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(d->nrows));
}

int spx_adv_ratio_duals(adv_ratio_ctx* c) {
    if (c->duals_fresh) return 0;
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    detclock* clock = clk_current(c->env);
    const std::uint64_t before = clk_count(clock);
    if (int rc = spx_adv_duals(c->env, lp, c->y, c->raw_dj); rc != 0) return rc;
    // Charged units come back from the count through the counter's shift;
    // the shared dummy counter's count is not this solve's alone.
    c->duals_clock = clock != clk_dummy_counter() ? clock : nullptr;
    c->duals_units = (clk_count(clock) - before) >> (clock->shift & 63);
    // Pricing form: a column at its upper bound is turned, so that a dual
    // feasible entry is nonnegative whatever its bound; fixed columns are
    // taken out of the dual test, and a nonbasic column without bounds
    // (whatever status it was left with) moves either way, so it blocks
    // both directions.
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        const std::int32_t st = s->vstat[j];
        c->dj[j] = st == kAtUpper ? -c->raw_dj[j] : c->raw_dj[j];
        const bool free = c->wlb[j] <= -kInfBound && c->wub[j] >= kInfBound;
        c->dstat[j] = st == kBasic ? st : c->wub[j] - c->wlb[j] < 1e-10 ? kBasic : free ? kFreeSuper : st;
    }
    clk_charge_env(c->env, 2 * static_cast<std::uint64_t>(d->ncols_cur));
    c->duals_fresh = true;
    return 0;
}

int spx_adv_ratio_ftran(adv_ratio_ctx* c, std::int32_t v) {
    // The solve writes into a clean vector.
    spx_hvec& h = c->col;
    if (h.count >= 0) {
        for (std::int32_t k = 0; k < h.count; ++k) h.val[h.ind[k]] = 0.0;
    } else {
        std::memset(h.val, 0, sizeof(double) * static_cast<std::size_t>(c->lp->data->nrows));
    }
    h.count = 0;
    const int rc = spx_solve_ftran_column(c->lp, v, &c->col, clk_current(c->env));
    c->col_var = rc == 0 ? v : -1;
    return rc;
}

int spx_adv_ratio_row(adv_ratio_ctx* c, std::int32_t p) {
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    if (int rc = spx_adv_ratio_duals(c); rc != 0) return rc;
    if (int rc = spx_adv_btran_row(c->env, lp, p, c->rho, c->raw_row); rc != 0) return rc;
    const std::int32_t* st = lp->solution->vstat;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) c->row.val[j] = st[j] == kAtUpper ? -c->raw_row[j] : c->raw_row[j];
    c->row.count = -1;
    clk_charge_env(c->env, static_cast<std::uint64_t>(d->ncols_cur));
    return 0;
}

adv_primal_step spx_adv_primal_ratio(adv_ratio_ctx* c, std::int32_t v, int dir) {
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    adv_primal_step r{kAdvRejected, kSpxHuge, kAdvNone, kAtLower};
    // The slope is the reduced cost in the direction of the move.
    double dv = 0.0;
    if (spx_adv_ratio_duals(c) == 0) dv = c->raw_dj[v];
    const double x = c->x[v];
    const double l = c->wlb[v], u = c->wub[v];
    double own = dir > 0 ? (u < kInfBound ? u - x : kSpxHuge) : (l > -kInfBound ? x - l : kSpxHuge);
    if (own < 0.0) own = 0.0;
    const int letter = dir > 0 ? kDirIncrease : kDirDecrease;
    const int st = pspx_ratio_test(c->env, c->rw, &c->pv, letter, &c->col, v, dir > 0 ? dv : -dv, own);
    r.status = st;
    if (st == kRatioUnbounded) {
        r.step = kSpxHuge;
        r.position = kAdvNone;
        return r;
    }
    r.step = c->rw->step < 0.0 ? 0.0 : c->rw->step;
    r.position = c->rw->result;
    r.leave_status = c->rw->leaving_status;
    if (r.position < 0) r.leave_status = dir > 0 ? kAtUpper : kAtLower;
    // Logical columns leave at their lower bound: their only finite bound.
    else if (lp->solution->head[r.position] >= d->ncols_rng) r.leave_status = kAtLower;
    return r;
}

adv_dual_step spx_adv_dual_ratio(adv_ratio_ctx* c, int dir) {
    adv_dual_step r{kAdvRejected, kSpxHuge, -1};
    const int letter = dir > 0 ? kDirIncrease : kDirDecrease;
    const int st = dspx_ratio_test(c->env, c->rw, &c->dv, letter, &c->row, kRatioInf, 0.0);
    r.status = st;
    if (st == kRatioUnbounded || c->rw->result < 0) {
        if (st == 0) r.status = kRatioUnbounded;
        return r;
    }
    r.enter = c->rw->result;
    r.step = c->rw->step < 0.0 ? 0.0 : c->rw->step;
    return r;
}

int spx_adv_basis_change(adv_ratio_ctx* c, std::int32_t r, std::int32_t S, std::int32_t q) {
    zlmenv* env = c->env;
    zlmlp* lp = c->lp;
    lp_solution* s = lp->solution;
    if (c->col_var != q) {
        if (int rc = spx_adv_ratio_ftran(c, q); rc != 0) return rc;
    }
    spx_work* w = lp->spx_work;
    spx_basis_state b{};
    b.env = env;
    b.lp = lp;
    b.m = lp->data->nrows;
    b.n = lp->data->ncols_cur;
    b.head = s->head;
    b.status = s->vstat;
    b.x = c->x;
    b.xb = s->xbasic;
    b.lo = c->wlb;
    b.up = c->wub;
    b.work = c->rho;
    b.markowitz = spxk::factor_threshold(lp);
    b.singtol = 1e-11;
    b.column = c->col;
    // How far the entering variable moves: the leaving variable lands on
    // the bound of its new status (a unit or free one on 0); a bound move
    // takes the entering variable to its new bound.
    double signed_t;
    if (r >= 0) {
        const std::int32_t f = s->head[r];
        const double target = f >= lp->data->ncols_slk || S == kFreeSuper ? 0.0
                              : S == kAtUpper                          ? c->ubB[r]
                                                                       : c->lbB[r];
        const double alpha = c->col.val[r] != 0.0 ? c->col.val[r] : 1e-13;
        signed_t = (s->xbasic[r] - target) / alpha;
    } else {
        const double l = c->wlb[q], u = c->wub[q];
        const double to = S == kAtUpper ? u : S == kAtLower ? (l > -kInfBound ? l : 0.0) : 0.0;
        signed_t = to - c->x[q];
    }
    // The head keeps its order through any refactorization the change
    // brings: positions are what the caller sees.
    const int resort = param_int(env, kParamResort);
    if (resort >= 0) param_set_int(env, kParamResort, -1);
    const int rc = spx_basis_change(&b, r, S, q, signed_t >= 0.0 ? kDirIncrease : kDirDecrease, std::fabs(signed_t));
    if (resort >= 0) param_set_int(env, kParamResort, resort);
    c->col = b.column;
    c->col_var = -1;
    if (w != nullptr) w->markowitz = b.markowitz;
    // Dual weights are kept by basis position for the head they were
    // computed for; a pivot made outside a run leaves them describing
    // another basis, so the next run starts its weights afresh.
    if (r >= 0 && lp->dspx != nullptr) {
        lp->dspx->nweights = 0;
        dnorms_invalidate(lp);
    }
    if (b.refactored != 0 || r < 0) {
        // A refactorization may have repaired the head: read everything again.
        spx_adv_ratio_refresh(c);
    } else {
        c->lbB[r] = c->wlb[q];
        c->ubB[r] = c->wub[q];
        c->duals_fresh = false;
    }
    clk_charge_env(env, 1);
    return rc == kLuSingularRepaired ? ZLMERR_SINGULAR : rc;
}

}  // namespace zelmo
