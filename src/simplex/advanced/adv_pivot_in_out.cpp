// Pivoting the logicals of listed rows into the basis by primal steps, and
// listed fixed columns out of it by dual steps. A row's logical that got
// into the basis stays there for the rest of the call; a variable neither
// direction can move stays where it was and the call goes on.
#include <algorithm>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu_factor.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Change code of an operation that keeps the data but ends any primal run.
constexpr std::int32_t kChgPivotOut = 38;
// The hand pivots make no progress by design: neither stalling nor a run of
// singular bases may end them.
constexpr std::int32_t kNoLimit = 2100000000;
// Pivots of these operations are made on a stricter pivot tolerance than a
// run's default, so that the basis they leave stays well conditioned.
constexpr double kMinMarkowitz = 0.1;
// Step of a logical being pivoted in, which its own bounds do not limit:
// it becomes a free basic variable.
constexpr double kOwnRange = 1e75;

int open_listed(zlmenv* env, zlmlp* lp, std::int32_t count, std::int32_t limit) {
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_has_basis(lp) && !lp_has_simplex_solution(lp)) return ZLMERR_NO_BASIS;
    if (count < 0 || count > limit) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

// Whether row i's logical, or column j, is basic in the stored basis; the
// solution's statuses stand in for a problem that holds only those.
bool row_basic(const zlmlp* lp, std::int32_t i) {
    if (lp_has_basis_record(lp)) return lp->basis->rstat[i] == kBasic;
    const std::int32_t j = spx_row_column_find(lp, i, nullptr);
    return j >= 0 && lp->solution->vstat[j] == kBasic;
}

bool column_basic(const zlmlp* lp, std::int32_t j) {
    if (lp_has_basis_record(lp)) return lp->basis->cstat[j] == kBasic;
    return lp->solution != nullptr && lp->solution->vstat != nullptr && lp->solution->vstat[j] == kBasic;
}

// The pivot tolerance the operation factors and updates with, on the work
// record the set-up left.
void raise_markowitz(zlmenv* env, zlmlp* lp) {
    if (lp->spx_work == nullptr) return;
    const double u = std::max(kMinMarkowitz, param_dbl(env, ZLM_PARAM_EPMRK));
    if (lp->spx_work->markowitz < u) lp->spx_work->markowitz = u;
}

bool primal_feasible(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const double f = param_dbl(env, ZLM_PARAM_EPRHS);
    for (std::int32_t k = 0; k < d->nrows; ++k) {
        double l, u;
        spx_adv_bounds(d, s->head[k], &l, &u);
        if (s->xbasic[k] > u + f || s->xbasic[k] < l - f) return false;
    }
    return true;
}

int dual_feasible(zlmenv* env, zlmlp* lp, const double* dj) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const double t = param_dbl(env, ZLM_PARAM_EPOPT);
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        const std::int32_t st = s->vstat[j];
        if (st == kBasic) continue;
        double l, u;
        spx_adv_bounds(d, j, &l, &u);
        if (u - l < 1e-10) continue;
        if (st == kFreeSuper && (dj[j] > t || dj[j] < -t)) return 0;
        if (st == kAtLower && dj[j] < -t) return 0;
        if (st == kAtUpper && dj[j] > t) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- pivoting in

