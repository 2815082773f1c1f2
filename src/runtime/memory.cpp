/*
 * Hands out memory through replaceable allocator records and sums block sizes without letting them
 * wrap. mem_alloc and its relatives ask a record for extra bytes, shift the pointer to the wanted
 * boundary and note the shift in the byte before it, where mem_free reads it to find the raw
 * pointer again. A record may sit on the C library or be a block list, which chains its blocks and
 * draws them from a parent record. The mem_tls functions pass on raw pointers of the thread's
 * current record, so blocks of the two families must not be mixed, and their key has to exist
 * first.
 */
#include "runtime/memory.hpp"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Fault injection for tests: counts down on every raw allocation and fails
// the one that reaches zero. Zero means "off"; one relaxed load otherwise.
std::atomic<long> g_fault_countdown{0};

bool inject_fault() {
    // fetch_sub returns the value before the subtraction, so just the call that takes the
    // countdown from 1 to 0 fails: with 3 set, two allocations pass and the third fails. Threads
    // racing past this test can push the count below zero, which reads as off.
    if (g_fault_countdown.load(std::memory_order_relaxed) <= 0) return false;
    return g_fault_countdown.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* raw_malloc(std::uint64_t size) {
    if (inject_fault()) return nullptr;
    return std::malloc(size);
}

void* raw_memalign(std::uint64_t align, std::uint64_t size) {
    if (inject_fault()) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    return p;
}

void* raw_realloc(void* p, std::uint64_t size) {
    if (inject_fault()) return nullptr;
    return std::realloc(p, size);
}

template <class T>
T* counted(mem_allocator* a, T* result) {
    if (result == nullptr) ++a->self->failures;
    return result;
}

void* def_malloc(mem_allocator* a, std::uint64_t size) { return counted(a, raw_malloc(size)); }
void* def_calloc(mem_allocator* a, std::uint64_t n, std::uint64_t size) {
    void* p = raw_malloc(n * size);
    if (p != nullptr) std::memset(p, 0, n * size);
    return counted(a, p);
}
void* def_memalign(mem_allocator* a, std::uint64_t align, std::uint64_t size) {
    return counted(a, raw_memalign(align, size));
}
void* def_realloc(mem_allocator* a, void* p, std::uint64_t size) {
    return counted(a, raw_realloc(p, size));
}
void def_free(mem_allocator*, void* p) { std::free(p); }

void* plain_malloc(mem_allocator*, std::uint64_t size) { return raw_malloc(size); }
void* plain_calloc(mem_allocator*, std::uint64_t n, std::uint64_t size) {
    void* p = raw_malloc(n * size);
    if (p != nullptr) std::memset(p, 0, n * size);
    return p;
}
void* plain_memalign(mem_allocator*, std::uint64_t align, std::uint64_t size) {
    return raw_memalign(align, size);
}
void* plain_realloc(mem_allocator*, void* p, std::uint64_t size) { return raw_realloc(p, size); }

mem_allocator g_plain = {&g_plain, plain_malloc, plain_calloc, plain_memalign, plain_realloc,
                         def_free, 0};

// Places a block inside raw so that the byte before it records the distance.
unsigned char* place(void* raw, std::uint64_t align) {
    auto addr = reinterpret_cast<std::uintptr_t>(raw);
    // An address already on the boundary moves by a full align, which keeps a byte free for the
    // distance: with align 16, a raw address ending in 0x8 gives 8 and one ending in 0x0 gives 16.
    // The raw block must therefore be align bytes larger than the payload.
    std::uint64_t d = align - (addr % align);  // 1..align, never 0
    auto* block = static_cast<unsigned char*>(raw) + d;
    block[-1] = static_cast<unsigned char>(d == 256 ? 0 : d);
    return block;
}

unsigned char* raw_of(void* p) {
    auto* b = static_cast<unsigned char*>(p);
    return b - b[-1];
}

// Per-thread current allocator.
pthread_key_t g_tls_key;
bool g_tls_key_exists = false;
mem_allocator g_never_swapped_mark{};

// Block list header: newer link, older link.
struct block_header {
    block_header* newer;
    block_header* older;
};
// Callers get the address right behind the header, so this size preserves the parent's 16-byte
// alignment and matches the literal 16 added to each request.
static_assert(sizeof(block_header) == 16);

mem_block_list* as_list(mem_allocator* a) { return reinterpret_cast<mem_block_list*>(a->self); }

void list_link_newest(mem_block_list* list, block_header* h) {
    auto* head = static_cast<block_header*>(list->head);
    h->newer = nullptr;
    h->older = head;
    if (head != nullptr) head->newer = h;
    list->head = h;
}

void list_unlink(mem_block_list* list, block_header* h) {
    if (list->head == h) list->head = h->older;
    if (h->newer != nullptr) h->newer->older = h->older;
    if (h->older != nullptr) h->older->newer = h->newer;
    h->newer = h->older = nullptr;
}

void* list_malloc(mem_allocator* a, std::uint64_t size) {
    mem_block_list* list = as_list(a);
    auto* h = static_cast<block_header*>(list->parent->malloc(list->parent, size + 16));
    if (h == nullptr) return nullptr;
    list_link_newest(list, h);
    return h + 1;
}

void* list_calloc(mem_allocator* a, std::uint64_t n, std::uint64_t size) {
    void* p = list_malloc(a, n * size);
    if (p != nullptr) std::memset(p, 0, n * size);
    return p;
}

// A block list offers no aligned blocks of its own. mem_alloc_aligned still works on one, because
// it goes through malloc and shifts the pointer itself.
void* list_memalign(mem_allocator*, std::uint64_t, std::uint64_t) { return nullptr; }

void* list_realloc(mem_allocator* a, void* p, std::uint64_t size) {
    if (p == nullptr) return list_malloc(a, size);
    mem_block_list* list = as_list(a);
    auto* h = static_cast<block_header*>(p) - 1;
    // The block leaves the chain first: realloc may move the header, and its neighbours would then
    // point at freed memory. On failure the old block is still alive and is linked in again, now
    // as the newest.
    list_unlink(list, h);
    auto* moved = static_cast<block_header*>(list->parent->realloc(list->parent, h, size + 16));
    if (moved == nullptr) {
        list_link_newest(list, h);
        return nullptr;
    }
    list_link_newest(list, moved);
    return moved + 1;
}

void list_free(mem_allocator* a, void* p) {
    if (p == nullptr) return;
    mem_block_list* list = as_list(a);
    auto* h = static_cast<block_header*>(p) - 1;
    list_unlink(list, h);
    list->parent->free(list->parent, h);
}

}  // namespace

