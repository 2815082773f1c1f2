// The distributed optimization of the caller's MIP: presolve on the
// master, the model shipped to every worker, the ramp-up race, the winner's
// tree and global information taken over, the distributed tree search, and
// the result written back into the caller's problem as an ordinary MIP
// solve would leave it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/vmconfig.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/async_progress.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_body.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int mipstart_process_all(zlmenv* env, zlmlp* lp, clk_timer* t_total, int had_state, int* added);
int mst_rebuild_from_solutions(zlmenv* env, zlmlp* lp);

namespace {

const char* plural(int n) { return n == 1 ? "" : "s"; }

mip_solve_state* solve_state(zlmlp* lp) {
    return lp_is_valid(lp) && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
}

// The caller's problem ready for a MIP result: its pool, its MIP part and
// its solve state.
int prepare_results(zlmenv* env, zlmlp* lp) {
    if (param_int(env, ZLM_PARAM_SOLNPOOLCAPACITY) > 0 && pool_get_of_problem(lp, nullptr) == nullptr) {
        solution_pool* pool = nullptr;
        if (int st = pool_prepare(&pool, env, lp, kPoolProblem); st != 0) return st;
    }
    if (lp->mip == nullptr) {
        if (int st = mip_ext_create(env, lp); st != 0) return st;
    }
    return bc_state_create(env, lp, 1, 1, nullptr);
}

// The informational callback of the caller, with what the run knows now.
int info_hook(distmip_state* s, void*) {
    zlmenv* env = s->env;
    zlmlp* lp = s->lp;
    mip_solve_state* ms = solve_state(lp);
    const cb_registry* r = env->callbacks;
    if (ms == nullptr || r == nullptr || (r->info.fn == nullptr && r->mip_internal.fn == nullptr)) return 0;
    std::int64_t nodes = 0, left = 0, its = 0;
    distmip_sum_counts(s, &nodes, &left, &its);
    ms->best_bound = s->best_bound;
    ms->progress.nodes = std::max<std::int64_t>(nodes, 0) - ms->node_base;
    ms->progress.node_iterations = its - ms->iteration_base;
    ms->progress.open_nodes = left;
    callback_context ctx{};
    bc_cbcontext_init(&ctx, lp, lp, ms, env, nullptr, lp->mip, lp->data->ctype, lp->data->sos, 0, 0);
    const int rc = cb_call_mip_info(env, &ctx, nullptr, ZLM_CALLBACK_MIP, 0, 1);
    bc_cbcontext_release(env, &ctx);
    return rc;
}

struct run_frame {
    distmip_state* s;
    clk_timer* search_timer;
    int displays[8];
    bool silenced = false;
    // The ordinary MIP optimizer solved the problem on the master: its own
    // results stand.
    bool on_master = false;
};

// The race's winner lost in the hand-over (its reply bound passed, or its
// connection closed): its tree goes with it, and the whole problem goes back to the master's queue
// under the bound the race reached, to be dealt out by the first cycle.
// The nodes taken out of its tree already are in that root; the others
// start from it as from a skipped race. ZLMERR_SYSCALL when the winner
// cannot be dropped (the last worker, or past the time limit).
int lose_winner(distmip_state* s, distmip_worker* w, const rampup_result& r) {
    while (w->nodes.count > 0) {
        distmip_node* n = distmip_heap_pop(&w->nodes);
        if (n->borrowed == 0) distmip_node_free(s->env, &n);
    }
    w->node = s->root_node;
    w->run_bound = std::fmax(r.best_bound, w->best_bound);
    int st = ZLMERR_SYSCALL;
    if (!distmip_drop_if_lost(s, w, &st)) return ZLMERR_SYSCALL;
    return st;
}

distmip_worker* first_live(distmip_state* s) {
    for (int i = 0; i < s->nworkers; ++i)
        if (s->workers[i].dropped == 0) return &s->workers[i];
    return nullptr;
}

// What the winner hands over: the global information merged (with that of
// the workers that keep every optimal solution) into the root's bounds, its
// root effort, and nodes of its tree for the others.
int take_over(distmip_state* s, const rampup_result& r, distmip_worker* winner) {
    zlmenv* env = s->env;
    zlmlp* reduced = post_get_reduced_lp(env, s->lp);
    zlmlp* model = reduced != nullptr ? reduced : s->lp;
    distmip_global_info_clear(env, &s->global_info);
    int st = distmip_merge_global_info(env, model, s, winner != nullptr ? winner->index : -1, &s->global_info);
    if (st != 0) return st;
    const zlmdmglobalinfo& g = s->global_info;
    distmip_root_model& root = s->root;
    for (std::int64_t k = 0; k < g.bound_count; ++k) {
        const int j = g.bound_ind[k];
        if (j < 0 || j >= root.ncols) continue;
        if (g.bound_lu[k] == 'L') root.lb[j] = std::fmax(root.lb[j], g.bound_val[k]);
        else root.ub[j] = std::fmin(root.ub[j], g.bound_val[k]);
    }
    if (winner == nullptr || winner->lp == nullptr || r.nodes_left < 0) return 0;
    st = ZLMLEgetrootticks(winner->env, winner->lp, &winner->root_ticks, &winner->root_seconds);
    if (st != 0) return st;
    // Nodes only for the other workers: the winner carries its own search
    // on, and alone it keeps its whole tree.
    const std::int64_t want = std::min<std::int64_t>(2LL * (distmip_live_workers(s) - 1), r.nodes_left);
    if (want <= 0) return 0;
    std::int64_t got = 0;
    double last = 0.0;
    st = distmip_grab_nodes(s, winner, want, &got, &last);
    // A worker whose remote layer cannot hand out nodes keeps its whole
    // tree: it carries the search on alone.
    return st == ZLMERR_UNSUPPORTED_OPERATION ? 0 : st;
}

// Whether the master holds a solution at least as good as value (both in
// minimization form).
bool master_holds(const distmip_state* s, double value) {
    if (!(value < kDmInf)) return true;
    return s->incumbent_obj <= value + 1e-9 * std::fmax(1.0, std::fabs(value));
}

// The solutions of the race that the master must hold before it takes
// anything over: a worker's search prunes by the incumbent it holds and by
// the cutoff the race gave it (another's incumbent), so the bounds it fixed,
// the nodes it leaves and the subtree it closes hold only beside that
// solution. A winner whose tree was carried on without its incumbent, and
// lost in the tree search, left a region closed by a solution nobody had:
// the run ended infeasible on a feasible model. The raced winner hands in
// its incumbent whatever it is; another worker only when the race counted a
// value of its that the master lacks (its run stopped past a lap's cut is
// not collected), so that runs which lose nothing read the same. A worker
// lost here is dropped; a winner with its tree (lose_winner).
int harvest_race(distmip_state* s, distmip_worker** winner, bool raced, const rampup_result& r) {
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0 || w->lp == nullptr) continue;
        const bool carried = raced && w == *winner;
        if (!carried && master_holds(s, w->incumbent)) continue;
        int st = distmip_harvest_incumbent(s, i, nullptr, nullptr);
        if (st == 0) continue;
        if (carried && distmip_worker_lost(w)) {
            st = lose_winner(s, w, r);
            if (st != 0) return st;
            *winner = nullptr;
            continue;
        }
        if (!distmip_drop_if_lost(s, w, &st) || st != 0) return st;
        if (w == *winner) *winner = first_live(s);
    }
    int improved = 0;
    return distmip_write_incumbent(s, &improved);
}

