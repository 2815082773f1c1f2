// One cut pool: a growable, read-write-locked array of cut records whose
// storage comes from a buddy arena, with an optional hash index that
// recognises duplicates, per-kind counters, deletion by marking and later
// compaction, and optional loaded-into-LP flags.
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "mip/debug_solution.hpp"
#include "runtime/arena.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Rows whose first value is above this go to buckets keyed by their values
// as well. It lies a little above the 1e-10 where the comparison switches
// to the absolute grid, so a row compared on that grid (first value at
// most 1e-10) can only equal rows keyed by their indices alone.
constexpr double kValueKeyFloor = 1.01e-10;

// Probe pointers may carry a tag choosing the bucket: that of the indices
// alone, or that of the values as well whatever the first value. Records
// are 8-byte aligned, so the two low bits are free.
constexpr std::uintptr_t kPatternOnlyTag = 1;
constexpr std::uintptr_t kValueKeyTag = 2;
constexpr std::uintptr_t kTagBits = kPatternOnlyTag | kValueKeyTag;

std::uintptr_t tag_of(const hash_key* key) { return reinterpret_cast<std::uintptr_t>(key->ptr) & kTagBits; }

const cut_record* untagged(const hash_key* key) {
    return reinterpret_cast<const cut_record*>(reinterpret_cast<std::uintptr_t>(key->ptr) & ~kTagBits);
}

bool value_keyed(const cut_record* c) { return c->nnz > 0 && std::fabs(c->val[0]) > kValueKeyFloor; }

// Every mode's comparison needs equal indices, and for rows keyed by their
// values equal grid values relative to the first value (those of
// same_scaled, which exact equality implies). Keying by values as well
// keeps apart the many cuts of one support (the tangents of one cone share
// it), whose comparisons otherwise made each insertion linear in the pool.
int cut_hash(void*, const hash_key* key, int buckets) {
    const std::uintptr_t tag = tag_of(key);
    const cut_record* c = untagged(key);
    std::uint32_t h = 0;
    for (int k = 0; k < c->nnz; ++k)
        h ^= static_cast<std::uint32_t>(c->ind[k] + 1) << ((8 * k) % 32);
    const bool by_value = tag == kValueKeyTag ? c->nnz > 0 && c->val[0] != 0.0 : tag == 0 && value_keyed(c);
    if (by_value) {
        const double step = 2e-10 * std::fabs(c->val[0]);
        std::uint64_t v = 0x9e3779b97f4a7c15ULL;
        for (int k = 1; k < c->nnz; ++k) {
            // Adding 0.0 turns a negative zero into the zero it equals.
            const double g = std::floor(c->val[k] / step + 0.5) + 0.0;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &g, sizeof bits);
            v = (v ^ bits) * 0x100000001b3ULL;
        }
        h ^= static_cast<std::uint32_t>(v ^ (v >> 32));
    }
    return static_cast<int>(h % static_cast<std::uint32_t>(buckets));
}

bool same_pattern(const cut_record* p, const cut_record* s) {
    if (p->sense != s->sense || p->nnz != s->nnz) return false;
    return p->nnz == 0 || std::memcmp(p->ind, s->ind, sizeof(std::int32_t) * static_cast<std::size_t>(p->nnz)) == 0;
}

bool same_exact(const cut_record* p, const cut_record* s) {
    if (p->rhs != s->rhs || !same_pattern(p, s)) return false;
    for (int k = 0; k < p->nnz; ++k)
        if (p->val[k] != s->val[k]) return false;
    return true;
}

