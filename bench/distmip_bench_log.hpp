// What the distributed benches share: the worker program beside the bench,
// a log destination that keeps the run's log (and shows it on stderr when
// DISTMIP_BENCH_LOG is set) and the seconds the log gives after a label.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace distmip_bench {

// zelmo-worker in the build folder, one level above the bench's own.
inline std::string worker_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/') + 1);
    return dir + "zelmo-worker";
}

inline void capture(void* handle, const char* text) {
    static const bool show = std::getenv("DISTMIP_BENCH_LOG") != nullptr;
    if (show) std::fputs(text, stderr);
    static_cast<std::string*>(handle)->append(text);
}

inline double seconds_after(const std::string& log, const char* label) {
    const auto at = log.find(label);
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + std::strlen(label));
}

}  // namespace distmip_bench
