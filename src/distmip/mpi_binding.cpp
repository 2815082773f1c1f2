// Value-reference resolution, the two loaders and the adapters of the MPI binding.
#include "distmip/mpi_binding.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/memory.hpp"

namespace zelmo {

const char* const kMpiHandleNames[kMpiHandleCount] = {
    "MPI_BYTE",  "MPI_UNSIGNED_CHAR",      "MPI_SHORT", "MPI_UNSIGNED_SHORT",  "MPI_INT",
    "MPI_UNSIGNED", "MPI_LONG_LONG",       "MPI_UNSIGNED_LONG_LONG",           "MPI_FLOAT",
    "MPI_DOUBLE", "CONSTANT_COMM_WORLD",   "CONSTANT_COMM_NULL", "CONSTANT_GROUP_NULL",
    "CONSTANT_REQUEST_NULL"};

namespace {

const char* const kFunctionNames[kMpiFunctionCount] = {
    "Init_thread", "Initialized",  "Query_thread",       "Finalize",     "Abort",     "Send",
    "Recv",        "Bcast",        "Comm_size",          "Comm_rank",    "Comm_free", "Group_free",
    "Cancel",      "Request_get_status", "Request_free", "Get_count",    "Waitany",   "Comm_group",
    "Group_incl",  "Comm_create",  "Irecv",              "Iprobe",       "Testany",   "Test_cancelled",
    "Wait",        "Get_processor_name", "Isend"};

const char* const kConstantNames[6] = {"CONSTANT_SUCCESS",          "CONSTANT_ERR_COUNT",
                                       "CONSTANT_THREAD_SINGLE",    "CONSTANT_THREAD_FUNNELED",
                                       "CONSTANT_THREAD_SERIALIZED", "CONSTANT_THREAD_MULTIPLE"};

constexpr std::size_t kMaxSymbol = 1024;

void* lookup(int count, loaded_library* const* libs, const char* name) {
    for (int i = 0; i < count; ++i) {
        void* h = libs[i] != nullptr ? libs[i]->handle : RTLD_DEFAULT;
        if (void* p = dlsym(h, name); p != nullptr) return p;
    }
    return nullptr;
}

// A whole text that is a number with automatic base ("" reads as 0).
bool parse_number(const char* text, std::uint64_t* out) {
    if (text[0] == '\0') {
        *out = 0;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const bool negative = text[0] == '-';
    std::uint64_t v = negative ? static_cast<std::uint64_t>(std::strtoll(text, &end, 0))
                               : std::strtoull(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// The flavour's own handle type: a 32-bit integer or a library pointer.
template <class H>
struct handle_traits;
template <>
struct handle_traits<std::int32_t> {
    static std::int32_t from(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
    static std::uint64_t to(std::int32_t h) { return static_cast<std::uint32_t>(h); }
    static constexpr int width = 0;
};
template <>
struct handle_traits<void*> {
    static void* from(std::uint64_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }
    static std::uint64_t to(void* h) { return reinterpret_cast<std::uintptr_t>(h); }
    static constexpr int width = 1;
};

template <class H>
struct adapters {
    using T = handle_traits<H>;
    template <class F>
    static F fn(mpi_api* a, int slot) {
        return reinterpret_cast<F>(a->functions[slot]);
    }
    static H type(mpi_api* a, int index) { return T::from(a->handle_table[index]); }
    static void* st(void* status) { return status; }

    static int init_thread(mpi_api* a, int* argc, char*** argv, int required, int* provided) {
        return fn<int (*)(int*, char***, int, int*)>(a, 0)(argc, argv, required, provided);
    }
    static int initialized(mpi_api* a, int* flag) { return fn<int (*)(int*)>(a, 1)(flag); }
    static int query_thread(mpi_api* a, int* provided) { return fn<int (*)(int*)>(a, 2)(provided); }
    static int finalize(mpi_api* a) { return fn<int (*)()>(a, 3)(); }
    static int abort(mpi_api* a, mpi_handle comm, int code) { return fn<int (*)(H, int)>(a, 4)(T::from(comm), code); }
    static int send(mpi_api* a, const void* buf, int count, int t, int dest, int tag, mpi_handle comm) {
        return fn<int (*)(const void*, int, H, int, int, H)>(a, 5)(buf, count, type(a, t), dest, tag, T::from(comm));
    }
    static int recv(mpi_api* a, void* buf, int count, int t, int src, int tag, mpi_handle comm, void* status) {
        return fn<int (*)(void*, int, H, int, int, H, void*)>(a, 6)(buf, count, type(a, t), src, tag,
                                                                    T::from(comm), status);
    }
    static int bcast(mpi_api* a, void* buf, int count, int t, int root, mpi_handle comm) {
        return fn<int (*)(void*, int, H, int, H)>(a, 7)(buf, count, type(a, t), root, T::from(comm));
    }
    static int comm_size(mpi_api* a, mpi_handle comm, int* size) {
        return fn<int (*)(H, int*)>(a, 8)(T::from(comm), size);
    }
    static int comm_rank(mpi_api* a, mpi_handle comm, int* rank) {
        return fn<int (*)(H, int*)>(a, 9)(T::from(comm), rank);
    }
    // Functions that take a handle by address get one of the flavour's own
    // width, written back into the caller's 64-bit value.
    static int by_address(mpi_api* a, int slot, mpi_handle* h) {
        H local = T::from(*h);
        int rc = fn<int (*)(H*)>(a, slot)(&local);
        *h = T::to(local);
        return rc;
    }
    static int comm_free(mpi_api* a, mpi_handle* c) { return by_address(a, 10, c); }
    static int group_free(mpi_api* a, mpi_handle* g) { return by_address(a, 11, g); }
    static int cancel(mpi_api* a, mpi_handle* r) { return by_address(a, 12, r); }
    static int request_get_status(mpi_api* a, mpi_handle r, int* flag, void* status) {
        return fn<int (*)(H, int*, void*)>(a, 13)(T::from(r), flag, status);
    }
    static int request_free(mpi_api* a, mpi_handle* r) { return by_address(a, 14, r); }
    static int get_count(mpi_api* a, const void* status, int t, int* count) {
        return fn<int (*)(const void*, H, int*)>(a, 15)(status, type(a, t), count);
    }
    // The caller's request arrays hold 64-bit slots; the library wants its
    // own width, so the slots pass through a temporary that lives on the
    // stack for the usual one or two requests.
    template <class Call>
    static int with_requests(int count, mpi_handle* requests, Call call) {
        if constexpr (sizeof(H) == sizeof(mpi_handle)) {
            return call(reinterpret_cast<H*>(requests));
        } else {
            H small[2];
            H* tmp = small;
            if (count > 2) {
                tmp = static_cast<H*>(mem_alloc(mem_global_allocator, sizeof(H) * static_cast<std::uint64_t>(count)));
                if (tmp == nullptr) return -1;
            }
            for (int i = 0; i < count; ++i) tmp[i] = T::from(requests[i]);
            int rc = call(tmp);
            for (int i = 0; i < count; ++i)
                requests[i] = (requests[i] & 0xFFFFFFFF00000000ull) | T::to(tmp[i]);
            if (tmp != small) mem_free(mem_global_allocator, tmp);
            return rc;
        }
    }
    static int waitany(mpi_api* a, int count, mpi_handle* requests, int* index, void* status) {
        return with_requests(count, requests, [&](H* r) {
            return fn<int (*)(int, H*, int*, void*)>(a, 16)(count, r, index, status);
        });
    }
    static int comm_group(mpi_api* a, mpi_handle comm, mpi_handle* group) {
        H g = T::from(*group);
        int rc = fn<int (*)(H, H*)>(a, 17)(T::from(comm), &g);
        *group = T::to(g);
        return rc;
    }
    static int group_incl(mpi_api* a, mpi_handle group, int n, const int* ranks, mpi_handle* out) {
        H g = T::from(*out);
        int rc = fn<int (*)(H, int, const int*, H*)>(a, 18)(T::from(group), n, ranks, &g);
        *out = T::to(g);
        return rc;
    }
    static int comm_create(mpi_api* a, mpi_handle comm, mpi_handle group, mpi_handle* out) {
        H c = T::from(*out);
        int rc = fn<int (*)(H, H, H*)>(a, 19)(T::from(comm), T::from(group), &c);
        *out = T::to(c);
        return rc;
    }
    static int irecv(mpi_api* a, void* buf, int count, int t, int src, int tag, mpi_handle comm, mpi_handle* req) {
        H r = T::from(*req);
        int rc = fn<int (*)(void*, int, H, int, int, H, H*)>(a, 20)(buf, count, type(a, t), src, tag, T::from(comm), &r);
        *req = T::to(r);
        return rc;
    }
    static int iprobe(mpi_api* a, int src, int tag, mpi_handle comm, int* flag, void* status) {
        return fn<int (*)(int, int, H, int*, void*)>(a, 21)(src, tag, T::from(comm), flag, status);
    }
    static int testany(mpi_api* a, int count, mpi_handle* requests, int* index, int* flag, void* status) {
        return with_requests(count, requests, [&](H* r) {
            return fn<int (*)(int, H*, int*, int*, void*)>(a, 22)(count, r, index, flag, status);
        });
    }
    static int test_cancelled(mpi_api* a, const void* status, int* flag) {
        return fn<int (*)(const void*, int*)>(a, 23)(status, flag);
    }
    static int wait(mpi_api* a, mpi_handle* req, void* status) {
        H r = T::from(*req);
        int rc = fn<int (*)(H*, void*)>(a, 24)(&r, status);
        *req = T::to(r);
        return rc;
    }
    static int get_processor_name(mpi_api* a, char* name, int* length) {
        return fn<int (*)(char*, int*)>(a, 25)(name, length);
    }
    static int isend(mpi_api* a, const void* buf, int count, int t, int dest, int tag, mpi_handle comm,
                     mpi_handle* req) {
        H r = T::from(*req);
        int rc = fn<int (*)(const void*, int, H, int, int, H, H*)>(a, 26)(buf, count, type(a, t), dest, tag,
                                                                         T::from(comm), &r);
        *req = T::to(r);
        return rc;
    }
    static int is_null(const mpi_api* a, const mpi_handle* h, mpi_handle null) {
        return T::from(*h) == T::from(null) ? 1 : 0;
    }
    static int is_comm_null(const mpi_api* a, const mpi_handle* h) { return is_null(a, h, a->comm_null); }
    static int is_group_null(const mpi_api* a, const mpi_handle* h) { return is_null(a, h, a->group_null); }
    static int is_request_null(const mpi_api* a, const mpi_handle* h) { return is_null(a, h, a->request_null); }

    static void install(mpi_api* a) {
        a->init_thread = init_thread;
        a->initialized = initialized;
        a->query_thread = query_thread;
        a->finalize = finalize;
        a->abort = abort;
        a->send = send;
        a->recv = recv;
        a->bcast = bcast;
        a->comm_size = comm_size;
        a->comm_rank = comm_rank;
        a->comm_free = comm_free;
        a->group_free = group_free;
        a->cancel = cancel;
        a->request_get_status = request_get_status;
        a->request_free = request_free;
        a->get_count = get_count;
        a->waitany = waitany;
        a->comm_group = comm_group;
        a->group_incl = group_incl;
        a->comm_create = comm_create;
        a->irecv = irecv;
        a->iprobe = iprobe;
        a->testany = testany;
        a->test_cancelled = test_cancelled;
        a->wait = wait;
        a->get_processor_name = get_processor_name;
        a->isend = isend;
        a->is_comm_null = is_comm_null;
        a->is_group_null = is_group_null;
        a->is_request_null = is_request_null;
        a->int_handles = sizeof(H) == 4 ? 1 : 0;
    }
};

int resolve_handle(int count, loaded_library* const* libs, const char* text, std::uint64_t* table, int* index,
                   int width) {
    *index = kMpiHandleCount;
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) return kTransportBadArgument;
    const std::size_t n = static_cast<std::size_t>(eq - text);
    int found = kMpiHandleCount;
    for (int i = 0; i < kMpiHandleCount; ++i)
        if (std::strlen(kMpiHandleNames[i]) == n && std::strncmp(text, kMpiHandleNames[i], n) == 0) found = i;
    if (found == kMpiHandleCount) return kTransportBadArgument;
    *index = found;
    std::uint64_t v = 0;
    if (int st = mpi_resolve_value(count, libs, eq + 1, width, &v); st != 0) return st;
    table[found] = v;
    return 0;
}

// The value reference after "NAME=" when item is exactly that name followed
// by "=".
const char* ref_after(const char* item, const char* name) {
    const std::size_t n = std::strlen(name);
    return std::strncmp(item, name, n) == 0 && item[n] == '=' ? item + n + 1 : nullptr;
}

template <class H>
int load_api(int count, loaded_library** libs, const char* const* handle_specs, const char* const* constant_specs,
             const char* status_spec, int* argc, char** argv, int not_owned, mpi_api** out) {
    *out = nullptr;
    auto* a = static_cast<mpi_api*>(mem_calloc(mem_global_allocator, 1, sizeof(mpi_api)));
    if (a == nullptr) return kTransportNoMemory;
    const int width = handle_traits<H>::width;
    bool marked[kMpiHandleCount] = {};
    int status = 0;
    for (int i = 0; status == 0 && i < *argc;) {
        if (std::strncmp(argv[i], "-mpitype=", 9) != 0) {
            ++i;
            continue;
        }
        int index = kMpiHandleCount;
        status = resolve_handle(count, libs, argv[i] + 9, a->handle_table, &index, width);
        if (status == 0) {
            marked[index] = true;
            mpi_consume_item(argc, argv, i);
        }
    }
    for (int i = 0; status == 0 && i < kMpiHandleCount; ++i) {
        if (marked[i]) continue;
        if (handle_specs == nullptr) {
            status = kTransportBadArgument;
            break;
        }
        int index = kMpiHandleCount;
        status = resolve_handle(count, libs, handle_specs[i], a->handle_table, &index, width);
    }
    for (int i = 0; status == 0 && i < kMpiFunctionCount; ++i) {
        char ref[64];
        std::snprintf(ref, sizeof ref, "&MPI_%s", kFunctionNames[i]);
        std::uint64_t v = 0;
        status = mpi_resolve_value(count, libs, ref, 1, &v);
        if (status == 0 && v == 0) status = kTransportDynload;
        a->functions[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v));
    }
    int* constants[6] = {&a->success,         &a->err_count,         &a->thread_single,
                         &a->thread_funneled, &a->thread_serialized, &a->thread_multiple};
    for (int i = 0; status == 0 && i < 6; ++i) {
        std::uint64_t v = 0;
        status = mpi_resolve_constant(count, libs, kConstantNames[i], argc, argv, constant_specs, 6, 0, &v);
        *constants[i] = static_cast<int>(static_cast<std::uint32_t>(v));
    }
    if (status == 0) {
        std::uint64_t v = 0;
        status = mpi_resolve_status_ignore(count, libs, argc, argv, status_spec, &v);
        a->status_ignore = static_cast<std::uintptr_t>(v);
    }
    if (status != 0) {
        mem_free(mem_global_allocator, a);
        return status;
    }
    a->comm_world = a->handle_table[kMpiCommWorld];
    a->comm_null = a->handle_table[kMpiCommNull];
    a->group_null = a->handle_table[kMpiGroupNull];
    a->request_null = a->handle_table[kMpiRequestNull];
    adapters<H>::install(a);
    a->destroy = mpi_api_free;
    a->library_count = count;
    a->libraries = libs;
    a->not_owned = not_owned;
    *out = a;
    return 0;
}

int probe(int count, loaded_library* const* libs, const char* const* names) {
    for (int i = 0; i < count; ++i) {
        void* h = libs[i] != nullptr ? libs[i]->handle : RTLD_DEFAULT;
        for (const char* const* n = names; *n != nullptr; ++n)
            if (dlsym(h, *n) != nullptr) return 1;
    }
    return 0;
}

const char* const kOpenMpiHandles[kMpiHandleCount] = {
    "MPI_BYTE=&ompi_mpi_byte",
    "MPI_UNSIGNED_CHAR=&ompi_mpi_unsigned_char",
    "MPI_SHORT=&ompi_mpi_short",
    "MPI_UNSIGNED_SHORT=&ompi_mpi_unsigned_short",
    "MPI_INT=&ompi_mpi_int",
    "MPI_UNSIGNED=&ompi_mpi_unsigned",
    "MPI_LONG_LONG=&ompi_mpi_long_long_int",
    "MPI_UNSIGNED_LONG_LONG=&ompi_mpi_unsigned_long_long",
    "MPI_FLOAT=&ompi_mpi_float",
    "MPI_DOUBLE=&ompi_mpi_double",
    "CONSTANT_COMM_WORLD=&ompi_mpi_comm_world",
    "CONSTANT_COMM_NULL=&ompi_mpi_comm_null",
    "CONSTANT_GROUP_NULL=&ompi_mpi_group_null",
    "CONSTANT_REQUEST_NULL=&ompi_request_null"};

const char* const kMpichHandles[kMpiHandleCount] = {
    "MPI_BYTE=0x4c00010d",      "MPI_UNSIGNED_CHAR=0x4c000102",      "MPI_SHORT=0x4c000203",
    "MPI_UNSIGNED_SHORT=0x4c000204", "MPI_INT=0x4c000405",           "MPI_UNSIGNED=0x4c000406",
    "MPI_LONG_LONG=0x4c000809", "MPI_UNSIGNED_LONG_LONG=0x4c000819", "MPI_FLOAT=0x4c00040a",
    "MPI_DOUBLE=0x4c00080b",    "CONSTANT_COMM_WORLD=0x44000000",    "CONSTANT_COMM_NULL=0x04000000",
    "CONSTANT_GROUP_NULL=0x08000000", "CONSTANT_REQUEST_NULL=0x2c000000"};

const char* const kConstants[6] = {"CONSTANT_SUCCESS=0",          "CONSTANT_ERR_COUNT=2",
                                   "CONSTANT_THREAD_SINGLE=0",    "CONSTANT_THREAD_FUNNELED=1",
                                   "CONSTANT_THREAD_SERIALIZED=2", "CONSTANT_THREAD_MULTIPLE=3"};

}  // namespace

void mpi_consume_item(int* argc, char** argv, int i) {
    char* item = argv[i];
    for (int k = i; k + 1 < *argc; ++k) argv[k] = argv[k + 1];
    argv[*argc - 1] = item;
    --*argc;
}

int mpi_resolve_value(int count, loaded_library* const* libs, const char* ref, int width, std::uint64_t* out) {
    auto cut = [width](std::uint64_t v) { return width == 0 ? static_cast<std::uint32_t>(v) : v; };
    std::uint64_t number = 0;
    if (parse_number(ref, &number)) {
        *out = cut(number);
        return 0;
    }
    if (ref[0] == '&' && count > 0) {
        if (void* p = lookup(count, libs, ref + 1); p != nullptr) {
            *out = cut(reinterpret_cast<std::uintptr_t>(p));
            return 0;
        }
    }
    if (const char* call = std::strstr(ref, "()"); call != nullptr) {
        const std::size_t n = static_cast<std::size_t>(call - ref);
        if (n >= kMaxSymbol) return kTransportBadArgument;
        char name[kMaxSymbol];
        std::memcpy(name, ref, n);
        name[n] = '\0';
        if (void* p = lookup(count, libs, name); p != nullptr) {
            if (width == 0) {
                *out = static_cast<std::uint32_t>(reinterpret_cast<int (*)()>(p)());
            } else {
                *out = static_cast<std::uint64_t>(reinterpret_cast<std::int64_t (*)()>(p)());
            }
            return 0;
        }
    }
    if (count == 0) return kTransportDynload;
    if (void* p = lookup(count, libs, ref); p != nullptr) {
        if (width == 0) {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            *out = v;
        } else {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            *out = v;
        }
        return 0;
    }
    return kTransportDynload;
}

int mpi_resolve_handle_int(int count, loaded_library* const* libs, const char* text, std::uint64_t* table,
                           int* index) {
    return resolve_handle(count, libs, text, table, index, 0);
}

int mpi_resolve_handle_ptr(int count, loaded_library* const* libs, const char* text, std::uint64_t* table,
                           int* index) {
    return resolve_handle(count, libs, text, table, index, 1);
}

int mpi_resolve_constant(int count, loaded_library* const* libs, const char* name, int* argc, char** argv,
                         const char* const* refs, int nrefs, int width, std::uint64_t* out) {
    for (int i = 0; i < *argc; ++i) {
        if (const char* ref = ref_after(argv[i], name); ref != nullptr) {
            int st = mpi_resolve_value(count, libs, ref, width, out);
            mpi_consume_item(argc, argv, i);
            return st;
        }
    }
    for (int i = 0; refs != nullptr && i < nrefs; ++i)
        if (const char* ref = ref_after(refs[i], name); ref != nullptr)
            return mpi_resolve_value(count, libs, ref, width, out);
    return kTransportBadArgument;
}

int mpi_resolve_status_ignore(int count, loaded_library* const* libs, int* argc, char** argv, const char* ref,
                              std::uint64_t* out) {
    const char* refs[1] = {ref};
    return mpi_resolve_constant(count, libs, "CONSTANT_STATUS_IGNORE", argc, argv, refs, ref != nullptr ? 1 : 0,
                                1, out);
}

int mpi_load_api_int_handles(int count, loaded_library** libs, const char* const* handle_specs,
                             const char* const* constant_specs, const char* status_spec, int* argc, char** argv,
                             int not_owned, mpi_api** out) {
    return load_api<std::int32_t>(count, libs, handle_specs, constant_specs, status_spec, argc, argv, not_owned,
                                  out);
}

int mpi_load_api_pointer_handles(int count, loaded_library** libs, const char* const* handle_specs,
                                 const char* const* constant_specs, const char* status_spec, int* argc,
                                 char** argv, int not_owned, mpi_api** out) {
    return load_api<void*>(count, libs, handle_specs, constant_specs, status_spec, argc, argv, not_owned, out);
}

void mpi_api_free(mpi_api** api) {
    if (api == nullptr || *api == nullptr) return;
    mpi_api* a = *api;
    *api = nullptr;
    // A binding that owns no library still owns the list that names the
    // whole process.
    if (a->not_owned == 0) library_list_close(&a->libraries, a->library_count);
    else mem_free(mem_global_allocator, a->libraries);
    mem_free(mem_global_allocator, a);
}

int mpi_probe_openmpi(int count, loaded_library* const* libs) {
    static const char* const names[] = {"ompi_err_type", "ompi_mpi_group_null", "ompi_type_int",
                                        "ompi_type_integer", nullptr};
    return probe(count, libs, names);
}

int mpi_probe_mpich(int count, loaded_library* const* libs) {
    // MPICH 4's shared library exports neither MPID_Init nor PMPI_INIT
    // (the Fortran names live in libmpichfort); MPIR_Err_create_code is
    // exported by every MPICH build and by no Open MPI.
    static const char* const names[] = {"MPID_Init", "PMPI_INIT", "MPIR_Err_create_code", nullptr};
    return probe(count, libs, names);
}

const mpi_flavour kMpiFlavours[3] = {
    {"openmpi", "PPPP", mpi_load_api_pointer_handles, kOpenMpiHandles, kConstants, "CONSTANT_STATUS_IGNORE=0x0",
     mpi_probe_openmpi},
    {"mpich", "IIII", mpi_load_api_int_handles, kMpichHandles, kConstants, "CONSTANT_STATUS_IGNORE=0x1",
     mpi_probe_mpich},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace zelmo
