// The master's side of the workers' jobs: a node loaded into the worker's
// copy of the model and searched there in the background under a budget,
// polled, extended or stopped, collected, and its solution taken in as a
// candidate.
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/params.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

std::uint64_t worker_count(distmip_worker* w) {
    double t = 0.0;
    if (ZLMLgetdettime(w->env, &t) != 0 || !(t >= 0.0)) return 0;
    return clk_count_from_ticks(t);
}

int load_node(distmip_worker* w, distmip_node* node) {
    zlmenv* env = w->state->env;
    const distmip_root_model* r = w->root;
    int st = distmip_worker_reset(w);
    if (st == 0 && node->nbd > 0) st = ZLMLchgbds(w->env, w->lp, node->nbd, node->bd_ind, node->bd_lu, node->bd_val);
    distmip_node* flat = nullptr;
    if (st == 0) st = distmip_flatten_cuts(env, node->local_cuts, &flat);
    if (st == 0 && flat != nullptr) {
        const distmip_cut_block* b = flat->local_cuts;
        st = ZLMLaddrows(w->env, w->lp, 0, b->rows, b->nonzeros, b->rhs, b->sense,
                         reinterpret_cast<const ZLMCNT*>(b->rmatbeg), b->rmatind, b->rmatval, nullptr, nullptr);
    }
    if (st == 0 && node->shared_cuts != nullptr) {
        distmip_node_free(env, &flat);
        st = distmip_flatten_cuts(env, node->shared_cuts, &flat);
        if (st == 0 && flat != nullptr) {
            const distmip_cut_block* b = flat->local_cuts;
            st = ZLMLfreeusercuts(w->env, w->lp);
            if (st == 0)
                st = ZLMLaddusercuts(w->env, w->lp, b->rows, b->nonzeros, b->rhs, b->sense,
                                     reinterpret_cast<const ZLMCNT*>(b->rmatbeg), b->rmatind, b->rmatval, nullptr);
        }
    }
    distmip_node_free(env, &flat);
    (void)r;
    if (st != 0) return st;
    w->node = node;
    w->node_base = w->iteration_base = 0;
    w->job_start = kDmStartFresh;
    ++w->state->fresh_jobs;
    // Open work that crossed from one worker's search to another's: what
    // the balancing exists for.
    if (node->origin >= 0 && node->origin != w->index) {
        ++w->state->moved_nodes;
        ++w->state->moved_fresh;
    }
    w->nodes_at_cycle_end = 0;
    w->run_bound = -kDmInf;
    ++w->jobs_started;
    return 0;
}

// Whether the region of the worker's kept search (the root model with the
// bound changes of the node it was started for) holds the whole node: each
// of those changes must be implied by the node's own bounds. Linear in the
// two change lists; the run's column scratch is left as it was found.
bool kept_search_covers(distmip_state* s, const distmip_worker* w, const distmip_node* node) {
    if (w->kept_nbd == 0) return true;
    if (s->col_lower == nullptr || s->col_upper == nullptr) return false;
    const distmip_root_model* r = w->root;
    for (int k = 0; k < node->nbd; ++k) {
        const int j = node->bd_ind[k];
        const char lu = node->bd_lu[k];
        if (lu == 'L' || lu == 'B') s->col_lower[j] = std::fmax(s->col_lower[j], node->bd_val[k]);
        if (lu == 'U' || lu == 'B') s->col_upper[j] = std::fmin(s->col_upper[j], node->bd_val[k]);
    }
    constexpr double tol = 1e-9;
    bool covered = true;
    for (int k = 0; k < w->kept_nbd && covered; ++k) {
        const int j = w->kept_ind[k];
        const char lu = w->kept_lu[k];
        const double v = w->kept_val[k];
        const double lo = s->col_lower[j] > -1e20 ? s->col_lower[j] : r->lb[j];
        const double up = s->col_upper[j] < 1e20 ? s->col_upper[j] : r->ub[j];
        if ((lu == 'L' || lu == 'B') && lo < v - tol) covered = false;
        if ((lu == 'U' || lu == 'B') && up > v + tol) covered = false;
    }
    for (int k = 0; k < node->nbd; ++k) {
        s->col_lower[node->bd_ind[k]] = -1e20;
        s->col_upper[node->bd_ind[k]] = 1e20;
    }
    return covered;
}

// The worker's search is kept at the end of a job: a later node inside its
// region goes into it. A job that was itself loaded keeps the region it had.
int keep_search(distmip_worker* w, std::int64_t nodes, std::int64_t iterations) {
    zlmenv* env = w->state->env;
    if (w->kept_search == 0) {
        const distmip_node* n = w->node;
        // The node's local cuts went in as rows of the worker's problem:
        // they hold in that node's region only, not in another node's.
        for (const distmip_cut_block* b = n->local_cuts; b != nullptr; b = b->next)
            if (b->rows > 0) return 0;
        if (n->nbd > w->kept_space) {
            mem_free_env(env, &w->kept_ind);
            mem_free_env(env, &w->kept_lu);
            mem_free_env(env, &w->kept_val);
            w->kept_space = 0;
            w->kept_ind = mem_env_alloc_array<int>(env, n->nbd);
            w->kept_lu = mem_env_alloc_array<char>(env, n->nbd);
            w->kept_val = mem_env_alloc_array<double>(env, n->nbd);
            if (w->kept_ind == nullptr || w->kept_lu == nullptr || w->kept_val == nullptr) return ZLMERR_NO_MEMORY;
            w->kept_space = n->nbd;
        }
        std::copy(n->bd_ind, n->bd_ind + n->nbd, w->kept_ind);
        std::copy(n->bd_lu, n->bd_lu + n->nbd, w->kept_lu);
        std::copy(n->bd_val, n->bd_val + n->nbd, w->kept_val);
        w->kept_nbd = n->nbd;
    }
    w->kept_search = 1;
    w->kept_nodes = nodes;
    w->kept_iterations = iterations;
    return 0;
}

