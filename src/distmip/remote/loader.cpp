// Finding the open function of the remote layer. The library itself
// defines and exports ZLMopenZELMOremote, so a normal run finds it in the
// process and loads nothing; the library road stays for a process that
// hosts the function in a separate shared object.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distmip/remote/remote.hpp"

namespace zelmo {
namespace {

constexpr const char* kOpenName = "ZLMopenZELMOremote";
constexpr const char* kLibraryName = "libzelmo1270remote.so";
constexpr int kPathMax = 1024;
// These negative codes stay inside the loader: they steer the second attempt in load_item and show
// up in trace lines, while callers of the runtime functions get ZLMERR_ statuses.
constexpr int kNoMemory = -3;
constexpr int kPathTooLong = -11;
constexpr int kRefused = -12;
constexpr int kNotFound = -13;

// Read afresh on each call, so a change to the variable takes effect at the next trace line. Unset
// or non-numeric text gives 0, which silences every level from 1 up.
long trace_level() {
    const char* v = std::getenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    return v != nullptr ? std::atol(v) : 0;
}

// Closes in reverse order of loading, so a library goes before the ones loaded ahead of it. A null
// list, as when the function was found in the process, is a no-op.
void close_all(remote_library* list, int count) {
    if (list == nullptr) return;
    for (int i = count - 1; i >= 0; --i) {
        if (list[i].handle != nullptr) dlclose(list[i].handle);
        std::free(list[i].path);
        list[i] = remote_library{};
    }
    std::free(list);
}

// Tries one path; 0 and the entry stored, or a negative code.
int try_path(const char* path, remote_library* list, int* count) {
    // RTLD_GLOBAL lets libraries loaded later resolve against this one's symbols; RTLD_LAZY puts
    // off binding functions until their first call.
    void* h = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    if (h == nullptr) {
        const char* why = dlerror();
        remote_trace(3, "Failed to load library '%s': %s\n", path, why != nullptr ? why : "");
        return kRefused;
    }
    remote_trace(99, "Library '%s' loaded\n", path);
    char* copy = strdup(path);
    if (copy == nullptr) {
        dlclose(h);
        return kNoMemory;
    }
    // The caller's array needs a free entry at *count. The entry owns both the handle and the path
    // copy until close_all releases them.
    list[*count].handle = h;
    list[*count].path = copy;
    ++*count;
    return 0;
}

int load_item(const char* name, remote_library* list, int* count) {
    char path[kPathMax];
    const std::size_t n = std::strlen(name);
    if (n + 2 > static_cast<std::size_t>(kPathMax)) return kPathTooLong;
    std::memcpy(path, name, n + 1);
    int code = try_path(path, list, count);
    // Only a refused dlopen earns the second form: "foo" is tried as "foo", then as "libfoo.so".
    // Success or lack of memory ends here.
    if (code != kRefused) return code;
    // The second form adds the platform's prefix and suffix.
    if (std::snprintf(path, sizeof path, "lib%s.so", name) >= kPathMax) return kPathTooLong;
    return try_path(path, list, count);
}

}  // namespace

void remote_trace_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fflush(stderr);
}

void remote_trace(int level, const char* format, ...) {
    if (trace_level() < level) return;
    // Longer messages are cut to 1399 characters plus the terminator.
    char text[1400];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    remote_trace_printf("ZELMO REMOTE OBJECT [%ld] %2d %s", static_cast<long>(getpid()), level, text);
}

int remote_runtime_load_items(int item_count, const char* const* items, int look_in_process,
                              remote_runtime** out) {
    *out = nullptr;
    void* open = nullptr;
    remote_library* list = nullptr;
    int count = 0;
    if (look_in_process != 0) {
        dlerror();
        open = dlsym(RTLD_DEFAULT, kOpenName);
    }
    if (open == nullptr) {
        if (look_in_process != 0) remote_trace(2, "Could not find %s in main object: %d\n", kOpenName, kNotFound);
        // At least one entry is requested, because calloc of zero entries may return null, which
        // would read as out of memory below. Each item adds at most one entry, so item_count
        // entries suffice.
        list = static_cast<remote_library*>(std::calloc(static_cast<std::size_t>(item_count > 0 ? item_count : 1),
                                                        sizeof(remote_library)));
        int code = list == nullptr ? kNoMemory : 0;
        for (int i = 0; code == 0 && i < item_count; ++i) {
            // Items without the prefix are skipped without an error.
            if (std::strncmp(items[i], "-l=", 3) != 0) continue;
            code = load_item(items[i] + 3, list, &count);
        }
        if (code != 0) {
            close_all(list, count);
            remote_trace(1, "Could not load library %s: %d\n", kLibraryName, code);
            return ZLMERR_DYNLOAD;
        }
        dlerror();
        // Only the first library loaded is asked; with none loaded, the process scope is searched.
        open = dlsym(count > 0 ? list[0].handle : RTLD_DEFAULT, kOpenName);
        if (open == nullptr) {
            remote_trace(1, "Could not find %s in %s: %d\n", kOpenName, kLibraryName, kNotFound);
            close_all(list, count);
            return ZLMERR_DYNFUNC;
        }
    }
    auto* r = static_cast<remote_runtime*>(std::calloc(1, sizeof(remote_runtime)));
    if (r == nullptr) {
        close_all(list, count);
        return ZLMERR_NO_MEMORY;
    }
    // With a loaded library, this pointer is valid only until remote_runtime_unload closes it. The
    // record takes over the list, which is null when the process itself had the function.
    r->open = reinterpret_cast<vmc_open_fn>(open);
    r->library_count = count;
    r->libraries = list;
    *out = r;
    return 0;
}

int remote_runtime_load(remote_runtime** out) {
    static const char* const kItems[] = {"-l=libzelmo1270remote.so"};
    return remote_runtime_load_items(1, kItems, 1, out);
}

void remote_runtime_unload(remote_runtime** runtime) {
    if (runtime == nullptr || *runtime == nullptr) return;
    close_all((*runtime)->libraries, (*runtime)->library_count);
    std::free(*runtime);
    *runtime = nullptr;
}

}  // namespace zelmo
