// The mixed-integer Benders solve: the root phase tightens the continuous
// master with a first set of Benders cuts, then one branch and cut solves
// the master as an internal Benders copy. Its search runs the Benders
// separator in every cut round, has the subproblems judge every candidate
// it would accept, and offers the solutions they complete to the working
// problem (master_hooks.cpp). The final incumbent, completed, is the
// working problem's solution.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "env/channel.hpp"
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
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamPreInd = 1030;
constexpr int kParamRepeatPresolve = ZLM_PARAM_REPEATPRESOLVE;
constexpr int kParamMipDisplay = ZLM_PARAM_MIPDISPLAY;
// The scale of the constant terms of the heuristic budget.
constexpr int kParamHeurBudgetScale = 2144;
constexpr double kRootGap = 1e-3;
// A loop row this far from binding at the root's last master solution.
constexpr double kSlackCutTol = 1e-6;
std::uint64_t thread_ticks(const zlmenv* env) {
    const detclock* c = clk_current(env);
    return c != nullptr ? clk_count(c) : 0;
}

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

// The master's search: its MIP log and the nested solves' logs stay
// silent unless the Benders display asks for the nested logs.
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

// The master's incumbent completed by the subproblems, offered to the
// working problem's incumbent store (the store keeps the better one). On
// one worker the hooks offered it already when they found it; the workers
// of a parallel search offer to their own searches only, so this is the
// one completion the working problem gets from them. It runs clear of the
// time limits: a search stopped at its limit would otherwise stop here
// too and leave the working problem without the incumbent the master
// holds. One sweep over the subproblems at a single point is a bounded
// piece of work.
int complete_incumbent(zlmenv* env, zlmlp* lp, mip_solve_state* ws, bend_model* model, benders_decomposition* d) {
    const int n = d->n;
    if (int rc = lp_get_x(env, model->master, d->point, 0, n - 1); rc != 0) return rc;
    bend_clamp_to_bounds(n, d->point, d->master_lb, d->master_ub, clk_current(env));
    env_array<double> full(env, std::max(d->working_columns, 1));
    if (full.p == nullptr) return ZLMERR_NO_MEMORY;
    int feasibility = 0, violated = 0, all_solved = 0;
    int rc = lim_push_frame_limits(env, kNoLimit, kNoLimit);
    if (rc == 0) {
        lim_reset_limits(env, kNoLimit, kNoLimit);
        rc = bend_check_point(env, d, d->point, 1, full.p, &feasibility, &violated, &all_solved);
    }
    lim_pop_frame(env);
    // A user's abort still stops it; the master's status stands.
    if (rc != 0) return bend_is_stop_status(rc) ? 0 : rc;
    if (feasibility != 0 || all_solved == 0) return 0;
    double value = 0.0;
    bend_map_to_master(env, model, full.p, nullptr, &value);
    return bend_submit_incumbent(env, lp, full.p, kBendOriginBenders, ws, 0, value, kBendSubmitCheck);
}

// The master's record: a copy of the working problem's that owns nothing
// but its partition reference, marked internal, so that the master's
// search runs the Benders separator and hooks on its decomposition.
int mark_internal(zlmenv* env, zlmlp* lp, zlmlp* master) {
    if (master->benders == nullptr) {
        if (int rc = bend_record_copy(env, &master->benders, lp->benders); rc != 0) return rc;
    }
    master->benders->internal = 1;
    return 0;
}

// The search pool's solutions, headed by the final incumbent, go back to
// the problem's pool, where the pool queries and the next run read them,
// as at the end of a direct search.
int pool_back_to_problem(zlmenv* env, zlmlp* lp) {
    if (int rc = pool_merge_search(env, lp, 1); rc != 0 && rc != ZLMERR_NO_SOLNPOOL) return rc;
    solution_pool* pool = pool_get_of_problem(lp, nullptr);
    return pool != nullptr ? pool_add_incumbent(env, lp, pool) : 0;
}

int solve_on_road(zlmenv* env, zlmlp* lp, bool in_body);

int back_to_problem(zlmenv* env, zlmlp* lp, bool in_body) {
    if (!in_body) return pool_back_to_problem(env, lp);
    const int rc = pool_merge_search(env, lp, 0);
    return rc == ZLMERR_NO_SOLNPOOL ? 0 : rc;
}

}  // namespace

