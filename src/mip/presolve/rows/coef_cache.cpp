// The knapsack result cache of the coefficient LP step. Many rows of a model
// share one normalised knapsack form; the cache keeps every form the step
// solved so that each distinct form costs one LP. Keys live in three flat
// arrays indexed by row begins, so growing them (a reallocation) leaves the
// hash index, which holds row numbers only, valid.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Keeps solved knapsack forms as rows of flat arrays and finds an equal one through a hash index.
// coef_cache_lookup writes its probe as the row just past the committed ones, so hashing and
// comparison treat it like a stored row. coef_cache_commit then keeps that same row with its
// result; without a commit, the next lookup overwrites it. A commit must therefore follow the
// lookup of its own form with no other lookup in between.
constexpr std::int32_t kInitialRows = 10000;
constexpr std::int64_t kInitialNonzeros = 100000;
constexpr int kInitialIndex = 100000;

// The user pointer is the cache given to hash_create, and the key holds just a row number; the
// contents are read from the cache at each call.
int hash_row(void* user, const hash_key* key, int buckets) {
    return coef_cache_hash(static_cast<const coef_row_cache*>(user), key->i, buckets);
}

int equal_rows(void* user, const hash_key* probe, const hash_key* stored) {
    return coef_cache_equal(static_cast<const coef_row_cache*>(user), probe->i, stored->i);
}

// The caller's pointer changes only on success.
template <class T>
bool grow(zlmenv* env, T** p, std::int64_t count) {
    void* q = mem_env_realloc(env, *p, static_cast<std::uint64_t>(count) * sizeof(T));
    if (q == nullptr) return false;
    *p = static_cast<T*>(q);
    return true;
}

}  // namespace

