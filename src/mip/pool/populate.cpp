// Populate: fills the problem pool with many solutions of a MIP by running
// the MIP optimization up to twice. Phase I is an ordinary optimization
// that finds and proves a good incumbent; phase II continues (or restarts)
// the search under enumeration settings, so that it keeps going past
// optimality until the pool has produced the populate limit's number of
// solutions.
//
// Populate keeps nothing of its own between calls: the filter set's
// progress, intensity used and deleted count, the problem pool and the
// problem's solve state tell the next call where to go on. The settings it
// changes are put back on every exit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/populate.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kChangeMipState = 53;
constexpr int kHeurCode30Freq = 2089;
constexpr int kMipIterationLimit = 2133;
constexpr std::int64_t kNoLimit = 9223372036800000000LL;
// The populate limit from which phase II always runs.
constexpr std::int64_t kUnlimitedPopulate = 2100000000LL;
// The node selection phase II uses in place of best bound: the search's
// internal enumeration order.
constexpr int kNodeSelEnumerate = 4;
constexpr int kIterationLimFeas = 203;
constexpr int kIterationLimInfeas = 204;

// The cut settings phase II switches off; the cut pass count is saved but
// left as it is.
constexpr int kCutSettings[] = {ZLM_PARAM_DISJCUTS,   ZLM_PARAM_FRACCUTS,     ZLM_PARAM_MIRCUTS,   ZLM_PARAM_CLIQUES,
                                ZLM_PARAM_COVERS,     ZLM_PARAM_BQPCUTS,      ZLM_PARAM_RLTCUTS,   ZLM_PARAM_FLOWCOVERS,
                                ZLM_PARAM_FLOWPATHS,  ZLM_PARAM_GUBCOVERS,    ZLM_PARAM_IMPLBD,    ZLM_PARAM_LOCALIMPLBD,
                                ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_MCFCUTS,    ZLM_PARAM_LANDPCUTS};

// Everything populate may change. The hidden iteration limit is among them:
// phase I lowers it like the node limit, and leaving it lowered would cap
// every later optimization on the environment.
constexpr int kOtherSettings[] = {ZLM_PARAM_SOLNPOOLINTENSITY, ZLM_PARAM_ADVIND,   ZLM_PARAM_CUTPASS,
                                  kHeurCode30Freq,             ZLM_PARAM_RINSHEUR, ZLM_PARAM_POPULATELIM,
                                  ZLM_PARAM_INTSOLLIM,         ZLM_PARAM_BTTOL,    ZLM_PARAM_REPEATPRESOLVE,
                                  kRestartNodeLimit,           ZLM_PARAM_TILIM,    ZLM_PARAM_NODELIM,
                                  ZLM_PARAM_NODESEL,           kMipIterationLimit};

constexpr int kSavedCount = static_cast<int>(std::size(kCutSettings) + std::size(kOtherSettings));

struct saved_settings {
    zlmenv* env;
    param_saved values[kSavedCount];
    explicit saved_settings(zlmenv* e) : env(e) {
        int k = 0;
        for (int id : kCutSettings) values[k++] = param_remember(env, id);
        for (int id : kOtherSettings) values[k++] = param_remember(env, id);
    }
    ~saved_settings() {
        for (const param_saved& p : values) param_put_back(env, p);
    }
    saved_settings(const saved_settings&) = delete;
    saved_settings& operator=(const saved_settings&) = delete;
};

// The limit frame of the call, popped on every exit once pushed.
struct limit_frame_scope {
    zlmenv* env;
    int status;
    explicit limit_frame_scope(zlmenv* e) : env(e), status(lim_push_frame(e)) {}
    ~limit_frame_scope() {
        if (status == 0) lim_pop_frame(env);
    }
    limit_frame_scope(const limit_frame_scope&) = delete;
    limit_frame_scope& operator=(const limit_frame_scope&) = delete;
};

