// The mixed-integer Benders solve: the root phase tightens the continuous
// master with a first set of Benders cuts, then the master is solved as a
// MIP in rounds. Each round's master optimum is completed by the
// subproblems; a completion that needs no cut is the optimum of the whole
// problem, otherwise the round's violated cuts join the master and the
// completed point (when every subproblem was feasible) becomes the working
// problem's incumbent and the next round's MIP start.
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamPreInd = 1030;
constexpr int kParamRepeatPresolve = ZLM_PARAM_REPEATPRESOLVE;
constexpr int kParamMipDisplay = ZLM_PARAM_MIPDISPLAY;
constexpr int kParamEpGap = ZLM_PARAM_EPGAP;
constexpr int kParamEpAGap = ZLM_PARAM_EPAGAP;
constexpr std::int64_t kRootIterations = 250;
constexpr double kRootGap = 1e-3;
constexpr int kPoolCuts = 50;
constexpr std::int64_t kPoolNonzeros = 500;
// A round that neither closes the gap nor adds a cut ends the solve; this
// bounds the rounds of a master whose cuts keep coming.
constexpr int kMaxRounds = 10000;

std::uint64_t thread_ticks(const zlmenv* env) {
    const detclock* c = clk_current(env);
    return c != nullptr ? clk_count(c) : 0;
}

struct pool_holder {
    zlmenv* env;
    cut_pool* pool = nullptr;
    ~pool_holder() { cpool_free(env, &pool); }
};

// The MIP status of a limit or abort found by the loop or a sweep, for a
// search that has (feasible) or has not found a solution yet.
int mip_stop_status(int status, bool feasible) {
    if (lim_is_time_limit_status(status) || status == ZLM_STAT_ABORT_TIME_LIM)
        return feasible ? ZLMMIP_TIME_LIM_FEAS : ZLMMIP_TIME_LIM_INFEAS;
    if (lim_is_dettime_limit_status(status) || status == ZLM_STAT_ABORT_DETTIME_LIM)
        return feasible ? ZLMMIP_DETTIME_LIM_FEAS : ZLMMIP_DETTIME_LIM_INFEAS;
    if (status == ZLM_STAT_ABORT_USER) return feasible ? ZLMMIP_ABORT_FEAS : ZLMMIP_ABORT_INFEAS;
    return status;
}

// A master MIP status that ends the rounds, as the working problem's
// status: a limit of the master search is the whole solve's limit.
int master_stop_status(int ms, bool feasible) {
    switch (ms) {
        case ZLMMIP_TIME_LIM_FEAS:
        case ZLMMIP_TIME_LIM_INFEAS: return feasible ? ZLMMIP_TIME_LIM_FEAS : ZLMMIP_TIME_LIM_INFEAS;
        case ZLMMIP_DETTIME_LIM_FEAS:
        case ZLMMIP_DETTIME_LIM_INFEAS: return feasible ? ZLMMIP_DETTIME_LIM_FEAS : ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLMMIP_ABORT_FEAS:
        case ZLMMIP_ABORT_INFEAS: return feasible ? ZLMMIP_ABORT_FEAS : ZLMMIP_ABORT_INFEAS;
        case ZLMMIP_NODE_LIM_FEAS:
        case ZLMMIP_NODE_LIM_INFEAS: return feasible ? ZLMMIP_NODE_LIM_FEAS : ZLMMIP_NODE_LIM_INFEAS;
        case ZLMMIP_MEM_LIM_FEAS:
        case ZLMMIP_MEM_LIM_INFEAS: return feasible ? ZLMMIP_MEM_LIM_FEAS : ZLMMIP_MEM_LIM_INFEAS;
        default: return feasible ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
    }
}

// The master's column types, read before the root phase makes it
// continuous and put back after it.
struct saved_types {
    zlmenv* env;
    char* types = nullptr;
    std::int32_t n = 0;
    ~saved_types() { mem_free_and_null(env_allocator(env), &types); }
    int read(const zlmlp* master) {
        n = master->data->ncols;
        if (master->data->ctype == nullptr) return 0;
        types = blk_alloc<char>(env_allocator(env), std::max(n, 1));
        if (types == nullptr) return ZLMERR_NO_MEMORY;
        std::copy(master->data->ctype, master->data->ctype + n, types);
        clk_charge_env(env, static_cast<std::uint64_t>(n));
        return 0;
    }
    int restore(zlmlp* master) const {
        if (types == nullptr) return 0;
        if (int rc = mip_chg_prob_type(env, master, kProbMilp, nullptr); rc != 0) return rc;
        env_array<int> idx(env, std::max(n, 1));
        if (idx.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) idx[j] = j;
        if (int rc = mip_chg_ctype(env, master, n, idx.p, types); rc != 0) return rc;
        return chg_flush(env, master);
    }
};

