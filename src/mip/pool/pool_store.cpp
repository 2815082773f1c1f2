// The pool record: creation of the three kinds, the duplicate index,
// deletion that renumbers in place, trimming and resizing, the parameters a
// MIP set-up applies, the change level that marks stored solutions stale
// after a problem edit, and the column deletions that keep them aligned.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "presolve/presolve.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// ---------------------------------------------------------------- locks

namespace {

// Blocked time is wall time, added to the environment's lock-wait total;
// an uncontended lock costs one try.
template <int (*Try)(pthread_rwlock_t*), int (*Wait)(pthread_rwlock_t*)>
void take(zlmenv* env, thr_rwlock* lock) {
    // Any non-zero try result leads to the blocking call, and the clock is first read after the
    // try has failed, so the uncontended path pays for no timing.
    if (Try(&lock->lock) == 0) return;
    const double start = clk_wall_seconds();
    Wait(&lock->lock);
    // Threads that share one environment add their waits concurrently.
    if (env != nullptr) std::atomic_ref<double>(env->lock_wait_seconds).fetch_add(clk_wall_since(start));
}

}  // namespace

void pool_lock_read(zlmenv* env, thr_rwlock* lock) { take<pthread_rwlock_tryrdlock, pthread_rwlock_rdlock>(env, lock); }
void pool_lock_write(zlmenv* env, thr_rwlock* lock) { take<pthread_rwlock_trywrlock, pthread_rwlock_wrlock>(env, lock); }
void pool_unlock(thr_rwlock* lock) { thr_rwlock_unlock(lock); }

// ---------------------------------------------------------------- duplicate index

namespace {

mem_allocator* alloc(const zlmenv* env) { return env_allocator(env); }

// |v + 0.4| truncated, saturated: huge or non-finite values must not reach
// an undefined conversion, and they still hash the same way each time.
std::int64_t hash_part(double v) {
    // The offset of 0.4 keeps the cut between hash values away from integers: 2.9999999 and
    // 3.0000001 both give 3. Taking the absolute value lets -2 and 1 share the part 1, which only
    // costs a collision, since pool_soln_equal has the last word.
    const double a = std::fabs(v + 0.4);
    // Written as a negated comparison so that NaN, which fails every ordering test, takes the
    // saturated branch too. The bound lies just below the largest 64-bit signed value.
    if (!(a < 9.2e18)) return INT64_MAX;
    return static_cast<std::int64_t>(a);
}

int hash_of(void* user, const hash_key* key, int buckets) {
    const auto* pool = static_cast<const solution_pool*>(user);
    const std::uint32_t h = pool_soln_hash_value(pool, static_cast<const double*>(key->ptr));
    // The remainder is taken on unsigned values, so the bucket is never negative even when the top
    // bit of the hash is set. It needs at least one bucket.
    return static_cast<int>(h % static_cast<std::uint32_t>(buckets));
}

int equal_of(void* user, const hash_key* probe, const hash_key* stored) {
    return pool_soln_equal(static_cast<const solution_pool*>(user), static_cast<const double*>(probe->ptr),
                           static_cast<const double*>(stored->ptr));
}

}  // namespace

std::uint32_t pool_soln_hash_value(const solution_pool* pool, const double* r) {
    std::uint32_t h = 0;
    // The sum wraps modulo 2^32 by design. A binary at 1 followed by an integer at 3 gives 31 * 1
    // + 3 = 34. Continuous columns and the objective stay out, so points that differ only there
    // share a hash and are told apart, if at all, by the objective test in pool_soln_equal.
    for (std::int32_t j = 0; j < pool->ncols; ++j)
        if (pool->ctype[j] != 'C') h = 31u * h + static_cast<std::uint32_t>(hash_part(r[j]));
    return h;
}

// Both arrays hold ncols column values followed by the objective at index ncols. Continuous
// columns are ignored, so two points with the same discrete part and nearly the same objective
// count as one solution.
int pool_soln_equal(const solution_pool* pool, const double* r, const double* s) {
    const std::int32_t n = pool->ncols;
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = pool->ctype[j];
        if (t == 'C') continue;
        if (t == 'Z') {
            // Only the zero pattern of semi-continuous and SOS columns counts.
            const double tol = std::max(pool->epint, 1e-10);
            if ((std::fabs(r[j]) > tol) != (std::fabs(s[j]) > tol)) return 0;
        } else {
            // The tolerance grows with the size of r[j] but never falls below epint, and the test
            // allows twice as much because each side may be off by it. With r[j] = 1000 and epint
            // = 1e-5, the relative part is about 1e-7, so differences up to 2e-5 pass.
            const double tol = std::max((std::fabs(r[j]) + 1.0) * 1e-10, pool->epint);
            // The negated form makes a NaN difference count as unequal.
            if (!(std::fabs(r[j] - s[j]) <= 2.0 * tol)) return 0;
        }
    }
    // The stricter of the relative and the absolute gap decides. With epgap = 1e-4, epagap = 1e-6
    // and an objective of 100, the relative gap is about 0.01 and the absolute one about 1e-6, so
    // 1e-6 is used. The added 1e-10 leaves room for rounding when a gap parameter is zero.
    const double gap = std::min((pool->epgap + 1e-10) * (1.0 + std::fabs(r[n])), pool->epagap + 1e-10);
    return std::fabs(r[n] - s[n]) <= gap ? 1 : 0;
}

