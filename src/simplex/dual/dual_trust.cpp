// How far a dual run trusts what it has, and what it does when that is not
// enough: the trust level that lets it conclude on updated values, the
// limit on cost shifts, the removal of shifts and perturbation, the choice
// between finishing with the dual or handing the basis to the primal
// simplex, and the widening of the optimality tolerance when the updated
// reduced costs drift.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Hidden parameters: the trust level (0..3) and the cleanup method after
// the perturbation is removed (-1 dual, 0 automatic, 1 primal).
constexpr int kParamTrust = 1017;
constexpr int kParamCleanupMethod = 1096;

using spxk::finite;

}  // namespace

void dspx_trust_load(dspx_run* run) {
    run->trust = param_int(run->env, kParamTrust);
    // Without a caller to finish with the primal simplex the dual goes on.
    run->cleanup_method = run->set.primal_handover != 0 ? param_int(run->env, kParamCleanupMethod) : -1;
    run->cleanup_kept_dual = 0;
    run->primal_cleanup = 0;
    run->shift_allowed = 1;
    run->shift_count = 0;
    run->shift_limit = kDspxShiftUnlimited;
    run->residual_adjusted = 0;
}

bool dspx_tolerances_cover(const dspx_run* run) {
    return run->set.feas_tol <= run->feas_tol0 && run->set.opt_tol <= run->opt_tol0;
}

bool dspx_trusted(const dspx_run* run) { return run->trust > 0 && dspx_tolerances_cover(run); }

bool dspx_may_shift(const dspx_run* run) { return run->shift_allowed != 0 && run->shift_count < run->shift_limit; }

double dspx_ratio_tol(const dspx_run* run) {
    const double tol = run->set.opt_tol;
    return run->ratio_share > 0.0 ? tol * run->ratio_share : tol;
}

// A perturbation breaks the ties of a degenerate vertex only where the
// Harris passes see its moves: with a bound as wide as the moves every
// perturbed reduced cost near zero ties again, and the ratio test picks
// among them as if the costs were their own (a degenerate assignment LP of
// 222 rows, 1e-6 tolerance against moves of 1e-6 of the costs, sat at 904
// of 924 for 75,000 iterations). Held as a share of the optimality
// tolerance, the bound follows its rungs.
constexpr double kPerturbedTolShare = 1e-3;

void dspx_narrow_ratio_tol(dspx_run* run, double magnitude) {
    const double narrow = kPerturbedTolShare * magnitude;
    if (dspx_ratio_tol(run) > narrow && run->set.opt_tol > 0.0) run->ratio_share = narrow / run->set.opt_tol;
}

void dspx_count_shift(dspx_run* run) {
    ++run->shift_count;
    run->shifted = 1;
}

bool dspx_replay_due(const dspx_run* run, bool marked_before, std::int32_t nrejected) {
    return !marked_before && nrejected > 0 && run->shift_allowed != 0 && run->shift_count >= run->shift_limit;
}

void dspx_remove_shifts(dspx_run* run, int outcome) {
    if (run->set.display > 0) {
        zlmchannel* ch = run->env->channel[kChanResults];
        if (run->perturbed) chan_print(run->env, ch, "Removing perturbation.\n");
        else chan_print(run->env, ch, "Removing shift (%lld).\n", static_cast<long long>(run->shift_count));
    }
    // Shifts that ended in a proof of infeasibility would only move the
    // same costs again: the run makes none after it.
    if (!run->perturbed && outcome == kDspxInfeasible) run->shift_allowed = 0;
    std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
    run->perturbed = 0;
    run->shifted = 0;
    run->shift_count = 0;
    run->shift_limit = kDspxShiftUnlimited;
    clk_charge(clk_current(run->env), static_cast<std::uint64_t>(run->n));
}

