// The node store: slots of open nodes, reused through a free list so that
// node pointers never move, indexed by a rule heap, a bound heap and an
// optional bound heap with a depth tie-break. Heaps hold slot numbers only.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/channel.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/clock.hpp"
#include "runtime/heap.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Keeps open nodes in reusable slots and picks among them through heaps keyed by the selection
// rule, by bound and, on request, by bound adjusted for depth. nodeq_insert takes the head of the
// free list and enters that slot in the heaps; nodeq_remove undoes both and hands the node to its
// caller, while nodeq_prune and mip_tree_free destroy nodes. A slot's word has two uses: the next
// free slot while empty, the node's sequence number while occupied. Scans stop at high_water,
// which removals do not lower. Per-thread node buffers belong to the same queue but lie outside
// its slots and heaps.
constexpr double kStoreFixedBytes = 184;
constexpr double kSlotBytes = 16;
// Slot arrays up to this size double when full; larger ones grow by a fifth.
constexpr std::int64_t kSlotDoublingLimit = 99999;
constexpr std::int64_t kSlotHardLimit = std::int64_t{1} << 60;

// Adds a relative nudge that rises with depth from 0 towards 1e-8, so at equal bounds the
// shallower node has the smaller key. A bound of 200 at depth 10 gives 200 + 0.5 * 1e-8 * 200 =
// 200.000001. The floor of 1.0 keeps the tie-break working for bounds near zero.
double depth_key(const mip_node* node) {
    const double d = static_cast<double>(node->depth);
    return node->bound + (1.0 - 10.0 / (d + 10.0)) * 1e-8 * std::fmax(std::fabs(node->bound), 1.0);
}

double heaps_bytes(const node_queue* q) {
    return static_cast<double>(heap_bytes_long(q->rule_heap) + heap_bytes_long(q->bound_heap) +
                               heap_bytes_long(q->depth_heap));
}

// Chains slots from..to-1 into the free list in ascending order, the last
// one pointing at to.
void chain_free(node_queue* q, std::int64_t from, std::int64_t to) {
    for (std::int64_t s = from; s < to; ++s) q->slots[s] = tree_slot{nullptr, s + 1};
}

// Called when the free list is empty, which is why the new slots can simply become the whole list.
// Capacity 1000 goes to 2000, 100000 to 120000.
int grow_slots(zlmenv* env, node_queue* q, double* mem) {
    const std::int64_t old = q->capacity;
    std::int64_t cap = old <= kSlotDoublingLimit ? 2 * old
                                                 : static_cast<std::int64_t>(std::fmin(1.2 * static_cast<double>(old),
                                                                                       9.2e18));
    // Catches a capacity that did not increase, before any resize is tried.
    if (cap <= old) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    // If the large step is over the limit or cannot be had, ten more slots are tried before the
    // store reports that memory is exhausted.
    if (cap > kSlotHardLimit || blk_resize(a, &q->slots, cap) != 0) {
        cap = old + 10;
        if (blk_resize(a, &q->slots, cap) != 0) return kNodeMemoryExhausted;
    }
    chain_free(q, old, cap);
    q->capacity = cap;
    q->free_head = old;
    clk_charge_env(env, static_cast<std::uint64_t>(cap - old));
    // Any change in the heaps' size since the last accounting is charged here along with the new
    // slots, so between growths *mem can lag behind the heaps.
    const double hb = heaps_bytes(q);
    *mem += kSlotBytes * static_cast<double>(cap - old) + hb - q->heap_bytes;
    q->heap_bytes = hb;
    return 0;
}

}  // namespace