// Marker and phase go back to 0 whatever the exit.
struct phase_reset {
    zlmlp* lp;
    ~phase_reset() {
        if (pool_filter_set* fs = pool_get_filter_set(lp, nullptr); fs != nullptr) {
            fs->phase_marker = 0;
            fs->populate_phase = 0;
        }
    }
};

// Statuses after which there is nothing to enumerate.
bool hopeless(int status) {
    switch (status) {
        case ZLMMIP_INFEASIBLE:
        case ZLMMIP_FAIL_INFEAS:
        case ZLMMIP_MEM_LIM_INFEAS:
        case ZLMMIP_FAIL_INFEAS_NO_TREE:
        case ZLMMIP_UNBOUNDED:
        case ZLMMIP_INForUNBD:
        case ZLMMIP_ABORT_RELAXATION_UNBOUNDED: return true;
        default: return false;
    }
}

bool optimal(int status) { return status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL; }

mip_solve_state* state_of(const zlmlp* lp) { return lp->mip != nullptr ? lp->mip->solve_state : nullptr; }

// One MIP optimization inside its own limit frame.
int solve_mip(zlmenv* env, zlmlp* lp) {
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bc_mip_setup(env, lp);
    lim_pop_frame(env);
    return rc;
}

// A limit the termination check reports after phase I, as the MIP status
// pair it stands for (first with an incumbent); 0 when the code is none of
// them.
int limit_status(int code, bool incumbent) {
    switch (code) {
        case ZLM_STAT_ABORT_TIME_LIM: return incumbent ? ZLMMIP_TIME_LIM_FEAS : ZLMMIP_TIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_DETTIME_LIM: return incumbent ? ZLMMIP_DETTIME_LIM_FEAS : ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_USER: return incumbent ? ZLMMIP_ABORT_FEAS : ZLMMIP_ABORT_INFEAS;
        default: return 0;
    }
}

// Sets the pair's status unless the problem already holds one of the pair.
void set_pair_status(zlmlp* lp, int feasible_status, bool incumbent) {
    if (lp->status != feasible_status && lp->status != feasible_status + 1)
        lp->status = incumbent ? feasible_status : feasible_status + 1;
}

enum class route { phase_one, phase_one_cleared, phase_two, done };

// The reuse test: whether the state the last call left can go on into
// phase II, must start again with phase I, or has nothing left to do.
route reuse_route(zlmenv* env, zlmlp* lp, pool_filter_set* fs, int intensity) {
    if (fs->deleted > 0 || fs->intensity_used < intensity) {
        chg_notify(env, lp, kChangeMipState);
        return route::phase_one;
    }
    if (hopeless(lp->status)) {
        fs->populate_progress = 1;
        return route::done;
    }
    zlmlp* reduced = lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr ? lp->presolve->reduced_lp : lp;
    const mip_solve_state* rs = state_of(reduced);
    if (rs == nullptr) rs = state_of(lp);
    const bool open = rs != nullptr && rs->progress.open_nodes >= 1;
    const bool incumbent = bc_has_incumbent(lp) || (reduced != lp && bc_has_incumbent(reduced));
    const bool solved = optimal(lp->status) || (reduced != lp && optimal(reduced->status));
    switch (fs->populate_progress) {
        case 2: return route::phase_two;
        case 0:
            if ((open && incumbent) || solved) return route::phase_two;
            if (intensity != 1) return route::phase_one;
            return pool_is_empty(lp) ? route::phase_one : route::phase_two;
        case 1: return solved ? route::phase_two : route::phase_one;
        default: return route::phase_one;
    }
}

