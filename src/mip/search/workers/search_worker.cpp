// A search worker: its set-up, its cycles of limits, batches of node
// processing and synchronisation with the master state, and the hand-back
// of its nodes at the end; with the node buffer it dives in and the small
// synchronisation steps between batches. One of several workers runs its
// batches on its own clone of the solve state, outside the turn, and
// merges with the master and exchanges nodes holding it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "mip/search/workers/worker_batch.hpp"
#include "mip/search/workers/worker_turns.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/clock_reading.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void (*bc_test_worker_pause)(int thread) = nullptr;
std::int64_t bc_test_request_handovers = 0;
int bc_worker_cut_sync = 2;

namespace {

constexpr int kHiddenKeepCutoffRoot = 2114;
constexpr double kNoValue = 1e75;
constexpr int kRemovedAtEnd = 6;
constexpr int kRemovedByCutoff = 2;
constexpr int kWhereMip = 101;

// A slot emptied, keeping the buffer's count.
mip_node* take_slot(node_buffer* b, int k) {
    if (k < 0 || k >= kNodeBufferSlots || b->slots[k] == nullptr) return nullptr;
    mip_node* node = b->slots[k];
    b->slots[k] = nullptr;
    --b->count;
    return node;
}

void remove_counted(zlmenv* env, mip_solve_state* s, mip_node** node, int reason) {
    if (s->stats != nullptr) mipprog_node_removed(env, s->stats, *node, reason);
    node_free(env, node);
}

// A node into the tree of `to` with that tree's key; a node the tree
// cannot take is counted out of `counted` and freed.
int insert_or_lose(zlmenv* env, mip_solve_state* to, mip_solve_state* counted, mip_node** node) {
    int rc = tree_insert_node(env, to, node, tree_node_key(env, to, *node));
    if (*node != nullptr) {
        remove_counted(env, counted, node, kRemovedAtEnd);
        rc = rc != 0 ? rc : ZLMERR_NO_MEMORY;
    }
    return rc;
}

// The master's next node into the worker's tree; *moved tells whether the
// master had one.
int take_best(zlmenv* env, mip_solve_state* m, mip_solve_state* w, bool* moved) {
    mip_node* node = nullptr;
    int rc = tree_take_node(env, m, &node);
    *moved = rc == 0 && node != nullptr;
    if (*moved) rc = insert_or_lose(env, w, w, &node);
    return rc;
}

// The worker's bound arrays: lower bounds per node-problem column, upper
// bounds per column and per extra column of the state.
int make_bound_block(zlmenv* env, worker_slot* slot) {
    const std::int64_t n = slot->node_lp->data->ncols;
    const std::int64_t extra = slot->node_lp->data->nrows;
    const std::int64_t lower_len = (n + 1) & ~std::int64_t{1};
    slot->bound_block = mem_env_alloc_array<double>(env, lower_len + n + extra);
    if (slot->bound_block == nullptr) return ZLMERR_NO_MEMORY;
    slot->lower = slot->bound_block;
    slot->upper = slot->bound_block + lower_len;
    return 0;
}

// Every node left in the buffer to the master tree; a node that is not
// complete cannot be stored and is counted out.
int return_buffered(zlmenv* env, worker_slot* slot, node_buffer* b, int status) {
    mip_solve_state* s = slot->master_state;
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = take_slot(b, k);
        if (node == nullptr) continue;
        if (node->storage == 'T' && s->tree != nullptr) {
            tree_buffer_node(env, s, slot->thread, node);
        } else {
            remove_counted(env, s, &node, kRemovedAtEnd);
            status = bc_status_combine(status, kStatusNodeMemory);
        }
    }
    const int rc = s->tree != nullptr ? tree_flush_buffer(env, s, slot->thread) : 0;
    return bc_status_combine(status, bc_status_map_nomem(rc));
}

// The node the worker starts from, as its buffer's only node.
void take_first_node(worker_slot* slot, node_buffer* b) {
    if (slot->first_node != nullptr) {
        b->slots[0] = slot->first_node;
        b->count = 1;
    }
    slot->first_node = nullptr;
}

// The node a search stopped by its caller (the informational callback or a
// terminate request: 113, 114) or at its own node, time or tick limit
// continues from is packed while the worker's node problem still describes
// it: the node problem is gone when the next optimization call takes the
// node up, or when the caller grabs the open nodes, and a node loaded without
// its dive's bound changes is another node.
// Sub-MIPs end at their limits and are never taken up again: their nodes stay
// as they are. The packing after a limit does not count as work, so a run
// that ends there reports the ticks it had when it stopped.
bool bc_stop_continues(const zlmenv* env, int status) {
    switch (status) {
    case ZLMMIP_ABORT_FEAS:
    case ZLMMIP_ABORT_INFEAS:
        return true;
    case ZLMMIP_NODE_LIM_FEAS:
    case ZLMMIP_NODE_LIM_INFEAS:
    case ZLMMIP_TIME_LIM_FEAS:
    case ZLMMIP_TIME_LIM_INFEAS:
    case ZLMMIP_DETTIME_LIM_FEAS:
    case ZLMMIP_DETTIME_LIM_INFEAS:
        return env->submip_depth == 0;
    default:
        return false;
    }
}

int bc_pack_continue_node(zlmenv* env, worker_slot* slot, int status) {
    mip_node* node = slot->first_node;
    if (node == nullptr || node->storage == 'T') return 0;
    if (!bc_stop_continues(env, status)) return 0;
    const bool caller_stop = status == ZLMMIP_ABORT_FEAS || status == ZLMMIP_ABORT_INFEAS;
    const clk_suspend_guard quiet(caller_stop ? nullptr : env);
    const int rc = node_buffer_encode_live(env, slot->node_lp, slot->ext, slot->lp->data->ctype, node);
    return bc_status_map_nomem(rc);
}

