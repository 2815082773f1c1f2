// The node log's shared state, its writers' handles and the queue that puts
// the events of parallel workers in (ticks, worker) order: an event prints
// only when no worker of the search can still stamp an earlier one.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Default for nodelog_clock: the earliest position that the running team can still stamp, as a
// tick count and, through worker, the worker number that goes with it.
std::uint64_t team_clock(zlmenv* env, std::int32_t* worker) {
    thr_worker_ctx* c = env != nullptr ? env->thread_ctx : nullptr;
    // Without a team nobody else can stamp an event, so the answer is the largest possible
    // position and is_due accepts whatever is queued.
    if (c == nullptr || c->group == nullptr) {
        *worker = INT32_MAX;
        return kCountInfinite;
    }
    int number = 0;
    const std::uint64_t count = thr_det_earliest(c, c->group, &number);
    *worker = number;
    return count;
}

// Strict order of the queue: ticks first, the worker number on equal ticks. (100, worker 1) comes
// before (100, worker 2), and (99, worker 5) before both. The tie break keeps the order of equal
// stamps independent of which thread got the lock first.
bool before(const nodelog_event& a, const nodelog_event& b) {
    return a.stamp_ticks < b.stamp_ticks || (a.stamp_ticks == b.stamp_ticks && a.worker < b.worker);
}

// True when the event is at or before the position (now, worker). With the position at (100,
// worker 1), an event stamped (100, worker 1) is due, while (100, worker 2) waits because worker 1
// may still report at tick 100. Equality counts as due: that worker's own current event need not
// wait for itself.
bool is_due(const nodelog_event& e, std::uint64_t now, std::int32_t worker) {
    return e.stamp_ticks < now || (e.stamp_ticks == now && e.worker <= worker);
}

// ---- the due heap: slot indices ordered by their events' stamps

void heap_push(nodelog_state* s, std::int64_t slot) {
    // No bounds check is needed: the heap array has as many entries as there are slots, and a slot
    // is in the heap at most once. The new index rises from the end through its parents, 4 to 1 to
    // 0 for example, until a parent is not later than it.
    std::int64_t i = s->due_count++;
    while (i > 0) {
        const std::int64_t parent = (i - 1) / 2;
        // The comparison reads the events through s->slots, so the slot must be filled before it
        // is pushed.
        if (!before(s->slots[slot], s->slots[s->due_heap[parent]])) break;
        s->due_heap[i] = s->due_heap[parent];
        i = parent;
    }
    s->due_heap[i] = slot;
}

// Removes the root. The heap must not be empty. The slot index itself is not given back here; the
// caller does that, as print_due shows.
void heap_pop(nodelog_state* s) {
    // The last entry leaves the end and looks for a new place from the root down, while the
    // earlier child of each level moves up into the hole.
    const std::int64_t last = s->due_heap[--s->due_count];
    std::int64_t i = 0;
    for (;;) {
        std::int64_t child = 2 * i + 1;
        if (child >= s->due_count) break;
        if (child + 1 < s->due_count && before(s->slots[s->due_heap[child + 1]], s->slots[s->due_heap[child]]))
            ++child;
        if (!before(s->slots[s->due_heap[child]], s->slots[last])) break;
        s->due_heap[i] = s->due_heap[child];
        i = child;
    }
    // After removing the only entry there is nothing left to place.
    if (s->due_count > 0) s->due_heap[i] = last;
}

// The allocator's realloc takes no NULL block.
void* resize(zlmenv* env, void* p, std::uint64_t bytes) {
    return p != nullptr ? mem_env_realloc(env, p, bytes) : mem_env_alloc(env, bytes);
}

