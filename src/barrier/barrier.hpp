// Barrier optimizer: the face of the barrier area to the rest of the library.
//
// One interior-point solve of a problem lives in a barrier_work hung on the
// problem's barrier slot: a solve stopped by a limit leaves it there so the
// next solve can resume, and every change of the problem drops it. The
// records behind the six header fields are the area's own
// (barrier/barrier_records.hpp).
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct barrier_state;
struct barrier_point;
struct barrier_iter_data;
struct cholesky_factor;
struct bar_dense_split;

struct barrier_work {
    barrier_state* state;          // the problem view and its counts
    barrier_point* point;          // the iterate
    barrier_iter_data* iter_data;  // work vectors, saved points and modes
    cholesky_factor* factor;       // factor of the normal-equations matrix
    bar_dense_split* dense;        // dense-column split; NULL without one
    zlmlp* problem;                // the problem it is linked to (borrowed)
};

// Makes the work record of a problem and links it to the problem's barrier
// slot; NULL with *status 1001 (or the cone lists' status) on failure, with
// nothing left allocated or linked.
barrier_work* bar_work_create(zlmenv* env, zlmlp* lp, int* status);
// Brings a kept record up to date for a new solve of the same problem: the
// thread count (it only stays or falls), the counts, the flags and the cone
// lists. 0, or 1001.
int bar_work_refresh(zlmenv* env, zlmlp* lp, barrier_state* state);
// Frees the record with everything it owns, clears the linked problem's
// barrier slot and *work. NULL is fine, and so is a header whose six fields
// are NULL.
void bar_work_free(zlmenv* env, barrier_work** work);

// Drops the problem's kept barrier record through bar_work_free. Returns 0
// after a drop, else the problem's validity (1 valid, 0 not); an invalid
// problem is left untouched.
int bar_free_of_problem(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- saved point under scaling
//
// The kept saved point lives in the problem's scaled space: the scaling code
// calls these right after it applies (scale) or removes (unscale) the factors
// in force, while lp->data's rowscale and colscale still name them. Nothing
// happens without a kept record, iteration data or a stored point.
struct detclock;
void bar_saved_point_scale(zlmlp* lp, detclock* counter);
void bar_saved_point_unscale(zlmlp* lp, detclock* counter);

}  // namespace zelmo
