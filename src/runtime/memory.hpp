// Allocator records and the allocation wrappers every area calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmo {

struct zlmenv;

// Five raw operations reached through the record; each receives the record
// itself first so that wrappers (block lists, pools) can stand in for it.
struct mem_allocator {
    mem_allocator* self;
    void* (*malloc)(mem_allocator* a, std::uint64_t size);
    void* (*calloc)(mem_allocator* a, std::uint64_t n, std::uint64_t size);
    void* (*memalign)(mem_allocator* a, std::uint64_t align, std::uint64_t size);
    void* (*realloc)(mem_allocator* a, void* p, std::uint64_t size);
    void (*free)(mem_allocator* a, void* p);
    std::uint32_t failures;
};

// A block list has the allocator shape first, so it can be passed wherever
// an allocator is expected; it remembers every block so all can go at once.
struct mem_block_list {
    mem_allocator ops;
    mem_allocator* parent;
    void* head;
};

inline constexpr std::uint64_t kSizeOverflow = ~std::uint64_t{0};

extern mem_allocator* mem_global_allocator;

void mem_allocator_init_default(mem_allocator* a);
std::uint32_t mem_allocator_take_failures(mem_allocator* a);

void* mem_alloc(mem_allocator* a, std::uint64_t size);
void* mem_calloc(mem_allocator* a, std::uint64_t n, std::uint64_t size);
void* mem_realloc(mem_allocator* a, void* p, std::uint64_t size);
void* mem_alloc_aligned(mem_allocator* a, std::uint64_t align, std::uint64_t size);
void mem_free(mem_allocator* a, void* p);

template <class T>
inline void mem_free_and_null(mem_allocator* a, T** pp) {
    if (*pp != nullptr) {
        mem_free(a, const_cast<void*>(static_cast<const void*>(*pp)));
        *pp = nullptr;
    }
}

// Adds the 16-byte-rounded sizes of npairs arrays (element size, count) to
// *total; 0 on overflow, after which the total holds kSizeOverflow for good.
int mem_size_add(std::uint64_t* total, int npairs, ...);
int mem_size_add1(std::uint64_t* total, std::uint64_t size, std::uint64_t count);

// Hands out the consecutive arrays of one block sized by mem_size_add, each
// on the 16-byte boundary the sizing counted.
struct mem_carver {
    char* at;
    void* take(std::uint64_t size, std::uint64_t count) {
        char* p = at;
        at += (size * count + 15) & ~std::uint64_t{15};
        return p;
    }
};

// Allocation through the environment's allocator (defined with the env).
mem_allocator* env_allocator(const zlmenv* env);
void* mem_env_alloc(zlmenv* env, std::uint64_t size);
void* mem_env_calloc(zlmenv* env, std::uint64_t n, std::uint64_t size);
void* mem_env_realloc(zlmenv* env, void* p, std::uint64_t size);
template <class T>
inline void mem_free_env(zlmenv* env, T** pp) {
    mem_free_and_null(env_allocator(env), pp);
}

// Typed array allocation with the overflow-checked size sum; nullptr on
// overflow or failure. A count of 0 still yields a (1-byte) block.
template <class T>
inline T* mem_env_alloc_array(zlmenv* env, std::int64_t count) {
    std::uint64_t total = 0;
    if (count < 0 || !mem_size_add1(&total, sizeof(T), static_cast<std::uint64_t>(count)))
        return nullptr;
    return static_cast<T*>(mem_env_alloc(env, total == 0 ? 1 : total));
}

// One typed array of at least one element into *p; false when it failed.
template <class T>
inline bool mem_env_take(zlmenv* env, T** p, std::int64_t count) {
    *p = mem_env_alloc_array<T>(env, count > 0 ? count : 1);
    return *p != nullptr;
}

// A scratch array from the environment's allocator that frees itself; p is
// nullptr when the allocation failed.
template <class T>
struct env_array {
    zlmenv* env;
    T* p = nullptr;
    env_array(zlmenv* e, std::int64_t n) : env(e) { p = mem_env_alloc_array<T>(e, n > 0 ? n : 1); }
    ~env_array() { mem_free_env(env, &p); }
    env_array(const env_array&) = delete;
    env_array& operator=(const env_array&) = delete;
    T& operator[](std::int64_t i) { return p[i]; }
};

int mem_widen_index_array(zlmenv* env, std::int64_t** out, const int* src, std::int64_t count);
int mem_widen_index_array_into(zlmenv* env, std::int64_t** out, const int* src,
                               std::int64_t alloc_count, std::int64_t copy_count, int allocate);
int mem_narrow_index_array(zlmenv* env, std::int64_t** pp, int* dst, std::int64_t count);
int mem_narrow_value(std::int64_t v, int* out);

// Per-thread current allocator, for code that is handed no allocator
// (the XML parser's memory handlers).
extern mem_allocator* const kMemNeverSwapped;
int mem_tls_key_create();
void mem_tls_key_delete();
mem_allocator* mem_tls_swap(mem_allocator* a);
void mem_tls_restore(mem_allocator* saved);
void* mem_tls_malloc(std::size_t size);
void* mem_tls_calloc(std::size_t n, std::size_t size);
void* mem_tls_memalign(std::size_t align, std::size_t size);
void* mem_tls_realloc(void* p, std::size_t size);
void mem_tls_free(void* p);

void mem_block_list_init(mem_block_list* list, mem_allocator* parent);
void mem_block_list_free_all(mem_block_list* list);
int mem_block_list_is_empty(const mem_block_list* list);

// Test hook: when positive, the counting default allocators fail the n-th
// allocation from now (1 = the next one). Used by fault-injection tests.
// Returns what was left of the previous countdown, so a test can also count
// the allocations a call makes (start from a large n, read it back).
long mem_fault_inject_after(long n);

}  // namespace zelmo
