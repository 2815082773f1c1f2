// Per-thread copies of the MIP solve state and the record through which
// the counters of a copy and of the master meet again: each side's growth
// since a snapshot is summed and written back to both.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct heur_stats;
struct shared_counters;
struct mipprog_kappa;
struct worker_slot;

// Clone mode bits.
inline constexpr int kCloneIndependent = 1;  // copy what can be copied; no link to the master's tree
inline constexpr int kCloneNoCuts = 2;       // every cut family off, no cut pools
inline constexpr int kCloneNoCliques = 4;    // an empty clique table
inline constexpr int kCloneNoImplications = 8;   // an empty implication table
inline constexpr int kCloneBorrowImplications = 16;
// What a search worker and the auxiliary root service ask for.
inline constexpr int kCloneWorker = kCloneBorrowImplications;
inline constexpr int kCloneRootService = 15;

// A copy of master serving problem; its allocations go through env, its
// copying work is charged to tick_env's counter. NULL with *status set
// (1001 when an allocation fails); a failed clone leaves the master as it
// was.
mip_solve_state* bc_state_clone(zlmenv* tick_env, zlmenv* env, zlmlp* problem, mip_solve_state* master, int mode,
                                int* status);

// The snapshot of one state's counters the merge works against.
struct bc_merge_record {
    bc_progress progress;  // applied_cuts captured, never merged
    node_lp_fault fault;
    bc_summary summary;
    heur_stats* heur;                 // NULL when the state has none
    shared_counters* counters[2];     // NULL where the state has none
    mipprog_kappa* kappa;
    std::int64_t cut_a[kCutKinds];
    std::int64_t cut_b[kCutKinds];
    double bound_value;
    // The node relaxations' raw tick count, merged like the progress
    // counters: a worker's heuristics meet a budget grown with every
    // worker's node work, as the statistics they are charged in hold every
    // worker's heuristic ticks.
    std::int64_t relax_ticks;
};

bc_merge_record* bc_merge_record_create(zlmenv* tick_env, zlmenv* env, mip_solve_state* state, int* status);
void bc_merge_record_free(zlmenv* env, bc_merge_record** record);
// The order of one synchronisation: subtract from the master, subtract
// from the clone, add both, store into both. Both states then hold
// snapshot + growth of the master + growth of the clone, and the record is
// the snapshot of the next step. The open-node count is not merged.
void bc_merge_subtract(zlmenv* env, bc_merge_record* record, mip_solve_state* state, worker_slot* worker);
int bc_merge_add(zlmenv* env, bc_merge_record* record, const mip_solve_state* state);
int bc_merge_store(zlmenv* env, const bc_merge_record* record, mip_solve_state* state, worker_slot* worker);
// One synchronisation step of master and clone in the order above.
void bc_merge_states(zlmenv* env, bc_merge_record* record, mip_solve_state* master, mip_solve_state* clone,
                     worker_slot* worker);

// The separators' per-row words: the two 3-bit fields (bits 6-8 and 9-11)
// of each master word take the smaller of master and clone, then the clone
// takes the master's words. Nothing without a master array.
void bc_row_flags_merge(std::int32_t count, std::uint32_t* master, std::uint32_t* clone, std::uint64_t* ticks);

}  // namespace zelmo
