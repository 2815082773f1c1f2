// The dual simplex driver. Without a dual feasible start it first runs
// phase 1 on the artificial-bound problem (see dual_phase.cpp): the same
// reduced costs, each nonbasic column at the side its reduced cost makes
// dual infeasible, a zero right-hand side. When no row of that problem is
// infeasible the phase is chosen again; a basis still not dual feasible
// then means the problem has no dual feasible point. Phase 2 runs on
// perturbed costs; the cleanup loop restores the costs and goes round
// again, through phase 1 when the restored reduced costs need it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem_params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "runtime/random.hpp"
#include "runtime/text.hpp"
#include "lpopt/lp_symmetry.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "presolve/scaling.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_ring.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_basis_file.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/unscaled_check.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using spxk::finite;

constexpr int kParamAdvInd = 1001;
// Hidden: how the values of basic fixed columns come back after a run.
constexpr int kParamDualValueMode = 1017;
constexpr int kParamScaInd = 1034;
constexpr int kParamEffort = 1054;
constexpr int kParamObjLLim = 1025;
constexpr int kParamObjULim = 1026;
constexpr int kParamTiLim = 1039;
constexpr int kParamDetTiLim = 1127;
constexpr int kParamPerLim = 1028;

// A repair of a singular basis puts slack columns in place of dependent
// ones; their rows are marked for the test at the end of the run. The
// repair also moves the other basic columns to new positions, so the marks
// of the head before it (rejections, earlier repairs) are dropped.
void mark_fixed_rows(dspx_run* run) {
    std::memset(run->row_marks, 0, sizeof(std::int32_t) * run->m);
    run->rejected_count = 0;
    lu_repaired_positions(run->lp, run->head_before, run->flip, run->n, run->row_marks, kMarkFixedRow);
    clk_charge(clk_current(run->env), 4 * static_cast<std::uint64_t>(run->m));
}

// After a full stretch of updates: the refresh's work against the work of
// the iterations since the last one, per iteration, sets how many updates
// the next stretch may take. A refresh is a factorization plus passes over
// every column; an iteration touches only what its row and column reach.
// Where the refresh stays below a tenth of the stretch's work at the
// settings' interval the interval stands; above, it grows with the share,
// up to four times and never past the longest stretch. Only an interval a
// caller set shorter than that (strong branching's trials) can grow: the
// default is the longest stretch itself, within which the factor's cost
// rule decides. Ticks measure both, so runs repeat.
void adapt_refresh_interval(dspx_run* run, std::int32_t updates, std::uint64_t stretch, std::uint64_t refresh) {
    const std::int32_t base = run->set.refactor_interval;
    if (base >= kDspxLongestStretch) return;
    if (run->cycle_start == 0 || updates < base || updates <= 0 || stretch == 0) return;
    const double per_iteration = static_cast<double>(stretch) / updates;
    const double share = static_cast<double>(refresh) / (base * per_iteration);
    const double f = std::clamp(share / 0.1, 1.0, 4.0);
    run->refresh_interval = static_cast<std::int32_t>(std::min(base * f, static_cast<double>(kDspxLongestStretch)));
}

int refresh(dspx_run* run) {
    spx_work* sw = run->lp->spx_work;
    detclock* clock = clk_current(run->env);
    const std::uint64_t start = clk_count(clock);
    const std::int32_t updates = run->since_factor;
    const std::int32_t singular = sw != nullptr ? sw->singular_count : 0;
    std::memcpy(run->head_before, run->lp->solution->head, sizeof(std::int32_t) * run->m);
    if (int rc = dspx_factor(run); rc != 0) return rc;
    if (sw != nullptr && sw->singular_count > singular) mark_fixed_rows(run);
    const int rc = dspx_recompute_after_factor(run);
    const std::uint64_t end = clk_count(clock);
    if (rc == 0 && start >= run->cycle_start && end >= start)
        adapt_refresh_interval(run, updates, start - run->cycle_start, end - start);
    run->cycle_start = end > 0 ? end : 1;
    return rc;
}

bool is_limit(int outcome) {
    return outcome == kDspxItLim || outcome == kDspxTimeLim || outcome == kDspxObjLim || outcome == kDspxAbortUser ||
           outcome == kDspxDetTimeLim;
}

// The stop tests made before every iteration: the iteration limit, a stop
// asked by the progress callback, then the environment's termination check
// (user abort, limits of enclosing runs) and the run's own time limits.
// Answers 0 to go on, a limit status, or (negated) an error code.
int stop_status(dspx_run* run) {
    if (run->iterations >= run->set.itlim) return kDspxItLim;
    if (run->lim.callback_stop) return kDspxAbortUser;
    if (int t = lim_check_termination(run->env); t != 0) {
        if (t == kDspxAbortUser || t == kDspxTimeLim || t == kDspxDetTimeLim || t == kDspxItLim) return t;
        return -t;
    }
    const dspx_limits& l = run->lim;
    if (l.time_limit < kNoLimit && clk_since(run->env, l.start_time) >= l.time_limit) return kDspxTimeLim;
    if (l.det_limit < kNoLimit &&
        clk_ticks_from_count(clk_count(clk_current(run->env)) - l.start_ticks) >= l.det_limit)
        return kDspxDetTimeLim;
    return 0;
}

// The objective offset in the minimising sense while the run goes: the
// problem's offset and the fixed columns taken out at their values.
double run_offset(const dspx_run* run) {
    const lp_data* d = run->lp->data;
    return (d->objsense < 0 ? -1.0 : 1.0) * (d->objoffset + spx_fixed_objective(run->lp));
}

// Reduced costs of the true costs all of the right sign (fixed columns
// aside): the basis is dual feasible.
bool dual_clean(dspx_run* run) {
    const std::int32_t* vstat = run->lp->solution->vstat;
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0 || run->lower[j] == run->upper[j]) continue;
        const double dj = run->d[j];
        const bool at_upper = vstat[j] == kAtUpper;
        if (finite(run->lower[j]) && !at_upper && dj < -run->set.opt_tol) return false;
        if (finite(run->upper[j]) && (at_upper || !finite(run->lower[j])) && dj > run->set.opt_tol) return false;
        if (!finite(run->lower[j]) && !finite(run->upper[j]) && std::fabs(dj) > run->set.opt_tol) return false;
    }
    return true;
}

// The dual objective of a dual feasible basis bounds the optimum from
// below: past the limit the run can stop. The exact sum costs a pass over
// the columns, so it is made when the kept lower estimate crosses the
// limit, and every hundred iterations to keep the estimate honest.
//
// Phase 2 does not keep dual feasibility by construction: a pivot may
// leave a boxed column on the side its reduced cost does not allow, with
// no shift recorded, and the sum over such a basis bounds nothing. On a
// degenerate bin-packing relaxation whose optimum is 18.67, one pivot from
// a clean basis left a reduced cost of 0.63 on a binary at its lower
// bound; six pivots later the sum read 21.95, past the limit 20, and the
// stop cut off the root of a restarted search that held a solution of 19.
// The limit stops a run only on a basis whose reduced costs are of the
// right sign; on any other it is dropped and the run goes on to its end.
bool objective_limit_reached(dspx_run* run) {
    if (!run->objlim_armed || run->phase != 2 || run->lim.obj_limit >= kNoLimit) return false;
    const double offset = run_offset(run);
    if (run->obj_estimate + offset <= run->lim.obj_limit && run->iterations - run->obj_checked_at < 100) return false;
    // The estimate bounds the dual objective from below: a trusted run
    // takes it without the exact sum.
    if (!(run->obj_estimate + offset > run->lim.obj_limit && dspx_trusted(run))) {
        run->obj_estimate = dspx_objective(run, run->cost);
        run->obj_checked_at = run->iterations;
        if (!(run->obj_estimate + offset > run->lim.obj_limit)) return false;
    }
    if (dual_clean(run)) return true;
    run->objlim_armed = 0;
    return false;
}

