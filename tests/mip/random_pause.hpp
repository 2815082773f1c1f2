// Random pauses for the determinism tests of threaded code: each thread
// draws from its own stream, seeded by the run's seed and the thread, and
// waits up to max_us microseconds once in one_in calls. A run's result must
// not depend on them.
#pragma once

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace zelmo::miptest {

inline std::atomic<unsigned> pause_seed{1};

template <unsigned one_in, unsigned max_us>
void random_pause(int thread) {
    thread_local std::mt19937 stream;
    thread_local unsigned seeded = 0;
    const unsigned seed = pause_seed.load() * 131 + static_cast<unsigned>(thread);
    if (seeded != seed) {
        stream.seed(seed);
        seeded = seed;
    }
    if (stream() % one_in == 0) std::this_thread::sleep_for(std::chrono::microseconds(stream() % max_us));
}

}  // namespace zelmo::miptest
