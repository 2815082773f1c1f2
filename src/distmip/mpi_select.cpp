// Choosing, loading and binding an MPI library: the argument items and
// environment variables that steer it, the trace on standard error, and the
// map of transport statuses to API errors.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distmip/mpi_binding.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr std::size_t kPathSize = 1024;

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

void trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int level, const char* format, ...) {
    if (mpi_trace_level() < level) return;
    std::fprintf(stderr, "ZELMO REMOTE OBJECT [%ld] %2d ", static_cast<long>(getpid()), level);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fflush(stderr);
}

// Debian ships the development link (libmpi.so) only with the -dev
// package; the runtime package has the versioned names, tried last.
const char* versioned_name(const char* name) {
    if (std::strcmp(name, "mpi") == 0) return "libmpi.so.40";
    if (std::strcmp(name, "mpich") == 0) return "libmpich.so.12";
    return nullptr;
}

void* try_open(const char* path) {
    void* h = dlopen(path, RTLD_GLOBAL | RTLD_LAZY);
    if (h == nullptr) {
        const char* why = dlerror();
        trace(3, "Failed to load library '%s': %s\n", path, why != nullptr ? why : "");
    }
    return h;
}

int open_one(const char* name, void** handle, const char** opened, char* buffer) {
    *handle = nullptr;
    if (std::strlen(name) >= kPathSize - 1) return kTransportBadArgument;
    if ((*handle = try_open(name)) != nullptr) {
        *opened = name;
        return 0;
    }
    if (std::snprintf(buffer, kPathSize, "lib%s.so", name) >= static_cast<int>(kPathSize))
        return kTransportBadArgument;
    if ((*handle = try_open(buffer)) != nullptr) {
        *opened = buffer;
        return 0;
    }
    if (const char* v = versioned_name(name); v != nullptr && (*handle = try_open(v)) != nullptr) {
        *opened = v;
        return 0;
    }
    return kTransportDynload;
}

int call_ctor(int count, loaded_library** libs, const char* ref, int* argc, char** argv, mpi_api** out) {
    std::uint64_t address = 0;
    if (int st = mpi_resolve_value(count, libs, ref, 1, &address); st != 0) return st;
    if (address == 0) return kTransportDynload;
    auto ctor = reinterpret_cast<mpi_ctor_fn>(static_cast<std::uintptr_t>(address));
    return ctor(count, libs, argc, argv, out);
}

const mpi_flavour* flavour_named(const char* name) {
    for (const mpi_flavour* f = kMpiFlavours; f->name != nullptr; ++f)
        if (std::strcmp(name, f->name) == 0 || std::strcmp(name, f->alias) == 0) return f;
    return nullptr;
}

}  // namespace

int mpi_trace_level() {
    const char* v = std::getenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    return v != nullptr ? std::atoi(v) : 0;
}

void mpi_trace_printf(const char* format, ...) {
    std::fprintf(stderr, "ZELMO REMOTE OBJECT [%ld] %2d ", static_cast<long>(getpid()), 0);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fflush(stderr);
}

int transport_error_map(int status) {
    static const int kMap[18] = {0,
                                 ZLMERR_SYSCALL,
                                 ZLMERR_UNSUPPORTED_OPERATION,
                                 ZLMERR_NO_MEMORY,
                                 ZLMERR_PROTOCOL,
                                 ZLMERR_FAIL_OPEN_READ,
                                 ZLMERR_FAIL_OPEN_WRITE,
                                 ZLMERR_FILE_IO,
                                 ZLMERR_THREAD_FAILED,
                                 ZLMERR_SYNCPRIM_CREATE,
                                 ZLMERR_SYSCALL,
                                 ZLMERR_BAD_ARGUMENT,
                                 ZLMERR_DYNLOAD,
                                 ZLMERR_DYNFUNC,
                                 ZLMERR_SYSCALL,        // timed out
                                 ZLMERR_BAD_ARGUMENT,   // unsafe token file
                                 ZLMERR_PROTOCOL,       // token refused
                                 ZLMERR_SYSCALL};       // nobody at the address
    return status <= 0 && status >= -17 ? kMap[-status] : ZLMERR_SYSCALL;
}

void library_list_close(loaded_library*** list, int count) {
    if (list == nullptr || *list == nullptr) return;
    for (int i = count - 1; i >= 0; --i) {
        if ((*list)[i] == nullptr) continue;
        dlclose((*list)[i]->handle);
        mem_free(mem_global_allocator, (*list)[i]);
    }
    mem_free_and_null(mem_global_allocator, list);
}

int library_list_load(int* argc, char** argv, const char* prefix, loaded_library*** out, int* count) {
    *out = nullptr;
    *count = 0;
    if (prefix == nullptr) prefix = "-library=";
    const std::size_t plen = std::strlen(prefix);
    int wanted = 0;
    for (int i = 0; i < *argc; ++i)
        if (std::strncmp(argv[i], prefix, plen) == 0) ++wanted;
    if (wanted == 0) return 0;
    auto* list = static_cast<loaded_library**>(
        mem_calloc(mem_global_allocator, static_cast<std::uint64_t>(wanted), sizeof(loaded_library*)));
    if (list == nullptr) return kTransportNoMemory;
    int loaded = 0;
    int status = 0;
    for (int i = 0; status == 0 && i < *argc;) {
        if (std::strncmp(argv[i], prefix, plen) != 0) {
            ++i;
            continue;
        }
        char buffer[kPathSize];
        void* handle = nullptr;
        const char* opened = nullptr;
        status = open_one(argv[i] + plen, &handle, &opened, buffer);
        if (status != 0) break;
        trace(99, "Library '%s' loaded\n", opened);
        const std::size_t n = std::strlen(opened);
        auto* entry = static_cast<loaded_library*>(mem_alloc(mem_global_allocator, sizeof(loaded_library) + n + 1));
        if (entry == nullptr) {
            dlclose(handle);
            status = kTransportNoMemory;
            break;
        }
        entry->handle = handle;
        entry->path = reinterpret_cast<char*>(entry + 1);
        std::memcpy(entry->path, opened, n + 1);
        list[loaded++] = entry;
        mpi_consume_item(argc, argv, i);
    }
    if (status != 0) {
        library_list_close(&list, loaded);
        return status;
    }
    *out = list;
    *count = loaded;
    return 0;
}

