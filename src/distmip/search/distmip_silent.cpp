// Workers lost in the middle of a run: one that stops answering (a stopped
// process, a hung machine, a peer that keeps its connection open and says
// nothing) and one whose connection closes (its process killed, its socket
// closed, its machine gone). The master bounds every wait for a reply, and
// a worker that lets the bound pass, or whose link fails, is dropped from
// the search, its open work handed back to the master's queue, so that the
// others search on to the run's limits instead of idling at their next
// pause until the silent one is given up at the time limit, or the whole
// run failing with the lost link's error and losing what it had found.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

bool in_list(const distmip_list* l, const distmip_worker* w) {
    for (const distmip_worker* x = l->head; x != nullptr; x = x->next)
        if (x == w) return true;
    return false;
}

// A node of the master's own for one the worker's record does not own
// (the run's root): its bound changes copied, its cut chains shared as a
// grabbed child shares its job's.
int own_copy(zlmenv* env, const distmip_node* from, distmip_node** out) {
    distmip_node* n = nullptr;
    int st = distmip_node_create(env, from->nbd, 0, 0, &n);
    if (st != 0) return st;
    if (from->nbd > 0) {
        std::memcpy(n->bd_ind, from->bd_ind, sizeof(int) * static_cast<std::size_t>(from->nbd));
        std::memcpy(n->bd_val, from->bd_val, sizeof(double) * static_cast<std::size_t>(from->nbd));
        std::memcpy(n->bd_lu, from->bd_lu, static_cast<std::size_t>(from->nbd));
    }
    n->nbd = from->nbd;
    n->local_cuts->next = from->local_cuts;
    if (from->local_cuts != nullptr) ++from->local_cuts->refs;
    n->shared_cuts = from->shared_cuts;
    if (from->shared_cuts != nullptr) ++from->shared_cuts->refs;
    n->bound = from->bound;
    n->parent = from->id;
    n->cut_grab_pending = from->cut_grab_pending;
    *out = n;
    return 0;
}

// The group the master's settings go out to holds the live workers only: a
// dropped worker's environment is lost, and every call to it would fail.
int regroup(distmip_state* s) {
    zlmenv* env = s->env;
    ZLMENVptr* envs = mem_env_alloc_array<ZLMENVptr>(env, s->nworkers);
    if (envs == nullptr) return ZLMERR_NO_MEMORY;
    int n = 0;
    for (int i = 0; i < s->nworkers; ++i)
        if (s->workers[i].dropped == 0) envs[n++] = s->workers[i].env;
    remote_group_free(&s->group);
    const int st = remote_group_create(&s->group, n, envs);
    mem_free_env(env, &envs);
    return st;
}

}  // namespace

double distmip_silence_bound(double time_limit) {
    // A tenth of the time limit, so that a short run keeps most of its time
    // for the workers left, but never so short that a busy machine's
    // scheduling could pass for silence.
    if (!(time_limit < kDmInf)) return kDmSilenceMax;
    return std::min(kDmSilenceMax, std::max(kDmSilenceMin, 0.1 * time_limit));
}

int distmip_live_workers(const distmip_state* s) { return s->nworkers - s->dropped_workers; }

bool distmip_worker_lost(const distmip_worker* w) { return remote_link_lost(w->env) != 0; }

const char* distmip_loss_text(const distmip_worker* w) {
    return remote_timed_out(w->env) != 0 ? "stopped answering" : "lost its connection";
}

void distmip_bound_replies(distmip_state* s) {
    // The last live worker (or a lone one) is bounded too: it cannot be
    // dropped, but a run that waited for it without a time limit would wait
    // for ever. Its silence ends the run with what the run has.
    for (int i = 0; i < s->nworkers; ++i)
        if (s->workers[i].dropped == 0) remote_set_reply_bound(s->workers[i].env, s->silence_seconds);
}