// Grows the pool to cap slots; the new indices go on the free stack, the
// new slots start zeroed.
int grow_pool(zlmenv* env, nodelog_state* s, std::int64_t cap) {
    // Capacity is raised only at the very end. If one of the three arrays can't grow, the old
    // capacity and free stack remain valid, and the next attempt starts again from the same old
    // index.
    const std::int64_t old = s->capacity;
    auto* slots = static_cast<nodelog_event*>(resize(env, s->slots, cap * sizeof(nodelog_event)));
    if (slots == nullptr) return ZLMERR_NO_MEMORY;
    // Each new pointer is stored at once, since the old block is gone after a successful realloc
    // even if a later array fails. References into s->slots taken before this call are invalid
    // afterwards.
    s->slots = slots;
    std::memset(static_cast<void*>(slots + old), 0, (cap - old) * sizeof(nodelog_event));
    auto* free_slots = static_cast<std::int64_t*>(resize(env, s->free_slots, cap * sizeof(std::int64_t)));
    if (free_slots == nullptr) return ZLMERR_NO_MEMORY;
    s->free_slots = free_slots;
    auto* heap = static_cast<std::int64_t*>(resize(env, s->due_heap, cap * sizeof(std::int64_t)));
    if (heap == nullptr) return ZLMERR_NO_MEMORY;
    s->due_heap = heap;
    // Pushed from high to low so that the lowest index is popped first: growing from 4 to 8 pushes
    // 7, 6, 5, 4 and the next event gets slot 4.
    for (std::int64_t i = cap - 1; i >= old; --i) s->free_slots[s->free_count++] = i;
    s->capacity = cap;
    return 0;
}

// Frees the log with its queued events, which are dropped unprinted. The lock must be initialised
// and not held, because it is destroyed here.
void state_free(zlmenv* env, nodelog_state** p) {
    nodelog_state* s = *p;
    if (s == nullptr) return;
    // Only slots listed in the heap own an incumbent point, so the free slots are not visited.
    // This must run before the slot array is freed.
    for (std::int64_t i = 0; i < s->due_count; ++i) mem_free_env(env, &s->slots[s->due_heap[i]].incumbent_x);
    mem_free_env(env, &s->slots);
    mem_free_env(env, &s->free_slots);
    mem_free_env(env, &s->due_heap);
    thr_rwlock_destroy(&s->lock);
    mem_free_env(env, p);
}

incumbent_store* store_of(const nodelog_state* s) {
    return s->solve_state != nullptr ? s->solve_state->incumbents : nullptr;
}

// Steps 1-2 of a submission: prints the queued events that are due, in
// stamp order. A failing event stays queued.
int print_due(zlmenv* env, nodelog_state* s, zlmlp* problem, const search_controls* controls, bool all) {
    // The position is read once, before the loop, so that a whole batch is judged against the same
    // moment. With all set, the infinite count together with the largest worker number makes every
    // queued event due.
    std::int32_t worker = 0;
    const std::uint64_t now = all ? kCountInfinite : nodelog_clock(env, &worker);
    if (all) worker = INT32_MAX;
    while (s->due_count > 0) {
        const std::int64_t top = s->due_heap[0];
        // The root is the earliest event; if it is not due, no later one is either.
        if (!is_due(s->slots[top], now, worker)) break;
        if (int rc = nodelog_print_event(env, s, &s->slots[top], problem, controls); rc != 0) return rc;
        // The entry is popped only after it printed, and the slot becomes free only after the pop,
        // because heap_pop still compares through the slots.
        heap_pop(s);
        s->free_slots[s->free_count++] = top;
    }
    return 0;
}

// Step 4: the event waits in a slot. An incumbent report that must wait
// takes the incumbent's values now, so the file written later holds the
// incumbent of the moment of the report.
int enqueue(zlmenv* env, nodelog_state* s, const nodelog_event* e, zlmlp* problem) {
    if (s->free_count <= 0) {
        // The pool doubles, so a submission costs O(log n) amortised.
        const std::int64_t cap = s->capacity + std::max<std::int64_t>(1 - s->free_count, s->capacity);
        if (int rc = grow_pool(env, s, cap); rc != 0) return rc;
    }
    // Taken after a possible growth, since growing may move the slot array and would leave q
    // dangling.
    const std::int64_t slot = s->free_slots[--s->free_count];
    nodelog_event& q = s->slots[slot];
    // Overwrites whatever the slot's previous user left behind, including its pointers.
    q = *e;
    const char* prefix = param_str(env, ZLM_PARAM_INTSOLFILEPREFIX);
    incumbent_store* store = store_of(s);
    // The point is copied only if a solution file may be written from it: the event reports an
    // incumbent, brings no point of its own, and the file prefix parameter is not empty. The null
    // test on the store comes before inc_has_x uses it.
    if (q.incumbent_x == nullptr && q.is_incumbent && prefix != nullptr && prefix[0] != '\0' &&
        lp_is_valid(problem) && store != nullptr && inc_has_x(store)) {
        // At least one element is requested, so a problem without columns doesn't ask for zero
        // bytes and have a null result mistaken for lack of memory.
        q.incumbent_x = mem_env_alloc_array<double>(env, std::max(problem->data->ncols, 1));
        if (q.incumbent_x == nullptr || inc_copy_x(env, store, q.incumbent_x) != 0) {
            mem_free_env(env, &q.incumbent_x);
            // The slot was popped but is not in the heap yet, so it goes straight back to the free
            // stack and the queue is as it was before the call.
            s->free_slots[s->free_count++] = slot;
            return ZLMERR_NO_MEMORY;
        }
    }
    // Comes last: from here on print_due can find the event, so the slot has to be complete.
    heap_push(s, slot);
    return 0;
}

