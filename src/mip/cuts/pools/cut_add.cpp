// The add-cut routines: rows in any sense are brought into the normal form
// every pool relies on (no tiny coefficients, sense 'L' or 'E', indices
// ascending, largest magnitude 1), numerically poor rows are rejected by a
// ratio limit, and the rest are stored in a pool. Whole records and pools
// move between pools here too.
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/spx_vectors.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Brings rows into normal form and stores them in pools, singly, as prepared records or as whole
// pools. Raw rows pass through cut_normalize_row() first and may be rejected there; records are
// taken as already normalised and go straight to the insert. The single-cut and batch routines
// take the pool's write lock around the insert, while cpool_copy_live() takes no lock and leaves
// that to its caller. Slots that are null or have a negative status are passed over when a pool is
// walked.
int cut_normalize_row(double* rhs, int* n, char* sense, int* ind, double* val, detclock* counter, double limit) {
    spx_svec v{*n, ind, val};
    double small = 1.0;
    double big = spx_svec_drop_small(&v, &small, counter, 1e-13);
    *n = v.count;
    // An empty row has no magnitudes, so both are set to 1 to keep the ratio and the scaling below
    // harmless.
    if (v.count == 0) big = small = 1.0;
    std::uint64_t negated = 0;
    // Negation turns 'G' into 'L'. For example 4 x3 + 2 x1 >= 6 becomes -4 x3 - 2 x1 <= -6, and
    // after sorting and division by 4 it reads -0.5 x1 - x3 <= -1.5.
    if (*sense == 'G') {
        for (int k = 0; k < *n; ++k) val[k] = -val[k];
        *rhs = -*rhs;
        *sense = 'L';
        negated = static_cast<std::uint64_t>(*n);
    }
    static_assert(sizeof(double) == sizeof(std::int64_t), "values ride as 8-byte companions");
    // The sort moves the values along as raw 8-byte integers, so their bits are carried unchanged.
    sort_int_asc_long(*n, ind, reinterpret_cast<std::int64_t*>(val), counter);
    // The ratio does not depend on scaling, so it can be tested before the division. With big 5,
    // small 1e-6 and limit 1e6 the ratio 5e6 rejects the row. A limit of kCutNoRatioLimit or more
    // switches the test off; a rejected row is still normalised.
    const int rejected = limit < kCutNoRatioLimit && limit < big / small ? 1 : 0;
    if (big != 1.0) {
        const double f = 1.0 / big;
        for (int k = 0; k < *n; ++k) val[k] *= f;
        *rhs *= f;
    }
    clk_charge(counter, negated);
    return rejected;
}

namespace {

// An unshared record over the caller's arrays.
cut_record row_record(int kind, int status, int n, double rhs, char sense, int* ind, double* val) {
    cut_record r{};
    r.rhs = rhs;
    r.status = status;
    r.nnz = n;
    r.ind = ind;
    r.val = val;
    r.kind = static_cast<std::int8_t>(kind);
    r.sense = sense;
    return r;
}

}  // namespace

// Works in the caller's ind and val, which come back trimmed, sorted and scaled, while n, sense
// and rhs are local copies. A return of 0 does not mean the cut was stored: a rejected row, a
// negative status or a null pool also gives 0, with position -1.
int cpool_add_cut_to_pool(zlmenv* env, cut_pool* pool, int kind, int status, int n, char sense, double rhs,
                          double limit, int* ind, double* val, int* dup, int* position, int* rejected) {
    // Normalising comes before the lock, so the pool is held just for the insert.
    const int rej = cut_normalize_row(&rhs, &n, &sense, ind, val, clk_current(env), limit);
    if (rejected != nullptr) *rejected = rej;
    if (rej || status < 0 || pool == nullptr) {
        if (dup != nullptr) *dup = 0;
        if (position != nullptr) *position = -1;
        return 0;
    }
    const cut_record r = row_record(kind, status, n, rhs, sense, ind, val);
    cpool_lock_write(env, pool);
    const int st = cpool_insert(env, pool, &r, dup, position);
    cpool_unlock(pool);
    return st;
}