// What the tree search needs from the ramp-up's winner and the others. A
// worker lost here is dropped (its reply bound passed, or its connection
// closed) and the others go on: a lost winner's tree goes back whole as the
// root.
int prepare_tree(distmip_state* s, const rampup_result& race) {
    const double secs = distmip_run_seconds(s), ticks = distmip_run_ticks(s);
    distmip_log(s, "Setting up %d solver%s for distributed tree search.", s->nworkers, plural(s->nworkers));
    rampup_result r = race;
    bool raced = r.nodes_left >= 0;
    distmip_worker* winner = r.winner >= 0 && r.winner < s->nworkers ? &s->workers[r.winner] : nullptr;
    // Without a race the winner is only the worker that starts at the root:
    // any live one does.
    if (!raced && winner != nullptr && winner->dropped != 0) winner = first_live(s);
    // Every worker held the run's root in the race; from here only a
    // winner that raced holds it, as its own tree.
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if ((w != winner || !raced) && w->node == s->root_node) w->node = nullptr;
    }
    int st = harvest_race(s, &winner, raced, r);
    if (st != 0) return st;
    // A value the race counted (and gave the winner as its cutoff) whose
    // holder was lost before it reached the master: the winner's tree is
    // pruned by a solution the run does not have, and nothing it proved can
    // be carried on. The search starts again from the root, as after a lost
    // winner, under the bound the race reached (a true bound: the lost
    // solution exists).
    bool restart = false;
    if (raced && winner != nullptr && !master_holds(s, r.incumbent)) {
        distmip_log(s, "Ramp-up : the race's incumbent was lost; the tree search starts from the root.");
        restart = true;
        raced = false;
        r.nodes_left = -1;
        s->root_node->bound = std::fmax(s->root_node->bound, r.best_bound);
    }
    for (;;) {
        st = take_over(s, r, restart ? nullptr : winner);
        if (st == 0) break;
        if (raced && winner != nullptr && winner->dropped == 0 && distmip_worker_lost(winner)) {
            st = lose_winner(s, winner, r);
            if (st != 0) return st;
            winner = nullptr;
            continue;
        }
        if (!distmip_drop_lost(s, &st) || st != 0) return st;
        if (winner != nullptr && winner->dropped != 0) winner = raced ? nullptr : first_live(s);
    }
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        // A worker dropped in the race is out of the run.
        if (w->dropped != 0) continue;
        w->last_status = -1;
        w->new_incumbents = 0;
        w->jobs_finished = 0;
        w->heap_mark = -1;
        w->ticks_used = 0;
        if (w == winner && raced) {
            // The winner goes on with its own search from the shared root.
            distmip_node* rn = s->root_node;
            double b = distmip_heap_best_bound(&w->nodes);
            if (w->node != nullptr && w->node != rn) b = std::fmin(b, w->node->bound);
            // The open nodes left in the winner's own search are bounded by
            // its best bound, not by what was taken over: with nothing
            // taken over (an empty heap) the root would claim 1e75 and the
            // first cycle would call the incumbent optimal.
            rn->bound = std::fmin(b, std::fmax(r.best_bound, w->best_bound));
            rn->flags |= 1u;
            w->node = rn;
            continue;
        }
        if (w == winner) {
            // No race ran (or its tree cannot be carried on): the winner
            // starts the search at the root, a raced search of its dropped.
            if (restart) {
                st = distmip_worker_reset(w);
                // Lost there, it hands the root back to the master's queue.
                w->node = s->root_node;
                if (st != 0 && distmip_drop_if_lost(s, w, &st) && st == 0) continue;
                if (st != 0) return st;
            }
            w->node = s->root_node;
            continue;
        }
        w->node = nullptr;
        st = distmip_worker_reset(w);
        if (st != 0 && distmip_drop_if_lost(s, w, &st) && st == 0) continue;
        if (st != 0) return st;
        w->total_nodes = w->run_nodes = w->run_nodes_left = w->total_iterations = w->run_iterations = 0;
    }
    // The settings are set afresh at each attempt; a worker dropped here
    // hands back what it holds (the winner its root, with its bound).
    for (;;) {
        st = distmip_propagate_params(s);
        if (!distmip_drop_lost(s, &st) || st != 0) break;
    }
    if (st != 0) return st;
    distmip_log(s, "Setup time = %.2f sec. (%.2f ticks)", distmip_run_seconds(s) - secs,
                distmip_run_ticks(s) - ticks);
    return 0;
}

