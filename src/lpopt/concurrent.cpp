// The concurrent optimizer. Each method runs in its own clone environment
// on its own copy of the problem, at the same time as the others. A clone
// that ends with a basic solution is a finisher; the winner is chosen among
// the finishers:
//  - deterministic mode: the finisher with the lowest tick count, every
//    clone but the dual carrying a fixed handicap from its start (lowest
//    clone number on a tie): the clone a critical section admitting in
//    tick order would let claim the win first. A running clone is stopped
//    only once its count is beyond the best finisher's, when it can no
//    longer win, so the winner and the tick count do not depend on thread
//    timing or on the thread count;
//  - opportunistic mode: the first finisher in time; the others are
//    stopped at once.
// The parent then maps the winner's basis and values from its copy back to
// the caller's problem, and a last simplex run from that basis installs
// the solution. The first clone runs on the calling thread, the others as
// tasks of the team; a clone that the team cannot start runs on the
// calling thread after the first: the run never waits for a thread that
// does not exist.
#include "lpopt/concurrent.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/lp_symmetry.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "simplex/primal/primal_driver.hpp"

namespace zelmo {

namespace {

constexpr int kParamAdvance = 1001;
constexpr int kParamEpRhs = 1016;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamItLim = 1020;
constexpr int kParamPreInd = 1030;
constexpr int kParamPresolveMessages = 1043;
constexpr int kParamPreDual = 1044;
constexpr int kParamLpMethod = 1062;
constexpr int kParamThreads = 1067;
constexpr int kParamZeroObjStart = 1097;
constexpr int kParamLuKernel = 1137;
constexpr int kParamBarThreads = 3016;
constexpr int kParamBarCrossAlg = 3018;
constexpr int kParamReduce = 1057;
constexpr int kParamScrInd = 1035;
constexpr int kParamWorkDir = 1064;
constexpr int kParamCloneLog = 1132;
constexpr int kParamSymBudget = 2191;
constexpr int kMaxClones = 4;
// In deterministic mode every clone but the dual starts its work this many
// units behind, on its own tick counter, so that the dual is the winner of
// the near ties: there its answer is the one the caller gets from the dual
// alone, and a race that ends as the lone solve would have ends with the
// same basis.
constexpr std::uint64_t kHandicap = 100000000;

struct race;

struct clone_task {
    race* shared;
    int index;
    int method;
    zlmenv* env;
    zlmlp* copy;
    thr_group* group;
    int result;
    int status;       // solution status of the copy
    int finished;     // ended with a basic solution
    int running;      // started and not yet ended
    int ended;        // the task body has returned
    int stop_sent;
    int on_caller;           // runs on the calling thread, not as a task
    std::atomic<int> stop;   // the stop of a clone on the calling thread
    detclock* counter;
    std::uint64_t start_count;
    std::uint64_t elapsed;
};

struct race {
    pthread_mutex_t mutex;
    pthread_cond_t ended_cond;  // a clone's task body has returned
    int deterministic;
    int count;
    bool started[kMaxClones];  // a task or the calling thread runs it
    clone_task tasks[kMaxClones];
};

// Under the mutex: the best finisher's key so far, or all ones.
std::uint64_t best_key(const race* r) {
    std::uint64_t best = ~0ull;
    for (int i = 0; i < r->count; ++i) {
        const clone_task* t = &r->tasks[i];
        if (!t->finished) continue;
        const std::uint64_t key = t->elapsed;
        if (key < best) best = key;
    }
    return best;
}

// Under the mutex: stops the running clones that cannot win any more. The
// stop itself is sent by the caller after the mutex is released.
int collect_stops(race* r, thr_group** out) {
    const std::uint64_t best = best_key(r);
    if (best == ~0ull) return 0;
    int n = 0;
    for (int i = 0; i < r->count; ++i) {
        clone_task* t = &r->tasks[i];
        if (!t->running || t->stop_sent || (t->group == nullptr && !t->on_caller)) continue;
        if (r->deterministic) {
            if (clk_count(t->counter) - t->start_count <= best) continue;
        }
        t->stop_sent = 1;
        if (t->on_caller)
            t->stop.store(1, std::memory_order_release);
        else
            out[n++] = t->group;
    }
    return n;
}

void send_stops(zlmenv* env, race* r) {
    thr_group* stops[kMaxClones];
    pthread_mutex_lock(&r->mutex);
    const int n = collect_stops(r, stops);
    pthread_mutex_unlock(&r->mutex);
    if (n > 0) thr_env_stop_groups(env, n, stops);
}

// The watch's pause while a finisher waits for the other keys to pass its
// own: half the time the nearest one needs at the pace it went since the
// last look, within these bounds (seconds). A stop that comes late holds
// the whole run back by as much, while each look costs the clones a few
// microseconds; the pace is only an estimate of when to look, the stop
// itself still waits for the key to pass.
constexpr double kShortestPause = 1e-4;
constexpr double kLongestPause = 2e-3;

// Until every started clone has ended or been stopped: stops each clone
// as soon as it can no longer win. A finisher stops only the clones whose
// work is already past its own; in deterministic mode the others go on
// until theirs passes it too, and nothing inside a clone looks at the race,
// so without this watch a hopeless clone would run to its own end and the
// run would take as long as its slowest method. The stop comes once the
// clone's count is past the best finisher's key, so the winner and the
// counts stay what they would be with any timing. Before the first finish
// nothing can be stopped, so the watch sleeps until a clone ends. The
// calling thread watches once its own clones are done; a finisher on a
// thread of the team watches meanwhile, which stops the clone on the
// calling thread when another wins.
void watch_race(zlmenv* env, race* r) {
    std::uint64_t seen[kMaxClones] = {};
    double seen_at[kMaxClones] = {};
    bool looked[kMaxClones] = {};
    for (;;) {
        send_stops(env, r);
        bool open = false;
        pthread_mutex_lock(&r->mutex);
        for (int i = 0; i < r->count; ++i) {
            const clone_task* t = &r->tasks[i];
            if (r->started[i] && !t->ended && !t->stop_sent) open = true;
        }
        if (!open) {
            pthread_mutex_unlock(&r->mutex);
            return;
        }
        const std::uint64_t best = best_key(r);
        if (best == ~0ull) {
            pthread_cond_wait(&r->ended_cond, &r->mutex);
            pthread_mutex_unlock(&r->mutex);
            continue;
        }
        double pause = kLongestPause;
        const double now = clk_wall_seconds();
        for (int i = 0; i < r->count; ++i) {
            const clone_task* t = &r->tasks[i];
            if (!t->running || t->stop_sent) continue;
            const std::uint64_t key = clk_count(t->counter) - t->start_count;
            double next = kShortestPause;  // no pace known yet
            if (key > best)
                next = 0.0;  // passed since the stops went out
            else if (looked[i] && key > seen[i])
                next = std::max(kShortestPause, 0.5 * (now - seen_at[i]) * static_cast<double>(best - key) /
                                                    static_cast<double>(key - seen[i]));
            else if (looked[i])
                next = kLongestPause;  // no work counted since the last look
            if (next < pause) pause = next;
            seen[i] = key;
            seen_at[i] = now;
            looked[i] = true;
        }
        // The pause ends early when a clone ends: a finisher that waits
        // for none of the others settles the race at once.
        if (pause > 0.0) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            const long nanos = until.tv_nsec + static_cast<long>(pause * 1e9);
            until.tv_sec += nanos / 1000000000L;
            until.tv_nsec = nanos % 1000000000L;
            pthread_cond_timedwait(&r->ended_cond, &r->mutex, &until);
        }
        pthread_mutex_unlock(&r->mutex);
    }
}

// The task body of one clone: solve the copy with the clone's method.
int clone_worker(zlmenv* env, void* arg) {
    auto* t = static_cast<clone_task*>(arg);
    race* r = t->shared;
    pthread_mutex_lock(&r->mutex);
    t->counter = clk_current(env);
    t->start_count = clk_count(t->counter);
    if (r->deterministic && t->method != ZLM_ALG_DUAL) clk_charge(t->counter, kHandicap);
    t->running = 1;
    pthread_mutex_unlock(&r->mutex);

    param_set_int(env, kParamAdvance, 1);
    param_set_int(env, kParamPreInd, 0);
    param_set_int(env, kParamPreDual, -1);
    param_set_int(env, kParamLpMethod, t->method);
    // The barrier clone crosses over with the primal simplex: its own
    // automatic choice would start a race inside the race.
    if (t->method == ZLM_ALG_BARRIER && param_int(env, kParamBarCrossAlg) == 0) param_set_int(env, kParamBarCrossAlg, 1);
    int rc = lpopt_solve_lp(env, t->copy, nullptr);
    if (rc < 0) rc = -rc;
    int type = 0;
    if (rc == 0) {
        t->status = t->copy->status;
        (void)lp_solninfo(env, t->copy, nullptr, &type, nullptr, nullptr);
    }
    pthread_mutex_lock(&r->mutex);
    t->elapsed = clk_count(t->counter) - t->start_count;
    t->result = rc;
    t->running = 0;
    t->ended = 1;
    t->finished = rc == 0 && type == kSolnBasic && t->status >= ZLM_STAT_OPTIMAL && t->status <= ZLM_STAT_OPTIMAL_INFEAS;
    pthread_cond_broadcast(&r->ended_cond);
    pthread_mutex_unlock(&r->mutex);
    // A finisher on a thread of the team watches the rest of the race: the
    // calling thread may still be busy with its own clone.
    if (t->finished && !t->on_caller)
        watch_race(env, r);
    else if (t->finished)
        send_stops(env, r);
    // The task's end makes no hand-over in deterministic order with the
    // starter's group: that would wait, polling, until the starter joins,
    // which comes only once the race is settled, and hold a stopped clone's
    // end (the join) back by as much. The starter sets its counts itself.
    return 0;
}

// The start method of the first clone: the primal simplex for a stored
// basis that is primal feasible, else the dual.
int start_method(zlmenv* env, zlmlp* lp) {
    const bool stored = param_int(env, kParamAdvance) != 0 && lp_has_basis(lp) && !lp_has_qobj_type(lp);
    return stored && lpopt_stored_basis_primal_feasible(env, lp) ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
}

int solve_with(zlmenv* env, zlmlp* lp, clk_timer* timer, int method) {
    const int saved = param_int(env, kParamLpMethod);
    param_set_int(env, kParamLpMethod, method);
    const int rc = lpopt_solve_lp(env, lp, timer);
    param_set_int(env, kParamLpMethod, saved);
    return rc;
}

const char* method_line(int method) {
    switch (method) {
        case ZLM_ALG_PRIMAL: return "\nPrimal simplex solved model.\n\n";
        case ZLM_ALG_DUAL: return "\nDual simplex solved model.\n\n";
        case ZLM_ALG_BARRIER: return "\nBarrier solved model.\n\n";
        case ZLM_ALG_SIFTING: return "\nSifting solved model.\n\n";
        default: return nullptr;
    }
}

// Clone i's messages go to the file named by the working directory and
// "/clone<i>.log", appended to; a file that does not open is skipped.
int open_clone_log(zlmenv* parent, zlmenv* clone, const zlmlp* lp, int i) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/clone%d.log", param_str(parent, kParamWorkDir), i);
    std::FILE* fp = std::fopen(path, "a");
    if (fp == nullptr) return 0;
    for (int c = 0; c < 4; ++c) {
        if (int rc = chan_add_file_dest(clone, clone->channel[c], fp); rc != 0) {
            for (int b = 0; b < c; ++b) chan_del_file_dest(clone, clone->channel[b], fp);
            std::fclose(fp);
            return rc;
        }
    }
    clone->log_file = fp;
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm_now{};
    if (localtime_r(&now, &tm_now) != nullptr) std::strftime(when, sizeof when, "%c", &tm_now);
    clk_suspend(clone);
    chan_print(clone, clone->channel[kChanLog], "\nLog for '%s' Clone_%d (V%s) %s\n",
               lp->data->name != nullptr ? lp->data->name : "", i,
               clone->version_text != nullptr ? clone->version_text : "", when);
    clk_resume(clone);
    return 0;
}