// A held report copies the incumbent point now, as a queued one does, from
// the worker's own store.
int hold_event(zlmenv* env, nodelog_handle* h, const nodelog_event* e, zlmlp* problem) {
    // The array grows on demand from 0 to 16, then 32, 64 and so on; a handle that never holds
    // anything allocates nothing.
    if (h->held_count == h->held_capacity) {
        const std::int64_t cap = std::max<std::int64_t>(16, 2 * h->held_capacity);
        auto* grown = static_cast<nodelog_event*>(resize(env, h->held, cap * sizeof(nodelog_event)));
        if (grown == nullptr) return ZLMERR_NO_MEMORY;
        h->held = grown;
        h->held_capacity = cap;
    }
    nodelog_event& q = h->held[h->held_count];
    q = *e;
    const char* prefix = param_str(env, ZLM_PARAM_INTSOLFILEPREFIX);
    incumbent_store* store = h->own_state != nullptr ? h->own_state->incumbents : nullptr;
    if (q.incumbent_x == nullptr && q.is_incumbent && prefix != nullptr && prefix[0] != '\0' &&
        lp_is_valid(problem) && store != nullptr && inc_has_x(store)) {
        q.incumbent_x = mem_env_alloc_array<double>(env, std::max(problem->data->ncols, 1));
        if (q.incumbent_x == nullptr || inc_copy_x(env, store, q.incumbent_x) != 0) {
            mem_free_env(env, &q.incumbent_x);
            return ZLMERR_NO_MEMORY;
        }
    }
    // The event counts as held only once its copy is complete. On an earlier return the entry lies
    // beyond held_count, so drop_held does not touch its pointers and the caller keeps ownership
    // of the event's text.
    ++h->held_count;
    return 0;
}

// Frees the points and texts of the entries from index from on and empties the list. Entries
// before from are taken as dealt with already. The array itself stays for reuse until
// nodelog_release.
void drop_held(zlmenv* env, nodelog_handle* h, std::int64_t from) {
    for (std::int64_t i = from; i < h->held_count; ++i) {
        mem_free_env(env, &h->held[i].incumbent_x);
        mem_free_env(env, &h->held[i].text);
    }
    h->held_count = 0;
}

// Holds the state's lock for the enclosing scope, so the early returns of the callers release it
// too.
class write_hold {
public:
    write_hold(zlmenv* env, nodelog_state* s) : lock_(env, &s->lock, true) {}

private:
    prog_lock lock_;
};

}  // namespace

// print_due and nodelog_submit read the clock through this pointer, so the rule for when an event
// is due can be replaced without touching the queue.
std::uint64_t (*nodelog_clock)(zlmenv* env, std::int32_t* worker) = team_clock;

// ---------------------------------------------------------------- life cycle