namespace {

// A new index of cap entries holding every stored solution, inserted from
// the last to the first so that among equal keys the lowest slot is found.
int rebuild_index(zlmenv* env, solution_pool* pool, std::int32_t cap) {
    int st = 0;
    // A capacity of zero still gets a table of one entry, so a pool without slots has an index as
    // well.
    hash_table* fresh = hash_create(alloc(env), pool, hash_of, equal_of, std::max(cap, 1), 0, &st);
    if (fresh == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    for (std::int32_t i = pool->count - 1; i >= 0; --i) {
        if (int rc = hash_insert(alloc(env), fresh, static_cast<const void*>(pool->solns[i]), i); rc != 0) {
            hash_free(alloc(env), &fresh);
            return rc;
        }
    }
    // The old index is dropped only after every insertion has succeeded, so a failure above leaves
    // the pool with the index it had.
    hash_free(alloc(env), &pool->index);
    pool->index = fresh;
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) * static_cast<std::uint64_t>(pool->ncols + 1));
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- owners and slots

int pool_capacity_param(const zlmenv* env) { return param_int(env, ZLM_PARAM_SOLNPOOLCAPACITY); }

zlmlp* pool_owner(const zlmlp* lp) { return lp_is_valid(lp) ? lp->user_origin : nullptr; }

// Returns the address of the slot, not the pool, so that pool_create can replace what is in it. A
// null result means there is no solve state to hold a pool, while a slot containing null means
// that no search pool has been made yet.
solution_pool** pool_search_slot(zlmlp* lp) {
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return nullptr;
    return &lp->mip->solve_state->pool;
}

// ---------------------------------------------------------------- creation

int pool_filterset_build_types(zlmenv* env, zlmlp* lp, char** out, std::int32_t* ndiscrete) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    // At least one byte is requested, so that a null result can only mean a failed allocation,
    // even for a problem without columns.
    char* t = mem_env_alloc_array<char>(env, n > 0 ? n : 1);
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const char c = d->ctype != nullptr ? d->ctype[j] : 'C';
        // Semi-continuous 'S' becomes 'Z', the type compared by zero pattern only. 'B', 'I' and
        // 'N' are kept and anything else counts as continuous, as does every column when the
        // problem has no type array.
        t[j] = c == 'S' ? 'Z' : (c == 'B' || c == 'I' || c == 'N') ? c : 'C';
    }
    mip_sos_mark_members(t, d->sos);
    for (std::int32_t j = 0; j < n; ++j) {
        // The first loop never writes a lower-case 'c', so one found here comes from the SOS
        // marking. Counting has to wait for this pass, because such columns turn from continuous
        // into discrete.
        if (t[j] == 'c') t[j] = 'Z';
        if (t[j] != 'C') ++k;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 1);
    *out = t;
    if (ndiscrete != nullptr) *ndiscrete = k;
    return 0;
}

// Also serves as the cleanup for a half-built record in make_pool, so it has to cope with members
// that are still null. The record owns its solution arrays and the held ones, and the caller's
// pointer is passed on last because everything else is reached through it.
void pool_free(zlmenv* env, solution_pool** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    solution_pool* p = *pp;
    thr_rwlock_destroy(&p->lock);
    hash_free(alloc(env), &p->index);
    if (p->solns != nullptr)
        for (std::int32_t i = 0; i < p->count; ++i) mem_free_env(env, &p->solns[i]);
    for (std::int32_t i = 0; i < p->held; ++i) mem_free_env(env, &p->held_solns[i]);
    mem_free_env(env, &p->held_solns);
    mem_free_env(env, &p->mean);
    mem_free_env(env, &p->work_d);
    mem_free_env(env, &p->work_i);
    mem_free_env(env, &p->solns);
    mem_free_env(env, &p->ctype);
    names_free(alloc(env), &p->names);
    mem_free_env(env, pp);
}