// The problem the clones copy. Presolve runs once, here, for all of them
// (the clones skip it): the reduced problem is the target, or the caller's
// problem itself when presolve is off, changed nothing, or must not touch
// a start the caller gave. The dual is never formed, so a clone's method
// is the method of the finishing run. 1 in *alone when presolve settled
// the problem by itself (nothing left, or an outcome such as infeasible):
// the dual then solves the caller's problem without clones, and reports
// the outcome in its own words.
int shared_presolve(zlmenv* env, zlmlp* lp, zlmlp** target, bool* alone, double* budget) {
    *target = lp;
    *alone = false;
    *budget = 0.0;
    if (param_int(env, kParamPreInd) == 0) return 0;
    const bool start = lp_has_basis(lp) || lp_has_basis_duals(lp) || lp_has_basis_values(lp);
    if (param_int(env, kParamAdvance) != 0 && start) return 0;
    lp_unscale(env, lp);
    const bool fresh = lp->presolve == nullptr;
    const int saved_predual = param_int(env, kParamPreDual);
    param_set_int(env, kParamPreDual, -1);
    const int rc = pre_run_presolve(env, lp, 2);
    param_set_int(env, kParamPreDual, saved_predual);
    if (rc == ZLMERR_NO_MEMORY) {
        pre_free_state(env, lp);
        return 0;
    }
    if (rc != 0) {
        *alone = true;
        return 0;
    }
    if (lp->presolve == nullptr) return 0;
    if (lp->presolve->reduced_lp == nullptr) {
        pre_free_state(env, lp);
        *alone = true;
        return 0;
    }
    *target = lp->presolve->reduced_lp;
    // What symmetry detection may spend in a clone follows what this
    // presolve spent; a record kept from before gives no measure.
    if (fresh) *budget = lpopt_symmetry_budget(env, *target);
    return 0;
}

