// A search worker: its set-up, its cycles of limits, batches of node
// processing and synchronisation with the master state, and the hand-back
// of its nodes at the end; with the node buffer it dives in and the small
// synchronisation steps between batches.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/node_hooks.hpp"
#include "mip/search/node_record.hpp"
#include "mip/search/node_tree.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Drives node processing in cycles. bc_worker_main passes the start barrier, moves the slot's
// first node into a local buffer, then repeats limit check, node_process, pruning and restart test
// until a status, an own stop or an exhausted search raises the shared stop flag. It works
// directly on the master state, so publishing and merging have nothing to carry over. Startup
// failures and loop exits alike end in hand_back, which empties the buffer before it goes out of
// scope. This hook, when set, is called at the top of each cycle.
void (*bc_test_worker_pause)(int thread) = nullptr;

namespace {

constexpr int kHiddenKeepCutoffRoot = 2114;
constexpr int kHiddenCheckpointStep = 2116;
constexpr double kNoValue = 1e75;
// Reasons given to the statistics when a node is dropped: left over in the buffer at the end, or
// cut off by the incumbent.
constexpr int kRemovedAtEnd = 6;
constexpr int kRemovedByCutoff = 2;
constexpr int kWhereMip = 101;

// A slot emptied, keeping the buffer's count.
mip_node* take_slot(node_buffer* b, int k) {
    // An index out of range or an empty slot gives null and leaves the count alone; otherwise the
    // caller now owns the node.
    if (k < 0 || k >= kNodeBufferSlots || b->slots[k] == nullptr) return nullptr;
    mip_node* node = b->slots[k];
    b->slots[k] = nullptr;
    --b->count;
    return node;
}

void remove_counted(zlmenv* env, mip_solve_state* s, mip_node** node, int reason) {
    // The statistics are handed the node itself, so they must be told before it is freed.
    if (s->stats != nullptr) mipprog_node_removed(env, s->stats, *node, reason);
    node_free(env, node);
}

// The worker's bound arrays: lower bounds per node-problem column, upper
// bounds per column and per extra column of the state.
int make_bound_block(zlmenv* env, worker_slot* slot) {
    const std::int64_t n = slot->node_lp->data->ncols;
    const std::int64_t extra = slot->node_lp->data->nrows;
    // Rounded up to an even length, so the upper bounds start an even number of doubles into the
    // block. With 5 columns and 3 rows, lower takes 6 entries, upper starts at 6 and the block
    // holds 6 + 5 + 3 = 14.
    const std::int64_t lower_len = (n + 1) & ~std::int64_t{1};
    slot->bound_block = mem_env_alloc_array<double>(env, lower_len + n + extra);
    if (slot->bound_block == nullptr) return ZLMERR_NO_MEMORY;
    slot->lower = slot->bound_block;
    slot->upper = slot->bound_block + lower_len;
    return 0;
}

// The nodes left in the buffer at the end: the current one survives the
// worker in the slot, complete ones go to the tree, the others are lost.
int hand_back(zlmenv* env, worker_slot* slot, node_buffer* b, bool cycled) {
    mip_solve_state* s = slot->master_state;
    int status = 0;
    // The current node is taken out first, so the sweep below can neither send it to the tree nor
    // free it.
    if (cycled || slot->first_node == nullptr) slot->first_node = take_slot(b, b->current);
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = take_slot(b, k);
        if (node == nullptr) continue;
        if (node->storage == 'T') {
            tree_buffer_node(env, s, slot->thread, node);
        } else {
            // Dropping an open node leaves the search incomplete, so the loss is reported as a
            // memory status instead of passing for a finished tree.
            remove_counted(env, s, &node, kRemovedAtEnd);
            status = bc_status_combine(status, kStatusNodeMemory);
        }
    }
    // Flushed after the sweep, since the nodes handed over above went into this thread's buffer
    // and not yet into the tree.
    const int rc = s->tree != nullptr ? tree_flush_buffer(env, s, slot->thread) : 0;
    return bc_status_combine(status, bc_status_map_nomem(rc));
}

