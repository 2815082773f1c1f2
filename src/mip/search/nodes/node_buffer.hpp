// What a search worker hands node processing: its local node buffer (the
// node it processes and the children it may dive into without going
// through the shared node store), the limits of one batch of nodes, and
// the work context of the batch.
#pragma once

#include <cstdint>

namespace zelmo {

struct mip_node;
struct mip_ext;
struct search_controls;

inline constexpr int kNodeBufferSlots = 6;

// Slots 0 to 2 and 3 to 5 each hold a node and its two children; the
// children of the node in the current slot go to current + 1 and
// current + 2. count is always the number of non-NULL slots.
struct node_buffer {
    std::int32_t current;
    std::int32_t count;
    mip_node* slots[kNodeBufferSlots];
    // Set when the dive-length cap ended the dive: the next node the
    // worker takes from the store comes from outside the dive.
    std::int32_t dive_capped;
};

// The record in a slot (NULL outside 0..5), in the current slot, and in the
// slot paired with the current one: the pairs 0-3 and 1-2 sum to 3, and 4
// and 5 pair with each other. Slots are filled and emptied through
// node_buffer_put and node_buffer_take_slot, which keep the count.
inline mip_node* node_buffer_get(const node_buffer* buffer, int slot) {
    return slot >= 0 && slot < kNodeBufferSlots ? buffer->slots[slot] : nullptr;
}
inline mip_node* node_buffer_current(const node_buffer* buffer) { return node_buffer_get(buffer, buffer->current); }
inline mip_node* node_buffer_partner(const node_buffer* buffer) {
    const int c = buffer->current;
    if (c < 0 || c >= kNodeBufferSlots) return nullptr;
    return buffer->slots[c < 4 ? 3 - c : 9 - c];
}

// The limits of one batch of node processing, fixed by the worker before
// the batch (negative counts: none).
struct batch_limits {
    std::int64_t exchange_quota;
    std::int64_t node_budget;
    std::int64_t open_node_cap;
    std::uint64_t tick_budget;
    std::int64_t switch_budget;
    std::int64_t switch_mark;
    double incumbent_mark;
    double bound_mark;
};

// Everything pointed to belongs to the worker. children is the address of
// the worker's branch-child array (branch_child**), whose capacity the
// controls keep.
struct node_work_context {
    mip_ext* ext;
    search_controls* controls;
    batch_limits* limits;
    node_buffer* buffer;
    double* lower;
    double* upper;
    void* children;
    std::int32_t* child_count;
    std::int32_t callback_thread;
    std::int32_t thread;
    std::int32_t threads;
    std::int32_t service_threads;
    std::int32_t* stop;
};

}  // namespace zelmo
