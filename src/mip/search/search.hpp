// The face of the MIP search to the other areas: the set-up every MIP
// optimization enters through, and the life of the solve state the search
// shares.
#pragma once

#include <atomic>
#include <cstdint>

#include "mip/mip_solve_state.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Hidden settings several parts of the MIP read: the restart node limit
// (none at or below 0; the search's checkpoints and the cutoff table's
// fixing marks go by it too), and the switches of the bound tightening cuts
// and the objective disjunctions. The local covers' switch is the cover
// family's (kParamLocalCovers).
inline constexpr int kRestartNodeLimit = 2116;
inline constexpr int kTightening = 2080, kObjDisjunction = 2081;

// The whole MIP optimization of a problem: settings resolved, refusals,
// solve state, search, and every changed setting put back. 0 when the
// problem's MIP status tells the outcome.
int bc_mip_setup(zlmenv* env, zlmlp* lp);
// Whether the problem holds general constraints not yet rewritten into
// rows, columns and sets.
bool bc_needs_linearised_search(const zlmlp* lp);
// The MIP optimization of such a problem on a rewritten private copy, the
// outcome carried back to the problem's own columns. A problem that is
// already a private copy is rewritten in place and left for the caller to
// search.
int bc_search_linearised(zlmenv* env, zlmlp* lp);

// Called from an informational callback of a search on several threads,
// which the first worker calls holding its turn: returns once no other
// worker runs outside the turns (1), so that a caller that stops the search
// in the callback (a distributed worker's job paused at its budget) stops it
// where every run stands there, whatever the threads' timing. 0 and no wait
// outside such a call. The wait holds the callback's lock: only for a
// search whose workers call no other callbacks in their batches (the
// informational ones come from the first worker's turns alone).
int bc_hold_search_workers();

// 1 for the MIP statuses that end an optimization for good.
int bc_status_is_final(int status);
// A status that would end the optimization before the search: 0 (and the
// status stored as the MIP status) when solution polishing is still to
// follow, else the status unchanged.
int bc_polish_absorbs_stop(zlmenv* env, zlmlp* lp, int status, double polish_after_time,
                           double polish_after_dettime);
// The priority order the order-type parameter asks for, when the problem
// has none; *made is 1 when one was generated for this call.
int bc_order_from_type(zlmenv* env, zlmlp* lp, int* made);
// The five LP displays held at 0 during a MIP optimization: silence saves
// the environment's record into save and takes the present values; restore
// undoes it. Pairs nest.
void bc_display_silence(zlmenv* env, int* save);
void bc_display_restore(zlmenv* env, const int* save);

// Builds the problem's master state, or keeps the existing one when flags
// bit 0 allows reuse and both modes are 0. Any failure leaves no state.
int bc_state_create(zlmenv* env, zlmlp* lp, int mode, int flags, mip_solve_state* parent);
// The state's MIQCP relaxation mode (odd: nodes solved as QCPs).
int bc_miqcp_relax_mode(const mip_solve_state* state);
mip_solve_state* bc_state_alloc(zlmenv* env, zlmlp* lp, int* status);
void bc_state_destroy(zlmenv* env, mip_solve_state** state);
void bc_state_load_cut_settings(zlmenv* env, mip_solve_state* state);
// The cut settings again from env, with the probing setting, the search
// mode, the restart node limit (hidden parameter 2116; none at or below 0)
// and a gap fraction of 0.3: what a clone of the state takes from the
// environment it searches in.
void bc_state_reload_settings(zlmenv* env, mip_solve_state* state);
// The pass's restart node limit and gap fraction as given, with the search
// mode and the cut settings from env: what a pass of the search and a clone
// of the state both set.
void bc_state_store_pass(zlmenv* env, mip_solve_state* state, std::int64_t restart_node_limit, double gap_fraction);
void bc_state_release_parts(zlmenv* env, mip_solve_state* state);

// The objective bound the column bounds imply (-1e75: none); charges the
// scan to the thread's tick counter.
double bc_objective_bound(zlmenv* env, const zlmlp* lp);