// The action of the next cycle: process a batch while nodes are left, else
// finish (one worker).
int decide(const worker_slot* slot, const node_buffer* b) {
    // Both places must be empty before the search counts as finished: a dive may leave the buffer
    // empty while the tree still holds nodes, and the other way round.
    const bool work = b->count > 0 || (slot->state->tree != nullptr && !tree_is_empty(slot->state->tree));
    return work ? 1 : -2;
}

}  // namespace

// ---------------------------------------------------------------- node buffer and batch limits

void node_buffer_prune(zlmenv* env, node_buffer* b, mip_solve_state* s, double cutoff) {
    // Once the cutoff is down to the global best bound no node can improve, so the whole buffer
    // goes. Otherwise a node stays only if its bound is strictly below: with cutoff 10, a bound of
    // 9.9 stays and 10 goes.
    const bool all = cutoff <= s->best_bound;
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = b->slots[k];
        if (node == nullptr || (!all && node->bound < cutoff)) continue;
        node = take_slot(b, k);
        remove_counted(env, s, &node, kRemovedByCutoff);
    }
}

// Called once before the first cycle, not before each batch, so whatever node_process changes in
// the limits carries over to the next one.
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
// The release store pairs with the acquire load above: a thread that sees the flag also sees what
// was written before it was set. Nothing here clears it again.
void bc_stop_flag_set(worker_slot* slot) { slot->stop->store(1, std::memory_order_release); }
void bc_startup_failed_set(worker_slot* slot) { slot->startup_failed->store(1, std::memory_order_release); }

void bc_publish_local_bound(worker_slot* slot, const node_buffer* buffer) {
    (void)buffer;
    if (slot->state == slot->master_state) return;
}

int bc_worker_merge(worker_slot* slot, void* merge_record) {
    (void)merge_record;
    if (slot->state == slot->master_state) return 0;
    return 0;
}

void bc_worker_stats_merge(worker_slot* slot) {
    // On the master's own state the merge would add the statistics to themselves.
    if (slot->state == slot->master_state) return;
    if (slot->master_state->stats != nullptr && slot->state->stats != nullptr)
        mipprog_stats_merge(slot->master_state->stats, slot->state->stats, slot->threads);
}

void bc_pause_point(pause_record* p, zlmenv* worker_env) {
    if (p == nullptr) return;
    // Read before the lock, so the released threads get the tick count at which this worker
    // arrived.
    const auto ticks = static_cast<std::int64_t>(clk_count(clk_current(worker_env)));
    pthread_mutex_lock(&p->mutex);
    while (p->busy != 0) pthread_cond_wait(&p->cond, &p->mutex);
    // With nobody waiting the worker passes straight through. Otherwise busy holds back any other
    // thread arriving here until the last waiter has left, so two releases never overlap.
    if (p->waiting > 0) {
        p->release_ticks = ticks;
        p->busy = 1;
        pthread_cond_broadcast(&p->cond);
        while (p->waiting > 0) pthread_cond_wait(&p->cond, &p->mutex);
        p->busy = 0;
        // Wakes the threads that were held at the busy test.
        pthread_cond_broadcast(&p->cond);
    }
    pthread_mutex_unlock(&p->mutex);
}

void bc_state_set_node_limit(mip_solve_state* s, std::int64_t limit) { s->node_checkpoint = limit; }

