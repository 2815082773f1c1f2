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
};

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