int bend_seed_master_starts(zlmenv* env, const bend_model* model, const mip_solve_state* state) {
    solution_pool* pool = state != nullptr ? state->pool : nullptr;
    const int k = pool != nullptr ? pool_count(pool) : 0;
    if (k <= 0) return 0;
    // The pool holds the caller's columns. When the working problem is the
    // caller's presolved copy, each solution is crushed into its columns;
    // one the reductions cannot carry is no start.
    zlmlp* master = model->master;
    zlmlp* working = model->working;
    zlmlp* user = working->user_origin;
    const bool crushed = user != nullptr && user != working && user->presolve != nullptr &&
                         user->presolve->reduced_lp == working && user->data != nullptr;
    const std::int32_t nw = working->data->ncols;
    const std::int32_t nr = crushed ? user->data->ncols : nw;
    const std::int32_t n = master->data->ncols;
    env_array<double> xr(env, std::max(nr, 1));
    env_array<double> xw(env, std::max(nw, 1));
    env_array<double> w(env, std::max(n, 1));
    env_array<int> ind(env, std::max(n, 1));
    if (xr.p == nullptr || xw.p == nullptr || w.p == nullptr || ind.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) ind[j] = j;
    const std::int64_t beg = 0;
    const int effort = ZLM_MIPSTART_NOCHECK;
    for (int i = 0; i < k; ++i) {
        if (nr > 0 && pool_get_x_at(env, pool, i, xr.p, 0, nr - 1) != 0) continue;
        if (!crushed) std::copy(xr.p, xr.p + nr, xw.p);
        else if (post_crush_x(env, user, xr.p, xw.p) != 0) continue;
        // The completion the pool recorded gives each eta the objective
        // share of its block: every Benders cut holds there, so the start
        // is feasible for the master as it stands.
        bend_map_to_master(env, model, xw.p, w.p, nullptr);
        if (int rc = mst_add(env, master, 1, n, &beg, ind.p, w.p, &effort, nullptr); rc != 0) return rc;
    }
    return 0;
}