int coef_cache_create(zlmenv* env, coef_row_cache** out) {
    auto* c = static_cast<coef_row_cache*>(mem_env_calloc(env, 1, sizeof(coef_row_cache)));
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    int status = 0;
    c->index = hash_create(env_allocator(env), c, hash_row, equal_rows, kInitialIndex, 0, &status);
    c->row_cap = kInitialRows;
    c->nnz_cap = kInitialNonzeros;
    // One begin more than there are rows is needed, because the end of a row is the begin of the
    // next.
    const bool ok = c->index != nullptr && mem_env_take(env, &c->row_begin, kInitialRows + 1) &&
                    mem_env_take(env, &c->change_count, kInitialRows) &&
                    mem_env_take(env, &c->key_coef, kInitialNonzeros) &&
                    mem_env_take(env, &c->key_range, kInitialNonzeros) &&
                    mem_env_take(env, &c->values, kInitialNonzeros);
    // The zeroed allocation leaves pointers not yet taken at null, so the common release routine
    // also handles a half-built cache.
    if (!ok) {
        mpre_hash_table_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    // Anchors the first probe, which reads its start from here while rows is still 0.
    c->row_begin[0] = 0;
    *out = c;
    return 0;
}

void mpre_hash_table_free(zlmenv* env, mpre_hash_table** table) {
    if (table == nullptr || *table == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mpre_hash_table* t = *table;
    hash_free(a, &t->index);
    mem_free_and_null(a, &t->row_begin);
    mem_free_and_null(a, &t->change_count);
    mem_free_and_null(a, &t->key_coef);
    mem_free_and_null(a, &t->key_range);
    mem_free_and_null(a, &t->values);
    mem_free_and_null(a, table);
}

// Mixes the bit patterns of coefficients and ranges in 32-bit halves. Unsigned arithmetic makes
// the wraparound well defined and keeps the result between 0 and buckets - 1; buckets must be
// positive.
int coef_cache_hash(const coef_row_cache* cache, std::int32_t r, int buckets) {
    std::uint32_t h = 0;
    for (std::int64_t p = cache->row_begin[r]; p < cache->row_begin[r + 1]; ++p) {
        std::uint32_t a[2];
        std::uint32_t b[2];
        std::memcpy(a, cache->key_coef + p, sizeof a);
        std::memcpy(b, cache->key_range + p, sizeof b);
        for (int half = 0; half < 2; ++half) {
            h = h * 31u + a[half];
            h = h * 31u + b[half];
        }
    }
    return static_cast<int>(h % static_cast<std::uint32_t>(buckets));
}

// Compares without a tolerance, since a stored result is reused unchanged and nearly equal forms
// may have different integer points.
int coef_cache_equal(const coef_row_cache* cache, std::int32_t r, std::int32_t s) {
    const std::int64_t br = cache->row_begin[r], bs = cache->row_begin[s];
    const std::int64_t n = cache->row_begin[r + 1] - br;
    if (n != cache->row_begin[s + 1] - bs) return 0;
    if (r == s) return 1;
    for (std::int64_t k = 0; k < n; ++k)
        if (cache->key_coef[br + k] != cache->key_coef[bs + k] || cache->key_range[br + k] != cache->key_range[bs + k])
            return 0;
    return 1;
}

// A count of -1 means unknown, 0 means solved without a usable change, and a positive count comes
// with the stored values unless values is null. The coefficient LP step appends the capacity to
// the key, so there n is the number of classes plus one.
int coef_cache_lookup(zlmenv* env, coef_row_cache* cache, std::int32_t n, const double* key_coef,
                      const double* key_range, std::int32_t* count, double* values) {
    *count = -1;
    if (cache->row_cap < cache->rows + 1) {
        const std::int32_t cap = std::max(2 * cache->row_cap, cache->rows + 1);
        if (!grow(env, &cache->row_begin, static_cast<std::int64_t>(cap) + 1)) return ZLMERR_NO_MEMORY;
        if (!grow(env, &cache->change_count, cap)) return ZLMERR_NO_MEMORY;
        // Raised only after both arrays have grown, so if the second growth fails the recorded
        // capacity still holds for both.
        cache->row_cap = cap;
    }
    if (cache->nnz_cap < cache->nnz + n) {
        // With room for 100000, 99990 in use and n = 20, the need is 100010 and doubling gives
        // 200000.
        const std::int64_t cap = std::max(2 * cache->nnz_cap, cache->nnz + n);
        if (!grow(env, &cache->key_coef, cap) || !grow(env, &cache->key_range, cap) || !grow(env, &cache->values, cap))
            return ZLMERR_NO_MEMORY;
        cache->nnz_cap = cap;
    }
    // Neither rows nor nnz is advanced here, which is what keeps the probe provisional.
    const std::int32_t k = cache->rows;
    const std::int64_t b = cache->row_begin[k];
    std::copy(key_coef, key_coef + n, cache->key_coef + b);
    std::copy(key_range, key_range + n, cache->key_range + b);
    cache->row_begin[k + 1] = b + n;
    std::uint64_t units = 4 * static_cast<std::uint64_t>(n);
    const int r = hash_find_int(cache->index, k);
    if (r >= 0) {
        *count = cache->change_count[r];
        if (*count > 0 && values != nullptr) {
            const std::int64_t rb = cache->row_begin[r], re = cache->row_begin[r + 1];
            std::copy(cache->values + rb, cache->values + re, values);
            units += 2 * static_cast<std::uint64_t>(re - rb);
        }
    }
    clk_charge(pre_counter(env), units);
    return 0;
}

int coef_cache_commit(zlmenv* env, coef_row_cache* cache, std::int32_t count, const double* values) {
    const std::int32_t k = cache->rows;
    const std::int64_t b = cache->row_begin[k];
    const std::int64_t n = cache->row_begin[k + 1] - b;
    // A full cache is not an error: the result is not remembered, and the caller still has it.
    if (cache->nnz + n > kCoefCacheMaxNonzeros) return 0;
    cache->change_count[k] = count;
    // With a count of 0 there is nothing to copy, and callers may pass null values.
    if (count > 0) std::copy(values, values + n, cache->values + b);
    // Inserted before the counters move, so after a failed insertion the row remains uncommitted.
    if (int rc = hash_insert_int(env_allocator(env), cache->index, k, k); rc != 0) return rc;
    ++cache->rows;
    cache->nnz += n;
    return 0;
}

}  // namespace zelmo