// Seconds each worker still answering gets to hand over what it found once
// another was lost: its own search stopped at the time limit already, or
// is stopped now, so ending its job and reading its solution are a few
// quick replies.
constexpr double kDmGatherSeconds = 1.0;

// What the workers still answering found while the master waited for the
// lost one: every job of theirs ended and collected, its solution taken
// in as a candidate, and the best candidate (these and those the cycle
// took in before the loss) made the run's incumbent. A worker that fails
// here too is lost with what it held; the others still count.
void gather_live_workers(distmip_state* s) {
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (distmip_worker_lost(w) || w->lp == nullptr) continue;
        remote_set_deadline(w->env, kDmGatherSeconds);
        int st = 0;
        if (w->job != nullptr) {
            st = remote_job_abort(w->job);
            const int collected = distmip_collect_job(w, nullptr, &s->finished_job_iterations);
            if (st == 0) st = collected;
            if (w->job != nullptr) remote_job_finish(&w->job);
        }
        if (st == 0) distmip_harvest_incumbent(s, i, nullptr, nullptr);
    }
    int improved = 0;
    distmip_write_incumbent(s, &improved);
}

// A worker lost because it let its reply bound or its deadline (the time
// limit and the grace) pass, or because its connection closed, and not
// dropped for it (the last live one, or one lost past the time limit), ends
// the run with what the run has: the solutions the other workers found by
// then are gathered and the open nodes it held stay in the bound. Past the
// time limit the failure becomes the limit's status; before it the run
// failed (109 with an incumbent, 110 without), never optimal: the work the
// lost worker held was not searched to the end. A status the run had
// decided stands. Any other failure stands too (a reply out of turn, 1812,
// with every link working, is a fault to report, not a loss).
int end_for_lost_worker(distmip_state* s, int failure) {
    if (failure != ZLMERR_SYSCALL && failure != ZLMERR_PROTOCOL) return failure;
    int lost = -1;
    // A worker dropped from the run earlier was dealt with then.
    for (int i = 0; i < s->nworkers && lost < 0; ++i)
        if (distmip_worker_lost(&s->workers[i]) && s->workers[i].dropped == 0) lost = i;
    if (lost < 0) return failure;
    const bool past_limit = s->time_limit < kDmInf && distmip_run_seconds(s) > s->time_limit;
    const bool closed = remote_timed_out(s->workers[lost].env) == 0;
    if (past_limit && !closed)
        chan_print(s->env, s->env->channel[kChanWarning],
                   "Warning:  distributed solver %d did not answer within the time limit; left behind.\n", lost);
    else if (past_limit)
        chan_print(s->env, s->env->channel[kChanWarning],
                   "Warning:  distributed solver %d lost its connection at the time limit; left behind.\n", lost);
    else
        chan_print(s->env, s->env->channel[kChanWarning],
                   "Warning:  distributed solver %d %s and no other is left; the run ends.\n", lost,
                   distmip_loss_text(&s->workers[lost]));
    gather_live_workers(s);
    double bound = std::fmin(s->best_bound, distmip_heap_best_bound(&s->nodes));
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        if (w->node != nullptr) bound = std::fmin(bound, w->node->bound);
        bound = std::fmin(bound, distmip_heap_best_bound(&w->nodes));
    }
    s->best_bound = bound;
    const bool has = s->incumbent_obj < kDmInf;
    if (!past_limit) {
        s->workers[lost].failure = ZLMMIP_FAIL_INFEAS;
        s->worker_failed = 1;
    }
    if (s->status == 0) {
        if (past_limit) s->status = has ? ZLMMIP_TIME_LIM_FEAS : ZLMMIP_TIME_LIM_INFEAS;
        else s->status = has ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
    }
    return 0;
}