// Loads the node into the worker's kept search when its region holds it;
// *outcome as remote_load_node's (0: the caller starts a new search).
int load_into_kept(distmip_worker* w, distmip_node* node, int* outcome) {
    *outcome = kDmLoadRefused;
    distmip_state* s = w->state;
    if (w->kept_search == 0 || !kept_search_covers(s, w, node)) return 0;
    // Whatever open nodes the kept search still holds are accounted for by
    // the master already (a job taken back, a search ended within its gap,
    // the root job's own tree): the load frees them, or they would be
    // searched twice.
    const int st = remote_load_node(w->env, node->nbd, node->bd_ind, node->bd_lu, node->bd_val,
                                    node->bound * w->root->objsen, 1, outcome);
    if (st != 0) return st;
    if (*outcome == kDmLoadPruned) {
        ++s->load_pruned;
        return 0;
    }
    if (*outcome != kDmLoadLoaded) {
        // Refused: the search cannot carry this node and a new one starts.
        // A search of the whole problem that refused once would refuse
        // such nodes again, so the worker builds no other.
        if (w->whole_search == kDmWholeKept) w->whole_search = kDmWholeRefused;
        return 0;
    }
    w->node = node;
    w->node_base = w->kept_nodes;
    w->iteration_base = w->kept_iterations;
    w->job_start = node->origin >= 0 && node->origin != w->index ? kDmStartMoved : kDmStartOwnLoad;
    ++s->loaded_nodes;
    if (node->origin >= 0 && node->origin != w->index) ++s->moved_nodes;
    w->nodes_at_cycle_end = 0;
    w->run_bound = -kDmInf;
    ++w->jobs_started;
    return 0;
}

// A worker's first node that its kept search cannot take (the node of
// another worker's tree) starts a search of the whole problem on it
// instead of a new search of that node alone: a job stopped after the
// root (presolve, root LP, cuts and heuristics done once), whose search
// then takes up this node and every later one dealt to the worker as
// nodes of its own. The node waits in w->node while the root runs.
bool wants_whole_search(const distmip_worker* w, const distmip_node* node) {
    return w->whole_search == kDmWholeNone && node->nbd > 0;
}

// A stand-in job node for a search of the whole problem built before the
// worker holds a node: no bound of its own (it holds no open work, so it
// lowers no bound the master computes) and nothing to grab.
int stand_in_node(zlmenv* env, distmip_node** out) {
    int st = distmip_node_create(env, 0, 0, 0, out);
    if (st != 0) return st;
    (*out)->flags |= kDmNodeStandIn;
    (*out)->bound = kDmInf;
    (*out)->cut_grab_pending = 0;
    return 0;
}

int start_whole_search(distmip_worker* w, distmip_node* node, int* started) {
    distmip_state* s = w->state;
    int st = distmip_worker_reset(w);
    // The root and one node: a search whose root asks for presolve again
    // restarts, and only the restarted search, past its own root, can take
    // up nodes; at a limit of 0 it would stop before the restart.
    if (st == 0) st = ZLMLsetlongparam(w->env, ZLM_PARAM_NODELIM, 1);
    // No budget: a pause could only come after the root, where it stops anyway.
    if (st == 0) st = remote_set_job_budget(w->env, 0.0, 0.0);
    if (st != 0) return st;
    w->node = node;
    w->job_start = kDmStartFresh;
    w->whole_search = kDmWholeBuilding;
    w->ticks_granted = 0;
    w->node_base = w->iteration_base = 0;
    w->nodes_at_cycle_end = 0;
    w->run_bound = -kDmInf;
    w->start_count = worker_count(w);
    w->start_wall = clk_wall_seconds();
    w->run_incumbent = w->cutoff_sent;
    w->last_status = -1;
    ++s->whole_builds;
    st = remote_mipopt_start(w->env, w->lp, &w->job);
    if (st != 0) {
        w->node = nullptr;
        w->whole_search = kDmWholeNone;
        return st;
    }
    *started = 1;
    return 0;
}

// The end of the root job: the search is kept as covering the whole
// problem (its own open nodes freed by the first load), the node limit
// goes back to what the run allows, and the node that waited returns to
// the worker's queue for its next job to load.
int finish_whole_search(distmip_worker* w, std::int64_t nodes, std::int64_t iterations) {
    distmip_state* s = w->state;
    distmip_node* node = w->node;
    w->node = nullptr;
    std::int64_t limit = kDmNoLimit;
    if (s->node_limit < kDmNoLimit) {
        std::int64_t done = 0;
        distmip_sum_counts(s, &done, nullptr, nullptr);
        limit = std::max<std::int64_t>(0, s->node_limit - done);
    }
    int st = ZLMLsetlongparam(w->env, ZLM_PARAM_NODELIM, limit);
    if (distmip_is_failure_status(w->last_status)) {
        w->failure = w->last_status;
        w->whole_search = kDmWholeRefused;
    } else {
        w->whole_search = kDmWholeKept;
        w->kept_search = 1;
        w->kept_nbd = 0;
        w->kept_nodes = nodes;
        w->kept_iterations = iterations;
    }
    w->total_nodes += nodes;
    w->total_iterations += iterations;
    w->run_nodes = w->run_nodes_left = w->run_iterations = 0;
    w->limit_stop = 0;
    // The worker reads as idle with the node queued: its next job loads it.
    w->last_status = -1;
    if (node != nullptr && (node->flags & kDmNodeStandIn) != 0) {
        // Built ahead of any node: nothing waited for it.
        distmip_node_free(s->env, &node);
        return st;
    }
    const int pushed = distmip_heap_push(s->env, &w->nodes, node);
    if (pushed != 0 && node->borrowed == 0) distmip_node_free(s->env, &node);
    return st != 0 ? st : pushed;
}