mem_allocator* mem_global_allocator = &g_plain;
mem_allocator* const kMemNeverSwapped = &g_never_swapped_mark;

long mem_fault_inject_after(long n) { return g_fault_countdown.exchange(n, std::memory_order_relaxed); }

void mem_allocator_init_default(mem_allocator* a) {
    a->self = a;
    a->malloc = def_malloc;
    a->calloc = def_calloc;
    a->memalign = def_memalign;
    a->realloc = def_realloc;
    a->free = def_free;
    a->failures = 0;
}

std::uint32_t mem_allocator_take_failures(mem_allocator* a) {
    std::uint32_t n = a->failures;
    a->failures = 0;
    return n;
}

void* mem_alloc(mem_allocator* a, std::uint64_t size) {
    // Also turns away the kSizeOverflow total that a failed size sum leaves behind. Such a refusal
    // never reaches the record, so it is not counted among its failures.
    if (size > kSizeOverflow - 16) return nullptr;
    void* raw = a->malloc(a->self, size + 16);
    return raw == nullptr ? nullptr : place(raw, 16);
}

void* mem_calloc(mem_allocator* a, std::uint64_t n, std::uint64_t size) {
    std::uint64_t total = n * size;
    void* p = mem_alloc(a, total);
    if (p != nullptr) std::memset(p, 0, total);
    return p;
}

// A null p yields null instead of a new block. When a non-null p yields null, the old block is
// still the caller's to free. The arithmetic fits blocks of mem_alloc and mem_calloc, whose
// distance is at most 16.
void* mem_realloc(mem_allocator* a, void* p, std::uint64_t size) {
    if (p == nullptr || size > kSizeOverflow - 16) return nullptr;
    auto* b = static_cast<unsigned char*>(p);
    unsigned d_old = b[-1];
    auto* raw_new = static_cast<unsigned char*>(a->realloc(a->self, b - d_old, size + 16));
    if (raw_new == nullptr) return nullptr;
    auto addr = reinterpret_cast<std::uintptr_t>(raw_new);
    unsigned d_new = static_cast<unsigned>(16 - (addr % 16));
    // realloc keeps the payload at the old distance, but the new address may need another: going
    // from 8 to 16, the bytes move up by 8. The move has to come before the distance is written,
    // because raw_new[15] still belongs to the old payload until then.
    if (d_new != d_old) std::memmove(raw_new + d_new, raw_new + d_old, size);
    raw_new[d_new - 1] = static_cast<unsigned char>(d_new);
    return raw_new + d_new;
}

