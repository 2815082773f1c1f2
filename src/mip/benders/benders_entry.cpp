// The Benders road: whether a problem can be decomposed, how the strategy
// parameter reads for one call, and the hand-over of the partitioned
// problem to the MIP set-up (a mixed-integer problem) or the LP driver in
// Benders mode (a continuous one).
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/xml/annotations.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamAdvInd = 1001;

bool rows_present(const mip_rows* rows) { return rows != nullptr && rows->count > 0; }

bool slot_set(const cb_slot& s) { return s.fn != nullptr; }

// Every caller function that steers or watches a solve: the master and
// subproblem solves are nested, and none of them would run as the caller
// expects. The model-analysis function only hears about the data, before
// any solve, and may stay.
bool any_callback_set(const zlmenv* env) {
    const cb_registry* r = env->callbacks;
    if (r == nullptr) return false;
    if (r->lp_fn != nullptr || r->net_fn != nullptr || r->tuning_fn != nullptr || r->prof_fn != nullptr) return true;
    if (slot_set(r->mip) || slot_set(r->info) || slot_set(r->mip_internal)) return true;
    if (slot_set(r->node32) || slot_set(r->deletenode32)) return true;
    for (const cb_slot& s : r->mip_control)
        if (slot_set(s)) return true;
    return false;
}

bool annotation_exists(zlmenv* env, zlmlp* lp) {
    return anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, nullptr) == 0;
}

// The decomposed search gave up at its budget (master_solve.cpp): the
// problem is searched afresh by plain branch and cut, within what is left
// of the call's limits. What the decomposed search found stays in the
// problem's pool and starts the new search; its presolved copy and search
// state go, so that nothing of the decomposition's rows remains.
int plain_search(zlmenv* env, zlmlp* lp) {
    pre_free_presolve_api(env, lp);
    if (lp->mip != nullptr && lp->mip->solve_state != nullptr)
        if (int rc = bc_state_free(env, lp); rc != 0) return rc;
    param_store_int_unchecked(env, kParamBendStrategy, ZLM_BENDERSSTRATEGY_OFF);
    return bc_mip_setup(env, lp);
}

// The part of the call that runs inside its own limit frame.
int optimize_in_frame(zlmenv* env, zlmlp* lp, void* pass_through) {
    if (bend_problem_compatible(env, lp) == 0) return ZLMERR_NOT_FOR_BENDERS;
    const int strategy = param_int(env, kParamBendStrategy);
    const bool continuous = lp->probtype == kProbLp;
    if (strategy == ZLM_BENDERSSTRATEGY_OFF) return ZLMERR_PARAM_INCOMPATIBLE;
    if (continuous && strategy == ZLM_BENDERSSTRATEGY_FULL) return ZLMERR_PARAM_INCOMPATIBLE;
    // The strategy for this call: automatic runs as workers; a continuous
    // problem always needs the caller's annotation, since the automatic
    // rule has no integer columns to make a master of.
    int during = strategy == ZLM_BENDERSSTRATEGY_AUTO ? ZLM_BENDERSSTRATEGY_WORKERS : strategy;
    const bool read_annotation = continuous || strategy != ZLM_BENDERSSTRATEGY_FULL;
    const bool required = continuous || strategy == ZLM_BENDERSSTRATEGY_USER || strategy == ZLM_BENDERSSTRATEGY_WORKERS;
    param_store_int_unchecked(env, kParamBendStrategy, during);
    if (required) {
        if (int rc = anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, nullptr); rc != 0)
            return rc == 1210 ? ZLMERR_NO_DECOMPOSITION : rc;
    }
    // Without advanced start nothing of an earlier Benders solve is reused.
    if (param_int(env, kParamAdvInd) == 0) bend_free_record(env, &lp->benders);
    const int split_at_root = param_int(env, kParamBendSplitAtRoot);
    if (during == ZLM_BENDERSSTRATEGY_FULL && split_at_root == 1) {
        // The root phase of the branch and cut builds the partition.
        bend_free_record(env, &lp->benders);
    } else {
        if (int rc = benders_read_partition(env, lp, read_annotation ? 1 : 0, required ? 1 : 0); rc != 0) return rc;
        if (split_at_root <= 0 && (during == ZLM_BENDERSSTRATEGY_WORKERS || during == ZLM_BENDERSSTRATEGY_FULL))
            if (int rc = bend_split_blocks(env, lp, &lp->benders->count, lp->benders->partition); rc != 0) return rc;
    }
    if (lp->probtype != kProbMilp && !continuous) return ZLMERR_NOT_FOR_BENDERS;
    if (lp->benders == nullptr)
        if (int rc = bend_record_create(env, &lp->benders); rc != 0) return rc;
    lp->benders->road = 1;
    lp->benders->plain_instead = 0;
    int status = continuous ? lpopt_optimize_lp(env, lp, ZLM_ALG_BENDERS, static_cast<clk_timer*>(pass_through))
                            : bc_mip_setup(env, lp);
    if (lp->benders != nullptr) lp->benders->road = 0;
    if (status == 0 && !continuous && lp->benders != nullptr && lp->benders->plain_instead != 0)
        status = plain_search(env, lp);
    return status;
}

}  // namespace