// With intensity 1 phase II restarts the search from a state that holds
// only the incumbent; any other state is dropped.
int restart_with_incumbent(zlmenv* env, zlmlp* lp, int advind) {
    mip_solve_state* old = state_of(lp);
    if (old == nullptr) return 0;
    incumbent_store* store = old->incumbents;
    if (advind == 0 || store == nullptr || !inc_has_x(store)) {
        chg_notify(env, lp, kChangeMipState);
        return 0;
    }
    const std::int32_t n = lp->data->ncols;
    env_array<double> x(env, n);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    double objective = 0.0;
    // Only the values go over: an incumbent that carries its basis would
    // otherwise report the statuses it had no room for.
    if (int rc = inc_get_full(env, store, &objective, x.p, nullptr, nullptr, nullptr, nullptr); rc != 0) return rc;
    chg_notify(env, lp, kChangeMipState);
    if (int rc = bc_state_create(env, lp, 0, 0, nullptr); rc != 0) return rc;
    mip_solve_state* fresh = state_of(lp);
    int accepted = 0;
    return inc_submit(fresh->incumbents, env, lp, lp, fresh->pool, -1, objective, 0, 0, 0, 0, 0, x.p, 0, 0, nullptr, 0,
                      nullptr, nullptr, 1, 0, &accepted);
}

// Phase I; *more is set when phase II is to follow.
// A rewritten copy's populate enumerated every solution of the copy, but
// some failed the caller's problem once restored and were left out: the
// copy holds a general constraint only to its tolerances, and presolve's
// tightened bounds can put a point at a kink a few 1e-6 off it. The pool
// then lacks solutions that exist, and "all were populated" is no longer
// true: the answer claims the optimum only, or, when a lost point was
// better than the incumbent, no more than a feasible solution.
void settle_lost_points(zlmenv* env, zlmlp* lp, solution_pool* pool) {
    if (pool == nullptr || pool->restore_lost <= 0) return;
    pool->restore_lost = 0;
    double z = 0.0;
    if (!bc_has_incumbent(lp) || lp_get_objval(env, lp, &z) != 0) return;
    const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
    const bool lost_better = pool->restore_lost_best < s * z - 1e-6 * (1.0 + std::fabs(z));
    lp->status = lost_better ? ZLMMIP_FEASIBLE : ZLMMIP_OPTIMAL_TOL;
}

int phase_one(zlmenv* env, zlmlp* lp, solution_pool* pool, int* c0, int* r0, bool* more) {
    *more = false;
    pool_filter_set* fs = pool_get_filter_set(lp, nullptr);
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0)
        chan_print(env, env->channel[kChanResults], "\nPopulate: phase I \n");
    fs->populate_phase = 1;
    *c0 = pool_count(pool);
    *r0 = pool_num_replaced(pool);
    if (int rc = solve_mip(env, lp); rc != 0) return rc;
    fs = pool_get_filter_set(lp, nullptr);
    if (fs != nullptr) {
        fs->populate_progress = 1;
        fs->phase_marker = 1;
    }
    if (hopeless(lp->status) || lp->status == kIterationLimInfeas) return 0;
    // A problem searched through a rewritten copy is populated there, both
    // phases at once: its outcome is populate's already.
    if (lp->status == ZLMMIP_OPTIMAL_POPULATED || lp->status == ZLMMIP_OPTIMAL_POPULATED_TOL) {
        if (fs != nullptr) fs->populate_progress = 2;
        settle_lost_points(env, lp, pool_get_of_problem(lp, nullptr));
        return 0;
    }
    mip_solve_state* s = state_of(lp);
    if (s != nullptr) s->final_status = 0;
    const bool results = bc_results_available(lp);
    const std::int64_t nodes = results ? mip_get_node_cnt(env, lp) : 0;
    const std::int64_t iterations = results ? mip_get_itcnt(env, lp, nullptr) : 0;
    const bool incumbent = bc_has_incumbent(lp);
    if (int code = lim_check_termination(env); code != 0) {
        const int pair = limit_status(code, true);
        if (pair == 0) return code;
        set_pair_status(lp, pair, incumbent);
        return 0;
    }
    if (const std::int64_t limit = param_long(env, ZLM_PARAM_NODELIM); limit < kNoLimit) {
        if (limit - nodes < 1) {
            set_pair_status(lp, ZLMMIP_NODE_LIM_FEAS, incumbent);
            return 0;
        }
        param_set_long(env, ZLM_PARAM_NODELIM, limit - nodes);
    }
    if (const std::int64_t limit = param_long(env, kMipIterationLimit); limit < kNoLimit) {
        if (limit - iterations < 1) {
            set_pair_status(lp, kIterationLimFeas, incumbent);
            return 0;
        }
        param_set_long(env, kMipIterationLimit, limit - iterations);
    }
    pool = pool_get_of_problem(lp, nullptr);
    const int c1 = pool != nullptr ? pool_count(pool) : *c0;
    const std::int64_t target = param_int(env, ZLM_PARAM_POPULATELIM);
    *more = target >= kUnlimitedPopulate || target + *c0 - c1 > 0;
    return 0;
}

