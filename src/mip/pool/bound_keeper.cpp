// The best bound of a search kept exact over threads (a common value, one
// slot per worker and a cap), and the seven shared 64-bit counters.
#include <algorithm>
#include <atomic>

#include "env/env.hpp"
#include "mip/pool/progress.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The common value and the cap are read by a progress look from another
// thread while the search sets them (at its root, in node processing, from
// its side searches), some of them outside the state's lock: they are
// loaded and stored whole. The order of the search's own reads and writes
// is unchanged, so are the values.
double load(const double& v) { return std::atomic_ref<const double>(v).load(std::memory_order_relaxed); }
void store(double& v, double value) { std::atomic_ref<double>(v).store(value, std::memory_order_relaxed); }

double min_slots(const bound_keeper* k, double v, std::int32_t skip) {
    for (std::int32_t i = 0; i < k->slot_count; ++i)
        if (i != skip) v = std::min(v, k->slot_values[i]);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- bound keeper

bound_keeper* mipprog_bound_create(zlmenv* env, int* status) {
    auto* k = static_cast<bound_keeper*>(mem_env_calloc(env, 1, sizeof(bound_keeper)));
    if (status != nullptr) *status = k == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (k != nullptr) {
        k->common = -kProgNone;
        k->cap = kProgNone;
    }
    return k;
}

bound_keeper* mipprog_bound_clone(zlmenv* env, const bound_keeper* source, int* status) {
    bound_keeper* k = mipprog_bound_create(env, status);
    if (k != nullptr && source != nullptr) k->cap = mipprog_best_bound(source);
    return k;
}

int mipprog_bound_resize(zlmenv* env, bound_keeper* k, std::int32_t n) {
    if (k == nullptr) return 0;
    if (k->slot_count <= 1 && n <= 1) return 0;
    if (k->slot_count >= 1) {
        k->common = min_slots(k, std::min(k->common, k->cap), -1);
        mem_free_env(env, &k->slot_values);
        k->slot_count = 0;
    }
    if (n <= 0) return 0;
    k->slot_values = mem_env_alloc_array<double>(env, n);
    if (k->slot_values == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(k->slot_values, k->slot_values + n, k->common);
    k->slot_count = n;
    return 0;
}

void mipprog_bound_free(zlmenv* env, bound_keeper** keeper) {
    if (keeper == nullptr || *keeper == nullptr) return;
    mem_free_env(env, &(*keeper)->slot_values);
    mem_free_env(env, keeper);
}

double mipprog_best_bound(const bound_keeper* k) { return std::min(mipprog_bound_min_open(k), load(k->cap)); }

double mipprog_bound_min_open(const bound_keeper* k) { return min_slots(k, load(k->common), -1); }

void mipprog_set_bound(bound_keeper* k, double value) { store(k->common, value); }

void mipprog_set_bound_cap(bound_keeper* k, double value) { store(k->cap, value); }

void mipprog_bound_set_slot(bound_keeper* k, std::int32_t i, double value) {
    if (k->slot_values != nullptr) k->slot_values[i] = value;
}

// The master sees every worker's own bound in that worker's slot; the
// worker's cap becomes the bound of the rest of the search.
void mipprog_bound_merge(bound_keeper* master, bound_keeper* worker, std::int32_t n) {
    if (master == nullptr || worker == nullptr || master == worker) return;
    const double own = mipprog_bound_min_open(worker);
    if (master->slot_values != nullptr && n >= 0 && n < master->slot_count) master->slot_values[n] = own;
    store(worker->cap, min_slots(master, load(master->common), n));
}

// ---------------------------------------------------------------- shared counters

int mipprog_counters_create(zlmenv* env, shared_counters** record) {
    if (record == nullptr) return ZLMERR_NULL_POINTER;
    *record = nullptr;
    auto* r = static_cast<shared_counters*>(mem_env_calloc(env, 1, sizeof(shared_counters)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = thr_rwlock_init(env, &r->lock); rc != 0) {
        mem_free_env(env, &r);
        return rc;
    }
    *record = r;
    return 0;
}

int mipprog_counters_clone(zlmenv* env, shared_counters** record, const shared_counters* source) {
    if (int rc = mipprog_counters_create(env, record); rc != 0) return rc;
    if (source != nullptr) mipprog_counters_copy_values(source, *record);
    return 0;
}

void mipprog_counters_free(zlmenv* env, shared_counters** record) {
    if (record == nullptr || *record == nullptr) return;
    thr_rwlock_destroy(&(*record)->lock);
    mem_free_env(env, record);
}

void mipprog_counters_add(zlmenv* env, shared_counters* r, std::int64_t d0, std::int64_t d1, std::int64_t d2,
                          std::int64_t d3, std::int64_t d4, std::int64_t d5, std::int64_t d6) {
    if (r == nullptr) return;
    const std::int64_t d[kSharedCounterCount] = {d0, d1, d2, d3, d4, d5, d6};
    prog_lock hold(env, &r->lock, true);
    for (int i = 0; i < kSharedCounterCount; ++i) r->counters[i] += d[i];
}

void mipprog_counters_read(zlmenv* env, shared_counters* r, std::int64_t* c0, std::int64_t* c1, std::int64_t* c2,
                           std::int64_t* c3, std::int64_t* c4, std::int64_t* c5, std::int64_t* c6) {
    std::int64_t* out[kSharedCounterCount] = {c0, c1, c2, c3, c4, c5, c6};
    std::int64_t v[kSharedCounterCount] = {};
    if (r != nullptr) {
        prog_lock hold(env, &r->lock, false);
        std::copy(r->counters, r->counters + kSharedCounterCount, v);
    }
    for (int i = 0; i < kSharedCounterCount; ++i)
        if (out[i] != nullptr) *out[i] = v[i];
}

void mipprog_counters_subtract(const shared_counters* a, shared_counters* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    for (int i = 0; i < kSharedCounterCount; ++i) b->counters[i] -= a->counters[i];
}

void mipprog_counters_add_from(shared_counters* a, const shared_counters* b) {
    if (a == nullptr || b == nullptr) return;
    for (int i = 0; i < kSharedCounterCount; ++i) a->counters[i] += b->counters[i];
}

void mipprog_counters_copy_values(const shared_counters* a, shared_counters* b) {
    if (a == nullptr || b == nullptr) return;
    std::copy(a->counters, a->counters + kSharedCounterCount, b->counters);
}

}  // namespace zelmo