// Before the worker's next job: the nodes its stopped search lent to the
// master and that were dealt back to it go back into that search when the
// job continues it, so they cost what any node of the search costs rather
// than a new search each; every other lent node is freed there (it was
// dealt elsewhere, pruned, or the worker starts a new search).
int settle_lent_nodes(distmip_worker* w, bool continuing) {
    if (w->lent_count == 0) return 0;
    distmip_state* s = w->state;
    std::int64_t n = 0;
    std::int64_t* ids = nullptr;
    if (continuing && w->nodes.count > 0) {
        ids = mem_env_alloc_array<std::int64_t>(s->env, w->nodes.count);
        if (ids == nullptr) return ZLMERR_NO_MEMORY;
        n = distmip_heap_lent_ids(&w->nodes, w->index, w->lent_epoch, ids);
    }
    int returned = 0;
    const int st = remote_return_lent_nodes(w->env, n, ids, &returned);
    mem_free_env(s->env, &ids);
    if (st != 0) return st;
    if (returned != 0) {
        distmip_heap_drop_lent(s->env, &w->nodes, w->index, w->lent_epoch);
        s->returned_nodes += n;
        w->run_nodes_left += n;
    }
    w->lent_count = 0;
    ++w->lent_epoch;
    return 0;
}

}  // namespace

bool distmip_wants_early_whole(const distmip_state* s, const distmip_worker* w) {
    if (w->whole_search != kDmWholeNone || w->kept_search != 0 || w->failure != 0 || w->nodes.count > 0 ||
        w->node != nullptr || s->nworkers < 2)
        return false;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* o = &s->workers[i];
        if (o != w && o->node != nullptr && (o->node->flags & kDmNodeStandIn) == 0) return true;
    }
    return false;
}

void distmip_charge_budget(distmip_worker* w, std::uint64_t used) {
    if (w->tick_budget != 0) w->tick_budget = used < w->tick_budget ? w->tick_budget - used : 1;
    w->ticks_used += used;
}

void distmip_extend_budget(distmip_worker* w, int opportunistic, bool doubling) {
    if (opportunistic == 0) {
        if (w->tick_step < kDmTickCap) {
            w->tick_budget += w->tick_step;
            if (w->ticks_granted != 0) w->ticks_granted += w->tick_step;
            if (doubling) w->tick_step *= 2;
        } else {
            w->tick_budget += kDmTickCap;
            if (w->ticks_granted != 0) w->ticks_granted += kDmTickCap;
        }
    } else if (w->time_step < kDmTimeCap) {
        w->time_budget += w->time_step;
        if (doubling) w->time_step *= 2;
    } else {
        w->time_budget += kDmTimeCap;
    }
}

std::int64_t distmip_worker_node_total(const distmip_worker* w) { return w->total_nodes + w->run_nodes; }

void distmip_resume_budget(const distmip_worker* w, std::uint64_t now, double wall, double* ticks, double* seconds) {
    // The budgets are the job's from its start (less what its worker's
    // finished jobs of the cycle used), but a resumed job counts its budget
    // from the resume: what is left of the budget goes, not all of it, or
    // each extension would grant the job its whole budget again, and a job
    // that kept running would pause ever later than one started in the
    // cycle, which then waits for it. A job already past its budget (it
    // pauses only between nodes) gets the least budget, one more node.
    *ticks = 0.0;
    if (w->tick_budget != 0) {
        const std::uint64_t used = now > w->start_count ? now - w->start_count : 0;
        *ticks = clk_ticks_from_count(w->tick_budget > used ? w->tick_budget - used : 1);
    }
    *seconds = 0.0;
    if (w->time_budget < kDmInf) {
        const double left = w->time_budget - (wall > w->start_wall ? wall - w->start_wall : 0.0);
        *seconds = left > 1e-6 ? left : 1e-6;
    }
}

bool distmip_steps_may_double(distmip_state* s) {
    // Every pause of a cycle is a point where all workers can be given new
    // work; between two pauses a worker whose search runs out of nodes
    // idles until the others pause again. Doubling the step halves the
    // pauses of a long cycle, but only pays while every worker has the
    // work to fill the longer step: a worker whose open nodes (its job's
    // and those queued for it) are fewer than twice the nodes it searched
    // in the last step can run dry inside the next one, and its idle time
    // grows with the step. Then the step stays as it was. A worker that
    // searched no node in the last step (one long node) tells nothing.
    bool doubling = true;
    for (distmip_worker* w = s->paused.head; w != nullptr; w = w->next) {
        const std::int64_t total = distmip_worker_node_total(w);
        const std::int64_t last = total - w->nodes_at_pause;
        w->nodes_at_pause = total;
        const std::int64_t open = std::max<std::int64_t>(0, w->run_nodes_left) + w->nodes.count;
        if (last > 0 && open < 2 * last) doubling = false;
    }
    return doubling;
}

