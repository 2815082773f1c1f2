// The entry of sifting, the worker of method 5: checks the problem kind,
// runs the work-LP loop on the problem and leaves the state attached to it,
// so that a later call with an advanced start reuses the work LP.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "lpopt/lp_drivers.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/matrix_compression.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "runtime/random.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

namespace P = sift_param;

// A quadratic objective is not sifted: the sifting method parameter names
// the optimizer that solves it instead.
int solve_quadratic(zlmenv* env, zlmlp* lp) {
    int alg = param_int(env, P::kSiftAlg);
    if (alg == 0 && lp->probtype == kProbNodeQp) alg = ZLM_ALG_DUAL;
    const int saved = param_int(env, P::kLpMethod);
    param_set_int(env, P::kLpMethod, alg == 0 ? ZLM_ALG_BARRIER : alg);
    const int rc = lpopt_solve_lp(env, lp, nullptr);
    param_set_int(env, P::kLpMethod, saved);
    return rc;
}

bool stopped_by_limit(int status) {
    return status == ZLM_STAT_ABORT_IT_LIM || status == ZLM_STAT_ABORT_TIME_LIM || status == ZLM_STAT_ABORT_OBJ_LIM ||
           status == ZLM_STAT_ABORT_USER || status == ZLM_STAT_ABORT_PRIM_OBJ_LIM ||
           status == ZLM_STAT_ABORT_DUAL_OBJ_LIM || status == ZLM_STAT_ABORT_DETTIME_LIM;
}

// What the sifting of the presolved problem leaves for the final run.
struct reduced_result {
    int start_kind = 0;          // 2 when a basis was carried back
    std::int64_t iterations = 0;
    std::int64_t phase1 = 0;
    bool stopped = false;        // the reduced run stopped: no final run
    int status = 0;              // the reduced problem's solution status
};

// Sifting of the presolved problem, whose result carried back is the
// start of the final run on the problem itself. Presolve here never forms
// the dual, so the reduced problem's statuses are the problem's. A nonzero
// result is an error or a presolve outcome (infeasible, unbounded, a
// limit) for the caller to report.
int presolved_sift(zlmenv* env, zlmlp* lp, bool compress, reduced_result* out) {
    lp_unscale(env, lp);
    pre_free_state(env, lp);
    const int saved_predual = param_int(env, P::kPreDual);
    param_set_int(env, P::kPreDual, -1);
    int rc = pre_run_presolve(env, lp, kPreMethodAny);
    param_set_int(env, P::kPreDual, saved_predual);
    if (rc == ZLMERR_NO_MEMORY) {
        chan_print(env, env->channel[kChanWarning], "Insufficient memory for presolve.\n");
        pre_free_state(env, lp);
        return 0;
    }
    // Infeasible or unbounded, presolve cannot tell which: the run on the
    // problem itself can.
    if (rc == ZLMERR_PRESLV_INForUNBD) {
        pre_free_state(env, lp);
        return 0;
    }
    if (rc != 0 || lp->presolve == nullptr) return rc;
    bool carry = true;
    if (zlmlp* red = lp->presolve->reduced_lp; red != nullptr) {
        int st = 0;
        // The problem itself is not touched while its presolved copy is
        // sifted: its large arrays may wait packed.
        lp_pack_rec pack{};
        if (compress) lp_compress(env, lp, &pack);
        sifting_state* rs = sift_state_create(env, red, 0, &st);
        // Without room for a state of the reduced problem the final run
        // does all the work.
        carry = false;
        if (rs != nullptr) {
            rs->start_kind = 0;
            rs->iteration_count = 0;
            rs->phase1_count = 0;
            rc = sift_run(env, rs);
            out->iterations = rs->iteration_count;
            out->phase1 = rs->phase1_count;
            out->stopped = rc == 0 && rs->status == kSiftStopped;
            sift_state_destroy(env, &rs);
        }
        sift_free_state(env, red);
        if (compress) {
            const int urc = lp_uncompress(env, lp, &pack);
            if (rc == 0) rc = urc;
        }
        if (rc != 0) return rc;
        out->status = red->status;
        const bool has_solution = red->solution != nullptr && red->solution->exists;
        // An optimum starts the final run; a stopped run's basis starts the
        // primal simplex that finishes instead of it.
        carry = has_solution && (red->status == ZLM_STAT_OPTIMAL || out->stopped);
    }
    if (rc == 0 && carry && post_uncrush_solution(env, lp, kUncrushBasis) == 0 && lp_has_basis(lp)) {
        out->start_kind = 2;
        param_set_int(env, P::kAdvance, 1);
    }
    pre_free_state(env, lp);
    return rc;
}

