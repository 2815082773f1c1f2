/*
 * Provides three ways to recycle memory on top of mem_allocator. The arena keeps returned blocks
 * on a plain and a cleared list and looks only at the head of the list when it serves a request; a
 * header before each block records its size and list. The pool cuts blocks without headers out of
 * growing chunks under a mutex, so its callers must pass the size again when they free. The
 * scratch cache keeps five lists of buffers whose sizes are fixed at creation, and turns away
 * other sizes. The arena and the cache take no lock.
 */
#include "runtime/arena.hpp"

#include <cstring>
#include <new>

#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::uint64_t kUnit = 16;

// Every arena block starts with this header; the caller's area follows.
struct arena_header {
    // Units in the caller's area, not counting the header.
    std::uint64_t units;
    // next is valid while the block sits on a list, and list (1 for cleared, 0 for plain) while
    // the caller holds it. They share storage, so read one before writing the other.
    union {
        void* next;
        int list;
    };
};
static_assert(sizeof(arena_header) == kUnit, "arena header is one unit");

// Rounds up without adding to size first, which could wrap: 16 bytes give 1 unit, 17 give 2. Zero
// bytes still take 1 unit.
std::uint64_t units_of(std::uint64_t size) {
    std::uint64_t u = size / kUnit + (size % kUnit != 0 ? 1 : 0);
    return u == 0 ? 1 : u;
}

// Overflow-safe byte size of a block of u units plus its header.
bool block_bytes(std::uint64_t u, std::uint64_t* out) {
    if (u >= (~std::uint64_t{0}) / kUnit - 1) return false;
    *out = kUnit * (u + 1);
    return true;
}

void free_list(mem_allocator* a, void* head) {
    while (head != nullptr) {
        auto* h = static_cast<arena_header*>(head);
        // The link lies in the block, so it is read before the block is freed.
        void* next = h->next;
        mem_free(a, h);
        head = next;
    }
}

// ---- pool

struct pool_free_block {
    // Written into the free memory itself. It fits in one unit, the smallest block the pool hands
    // out, and the owner overwrites it once the block is taken.
    std::uint64_t units;
    void* next;
};

// Gives the smallest power of two that is at least u: 5 becomes 8, 8 stays. The cap at 2^62 ends
// the loop before the shift can overflow to zero.
std::uint64_t round_pow2(std::uint64_t u) {
    std::uint64_t p = 1;
    while (p < u && p < (std::uint64_t{1} << 62)) p <<= 1;
    return p;
}

// Takes no lock; mem_pool_alloc, mem_pool_free and mem_pool_realloc reach it with the mutex held.
void pool_push(mem_pool* pool, void* block, std::uint64_t units) {
    auto* b = static_cast<pool_free_block*>(block);
    int k = mem_pool_class(units);
    b->units = units;
    b->next = pool->free_lists[k];
    pool->free_lists[k] = b;
}

// First fit, starting in u's own class. That class can hold blocks shorter than u, hence the size
// check: 4 and 7 units share a class, but only the second serves a request for 5. Returns null
// when no block is long enough.
void* pool_take(mem_pool* pool, std::uint64_t u) {
    for (int k = mem_pool_class(u); k < kPoolClasses; ++k) {
        void** link = &pool->free_lists[k];
        while (*link != nullptr) {
            auto* b = static_cast<pool_free_block*>(*link);
            if (b->units >= u) {
                *link = b->next;
                std::uint64_t s = b->units;
                // The unused tail goes back as a free block of its own: 5 units out of 12 leave 7,
                // starting 80 bytes in. Neighbouring free blocks are not merged again.
                if (s > u) pool_push(pool, reinterpret_cast<unsigned char*>(b) + kUnit * u, s - u);
                return b;
            }
            link = &b->next;
        }
    }
    return nullptr;
}

// Returns the address of the null link that ends the list, or head itself for an empty list, so a
// caller can splice by one assignment.
void** list_tail(void** head) {
    while (*head != nullptr) head = &static_cast<pool_free_block*>(*head)->next;
    return head;
}

}  // namespace

// ---- arena

int mem_arena_create(zlmenv* env, mem_arena** out) {
    auto* a = static_cast<mem_arena*>(mem_calloc(env_alloc_of(env), 1, sizeof(mem_arena)));
    *out = a;
    return a == nullptr ? ZLMERR_NO_MEMORY : 0;
}

int mem_arena_create(zlmenv* env) { return mem_arena_create(env, &env->arena); }

