// A running MIP search seen from another thread: a snapshot of its
// progress with the incumbent's values, and an objective value handed in
// from elsewhere. The look finds the problem's solve state (or that of its
// presolved copy) under the process-wide registry lock, so the optimizing
// thread cannot release the state while the look reads it.
#pragma once

#include <cstdint>

#include "zelmo/zelmo_types.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct incumbent_store;

// The snapshot of ZLMEgetasyncmipprogress: 1009 for a problem handle that
// is not a live problem; with no solve state the defaults and 0; 1207 when
// the values are wanted and xspace is short (the other fields written);
// 1217 when the incumbent holds no values; 1001.
int mip_async_snapshot(zlmenv* env, zlmlp* lp, int xspace, mip_async_progress* progress, double known_obj);
// The objective value for the search to pick up at its next node: 1009,
// 1210 without a solve state.
int mip_async_inject(zlmenv* env, zlmlp* lp, double value);

// The worker of the inject on a state known to be alive.
void mip_state_inject(zlmenv* env, mip_solve_state* state, double value);
// The injected value, reset to 1e75 (none) as it is taken; the search
// calls it after each node.
double mip_state_take_injected(zlmenv* env, mip_solve_state* state);
// The end of an optimization on the state, for the snapshot's status and
// open-node figures; a run that starts clears it.
void mip_state_mark_end(zlmenv* env, mip_solve_state* state, int status);
void mip_state_mark_running(zlmenv* env, mip_solve_state* state);
// Whether a look may read the state's node counts: cleared as a pass
// starts its set-up, set as its tree search begins (and at the end).
void mip_state_publish_counts(zlmenv* env, mip_solve_state* state, bool published);

// The tuning tool's accessors: the state's incumbent store, and its block
// of counters that begins with the first node counter.
incumbent_store* mip_state_incumbent_store(mip_solve_state* state);
std::int64_t* mip_state_counters(mip_solve_state* state);

}  // namespace zelmo