// The dual simplex from no basis, its iterations added to those the
// problem's solution already counts: the answer of last resort when the runs
// from the reached basis end without a verdict.
int dual_afresh(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const std::int64_t before = lp->solution->counters[kCntSimplex];
    const int saved_advance = param_int(env, P::kAdvance);
    param_set_int(env, P::kAdvance, 0);
    lp_start_advanced(env, lp);
    int rc = lpopt_drive_dual(env, lp, timer);
    if (rc < 0) rc = -rc;
    param_set_int(env, P::kAdvance, saved_advance);
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += before;
    return rc;
}

// A reduced run that stopped (a limit, a work LP that failed) is not
// followed by a final sifting run: the primal simplex finishes from the
// basis carried back. A limit that stopped the reduced run is the
// problem's status. A work LP that ended on its best basis without a
// verdict says nothing of the problem, and the finishing run's answer
// stands, held as the primal road holds its own: one still without a
// verdict, or infeasible, goes on with the dual simplex from its basis,
// and one the dual leaves without a verdict too is solved afresh by the
// dual road, as a claim no certificate stands behind is (the basis is the
// failed work LP's, not the problem's). On a badly scaled draw
// (lp_random_roads 200164, unscaled) a work LP's primal cycled between its
// phases until it stalled, both simplex methods from the basis carried
// back claimed a ray the caller's rows refuse, and the model's optimum,
// which every simplex road finds cold, was answered with the best point.
int finish_stopped(zlmenv* env, zlmlp* lp, clk_timer* timer, const reduced_result& r) {
    const double saved_mrk = param_dbl(env, P::kEpMrk);
    if (param_int(env, P::kNumericalEmphasis) == 1 && saved_mrk == 0.01) param_set_dbl(env, P::kEpMrk, 0.9);
    int rc = lpopt_solve_primal(env, lp, timer);
    if (rc < 0) rc = -rc;
    // Only a limit's stop is the problem's status. Any other status of the
    // reduced run that stopped is the claim of its finishing run, held to
    // no iterations from the basis a failed work LP left: on a badly scaled
    // draw (lp_random_roads 444278, unscaled) the first phase's work LP
    // ended on its best basis, the reduced problem's finishing primal
    // answered infeasible from there, and the model's optimum, which the
    // primal from the basis carried back finds, was answered infeasible.
    // Such a run is finished as an unsettled one.
    const bool unsettled = !stopped_by_limit(r.status);
    bool unproven = false;
    if (rc == 0 && unsettled) {
        rc = lpopt_primal_infeasible_to_dual(env, lp, timer);
        if (rc < 0) rc = -rc;
        // The dual's claim from that basis is held to its certificate as
        // every claim is (lp_random_roads 215925's warm step, unscaled: a
        // certificate on free columns' lone terms of 1.8e-9 and 3.6e-15, on
        // a model that has points), and one without a proof goes afresh.
        bool refused = false, uncertified = false;
        if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, &refused, &uncertified);
        unproven = refused || (uncertified && lp->status == ZLM_STAT_INFEASIBLE);
    }
    if (rc == 0 && unsettled && (lp->status == ZLM_STAT_NUM_BEST || unproven) && lp->solution != nullptr) {
        rc = dual_afresh(env, lp, timer);
    }
    param_set_dbl(env, P::kEpMrk, saved_mrk);
    if (lp->solution != nullptr) {
        lp->solution->current = 1;
        lp->solution->counters[kCntSifting] = r.iterations;
        lp->solution->counters[kCntSiftingPhase1] = r.phase1;
    }
    if (rc == 0 && !unsettled) lp->status = r.status;
    return rc;
}

