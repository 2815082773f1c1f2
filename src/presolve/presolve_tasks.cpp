// Threads lent to the parallel tasks that run inside presolve: one
// {function, argument} slot, tick counter and limit copy per thread, taken
// for one task at a time.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

int pre_threads_create(zlmenv* env, presolve_state* ps, std::int32_t n) {
    // Without threads the state points at its own empty record: presolves on
    // several threads each count their tasks in a record of their own.
    std::memset(static_cast<void*>(&ps->no_threads), 0, sizeof ps->no_threads);
    ps->thread_pool = &ps->no_threads;
    if (n < 2) return 0;
    mem_allocator* a = env_allocator(env);
    // One block: the header, then the slots, the monitor pointers and the
    // limit copies.
    std::uint64_t bytes = 0;
    if (!mem_size_add(&bytes, 4, sizeof(presolve_threads), std::uint64_t{1}, sizeof(thr_task),
                      static_cast<std::uint64_t>(n), sizeof(detclock*), static_cast<std::uint64_t>(n),
                      sizeof(limit_frame), static_cast<std::uint64_t>(n)))
        return ZLMERR_NO_MEMORY;
    char* block = static_cast<char*>(mem_calloc(a, 1, bytes));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* t = reinterpret_cast<presolve_threads*>(block);
    std::uint64_t at = (sizeof(presolve_threads) + 15) & ~std::uint64_t{15};
    t->pool_tasks = reinterpret_cast<thr_task*>(block + at);
    at += (sizeof(thr_task) * static_cast<std::uint64_t>(n) + 15) & ~std::uint64_t{15};
    t->pool_monitors = reinterpret_cast<detclock**>(block + at);
    at += (sizeof(detclock*) * static_cast<std::uint64_t>(n) + 15) & ~std::uint64_t{15};
    t->pool_limits = reinterpret_cast<limit_frame*>(block + at);
    if (int rc = thr_mutex_cond_init(&t->sync); rc != 0) {
        mem_free(a, block);
        return rc;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        t->pool_monitors[i] = thr_counter_alloc(a, pre_counter(env));
        if (t->pool_monitors[i] == nullptr) {
            for (std::int32_t k = 0; k < i; ++k) thr_counter_free(a, &t->pool_monitors[k]);
            thr_mutex_cond_destroy(&t->sync);
            mem_free(a, block);
            return 0;
        }
    }
    t->pool_threads = n;
    ps->thread_pool = t;
    return 0;
}

int pre_thread_task_begin(zlmenv* env, presolve_threads* pool, thr_task_fn fn, void* first,
                          std::int64_t stride, std::int32_t max_threads) {
    const std::uint64_t c = clk_count(pre_counter(env));
    const std::int32_t n = std::max(0, std::min(pool->pool_threads, max_threads));
    ++pool->pool_depth;
    for (std::int32_t i = 0; i < n; ++i) {
        pool->pool_tasks[i].fn = fn;
        pool->pool_tasks[i].arg = static_cast<char*>(first) + i * stride;
        pool->pool_monitors[i]->count.store(c, std::memory_order_relaxed);
        if (env != nullptr) lim_save_frame(env, &pool->pool_limits[i]);
        else std::memset(static_cast<void*>(&pool->pool_limits[i]), 0, sizeof(limit_frame));
    }
    pool->pool_busy = n;
    return n;
}

void pre_thread_task_end(zlmenv*, presolve_threads* pool) {
    pool->pool_busy = 0;
    --pool->pool_depth;
}

}  // namespace zelmo
