// The continuous Benders solve: a core point of the feasible region as the
// loop's stability centre, the decomposition completed, the loop run, and
// its outcome turned into the problem's solution values and status.
#include <algorithm>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamDualRecompute = 1017;
constexpr int kParamPreInd = 1030;
constexpr int kParamReduce = 1057;
constexpr int kParamPreLinear = 1058;
constexpr int kParamSolutionType = 1147;
constexpr int kParamGapTolerance = 1511;

// The core point's solve on a clone that carries no Benders data: the
// relaxation with a zero objective, ended at a point of its feasible
// region.
int core_on_clone(zlmenv* env, zlmlp* lp, clk_timer* timer, double* core, bool* found) {
    *found = false;
    benders_record* record = lp->benders;
    lp->benders = nullptr;
    lp_owner clone{env};
    int status = 0;
    clone.lp = lp_clone_full(env, lp, &status);
    lp->benders = record;
    if (clone.lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    zlmlp* c = clone.lp;
    const std::int32_t n = c->data->ncols;
    if (param_int(env, kParamPreInd) != 0 && n > 0) {
        env_array<double> lb(env, n), ub(env, n);
        env_array<std::int32_t> idx(env, n);
        env_array<char> kl(env, n), ku(env, n);
        if (lb.p == nullptr || ub.p == nullptr || idx.p == nullptr || kl.p == nullptr || ku.p == nullptr)
            return ZLMERR_NO_MEMORY;
        std::copy(lp->data->lb, lp->data->lb + n, lb.p);
        std::copy(lp->data->ub, lp->data->ub + n, ub.p);
        if (int rc = pre_basic_presolve(env, lp, lb.p, ub.p, nullptr); rc != 0) return rc;
        for (std::int32_t j = 0; j < n; ++j) {
            idx[j] = j;
            kl[j] = 'L';
            ku[j] = 'U';
        }
        if (int rc = lp_chg_bds(env, c, n, idx.p, kl.p, lb.p); rc != 0) return rc;
        if (int rc = lp_chg_bds(env, c, n, idx.p, ku.p, ub.p); rc != 0) return rc;
    }
    if (c->probtype == kProbMilp)
        if (int rc = mip_chg_prob_type(env, c, kProbLp, nullptr); rc != 0) return rc;
    if (int rc = lp_clear_obj(env, c); rc != 0) return rc;
    // The barrier without crossover on a zero objective ends near the
    // analytic centre of the region: a centre in its relative interior,
    // away from the vertices the master visits, steadies the in-out
    // separation. A barrier that does not end optimal leaves no centre.
    if (int rc = lpopt_solve_baropt(env, c, timer); rc != 0) return rc;
    if (c->status == ZLM_STAT_OPTIMAL || c->status == ZLM_STAT_OPTIMAL_INFEAS) {
        if (int rc = lp_get_x(env, c, core, 0, n - 1); rc != 0) return rc;
        *found = true;
    }
    return 0;
}

// A status for a call that bound propagation ended: infeasibility becomes
// the problem's status without a solution; any other code stays a failure.
int propagation_verdict(zlmlp* lp, int code) {
    if (code != ZLMERR_PRESLV_INF) return code;
    lp->status = ZLM_STAT_INFEASIBLE;
    if (lp->solution != nullptr) lp->solution->exists = 0;
    return 0;
}

// The most by which x misses lp's rows (read off their slacks, rhs - A x)
// and its columns' bounds.
double point_violation(const zlmlp* lp, const double* x, const double* slack, detclock* ticks) {
    const lp_data* d = lp->data;
    double worst = 0.0;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const char s = d->sense[i];
        if (s != 'G') worst = std::max(worst, -slack[i]);
        if (s != 'L') worst = std::max(worst, slack[i]);
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) worst = std::max({worst, d->lb[j] - x[j], x[j] - d->ub[j]});
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(d->nrows) + 3 * static_cast<std::uint64_t>(d->ncols));
    return worst;
}

}  // namespace

int bend_joined_miss(zlmenv* env, zlmlp* lp, const double* x, double* worst) {
    *worst = 0.0;
    env_array<double> slack(env, std::max<std::int32_t>(lp->data->nrows, 1));
    if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = qual_slack_from_x(env, lp, x, slack.p, 0); rc != 0) return rc;
    *worst = point_violation(lp, x, slack.p, clk_current(env));
    return 0;
}

int bend_lp_status(int master, const int* sub, int count) {
    if (master == ZLM_STAT_INFEASIBLE) return ZLM_STAT_INFEASIBLE;
    if (master == ZLM_STAT_UNBOUNDED) return ZLM_STAT_BENDERS_MASTER_UNBOUNDED;
    int t = master;
    for (int k = 0; k < count; ++k) {
        const int u = sub[k];
        if (u == ZLM_STAT_UNBOUNDED) return ZLM_STAT_UNBOUNDED;
        const bool good = u == ZLM_STAT_OPTIMAL || u == ZLM_STAT_OPTIMAL_INFEAS || u == ZLM_STAT_NUM_BEST;
        if (!good) return 0;
        // Optimal takes what the subproblem says; optimal-infeasible gives
        // way only to the numerically-best status, which nothing overrides.
        if (t == ZLM_STAT_OPTIMAL) t = u;
        else if (t == ZLM_STAT_OPTIMAL_INFEAS) t = u == ZLM_STAT_OPTIMAL ? t : u;
        else if (t != ZLM_STAT_NUM_BEST) return 0;
    }
    return t;
}