int nodelog_create(zlmenv* env, zlmlp* problem, mip_solve_state* solve_state, nodelog_handle** handle,
                   const nodelog_handle* previous) {
    if (handle == nullptr) return ZLMERR_NULL_POINTER;
    *handle = nullptr;
    clk_suspend_guard quiet(env);
    auto* s = static_cast<nodelog_state*>(mem_env_calloc(env, 1, sizeof(nodelog_state)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // If this fails, only the plain block is freed. state_free may be used from the next step on,
    // as it destroys the lock.
    if (int rc = thr_rwlock_init(env, &s->lock); rc != 0) {
        mem_free_env(env, &s);
        return rc;
    }
    s->env = env;
    s->problem = problem;
    s->solve_state = solve_state;
    // Starting values for the min on the incumbent and the max on the bound in
    // nodelog_carry_earlier; the objective is treated as one to minimise.
    s->best_incumbent = kProgNone;
    s->best_bound = -kProgNone;
    s->pending_cut_kind = kNoCutReport;
    auto* h = static_cast<nodelog_handle*>(mem_env_calloc(env, 1, sizeof(nodelog_handle)));
    if (h == nullptr || grow_pool(env, s, kNodelogInitialSlots) != 0) {
        mem_free_env(env, &h);
        state_free(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    // A log that follows another takes over its line count and the position of its last line. A
    // later nodelog_start with fresh set clears the count and the ticks again.
    if (previous != nullptr && previous->state != nullptr) {
        s->last_line_ticks = previous->state->last_line_ticks;
        s->last_line_worker = previous->state->last_line_worker;
        s->lines = previous->state->lines;
    }
    // The creator is writer 0, which nodelog_report treats specially: its events are printed at
    // once and never queued.
    s->writers = 1;
    h->state = s;
    h->writer = 0;
    *handle = h;
    return 0;
}

// Adds a writer to an existing log. Both handles then share one state, which lives until the last
// of them is released. On failure *handle is null and the writer count is unchanged.
int nodelog_attach(zlmenv* env, nodelog_handle** handle, nodelog_handle* existing) {
    if (handle == nullptr || existing == nullptr || existing->state == nullptr) return ZLMERR_NULL_POINTER;
    *handle = nullptr;
    auto* h = static_cast<nodelog_handle*>(mem_env_calloc(env, 1, sizeof(nodelog_handle)));
    if (h == nullptr) return ZLMERR_NO_MEMORY;
    nodelog_state* s = existing->state;
    {
        write_hold hold(env, s);
        // The old count becomes the number, so the first handle attached beside the creator gets
        // 1. The lock keeps two workers that attach at the same time from reading the same count.
        h->writer = s->writers++;
    }
    h->state = s;
    *handle = h;
    return 0;
}

// Attaches a writer whose reports and texts collect in its own array instead of going to the log.
// They appear only through nodelog_hand_over; a release before that discards them. own_state
// supplies the incumbent that hold_event copies, since the log's solve state belongs to another
// search.
int nodelog_attach_held(zlmenv* env, nodelog_handle** handle, nodelog_handle* existing,
                        mip_solve_state* own_state) {
    if (int rc = nodelog_attach(env, handle, existing); rc != 0) return rc;
    (*handle)->holds = 1;
    (*handle)->own_state = own_state;
    return 0;
}

// Prints what a holding handle collected, in the order in which it was reported and without regard
// to stamps or the due heap. The lock is held across the whole list, so lines of other writers
// can't come in between. After a failed print the entries not yet reached are dropped, not kept
// for another try.
int nodelog_hand_over(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls) {
    if (handle == nullptr || handle->state == nullptr || handle->held_count == 0) return 0;
    nodelog_state* s = handle->state;
    write_hold hold(env, s);
    clk_suspend_guard quiet(env);
    int rc = 0;
    std::int64_t i = 0;
    for (; i < handle->held_count && rc == 0; ++i) {
        nodelog_event& e = handle->held[i];
        if (e.text != nullptr) {
            chan_msgstr_alloc(env_allocator(s->env), s->env->channel[kChanResults], e.text);
            mem_free_env(env, &e.text);
        } else {
            // The printer frees the event's incumbent point.
            rc = nodelog_print_event(s->env, s, &e, problem, controls);
        }
    }
    drop_held(env, handle, i);
    return rc;
}

// Discards what is still held, then gives up the handle's share of the state. The last handle to
// go frees the state along with events still queued, so they must be flushed first if they are to
// be seen.
void nodelog_release(zlmenv* env, nodelog_handle** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    drop_held(env, *handle, 0);
    mem_free_env(env, &(*handle)->held);
    nodelog_state* s = (*handle)->state;
    bool last = false;
    if (s != nullptr) {
        // The inner scope matters: the lock has to be released before state_free destroys it. The
        // decision is made under the lock, so exactly one handle sees the count reach zero.
        write_hold hold(env, s);
        last = --s->writers <= 0;
    }
    if (last) state_free(env, &s);
    mem_free_env(env, handle);
}

// Merges results known from before into the log; values can only get tighter. With a logged bound
// of 10 and an incumbent of 20, a bound of 12 and a stored objective of 18 give 12 and 18, while a
// bound of 8 would change nothing.
void nodelog_carry_earlier(nodelog_handle* handle, double bound) {
    if (handle == nullptr || handle->state == nullptr) return;
    nodelog_state* s = handle->state;
    s->best_bound = std::max(s->best_bound, bound);
    const incumbent_store* store = store_of(s);
    if (store != nullptr && inc_has_incumbent(store)) {
        s->incumbent_seen = 1;
        s->best_incumbent = std::min(s->best_incumbent, inc_get_objective(store));
    }
}

// Sets up the header and counters for a solve. A fresh start owes a header and counts lines from
// zero; a continued one keeps its header as printed and takes the kept nodes over from the solve
// state. If neither applies, only the incumbent flags can change.
void nodelog_start(nodelog_handle* handle, zlmlp* problem, int fresh, int continuing) {
    if (handle == nullptr || handle->state == nullptr) return;
    nodelog_state* s = handle->state;
    const mip_solve_state* ss = s->solve_state;
    (void)problem;
    incumbent_store* store = store_of(s);
    if (store != nullptr && inc_has_incumbent(store)) {
        s->incumbent_seen = 1;
        s->incumbent_at_start = 1;
    }
    if (fresh) {
        // The header is printed by a Benders master log before; this problem
        // record carries no such log, so a fresh log always owes its header.
        s->header_done = 0;
        s->lines = 0;
        s->last_line_ticks = 0;
    } else if (continuing > 0 && ss != nullptr) {
        s->carried_nodes = ss->kept_nodes;
        s->carried_bytes = ss->kept_node_bytes;
        s->header_done = 1;
    }
}

// Makes the target report the source's progress. The line count, header flag, pending cuts and
// queued events stay the target's own.
void nodelog_copy_progress(zlmenv* env, nodelog_handle* target, const nodelog_handle* source) {
    if (target == nullptr || source == nullptr || target->state == nullptr || source->state == nullptr) return;
    nodelog_state* t = target->state;
    const nodelog_state* f = source->state;
    // Handles attached to the same log share one state, so there is nothing to copy.
    if (t == f) return;
    write_hold hold(env, t);
    t->node_events = f->node_events;
    t->nodes_left = f->nodes_left;
    t->carried_nodes = f->carried_nodes;
    t->carried_bytes = f->carried_bytes;
    t->iterations = f->iterations;
    t->files_written = f->files_written;
    t->incumbent_seen = f->incumbent_seen;
    t->incumbent_at_start = f->incumbent_at_start;
    t->best_incumbent = f->best_incumbent;
    t->best_bound = f->best_bound;
}

// Puts the fields that nodelog_copy_progress transfers back to the values they have after
// nodelog_create. Queued events and the line count are left alone.
void nodelog_reset_progress(zlmenv* env, nodelog_handle* handle) {
    if (handle == nullptr || handle->state == nullptr) return;
    nodelog_state* s = handle->state;
    write_hold hold(env, s);
    s->node_events = 0;
    s->nodes_left = 0;
    s->carried_nodes = 0;
    s->carried_bytes = 0;
    s->iterations = 0;
    s->files_written = 0;
    s->incumbent_seen = 0;
    s->incumbent_at_start = 0;
    s->best_incumbent = kProgNone;
    s->best_bound = -kProgNone;
}

// ---------------------------------------------------------------- events

void nodelog_stamp(zlmenv* env, nodelog_event* e) {
    // Ticks and worker number together are the sort key of the queue; they must come from the
    // thread that reports.
    e->stamp_ticks = clk_count(clk_current(env));
    e->worker = thr_worker_number(env);
}

// Sets every field to its neutral value, with -1 where 0 would be a real count or index. It also
// wipes the stamp and overwrites the text and point pointers without freeing them, so it must not
// be used on an event that still owns either.
void nodelog_event_clear(nodelog_event* e) {
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->node_objective = -kProgNone;
    e->incumbent_value = kProgNone;
    e->best_bound = -kProgNone;
    e->iterations = -1;
    e->writer = -1;
    e->cut_report_kind = kNoCutReport;
    e->iinf = -1;
    e->nodes_left = -1;
    e->branch_var = -1;
    e->parent_id = -1;
    e->branch_dir = 'N';
}

void nodelog_event_init(zlmenv* env, nodelog_event* e, zlmlp* node_problem, const nodelog_branch* node,
                        char direction, double objective, int kind, int iinf, int is_incumbent, int by_heuristic,
                        int is_node) {
    // Must precede the stamp, which it would otherwise erase.
    nodelog_event_clear(e);
    nodelog_stamp(env, e);
    e->node_objective = objective;
    e->node_id = node != nullptr ? node->node_id : 0;
    e->node_kind = kind;
    e->iinf = iinf;
    e->is_incumbent = is_incumbent;
    e->by_heuristic = by_heuristic;
    e->is_node = is_node;
    e->lp_primal = lp_is_valid(node_problem) && lp_solution_primal_feasible(node_problem) ? 1 : 0;
    // The status is kept only for a stopped node without a feasible point; in other cases it stays
    // zero from the clear.
    if (kind == kNodeStopped && !e->lp_primal && lp_is_valid(node_problem)) e->lp_status = node_problem->status;
    // For events that are not nodes the branching fields keep their neutral values, -1 and 'N'.
    if (is_node && node != nullptr) {
        e->branch_var = node->var;
        e->parent_id = node->parent_id;
        e->depth = node->depth;
        e->branch_dir = direction;
    }
}

int nodelog_node_event(zlmenv* env, nodelog_handle* handle, zlmlp* node_problem, const search_controls* controls,
                       nodelog_event* e, double best_bound, double incumbent_value, int has_incumbent,
                       const std::int32_t* cut_counts, std::int64_t nodes_left, std::int64_t iterations) {
    // Replaces the stamp set by nodelog_event_init, so the event is ordered by the moment of this
    // call. It is taken before the clock is suspended for the log's own work.
    nodelog_stamp(env, e);
    clk_suspend_guard quiet(env);
    e->best_bound = best_bound;
    e->incumbent_value = incumbent_value;
    e->has_incumbent = has_incumbent;
    e->nodes_left = nodes_left;
    e->iterations = iterations;
    nodelog_fold_cuts(cut_counts, &e->cut_report_kind, &e->cut_count);
    return nodelog_report(env, handle, e, node_problem, controls);
}

// Builds and reports an event in one call. Once the team has been asked to stop, the event is
// dropped and 0 is returned.
int nodelog_root_event(zlmenv* env, nodelog_handle* handle, zlmlp* node_problem, const search_controls* controls,
                       const nodelog_branch* node, double objective, double best_bound, double incumbent_value,
                       char direction, int kind, int has_incumbent, const std::int32_t* cut_counts,
                       std::int64_t nodes_left, std::int64_t iterations, int iinf, int is_incumbent,
                       int by_heuristic, int is_node) {
    if (thr_team_stop_requested(env)) return 0;
    nodelog_event e;
    {
        clk_suspend_guard quiet(env);
        nodelog_event_init(env, &e, node_problem, node, direction, objective, kind, iinf, is_incumbent,
                           by_heuristic, is_node);
    }
    return nodelog_node_event(env, handle, node_problem, controls, &e, best_bound, incumbent_value, has_incumbent,
                              cut_counts, nodes_left, iterations);
}

// Reduces the counts per cut kind to one kind and a total. Counts of 0, 3, 0 give kind 1 and total
// 3; 2, 3, 0 give kSeveralCutKinds and total 5. A null array or one without positive counts gives
// kNoCutReport and 0.
void nodelog_fold_cuts(const std::int32_t* counts, std::int32_t* kind, std::int32_t* total) {
    std::int32_t k = kNoCutReport, sum = 0;
    for (int i = 0; counts != nullptr && i < kNodelogCutKinds; ++i) {
        if (counts[i] <= 0) continue;
        k = k == kNoCutReport ? i : kSeveralCutKinds;
        sum += counts[i];
    }
    *kind = k;
    *total = sum;
}

// Path of a writer that must respect the order. The caller holds the state's write lock, as
// nodelog_report does; none is taken here. Queued events that are due go out first, then the new
// event is printed directly or left to wait.
int nodelog_submit(zlmenv* env, nodelog_handle* handle, nodelog_event* e, mip_solve_state* solve_state,
                   zlmlp* problem, const search_controls* controls) {
    (void)solve_state;
    nodelog_state* s = handle->state;
    if (int rc = print_due(env, s, problem, controls, false); rc != 0) return rc;
    std::int32_t worker = 0;
    const std::uint64_t now = nodelog_clock(env, &worker);
    // If the team's earliest position is (90, worker 0), an event stamped (100, worker 2) is
    // queued; once the position reaches (100, worker 2), it is due. A due event uses no slot.
    if (is_due(*e, now, worker)) return nodelog_print_event(env, s, e, problem, controls);
    return enqueue(env, s, e, problem);
}

int nodelog_report(zlmenv* env, nodelog_handle* handle, nodelog_event* e, zlmlp* problem,
                   const search_controls* controls) {
    if (handle == nullptr || handle->state == nullptr) return 0;
    e->writer = handle->writer;
    // Decided before the lock is taken: the held list belongs to this handle alone, so a holding
    // worker doesn't wait for other writers.
    if (handle->holds != 0) return hold_event(env, handle, e, problem);
    write_hold hold(env, handle->state);
    // The lines go to the channels of the environment the log belongs to,
    // also when a search worker on an environment of its own reports.
    if (handle->writer == 0) return nodelog_print_event(handle->state->env, handle->state, e, problem, controls);
    return nodelog_submit(env, handle, e, handle->state->solve_state, problem, controls);
}

// Ignores the clock and prints every queued event in stamp order, stopping at the first that
// fails.
int nodelog_flush_all(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls) {
    if (handle == nullptr || handle->state == nullptr) return 0;
    return print_due(env, handle->state, problem, controls, true);
}

// Prints events that have become due since the last submission, without adding a new one. Events
// still ahead of the team's position stay queued.
int nodelog_flush_due(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls) {
    if (handle == nullptr || handle->state == nullptr) return 0;
    write_hold hold(env, handle->state);
    return print_due(env, handle->state, problem, controls, false);
}

int nodelog_add_cuts(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls,
                     const std::int32_t* cut_counts) {
    if (handle == nullptr || handle->state == nullptr) return 0;
    nodelog_state* s = handle->state;
    write_hold hold(env, s);
    if (int rc = print_due(env, s, problem, controls, false); rc != 0) return rc;
    std::int32_t kind = kNoCutReport, total = 0;
    nodelog_fold_cuts(cut_counts, &kind, &total);
    if (kind >= kSeveralCutKinds) {
        s->pending_cut_kind =
            (s->pending_cut_kind == kNoCutReport || s->pending_cut_kind == kind) ? kind : kSeveralCutKinds;
        s->pending_cuts += total;
    }
    return 0;
}

// Writes free text to the log. A holding handle stores the formatted text among its events, so it
// keeps its place between them at hand-over. Other handles write at once, past the queue, so the
// text can appear before events that are still waiting.
int mipprog_log_text(zlmenv* env, nodelog_handle* handle, const char* format, ...) {
    if (handle == nullptr || handle->state == nullptr || format == nullptr) return 0;
    nodelog_state* s = handle->state;
    if (handle->holds != 0) {
        clk_suspend_guard quiet(env);
        va_list ap;
        va_start(ap, format);
        // The arguments are walked twice, once for measuring and once for writing, and a va_list
        // can't be reused after vsnprintf has consumed it.
        va_list again;
        va_copy(again, ap);
        const int len = std::vsnprintf(nullptr, 0, format, ap);
        va_end(ap);
        nodelog_event e;
        nodelog_event_clear(&e);
        e.writer = handle->writer;
        // The measured length excludes the terminating zero: a text of 5 characters needs 6 bytes.
        e.text = len >= 0 ? mem_env_alloc_array<char>(env, static_cast<std::uint64_t>(len) + 1) : nullptr;
        if (e.text != nullptr) std::vsnprintf(e.text, static_cast<std::size_t>(len) + 1, format, again);
        va_end(again);
        // A format that can't be converted is skipped without an error; only a failed allocation
        // is reported.
        if (e.text == nullptr) return len < 0 ? 0 : ZLMERR_NO_MEMORY;
        // On success the held list owns the text and drop_held or nodelog_hand_over frees it; on
        // failure it is still ours. The null problem is harmless because a cleared event is no
        // incumbent, so hold_event never looks at it.
        const int rc = hold_event(env, handle, &e, nullptr);
        if (rc != 0) mem_free_env(env, &e.text);
        return rc;
    }
    write_hold hold(env, s);
    clk_suspend_guard quiet(env);
    va_list ap;
    va_start(ap, format);
    const int rc = chan_msg_alloc(env_allocator(s->env), s->env->channel[kChanResults], format, ap);
    va_end(ap);
    return rc < 0 ? rc : 0;
}

// Reports a new incumbent found at the given node. The event takes the better of the two bounds
// that the solve state knows, or -kProgNone without a solve state.
int mipprog_log_event(zlmenv* env, nodelog_handle* handle, mip_solve_state* ss, const search_controls* controls,
                      zlmlp* problem, std::int64_t node, double objective, std::int64_t open_adjust,
                      std::int64_t iterations, int by_heuristic) {
    if (thr_team_stop_requested(env)) return 0;
    nodelog_event e;
    nodelog_stamp(env, &e);
    // The stamp is read first, before the clock is suspended, and put aside because
    // nodelog_event_clear wipes the whole event.
    const std::uint64_t stamp = e.stamp_ticks;
    const std::int32_t worker = e.worker;
    clk_suspend_guard quiet(env);
    nodelog_event_clear(&e);
    e.stamp_ticks = stamp;
    e.worker = worker;
    e.node_id = node;
    e.incumbent_value = objective;
    double bound = ss != nullptr ? ss->best_bound : -kProgNone;
    if (ss != nullptr && ss->bounds != nullptr) bound = std::max(bound, mipprog_best_bound(ss->bounds));
    e.best_bound = bound;
    e.iterations = iterations;
    e.by_heuristic = by_heuristic;
    e.is_incumbent = 1;
    e.node_kind = 0;
    e.iinf = 0;
    e.has_incumbent = 1;
    e.lp_primal = lp_is_valid(problem) && problem->solution != nullptr ? 1 : 0;
    std::int64_t open = 0;
    if (ss != nullptr && ss->tree != nullptr)
        open = tree_open_node_count(ss->tree);
    // One node fewer than the tree's count plus the caller's adjustment: 7 open nodes and an
    // adjustment of 0 report 6, an adjustment of 1 reports 7.
    e.nodes_left = open + open_adjust - 1;
    return nodelog_report(env, handle, &e, problem, controls);
}

// ---------------------------------------------------------------- accessors

void nodelog_carried(const nodelog_handle* handle, std::int64_t* nodes, double* bytes) {
    // Either output may be null if the caller doesn't want it; a handle without a state yields
    // zeros.
    const nodelog_state* s = handle != nullptr ? handle->state : nullptr;
    if (nodes != nullptr) *nodes = s != nullptr ? s->carried_nodes : 0;
    if (bytes != nullptr) *bytes = s != nullptr ? s->carried_bytes : 0.0;
}

void nodelog_clear_carried(zlmlp* problem) {
    if (!lp_is_valid(problem) || problem->mip == nullptr) return;
    mip_solve_state* ss = problem->mip->solve_state;
    // With a pending node the carried counts stay as they are.
    if (ss == nullptr || ss->pending_node != nullptr || ss->nodelog == nullptr || ss->nodelog->state == nullptr)
        return;
    ss->nodelog->state->carried_nodes = 0;
    ss->nodelog->state->carried_bytes = 0;
}

std::int64_t nodelog_files_written(const nodelog_handle* handle) {
    return handle != nullptr && handle->state != nullptr ? handle->state->files_written : 0;
}


}  // namespace zelmo