void call_progress(dspx_run* run) {
    if (run->lim.callback == nullptr) return;
    if (lim_call_lp_callback_with(run->env, run->lp, ZLM_CALLBACK_DUAL, dspx_callback_answer, run))
        run->lim.callback_stop = 1;
}

void perturb_costs(dspx_run* run);

// Without a perturbation from the start, a phase 2 whose objective has not
// moved for a window of iterations starts one: its degenerate pivots would
// otherwise go on without end. A perturbation in force that stalls as long
// as the longer renewal window is renewed. Answers nonzero when due.
bool stalled(dspx_run* run) {
    if (run->phase != 2) return false;
    const bool starting = run->stall_watch != 0 && !run->perturbed;
    const bool renewing = run->perturbed != 0;
    if (!starting && !renewing) return false;
    const double v = run->obj_estimate;
    if (v > run->stall_objective + 1e-9 * (1.0 + std::fabs(run->stall_objective))) {
        run->stall_objective = v;
        run->stall_since = run->iterations;
        return false;
    }
    return run->iterations - run->stall_since >= (starting ? run->stall_window : run->renew_window);
}

// Phase 1 may cycle too: its running objective estimate only grows, while
// the exact sum of dual infeasibilities, read afresh at each factorization,
// can fall back to where it was (a presolved dual went round between 3e-6
// and 1e-6 every 22 iterations for 1.8 million). Read once after each
// factorization only, the watch costs one pass over the columns per
// factor. A phase 1 without progress for the stall window perturbs the
// costs, which moves the ties the cycle runs through; one that still makes
// none for the renewal window with the perturbation in force loosens the
// optimality tolerances one rung, and answers 1: the phase is then chosen
// again with them.
int phase1_stalled(dspx_run* run) {
    if (run->artificial == 0 || run->factorizations == run->p1_factors) return 0;
    run->p1_factors = run->factorizations;
    const double v = dspx_objective(run, run->cost);
    clk_charge(clk_current(run->env), static_cast<std::uint64_t>(run->n));
    if (v > run->p1_best + 1e-9 * (1.0 + std::fabs(run->p1_best))) {
        run->p1_best = v;
        run->p1_since = run->iterations;
        return 0;
    }
    if (!run->perturbed) {
        if (run->iterations - run->p1_since < run->stall_window) return 0;
        perturb_costs(run);
        run->p1_best = -kInfBound;
        run->p1_since = run->iterations;
        return 2;
    }
    if (run->iterations - run->p1_since < run->renew_window) return 0;
    spx_raise_tolerance(&run->set.opt_tol);
    spx_raise_tolerance(&run->dual_tol);
    run->p1_best = -kInfBound;
    run->p1_since = run->iterations;
    if (run->set.display > 0)
        chan_print(run->env, run->env->channel[kChanResults], "Phase 1 stalled: tolerances loosened.\n");
    return 1;
}

// The stall windows: the perturbation limit parameter when set, else by the
// matrix column count; renewals wait at least a check period, longer on
// problems with more rows.
void set_stall_windows(dspx_run* run) {
    const std::int32_t perlim = param_int(run->env, kParamPerLim);
    run->stall_window = perlim > 0 ? perlim : run->nmat >= 1000 ? 100 : 50;
    const std::int32_t m = run->m;
    const std::int64_t period = m < 5000 ? 501 : m < 10000 ? 1000 : m < 50000 ? 2000 : m < 100000 ? 10000 : 20000;
    run->renew_window = run->stall_window > period ? run->stall_window : period;
}

// Iterations until optimal, infeasible, a limit or an error.
int run_loop(dspx_run* run, int* outcome) {
    run->logged_factors = run->factorizations;
    run->logged_phase = run->phase;
    std::int32_t balanced_factors = run->factorizations;
    run->obj_checked_at = -1000;
    const std::int32_t entry_phase = run->phase;
    // Refactorizations in a row asked for by an iteration that made no pivot
    // on a factor without pending updates: each one recomputes what the last
    // left. The retry's ladders (pivot tolerance, Markowitz threshold, row
    // marks) settle within a few; past the bound the run has no way forward
    // and stops, reporting a limit rather than an answer it does not have.
    std::int32_t idle_refreshes = 0;
    // Pivots in a row, each on a fresh factor, that put back the basis of
    // two iterations before: the pair entered and left at the same position
    // in turn. The values come from the factorization each time, so the
    // next choice is the same again: a retry that forces the one candidate
    // of a row the two solves of an ill-conditioned basis disagree on (its
    // entry -1 read off by more than the pivot test allows, both ways)
    // swapped two slacks of parallel rows 600000 times a second until the
    // time limit. The dual has no way forward from there, as from bases its
    // repairs cannot keep regular: it answers as it does then, and the
    // primal simplex solves the problem afresh.
    std::int32_t reversals = 0, last_enter = -1, last_leave = -1, last_pos = -1;
    // The bases of the last factorizations, read at the first iteration
    // after each one that follows a pivot: a run whose every such basis
    // for kSpxCycleFactors factorizations in a row is one the ring holds
    // goes round a cycle, with no way forward as on a reversed pair. A
    // badly scaled warm re-solve went round six pivots over three
    // positions, a factorization after every third (an infeasible row the
    // fresh values then no longer showed), six million times up to the
    // time limit; the perturbation, in the millionths of the costs, moved
    // none of its ties. The dual confirming a primal infeasible claim took
    // x41 in for x33 and back, factored afresh after each pair only, 1.8
    // million times in five seconds.
    spx_basis_ring ring;
    for (;;) {
        if (ring.cycles(run->factorizations, run->iterations, run->lp->solution->head, run->m)) return ZLMERR_SINGULAR;
        if (int st = stop_status(run); st != 0) {
            if (st < 0) return -st;
            // Stopped values come from a fresh factorization.
            if (run->since_factor > 0 && !dspx_trusted(run)) {
                if (int rc = dspx_factor(run); rc != 0) return rc;
                if (int rc = dspx_compute_primal(run); rc != 0) return rc;
            }
            *outcome = st;
            return 0;
        }
        // Once per phase, right after a factorization: the batch passes.
        if (run->effort == 3 && run->since_factor == 0 && run->phase > run->batch_phase) {
            run->batch_phase = run->phase;
            if (int rc = dspx_batch_dual(run); rc != 0) return rc;
            if (run->since_factor > 0) {
                if (int rc = refresh(run); rc != 0) return rc;
            }
            run->logged_factors = run->factorizations;
            continue;
        }
        const std::int64_t iterations_before = run->iterations;
        const bool fresh_before = run->since_factor == 0;
        const int st = dspx_iterate(run);
        // Phase 1 that found the reduced costs dual feasible on the way
        // hands over to the driver, which sets phase 2 up.
        if (entry_phase == 1 && run->phase == 2) {
            *outcome = kDspxOptimal;
            return 0;
        }
        if (run->iterations == iterations_before + 1) {
            const bool reverses = fresh_before && st == kDspxRefactor && run->enter == last_leave &&
                                  run->leave == last_enter && run->leave_pos == last_pos;
            reversals = reverses ? reversals + 1 : 0;
            last_enter = run->enter, last_leave = run->leave, last_pos = run->leave_pos;
            if (reversals >= kDspxReversals) return ZLMERR_SINGULAR;
        } else if (run->iterations != iterations_before) {
            reversals = 0, last_enter = last_leave = last_pos = -1;
        }
        if (st == kDspxRefactor) {
            idle_refreshes = fresh_before && run->iterations == iterations_before ? idle_refreshes + 1 : 0;
            if (idle_refreshes > kDspxIdleRefreshes) {
                // Bounds that contradict each other prove the problem
                // infeasible; anything else is a stop without an answer.
                *outcome = run->artificial == 0 && spx_first_contradictory(run->lp) >= 0 ? kDspxInfeasible : kDspxItLim;
                return 0;
            }
            if (int rc = refresh(run); rc != 0) return rc;
            // Phase 1 is done once its reduced costs are dual feasible,
            // whatever rows of the artificial-bound problem are left:
            // tested on each fresh factorization.
            if (run->artificial != 0 && dspx_check_dual_feasible(run, run->dual_tol)) {
                *outcome = kDspxOptimal;
                return 0;
            }
            continue;
        }
        if (st == kDspxOptimal || st == kDspxInfeasible) {
            // Decide only on values fresh from a factorization.
            if (run->since_factor > 0 && !dspx_trusted(run)) {
                if (int rc = refresh(run); rc != 0) return rc;
                continue;
            }
            *outcome = st;
            return 0;
        }
        if (st != 0) return st;
        if (const int p1 = phase1_stalled(run); p1 != 0) {
            if (p1 == 1) {
                // The phase chosen again on the loosened tolerances.
                *outcome = kDspxOptimal;
                return 0;
            }
            if (int rc = refresh(run); rc != 0) return rc;
            continue;
        }
        if (stalled(run)) {
            run->stall_watch = 0;
            perturb_costs(run);
            run->stall_since = run->iterations;
            run->stall_objective = -kInfBound;
            if (int rc = refresh(run); rc != 0) return rc;
            run->obj_estimate = dspx_objective(run, run->cost);
            continue;
        }
        if (objective_limit_reached(run)) {
            *outcome = kDspxObjLim;
            return 0;
        }
        dspx_log_step(run);
        // A long run leaves its basis behind now and then, so that a later
        // run can restart from it; a failed write does not stop this one.
        if (run->set.basis_file_every > 0 && run->iterations > 0 && run->iterations % run->set.basis_file_every == 0)
            (void)spx_write_basis_file(run->env, run->lp, 'x');
        if (run->set.display != 0 && run->set.timer != nullptr && clk_timer_interval_due(run->env, run->set.timer, -1.0))
            clk_print_elapsed(run->env, run->env->channel[kChanResults], "Elapsed time = ", run->set.timer,
                              static_cast<long long>(run->iterations), "iterations");
        call_progress(run);
        dspx_pricing_loop_step(run, &balanced_factors);
    }
}

