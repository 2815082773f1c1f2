// A restart searches a newer reduced problem with a fresh solve state. The
// incumbent of the earlier passes lives on in the user's store only: unless
// it comes over, the new pass runs with the cutoff but no incumbent, so the
// node log shows none, and the heuristics that start from the incumbent
// (RINS, the solution polishers) have nothing to start from until the search
// finds the point again.
#include "mip/incumbents/incumbent_carry.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Structure whose feasibility the plain row test below cannot judge: such
// problems keep the cutoff only.
bool plain_rows_only(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->sos != nullptr && d->sos->count > 0) return false;
    if (d->indicators != nullptr && d->indicators->count > 0) return false;
    if (d->gencons != nullptr || d->ncols_rng > d->ncols || lp_has_qconstr_type(lp) || lp_has_qobj_type(lp))
        return false;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < d->ncols; ++j)
            if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return false;
    return lp_is_scaled(lp) == 0;
}

// x within lp's bounds, integral where lp wants it, and in every row, to
// the feasibility and integrality tolerances; *objective gets its value in
// the minimisation sense.
bool satisfies(zlmenv* env, const zlmlp* lp, const double* x, double* objective, std::uint64_t* work) {
    const lp_data* d = lp->data;
    const double feastol = param_dbl(env, ZLM_PARAM_EPRHS), inttol = param_dbl(env, ZLM_PARAM_EPINT);
    env_array<double> activity(env, std::max(d->nrows, 1));
    if (activity.p == nullptr) return false;
    std::fill(activity.p, activity.p + std::max(d->nrows, 1), 0.0);
    double z = d->objoffset;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double v = x[j];
        if (v < d->lb[j] - feastol || v > d->ub[j] + feastol) return false;
        if (d->ctype != nullptr && d->ctype[j] != 'C' && std::fabs(v - std::round(v)) > inttol) return false;
        z += d->obj[j] * v;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            activity[d->matind[p]] += d->matval[p] * v;
        *work += 2 + 2 * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const double r = d->rhs[i], a = activity[i];
        const double tol = feastol * std::max(1.0, std::fabs(r));
        switch (d->sense[i]) {
            case 'L':
                if (a > r + tol) return false;
                break;
            case 'G':
                if (a < r - tol) return false;
                break;
            case 'E':
                if (std::fabs(a - r) > tol) return false;
                break;
            default: {
                const double w = d->rngval != nullptr ? d->rngval[i] : 0.0;
                if (a < std::min(r, r + w) - tol || a > std::max(r, r + w) + tol) return false;
            }
        }
    }
    *work += 2 * static_cast<std::uint64_t>(d->nrows);
    *objective = (d->objsense < 0 ? -1.0 : 1.0) * z;
    return true;
}

}  // namespace

int inc_carry_user_incumbent(zlmenv* env, zlmlp* user, zlmlp* lp, mip_solve_state* state, int restart) {
    if (user == nullptr || user == lp || user->mip == nullptr || user->mip->solve_state == nullptr) return 0;
    incumbent_store* from = user->mip->solve_state->incumbents;
    incumbent_store* to = state != nullptr ? state->incumbents : nullptr;
    if (from == nullptr || to == nullptr || !inc_has_incumbent(from) || !inc_has_x(from) || inc_values_stale(from))
        return 0;
    const double z = inc_get_objective(from);
    if (!(z < inc_get_objective_or_inf(to))) return 0;
    // The map reaches the user's newest reduced problem only.
    if (user->presolve == nullptr || user->presolve->reduced_lp != lp || !plain_rows_only(lp)) return 0;
    const std::int32_t n = lp->data->ncols;
    // The user's store keeps its own column count (range columns among
    // them); the map reads the structural ones.
    if (inc_get_column_count(from) < user->data->ncols) return 0;
    env_array<double> ux(env, inc_get_column_count(from)), x(env, std::max(n, 1));
    if (ux.p == nullptr || x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (inc_copy_x(env, from, ux.p) != 0) return 0;
    std::fill(x.p, x.p + std::max(n, 1), 0.0);
    if (post_crush_x(env, user, ux.p, x.p) != 0) return 0;
    std::uint64_t work = 0;
    double objective = 0;
    const bool feasible = satisfies(env, lp, x.p, &objective, &work);
    clk_charge_env(env, work);
    // A value that differs from the user's would make the two stores
    // disagree on what the incumbent is worth.
    if (!feasible || std::fabs(objective - z) > 1e-6 * std::max(1.0, std::fabs(z))) return 0;
    int accepted = 0;
    return inc_submit(to, env, user, lp, state->pool, -1, z, restart, 0, 0, 0, 0, x.p, 0, 0, nullptr, 0, nullptr,
                      nullptr, 1, 0, &accepted);
}

}  // namespace zelmo