// The winner's basis and values, found on its copy of the reduced problem,
// mapped back to the caller's one. The copy is the reduced problem as the
// winner left it, holding its final basis and the values of that basis, so
// the mapping reads them there, in place of the reduced problem itself: a
// zero-iteration run to put the basis on the reduced problem would only
// factor it again for the same values. Without the mapping the finishing
// run starts afresh: slower, never wrong.
void carry_back(zlmenv* env, zlmlp* lp, zlmlp* winner_copy) {
    if (post_uncrush_solution(env, lp, kUncrushBasis, winner_copy) != 0) lp_drop_basis(env, lp);
    pre_free_state(env, lp);
}

// The run proper: the clones race on copies of the target (the reduced
// problem of the shared presolve, or the caller's problem).
int run_clones(zlmenv* env, zlmlp* lp, clk_timer* timer, const int* methods, int k) {
    zlmlp* target = lp;
    bool alone = false;
    double budget = 0.0;
    if (int rc = shared_presolve(env, lp, &target, &alone, &budget); rc != 0) return rc;
    if (alone) return solve_with(env, lp, timer, ZLM_ALG_DUAL);
    race r{};
    if (pthread_mutex_init(&r.mutex, nullptr) != 0) {
        pre_free_state(env, lp);
        return ZLMERR_THREAD_FAILED;
    }
    // The watch's timed waits read the monotonic clock, which wall-clock
    // adjustments leave alone.
    pthread_condattr_t cond_attr;
    bool cond_made = pthread_condattr_init(&cond_attr) == 0;
    if (cond_made) {
        cond_made = pthread_condattr_setclock(&cond_attr, CLOCK_MONOTONIC) == 0 &&
                    pthread_cond_init(&r.ended_cond, &cond_attr) == 0;
        pthread_condattr_destroy(&cond_attr);
    }
    if (!cond_made) {
        pthread_mutex_destroy(&r.mutex);
        pre_free_state(env, lp);
        return ZLMERR_THREAD_FAILED;
    }
    r.deterministic = thr_team_is_deterministic(env);
    r.count = k;
    int rc = 0;
    for (int i = 0; i < k && rc == 0; ++i) {
        clone_task* t = &r.tasks[i];
        t->shared = &r;
        t->index = i;
        t->method = methods[i];
        t->env = env_clone_with_params(env, 0, 1, &rc);
        if (t->env == nullptr) {
            if (rc == 0) rc = ZLMERR_NO_ENVIRONMENT;
            break;
        }
        // The first clone's messages are the run's: it writes to the
        // caller's channels until the end of the run. The others print only
        // into their clone logs.
        param_set_dbl(t->env, kParamSymBudget, budget);
        if (i == 0)
            for (int c = 0; c < 4; ++c) t->env->channel[c] = env->channel[c];
        if (i > 0) {
            param_set_int(t->env, kParamLuKernel, 1);
            param_set_int(t->env, kParamScrInd, 0);
            const int clonelog = param_int(env, kParamCloneLog);
            if (clonelog == 1 || (clonelog == 0 && env->log_file != nullptr))
                rc = open_clone_log(env, t->env, lp, i);
            if (t->env->log_file == nullptr) param_set_int(t->env, kParamSimDisplay, 0);
            if (rc != 0) break;
        }
        t->copy = lp_clone_full(env, target, &rc);
        if (t->copy == nullptr && rc == 0) rc = ZLMERR_NO_MEMORY;
        // A copy holds the data alone. The caller's start (a basis, or the
        // barrier's point that the barrier's concurrent crossover hands
        // over) goes with it when the clones race on the caller's problem;
        // without it every clone solved from the slack basis (maros-r7:
        // 4,341 iterations where a crossover from the point needs none).
        if (rc == 0 && target == lp && lp->basis != nullptr && param_int(env, kParamAdvance) != 0) {
            rc = lp_copy_basis_from(env, lp, t->copy);
            if (rc < 0) rc = -rc;
        }
        // A copy of the reduced problem keeps the caller's problem as its
        // origin, so a member solves it as the presolved problem it is (the
        // dual bounds one-sided columns by their rows only on those).
        if (t->copy != nullptr && target != lp) t->copy->origin = lp;
    }
    if (rc == 0) {
        // The parent's own counter rests while the clones run; it is raised
        // by the winner's work afterwards.
        detclock* parent_counter = env->ticks->current;
        const std::uint64_t parent_start = clk_count(parent_counter);
        thr_worker_ctx* ctx = env->thread_ctx;
        const std::uint64_t order_start = ctx != nullptr ? thr_ctx_count(ctx) : 0;
        env->ticks->current = clk_dummy_counter();
        // The first clone, the start method and the usual winner, runs on
        // the calling thread, which has just made the copies. On a shared
        // virtual machine a solve on a thread woken from idle took up to
        // half as long again as on the calling thread in about a third of
        // the runs (greenbea). The others run as tasks; those the team has
        // no thread for run here afterwards.
        pthread_mutex_lock(&r.mutex);
        r.started[0] = true;
        r.tasks[0].on_caller = 1;
        pthread_mutex_unlock(&r.mutex);
        for (int i = 1; i < k; ++i) {
            thr_group* g = nullptr;
            const int st = thr_team_start_unordered_task(env, clone_worker, r.tasks[i].env, &r.tasks[i], &g);
            pthread_mutex_lock(&r.mutex);
            r.tasks[i].group = st == 0 ? g : nullptr;
            r.started[i] = st == 0;
            pthread_mutex_unlock(&r.mutex);
        }
        // A clone here gets its own counter, seeded as a task's is (one past
        // the count the starts were made at, so the run's tick limit leaves
        // it what it leaves a task), and its own stop, which the race sends
        // as it would to a task.
        const std::uint64_t seed = (ctx != nullptr ? order_start : parent_start) + 1;
        auto run_here = [&](int i) {
            zlmenv* ce = r.tasks[i].env;
            detclock* fresh = clk_counter_new(env, parent_counter);
            if (fresh == nullptr) {
                r.tasks[i].result = ZLMERR_NO_MEMORY;
                pthread_mutex_lock(&r.mutex);
                r.started[i] = false;
                pthread_cond_broadcast(&r.ended_cond);
                pthread_mutex_unlock(&r.mutex);
                return;
            }
            fresh->count.store(seed, std::memory_order_relaxed);
            detclock* before = ce->ticks->current;
            ce->ticks->current = fresh;
            ce->stop_flag = &r.tasks[i].stop;
            clone_worker(ce, &r.tasks[i]);
            ce->stop_flag = nullptr;
            ce->ticks->current = before;
            clk_counter_free(env, &fresh);
        };
        run_here(0);
        for (int i = 1; i < k; ++i) {
            if (r.tasks[i].group != nullptr) continue;
            send_stops(env, &r);
            pthread_mutex_lock(&r.mutex);
            const bool hopeless = !r.deterministic && best_key(&r) != ~0ull;
            r.started[i] = !hopeless;
            r.tasks[i].on_caller = !hopeless;
            pthread_mutex_unlock(&r.mutex);
            if (hopeless)
                r.tasks[i].result = kErrStopped;
            else
                run_here(i);
        }
        watch_race(env, &r);
        for (int i = 0; i < k; ++i)
            if (r.tasks[i].group != nullptr) thr_team_join_group(env, r.tasks[i].group);
        env->ticks->current = parent_counter;

        int winner = -1;
        std::uint64_t best = ~0ull, most = 0;
        for (int i = 0; i < k; ++i) {
            const clone_task* t = &r.tasks[i];
            if (t->finished && t->elapsed < best) {
                best = t->elapsed;
                winner = i;
            }
            if (!t->finished && t->result == 0 && t->elapsed > most) most = t->elapsed;
        }
        if (!r.deterministic) {
            // The first in time: the one that stopped the others.
            for (int i = 0; i < k; ++i)
                if (r.tasks[i].finished && (winner < 0 || r.tasks[i].elapsed < r.tasks[winner].elapsed)) winner = i;
        }
        // The joins raise the parent's count to the largest one a member
        // saw, which includes the stopped clones' work and depends on
        // timing; the run counts the winner's work only.
        const std::uint64_t spent = winner >= 0 ? r.tasks[winner].elapsed : most;
        if (ctx != nullptr) thr_ctx_set_count(ctx, order_start + spent);
        parent_counter->count.store(parent_start + spent, std::memory_order_relaxed);
        const int merged_status = winner >= 0 ? r.tasks[winner].status : r.tasks[0].status;
        int merged_result = 0;
        if (winner < 0)
            for (int i = 0; i < k && merged_result == 0; ++i)
                if (r.tasks[i].result != 0 && r.tasks[i].result != kErrStopped) merged_result = r.tasks[i].result;
        rc = merged_result;
        if (rc == 0) {
            const int t = lim_check_termination(env);
            if (t >= 1000) rc = t;
        }
        lp->status = merged_status;
        if (lp->solution != nullptr) {
            lp->solution->pfeas = 0;
            lp->solution->dfeas = 0;
        }
        if (rc == 0 && winner < 0) {
            // No clone reached a basic solution (all ended infeasible or
            // unbounded without one, or at a limit): the dual finishes alone.
            pre_free_state(env, lp);
            rc = solve_with(env, lp, timer, ZLM_ALG_DUAL);
        } else if (rc == 0) {
            clone_task* w = &r.tasks[winner];
            const int copy_method = w->copy->solution != nullptr ? w->copy->solution->method : kAlgPrimal;
            if (target != lp) {
                carry_back(env, lp, w->copy);
            } else {
                rc = lp_copy_basis_from(env, w->copy, lp);
                if (rc < 0) rc = -rc;
            }
            const int finish = copy_method == kAlgDual ? ZLM_ALG_DUAL : ZLM_ALG_PRIMAL;
            const std::int64_t saved_itlim = param_long(env, kParamItLim);
            const int saved_adv = param_int(env, kParamAdvance);
            param_set_int(env, kParamAdvance, 1);
            const bool final_status = w->status >= ZLM_STAT_OPTIMAL && w->status <= ZLM_STAT_OPTIMAL_INFEAS;
            param_set_long(env, kParamItLim, final_status ? 9223372036800000000LL : 0);
            std::int64_t counters[10] = {};
            if (w->copy->solution != nullptr) std::memcpy(counters, w->copy->solution->counters, sizeof(counters));
            // The finishing run the LP driver makes after a presolve of its
            // own: the mapped basis as its start, whose norms it solves for
            // only when it prices a row.
            if (rc == 0) rc = lpopt_finish_mapped(env, lp, finish, timer);
            if (rc < 0) rc = -rc;
            if (rc == 0 && !final_status && lp->status == ZLM_STAT_ABORT_IT_LIM) lp->status = w->status;
            if (rc == 0 && lp->solution != nullptr)
                for (int c = 0; c < 10; ++c) lp->solution->counters[c] += counters[c];
            param_set_long(env, kParamItLim, saved_itlim);
            param_set_int(env, kParamAdvance, saved_adv);
            if (rc == 0 && param_int(env, kParamSimDisplay) != 0) {
                const int m = w->method == 0 ? (copy_method == kAlgPrimal ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL) : w->method;
                if (const char* line = method_line(m); line != nullptr) {
                    clk_suspend(env);
                    chan_print(env, env->channel[kChanResults], "%s", line);
                    clk_resume(env);
                }
            }
        }
    }
    // Freeing a clone raises the parent's count to the clone's, which for a
    // stopped clone depends on when the stop arrived; the run's count
    // stands as it is.
    detclock* counter = env->ticks->current;
    const std::uint64_t count = clk_count(counter);
    thr_worker_ctx* ctx = env->thread_ctx;
    const std::uint64_t order = ctx != nullptr ? thr_ctx_count(ctx) : 0;
    for (int i = 0; i < k; ++i) {
        clone_task* t = &r.tasks[i];
        if (t->copy != nullptr) lp_free(env, &t->copy);
        if (i == 0 && t->env != nullptr)
            for (int c = 0; c < 4; ++c) t->env->channel[c] = &t->env->channel_store[c];
        if (t->env != nullptr && t->env->log_file != nullptr) (void)chan_set_log_file(t->env, nullptr);
        if (t->env != nullptr) env_free_child(env, &t->env);
    }
    counter->count.store(count, std::memory_order_relaxed);
    if (ctx != nullptr) thr_ctx_set_count(ctx, order);
    pthread_cond_destroy(&r.ended_cond);
    pthread_mutex_destroy(&r.mutex);
    pre_free_state(env, lp);
    return rc;
}

}  // namespace