double next_random(dspx_run* run) {
    run->seed = run->seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(run->seed >> 11) * (1.0 / 9007199254740992.0);
}

// A first perturbation moves each cost by about 1e-6 of its size; a
// renewal adds one ten times smaller on top, and when renewals keep
// coming the window before the next one doubles.
void perturb_costs(dspx_run* run) {
    const std::int32_t* vstat = run->lp->solution->vstat;
    const bool renewal = run->perturbed != 0;
    double magnitude = 1e-6;
    if (renewal) {
        magnitude = run->pert_magnitude / 10.0 < 1e-6 ? run->pert_magnitude / 10.0 : 1e-6;
        if (run->perturbations > 1) run->renew_window *= 2;
    }
    run->pert_magnitude = magnitude;
    ++run->perturbations;
    dspx_narrow_ratio_tol(run, magnitude);
    const double scale = magnitude / 1e-6;
    for (std::int32_t j = 0; j < run->nstruct; ++j) {
        if (run->lower[j] == run->upper[j]) continue;
        const double xi = scale * (1e-7 + 1e-6 * std::fabs(run->cost[j])) * (1.0 + next_random(run));
        if (run->pos[j] >= 0) run->cost[j] += run->cost[j] >= 0 ? xi : -xi;
        else if (vstat[j] == kAtUpper) run->cost[j] -= xi;
        else if (finite(run->lower[j])) run->cost[j] += xi;
    }
    run->perturbed = 1;
    if (run->set.display > 0)
        chan_print(run->env, run->env->channel[kChanResults],
                   renewal ? "Reperturbation started.\n" : "Perturbation started.\n");
}

// Phase 1 from the artificial-bound problem that dspx_set_phase built:
// the loop runs until no row of it is infeasible (or none has an entering
// column), then the phase is chosen again on the same reduced costs. The
// new choice also classifies again the columns whose reduced costs moved
// past the tolerance within a ratio test; when that leaves rows
// infeasible, phase 1 goes on. Sets *dual_feasible when the choice gives
// phase 2; otherwise, and at a limit, the true bounds are back in place.
int phase1(dspx_run* run, int* dual_feasible, int* outcome) {
    *dual_feasible = 0;
    int rc = 0;
    run->p1_best = -kInfBound;
    run->p1_since = run->iterations;
    run->p1_factors = -1;
    set_stall_windows(run);
    for (int round = 0; rc == 0; ++round) {
        rc = run_loop(run, outcome);
        if (rc != 0 || is_limit(*outcome)) break;
        rc = dspx_set_phase(run, 0, run->set.opt_tol);
        if (rc == 0 && run->phase == 2) {
            *dual_feasible = 1;
            return 0;
        }
        if (rc != 0 || round >= 20 || dspx_select_leaving(run) < 0) break;
    }
    dspx_true_bounds(run);
    return rc;
}

// With no dual feasible basis, the problem is infeasible or unbounded: a
// run with zero costs looks for a feasible point. Phase 1 decides "no dual
// feasible basis" within its tolerances, so a point found says only that
// the problem may be unbounded (kDspxUnbounded): a bounded model whose
// optimum lies far out ends here too, and the caller goes on from the
// point to a proof either way.
//
// Zero costs make every ratio test a tie of zeros and hold the objective
// at 0: on an infeasible problem the run can pivot in a cycle without end
// (an LP both infeasible and dual infeasible, formed as its dual, went
// round for its whole time limit). The stall watch is armed whatever the
// perturbation setting, so that small random costs break the ties; neither
// outcome depends on the costs (a feasible point is feasible on any, a row
// with no entering column proves infeasibility on any), and the costs are
// put back after.
int feasibility_run(dspx_run* run, int* outcome) {
    std::memset(run->cost, 0, sizeof(double) * run->n);
    std::memset(run->d, 0, sizeof(double) * run->n);
    run->phase = 2;
    run->objlim_armed = 0;
    const std::int32_t perturbed = run->perturbed;
    run->stall_watch = 1;
    run->stall_objective = -kInfBound;
    run->stall_since = run->iterations;
    set_stall_windows(run);
    dspx_place_nonbasic(run);
    if (int rc = dspx_compute_primal(run); rc != 0) return rc;
    int st = 0;
    if (int rc = run_loop(run, &st); rc != 0) return rc;
    run->stall_watch = 0;
    *outcome = st == kDspxOptimal ? kDspxUnbounded : st;
    std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
    // The costs back are the run's own: a perturbation made here is gone.
    run->perturbed = perturbed;
    return 0;
}

// Values of the real problem after a stop in phase 1: the nonbasic columns
// back at their bounds and the basic values recomputed.
int settle_after_stop(dspx_run* run) {
    dspx_place_nonbasic(run);
    return dspx_compute_primal(run);
}