int bend_core_point(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    benders_record* r = lp->benders;
    if (r == nullptr) return ZLMERR_NO_DECOMPOSITION;
    bend_display_set display{};
    bend_display_save(env, &display);
    bend_display_set_all(env, 0);
    const std::int32_t n = lp->data->ncols;
    int status = 0;
    if (r->core == nullptr) {
        r->core = blk_alloc<double>(env_allocator(env), std::max(n, 1));
        if (r->core == nullptr) status = ZLMERR_NO_MEMORY;
    }
    bool found = false;
    if (status == 0) {
        const param_saved saved[4] = {param_remember(env, kParamSolutionType), param_remember(env, kParamPreLinear),
                                      param_remember(env, kParamReduce), param_remember(env, kParamDualRecompute)};
        param_store_int_unchecked(env, kParamSolutionType, 2);
        param_store_int_unchecked(env, kParamPreLinear, 1);
        param_store_int_unchecked(env, kParamReduce, 3);
        param_store_int_unchecked(env, kParamDualRecompute, 0);
        status = core_on_clone(env, lp, timer, r->core, &found);
        for (int i = 3; i >= 0; --i) param_put_back(env, saved[i]);
    }
    // A failed or pointless solve leaves no array behind: an array without
    // its ownership bit would never be freed.
    if (status == 0 && found) {
        r->owns |= kBendOwnsCore;
    } else {
        mem_free_and_null(env_allocator(env), &r->core);
        r->owns = static_cast<std::uint8_t>(r->owns & ~kBendOwnsCore);
    }
    bend_display_restore(env, &display);
    return status;
}

int bend_solve_lp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (int rc = lim_check_termination(env); rc != 0) return rc;
    if (int rc = lp_solution_prepare(env, lp, kAlgBenders); rc != 0) return rc;
    benders_record* r = lp->benders;
    if (r == nullptr) return ZLMERR_NO_DECOMPOSITION;
    // The core point and the build both propagate bounds; when that proves
    // the rows contradict each other, the problem is infeasible and says so
    // in its status, as the plain LP road reports the same presolve
    // verdict, instead of failing the call.
    if (r->core == nullptr)
        if (int rc = bend_core_point(env, lp, timer); rc != 0) return propagation_verdict(lp, rc);
    if (int rc = lim_check_termination(env); rc != 0) return rc;
    if (int rc = benders_build(env, lp); rc != 0) return propagation_verdict(lp, rc);
    r = lp->benders;
    bend_model* model = r->model;
    if (r->core != nullptr && model->start_point == nullptr) {
        const std::int32_t n = model->master->data->ncols;
        model->start_point = blk_alloc<double>(env_allocator(env), std::max(n, 1));
        if (model->start_point == nullptr) return ZLMERR_NO_MEMORY;
        bend_map_to_master(env, model, r->core, model->start_point, nullptr);
    }
    lp_solution* sol = lp->solution;
    const std::int32_t n = lp->data->ncols;
    std::fill(sol->x, sol->x + n, 0.0);
    int s = 0;
    if (int rc = bend_run_loop(env, model, sol->x, -1, timer, &s, -1.0, param_dbl(env, kParamGapTolerance)); rc != 0)
        return rc;
    if (int rc = qual_slack_from_x(env, lp, sol->x, sol->slack, 0); rc != 0) return rc;
    sol->sol_values[0] = qual_objective_value(lp, sol->x, clk_current(env));
    sol->exists = 1;
    int pfeas = 0, dfeas = 0;
    lp_solninfo(env, model->master, nullptr, nullptr, &pfeas, &dfeas);
    sol->pfeas = pfeas;
    sol->dfeas = dfeas;
    int result = s;
    if (result == 0) {
        const benders_decomposition* d = model->decomposition;
        env_array<int> sub(env, std::max(d->count, 1));
        if (sub.p == nullptr) return ZLMERR_NO_MEMORY;
        for (int k = 0; k < d->count; ++k) sub[k] = d->subproblems[k]->last_status;
        result = bend_lp_status(model->master->status, sub.p, d->count);
        clk_charge_env(env, static_cast<std::uint64_t>(d->count));
    }
    // The point joins the master's solution and the subproblems', each
    // feasible to the tolerance in its own scaled units; where their sum
    // misses a row of the whole problem by more (1.5e-6 on a linking row
    // of a presolved model) it is no optimal point of the problem, only
    // an optimum with infeasibilities.
    if (result == ZLM_STAT_OPTIMAL &&
        point_violation(lp, sol->x, sol->slack, clk_current(env)) > param_dbl(env, kParamEpRhs)) {
        result = ZLM_STAT_OPTIMAL_INFEAS;
        sol->pfeas = 0;
    }
    lp->status = result;
    return 0;
}

}  // namespace zelmo