// The nodes left in the buffer at the end: the current one survives the
// worker in the slot, complete ones go to the tree, the others are lost.
int hand_back(zlmenv* env, worker_slot* slot, node_buffer* b, bool cycled, int status) {
    if (cycled || slot->first_node == nullptr) slot->first_node = take_slot(b, b->current);
    return return_buffered(env, slot, b, bc_pack_continue_node(env, slot, status));
}

// One of several workers hands back everything it holds: the current node
// (which relies on the worker's node problem) packed first, then every
// complete node to the tree.
int hand_back_all(zlmenv* env, worker_slot* slot, node_buffer* b) {
    int status = 0;
    if (mip_node* current = b->slots[b->current]; current != nullptr && current->storage != 'T') {
        const int rc = node_buffer_encode_live(env, slot->node_lp, slot->ext, slot->lp->data->ctype, current);
        status = bc_status_combine(status, bc_status_map_nomem(rc));
    }
    return return_buffered(env, slot, b, status);
}

// The worker's own numbering of nodes and node events among slot->threads.
void number_nodes(worker_slot* slot, search_controls* c) {
    const mip_solve_state* master = slot->master_state;
    c->seqnum_step = slot->threads;
    c->next_seqnum = master->next_node + slot->thread;
    c->node_counter = master->node_counter + slot->thread - (slot->thread != 0 ? slot->threads : 0);
}

std::uint64_t ticks_of(zlmenv* env) { return clk_count(clk_current(env)); }

// What a worker made for its cycles, freed at its end.
void release_worker(zlmenv* env, worker_slot* slot, search_controls* c, callback_context* ctx,
                    branch_child** children) {
    if (*children != nullptr)
        branch_children_free(env, children, c->cb_child_capacity);
    // The array was the worker's: a later search on the same controls (the
    // depth-first switch, polishing) starts without one.
    c->cb_child_capacity = 0;
    bc_cbcontext_release(env, ctx);
    mem_free_env(env, &slot->bound_block);
    slot->lower = slot->upper = nullptr;
}

// The action of the next cycle: process a batch while nodes are left, else
// finish (one worker).
int decide(const worker_slot* slot, const node_buffer* b) {
    const bool work = b->count > 0 || (slot->state->tree != nullptr && !tree_is_empty(slot->state->tree));
    return work ? 1 : -2;
}

}  // namespace

// ---------------------------------------------------------------- node buffer and batch limits

void node_buffer_prune(zlmenv* env, node_buffer* b, mip_solve_state* s, double cutoff) {
    const bool all = cutoff <= s->best_bound;
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = b->slots[k];
        if (node == nullptr || (!all && node->bound < cutoff)) continue;
        node = take_slot(b, k);
        remove_counted(env, s, &node, kRemovedByCutoff);
    }
}

void batch_limits_init(batch_limits* l) {
    l->exchange_quota = -1;
    l->node_budget = -1;
    l->open_node_cap = -1;
    l->tick_budget = ~std::uint64_t{0};
    l->switch_budget = 9223372036800000000LL;
    l->switch_mark = 0;
    l->incumbent_mark = -kNoValue;
    l->bound_mark = kNoValue;
}

// ---------------------------------------------------------------- synchronisation

int bc_stop_flag_get(const worker_slot* slot) { return slot->stop->load(std::memory_order_acquire); }
void bc_stop_flag_set(worker_slot* slot) { slot->stop->store(1, std::memory_order_release); }
void bc_startup_failed_set(worker_slot* slot) { slot->startup_failed->store(1, std::memory_order_release); }

void bc_publish_local_bound(worker_slot* slot, const node_buffer* buffer) {
    if (slot->all_slots == nullptr) return;
    double bound = kNoValue;
    std::int64_t count = 0;
    for (const mip_node* node : buffer->slots) {
        if (node == nullptr) continue;
        bound = std::min(bound, node->bound);
        ++count;
    }
    // A worker on a clone also holds the nodes of its own tree.
    const mip_solve_state* w = slot->state;
    if (w != slot->master_state && w->tree != nullptr) {
        const std::int64_t open = tree_open_node_count(w->tree);
        if (open > 0) {
            bound = std::min(bound, w->tree->least_bound);
            count += open;
        }
    }
    slot->held_bound = bound;
    slot->held_nodes = count;
}

void bc_gather_held_bounds(worker_slot* slot) {
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    m->held_bound = kNoValue;
    m->held_nodes = 0;
    if (slot->all_slots == nullptr) return;
    double others = kNoValue;
    std::int64_t other_nodes = 0;
    for (int j = 0; j < slot->threads; ++j) {
        const worker_slot* o = &slot->all_slots[j];
        if (o->held_nodes == 0) continue;
        m->held_bound = std::min(m->held_bound, o->held_bound);
        m->held_nodes += o->held_nodes;
        if (j == slot->thread) continue;
        others = std::min(others, o->held_bound);
        other_nodes += o->held_nodes;
    }
    const std::int64_t open = m->tree != nullptr ? tree_open_node_count(m->tree) : 0;
    m->open_node_total = open + m->held_nodes;
    if (w == m) return;
    // The clone sees every node it does not hold as held elsewhere, so that
    // its own bound and closure tests never miss them.
    w->held_bound = others;
    w->held_nodes = other_nodes;
    if (open > 0) {
        w->held_bound = std::min(w->held_bound, m->tree->least_bound);
        w->held_nodes += open;
    }
    w->open_node_total = m->open_node_total;
}