int distmip_limit_rests(const distmip_worker* w, int skip, remote_param_value* out) {
    const distmip_state* s = w->state;
    int n = 0;
    auto dbl = [&](int id, double v) { out[n++] = remote_param_value{id, 2, 0, v}; };
    auto lng = [&](int id, std::int64_t v) { out[n++] = remote_param_value{id, 4, v, 0.0}; };
    if ((skip & 1) == 0 && s->time_limit < kDmInf)
        dbl(ZLM_PARAM_TILIM, std::fmax(0.0, s->time_limit - distmip_run_seconds(s)));
    if ((skip & 2) == 0 && s->dettime_limit < kDmInf)
        dbl(ZLM_PARAM_DETTILIM, std::fmax(0.0, s->dettime_limit - distmip_run_ticks(s)));
    if ((skip & 4) == 0 && s->node_limit < kDmNoLimit) {
        std::int64_t nodes = 0;
        distmip_sum_counts(s, &nodes, nullptr, nullptr);
        // The worker's limit holds for its search's node count, which a
        // continued or kept search counts on from its earlier jobs: the
        // nodes the run has left come on top of that count, or such a job
        // would stop at once, short of the run's limit, in every cycle.
        const std::int64_t rest = std::max<std::int64_t>(0, s->node_limit - nodes);
        const std::int64_t at = std::max<std::int64_t>(0, w->search_nodes_at_start);
        lng(ZLM_PARAM_NODELIM, rest < kDmNoLimit - at ? at + rest : kDmNoLimit);
    }
    if ((skip & 8) == 0 && s->solution_limit < kDmNoLimit) {
        const std::int64_t rest = std::max<std::int64_t>(0, s->solution_limit - s->solutions_found);
        if (rest <= 1) lng(ZLM_PARAM_INTSOLLIM, rest);
    }
    if ((skip & 16) == 0 && s->iteration_limit < kDmNoLimit) {
        // As the node limit: the rest comes on top of the count the job's
        // search goes on from.
        const std::int64_t rest = std::max<std::int64_t>(0, s->iteration_limit - s->mip_iterations);
        const std::int64_t at = std::max<std::int64_t>(0, w->search_iterations_at_start);
        lng(kDmParamIterLimit, rest < kDmNoLimit - at ? at + rest : kDmNoLimit);
    }
    return n;
}

int distmip_send_limit_rests(distmip_worker* w, int skip) {
    remote_param_value rests[kDmLimitRests];
    const int n = distmip_limit_rests(w, skip, rests);
    int st = 0;
    for (int k = 0; st == 0 && k < n; ++k)
        st = rests[k].type == 2 ? ZLMLsetdblparam(w->env, rests[k].id, rests[k].double_value)
                                : ZLMLsetlongparam(w->env, rests[k].id, rests[k].long_value);
    return st;
}

int distmip_dispatch_job(distmip_worker* w, int* started, int skip) {
    *started = 0;
    if (w->dropped != 0) return 0;
    distmip_state* s = w->state;
    const bool idle = w->last_status < 0 || distmip_is_finished_status(w->last_status);
    const bool continuing = !(idle && w->node == nullptr);
    if (int st = settle_lent_nodes(w, continuing); st != 0) return st;
    if (continuing) {
        w->search_nodes_at_start = w->node_base + w->run_nodes;
        w->search_iterations_at_start = w->iteration_base + w->run_iterations;
    }
    // A held job goes on as it began: its nodes count from here.
    w->job_start_nodes = idle && w->node == nullptr ? 0 : w->run_nodes;
    if (idle && w->node == nullptr) {
        for (;;) {
            distmip_node* n = nullptr;
            int st = distmip_heap_pop_live(&w->nodes, s, &n);
            if (st != 0) return st;
            if (n == nullptr) {
                if (!distmip_wants_early_whole(s, w)) return 0;
                if ((st = stand_in_node(s->env, &n)) != 0) return st;
                st = start_whole_search(w, n, started);
                if (st != 0) distmip_node_free(s->env, &n);
                return st;
            }
            int outcome = kDmLoadRefused;
            st = load_into_kept(w, n, &outcome);
            if (st == 0 && outcome == kDmLoadPruned) {
                // The kept search proved the node empty: nothing to search.
                if (n->borrowed == 0) distmip_node_free(s->env, &n);
                continue;
            }
            if (st == 0 && outcome == kDmLoadRefused && wants_whole_search(w, n)) {
                st = start_whole_search(w, n, started);
                if (st == 0) return 0;
            } else if (st == 0 && outcome == kDmLoadRefused) {
                st = load_node(w, n);
            }
            if (st != 0) {
                // The node goes back so that nothing is lost with the failure.
                distmip_heap_push(s->env, &w->nodes, n);
                return st;
            }
            break;
        }
    }
    if (!continuing) {
        w->search_nodes_at_start = w->node_base;
        w->search_iterations_at_start = w->iteration_base;
    }
    // Budgets travel as ticks; the remote side counts ticks, not raw counts.
    const double ticks = w->tick_budget != 0 ? clk_ticks_from_count(w->tick_budget) : 0.0;
    const double secs = w->time_budget < kDmInf ? w->time_budget : 0.0;
    // The limit rests are what the run has left now; the job's clock and
    // wall time start where its start's requests go out.
    remote_param_value rests[kDmLimitRests];
    const int nrests = distmip_limit_rests(w, skip, rests);
    w->start_wall = clk_wall_seconds();
    w->run_incumbent = w->cutoff_sent;
    w->last_status = -1;
    double clock = 0.0;
    int clock_status = 0;
    const int st = remote_job_launch(w->env, w->lp, ticks, secs, nrests, rests, &clock, &clock_status, &w->job);
    w->start_count = clock_status == 0 && clock >= 0.0 ? clk_count_from_ticks(clock) : 0;
    if (st == 0) *started = 1;
    return st;
}

