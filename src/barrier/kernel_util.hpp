// Small helpers the barrier's iteration kernels share: the slack sign of a
// row, the bound tests, the counter of an environment, and the runner of
// the entrywise kernels in slices on the environment's team.
#pragma once

#include <cstdint>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

// +1 for 'L', -1 for 'G', 0 for every other sense (an 'E' row has no slack).
inline double bar_slack_sign(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }
inline bool bar_has_slack(char sense) { return sense == 'L' || sense == 'G'; }
inline bool bar_lower_finite(double l) { return l > -kBarInfBound; }
inline bool bar_upper_finite(double u) { return u < kBarInfBound; }
inline detclock* bar_counter(const zlmenv* env) { return env != nullptr ? clk_current(env) : clk_dummy_counter(); }
inline std::uint64_t bar_units(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0u; }

// ---------------------------------------------------------------- slices
//
// Kernels that write every entry from the same entry of their inputs (the
// scaling, the scaled dual residual, the step) give the serial bits at any
// cut, so they need neither the factor's records nor part-order sums: they
// run one slice per member of the caller's team, their arguments on the
// caller's stack.

inline constexpr int kBarMaxSlices = 64;

// ---------------------------------------------------------------- run profile
//
// Where a team run's time goes, for the kernel timings of bench/: while a
// profile is set, every run in parts or slices records its start and end
// and each part's start and end (seconds on the steady clock). Unset, the
// default, a part pays one load of the slot. Not thread safe to set while
// kernels run; the recorder's runs come from one starter at a time.
struct bar_run_profile {
    int capacity;  // runs the arrays hold; later runs are counted, not kept
    int runs;      // runs seen
    double* begin; // [capacity] the starter's time before the hand-out
    double* end;   // [capacity] the starter's time after the last part
    int* parts;    // [capacity] the run's part count
    double* part_begin;  // [capacity * kBarMaxSlices]
    double* part_end;    // [capacity * kBarMaxSlices]
};

bar_run_profile*& bar_run_profile_slot();
double bar_profile_clock();
// The run being recorded (-1 when none is or it is past the capacity).
int bar_profile_run_begin(int parts);
void bar_profile_run_end(int run);
inline void bar_profile_part(int run, int part, double t0, double t1) {
    bar_run_profile* p = bar_run_profile_slot();
    p->part_begin[static_cast<std::int64_t>(run) * kBarMaxSlices + part] = t0;
    p->part_end[static_cast<std::int64_t>(run) * kBarMaxSlices + part] = t1;
}

// Entries a slice needs before a team run pays: an entrywise pass costs a
// nanosecond or two an entry and a team run's start and waits some
// microseconds, more when the members went to sleep during the factor's
// serial stretches (the kernels of dfl001's 12,700 entries took 0.54 ms an
// iteration on one thread, 0.61 on two and 0.92 on eight).
inline constexpr std::int64_t kBarSliceEntries = 50000;

// Slices for a kernel over `size` entries with up to `threads` members: as
// many as get kBarSliceEntries each, 1 when alone or fewer than two would.
// Tests that ask for parallel runs of small matrices (chol_test_parallel_small)
// keep the old floor of 100 entries a slice.
inline int bar_slice_count(int threads, std::int64_t size) {
    int t = threads < kBarMaxSlices ? threads : kBarMaxSlices;
    if (t <= 1) return 1;
    if (chol_test_parallel_small != 0) return size < 100 * static_cast<std::int64_t>(t) ? 1 : t;
    const std::int64_t fit = size / kBarSliceEntries;
    return fit < 2 ? 1 : fit < t ? static_cast<int>(fit) : t;
}
inline int bar_slice_count(const zlmenv* env, std::int64_t size) {
    return env != nullptr ? bar_slice_count(thr_team_thread_count(env), size) : 1;
}

template <class Body>
struct bar_slice_call {
    Body* body;
    int slice;
    int slices;
    int profiled;  // the profile's run, or -1
};

template <class Body>
void bar_slice_trampoline(thr_worker_ctx* /*ctx*/, void* arg) {
    const auto* c = static_cast<const bar_slice_call<Body>*>(arg);
    if (c->profiled < 0) {
        (*c->body)(c->slice, c->slices);
        return;
    }
    const double t0 = bar_profile_clock();
    (*c->body)(c->slice, c->slices);
    bar_profile_part(c->profiled, c->slice, t0, bar_profile_clock());
}

// Runs body(s, slices) for every slice s on the team, or body(0, 1) here
// when there is one slice or the team cannot run them; returns the slices
// that ran. The team finds kErrNotEnoughThreads and kErrContextBusy before
// any slice runs, so running the kernel here then is sound.
template <class Body>
int bar_run_slices(zlmenv* env, int slices, Body& body) {
    if (slices > 1) {
        bar_slice_call<Body> calls[kBarMaxSlices];
        thr_task tasks[kBarMaxSlices];
        const int profiled = bar_run_profile_slot() != nullptr ? bar_profile_run_begin(slices) : -1;
        for (int s = 0; s < slices; ++s) {
            calls[s] = bar_slice_call<Body>{&body, s, slices, profiled};
            tasks[s] = thr_task{bar_slice_trampoline<Body>, &calls[s]};
        }
        const int st = thr_team_run_untimed_independent(env, tasks, slices);
        if (profiled >= 0) bar_profile_run_end(profiled);
        if (st == 0) return slices;
    }
    body(0, 1);
    return 1;
}

// Charge of an entrywise kernel of `units` serial units cut into `slices`:
// the mean of the slices and the cost of the run, as the other kernels in
// parts charge; the serial units when alone.
inline std::uint64_t bar_slice_units(std::uint64_t units, int slices) {
    if (slices <= 1) return units;
    const auto t = static_cast<std::uint64_t>(slices);
    return units / t + 2 * t + 1;
}

}  // namespace zelmo