// Each row on its own grid, relative to its first value. The grid values
// reach 1e22 and beyond for the coefficient ratios the pools accept, so they
// are compared as doubles: an integer conversion would overflow.
bool same_scaled(const cut_record* p, const cut_record* s, bool compare_rhs) {
    if (!same_pattern(p, s)) return false;
    if (p->nnz > 0 && std::fabs(p->val[0]) > 1e-10) {
        const double sp = 2e-10 * std::fabs(p->val[0]);
        const double ss = 2e-10 * std::fabs(s->val[0]);
        if (ss == 0.0) return false;
        for (int k = 0; k < p->nnz; ++k)
            if (std::floor(p->val[k] / sp + 0.5) != std::floor(s->val[k] / ss + 0.5)) return false;
        if (compare_rhs && std::floor(p->rhs * (1.0 / sp) + 0.5) != std::floor(s->rhs * (1.0 / ss) + 0.5))
            return false;
        return true;
    }
    for (int k = 0; k < p->nnz; ++k)
        if (std::floor(p->val[k] / 1e-13 + 0.5) != std::floor(s->val[k] / 1e-13 + 0.5)) return false;
    if (compare_rhs && std::floor(1e13 * p->rhs + 0.5) != std::floor(1e13 * s->rhs + 0.5)) return false;
    return true;
}

int cut_equal(void* user, const hash_key* probe, const hash_key* stored) {
    const auto* pool = static_cast<const cut_pool*>(user);
    const cut_record* p = untagged(probe);
    const cut_record* s = untagged(stored);
    if (s->status < 0 || p->status < 0) return 0;
    switch (pool->dup_mode) {
    case kCutDupExact: return same_exact(p, s);
    case kCutDupScaled: return same_scaled(p, s, true);
    case kCutDupParallel: return same_scaled(p, s, p->sense == 'E');
    default: return 0;
    }
}

bool indexed_mode(int mode) { return mode == kCutDupExact || mode == kCutDupScaled || mode == kCutDupParallel; }

std::atomic<cut_validity_probe*> g_probe{nullptr};

bool globally_valid_kind(const cut_record* c) {
    switch (c->kind) {
    case kCutLocalCover:
    case kCutLocalImplied:
    case kCutLocal:
    case kCutNode: return false;
    default: break;
    }
    // Cuts derived from node-local rows carry the user-cut generation, or
    // a later one when they were derived from such cuts in turn.
    return c->status < kCutStatusUserOrLocal || c->kind == kCutUser || c->kind == kCutUserPurged1 ||
           c->kind == kCutUserPurged2;
}

void probe_check(const zlmenv* env, const cut_record* c) {
    cut_validity_probe* probe = g_probe.load(std::memory_order_acquire);
    if (probe == nullptr || !globally_valid_kind(c)) return;
    // A sub-MIP's cuts are over its own columns and hold only in its
    // neighbourhood: the probe's point says nothing about them.
    if (env != nullptr && env->submip_depth > 0) return;
    if (probe->active != nullptr && probe->active(probe->user) == 0) return;
    for (int k = 0; k < c->nnz; ++k)
        if (c->ind[k] < 0 || c->ind[k] >= probe->ncols) return;
    const double incumbent = std::atomic_ref<double>(probe->incumbent).load(std::memory_order_acquire);
    bool violated = false;
    for (int p = 0; p < probe->npoints && !violated; ++p) {
        if (probe->objective != nullptr && probe->objective[p] >= incumbent - 1e-6) continue;
        const double* x = probe->x + static_cast<std::ptrdiff_t>(p) * probe->ncols;
        double act = 0.0;
        for (int k = 0; k < c->nnz; ++k) act += c->val[k] * x[c->ind[k]];
        const double v = c->sense == 'E' ? std::fabs(act - c->rhs) : act - c->rhs;
        violated = v > probe->tol;
    }
    __atomic_fetch_add(&probe->checked, 1, __ATOMIC_RELAXED);
    if (violated) __atomic_fetch_add(&probe->violations, 1, __ATOMIC_RELAXED);
}

}  // namespace

// ---------------------------------------------------------------- locks

void cpool_lock_read(zlmenv* env, cut_pool* pool) {
    if (pool == nullptr) return;
    if (pthread_rwlock_tryrdlock(&pool->lock->lock) == 0) return;
    const double start = clk_wall_seconds();
    thr_rwlock_read(pool->lock);
    if (env != nullptr) env->lock_wait_seconds += clk_wall_since(start);
}

