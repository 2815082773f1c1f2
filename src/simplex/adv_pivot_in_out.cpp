// Pivoting the logicals of listed rows into the basis by primal steps, and
// listed fixed columns out of it by dual steps. A row's logical that got
// into the basis stays there for the rest of the call; a variable neither
// direction can move stays where it was and the call goes on.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

int open_listed(zlmenv* env, zlmlp* lp, std::int32_t count, std::int32_t limit) {
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_has_basis(lp) && !lp_has_simplex_solution(lp)) return ZLMERR_NO_BASIS;
    if (count < 0 || count > limit) return ZLMERR_BAD_ARGUMENT;
    return 0;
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
    lp->status = 0;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    // Every listed row's logical (a unit column for a row that has none).
    std::int32_t* logical = mem_env_alloc_array<std::int32_t>(env, count);
    if (logical == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    bool all_basic = true;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        logical[k] = spx_row_column_get(lp, rows[k], nullptr);
        if (logical[k] < 0) rc = ZLMERR_NO_MEMORY;
        else if (lp->solution->vstat[logical[k]] != kBasic) all_basic = false;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    if (rc == 0 && all_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated row variables are basic.\n");
        mem_free_env(env, &logical);
        return spx_adv_finish(env, lp, kAlgPivot);
    }
    const lp_data* d = lp->data;
    unsigned char* pinned = static_cast<unsigned char*>(mem_env_calloc(env, static_cast<std::uint64_t>(d->ncols_cur) + 1, 1));
    if (rc == 0 && pinned == nullptr) rc = ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < count && rc == 0; ++k)
        if (lp->solution->vstat[logical[k]] == kBasic) pinned[logical[k]] = 1;
    adv_ratio_ctx c;
    if (rc == 0) rc = spx_adv_ratio_open(env, lp, &c);
    // A listed row's logical in the basis is free while the call runs, so
    // that no ratio test ever lets it leave again.
    auto free_pass = [&]() {
        for (std::int32_t p = 0; p < m; ++p) {
            if (pinned[lp->solution->head[p]] == 0) continue;
            c.lbB[p] = -kInfBound;
            c.ubB[p] = kInfBound;
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(m));
    };
    if (rc == 0) free_pass();
    long long moved = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t j = logical[k];
        if (lp->solution->vstat[j] == kBasic) continue;
        if ((rc = spx_adv_ratio_ftran(&c, j)) != 0) break;
        adv_primal_step r = spx_adv_primal_ratio(&c, j, 1);
        if (r.status != 0 || r.position < 0) r = spx_adv_primal_ratio(&c, j, -1);
        if (r.status != 0 || r.position < 0) {
            // No basic variable can make room: the logical stays out.
            lp->solution->vstat[j] = kFreeSuper;
            continue;
        }
        const int x = spx_adv_basis_change(&c, r.position, r.leave_status, j);
        if (x != 0 && x != ZLMERR_SINGULAR) {
            rc = x;
            break;
        }
        if (lp->solution->vstat[j] == kBasic) {
            pinned[j] = 1;
            ++moved;
        }
        free_pass();
    }
    spx_adv_ratio_close(&c);
    if (rc == 0) rc = spx_adv_basic_values(env, lp);
    if (rc == 0) rc = spx_adv_finish(env, lp, kAlgPivotIn);
    if (rc == 0) {
        if (display) {
            if (moved == 1) chan_print(env, env->channel[kChanResults], "1 row pivoted in.\n");
            else chan_print(env, env->channel[kChanResults], "%lld rows pivoted in.\n", moved);
        }
        lp->solution->pfeas = primal_feasible(env, lp) ? 1 : 0;
        lp->solution->dfeas = 0;
        lp->status = ZLM_STAT_NUM_BEST;
    }
    mem_free_env(env, &logical);
    mem_free_env(env, &pinned);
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
    const lp_solution* s0 = lp->solution;
    if ((s0 != nullptr && (s0->psuper.count > 0 || s0->dsuper.count > 0)) || lp_has_basis_values(lp))
        return ZLMERR_SBASE_INCOMPAT;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    bool none_basic = true;
    for (std::int32_t k = 0; k < count; ++k)
        if (lp->solution->vstat[cols[k]] == kBasic) none_basic = false;
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(count));
    if (none_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated variables are nonbasic.\n");
        return 0;
    }
    adv_ratio_ctx c;
    int rc = spx_adv_ratio_open(env, lp, &c);
    long long moved = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t j = cols[k];
        const std::int32_t p = spx_adv_position(lp, j);
        if (p < 0) continue;
        clk_charge_env(env, static_cast<std::uint64_t>(d->nrows));
        if ((rc = spx_adv_ratio_row(&c, p)) != 0) break;
        // A fixed column rests at either side: the first direction that
        // finds an entering column wins.
        adv_dual_step r = spx_adv_dual_ratio(&c, 1);
        if (r.status != 0 || r.enter < 0) r = spx_adv_dual_ratio(&c, -1);
        if (r.status != 0 || r.enter < 0) continue;
        const int x = spx_adv_basis_change(&c, p, kAtLower, r.enter);
        if (x != 0 && x != ZLMERR_SINGULAR) {
            rc = x;
            break;
        }
        if (lp->solution->vstat[j] != kBasic) ++moved;
    }
    spx_adv_ratio_close(&c);
    double* dj = mem_env_alloc_array<double>(env, d->ncols_cur);
    if (rc == 0 && dj == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = spx_adv_finish(env, lp, ZLM_ALG_PIVOTOUT);
    if (rc == 0) rc = spx_adv_duals(env, lp, nullptr, dj);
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

}  // namespace zelmo