int distmip_collect_job(distmip_worker* w, int* status_out, std::int64_t* iterations_acc) {
    if (w->node == nullptr || w->job == nullptr) return 0;
    int st = remote_job_finish(&w->job);
    if (st == ZLMERR_SYSCALL || st == ZLMERR_PROTOCOL) return st;  // the worker is lost
    const std::uint64_t now = worker_count(w);
    const double wall = clk_wall_seconds();
    // A search kept from earlier jobs counts on from where they ended.
    const std::int64_t raw_nodes = ZLMLgetnodecnt(w->env, w->lp);
    const std::int64_t raw_its = ZLMLgetmipitcnt(w->env, w->lp);
    const std::int64_t nodes = std::max<std::int64_t>(0, raw_nodes - w->node_base);
    const std::int64_t left = ZLMLgetnodeleftcnt(w->env, w->lp);
    const std::int64_t its = std::max<std::int64_t>(0, raw_its - w->iteration_base);
    w->last_status = ZLMLgetstat(w->env, w->lp);
    {
        distmip_state* s = w->state;
        const int k = w->job_start >= 0 && w->job_start < kDmStartKinds ? w->job_start : kDmStartFresh;
        s->by_start_ticks[k] += now > w->start_count ? now - w->start_count : 0;
        s->by_start_nodes[k] += std::max<std::int64_t>(0, nodes - w->job_start_nodes);
        ++s->by_start_jobs[k];
    }
    if (w->whole_search == kDmWholeBuilding) {
        if (now > w->start_count) distmip_charge_budget(w, now - w->start_count);
        if (wall > w->start_wall) w->time_budget = std::fmax(0.0, w->time_budget - (wall - w->start_wall));
        if (iterations_acc != nullptr) *iterations_acc += its;
        const int failed = distmip_is_failure_status(w->last_status) ? w->last_status : 0;
        st = finish_whole_search(w, raw_nodes, raw_its);
        if (status_out != nullptr) *status_out = failed;
        return st;
    }
    bool read_bound = true;
    if (distmip_is_limit_status(w->last_status)) {
        w->limit_stop = 1;
        if (nodes <= 0) {
            w->run_bound = -kDmInf;
            read_bound = false;
        }
    } else if (distmip_is_failure_status(w->last_status)) {
        w->failure = w->last_status;
        w->limit_stop = 0;
    } else {
        w->limit_stop = 0;
    }
    if (read_bound) {
        double b = 0.0;
        st = ZLMLgetbestobjval(w->env, w->lp, &b);
        if (st == 0) w->run_bound = b * w->root->objsen;
        else if (st == ZLMERR_NO_SOLN) w->run_bound = -kDmInf;
        else return st;
    }
    if (now > w->start_count) distmip_charge_budget(w, now - w->start_count);
    if (wall > w->start_wall) w->time_budget = std::fmax(0.0, w->time_budget - (wall - w->start_wall));
    if (distmip_is_finished_status(w->last_status)) {
        // A job's search that stopped within the gap tolerance leaves its
        // subtree open below the incumbent by up to that gap.
        if (w->last_status == ZLMMIP_OPTIMAL_TOL && w->run_bound > -kDmInf && w->run_bound < w->state->tolerance_bound)
            w->state->tolerance_bound = w->run_bound;
        if (w->failure == 0) {
            if (int rc = keep_search(w, raw_nodes, raw_its); rc != 0) return rc;
        } else {
            w->kept_search = 0;
        }
        if (w->hold_finished != 0) w->finished_node = w->node;
        else if (w->node->borrowed == 0) distmip_node_free(w->state->env, &w->node);
        w->node = nullptr;
        if (nodes <= 1) ++w->tiny_jobs;
        w->total_nodes += nodes;
        w->total_iterations += its;
        w->run_nodes = w->run_nodes_left = w->run_iterations = 0;
        if (iterations_acc != nullptr) *iterations_acc += its;
    } else {
        w->run_nodes = nodes;
        w->run_nodes_left = left;
        w->run_iterations = its;
    }
    if (status_out != nullptr) *status_out = w->last_status;
    return 0;
}

int distmip_harvest_incumbent(distmip_state* s, int i, double* objective_out, int* taken_out) {
    distmip_worker* w = &s->workers[i];
    zlmenv* env = s->env;
    int taken = 0;
    double v = kDmInf;
    int st = 0;
    auto done = [&](int code) {
        if (objective_out != nullptr) *objective_out = code != 0 ? kDmInf : v;
        if (taken_out != nullptr) *taken_out = taken;
        return code;
    };
    if (w->root_ticks == 0.0) {
        st = ZLMLEgetrootticks(w->env, w->lp, &w->root_ticks, &w->root_seconds);
        if (st != 0) return done(st);
    }
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    double z = 0.0;
    int rc = ZLMLsolninfo(w->env, w->lp, &method, &type, &pfeas, &dfeas);
    if (rc == 0 && pfeas != 0) rc = ZLMLgetobjval(w->env, w->lp, &z);
    // A worker lost under these questions has not said it holds no
    // solution: taken so, a race's winner lost here ended the run optimal
    // without the solution it proved, and a finished job's subtree counted
    // as searched without its best point.
    if (rc != 0 && distmip_worker_lost(w)) return done(ZLMERR_SYSCALL);
    if (rc != 0 || pfeas == 0) {
        v = kDmInf;
        return done(0);
    }
    v = z * s->root.objsen;
    // Only a solution better than the run's incumbent can replace it. A
    // worker's search keeps the incumbent it found or was given across its
    // jobs, so most jobs end with a solution the master already holds:
    // taking it in again would ship its values once more and count as a new
    // incumbent, which ends the cycle at the next pause.
    if (v >= s->incumbent_obj) return done(0);
    if (distmip_candidate_admissible(&s->incoming, v, i) == 0) return done(0);
    double c = 0.0;
    st = ZLMLgetcutoff(w->env, w->lp, &c);
    if (st != 0) return done(st);
    // Every candidate holds xlen values, the incumbent's length.
    double* x = mem_env_alloc_array<double>(env, s->xlen > 0 ? s->xlen : 1);
    if (x == nullptr) return done(ZLMERR_NO_MEMORY);
    const int rn = s->root.ncols;
    if (s->root.reduced != 0) {
        st = rn > 0 ? ZLMLgetx(w->env, w->lp, s->reduced_x, 0, rn - 1) : 0;
        if (st == 0) st = post_uncrush_x(env, s->lp, x, s->reduced_x, s->xlen);
    } else {
        const int n = rn < s->xlen ? rn : s->xlen;
        st = n > 0 ? ZLMLgetx(w->env, w->lp, x, 0, n - 1) : 0;
        for (int j = n; st == 0 && j < s->xlen; ++j) x[j] = 0.0;
    }
    if (st != 0) {
        mem_free_env(env, &x);
        return done(st == ZLMERR_NO_INT_X ? 0 : st);
    }
    candidate_entry e{v, i, c, x, s->xlen};
    st = distmip_candidate_insert(env, &s->incoming, 1, &e);
    if (st != 0) {
        mem_free_env(env, &e.x);
        return done(st);
    }
    st = ZLMLsetdblparam(w->env, s->root.objsen > 0 ? ZLM_PARAM_CUTUP : ZLM_PARAM_CUTLO, c);
    w->cutoff_sent = c;
    if (st == 0) {
        ++w->new_incumbents;
        taken = 1;
    }
    return done(st);
}