int bend_drop_slack_cuts(zlmenv* env, bend_model* model) {
    zlmlp* master = model->master;
    const std::int32_t first = model->master_rows, rows = master->data->nrows;
    if (rows <= first) return 0;
    int pfeas = 0;
    if (lp_solninfo(env, master, nullptr, nullptr, &pfeas, nullptr) != 0 || pfeas == 0) return 0;
    const std::int32_t cuts = rows - first;
    env_array<double> slack(env, cuts);
    env_array<double> rhs(env, cuts);
    env_array<std::int32_t> marks(env, rows);
    if (slack.p == nullptr || rhs.p == nullptr || marks.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_slack(env, master, slack.p, first, rows - 1); rc != 0) return rc;
    if (int rc = lp_get_rhs(env, master, rhs.p, first, rows - 1); rc != 0) return rc;
    if (int rc = chg_flush(env, master); rc != 0) return rc;
    // Only optimality cuts go: the rows on an eta column. A feasibility
    // cut left out lets the master's search reach points whose blocks are
    // infeasible, which it must then cut off again node by node.
    std::fill(marks.p, marks.p + rows, 0);
    const lp_data* md = master->data;
    const benders_decomposition* d = model->decomposition;
    std::uint64_t work = 0;
    for (int k = 0; k < d->count; ++k) {
        const std::int32_t e = d->subproblems[k]->eta;
        if (e < 0 || e >= md->ncols) continue;
        const std::int64_t end = md->matbeg[e] + md->matcnt[e];
        for (std::int64_t q = md->matbeg[e]; q < end; ++q) marks[md->matind[q]] = 2;
        work += static_cast<std::uint64_t>(md->matcnt[e]);
    }
    std::int32_t dropped = 0;
    for (std::int32_t i = 0; i < cuts; ++i) {
        // Every loop row reads a x <= b; slack is b - a x.
        const bool on_eta = marks[first + i] == 2;
        marks[first + i] = 0;
        if (on_eta && slack[i] > kSlackCutTol * (1.0 + std::fabs(rhs[i]))) {
            marks[first + i] = 1;
            ++dropped;
        }
    }
    for (std::int32_t i = 0; i < first; ++i) marks[i] = 0;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cuts) + work);
    if (dropped == 0) return 0;
    return lp_del_setrows(env, master, marks.p);
}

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
        const std::int64_t limit = param_int(env, kParamBendRootIterations);
        model->purge_slack = 1;
        model->loop_rows = 0;
        model->loop_peak_rows = 0;
        if (result == 0) result = bend_run_loop(env, model, nullptr, limit, timer, &s, -1.0, kRootGap);
        model->purge_slack = 0;
        model->root_cuts = model->loop_rows;
        // The master's value is read before the slack rows go: deleting
        // rows drops the master's solution, and the working problem's bound
        // was then never raised to the root's. The rows dropped are slack
        // at that solution, so the master without them has the same value.
        bool solved = false;
        double value = 0.0;
        if (result == 0) {
            int pfeas = 0;
            lp_solninfo(env, master, nullptr, nullptr, &pfeas, nullptr);
            solved = pfeas != 0 && lp_get_objval(env, master, &value) == 0;
        }
        if (result == 0 && s == 0) result = bend_drop_slack_cuts(env, model);
        if (result == 0 && solved) {
            mip_solve_state* state = nullptr;
            result = working_state(env, lp, &state);
            if (result == 0) state->best_bound = std::max(state->best_bound, master->data->objsense * value);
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

double bend_master_heur_scale(double scale, int blocks) { return blocks > 1 ? scale / blocks : scale; }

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
    const param_saved heur_scale = param_remember(env, kParamHeurBudgetScale);
    if (param_int(env, kParamRepeatPresolve) == -1) param_store_int_unchecked(env, kParamRepeatPresolve, 3);
    param_set_int(env, kParamPreInd, 1);
    // The heuristics' budget without a measured node cost is sized for a
    // search of the whole problem. On the master each point a heuristic
    // tries is a whole-problem solution only after a sweep over every
    // block, and its LPs carry an eta and the cuts of each block, so a
    // try costs about the blocks' count in master solves and sweeps while
    // the integer part it searches stays the master's. Without the share,
    // newsvendor and facility masters of 1,000 blocks spent two thirds of
    // their ticks on root heuristics that found nothing. The part of the
    // budget that follows the measured node cost is left as it is.
    param_set_dbl(env, kParamHeurBudgetScale, bend_master_heur_scale(param_dbl(env, kParamHeurBudgetScale), d->count));
    lp_drop_basis(env, master);
    // What an earlier solve of this master kept for its passes belongs to
    // that solve: each starts with nothing kept.
    cpool_free(env, &model->search_cuts);
    model->search_cuts_serial = 0;
    model->has_search_bound = 0;
    mip_solve_state* ws = nullptr;
    int rc = bend_prepare_master_arrays(env, model, d);
    if (rc == 0) rc = working_state(env, lp, &ws);
    if (rc == 0) rc = bend_seed_master_starts(env, model, ws);
    if (rc == 0) rc = mark_internal(env, lp, master);
    // The master's search runs on the caller's threads: each worker
    // separates and completes on a decomposition clone of its own, under
    // its own environment's settings.
    if (rc == 0) rc = solve_master_round(env, master);
    int status = 0;
    if (rc == 0) {
        const int ms = master->status;
        status = ms;
        if (bc_has_incumbent(master)) {
            // The master's incumbent passed the subproblems: complete it
            // for the working problem's solution.
            rc = complete_incumbent(env, lp, ws, model, d);
        } else if (ms == ZLMMIP_UNBOUNDED || ms == ZLMMIP_INForUNBD) {
            rc = ZLMERR_BENDERS_MASTER_SOLVE;
        }
    }
    if (master->benders != nullptr) master->benders->internal = 1;
    if (rc == 0 && ws != nullptr) {
        double bound = 0.0;
        if (mip_get_best_objval(env, master, &bound) == 0)
            ws->best_bound = std::max(ws->best_bound, master->data->objsense * bound);
        const mip_solve_state* ms = master->mip != nullptr ? master->mip->solve_state : nullptr;
        if (ms != nullptr) {
            ws->progress.nodes = ms->progress.nodes;
            ws->progress.node_iterations = ms->progress.node_iterations;
            count_benders_cuts(ws, ms->progress.applied_cuts[kBendCutKind]);
        }
        lp->status = status;
        if (param_int(env, kParamMipDisplay) != 0)
            chan_print(env, env->channel[kChanResults], "Benders cuts applied:  %lld\n",
                       static_cast<long long>(ws->progress.applied_cuts[kBendCutKind]));
    }
    param_put_back(env, heur_scale);
    param_put_back(env, preind);
    param_put_back(env, repeat);
    return rc;
}

int bend_solve_mip(zlmenv* env, zlmlp* lp) { return solve_on_road(env, lp, false); }

int bend_solve_reduced_mip(zlmenv* env, zlmlp* lp) { return solve_on_road(env, lp, true); }

namespace {

// The root phase and the master solve of the decomposition: 0 with
// lp->status set, or an error code.
int decomposed_search(zlmenv* env, zlmlp* lp, mip_solve_state* ws) {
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
        count_benders_cuts(ws, model->root_cuts);
    }
    return bend_solve_master_mip(env, lp, nullptr, nullptr);
}

