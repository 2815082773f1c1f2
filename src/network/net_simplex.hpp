// Inside the network simplex: the pricing rules, the spanning-tree
// operations and the solve. Only the network area includes this; the rest
// of the library sees net_primopt through network.hpp.
#pragma once

#include <cstdint>

#include "network/network.hpp"

namespace zelmo {

struct detclock;

struct net_candidate {
    std::int32_t arc;
    double value;
};

// A pricing rule: four slots, then the state they keep between the
// requests of one solve.
struct net_pricer {
    // Block layout from the arc count, the tolerance, the candidate list;
    // 0 or 1001.
    int (*init)(zlmenv* env, net_pricer* p, zlmnet* net, double tolerance);
    // The entering arc and its (negative) pricing value, or -1 when no arc
    // violates the tolerance.
    std::int32_t (*select)(net_pricer* p, zlmnet* net, double* value, detclock* counter);
    void (*finish)(zlmenv* env, net_pricer* p);
    void (*set_tolerance)(net_pricer* p, double tolerance);
    std::int32_t next_block;
    std::int32_t nblocks;
    std::int32_t block_size;
    double tolerance;
    std::int32_t* list;       // multiple partial
    net_candidate* entries;   // sorted multiple partial
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t keep;
};

net_pricer* net_pricer_partial(zlmenv* env, int* status);
net_pricer* net_pricer_multi(zlmenv* env, int* status);
net_pricer* net_pricer_sorted(zlmenv* env, int* status);
// Runs the finish slot and frees the record; sets the pointer to NULL.
void net_pricer_free(zlmenv* env, net_pricer** p);

// ---------------------------------------------------------------- spanning tree

// What the ratio test finds for an entering arc.
struct net_cycle {
    double step;
    std::int32_t direction;  // +1: the leaving arc is on the B side
    net_node* join;
    net_node* a;  // the end whose path carries the step up
    net_node* b;
    net_node* a_break;  // phase-1 breakpoints, NULL when none
    net_node* b_break;
    net_node* leaving;  // NULL: the entering arc reaches its other bound
};

void net_artificial_basis(zlmnet* net, detclock* counter);
int net_check_basis(zlmnet* net, detclock* counter);
int net_build_tree(zlmenv* env, zlmnet* net);
// The preorder links of the whole tree from its child lists (net->thread,
// rthread and last must hold nnodes entries each).
void net_thread_tree(zlmnet* net, detclock* counter);
void net_tree_flows(zlmnet* net, detclock* counter);
void net_check_feasible(zlmnet* net, detclock* counter);
// Penalty potentials (phase 1) of start's subtree, start computed from its
// parent (the root when start is NULL). ninfeas keeps counting the marks
// of the whole tree.
void net_phase1_potentials(zlmnet* net, net_node* start, detclock* counter);
// Phase-2 potentials of the whole tree: every tree arc has reduced cost 0.
void net_tree_potentials(zlmnet* net, detclock* counter);
void net_ratio_test(zlmnet* net, std::int32_t entering, net_cycle* c, detclock* counter);
void net_pivot(zlmnet* net, std::int32_t entering, const net_cycle& c, double value,
               detclock* counter);

// Checks every link, descendant count, predecessor, tree flow (against the
// supplies and nonbasic flows) and, in phase 2, potential; 0 when the tree
// is sound, else a short description of the first fault (tests).
const char* net_tree_fault(const zlmnet* net, double tolerance);

// Tree checks after every pivot (tests): off by default; the first fault
// found is kept until the checks are switched on again.
void net_set_tree_checks(int on);
const char* net_tree_check_fault();

}  // namespace zelmo
