// A simplex road, or a barrier without crossover, that ends without an
// answer under one scaling setting is answered once more under another.
// Scaling only changes the units the runs compute in: every claim of the
// second run is held to the caller's model as any run's is (a certificate
// read in the caller's units, an optimum whose point and prices are
// checked there). The first run's point is held aside while the second
// runs: a second run that a limit stops hands it back with the limit's
// status, since the first run cannot be made again then.
#include "lpopt/lp_drivers.hpp"

#include <cstdint>
#include <utility>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/first_answer.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamAdvance = 1001;
constexpr int kParamScaInd = 1034;

// The scaling to answer again under, or kNoRetry.
constexpr int kNoRetry = -2;

int retry_scaling(zlmenv* env, const zlmlp* lp, int rc, bool presolved_cold) {
    const int scaling = param_int(env, kParamScaInd);
    // A scaled run that ends in error 1256, its bases singular through
    // every repair, has settled nothing about the model: the scale factors
    // can leave a row's entries far further apart than the model's (1e-7
    // beside -1e6 in a row whose column of -1e6 is boxed in [0, 4e-6]),
    // and the dual and then the primal simplex from the slack basis met
    // such bases until the singularity limit, with presolve and without.
    if (rc == ZLMERR_SINGULAR) return scaling != kScaleNone ? kScaleNone : kNoRetry;
    // An unscaled run that ends on its best basis without a verdict: on a
    // model whose entries spread over 1e-12 .. 1e4, duals of 7e5 left both
    // simplex roads at status 6 after thousands of iterations where,
    // equilibrated, the dual proves the model infeasible in nine (a draw's
    // warm step after a column was deleted), or finds the optimum in
    // fourteen.
    // A run that presolved from no start is first made again without
    // presolve under the caller's own scaling (lpopt_hold_presolve_verdict),
    // which comes here in its turn: on a model so ill-conditioned that
    // optima within the tolerances lie 4% apart, that run's point meets the
    // rows to 1e-9 where the equilibrated one leaves bounds 4e-8 behind.
    if (rc == 0 && scaling == kScaleNone && lp->status == ZLM_STAT_NUM_BEST && lp->solution != nullptr &&
        !presolved_cold)
        return kScaleEquilibrate;
    // An equilibrated run that ends there in its turn: on a feasible,
    // unbounded model whose points within the tolerances lie far out, the
    // primal simplex went back and forth between its phases at an
    // objective of -6.2e19, rounding leaving 0.94 of infeasibility after
    // each step, and the dual from that basis ended without a verdict too;
    // under geometric scaling the primal finds the ray.
    if (rc == 0 && scaling == kScaleEquilibrate && lp->status == ZLM_STAT_NUM_BEST && lp->solution != nullptr &&
        !presolved_cold)
        return kScaleGeometric;
    return kNoRetry;
}

// Whether a second run's answer settles what the first left open: an
// optimum (held to the caller's rows and prices on every road), a ray, or
// an infeasible claim on a certificate that proves it in each column's own
// terms: on a draw whose points within the tolerances lie far out (its
// next change, to the objective only, is answered unbounded on every road)
// the equilibrated dual's certificate holds only with a free column's
// single term of 3.6e-15 passed as rounding.
bool answers(zlmenv* env, zlmlp* lp, int rc) {
    const int st = lp->status;
    return rc == 0 && lp->solution != nullptr &&
           (st == ZLM_STAT_OPTIMAL || st == ZLM_STAT_UNBOUNDED ||
            (st == ZLM_STAT_INFEASIBLE && lpopt_infeasible_proven_in_own_terms(env, lp)));
}

// A stop of the caller's limits: time, ticks, iterations or the caller's
// wish to stop.
bool stopped_by_limit(const zlmlp* lp) {
    const int st = lp->status;
    return st == ZLM_STAT_ABORT_IT_LIM || st == ZLM_STAT_ABORT_TIME_LIM || st == ZLM_STAT_ABORT_USER ||
           st == ZLM_STAT_ABORT_DETTIME_LIM;
}


// The test hook's limit on the second run alone, the caller's put back
// after it.
class second_run_limit {
public:
    explicit second_run_limit(zlmenv* env)
        : env_(env), saved_(param_dbl(env, ZLM_PARAM_DETTILIM)), set_(lpopt_test_second_run_ticks > 0.0) {
        if (set_) param_set_dbl(env_, ZLM_PARAM_DETTILIM, lpopt_test_second_run_ticks);
    }
    ~second_run_limit() {
        if (set_) param_set_dbl(env_, ZLM_PARAM_DETTILIM, saved_);
    }
    second_run_limit(const second_run_limit&) = delete;
    second_run_limit& operator=(const second_run_limit&) = delete;

private:
    zlmenv* env_;
    double saved_;
    bool set_;
};

}  // namespace

