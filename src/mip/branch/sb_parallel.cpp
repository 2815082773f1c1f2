// Strong branching for the search and for ZLMstrongbranch: the entry points
// (pinned factor precision, a preliminary dual solve, the core) and the
// runner that spreads one call over the clone environments. Each worker
// copies the problem into its own clone and runs the core on a static share
// of the lists, so the results depend only on the worker count.
#include <pthread.h>

#include <algorithm>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lu/lu.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/search/workers/clone_env.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden parameters: the factor precision (1 extended, -1 double without a
// switch on a singular factor) and the dual simplex's recomputation mode.
constexpr int kParamFactorPrecision = 1093;
constexpr int kParamDualValueMode = 1017;
// The caller's counter is charged this much per task record.
constexpr std::uint64_t kTicksPerTask = 54;
// The row-estimate state of a record switched off (weights all 1).
constexpr std::int32_t kRowEstimateOff = 4;

// The dual simplex state's per-row work estimates, off while the trials
// run: each trial moves the basis away and back, so what the trials would
// learn describes no basis the problem keeps, and the node's next solve
// should price with the estimates of its own. Put back when the holder
// goes, into the state the problem then has.
class estimates_off {
public:
    estimates_off(zlmenv* env, zlmlp* lp) : env_(env), lp_(lp) {}
    ~estimates_off() {
        if (!held_) return;
        row_estimate* r = of(lp_);
        if (r != nullptr && r->count == count_) spx_rowest_restore(env_, r, &snap_);
        else mem_free_env(env_, &snap_.weights);
    }
    estimates_off(const estimates_off&) = delete;
    estimates_off& operator=(const estimates_off&) = delete;
    // 0, or 1001 when the weights cannot be kept.
    int take() {
        row_estimate* r = of(lp_);
        if (r == nullptr) return 0;
        if (int rc = spx_rowest_save_off(env_, r, &snap_); rc != 0) return rc;
        held_ = true;
        count_ = r->count;
        return 0;
    }
    static row_estimate* of(zlmlp* lp) {
        return lp != nullptr && lp->dspx != nullptr && lp->dspx->estimate.weights != nullptr ? &lp->dspx->estimate
                                                                                              : nullptr;
    }

private:
    zlmenv* env_;
    zlmlp* lp_;
    row_estimate_snapshot snap_{};
    std::int32_t count_ = 0;
    bool held_ = false;
};


struct sb_task {
    zlmenv* env;
    zlmlp* lp;
    const sb_request* req;
    int n;
    int index;
    int status;
    std::int64_t iterations;
    thr_group* group;
};

