// Environment construction, destruction, closing and the one-time start-up.
#include <pthread.h>
#include <unicode/uclean.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cholesky/blas_calls.hpp"
#include "distmip/vmconfig.hpp"
#include "env/attached.hpp"
#include "env/callback_scope.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gc_kinds.hpp"
#include "io/io.hpp"
#include "mip/search/workers/clone_env.hpp"
#include "runtime/arena.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

int g_shared_object = 0;
int g_global_init_result = 0;
pthread_once_t g_global_once = PTHREAD_ONCE_INIT;

void exit_cleanup() { env_global_cleanup(0); }

void env_global_init() {
    if (!g_shared_object && std::atexit(exit_cleanup) != 0) g_global_init_result = ZLMERR_SYSCALL;
    if (mem_tls_key_create() != 0) g_global_init_result = ZLMERR_SYSCALL;
    if (thr_read_processor_count() != 0) g_global_init_result = ZLMERR_SYSCALL;
}

// The record, (for a root) its allocator, and the tick holder share one block.
struct root_block {
    zlmenv env;
    mem_allocator allocator;
    clk_holder holder;
};
struct child_block {
    zlmenv env;
    clk_holder holder;
};

zlmenv* allocate_record(zlmenv* parent) {
    std::uint64_t total = 0;
    void* block;
    if (parent == nullptr) {
        mem_size_add1(&total, sizeof(root_block), 1);
        block = mem_alloc(mem_global_allocator, total);
        if (block == nullptr) return nullptr;
        std::memset(block, 0, sizeof(root_block));
        auto* b = static_cast<root_block*>(block);
        mem_allocator_init_default(&b->allocator);
        b->env.allocator = &b->allocator;
        b->env.ticks = &b->holder;
        return &b->env;
    }
    // A child's block comes from the parent's allocator but, like every
    // environment block, is released through the global allocator: both end
    // in the C library's free.
    mem_size_add1(&total, sizeof(child_block), 1);
    block = mem_alloc(parent->allocator, total);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, sizeof(child_block));
    auto* b = static_cast<child_block*>(block);
    b->env.allocator = parent->allocator;
    b->env.ticks = &b->holder;
    return &b->env;
}

int open_api_converter(zlmenv* env, zlmenv* parent) {
    int error = 0;
    const char* name = parent == nullptr ? "ISO-8859-1" : param_str(parent, 1130);
    env->converter = enc_open_converter(name, &error);
    if (error != 0 || env->converter == nullptr) return ZLMERR_ENCODING_CONVERSION;
    env->converter_ascii = enc_converter_is_ascii_compatible(env->converter);
    return 0;
}

void apply_override_parameter_file(zlmenv* env) {
    const char* path = std::getenv("ORNA_ZELMO_PARAMETER_FILE");
    if (path == nullptr) return;
    // A code whose message was already printed comes back negated.
    int status = std::abs(param_file_readcopy(env, path));
    if (status == 0)
        std::fprintf(stderr, "Reading override parameter file '%s' succeeded.\n", path);
    else
        std::fprintf(stderr, "Reading override parameter file '%s' failed (%d).\n", path, status);
    std::fflush(stderr);
}

}  // namespace

void env_set_shared_object() { g_shared_object = 1; }

int env_global_cleanup(int keep_tls_key) {
    u_cleanup();
    if (keep_tls_key) return 0;
    mem_tls_key_delete();
    return 0;
}