int pivot_in_work(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count) {
    scale_problem(env, lp, param_int(env, ZLM_PARAM_SCAIND));
    lp->status = 0;
    raise_markowitz(env, lp);
    // The status was just cleared, so the set-up installs the stored basis
    // afresh and takes the fixed columns out; every return from here on
    // puts them back.
    if (int rc = spx_prepare_basis(env, lp, 1, 0); rc != 0) return rc;
    raise_markowitz(env, lp);
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    const std::int32_t m = lp->data->nrows;
    const std::int32_t n = lp->data->ncols;
    std::int32_t* mark = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
    if (mark == nullptr) {
        spx_adv_release(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    std::uint64_t mark_work = 2 * static_cast<std::uint64_t>(m);
    // Rows that have a logical column already; the others get a unit column.
    std::memset(mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    const std::int32_t ncur0 = lp->data->ncols_cur;
    for (std::int32_t j = n; j < ncur0; ++j) mark[spx_column_row(lp, j)] = 1;
    mark_work += 2 * static_cast<std::uint64_t>(ncur0 > n ? ncur0 : n) + 4 * static_cast<std::uint64_t>(count);
    int rc = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        if (mark[rows[k]] != 0) continue;
        if (spx_add_unit_column(lp, rows[k]) < 0) rc = ZLMERR_NO_MEMORY;
        mark[rows[k]] = 1;
    }
    std::memset(mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < count; ++k) mark[rows[k]] = 1;
    adv_ratio_ctx c;
    if (rc == 0) rc = spx_adv_ratio_open(env, lp, &c);
    // A listed row's logical in the basis is free while the call runs, so
    // that no ratio test ever lets it leave again.
    auto free_pass = [&]() {
        std::uint64_t freed = 0;
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = lp->solution->head[p];
            if (h < n || mark[spx_column_row(lp, h)] == 0) continue;
            c.lbB[p] = -kInfBound;
            c.ubB[p] = kInfBound;
            ++freed;
        }
        clk_charge_env(env, 3 * freed + 2 * static_cast<std::uint64_t>(m));
    };
    if (rc == 0) free_pass();
    long long moved = 0;
    const std::int32_t ncur = lp->data->ncols_cur;
    for (std::int32_t j = n; j < ncur && rc == 0; ++j) {
        mark_work += 2;
        if (lp->solution->vstat[j] == kBasic || mark[spx_column_row(lp, j)] == 0) continue;
        const std::int32_t before = lp->solution->vstat[j];
        lp->solution->vstat[j] = kFreeSuper;
        if ((rc = spx_adv_ratio_ftran(&c, j)) != 0) break;
        // The logical's own bounds do not stop it: an equality row's unit
        // column, fixed at zero, must be able to move as well.
        const double lj = c.wlb[j], uj = c.wub[j];
        c.wlb[j] = -kOwnRange;
        c.wub[j] = kOwnRange;
        adv_primal_step r = spx_adv_primal_ratio(&c, j, 1);
        if (r.status != 0 || r.position < 0) r = spx_adv_primal_ratio(&c, j, -1);
        int x = 0;
        const bool found = r.status == 0 && r.position >= 0;
        if (found) x = spx_adv_basis_change(&c, r.position, r.leave_status, j);
        c.wlb[j] = lj;
        c.wub[j] = uj;
        // No basic variable could make room, or the change was refused: the
        // logical keeps its place and its value at its bound.
        if (lp->solution->vstat[j] != kBasic) lp->solution->vstat[j] = before;
        if (!found || x == kAdvRejected) continue;
        if (x != 0) {
            rc = x == kLuSingularRepaired ? ZLMERR_SINGULAR : x;
            break;
        }
        // A refactorization read the basic bounds again.
        const lu_factor* f = lp->factor;
        if (f != nullptr && f->update_count == 0) free_pass();
        if (lp->solution->vstat[j] == kBasic) {
            ++moved;
            const std::int32_t p = lp->solution->head[r.position] == j ? r.position : spx_adv_position(lp, j);
            if (p >= 0) {
                c.lbB[p] = -kInfBound;
                c.ubB[p] = kInfBound;
            }
        }
    }
    clk_charge_env(env, mark_work);
    mem_free_env(env, &mark);
    spx_adv_ratio_close(&c);
    // The true bounds of the logicals come back with the basic values, and
    // the fixed columns with the closing step (or at once on a failure).
    if (rc == 0) rc = spx_adv_basic_values(env, lp);
    if (rc != 0) {
        spx_adv_release(env, lp);
        spx_adv_basic_values(env, lp);
        return rc;
    }
    if ((rc = spx_adv_finish(env, lp, kAlgPivotIn)) != 0) return rc;
    if (display) {
        if (moved == 1) chan_print(env, env->channel[kChanResults], "1 row pivoted in.\n");
        else chan_print(env, env->channel[kChanResults], "%lld rows pivoted in.\n", moved);
    }
    lp->solution->pfeas = primal_feasible(env, lp) ? 1 : 0;
    lp->status = ZLM_STAT_NUM_BEST;
    lp->solution->dfeas = 0;
    return 0;
}

// ---------------------------------------------------------------- pivoting out

// Dual row weights of the head by the pricing choice: none for pricing on
// infeasibilities alone, unit reference weights for the choices that start
// from them, the exact ||e_p B^-1||^2 otherwise. A row only one basic column
// touches needs no solve: its row of the basis inverse is e_i / v.
int dual_weights(zlmenv* env, zlmlp* lp, std::int32_t pricing, double* w) {
    const std::int32_t m = lp->data->nrows;
    if (pricing == ZLM_DPRIIND_STEEPQSTART || pricing == ZLM_DPRIIND_DEVEX) {
        for (std::int32_t p = 0; p < m; ++p) w[p] = 1.0;
        clk_charge_env(env, static_cast<std::uint64_t>(m));
        return 0;
    }
    std::int32_t* touch = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(m) + 1);
    double* coef = mem_env_alloc_array<double>(env, m + 1);
    spx_svec rho{0, mem_env_alloc_array<std::int32_t>(env, m + 1), mem_env_alloc_array<double>(env, m + 1)};
    int rc = touch == nullptr || coef == nullptr || rho.ind == nullptr || rho.val == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        std::int32_t* count = touch;
        std::int32_t* at = touch + m;
        std::memset(count, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        std::uint64_t work = static_cast<std::uint64_t>(m);
        for (std::int32_t p = 0; p < m; ++p) {
            w[p] = 0.0;
            spx_svec col;
            spx_get_column(lp, lp->solution->head[p], &col);
            for (std::int32_t e = 0; e < col.count; ++e) {
                ++count[col.ind[e]];
                at[col.ind[e]] = p;
                coef[col.ind[e]] = col.val[e];
            }
            work += 5 * static_cast<std::uint64_t>(col.count);
        }
        for (std::int32_t i = 0; i < m; ++i)
            if (count[i] == 1 && coef[i] != 0.0) w[at[i]] = 1.0 / (coef[i] * coef[i]);
        clk_charge_env(env, work);
        detclock* clk = clk_current(env);
        for (std::int32_t p = 0; p < m && rc == 0; ++p) {
            if (w[p] > 0.0) continue;
            if ((rc = spx_solve_btran_unit(lp, p, &rho, clk)) != 0) break;
            double s = 0.0;
            for (std::int32_t k = 0; k < rho.count; ++k) s += rho.val[k] * rho.val[k];
            clk_charge(clk, static_cast<std::uint64_t>(rho.count));
            w[p] = s > 1e-4 ? s : 1e-4;
        }
    }
    mem_free_env(env, &touch);
    mem_free_env(env, &coef);
    mem_free_env(env, &rho.ind);
    mem_free_env(env, &rho.val);
    return rc;
}