// The rounds of phase 1 and phase 2 from the basis and reduced costs in
// place; the cost perturbation from the start is made only on the fresh
// entry, not when the end of the run re-enters. A stop in phase 1 settles
// its values on the run's bounds when settle_stop is set; a caller that
// puts other bounds in place first settles them itself, once.
int rounds(dspx_run* run, bool fresh, bool settle_stop, int* outcome, bool* dual_ok) {
    *dual_ok = true;
    const int rounds = run->set.phase2_rounds > 1 ? run->set.phase2_rounds : 1;
    for (int pass = 0; pass < rounds; ++pass) {
        if (int rc = dspx_set_phase(run, 1, run->set.opt_tol); rc != 0) return rc;
        if (run->phase == 1) {
            int feasible = 0;
            run->objlim_armed = 0;
            if (int rc = phase1(run, &feasible, outcome); rc != 0) return rc;
            if (is_limit(*outcome)) return settle_stop ? settle_after_stop(run) : 0;
            if (!feasible) {
                return feasibility_run(run, outcome);
            }
            if (int rc = dspx_compute_dual(run); rc != 0) return rc;
        }
        run->phase = 2;
        dspx_fix_dual_infeasibilities(run);
        // A later pass, or a re-entry, starts from the true costs the cleanup
        // put back; on a dual degenerate problem (all costs zero at a MIP
        // node) nothing else breaks a cycle of pivots there, so it watches
        // for a stall too.
        run->stall_watch = run->set.perturb != 0 && (run->set.perturb == 2 || !fresh || pass > 0);
        run->stall_objective = -kInfBound;
        run->stall_since = run->iterations;
        set_stall_windows(run);
        // That watch is against cycling, not against the run of degenerate
        // pivots the true costs of a nearly optimal basis may still need: it
        // waits the renewal window before it perturbs the costs again.
        if (!fresh || pass > 0) run->stall_window = run->renew_window;
        if (fresh && pass == 0 && run->set.perturb == 1) {
            perturb_costs(run);
            if (int rc = dspx_recompute_after_factor(run); rc != 0) return rc;
        } else {
            dspx_place_nonbasic(run);
            if (int rc = dspx_compute_primal(run); rc != 0) return rc;
        }
        dspx_arm_objective_limit(run);
        if (int rc = run_loop(run, outcome); rc != 0) return rc;
        run->stall_watch = 0;
        // A stop at a limit leaves the flag set: the basis is dual feasible.
        if (!is_limit(*outcome)) run->objlim_armed = 0;
        const bool objlim = *outcome == kDspxObjLim;
        if (*outcome != kDspxOptimal && !objlim) return 0;
        if (!run->perturbed && !run->shifted) {
            // Phase 2 does not keep dual feasibility by construction (a
            // pivot may leave a boxed column on the wrong side with no
            // shift recorded): an optimum is claimed only on reduced costs
            // of the right sign, read afresh when the updated ones say not.
            if (objlim || dual_clean(run)) return 0;
        } else {
            // Cleanup: the true costs back, then another round while their
            // reduced costs are infeasible. The objective limit holds only
            // for the true costs on a dual feasible basis: otherwise the run
            // goes on.
            dspx_remove_shifts(run, *outcome);
        }
        if (int rc = dspx_compute_dual(run); rc != 0) return rc;
        if (!dual_clean(run)) {
            // Go on with the dual, or hand the basis to the primal simplex.
            const int choice = objlim ? 0 : dspx_choose_primal_cleanup(run);
            if (choice < 0) return -choice;
            if (choice == 1) break;
            continue;
        }
        if (!objlim) return 0;
        const double offset = run_offset(run);
        if (dspx_objective(run, run->cost) + offset > run->lim.obj_limit) return 0;
    }
    // Only a round that left the true reduced costs infeasible gets here, or
    // the choice of the primal cleanup.
    *dual_ok = false;
    return 0;
}

// Once per run, an optimum reached after the adjustments loosened the
// tolerances is checked again with the tolerances the run started from.
bool tighten_restart(dspx_run* run) {
    if (run->tol_restarts > 0) return false;
    if (!(run->set.feas_tol > run->feas_tol0) && !(run->set.opt_tol > run->opt_tol0)) return false;
    run->set.feas_tol = run->feas_tol0;
    run->set.opt_tol = run->opt_tol0;
    ++run->tol_restarts;
    return true;
}

// Rows whose dual a singularity repair fixed: when the run met more
// singular bases than its size allows, each is tested at the optimum. 0
// when they pass (or are not tested), 1 to free them by going on once
// more, kDspxNumBest when they still fail on a later attempt.
int fixed_row_check(dspx_run* run) {
    const spx_work* sw = run->lp->spx_work;
    if (sw == nullptr) return 0;
    const std::int32_t m = run->m;
    std::int32_t size_class = m <= 9 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
    if (sw->singlim > 0 && size_class >= sw->singlim) size_class = sw->singlim - 1;
    if (sw->singular_count <= size_class) return 0;
    zlmenv* env = run->env;
    zlmchannel* ch = env->channel[kChanResults];
    const bool show = run->set.display >= 1;
    const double t = run->set.feas_tol;
    const std::int32_t* head = run->lp->solution->head;
    long long marked = 0, violations = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        if (run->row_marks[p] != kMarkFixedRow) continue;
        run->row_marks[p] = 0;
        ++marked;
        const std::int32_t j = head[p];
        if (j >= run->n) continue;
        const double x = run->x[j];
        double q = 0.0;
        if (finite(run->lower[j]) && x - run->lower[j] < -t) q = x - run->lower[j];
        else if (finite(run->upper[j]) && run->upper[j] - x < -t) q = run->upper[j] - x;
        if (q == 0.0) continue;
        ++violations;
        if (show) {
            const std::int32_t row = spx_column_row(run->lp, j);
            const char* name = str_row_name(env, run->lp->data->rowname, run->lp->data->nrows, row);
            chan_print(env, ch,
                       lp_is_scaled(run->lp) ? "Scaled reduced cost of fixed row '%.255s' %g\n"
                                             : "Reduced cost of fixed row '%.255s' %g\n",
                       name, q);
        }
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(m));
    if (violations == 0) {
        if (marked > 0 && show) chan_print(env, ch, "Fixed rows satisfy optimality criteria.\n");
        return 0;
    }
    if (marked > 0 && run->fixed_row_attempts++ == 0) {
        if (show) chan_print(env, ch, "Attempting to free fixed rows.\n");
        return 1;
    }
    if (show) chan_print(env, ch, "There are %lld violations to optimality.\n", violations);
    return kDspxNumBest;
}

// The run on the boxes its rows imply (dual_implied_boxes.cpp). A long
// step of the ratio test flips a boxed column across its whole box: where
// the true boxes are much wider than the rows allow (arc capacities above
// joint capacities), each flip moves the slope by a width no point of the
// problem can reach, the long steps stop short and the run takes many more
// iterations. The implied boxes keep every feasible point, so the optimum
// is the same. Only boxed structural and range columns narrow, so every
// status means on the narrowed boxes what it means on the true ones, and
// their return changes values only, never dual feasibility. Each narrowed
// bound lies a margin beyond what feasible points reach, so at an optimum
// no column sits on one: the columns the rows hold at an implied bound are
// basic there, and the true boxes take the optimum back without an
// iteration (on exact implied bounds the return cost about one iteration
// per such column, more than the run spends on making them basic). A box
// narrows only when the rows cut it to half its width or less, and the run
// takes the narrowed boxes only when at least half of its boxes narrowed
// so: after a stop before the optimum, each column on a narrowed bound
// still moves.
//
// On a presolved LP a column with one finite bound also gets a box where
// the rows bound its other side: the long steps can then flip it, and the
// run starts nearer to primal feasibility (nesm: 2,095 iterations down to
// about 1,800, and each cheaper). The new side lies a tenth of the implied
// width (and a little more) beyond the implied bound, so at the end no
// column rests on a side it does not have, and the return changes neither
// a value nor a status. Such columns keep their closed sides even when too
// few boxes narrowed. Measured on the problems as given, the closed sides
// were as often worse as better (pilot87 and woodw a quarter more
// iterations), and a MIP's node relaxations keep their own paths, so only
// an LP that presolve made takes them.
class implied_boxes {
    static constexpr double kImpliedBoxShare = 0.5;
    static constexpr double kImpliedBoxWidth = 0.5;

public:
    explicit implied_boxes(dspx_run* run) : run_(run) {}
    ~implied_boxes() {
        mem_free_env(run_->env, &lower_);
        mem_free_env(run_->env, &upper_);
    }
    implied_boxes(const implied_boxes&) = delete;
    implied_boxes& operator=(const implied_boxes&) = delete;