void cpool_lock_write(zlmenv* env, cut_pool* pool) {
    if (pool == nullptr) return;
    if (pthread_rwlock_trywrlock(&pool->lock->lock) == 0) return;
    const double start = clk_wall_seconds();
    thr_rwlock_write(pool->lock);
    if (env != nullptr) env->lock_wait_seconds += clk_wall_since(start);
}

void cpool_unlock(cut_pool* pool) {
    if (pool != nullptr) thr_rwlock_unlock(pool->lock);
}

void cpool_set_validity_probe(cut_validity_probe* probe) { g_probe.store(probe, std::memory_order_release); }

void cpool_probe_local_row(const zlmenv* env, int nnz, const std::int32_t* ind, const double* val, double rhs,
                           const double* lb, const double* ub, int ncols) {
    dbgsol_check_local_row(env, nnz, ind, val, rhs, lb, ub, ncols, "implied-bound row");
    cut_validity_probe* probe = g_probe.load(std::memory_order_acquire);
    if (probe == nullptr || (env != nullptr && env->submip_depth > 0) || ncols > probe->ncols) return;
    if (probe->active != nullptr && probe->active(probe->user) == 0) return;
    // Only a node that holds the point has to keep it.
    for (int j = 0; j < ncols; ++j)
        if (probe->x[j] < lb[j] - 1e-6 || probe->x[j] > ub[j] + 1e-6) return;
    double act = 0.0;
    for (int k = 0; k < nnz; ++k) {
        if (ind[k] < 0 || ind[k] >= probe->ncols) return;
        act += val[k] * probe->x[ind[k]];
    }
    __atomic_fetch_add(&probe->checked, 1, __ATOMIC_RELAXED);
    if (act - rhs > probe->tol) __atomic_fetch_add(&probe->violations, 1, __ATOMIC_RELAXED);
}

void cpool_probe_note_incumbent(const zlmenv* env, double objective) {
    cut_validity_probe* probe = g_probe.load(std::memory_order_acquire);
    if (probe == nullptr || (env != nullptr && env->submip_depth > 0)) return;
    std::atomic_ref<double> best(probe->incumbent);
    double seen = best.load(std::memory_order_acquire);
    while (objective < seen && !best.compare_exchange_weak(seen, objective, std::memory_order_acq_rel)) {
    }
}

// ---------------------------------------------------------------- records

int cut_get_kind(const cut_record* cut) { return cut->kind; }
int cut_get_status(const cut_record* cut) { return cut->status; }
char cut_get_sense(const cut_record* cut) { return cut->sense; }
double cut_get_rhs(const cut_record* cut) { return cut->rhs; }
int cut_get_nnz(const cut_record* cut) { return cut->nnz; }
const std::int32_t* cut_get_ind(const cut_record* cut) { return cut->ind; }
const double* cut_get_val(const cut_record* cut) { return cut->val; }
int cut_is_global(const cut_record* cut) { return globally_valid_kind(cut) ? 1 : 0; }

double cut_activity(const cut_record* cut, const double* x) {
    // Four partial sums: independent chains that the processor overlaps.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const int n = cut->nnz;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += cut->val[k] * x[cut->ind[k]];
        s1 += cut->val[k + 1] * x[cut->ind[k + 1]];
        s2 += cut->val[k + 2] * x[cut->ind[k + 2]];
        s3 += cut->val[k + 3] * x[cut->ind[k + 3]];
    }
    for (; k < n; ++k) s0 += cut->val[k] * x[cut->ind[k]];
    return (s0 + s1) + (s2 + s3);
}

double cut_violation(const cut_record* cut, const double* x, detclock* counter) {
    clk_charge(counter, 3 * static_cast<std::uint64_t>(cut->nnz));
    const double v = cut_activity(cut, x) - cut->rhs;
    return cut->sense == 'E' ? std::fabs(v) : v;
}

