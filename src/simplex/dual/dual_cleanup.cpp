// The dual cleanup loop: dual iterations on a basis that another run (the
// primal simplex) brought to the problem, with that run's set-up and end
// processing left to it. The set-up hangs a run record from the problem's
// dual state; the loop iterates on it until an optimum, a proof of
// infeasibility, a limit, or (when asked) the loss of dual feasibility.
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamAdvInd = 1001;
constexpr int kParamEffort = 1054;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamItLim = 1020;

dspx_run* cleanup_run(const zlmlp* lp) {
    return lp->dspx != nullptr ? static_cast<dspx_run*>(lp->dspx->cleanup_run) : nullptr;
}

// The head the solution record holds names m distinct columns of the
// current space.
bool head_is_sound(const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    if (s == nullptr || s->head == nullptr) return false;
    const std::int32_t m = lp->data->nrows;
    const std::int32_t n = lp->data->ncols_cur;
    for (std::int32_t i = 0; i < m; ++i)
        if (s->head[i] < 0 || s->head[i] >= n) return false;
    return true;
}

bool is_stop(int outcome) {
    return outcome == kDspxItLim || outcome == kDspxTimeLim || outcome == kDspxObjLim ||
           outcome == kDspxAbortUser || outcome == kDspxDetTimeLim;
}

// The start of the loop: the true bounds and costs, the basis, the duals;
// phase 2 when they are dual feasible, else phase 1.
int prepare_start(dspx_run* run, int advanced) {
    if (int rc = dspx_start_from_true_data(run, advanced); rc != 0) return rc;
    run->phase = dspx_sum_dual_infeas(run) > run->set.opt_tol ? 1 : 2;
    if (run->phase == 2) dspx_fix_dual_infeasibilities(run);
    dspx_place_nonbasic(run);
    if (int rc = dspx_compute_primal(run); rc != 0) return rc;
    if (run->phase == 2) dspx_arm_objective_limit(run);
    else run->objlim_armed = 0;
    return 0;
}

// The concluded run into the problem: solution, status and flags.
int conclude(dspx_run* run, int outcome) {
    zlmlp* lp = run->lp;
    lp_solution* s = lp->solution;
    std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
    dspx_store_solution(run);
    s->exists = 1;
    dspx_keep_state(run, outcome);
    lp->status = outcome;
    const bool dual_ok = outcome == kDspxOptimal || outcome == kDspxInfeasible || run->phase == 2;
    s->pfeas = outcome == kDspxOptimal ? 1 : 0;
    s->dfeas = dual_ok ? 1 : 0;
    s->sol_values[0] = (lp->data->objsense < 0 ? -1.0 : 1.0) * dspx_objective(run, run->cost0) + lp->data->objoffset;
    s->sol_value_count = 1;
    return spx_save_basis(run->env, lp, dspx_pricing_kept_weights(run));
}

}  // namespace

void dspx_free_cleanup(zlmenv* env, zlmlp* lp) {
    dspx_run* run = cleanup_run(lp);
    if (run == nullptr) return;
    dspx_run_free(run);
    mem_free(env_alloc_of(env), run);
    lp->dspx->cleanup_run = nullptr;
}

int dspx_setup_for_cleanup(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode) {
    if (lp == nullptr || lp->data == nullptr) return ZLMERR_NO_PROBLEM;
    if (pricing_mode < 0 || pricing_mode > 6) return ZLMERR_PRIIND;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const bool had = head_is_sound(lp);
    if (int rc = lp_solution_prepare(env, lp, kAlgDual); rc != 0) return rc;
    if (int rc = lp_prepare_simplex_record(env, lp, lp->data->ncols_cur, 0.01); rc != 0) return rc;
    lp->spx_work->singlim = param_int(env, kParamSingLim);
    lp->spx_work->singular_count = 0;
    if (int rc = dspx_init_state(env, lp); rc != 0) return rc;
    dspx_set_limits(env, lp, pricing_mode);
    dspx_free_cleanup(env, lp);
    auto* run = static_cast<dspx_run*>(mem_alloc(env_alloc_of(env), sizeof(dspx_run)));
    if (run == nullptr) return ZLMERR_NO_MEMORY;
    dspx_settings set;
    set.pricing = pricing_mode;
    set.display = param_int(env, kParamSimDisplay);
    set.itlim = param_long(env, kParamItLim);
    set.feas_tol = param_dbl(env, kParamEpRhs);
    set.opt_tol = param_dbl(env, kParamEpOpt);
    set.perturb = 0;
    int rc = dspx_run_init(env, lp, &set, run);
    if (rc != 0) {
        mem_free(env_alloc_of(env), run);
        return rc;
    }
    lp->dspx->cleanup_run = run;
    dspx_trust_load(run);
    dspx_pricing_setup(run, pricing_mode);
    run->batch_phase = -1;
    run->effort = param_int(env, kParamEffort);
    dspx_load_limits(run);
    const bool advance = param_int(env, kParamAdvInd) != 0;
    const int start = had ? 1 : advance && lp_has_basis(lp) ? 2 : 0;
    rc = prepare_start(run, start);
    if (rc != 0) dspx_free_cleanup(env, lp);
    return rc;
}

