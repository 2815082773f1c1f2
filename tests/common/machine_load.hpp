#pragma once
// How much slower than its own processor time the machine runs work now:
// the wall seconds of a short spin over the processor seconds it took (1
// on an idle machine, about n with n runnable processes a core). Tests
// timed against wall-clock bounds stretch those bounds by it, so that what
// they check (a run ended well before a limit, hand-overs that do not spin
// out time slices) holds on a loaded machine as on an idle one.

#include <algorithm>
#include <ctime>

namespace zelmo::testing_load {

inline double seconds_since(const timespec& t0, clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec - t0.tv_nsec);
}

inline double load_scale() {
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    volatile unsigned long sink = 0;
    double used = 0.0;
    do {
        for (unsigned long i = 0; i < 200000; ++i) sink = sink + i;
        used = seconds_since(cpu, CLOCK_THREAD_CPUTIME_ID);
    } while (used < 0.02);
    return std::clamp(seconds_since(wall, CLOCK_MONOTONIC) / used, 1.0, 30.0);
}

}  // namespace zelmo::testing_load
