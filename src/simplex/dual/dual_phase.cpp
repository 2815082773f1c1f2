// The two phases of the dual simplex. Phase 2 works on the true bounds from
// a dual feasible basis. Phase 1 works on the same reduced costs with the
// artificial-bound problem: every nonbasic column sits at its direction,
// +1 or -1 on the side where its reduced cost is dual infeasible and 0
// where it is not, the right-hand side is zero, and a basic column counts
// as infeasible only when its value leaves 0 towards a bound it really has.
// The dual simplex on that problem lowers the sum of dual infeasibilities;
// when it has no infeasible row left the phase is chosen again.
//
// Boxed columns take no part in phase 1: a flip to the other bound makes
// any reduced cost of theirs dual feasible, and the entry to phase 2 makes
// those flips. They stay at 0 in phase 1.
#include <cmath>
#include <cstring>

#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

using spxk::finite;

// The true bounds and right-hand side back in the working arrays.
void true_bounds(dspx_run* run) {
    std::memcpy(run->lower, run->lower0, sizeof(double) * run->n);
    std::memcpy(run->upper, run->upper0, sizeof(double) * run->n);
    std::memcpy(run->rhs, run->lp->data->rhs, sizeof(double) * run->m);
    run->artificial = 0;
    dspx_note_boxes(run);
}

}  // namespace

bool dspx_check_dual_feasible(const dspx_run* run, double t) {
    std::int32_t j = 0;
    bool feasible = true;
    for (; j < run->n && feasible; ++j) {
        if (run->pos[j] >= 0) continue;
        const double l = run->lower0[j], u = run->upper0[j], dj = run->d[j];
        const bool lo = finite(l), up = finite(u);
        if (lo && up) continue;
        if (lo) feasible = dj >= -t;
        else if (up) feasible = dj <= t;
        else feasible = std::fabs(dj) <= t;
    }
    clk_charge(clk_current(run->env), 2 * static_cast<std::uint64_t>(j));
    return feasible;
}

void dspx_note_boxes(dspx_run* run) {
    const double* lower = run->lower;
    const double* upper = run->upper;
    unsigned char* kind = run->box_kind;
    for (std::int32_t j = 0; j < run->n; ++j) kind[j] = dspx_box_kind(lower[j], upper[j]);
}

void dspx_phase1_bounds(dspx_run* run, std::int32_t j) {
    const bool lo = finite(run->lower0[j]), up = finite(run->upper0[j]);
    if (run->pos[j] >= 0) {
        // A basic column's targets: 0 on each side where it has a bound.
        dspx_set_box(run, j, lo ? 0.0 : -kInfBound, up ? 0.0 : kInfBound);
        return;
    }
    if (lo && up) dspx_set_box(run, j, 0.0, 0.0);
    else if (lo) dspx_set_box(run, j, 0.0, 1.0);
    else if (up) dspx_set_box(run, j, -1.0, 0.0);
    else dspx_set_box(run, j, -1.0, 1.0);
}

void dspx_true_bounds(dspx_run* run) { true_bounds(run); }

int dspx_set_phase(dspx_run* run, int keep_tol, double t) {
    if (dspx_check_dual_feasible(run, t)) {
        true_bounds(run);
        run->phase = 2;
        dspx_fix_dual_infeasibilities(run);
        dspx_place_nonbasic(run);
        return dspx_compute_primal(run);
    }
    // Dual feasibility lost in phase 2: classify more strictly this time,
    // or when that is as strict as it goes, accept more.
    if (keep_tol == 0 && run->phase == 2) {
        if (run->dual_tol > 1e-13) spx_lower_tolerance(&run->dual_tol);
        else spx_raise_tolerance(&run->set.opt_tol);
    }
    const double c = run->dual_tol;
    std::int32_t* vstat = run->lp->solution->vstat;
    for (std::int32_t j = 0; j < run->n; ++j) {
        dspx_phase1_bounds(run, j);
        if (run->pos[j] >= 0) continue;
        const bool lo = finite(run->lower0[j]), up = finite(run->upper0[j]);
        if (lo && up) continue;
        // The side of the artificial box is the column's direction.
        const double dj = run->d[j];
        if (lo || !up) vstat[j] = dj < -c ? kAtUpper : kAtLower;
        else vstat[j] = dj > c ? kAtLower : kAtUpper;
    }
    std::memset(run->rhs, 0, sizeof(double) * run->m);
    clk_charge(clk_current(run->env), 4 * static_cast<std::uint64_t>(run->n) + run->m);
    run->phase = 1;
    run->artificial = 1;
    dspx_place_nonbasic(run);
    return dspx_compute_primal(run);
}

}  // namespace zelmo