int phase_two(zlmenv* env, zlmlp* lp, int intensity, int advind, int c0, int r0) {
    if (hopeless(lp->status)) return 0;
    solution_pool* pool = pool_get_of_problem(lp, nullptr);
    if (optimal(lp->status) && pool != nullptr) pool->proven = 1;
    pool_filter_set* fs = pool_get_filter_set(lp, nullptr);
    if (intensity == 1 && fs != nullptr && (fs->populate_progress == 0 || fs->populate_progress == 1))
        if (int rc = restart_with_incumbent(env, lp, advind); rc != 0) return rc;
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0)
        chan_print(env, env->channel[kChanResults], "\nPopulate: phase II \n");
    fs = pool_get_filter_set(lp, nullptr);
    pool = pool_get_of_problem(lp, nullptr);
    if (fs != nullptr) {
        fs->populate_phase = 2;
        if (fs->phase_marker == 1) {
            fs->phase_marker = 2;
            if (pool != nullptr) {
                const int c1 = pool_count(pool);
                int rewind = c1 - c0;
                if (intensity != 1 && c1 > c0) {
                    // Phase I's own finds are searched again by phase II;
                    // keeping both would count them twice.
                    pool_delete_range_locked(env, pool, fs, c0, c1 - 1);
                    pool->replaced = r0;
                }
                if (pool->names != nullptr && rewind > 0) pool->names->mark = std::max(-1, pool->names->mark - rewind);
            }
        }
    }
    if (mip_solve_state* s = state_of(lp); s != nullptr) s->final_status = 0;
    // A search that goes on first takes the solutions its last call found
    // past the limit: the nodes that found them are done.
    {
        zlmlp* reduced = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
        zlmlp* searched = reduced != nullptr && state_of(reduced) != nullptr ? reduced : lp;
        if (mip_solve_state* s = state_of(searched); s != nullptr) {
            if (int rc = pool_admit_held(env, searched, s->pool); rc != 0) return rc;
            // What this call turns away starts from what is still held.
            if (s->pool != nullptr) s->pool->turned_away = s->pool->held;
        }
    }
    param_set_long(env, kRestartNodeLimit, -1);
    param_set_int(env, ZLM_PARAM_REPEATPRESOLVE, 0);
    for (int id : kCutSettings) param_set_int(env, id, -1);
    if (param_int(env, ZLM_PARAM_NODESEL) == 1) param_store_int_unchecked(env, ZLM_PARAM_NODESEL, kNodeSelEnumerate);
    if (param_dbl(env, ZLM_PARAM_BTTOL) == 0.9999) param_set_dbl(env, ZLM_PARAM_BTTOL, 0.1);
    if (intensity == 1) {
        param_set_long(env, kHeurCode30Freq, 1);
        param_set_int(env, ZLM_PARAM_RINSHEUR, 1);
    }
    if (int rc = solve_mip(env, lp); rc != 0) return rc;
    if (fs = pool_get_filter_set(lp, nullptr); fs != nullptr) fs->populate_progress = 2;
    double z = 0.0, b = 0.0;
    if (bc_has_incumbent(lp) && lp_get_objval(env, lp, &z) == 0 && mip_get_best_objval(env, lp, &b) == 0) {
        const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
        const double g = s * z - s * b;
        if (g <= param_dbl(env, ZLM_PARAM_EPAGAP) * 1.0000000000001 ||
            g <= (std::fabs(s * z) + 1e-10) * param_dbl(env, ZLM_PARAM_EPGAP))
            if (pool = pool_get_of_problem(lp, nullptr); pool != nullptr) pool->proven = 1;
    }
    return 0;
}

}  // namespace