// The worker's copy of the problem: data, scaling, basis and status.
zlmlp* copy_problem(zlmenv* clone, zlmlp* lp, int* rc) {
    zlmlp* copy = lp_clone_full(clone, lp, rc);
    if (copy == nullptr) {
        if (*rc == 0) *rc = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (lp_has_basis(lp)) *rc = lp_copy_basis_from(clone, lp, copy);
    copy->status = lp->status;
    if (*rc != 0) lp_free(clone, &copy);
    return copy;
}

// The part of a request a worker runs: one list sliced to [first, last),
// the other empty; results go straight into the caller's arrays.
sb_request share_request(const sb_request* q, bool sets, std::int32_t first, std::int32_t last,
                         std::int64_t* iterations) {
    sb_request part{};
    part.sets = q->sets;
    part.indicators = q->indicators;
    part.ctype = q->ctype;
    part.int_tol = q->int_tol;
    part.itlim = q->itlim;
    part.unlimited_objective = q->unlimited_objective;
    part.iterations = iterations;
    const bool marks = (sets ? q->left_mark : q->down_mark) != nullptr;
    if (sets) {
        part.set_list = q->set_list + first;
        part.split = q->split + first;
        part.nsets = last - first;
        part.left = q->left + first;
        part.right = q->right + first;
        part.left_mark = marks ? q->left_mark + first : nullptr;
        part.right_mark = marks ? q->right_mark + first : nullptr;
    } else {
        part.cols = q->cols + first;
        part.values = q->values != nullptr ? q->values + first : nullptr;
        part.ncols = last - first;
        part.down = q->down + first;
        part.up = q->up + first;
        part.down_mark = marks ? q->down_mark + first : nullptr;
        part.up_mark = marks ? q->up_mark + first : nullptr;
        part.prefer = q->prefer != nullptr ? q->prefer + first : nullptr;
    }
    return part;
}

int worker_body(zlmenv* env, void* arg) {
    auto* t = static_cast<sb_task*>(arg);
    const sb_request* q = t->req;
    int rc = 0;
    zlmlp* copy = copy_problem(env, t->lp, &rc);
    if (copy != nullptr && copy->status == ZLM_STAT_ABORT_TIME_LIM) rc = ZLMERR_TILIM_STRONGBRANCH;
    if (copy != nullptr && copy->status == ZLM_STAT_ABORT_DETTIME_LIM) rc = ZLMERR_DETTILIM_STRONGBRANCH;
    // The copy prices as the caller's problem does during its trials.
    if (row_estimate* r = estimates_off::of(copy); r != nullptr) spx_rowest_set_state(r, kRowEstimateOff, clk_current(env));
    // Columns forward, sets from the back: worker 0 takes the first column
    // share and the last set share.
    for (int pass = 0; pass < 2 && rc == 0; ++pass) {
        const bool sets = pass == 1;
        const std::int32_t count = sets ? q->nsets : q->ncols;
        std::int32_t first = 0, last = 0;
        if (count > 0) sb_static_share(count, t->n, t->index, sets, &first, &last);
        if (last <= first) continue;
        std::int64_t its = 0;
        const sb_request part = share_request(q, sets, first, last, &its);
        rc = lp_has_qobj_type(copy) ? sb_qp_trials(env, copy, &part) : sb_trials(env, copy, &part);
        t->iterations += its;
    }
    if (copy != nullptr) lp_free(env, &copy);
    t->status = rc;
    return 0;
}

// The caller's settings the trials read, onto a clone made for an earlier
// run: a worker must stop, price and cut off exactly as the serial core.
void sync_params(zlmenv* clone, const zlmenv* env) {
    for (int id : {ZLM_PARAM_OBJLLIM, ZLM_PARAM_OBJULIM, ZLM_PARAM_EPRHS, ZLM_PARAM_EPOPT, ZLM_PARAM_EPMRK})
        param_set_dbl(clone, id, param_dbl(env, id));
    for (int id : {ZLM_PARAM_DPRIIND, ZLM_PARAM_REINV, ZLM_PARAM_ADVIND, ZLM_PARAM_PERIND, ZLM_PARAM_SCAIND,
                   kParamFactorPrecision, kParamDualValueMode})
        param_set_int(clone, id, param_int(env, id));
    param_set_long(clone, ZLM_PARAM_ITLIM, param_long(env, ZLM_PARAM_ITLIM));
}

int save_precision(zlmenv* env, const zlmlp* lp) {
    const int saved = param_int(env, kParamFactorPrecision);
    const bool extended = lp->factor != nullptr && lp->factor->is_extended != 0;
    param_set_int(env, kParamFactorPrecision, extended ? 1 : -1);
    return saved;
}

int preliminary_dual(zlmenv* env, zlmlp* lp) {
    const int mode = param_int(env, kParamDualValueMode);
    param_set_int(env, kParamDualValueMode, 0);
    const int rc = lpopt_solve_dual(env, lp, nullptr);
    param_set_int(env, kParamDualValueMode, mode);
    return rc;
}

// The trials with the problem's row estimates switched off for their run.
int run_core_estimates_off(zlmenv* env, zlmlp* lp, const sb_request* req, int threads);

int run_core(zlmenv* env, zlmlp* lp, const sb_request* req, int threads) {
    if (threads > 1) return sb_parallel_trials(env, lp, req, threads);
    if (lp_has_qobj_type(lp)) return sb_qp_trials(env, lp, req);
    return sb_trials(env, lp, req);
}

int run_core_estimates_off(zlmenv* env, zlmlp* lp, const sb_request* req, int threads) {
    estimates_off off(env, lp);
    if (int rc = off.take(); rc != 0) return rc;
    return run_core(env, lp, req, threads);
}

// The serial core stops at the first candidate whose two sides both reach
// the cutoff (the node is settled) and leaves the node's objective on every
// later one. Workers each run their own slice past such a candidate, so
// their results are brought to what the serial core gives: otherwise the
// answer would depend on how many team members happened to be idle.
void serial_stop(zlmenv* env, zlmlp* lp, const sb_request* req) {
    if (req->down_mark != nullptr || req->nsets > 0 || req->ncols == 0) return;
    int stat = 0;
    double z = 0.0;
    if (lp_get_solution(env, lp, &stat, &z, nullptr, nullptr, nullptr, nullptr) != 0) return;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    const double cutoff =
        sb_trial_cutoff(z, sense, param_dbl(env, ZLM_PARAM_OBJLLIM), param_dbl(env, ZLM_PARAM_OBJULIM));
    const auto at_cutoff = [&](double v) { return v * sense >= cutoff * sense; };
    std::int32_t i = 0;
    while (i < req->ncols && !(at_cutoff(req->down[i]) && at_cutoff(req->up[i]))) ++i;
    for (++i; i < req->ncols; ++i) req->down[i] = req->up[i] = z;
}

}  // namespace