namespace {

// A new record: mode 1 takes its columns and types from the problem, the
// other modes from base (the owner's problem pool unless given).
int make_pool(solution_pool** out, zlmenv* env, zlmlp* lp, zlmlp* owner, int mode,
              const solution_pool* base = nullptr) {
    *out = nullptr;
    const int param = pool_capacity_param(env);
    // A capacity below one is not an error: the result is 0 with a null pool, so callers must test
    // the pointer as well as the return code.
    if (param < 1) return 0;
    if (mode == kPoolProblem) base = nullptr;
    else if (base == nullptr) base = owner->pool;
    if (mode != kPoolProblem && base == nullptr) return ZLMERR_NO_PROBLEM;
    // Zeroed memory matters here: pool_free may run after any later failure and relies on null
    // pointers and zero counts for whatever was not reached.
    auto* p = static_cast<solution_pool*>(mem_env_calloc(env, 1, sizeof(solution_pool)));
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    // Set before anything can fail, because the failure path calls pool_free, which passes the
    // lock to its destroy routine even when its initialisation was never reached.
    p->lock.guard = kRwlockDestroyed;
    p->mode = mode;
    // With a base, the width is that of the base and not of lp, which may have other columns. The
    // types copied below match that width.
    p->ncols = base != nullptr ? base->ncols : lp->data->ncols;
    p->sense = base != nullptr ? base->sense : owner->data->objsense;
    p->epint = param_dbl(env, ZLM_PARAM_EPINT);
    p->epagap = param_dbl(env, ZLM_PARAM_EPAGAP);
    p->epgap = param_dbl(env, ZLM_PARAM_EPGAP);
    p->replace = param_int(env, ZLM_PARAM_SOLNPOOLREPLACE);
    // The parameter is an upper limit, not the first allocation. A large limit starts with
    // kPoolInitialSlots slots, and pool_resize changes the number later.
    p->capacity = std::min(param, kPoolInitialSlots);
    p->best_obj = 1e75;
    int st = 0;
    p->solns = static_cast<double**>(mem_env_calloc(env, static_cast<std::uint64_t>(p->capacity), sizeof(double*)));
    p->work_d = mem_env_alloc_array<double>(env, p->ncols + 1);
    p->work_i = mem_env_alloc_array<std::int32_t>(env, p->ncols + 1);
    if (p->solns == nullptr || p->work_d == nullptr || p->work_i == nullptr) st = ZLMERR_NO_MEMORY;
    if (st == 0) {
        if (base == nullptr) {
            st = pool_filterset_build_types(env, lp, &p->ctype, &p->ndiscrete);
        } else {
            p->ctype = mem_env_alloc_array<char>(env, p->ncols + 1);
            if (p->ctype == nullptr) st = ZLMERR_NO_MEMORY;
            else std::memcpy(p->ctype, base->ctype, static_cast<std::size_t>(p->ncols));
            p->ndiscrete = base->ndiscrete;
        }
    }
    if (st == 0) {
        p->index = hash_create(alloc(env), p, hash_of, equal_of, p->capacity, 0, &st);
        if (p->index == nullptr && st == 0) st = ZLMERR_NO_MEMORY;
    }
    // Only the problem pool carries names; search pools and worker copies leave the table null,
    // which is why the deletion and resize code tests for it.
    if (st == 0 && mode == kPoolProblem) {
        p->names = names_create(alloc(env), p->capacity, 10 * static_cast<std::int64_t>(p->capacity), 'p', 0, &st);
        if (p->names == nullptr && st == 0) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) st = thr_rwlock_init(env, &p->lock);
    if (st != 0) {
        pool_free(env, &p);
        return st;
    }
    *out = p;
    return 0;
}

}  // namespace

int pool_create(solution_pool** out, zlmenv* env, zlmlp* lp, int mode) {
    *out = nullptr;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    // A problem has one problem pool, so a second request returns the existing one with its
    // solutions.
    if (mode == kPoolProblem && owner->pool != nullptr) {
        *out = owner->pool;
        return 0;
    }
    solution_pool** slot = mode == kPoolSearch ? pool_search_slot(lp) : nullptr;
    const pool_filter_set* fs = owner->pool_filters;
    const bool phase_two_began = fs != nullptr && fs->phase_marker == 2;
    // An existing search pool is reused unless the filter set's phase marker is 2; in that case a
    // fresh, empty pool is built below and takes its place.
    if (slot != nullptr && *slot != nullptr && !phase_two_began) {
        *out = *slot;
        return 0;
    }
    // A search pool or worker copy takes columns and types from the problem
    // pool, so that one is made first when missing.
    if (mode != kPoolProblem && owner->pool == nullptr) {
        solution_pool* made = nullptr;
        if (int rc = make_pool(&made, env, owner, owner, kPoolProblem); rc != 0) return rc;
        // Repeats the capacity rule of make_pool: no problem pool means no dependent pool either,
        // reported as success with a null result.
        if (made == nullptr) return 0;
        owner->pool = made;
    }
    solution_pool* p = nullptr;
    if (int rc = make_pool(&p, env, lp, owner, mode); rc != 0) return rc;
    if (p == nullptr) return 0;
    if (mode == kPoolProblem) owner->pool = p;
    // The old search pool is freed only once its replacement is complete, so a failure in
    // make_pool leaves the slot as it was. A worker copy, or a search pool without a slot, is
    // recorded nowhere, so the caller has to free it.
    if (slot != nullptr) {
        pool_free(env, slot);
        *slot = p;
    }
    *out = p;
    return 0;
}