// The dual state keeps the weights for the head they were computed for, so
// that the next dual run starts from them; pricing on infeasibilities keeps
// none.
int keep_dual_weights(zlmenv* env, zlmlp* lp, std::int32_t pricing, bool* kept) {
    *kept = false;
    dual_simplex_state* ds = lp->dspx;
    if (ds == nullptr || ds->weights == nullptr) return 0;
    ds->nweights = 0;
    if (pricing == ZLM_DPRIIND_FULL || pricing == 6) return 0;
    if (int rc = dual_weights(env, lp, pricing, ds->weights); rc != 0) return rc;
    ds->nweights = lp->data->nrows;
    *kept = true;
    return 0;
}

// Fixed columns out of the simplex for the call: the listed ones among them
// stay basic at 0 until their pivot puts them at their bound, which is their
// true value once they are back. The classification is made from the bounds
// as they are now; a call that finds them out already leaves them so.
int take_fixed_out(zlmenv* env, zlmlp* lp, bool* contradictory) {
    *contradictory = false;
    spx_work* w = lp->spx_work;
    if (w->fix_out != 0) return 0;
    w->start_ready = 0;
    lp_data* d = lp->data;
    const int rc = spx_check_bounds(env, lp, w->col_work);
    if (rc == kSpxContradictory) {
        // The warning named the column; nothing is taken out.
        w->start_ready = 0;
        w->count_d = 0;
        *contradictory = true;
        return 0;
    }
    if (rc != 0) return rc;
    if (int r = spx_remove_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset); r != 0) return r;
    if (w->count_d == 0) return 0;
    w->fix_out = 1;
    return spx_adv_basic_values(env, lp);
}

