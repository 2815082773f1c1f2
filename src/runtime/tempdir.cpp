#include "runtime/tempdir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/errors.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {

namespace {
// Attempts at a fresh name before giving up; the system's own generator
// retries internally as well, so this only matters where it gives up early.
constexpr int kTempDirAttempts = 1000;
}  // namespace

int sys_make_temp_dir(zlmenv* env, const char* dir, const char* prefix, std::size_t size,
                      char* path) {
    std::size_t need = std::strlen(dir) + 1 + std::strlen(prefix) + 6;
    if (need >= size) return ZLMERR_FAIL_OPEN_WRITE;
    // mkdtemp creates the directory itself, atomically and with mode 0700:
    // no placeholder file, and no moment in which another process could
    // plant something under the chosen name.
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        std::snprintf(path, size, "%s/%sXXXXXX", dir, prefix);
        if (mkdtemp(path) != nullptr) return 0;
        if (errno != EEXIST && errno != EINTR) break;
    }
    std::snprintf(path, size, "%s/%sXXXXXX", dir, prefix);
    int status = err_print(env, ZLMERR_FAIL_OPEN_WRITE, static_cast<const char*>(path));
    path[0] = '\0';
    return status;
}

int sys_unlink(const char* path) { return unlink(path); }

int sys_unlink_regular(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return unlink(path);
}

int sys_rmdir(const char* path) { return path == nullptr ? 0 : rmdir(path); }

int sys_chmod_private(const char* path) { return chmod(path, S_IRUSR | S_IWUSR); }

char* sys_ctime(std::time_t t, char* buf) { return ctime_r(&t, buf); }

}  // namespace zelmo
