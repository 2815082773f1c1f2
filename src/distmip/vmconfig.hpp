// The machine list of the distributed solvers: one record per worker with
// its transport, command-line items, speed, parameters and ramp-up flags;
// its XML form; opening one remote environment per machine.
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;
struct zlmchannel;
struct param_set;
struct io_stream;

inline constexpr int kVmcTransportNone = 0;
inline constexpr int kVmcTransportLocal = 1;
inline constexpr int kVmcTransportProcess = 2;
inline constexpr int kVmcTransportTcp = 3;
inline constexpr int kVmcTransportMpi = 4;

// A ramp-up flag that the list did not give.
inline constexpr int kVmcFlagUnset = 2;

struct vmc_machine {
    vmc_machine* next;
    int transport;
    int argc;
    char** argv;  // argc owned strings; TCP/IP and MPI end with the transport item
    double speed;
    param_set* params;
    param_set* rampup_params;
    int from_default;
    char* logfile;
    int keeps_all_opt;
    int unlikely_winner;
    char* host;  // TCP/IP only
    int rank;    // MPI only, -1 until given
    int port;    // TCP/IP only, -1 until given
};

struct vmconfig {
    vmc_machine* first;
    int count;
};

struct vmc_remote {
    ZLMENVptr env;
    // Its machine's place in the list: machines left out at the open make
    // the two differ.
    int machine;
    double speed;
    int keeps_all_opt;
    int unlikely_winner;
};

struct vmc_remote_set {
    int count;
    ZLMENVptr* envs;
    // The machine of each remote, ascending (NULL: remote i is machine i).
    int* machines;
    double* speeds;
    int* keeps_all_opt;
    int* unlikely_winner;
};

// The open function of the remote runtime: transport name, the machine's
// items and a status; returns the remote environment or NULL.
using vmc_open_fn = ZLMENVptr (*)(const char* transport, int argc, char** argv, int* status);

// One library the remote loader opened: its handle and the path it loaded.
struct remote_library {
    void* handle;
    char* path;
};

// The open function (never NULL once loaded) and the libraries behind it;
// process allocator throughout, since it outlives no run and belongs to none.
struct remote_runtime {
    vmc_open_fn open;
    int library_count;
    remote_library* libraries;
};

// A builder that makes a whole list from the text after its name.
struct machine_builder {
    const char* name;
    int (*build)(zlmenv* env, const char* text, vmconfig** out);
};

// ---------------------------------------------------------------- the list

// Frees a list and everything its machines own; sets the pointer to NULL.
void vmc_free(zlmenv* env, void** config);
void vmc_free_list(zlmenv* env, vmconfig** config);
// Appends a zero-filled machine (flags unset, rank and port -1); NULL when
// memory runs out.
vmc_machine* vmc_append_machine(zlmenv* env, vmconfig* list);
// Appends an owned copy of item to the machine's argv, growing it to
// capacity (in/out; NULL means grow by exactly one). 0 or 1001.
int vmc_push_item(zlmenv* env, vmc_machine* m, const char* item, int* capacity);

int vmc_set_from_xml(zlmenv* env, const char* text);
int vmc_set_from_file(zlmenv* env, const char* path);
int vmc_set_from_buffer(zlmenv* env, const void* unused, const void* buffer, std::int64_t length);
int vmc_clear(zlmenv* env);

// ---------------------------------------------------------------- remotes

// reply_seconds >= 0: no open waits for a worker past that many seconds
// from now, and the opened remotes keep that deadline (the item
// "-deadline=S" goes to each open). open_bound > 0: no machine's open (its
// greeting, the list's settings) waits longer than that for a reply, and a
// machine silent past it is left out with a warning while the others open
// (each remote's `machine` says which it is); none left is 1813. Without
// it one silent machine fails the open.
int vmc_open_remotes(zlmenv* env, const vmconfig* list, const remote_runtime* runtime,
                     vmc_remote** out, int* out_count, double reply_seconds = -1.0, double open_bound = -1.0);
int vmc_close_remotes(zlmenv* env, vmc_remote** remotes, int count);
int vmc_remote_set_build(zlmenv* env, int count, const vmc_remote* remotes, vmc_remote_set* out);
void vmc_remote_set_free(zlmenv* env, vmc_remote_set* set);
int vmc_rampup_candidates(const vmconfig* list, const vmc_remote_set* set, int* out, int* out_count);
int vmc_remote_keeps_all_opt(const vmc_remote_set* set, int i);
int vmc_remote_unlikely_winner(const vmc_remote_set* set, int i);
int vmc_remote_set_count(const vmc_remote_set* set);
// skip: when given, the machines i with skip[i] != 0 (workers dropped from
// the run) get nothing.
int vmc_push_params(const vmconfig* list, const vmc_remote_set* set, int rampup, int* seed,
                    int logfile, const int* skip = nullptr);

// ---------------------------------------------------------------- XML

int vmc_parse(zlmenv* env, const char* path, const char* text, const machine_builder* builders,
              vmconfig** out);
int vmc_parse_stream(zlmenv* env, io_stream* stream, vmconfig** out);
// Prints the list as a document on the channel; 0 or 1426.
int vmc_write(zlmenv* env, const vmconfig* list, zlmchannel* channel);

// ---------------------------------------------------------------- MPI

// The "mpi" builder: one MPI machine for each other rank of the job.
int mpi_machines_build(zlmenv* env, const char* text, vmconfig** out);
int mpi_workers_finalize(int count, const int* ranks, int nextra, const char* const* extra,
                         int abort_flag);

}  // namespace zelmo