int pool_prepare(solution_pool** out, zlmenv* env, zlmlp* lp, int mode) {
    *out = nullptr;
    if (pool_capacity_param(env) <= 0) return 0;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    // Columns and types waiting in the cache belong to the problem the pool
    // describes.
    if (int rc = chg_flush(env, owner); rc != 0) return rc;
    if (owner->pool_filters == nullptr) {
        pool_filter_set* set = nullptr;
        if (int rc = pool_filterset_create(&set, env, lp, 1); rc != 0) return rc;
    } else if (owner->pool_filters->ctype == nullptr) {
        // The type string and its column count are set together, since the string is only
        // meaningful for the number of columns it was built from. It is built after the flush,
        // from the owner's current columns.
        pool_filter_set* set = owner->pool_filters;
        if (int rc = pool_filterset_build_types(env, owner, &set->ctype, nullptr); rc != 0) return rc;
        set->ncols = owner->data->ncols;
    }
    return pool_create(out, env, lp, mode);
}

int pool_create_worker(solution_pool** out, zlmenv* env, zlmlp* lp) {
    *out = nullptr;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    // make_pool takes a worker's columns and types from the problem pool when no base is given, so
    // that pool must exist first. The worker pool itself is handed to the caller and not stored in
    // the problem.
    if (owner->pool == nullptr) {
        solution_pool* made = nullptr;
        if (int rc = make_pool(&made, env, owner, owner, kPoolProblem); rc != 0) return rc;
        if (made == nullptr) return 0;
        owner->pool = made;
    }
    return make_pool(out, env, lp, owner, kPoolWorker);
}

int pool_clone_worker(zlmenv* env, zlmlp* lp, solution_pool** out, const solution_pool* master) {
    // The copy holds what the master holds, solutions over the master's
    // columns, whatever problem the clone searches: a worker's node problem
    // is a copy of its own, with the presolved columns, and the merge copies
    // the copy's solutions into the master's slots.
    if (master == nullptr) return pool_create_worker(out, env, lp);
    *out = nullptr;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    const int rc = make_pool(out, env, lp, owner, kPoolWorker, master);
    // The new pool starts with no solutions of its own but continues the master's total: 10
    // stored, 4 replaced and 6 earlier give 20, which is what pool_num_seen then reports for the
    // copy.
    if (rc == 0 && *out != nullptr) (*out)->earlier = master->count + master->replaced + master->earlier;
    return rc;
}

// ---------------------------------------------------------------- deletion

void pool_delete_range(zlmenv* env, solution_pool* pool, pool_filter_set*, int first, int last) {
    // Takes no lock itself. Code that already holds the write lock, such as pool_resize under
    // pool_resize_locked, must call this form, since locking again from the same thread could not
    // succeed.
    if (pool == nullptr) return;
    // Kept before clamping, because the carried mark below depends on the range the caller asked
    // for.
    const int requested = first;
    last = std::min(last, pool->count - 1);
    first = std::max(first, 0);
    if (first > last) return;
    for (int i = first; i <= last; ++i) {
        // The index entry goes first, while the solution array that its key refers to still
        // exists.
        hash_remove(pool->index, i);
        mem_free_env(env, &pool->solns[i]);
    }
    const int d = last - first + 1;
    // Moving upwards from the gap means that each target slot is already vacant. With 10 solutions
    // and the range 3 to 5, d is 3 and slots 6 to 9 become 3 to 6. The index entry moves with each
    // pointer, so a lookup returns the new slot number.
    for (int i = last + 1; i < pool->count; ++i) {
        pool->solns[i - d] = pool->solns[i];
        pool->solns[i] = nullptr;
        hash_move_entry(alloc(env), pool->index, i, i - d);
    }
    // The range is cut to the names actually present, as the table may be shorter than the
    // solution list.
    if (pool->names != nullptr && first < names_count(pool->names))
        names_delete_range(alloc(env), pool->names, first, std::min(last, names_count(pool->names) - 1));
    pool->count -= d;
    if (requested <= 0) pool->carried = 0;
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count - first) + static_cast<std::uint64_t>(d));
}

void pool_delete_range_locked(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int first, int last) {
    if (pool == nullptr) return;
    pool_lock_write(env, &pool->lock);
    pool_delete_range(env, pool, filters, first, last);
    pool_unlock(&pool->lock);
}