void sb_static_share(std::int32_t c, int n, int a, bool reversed, std::int32_t* first, std::int32_t* last) {
    const int b = reversed ? n - 1 - a : a;
    const std::int32_t q = c / n, r = c % n;
    *first = b * q + std::min<std::int32_t>(b, r);
    *last = (b + 1) * q + std::min<std::int32_t>(b + 1, r);
}

int sb_parallel_trials(zlmenv* env, zlmlp* lp, const sb_request* req, int threads) {
    if (req->iterations != nullptr) *req->iterations = 0;
    // A bad index ends the call where it stands in the list, with its
    // message on the caller's channel: only the serial core can do that.
    for (std::int32_t i = 0; i < req->ncols; ++i)
        if (req->cols[i] < 0 || req->cols[i] >= lp->data->ncols)
            return lp_has_qobj_type(lp) ? sb_qp_trials(env, lp, req) : sb_trials(env, lp, req);
    if (env->clone_count == 0 || env->clones == nullptr)
        if (int rc = clone_env_create(env, threads); rc != 0) return rc;
    const int n = std::max(1, std::min(env->clone_count, threads));
    sb_task* tasks = mem_env_alloc_array<sb_task>(env, n);
    if (tasks == nullptr) return ZLMERR_NO_MEMORY;
    for (int a = 0; a < n; ++a) {
        tasks[a] = sb_task{env->clones[a], lp, req, n, a, 0, 0, nullptr};
        sync_params(env->clones[a], env);
    }
    clk_charge_env(env, kTicksPerTask * static_cast<std::uint64_t>(n));
    // The workers count their own work; the caller's counter rests.
    detclock* own = env->ticks->current;
    env->ticks->current = clk_dummy_counter();
    // Worker 0 runs on this thread, the others on the team's idle members.
    for (int a = 1; a < n; ++a) {
        thr_group* g = nullptr;
        if (thr_team_start_tasks(env, worker_body, tasks[a].env, &tasks[a], 1, 0, 0, &g) == 0) tasks[a].group = g;
    }
    // Here, one after another: worker 0 and those the team had no thread
    // for. The clone's team context is that of an earlier run, whose stop
    // must not reach this one.
    for (int a = 0; a < n; ++a) {
        if (tasks[a].group != nullptr) continue;
        zlmenv* clone = tasks[a].env;
        thr_worker_ctx* ctx = clone->thread_ctx;
        clone->thread_ctx = nullptr;
        worker_body(clone, &tasks[a]);
        clone->thread_ctx = ctx;
    }
    for (int a = 0; a < n; ++a)
        if (tasks[a].group != nullptr) thr_team_join_group(env, tasks[a].group);
    env->ticks->current = own;
    int rc = 0;
    std::int64_t total = 0;
    for (int a = 0; a < n; ++a) {
        if (tasks[a].status != 0) rc = tasks[a].status;
        total += tasks[a].iterations;
    }
    if (req->iterations != nullptr) *req->iterations = total;
    if (rc == 0) serial_stop(env, lp, req);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(req->ncols));
    mem_free_env(env, &tasks);
    return rc;
}