zlmenv* env_create(int* status, int root, int own_channels, zlmenv* parent) {
    if (status == nullptr) return nullptr;
    pthread_once(&g_global_once, env_global_init);
    if (g_global_init_result != 0) {
        *status = g_global_init_result;
        return nullptr;
    }
    // A threaded BLAS build may win the system's alternatives, and another
    // part of the process may raise its thread count: the thread team
    // already gives the factorization its threads. A child shares its
    // root's process, so only a root sets it.
    if (parent == nullptr) chol_blas_single_thread();
    zlmenv* env = allocate_record(parent);
    if (env == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    int rc = 0;
    auto fail = [&](int code) {
        env_destroy(&env);
        *status = code;
        return nullptr;
    };

    env->status_flags = parent == nullptr ? 0 : parent->status_flags;
    env->magic = kEnvMagic;
    env->kind = kEnvLocal;
    env->self_handle = env;
    env->self_valid = env;
    env->table_set = api_builtin_tables;
    env->random_state = 1;
    env->random_seed = 1;
    env->ticks->current = clk_dummy_counter();
    env->submip_depth = parent == nullptr ? 0 : parent->submip_depth;
    env->version_text = kVersionText;

    if (own_channels) {
        if (pthread_mutex_init(&env->mutex_store, nullptr) != 0) return fail(ZLMERR_THREAD_FAILED);
        env->mutex = &env->mutex_store;
    }
    if ((rc = open_api_converter(env, parent)) != 0) return fail(rc);

    env->product_text = static_cast<char*>(mem_alloc(env->allocator, 32));
    if (env->product_text == nullptr) return fail(ZLMERR_NO_MEMORY);
    std::snprintf(env->product_text, 32, "%s %6d", kProductName, kVersionNumber);

    if ((rc = mem_arena_create(env)) != 0) return fail(rc);
    if ((rc = param_blocks_alloc(env)) != 0) return fail(rc);

    if (own_channels) {
        for (int i = 0; i < 4; ++i) {
            chan_init(env, &env->channel_store[i]);
            env->channel[i] = &env->channel_store[i];
        }
    }

    env->processor_count = thr_processor_count_ptr();
    if (parent == nullptr) {
        env->thread_limit = kThreadLimitRoot;
    } else {
        env->thread_limit = parent->thread_limit;
        env->shared_mutex = parent->shared_mutex;
        env->thread_ctx = parent->thread_ctx;
        env->busy_count = parent->busy_count;
        env->tick_offset = parent->tick_offset;
        env->host_hooks = parent->host_hooks;
    }

    if ((rc = param_blocks_init(env)) != 0) return fail(rc);
    if (parent == nullptr) {
        if ((rc = env_datacheck_install(env)) != 0) return fail(rc);
    } else {
        param_blocks_copy_shared(env, parent);
    }

    env->tracking = 1;
    if (parent == nullptr) apply_override_parameter_file(env);

    if ((rc = gc_kinds_register(env)) != 0) return fail(rc);
    // The holder was pointed at the dummy above; a real counter replaces it.
    if ((rc = clk_holder_init(env, env->ticks, parent == nullptr ? nullptr : parent->ticks)) != 0)
        return fail(rc);
    if ((rc = lim_push_frame(env)) != 0) return fail(rc);

    if (parent != nullptr) {
        env->random_seed = param_int(env, 1124);
        env->random_state = env->random_seed;
        lim_copy_deadlines(env, parent);
    }
    *status = 0;
    return env;
}

zlmenv* env_open(int* status) {
    int local = 0;
    zlmenv* env = env_create(&local, 1, 1, nullptr);
    if (env != nullptr && local != 0) env_destroy(&env);
    if (status != nullptr) *status = local;
    return env;
}

void env_destroy(zlmenv** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    zlmenv* env = *pp;
    if (env->parent != nullptr) {
        env->parent->status_flags |= env->status_flags;
        // An asynchronous look at the parent's search adds its own waits to
        // the parent's total at the same time.
        std::atomic_ref<double>(env->parent->lock_wait_seconds)
            .fetch_add(std::atomic_ref<double>(env->lock_wait_seconds).exchange(0.0));
    }
    vmc_free(env, &env->vm_config);
    if (env->parent == nullptr) env_datacheck_free(env);
    if (env->clone_count > 0) clone_env_free(env);
    // Drivers pop their own frames; any a failed run left behind go too.
    while (env->limits != nullptr) lim_pop_frame(env);
    mem_arena_destroy(env);
    env_free_attached(env);

    for (int i = 0; i < 4; ++i) {
        if (env->channel[i] != nullptr) chan_free(env, env->channel[i]);
        env->channel[i] = nullptr;
    }
    mem_free_and_null(env->allocator, &env->product_text);
    param_blocks_free(env);
    // A child's registry is made on demand (callbacks copied from its parent).
    cb_registry_free(env);
    if (env->converter != nullptr) enc_close_converter(env->converter);
    env->converter = nullptr;
    if (env->command_input != nullptr) io_stream_close(env->allocator, &env->command_input);

    env->self_valid = nullptr;
    if (env->gc_kinds != nullptr) gc_kinds_free(env);
    mem_free_and_null(env->allocator, &env->command_line);
    if (env->ticks != nullptr) clk_holder_free(env, env->ticks);
    if (env->log_file != nullptr) std::fclose(env->log_file);
    if (env->mutex != nullptr) pthread_mutex_destroy(env->mutex);
    env->magic = 0;
    mem_free(mem_global_allocator, env);
    *pp = nullptr;
}

int env_close(zlmenv** pp) {
    zlmenv* env = pp == nullptr ? nullptr : *pp;
    if (int rc = api_check_env(env, nullptr); rc != 0) return rc;
    if (env->parent != nullptr) return ZLMERR_CANT_CLOSE_CHILD;
    env_destroy(pp);
    return 0;
}

int env_is_valid(const zlmenv* env) {
    return env != nullptr && env->params[kParamGeneral] != nullptr && env->self_valid == env ? 1 : 0;
}

int env_version_number(const zlmenv*, int* out) {
    *out = kVersionNumber;
    return 0;
}

const char* env_build_id() { return kBuildId; }

int env_is_idle(const zlmenv* env) { return env != nullptr && env->busy_count == 0 ? 1 : 0; }

void env_add_busy(zlmenv* env, int delta) { env->busy_count += delta; }

int env_has_vmconfig(const zlmenv* env, int* out) {
    *out = env->vm_config != nullptr ? 1 : 0;
    return 0;
}

zlmenv* env_root(zlmenv* env) {
    while (env != nullptr && env->parent != nullptr) env = env->parent;
    return env;
}

namespace {

// How many callback mutexes the calling thread holds: nonzero while it is
// inside a caller's function.
thread_local int t_callbacks_held = 0;

}  // namespace

int thr_env_lock_enter(env_lock_guard* guard, zlmenv* env) {
    guard->env = env;
    guard->saved = env->ticks->current;
    guard->not_locked = 1;
    if (env->shared_mutex == nullptr) return 0;
    const int rc = pthread_mutex_lock(env->shared_mutex);
    // A lock that failed is not left by an unlock.
    if (rc != 0) return rc;
    guard->not_locked = 0;
    ++t_callbacks_held;
    return 0;
}

// The mutex unlocked is the one locked: a run started from inside the call
// gives the environment another only until it ends, which is before the
// call returns.
void thr_env_lock_leave(env_lock_guard* guard) {
    if (!guard->not_locked) {
        --t_callbacks_held;
        pthread_mutex_unlock(guard->env->shared_mutex);
    }
    guard->env->ticks->current = guard->saved;
}

env_callback_scope::env_callback_scope(zlmenv* e) : env(e), saved(e->shared_mutex), mutex{}, owned(0), status(0) {
    if (saved != nullptr && t_callbacks_held == 0) return;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        status = ZLMERR_THREAD_FAILED;
        return;
    }
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0 || pthread_mutex_init(&mutex, &attr) != 0)
        status = ZLMERR_THREAD_FAILED;
    pthread_mutexattr_destroy(&attr);
    if (status != 0) return;
    owned = 1;
    env->shared_mutex = &mutex;
}

env_callback_scope::~env_callback_scope() {
    if (owned == 0) return;
    env->shared_mutex = saved;
    pthread_mutex_destroy(&mutex);
}

}  // namespace zelmo

namespace zelmo {

mem_allocator* env_allocator(const zlmenv* env) { return env_alloc_of(env); }
void* mem_env_alloc(zlmenv* env, std::uint64_t size) { return mem_alloc(env_alloc_of(env), size); }
void* mem_env_calloc(zlmenv* env, std::uint64_t n, std::uint64_t size) {
    return mem_calloc(env_alloc_of(env), n, size);
}
void* mem_env_realloc(zlmenv* env, void* p, std::uint64_t size) {
    return mem_realloc(env_alloc_of(env), p, size);
}

}  // namespace zelmo