void cut_free_record(zlmenv* env, cut_record** cut) { mem_free_env(env, cut); }

// ---------------------------------------------------------------- index

int cpool_index_build(zlmenv* env, cut_pool* pool) {
    mem_allocator* a = env_allocator(env);
    hash_free(a, &pool->index);
    if (!indexed_mode(pool->dup_mode)) return 0;
    int status = 0;
    // Sized for the pool's slots: the table grows with the pool, and a
    // larger one would only cost its clearing at every build (node pools
    // start at a few dozen slots and are rebuilt often).
    pool->index = hash_create(a, pool, cut_hash, cut_equal, pool->capacity, 0, &status);
    if (pool->index == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    for (int p = 0; p < pool->count; ++p) {
        if (pool->items[p] == nullptr) continue;
        status = hash_insert(a, pool->index, pool->items[p], p);
        if (status != 0) {
            hash_free(a, &pool->index);
            return status;
        }
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(pool->count));
    return 0;
}

// An equal stored row sits in the bucket of the indices alone or, when its
// first value is above the floor, in the bucket of its values, which an
// equal row shares (a row compared on the absolute grid equals none of
// those). Each chain finds its highest-numbered equal entry first, so the
// larger of the two answers is the one a single chain per support gave.
int cpool_index_find(const cut_pool* pool, const cut_record* cut) {
    if (pool->index == nullptr) return -1;
    if (cut->nnz == 0 || cut->val[0] == 0.0) return hash_find(pool->index, static_cast<const void*>(cut));
    const auto address = reinterpret_cast<std::uintptr_t>(cut);
    const int plain = hash_find(pool->index, reinterpret_cast<const void*>(address | kPatternOnlyTag));
    const int keyed = hash_find(pool->index, reinterpret_cast<const void*>(address | kValueKeyTag));
    return keyed > plain ? keyed : plain;
}

// ---------------------------------------------------------------- life cycle

int cpool_create(zlmenv* env, int cut_capacity, std::int64_t nnz_capacity, int dup_mode, int shared_arena,
                 cut_pool* parent, cut_pool** out) {
    *out = nullptr;
    if (cut_capacity < 1) cut_capacity = 1;
    if (nnz_capacity < 1) nnz_capacity = 1;
    mem_allocator* a = env_allocator(env);
    auto* pool = static_cast<cut_pool*>(mem_calloc(a, 1, sizeof(cut_pool)));
    if (pool == nullptr) return ZLMERR_NO_MEMORY;
    pool->dup_mode = dup_mode;
    pool->shared_arena = shared_arena ? 1 : 0;
    pool->parent = parent;
    int status = 0;
    pool->lock = static_cast<thr_rwlock*>(mem_calloc(a, 1, sizeof(thr_rwlock)));
    if (pool->lock == nullptr) {
        status = ZLMERR_NO_MEMORY;
    } else if ((status = thr_rwlock_init(env, pool->lock)) != 0) {
        mem_free_and_null(a, &pool->lock);
    }
    if (status == 0) {
        pool->items = static_cast<cut_record**>(mem_calloc(a, static_cast<std::uint64_t>(cut_capacity),
                                                           sizeof(cut_record*)));
        if (pool->items == nullptr) status = ZLMERR_NO_MEMORY;
        else pool->capacity = cut_capacity;
    }
    if (status == 0) {
        const std::uint64_t chunk = static_cast<std::uint64_t>(cut_capacity) * sizeof(cut_record) +
                                    static_cast<std::uint64_t>(nnz_capacity) * 12u;
        status = mem_pool_create(a, &pool->arena, chunk, 0);
    }
    if (status == 0) status = cpool_index_build(env, pool);
    if (status != 0) {
        cpool_free(env, &pool);
        return status;
    }
    *out = pool;
    return 0;
}

void cpool_free(zlmenv* env, cut_pool** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    cut_pool* pool = *pp;
    mem_allocator* a = env_allocator(env);
    hash_free(a, &pool->index);
    if (pool->arena != nullptr) {
        // Records this pool passed on by pointer live on in the parent.
        if (pool->shared_arena && pool->parent != nullptr && pool->parent->arena != nullptr)
            mem_pool_absorb(pool->parent->arena, pool->arena);
        mem_pool_destroy(a, &pool->arena);
    }
    if (pool->lock != nullptr) {
        thr_rwlock_destroy(pool->lock);
        mem_free_and_null(a, &pool->lock);
    }
    mem_free_and_null(a, &pool->items);
    mem_free_and_null(a, &pool->loaded);
    mem_free_and_null(a, pp);
}

void cpool_clear_unlocked(cut_pool* pool) {
    if (pool->index != nullptr) hash_remove_from(pool->index, 0);
    pool->count = 0;
    pool->dup_hits = 0;
    pool->deleted = 0;
    pool->nnz_total = 0;
    pool->nnz_deleted = 0;
    std::memset(pool->kind_counts, 0, sizeof pool->kind_counts);
    if (!pool->shared_arena) mem_pool_reset(pool->arena);
}

void cpool_clear(zlmenv* env, cut_pool* pool) {
    if (pool == nullptr) return;
    cpool_lock_write(env, pool);
    cpool_clear_unlocked(pool);
    cpool_unlock(pool);
}

int cpool_clone(zlmenv* env, const cut_pool* src, int independent, int shared_arena, cut_pool** out) {
    *out = nullptr;
    cut_pool* pool = nullptr;
    int status = cpool_create(env, src->capacity, 500, src->dup_mode, shared_arena,
                              independent ? nullptr : const_cast<cut_pool*>(src), &pool);
    if (status != 0) return status;
    for (int p = 0; p < src->count && status == 0; ++p) status = cpool_insert(env, pool, src->items[p], nullptr, nullptr);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(src->count));
    if (status != 0) {
        cpool_free(env, &pool);
        return status;
    }
    *out = pool;
    return 0;
}