// The working problem's MIP solve state, made when missing.
int working_state(zlmenv* env, zlmlp* lp, mip_solve_state** out) {
    *out = nullptr;
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    if (lp->mip->solve_state == nullptr)
        if (int rc = bc_state_create(env, lp, 0, 0, nullptr); rc != 0) return rc;
    *out = lp->mip->solve_state;
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

void count_benders_cuts(mip_solve_state* s, std::int64_t added) {
    const std::int64_t total = static_cast<std::int64_t>(s->progress.applied_cuts[kBendCutKind]) + added;
    s->progress.applied_cuts[kBendCutKind] =
        static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

// The search of one master round: the caller's MIP log stays with the
// caller's displays only when the Benders display asks for the nested
// logs.
int solve_master_round(zlmenv* env, zlmlp* master) {
    const param_saved display = param_remember(env, kParamMipDisplay);
    if (param_int(env, kParamBendDisplay) < 2) param_store_int_unchecked(env, kParamMipDisplay, 0);
    bend_display_set nested{};
    bend_display_save(env, &nested);
    if (param_int(env, kParamBendDisplay) < 2) bend_display_set_all(env, 0);
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bc_mip_setup(env, master);
    lim_pop_frame(env);
    bend_display_restore(env, &nested);
    param_put_back(env, display);
    return rc;
}

// The working point x (working columns) as a MIP start of the master,
// with each eta column at its subproblem's value.
int add_master_start(zlmenv* env, const bend_model* model, const double* x, double* master_x) {
    bend_map_to_master(env, model, x, master_x, nullptr);
    const std::int32_t n = model->master->data->ncols;
    env_array<int> idx(env, std::max(n, 1));
    if (idx.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) idx[j] = j;
    const std::int64_t beg = 0;
    const int effort = ZLM_MIPSTART_CHECKFEAS;
    return mst_add(env, model->master, 1, n, &beg, idx.p, master_x, &effort, nullptr);
}

}  // namespace

int bend_root_phase(zlmenv* env, zlmlp* lp, void* root_context, std::int64_t* master_iterations_out,
                    std::int64_t* ticks_out) {
    const std::uint64_t ticks0 = thread_ticks(env);
    const param_saved display_level = param_remember(env, kParamBendDisplay);
    const param_saved log_interval = param_remember(env, kParamBendLogInterval);
    bend_display_set displays{};
    bend_display_save(env, &displays);
    auto* timer = static_cast<clk_timer*>(root_context);
    int result = 0;
    benders_record* r = lp->benders;
    if (r == nullptr || r->count <= 0 || r->partition == nullptr) {
        result = benders_read_partition(env, lp, 0, 0);
        r = lp->benders;
    }
    const int strategy = param_int(env, kParamBendStrategy);
    if (result == 0 && param_int(env, kParamBendSplitAtRoot) == 1 &&
        (strategy == ZLM_BENDERSSTRATEGY_WORKERS || strategy == ZLM_BENDERSSTRATEGY_FULL))
        result = bend_split_blocks(env, lp, &r->count, r->partition);
    if (result == 0 && r->core == nullptr) {
        // Bound propagation for the core point may already prove that no
        // point satisfies the rows.
        result = bend_core_point(env, lp, timer);
        if (result == ZLMERR_PRESLV_INF) result = ZLMMIP_INFEASIBLE;
    }
    if (result == 0) result = benders_build(env, lp);
    r = lp->benders;
    bend_model* model = result == 0 ? r->model : nullptr;
    if (result == 0 && r->core != nullptr && model->start_point == nullptr) {
        const std::int32_t n = model->master->data->ncols;
        model->start_point = blk_alloc<double>(env_allocator(env), std::max(n, 1));
        if (model->start_point == nullptr) result = ZLMERR_NO_MEMORY;
        else bend_map_to_master(env, model, r->core, model->start_point, nullptr);
    }
    if (result == 0 && r->phase != 2) {
        const int mip_display = param_int(env, kParamMipDisplay);
        if (mip_display < 2) {
            param_store_int_unchecked(env, kParamBendDisplay, 0);
        } else {
            const int level = mip_display >= 5 ? std::max(2, param_int(env, kParamBendDisplay)) : 1;
            param_store_int_unchecked(env, kParamBendDisplay, level);
            param_store_int_unchecked(env, kParamBendLogInterval, 1);
        }
        zlmlp* master = model->master;
        saved_types types{env};
        bool read = false;
        result = types.read(master);
        if (result == 0) {
            read = true;
            result = mip_chg_prob_type(env, master, kProbLp, nullptr);
        }
        int s = 0;
        if (result == 0) result = bend_run_loop(env, model, nullptr, kRootIterations, timer, &s, -1.0, kRootGap);
        if (result == 0) {
            int pfeas = 0;
            lp_solninfo(env, master, nullptr, nullptr, &pfeas, nullptr);
            double value = 0.0;
            if (pfeas != 0 && lp_get_objval(env, master, &value) == 0) {
                mip_solve_state* state = nullptr;
                result = working_state(env, lp, &state);
                if (result == 0) state->best_bound = std::max(state->best_bound, master->data->objsense * value);
            }
        }
        if (result == 0) {
            if (bend_is_stop_status(s)) result = s;
            else if (s == ZLM_STAT_INFEASIBLE) result = ZLMMIP_INFEASIBLE;
        }
        if (read) {
            const int rc = types.restore(master);
            if (result == 0) result = rc;
        }
        r->phase = 2;
    }
    if (ticks_out != nullptr) *ticks_out = static_cast<std::int64_t>(thread_ticks(env) - ticks0);
    if (master_iterations_out != nullptr && r != nullptr && r->model != nullptr)
        *master_iterations_out = r->model->master_iterations;
    bend_display_restore(env, &displays);
    param_put_back(env, log_interval);
    param_put_back(env, display_level);
    return mip_stop_status(result, false);
}

int bend_solve_master_mip(zlmenv* env, zlmlp* lp, void* a, void* b) {
    (void)a;
    (void)b;
    benders_record* r = lp->benders;
    if (r == nullptr || r->model == nullptr || r->decomposition == nullptr) return ZLMERR_NO_DECOMPOSITION;
    bend_model* model = r->model;
    benders_decomposition* d = r->decomposition;
    zlmlp* master = model->master;
    const param_saved repeat = param_remember(env, kParamRepeatPresolve);
    const param_saved preind = param_remember(env, kParamPreInd);
    if (param_int(env, kParamRepeatPresolve) == -1) param_store_int_unchecked(env, kParamRepeatPresolve, 3);
    param_set_int(env, kParamPreInd, 1);
    lp_drop_basis(env, master);
    mip_solve_state* ws = nullptr;
    int rc = bend_prepare_master_arrays(env, model, d);
    if (rc == 0) rc = working_state(env, lp, &ws);
    // The master is searched as a problem of its own: no record of the
    // working problem's travels with it, so none of its own candidates is
    // mistaken for a completed solution.
    benders_record* master_record = master->benders;
    master->benders = nullptr;
    pool_holder pool{env};
    if (rc == 0) rc = cpool_create(env, kPoolCuts, kPoolNonzeros, 1, 0, nullptr, &pool.pool);
    const std::int32_t n = d->n;
    env_array<double> x(env, rc == 0 ? std::max(n, 1) : 0), full(env, rc == 0 ? std::max(d->working_columns, 1) : 0);
    if (rc == 0 && (x.p == nullptr || full.p == nullptr)) rc = ZLMERR_NO_MEMORY;
    const double eprhs = param_dbl(env, kParamEpRhs);
    const double epgap = param_dbl(env, kParamEpGap), epagap = param_dbl(env, kParamEpAGap);
    // Bounds in the minimisation sense of the working problem.
    double lower = ws != nullptr ? ws->best_bound : -kBendUnsetValue;
    double upper = ws != nullptr && ws->incumbents != nullptr && inc_has_incumbent(ws->incumbents)
                       ? inc_get_objective(ws->incumbents)
                       : kBendUnsetValue;
    int status = 0;
    std::int64_t nodes = 0, iterations = 0, added = 0;
    for (int round = 0; rc == 0 && round < kMaxRounds; ++round) {
        if ((rc = lim_check_termination(env)) != 0) {
            status = mip_stop_status(rc, upper < kBendUnsetValue);
            rc = 0;
            break;
        }
        if ((rc = solve_master_round(env, master)) != 0) break;
        nodes += mip_get_node_cnt(env, master);
        const int ms = master->status;
        const bool feasible = upper < kBendUnsetValue;
        if (ms == ZLMMIP_INFEASIBLE) {
            status = feasible ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
            break;
        }
        if (ms == ZLMMIP_UNBOUNDED || ms == ZLMMIP_INForUNBD) {
            rc = ZLMERR_BENDERS_MASTER_SOLVE;
            break;
        }
        if (!bc_has_incumbent(master)) {
            status = master_stop_status(ms, feasible);
            break;
        }
        const bool master_optimal = ms == ZLMMIP_OPTIMAL || ms == ZLMMIP_OPTIMAL_TOL;
        double bound = 0.0;
        if (master_optimal && mip_get_best_objval(env, master, &bound) == 0)
            lower = std::max(lower, master->data->objsense * bound);
        if ((rc = lp_get_x(env, master, x.p, 0, n - 1)) != 0) break;
        bend_clamp_to_bounds(n, x.p, d->master_lb, d->master_ub, clk_current(env));
        std::copy(x.p, x.p + n, d->point);
        bend_sweep_in in{};
        in.threshold = eprhs;
        in.master = master;
        in.pool = pool.pool;
        in.decomposition = d;
        in.point = d->point;
        in.evaluation = x.p;
        in.full_solution = full.p;
        double best = upper;
        in.best_value = &best;
        bend_sweep_result sweep{};
        if ((rc = bend_cut_sweep(env, in, &sweep)) != 0) break;
        if (bend_is_stop_status(sweep.status)) {
            status = mip_stop_status(sweep.status, feasible);
            break;
        }
        if (sweep.infeasible_all != 0) {
            status = ZLMMIP_INFEASIBLE;
            break;
        }
        if (best < upper) {
            // Every subproblem completed the point: a solution of the whole
            // problem, and the next round's start.
            upper = best;
            if ((rc = bend_submit_incumbent(env, lp, full.p, kBendOriginBenders, ws, 0, best, kBendSubmitCheck)) != 0)
                break;
            if ((rc = add_master_start(env, model, full.p, d->master_vector)) != 0) break;
        }
        const double gap = upper - lower;
        const bool closed = upper < kBendUnsetValue && (gap <= epagap || gap <= epgap * (std::fabs(upper) + 1e-10));
        if (master_optimal && (sweep.violated == 0 || closed)) {
            const bool exact = sweep.violated == 0 || gap <= 1e-9 * (std::fabs(upper) + 1.0);
            if (sweep.status == ZLM_STAT_UNBOUNDED) status = ZLMMIP_UNBOUNDED;
            else if (upper >= kBendUnsetValue) status = ZLMMIP_FAIL_INFEAS;
            else status = exact ? ZLMMIP_OPTIMAL : ZLMMIP_OPTIMAL_TOL;
            break;
        }
        if (!master_optimal) {
            status = master_stop_status(ms, upper < kBendUnsetValue);
            break;
        }
        if (sweep.cuts == 0) {
            // Violated cuts the master cannot take: the best point stands
            // as numerically the best the decomposition can do.
            status = upper < kBendUnsetValue ? ZLMMIP_OPTIMAL_TOL : ZLMMIP_FAIL_INFEAS;
            break;
        }
        if ((rc = bend_add_pool_rows(env, master, pool.pool)) != 0) break;
        added += sweep.cuts;
        iterations += 1;
        cpool_clear(env, pool.pool);
    }
    master->benders = master_record;
    if (rc == 0 && status == 0) status = upper < kBendUnsetValue ? ZLMMIP_OPTIMAL_TOL : ZLMMIP_FAIL_INFEAS;
    if (ws != nullptr) {
        ws->best_bound = std::max(ws->best_bound, std::min(lower, upper));
        ws->progress.nodes += nodes;
        ws->progress.node_iterations += iterations;
        count_benders_cuts(ws, added);
    }
    if (rc == 0) lp->status = status;
    param_put_back(env, preind);
    param_put_back(env, repeat);
    return rc;
}

int bend_solve_mip(zlmenv* env, zlmlp* lp) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp->status = 0;
    if (lp->mip != nullptr && lp->mip->solve_state != nullptr) bc_state_free(env, lp);
    mip_solve_state* ws = nullptr;
    if (int rc = working_state(env, lp, &ws); rc != 0) return rc;
    if (bend_decomposition_ready(lp) == 0 || lp->benders->phase != 2) {
        clk_timer timer;
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        std::int64_t its = 0, ticks = 0;
        const int rc = bend_root_phase(env, lp, &timer, &its, &ticks);
        if (rc >= 1000 || rc < 0) return rc;
        if (rc != 0) {
            lp->status = rc;
            return 0;
        }
        // The root's cuts are rows of the master already; count them.
        const bend_model* model = lp->benders->model;
        count_benders_cuts(ws, model->master->data->nrows - model->master_rows);
    }
    return bend_solve_master_mip(env, lp, nullptr, nullptr);
}

}  // namespace zelmo