    // Narrows the run's true bounds; false when none changed or the
    // scratch arrays could not be had.
    bool narrow() {
        dspx_run* run = run_;
        const std::int32_t nmat = run->nmat;
        env_array<double> nlow(run->env, nmat), nupp(run->env, nmat);
        if (nlow.p == nullptr || nupp.p == nullptr) return false;
        std::int32_t boxed = 0, closed = 0;
        const std::int32_t narrowed =
            dspx_implied_boxes(run, kImpliedBoxWidth, presolved(run->lp), nlow.p, nupp.p, &boxed, &closed);
        // A few narrowed boxes change little in the long steps, and a stop
        // before the optimum still pays for the return: then the boxed
        // columns keep their true boxes, and only closed one-sided columns
        // change.
        const bool boxes_pay = narrowed > 0 && narrowed >= kImpliedBoxShare * boxed;
        if (!boxes_pay && closed <= 0) return false;
        // The new bounds go in, and the arrays that held them keep the
        // true ones for the return (a boxed column left out holds its true
        // box in both).
        for (std::int32_t j = 0; j < nmat; ++j) {
            if (boxes_pay || !finite(run->lower0[j]) || !finite(run->upper0[j])) {
                std::swap(run->lower0[j], nlow[j]);
                std::swap(run->upper0[j], nupp[j]);
            } else {
                nlow[j] = run->lower0[j];
                nupp[j] = run->upper0[j];
            }
        }
        lower_ = nlow.p, upper_ = nupp.p;
        nlow.p = nupp.p = nullptr;
        active_ = true;
        return true;
    }

    bool active() const { return active_; }

    // The true boxes back in the run; true when there were narrowed ones.
    bool restore() {
        if (!active_) return false;
        std::memcpy(run_->lower0, lower_, sizeof(double) * run_->nmat);
        std::memcpy(run_->upper0, upper_, sizeof(double) * run_->nmat);
        clk_charge(clk_current(run_->env), 2 * static_cast<std::uint64_t>(run_->nmat));
        active_ = false;
        return true;
    }

private:
    // An LP presolve made (its origin is the caller's problem).
    static bool presolved(const zlmlp* lp) {
        return lp->probtype == kProbLp && lp->origin != nullptr && lp->origin != lp;
    }

    dspx_run* run_;
    double* lower_ = nullptr;
    double* upper_ = nullptr;
    bool active_ = false;
};

// The run from its start basis: the rounds, then at an optimum the
// tolerance restart and the test of the rows a repair fixed, either of
// which may send the run round once more. A run from no basis solves on
// the implied boxes first; with the true boxes back it goes on from the
// basis it reached, or at a stop settles its values on them.
int solve_rounds(dspx_run* run, int advanced, int* outcome, bool* dual_ok) {
    if (int rc = dspx_start_from_true_data(run, advanced); rc != 0) return rc;
    implied_boxes boxes(run);
    // An objective limit stops on the dual objective, which the narrowed
    // boxes bound only in exact arithmetic: such runs keep the true boxes.
    if (advanced == 0 && run->set.implied_boxes != 0 && !(run->lim.obj_limit < kNoLimit)) boxes.narrow();
    for (bool fresh = true;; fresh = false) {
        if (int rc = rounds(run, fresh, !boxes.active(), outcome, dual_ok); rc != 0) return rc;
        if (*outcome == kDspxObjLim && !*dual_ok) {
            // The stop at the limit was met on shifted costs, and the rounds
            // ran out before the true ones were dual feasible again: nothing
            // proves the limit. Reported as reached, it cut off a node of a
            // MIP holding its optimum (10teams after a restart: the limit
            // 928 "reached" at 899.9, the optimum 924 lost). The run goes on
            // to its end without the limit.
            run->lim.obj_limit = kNoLimit;
            run->objlim_armed = 0;
            if (int rc = rounds(run, false, !boxes.active(), outcome, dual_ok); rc != 0) return rc;
        }
        if (boxes.restore()) {
            if (is_limit(*outcome) || !*dual_ok) {
                dspx_true_bounds(run);
                return settle_after_stop(run);
            }
            // A ray of the narrowed boxes proves nothing about the true ones,
            // but the basis it ends on lies near a ray of theirs: the run
            // goes on from it on the true boxes, as after an optimum
            // (through phase 1 when a closed side's return leaves a reduced
            // cost of the wrong sign). Starting over from the start basis
            // solved the problem twice (boeing1 presolved under an
            // objective cut: 476 iterations to the narrowed ray, 523 more
            // from the start, 35 from the basis; 0.72 of the iterations on
            // the infeasible presolved netlib cut models, none more).
            if (*outcome == kDspxOptimal || *outcome == kDspxInfeasible) continue;
            // Any other end (an unbounded run's point on the narrowed boxes)
            // proves nothing about the true boxes: the run starts over on
            // them.
            if (int rc = dspx_start_from_true_data(run, advanced); rc != 0) return rc;
            if (int rc = rounds(run, true, true, outcome, dual_ok); rc != 0) return rc;
        }
        if (*outcome != kDspxOptimal || !*dual_ok) return 0;
        if (tighten_restart(run)) continue;
        const int fixed = fixed_row_check(run);
        if (fixed == 1) continue;
        if (fixed == kDspxNumBest) *outcome = kDspxNumBest;
        return 0;
    }
}

// The fixed columns back in the problem data, and in the run's bounds and
// values: a nonbasic one sits on its bound, a basic one had its value
// counted from zero.
void put_back_fixed(dspx_run* run) {
    zlmlp* lp = run->lp;
    const std::int32_t k = spx_put_back_fixed_columns(lp, param_int(run->env, kParamDualValueMode), clk_current(run->env));
    const lp_data* d = lp->data;
    const std::int32_t* vstat = lp->solution->vstat;
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t j = lp->spx_work->fix_cols[i];
        run->lower0[j] = d->lb[j];
        run->upper0[j] = d->ub[j];
        dspx_set_box(run, j, d->lb[j], d->ub[j]);
        if (run->pos[j] >= 0) run->x[j] += d->lb[j];
        else run->x[j] = vstat[j] == kAtUpper ? d->ub[j] : d->lb[j];
    }
    if (k > 0) dspx_pricing_refresh(run);
    clk_charge(clk_current(run->env), 5 * static_cast<std::uint64_t>(k));
}

int solve(dspx_run* run, int advanced, int* outcome, bool* dual_ok) {
    const int rc = solve_rounds(run, advanced, outcome, dual_ok);
    put_back_fixed(run);
    return rc;
}

// Results into the solution record: head and statuses stay, xbasic by
// position, pi by row and dj by column in the problem's objective sense.
void store(dspx_run* run) {
    lp_solution* s = run->lp->solution;
    const double sense = run->lp->data->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t p = 0; p < run->m; ++p) s->xbasic[p] = run->x[s->head[p]];
    for (std::int32_t p = 0; p < run->m; ++p) run->aux[p] = run->cost[s->head[p]];
    run->ncol_nz = -1;
    spx_solve_btran(run->lp, run->col, run->aux, clk_current(run->env));
    // The caller's answer (not a node relaxation's, which the search checks
    // on its own) has its duals refined when the solve left basic columns
    // with reduced costs, or residuals that their columns' values make
    // worth part of the objective; the nonbasic ones then follow the
    // refined duals.
    bool refined = false;
    if (run->lp->probtype != kProbNodeLp && run->m > 0) {
        double* work = mem_env_alloc_array<double>(run->env, 3 * static_cast<std::int64_t>(run->m));
        if (work != nullptr) {
            double* before = work + 2 * static_cast<std::int64_t>(run->m);
            std::memcpy(before, run->col, sizeof(double) * static_cast<std::size_t>(run->m));
            if (spx_refine_final_duals(run->lp, s->head, run->col, run->aux, work, clk_current(run->env),
                                       s->xbasic) == 0)
                refined = std::memcmp(before, run->col, sizeof(double) * static_cast<std::size_t>(run->m)) != 0;
            else std::memcpy(run->col, before, sizeof(double) * static_cast<std::size_t>(run->m));
            mem_free_env(run->env, &work);
        }
    }
    for (std::int32_t i = 0; i < run->m; ++i) s->pi[i] = sense * run->col[i];
    // The fixed columns the pivot rows passed over carry stale reduced
    // costs: theirs come from the row duals just solved for.
    std::uint64_t ticks = 0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (refined && s->vstat[j] != kBasic) {
            run->d[j] = spxk::column_reduced_cost(run->lp, j, run->cost[j], run->col, &ticks);
            continue;
        }
        if (!spx_pivrow_skipped(&run->prow, j) || s->vstat[j] == kBasic) continue;
        run->d[j] = spxk::column_reduced_cost(run->lp, j, run->cost[j], run->col, &ticks);
        ticks += 1;
    }
    clk_charge(clk_current(run->env), ticks);
    for (std::int32_t j = 0; j < run->n; ++j) s->dj[j] = sense * run->d[j];
}