// A status that says the run holds a solution, for a run that holds none
// (a worker's incumbent the race counted, lost before it reached the
// master): the limit's or the failure's form without one. An optimum the
// run cannot show is a failure.
int status_without_solution(int status) {
    switch (status) {
        case ZLMMIP_OPTIMAL: case ZLMMIP_OPTIMAL_TOL: case ZLMMIP_SOL_LIM: case ZLMMIP_FAIL_FEAS:
            return ZLMMIP_FAIL_INFEAS;
        case ZLMMIP_NODE_LIM_FEAS: return ZLMMIP_NODE_LIM_INFEAS;
        case ZLMMIP_TIME_LIM_FEAS: return ZLMMIP_TIME_LIM_INFEAS;
        case ZLMMIP_MEM_LIM_FEAS: return ZLMMIP_MEM_LIM_INFEAS;
        case ZLMMIP_ABORT_FEAS: return ZLMMIP_ABORT_INFEAS;
        case ZLMMIP_FAIL_FEAS_NO_TREE: return ZLMMIP_FAIL_INFEAS_NO_TREE;
        case ZLMMIP_DETTIME_LIM_FEAS: return ZLMMIP_DETTIME_LIM_INFEAS;
        default: return status;
    }
}

int finish(distmip_state* s, int failure) {
    zlmenv* env = s->env;
    zlmlp* lp = s->lp;
    int result = failure;
    int st = pool_merge_search(env, lp, 1);
    if (result == 0) result = st;
    mip_solve_state* ms = solve_state(lp);
    int status = s->status;
    const bool failed = failure != 0 || s->worker_failed != 0;
    if (s->incumbent_obj < kDmInf) {
        if (ms != nullptr && ms->incumbents != nullptr) {
            int accepted = 0;
            st = inc_submit(ms->incumbents, env, lp, lp, nullptr, -1, s->incumbent_obj, 0, s->nodes_done, 0,
                            s->mip_iterations, 0, s->incumbent_x, 0, 0, nullptr, 0, nullptr, nullptr, 1, 0,
                            &accepted);
            if (result == 0) result = st;
        }
        // Out of nodes: proved, unless a job's search stopped within the
        // gap tolerance and left the bound below the incumbent.
        if (status == 0 && !failed)
            status = s->incumbent_obj <= s->best_bound + 1e-10 ? ZLMMIP_OPTIMAL : ZLMMIP_OPTIMAL_TOL;
        if (status == 0) status = ZLMMIP_FAIL_FEAS;
        if (status == ZLMMIP_ABORT_INFEAS) status = ZLMMIP_ABORT_FEAS;
        if (ms != nullptr) ms->best_bound = s->best_bound;
    } else if (status == 0) {
        status = failed ? ZLMMIP_FAIL_INFEAS : ZLMMIP_INFEASIBLE;
    } else {
        status = status_without_solution(status);
    }
    lp->status = status;
    if (status == ZLMMIP_OPTIMAL) s->nodes_left = 0;
    if (lp->mip != nullptr) {
        st = mst_rebuild_from_solutions(env, lp);
        if (result == 0 && st != ZLMERR_NO_MEMORY) result = st;
    }
    return result;
}

