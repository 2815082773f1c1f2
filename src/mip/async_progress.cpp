// The snapshot and the inject of a running MIP search, for another thread.
// The optimizing thread may release the solve state at any moment (a
// search that ends, a change to the problem, a presolved copy dropped):
// every such release holds the registry lock, and so does the look here
// from finding the state until its last read, so the two never overlap.
// The state's own read-write lock then orders the look against the writes
// that the search makes under it.
#include "mip/async_progress.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;

// Holds the state's lock for reading or writing for one scope (a wait is
// added to the environment's lock-wait total).
class state_lock {
public:
    state_lock(zlmenv* env, mip_solve_state* s, bool write) : s_(s) { bc_state_lock(env, s_, write ? 1 : 0); }
    ~state_lock() { bc_state_unlock(s_); }
    state_lock(const state_lock&) = delete;
    state_lock& operator=(const state_lock&) = delete;

private:
    mip_solve_state* s_;
};

mip_solve_state* state_of(const zlmlp* lp) {
    return lp != nullptr && lp_is_valid(lp) && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
}

// The presolved copy's state when it has one, else the problem's own.
// Called under the registry lock.
mip_solve_state* find_state(const zlmlp* lp, bool* reduced) {
    *reduced = false;
    if (lp->presolve != nullptr) {
        if (mip_solve_state* s = state_of(lp->presolve->reduced_lp); s != nullptr) {
            *reduced = true;
            return s;
        }
    }
    return state_of(lp);
}

void write_defaults(mip_async_progress* p) {
    p->nodes = 0;
    p->status = 0;
    p->root_ticks_raw = 0;
    p->root_seconds = 0.0;
    p->nodes_left = 0;
    p->incumbent_obj = kNone;
    p->best_bound = -kNone;
    p->x_count = 0;
}

// The incumbent's values into x (lp's columns): directly from the
// problem's own state, through the uncrush of a point from its presolved
// copy's.
int copy_values(zlmenv* env, zlmlp* lp, const incumbent_store* store, bool reduced, double* x) {
    const incumbent_record* r = store->current;
    const std::int32_t n = store->column_count;
    if (!reduced) {
        std::memcpy(x, r->values, sizeof(double) * static_cast<std::size_t>(n));
        return 0;
    }
    return post_uncrush_x(env, lp, x, r->values, lp->data->ncols);
}

}  // namespace

int mip_async_snapshot(zlmenv* env, zlmlp* lp, int xspace, mip_async_progress* progress, double known_obj) {
    if (lp != nullptr && !lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    mip_async_progress out{};
    write_defaults(&out);
    out.x = progress->x;
    thr_state_registry_hold hold;
    bool reduced = false;
    mip_solve_state* s = lp != nullptr ? find_state(lp, &reduced) : nullptr;
    int status = 0;
    if (s != nullptr) {
        state_lock guard(env, s, false);
        incumbent_store* store = s->incumbents;
        if (store != nullptr) inc_read_lock(env, store);
        const bool ended = s->end_count > 0;
        out.status = ended ? s->end_status : -1;
        out.root_ticks_raw = static_cast<int>(static_cast<std::uint32_t>(s->root_ticks));
        out.root_seconds = s->root_seconds;
        // The node counts only once the pass has published them: before
        // its tree search the set-up writes them without the lock, and the
        // look answers that there are none yet. The open nodes as the
        // informational callback counts them: the tree's nodes sit in the
        // node statistics while the search runs, not in the progress
        // record, which holds only the nodes in hand.
        if (s->counts_published != 0) {
            out.nodes = s->progress.nodes + s->node_base;
            out.nodes_left = ended ? 0 : tree_nodes_left(s, s->progress.open_nodes);
        }
        out.incumbent_obj = store != nullptr ? inc_get_objective_or_inf(store) : kNone;
        out.best_bound = s->bounds != nullptr ? mipprog_best_bound(s->bounds) : -kNone;
        if (store != nullptr && known_obj > out.incumbent_obj) {
            if (xspace < lp->data->ncols) status = ZLMERR_NEGATIVE_SURPLUS;
            else if (store->current->stale != 0) status = 0;
            else if (store->current->has_values == 0) status = ZLMERR_NO_SOLN;
            else if (progress->x == nullptr) status = ZLMERR_NULL_POINTER;
            else if (status = copy_values(env, lp, store, reduced, progress->x); status == 0)
                out.x_count = xspace;
        }
        if (store != nullptr) inc_unlock(store);
    }
    *progress = out;
    return status;
}

int mip_async_inject(zlmenv* env, zlmlp* lp, double value) {
    if (lp == nullptr) return ZLMERR_NAME_NOT_FOUND;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    thr_state_registry_hold hold;
    bool reduced = false;
    mip_solve_state* s = find_state(lp, &reduced);
    if (s == nullptr) return ZLMERR_NAME_NOT_FOUND;
    mip_state_inject(env, s, value);
    return 0;
}

void mip_state_inject(zlmenv* env, mip_solve_state* state, double value) {
    state_lock guard(env, state, true);
    state->injected_objective = value;
}

double mip_state_take_injected(zlmenv* env, mip_solve_state* state) {
    state_lock guard(env, state, true);
    const double v = state->injected_objective;
    state->injected_objective = kNone;
    return v;
}

void mip_state_mark_end(zlmenv* env, mip_solve_state* state, int status) {
    state_lock guard(env, state, true);
    state->end_status = status;
    ++state->end_count;
    state->counts_published = 1;
}

void mip_state_publish_counts(zlmenv* env, mip_solve_state* state, bool published) {
    state_lock guard(env, state, true);
    state->counts_published = published ? 1 : 0;
}

void mip_state_mark_running(zlmenv* env, mip_solve_state* state) {
    state_lock guard(env, state, true);
    state->end_count = 0;
    state->counts_published = 0;
}

incumbent_store* mip_state_incumbent_store(mip_solve_state* state) {
    return state != nullptr ? state->incumbents : nullptr;
}

std::int64_t* mip_state_counters(mip_solve_state* state) { return state != nullptr ? &state->progress.nodes : nullptr; }

}  // namespace zelmo