int mpi_binding_create(int* argc, char** argv, mpi_api** out) {
    *out = nullptr;
    loaded_library** libs = nullptr;
    int count = 0;
    int not_owned = 0;
    int status = library_list_load(argc, argv, "-mpilib=", &libs, &count);
    if (status != 0) {
        if (mpi_trace_level() >= 1) trace(1, "Failed to initialize MPI API: %d\n", status);
        return status;
    }
    bool handed = false;
    int ctor_item = -1;
    for (int i = 0; i < *argc && ctor_item < 0; ++i)
        if (std::strncmp(argv[i], "-mpictor=", 9) == 0) ctor_item = i;
    if (ctor_item >= 0) {
        // The reference is resolved before the item is consumed: consuming moves
        // the string to the end of the array, where it stays readable.
        const char* ref = argv[ctor_item] + 9;
        std::uint64_t address = 0;
        status = mpi_resolve_value(count, libs, ref, 1, &address);
        if (status == 0) {
            mpi_consume_item(argc, argv, ctor_item);
            auto ctor = reinterpret_cast<mpi_ctor_fn>(static_cast<std::uintptr_t>(address));
            status = address != 0 ? ctor(count, libs, argc, argv, out) : kTransportDynload;
            handed = status == 0;
        }
    } else if (const char* ref = env_text("ORNA_ZELMO_MPI_MPICTOR"); ref != nullptr) {
        status = call_ctor(count, libs, ref, argc, argv, out);
        handed = status == 0;
    } else {
        if (count == 0) {
            if (const char* lib = env_text("ORNA_ZELMO_MPI_MPILIB"); lib != nullptr) {
                if (std::strlen(lib) >= kPathSize - 3) {
                    status = kTransportBadArgument;
                } else {
                    char item[kPathSize];
                    std::snprintf(item, sizeof item, "-l=%s", lib);
                    char* one[1] = {item};
                    int n = 1;
                    status = library_list_load(&n, one, "-l=", &libs, &count);
                }
            }
        }
        for (int i = 0; status == 0 && i < *argc;) {
            if (std::strcmp(argv[i], "-mpinoload") != 0) {
                ++i;
                continue;
            }
            mpi_consume_item(argc, argv, i);
            if (not_owned == 0) {
                // The libraries loaded so far stay in the process, where the
                // whole-process search sees their symbols.
                for (int k = 0; k < count; ++k) mem_free(mem_global_allocator, libs[k]);
                if (libs != nullptr) mem_free_and_null(mem_global_allocator, &libs);
                libs = static_cast<loaded_library**>(mem_calloc(mem_global_allocator, 1, sizeof(loaded_library*)));
                if (libs == nullptr) {
                    count = 0;
                    status = kTransportNoMemory;
                    break;
                }
                count = 1;
                not_owned = 1;
            }
        }
        if (status == 0 && count == 0) {
            static const char* const kDefaults[] = {"-l=mpi", "-l=mpich"};
            status = kTransportDynload;
            for (const char* d : kDefaults) {
                char item[16];
                std::snprintf(item, sizeof item, "%s", d);
                char* one[1] = {item};
                int n = 1;
                if (library_list_load(&n, one, "-l=", &libs, &count) == 0 && count > 0) {
                    status = 0;
                    break;
                }
            }
        }
        const mpi_flavour* flavour = nullptr;
        for (int i = 0; status == 0 && i < *argc;) {
            if (std::strncmp(argv[i], "-mpiapi=", 8) != 0) {
                ++i;
                continue;
            }
            flavour = flavour_named(argv[i] + 8);
            if (flavour == nullptr) status = kTransportBadArgument;
            else mpi_consume_item(argc, argv, i);
        }
        if (status == 0 && flavour == nullptr) {
            if (const char* name = env_text("ORNA_ZELMO_MPI_MPIAPI"); name != nullptr) {
                flavour = flavour_named(name);
                if (flavour == nullptr) status = kTransportBadArgument;
            }
        }
        if (status == 0 && flavour == nullptr) {
            for (const mpi_flavour* f = kMpiFlavours; f->name != nullptr && flavour == nullptr; ++f)
                if (f->probe(count, libs) != 0) flavour = f;
            if (flavour == nullptr) status = kTransportBadArgument;
        }
        if (status == 0) {
            status = flavour->loader(count, libs, flavour->handle_specs, flavour->constant_specs,
                                     flavour->status_ignore_spec, argc, argv, not_owned, out);
            handed = status == 0;
        }
    }
    if (!handed) {
        if (not_owned == 0) library_list_close(&libs, count);
        else mem_free_and_null(mem_global_allocator, &libs);
        if (mpi_trace_level() >= 1) trace(1, "Failed to initialize MPI API: %d\n", status);
    }
    return status;
}

}  // namespace zelmo