// After a later allocation fails, the partly built queue is still returned with *status set, and
// the caller has to release it. Only a failure to allocate the queue itself returns null.
node_queue* nodeq_create(zlmenv* env, std::int64_t capacity, int depth_heap, double* mem, int* status) {
    auto* q = static_cast<node_queue*>(mem_env_calloc(env, 1, sizeof(node_queue)));
    if (q == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (capacity <= 0) capacity = kTreeDefaultSlots;
    q->slots = blk_alloc<tree_slot>(env_allocator(env), capacity);
    *status = q->slots == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (*status == 0) q->rule_heap = heap_create_long(env, capacity, status);
    if (*status == 0) q->bound_heap = heap_create_long(env, capacity, status);
    if (*status == 0 && depth_heap) q->depth_heap = heap_create_long(env, capacity, status);
    // The capacity, free list and memory charge are set only once everything exists; until then
    // the queue has no usable slots.
    if (*status != 0) return q;
    q->capacity = capacity;
    chain_free(q, 0, capacity);
    clk_charge_env(env, static_cast<std::uint64_t>(capacity));
    q->heap_bytes = heaps_bytes(q);
    *mem += kStoreFixedBytes + kSlotBytes * static_cast<double>(capacity) + q->heap_bytes;
    return q;
}

// key orders the rule heap; the other heaps take their keys from the node. *mem changes only if
// the slots grow: the node's own bytes are not charged here.
int nodeq_insert(zlmenv* env, node_queue* q, mip_node* node, double* mem, double key) {
    // The last free slot links to the capacity, so a head at or beyond it means the store is full.
    if (q->free_head >= q->capacity)
        if (int rc = grow_slots(env, q, mem); rc != 0) return rc;
    const std::int64_t slot = q->free_head;
    // A heap that fails after another took the slot would leave a stale
    // entry pointing at a free slot: withdraw what went in first.
    int rc = heap_insert_long(env, q->rule_heap, slot, key);
    if (rc != 0) return rc;
    rc = heap_insert_long(env, q->bound_heap, slot, node->bound);
    if (rc != 0) {
        heap_remove_long(q->rule_heap, slot, key);
        return rc;
    }
    if (q->depth_heap != nullptr) {
        rc = heap_insert_long(env, q->depth_heap, slot, depth_key(node));
        if (rc != 0) {
            heap_remove_long(q->rule_heap, slot, key);
            heap_remove_long(q->bound_heap, slot, node->bound);
            return rc;
        }
    }
    // The link must be read before the slot is overwritten. Taking the slot off the free list only
    // after the heaps have accepted it lets a failed insert return with the list intact.
    q->free_head = q->slots[slot].word;
    q->slots[slot] = tree_slot{node, node->sequence};
    ++q->count;
    if (slot + 1 > q->high_water) q->high_water = slot + 1;
    return 0;
}

// slot must lie within the slot array, as it is not checked; an empty slot yields null. The node
// is not freed and passes to the caller, and memory accounting is left to the caller too.
mip_node* nodeq_remove(node_queue* q, std::int64_t slot, mip_node** out) {
    mip_node* node = q->slots[slot].node;
    if (out != nullptr) *out = node;
    if (node == nullptr) return nullptr;
    // Rule and depth keys are read back from their heaps, so the caller need not know the key used
    // at insertion.
    heap_remove_long(q->rule_heap, slot, q->rule_heap->keys[slot]);
    heap_remove_long(q->bound_heap, slot, node->bound);
    if (q->depth_heap != nullptr) heap_remove_long(q->depth_heap, slot, q->depth_heap->keys[slot]);
    // The freed slot becomes the head of the list, so the next insert reuses it first.
    q->slots[slot] = tree_slot{nullptr, q->free_head};
    q->free_head = slot;
    --q->count;
    return node;
}

// Unlike nodeq_remove this accepts any slot number and a null queue, giving null for both an empty
// slot and one out of range.
mip_node* nodeq_node_at(const node_queue* q, std::int64_t slot, mip_node** out) {
    mip_node* node = q != nullptr && slot >= 0 && slot < q->high_water ? q->slots[slot].node : nullptr;
    if (out != nullptr) *out = node;
    return node;
}

// Removes the nodes whose bound is at or above cutoff and returns how many. With a best bound of
// 90 and a cutoff of 100, a node at 100 goes and one at 99.5 stays.
std::int64_t nodeq_prune(zlmenv* env, search_tree* tree, mip_solve_state* ss, double cutoff) {
    node_queue* q = tree->queue;
    if (q == nullptr) return 0;
    int kind = kRemovedCutoff;
    // A cutoff no better than the best bound leaves nothing worth exploring, so the threshold
    // drops to take in the whole store and the removals are reported under a different kind.
    if (cutoff <= ss->best_bound) {
        cutoff = -kTreeNoBound;
        kind = kRemovedAll;
    }
    std::int64_t removed = 0;
    // Walking slots rather than a heap is what makes removal inside the loop possible: reordering
    // a heap does not move any slot.
    for (std::int64_t s = 0; s < q->high_water; ++s) {
        mip_node* node = q->slots[s].node;
        if (node == nullptr || node->bound < cutoff) continue;
        // The order matters: removal reads the node's bound, and the size and the progress report
        // need the node alive, so freeing comes last.
        nodeq_remove(q, s, nullptr);
        tree->mem_used -= static_cast<double>(node_mem_size(node));
        mipprog_node_removed(env, ss->stats, node, kind);
        node_free(env, &node);
        ++removed;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(q->high_water));
    return removed;
}

// Copies the rule heap's pairs into a new array of nodeq_count(q) elements that the caller owns;
// later changes to the store do not show in it.
int nodeq_snapshot(zlmenv* env, const node_queue* q, heap_pair** out) {
    *out = nullptr;
    const std::int64_t n = nodeq_count(q);
    *out = blk_alloc<heap_pair>(env_allocator(env), n);
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0) heap_export_pairs_long(q->rule_heap, *out, clk_current(env));
    return 0;
}