int pivot_out_moves(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, std::int32_t pricing);

int pivot_out_work(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count) {
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    raise_markowitz(env, lp);
    if (lp->spx_work != nullptr) lp->spx_work->singlim = kNoLimit;
    lp->solution->method = ZLM_ALG_PIVOTOUT;
    if (int rc = dspx_init_state(env, lp); rc != 0) return rc;
    const std::int32_t pricing = param_int(env, ZLM_PARAM_DPRIIND);
    dspx_set_limits(env, lp, pricing);
    // Contradictory bounds are the problem's answer, not a failure: the
    // warning names the column and the basis stays as it is.
    bool contradictory = false;
    int rc = take_fixed_out(env, lp, &contradictory);
    if (rc == 0 && contradictory) {
        lp->status = ZLM_STAT_INFEASIBLE;
        lp->solution->exists = 0;
        lp->solution->pfeas = 0;
        lp->solution->dfeas = 0;
        return 0;
    }
    if (rc == 0) rc = pricing < ZLM_DPRIIND_AUTO || pricing > 6 ? ZLMERR_PRIIND : 0;
    if (rc == 0) rc = pivot_out_moves(env, lp, cols, count, pricing);
    // The closing step put them back on success; every other way out too.
    spx_adv_release(env, lp);
    return rc;
}

int pivot_out_moves(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, std::int32_t pricing) {
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    // Basis position of every basic structural column, rebuilt only when a
    // pivot moved the column looked for.
    std::int32_t* where = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n) + 1, sizeof(std::int32_t)));
    std::uint64_t map_work = 0;
    auto fill_map = [&](std::uint64_t per_position) {
        for (std::int32_t p = 0; p < m; ++p)
            if (lp->solution->head[p] < n) where[lp->solution->head[p]] = p;
        map_work += per_position * static_cast<std::uint64_t>(m);
    };
    adv_ratio_ctx c;
    int rc = where == nullptr ? ZLMERR_NO_MEMORY : spx_adv_ratio_open(env, lp, &c);
    if (rc == 0) fill_map(1);
    long long moved = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t j = cols[k];
        map_work += 3;
        if (lp->solution->vstat[j] != kBasic) continue;
        if (lp->solution->head[where[j]] != j) fill_map(2);
        const std::int32_t p = where[j];
        if ((rc = spx_adv_ratio_row(&c, p)) != 0) break;
        // A fixed column rests at either side: the leaving variable going
        // up first, down when nothing can enter that way.
        adv_dual_step r = spx_adv_dual_ratio(&c, 1);
        if (r.status != 0 || r.enter < 0) r = spx_adv_dual_ratio(&c, -1);
        if (r.status != 0 || r.enter < 0) continue;
        // A repaired singular basis is accepted: the singular limit is off.
        const int x = spx_adv_basis_change(&c, p, kAtLower, r.enter);
        if (x != 0 && x != ZLMERR_SINGULAR && x != kAdvRejected) {
            rc = x;
            break;
        }
        if (lp->solution->vstat[j] != kBasic) ++moved;
    }
    clk_charge_env(env, map_work);
    mem_free_env(env, &where);
    spx_adv_ratio_close(&c);
    lp->status = 0;
    lp->solution->pfeas = 0;
    lp->solution->dfeas = 0;
    if (rc != 0) return rc;
    // A fresh factorization of the final head, then its values and weights.
    rc = spx_adv_refactor(env, lp);
    if (rc != 0 && rc != kLuSingularRepaired) return rc;
    double* dj = mem_env_alloc_array<double>(env, d->ncols_cur);
    if (dj == nullptr) return ZLMERR_NO_MEMORY;
    bool kept = false;
    rc = spx_adv_finish(env, lp, ZLM_ALG_PIVOTOUT);
    if (rc == 0) rc = spx_adv_duals(env, lp, nullptr, dj);
    if (rc == 0) rc = keep_dual_weights(env, lp, pricing, &kept);
    if (rc == 0 && kept) rc = spx_save_basis(env, lp, lp->dspx->weights);
    if (rc == 0) {
        if (display) {
            if (moved == 1) chan_print(env, env->channel[kChanResults], "One variable pivoted out.\n");
            else chan_print(env, env->channel[kChanResults], "%lld variables pivoted out.\n", moved);
        }
        lp->solution->dfeas = dual_feasible(env, lp, dj);
        lp->solution->pfeas = 0;
        lp->status = ZLM_STAT_NUM_BEST;
    }
    mem_free_env(env, &dj);
    return rc;
}

}  // namespace