namespace {

// The turn the calling thread holds while it calls the informational
// callbacks (none outside such a call): what bc_hold_search_workers waits on.
struct held_turn {
    worker_turns* turns;
    int thread;
};
thread_local held_turn t_held_turn{nullptr, -1};

class held_turn_scope {
public:
    held_turn_scope(worker_turns* turns, int thread) : saved_(t_held_turn) { t_held_turn = held_turn{turns, thread}; }
    ~held_turn_scope() { t_held_turn = saved_; }
    held_turn_scope(const held_turn_scope&) = delete;
    held_turn_scope& operator=(const held_turn_scope&) = delete;

private:
    held_turn saved_;
};

// The thread's work in the search environment's name counted on its
// worker's clock, for one scope.
class worker_clock_scope {
public:
    worker_clock_scope(const zlmenv* root, const zlmenv* worker) : saved_(clk_worker_enter(root, worker)) {}
    ~worker_clock_scope() { clk_worker_leave(saved_); }
    worker_clock_scope(const worker_clock_scope&) = delete;
    worker_clock_scope& operator=(const worker_clock_scope&) = delete;

private:
    clk_worker_mark saved_;
};

}  // namespace

int bc_hold_search_workers() {
    const held_turn h = t_held_turn;
    if (h.turns == nullptr || h.thread < 0) return 0;
    turns_hold_others(h.turns, h.thread);
    return 1;
}

namespace {

// The master state's lock held for writing for one scope. The merges below
// change figures an asynchronous look at the search reads under the read
// lock (the node counts, the open nodes, the best bound); the turn orders
// the workers among themselves but not against that look. The lock changes
// neither what is merged nor the ticks charged for it.
class master_write_guard {
public:
    master_write_guard(zlmenv* env, mip_solve_state* s) : s_(s) { bc_state_lock(env, s_, 1); }
    ~master_write_guard() { bc_state_unlock(s_); }
    master_write_guard(const master_write_guard&) = delete;
    master_write_guard& operator=(const master_write_guard&) = delete;

private:
    mip_solve_state* s_;
};

// Learned clauses: afterwards the clone's store and the master's hold the
// same rows, and the clone's watch set follows its store. A clone that has
// learned nothing yet starts from a copy of the master's rows.
int merge_learned_rows(zlmenv* env, mip_solve_state* m, mip_solve_state* w, search_controls* c, detclock* ticks) {
    if (w->learned_rows == nullptr) {
        if (m->learned_rows == nullptr || m->learned_rows->nrows == 0) return 0;
        const int rc = brow_store_clone(env, &w->learned_rows, m->learned_rows);
        if (rc != 0) brow_store_free(env, &w->learned_rows);
        return rc;
    }
    if (m->learned_rows == nullptr) {
        if (int rc = brow_store_create(env, &m->learned_rows, w->learned_rows->ncols); rc != 0) return rc;
    }
    return brow_store_merge(env, m->learned_rows, w->learned_rows, c != nullptr ? c->bound_rows : nullptr, ticks);
}

}  // namespace

int bc_worker_merge(worker_slot* slot, void* merge_record) {
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    if (w == m || w == nullptr) return 0;
    zlmenv* env = slot->env;
    detclock* ticks = clk_current(env);
    std::uint64_t units = 0;
    // A node a worker dropped unsettled holds against the master's end as
    // against its own; the least bound is the same whatever the order.
    if (w->unsettled_bound < 1e75) {
        master_write_guard hold(env, m);
        m->unsettled_bound = std::min(m->unsettled_bound, w->unsettled_bound);
    }
    if (m->row_cut_flags != nullptr && w->row_cut_flags != nullptr)
        bc_row_flags_merge(std::min(m->row_cut_flags_count, w->row_cut_flags_count), m->row_cut_flags,
                           w->row_cut_flags, &units);
    if (m->cutoff_table != nullptr && w->cutoff_table != nullptr)
        (void)branch_cft_merge(env, m->cutoff_table, w->cutoff_table);
    if (m->incumbents != nullptr && w->incumbents != nullptr) {
        (void)inc_count_since_sync(env, w->incumbents, m->incumbents);
        (void)inc_merge_clone(env, w->incumbents, m->incumbents);
        inc_sync_clone(env, w->incumbents, m->incumbents);
    }
    int status = 0;
    if (m->pool != nullptr && w->pool != nullptr) status = pool_merge_worker(env, slot->lp, m->pool, w->pool);
    if (auto* record = static_cast<bc_merge_record*>(merge_record); record != nullptr) {
        {
            master_write_guard hold(env, m);
            bc_merge_states(env, record, m, w, slot);
        }
        if (m->pc_table != nullptr && w->pc_table != nullptr) {
            pc_table_to_delta(m->pc_table, w->pc_table, ticks);
            pc_table_merge_delta(m->pc_table, w->pc_table, ticks);
            pc_table_refresh(m->pc_table, w->pc_table, ticks);
        }
        if (m->sos_maxima != nullptr && w->sos_maxima != nullptr) sos_maxima_merge(m->sos_maxima, w->sos_maxima, &units);
    }
    // Global bounds: each side keeps the tighter of the two, over the
    // columns and the slacks of the problem's own rows; the rows past those
    // are each node problem's cuts, which differ between the two sides.
    if (m->global_lb != nullptr && w->global_lb != nullptr && m->global_ub != nullptr && w->global_ub != nullptr) {
        const std::int64_t cols = std::min<std::int64_t>(m->problem_cols, slot->lp->data->ncols);
        const std::int64_t n = std::min({m->global_count, w->global_count, cols + slot->lp->data->nrows});
        for (std::int64_t j = 0; j < n; ++j) {
            if (j < cols) m->global_lb[j] = w->global_lb[j] = std::max(m->global_lb[j], w->global_lb[j]);
            m->global_ub[j] = w->global_ub[j] = std::min(m->global_ub[j], w->global_ub[j]);
        }
        units += 2 * static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    }
    status = bc_status_combine(
        status, bc_status_map_nomem(merge_learned_rows(env, m, w, slot->controls, ticks)));
    if (node_lp_fault_present(&w->fault)) node_lp_fault_copy(&m->fault, &w->fault);
    m->next_node = std::max(m->next_node, w->next_node);
    clk_charge(ticks, units);
    return status;
}