int populate_run(zlmenv* env, zlmlp* lp) {
    limit_frame_scope frame(env);
    if (frame.status != 0) return frame.status;
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    lp = base;
    if (!lp_is_mip(lp) && lp->data->ctype == nullptr) return ZLMERR_NOT_MIP;
    const int capacity = param_int(env, ZLM_PARAM_SOLNPOOLCAPACITY);
    if (capacity == -1) return 0;
    if (capacity == 0) {
        chan_print(env, env->channel[kChanWarning],
                   "Warning: the solution pool needs a positive capacity in order to be populated.\n");
        if (pool_filter_set* fs = pool_get_filter_set(lp, nullptr); fs != nullptr) fs->populate_progress = 1;
        return 0;
    }
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    saved_settings saved(env);
    phase_reset reset{lp};

    pool_filter_set* fs = nullptr;
    if (int rc = pool_filterset_get_or_create(&fs, env, lp); rc != 0) return rc;
    solution_pool* pool = pool_get_of_problem(lp, nullptr);
    if (pool == nullptr)
        if (int rc = pool_prepare(&pool, env, lp, kPoolProblem); rc != 0) return rc;
    if (fs == nullptr || pool == nullptr) return ZLMERR_NO_MEMORY;

    const int advind = param_int(env, ZLM_PARAM_ADVIND);
    if (advind == 0 && fs->populate_phase != 2) {
        pool_clear(env, pool, fs);
        pool_reset_counters(pool);
        pool_filterset_reset_populate(fs);
    }
    // The limit counts the solutions beyond those the pool holds already.
    const std::int64_t raised = static_cast<std::int64_t>(param_int(env, ZLM_PARAM_POPULATELIM)) + pool_count(pool);
    param_set_int(env, ZLM_PARAM_POPULATELIM, static_cast<int>(std::min(raised, kUnlimitedPopulate)));
    const int level = pool_change_level(lp);

    int intensity = param_int(env, ZLM_PARAM_SOLNPOOLINTENSITY);
    route r;
    if (intensity == 0 && !(fs->populate_progress == -1 || fs->intensity_used != 1 || advind == 0 || level != 0)) {
        intensity = 1;
        param_set_int(env, ZLM_PARAM_SOLNPOOLINTENSITY, 1);
        r = reuse_route(env, lp, fs, intensity);
    } else {
        if (intensity == 0) {
            intensity = 2;
            param_set_int(env, ZLM_PARAM_SOLNPOOLINTENSITY, 2);
        }
        if (advind == 0)
            r = route::phase_one_cleared;
        else if (level != 0)
            r = route::phase_one;
        else
            r = reuse_route(env, lp, fs, intensity);
    }
    if (r == route::done) return 0;
    if (r == route::phase_one_cleared) pool_clear(env, pool, fs);
    if (pool_get_filter_set(lp, nullptr) == nullptr)
        if (int rc = pool_filterset_get_or_create(&fs, env, lp); rc != 0) return rc;

    int c0 = pool_count(pool), r0 = pool_num_replaced(pool);
    if (r != route::phase_two) {
        bool more = false;
        if (int rc = phase_one(env, lp, pool, &c0, &r0, &more); rc != 0 || !more) return rc;
    }
    return phase_two(env, lp, intensity, advind, c0, r0);
}

}  // namespace zelmo