double lpopt_test_second_run_ticks = 0.0;

int lpopt_road_under_other_scaling(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_fn held) {
    const bool presolved_cold = lpopt_presolves_cold(env, lp);
    int rc = held(env, lp, timer);
    const int scaling = retry_scaling(env, lp, rc, presolved_cold);
    if (scaling == kNoRetry || lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return rc;
    const bool unsettled = rc == 0;
    const std::int64_t before = unsettled ? lp->solution->counters[kCntSimplex] : 0;
    first_answer first(env, lp);
    if (unsettled) first.hold();
    const param_keeper keep_scaling(env, kParamScaInd), keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    param_set_int(env, kParamScaInd, scaling);
    {
        const second_run_limit hook(env);
        rc = held(env, lp, timer);
    }
    // A second run that fails, or whose answer is no more than the first
    // one's, leaves the first one's answer to the call: the unscaled run
    // again, which ends where it did, or at a limit the first run's point.
    const bool answered = answers(env, lp, rc);
    if (unsettled && !answered && rc == 0 && stopped_by_limit(lp)) {
        const std::int64_t second = lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
        first.put_back(lp->status);
        if (lp->solution != nullptr) lp->solution->counters[kCntSimplex] += second;
        return 0;
    }
    first.drop();
    std::int64_t spent = before;
    if (unsettled && !answered) {
        if (rc == 0 && lp->solution != nullptr) spent += lp->solution->counters[kCntSimplex];
        param_set_int(env, kParamScaInd, keep_scaling.saved);
        rc = held(env, lp, timer);
    }
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += spent;
    return rc;
}

// The barrier's best point unscaled: on a model whose entries spread over
// 1e-12 .. 1e5 the interior point stalled beside the unscaled simplex
// optimum with its rows' residuals summing to 5e-3 and stopped on that
// point at status 6, presolved or not, where equilibrated the barrier ends
// on an optimum its duals prove on the caller's model (lp_random_roads
// 215331). Only a run that no crossover followed is made again: a
// crossover's simplex has its own finishing runs.
int lpopt_barrier_under_other_scaling(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover,
                                      barrier_road_fn held) {
    int rc = held(env, lp, timer, crossover);
    if (rc != 0 || param_int(env, kParamScaInd) != kScaleNone || lp->status != ZLM_STAT_NUM_BEST ||
        lp->solution == nullptr || !lp_has_barrier_solution(lp) || lp_solution_is_simplex(lp) || lp_is_mip(lp) ||
        lp_has_qobj_type(lp) || lp_has_qconstr_type(lp))
        return rc;
    std::int64_t spent = lp->solution->counters[kCntBarrier];
    first_answer first(env, lp);
    first.hold();
    const param_keeper keep_scaling(env, kParamScaInd);
    param_set_int(env, kParamScaInd, kScaleEquilibrate);
    {
        const second_run_limit hook(env);
        rc = held(env, lp, timer, crossover);
    }
    // The equilibrated run stops on tests in its own units: on another such
    // draw (215249) the point it called optimal had duals whose bound on
    // the caller's model is 3.9e7 against the point's -646634.8, a row of
    // terms near 1e-15 priced at 1.8e-6 toward its infinite side, where the
    // unscaled simplex finds -619538.2. Its optimum is taken only when its
    // duals bound the objective there.
    const bool settled =
        answers(env, lp, rc) && (lp->status != ZLM_STAT_OPTIMAL || lpopt_duals_bound_objective(env, lp));
    if (!settled && rc == 0 && stopped_by_limit(lp)) {
        const std::int64_t second = lp->solution != nullptr ? lp->solution->counters[kCntBarrier] : 0;
        first.put_back(lp->status);
        if (lp->solution != nullptr) lp->solution->counters[kCntBarrier] += second;
        return 0;
    }
    first.drop();
    if (!settled) {
        if (rc == 0 && lp->solution != nullptr) spent += lp->solution->counters[kCntBarrier];
        param_set_int(env, kParamScaInd, kScaleNone);
        rc = held(env, lp, timer, crossover);
    }
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntBarrier] += spent;
    return rc;
}

}  // namespace zelmo