void* mem_alloc_aligned(mem_allocator* a, std::uint64_t align, std::uint64_t size) {
    // Anything below 16 is raised before the test, so 3 is accepted while 24 and 256 are refused.
    // The cap of 128 keeps the distance within one byte.
    std::uint64_t A = align < 16 ? 16 : align;
    if (A > 128 || (A & (A - 1)) != 0 || size > kSizeOverflow - A) return nullptr;
    void* raw = a->malloc(a->self, size + A);
    return raw == nullptr ? nullptr : place(raw, A);
}

void mem_free(mem_allocator* a, void* p) {
    if (p == nullptr) return;
    a->free(a->self, raw_of(p));
}

namespace {

// size * count, false when it passes kSizeOverflow - 16 (room for the
// rounding up to 16). The product's own overflow check takes the place of
// a division: the sizes are added up for every array of every work area,
// many times per node.
bool size_product(std::uint64_t size, std::uint64_t count, std::uint64_t* product) {
    return !__builtin_mul_overflow(size, count, product) && *product <= kSizeOverflow - 16;
}

}  // namespace

int mem_size_add1(std::uint64_t* total, std::uint64_t size, std::uint64_t count) {
    if (*total == kSizeOverflow) return 0;
    // Ten elements of 12 bytes make 120, rounded up to 128 below; a count of 0 adds nothing.
    if (size == 0) size = 1;
    std::uint64_t product = 0;
    if (!size_product(size, count, &product)) {
        *total = kSizeOverflow;
        return 0;
    }
    std::uint64_t bytes = (product + 15) & ~std::uint64_t{15};
    if (bytes > kSizeOverflow - *total) {
        *total = kSizeOverflow;
        return 0;
    }
    *total += bytes;
    return 1;
}

// Each pair has to be passed as two 64-bit unsigned values, because va_arg reads that type and
// nothing converts the arguments. The sum stays apart until the end, so *total changes only once:
// pairs (8, 3) and (4, 5) add 32 + 32 = 64.
int mem_size_add(std::uint64_t* total, int npairs, ...) {
    if (*total == kSizeOverflow) return 0;
    std::uint64_t sum = 0;
    bool overflow = false;
    va_list ap;
    va_start(ap, npairs);
    for (int i = 0; i < npairs; ++i) {
        std::uint64_t size = va_arg(ap, std::uint64_t);
        std::uint64_t count = va_arg(ap, std::uint64_t);
        if (overflow) continue;
        if (size == 0) size = 1;
        std::uint64_t product = 0;
        if (!size_product(size, count, &product)) {
            overflow = true;
            continue;
        }
        std::uint64_t bytes = (product + 15) & ~std::uint64_t{15};
        if (bytes > kSizeOverflow - sum) {
            overflow = true;
            continue;
        }
        sum += bytes;
    }
    va_end(ap);
    if (overflow || sum > kSizeOverflow - *total) {
        *total = kSizeOverflow;
        return 0;
    }
    *total += sum;
    return 1;
}

int mem_widen_index_array(zlmenv* env, std::int64_t** out, const int* src, std::int64_t count) {
    std::uint64_t total = 0;
    if (count < 0 || !mem_size_add1(&total, 8, static_cast<std::uint64_t>(count))) {
        *out = nullptr;
        return ZLMERR_NO_MEMORY;
    }
    // A count of 0 still asks for one byte, so a null *out always means failure.
    auto* block = static_cast<std::int64_t*>(mem_env_alloc(env, total == 0 ? 1 : total));
    if (block == nullptr) {
        *out = nullptr;
        return ZLMERR_NO_MEMORY;
    }
    for (std::int64_t i = 0; i < count; ++i) block[i] = src[i];
    *out = block;
    return 0;
}

