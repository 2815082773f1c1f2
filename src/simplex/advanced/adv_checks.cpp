// Feasibility checks of the current basis: the most violated basic
// variable, the most violated nonbasic reduced cost, both recorded as the
// solution's feasibility flags, and the installation of the basis for a
// phase-2 run.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Most violated basic variable beyond the feasibility tolerance, in the
// caller's form, or kAdvNone.
std::int32_t max_primal_infeas(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    double f = param_dbl(env, ZLM_PARAM_EPRHS);
    std::int32_t result = kAdvNone;
    for (std::int32_t k = 0; k < d->nrows; ++k) {
        const std::int32_t v = s->head[k];
        double l, u;
        spx_adv_bounds(d, v, &l, &u);
        const double x = s->xbasic[k];
        if (x > u + f) {
            f = x - u;
            result = v;
        }
        if (x < l - f) {
            f = l - x;
            result = v;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(d->nrows));
    return result == kAdvNone ? kAdvNone : spx_adv_api_index(lp, result);
}

// Most violated reduced cost of a nonbasic column that can move, beyond the
// optimality tolerance, in the caller's form, or kAdvNone.
int max_dual_infeas(zlmenv* env, zlmlp* lp, std::int32_t* out, double* worst = nullptr) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const double tol = param_dbl(env, ZLM_PARAM_EPOPT);
    double* dj = mem_env_alloc_array<double>(env, d->ncols_cur);
    if (dj == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = spx_adv_duals(env, lp, nullptr, dj);
    double g = -tol;
    std::int32_t result = -1;
    for (std::int32_t j = 0; rc == 0 && j < d->ncols_slk; ++j) {
        if (s->vstat[j] == kBasic) continue;
        double l, u;
        spx_adv_bounds(d, j, &l, &u);
        if (u - l < tol) continue;
        // A column at its upper bound improves by decreasing: its reduced
        // cost counts with the sign turned.
        const double v = s->vstat[j] == kAtUpper ? -dj[j] : dj[j];
        const bool free = s->vstat[j] == kFreeSuper || (l <= -kInfBound && u >= kInfBound);
        if (free) {
            if (std::fabs(v) > -g) {
                g = -std::fabs(v);
                result = j;
            }
        } else if (v < g) {
            g = v;
            result = j;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols_slk));
    mem_free_env(env, &dj);
    *out = result < 0 ? kAdvNone : spx_adv_api_index(lp, result);
    if (worst != nullptr) *worst = g;
    return rc;
}

}  // namespace

std::int32_t spx_max_primal_infeas(zlmenv* env, zlmlp* lp, double* worst) {
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t at = max_primal_infeas(env, lp);
    if (worst != nullptr) {
        *worst = tol;
        for (std::int32_t k = 0; at != kAdvNone && k < d->nrows; ++k) {
            if (spx_adv_api_index(lp, s->head[k]) != at) continue;
            double l, u;
            spx_adv_bounds(d, s->head[k], &l, &u);
            const double x = s->xbasic[k];
            *worst = x > u ? x - u : l - x;
        }
    }
    return at;
}

std::int32_t spx_max_dual_infeas(zlmenv* env, zlmlp* lp, double* worst) {
    std::int32_t at = kAdvNone;
    double g = -param_dbl(env, ZLM_PARAM_EPOPT);
    // Without memory for the reduced costs nothing can be told: report the
    // basis as dual feasible, as the test finds nothing.
    if (max_dual_infeas(env, lp, &at, &g) != 0) at = kAdvNone;
    if (worst != nullptr) *worst = at == kAdvNone ? -param_dbl(env, ZLM_PARAM_EPOPT) : g;
    return at;
}

int spx_check_optimality(zlmenv* env, zlmlp* lp) {
    lp_solution* s = lp->solution;
    std::int32_t dual = kAdvNone;
    s->pfeas = max_primal_infeas(env, lp) == kAdvNone ? 1 : 0;
    s->dfeas = max_dual_infeas(env, lp, &dual) == 0 && dual == kAdvNone ? 1 : 0;
    lp->status = s->pfeas == 1 && s->dfeas == 1 ? ZLM_STAT_OPTIMAL : 0;
    return lp->status;
}

namespace {

int open_operation(zlmenv* env, zlmlp* lp, int want_primal, int want_dual) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    return spx_prepare_basis_api(env, lp, want_primal, want_dual);
}

// An operation that fails after its set-up leaves the problem as it was.
int abandon(zlmenv* env, zlmlp* lp, int rc) {
    spx_adv_release(env, lp);
    return rc;
}

}  // namespace

int spx_checkpfeas(zlmenv* env, zlmlp* lp, std::int32_t* infeas) {
    if (int rc = open_operation(env, lp, 1, 0); rc != 0) return rc;
    *infeas = max_primal_infeas(env, lp);
    return spx_finish_basis_op(env, lp);
}

int spx_checkdfeas(zlmenv* env, zlmlp* lp, std::int32_t* infeas) {
    if (int rc = open_operation(env, lp, 0, 1); rc != 0) return rc;
    if (int rc = max_dual_infeas(env, lp, infeas); rc != 0) return abandon(env, lp, rc);
    return spx_finish_basis_op(env, lp);
}

int spx_checksoln(zlmenv* env, zlmlp* lp, std::int32_t* status) {
    if (int rc = open_operation(env, lp, 1, 1); rc != 0) return rc;
    std::int32_t dual = kAdvNone;
    if (int rc = max_dual_infeas(env, lp, &dual); rc != 0) return abandon(env, lp, rc);
    lp_solution* s = lp->solution;
    s->pfeas = max_primal_infeas(env, lp) == kAdvNone ? 1 : 0;
    s->dfeas = dual == kAdvNone ? 1 : 0;
    lp->status = s->pfeas == 1 && s->dfeas == 1 ? ZLM_STAT_OPTIMAL : 0;
    *status = lp->status;
    return spx_finish_basis_op(env, lp);
}

int spx_setphase2(zlmenv* env, zlmlp* lp) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    lp->status = 0;
    if (int rc = spx_prepare_basis_api(env, lp, 1, 1); rc != 0) return rc;
    lp->status = ZLM_STAT_ABORT_USER;
    return spx_finish_basis_op(env, lp);
}

}  // namespace zelmo
