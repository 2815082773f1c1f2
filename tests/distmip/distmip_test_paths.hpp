// Where the distributed area's helper programs are: built next to the
// test program itself.
#pragma once

#include <unistd.h>

#include <string>

namespace distmip_test {

inline std::string helper_path(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    std::string dir(self, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

}  // namespace distmip_test
