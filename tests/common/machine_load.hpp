#pragma once
// How much slower than its own processor time the machine runs work now:
// the wall seconds of a short spin over the processor seconds it took (1
// on an idle machine, about n with n runnable processes a core). Tests
// timed against wall-clock bounds stretch those bounds by it, so that what
// they check (a run ended well before a limit, hand-overs that do not spin
// out time slices) holds on a loaded machine as on an idle one.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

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

// The load over a stretch of time, not at its ends: a load that comes
// and goes (other programs' runs starting and ending) slows a run that a
// measure before and after it both find idle. While it lives a thread of
// its own takes the load once a second (a spin of 20 ms of processor
// time, so that six tests on one processor take a tenth of it between
// them), and highest() is the highest it saw.
class load_watch {
public:
    load_watch() : thread_([this] { watch(); }) {}
    ~load_watch() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    load_watch(const load_watch&) = delete;
    load_watch& operator=(const load_watch&) = delete;
    double highest() {
        const std::lock_guard<std::mutex> hold(mutex_);
        return highest_;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!done_) {
            hold.unlock();
            const double now = load_scale();
            hold.lock();
            highest_ = std::max(highest_, now);
            wake_.wait_for(hold, std::chrono::milliseconds(1000), [this] { return done_; });
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    double highest_ = 1.0;
    std::thread thread_;
};

}  // namespace zelmo::testing_load