// The automatic choice counts, over the nonbasic columns that are not
// fixed, the dual infeasible ones (I) and the dual degenerate ones (Z); over
// the basic positions the primal degenerate ones (D, at or beyond a bound
// within the feasibility tolerance). Many dual degenerate columns against
// few primal degenerate positions favour the primal simplex, which moves
// freely where the dual would make step after step of length zero; each
// choice that kept the dual makes the next one lean further to the primal.
// The dual's degenerate columns are counted as the dual will meet them: a
// dual infeasible column without a box cannot flip, so the dual shifts its
// cost and it enters the count as one more column with zero reduced cost
// (on pilot87, 97 such columns cost the dual about 550 iterations of phase
// 1, phase 2 and a second cleanup; the primal finishes in 290).
int dspx_choose_primal_cleanup(dspx_run* run) {
    if (run->primal_cleanup != 0 || run->cleanup_method < 0) return 0;
    if (run->cleanup_method > 0) {
        run->primal_cleanup = 1;
        return 1;
    }
    // The counts read fresh reduced costs: a trusted run may still carry
    // updates.
    if (run->since_factor > 0) {
        if (int rc = dspx_refresh(run); rc != 0) return -rc;
        std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
        run->shifted = 0;
        if (int rc = dspx_compute_dual(run); rc != 0) return -rc;
    }
    const std::int32_t* vstat = run->lp->solution->vstat;
    const double t = run->set.opt_tol;
    std::int64_t infeasible = 0, degenerate = 0, structural = 0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        const bool fixed = run->lower[j] == run->upper[j];
        if (j < run->nstruct && !fixed) ++structural;
        if (run->pos[j] >= 0 || fixed) continue;
        const double dj = run->d[j];
        const bool lo = finite(run->lower[j]), up = finite(run->upper[j]);
        // The reduced cost oriented so that a negative value is infeasible.
        double v = 0.0;
        if (!lo && !up) v = -std::fabs(dj);
        else if (up && (vstat[j] == kAtUpper || !lo)) v = -dj;
        else v = dj;
        if (v < -t) {
            ++infeasible;
            // Shifted by the dual, it meets the dual as a degenerate one.
            if (!lo || !up) ++degenerate;
        } else if (v <= t) {
            ++degenerate;
        }
    }
    std::int64_t at_bound = 0;
    const std::int32_t* head = run->lp->solution->head;
    const double f = run->set.feas_tol;
    for (std::int32_t p = 0; p < run->m; ++p) {
        const std::int32_t j = head[p];
        const double x = run->x[j];
        if ((finite(run->lower[j]) && x <= run->lower[j] + f) || (finite(run->upper[j]) && x >= run->upper[j] - f))
            ++at_bound;
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->n + run->m));
    if (infeasible == 0) return 0;
    const double lhs = static_cast<double>(at_bound) / (run->cleanup_kept_dual + 1.0) * static_cast<double>(structural);
    const double rhs = static_cast<double>(run->m) * (static_cast<double>(degenerate) - 10.0);
    if (lhs < rhs) {
        run->primal_cleanup = 1;
        return 1;
    }
    ++run->cleanup_kept_dual;
    return 0;
}

// A loss of dual feasibility that comes back with no growth in the measured
// error moves the optimality tolerance one rung. Under perturbed or shifted
// costs the losses are the shifts' to mend, and the rungs stop at 1e-4:
// without a ceiling, on a degenerate assignment LP of 222 rows each loss met
// on the way moved the tolerance on, 1e-6 to 4.8 over 120 losses, and the
// ratio test it governs let the dual objective fall from 904 to -2453 over
// 230000 iterations (238111 in all, 76376 with the ceiling). Short of it the
// rungs stay: degenerate bin-packing nodes lean on them.
constexpr double kShiftedRungCeiling = 1e-4;

int dspx_adjust_dual_tolerance(dspx_run* run) {
    if (run->phase != 2 || run->since_factor == 0) return 0;
    double tol = run->set.opt_tol;
    const double old = tol;
    bool lost = false;
    if (int rc = dspx_dual_residual(run, &tol, &lost); rc != 0) return rc;
    if (!lost) return 0;
    ++run->select_adjustments;
    // The same loss coming back with no growth in the measured error: the
    // tolerance moves one rung anyway, or the loss would repeat for ever.
    if (run->select_adjustments > 2 && !(tol > old + 1e-10)) {
        tol = old;
        if (run->perturbed == 0 && run->shifted == 0) spx_raise_tolerance(&tol);
        else if (old < kShiftedRungCeiling) tol = std::min(2.0 * old, kShiftedRungCeiling);
    }
    run->set.opt_tol = tol;
    return 0;
}

}  // namespace zelmo
