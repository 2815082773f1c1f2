// The record of one distributed run and its workers: creation and release,
// the stop test, the count sums and the reset of a worker to the root.
#include <cmath>
#include <new>

#include "api/dispatch.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Keeps the record of a run: status tests, the linked lists of workers, creation, release and the
// stop test. Creation copies the limits from the environment, makes the worker records, then the
// group, the heaps and the buffers, and a failure on the way goes back through the same release
// that ends a run. That works because nworkers is set only once the worker records are all made or
// all undone. The stop test writes its verdict into the shared status, where it stays for later
// calls.
int distmip_is_failure_status(int s) { return s == 109 || s == 110 || s == 116 || s == 117 ? 1 : 0; }

int distmip_is_finished_status(int s) {
    switch (s) {
        case 0: case 101: case 102: case 103: case 109: case 110: case 115: case 116: case 117: case 118:
        case 119: case 129: case 130:
            return 1;
        default:
            return 0;
    }
}

// Shares no code with the finished list above, so a status is at most one of the two. The caller's
// abort (113, 114) counts as a limit here, and a status in neither list, 127 say, gives 0 in both
// tests.
int distmip_is_limit_status(int s) {
    switch (s) {
        case 104: case 105: case 106: case 107: case 108: case 111: case 112: case 113: case 114: case 128:
        case 131: case 132:
        // The MIP iteration limit (hidden 2133), with and without a solution.
        case 203: case 204:
            return 1;
        default:
            return 0;
    }
}

// A tenth of the time limit, held between 1 and 10 seconds: a limit of 5 gives 1, 60 gives 6, and
// 1000 or no limit at all gives 10.
double distmip_reply_grace(double time_limit) { return std::fmin(10.0, std::fmax(1.0, 0.1 * time_limit)); }

double distmip_run_seconds(const distmip_state* s) { return clk_wall_seconds() - s->timer_start_wall; }

// The counts are unsigned, so a count at or below the start mark answers 0 instead of wrapping
// round to a huge time. Without a tick clock the answer is 0 too.
double distmip_run_ticks(const distmip_state* s) {
    if (s->ticks == nullptr) return 0.0;
    const std::uint64_t now = clk_count(s->ticks);
    return now > s->timer_start_count ? clk_ticks_from_count(now - s->timer_start_count) : 0.0;
}

// Frees no worker, it only takes the links apart. The next pointer is read before the links are
// cleared, or the walk would end at the first worker.
void distmip_list_clear(distmip_list* l) {
    for (distmip_worker* w = l->head; w != nullptr;) {
        distmip_worker* n = w->next;
        w->prev = w->next = nullptr;
        w = n;
    }
    l->head = l->tail = nullptr;
    l->count = 0;
}

// A worker has a single prev/next pair, so it can be in one list at a time: it must be out of the
// running and the paused list before it is appended.
void distmip_list_append(distmip_list* l, distmip_worker* w) {
    w->next = nullptr;
    w->prev = l->tail;
    if (l->tail != nullptr) l->tail->next = w;
    else l->head = w;
    l->tail = w;
    ++l->count;
}

// The worker must be in this very list. One in no list has two null links, and unlinking it would
// set head and tail to null and lose the others.
void distmip_list_unlink(distmip_list* l, distmip_worker* w) {
    if (w->prev != nullptr) w->prev->next = w->next;
    else l->head = w->next;
    if (w->next != nullptr) w->next->prev = w->prev;
    else l->tail = w->prev;
    w->prev = w->next = nullptr;
    --l->count;
}

