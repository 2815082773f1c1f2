// A binding to an MPI library found at run time: the library is never
// linked, its functions and handles are looked up with dlsym and called
// through adapters that hide the two handle flavours (pointers in Open MPI,
// 32-bit integers in MPICH).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zelmo {

// Transport statuses: 0 or small negative codes, mapped to API errors by
// transport_error_map.
inline constexpr int kTransportOk = 0;
inline constexpr int kTransportSyscall = -1;
inline constexpr int kTransportUnsupported = -2;
inline constexpr int kTransportNoMemory = -3;
inline constexpr int kTransportProtocol = -4;
inline constexpr int kTransportOpenRead = -5;
inline constexpr int kTransportOpenWrite = -6;
inline constexpr int kTransportFileIo = -7;
inline constexpr int kTransportThread = -8;
inline constexpr int kTransportSyncPrim = -9;
inline constexpr int kTransportLost = -10;
inline constexpr int kTransportBadArgument = -11;
inline constexpr int kTransportDynload = -12;
inline constexpr int kTransportDynfunc = -13;
// The peer did not answer before the transport's deadline.
inline constexpr int kTransportTimedOut = -14;
// A token file that group or others may read, or that is no regular file.
inline constexpr int kTransportUnsafeFile = -15;
// The worker read the greeting and refused its token.
inline constexpr int kTransportRefused = -16;
// Nobody accepted the connection at the address (refused, unreachable).
inline constexpr int kTransportNoPeer = -17;

int transport_error_map(int status);
void mpi_trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The level of ORNA_ZELMO_REMOTE_OBJECT_TRACE (0 when unset).
int mpi_trace_level();

// Handle indices of the datatype arguments and of the handle table.
enum mpi_handle_index : int {
    kMpiByte = 0,
    kMpiUnsignedChar = 1,
    kMpiShort = 2,
    kMpiUnsignedShort = 3,
    kMpiInt = 4,
    kMpiUnsigned = 5,
    kMpiLongLong = 6,
    kMpiUnsignedLongLong = 7,
    kMpiFloat = 8,
    kMpiDouble = 9,
    kMpiCommWorld = 10,
    kMpiCommNull = 11,
    kMpiGroupNull = 12,
    kMpiRequestNull = 13,
    kMpiHandleCount = 14,
};

inline constexpr int kMpiFunctionCount = 27;

// Room for either library's MPI_Status (Open MPI 24 bytes, MPICH 20).
struct mpi_status_buf {
    alignas(8) unsigned char bytes[64];
};

struct loaded_library {
    void* handle;
    char* path;  // in the same block
};

// Communicators, groups and requests travel as 64-bit values; the integer
// flavour uses their low 32 bits.
using mpi_handle = std::uint64_t;

struct mpi_api {
    int (*init_thread)(mpi_api* api, int* argc, char*** argv, int required, int* provided);
    int (*initialized)(mpi_api* api, int* flag);
    int (*query_thread)(mpi_api* api, int* provided);
    int (*finalize)(mpi_api* api);
    int (*abort)(mpi_api* api, mpi_handle comm, int code);
    int (*send)(mpi_api* api, const void* buf, int count, int type, int dest, int tag, mpi_handle comm);
    int (*recv)(mpi_api* api, void* buf, int count, int type, int source, int tag, mpi_handle comm,
                void* status);
    int (*bcast)(mpi_api* api, void* buf, int count, int type, int root, mpi_handle comm);
    int (*comm_size)(mpi_api* api, mpi_handle comm, int* size);
    int (*comm_rank)(mpi_api* api, mpi_handle comm, int* rank);
    int (*comm_free)(mpi_api* api, mpi_handle* comm);
    int (*group_free)(mpi_api* api, mpi_handle* group);
    int (*cancel)(mpi_api* api, mpi_handle* request);
    int (*request_get_status)(mpi_api* api, mpi_handle request, int* flag, void* status);
    int (*request_free)(mpi_api* api, mpi_handle* request);
    int (*get_count)(mpi_api* api, const void* status, int type, int* count);
    int (*waitany)(mpi_api* api, int count, mpi_handle* requests, int* index, void* status);
    int (*comm_group)(mpi_api* api, mpi_handle comm, mpi_handle* group);
    int (*group_incl)(mpi_api* api, mpi_handle group, int n, const int* ranks, mpi_handle* out);
    int (*comm_create)(mpi_api* api, mpi_handle comm, mpi_handle group, mpi_handle* out);
    int (*irecv)(mpi_api* api, void* buf, int count, int type, int source, int tag, mpi_handle comm,
                 mpi_handle* request);
    int (*iprobe)(mpi_api* api, int source, int tag, mpi_handle comm, int* flag, void* status);
    int (*testany)(mpi_api* api, int count, mpi_handle* requests, int* index, int* flag, void* status);
    int (*test_cancelled)(mpi_api* api, const void* status, int* flag);
    int (*wait)(mpi_api* api, mpi_handle* request, void* status);
    int (*get_processor_name)(mpi_api* api, char* name, int* length);
    int (*isend)(mpi_api* api, const void* buf, int count, int type, int dest, int tag, mpi_handle comm,
                 mpi_handle* request);

