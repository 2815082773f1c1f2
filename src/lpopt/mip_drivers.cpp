// The drivers of the MIP optimizer entries. The search, the pool generator,
// the decomposition and the conflict refiner they start live in their own
// areas.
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
#include "mip/benders/benders.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/populate.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "problem/queries.hpp"
#include "problem/change_cache.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamBendersStrategy = 1501;
// A word of the MIP block the nested searches of a decomposition write;
// every Benders road gives it back as the caller left it.
constexpr int kParamMipBlockWord = 2014;

int benders_strategy(const zlmenv* env) { return param_int(env, kParamBendersStrategy); }

struct benders_call {
    deferred_call head;
    void* pass_through;
};

int benders_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<benders_call*>(call);
    return bend_optimize(env, static_cast<zlmlp*>(c->head.problem), c->pass_through);
}

// The decomposition runs as one task on the thread team when the
// environment is idle, directly when it is already at work.
int run_benders(zlmenv* env, zlmlp* lp, void* pass_through) {
    const param_saved word = param_remember(env, kParamMipBlockWord);
    int status = 0;
    if (!env_is_idle(env)) {
        status = bend_optimize(env, lp, pass_through);
    } else {
        benders_call c{{lp, 1}, pass_through};
        status = thr_run_on_team(env, &c.head, benders_worker, 1, thr_parallel_mode(env));
    }
    param_put_back(env, word);
    return status;
}

}  // namespace

int lpopt_drive_benders(zlmenv* env, zlmlp* lp, void* pass_through) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_start_advanced(env, lp);
    return run_benders(env, lp, pass_through);
}

int lpopt_drive_mip(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // A nested call (from a callback of a running solve) never reroutes.
    if (env_is_idle(env)) {
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
        if (bend_road_taken(env, lp)) {
            lp_start_advanced(env, lp);
            return run_benders(env, lp, nullptr);
        }
        if (benders_strategy(env) > ZLM_BENDERSSTRATEGY_AUTO) return ZLMERR_NOT_FOR_BENDERS;
    }
    return lpopt_solve_mip(env, lp, timer);
}

int lpopt_solve_mip(zlmenv* env, zlmlp* lp, clk_timer* /*timer*/) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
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
    if (bend_would_apply(env, lp)) return ZLMERR_PARAM_INCOMPATIBLE;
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