// Whether the problem's solution, read in the caller's units, keeps the
// bounds and rows within the feasibility tolerance and its reduced costs
// within the optimality tolerance. A failing query goes to *status.
bool unscaled_accurate(zlmenv* env, zlmlp* lp, int* status) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0 || m == 0) return true;
    double* v = mem_env_alloc_array<double>(env, 4 * static_cast<std::int64_t>(n) + static_cast<std::int64_t>(m));
    std::int32_t* st = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + m);
    char* sense = mem_env_alloc_array<char>(env, m);
    bool ok = true;
    int rc = v == nullptr || st == nullptr || sense == nullptr ? ZLMERR_NO_MEMORY : 0;
    double *x = v, *lb = v + n, *ub = v + 2 * static_cast<std::int64_t>(n), *dj = v + 3 * static_cast<std::int64_t>(n);
    double* slack = v + 4 * static_cast<std::int64_t>(n);
    if (rc == 0) rc = lp_get_x(env, lp, x, 0, n - 1);
    if (rc == 0) rc = lp_get_dj(env, lp, dj, 0, n - 1);
    if (rc == 0) rc = lp_get_slack(env, lp, slack, 0, m - 1);
    if (rc == 0) rc = lp_get_lb(env, lp, lb, 0, n - 1);
    if (rc == 0) rc = lp_get_ub(env, lp, ub, 0, n - 1);
    if (rc == 0) rc = lp_get_sense(env, lp, sense, 0, m - 1);
    if (rc == 0) rc = lp_get_base(env, lp, st, st + n);
    if (rc == 0) {
        const double ptol = param_dbl(env, P::kEpRhs), dtol = param_dbl(env, P::kEpOpt);
        const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
        for (std::int32_t j = 0; j < n && ok; ++j) {
            if (x[j] < lb[j] - ptol || x[j] > ub[j] + ptol) ok = false;
            const double d = s * dj[j];
            if (st[j] == kBasic || st[j] == kFreeSuper) ok = std::fabs(d) <= dtol;
            else if (st[j] == kAtLower && lb[j] < ub[j]) ok = d >= -dtol;
            else if (st[j] == kAtUpper && lb[j] < ub[j]) ok = d <= dtol;
        }
        for (std::int32_t i = 0; i < m && ok; ++i) {
            if (sense[i] == 'L') ok = slack[i] >= -ptol;
            else if (sense[i] == 'G') ok = slack[i] <= ptol;
            else if (sense[i] == 'E') ok = std::fabs(slack[i]) <= ptol;
        }
        clk_charge_env(env, 6 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &st);
    mem_free_env(env, &sense);
    *status = rc;
    return ok;
}

// The finishing run starts from the basis the loop reached, where a badly
// scaled problem can stall both simplex methods at once: on a sum of
// infeasibilities of 1.7e-6 over rows of 1e-12 entries that price no
// column in, beside the work LP's point that meets every row (the draw's
// optimum answered "infeasible", no certificate behind it). The claim is
// held as the simplex roads hold a warm run's: a primal one goes on with
// the dual simplex from its basis, whose claim stands on a certificate
// that shows no point within the tolerance. Without one the problem is
// solved afresh by the dual road, which holds its own claims so (its
// answer without a proof is the run's best point).
int hold_infeasible_claim(zlmenv* env, zlmlp* lp, clk_timer* timer, bool* afresh) {
    if (lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr) return 0;
    const std::int64_t sifting = lp->solution->counters[kCntSifting];
    const std::int64_t phase1 = lp->solution->counters[kCntSiftingPhase1];
    int rc = lpopt_primal_infeasible_to_dual(env, lp, timer);
    if (rc < 0) rc = -rc;
    bool resolve = false, refused = false, uncertified = false;
    if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, &resolve, &refused, &uncertified);
    if (rc == 0 && (resolve || refused || uncertified) && lp->solution != nullptr) {
        *afresh = true;
        rc = dual_afresh(env, lp, timer);
    }
    if (lp->solution != nullptr) {
        lp->solution->counters[kCntSifting] = sifting;
        lp->solution->counters[kCntSiftingPhase1] = phase1;
    }
    return rc;
}

struct sift_call {
    deferred_call head;
    clk_timer* timer;
};