// What the problem's dual state carries to the next run: the phase, the
// row weights of the final head and the measured infeasibilities.
void keep_state(dspx_run* run, int outcome) {
    dual_simplex_state* ds = run->lp->dspx;
    ds->phase = run->phase;
    ds->iterations = run->iterations;
    std::memcpy(ds->weights, run->weight, sizeof(double) * run->m);
    ds->nweights = run->m;
    ds->norms_owed = 0;
    ds->norms_exact = 0;
    ds->stored_norms_exact = 0;
    ds->primal_infeas = outcome == kDspxOptimal ? dspx_sum_primal_infeas(run) : 0.0;
    ds->dual_infeas = outcome == kDspxOptimal ? dspx_sum_dual_infeas(run) : 0.0;
    ds->values_epoch = run->factorizations;
    ds->infeasible_pos = outcome == kDspxInfeasible ? run->infeasible_pos : -1;
    ds->kept_serial = lu_factor_serial(run->lp);
}

void load_limits(dspx_run* run) {
    zlmenv* env = run->env;
    dspx_limits& l = run->lim;
    l.time_limit = param_dbl(env, kParamTiLim);
    l.det_limit = param_dbl(env, kParamDetTiLim);
    l.start_time = clk_now(env);
    l.start_ticks = clk_count(clk_current(env));
    l.obj_limit = run->lp->data->objsense < 0 ? -param_dbl(env, kParamObjLLim) : param_dbl(env, kParamObjULim);
    if (l.obj_limit <= -kNoLimit) l.obj_limit = kNoLimit;
    cb_lp_fn fn = nullptr;
    lim_get_lp_callback(env, &fn, &l.callback_handle);
    l.callback = reinterpret_cast<void*>(fn);
    l.callback_stop = 0;
}

// Set-up of a pass: the run record, the simplex work record and the dual
// state with the run's tolerances and pricing, and the limits.
int setup_pass(zlmenv* env, zlmlp* lp, const dspx_settings* use, dspx_run* run) {
    int rc = dspx_run_init(env, lp, use, run);
    if (rc != 0) return rc;
    dspx_trust_load(run);
    dspx_pricing_setup(run, use->pricing);
    run->batch_phase = -1;
    run->effort = param_int(env, kParamEffort);
    rc = lp_prepare_simplex_record(env, lp, lp->data->ncols_cur, 0.01);
    if (rc == 0) {
        lp->spx_work->singlim = param_int(env, kParamSingLim);
        lp->spx_work->singular_count = 0;
    }
    if (rc == 0) rc = dspx_init_state(env, lp);
    if (rc == 0) dspx_set_limits(env, lp, use->pricing);
    load_limits(run);
    // Last, so that a failed set-up leaves the problem data as it was.
    if (rc == 0) rc = spx_take_out_fixed_columns(env, lp);
    if (rc == 0 && lp->spx_work->fix_out != 0) {
        const spx_work* w = lp->spx_work;
        for (std::int32_t i = 0; i < w->count_d; ++i) run->lower0[w->fix_cols[i]] = run->upper0[w->fix_cols[i]] = 0.0;
    }
    return rc;
}

// Whether the final values of a run violate a bound, a row or the sign of
// a reduced cost by more than the tolerances once read in the problem's own
// units: a matrix column's value is its scaled value over its column
// factor, a row's slack the scaled one times its row factor; reduced costs
// the other way round. The measure is against the tolerances the run
// started from: the adjustments near the end may have loosened the run's
// own to the error of its factor (4e-6 for 1e-6), and a row missed by 3e-6
// in the caller's units is then no optimum the caller asked for.
bool unscaled_violation(dspx_run* run) {
    const lp_data* d = run->lp->data;
    const double feas_tol = std::min(run->set.feas_tol, run->feas_tol0);
    const double opt_tol = std::min(run->set.opt_tol, run->opt_tol0);
    const double* r = d->rowscale;
    const double* c = d->colscale;
    const std::int32_t* vstat = run->lp->solution->vstat;
    const bool scaled = lp_is_scaled(run->lp) != 0;
    bool violated = false;
    std::int32_t j = 0;
    for (; scaled && j < run->n && !violated; ++j) {
        double f = 1.0;
        if (j < run->nmat) {
            f = 1.0 / c[j];
        } else {
            const std::int32_t row = spx_column_row(run->lp, j);
            if (row < 0) continue;
            f = r[row];
        }
        const double x = run->x[j], l = run->lower0[j], u = run->upper0[j];
        const double primal = x < l && finite(l) ? l - x : x > u && finite(u) ? x - u : 0.0;
        if (primal * f > feas_tol) violated = true;
        if (run->pos[j] >= 0 || l == u) continue;
        const double dj = run->d[j];
        double dual = 0.0;
        if (!finite(l) && !finite(u)) dual = std::fabs(dj);
        else if (vstat[j] == kAtUpper || !finite(l)) dual = dj > 0.0 ? dj : 0.0;
        else dual = dj < 0.0 ? -dj : 0.0;
        if (dual / f > opt_tol) violated = true;
    }
    clk_charge(clk_current(run->env), 6 * static_cast<std::uint64_t>(j));
    if (violated) return true;
    // The rows as a user measures them: residual and slack together,
    // relative to 1 + |rhs|, also when the problem is not scaled.
    return spx_relative_violation(run->env, run->lp, run->x, run->lower0, run->upper0, run->n, run->aux) > feas_tol;
}

// A trusted run concludes on its scaled values without the final check in
// the problem's own units, yet a column whose factor is below 1 passes the
// scaled bound test by less than it misses in its own units: under a factor
// of 2^-20 a binary's whole range is 9.5e-7, inside the tolerance, so a node
// that fixed it at 0 was "optimal" with it basic at 0.7, and the node's value
// 1.8 below its true optimum. Nonbasic columns stand on their bounds, so the
// basic ones alone are read, each in its own units where its factor shrinks
// it. The scan is a pass over the head like the one that computed those
// values, and is not charged apart: a run that finds nothing off its bounds
// costs what it cost before. Only node relaxations are read this way. The
// linear parts a quadratic search settles hold their optima in their own
// units themselves, and take an unscaled road of their own from no basis;
// the pass from the scaled basis adds nothing there and answers otherwise
// on their narrowest rows: after a cone cut whose points all lie within
// 1e-15 of it, it found no entering column for a row 5e-5 over its bound
// and called a feasible LP infeasible in no iteration, and at the search's
// tolerance it took a point 1.5e-8 below a bound under an entry of 3e6
// where that road of their own finds the LP empty.
bool basic_columns_off_bounds(dspx_run* run) {
    if (run->lp->probtype != kProbNodeLp) return false;
    if (lp_is_scaled(run->lp) == 0 || run->lp->data->colscale == nullptr) return false;
    const double feas_tol = std::min(run->set.feas_tol, run->feas_tol0);
    const double* c = run->lp->data->colscale;
    const std::int32_t* head = run->lp->solution->head;
    bool off = false;
    for (std::int32_t k = 0; k < run->m && !off; ++k) {
        const std::int32_t j = head[k];
        if (j < 0 || j >= run->nmat || !(c[j] < 1.0)) continue;
        const double x = run->x[j], l = run->lower0[j], u = run->upper0[j];
        const double primal = x < l && finite(l) ? l - x : x > u && finite(u) ? x - u : 0.0;
        if (primal / c[j] > feas_tol) off = true;
    }
    return off;
}