void bc_worker_stats_merge(worker_slot* slot) {
    if (slot->state == slot->master_state || slot->state == nullptr) return;
    if (slot->master_state->stats != nullptr && slot->state->stats != nullptr) {
        master_write_guard hold(slot->env, slot->master_state);
        mipprog_stats_merge(slot->master_state->stats, slot->state->stats, slot->threads);
    }
}

void bc_pause_point(pause_record* p, zlmenv* worker_env) {
    if (p == nullptr) return;
    const auto ticks = static_cast<std::int64_t>(clk_count(clk_current(worker_env)));
    pthread_mutex_lock(&p->mutex);
    while (p->busy != 0) pthread_cond_wait(&p->cond, &p->mutex);
    if (p->waiting > 0) {
        p->release_ticks = ticks;
        p->busy = 1;
        pthread_cond_broadcast(&p->cond);
        while (p->waiting > 0) pthread_cond_wait(&p->cond, &p->mutex);
        p->busy = 0;
        pthread_cond_broadcast(&p->cond);
    }
    pthread_mutex_unlock(&p->mutex);
}

int bc_worker_checkpoint(zlmenv* wenv, worker_slot* slot, const node_buffer* buffer, int* action) {
    mip_solve_state* master = slot->master_state;
    bc_requests_retire(master, slot->state);
    if (bc_requests_settled(master)) {
        const int rc =
            bc_restart_checkpoint(slot->master_env, slot->lp, master, wenv, slot->controls, buffer, slot->threads);
        if (rc != 0) return rc;
    }
    *action = bc_requests_advance(master, slot->state);
    return 0;
}

// ---------------------------------------------------------------- node exchange

int bc_tree_drain(zlmenv* wenv, mip_solve_state* m, mip_solve_state* w, int thread) {
    if (w == m || m->tree == nullptr || w->tree == nullptr || m->tree == w->tree) return 0;
    // The worker's buffer row counts among its tree's open nodes: it goes
    // into the tree first, so that every move takes one node out.
    int rc = tree_flush_buffer(wenv, w, thread);
    for (std::int64_t open = tree_open_node_count(w->tree); rc == 0 && open > 0;) {
        rc = tree_move_node(wenv, m, w);
        const std::int64_t now = tree_open_node_count(w->tree);
        if (now >= open) break;
        open = now;
    }
    return rc;
}

int bc_exchange_requested(zlmenv* wenv, mip_solve_state* m, mip_solve_state* w, node_buffer* b, int thread) {
    if (m->tree == nullptr || w->tree == nullptr || m->tree == w->tree) return 0;
    // A requested mode runs node by node on the best nodes of the whole
    // search: what this worker holds besides the node its node problem is
    // set to goes where every worker in the mode takes its next node from.
    // A node that is not packed still relies on the node problem's present
    // change lists and stays.
    int rc = 0;
    for (int k = 0; rc == 0 && k < kNodeBufferSlots; ++k) {
        if (k == b->current || b->slots[k] == nullptr || b->slots[k]->storage != 'T') continue;
        mip_node* node = take_slot(b, k);
        rc = insert_or_lose(wenv, m, w, &node);
        if (rc == 0) ++bc_test_request_handovers;
    }
    if (rc == 0) rc = bc_tree_drain(wenv, m, w, thread);
    bool moved = false;
    if (rc == 0 && b->count == 0) rc = take_best(wenv, m, w, &moved);
    return bc_status_map_nomem(rc);
}

// ---------------------------------------------------------------- worker