// The phases of one run on the opened workers.
int run_phases(run_frame& f, int* duration) {
    distmip_state* s = f.s;
    zlmenv* env = s->env;
    zlmlp* lp = s->lp;
    *duration = param_int(env, ZLM_PARAM_RAMPUPDURATION);
    bc_display_silence(env, f.displays);
    f.silenced = true;
    s->status = 0;
    bool prepared = false;
    if (param_int(env, ZLM_PARAM_ADVIND) != 0 && lp->mip != nullptr && lp->mip->mipstarts != nullptr) {
        prepared = true;
        int st = prepare_results(env, lp);
        clk_timer t{};
        clk_timer_init(&t);
        clk_timer_start(env, &t);
        int added = 0;
        if (st == 0) st = mipstart_process_all(env, lp, &t, 0, &added);
        if (st == 0 || (st > 100 && st < 1000)) {
            const int mst = mst_rebuild_from_solutions(env, lp);
            if (st == 0 && mst != ZLMERR_NO_MEMORY) st = mst;
        }
        if (st != 0) return st;
        // What the starts gave is the run's first incumbent: the race and
        // the search compare with it, and the run reports it.
        // The store is asked, not the problem's results, which count only
        // once the run has a status.
        const mip_solve_state* ms = solve_state(lp);
        if (ms != nullptr && ms->incumbents != nullptr && inc_has_incumbent(ms->incumbents) != 0 && s->xlen > 0) {
            double z = 0.0;
            if (inc_get_solution(env, lp, &z, s->incumbent_x, nullptr, 0, -1, 0, s->xlen - 1) == 0) {
                s->incumbent_obj = s->root.objsen * z;
                s->solutions_found = 1;
                if (s->root.objsen > 0 ? z < s->cutoff : z > s->cutoff) s->cutoff = z;
            }
        }
    }
    int st = distmip_node_create(env, 0, 0, 0, &s->root_node);
    if (st != 0) return st;
    s->root_node->borrowed = 1;
    s->root_node->bound = -kDmInf;
    bool on_master = false;
    st = mpre_presolve(env, lp, 0);
    if (st == ZLMERR_PRESLV_INForUNBD || st == ZLMERR_PRESLV_INF) {
        on_master = true;
        st = 0;
    } else if (st != 0) {
        return st;
    } else {
        int prestat = 0;
        post_getprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr, true);
        on_master = prestat == 2;
    }
    if (on_master) {
        f.on_master = true;
        return lpopt_drive_mip(env, lp, nullptr);
    }
    distmip_log(s, "Running distributed MIP on %d solver%s.", s->nworkers, plural(s->nworkers));
    // The state the starts were processed in holds their incumbent.
    if (!prepared) st = prepare_results(env, lp);
    if (st != 0) return st;
    double secs = distmip_run_seconds(s), ticks = distmip_run_ticks(s);
    distmip_log(s, "Setting up %d distributed solver%s.", s->nworkers, plural(s->nworkers));
    zlmlp* reduced = post_get_reduced_lp(env, lp);
    st = distmip_ship_model(s, s->root_node, reduced != nullptr ? reduced->data->objoffset : 0.0);
    if (st != 0) {
        st = end_for_lost_worker(s, st);
        return st != 0 ? st : finish(s, 0);
    }
    distmip_log(s, "Setup time = %.2f sec. (%.2f ticks)", distmip_run_seconds(s) - secs, distmip_run_ticks(s) - ticks);
    rampup_result r{};
    if (s->on_cycle == nullptr) s->on_cycle = &info_hook;
    st = distmip_rampup(s, &r, nullptr);
    if (st != 0) return finish(s, end_for_lost_worker(s, st));
    distmip_worker* winner = r.winner >= 0 && r.winner < s->nworkers ? &s->workers[r.winner] : nullptr;
    if (distmip_is_failure_status(r.status) == 0 && winner != nullptr && winner->lp != nullptr && r.nodes_left >= 0) {
        s->nodes_done = s->node_count = ZLMLgetnodecnt(winner->env, winner->lp);
        s->nodes_left = ZLMLgetnodeleftcnt(winner->env, winner->lp);
        s->mip_iterations = ZLMLgetmipitcnt(winner->env, winner->lp);
        if (winner->ticks_used > 0) clk_charge(s->ticks, winner->ticks_used >> (s->ticks->shift & 63));
        winner->ticks_used = 0;
    }
    if ((r.status == ZLMMIP_OPTIMAL || r.status == ZLMMIP_OPTIMAL_TOL) && !master_holds(s, r.incumbent)) {
        // The race proved an optimum whose solution never reached the
        // master (its holder lost as its run was read or stopped): the
        // search goes on from the root with the workers left
        // (prepare_tree), under the bound the race proved, to find a
        // solution it can show. Without a live worker the race failed: the
        // run keeps the incumbent it has (a MIP start's, worse than the
        // optimum the race counted, which it said was optimal).
        distmip_worker* w = winner;
        for (int i = 0; i < s->nworkers && (w == nullptr || w->dropped != 0 || distmip_worker_lost(w)); ++i)
            w = &s->workers[i];
        if (w != nullptr && w->dropped == 0 && !distmip_worker_lost(w)) {
            r.status = 0;
            r.winner = w->index;
            r.nodes_left = std::max<std::int64_t>(0, r.nodes_left);
            winner = w;
        } else {
            r.status = ZLMMIP_FAIL_INFEAS_NO_TREE;
            r.winner = -1;
        }
    }
    if (r.status > 0) {
        s->best_bound = std::fmax(s->best_bound, r.best_bound);
        if (distmip_is_failure_status(r.status) == 0) distmip_check_stop(s);
        if (s->status == 0) s->status = r.status;
        if (distmip_is_failure_status(r.status) != 0) {
            // Every run of the race failed, the last one perhaps by being
            // lost (the race leaves it out without a word). The race knows
            // its workers' solutions only: the run's own (a MIP start's)
            // makes the failure a feasible one.
            end_for_lost_worker(s, ZLMERR_SYSCALL);
            if (s->incumbent_obj < kDmInf && s->status == ZLMMIP_FAIL_INFEAS) s->status = ZLMMIP_FAIL_FEAS;
            if (s->incumbent_obj < kDmInf && s->status == ZLMMIP_FAIL_INFEAS_NO_TREE)
                s->status = ZLMMIP_FAIL_FEAS_NO_TREE;
        }
        return finish(s, 0);
    }
    st = prepare_tree(s, r);
    if (st != 0) return finish(s, end_for_lost_worker(s, st));
    clk_timer_start(env, f.search_timer);
    distmip_log(s, "Starting distributed tree search on %d solver%s.", s->nworkers, plural(s->nworkers));
    double root_ticks = 0.0, root_seconds = 0.0;
    if (winner != nullptr) {
        root_ticks = winner->root_ticks;
        root_seconds = winner->root_seconds;
    }
    const double fct = param_dbl(env, kDmParamBudgetFactor);
    const std::uint64_t budget = static_cast<std::uint64_t>(std::ceil(1048576.0 * root_ticks * fct));
    st = distmip_tree_search(s, budget, root_seconds * fct);
    clk_timer_stop(env, f.search_timer);
    distmip_sum_counts(s, &s->nodes_done, &s->nodes_left, &s->mip_iterations);
    if (st == ZLMMIP_ABORT_INFEAS) {
        // The informational callback asked to stop: an abort, not a failure.
        s->status = ZLMMIP_ABORT_INFEAS;
        st = 0;
    }
    return finish(s, end_for_lost_worker(s, st));
}

