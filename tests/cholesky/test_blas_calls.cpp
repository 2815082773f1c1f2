// The BLAS runs each call on its caller once an environment exists: the
// thread team splits the factorization, so a threaded BLAS build must not
// start threads of its own beside it, whatever count the process set.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "zelmo/zelmo.h"

namespace {

std::int64_t cpu_ns(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A raised count (another library of the process, or the user's own
// setting) is set back to one, and over a pause the process spends no
// processor time: the server threads a threaded build starts when it is
// loaded spin for a while before they sleep, and are stopped. Where the
// loaded BLAS has no thread count only the pause is checked.
TEST(BlasCalls, AnEnvironmentKeepsTheBlasOnItsCaller) {
    auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (set != nullptr) set(4);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    if (get != nullptr) {
        EXPECT_EQ(get(), 1);
    }
    const std::int64_t all0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
    const std::int64_t wall0 = cpu_ns(CLOCK_MONOTONIC);
    timespec pause{0, 150000000};
    nanosleep(&pause, nullptr);
    const std::int64_t used = cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - all0;
    const std::int64_t wall = cpu_ns(CLOCK_MONOTONIC) - wall0;
    // A tenth of one processor leaves room for the wake-ups of a loaded
    // machine; a spinning BLAS server takes a processor per thread.
    EXPECT_LT(static_cast<double>(used), 0.1 * static_cast<double>(wall))
        << "process " << used / 1000 << " us over " << wall / 1000 << " us";
    ZLMcloseZELMO(&env);
}

}  // namespace
