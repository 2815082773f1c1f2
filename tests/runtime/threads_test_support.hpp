// Shared pieces of the thread tests: a team run on the package level, and a
// source of timing noise that differs from run to run.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <random>

#include "runtime/det_order.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo::thread_test {

inline mem_allocator* test_allocator() {
    static mem_allocator a = [] {
        mem_allocator x;
        mem_allocator_init_default(&x);
        return x;
    }();
    return &a;
}

// Runs fn(context, arg) as the root task of a team of n members.
inline int run_team(int n, bool deterministic, thr_task_fn fn, void* arg,
                    thr_wait_config cfg = kWaitDefault, const char* mask = "auto") {
    return thr_team_run(test_allocator(), thr_task{fn, arg}, n,
                        deterministic ? kGroupDeterministic : 0, nullptr, 8, mask, &cfg);
}

// Sleeps that change from run to run: they move thread timing around while
// the deterministic results must stay put.
class timing_noise {
public:
    explicit timing_noise(int salt)
        : rng_(static_cast<unsigned>(std::random_device{}()) ^ static_cast<unsigned>(salt * 7919)) {}
    void maybe_sleep(int percent, int max_us) {
        if (static_cast<int>(rng_() % 100) >= percent) return;
        timespec ts{0, static_cast<long>(rng_() % static_cast<unsigned>(max_us)) * 1000};
        nanosleep(&ts, nullptr);
    }

private:
    std::minstd_rand rng_;
};

}  // namespace zelmo::thread_test