// A negative mark deletes its slot and other values keep it; survivors close up in their old
// order. Marks 0, -1, 0, -1, 0 move slot 2 to 1 and slot 4 to 2, leaving three. The pool must not
// be empty, because marks[0] is read after the loop.
void pool_delete_marked(zlmenv* env, solution_pool* pool, std::int32_t* marks) {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < pool->count; ++i) {
        if (marks[i] < 0) {
            hash_remove(pool->index, i);
            mem_free_env(env, &pool->solns[i]);
            continue;
        }
        if (kept != i) {
            pool->solns[kept] = pool->solns[i];
            pool->solns[i] = nullptr;
            hash_move_entry(alloc(env), pool->index, i, kept);
        }
        ++kept;
    }
    if (marks[0] < 0) pool->carried = 0;
    if (pool->names != nullptr) {
        // The name table may hold fewer entries than solutions only after a
        // failure; the marks of the missing names are simply not used.
        names_delete_set(alloc(env), pool->names, marks);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) + 1);
    pool->count = kept;
}

void pool_clear(zlmenv* env, solution_pool* pool, pool_filter_set* filters) {
    if (pool == nullptr) return;
    mem_free_env(env, &pool->mean);
    pool_delete_range_locked(env, pool, filters, 0, pool->count - 1);
    // Repeated here because the deletion returns early on an empty pool, before it reaches the
    // carried mark or the names.
    pool->carried = 0;
    if (pool->names != nullptr) names_clear(pool->names);
}

void pool_clear_if_carried(zlmenv* env, solution_pool* pool, pool_filter_set* filters) {
    if (pool == nullptr || pool->count == 0 || pool->carried == 0) return;
    pool_delete_range_locked(env, pool, filters, 0, pool->count - 1);
    pool->carried = 0;
}

// ---------------------------------------------------------------- diversity and the mean

int pool_div_mean(zlmenv* env, solution_pool* pool) {
    // A mean that exists is kept as it is; code that needs a new one must free it first, as
    // pool_clear, pool_refresh_types and pool_delete_cols do.
    if (pool == nullptr || pool->mean != nullptr) return 0;
    double* m = mem_env_alloc_array<double>(env, pool->ndiscrete > 0 ? pool->ndiscrete : 1);
    if (m == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(m, m + std::max(pool->ndiscrete, 1), 0.0);
    for (std::int32_t i = 0; i < pool->count; ++i) {
        const double* x = pool->solns[i];
        // The mean is stored by discrete column and not by problem column, so k advances only on
        // types other than 'C'. ndiscrete must therefore equal the number of such types, or this
        // loop would run past the array.
        std::int32_t k = 0;
        for (std::int32_t j = 0; j < pool->ncols; ++j)
            if (pool->ctype[j] != 'C') m[k++] += x[j];
    }
    // An empty pool keeps a mean of zeros instead of dividing by zero.
    if (pool->count > 0)
        for (std::int32_t k = 0; k < pool->ndiscrete; ++k) m[k] /= pool->count;
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) * static_cast<std::uint64_t>(pool->ncols) + 1);
    pool->mean = m;
    return 0;
}

double pool_div_distance(zlmenv* env, const solution_pool* pool, const double* x) {
    // The sum of squares is returned without a root, which is enough for ranking. Two binaries at
    // 1 and 0 with means of 0.5 each give 0.25 + 0.25 = 0.5. The mean must have been built by
    // pool_div_mean beforehand.
    double dist = 0.0;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < pool->ncols; ++j) {
        const char t = pool->ctype[j];
        if (t == 'C') continue;
        // Only binaries measure a distance from the mean; the other discrete
        // columns add noise, so that ties among equal binary patterns break
        // at random.
        const double d = t == 'B' ? x[j] - pool->mean[k] : 0.25 * rand_next_double(env);
        dist += d * d;
        // Advances for noise columns too, so that the next binary still meets its own entry in the
        // mean.
        ++k;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(pool->ncols) + 1);
    return dist;
}

// ---------------------------------------------------------------- trimming and resizing

namespace {

// Keeps the target solutions with the smallest keys (ties: the lower slot).
void trim_by_keys(zlmenv* env, solution_pool* pool, const double* key, int target, std::int32_t* order,
                  std::int32_t* marks) {
    const int n = pool->count;
    for (int i = 0; i < n; ++i) order[i] = i;
    std::sort(order, order + n, [key](std::int32_t a, std::int32_t b) { return key[a] != key[b] ? key[a] < key[b] : a < b; });
    for (int i = 0; i < n; ++i) marks[i] = 0;
    // With keys 4, 1, 4, 2, 9 and a target of 3, the order is slots 1, 3, 0, 2, 4, so slots 2 and
    // 4 are marked. The survivors 0, 1 and 3 then become slots 0, 1 and 2, in slot order and not
    // in key order.
    for (int r = target; r < n; ++r) marks[order[r]] = -1;
    clk_charge_env(env, static_cast<std::uint64_t>(n) * 4 + 1);
    pool_delete_marked(env, pool, marks);
    pool->replaced += n - target;
}

int trim(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int target) {
    const int n = pool->count;
    // For the other replacement modes no ranking is made: the first target slots stay and the tail
    // is cut. The caller ensures that target is below the count.
    if (pool->replace != 1 && pool->replace != 2) {
        pool_delete_range(env, pool, filters, target, n - 1);
        pool->replaced += n - target;
        return 0;
    }
    env_array<double> key(env, n);
    env_array<std::int32_t> order(env, n);
    env_array<std::int32_t> marks(env, n);
    if (key.p == nullptr || order.p == nullptr || marks.p == nullptr) return ZLMERR_NO_MEMORY;
    if (pool->replace == 1) {
        // The smallest key is kept, so a sense of 1 favours low objectives and -1 high ones. Under
        // -1, objectives 10 and 12 give keys -10 and -12, and 12 survives.
        for (int i = 0; i < n; ++i) key[i] = pool->sense * pool->solns[i][pool->ncols];
    } else {
        if (int rc = pool_div_mean(env, pool); rc != 0) return rc;
        // The distance draws random numbers for some columns. Loading the pool's own state before
        // and storing it afterwards makes its draws continue from one trim to the next.
        rand_set_state(env, pool->rng_state);
        // Negated so that the solutions farthest from the mean get the smallest keys and are kept.
        for (int i = 0; i < n; ++i) key[i] = -pool_div_distance(env, pool, pool->solns[i]);
        rand_get_state(env, &pool->rng_state);
    }
    trim_by_keys(env, pool, key.p, target, order.p, marks.p);
    return 0;
}

}  // namespace