namespace {

// The counting rule on n threads: the methods a run would count on the
// problem or none (*methods, when given) and the threads it would occupy
// (the return).
int count_rule(const zlmenv* env, const zlmlp* lp, int n, int* methods) {
    int k = 2;
    if (n >= 6)
        k = lp != nullptr && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp) && n >= 10 &&
                    lp->data->ncols / 16 >= lp->data->nrows
                ? 4
                : 3;
    const int limit = param_int(env, kParamBarThreads);
    if (limit > 0 && n > limit + k - 1) n = limit + k - 1;
    if (methods != nullptr) *methods = k < n ? k : n;
    return n;
}

// The clones that race for k counted methods: the dual and the primal,
// and sifting where the rule counts four methods.
int raced_methods(int k) { return k > 3 ? 3 : 2; }

}  // namespace

int lpopt_concurrent_threads(const zlmenv* env, const zlmlp* lp, int* methods) {
    // The idle members of the group, counted by the group's size: pool
    // threads that have not yet reached their idle list must not change
    // the number of methods from run to run.
    int n = thr_team_idle_workers(env) + 1;
    if (thr_team_active(env) <= 1) {
        const int size = thr_team_thread_count(env);
        if (size > n) n = size;
    }
    return count_rule(env, lp, n, methods);
}

