// The primal run against stalling: a stall of the measure starts the
// perturbation of the basic bounds, and under one in force moves the
// tolerances to the error the values carry and shifts what the basic
// values then violate.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "runtime/random.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_pricing_choice.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr int kParamSimDisplay = 1019;
constexpr int kParamPerLim = 1028;

// Every basic variable more than the phase-1 tolerance t outside a finite
// bound gets that bound moved out to it, by at least 10 t so that the
// Harris test sees room past the value; the artificial unit columns, fixed
// at zero, move only as far as their value. A move of more than 1000 is
// not made. Runs only while shifting is allowed.
void shift_all_bounds(primal_run* r, primal_ratio_view* view, std::int32_t n_unit, double t) {
    spx_basis_state& b = r->b;
    if (view->shift_allowed == 0 || r->shift_count >= view->shift_limit) return;
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(b.m));
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        const double x = b.xb[p];
        const bool below = r->lbB[p] > -kBoundInf && x < r->lbB[p] - t;
        const bool above = !below && r->ubB[p] < kBoundInf && x > r->ubB[p] + t;
        if (!below && !above) continue;
        double e = below ? r->lbB[p] - x : x - r->ubB[p];
        if (e < 10.0 * t && j < n_unit) e = 10.0 * t;
        if (e > 1000.0) continue;
        if (below) {
            r->lbB[p] -= e;
            b.lo[j] -= e;
        } else {
            r->ubB[p] += e;
            b.up[j] += e;
        }
        ++r->shift_count;
    }
}

// A stall under a perturbation already in force may be the tolerances
// being too tight for the error the values carry: phase 1 widens the
// feasibility tolerance to the primal residual (a rung up when that finds
// nothing), phase 2 the optimality tolerance to the dual residual, and the
// phase-1 tolerance comes down a rung; what the basic values then violate
// by more than it is shifted away.
void stalled_tolerances(zlmlp* lp, primal_run* r, primal_ratio_view* view) {
    primal_simplex_state* s = lp->pspx;
    if (r->phase == 1) {
        const double before = s->feas_tol;
        if (spx_compute_basic_values(&r->b) != 0) return;
        pspx_widen_from_primal_residual(lp, r, &s->feas_tol);
        if (s->feas_tol <= before) {
            spx_raise_tolerance(&s->feas_tol);
            spx_raise_tolerance(&s->feas_tol_p1);
        }
    } else {
        const double before = s->opt_tol;
        if (spx_solve_btran(lp, r->y, r->cB, clk_current(r->b.env)) != 0) return;
        pspx_widen_from_dual_residual(lp, r, &s->opt_tol);
        if (s->opt_tol <= before) spx_raise_tolerance(&s->opt_tol);
        spx_lower_tolerance(&s->feas_tol_p1);
        shift_all_bounds(r, view, lp->data->ncols_slk, s->feas_tol_p1);
    }
    r->rw->tol = s->feas_tol_p1;
}

}  // namespace

// Iterations without progress before the monitor acts: the perturbation
// limit parameter, else a count that grows with the rows.
std::int32_t pspx_stall_limit_for(zlmenv* env, std::int32_t m) {
    const int set = param_int(env, kParamPerLim);
    if (set > 0) return set;
    return pspx_default_stall_limit(m);
}

std::int32_t pspx_default_stall_limit(std::int32_t m) {
    static const struct {
        std::int32_t rows, limit;
    } table[] = {{1000, 400}, {5000, 500}, {7500, 600}, {10000, 700}, {15000, 900},
                 {20000, 1100}, {30000, 1600}, {40000, 2100}};
    for (const auto& t : table)
        if (m < t.rows) return t.limit;
    return 2600;
}

