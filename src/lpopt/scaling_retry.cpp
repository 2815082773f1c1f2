// A simplex road that ends without an answer under one scaling setting is
// answered once more under the other. Scaling only changes the units the
// runs compute in: every claim of the second run is held to the caller's
// model as any run's is (a certificate read in the caller's units, an
// optimum whose point and prices are checked there).
#include "lpopt/lp_drivers.hpp"

#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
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
    return kNoRetry;
}

}  // namespace

int lpopt_road_under_other_scaling(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_fn held) {
    const bool presolved_cold = lpopt_presolves_cold(env, lp);
    int rc = held(env, lp, timer);
    const int scaling = retry_scaling(env, lp, rc, presolved_cold);
    if (scaling == kNoRetry || lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return rc;
    const bool unsettled = rc == 0;
    const std::int64_t before = unsettled ? lp->solution->counters[kCntSimplex] : 0;
    const param_keeper keep_scaling(env, kParamScaInd), keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    param_set_int(env, kParamScaInd, scaling);
    rc = held(env, lp, timer);
    // A second run that fails, or whose answer is no more than the first
    // one's, leaves the first one's answer to the call: the unscaled run
    // again, which ends where it did. An infeasible claim of the scaled
    // run is taken only on a certificate that proves it as an unscaled
    // run's would: on a draw whose points within the tolerances lie far
    // out (its next change, to the objective only, is answered unbounded
    // on every road) the equilibrated dual's certificate holds only with a
    // free column's single term of 3.6e-15 passed as rounding.
    const int st = lp->status;
    const bool answered = rc == 0 && lp->solution != nullptr &&
                          (st == ZLM_STAT_OPTIMAL || st == ZLM_STAT_UNBOUNDED ||
                           (st == ZLM_STAT_INFEASIBLE && lpopt_infeasible_proven_in_own_terms(env, lp)));
    std::int64_t spent = before;
    if (unsettled && !answered) {
        if (rc == 0 && lp->solution != nullptr) spent += lp->solution->counters[kCntSimplex];
        param_set_int(env, kParamScaInd, kScaleNone);
        rc = held(env, lp, timer);
    }
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += spent;
    return rc;
}

}  // namespace zelmo