int cpool_change_dup_mode(zlmenv* env, cut_pool* pool, int mode) {
    pool->dup_mode = mode;
    if (!indexed_mode(mode)) {
        hash_free(env_allocator(env), &pool->index);
        return 0;
    }
    // The comparison reads the pool's mode, so an index built for another
    // indexed mode serves the new one as it is.
    return pool->index != nullptr ? 0 : cpool_index_build(env, pool);
}

int cpool_attach_loaded_flags(zlmenv* env, cut_pool* pool) {
    if (pool == nullptr) return 0;
    cpool_lock_write(env, pool);
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &pool->loaded);
    pool->loaded = static_cast<std::uint8_t*>(mem_calloc(a, static_cast<std::uint64_t>(pool->capacity), 1));
    const int status = pool->loaded == nullptr ? ZLMERR_NO_MEMORY : 0;
    cpool_unlock(pool);
    return status;
}

void cpool_drop_loaded_flags(zlmenv* env, cut_pool* pool) {
    if (pool == nullptr) return;
    cpool_lock_write(env, pool);
    mem_free_and_null(env_allocator(env), &pool->loaded);
    cpool_unlock(pool);
}

// ---------------------------------------------------------------- insertion

int cpool_grow(zlmenv* env, cut_pool* pool, std::int64_t want) {
    if (want <= pool->capacity) return 0;
    if (want > INT_MAX / 2) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    const std::uint64_t cap = static_cast<std::uint64_t>(want);
    auto* items = static_cast<cut_record**>(mem_realloc(a, pool->items, cap * sizeof(cut_record*)));
    if (items == nullptr) return ZLMERR_NO_MEMORY;
    pool->items = items;
    if (pool->loaded != nullptr) {
        auto* loaded = static_cast<std::uint8_t*>(mem_realloc(a, pool->loaded, cap));
        // The larger item array is harmless; the capacity stays until both grew.
        if (loaded == nullptr) return ZLMERR_NO_MEMORY;
        std::memset(loaded + pool->capacity, 0, cap - static_cast<std::uint64_t>(pool->capacity));
        pool->loaded = loaded;
    }
    pool->capacity = static_cast<std::int32_t>(want);
    return 0;
}