namespace {

// planned: the threads the driver counted for the run when it started a
// team of only the threads the race uses, else 0 (the team's idle members
// count).
int run_concurrent(zlmenv* env, zlmlp* lp_in, clk_timer* timer, int planned, int barrier_permission) {
    if (env == nullptr || !env_is_valid(env)) return -ZLMERR_NO_ENVIRONMENT;
    const int saved_bar_threads = param_int(env, kParamBarThreads);
    const int saved_threads = param_int(env, kParamThreads);
    const int saved_messages = param_int(env, kParamPresolveMessages);
    int rc = lim_push_frame(env);
    zlmlp* lp = lp_in;
    if (rc == 0 && (!lp_resolve_fixed(lp_in, &lp) || !lp_is_valid(lp))) rc = ZLMERR_NO_PROBLEM;
    if (rc == 0) rc = chg_flush(env, lp);
    int k = 0;
    const int n = rc != 0 ? 1 : planned > 0 ? count_rule(env, lp, planned, &k) : lpopt_concurrent_threads(env, lp, &k);
    const int first = rc == 0 ? start_method(env, lp) : ZLM_ALG_DUAL;
    if (rc == 0 && k < 2) {
        // One usable thread: no clones; the start method alone.
        rc = solve_with(env, lp, timer, first);
    } else if (rc == 0) {
        if (param_int(env, kParamBarCrossAlg) == -1 && param_int(env, kParamSimDisplay) != 0) {
            clk_suspend(env);
            chan_print(env, env->channel[kChanWarning], "Warning: concurrent optimization will not use barrier because\n");
            chan_print(env, env->channel[kChanWarning], "crossover was disabled.\n");
            clk_resume(env);
        }
        // The barrier races as the second clone when the caller allows it
        // (the barrier's own concurrent crossover does not: it would start
        // a second barrier) and its crossover is on; the first clone keeps
        // the start method, the primal follows where a third clone runs.
        // Without the barrier the methods that race are the dual and the
        // primal, and sifting where the counting rule gives four methods
        // (many more columns than rows, the models sifting is built for). A
        // third simplex clone on other models cost every run a thread and
        // memory bandwidth, and its slow ticks held back the dual's win,
        // without ever being the fastest method there.
        const bool barrier = barrier_permission != 0 && param_int(env, kParamBarCrossAlg) != -1;
        int methods[kMaxClones];
        int count = 0;
        if (barrier) {
            methods[count++] = k > 2 ? ZLM_ALG_DUAL : first;
            methods[count++] = ZLM_ALG_BARRIER;
            if (k > 2) methods[count++] = ZLM_ALG_PRIMAL;
            if (k > 3) methods[count++] = ZLM_ALG_SIFTING;
        } else {
            methods[count++] = first == ZLM_ALG_PRIMAL ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
            methods[count++] = first == ZLM_ALG_PRIMAL ? ZLM_ALG_DUAL : ZLM_ALG_PRIMAL;
            if (raced_methods(k) > 2) methods[count++] = ZLM_ALG_SIFTING;
        }
        if (param_int(env, kParamSimDisplay) != 0) {
            clk_suspend(env);
            chan_print(env, env->channel[kChanResults],
                       thr_team_is_deterministic(env)
                           ? "Parallel mode: deterministic, using up to %d threads for concurrent optimization.\n"
                           : "Parallel mode: opportunistic, using up to %d threads for concurrent optimization.\n",
                       n);
            clk_resume(env);
        }
        if (param_int(env, kParamSimDisplay) == 0) param_set_int(env, kParamPresolveMessages, 0);
        // Bounds that contradict each other: the primal reports it alone.
        const lp_data* d = lp->data;
        const double tol = param_dbl(env, kParamEpRhs);
        bool contradict = false;
        for (std::int32_t j = 0; j < d->ncols && !contradict; ++j) contradict = d->ub[j] + tol < d->lb[j];
        clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
        if (contradict) {
            rc = lpopt_solve_primal(env, lp, timer);
        } else {
            chg_notify(env, lp, kChgBasisCopied);
            if (param_int(env, kParamAdvance) == 0) lp_drop_basis_and_presolve(env, lp);
            rc = run_clones(env, lp, timer, methods, count);
        }
    }
    if (rc < 0) rc = -rc;
    param_set_int(env, kParamBarThreads, saved_bar_threads);
    param_set_int(env, kParamThreads, saved_threads);
    param_set_int(env, kParamPresolveMessages, saved_messages);
    if (rc != 0) {
        int report = rc;
        err_report(env, &report);
    }
    lim_pop_frame(env);
    return rc != 0 ? -rc : 0;
}

}  // namespace