// The top queries return a slot number without removing it, or -1 for a null queue or an empty
// heap.
std::int64_t nodeq_top_rule(const node_queue* q) {
    return q != nullptr && q->rule_heap->size > 0 ? q->rule_heap->heap[0] : -1;
}
std::int64_t nodeq_top_bound(const node_queue* q) {
    return q != nullptr && q->bound_heap->size > 0 ? q->bound_heap->heap[0] : -1;
}
// Also -1 when the store was created without a depth heap.
std::int64_t nodeq_top_depth(const node_queue* q) {
    return q != nullptr && q->depth_heap != nullptr && q->depth_heap->size > 0 ? q->depth_heap->heap[0] : -1;
}
// An empty store reports kTreeNoBound, so callers need no separate test for emptiness.
double nodeq_best_bound(const node_queue* q) {
    const std::int64_t s = nodeq_top_bound(q);
    return s < 0 ? kTreeNoBound : q->bound_heap->keys[s];
}
double nodeq_best_key(const node_queue* q) {
    const std::int64_t s = nodeq_top_rule(q);
    return s < 0 ? kTreeNoBound : q->rule_heap->keys[s];
}
// The slot must be occupied; neither its range nor its node is checked.
double nodeq_bound_at(const node_queue* q, std::int64_t slot) { return q->slots[slot].node->bound; }
// Reads the rule heap's size, which inserts and removals keep in step with q->count.
std::int64_t nodeq_count(const node_queue* q) { return q != nullptr ? q->rule_heap->size : 0; }

// ---------------------------------------------------------------- per-thread buffers

namespace {

// Also cleans up after a half-finished nodeq_set_threads, hence the null tests on each array.
// Nodes still in a buffer are destroyed with it.
void free_buffers(zlmenv* env, node_queue* q) {
    std::uint64_t walked = 0;
    // buffer_mutex doubles as the mark that the mutex was initialised, so one never set up is not
    // destroyed.
    if (q->buffer_mutex != nullptr) pthread_mutex_destroy(q->buffer_mutex);
    q->buffer_mutex = nullptr;
    for (std::int64_t t = 0; t < q->threads; ++t) {
        if (q->buffer_nodes != nullptr && q->buffer_nodes[t] != nullptr) {
            const std::int64_t n = q->buffer_counts != nullptr ? q->buffer_counts[t] : 0;
            for (std::int64_t k = 0; k < n; ++k) node_free(env, &q->buffer_nodes[t][k]);
            walked += static_cast<std::uint64_t>(n);
            mem_free_env(env, &q->buffer_nodes[t]);
        }
        if (q->buffer_keys != nullptr) mem_free_env(env, &q->buffer_keys[t]);
    }
    clk_charge_env(env, walked + 3 * static_cast<std::uint64_t>(q->threads));
    mem_free_env(env, &q->buffer_nodes);
    mem_free_env(env, &q->buffer_keys);
    mem_free_env(env, &q->buffer_counts);
    q->threads = 0;
}

}  // namespace