namespace {

void give_back(cut_pool* pool, cut_record* c) {
    std::uint64_t n = static_cast<std::uint64_t>(c->nnz);
    void* p = c->val;
    if (p != nullptr) mem_pool_free(pool->arena, &p, n * sizeof(double));
    p = c->ind;
    if (p != nullptr) mem_pool_free(pool->arena, &p, n * sizeof(std::int32_t));
    p = c;
    mem_pool_free(pool->arena, &p, sizeof(cut_record));
}

int copy_into_arena(zlmenv* env, cut_pool* pool, const cut_record* r, cut_record** out) {
    mem_allocator* a = env_allocator(env);
    const std::uint64_t n = static_cast<std::uint64_t>(r->nnz);
    void* rec = nullptr;
    void* ind = nullptr;
    void* val = nullptr;
    int status = mem_pool_alloc(a, pool->arena, &rec, sizeof(cut_record));
    if (status == 0 && n > 0) status = mem_pool_alloc(a, pool->arena, &ind, n * sizeof(std::int32_t));
    if (status == 0 && n > 0) status = mem_pool_alloc(a, pool->arena, &val, n * sizeof(double));
    if (status != 0) {
        if (ind != nullptr) mem_pool_free(pool->arena, &ind, n * sizeof(std::int32_t));
        if (rec != nullptr) mem_pool_free(pool->arena, &rec, sizeof(cut_record));
        return status;
    }
    auto* c = static_cast<cut_record*>(rec);
    c->ind = static_cast<std::int32_t*>(ind);
    c->val = static_cast<double*>(val);
    c->nnz = r->nnz;
    c->kind = r->kind;
    c->status = r->status;
    c->shared = pool->shared_arena ? 1 : 0;
    if (n > 0) std::memcpy(c->ind, r->ind, n * sizeof(std::int32_t));
    if (r->sense == 'G') {
        for (std::uint64_t k = 0; k < n; ++k) c->val[k] = -r->val[k];
        c->rhs = -r->rhs;
        c->sense = 'L';
        clk_charge(clk_current(env), 2 * n);
    } else {
        if (n > 0) std::memcpy(c->val, r->val, n * sizeof(double));
        c->rhs = r->rhs;
        c->sense = r->sense;
        clk_charge(clk_current(env), 3 * n);
    }
    *out = c;
    return 0;
}

bool empty_row_satisfied(const cut_record* r) {
    if (r->nnz != 0) return false;
    switch (r->sense) {
    case 'L': return r->rhs >= -1e-6;
    case 'G': return r->rhs <= 1e-6;
    default: return std::fabs(r->rhs) <= 1e-6;
    }
}

}  // namespace