int mem_arena_alloc(zlmenv* env, mem_arena* arena, void** out, std::uint64_t size, int cleared) {
    *out = nullptr;
    mem_allocator* a = env_alloc_of(env);
    std::uint64_t u = units_of(size);
    std::uint64_t bytes;
    if (!block_bytes(u, &bytes)) return ZLMERR_NO_MEMORY;
    void** list = cleared ? &arena->cleared : &arena->plain;
    auto* h = static_cast<arena_header*>(*list);
    // A new block is put on the empty list first, so that one piece of code below takes the head
    // off in every case.
    if (h == nullptr) {
        h = static_cast<arena_header*>(cleared ? mem_calloc(a, 1, bytes) : mem_alloc(a, bytes));
        if (h == nullptr) return ZLMERR_NO_MEMORY;
        h->units = u;
        h->next = nullptr;
        *list = h;
    } else if (h->units < u) {
        // Only the head is considered: grow it rather than search the list.
        std::uint64_t old_units = h->units;
        void* next = h->next;
        // The list changes only after this succeeds. The block may have moved, so the head is then
        // pointed at the new address.
        auto* g = static_cast<arena_header*>(mem_realloc(a, h, bytes));
        if (g == nullptr) return ZLMERR_NO_MEMORY;
        // Only the added part is zeroed: growing from 2 to 5 units clears 48 bytes from byte 48,
        // after the header and the old area.
        if (cleared)
            std::memset(reinterpret_cast<unsigned char*>(g) + kUnit * (old_units + 1), 0,
                        kUnit * (u - old_units));
        g->units = u;
        g->next = next;
        h = g;
        *list = h;
    }
    *list = h->next;
    // The list head has already moved past this block, so the link can give way to the list mark,
    // which shares its bytes.
    h->next = nullptr;
    h->list = cleared ? 1 : 0;
    *out = h + 1;
    return 0;
}

// Keeps the block for reuse instead of returning it to the allocator. The list mark must be read
// before the link is written over it.
void mem_arena_free(mem_arena* arena, void** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    auto* h = static_cast<arena_header*>(*pp) - 1;
    void** list = h->list ? &arena->cleared : &arena->plain;
    h->next = *list;
    *list = h;
    *pp = nullptr;
}