int lpopt_run_concurrent(zlmenv* env, zlmlp* lp_in, clk_timer* timer, int barrier_permission) {
    return run_concurrent(env, lp_in, timer, 0, barrier_permission);
}

int lpopt_solve_concurrent(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const int rc = lpopt_run_concurrent(env, lp, timer, 1);
    return rc < 0 ? -rc : rc;
}

namespace {

struct concurrent_call {
    deferred_call head;
    clk_timer* timer;
    int planned;
};

int call_concurrent(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<concurrent_call*>(call);
    const int rc = run_concurrent(env, static_cast<zlmlp*>(c->head.problem), c->timer, c->planned, 1);
    return rc < 0 ? -rc : rc;
}

}  // namespace

// The team holds the threads the race uses: the calling thread, which
// runs the first clone and then watches the race, and an idle member for
// each of the others. The
// counting rule still sees every thread the LP may use, so the methods and
// the reported thread count are those of a team of all of them; the
// threads no clone would take only cost their start, which on a loaded
// machine is more than a small race's whole run.
int lpopt_drive_concurrent(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return lpopt_solve_concurrent(env, lp, timer);
    const int threads = thr_threads_for_task(env, kThreadsLp, nullptr);
    zlmlp* base = lp;
    const bool valid = lp_resolve_fixed(lp, &base) && lp_is_valid(base);
    // The rule reads the problem's dimensions: pending changes reach it
    // first, so the team is sized for the problem the race solves (the
    // race's own flush then finds nothing left).
    if (valid) {
        int rc = chg_flush(env, base);
        if (rc != 0) {
            int report = rc;
            err_report(env, &report);
            return rc;
        }
    }
    int k = 0;
    count_rule(env, valid ? base : nullptr, threads, &k);
    const int used = k < 2 ? 1 : raced_methods(k);
    concurrent_call c{{lp, 1}, timer, valid ? threads : 0};
    return thr_run_on_team(env, &c.head, call_concurrent, valid && used < threads ? used : threads,
                           thr_parallel_mode(env));
}

}  // namespace zelmo