int cpool_add_cut(zlmenv* env, cut_pool_set* set, int thread, int kind, int status, int n, double rhs, double limit,
                  char sense, int* ind, double* val, int* dup, int* position, int* rejected) {
    return cpool_add_cut_to_pool(env, cpool_thread_pool(set, thread), kind, status, n, sense, rhs, limit, ind, val,
                                 dup, position, rejected);
}

// The new record points at the caller's ind and val, so these must outlive it. On rejection the
// result is 0 and *out is not written, so the caller has to look at rejected before using it.
int cut_make_record(zlmenv* env, cut_record** out, int kind, int status, char sense, int n, double rhs,
                    double limit, int* ind, double* val, int* rejected) {
    const int rej = cut_normalize_row(&rhs, &n, &sense, ind, val, clk_current(env), limit);
    if (rejected != nullptr) *rejected = rej;
    if (rej) return 0;
    auto* r = static_cast<cut_record*>(mem_env_calloc(env, 1, sizeof(cut_record)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    *r = row_record(kind, status, n, rhs, sense, ind, val);
    *out = r;
    return 0;
}

int cpool_add_record_to_pool(zlmenv* env, cut_pool* pool, const cut_record* cut, int* dup, int* position) {
    if (cut == nullptr || cut->status < 0 || pool == nullptr) {
        if (dup != nullptr) *dup = 0;
        if (position != nullptr) *position = -1;
        return 0;
    }
    cpool_lock_write(env, pool);
    const int status = cpool_insert(env, pool, cut, dup, position);
    cpool_unlock(pool);
    return status;
}

int cpool_add_record(zlmenv* env, cut_pool_set* set, int thread, const cut_record* cut, int* dup, int* position) {
    return cpool_add_record_to_pool(env, cpool_thread_pool(set, thread), cut, dup, position);
}

// Grows the pool once for the whole batch. An error stops the loop, and records inserted before it
// stay in the pool.
int cpool_add_records(zlmenv* env, cut_pool* pool, int n, cut_record* const* records) {
    if (n <= 0) return 0;
    cpool_lock_write(env, pool);
    int status = 0;
    const std::int64_t need = static_cast<std::int64_t>(pool->count) + n;
    if (pool->capacity < need) {
        // With count 10, capacity 12 and n = 5, need is 15 and doubling to 24 suffices; with n =
        // 20, need is 30 and the capacity becomes 31.
        const std::int64_t twice = 2 * static_cast<std::int64_t>(pool->capacity);
        status = cpool_grow(env, pool, twice > need + 1 ? twice : need + 1);
    }
    for (int k = 0; k < n && status == 0; ++k) status = cpool_insert(env, pool, records[k], nullptr, nullptr);
    cpool_unlock(pool);
    return status;
}

// Locks the destination alone, so src must not change during the call. Duplicates and cuts
// reported at position -1 are left out of count and nnz, which are also set when an error ends the
// walk early.
int cpool_add_pool(zlmenv* env, cut_pool_set* set, int thread, const cut_pool* src, int* count, std::int64_t* nnz) {
    cut_pool* dst = cpool_thread_pool(set, thread);
    int added = 0;
    std::int64_t added_nnz = 0;
    int status = 0;
    if (dst != nullptr && src != nullptr) {
        cpool_lock_write(env, dst);
        for (int p = 0; p < src->count && status == 0; ++p) {
            const cut_record* c = src->items[p];
            if (c == nullptr || c->status < 0) continue;
            int dup = 0;
            int pos = -1;
            status = cpool_insert(env, dst, c, &dup, &pos);
            if (status == 0 && !dup && pos >= 0) {
                ++added;
                added_nnz += c->nnz;
            }
        }
        cpool_unlock(dst);
    }
    if (count != nullptr) *count = added;
    if (nnz != nullptr) *nnz = added_nnz;
    return status;
}

int cpool_copy_live(zlmenv* env, cut_pool* dst, const cut_pool* src) {
    for (int p = 0; p < src->count; ++p) {
        const cut_record* c = src->items[p];
        if (c == nullptr || c->status < 0) continue;
        const int status = cpool_insert_into(env, dst, c, 1, nullptr, nullptr);
        if (status != 0) return status;
    }
    return 0;
}

namespace {

// Whether a cut of src may enter when the shared pool holds a match: only a
// strictly tighter inequality of a parallel-row pool.
bool skip_as_shared_duplicate(const cut_pool* shared, const cut_record* c) {
    // A match alone does not decide. The rhs of c is first scaled to the stored row: with first
    // coefficients 0.5 stored and 1 in c, an rhs of 8 becomes 4. Against a stored 'L' row with rhs
    // 5 that is tighter by more than 1e-6, so c may enter.
    const int p = cpool_index_find(shared, c);
    if (p < 0) return false;
    if (shared->dup_mode != kCutDupParallel || c->sense == 'E') return true;
    const cut_record* s = shared->items[p];
    const double sg = c->sense == 'L' ? 1.0 : -1.0;
    const double g = c->nnz > 0 ? c->rhs * s->val[0] / c->val[0] : c->rhs;
    return !(sg * s->rhs - 1e-6 > sg * g);
}

}  // namespace

// Imports the slots of src from *seen on. *seen advances only on success, so after an error the
// next call walks the same slots again. added is the growth of dst's slot count.
int cpool_import_pool(zlmenv* env, cut_pool* dst, cut_pool* src, cut_pool_set* set, int* seen, int copy,
                      int* added) {
    cut_pool* shared = set != nullptr ? set->shared_pool : nullptr;
    if (shared == nullptr) return ZLMERR_NULL_POINTER;
    // The three pools may coincide, so each lock is taken once, with dst's write lock first; the
    // release runs in reverse order.
    cpool_lock_write(env, dst);
    if (src != dst) cpool_lock_read(env, src);
    if (shared != dst && shared != src) cpool_lock_read(env, shared);
    const int before = dst->count;
    int status = 0;
    int p = *seen < 0 ? 0 : *seen;
    for (; p < src->count && status == 0; ++p) {
        const cut_record* c = src->items[p];
        // Empty rows every point satisfies are dropped by the insert.
        if (c == nullptr || c->status < 0) continue;
        if (shared->index != nullptr && skip_as_shared_duplicate(shared, c)) continue;
        status = cpool_insert_into(env, dst, c, copy, nullptr, nullptr);
    }
    if (status == 0) *seen = src->count;
    if (added != nullptr) *added = dst->count - before;
    if (shared != dst && shared != src) cpool_unlock(shared);
    if (src != dst) cpool_unlock(src);
    cpool_unlock(dst);
    return status;
}

// Imports the listed shared cuts whose pool position is at least first_position. The whole list is
// walked, since its entries need not ascend by position. count receives the total slot count of
// dst, not the number imported.
int cpool_import_shared(zlmenv* env, cut_pool* dst, cut_pool_set* set, int first_position, int* count, int copy) {
    cut_pool* shared = set != nullptr ? set->shared_pool : nullptr;
    const cut_index_list* list = set != nullptr ? set->shared_list : nullptr;
    int status = 0;
    cpool_lock_write(env, dst);
    if (shared != nullptr && shared != dst) cpool_lock_read(env, shared);
    for (int k = 0; list != nullptr && k < list->count && status == 0; ++k) {
        const int p = list->entries[k];
        if (p >= first_position) status = cpool_insert_into(env, dst, shared->items[p], copy, nullptr, nullptr);
    }
    if (count != nullptr) *count = dst->count;
    if (shared != nullptr && shared != dst) cpool_unlock(shared);
    cpool_unlock(dst);
    return status;
}

}  // namespace zelmo