namespace {

// Sets what must not start at zero. An index or last_status of -1 means none yet, and the tree
// search leaves run_bound out of the global bound for as long as last_status is negative.
void worker_init(distmip_worker* w) {
    *w = distmip_worker{};
    w->time_budget = kDmInf;
    w->index = -1;
    w->last_status = -1;
    w->run_bound = kDmInf;
    w->heap_mark = -1;
    w->run_incumbent = kDmInf;
    w->best_bound = -kDmInf;
    w->incumbent = kDmInf;
    w->progress_incumbent = kDmInf;
}

// Undoes one worker record: its job, its problem and its heap.
void worker_undo(zlmenv* env, distmip_worker* w) {
    // The job is ended first, as the problem it works on is freed next.
    if (w->job != nullptr) {
        remote_job_abort(w->job);
        remote_job_finish(&w->job);
    }
    // The problem belongs to the worker's environment and is freed through that one, not through
    // the master's.
    if (w->lp != nullptr && w->env != nullptr) {
        ZLMLfreeprob(w->env, &w->lp);
        std::fflush(stdout);
    }
    // The environment goes back to its owner as it came.
    if (w->env != nullptr) remote_set_reply_bound(w->env, 0.0);
    // A borrowed node, such as the run's root, is owned elsewhere: only the pointer is dropped,
    // since a free here would release it once for each worker holding it.
    if (w->node != nullptr && w->node->borrowed == 0) distmip_node_free(env, &w->node);
    w->node = nullptr;
    if (w->finished_node != nullptr && w->finished_node->borrowed == 0) distmip_node_free(env, &w->finished_node);
    w->finished_node = nullptr;
    distmip_heap_free(env, &w->nodes);
    mem_free_env(env, &w->kept_ind);
    mem_free_env(env, &w->kept_lu);
    mem_free_env(env, &w->kept_val);
    w->kept_search = w->kept_nbd = w->kept_space = 0;
}

}  // namespace