namespace {

void mark_idle(int* marks, double* at, int i, int kind, double t) {
    if (marks[i] == 0) {
        marks[i] = kind;
        at[i] = t;
    }
}

}  // namespace

bool distmip_note_pause(distmip_worker* w, const mip_async_progress& p) {
    // A search kept from earlier jobs counts on from where they ended: the
    // job's own nodes are those past its base, as its collection counts
    // them, or a job loaded into a kept search would never look stalled and
    // its nodes would be counted twice until it is collected.
    w->run_nodes = std::max<std::int64_t>(0, p.nodes - w->node_base);
    w->run_nodes_left = p.nodes_left;
    const double sense = w->state->root.objsen;
    const double N = p.incumbent_obj * sense;
    if (std::fabs(p.incumbent_obj) < kDmInf &&
        ((sense < 0 && N > w->run_incumbent + 1e-10) || (sense > 0 && N < w->run_incumbent - 1e-10))) {
        w->run_incumbent = N;
        ++w->new_incumbents;
        return true;
    }
    return false;
}

int distmip_paused_decision(const distmip_state* s, bool stop_now, int fillable) {
    if (stop_now || s->worker_failed != 0) return 0;
    // A stalled job (nothing finished, no node since the last cycle) gets
    // more time whatever the others do.
    for (const distmip_worker* w = s->paused.head; w != nullptr; w = w->next)
        if (w->jobs_finished == 0 && w->run_nodes <= w->nodes_at_cycle_end) return 1;
    // A worker without work ends the cycle, so that the balancing takes
    // open nodes out of the running searches for it, unless a queued node
    // can be handed to it here.
    if (s->paused.count + fillable < distmip_live_workers(s)) return 0;
    for (const distmip_worker* w = s->paused.head; w != nullptr; w = w->next)
        if (s->opportunistic != 0 ? w->time_step > kDmTimeStepStop : w->tick_step > kDmTickStepStop) return 0;
    return 1;
}

bool distmip_worker_idle(const distmip_worker* w) {
    return w->node == nullptr && w->job == nullptr && w->failure == 0 && w->dropped == 0;
}

namespace {

// The queue a worker short of work takes its next node from: the heap,
// other than the taker's own, whose first node has the best bound (the
// lower worker first on equal bounds, the master's queue last), among the
// heaps holding at least least nodes; nullptr when there is none.
distmip_node_heap* best_donor(distmip_state* s, int taker, std::int64_t least) {
    distmip_node_heap* best = nullptr;
    double b = kDmInf;
    for (int i = 0; i <= s->nworkers; ++i) {
        distmip_node_heap* h = i < s->nworkers ? &s->workers[i].nodes : &s->nodes;
        if (i == taker || h->count < least) continue;
        if (i < s->nworkers && distmip_worker_idle(&s->workers[i])) continue;
        const double hb = distmip_heap_best_bound(h);
        if (best == nullptr || hb < b) {
            best = h;
            b = hb;
        }
    }
    return best;
}

}  // namespace

int distmip_take_queued_node(distmip_state* s, distmip_worker* w, std::int64_t least, bool* moved) {
    *moved = false;
    for (distmip_node_heap* h = best_donor(s, w->index, least); h != nullptr; h = best_donor(s, w->index, least)) {
        distmip_node* n = nullptr;
        int st = distmip_heap_pop_live(h, s, &n);
        if (st != 0) return st;
        if (n == nullptr) continue;  // the donor's queue was all past the cutoff
        st = distmip_heap_push(s->env, &w->nodes, n);
        if (st != 0) {
            if (n->borrowed == 0) distmip_node_free(s->env, &n);
            return st;
        }
        *moved = true;
        return 0;
    }
    return 0;
}

int distmip_fillable_workers(const distmip_state* s) {
    int idle = 0;
    std::int64_t queued = s->nodes.count;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        if (distmip_worker_idle(w)) ++idle;
        else queued += w->nodes.count;
    }
    return queued < idle ? static_cast<int>(queued) : idle;
}

int distmip_share_queued(distmip_state* s, std::uint64_t ticks, double seconds, std::uint64_t tick_step,
                         double time_step, const std::int64_t* last_step, int* started_out) {
    *started_out = 0;
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        bool moved = false;
        if (distmip_worker_idle(w)) {
            // Out of work while nodes wait in the queues of workers busy
            // with searches of their own, which reach those nodes only
            // once their searches end: the best of them goes to this
            // worker now, rather than after the cycle, and its job runs to
            // the others' next pause.
            if (int st = distmip_take_queued_node(s, w, 1, &moved); st != 0) return st;
            if (!moved) continue;
            w->tick_budget = ticks;
            if (w->ticks_granted != 0 || ticks != 0) w->ticks_granted += ticks;
            w->time_budget = seconds;
            w->tick_step = tick_step;
            w->time_step = time_step;
            int started = 0;
            if (int st = distmip_dispatch_job(w, &started, 0); st != 0) {
                // A worker lost here is dropped, and the node it took
                // goes back to the master's queue.
                if (distmip_drop_if_lost(s, w, &st) && st == 0) continue;
                return st;
            }
            if (started != 0) {
                distmip_list_append(&s->running, w);
                ++*started_out;
            }
        } else if (last_step != nullptr && w->node != nullptr && w->last_status < 0 && w->nodes.count == 0 &&
                   std::max<std::int64_t>(0, w->run_nodes_left) < 2 * last_step[i]) {
            // About to run dry: fewer open nodes than twice what it searched
            // in the last step, and nothing queued behind its job. One node
            // from a queue that keeps at least one for its own worker.
            if (int st = distmip_take_queued_node(s, w, 2, &moved); st != 0) return st;
        }
    }
    return 0;
}

