#include "platform/cpu_info.hpp"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelmo {

namespace {

// Package numbers are small; a fixed table avoids allocation while counting.
constexpr int kMaxPackageId = 4096;

bool is_cpu_entry(const char* name) {
    if (std::strncmp(name, "cpu", 3) != 0 || name[3] == '\0') return false;
    for (const char* p = name + 3; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

int cpu_online_processors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1 || n > 1000000) return 0;
    return static_cast<int>(n);
}

int cpu_usable_processors() {
    // The mask may be wider than the fixed cpu_set_t on machines with many
    // processors: grow it until the system accepts its size.
    for (int bits = CPU_SETSIZE; bits <= (1 << 20); bits *= 2) {
        cpu_set_t* set = CPU_ALLOC(bits);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(bits);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? count : cpu_online_processors();
        if (errno != EINVAL) break;
    }
    return cpu_online_processors();
}

int cpu_package_count_in(const char* cpu_dir) {
    DIR* dir = opendir(cpu_dir);
    if (dir == nullptr) return 0;
    static thread_local unsigned char seen[kMaxPackageId];
    std::memset(seen, 0, sizeof seen);
    int distinct = 0;
    char path[4096];
    while (dirent* e = readdir(dir)) {
        if (!is_cpu_entry(e->d_name)) continue;
        std::snprintf(path, sizeof path, "%s/%s/topology/physical_package_id", cpu_dir, e->d_name);
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr) continue;
        long id = -1;
        int got = std::fscanf(f, "%ld", &id);
        std::fclose(f);
        // Some virtual machines report -1 for every processor: one package.
        if (got != 1) continue;
        if (id < 0) id = 0;
        if (id >= kMaxPackageId) id = kMaxPackageId - 1;
        if (!seen[id]) {
            seen[id] = 1;
            ++distinct;
        }
    }
    closedir(dir);
    return distinct;
}

int cpu_package_count() { return cpu_package_count_in("/sys/devices/system/cpu"); }

}  // namespace zelmo