// Moves the finite bounds of every basic column outward by a random amount
// up to the magnitude, so that degenerate vertices come apart; a basic
// slack moves its row's right-hand side, which is its lower bound moving
// down. The phase-1 tolerance comes down below the magnitude first, so
// that the ratio tests do not treat the moved bounds as equal. The true
// bounds stay in olo and oup; restore_bounds puts them back. A start that
// finds nothing to move (only fixed and artificial columns basic) leaves
// the run unperturbed and says nothing.
void pspx_perturb_start(zlmenv* env, zlmlp* lp, primal_run* r) {
    spx_basis_state& b = r->b;
    const lp_data* d = lp->data;
    primal_simplex_state* s = lp->pspx;
    auto movable = [&](std::int32_t j) { return b.status[j] == kBasic && b.lo[j] != b.up[j]; };
    std::int32_t first = 0;
    while (first < d->ncols_slk && !(movable(first) && (b.lo[first] > -kBoundInf || b.up[first] < kBoundInf)))
        ++first;
    spxk::charge(clk_current(env), 2 * static_cast<std::uint64_t>(d->ncols_slk));
    if (first == d->ncols_slk) return;
    if (++r->perturb_starts > 1) r->magnitude = std::min(1e-6, r->magnitude / 10.0);
    if (r->perturbed == 0) {
        r->tol_unperturbed[0] = s->feas_tol2;
        r->tol_unperturbed[1] = s->feas_tol_p1;
    }
    if (s->feas_tol_p1 * 100.0 > r->magnitude) s->feas_tol2 = s->feas_tol_p1 = r->magnitude / 100.0;
    r->rw->tol = s->feas_tol_p1;
    const double mag = r->magnitude;
    for (std::int32_t j = first; j < d->ncols_slk; ++j) {
        if (!movable(j)) continue;
        if (b.lo[j] > -kBoundInf) b.lo[j] -= rand_next_double(env) * mag;
        if (j < d->ncols_rng && b.up[j] < kBoundInf) b.up[j] += rand_next_double(env) * mag;
    }
    r->perturbed = 1;
    if (param_int(env, kParamSimDisplay) != 0)
        chan_print(env, env->channel[kChanResults], r->perturb_starts == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
}

// The residual checks read the duals, basic costs and b - A_N x_N from the
// problem's records; the run's own arrays stand in for the call.
void pspx_widen_from_dual_residual(zlmlp* lp, primal_run* r, double* tol) {
    lp_solution* sol = lp->solution;
    double* const pi = sol->pi;
    double* const cb = sol->row_work_a;
    sol->pi = r->y;
    sol->row_work_a = r->cB;
    lp->pspx->phase = r->phase;
    spx_dual_residual(lp, tol, clk_current(r->b.env));
    sol->pi = pi;
    sol->row_work_a = cb;
}

void pspx_widen_from_primal_residual(zlmlp* lp, primal_run* r, double* tol) {
    double* const rw = lp->spx_work->row_work;
    lp->spx_work->row_work = r->b.work;
    lp->pspx->phase = r->phase;
    spx_primal_residual(lp, tol, clk_current(r->b.env));
    lp->spx_work->row_work = rw;
}

// Once per iteration: progress resets the reference; a stall longer than
// the limit starts the perturbation, or under one in force adjusts the
// tolerances. A phase change resets the reference; it restarts the stall
// count only when the phase comes back below the least measure it had:
// a phase-2 pivot that loses feasibility by a hair and a phase-1 pivot
// that wins it back, over and over at one objective, are a stall (a badly
// scaled work LP flipped so between the phases for as long as it was let).
// A phase come back above that least measure takes it as its reference:
// a cycle that enters each phase high and steps down to the same least
// values within it, round after round, is a stall as well (a warm re-solve
// flipped so, 52 iterations a round, with each round's steps counted as
// progress). Under a perturbation in force, a long stretch that wins no
// new least measure ends the run (exhausted) rather than adjust the
// tolerances for ever.
void pspx_progress_check(zlmenv* env, zlmlp* lp, primal_run* r, primal_progress* pm, primal_ratio_view* view,
                    double measure) {
    const std::int64_t it = r->b.iterations;
    const int k = r->phase == 1 ? 0 : 1;
    double& best = pm->best[k];
    const bool below_best = best >= kBoundInf || measure < best - 1e-10 * (1.0 + std::fabs(best));
    double& record = pm->record[k];
    if (record >= kBoundInf || measure < record - 1e-10 * (1.0 + std::fabs(record))) {
        record = measure;
        pm->record_at = it;
    } else if (r->perturbed && it - pm->record_at > static_cast<std::int64_t>(kIdleLimits) * pm->idle_limit) {
        pm->exhausted = true;
        return;
    }
    if (pm->phase != r->phase) {
        pm->phase = r->phase;
        pm->reference = below_best ? measure : best;
        best = std::min(best, measure);
        if (below_best) {
            pm->since = it;
            return;
        }
    } else if (measure < pm->reference - 1e-10 * (1.0 + std::fabs(pm->reference))) {
        pm->reference = measure;
        pm->since = it;
        best = std::min(best, measure);
        return;
    }
    if (pm->since + pm->stall_limit >= it) return;
    if (r->perturbed) {
        stalled_tolerances(lp, r, view);
    } else {
        // New bounds: their measures are not comparable with the old ones.
        pm->record[0] = pm->record[1] = kBoundInf;
        pm->record_at = it;
        pspx_perturb_start(env, lp, r);
        if (r->perturb_starts > 1 && r->magnitude <= 1e-6 && pm->stall_limit < (1 << 29)) pm->stall_limit *= 2;
    }
    // The bounds moved (or the tolerances did): the measures start afresh.
    pm->best[0] = pm->best[1] = kBoundInf;
    pm->reference = measure;
    pm->since = it;
}

}  // namespace zelmo