int pool_resize(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int target, int exact) {
    // A target of -1 asks for no change; other negative values are treated as zero on the next
    // line.
    if (pool == nullptr || target == pool->capacity || target == -1) return 0;
    if (target < 0) target = 0;
    if (target < pool->count)
        if (int rc = trim(env, pool, filters, target); rc != 0) return rc;
    std::int64_t cap = target;
    // Unless an exact size is wanted, the target is only a ceiling: with 40 solutions and a target
    // of 1000000, the pool gets the larger of kPoolInitialSlots and 80 slots.
    if (!exact) cap = std::min<std::int64_t>(target, std::max<std::int64_t>(kPoolInitialSlots, 2 * static_cast<std::int64_t>(pool->count)));
    const auto newcap = static_cast<std::int32_t>(std::max<std::int64_t>(cap, pool->count));
    if (newcap == pool->capacity) return 0;
    auto* arr = static_cast<double**>(
        mem_env_realloc(env, pool->solns, sizeof(double*) * static_cast<std::uint64_t>(std::max(newcap, 1))));
    if (arr == nullptr) return ZLMERR_NO_MEMORY;
    // Stored at once, since the old block is no longer valid after a successful realloc and the
    // steps below can still return early.
    pool->solns = arr;
    for (std::int32_t i = pool->count; i < newcap; ++i) arr[i] = nullptr;
    if (int rc = rebuild_index(env, pool, newcap); rc != 0) return rc;
    if (pool->names != nullptr)
        if (int rc = names_reserve(alloc(env), pool->names, newcap, 10 * static_cast<std::int64_t>(newcap)); rc != 0)
            return rc;
    pool->capacity = newcap;
    return 0;
}

int pool_resize_locked(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int target, int exact) {
    if (pool == nullptr) return 0;
    pool_lock_write(env, &pool->lock);
    int rc = pool_resize(env, pool, filters, target, exact);
    pool_unlock(&pool->lock);
    return rc;
}

int pool_apply_params(solution_pool* pool, pool_filter_set* filters, zlmenv* env) {
    const int param = pool_capacity_param(env);
    if (param < 0 || pool == nullptr) return 0;
    // The replacement mode and tolerances are set before the resize, because a smaller capacity
    // trims by that mode and the rebuilt index compares with those tolerances.
    pool->replace = param_int(env, ZLM_PARAM_SOLNPOOLREPLACE);
    pool->epint = param_dbl(env, ZLM_PARAM_EPINT);
    pool->epgap = param_dbl(env, ZLM_PARAM_EPGAP);
    pool->epagap = param_dbl(env, ZLM_PARAM_EPAGAP);
    if (filters != nullptr) filters->epint = pool->epint;
    int rc = pool_resize_locked(env, pool, filters, param, 0);
    if (rc == 0) pool->seed = pool->rng_state = 0;
    return rc;
}

// ---------------------------------------------------------------- change level

void pool_note_problem_change(zlmenv* env, zlmlp* lp, std::int32_t level) {
    // Only a problem that is its own origin records changes; an edit to a copy leaves the level
    // alone.
    if (pool_capacity_param(env) < 0 || lp == nullptr || lp->user_origin != lp) return;
    solution_pool* pool = lp->pool;
    if (pool == nullptr) return;
    if (pool->frozen && level > 0) return;
    // The level only rises until a call with 0 resets it: at level 2, a report of 1 is ignored and
    // 3 is stored. A frozen pool ignores every rise but still accepts the reset.
    if (level != 0 && pool->change_level >= level) return;
    pool->change_level = level;
    if (level > 0) pool->proven = 0;
}

