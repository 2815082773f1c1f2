// The size of a worker's next batch when several workers share the tree:
// small while the search is young, growing with the processed nodes, and
// its tick budget aligned to a deadline common to all workers so that the
// workers meet at the same tick count.
#pragma once

#include <cstdint>

#include "mip/search/nodes/node_buffer.hpp"

namespace zelmo {

// What the node exchange knows when a worker fixes its batch.
struct batch_inputs {
    std::int64_t processed;     // the master's processed nodes
    std::int32_t threads;
    std::int64_t open_nodes;    // open nodes of the master tree and of the worker's tree
    std::int32_t idle;          // workers counted idle
    std::int64_t batch_nodes;   // nodes of all earlier batches
    std::uint64_t batch_ticks;  // ticks of all earlier batches
    std::uint64_t now;          // the worker's tick count
    bool single_steps;          // one node per exchange and batch (polishing, node-mode requests)
};

// Fixes the quota, the open-node cap, the node budget and the tick budget of
// the next batch; *deadline is the common deadline, moved on when the
// batch reaches past it.
void bc_batch_limits_fix(batch_limits* limits, const batch_inputs& in, std::uint64_t* deadline);

}  // namespace zelmo