int bc_worker_main(zlmenv* wenv, worker_slot* slot) {
    mip_solve_state* master = slot->master_state;
    int status = 0;
    slot->controls = slot->ext->controls;
    search_controls* c = slot->controls;
    slot->state = master;
    slot->callback_thread = slot->thread;
    slot->service_threads = slot->threads;
    number_nodes(slot, c);
    if (int rc = make_bound_block(wenv, slot); rc != 0) {
        status = rc;
        bc_startup_failed_set(slot);
    }
    {
        // Start barrier: every worker waits until all are prepared.
        pthread_mutex_lock(slot->start_mutex);
        if (slot->pending_starts->fetch_sub(1) - 1 <= 0) pthread_cond_broadcast(slot->start_cond);
        while (slot->pending_starts->load() > 0) pthread_cond_wait(slot->start_cond, slot->start_mutex);
        pthread_mutex_unlock(slot->start_mutex);
    }
    node_buffer buffer{};
    take_first_node(slot, &buffer);
    batch_limits limits;
    batch_limits_init(&limits);
    bool cycled = false;
    callback_context ctx{};
    // The worker's branch-child records, grown by node processing.
    branch_child* children = nullptr;
    std::int32_t child_count = 0;
    if (slot->startup_failed->load() == 0) {
        cycled = true;
        bc_cbcontext_init(&ctx, slot->orig_lp, slot->lp, master, wenv, slot->node_lp, slot->ext,
                          slot->lp->data->ctype, slot->lp->data->sos, slot->callback_thread, slot->thread);
        int action = -1;
        while (bc_stop_flag_get(slot) == 0) {
            if (bc_test_worker_pause != nullptr) bc_test_worker_pause(slot->thread);
            // The informational callbacks see the search once a cycle, from
            // the first worker, with the bounds published before and after.
            if (slot->thread == 0 && lp_mip_ops_active(slot->master_env) != 0) {
                bc_publish_local_bound(slot, &buffer);
                if (cb_call_mip_info(slot->master_env, &ctx, c, kWhereMip, 1, 1) != 0) {
                    status = bc_status_combine(status, ZLMMIP_ABORT_INFEAS);
                    bc_stop_flag_set(slot);
                    break;
                }
                status = bc_status_combine(status, bc_worker_merge(slot, nullptr));
                if (param_int(slot->master_env, kHiddenKeepCutoffRoot) == 0)
                    node_buffer_prune(wenv, &buffer, master, inc_get_cutoff(wenv, master->incumbents));
                bc_publish_local_bound(slot, &buffer);
            }
            const double memory = master->tree != nullptr ? tree_memory_used(master->tree) : 0;
            bc_publish_local_bound(slot, &buffer);
            int rc = bc_check_limits(wenv, slot->lp, master, &ctx, -1, memory);
            // "Not closed after all" is no stop.
            if (rc == kLimitsNotClosed) rc = 0;
            if (rc != 0 || status != 0) {
                status = bc_status_combine(status, rc);
                bc_stop_flag_set(slot);
                break;
            }
            if (action < 0) action = decide(slot, &buffer);
            if (action == -2) {
                bc_stop_flag_set(slot);
                break;
            }
            if (action == kActionSubmipTask || action == kActionRootTask) {
                rc = bc_request_task(wenv, slot->orig_lp, slot->lp, slot->state, slot->node_lp, slot->ext,
                                     buffer.slots[buffer.current], slot->callback_thread, action);
            } else {
                node_work_context w{slot->ext,    c,         &limits,      &buffer,
                                    slot->lower,  slot->upper, &children, &child_count,
                                    slot->callback_thread, slot->thread, slot->threads, slot->service_threads,
                                    &slot->own_stop};
                rc = node_process(slot->master_env, slot->orig_lp, slot->state, slot->lp, wenv, slot->node_lp, w);
                if (rc == kStatusCheckpoint) rc = 0;
            }
            status = bc_status_combine(status, rc);
            action = -1;
            if (status != 0 || slot->own_stop != 0) {
                bc_stop_flag_set(slot);
                break;
            }
            if (param_int(slot->master_env, kHiddenKeepCutoffRoot) == 0)
                node_buffer_prune(wenv, &buffer, master, inc_get_cutoff(wenv, master->incumbents));
            if (rc = bc_worker_checkpoint(wenv, slot, &buffer, &action); rc != 0) {
                status = rc;
                bc_stop_flag_set(slot);
                break;
            }
        }
        bc_publish_local_bound(slot, &buffer);
    }
    status = bc_status_combine(status, hand_back(wenv, slot, &buffer, cycled, status));
    if (slot->thread == 0) {
        master->node_counter = std::max(master->node_counter, c->node_counter);
        master->next_node = std::max(master->next_node, c->next_seqnum);
    }
    release_worker(wenv, slot, c, &ctx, &children);
    slot->status = status;
    return status;
}

