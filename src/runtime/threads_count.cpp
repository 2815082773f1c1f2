#include "runtime/threads_count.hpp"

#include <unistd.h>

namespace zelmo {

namespace {
int g_processors = 1;
int g_packages = 1;
}  // namespace

int thr_read_processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) {
        g_processors = 1;
        return 1;
    }
    g_processors = static_cast<int>(n);
    return 0;
}

int* thr_processor_count_ptr() { return &g_processors; }
int thr_package_count() { return g_packages; }

}  // namespace zelmo