int bc_restart_checkpoint(zlmenv* env, zlmlp* lp, mip_solve_state* s, zlmenv* worker_env, search_controls* c,
                          const node_buffer* buffer, int workers) {
    (void)workers;
    // A checkpoint of zero or less switches off every restart test here, the settling one
    // included.
    if (s->node_checkpoint <= 0) return 0;
    const std::int64_t n = s->progress.nodes;
    // The statistics saw the search settle 50 nodes ago.
    const std::int64_t ref = mipprog_checkpoint_ref != nullptr ? mipprog_checkpoint_ref(env, s->stats) : 0;
    // This test comes before the checkpoint is compared, so it can restart earlier: with a
    // reference of 200 it fires from node 250 on, even if the checkpoint is at 1000.
    if (ref > 0 && n >= ref + 50) {
        s->summary.restart_reason = 1;
        return kStatusRestart;
    }
    if (n < s->node_checkpoint) return 0;
    const std::int64_t step = param_long(env, kHiddenCheckpointStep);
    // A secondary mark postpones the decision once. With the checkpoint at 100, the mark at 300
    // and 120 nodes done, the checkpoint moves to 300; a mark already reached is just cleared and
    // the tests go on.
    if (s->secondary_mark > 0) {
        if (n < s->secondary_mark) {
            s->node_checkpoint = s->secondary_mark;
            s->secondary_mark = 0;
            return 0;
        }
        s->secondary_mark = 0;
    }
    // With no open node left a restart would gain nothing, so the test is put off by one node.
    if ((buffer == nullptr || buffer->count == 0) && (s->tree == nullptr || tree_is_empty(s->tree))) {
        s->node_checkpoint = n + 1;
        return 0;
    }
    // A recent incumbent delays the restart. Serial 500 with step 1 gives 500; at node 550 the
    // checkpoint moves to 610, and at 610 the test no longer holds. The check on the step also
    // guards the division.
    if (inc_has_incumbent(s->incumbents) && c->seqnum_step > 0 && c->s.rins_freq != 1) {
        const std::int64_t found = inc_get_serial(s->incumbents) / c->seqnum_step;
        if (found + 110 > n && found - 110 < n) {
            s->node_checkpoint = found + 110;
            return 0;
        }
    }
    // Many columns fixed since the root: the reduced problem is worth a
    // fresh presolve.
    const std::int32_t cols = lp->data->ncols;
    std::int64_t fixed = 0;
    if (s->global_lb != nullptr && s->global_ub != nullptr)
        for (std::int32_t j = 0; j < cols; ++j)
            if (s->global_ub[j] - s->global_lb[j] < 1e-10) ++fixed;
    // The scan is charged to the worker's deterministic clock, at two ticks a column.
    clk_charge_env(worker_env, 2 * static_cast<std::uint64_t>(cols));
    // The constant 3 keeps small problems from restarting over a few columns: 50 columns need 4
    // fixed, 1000 columns need 14.
    if (static_cast<double>(fixed) > 0.01 * cols + 3) {
        s->summary.restart_reason = 3;
        return kStatusRestart;
    }
    // Without a step the distance doubles, so the looks grow rarer: after one at node 500 the next
    // is at 1000.
    s->node_checkpoint = step > 0 ? n + step : 2 * n;
    return 0;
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
    // The stride between one worker's numbers; bc_restart_checkpoint divides incumbent serials by
    // it to get back to a node count.
    c->seqnum_step = slot->threads;
    c->next_seqnum = master->next_node + slot->thread;
    // Workers other than the first start one stride lower. With a counter of 100 and 4 threads,
    // thread 2 starts at 98, and one stride takes it to 102, while thread 0 goes from 100 to 104.
    c->node_counter = master->node_counter + slot->thread - (slot->thread != 0 ? slot->threads : 0);
    // A failed allocation does not return here: the worker must still reach the barrier, or the
    // others would wait forever. The flag is set before it, so all of them see the failure
    // afterwards.
    if (int rc = make_bound_block(wenv, slot); rc != 0) {
        status = rc;
        bc_startup_failed_set(slot);
    }
    {
        // Start barrier: every worker waits until all are prepared.
        pthread_mutex_lock(slot->start_mutex);
        // fetch_sub returns the old value, so subtracting one gives the workers still to come; the
        // last to arrive wakes the rest.
        if (slot->pending_starts->fetch_sub(1) - 1 <= 0) pthread_cond_broadcast(slot->start_cond);
        while (slot->pending_starts->load() > 0) pthread_cond_wait(slot->start_cond, slot->start_mutex);
        pthread_mutex_unlock(slot->start_mutex);
    }
    node_buffer buffer{};
    if (slot->first_node != nullptr) {
        buffer.slots[0] = slot->first_node;
        buffer.count = 1;
    }
    // The buffer owns the node now; the slot is cleared so that hand_back can fill it with the
    // survivor.
    slot->first_node = nullptr;
    batch_limits limits;
    batch_limits_init(&limits);
    bool cycled = false;
    callback_context ctx{};
    // The worker's branch-child records, grown by node processing.
    branch_child* children = nullptr;
    std::int32_t child_count = 0;
    // One worker's failed startup keeps every worker out of the cycles.
    if (slot->startup_failed->load() == 0) {
        cycled = true;
        bc_cbcontext_init(&ctx, slot->orig_lp, slot->lp, master, wenv, slot->node_lp, slot->ext,
                          slot->lp->data->ctype, slot->lp->data->sos, slot->callback_thread, slot->thread);
        int action = -1;
        while (bc_stop_flag_get(slot) == 0) {
            if (bc_test_worker_pause != nullptr) bc_test_worker_pause(slot->thread);
            // The informational callbacks see the search once a cycle, from
            // the first worker, with the bounds published before and after.
            if (slot->thread == 0 && lp_mip_ops_active != nullptr && lp_mip_ops_active(slot->master_env) != 0 &&
                cb_call_mip_info != nullptr) {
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
            int rc = bc_check_limits != nullptr ? bc_check_limits(wenv, slot->lp, master, &ctx, -1, memory) : 0;
            // "Not closed after all" is no stop.
            if (rc == kLimitsNotClosed) rc = 0;
            if (rc != 0 || status != 0) {
                status = bc_status_combine(status, rc);
                bc_stop_flag_set(slot);
                break;
            }
            // Decided after the limits and any callback pruning, so an emptied buffer is seen. The
            // action is reset after each batch and chosen afresh.
            if (action < 0) action = decide(slot, &buffer);
            if (action == -2) {
                bc_stop_flag_set(slot);
                break;
            }
            if (node_process == nullptr) {
                status = ZLMERR_UNSUPPORTED_OPERATION;
                bc_stop_flag_set(slot);
                break;
            }
            // Passes pointers to this function's locals, so the buffer, limits and child records
            // are updated in place and persist between batches.
            node_work_context w{slot->ext,    c,         &limits,      &buffer,
                                slot->lower,  slot->upper, &children, &child_count,
                                slot->callback_thread, slot->thread, slot->threads, slot->service_threads,
                                &slot->own_stop};
            rc = node_process(slot->master_env, slot->orig_lp, slot->state, slot->lp, wenv, slot->node_lp, w);
            // A checkpoint only ends the batch early; the loop goes on to the restart test below.
            if (rc == kStatusCheckpoint) rc = 0;
            status = bc_status_combine(status, rc);
            action = -1;
            if (status != 0 || slot->own_stop != 0) {
                bc_stop_flag_set(slot);
                break;
            }
            // Pruned before the restart test, which looks at whether the buffer still holds nodes.
            if (param_int(slot->master_env, kHiddenKeepCutoffRoot) == 0)
                node_buffer_prune(wenv, &buffer, master, inc_get_cutoff(wenv, master->incumbents));
            if (master->running_count == 0 && master->request_length == 0) {
                rc = bc_restart_checkpoint(slot->master_env, slot->lp, master, wenv, c, &buffer, slot->threads);
                // Overwriting is enough, as any earlier nonzero status has already left the loop.
                if (rc != 0) {
                    status = rc;
                    bc_stop_flag_set(slot);
                    break;
                }
            }
            // Each cycle moves one pending request into the running count; the flags are cleared
            // only in a cycle that finds none pending.
            if (master->request_length > 0) {
                --master->request_length;
                ++master->running_count;
            } else {
                master->request_flags = 0;
            }
        }
        bc_publish_local_bound(slot, &buffer);
    }
    status = bc_status_combine(status, hand_back(wenv, slot, &buffer, cycled));
    if (slot->thread == 0) {
        // Taking the maximum keeps the master's counters from ever moving back, so a later search
        // does not reuse numbers.
        master->node_counter = std::max(master->node_counter, c->node_counter);
        master->next_node = std::max(master->next_node, c->next_seqnum);
    }
    // Freed with the capacity it was grown to, so this must come before the capacity is reset.
    if (children != nullptr && branch_children_free != nullptr)
        branch_children_free(wenv, &children, c->cb_child_capacity);
    // The array was the worker's: a later search on the same controls (the
    // depth-first switch, polishing) starts without one.
    c->cb_child_capacity = 0;
    bc_cbcontext_release(wenv, &ctx);
    mem_free_env(wenv, &slot->bound_block);
    // Both pointers lay inside the freed block.
    slot->lower = slot->upper = nullptr;
    slot->status = status;
    return status;
}

}  // namespace zelmo