int call_sift(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<sift_call*>(call);
    return sift_optimize(env, static_cast<zlmlp*>(c->head.problem), c->timer);
}

}  // namespace

int sift_test_inaccurate = 0;

// The driver of method 5: the advance step, then the run on a team of one
// (the environment idle) or directly on this thread (a nested call).
int lpopt_drive_sift(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return sift_optimize(env, lp, timer);
    sift_call c{{lp, 1}, timer};
    const int rc = thr_run_on_team(env, &c.head, call_sift, 1, thr_parallel_mode(env));
    return rc == 0 ? lpopt_hold_simplex_ray(env, lp, timer) : rc;
}

int sift_optimize(zlmenv* env, zlmlp* lp_in, clk_timer* timer) {
    int rc = lim_push_frame(env);
    if (rc != 0) {
        lim_pop_frame(env);
        return rc;
    }
    zlmlp* lp = lp_in;
    if (!lp_resolve_fixed_twin(lp_in, &lp) || !lp_is_valid(lp)) {
        lim_pop_frame(env);
        return ZLMERR_NO_PROBLEM;
    }
    // The perturbation draws from the environment's generator; a run starts
    // it at its seed and puts the caller's state back at the end, so that a
    // repeated run makes the same choices.
    std::uint64_t random_state = 0;
    (void)rand_get_state(env, &random_state);
    rand_reset(env);
    const int saved_advance = param_int(env, P::kAdvance);
    const int saved_messages = param_int(env, P::kPresolveMessages);
    if (param_int(env, P::kSiftDisplay) == 0) param_set_int(env, P::kPresolveMessages, 0);

    sifting_state* state = nullptr;
    rc = chg_flush(env, lp);
    if (rc == 0 && lp_is_mip(lp)) rc = ZLMERR_NOT_FOR_MIP;
    bool done = false;
    if (rc == 0 && lp_has_qobj_type(lp)) {
        rc = solve_quadratic(env, lp);
        done = true;
    }
    if (!done && rc == 0 && lp_has_qconstr_type(lp)) rc = ZLMERR_NOT_FOR_QCP;
    if (!done && rc == 0) {
        int start_kind = 0;
        if (saved_advance == 0) {
            lp_drop_basis_and_presolve(env, lp);
            sift_free_state(env, lp);
        } else {
            start_kind = lp_has_basis(lp) ? 2 : lp_has_basis_values(lp) ? 1 : 0;
        }
        // Presolve, unless a start of the caller's must be used as it is.
        reduced_result reduced;
        if (param_int(env, P::kPreInd) == 1 && start_kind == 0) {
            rc = presolved_sift(env, lp, lp_pack_while_presolved(env, lp), &reduced);
            if (rc != 0) done = true;
            start_kind = reduced.start_kind;
            // A state from an earlier run knows nothing of this start.
            if (start_kind == 2) sift_free_state(env, lp);
            // Without a basis carried back the final run goes ahead: the
            // limit that stopped the reduced run stops it at once, with a
            // result built from its first work LP.
            if (rc == 0 && reduced.stopped && start_kind == 2) {
                rc = finish_stopped(env, lp, timer, reduced);
                done = true;
            }
        }
        const std::int64_t carried_its = reduced.iterations, carried_phase1 = reduced.phase1;
        // The state is detached while it runs: the changes the run makes to
        // the problem (its basis, its solution) would otherwise free it.
        if (!done) {
            state = lp->sifting;
            lp->sifting = nullptr;
        }
        if (!done && state == nullptr) state = sift_state_create(env, lp, start_kind, &rc);
        if (state != nullptr) {
            state->start_kind = start_kind;
            state->iteration_count = carried_its;
            state->phase1_count = carried_phase1;
            rc = sift_run(env, state);
            if (lp->solution != nullptr) {
                lp->solution->counters[kCntSifting] = state->iteration_count;
                lp->solution->counters[kCntSiftingPhase1] = state->phase1_count;
            }
            // A claim held up by a run afresh leaves the state of no use.
            bool afresh = false;
            if (rc == 0) rc = hold_infeasible_claim(env, lp, timer, &afresh);
            // A final run whose work LP ended on its best basis without a
            // verdict, the run left evaluating that basis only, is finished
            // as a stopped reduced run is: the primal simplex from the basis
            // reached, the dual after it and the dual road afresh. On a
            // badly scaled draw (lp_random_roads 215290, unscaled) the first
            // phase's work LP, 17 columns priced in, ended at a sum of
            // 13829 on columns its ratio test refused twice, and every
            // sifting road ended there without a verdict (status 6) where
            // the simplex roads find the optimum.
            if (rc == 0 && !afresh && lp->status == ZLM_STAT_NUM_BEST && lp->solution != nullptr &&
                lp_has_basis(lp)) {
                reduced_result unsettled;
                unsettled.status = ZLM_STAT_NUM_BEST;
                unsettled.iterations = lp->solution->counters[kCntSifting];
                unsettled.phase1 = lp->solution->counters[kCntSiftingPhase1];
                const int advance = param_int(env, P::kAdvance);
                param_set_int(env, P::kAdvance, 1);
                rc = finish_stopped(env, lp, timer, unsettled);
                param_set_int(env, P::kAdvance, advance);
                afresh = true;
            }
            sift_free_state(env, lp);
            if (afresh) sift_state_destroy(env, &state);
            lp->sifting = state;
            // An optimum of the scaled problem that is not accurate in the
            // caller's units is sifted once more without scaling, from its
            // own basis; the counters keep counting.
            int measured = 0;
            bool inaccurate = false;
            if (rc == 0 && lp->solution != nullptr && lp->status == ZLM_STAT_OPTIMAL &&
                param_int(env, P::kScaInd) != -1) {
                inaccurate = sift_test_inaccurate > 0 || !unscaled_accurate(env, lp, &measured);
                if (sift_test_inaccurate > 0) --sift_test_inaccurate;
                if (measured != 0) rc = measured;
            }
            if (rc == 0 && inaccurate) {
                // The state of the scaled run is of no use to the next one.
                sift_free_state(env, lp);
                state = nullptr;
                const int saved_scaling = param_int(env, P::kScaInd);
                param_set_int(env, P::kScaInd, -1);
                lp_unscale(env, lp);
                const int kind = lp_has_basis(lp) ? 2 : start_kind;
                sifting_state* again = sift_state_create(env, lp, kind, &rc);
                if (again != nullptr) {
                    again->start_kind = kind;
                    again->iteration_count = lp->solution->counters[kCntSifting];
                    again->phase1_count = lp->solution->counters[kCntSiftingPhase1];
                    rc = sift_run(env, again);
                    if (rc == 0 && lp->solution != nullptr) {
                        lp->solution->counters[kCntSifting] = again->iteration_count;
                        lp->solution->counters[kCntSiftingPhase1] = again->phase1_count;
                    }
                    sift_state_destroy(env, &again);
                }
                param_set_int(env, P::kScaInd, saved_scaling);
            }
        }
    }
    // The final run's unbounded holds only with a ray, as a simplex
    // optimizer's does.
    if (rc == 0) rc = spx_confirm_unbounded(env, lp);
    // Its optimum holds only with duals that price its point, read in the
    // caller's units, as the simplex roads' do; one they do not is answered
    // afresh by the dual road. On a badly scaled draw (lp_random_roads
    // 440590, maximised, unscaled) the finishing run left x11 at its lower
    // bound under a reduced cost of 3.1e-4 toward its upper one, and the
    // optimum -13667.43 stood 6 above the model's, -13673.48, on a point
    // that misses a row of 1.2e-7 terms by 8e-9.
    if (rc == 0 && !done && lp->status == ZLM_STAT_OPTIMAL && lp->solution != nullptr) {
        lpopt_hold_simplex_duals(env, lp);
        if (lp->status == ZLM_STAT_NUM_BEST) rc = dual_afresh(env, lp, timer);
    }
    param_set_int(env, P::kAdvance, saved_advance);
    param_set_int(env, P::kPresolveMessages, saved_messages);
    // A presolve outcome is a status of the problem, not a failure.
    if (rc != 0) rc = pre_status_from_outcome(env, lp, rc);
    if (rc != 0) {
        lp_drop_solution(env, lp);
        lp->status = 0;
    }
    rand_set_state(env, random_state);
    lim_pop_frame(env);
    return rc;
}

}  // namespace zelmo