// On failure *out stays null and everything made so far is released. The workers' environments are
// only used, not owned: the release gives them back without closing them.
int distmip_state_create(ZLMENVptr env_h, ZLMLPptr lp_h, const vmc_remote_set* remotes, distmip_state** out) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    *out = nullptr;
    zlmenv* env = api_resolve(env_h);
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (lp_h == nullptr) return ZLMERR_NO_PROBLEM;
    if (remotes == nullptr || remotes->count <= 0) return ZLMERR_BAD_ARGUMENT;
    auto* s = static_cast<distmip_state*>(mem_env_calloc(env, 1, sizeof(distmip_state)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // The zeroed allocation runs no constructor, so the root model's own default values have to be
    // put in here.
    new (&s->root) distmip_root_model{};
    s->env = env;
    s->env_handle = env_h;
    s->lp = reinterpret_cast<zlmlp*>(lp_h);
    // Marks that no cutoff was sent: the tree search compares it with cutoff, and a finite cutoff
    // differs from it and goes out.
    s->pushed_cutoff = kDmInf;
    s->incumbent_obj = kDmInf;
    s->best_bound = -kDmInf;
    s->tolerance_bound = kDmInf;
    s->reduced_n = -1;
    s->incumbent_worker = -1;
    s->node_count = -1;
    s->own_terminate = 0;
    s->terminate = &s->own_terminate;
    s->xlen = lp_num_cols(env, s->lp);
    // A problem without data counts as a minimization. Objective values in the record are held as
    // for a minimization: a maximization's objective of 40 is kept as -40, and multiplying by
    // objsen (-1) gives 40 back for display.
    const int sense = s->lp->data != nullptr ? s->lp->data->objsense : 1;
    s->root.objsen = sense < 0 ? -1.0 : 1.0;
    // The cutoff stays in the caller's own sense, unlike incumbent_obj: a maximization is cut off
    // from below, so its lower cutoff is read.
    param_get_dbl(env, sense < 0 ? ZLM_PARAM_CUTLO : ZLM_PARAM_CUTUP, &s->cutoff);
    param_get_dbl(env, ZLM_PARAM_TILIM, &s->time_limit);
    param_get_dbl(env, ZLM_PARAM_DETTILIM, &s->dettime_limit);
    param_get_long(env, ZLM_PARAM_NODELIM, &s->node_limit);
    param_get_long(env, ZLM_PARAM_INTSOLLIM, &s->solution_limit);
    param_get_long(env, kDmParamIterLimit, &s->iteration_limit);
    // Has to follow the reading of time_limit, from which it is worked out.
    s->silence_seconds = distmip_silence_bound(s->time_limit);
    int mode = 0;
    param_get_int(env, ZLM_PARAM_PARALLELMODE, &mode);
    // A negative mode makes the tree search budget its jobs in seconds, the others in ticks.
    s->opportunistic = mode < 0 ? 1 : 0;
    s->ticks = clk_current(env);
    s->timer_start_wall = clk_wall_seconds();
    s->timer_start_count = clk_count(s->ticks);
    s->start_time = s->timer_start_wall;
    s->start_ticks = clk_ticks_from_count(s->timer_start_count);

    int st = 0;
    const int n = remotes->count;
    s->workers = mem_env_alloc_array<distmip_worker>(env, n);
    if (s->workers == nullptr) st = ZLMERR_NO_MEMORY;
    int made = 0;
    for (int i = 0; st == 0 && i < n; ++i) {
        distmip_worker* w = &s->workers[i];
        worker_init(w);
        w->env = remotes->envs[i];
        w->root = &s->root;
        w->keeps_all_opt = remotes->keeps_all_opt != nullptr ? remotes->keeps_all_opt[i] : 0;
        w->unlikely_winner = remotes->unlikely_winner != nullptr ? remotes->unlikely_winner[i] : 0;
        // The value for no cutoff in the caller's sense: plus infinity when minimizing, minus
        // infinity when maximizing.
        w->cutoff_sent = s->root.objsen * kDmInf;
        // Counted before the first step that can fail, so that the worker at which creation stops
        // is undone with the ones before it.
        ++made;
        st = distmip_heap_init(env, &w->nodes);
        // Every wait for a worker is bounded from the first call on
        // (distmip_bound_replies).
        remote_set_reply_bound(w->env, s->silence_seconds);
        // The worker's own checkpointing stays off: the master keeps the
        // tree. A worker silent already, or whose connection closed, is
        // dropped at the run's first call to it, or, the last one, ends the
        // run there with what it has.
        if (st == 0) st = ZLMLsetlongparam(w->env, kDmParamWorkerFlag, -1);
        // Only a lost link is let pass. Another error, or the same code on a link that still
        // stands, fails the creation.
        if (st == ZLMERR_SYSCALL && remote_link_lost(w->env) != 0) st = 0;
        if (st == 0) {
            w->index = i;
            w->state = s;
        }
    }
    if (st == 0) st = remote_group_create(&s->group, n, remotes->envs);
    if (st != 0) {
        // Undone here because nworkers is still 0 and the release below would pass these records
        // over. With made back at 0 and no group, it does not touch them a second time.
        for (int i = made - 1; i >= 0; --i) worker_undo(env, &s->workers[i]);
        mem_free_env(env, &s->workers);
        made = 0;
        s->group = nullptr;
    }
    s->nworkers = made;
    if (st == 0) st = distmip_heap_init(env, &s->nodes);
    if (st == 0) {
        param_get_int(env, kDmParamCutMode, &s->root.cut_mode);
        param_get_int(env, kDmParamTakeback, &s->takeback_policy);
        param_get_int(env, kDmParamBalanceMode, &s->balance_mode);
        param_get_long(env, kDmParamGrabBatch, &s->grab_batch);
        param_get_long(env, kDmParamGrabCap, &s->grab_cap);
        param_get_dbl(env, kDmParamFarBound, &s->far_bound_factor);
        param_get_dbl(env, kDmParamBudgetFactor, &s->budget_factor);
        // Only this balance mode gets the ordering arrays, with one slot for each worker. In other
        // modes they stay null.
        if (s->balance_mode == 1) {
            s->heap_order.keys = mem_env_alloc_array<double>(env, n);
            s->heap_order.workers = mem_env_alloc_array<int>(env, n);
            s->grab_order.keys = mem_env_alloc_array<double>(env, n);
            s->grab_order.workers = mem_env_alloc_array<int>(env, n);
            if (s->heap_order.keys == nullptr || s->heap_order.workers == nullptr || s->grab_order.keys == nullptr ||
                s->grab_order.workers == nullptr)
                st = ZLMERR_NO_MEMORY;
        }
    }
    if (st == 0) {
        int cap = 0;
        param_get_int(env, ZLM_PARAM_SOLNPOOLCAPACITY, &cap);
        // Ten places a worker, no more than the pool's capacity and at least one. With 4 workers a
        // large capacity gives 40, a capacity of 25 gives 25, and 0 gives 1.
        std::int64_t limit = 10LL * n;
        if (cap < limit) limit = cap;
        if (limit < 1) limit = 1;
        st = distmip_candidates_init(env, &s->incoming, limit);
    }
    if (st == 0 && s->xlen > 0) {
        s->incumbent_x = mem_env_alloc_array<double>(env, s->xlen);
        if (s->incumbent_x == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st != 0) {
        distmip_state_free(&s);
        return st;
    }
    *out = s;
    return 0;
}

// Also takes a half-made record from a failed creation, whose later fields are still zero. The
// record itself goes last, since everything before is reached through it.
void distmip_state_free(distmip_state** sp) {
    if (sp == nullptr || *sp == nullptr) return;
    distmip_state* s = *sp;
    zlmenv* env = s->env;
    distmip_heap_free(env, &s->nodes);
    distmip_candidates_free(env, &s->incoming);
    mem_free_env(env, &s->incumbent_x);
    mem_free_env(env, &s->root.lb);
    mem_free_env(env, &s->root.ind);
    mem_free_env(env, &s->root.lower_letters);
    // Cleared without a free of their own. A separate block given to either of them would not be
    // released here.
    s->root.ub = nullptr;
    s->root.upper_letters = nullptr;
    if (s->group != nullptr && s->nworkers > 0) remote_group_free(&s->group);
    for (int i = s->nworkers - 1; i >= 0; --i) worker_undo(env, &s->workers[i]);
    mem_free_env(env, &s->workers);
    distmip_grab_buffers& g = s->grab;
    mem_free_env(env, &g.node_obj);
    mem_free_env(env, &g.bd_beg);
    mem_free_env(env, &g.bd_ind);
    mem_free_env(env, &g.bd_val);
    mem_free_env(env, &g.bd_lu);
    mem_free_env(env, &g.row_beg);
    mem_free_env(env, &g.rhs);
    mem_free_env(env, &g.sense);
    mem_free_env(env, &g.rmatbeg);
    mem_free_env(env, &g.rmatind);
    mem_free_env(env, &g.rmatval);
    mem_free_env(env, &s->col_lower);
    mem_free_env(env, &s->col_upper);
    mem_free_env(env, &s->merge_val);
    mem_free_env(env, &s->merge_ind);
    mem_free_env(env, &s->merge_lu);
    mem_free_env(env, &s->reduced_x);
    mem_free_env(env, &s->heap_order.keys);
    mem_free_env(env, &s->heap_order.workers);
    mem_free_env(env, &s->grab_order.keys);
    mem_free_env(env, &s->grab_order.workers);
    distmip_global_info_clear(env, &s->global_info);
    mem_free_env(env, sp);
}

// The first test that holds decides: a worker's failure, then optimality, then the limits on time,
// ticks, nodes and solutions, and last iterations and the abort. Paired codes tell whether there
// is an incumbent, as 107 with one and 108 without.
int distmip_check_stop(distmip_state* s) {
    if (s->status != 0) return s->status;
    const bool has = s->incumbent_obj < kDmInf;
    if (s->worker_failed != 0) {
        for (int i = 0; i < s->nworkers; ++i) {
            int f = s->workers[i].failure;
            if (f == 0) continue;
            // The failure codes come in pairs as well: 110 and 117 stand for no solution and turn
            // into 109 and 116 once the run has an incumbent.
            if (has && f == 110) f = 109;
            if (has && f == 117) f = 116;
            s->status = f;
            return f;
        }
        return 0;
    }
    zlmenv* env = s->env;
    // Read from the environment at each test, not from the copies made at creation, so a limit
    // changed there since then counts.
    double epgap = 1e-4, epagap = 1e-6, tilim = kDmInf, detlim = kDmInf;
    std::int64_t nodelim = kDmNoLimit, sollim = kDmNoLimit, itlim = kDmNoLimit;
    param_get_dbl(env, ZLM_PARAM_EPGAP, &epgap);
    param_get_dbl(env, ZLM_PARAM_EPAGAP, &epagap);
    param_get_dbl(env, ZLM_PARAM_TILIM, &tilim);
    param_get_dbl(env, ZLM_PARAM_DETTILIM, &detlim);
    param_get_long(env, ZLM_PARAM_NODELIM, &nodelim);
    param_get_long(env, ZLM_PARAM_INTSOLLIM, &sollim);
    param_get_long(env, kDmParamIterLimit, &itlim);
    // Both optimality tests need an incumbent. An incumbent of 5 with a bound of 4.9999995 fails
    // this one, but the difference of 5e-7 is within an absolute gap of 1e-6, so the next test
    // ends the run as optimal within tolerance.
    if (has && s->incumbent_obj <= s->best_bound + 1e-10) s->status = ZLMMIP_OPTIMAL;
    else if (has && (bc_rel_gap(1, s->incumbent_obj, s->best_bound) <= epgap ||
                     std::fabs(s->incumbent_obj - s->best_bound) <= epagap))
        s->status = ZLMMIP_OPTIMAL_TOL;
    else if (tilim < kDmInf && distmip_run_seconds(s) > tilim) s->status = has ? 107 : 108;
    else if (detlim < kDmInf && s->ticks != nullptr && distmip_run_ticks(s) > detlim) s->status = has ? 131 : 132;
    else if (nodelim < kDmNoLimit && nodelim <= s->node_count) s->status = has ? 105 : 106;
    else if (s->solutions_found >= sollim) s->status = 104;
    else {
        if (itlim < kDmNoLimit && itlim <= s->mip_iterations) s->status = has ? 203 : 204;
        // The caller's abort outranks the iteration limit.
        if (s->terminate != nullptr && *s->terminate != 0) s->status = has ? 113 : 114;
    }
    return s->status;
}

// Nodes left are the master's queue plus the workers' open nodes. The null arguments are totals
// not wanted here.
void distmip_sum_counts(const distmip_state* s, std::int64_t* nodes, std::int64_t* nodes_left,
                        std::int64_t* iterations) {
    distmip_progress_totals(s, nodes, nodes_left, nullptr, nullptr, nullptr, iterations);
}

// The node is let go without being freed, so its owner must still hold it or have released it.
// After an error the remaining steps are skipped, and the problem may be only partly back at the
// root.
int distmip_worker_reset(distmip_worker* w) {
    w->node = nullptr;
    // The worker's problem changes: its search is not kept past this.
    w->kept_search = 0;
    const distmip_root_model* r = w->root;
    const int n = ZLMLgetnumrows(w->env, w->lp);
    int st = 0;
    // Rows past the root's own are taken off the end: with 50 root rows and 53 in the worker's
    // problem, rows 50 to 52 go.
    if (n > r->nrows) st = ZLMLdelrows(w->env, w->lp, r->nrows, n - 1);
    if (st == 0 && r->ncols > 0) st = ZLMLchgbds(w->env, w->lp, r->ncols, r->ind, r->lower_letters, r->lb);
    if (st == 0 && r->ncols > 0) st = ZLMLchgbds(w->env, w->lp, r->ncols, r->ind, r->upper_letters, r->ub);
    return st;
}

}  // namespace zelmo