// The thread count only grows; a request for the same or fewer does nothing. Growing rebuilds the
// buffers from scratch and frees any nodes they hold, so they must be drained first if those nodes
// are still wanted.
int nodeq_set_threads(zlmenv* env, node_queue* q, std::int64_t n) {
    if (q == nullptr || n <= q->threads) return 0;
    free_buffers(env, q);
    mem_allocator* a = env_allocator(env);
    q->buffer_nodes = blk_calloc<mip_node**>(a, n);
    q->buffer_keys = blk_calloc<double*>(a, n);
    q->buffer_counts = blk_calloc<std::int64_t>(a, n);
    if (q->buffer_nodes == nullptr || q->buffer_keys == nullptr || q->buffer_counts == nullptr) {
        free_buffers(env, q);
        return ZLMERR_NO_MEMORY;
    }
    // Set before the per-thread blocks are allocated, so that a failure in the loop lets
    // free_buffers visit the blocks already obtained; those not reached are still null.
    q->threads = n;
    for (std::int64_t t = 0; t < n; ++t) {
        q->buffer_nodes[t] = blk_calloc<mip_node*>(a, kTreeBufferBlock);
        q->buffer_keys[t] = blk_calloc<double>(a, kTreeBufferBlock);
        if (q->buffer_nodes[t] == nullptr || q->buffer_keys[t] == nullptr) {
            free_buffers(env, q);
            return ZLMERR_NO_MEMORY;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    if (pthread_mutex_init(&q->mutex, nullptr) != 0) return ZLMERR_THREAD_FAILED;
    q->buffer_mutex = &q->mutex;
    return 0;
}

// Accepts a queue that nodeq_create left partly built. Without ss the nodes are freed but not
// reported as removed.
void mip_tree_free(zlmenv* env, node_queue** qp, mip_solve_state* ss) {
    if (qp == nullptr || *qp == nullptr) return;
    node_queue* q = *qp;
    free_buffers(env, q);
    // Buffered nodes are already gone at this point and are not part of the announced total.
    const std::int64_t total = q->count;
    if (q->rule_heap != nullptr) heap_clear_long(q->rule_heap);
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) > 0;
    double last = display ? clk_wall_seconds() : 0.0;
    bool announced = false;
    std::int64_t freed = 0;
    for (std::int64_t s = 0; s < q->high_water && q->slots != nullptr; ++s) {
        mip_node* node = q->slots[s].node;
        if (node == nullptr) continue;
        // The slot is emptied before the node is freed, so no slot points at a released node while
        // node_free raises the delete callback.
        q->slots[s].node = nullptr;
        if (ss != nullptr) mipprog_node_removed(env, ss->stats, node, kRemovedAll);
        node_free(env, &node);
        ++freed;
        // Freeing millions of nodes can take a while: say so, at most every
        // five seconds.
        if (display && freed % 1000 == 0) {
            // The clock is read only at every thousandth node, which keeps its cost out of the
            // ordinary loop.
            const double now = clk_wall_seconds();
            if (now - last > 5.0) {
                zlmchannel* ch = env->channel[kChanResults];
                if (!announced) chan_print(env, ch, "Freeing branch-and-bound tree with %lld nodes\n", static_cast<long long>(total));
                announced = true;
                chan_print(env, ch, "%lld nodes freed\n", static_cast<long long>(freed));
                // Read again after printing, so that time spent on output does not count towards
                // the next interval.
                last = clk_wall_seconds();
            }
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(q->high_water) + 2 * static_cast<std::uint64_t>(freed));
    heap_free_long(env, &q->rule_heap);
    heap_free_long(env, &q->bound_heap);
    heap_free_long(env, &q->depth_heap);
    mem_free_env(env, &q->slots);
    mem_free_env(env, qp);
}

}  // namespace zelmo