int cpool_insert_into(zlmenv* env, cut_pool* pool, const cut_record* r, int copy, int* dup, int* position) {
    int d = 0;
    int pos = -1;
    int status = 0;
    cut_record* stored = nullptr;
    if (r == nullptr || r->status < 0) goto done;
    if (empty_row_satisfied(r)) {
        d = 1;
        goto done;
    }
    if (pool->index != nullptr) {
        const int p = cpool_index_find(pool, r);
        if (p >= 0) {
            cut_record* s = pool->items[p];
            if (pool->dup_mode == kCutDupParallel && r->sense != 'E') {
                const double sg = r->sense == 'L' ? 1.0 : -1.0;
                const double g = r->nnz > 0 ? r->rhs * s->val[0] / r->val[0] : r->rhs;
                if (sg * s->rhs > sg * g) {
                    if (!s->shared) {
                        // The tighter row replaces the stored rhs; clearing the
                        // flag makes the loader append it once more.
                        s->rhs = g;
                        if (pool->loaded != nullptr) pool->loaded[p] = 0;
                    } else if (sg * s->rhs - 1e-6 > sg * g) {
                        goto store;
                    }
                }
            }
            ++pool->dup_hits;
            d = 1;
            pos = p;
            goto done;
        }
    }
store:
    if (r->shared && !copy) {
        stored = const_cast<cut_record*>(r);
    } else {
        status = copy_into_arena(env, pool, r, &stored);
        if (status != 0) goto done;
    }
    if (pool->count + 1 > pool->capacity) {
        const std::int64_t twice = 2 * static_cast<std::int64_t>(pool->capacity);
        const std::int64_t least = static_cast<std::int64_t>(pool->count) + 2;
        status = cpool_grow(env, pool, twice > least ? twice : least);
    }
    if (status == 0 && pool->index != nullptr) status = hash_insert(env_allocator(env), pool->index, stored, pool->count);
    if (status != 0) {
        if (stored != r) give_back(pool, stored);
        goto done;
    }
    pos = pool->count;
    pool->items[pos] = stored;
    pool->nnz_total += stored->nnz;
    ++pool->count;
    if (stored->kind >= 0 && stored->kind < kCutKindCount) ++pool->kind_counts[stored->kind];
    if (pool->loaded != nullptr) pool->loaded[pos] = 0;
    probe_check(env, stored);
    dbgsol_check_cut(env, stored, globally_valid_kind(stored));
done:
    if (dup != nullptr) *dup = d;
    if (position != nullptr) *position = pos;
    return status;
}

int cpool_insert(zlmenv* env, cut_pool* pool, const cut_record* cut, int* dup, int* position) {
    return cpool_insert_into(env, pool, cut, 0, dup, position);
}

// ---------------------------------------------------------------- deletion

void cpool_delete_unlocked(cut_pool* pool, int position) {
    cut_record* c = pool->items[position];
    if (c == nullptr || c->status < 0) return;
    ++pool->deleted;
    pool->nnz_deleted += c->nnz;
    if (c->kind >= 0 && c->kind < kCutKindCount) --pool->kind_counts[c->kind];
    if (c->shared) {
        // The record lives on elsewhere and keeps its status, so the index
        // must forget it here or a lookup would still meet it.
        pool->items[position] = nullptr;
        if (pool->index != nullptr) hash_remove(pool->index, position);
    } else {
        c->status = -1;
    }
}

void cpool_delete(zlmenv* env, cut_pool* pool, int position) {
    cpool_lock_write(env, pool);
    if (position >= 0 && position < pool->count) cpool_delete_unlocked(pool, position);
    cpool_unlock(pool);
}

// The index follows the slots: a dropped record's entry goes, a kept one's
// moves down with its record and keeps its place in its chain. Slots keep
// their order, so every chain still lists its entries from the highest
// number down, as a build from scratch would.
void cpool_compact_unlocked(zlmenv* env, cut_pool* pool) {
    hash_table* index = pool->index;
    mem_allocator* a = env_allocator(env);
    int kept = 0;
    for (int p = 0; p < pool->count; ++p) {
        cut_record* c = pool->items[p];
        if (c == nullptr) continue;
        if (c->status < 0) {
            if (index != nullptr) hash_remove(index, p);
            if (!c->shared) give_back(pool, c);
            continue;
        }
        if (index != nullptr && kept != p) (void)hash_move_entry(a, index, p, kept);
        pool->items[kept++] = c;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(pool->count));
    pool->count = kept;
    pool->deleted = 0;
}

void cpool_compact(zlmenv* env, cut_pool* pool) {
    cpool_lock_write(env, pool);
    cpool_compact_unlocked(env, pool);
    cpool_unlock(pool);
}