// Frees only blocks that are on the lists; those still held by callers are not reached. The arena
// can be used again afterwards.
void mem_arena_reset(zlmenv* env, mem_arena* arena) {
    if (arena == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    free_list(a, arena->plain);
    free_list(a, arena->cleared);
    arena->plain = nullptr;
    arena->cleared = nullptr;
}

void mem_arena_destroy(zlmenv* env, mem_arena** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    mem_arena_reset(env, *pp);
    mem_free(env_alloc_of(env), *pp);
    *pp = nullptr;
}

void mem_arena_destroy(zlmenv* env) { mem_arena_destroy(env, &env->arena); }

// May exceed the size asked for: 20 bytes give at least 32, and a reused larger block reports its
// full area. Valid for arena blocks only, since pool blocks have no header.
std::uint64_t mem_arena_capacity(const void* block) {
    return kUnit * (static_cast<const arena_header*>(block) - 1)->units;
}

// ---- pool

int mem_pool_class(std::uint64_t units) {
    // Finds the largest k with 2^k <= units, so 5 falls in class 2. The last class also takes
    // everything larger.
    for (int k = kPoolClasses - 1; k > 0; --k)
        if ((std::uint64_t{1} << k) <= units) return k;
    return 0;
}

// Allocation and release both size blocks through this, so they agree on the length: 40 bytes are
// 3 units, or 4 in a pow2 pool.
std::uint64_t mem_pool_units(const mem_pool* pool, std::uint64_t size) {
    std::uint64_t u = units_of(size);
    return pool->pow2 ? round_pow2(u) : u;
}

int mem_pool_create(mem_allocator* a, mem_pool** out, std::uint64_t chunk_bytes, int pow2) {
    *out = nullptr;
    auto* pool = static_cast<mem_pool*>(mem_calloc(a, 1, sizeof(mem_pool)));
    if (pool == nullptr) return ZLMERR_NO_MEMORY;
    pool->mutex = static_cast<pthread_mutex_t*>(mem_alloc(a, sizeof(pthread_mutex_t)));
    if (pool->mutex == nullptr) {
        mem_free(a, pool);
        return ZLMERR_NO_MEMORY;
    }
    if (pthread_mutex_init(pool->mutex, nullptr) != 0) {
        mem_free(a, pool->mutex);
        mem_free(a, pool);
        return ZLMERR_THREAD_FAILED;
    }
    pool->pow2 = pow2 ? 1 : 0;
    std::uint64_t u = units_of(chunk_bytes);
    // Only the size of the first chunk is set here; the first mem_pool_alloc obtains it.
    pool->next_chunk_units = pow2 ? round_pow2(u) : u;
    *out = pool;
    return 0;
}

int mem_pool_alloc(mem_allocator* a, mem_pool* pool, void** out, std::uint64_t size) {
    *out = nullptr;
    std::uint64_t u = mem_pool_units(pool, size);
    pthread_mutex_lock(pool->mutex);
    void* b = pool_take(pool, u);
    if (b == nullptr) {
        std::uint64_t e = pool->next_chunk_units;
        if (e < kPoolMinChunkUnits) e = kPoolMinChunkUnits;
        if (e < u) e = u;
        std::uint64_t bytes;
        // block_bytes adds one unit and the e + 1 another, which makes room for the 32-byte chunk
        // header besides the e usable units.
        auto* chunk = block_bytes(e + 1, &bytes)
                          ? static_cast<mem_pool_chunk*>(mem_alloc(a, bytes))
                          : nullptr;
        if (chunk == nullptr) {
            pthread_mutex_unlock(pool->mutex);
            return ZLMERR_NO_MEMORY;
        }
        static_assert(sizeof(mem_pool_chunk) == 2 * kUnit, "chunk header is 32 bytes");
        chunk->units = e;
        chunk->data = chunk + 1;
        chunk->next = pool->chunks;
        pool->chunks = chunk;
        pool->next_chunk_units = 2 * e < kPoolMaxChunkUnits ? 2 * e : kPoolMaxChunkUnits;
        // The chunk enters as one free block and is split by the usual path. With e >= u and the
        // mutex still held, this second take cannot fail.
        pool_push(pool, chunk->data, e);
        b = pool_take(pool, u);
    }
    pthread_mutex_unlock(pool->mutex);
    *out = b;
    return 0;
}

// The size must round to the same units as at allocation, because it alone decides the length
// recorded for the free block.
void mem_pool_free(mem_pool* pool, void** pp, std::uint64_t size) {
    if (pp == nullptr || *pp == nullptr) return;
    std::uint64_t u = mem_pool_units(pool, size);
    pthread_mutex_lock(pool->mutex);
    pool_push(pool, *pp, u);
    pthread_mutex_unlock(pool->mutex);
    *pp = nullptr;
}

int mem_pool_realloc(mem_allocator* a, mem_pool* pool, void* old, std::uint64_t old_size,
                     void** out, std::uint64_t new_size) {
    if (old == nullptr) return mem_pool_alloc(a, pool, out, new_size);
    // The block stays in place when the unit count is unchanged: 40 to 60 bytes is 4 units both
    // times in a pow2 pool, but 3 and 4 otherwise. If a move fails, the old block remains the
    // caller's.
    if (mem_pool_units(pool, old_size) == mem_pool_units(pool, new_size)) {
        *out = old;
        return 0;
    }
    void* fresh = nullptr;
    if (int st = mem_pool_alloc(a, pool, &fresh, new_size); st != 0) {
        *out = nullptr;
        return st;
    }
    std::memcpy(fresh, old, old_size < new_size ? old_size : new_size);
    mem_pool_free(pool, &old, old_size);
    *out = fresh;
    return 0;
}

// Turns each chunk back into one free block, undoing all splits. Every block handed out earlier
// becomes invalid, and no lock is taken, so nobody may be using the pool.
void mem_pool_reset(mem_pool* pool) {
    if (pool == nullptr) return;
    for (auto& l : pool->free_lists) l = nullptr;
    for (mem_pool_chunk* c = pool->chunks; c != nullptr; c = c->next) pool_push(pool, c->data, c->units);
}

// Moves the chunks and free blocks of src to dest and leaves src empty but usable. Blocks still
// held from src now live in dest's chunks, so they must be freed to dest and end with it.
void mem_pool_absorb(mem_pool* dest, mem_pool* src) {
    pthread_mutex_lock(src->mutex);
    if (src->chunks != nullptr) {
        pthread_mutex_lock(dest->mutex);
        mem_pool_chunk** tail = &dest->chunks;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = src->chunks;
        src->chunks = nullptr;
        for (int k = 0; k < kPoolClasses; ++k) {
            *list_tail(&dest->free_lists[k]) = src->free_lists[k];
            src->free_lists[k] = nullptr;
        }
        pthread_mutex_unlock(dest->mutex);
    }
    pthread_mutex_unlock(src->mutex);
}

// Freeing the chunks also ends every block still handed out. No thread may be using the pool, as
// its mutex goes too.
void mem_pool_destroy(mem_allocator* a, mem_pool** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    mem_pool* pool = *pp;
    while (mem_pool_chunk* c = pool->chunks) {
        pool->chunks = c->next;
        mem_free(a, c);
    }
    pthread_mutex_destroy(pool->mutex);
    mem_free(a, pool->mutex);
    mem_free(a, pool);
    *pp = nullptr;
}

// ---- scratch cache

namespace {

enum wbuf_list : int { kListA = 0, kListB, kListC, kListD, kListE };

// A negative count is taken as 0 and an overflowing product becomes the largest value. The minimum
// of 8 bytes leaves room for the link a cached buffer stores.
std::uint64_t wbuf_size(std::int64_t count, std::uint64_t elem) {
    std::uint64_t c = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    std::uint64_t bytes = c > (~std::uint64_t{0}) / elem ? ~std::uint64_t{0} : c * elem;
    return bytes < 8 ? 8 : bytes;
}

// Null can mean no cache, a size that does not match the list, or a failed allocation. A reused
// buffer keeps its old contents, the first 8 bytes being the link.
void* wbuf_get(zlmenv* env, wbuf_cache* cache, int list, std::int64_t length, std::uint64_t elem) {
    if (cache == nullptr || wbuf_size(length, elem) != cache->sizes[list]) return nullptr;
    void* head = cache->heads[list];
    if (head != nullptr) {
        cache->heads[list] = *static_cast<void**>(head);
        return head;
    }
    return mem_alloc(env_alloc_of(env), cache->sizes[list]);
}

void wbuf_put(wbuf_cache* cache, int list, void** pp, std::int64_t length, std::uint64_t elem) {
    if (cache == nullptr || pp == nullptr || *pp == nullptr) return;
    // On a mismatch *pp is left as it is, so a pointer that is not null after the call still
    // belongs to the caller.
    if (wbuf_size(length, elem) != cache->sizes[list]) return;
    *static_cast<void**>(*pp) = cache->heads[list];
    cache->heads[list] = *pp;
    *pp = nullptr;
}

}  // namespace

int wbuf_create(zlmenv* env, wbuf_cache** slot, std::int64_t, std::int64_t n, std::int64_t m) {
    auto* c = static_cast<wbuf_cache*>(mem_calloc(env_alloc_of(env), 1, sizeof(wbuf_cache)));
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    c->sizes[kListA] = wbuf_size(n, 8);
    c->sizes[kListB] = wbuf_size(n, 4);
    c->sizes[kListC] = wbuf_size(n, 4);
    c->sizes[kListD] = wbuf_size(m, 4);
    c->sizes[kListE] = wbuf_size(n, 8);
    *slot = c;
    return 0;
}

// Frees the cached buffers and the cache; buffers still handed out are not reached.
void wbuf_free(zlmenv* env, wbuf_cache** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    for (void* head : (*pp)->heads) {
        while (head != nullptr) {
            void* next = *static_cast<void**>(head);
            mem_free(a, head);
            head = next;
        }
    }
    mem_free(a, *pp);
    *pp = nullptr;
}

double* wbuf_get_dbl(zlmenv* env, wbuf_cache* c, std::int64_t n) {
    return static_cast<double*>(wbuf_get(env, c, kListA, n, 8));
}
void wbuf_put_dbl(wbuf_cache* c, double** pp, std::int64_t n) {
    wbuf_put(c, kListA, reinterpret_cast<void**>(pp), n, 8);
}
int* wbuf_get_int(zlmenv* env, wbuf_cache* c, std::int64_t n) {
    return static_cast<int*>(wbuf_get(env, c, kListB, n, 4));
}
void wbuf_put_int(wbuf_cache* c, int** pp, std::int64_t n) {
    wbuf_put(c, kListB, reinterpret_cast<void**>(pp), n, 4);
}
int* wbuf_get_int2(zlmenv* env, wbuf_cache* c, std::int64_t n) {
    return static_cast<int*>(wbuf_get(env, c, kListC, n, 4));
}
void wbuf_put_int2(wbuf_cache* c, int** pp, std::int64_t n) {
    wbuf_put(c, kListC, reinterpret_cast<void**>(pp), n, 4);
}
// This list was sized by the m given to wbuf_create, so n here must match that length.
int* wbuf_get_int3(zlmenv* env, wbuf_cache* c, std::int64_t n) {
    return static_cast<int*>(wbuf_get(env, c, kListD, n, 4));
}
void wbuf_put_int3(wbuf_cache* c, int** pp, std::int64_t n) {
    wbuf_put(c, kListD, reinterpret_cast<void**>(pp), n, 4);
}
double* wbuf_get_dbl2(zlmenv* env, wbuf_cache* c, std::int64_t n) {
    return static_cast<double*>(wbuf_get(env, c, kListE, n, 8));
}
void wbuf_put_dbl2(wbuf_cache* c, double** pp, std::int64_t n) {
    wbuf_put(c, kListE, reinterpret_cast<void**>(pp), n, 8);
}

}  // namespace zelmo
