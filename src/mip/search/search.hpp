// The face of the MIP search to the other areas: the set-up every MIP
// optimization enters through, and the life of the solve state the search
// shares.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The whole MIP optimization of a problem: settings resolved, refusals,
// solve state, search, and every changed setting put back. 0 when the
// problem's MIP status tells the outcome.
int bc_mip_setup(zlmenv* env, zlmlp* lp);

// 1 for the MIP statuses that end an optimization for good.
int bc_status_is_final(int status);

// Builds the problem's master state, or keeps the existing one when flags
// bit 0 allows reuse and both modes are 0. Any failure leaves no state.
int bc_state_create(zlmenv* env, zlmlp* lp, int mode, int flags, mip_solve_state* parent);
// The state's MIQCP relaxation mode (odd: nodes solved as QCPs).
int bc_miqcp_relax_mode(const mip_solve_state* state);
mip_solve_state* bc_state_alloc(zlmenv* env, zlmlp* lp, int* status);
void bc_state_destroy(zlmenv* env, mip_solve_state** state);
void bc_state_load_cut_settings(zlmenv* env, mip_solve_state* state);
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
    kPartColumnMarks = 9,
    kPartTypeCopy = 25,
    kPartExtTypeCopy = 26,
};
void bc_part_borrow(shared_part* slot, shared_part* source);
void bc_part_set(zlmenv* env, mip_solve_state* state, int slot, void* content);

// The tables of the root: global bounds tightened by singleton rows, the
// type copies and the cut limits; the row classes (0..15; ranged rows are
// class 15); the node-LP choice statistics.
int bc_state_setup_root(zlmenv* env, zlmlp* lp, mip_solve_state* state);
void bc_tighten_singleton_rows(zlmenv* env, const zlmlp* lp, mip_solve_state* state, std::uint64_t* ticks);
void bc_state_set_cut_limits(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
int bc_row_classes_build(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
void lp_choice_record(mip_solve_state* state, int choice, std::int64_t ticks, std::int64_t iterations);
double lp_choice_score(const mip_solve_state* state, int choice, double prior);
double lp_choice_mean_iterations(const mip_solve_state* state, int choice);
void lp_choice_merge(mip_solve_state* state, const mip_solve_state* other);

// A child environment for a sub-solve: mode bits 0-1 choose a worker-thread
// child (0), a parameter copy without the caller's callbacks (1), a copy
// with them and every parameter at its default (2), or with them and the
// caller's parameters (3); bit 2 applies the sub-MIP settings. The child's
// sub-solve depth is one more than the caller's. *child is NULL on failure.
int bc_subenv_create(zlmenv* env, int mode, zlmenv** child);
// Frees a child made by bc_subenv_create; NULL-safe, *child becomes NULL.
void bc_subenv_free(zlmenv* env, zlmenv** child);

// Test seam: the count of mutexes bc_state_alloc initialises before the
// next one fails (negative: none fails).
extern int bc_test_mutex_failure_after;

}  // namespace zelmo
