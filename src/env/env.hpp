// The environment record: root of everything the library does for a caller.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "api/dispatch.hpp"
#include "env/channel.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "env/argcheck.hpp"

struct UConverter;

namespace zelmo {

struct param_block;
struct limit_frame;
struct mem_arena;
struct env_object;
struct io_stream;
struct gc_kind_ops;
struct thr_worker_ctx;
struct cb_registry;

inline constexpr int kVersionNumber = 12070000;
inline constexpr const char* kVersionText = "12.7.0.0";
inline constexpr const char* kBuildId = "zelmo12.7.0.0.R6-";
inline constexpr const char* kProductName = "DAZAZIDAVEZ";
inline constexpr int kThreadLimitRoot = 2100000000;
inline constexpr int kMessageBufSize = 1024;

enum param_block_index : int {
    kParamGeneral = 0,
    kParamMip = 1,
    kParamBarrier = 2,
    kParamQuadratic = 3,
    kParamNetwork = 4,
    kParamBenders = 5,
    kParamBlockCount = 6
};

enum env_call_mode : int { kCallNormal = 0, kCallInfoCallback = 1, kCallWorkerCleared = 2 };

// Channel order inside the record.
enum env_channel_index : int { kChanError = 0, kChanWarning = 1, kChanResults = 2, kChanLog = 3 };

// Terminate and pause hooks set through the callback functions.
using env_pause_fn = int (*)(void* env, void* handle);

struct zlmenv {
    // Public handle header: a local environment is its own handle.
    std::uint32_t magic;
    void* const* const* table_set;
    zlmenv* self_handle;
    std::uint32_t kind;

    mem_allocator* allocator;
    void* host_hooks;
    zlmenv* self_valid;
    int clone_count;
    zlmenv** clones;
    mem_arena* arena;
    param_block* params[kParamBlockCount];
    zlmchannel* channel[4];
    zlmchannel channel_store[4];
    pthread_mutex_t* mutex;
    pthread_mutex_t mutex_store;
    zlmenv* parent;
    int child_count;
    int call_mode;
    pthread_mutex_t* shared_mutex;
    int thread_number;
    std::int64_t random_state;
    std::int64_t random_seed;
    char message[kMessageBufSize];
    int* processor_count;
    int thread_limit;
    env_object* attached;
    int tracking;
    const char* version_text;
    char* product_text;
    double lock_wait_seconds;
    limit_frame* limits;
    gc_kind_ops** gc_kinds;
    int gc_kind_count;
    volatile int* terminate_flag;
    void* terminate_handle;
    env_pause_fn pause_fn;
    void* pause_handle;
    void* current_problem_1;
    void* current_problem_2;
    clk_holder* ticks;
    thr_worker_ctx* thread_ctx;
    int busy_count;
    // A stop for work that runs on its starter's thread rather than as a
    // task of its own group (a race's clone): its limit checks read it as
    // they read a stop of their group.
    const std::atomic<int>* stop_flag;
    std::uint64_t tick_offset;
    UConverter* converter;
    int converter_ascii;
    io_stream* command_input;
    char* command_file;
    char* command_line;
    void* vm_config;
    int submip_depth;
    std::uint32_t status_flags;
    std::FILE* log_file;
    // Caller callbacks (LP, MIP, network, tuning, informational) and their handles.
    cb_registry* callbacks;
    // The user's values of the five LP display settings while a MIP
    // optimization holds them at 0 (printing of presolve outcomes, simplex,
    // barrier, network and sifting displays).
    int mip_display_save[5];
};

inline constexpr std::uint32_t kEnvFlagAllocFailed = 1u;
// Set by the heuristic schedule once it turns to its late-search RINS run
// because more than nine tenths of the time limit is spent.
inline constexpr std::uint32_t kEnvFlagTimeNearlyUsed = 2u;

// Life cycle.
zlmenv* env_open(int* status);
zlmenv* env_create(int* status, int root, int own_channels, zlmenv* parent);
void env_destroy(zlmenv** env);
int env_close(zlmenv** env);
int env_is_valid(const zlmenv* env);
int env_version_number(const zlmenv* env, int* out);
const char* env_build_id();
int env_is_idle(const zlmenv* env);
void env_add_busy(zlmenv* env, int delta);
int env_has_vmconfig(const zlmenv* env, int* out);
void env_set_shared_object();
int env_global_cleanup(int keep_tls_key);

// The root of an environment's parent chain.
zlmenv* env_root(zlmenv* env);

inline mem_allocator* env_alloc_of(const zlmenv* env) {
    return env != nullptr && env->allocator != nullptr ? env->allocator : mem_global_allocator;
}

// Lock guard around callbacks and shared updates of parallel runs.
struct env_lock_guard {
    zlmenv* env;
    detclock* saved;
    int not_locked;
};
int thr_env_lock_enter(env_lock_guard* guard, zlmenv* env);
void thr_env_lock_leave(env_lock_guard* guard);

}  // namespace zelmo