int mem_widen_index_array_into(zlmenv* env, std::int64_t** out, const int* src,
                               std::int64_t alloc_count, std::int64_t copy_count, int allocate) {
    // A negative alloc_count counts as success and leaves *out untouched, whatever copy_count
    // says.
    if (alloc_count < 0) return 0;
    if (allocate) {
        std::uint64_t total = 0;
        if (!mem_size_add1(&total, 8, static_cast<std::uint64_t>(alloc_count)))
            return ZLMERR_NO_MEMORY;
        auto* block = static_cast<std::int64_t*>(mem_env_alloc(env, total == 0 ? 1 : total));
        if (block == nullptr) return ZLMERR_NO_MEMORY;
        *out = block;
    }
    // Without allocate, *out must already point to room for copy_count entries; copy_count is not
    // compared with alloc_count.
    for (std::int64_t i = 0; i < copy_count; ++i) (*out)[i] = src[i];
    return 0;
}

int mem_narrow_value(std::int64_t v, int* out) {
    if (v > INT_MAX) {
        *out = INT_MAX;
        return ZLMERR_OVERFLOW;
    }
    if (v < INT_MIN) {
        *out = INT_MIN;
        return ZLMERR_OVERFLOW;
    }
    *out = static_cast<int>(v);
    return 0;
}

int mem_narrow_index_array(zlmenv* env, std::int64_t** pp, int* dst, std::int64_t count) {
    int status = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        int s = mem_narrow_value((*pp)[i], &dst[i]);
        // An overflow does not stop the loop: each entry of dst gets its value or the nearest int
        // (3000000000 becomes 2147483647), and the wide array is freed and *pp cleared either way.
        if (s != 0) status = s;
    }
    mem_free_env(env, pp);
    return status;
}

int mem_tls_key_create() {
    g_tls_key_exists = true;
    return pthread_key_create(&g_tls_key, nullptr);
}

void mem_tls_key_delete() {
    if (!g_tls_key_exists) return;
    g_tls_key_exists = false;
    pthread_key_delete(g_tls_key);
}

// A null result means the thread had no record set; passing it to mem_tls_restore puts the thread
// back on mem_global_allocator.
mem_allocator* mem_tls_swap(mem_allocator* a) {
    auto* prev = static_cast<mem_allocator*>(pthread_getspecific(g_tls_key));
    pthread_setspecific(g_tls_key, a);
    return prev;
}

void mem_tls_restore(mem_allocator* saved) {
    // The mark, compared by address only, stands for a swap that did not happen. Null could not
    // serve, being a genuine earlier setting.
    if (saved == kMemNeverSwapped) return;
    pthread_setspecific(g_tls_key, saved);
}

static mem_allocator* tls_current() {
    auto* a = static_cast<mem_allocator*>(pthread_getspecific(g_tls_key));
    return a != nullptr ? a : mem_global_allocator;
}

void* mem_tls_malloc(std::size_t size) {
    mem_allocator* a = tls_current();
    return a->malloc(a, size);
}
void* mem_tls_calloc(std::size_t n, std::size_t size) {
    mem_allocator* a = tls_current();
    return a->calloc(a, n, size);
}
void* mem_tls_memalign(std::size_t align, std::size_t size) {
    mem_allocator* a = tls_current();
    return a->memalign(a, align, size);
}
void* mem_tls_realloc(void* p, std::size_t size) {
    mem_allocator* a = tls_current();
    return a->realloc(a, p, size);
}
// The block goes to whichever record is current now, so that must be the one it was allocated
// from.
void mem_tls_free(void* p) {
    mem_allocator* a = tls_current();
    a->free(a, p);
}

// self points into the list, so the list must stay at its address after this call, and the parent
// has to outlive the blocks.
void mem_block_list_init(mem_block_list* list, mem_allocator* parent) {
    list->ops.self = &list->ops;
    list->ops.malloc = list_malloc;
    list->ops.calloc = list_calloc;
    list->ops.memalign = list_memalign;
    list->ops.realloc = list_realloc;
    list->ops.free = list_free;
    list->ops.failures = 0;
    list->parent = parent;
    list->head = nullptr;
}

// Frees from newest to oldest and leaves the list empty and ready for new allocations. head is
// read afresh each round because list_unlink clears the links of the block it removes.
void mem_block_list_free_all(mem_block_list* list) {
    while (list->head != nullptr) {
        auto* h = static_cast<block_header*>(list->head);
        list_unlink(list, h);
        list->parent->free(list->parent, h);
    }
}

int mem_block_list_is_empty(const mem_block_list* list) {
    return list == nullptr || list->head == nullptr ? 1 : 0;
}

}  // namespace zelmo