namespace {

// A job collected and its solution taken in, the two as one: the node of a
// finished job is held until its solution is in. A worker lost in between
// (under the questions of the harvest) handed back nothing, and its
// subtree counted as searched without its best point, so a run could prove
// a worse incumbent optimal; now the node goes back whole with the worker's
// other work when it is dropped, or stays open in the bound when it cannot
// be.
int collect_and_harvest(distmip_state* s, distmip_worker* w, int* status_out, bool harvest) {
    w->hold_finished = 1;
    int result = distmip_collect_job(w, status_out, &s->finished_job_iterations);
    w->hold_finished = 0;
    distmip_node* held = w->finished_node;
    w->finished_node = nullptr;
    if (result == 0 && harvest) result = distmip_harvest_incumbent(s, w->index, nullptr, nullptr);
    if (held == nullptr) return result;
    if (result != 0 && w->node == nullptr && distmip_worker_lost(w)) w->node = held;
    else if (held->borrowed == 0) distmip_node_free(s->env, &held);
    return result;
}

}  // namespace

int distmip_wait_cycle(distmip_state* s) {
    zlmenv* env = s->env;
    const int nw = s->nworkers;
    int* marks = mem_env_alloc_array<int>(env, nw);
    double* at = mem_env_alloc_array<double>(env, nw);
    std::int64_t* last_step = mem_env_alloc_array<std::int64_t>(env, nw);
    distmip_worker** sweep = mem_env_alloc_array<distmip_worker*>(env, nw);
    remote_job** sweep_jobs = mem_env_alloc_array<remote_job*>(env, nw);
    int* sweep_states = mem_env_alloc_array<int>(env, nw);
    auto free_scratch = [&] {
        mem_free_env(env, &marks);
        mem_free_env(env, &at);
        mem_free_env(env, &last_step);
        mem_free_env(env, &sweep);
        mem_free_env(env, &sweep_jobs);
        mem_free_env(env, &sweep_states);
    };
    if (marks == nullptr || at == nullptr || last_step == nullptr || sweep == nullptr ||
        sweep_jobs == nullptr || sweep_states == nullptr) {
        free_scratch();
        return ZLMERR_NO_MEMORY;
    }
    for (int i = 0; i < nw; ++i) {
        marks[i] = 0;
        at[i] = 0.0;
        last_step[i] = 0;
    }
    bool follow_up = true, abort_seen = false, improved = false;
    int result = 0;
    auto aborting = [&] { return abort_seen || (s->terminate != nullptr && *s->terminate != 0); };
    // Polls start 1 ms apart and back off to 100 ms while nothing happens:
    // a worker solving many small jobs in a cycle would otherwise idle up
    // to 100 ms after each one before its next node is started.
    useconds_t pause = 1000;
    while (result == 0) {
        while (result == 0 && s->running.head != nullptr) {
            bool event = false;
            if (aborting()) {
                abort_seen = true;
                s->status = ZLMMIP_ABORT_INFEAS;
                while (s->paused.head != nullptr) {
                    distmip_worker* w = s->paused.head;
                    distmip_list_unlink(&s->paused, w);
                    distmip_list_append(&s->running, w);
                }
                for (distmip_worker* w = s->running.head; w != nullptr; w = w->next)
                    if (w->job != nullptr) remote_job_abort(w->job);
                while (s->running.head != nullptr && result == 0) {
                    distmip_worker* w = s->running.head;
                    distmip_list_unlink(&s->running, w);
                    result = collect_and_harvest(s, w, nullptr, true);
                    if (result != 0) distmip_drop_if_lost(s, w, &result);
                }
                break;
            }
            // One sweep: the running jobs are polled together, then their
            // answers are taken in list order.
            int swept = 0;
            for (distmip_worker* w = s->running.head; w != nullptr;) {
                distmip_worker* next = w->next;
                if (w->node == nullptr || w->job == nullptr) {
                    distmip_list_unlink(&s->running, w);
                    mark_idle(marks, at, w->index, 1, distmip_run_seconds(s));
                } else {
                    sweep[swept] = w;
                    sweep_jobs[swept] = w->job;
                    sweep_states[swept] = 1;
                    ++swept;
                }
                w = next;
            }
            result = remote_jobs_poll(swept, sweep_jobs, sweep_states);
            if (result != 0) {
                // A worker lost (silent past its bound, or closed) is dropped and the
                // sweep's other answers are taken in; any other failure
                // ends the wait.
                bool other = false;
                for (int k = 0; k < swept && result != 0; ++k) {
                    if (sweep_states[k] >= 0) continue;
                    int st = ZLMERR_SYSCALL;
                    if (!distmip_drop_if_lost(s, sweep[k], &st)) other = true;
                    else if (st != 0) result = st;
                    else event = true;
                }
                if (!other && result == ZLMERR_SYSCALL) result = 0;
            }
            for (int k = 0; k < swept && result == 0; ++k) {
                distmip_worker* w = sweep[k];
                const int js = sweep_states[k];
                if (js == 2) {
                    event = true;
                    distmip_list_unlink(&s->running, w);
                    distmip_list_append(&s->paused, w);
                    mip_async_progress p{};
                    result = remote_job_progress(w->env, w->job, &p);
                    if (result != 0 && distmip_drop_if_lost(s, w, &result)) continue;
                    if (result != 0) break;
                    if (distmip_note_pause(w, p)) improved = true;
                } else if (js == 0) {
                    event = true;
                    distmip_list_unlink(&s->running, w);
                    int status = 0;
                    result = collect_and_harvest(s, w, &status, true);
                    if (result != 0 && distmip_drop_if_lost(s, w, &result)) continue;
                    if (result != 0) break;
                    if (w->limit_stop != 0) {
                        mark_idle(marks, at, w->index, 2, distmip_run_seconds(s));
                    } else {
                        ++w->jobs_finished;
                        if (w->failure != 0) {
                            s->worker_failed = 1;
                        } else if (follow_up) {
                            int started = 0;
                            result = distmip_dispatch_job(w, &started, 0);
                            if (started != 0) distmip_list_append(&s->running, w);
                            // Out of nodes while the others go on: idle until
                            // the cycle ends.
                            else if (result == 0 && (s->running.head != nullptr || s->paused.head != nullptr)) {
                                mark_idle(marks, at, w->index, 1, distmip_run_seconds(s));
                                s->ran_dry = 1;
                            }
                        }
                    }
                    if (result != 0 && distmip_drop_if_lost(s, w, &result)) continue;
                    if (w->new_incumbents > 0) improved = true;
                }
            }
            if (event) pause = 1000;
            if (result == 0 && s->running.head != nullptr) {
                usleep(pause);
                pause = std::min<useconds_t>(2 * pause, 100000);
            }
        }
        if (result != 0 || s->paused.head == nullptr) break;
        // The paused jobs are decided together.
        if (aborting()) s->status = ZLMMIP_ABORT_INFEAS;
        const int fillable = follow_up ? distmip_fillable_workers(s) : 0;
        const bool stop_all = distmip_paused_decision(s, aborting() || improved, fillable) == 0;
        int first = 0;
        if (stop_all) {
            follow_up = false;
            while (s->paused.head != nullptr) {
                distmip_worker* w = s->paused.head;
                int st = remote_job_stop(w->env, w->job, 100.0);
                distmip_list_unlink(&s->paused, w);
                const bool dropped = st != 0 && distmip_drop_if_lost(s, w, &st);
                if (first == 0) first = st;
                if (!dropped) distmip_list_append(&s->running, w);
            }
        } else {
            for (const distmip_worker* w = s->paused.head; w != nullptr; w = w->next)
                last_step[w->index] = distmip_worker_node_total(w) - w->nodes_at_pause;
            const bool doubling = distmip_steps_may_double(s);
            // What every paused job is granted now, for a job started here.
            const distmip_worker* ref = s->paused.head;
            const std::uint64_t grant_ticks = ref->tick_step < kDmTickCap ? ref->tick_step : kDmTickCap;
            const double grant_seconds = ref->time_step < kDmTimeCap ? ref->time_step : kDmTimeCap;
            const bool grows = doubling && s->opportunistic == 0 ? ref->tick_step < kDmTickCap : false;
            const bool grows_time = doubling && s->opportunistic != 0 ? ref->time_step < kDmTimeCap : false;
            const std::uint64_t next_tick_step = grows ? 2 * ref->tick_step : ref->tick_step;
            const double next_time_step = grows_time ? 2 * ref->time_step : ref->time_step;
            ++s->pause_rounds;
            s->resumes += s->paused.count;
            while (s->paused.head != nullptr) {
                distmip_worker* w = s->paused.head;
                distmip_extend_budget(w, s->opportunistic, doubling);
                double ticks = 0.0, secs = 0.0;
                distmip_resume_budget(w, worker_count(w), clk_wall_seconds(), &ticks, &secs);
                int st = remote_job_resume(w->env, w->job, ticks, secs);
                distmip_list_unlink(&s->paused, w);
                const bool dropped = st != 0 && distmip_drop_if_lost(s, w, &st);
                if (first == 0) first = st;
                if (!dropped) distmip_list_append(&s->running, w);
            }
            if (first == 0 && follow_up) {
                int restarted = 0;
                first = distmip_share_queued(s, s->opportunistic == 0 ? grant_ticks : 0,
                                             s->opportunistic != 0 ? grant_seconds : kDmInf,
                                             s->opportunistic == 0 ? next_tick_step : 0,
                                             s->opportunistic != 0 ? next_time_step : 0.0, last_step, &restarted);
                // A worker given work again idled only until now.
                const double now = distmip_run_seconds(s);
                for (int i = 0; i < nw; ++i) {
                    if (marks[i] != 1 || s->workers[i].node == nullptr) continue;
                    s->sync_idle += std::fmax(0.0, now - at[i]);
                    marks[i] = 0;
                }
                s->pause_starts += restarted;
            }
        }
        result = first;
    }
    while (s->paused.head != nullptr) {
        distmip_worker* w = s->paused.head;
        remote_job_stop(w->env, w->job, 100.0);
        distmip_list_unlink(&s->paused, w);
    }
    const double t = distmip_run_seconds(s);
    for (int i = 0; i < nw; ++i) {
        s->workers[i].nodes_at_cycle_end = s->workers[i].run_nodes;
        if (marks[i] == 1) s->sync_idle += std::fmax(0.0, t - at[i]);
        if (marks[i] == 2) s->wait_idle += std::fmax(0.0, t - at[i]);
    }
    free_scratch();
    return result;
}

void distmip_grow_cycle_budget(const distmip_state* s, std::uint64_t* job_ticks) {
    if (*job_ticks == 0 || *job_ticks >= kDmTickStepStop) return;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        if (w->ticks_granted != 0 && w->ticks_used > w->ticks_granted &&
            w->ticks_used - w->ticks_granted > w->ticks_granted) {
            *job_ticks = std::min<std::uint64_t>(2 * *job_ticks, kDmTickStepStop);
            return;
        }
    }
}

std::uint64_t distmip_cycle_tick_budget(std::uint64_t* job_ticks, double largest_root_ticks, double f) {
    if (*job_ticks == 0) *job_ticks = static_cast<std::uint64_t>(std::ceil(1048576.0 * largest_root_ticks * f));
    if (*job_ticks != 0) return *job_ticks;
    // No root effort known yet: a fixed length until there is.
    return static_cast<std::uint64_t>(std::ceil(f * 1e10));
}

}  // namespace zelmo