// The root phase and the master solve of lp. In the search body (a
// presolved copy, or the caller's problem that presolve left as it was)
// the body's frame carries the search pool back and heads the problem's
// pool with the final incumbent, as for any search; on its own the road
// does both.
int solve_on_road(zlmenv* env, zlmlp* lp, bool in_body) {
    if (lp->benders != nullptr && lp->benders->plain_instead != 0) {
        // Nothing to decompose after presolve: the caller's problem is
        // searched afresh by plain branch and cut; this search ends here.
        lp->status = ZLMMIP_ABORT_INFEAS;
        return back_to_problem(env, lp, in_body);
    }
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Before anything is built from its rows, a presolved working problem
    // takes the cuts of its own plain root (root_cuts.cpp): without them a
    // master of integer columns and etas stays at the LP bound on
    // fixed-charge models. The rows go in before the solve state is made,
    // as a new row drops it.
    const benders_record* r = lp->benders;
    std::vector<double> found;
    double found_value = 0.0;
    bend_root_settled settled{};
    if (r != nullptr && r->model == nullptr && r->core == nullptr && r->phase != 2 && r->count > 0 &&
        bend_is_reduced_working_problem(lp) != 0) {
        int added = 0;
        if (int rc = bend_add_root_cuts(env, lp, r->count, r->partition, &added, &found, &found_value, &settled);
            rc != 0)
            return rc;
    }
    lp->status = 0;
    if (lp->mip != nullptr && lp->mip->solve_state != nullptr) bc_state_free(env, lp);
    mip_solve_state* ws = nullptr;
    if (int rc = working_state(env, lp, &ws); rc != 0) return rc;
    // What the plain root found is the search's first incumbent, checked
    // against lp's rows (with the root's cuts, which every integral point
    // satisfies); it reaches the master as a start with the pool's others.
    if (!found.empty())
        if (int rc = bend_submit_incumbent(env, lp, found.data(), kBendOriginBenders, nullptr, 0, found_value,
                                           kBendSubmitCheck);
            rc != 0)
            return rc;
    if (settled.status != 0) {
        // The plain search closed the problem in a few times its root's
        // time: no decomposition is built, its answer stands.
        if (settled.status != ZLMMIP_INFEASIBLE)
            ws->best_bound = std::max(ws->best_bound, lp->data->objsense * settled.bound);
        ws->progress.nodes = settled.nodes;
        ws->progress.node_iterations = settled.iterations;
        lp->status = settled.status;
        if (param_int(env, kParamMipDisplay) != 0)
            chan_print(env, env->channel[kChanResults],
                       "Benders: plain branch and cut settled the problem within a few times its root's "
                       "time; no decomposition used.\n");
        return back_to_problem(env, lp, in_body);
    }
    // What earlier runs left in the problem's pool joins the search pool,
    // as on the direct road, and reaches the master as its starts.
    if (ws->pool != nullptr && pool_get_of_problem(lp, nullptr) != nullptr)
        if (int rc = pool_merge_into_search(env, lp, ws->pool); rc != 0) return rc;
    // On a model this small (a plain root was cheap enough to run), the
    // decomposed search may beat the plain one (bell3a, by ten times) but
    // as often trails it (vpm2 and rgn took five to nine times the plain
    // ticks, gesa2 five). It gets as many ticks as the plain probe had;
    // should it not end within them, the caller's problem is solved by
    // plain branch and cut from the start, with whatever the decomposed
    // search found as its start (bend_optimize). The solve then costs at
    // most the plain search and twice the probe, the probe being less than
    // a plain search that it did not finish. (Carrying the probe's own
    // search on instead saves its ticks but loses the start: vpm2 1465
    // ticks against 906, bell3a 1778 against 1207.)
    const bool budgeted = settled.probe_ticks > 0.0 && lp->user_origin != nullptr &&
                          lp->user_origin->benders != nullptr;
    if (budgeted)
        if (int rc = lim_push_frame_limits(env, kNoLimit, settled.probe_ticks); rc != 0) {
            lim_pop_frame(env);
            return rc;
        }
    const int rc = decomposed_search(env, lp, ws);
    if (budgeted) lim_pop_frame(env);
    if (rc != 0) return rc;
    if (budgeted && lim_is_dettime_limit_status(lp->status) != 0 && lim_check_termination_for_mip(env) == 0) {
        lp->user_origin->benders->plain_instead = 1;
        if (param_int(env, kParamMipDisplay) != 0)
            chan_print(env, env->channel[kChanResults],
                       "Benders: the decomposed search did not end within the plain probe's ticks; the problem "
                       "goes to plain branch and cut.\n");
    }
    return back_to_problem(env, lp, in_body);
}

}  // namespace

}  // namespace zelmo