int optimize_body(zlmenv* env, zlmlp* lp, const vmconfig* machines, const vmc_remote_set* remotes,
                  const clk_timer* caller_timer) {
    clk_timer total{}, whole{}, search{};
    clk_timer_init(&total);
    clk_timer_init(&whole);
    clk_timer_init(&search);
    clk_timer_start(env, &total);
    if (caller_timer != nullptr) {
        total.seconds -= clk_timer_seconds(env, caller_timer);
        total.ticks -= clk_timer_ticks(env, caller_timer);
    }
    clk_timer_start(env, &whole);
    distmip_state* s = nullptr;
    int result = distmip_state_create(reinterpret_cast<ZLMENVptr>(env), reinterpret_cast<ZLMLPptr>(lp),
                                      remotes, &s);
    if (result != 0) return result;
    // No wait for a worker outlasts the time limit by more than the grace.
    if (s->time_limit < kDmInf) {
        const double left = std::fmax(0.0, s->time_limit - distmip_run_seconds(s));
        for (int i = 0; i < s->nworkers; ++i)
            remote_set_deadline(s->workers[i].env, left + distmip_reply_grace(s->time_limit));
    }
    if (env->callbacks != nullptr && env->callbacks->terminate_flag != nullptr)
        s->terminate = env->callbacks->terminate_flag;
    s->machines = machines;
    s->remotes = remotes;
    s->miqp = lp_is_miqp(lp) ? 1 : 0;
    mip_solve_state* kept = solve_state(lp);
    int duration = 0;
    run_frame f{s, &search, {}, false};
    if (kept != nullptr) mip_state_mark_running(env, kept);
    if (kept != nullptr && kept->final_status != 0) {
        // Nothing changed since the last run: its outcome stands.
        lp->status = kept->final_status;
    } else {
        result = run_phases(f, &duration);
        if (f.silenced) bc_display_restore(env, f.displays);
        s->elapsed = distmip_run_seconds(s);
    }
    mip_solve_state* ms = solve_state(lp);
    if (err_is_error_code(result) == 0 && ms != nullptr && s->root_node != nullptr && !f.on_master) {
        ms->best_bound = s->best_bound;
        ms->progress.nodes = std::max<std::int64_t>(s->nodes_done, 0) - ms->node_base;
        ms->progress.node_iterations = s->mip_iterations - ms->iteration_base;
        ms->progress.open_nodes = s->nodes_left;
        if (param_int(env, ZLM_PARAM_MIPDISPLAY) >= 2 && duration != 0 && duration != 2) {
            const int w = std::max(1, s->nworkers);
            ms->summary.average_wait = s->wait_idle / w;
            ms->summary.average_sync = s->sync_idle / w;
            const std::int32_t threads = ms->summary.threads;
            ms->summary.threads = w;
            bc_timing_report(env, lp, &whole, &search, 1);
            ms->summary.threads = threads;
        }
    }
    distmip_node* root = s->root_node;
    s->root_node = nullptr;
    for (int i = 0; i < s->nworkers; ++i)
        if (s->workers[i].node == root) s->workers[i].node = nullptr;
    distmip_node_free(env, &root);
    distmip_state_free(&s);
    if (result != 0 && lp_is_valid(lp)) {
        // Limits and aborts become solution statuses, as a local solve's do;
        // so does a MIP status the starts alone reached.
        if (pre_mip_final_status(env, lp, result) == 0) {
            result = 0;
        } else if (result > 100 && result < 1000) {
            lp->status = result;
            result = 0;
        }
    } else if (result == 0 && lp_is_valid(lp) && lp->status == ZLMMIP_INForUNBD) {
        pre_mip_final_status(env, lp, ZLMERR_PRESLV_INForUNBD);
    }
    // What the caller reads must hold on the caller's problem, as a local
    // solve's answer must: a worker's point meets the workers' tolerances
    // in the presolved model's units, and the master's uncrush can carry
    // it back past them (a semi-continuous column 1e-6 off 0 in the
    // reduced model came back 2e-6 off, neither off nor on, and the run
    // said optimal). The same end check repairs such a point or says what
    // it is.
    if (result == 0 && lp_is_valid(lp) && lp_is_mip(lp)) result = bc_final_solution_check(env, lp);
    ms = solve_state(lp);
    if (ms != nullptr && result == 0 && bc_status_is_final(lp->status)) ms->final_status = lp->status;
    if (ms != nullptr) mip_state_mark_end(env, ms, lp->status);
    return result;
}

