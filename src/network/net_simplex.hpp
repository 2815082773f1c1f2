// Inside the network simplex: the pricing rules, the spanning-tree
// operations and the solve. Only the network area includes this; the rest
// of the library sees net_primopt through network.hpp.
#pragma once

#include <cstdint>

#include "network/network.hpp"

namespace zelmo {

struct detclock;

// ---------------------------------------------------------------- solve workspace

// The solve works on flat copies of the network, loaded from the node and
// arc records once the start tree is built and stored back when it ends
// (and before every log line or callback, so the records answer queries).
// The arcs sit in pricing-block order: block k (arcs k, k + B, k + 2B, ...)
// is one contiguous run, so a block scan streams through memory instead of
// striding over the whole arc array. Positions replace arc indices
// everywhere inside the solve; net_work_pos and arc_of convert.
struct net_warc {
    double cost;
    std::int32_t tail;
    std::int32_t head;
};

struct net_wbound {
    double lb;
    double ub;
};

// A tree node: what the ratio test reads of a node on the cycle, its tree
// arc's bounds included, in one record of 32 bytes; the potentials live
// apart, where pricing and the subtree shifts find them packed.
struct net_wnode {
    double flow;          // on the tree link, child to parent
    net_wbound bound;     // of the tree arc (0, 0 for an artificial one)
    std::int32_t pred;    // tree arc position, or ~index for the artificial arc
    std::int16_t infeas;  // phase-1 mark
    std::int16_t tail;    // 1 when the node is its tree arc's tail
};

// The links a climb to the join follows, apart from the rest of the node:
// eight nodes to a cache line, so that on large trees the dependent loads
// of the climb find their lines in the nearer caches more often.
struct net_wlink {
    std::int32_t parent;  // -1 for the root
    std::int32_t size;    // descendants, the node itself not counted
};

struct net_work {
    std::int32_t narcs;
    std::int32_t nnodes;
    std::int32_t nblocks;   // B of the pricing layout
    std::int32_t per_block; // arcs of the shorter blocks (narcs / B)
    std::int32_t longer;    // blocks holding one arc more (narcs % B)
    net_warc* arcs;
    net_wbound* bounds;
    std::int8_t* status;      // arc statuses by position
    std::int32_t* arc_of;     // original index of each position
    net_wnode* nodes;
    net_wlink* up;
    double* pi;               // node potentials
    std::int32_t* art;        // artificial-arc statuses
    // The tree's preorder: next and previous (a ring through the root) and
    // the last node of each subtree, so a subtree is one run of size + 1.
    std::int32_t* thread;
    std::int32_t* rthread;
    std::int32_t* last;
    // The nodes are renumbered from time to time so that the preorder runs
    // through memory in order (net_work_renumber): node_of gives a node's
    // index in the records, root the root's workspace index.
    std::int32_t* node_of;
    std::int32_t root;
    std::int32_t* scratch;  // renumbering: new index of each node
    // The cycle of the last ratio test: its A side climbing from the
    // front, its B side from the back, so the pivot reads them as arrays
    // instead of chasing parents again.
    std::int32_t* path;
    void* spare;            // renumbering: room for one permuted node array
    void* block;  // the one allocation behind the arrays
    // Counts the changes to the arcs' costs and ends (the cost scalings of
    // phase 1, the renumberings), so that a pricer holding copies of them
    // knows when to read them again.
    std::int32_t arc_epoch;
};

// Pricing block layout from the arc count: block size b and count B.
void net_block_layout(std::int32_t narcs, std::int32_t* block_size, std::int32_t* nblocks);
// First position of block k.
inline std::int32_t net_block_start(const net_work* w, std::int32_t k) {
    return k * w->per_block + (k < w->longer ? k : w->longer);
}
inline std::int32_t net_work_pos(const net_work* w, std::int32_t arc) {
    return net_block_start(w, arc % w->nblocks) + arc / w->nblocks;
}
// Allocates the arrays for the object's size; 0 or 1001.
int net_work_alloc(zlmenv* env, net_work* w, const zlmnet* net);
void net_work_free(zlmenv* env, net_work* w);
// Copies arcs and the tree (records, with net->thread etc. threaded) in.
void net_work_load(net_work* w, const zlmnet* net);
// Writes flows, potentials, marks, tree links and statuses back to the
// records, the child lists in preorder.
void net_work_store(const net_work* w, zlmnet* net);
// Renumbers the nodes in the tree's current preorder, so that subtree
// walks and climbs to the root read memory close to in order; the solve's
// course does not change (nothing it decides depends on node indices).
void net_work_renumber(net_work* w, detclock* counter);
// Multiplies the workspace costs by factor (phase-1 cost scaling).
void net_work_scale_costs(net_work* w, double factor);

// A remembered candidate of the sorted rule carries the arc's cost and
// ends with it, so that re-pricing the list reads only the potentials and
// the status instead of a scattered arc record per entry.
struct net_candidate {
    double value;
    double cost;
    std::int32_t arc;  // workspace position
    std::int32_t tail;
    std::int32_t head;
};

// A pricing rule: four slots, then the state they keep between the
// requests of one solve.
struct net_pricer {
    // Block layout from the arc count, the tolerance, the candidate list;
    // 0 or 1001.
    int (*init)(zlmenv* env, net_pricer* p, zlmnet* net, double tolerance);
    // The entering arc (a workspace position) and its (negative) pricing
    // value, or -1 when no arc violates the tolerance.
    std::int32_t (*select)(net_pricer* p, const net_work* w, double* value, detclock* counter);
    void (*finish)(zlmenv* env, net_pricer* p);
    void (*set_tolerance)(net_pricer* p, double tolerance);
    std::int32_t next_block;
    std::int32_t nblocks;
    std::int32_t block_size;
    double tolerance;
    std::int32_t* list;       // multiple partial (positions)
    net_candidate* entries;   // sorted multiple partial (positions)
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t keep;
    std::int32_t arc_epoch;  // of the arc data copied into the entries
};

net_pricer* net_pricer_partial(zlmenv* env, int* status);
net_pricer* net_pricer_multi(zlmenv* env, int* status);
net_pricer* net_pricer_sorted(zlmenv* env, int* status);
// Runs the finish slot and frees the record; sets the pointer to NULL.
void net_pricer_free(zlmenv* env, net_pricer** p);

// ---------------------------------------------------------------- spanning tree

// What the ratio test finds for an entering arc; nodes by index, -1 for
// none.
struct net_cycle {
    double step;
    std::int32_t direction;  // +1: the leaving arc is on the B side
    std::int32_t join;
    std::int32_t a;  // the end whose path carries the step up
    std::int32_t b;
    std::int32_t a_break;  // phase-1 breakpoints
    std::int32_t b_break;
    std::int32_t leaving;  // -1: the entering arc reaches its other bound
    std::int32_t a_len;    // nodes below the join on each side (net_work::path)
    std::int32_t b_len;
};

// The start, on the node and arc records.
void net_artificial_basis(zlmnet* net, detclock* counter);
int net_check_basis(zlmnet* net, detclock* counter);
int net_build_tree(zlmenv* env, zlmnet* net);
// The preorder links of the whole tree from its child lists (net->thread,
// rthread and last must hold nnodes entries each).
void net_thread_tree(zlmnet* net, detclock* counter);
void net_tree_flows(zlmnet* net, detclock* counter);

// The solve, on the workspace; the object holds the scalars (state,
// tolerances, root, mark count).
void net_check_feasible(zlmnet* net, const net_work* w, detclock* counter);
// Penalty potentials (phase 1) of start's subtree, start computed from its
// parent (the whole tree when start is -1). ninfeas keeps counting the
// marks of the whole tree.
void net_phase1_potentials(zlmnet* net, net_work* w, std::int32_t start, detclock* counter);
// Phase-2 potentials of the whole tree: every tree arc has reduced cost 0.
void net_tree_potentials(zlmnet* net, net_work* w, detclock* counter);
void net_ratio_test(const zlmnet* net, const net_work* w, std::int32_t entering, net_cycle* c,
                    detclock* counter);
void net_pivot(zlmnet* net, net_work* w, std::int32_t entering, const net_cycle& c, double value,
               detclock* counter);

// Checks every link, descendant count, predecessor, tree flow (against the
// supplies and nonbasic flows) and, in phase 2, potential; 0 when the tree
// is sound, else a short description of the first fault (tests).
const char* net_tree_fault(const zlmnet* net, double tolerance);

// What the pivots of the solves on the calling thread did, counted while a
// record is installed (benchmarks; none by default). Index 0 is phase 1,
// 1 phase 2.
struct net_pivot_figures {
    std::int64_t pivots[2];
    std::int64_t degenerate[2];     // steps too small to move flow
    std::int64_t bound_flips[2];    // the entering arc reached its other bound
    std::int64_t cycle_nodes[2];    // nodes below the join, both sides
    std::int64_t subtree_nodes[2];  // nodes re-hung with the leaving node
};
void net_set_pivot_figures(net_pivot_figures* figures);

// Tree checks after every pivot (tests): off by default; the first fault
// found is kept until the checks are switched on again.
void net_set_tree_checks(int on);
const char* net_tree_check_fault();

}  // namespace zelmo