namespace {

// A worker among several: its clone of the solve state and what it keeps
// between its turns.
struct clone_worker {
    zlmenv* wenv;
    worker_slot* slot;
    node_buffer* buffer;
    batch_limits* limits;
    callback_context* ctx;
    branch_child** children;
    std::int32_t* child_count;
    bc_merge_record* record;
    std::int64_t batch_nodes;
    std::uint64_t batch_ticks;
    // With cut sync: the worker's set is a fork of the master's; its list
    // entries before cut_published are in the master's list, and the
    // master's entries before cut_master_seen are in the fork's.
    bool cut_fork;
    std::int32_t cut_published;
    std::int32_t cut_master_seen;
    // The next batch: node processing (-1) or a requested heuristic task.
    int action = -1;
    deal_array deal{};
};

// The worker's cuts in a set of its own, forked from the master's at the
// cut rows its node problem (a copy of the master's) holds: the worker
// publishes into it and loads from it as a single search does, and meets
// the master's list only in its turns. Without the fork (switched off, or
// a master list the node problem does not follow) the clone's private set
// stays, and the worker's cuts stay its own.
int fork_cuts(clone_worker* cw) {
    worker_slot* slot = cw->slot;
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    const search_controls* mc = slot->lp->mip != nullptr ? slot->lp->mip->controls : nullptr;
    if (bc_worker_cut_sync == 0 || mc == nullptr || m->cut_set_shared == nullptr ||
        w->cut_set_shared == nullptr || cpool_set_is_private(m->cut_set_shared) != 0)
        return 0;
    const int seen = mc->cut_exchange_seen;
    if (seen < 0 || slot->node_lp->data->nrows < m->cut_set_shared->base_row + seen) return 0;
    cut_pool_set* fork = nullptr;
    const int rc = cpool_set_fork(cw->wenv, m->cut_set_shared, seen, slot->thread + 1, &fork);
    if (rc == ZLMERR_INDEX_RANGE) return 0;
    if (rc != 0) return rc;
    cpool_set_free(cw->wenv, &w->cut_set_shared);
    w->cut_set_shared = fork;
    slot->controls->cut_exchange_seen = cpool_list_count(cpool_shared_list(fork));
    cw->cut_fork = true;
    cw->cut_published = slot->controls->cut_exchange_seen;
    cw->cut_master_seen = seen;
    return 0;
}

// Holding the turn: the worker's new cuts into the master's list, the
// others' since its last turn into its own, where its next exchange loads
// them into the node problem in list order.
int sync_cuts(clone_worker* cw) {
    if (!cw->cut_fork) return 0;
    worker_slot* slot = cw->slot;
    return cpool_fork_sync(cw->wenv, slot->master_state->cut_set_shared, slot->state->cut_set_shared,
                           &cw->cut_published, &cw->cut_master_seen, bc_worker_cut_sync >= 2 ? 1 : 0);
}

// The worker's own solve state, made holding the turn: a clone of the
// master whose tree starts empty, with buffer rows for every thread's
// number (node processing buffers by thread), and the record its counters
// merge through.
int make_clone(clone_worker* cw) {
    worker_slot* slot = cw->slot;
    zlmenv* wenv = cw->wenv;
    int rc = 0;
    mip_solve_state* w = bc_state_clone(wenv, wenv, slot->node_lp, slot->master_state, kCloneWorker, &rc);
    if (w == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    slot->state = w;
    if (w->tree != nullptr) rc = nodeq_set_threads(wenv, w->tree->queue, slot->threads);
    if (rc == 0 && w->incumbents != nullptr) rc = inc_set_thread_records(wenv, w->incumbents, 1);
    if (rc == 0) rc = fork_cuts(cw);
    if (rc == 0) cw->record = bc_merge_record_create(wenv, wenv, w, &rc);
    // The clone's log lines wait for the worker's turns.
    if (rc == 0 && slot->master_state->nodelog != nullptr)
        rc = nodelog_attach_held(wenv, &w->nodelog, slot->master_state->nodelog, w);
    return rc;
}

// Between batches the node problem still holds the buffer's current node,
// and its buffered siblings rely on that node's change lists. The current
// node stays (node processing cuts it off itself before solving it); only
// the siblings at or above the cutoff leave.
void prune_siblings(zlmenv* wenv, node_buffer* b, mip_solve_state* w, double cutoff) {
    const bool all = cutoff <= w->best_bound;
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = b->slots[k];
        if (k == b->current || node == nullptr || (!all && node->bound < cutoff)) continue;
        node = take_slot(b, k);
        remove_counted(wenv, w, &node, kRemovedByCutoff);
    }
}

// Holding the turn: the worker is dealt its share of the best nodes of its
// own tree and the master's, among the threads still at work.
int exchange_nodes(clone_worker* cw, std::int64_t quota) {
    worker_slot* slot = cw->slot;
    zlmenv* wenv = cw->wenv;
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    if (m->tree == nullptr || w->tree == nullptr) return 0;
    if (w->request_flags != 0) return bc_exchange_requested(wenv, m, w, cw->buffer, slot->thread);
    node_deal d{slot->thread, slot->threads, turns_idle_count(slot->turns), 0, quota};
    if (slot->all_slots != nullptr)
        for (int j = 0; j < slot->threads; ++j)
            if (j != slot->thread && slot->all_slots[j].held_nodes == 0) ++d.others_empty;
    return bc_exchange_deal(wenv, m, w, cw->buffer, d, &cw->deal);
}

// A worker other than the first starts without a node: its node problem,
// a copy of the master's, still holds the bounds of the master's current
// node, which its change lists describe. Both go back to the global
// bounds, so that the first node it loads is loaded from those.
int start_from_globals(worker_slot* slot) {
    search_controls* c = slot->controls;
    mip_solve_state* w = slot->state;
    for (bound_change_list* list : {c->bounds_first, c->bounds_second, c->lp_implied})
        if (list != nullptr) node_bdlist_clear(list);
    if (w->global_lb == nullptr || w->global_ub == nullptr) return 0;
    return node_set_lp_bounds(slot->env, slot->node_lp, 0, w->global_lb, w->global_ub, nullptr);
}

// Holding the turn, under a node limit: the nodes the next batch may
// process. The other workers' batches run at the same time and may each use
// their whole grant, so a grant comes out of what the limit leaves after the
// master's count and every grant still out; without this the workers
// together would pass the limit by up to a batch each. A grant is at most a
// worker's share of that rest, so that one worker's grant does not starve
// the others. 0: the grants out take the rest; no limit: -1.
std::int64_t nodes_left(const worker_slot* slot, const search_controls* c) {
    const std::int64_t limit = c->s.node_limit;
    if (limit == std::numeric_limits<std::int64_t>::max()) return -1;
    const mip_solve_state* m = slot->master_state;
    std::int64_t left = limit - (m->progress.nodes + m->node_offset - c->run_start_nodes);
    for (int k = 0; k < slot->threads; ++k)
        if (k != slot->thread) left -= slot->all_slots[k].granted_nodes;
    if (left <= 0) return 0;
    const std::int64_t threads = std::max(slot->threads, 1);
    return (left + threads - 1) / threads;
}

// Holding the turn, with nodes cut off kept for a later enumeration (the
// populate modes): a worker whose every node is past the cutoff has
// nothing to do in this run, as processing such a node only keeps it
// again. It waits out of the order holding them, its published bound
// standing for them in every closure test, until another worker brings
// nodes or closes the search. Only while another worker is at work: this
// turn's closure test has read every bound, and a last worker out of the
// order would end the search without closing it.
bool holds_only_kept_nodes(const clone_worker* cw) {
    const worker_slot* slot = cw->slot;
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    if (param_int(slot->master_env, kHiddenKeepCutoffRoot) == 0 || w == m || w->incumbents == nullptr) return false;
    const double cutoff = inc_get_cutoff(cw->wenv, w->incumbents);
    if (!(cutoff < kNoValue)) return false;
    for (const mip_node* node : cw->buffer->slots)
        if (node != nullptr && node->bound < cutoff) return false;
    for (search_tree* t : {w->tree, m->tree})
        if (t != nullptr && tree_open_node_count(t) > 0 && t->least_bound < cutoff) return false;
    return turns_idle_count(slot->turns) < slot->threads - 1;
}

// Holding the turn: the merge with the master, the node exchange, the
// limits and the next batch's size. 0: a batch to run; 1: no work; -1: stop.
int prepare_batch(clone_worker* cw, int* status) {
    worker_slot* slot = cw->slot;
    zlmenv* wenv = cw->wenv;
    mip_solve_state* master = slot->master_state;
    mip_solve_state* w = slot->state;
    search_controls* c = slot->controls;
    *status = bc_status_combine(*status, bc_worker_merge(slot, cw->record));
    // The batch's nodes are in the master's count now.
    slot->granted_nodes = 0;
    *status = bc_status_combine(*status, bc_status_map_nomem(sync_cuts(cw)));
    bc_worker_stats_merge(slot);
    *status = bc_status_combine(*status, nodelog_hand_over(wenv, w->nodelog, slot->node_lp, c));
    if (param_int(slot->master_env, kHiddenKeepCutoffRoot) == 0 && w->incumbents != nullptr)
        prune_siblings(wenv, cw->buffer, w, inc_get_cutoff(wenv, w->incumbents));
    if (*status != 0) return -1;
    if (slot->thread == 0 && lp_mip_ops_active(slot->master_env) != 0) {
        bc_publish_local_bound(slot, cw->buffer);
        bc_gather_held_bounds(slot);
        const held_turn_scope turn(slot->turns, slot->thread);
        if (cb_call_mip_info(slot->master_env, cw->ctx, c, kWhereMip, 1, 1) != 0) {
            *status = bc_status_combine(*status, ZLMMIP_ABORT_INFEAS);
            return -1;
        }
    }
    if (int rc = bc_worker_checkpoint(wenv, slot, cw->buffer, &cw->action); rc != 0) {
        *status = rc;
        return -1;
    }
    batch_inputs in{};
    in.processed = master->progress.nodes;
    in.threads = slot->threads;
    in.open_nodes = (master->tree != nullptr ? tree_open_node_count(master->tree) : 0) +
                    (w->tree != nullptr ? tree_open_node_count(w->tree) : 0) + cw->buffer->count;
    in.idle = turns_idle_count(slot->turns);
    in.batch_nodes = cw->batch_nodes;
    in.batch_ticks = cw->batch_ticks;
    in.now = ticks_of(wenv);
    in.single_steps = c->s.p2089 == 1 || (w->request_flags & (0x1 | 0x2 | 0x4)) != 0;
    bc_batch_limits_fix(cw->limits, in, slot->deadline);
    *status = bc_status_combine(*status, exchange_nodes(cw, cw->limits->exchange_quota));
    bc_publish_local_bound(slot, cw->buffer);
    bc_gather_held_bounds(slot);
    if (master->bounds != nullptr) {
        const double bound = bc_local_best_bound(master, nullptr);
        master_write_guard hold(wenv, master);
        mipprog_set_bound(master->bounds, bound);
    }
    if (*status != 0) return -1;
    const double memory = master->tree != nullptr ? tree_memory_used(master->tree) : 0;
    int rc = bc_check_limits(wenv, slot->lp, master, cw->ctx, -1, memory);
    if (rc == kLimitsNotClosed) rc = 0;
    if (rc != 0) {
        *status = bc_status_combine(*status, rc);
        return -1;
    }
    if (const std::int64_t left = nodes_left(slot, c); left >= 0) {
        // The grants still out take the rest of the limit: the search stops
        // here as it would once the master's count reached it, and the
        // others end their batches within their grants.
        if (left == 0) {
            const bool has = master->incumbents != nullptr && inc_has_incumbent(master->incumbents);
            *status = bc_status_combine(*status, has ? ZLMMIP_NODE_LIM_FEAS : ZLMMIP_NODE_LIM_INFEAS);
            return -1;
        }
        batch_limits* l = cw->limits;
        l->node_budget = l->node_budget < 0 ? left : std::min(l->node_budget, left);
        slot->granted_nodes = l->node_budget;
    }
    if (decide(slot, cw->buffer) == -2 || holds_only_kept_nodes(cw)) {
        slot->granted_nodes = 0;
        return 1;
    }
    // The incumbent mark stays unset: a batch that node processing ends on
    // a new incumbent can leave a buffered sibling whose box still relies
    // on the dive's change lists, and the next batch then loads it wrong.
    return 0;
}

// Outside the turn: one batch of node processing on the worker's clone.
int run_batch(clone_worker* cw) {
    worker_slot* slot = cw->slot;
    zlmenv* wenv = cw->wenv;
    search_controls* c = slot->controls;
    if (cw->action == kActionSubmipTask || cw->action == kActionRootTask) {
        const int action = cw->action;
        cw->action = -1;
        const int rc = bc_request_task(wenv, slot->orig_lp, slot->lp, slot->state, slot->node_lp, slot->ext,
                                       cw->buffer->slots[cw->buffer->current], slot->callback_thread, action);
        return rc == 0 && slot->own_stop != 0 ? kStatusTeamStopped : rc;
    }
    const std::int64_t nodes_before = c->nodes_processed;
    const std::uint64_t ticks_before = ticks_of(wenv);
    node_work_context w{slot->ext,   c,           cw->limits,   cw->buffer,
                        slot->lower, slot->upper, cw->children, cw->child_count,
                        slot->callback_thread, slot->thread, slot->threads, slot->service_threads,
                        &slot->own_stop};
    int rc = node_process(slot->master_env, slot->orig_lp, slot->state, slot->lp, wenv, slot->node_lp, w);
    cw->batch_nodes += c->nodes_processed - nodes_before;
    cw->batch_ticks += ticks_of(wenv) - ticks_before;
    if (rc == kStatusCheckpoint) rc = 0;
    if (rc == 0 && slot->own_stop != 0) rc = kStatusTeamStopped;
    return rc;
}

// Holding the turn at the end: the clone's nodes back to the master, its
// counters merged a last time, and the clone freed.
int finish_clone(clone_worker* cw) {
    worker_slot* slot = cw->slot;
    zlmenv* wenv = cw->wenv;
    mip_solve_state* m = slot->master_state;
    mip_solve_state* w = slot->state;
    if (w == nullptr || w == m) return 0;
    int status = bc_worker_merge(slot, cw->record);
    slot->granted_nodes = 0;
    status = bc_status_combine(status, bc_status_map_nomem(sync_cuts(cw)));
    bc_worker_stats_merge(slot);
    status = bc_status_combine(status, nodelog_hand_over(wenv, w->nodelog, slot->node_lp, slot->controls));
    return bc_status_combine(status, bc_status_map_nomem(bc_tree_drain(wenv, m, w, slot->thread)));
}

void free_clone(clone_worker* cw) {
    worker_slot* slot = cw->slot;
    bc_merge_record_free(cw->wenv, &cw->record);
    bc_deal_array_free(cw->wenv, &cw->deal);
    if (slot->state != nullptr && slot->state != slot->master_state) {
        bc_state_destroy(cw->wenv, &slot->state);
    }
    slot->state = slot->master_state;
}

}  // namespace