// The final values refined with the factor (spx_refine_final_values): the
// basic values in x move only when the rows' violation shrinks or stays
// within allowed.
void refine_final_values(dspx_run* run, double allowed = 0.0, double* broken = nullptr) {
    const double v = spx_relative_violation(run->env, run->lp, run->x, run->lower0, run->upper0, run->n, run->aux);
    (void)spx_refine_final_values(run->env, run->lp, run->lp->solution->head, run->x, run->lower0, run->upper0,
                                  run->n, v, allowed, broken);
}

}  // namespace

// The pieces of the main loop that the cleanup loop shares.
int dspx_refresh(dspx_run* run) { return refresh(run); }
int dspx_stop_status(dspx_run* run) { return stop_status(run); }
bool dspx_objective_limit_reached(dspx_run* run) { return objective_limit_reached(run); }

// Phase 2 starts watching the objective limit from the dual objective of
// the basis it starts from: the running estimate only grows from there, and
// one left from before (zero, or another run's) would stop a run whose
// objective is far below the limit.
void dspx_arm_objective_limit(dspx_run* run) {
    run->objlim_armed = 1;
    run->obj_estimate = dspx_objective(run, run->cost);
    run->obj_checked_at = run->iterations;
}
void dspx_call_progress(dspx_run* run) { call_progress(run); }
bool dspx_dual_clean(dspx_run* run) { return dual_clean(run); }
void dspx_store_solution(dspx_run* run) { store(run); }
void dspx_keep_state(dspx_run* run, int outcome) { keep_state(run, outcome); }
void dspx_load_limits(dspx_run* run) { load_limits(run); }

namespace {

int optimize_run(zlmenv* env, zlmlp* lp, const dspx_settings* set, dspx_result* out) {
    std::memset(out, 0, sizeof *out);
    if (lp == nullptr || lp->data == nullptr) return ZLMERR_NO_PROBLEM;
    // Norms a run left owed belong to the head and the problem as they are
    // now, before the changes in the cache and this run's start move them.
    if (int rc = dspx_settle_owed_norms(env, lp); rc != 0) return rc;
    // Changes still in the cache belong to the problem being solved.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (set->pricing < 0 || set->pricing > 6) return ZLMERR_PRIIND;
    // A caller's request for the last run's head and factor holds for this
    // run only, and only for a head a completed dual run left. Read after
    // the flush: a matrix change in the cache drops the dual state, the
    // request with it.
    bool kept_head = false, kept_factor = false;
    if (dual_simplex_state* ds = lp->dspx; ds != nullptr) {
        kept_head = ds->kept_request != 0 && ds->kept_serial != 0 && lp->solution != nullptr &&
                    lp->solution->method == kAlgDual;
        kept_factor = kept_head && ds->kept_serial == lu_factor_serial(lp);
        ds->kept_request = 0;
        ds->kept_serial = 0;
    }
    // A problem without a status and without a basis to start from may
    // start from the solution of its symmetry-aggregated LP, expanded back
    // with a basis, which the run then uses whatever the advance setting.
    bool aggregated = false;
    if (set->symmetry != 0 && lp->status <= 0 && (!lp_has_basis(lp) || param_int(env, kParamAdvInd) == 0)) {
        if (int rc = lpopt_solve_symmetry_aggregated(env, lp, ZLM_ALG_DUAL, nullptr); rc != 0) return rc;
        if (lp->status >= 1) {
            out->stat = lp->status;
            out->objective = lp->solution != nullptr ? lp->solution->sol_values[0] : 0.0;
            out->primal_feasible = lp->solution != nullptr ? lp->solution->pfeas : 0;
            out->dual_feasible = lp->solution != nullptr ? lp->solution->dfeas : 0;
            return 0;
        }
        aggregated = lp_has_basis(lp);
    }
    const bool had =
        lp->solution != nullptr && lp->solution->method == kAlgDual && (lp->solution->exists || kept_head);
    // An operation set up on the basis that never reached its close (it
    // failed, or ran out of memory) gives its fixed columns back first, as
    // before a primal run: the pass set-up takes them out afresh, with a
    // list that matches the bounds as they are now. A list kept from then
    // need not: bound changes since have reclassified the columns, and the
    // set-up would index the run's bounds with a count the list no longer
    // has.
    spx_adv_release(env, lp);
    if (int rc = lp_solution_prepare(env, lp, kAlgDual); rc != 0) return rc;
    dspx_settings use = *set;
    if (kept_factor) use.reuse_factor = kDspxKeptFactor;
    // A node relaxation is solved again and again at the same size (until
    // its rows change): its run arrays stay with its dual state between
    // runs rather than being taken and freed each time.
    if (kept_head || lp->probtype == kProbNodeLp) use.keep_workspace = 1;
    if (!(use.feas_tol > 0.0)) use.feas_tol = param_dbl(env, kParamEpRhs);
    if (!(use.opt_tol > 0.0)) use.opt_tol = param_dbl(env, kParamEpOpt);
    dspx_run run;
    int rc = setup_pass(env, lp, &use, &run);
    // Bounds that contradict each other: the run proves the problem
    // infeasible; the set-up's bound check told the user which column is
    // to blame.
    // The start: the last run's basis when the problem still carries it,
    // else the stored basis, else a crash or the slack basis.
    const bool advance = set->advance != 0 && param_int(env, kParamAdvInd) != 0;
    int start = 0;
    if (aggregated) start = 2;
    else if (advance && had) start = 1;
    else if (advance && lp_has_basis(lp)) start = 2;
    int outcome = 0;
    bool dual_ok = true;
    if (rc == 0) rc = solve(&run, start, &outcome, &dual_ok);
    std::int64_t earlier_iterations = 0;
    std::int32_t earlier_factorizations = 0;
    std::int64_t earlier_mismatches = 0;
    bool retried = false;
    // An optimum of the scaled problem that violates the tolerances in the
    // problem's own units: one more pass on the unscaled problem from the
    // final basis, which usually needs a few pivots at most. A pass that
    // runs out of its budget gives the scaled problem back to a last pass.
    // A trusted run takes the pass only for basic columns off their bounds
    // in their own units (basic_columns_off_bounds).
    if (rc == 0 && outcome == kDspxOptimal && dual_ok && use.unscaled_retry != 0 &&
        (run.trust == 0 ? unscaled_violation(&run) : basic_columns_off_bounds(&run))) {
        const double objective = std::fabs(dspx_objective(&run, run.cost0));
        double kappa = 0.0;
        const bool conditioned = lu_condition_estimate(env, lp, &kappa, 1e11) == 0 && kappa >= 0.0;
        std::memcpy(run.cost, run.cost0, sizeof(double) * run.n);
        store(&run);
        lp->solution->exists = 1;
        rc = spx_save_basis(env, lp, dspx_pricing_kept_weights(&run));
        earlier_iterations = run.iterations;
        earlier_factorizations = run.factorizations;
        earlier_mismatches = run.price_mismatches;
        dspx_settings pass = use;
        pass.perturb = 0;
        const std::int64_t budget = static_cast<std::int64_t>(static_cast<double>(run.iterations) * 1.025) + 20;
        const bool limited = conditioned && kappa * (objective + 1.0) >= 1e11 && budget < pass.itlim;
        if (limited) pass.itlim = budget;
        dspx_run_free(&run);
        if (rc == 0) {
            if (use.display > 0)
                chan_print(env, env->channel[kChanResults], "Unscaled infeasibilities: solving the unscaled problem.\n");
            lp_unscale(env, lp);
            rc = setup_pass(env, lp, &pass, &run);
        }
        if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgDual);
        if (rc == 0) rc = solve(&run, lp_has_basis(lp) ? 2 : 0, &outcome, &dual_ok);
        if (rc == 0 && limited && is_limit(outcome) && outcome != kDspxObjLim && outcome != kDspxAbortUser &&
            run.iterations >= budget) {
            std::memcpy(run.cost, run.cost0, sizeof(double) * run.n);
            store(&run);
            lp->solution->exists = 1;
            rc = spx_save_basis(env, lp, dspx_pricing_kept_weights(&run));
            earlier_iterations += run.iterations;
            earlier_factorizations += run.factorizations;
            earlier_mismatches += run.price_mismatches;
            dspx_run_free(&run);
            if (rc == 0) {
                scale_problem(env, lp, param_int(env, kParamScaInd));
                rc = setup_pass(env, lp, &use, &run);
            }
            if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgDual);
            if (rc == 0) rc = solve(&run, lp_has_basis(lp) ? 2 : 0, &outcome, &dual_ok);
        }
        run.iterations += earlier_iterations;
        run.factorizations += earlier_factorizations;
        run.price_mismatches += earlier_mismatches;
        retried = true;
    }
    // A nonbasic column sits on one of its bounds: with bounds that
    // contradict each other a warm start can end "optimal" at a point that
    // violates the other bound. Such bounds leave no feasible point at all.
    if (rc == 0 && outcome == kDspxOptimal && spx_first_contradictory(lp) >= 0) outcome = kDspxInfeasible;
    // The unscaled pass ended on values that still miss the rows (a basic
    // value beneath what the factor's solves keep, next to huge
    // coefficients, or solved through an ill-conditioned basis): refined
    // with the factor, else an optimum of the working problem, not the
    // caller's.
    if (rc == 0 && retried && outcome == kDspxOptimal && dual_ok && unscaled_violation(&run)) {
        refine_final_values(&run);
        if (unscaled_violation(&run)) outcome = kDspxOptimalInfeas;
    }
    if (rc == 0) {
        std::memcpy(run.cost, run.cost0, sizeof(double) * run.n);
        store(&run);
        // The caller's optimum whose rows miss, inside the feasibility
        // tolerance, where their duals are huge: the point is worth more
        // than the basis, and the two objectives part (a row of 1e-10
        // entries short by 8e-11 under a dual of 8e13 added 6491 to an
        // optimum near 1.04e7). Refined, the values follow the basis.
        // Refined values that meet the rows but leave a basic column's
        // bounds show the basis infeasible: no optimum (a warm run from a
        // start stopped at -1511.41 on such a basis, a row of 1e-9
        // entries 3.5e-9 short under a dual of 5.6e8, where its refined
        // values put a basic column 0.015 below its bound and the optimum
        // is -1506.42), the run's best point.
        if (outcome == kDspxOptimal && lp->probtype != kProbNodeLp &&
            spx_priced_rows_miss(env, lp, run.x, run.col, run.cost, run.n, run.set.opt_tol)) {
            double broken = 0.0;
            refine_final_values(&run, run.feas_tol0, &broken);
            for (std::int32_t p = 0; p < run.m; ++p) lp->solution->xbasic[p] = run.x[lp->solution->head[p]];
            if (broken > run.feas_tol0) outcome = kDspxNumBest;
        }
        lp->solution->exists = 1;
        // The final basis becomes the problem's: basis queries read it and
        // the next run may start from it. Norms still owed stay so: the
        // problem settles them when they are first read.
        const bool owed = run.weights_pending != 0;
        rc = spx_save_basis(env, lp, owed ? nullptr : dspx_pricing_kept_weights(&run));
        keep_state(&run, outcome);
        if (owed) lp->dspx->nweights = 0;
        // Norms solved for at the start (or loaded as exact) that no pivot
        // has updated are the exact norms of the basis just stored.
        lp->dspx->norms_exact =
            !owed && !retried && run.iterations == 0 && run.weights_exact != 0 && run.mode != 1 && run.mode != 3 ? 1 : 0;
        lp->dspx->exact_rows = lp->data->nrows;
        lp->dspx->exact_cols = lp->data->ncols;
        if (rc == 0 && owed) rc = dspx_owe_norms(env, lp);
    }
    if (rc == 0) {
        out->stat = outcome;
        out->objective = (lp->data->objsense < 0 ? -1.0 : 1.0) * dspx_objective(&run, run.cost0) + lp->data->objoffset;
        out->iterations = run.iterations;
        out->factorizations = run.factorizations;
        out->pricing_mismatches = run.price_mismatches;
        // The zero-cost run that proves unboundedness ends on a feasible basis.
        out->primal_feasible = outcome == kDspxOptimal || outcome == kDspxUnbounded ||
                               (outcome == kDspxNumBest && run.phase == 2);
        out->dual_feasible = ((outcome == kDspxOptimal || outcome == kDspxObjLim) && dual_ok) ||
                             outcome == kDspxInfeasible || (outcome == kDspxNumBest && run.phase == 2) ||
                             (is_limit(outcome) && run.phase == 2 && run.objlim_armed);
        out->dual_infeas_max =
            outcome == kDspxOptimal && dual_ok && !run.perturbed && !run.shifted ? dspx_max_dual_infeas(&run) : 0.0;
        lp->solution->pfeas = out->primal_feasible;
        lp->solution->dfeas = out->dual_feasible;
    }
    dspx_run_free(&run);
    // A pass whose set-up failed after the fixed columns went out never ran
    // to its close: the problem data comes back all the same.
    spx_put_back_fixed_columns(lp, 0, clk_current(env));
    // Out of memory, nothing of the run is worth keeping but its basis,
    // which goes to the recovery file for a restart.
    if (rc == ZLMERR_NO_MEMORY) {
        dspx_free_state(env, lp);
        if (set->basis_file_every != 0) (void)spx_write_basis_file(env, lp, 'X');
    }
    return rc;
}

}  // namespace