int pool_change_level(const zlmlp* lp) {
    const zlmlp* owner = pool_owner(lp);
    return owner != nullptr && owner->pool != nullptr ? owner->pool->change_level : 0;
}

int pool_refresh_types(zlmenv* env, zlmlp* lp, int* done) {
    *done = 0;
    if (pool_capacity_param(env) <= 0) return 0;
    if (lp_is_valid(lp))
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    solution_pool* pool = owner->pool;
    pool_filter_set* set = owner->pool_filters;
    if (pool == nullptr || set == nullptr) return 0;
    char* pt = nullptr;
    std::int32_t nd = 0;
    // All new arrays are obtained before any old one is released, so running out of memory leaves
    // the pool and the filter set unchanged.
    if (int rc = pool_filterset_build_types(env, owner, &pt, &nd); rc != 0) return rc;
    const std::int32_t n = owner->data->ncols;
    char* st = mem_env_alloc_array<char>(env, n > 0 ? n : 1);
    double* wd = mem_env_alloc_array<double>(env, n + 1);
    std::int32_t* wi = mem_env_alloc_array<std::int32_t>(env, n + 1);
    if (st == nullptr || wd == nullptr || wi == nullptr) {
        mem_free_env(env, &pt);
        mem_free_env(env, &st);
        mem_free_env(env, &wd);
        mem_free_env(env, &wi);
        return ZLMERR_NO_MEMORY;
    }
    // The pool and the filter set each own and free their type string, so they need separate
    // copies.
    std::memcpy(st, pt, static_cast<std::size_t>(n));
    mem_free_env(env, &pool->ctype);
    mem_free_env(env, &pool->work_d);
    mem_free_env(env, &pool->work_i);
    // The mean is laid out by discrete columns, whose number and positions may just have changed.
    // It is built again on demand.
    mem_free_env(env, &pool->mean);
    mem_free_env(env, &set->ctype);
    pool->ctype = pt;
    pool->work_d = wd;
    pool->work_i = wi;
    pool->ndiscrete = nd;
    pool->ncols = set->ncols = n;
    pool->sense = set->sense = owner->data->objsense;
    set->ctype = st;
    *done = 1;
    return 0;
}

// ---------------------------------------------------------------- column deletion

namespace {

// Compacts the filter in place: a negative map entry drops the term, and any other value is the
// column's new index. With indices 1, 2 and a map of 0, -1, 1, the first term goes and the second
// becomes column 1. Weights and values, where present, move along with their index.
void remap_filter(pool_filter* f, const std::int32_t* map, std::int32_t n) {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < f->n; ++k) {
        const std::int32_t j = f->ind[k];
        const std::int32_t to = j >= 0 && j < n ? map[j] : j;
        if (to < 0) continue;
        f->ind[kept] = to;
        if (f->weights != nullptr) f->weights[kept] = f->weights[k];
        if (f->values != nullptr) f->values[kept] = f->values[k];
        ++kept;
    }
    f->n = kept;
}

}  // namespace

int pool_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    if (lp == nullptr || map == nullptr) return 0;
    if (pool_filter_set* set = lp->pool_filters; set != nullptr) {
        pool_lock_write(env, set->lock);
        for (std::int32_t i = 0; i < set->count; ++i) remap_filter(set->filters[i], map, n);
        // The type string follows the columns, so that a filter added before
        // the next preparation is tested against the right columns.
        if (set->ctype != nullptr) {
            std::int32_t kept = 0;
            for (std::int32_t j = 0; j < std::min(set->ncols, n); ++j)
                if (map[j] >= 0) set->ctype[kept++] = set->ctype[j];
            for (std::int32_t j = n; j < set->ncols; ++j) set->ctype[kept++] = set->ctype[j];
            set->ncols = kept;
        }
        pool_unlock(set->lock);
    }
    solution_pool* pool = lp->pool;
    // A pool marked as carried is left alone here; only the filters follow the deletion.
    if (pool == nullptr || pool->carried) return 0;
    pool_lock_write(env, &pool->lock);
    const std::int32_t old = pool->ncols;
    const std::int32_t lim = std::min(old, n);
    std::int32_t kept = 0;
    // Lists the surviving old columns in rising order; columns beyond the map count as kept. With
    // four columns and a map of 0, -1, 1, 2, the list is 0, 2, 3.
    for (std::int32_t j = 0; j < old; ++j)
        if (j >= lim || map[j] >= 0) pool->work_i[kept++] = j;
    for (std::int32_t i = 0; i < pool->count; ++i) {
        double* x = pool->solns[i];
        // Safe to do in place because work_i[k] is never below k, so each value is read before its
        // position is overwritten.
        for (std::int32_t k = 0; k < kept; ++k) x[k] = x[pool->work_i[k]];
        // The objective sits right behind the last column, so it moves from old to kept. The
        // columns have to be shifted first, and the array keeps its allocated size.
        x[kept] = x[old];
    }
    std::int32_t nd = 0;
    for (std::int32_t k = 0; k < kept; ++k) {
        pool->ctype[k] = pool->ctype[pool->work_i[k]];
        if (pool->ctype[k] != 'C') ++nd;
    }
    // Must be set before the index is rebuilt, as hashing and comparison read ncols and the types,
    // and expect the objective at the new position.
    pool->ncols = kept;
    pool->ndiscrete = nd;
    mem_free_env(env, &pool->mean);
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) * static_cast<std::uint64_t>(old + 1) + 1);
    // The hash covers the discrete columns, which moved: one rebuild keeps
    // the duplicate test true to the stored solutions.
    const int rc = rebuild_index(env, pool, pool->capacity);
    pool_unlock(&pool->lock);
    return rc;
}