int cpool_delete_list(zlmenv* env, cut_pool* pool, int n, const int* positions) {
    if (n <= 0) return 0;
    cpool_lock_write(env, pool);
    for (int k = 0; k < n; ++k)
        if (positions[k] >= 0 && positions[k] < pool->count) cpool_delete_unlocked(pool, positions[k]);
    cpool_compact_unlocked(env, pool);
    // Charged as a rebuild of the index over the kept cuts.
    if (pool->index != nullptr) clk_charge(clk_current(env), static_cast<std::uint64_t>(pool->count));
    cpool_unlock(pool);
    return 0;
}

int cpool_delete_range(zlmenv* env, cut_pool* pool, int first, int end) {
    cpool_lock_write(env, pool);
    if (first < 0) first = 0;
    if (end > pool->count) end = pool->count;
    int status = 0;
    if (first < end && pool->count > 0) {
        if (first == 0 && end == pool->count) {
            cpool_clear_unlocked(pool);
        } else {
            for (int p = first; p < end; ++p) cpool_delete_unlocked(pool, p);
            cpool_compact_unlocked(env, pool);
            // Charged as a rebuild of the index over the kept cuts.
            if (pool->index != nullptr) clk_charge(clk_current(env), static_cast<std::uint64_t>(pool->count));
        }
    }
    cpool_unlock(pool);
    return status;
}

int cpool_truncate(zlmenv* env, cut_pool* pool, int first) { return cpool_delete_range(env, pool, first, pool->count); }

int cpool_sync_pair(zlmenv* env, cut_pool* a, cut_pool* b, int* pos_a, int* pos_b) {
    if (a == b) return 0;
    const int nb = b->count;
    for (int p = *pos_a; p < a->count; ++p) {
        const int status = cpool_insert(env, b, a->items[p], nullptr, nullptr);
        if (status != 0) return status;
    }
    for (int p = *pos_b; p < nb; ++p) {
        const int status = cpool_insert(env, a, b->items[p], nullptr, nullptr);
        if (status != 0) return status;
    }
    *pos_a = a->count;
    *pos_b = b->count;
    return 0;
}

// ---------------------------------------------------------------- reading

int cpool_cut_at(const cut_pool* pool, int position, cut_record** out) {
    if (pool == nullptr || position < 0 || position >= pool->count) {
        *out = nullptr;
        return ZLMERR_INDEX_RANGE;
    }
    *out = pool->items[position];
    return 0;
}

void cut_copy_out(const cut_record* c, char* kind, int* status, int* nnz, double* rhs, char* sense, int* ind,
                  double* val) {
    *nnz = c != nullptr ? c->nnz : 0;
    if (c == nullptr) return;
    if (kind != nullptr) *kind = static_cast<char>(c->kind);
    if (status != nullptr) *status = c->status;
    if (rhs != nullptr) *rhs = c->rhs;
    if (sense != nullptr) *sense = c->sense;
    if (ind != nullptr && c->nnz > 0) std::memcpy(ind, c->ind, sizeof(int) * static_cast<std::size_t>(c->nnz));
    if (val != nullptr && c->nnz > 0) std::memcpy(val, c->val, sizeof(double) * static_cast<std::size_t>(c->nnz));
}

int cpool_copy_cut(zlmenv* env, cut_pool* pool, int position, char* kind, int* status, int* nnz, double* rhs,
                   char* sense, int* ind, double* val) {
    cpool_lock_read(env, pool);
    cut_copy_out(pool->items[position], kind, status, nnz, rhs, sense, ind, val);
    cpool_unlock(pool);
    return 0;
}

int cpool_live_count(const cut_pool* pool) { return pool == nullptr ? 0 : pool->count - pool->deleted; }
std::int64_t cpool_live_nnz(const cut_pool* pool) { return pool == nullptr ? 0 : pool->nnz_total - pool->nnz_deleted; }
int cpool_dup_hits(const cut_pool* pool) { return pool == nullptr ? 0 : pool->dup_hits; }

}  // namespace zelmo