int bc_worker_turns_main(zlmenv* wenv, worker_slot* slot) {
    worker_turns* turns = slot->turns;
    const int k = slot->thread;
    mip_solve_state* master = slot->master_state;
    int status = 0;
    // What this thread does in the search environment's name (the texts it
    // writes) happens at its own count: the environment's stands still
    // until the search ends.
    const worker_clock_scope clock_mark(env_root(slot->master_env), wenv);
    // The first turn comes once every worker has started (or counted as
    // started after a failure).
    turns_enter(turns, k, ticks_of(wenv));
    auto held = std::chrono::steady_clock::now();
    // The seconds of each turn held, for the timing report.
    const auto count_held = [&] {
        slot->sync_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count();
    };
    slot->controls = slot->ext->controls;
    search_controls* c = slot->controls;
    slot->state = master;
    slot->callback_thread = k;
    slot->service_threads = slot->threads;
    number_nodes(slot, c);
    node_buffer buffer{};
    take_first_node(slot, &buffer);
    batch_limits limits;
    batch_limits_init(&limits);
    callback_context ctx{};
    branch_child* children = nullptr;
    std::int32_t child_count = 0;
    clone_worker cw{wenv, slot, &buffer, &limits, &ctx, &children, &child_count, nullptr, 0, 0, false, 0, 0};
    if (int rc = make_bound_block(wenv, slot); rc != 0) status = rc;
    if (status == 0) status = make_clone(&cw);
    if (status == 0 && k > 0) status = start_from_globals(slot);
    if (status != 0) bc_stop_flag_set(slot);
    bc_cbcontext_init(&ctx, slot->orig_lp, slot->lp, slot->state, wenv, slot->node_lp, slot->ext,
                      slot->lp->data->ctype, slot->lp->data->sos, slot->callback_thread, k);
    while (bc_stop_flag_get(slot) == 0 && turns_finishing(turns) == 0) {
        const int step = prepare_batch(&cw, &status);
        if (step < 0) {
            bc_stop_flag_set(slot);
            break;
        }
        if (step == 1) {
            // No work: out of the order until another worker brings nodes.
            count_held();
            const std::uint64_t resume = turns_idle(turns, k, ticks_of(wenv));
            detclock* own = clk_current(wenv);
            if (clk_count(own) < resume) own->count.store(resume, std::memory_order_relaxed);
            held = std::chrono::steady_clock::now();
            continue;
        }
        // Idle workers take the nodes this worker left in the master tree.
        const std::int64_t open = master->tree != nullptr ? tree_open_node_count(master->tree) : 0;
        if (open > 0) turns_release(turns, k, ticks_of(wenv), open);
        count_held();
        turns_leave(turns, k, ticks_of(wenv));
        if (bc_test_worker_pause != nullptr) bc_test_worker_pause(k);
        const int rc = run_batch(&cw);
        turns_enter(turns, k, ticks_of(wenv));
        held = std::chrono::steady_clock::now();
        status = bc_status_combine(status, rc == kStatusTeamStopped ? 0 : rc);
        if (status != 0 || rc == kStatusTeamStopped) {
            bc_stop_flag_set(slot);
            break;
        }
    }
    // Holding the turn: a stop ends the search for every worker.
    if (bc_stop_flag_get(slot) != 0) turns_finish(turns, ticks_of(wenv));
    status = bc_status_combine(status, finish_clone(&cw));
    status = bc_status_combine(status, hand_back_all(wenv, slot, &buffer));
    master->node_counter = std::max(master->node_counter, c->node_counter);
    master->next_node = std::max(master->next_node, c->next_seqnum);
    release_worker(wenv, slot, c, &ctx, &children);
    free_clone(&cw);
    slot->held_nodes = 0;
    slot->held_bound = kNoValue;
    slot->status = status;
    count_held();
    turns_done(turns, k);
    return status;
}

}  // namespace zelmo