int dspx_optimize(zlmenv* env, zlmlp* lp, const dspx_settings* set, dspx_result* out) {
    // Every random decision of the run (refactorizations of the pivot
    // retry) repeats from run to run: the generator starts from its seed,
    // and the caller's state comes back afterwards.
    std::uint64_t saved = 0;
    rand_get_state(env, &saved);
    rand_reset(env);
    const int rc = optimize_run(env, lp, set, out);
    rand_set_state(env, saved);
    return rc;
}

int dspx_get_solution(zlmlp* lp, double* x, double* slack, double* pi, double* dj) {
    const lp_solution* s = lp->solution;
    if (s == nullptr || !s->exists) return ZLMERR_NO_SOLN;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    auto value = [&](std::int32_t j) {
        const double l = j < d->ncols_rng ? d->lb[j] : 0.0;
        const double u = j < d->ncols_rng ? d->ub[j] : (j < d->ncols_slk ? kInfBound : 0.0);
        if (s->vstat[j] == kAtUpper) return u;
        if (l > -kInfBound) return l;
        return u < kInfBound ? u : 0.0;
    };
    if (x != nullptr)
        for (std::int32_t j = 0; j < d->ncols; ++j) x[j] = s->vstat[j] == kBasic ? 0.0 : value(j);
    if (x != nullptr)
        for (std::int32_t p = 0; p < m; ++p)
            if (s->head[p] < d->ncols) x[s->head[p]] = s->xbasic[p];
    if (slack != nullptr) {
        for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            double xj = 0.0;
            if (s->vstat[j] != kBasic) xj = value(j);
            if (xj == 0.0) continue;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) slack[d->matind[k]] -= d->matval[k] * xj;
        }
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t j = s->head[p];
            if (j >= d->ncols) continue;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k)
                slack[d->matind[k]] -= d->matval[k] * s->xbasic[p];
        }
    }
    if (pi != nullptr) std::memcpy(pi, s->pi, sizeof(double) * m);
    if (dj != nullptr) std::memcpy(dj, s->dj, sizeof(double) * d->ncols);
    return 0;
}

}  // namespace zelmo