// Shared parts: borrow the same slot of another state, or store new owned
// content (NULL releases the slot). Owned content is freed with the
// environment's allocator.
enum bc_part_slot : int {
    kPartRowClasses = 0,
    kPartRowClassCounts = 1,
    kPartLongRowsA = 2,
    kPartRowWork = 3,
    kPartBoundRows = 4,
    kPartLongRowsB = 5,
    kPartLongBegin = 6,
    kPartLongIndex = 7,
    kPartLongValue = 8,
    kPartColumnMarks = 9,
    kPartMcfData = 10,
    kPartCoverData = 11,
    kPartBranchData = 12,
    kPartRootImplications = 13,
    kPartSearchStats = 14,
    kPartImplTable = 15,
    kPartValueLattice = 16,
    kPartBinaryRows = 17,
    kPartCutGraph = 18,
    kPartRowBegin = 19,
    kPartRowEnd = 20,
    kPartRowThird = 21,
    kPartRowCol = 22,
    kPartRowValue = 23,
    kPartRowSixth = 24,
    kPartTypeCopy = 25,
    kPartExtTypeCopy = 26,
    kPartRowStoreC = 27,
    kPartRowStoreD = 28,
    kPartRowStoreA = 29,
    kPartRowStoreB = 30,
    kPartQcData = 31,
    kPartBqpLp = 32,
};
void bc_part_borrow(shared_part* slot, shared_part* source);
void bc_part_set(zlmenv* env, mip_solve_state* state, int slot, void* content);
// One setter per kind of content (NULL releases the slot).
void bc_part_set_row_classes(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_row_class_counts(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_long_rows_a(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_row_work(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_bound_rows(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_long_rows_b(zlmenv* env, mip_solve_state* state, void* content);
// Releases all three slots of the long-row matrix before storing any.
void bc_part_set_long_row_matrix(zlmenv* env, mip_solve_state* state, void* begin, void* index, void* value);
void bc_part_set_column_marks(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_mcf_data(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_cover_data(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_branch_data(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_root_implications(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_search_stats(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_impl_table(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_value_lattice(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_binary_rows(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_cut_graph(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_qc_data(zlmenv* env, mip_solve_state* state, void* content);
void bc_part_set_bqp_lp(zlmenv* env, mip_solve_state* state, void* content);
// The partition-row map (per column its ordered set-partitioning row, -1
// none) lives in the branch-data slot: NULL releases it.
void bc_set_partition_map(zlmenv* env, mip_solve_state* state, std::int32_t* map);

// The tables of the root: global bounds tightened by singleton rows, the
// type copies and the cut limits; the row classes (0..15; ranged rows are
// class 15); the node-LP choice statistics.
int bc_state_setup_root(zlmenv* env, zlmlp* lp, mip_solve_state* state);

// A presolve round's preparation of lp, a reduced problem of orig_lp about
// to be presolved again: its solve state (made when missing) with the root
// tables and the restart count, the implied integers, node relaxation and
// controls, the implication table filled from the rows and the root
// cliques. 0 or the first failing step's code.
int bc_presolve_round_prepare(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, int restarts);
// The round's reductions of lp's global bounds: probing at level (below 0
// none) with cover probing, then fixings from the cliques, the clique
// merge and the implication table compacted. 0, 101, 103 (nothing better
// than the cutoff is left) or an error code.
int bc_presolve_round_probe(zlmenv* env, zlmlp* lp, int level);
// The round's symmetry step: with hidden 2112 nonzero, ZLM_PARAM_SYMMETRY 4,
// no group of lp's own and no lazy rows on orig_lp, symmetry detection on
// lp and its use on the root model when a group is found. 0 or an error
// code.
int bc_presolve_round_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp);
// The round's sub-MIP of lp's independent blocks at the level of hidden
// 2092 over its global bounds, with ticks_used (raw count) spent since the
// rounds began as its budget's base. *again becomes 0 when a level below
// 3 left a block unsolved: later rounds would spend the same budget on it.
// 0, 101, 103 or an error code.
int bc_presolve_round_submip(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, std::int64_t ticks_used, int* again);
// Whether the sub-MIPs of lp's independent blocks may run, at the root and
// in the presolve rounds: hidden 2092 not -1, hidden 2113 and 2057 at 0,
// dual reductions allowed (a block is fixed at a point optimal only for
// it) and no quadratic side record.
bool bc_block_submips_allowed(const zlmenv* env, const zlmlp* lp);
void bc_tighten_singleton_rows(zlmenv* env, const zlmlp* lp, mip_solve_state* state, std::uint64_t* ticks);
void bc_state_set_cut_limits(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
// The cut limits again, as root processing computes them once the root
// relaxation stands: bc_state_set_cut_limits, the row limits then widened
// by the state's envelope rows.
void bc_state_reset_cut_limits(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
// The step and base of the lattice the objective of every solution lies on
// (step 0: none); 0 or 1001.
int bc_objective_grid(zlmenv* env, const zlmlp* lp, const mip_solve_state* state, double* step, double* base);
// Gives the incumbent store the problem's objective grid and moves the
// cutoff of an incumbent found before to the lattice.
int bc_apply_objective_grid(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
int bc_row_classes_build(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
void bc_row_classes_clear(zlmenv* env, mip_solve_state* state);
void lp_choice_record(mip_solve_state* state, int choice, std::int64_t ticks, std::int64_t iterations);
double lp_choice_score(const mip_solve_state* state, int choice, double prior);
double lp_choice_mean_iterations(const mip_solve_state* state, int choice);
void lp_choice_merge(mip_solve_state* state, const mip_solve_state* other);
// The same on the statistics alone: each entry the larger of the two.
void lp_choice_merge_stats(lp_choice_stats* into, const lp_choice_stats* from);

// A child environment for a sub-solve: mode bits 0-1 choose a worker-thread
// child (0), a parameter copy without the caller's callbacks (1), a copy
// with them and every parameter at its default (2), or with them and the
// caller's parameters (3); bit 2 applies the sub-MIP settings. The child's
// sub-solve depth is one more than the caller's. *child is NULL on failure.
int bc_subenv_create(zlmenv* env, int mode, zlmenv** child);
// Frees a child made by bc_subenv_create; NULL-safe, *child becomes NULL.
void bc_subenv_free(zlmenv* env, zlmenv** child);

// The end of every MIP optimization of lp: its incumbent tested against lp
// itself at the feasibility and integrality tolerances, uncounted; a point
// that fails is repaired by the LP with its discrete columns fixed, else an
// optimal status becomes 115. 0 or 1001.
int bc_final_solution_check(zlmenv* env, zlmlp* lp);
// A point of lp that a search found holding lp only to the search's own
// tolerances, settled as the final check settles the point the caller
// reads: results put on their functions, values snapped to their bounds
// and integers, or the LP with the discrete columns fixed where lp can
// carry it. *holds is 1 when x (moved, if it had to be) then passes the
// final check's test. Uncounted. 0 or 1001.
int bc_settle_point(zlmenv* env, zlmlp* lp, double* x, int* holds);
// A search whose final check lost its optimal claim, run again from the
// repaired point at the tightest feasibility tolerance; 0 when it does not
// apply.
int bc_search_again_tight(zlmenv* env, zlmlp* lp);
// Test seam: the incumbents the final check found failing their problem
// (the user's search and every sub-MIP's) since a test last cleared it.
extern std::atomic<std::int64_t> bc_test_final_check_misses;

// A MIP status that claims a solution (optimal, or a limit, failure or
// abort with one) while the getters cannot give its objective and values
// becomes the member of its pair without one (110 where there is none).
void bc_status_match_values(zlmlp* lp);

// Test seam: the count of mutexes bc_state_alloc initialises before the
// next one fails (negative: none fails).
extern int bc_test_mutex_failure_after;

}  // namespace zelmo