    mpi_handle comm_world;
    mpi_handle comm_null;
    mpi_handle group_null;
    mpi_handle request_null;
    std::uintptr_t status_ignore;
    int success;
    int err_count;
    int thread_single;
    int thread_funneled;
    int thread_serialized;
    int thread_multiple;
    int (*is_comm_null)(const mpi_api* api, const mpi_handle* h);
    int (*is_group_null)(const mpi_api* api, const mpi_handle* h);
    int (*is_request_null)(const mpi_api* api, const mpi_handle* h);
    int library_count;
    loaded_library** libraries;
    void (*destroy)(mpi_api** api);
    int not_owned;
    int int_handles;  // 1: the integer flavour
    // Resolved values by handle index, widened to 64 bits.
    std::uint64_t handle_table[kMpiHandleCount];
    void* functions[kMpiFunctionCount];
};

// A constructor named by "-mpictor=" or ORNA_ZELMO_MPI_MPICTOR.
using mpi_ctor_fn = int (*)(int library_count, loaded_library** libraries, int* argc, char** argv,
                            mpi_api** out);

extern const char* const kMpiHandleNames[kMpiHandleCount];

int mpi_resolve_value(int library_count, loaded_library* const* libraries, const char* ref, int width,
                      std::uint64_t* out);
int mpi_resolve_handle_int(int library_count, loaded_library* const* libraries, const char* text,
                           std::uint64_t* handle_table, int* index);
int mpi_resolve_handle_ptr(int library_count, loaded_library* const* libraries, const char* text,
                           std::uint64_t* handle_table, int* index);
int mpi_resolve_constant(int library_count, loaded_library* const* libraries, const char* name, int* argc,
                         char** argv, const char* const* refs, int nrefs, int width, std::uint64_t* out);
int mpi_resolve_status_ignore(int library_count, loaded_library* const* libraries, int* argc, char** argv,
                              const char* ref, std::uint64_t* out);

int mpi_load_api_int_handles(int library_count, loaded_library** libraries, const char* const* handle_specs,
                             const char* const* constant_specs, const char* status_ignore_spec, int* argc,
                             char** argv, int not_owned, mpi_api** out);
int mpi_load_api_pointer_handles(int library_count, loaded_library** libraries,
                                 const char* const* handle_specs, const char* const* constant_specs,
                                 const char* status_ignore_spec, int* argc, char** argv, int not_owned,
                                 mpi_api** out);
void mpi_api_free(mpi_api** api);

// One row of the flavour table.
struct mpi_flavour {
    const char* name;
    const char* alias;
    int (*loader)(int, loaded_library**, const char* const*, const char* const*, const char*, int*, char**, int,
                  mpi_api**);
    const char* const* handle_specs;
    const char* const* constant_specs;
    const char* status_ignore_spec;
    int (*probe)(int library_count, loaded_library* const* libraries);
};

// The rows "openmpi" and "mpich", then an end row whose name is NULL.
extern const mpi_flavour kMpiFlavours[3];
int mpi_probe_openmpi(int library_count, loaded_library* const* libraries);
int mpi_probe_mpich(int library_count, loaded_library* const* libraries);

// Moves item i behind the last counted item and shrinks the count, so that
// the array keeps every string.
void mpi_consume_item(int* argc, char** argv, int i);

// Loads the libraries of the items that begin with prefix ("-library="
// when NULL). 0, -3, -11 or -12; on failure *out is NULL and *count 0.
int library_list_load(int* argc, char** argv, const char* prefix, loaded_library*** out, int* count);
void library_list_close(loaded_library*** list, int count);
// Makes a binding from a working copy of an argument list; consumed items
// end up behind the new count.
int mpi_binding_create(int* argc, char** argv, mpi_api** out);

}  // namespace zelmo