int distmip_drop_worker(distmip_state* s, distmip_worker* w) {
    zlmenv* env = s->env;
    if (w->dropped != 0) return 0;
    if (in_list(&s->running, w)) distmip_list_unlink(&s->running, w);
    if (in_list(&s->paused, w)) distmip_list_unlink(&s->paused, w);
    // The link is lost: this frees the job's record without a call.
    if (w->job != nullptr) remote_job_finish(&w->job);
    w->dropped = 1;
    // Out of the race too, should it be on.
    w->rampup_state = kRampupFailed;
    ++s->dropped_workers;
    int st = 0;
    // The job's node goes back whole: what the worker searched of it is
    // searched again, and the nodes taken out of its search earlier are
    // queued already. Its search's bound holds for all of the subtree.
    distmip_node* n = w->node;
    w->node = nullptr;
    if (n != nullptr && (n->flags & kDmNodeStandIn) != 0) {
        distmip_node_free(env, &n);
    } else if (n != nullptr) {
        if (n->borrowed != 0) st = own_copy(env, n, &n);
        if (st == 0) {
            if (w->run_bound > n->bound && w->run_bound < kDmInf) n->bound = w->run_bound;
            n->origin = -1;
            st = distmip_heap_push(env, &s->nodes, n);
            if (st != 0 && n->borrowed == 0) distmip_node_free(env, &n);
            if (st == 0) ++s->reissued_nodes;
        }
    }
    while (st == 0 && w->nodes.count > 0) {
        distmip_node* q = distmip_heap_pop(&w->nodes);
        st = distmip_heap_push(env, &s->nodes, q);
        if (st != 0 && q->borrowed == 0) distmip_node_free(env, &q);
    }
    w->total_nodes += w->run_nodes;
    w->total_iterations += w->run_iterations;
    w->run_nodes = w->run_nodes_left = w->run_iterations = 0;
    w->run_bound = -kDmInf;
    w->last_status = -1;
    w->limit_stop = 0;
    w->kept_search = 0;
    w->whole_search = kDmWholeRefused;
    w->lent_count = 0;
    chan_print(env, env->channel[kChanWarning],
               "Warning:  distributed solver %d %s; its work goes to the other solvers.\n", w->index,
               distmip_loss_text(w));
    remote_trace(1, "Worker %d dropped from the run at %.3f s\n", w->index, distmip_run_seconds(s));
    if (st == 0) st = regroup(s);
    distmip_bound_replies(s);
    return st;
}

bool distmip_drop_if_lost(distmip_state* s, distmip_worker* w, int* st) {
    if (*st != ZLMERR_SYSCALL || w->dropped != 0 || !distmip_worker_lost(w)) return false;
    // Past the time limit the run ends: the workers stopped at it, and what
    // they found is gathered then.
    if (s->time_limit < kDmInf && distmip_run_seconds(s) > s->time_limit) return false;
    if (distmip_live_workers(s) < 2) return false;
    *st = distmip_drop_worker(s, w);
    return true;
}

bool distmip_drop_lost(distmip_state* s, int* st) {
    if (*st != ZLMERR_SYSCALL) return false;
    bool dropped = false;
    for (int i = 0; i < s->nworkers; ++i) {
        int one = ZLMERR_SYSCALL;
        if (!distmip_drop_if_lost(s, &s->workers[i], &one)) continue;
        dropped = true;
        if (one != 0) {
            *st = one;
            return true;
        }
    }
    if (dropped) *st = 0;
    return dropped;
}

bool distmip_drop_lost_sharing_root(distmip_state* s, int* st) {
    if (*st != ZLMERR_SYSCALL) return false;
    bool dropped = false;
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0 || !distmip_worker_lost(w)) continue;
        // Before the hand-over every worker holds the run's root, the whole
        // problem, which the others hold too: nothing of it goes back.
        distmip_node* held = w->node;
        if (held != nullptr && held == s->root_node) w->node = nullptr;
        int one = ZLMERR_SYSCALL;
        if (!distmip_drop_if_lost(s, w, &one)) {
            w->node = held;
            continue;
        }
        dropped = true;
        if (one != 0) {
            *st = one;
            return true;
        }
    }
    if (dropped) *st = 0;
    return dropped;
}

}  // namespace zelmo