int spx_pivot_in(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count) {
    if (int rc = open_listed(env, lp, count, lp->data->nrows); rc != 0) return rc;
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    if (count == 0 && display) {
        chan_print(env, env->channel[kChanWarning], "No rows to pivot in.\n");
        return 0;
    }
    if (count > 0 && rows == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t m = lp->data->nrows;
    for (std::int32_t k = 0; k < count; ++k)
        if (rows[k] < 0 || rows[k] >= m) return err_print(env, ZLMERR_ROW_INDEX_RANGE, static_cast<long long>(rows[k]));
    // The scan stops at the first listed row whose logical is not basic.
    std::int32_t scanned = 0;
    bool all_basic = true;
    while (scanned < count && all_basic) all_basic = row_basic(lp, rows[scanned++]);
    clk_charge_env(env, static_cast<std::uint64_t>(count) + 2 * static_cast<std::uint64_t>(scanned));
    if (all_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated row variables are basic.\n");
        return 0;
    }
    return spx_pivot_in_body(env, lp, rows, count);
}

int spx_pivot_in_body(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count) {
    // The caller's pivot tolerance comes back whatever happens.
    const double epmrk = param_dbl(env, ZLM_PARAM_EPMRK);
    if (epmrk < kMinMarkowitz) param_set_dbl(env, ZLM_PARAM_EPMRK, kMinMarkowitz);
    const int rc = pivot_in_work(env, lp, rows, count);
    chan_flush(env->channel[kChanResults]);
    if (epmrk < kMinMarkowitz) param_set_dbl(env, ZLM_PARAM_EPMRK, epmrk);
    return rc;
}

int spx_pivot_out(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count) {
    if (int rc = open_listed(env, lp, count, lp->data->ncols); rc != 0) return rc;
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    if (count == 0 && display) {
        chan_print(env, env->channel[kChanWarning], "No variables to pivot out.\n");
        return 0;
    }
    if (count > 0 && cols == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = lp->data;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cols[k];
        if (j < 0 || j >= d->ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(j));
        if (d->ub[j] - d->lb[j] >= 1e-10) return ZLMERR_NOT_FIXED;
    }
    // The scan stops at the first basic column it examines.
    std::int32_t scanned = 0;
    bool none_basic = true;
    while (scanned < count && none_basic) none_basic = !column_basic(lp, cols[scanned++]);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count) + 2 * static_cast<std::uint64_t>(scanned));
    if (none_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated variables are nonbasic.\n");
        return 0;
    }
    return spx_pivot_out_body(env, lp, cols, count);
}

int spx_pivot_out_body(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count) {
    const lp_solution* s0 = lp->solution;
    if ((s0 != nullptr && (s0->psuper.count > 0 || s0->dsuper.count > 0)) || lp_has_basis_values(lp))
        return ZLMERR_SBASE_INCOMPAT;
    chg_notify(env, lp, kChgPivotOut);
    scale_problem(env, lp, param_int(env, ZLM_PARAM_SCAIND));
    const int rc = pivot_out_work(env, lp, cols, count);
    chan_flush(env->channel[kChanResults]);
    return rc;
}

}  // namespace zelmo
