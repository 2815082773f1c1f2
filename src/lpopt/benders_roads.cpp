// The Benders roads of the LP optimizer: the whole problem handed to the
// Benders loop when its settings ask for it, and the presolved road of the
// Benders method, whose reduced problem is decomposed and solved there.
#include "lpopt/lp_drivers.hpp"
#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {
namespace {

constexpr int kParamPreInd = 1030;

struct benders_lp_call {
    deferred_call head;
    clk_timer* timer;
};

int benders_lp_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<benders_lp_call*>(call);
    return bend_optimize(env, static_cast<zlmlp*>(c->head.problem), c->timer);
}

// The reduced problem's Benders outcome as the caller's status: a finding
// of infeasibility after dual reductions, or of unboundedness after primal
// ones, says only that the caller's problem is one or the other.
int benders_status_back(const presolve_state* ps, int status) {
    const int kind = ps->p_preind != 0 ? ps->p_reduce : 0;
    if (kind > 1 && status == ZLM_STAT_INFEASIBLE) return ZLM_STAT_INForUNBD;
    if (kind % 2 == 1 && status == ZLM_STAT_UNBOUNDED) return ZLM_STAT_INForUNBD;
    return status;
}

}  // namespace

bool lpopt_benders_road(zlmenv* env, zlmlp* lp, clk_timer* timer, int* status) {
    if (!lp_is_valid(lp) || bend_is_internal_problem(lp)) return false;
    if (int rc = chg_flush(env, lp); rc != 0) {
        *status = rc;
        return true;
    }
    const bool taken = bend_road_taken(env, lp) != 0;
    if (!taken || !env_is_idle(env)) {
        if (!taken) bend_free_record(env, &lp->benders);
        return false;
    }
    lp_start_advanced(env, lp);
    // The MIP-block word 2014 reads after the road as before it.
    const param_saved word = param_remember(env, 2014);
    benders_lp_call c{{lp, 1}, timer};
    *status = thr_run_on_team(env, &c.head, benders_lp_worker, 1, thr_parallel_mode(env));
    param_put_back(env, word);
    return true;
}

int lpopt_benders_lp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (param_int(env, kParamPreInd) == 0 || bend_decomposition_ready(lp) != 0) return bend_solve_lp(env, lp, timer);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    pre_free_state(env, lp);
    lp_unscale(env, lp);
    int rc = pre_run_presolve(env, lp, ZLM_ALG_BENDERS);
    if (rc == ZLMERR_NO_MEMORY) {
        chan_print(env, env->channel[kChanWarning], "Insufficient memory for presolve.\n");
        pre_free_state(env, lp);
        return bend_solve_lp(env, lp, timer);
    }
    if (rc != 0) {
        rc = pre_status_from_outcome(env, lp, rc);
        pre_free_state(env, lp);
        return rc;
    }
    const presolve_state* ps = lp->presolve;
    zlmlp* red = ps != nullptr ? ps->reduced_lp : nullptr;
    const bool solved = ps != nullptr && (red == nullptr || red->data->ncols == 0);
    if (ps == nullptr || (!solved && bend_keep_road_after_presolve(env, red) == 0)) {
        pre_free_state(env, lp);
        return bend_solve_lp(env, lp, timer);
    }
    int status = ZLM_STAT_OPTIMAL;
    if (!solved) {
        rc = bend_solve_lp(env, red, timer);
        status = benders_status_back(ps, red->status);
    }
    if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgBenders);
    const bool point = rc == 0 && (solved || (red->solution != nullptr && red->solution->exists != 0));
    if (point) {
        lp_solution* sol = lp->solution;
        static const double kNone = 0.0;
        rc = post_uncrush_x(env, lp, sol->x, solved ? &kNone : red->solution->x, lp->data->ncols);
        if (rc == 0) rc = qual_slack_from_x(env, lp, sol->x, sol->slack, 0);
        if (rc == 0) {
            sol->sol_values[0] = qual_objective_value(lp, sol->x, clk_current(env));
            sol->exists = 1;
            sol->pfeas = solved ? 1 : red->solution->pfeas;
            sol->dfeas = solved ? 1 : red->solution->dfeas;
        }
    }
    pre_free_state(env, lp);
    if (rc != 0) return rc;
    lp->status = status;
    return 0;
}

}  // namespace zelmo