int sb_run_column_trials(zlmenv* env, zlmlp* lp, const sos_data* sets, const ind_table* indicators, const char* ctype,
                         const std::int32_t* cols, const double* values, double int_tol, std::int32_t ncols,
                         double* down, double* up, std::int32_t* down_mark, std::int32_t* up_mark, const char* prefer,
                         std::int64_t itlim, std::int32_t lookahead, std::int32_t unlimited_objective, int threads,
                         std::int64_t* iterations) {
    if (threads > 1) threads = std::min(threads, thr_team_idle_workers(env) + 1);
    if (iterations != nullptr) *iterations = 0;
    const int precision = save_precision(env, lp);
    int rc = preliminary_dual(env, lp);
    if (rc == 0) {
        sb_request req{};
        req.sets = sets;
        req.indicators = indicators;
        req.ctype = ctype;
        req.cols = cols;
        req.values = values;
        req.int_tol = int_tol;
        req.ncols = ncols;
        req.down = down;
        req.up = up;
        req.down_mark = down_mark;
        req.up_mark = up_mark;
        req.prefer = prefer;
        req.itlim = itlim;
        // The lookahead counts positions within one list; workers each see
        // a slice, so only the serial core applies it.
        req.lookahead = threads > 1 ? kSbNoLookahead : lookahead;
        req.unlimited_objective = unlimited_objective;
        req.iterations = iterations;
        rc = run_core_estimates_off(env, lp, &req, threads);
    }
    param_set_int(env, kParamFactorPrecision, precision);
    return rc;
}

int sb_run_set_trials(zlmenv* env, zlmlp* lp, const sos_data* sets, const ind_table* indicators,
                      const char* ctype, const std::int32_t* set_list, double int_tol, const std::int64_t* split,
                      std::int32_t nsets, double* left, double* right, std::int32_t* left_mark,
                      std::int32_t* right_mark, std::int64_t itlim, std::int32_t unlimited_objective, int threads) {
    const int precision = save_precision(env, lp);
    int rc = preliminary_dual(env, lp);
    if (rc == 0) {
        sb_request req{};
        req.sets = sets;
        req.indicators = indicators;
        req.ctype = ctype;
        req.int_tol = int_tol;
        req.set_list = set_list;
        req.split = split;
        req.nsets = nsets;
        req.left = left;
        req.right = right;
        req.left_mark = left_mark;
        req.right_mark = right_mark;
        req.itlim = itlim;
        req.unlimited_objective = unlimited_objective;
        rc = run_core_estimates_off(env, lp, &req, threads);
    }
    param_set_int(env, kParamFactorPrecision, precision);
    return rc;
}

int sb_strongbranch_worker(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                           double* up, std::int64_t itlim) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_resolve_fixed(lp, &lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (lp_has_qobj_type(lp)) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    if (count == 0) {
        chan_print(env, env->channel[kChanWarning], "Warning:  Variable list empty.\n");
        return 0;
    }
    // A list and two result arrays are needed for a positive count.
    if (cols == nullptr || down == nullptr || up == nullptr) return ZLMERR_NULL_POINTER;
    const int idle = thr_team_idle_workers(env);
    const int threads = idle >= 2100000000 ? 2100000000 : idle + 1;
    return sb_run_column_trials(env, lp, nullptr, nullptr, nullptr, cols, nullptr, 0.0, count, down, up, nullptr,
                                nullptr, nullptr, itlim, kSbNoLookahead, 0, threads, nullptr);
}

}  // namespace zelmo