int bend_problem_compatible(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    // Ranged rows stand as one extra internal column each once a solve has
    // made them; before that their sense says so.
    if (d->ncols_rng > d->ncols) return 0;
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->sense[i] == 'R') return 0;
    clk_charge_env(env, static_cast<std::uint64_t>(d->nrows));
    if (ind_count(env, lp) > 0) return 0;
    if (mip_sos_count(env, lp) > 0) return 0;
    if (d->gencons != nullptr && d->gencons->total > 0) return 0;
    if (lp_is_mip(lp) && (mip_num_semicont(env, lp) > 0 || mip_num_semiint(env, lp) > 0)) return 0;
    if (lp_has_qconstr_type(lp) || lp_has_qobj_type(lp)) return 0;
    if (rows_present(d->lazycons) || rows_present(d->usercuts)) return 0;
    return any_callback_set(env) ? 0 : 1;
}

int bend_would_apply(zlmenv* env, zlmlp* lp) {
    const int strategy = param_int(env, kParamBendStrategy);
    if (strategy == ZLM_BENDERSSTRATEGY_OFF) return 0;
    if (anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, nullptr) != 1210) return 1;
    if (strategy > ZLM_BENDERSSTRATEGY_AUTO) return 1;
    return lp->benders != nullptr && lp->benders->internal == 0 ? 1 : 0;
}

int bend_optimize(zlmenv* env, zlmlp* lp, void* pass_through) {
    const int strategy = param_int(env, kParamBendStrategy);
    if (int rc = lim_push_frame(env); rc != 0) {
        lim_pop_frame(env);
        return rc;
    }
    int status = chg_flush(env, lp);
    if (status == 0) status = optimize_in_frame(env, lp, pass_through);
    lim_pop_frame(env);
    param_store_int_unchecked(env, kParamBendStrategy, strategy);
    return status;
}

}  // namespace zelmo

namespace zelmo {

// Whether the LP and MIP optimize roads send the problem to Benders: an
// idle environment, an admitted type, the user's problem and a strategy
// that is not off; a MILP goes with the annotation or any strategy but the
// automatic one, the others only with the annotation and not under the
// full strategy.
int bend_road_taken(zlmenv* env, zlmlp* lp) {
    const int strategy = param_int(env, kParamBendStrategy);
    if (strategy == ZLM_BENDERSSTRATEGY_OFF || bend_is_internal_problem(lp)) return 0;
    const int type = lp->probtype;
    if (type != kProbLp && type != kProbMilp && type != kProbFixedMilp && type != kProbNodeLp) return 0;
    const bool annotated = annotation_exists(env, lp);
    if (type == kProbMilp) return annotated || strategy != ZLM_BENDERSSTRATEGY_AUTO ? 1 : 0;
    return annotated && strategy != ZLM_BENDERSSTRATEGY_FULL ? 1 : 0;
}

// 1 while bend_optimize hands lp to the MIP set-up or the LP driver.
int bend_on_road(const zlmlp* lp) { return lp != nullptr && lp->benders != nullptr && lp->benders->road != 0 ? 1 : 0; }

}  // namespace zelmo