int dspx_run_loop(zlmenv* env, zlmlp* lp, std::int64_t start_iterations, clk_timer* timer, std::int32_t* abort_flag) {
    (void)timer;
    dspx_run* run = lp != nullptr ? cleanup_run(lp) : nullptr;
    if (run == nullptr || run->env != env) return ZLMERR_NO_PROBLEM;
    const std::int32_t entry_abort = abort_flag != nullptr ? *abort_flag : 0;
    const dual_simplex_state* ds = lp->dspx;
    const std::int64_t entry_iterations = run->iterations;
    run->logged_factors = run->factorizations;
    run->logged_phase = run->phase;
    std::int32_t balanced_factors = run->factorizations;
    std::uint64_t cycles = 0;
    int outcome = 0;
    int rc = 0;
    run->obj_checked_at = -1000;
    // Limits, objective limit and callback as they stand when the loop starts.
    dspx_load_limits(run);
    for (;; ++cycles) {
        if (ds->exit_on_phase1 != 0 && run->phase == 1) break;
        // The callback hears of every cycle before the stop tests.
        dspx_call_progress(run);
        int st = 0;
        if (start_iterations + run->iterations - entry_iterations >= run->set.itlim) st = kDspxItLim;
        else if (entry_abort != 0 || run->lim.callback_stop) st = kDspxAbortUser;
        else st = dspx_stop_status(run);
        if (st < 0) {
            rc = -st;
            break;
        }
        if (st != 0) {
            // Stopped values come from a fresh factorization, unless the run
            // trusts its updated ones.
            if ((run->since_factor > 0 || run->iterations == entry_iterations) && !dspx_trusted(run)) {
                if ((rc = dspx_factor(run)) != 0) {
                    lp->solution->exists = 0;
                    break;
                }
                if ((rc = dspx_compute_primal(run)) != 0) break;
            }
            outcome = st;
            break;
        }
        if (ds->exit_on_phase1 == 0 && run->effort == 3 && run->since_factor == 0 && run->phase > run->batch_phase) {
            run->batch_phase = run->phase;
            if ((rc = dspx_batch_dual(run)) != 0) break;
            if (run->since_factor > 0 && (rc = dspx_refresh(run)) != 0) break;
            run->logged_factors = run->factorizations;
            continue;
        }
        const int it = dspx_iterate(run);
        if (it == kDspxRefactor) {
            if ((rc = dspx_refresh(run)) != 0) break;
            continue;
        }
        if (it == kDspxOptimal || it == kDspxInfeasible) {
            if (run->since_factor > 0 && !dspx_trusted(run)) {
                if ((rc = dspx_refresh(run)) != 0) break;
                continue;
            }
            outcome = it;
            break;
        }
        if (it != 0) {
            rc = it;
            break;
        }
        // A shifted cost means the true costs lost dual feasibility.
        if (run->shifted) {
            run->phase = 1;
            run->objlim_armed = 0;
        }
        if (dspx_objective_limit_reached(run)) {
            outcome = kDspxObjLim;
            break;
        }
        dspx_pricing_loop_step(run, &balanced_factors);
        dspx_log_step(run);
    }
    clk_charge(clk_current(env), 2 * cycles);
    if (abort_flag != nullptr) *abort_flag = entry_abort;
    if (rc != 0 || outcome == 0) return rc;
    // An optimum reached on shifted costs is one for the true costs only
    // when their reduced costs are of the right sign; otherwise the loop
    // leaves the basis to its caller with no status.
    if (outcome == kDspxOptimal && run->shifted) {
        std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
        run->shifted = 0;
        run->shift_count = 0;
        if ((rc = dspx_compute_dual(run)) != 0) return rc;
        if (!dspx_dual_clean(run)) {
            run->phase = 1;
            return 0;
        }
        run->phase = 2;
    }
    // No leaving row on a basis the true costs make dual infeasible proves
    // nothing: the basis goes back to the caller with no status.
    if (outcome == kDspxOptimal && run->phase == 1) return 0;
    if (is_stop(outcome) || outcome == kDspxOptimal || outcome == kDspxInfeasible) return conclude(run, outcome);
    return 0;
}

}  // namespace zelmo
