// Three small allocators over the environment's allocator for code that
// takes and gives back the same kinds of blocks over and over: the
// environment's arena (two free lists, no search), the size-class pool
// (mutex-protected, carved from growing chunks) and the scratch cache of
// fixed-length work arrays of one search thread. None returns memory while in
// use; each gives everything back at once.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct mem_allocator;

// ---- arena
struct mem_arena {
    void* plain;
    void* cleared;
};

int mem_arena_create(zlmenv* env, mem_arena** out);
// Creates the environment's own arena in env->arena.
int mem_arena_create(zlmenv* env);
// A block with room for size bytes; cleared nonzero takes it from the list
// whose blocks are all zero (its users give them back zeroed).
int mem_arena_alloc(zlmenv* env, mem_arena* arena, void** out, std::uint64_t size, int cleared);
void mem_arena_free(mem_arena* arena, void** pp);
void mem_arena_reset(zlmenv* env, mem_arena* arena);
void mem_arena_destroy(zlmenv* env, mem_arena** pp);
void mem_arena_destroy(zlmenv* env);
// Capacity in bytes of a block handed out by the arena.
std::uint64_t mem_arena_capacity(const void* block);

// ---- size-class pool
inline constexpr int kPoolClasses = 20;
inline constexpr std::uint64_t kPoolMinChunkUnits = 1024;
inline constexpr std::uint64_t kPoolMaxChunkUnits = 1048576;

struct mem_pool_chunk {
    std::uint64_t units;
    mem_pool_chunk* next;
    void* data;
    std::uint64_t pad;
};

struct mem_pool {
    pthread_mutex_t* mutex;
    std::uint64_t next_chunk_units;
    void* free_lists[kPoolClasses];
    mem_pool_chunk* chunks;
    int pow2;
};

int mem_pool_create(mem_allocator* a, mem_pool** out, std::uint64_t chunk_bytes, int pow2);
int mem_pool_alloc(mem_allocator* a, mem_pool* pool, void** out, std::uint64_t size);
void mem_pool_free(mem_pool* pool, void** pp, std::uint64_t size);
int mem_pool_realloc(mem_allocator* a, mem_pool* pool, void* old, std::uint64_t old_size,
                     void** out, std::uint64_t new_size);
void mem_pool_reset(mem_pool* pool);
void mem_pool_absorb(mem_pool* dest, mem_pool* src);
void mem_pool_destroy(mem_allocator* a, mem_pool** pp);
// Size class of a unit count, and the units a request of size bytes takes.
int mem_pool_class(std::uint64_t units);
std::uint64_t mem_pool_units(const mem_pool* pool, std::uint64_t size);

// ---- scratch cache
inline constexpr int kWbufLists = 5;
struct wbuf_cache {
    void* heads[kWbufLists];
    std::uint64_t sizes[kWbufLists];
};

// Sizes: A 8n, B and C 4n, D 4m, E 8n bytes (at least 8); rows do not enter.
int wbuf_create(zlmenv* env, wbuf_cache** slot, std::int64_t rows, std::int64_t n, std::int64_t m);
void wbuf_free(zlmenv* env, wbuf_cache** pp);
double* wbuf_get_dbl(zlmenv* env, wbuf_cache* cache, std::int64_t length);
void wbuf_put_dbl(wbuf_cache* cache, double** pp, std::int64_t length);
int* wbuf_get_int(zlmenv* env, wbuf_cache* cache, std::int64_t length);
void wbuf_put_int(wbuf_cache* cache, int** pp, std::int64_t length);
int* wbuf_get_int2(zlmenv* env, wbuf_cache* cache, std::int64_t length);
void wbuf_put_int2(wbuf_cache* cache, int** pp, std::int64_t length);
int* wbuf_get_int3(zlmenv* env, wbuf_cache* cache, std::int64_t length);
void wbuf_put_int3(wbuf_cache* cache, int** pp, std::int64_t length);
double* wbuf_get_dbl2(zlmenv* env, wbuf_cache* cache, std::int64_t length);
void wbuf_put_dbl2(wbuf_cache* cache, double** pp, std::int64_t length);

}  // namespace zelmo