// ---------------------------------------------------------------- accessors

solution_pool* pool_get_of_problem(const zlmlp* lp, int* err) {
    const zlmlp* owner = pool_owner(lp);
    // A null pool with an error of 0 means that the problem is valid but has no pool yet, so
    // callers should look at both.
    if (err != nullptr) *err = owner == nullptr ? ZLMERR_NO_PROBLEM : 0;
    return owner != nullptr ? owner->pool : nullptr;
}

solution_pool* pool_get_search_pool(zlmlp* lp, int* err, int own_only) {
    if (err != nullptr) *err = lp == nullptr ? ZLMERR_NO_PROBLEM : 0;
    if (lp == nullptr) return nullptr;
    if (!own_only && lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr) {
        solution_pool** slot = pool_search_slot(lp->presolve->reduced_lp);
        // Once the presolved problem has a slot, its content is returned even when it is null; the
        // problem's own slot is consulted only if the presolved one has none.
        if (slot != nullptr) return *slot;
    }
    solution_pool** slot = pool_search_slot(lp);
    return slot != nullptr ? *slot : nullptr;
}

int pool_is_current(zlmlp* lp) {
    zlmlp* base = lp;
    if (lp == nullptr || !lp_resolve_fixed(lp, &base)) return 0;
    const zlmlp* owner = pool_owner(base);
    // A missing pool counts as not current, unlike in pool_change_level, which returns 0 both for
    // a missing pool and for an unchanged one.
    return owner != nullptr && owner->pool != nullptr && owner->pool->change_level == 0 ? 1 : 0;
}

int pool_count(const solution_pool* pool) { return pool != nullptr ? pool->count : 0; }
int pool_num_rejected(const solution_pool* pool) { return pool != nullptr ? pool->rejected : 0; }
int pool_num_replaced(const solution_pool* pool) { return pool != nullptr ? pool->replaced : 0; }
int pool_num_earlier(const solution_pool* pool) { return pool != nullptr ? pool->earlier : 0; }
std::int64_t pool_num_seen(const solution_pool* pool) {
    if (pool == nullptr) return 0;
    // Widened before adding, so that the three counts cannot overflow an int. Rejected solutions
    // are not included.
    return static_cast<std::int64_t>(pool->count) + pool->replaced + pool->earlier;
}
int pool_is_worker_copy(const solution_pool* pool) { return pool != nullptr && pool->mode == kPoolWorker ? 1 : 0; }
int pool_capacity(const solution_pool* pool) { return pool != nullptr ? pool->capacity : 0; }
int pool_get_replace_mode(const solution_pool* pool) { return pool != nullptr ? pool->replace : -1; }
void pool_set_replace_mode(solution_pool* pool, int mode) {
    if (pool != nullptr) pool->replace = mode;
}
void pool_set_epint(solution_pool* pool, double v) {
    if (pool != nullptr) pool->epint = v;
}
void pool_set_epgap(solution_pool* pool, double v) {
    if (pool != nullptr) pool->epgap = v;
}
void pool_set_epagap(solution_pool* pool, double v) {
    if (pool != nullptr) pool->epagap = v;
}
void pool_set_rng_state(solution_pool* pool, std::uint64_t s) {
    // The seed and the running state start out equal; trimming by diversity then advances only
    // rng_state.
    if (pool != nullptr) pool->seed = pool->rng_state = s;
}
void pool_reset_counts(solution_pool* pool) {
    if (pool != nullptr) pool->rejected = pool->replaced = pool->earlier = 0;
}
void pool_reset_counters(solution_pool* pool) {
    pool_reset_counts(pool);
    if (pool != nullptr) pool->proven = 0;
}
int pool_is_empty(const zlmlp* lp) {
    const zlmlp* owner = pool_owner(lp);
    // An invalid problem or a missing pool is reported as empty.
    return owner == nullptr || owner->pool == nullptr || owner->pool->count == 0 ? 1 : 0;
}
int pool_proven_optimal(const zlmlp* lp) {
    const zlmlp* owner = pool_owner(lp);
    return owner != nullptr && owner->pool != nullptr && owner->pool->proven != 0 ? 1 : 0;
}

}  // namespace zelmo
