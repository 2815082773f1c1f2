#include "platform/cpu_info.hpp"

#include <dirent.h>
#include <unistd.h>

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