// Before any worker opens: the machine list, the problem and the target.
int check_run(zlmenv* env, zlmlp* lp) {
    const auto* machines = static_cast<const vmconfig*>(env->vm_config);
    if (machines == nullptr) return ZLMERR_NULL_POINTER;
    if (machines->count <= 0) return ZLMERR_PARAM_TOO_SMALL;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int st = chg_flush(env, lp); st != 0) return st;
    if (!lp_is_mip(lp) && lp->data->ctype == nullptr) return ZLMERR_NOT_MIP;
    const int target = param_int(env, ZLM_PARAM_OPTIMALITYTARGET);
    if (target == 2) return ZLMERR_NOT_FOR_MIP;
    if (target == 3) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

}  // namespace

int distmip_optimize_on(zlmenv* env, zlmlp* lp, const vmconfig* machines, const vmc_remote_set* remotes,
                        const clk_timer* caller_timer) {
    env_add_busy(env, 1);
    int result = lim_push_frame(env);
    if (result == 0) {
        result = optimize_body(env, lp, machines, remotes, caller_timer);
        lim_pop_frame(env);
    }
    env_add_busy(env, -1);
    return result;
}

int distmip_optimize(zlmenv* env, zlmlp* lp, const clk_timer* caller_timer) {
    env_add_busy(env, 1);
    int result = lim_push_frame(env);
    if (result != 0) {
        env_add_busy(env, -1);
        return result;
    }
    result = check_run(env, lp);
    remote_runtime* runtime = nullptr;
    vmc_remote* remotes = nullptr;
    int opened = 0;
    vmc_remote_set set{};
    const auto* machines = static_cast<const vmconfig*>(env->vm_config);
    if (result == 0) result = remote_runtime_load(&runtime);
    double reply_seconds = -1.0;
    double tilim = kDmInf;
    param_get_dbl(env, ZLM_PARAM_TILIM, &tilim);
    if (tilim < kDmInf) {
        const double spent = caller_timer != nullptr ? clk_timer_seconds(env, caller_timer) : 0.0;
        reply_seconds = std::fmax(0.0, tilim - spent) + distmip_reply_grace(tilim);
    }
    const double open_wall = clk_wall_seconds();
    // A machine's open waits for its worker no longer than the run waits
    // for any reply: one silent there is left out, and the run goes on with
    // the others.
    if (result == 0)
        result = vmc_open_remotes(env, machines, runtime, &remotes, &opened, reply_seconds,
                                  distmip_silence_bound(tilim));
    if (result == ZLMERR_SYSCALL && reply_seconds >= 0.0 && clk_wall_seconds() - open_wall >= reply_seconds) {
        // A machine that took the connection and never answered kept the
        // open past the time limit: the run ends there, without a worker
        // and without a solution.
        chan_print(env, env->channel[kChanWarning],
                   "Warning:  a distributed solver did not answer within the time limit.\n");
        lp->status = ZLMMIP_TIME_LIM_INFEAS;
        result = 0;
        opened = 0;
    }
    if (result == 0 && remotes != nullptr) result = vmc_remote_set_build(env, opened, remotes, &set);
    if (result == 0 && remotes != nullptr) result = optimize_body(env, lp, machines, &set, caller_timer);
    vmc_remote_set_free(env, &set);
    if (remotes != nullptr) {
        // A close error never hides the run's own. A worker whose link is
        // lost at the close (1813: its process killed, its socket closed,
        // silent past the close's while) had nothing left to hand in: the
        // run's answer is in the problem already and stands.
        const int closed = vmc_close_remotes(env, &remotes, opened);
        if (result == 0 && closed != ZLMERR_SYSCALL) result = closed;
    }
    if (runtime != nullptr) remote_runtime_unload(&runtime);
    lim_pop_frame(env);
    env_add_busy(env, -1);
    return result;
}

}  // namespace zelmo
