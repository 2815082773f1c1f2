// The drivers of the MIP optimizer entries. The search, the pool generator,
// the decomposition and the conflict refiner they start live in their own
// areas; until an area is part of the library its driver still makes every
// check that comes before the run and then answers 1811, so callers see the
// same refusals they will see once it runs.
#include "lpopt/mip_drivers.hpp"

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/xml/annotations.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/cut_sets.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/populate.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamBendersStrategy = 1501;

int benders_strategy(const zlmenv* env) { return param_int(env, kParamBendersStrategy); }

bool has_partition(zlmenv* env, zlmlp* lp) {
    return anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, nullptr) == 0;
}

// A subproblem or master the decomposition made for itself carries a
// Benders record of a partition other than the problem's own.
bool internal_benders_problem(const zlmlp* lp) {
    return lp->benders != nullptr && !bend_is_original_problem(lp);
}

bool rows_present(const mip_rows* rows) { return rows != nullptr && rows->count > 0; }

bool control_callbacks_set(const zlmenv* env) {
    const cb_registry* r = env->callbacks;
    if (r == nullptr) return false;
    for (const cb_slot& s : r->mip_control)
        if (s.fn != nullptr) return true;
    return false;
}

// What a decomposition into a linear master and linear subproblems cannot
// carry: quadratic parts, sets, general and indicator constraints,
// semi-continuous columns, cut pools, and callbacks that steer a search.
bool benders_compatible(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    if (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return false;
    if (mip_sos_count(env, lp) > 0) return false;
    if ((d->gencons != nullptr && d->gencons->total > 0) || ind_count(env, lp) > 0) return false;
    if (mip_num_semicont(env, lp) > 0 || mip_num_semiint(env, lp) > 0) return false;
    if (rows_present(d->lazycons) || rows_present(d->usercuts)) return false;
    return !control_callbacks_set(env);
}

// Whether the Benders settings send the problem to the decomposition.
bool routes_to_benders(zlmenv* env, zlmlp* lp) {
    const int strategy = benders_strategy(env);
    if (strategy == ZLM_BENDERSSTRATEGY_OFF || internal_benders_problem(lp)) return false;
    const int type = lp->probtype;
    if (type != kProbLp && type != kProbMilp && type != kProbFixedMilp && type != kProbNodeLp) return false;
    const bool partition = has_partition(env, lp);
    if (lp_is_mip(lp)) return partition || strategy != ZLM_BENDERSSTRATEGY_AUTO;
    return partition && strategy != ZLM_BENDERSSTRATEGY_FULL;
}

}  // namespace

int lpopt_drive_benders(zlmenv* env, zlmlp* lp, void*) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!benders_compatible(env, lp)) return ZLMERR_NOT_FOR_BENDERS;
    int strategy = benders_strategy(env);
    if (strategy == ZLM_BENDERSSTRATEGY_OFF) return ZLMERR_PARAM_INCOMPATIBLE;
    const bool lp_only = lp->probtype == kProbLp;
    if (lp_only && strategy == ZLM_BENDERSSTRATEGY_FULL) return ZLMERR_PARAM_INCOMPATIBLE;
    // The automatic strategy decomposes by the caller's partition when it
    // gives one, else as the workers strategy would.
    if (strategy == ZLM_BENDERSSTRATEGY_AUTO) strategy = ZLM_BENDERSSTRATEGY_WORKERS;
    if (strategy != ZLM_BENDERSSTRATEGY_FULL && !has_partition(env, lp)) return ZLMERR_NO_DECOMPOSITION;
    // The decomposition itself is not part of this library yet.
    return ZLMERR_UNSUPPORTED_OPERATION;
}

int lpopt_drive_mip(zlmenv* env, zlmlp* lp, void*) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // A nested call (from a callback of a running solve) never reroutes.
    if (env_is_idle(env)) {
        if (routes_to_benders(env, lp)) return lpopt_drive_benders(env, lp, nullptr);
        if (benders_strategy(env) > ZLM_BENDERSSTRATEGY_AUTO) return ZLMERR_NOT_FOR_BENDERS;
    }
    // The search runs under its own limit frame, made from the time and
    // tick limits in force now; popped on every path (a failed push raised
    // the enclosing frame's re-entry count, which the pop lowers again).
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bc_mip_setup(env, lp);
    lim_pop_frame(env);
    return rc;
}

int lpopt_drive_populate(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const int strategy = benders_strategy(env);
    if (strategy != ZLM_BENDERSSTRATEGY_OFF &&
        (has_partition(env, lp) || strategy > ZLM_BENDERSSTRATEGY_AUTO || bend_is_original_problem(lp)))
        return ZLMERR_PARAM_INCOMPATIBLE;
    return populate_run(env, lp);
}

int lpopt_refine_mipstart_conflict(zlmenv* env, zlmlp* lp, int start, int* rows, int* cols) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return mst_refine_conflict(env, lp, start, rows, cols);
}

int lpopt_refine_mipstart_conflict_ext(zlmenv* env, zlmlp* lp, int start, std::int64_t groups,
                                       std::int64_t members, const double* prefs, const std::int64_t* begins,
                                       const int* indices, const char* kinds) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return mst_refine_conflict_groups(env, lp, start, groups, members, prefs, begins, indices, kinds);
}

}  // namespace zelmo
