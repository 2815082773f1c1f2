// Filters of the solution pool: the filter set of a problem's owner, the
// diversity and range filter records, their addition with names, reading,
// deletion, the names writers and the name matcher see, and the test that
// admission applies to every candidate of a search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

mem_allocator* alloc(const zlmenv* env) { return env_allocator(env); }

// Rounds n up to the next multiple of 16 by adding 15 and clearing the low four bits: 20 gives 32,
// 16 stays 16 and 0 stays 0, so an empty array takes no room.
constexpr std::uint64_t align16(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }

// One block: the record, then the indices, the weights (when given) and the
// values, each on a 16-byte boundary.
pool_filter* filter_new(zlmenv* env, std::int32_t kind, int n, const int* ind, const double* weights,
                        const double* values, double lower, double upper) {
    const auto un = static_cast<std::uint64_t>(std::max(n, 0));
    const std::uint64_t head = align16(sizeof(pool_filter));
    // With three entries and weights, ib is 16 and both wb and vb are 32, so the weights start 16
    // bytes after the indices and the values 48 bytes after them. Without weights wb is 0 and the
    // values follow the indices directly.
    const std::uint64_t ib = align16(4 * un), wb = weights != nullptr ? align16(8 * un) : 0, vb = align16(8 * un);
    // Record and arrays share this one allocation, so freeing the record frees all of it; ind,
    // weights and values must never be freed on their own.
    auto* f = static_cast<pool_filter*>(mem_env_alloc(env, head + ib + wb + vb));
    if (f == nullptr) return nullptr;
    char* p = reinterpret_cast<char*>(f) + head;
    f->kind = kind;
    f->n = static_cast<std::int32_t>(un);
    f->ind = reinterpret_cast<std::int32_t*>(p);
    // A null pointer here, not an array of ones, is how a filter without weights is marked.
    // pool_get_filter and pool_filters_check both read it as a weight of 1.0.
    f->weights = weights != nullptr ? reinterpret_cast<double*>(p + ib) : nullptr;
    f->values = reinterpret_cast<double*>(p + ib + wb);
    f->lower = lower;
    f->upper = upper;
    // A filter with no entries is allowed: a range filter of this form bounds the objective value
    // in pool_filters_check.
    if (un > 0) {
        std::memcpy(f->ind, ind, 4 * un);
        if (weights != nullptr) std::memcpy(f->weights, weights, 8 * un);
        std::memcpy(f->values, values, 8 * un);
    }
    return f;
}

}  // namespace

// ---------------------------------------------------------------- the set

int pool_filterset_create(pool_filter_set** out, zlmenv* env, zlmlp* lp, int with_types) {
    if (out != nullptr) *out = nullptr;
    // A pool capacity of zero or less means that no set is made, yet the result is 0. Callers must
    // therefore test the returned pointer as well as the code.
    if (pool_capacity_param(env) <= 0) return 0;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    if (owner->pool_filters != nullptr) {
        if (out != nullptr) *out = owner->pool_filters;
        return 0;
    }
    auto* s = static_cast<pool_filter_set*>(mem_env_calloc(env, 1, sizeof(pool_filter_set)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // All locking goes through this pointer, which leads into the set itself, so the record must
    // not be moved or copied byte by byte.
    s->lock = &s->lock_store;
    s->ncols = owner->data->ncols;
    s->sense = owner->data->objsense;
    s->epint = param_dbl(env, ZLM_PARAM_EPINT);
    // In both fields -1 stands for no value yet; pool_filterset_reset_populate puts them back to
    // the same state.
    s->intensity_used = -1;
    s->populate_progress = -1;
    int st = 0;
    if (with_types) st = pool_filterset_build_types(env, owner, &s->ctype, nullptr);
    if (st == 0) st = thr_rwlock_init(env, &s->lock_store);
    else s->lock_store.guard = kRwlockDestroyed;
    if (st != 0) {
        pool_filters_free(env, &s);
        return st;
    }
    // The set is attached to the owner only after every step has succeeded, so a failure leaves
    // the owner without a set and a later call can try again.
    owner->pool_filters = s;
    if (out != nullptr) *out = s;
    return 0;
}

int pool_filterset_get_or_create(pool_filter_set** out, zlmenv* env, zlmlp* lp) {
    return pool_filterset_create(out, env, lp, 1);
}

// Frees the filters, their array, the names, the types and then the set. It takes no lock, so
// nobody else may still be using the set, and the owner's pointer to it is the caller's concern.
void pool_filters_free(zlmenv* env, pool_filter_set** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    pool_filter_set* s = *pp;
    for (std::int32_t i = 0; i < s->count; ++i) mem_free_env(env, &s->filters[i]);
    mem_free_env(env, &s->filters);
    names_free(alloc(env), &s->names);
    mem_free_env(env, &s->ctype);
    // The lock lives inside the set's memory, so it has to be destroyed before the set is freed on
    // the next line.
    thr_rwlock_destroy(&s->lock_store);
    mem_free_env(env, pp);
}

// Releases only the column types. The filters keep working, since pool_filters_check reads nothing
// but the filter records and the candidate.
void pool_filters_drop_types(zlmenv* env, pool_filter_set* set) {
    if (set != nullptr) mem_free_env(env, &set->ctype);
}

void pool_filterset_set_epint(pool_filter_set* set, double v) {
    if (set != nullptr) set->epint = v;
}

// A null result has two meanings, told apart by err: ZLMERR_NO_PROBLEM when no owner is found, and
// 0 when the owner simply has no filter set. Callers that pass a null err treat both alike.
pool_filter_set* pool_get_filter_set(const zlmlp* lp, int* err) {
    const zlmlp* owner = pool_owner(lp);
    if (err != nullptr) *err = owner == nullptr ? ZLMERR_NO_PROBLEM : 0;
    return owner != nullptr ? owner->pool_filters : nullptr;
}

int pool_filter_count(const pool_filter_set* set) { return set != nullptr ? set->count : 0; }

int pool_populate_phase(const zlmlp* lp) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr ? s->populate_phase : -1;
}
// Without a filter set the value is dropped silently, and pool_populate_phase goes on returning
// -1.
void pool_set_populate_phase(zlmlp* lp, int v) {
    if (pool_filter_set* s = pool_get_filter_set(lp, nullptr); s != nullptr) s->populate_phase = v;
}
int pool_populate_progress(const zlmlp* lp) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr ? s->populate_progress : -1;
}
int pool_populate_phase_two_started(const zlmlp* lp) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr && s->phase_marker == 2 ? 1 : 0;
}
// Resets the intensity, the progress and the count of deleted filters. populate_phase and
// phase_marker keep their values.
void pool_filterset_reset_populate(pool_filter_set* set) {
    if (set == nullptr) return;
    set->intensity_used = -1;
    set->populate_progress = -1;
    set->deleted = 0;
}

// ---------------------------------------------------------------- appending

namespace {

// Under the write lock: stores the filter at the end and names it. The
// first named filter makes the name table; earlier filters then get names
// too, the first "defobj" (the name writers give an objective filter) and
// the rest defaults. A naming failure takes the filter out again.
int append(zlmenv* env, pool_filter_set* s, pool_filter* f, const char* name) {
    if (s->count == s->capacity) {
        // Doubling a larger capacity would overflow the 32-bit count. The capacities run 1, 2, 4,
        // 8 and so on, so a run of additions seldom has to move the array.
        if (s->capacity > INT32_MAX / 2) return ZLMERR_NO_MEMORY;
        const std::int32_t cap = s->capacity == 0 ? 1 : 2 * s->capacity;
        const std::uint64_t bytes = sizeof(pool_filter*) * static_cast<std::uint64_t>(cap);
        auto* arr = static_cast<pool_filter**>(s->filters != nullptr ? mem_env_realloc(env, s->filters, bytes)
                                                                     : mem_env_alloc(env, bytes));
        if (arr == nullptr) return ZLMERR_NO_MEMORY;
        // The array pointer and the capacity change only after the allocation has succeeded, so a
        // failed growth leaves the set as it was.
        s->filters = arr;
        s->capacity = cap;
    }
    const std::int32_t before = s->count;
    // The filter is stored before it is named, because the name table below is sized from a count
    // that already includes it.
    s->filters[s->count++] = f;
    const bool named = name != nullptr && name[0] != '\0';
    int rc = 0;
    if (named && s->names == nullptr) {
        s->names = names_create(alloc(env), s->count, 17 * static_cast<std::int64_t>(s->count), 'f', 1, &rc);
        if (s->names == nullptr && rc == 0) rc = ZLMERR_NO_MEMORY;
        // If two unnamed filters exist and the third is named "cap", before is 2: the table gets
        // "defobj", then one default name, and "cap" follows in the common step below at index 2.
        if (rc == 0 && before > 0) {
            const char* first = "defobj";
            rc = names_add(alloc(env), s->names, 1, &first);
            if (rc == 0 && before > 1) rc = names_add(alloc(env), s->names, before - 1, nullptr);
        }
        // This discards only a table made in this call. If a later names_add fails on a table that
        // already existed, that table stays.
        if (rc != 0) names_free(alloc(env), &s->names);
    }
    if (rc == 0 && s->names != nullptr) {
        // Once there is a table, an unnamed filter gets an entry too; skipping it would shift the
        // names of the filters added after it.
        rc = named ? names_add(alloc(env), s->names, 1, &name) : names_add(alloc(env), s->names, 1, nullptr);
    }
    // Lowering the count is enough to take the filter out. The record itself is still the
    // caller's, and add_filter frees it on a nonzero code.
    if (rc != 0) s->count = before;
    return rc;
}

// Common worker of both public additions. It checks the arguments, finds or makes the set, copies
// the caller's arrays into a new record and appends that under the write lock.
int add_filter(zlmenv* env, zlmlp* lp, std::int32_t kind, double lower, double upper, int n, const int* ind,
               const double* weights, const double* values, const char* name) {
    // Pending changes are applied first, because the column count and the column types read below
    // must be those of the current problem.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    if (ind == nullptr || values == nullptr) return ZLMERR_NULL_POINTER;
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) {
        // The bounds are tested for NaN only, so an infinite bound may be used to leave one side
        // open, while weights and values must be finite.
        if (int rc = api_check_nan(env, 1, &lower); rc != 0) return rc;
        if (int rc = api_check_nan(env, 1, &upper); rc != 0) return rc;
        if (int rc = api_check_finite(env, n, weights); rc != 0) return rc;
        if (int rc = api_check_finite(env, n, values); rc != 0) return rc;
    }
    // Indices are checked whatever the data check says: they address the
    // column types and every candidate's values.
    if (int rc = api_check_indices(env, 'c', lp->data->ncols, n, ind); rc != 0) return rc;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    pool_filter_set* s = owner->pool_filters;
    if (s == nullptr) {
        if (pool_capacity_param(env) <= 0) return ZLMERR_NO_SOLNPOOL;
        // The set is made without column types, as the type test below reads them from the problem
        // itself.
        if (int rc = pool_filterset_create(&s, env, owner, 0); rc != 0) return rc;
        // Creation can return 0 and still give no set, so the pointer is tested on its own.
        if (s == nullptr) return ZLMERR_NO_SOLNPOOL;
    }
    // Diversity filters measure a distance over binary columns, so one column of another type
    // refuses the whole filter. Range filters take columns of any type.
    if (kind == kFilterDiversity) {
        const char* ctype = lp->data->ctype;
        if (ctype == nullptr) return ZLMERR_NOT_MIP;
        for (int k = 0; k < n; ++k)
            if (ctype[ind[k]] != 'B') return ZLMERR_FILTER_VARIABLE_TYPE;
    }
    // The record is built before the lock is taken, which keeps the time under the write lock down
    // to the append.
    pool_filter* f = filter_new(env, kind, n, ind, weights, values, lower, upper);
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    pool_lock_write(env, s->lock);
    const int rc = append(env, s, f, name);
    pool_unlock(s->lock);
    if (rc != 0) mem_free_env(env, &f);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n) + 1);
    return rc;
}

}  // namespace

int pool_add_divfilter(zlmenv* env, zlmlp* lp, double lower, double upper, int n, const int* ind,
                       const double* weights, const double* refval, const char* name) {
    return add_filter(env, lp, kFilterDiversity, lower, upper, n, ind, weights, refval, name);
}

// The coefficients go into the record's values array and the weights stay null. Code that reads a
// filter must look at its kind to know whether values holds coefficients or reference values.
int pool_add_rngfilter(zlmenv* env, zlmlp* lp, double lower, double upper, int n, const int* ind,
                       const double* coef, const char* name) {
    return add_filter(env, lp, kFilterRange, lower, upper, n, ind, nullptr, coef, name);
}

// ---------------------------------------------------------------- deleting

namespace {

// Flush, owner and set: the common start of the set's workers.
int open_set(zlmenv* env, zlmlp* lp, pool_filter_set** out) {
    *out = nullptr;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    int err = 0;
    *out = pool_get_filter_set(lp, &err);
    if (err != 0) return err;
    return *out == nullptr ? ZLMERR_NO_SOLNPOOL : 0;
}

}  // namespace

int pool_del_filters_of_set(zlmenv* env, pool_filter_set* s, int first, int last) {
    pool_lock_write(env, s->lock);
    // The range is tested under the write lock, since the count could change before the lock is
    // held. An empty range, with first above last, is an error too.
    if (first < 0 || first > last || last >= s->count) {
        pool_unlock(s->lock);
        return ZLMERR_INDEX_RANGE;
    }
    const int d = last - first + 1;
    for (int i = first; i <= last; ++i) mem_free_env(env, &s->filters[i]);
    // Closes the gap by moving the later pointers down. Deleting 1 to 2 of five filters gives d =
    // 2, so slots 3 and 4 move to 1 and 2 and the count becomes 3.
    for (int i = last + 1; i < s->count; ++i) s->filters[i - d] = s->filters[i];
    if (s->names != nullptr && first < names_count(s->names))
        names_delete_range(alloc(env), s->names, first, std::min(last, names_count(s->names) - 1));
    s->count -= d;
    s->deleted += d;
    pool_unlock(s->lock);
    return 0;
}

// Moves all filters and names into kept and leaves an empty but usable set, so filters added
// afterwards form a fresh list. The caller then owns the old list and must hand it to
// pool_filters_settle to restore or free it.
void pool_filters_take(zlmenv* env, pool_filter_set* s, pool_filter_list* kept) {
    pool_lock_write(env, s->lock);
    *kept = pool_filter_list{s->filters, s->count, s->capacity, s->names};
    s->filters = nullptr;
    s->count = 0;
    s->capacity = 0;
    s->names = nullptr;
    pool_unlock(s->lock);
}

// Ends what pool_filters_take began. With keep_new the filters added since then stay and the kept
// ones are freed; otherwise the kept ones return and the newer ones are freed. Either way kept
// ends up empty.
void pool_filters_settle(zlmenv* env, pool_filter_set* s, pool_filter_list* kept, bool keep_new) {
    pool_lock_write(env, s->lock);
    pool_filter_list gone = *kept;
    if (keep_new) {
        s->deleted += kept->count;
        // A deletion of every filter keeps the emptied name table, and
        // filters added later take their default names from it.
        if (s->names == nullptr && gone.names != nullptr) {
            if (names_count(gone.names) > 0) names_delete_range(alloc(env), gone.names, 0, names_count(gone.names) - 1);
            s->names = gone.names;
            gone.names = nullptr;
        }
    } else {
        // The newer list is saved in gone before the four fields are overwritten, as these are the
        // only pointers to it.
        gone = pool_filter_list{s->filters, s->count, s->capacity, s->names};
        s->filters = kept->filters;
        s->count = kept->count;
        s->capacity = kept->capacity;
        s->names = kept->names;
    }
    pool_unlock(s->lock);
    // The losing list can no longer be reached through the set, so it is freed after the lock has
    // been released.
    for (std::int32_t i = 0; i < gone.count; ++i) mem_free_env(env, &gone.filters[i]);
    mem_free_env(env, &gone.filters);
    names_free(alloc(env), &gone.names);
    *kept = pool_filter_list{};
}

int pool_del_filters(zlmenv* env, zlmlp* lp, int first, int last) {
    pool_filter_set* s = nullptr;
    if (int rc = open_set(env, lp, &s); rc != 0) return rc;
    return pool_del_filters_of_set(env, s, first, last);
}

int pool_delset_filters(zlmenv* env, zlmlp* lp, int* delstat) {
    pool_filter_set* s = nullptr;
    if (int rc = open_set(env, lp, &s); rc != 0) return rc;
    const int n = s->count;
    // Runs from the end down, because each deletion moves the later filters and would make the
    // higher indices still to be handled wrong.
    for (int i = n - 1; i >= 0; --i)
        if (delstat[i] == 1) pool_del_filters_of_set(env, s, i, i);
    int kept = 0;
    // Turns the marks into new positions: 0, 1, 0, 1 becomes 0, -1, 1, -1. Only the value 1 means
    // delete, and delstat needs an entry for each filter present at the start.
    for (int i = 0; i < n; ++i) delstat[i] = delstat[i] == 1 ? -1 : kept++;
    return 0;
}

// ---------------------------------------------------------------- reading

int pool_num_filters(zlmenv* env, zlmlp* lp, int* err) {
    const int rc = chg_flush(env, lp);
    if (err != nullptr) *err = rc;
    if (rc != 0) return 0;
    return pool_filter_count(pool_get_filter_set(lp, nullptr));
}

int pool_filter_type(zlmenv* env, zlmlp* lp, int* kind, int i) {
    pool_filter_set* s = nullptr;
    if (int rc = open_set(env, lp, &s); rc != 0) return rc;
    if (i < 0 || i >= s->count) return ZLMERR_INDEX_RANGE;
    if (kind != nullptr) *kind = s->filters[i]->kind;
    return 0;
}

int pool_get_filter(zlmenv* env, zlmlp* lp, int want_kind, double* lower, double* upper, int* n, int* ind,
                    double* coefs, double* refvals, int space, int* surplus, int i) {
    if (surplus != nullptr) *surplus = 0;
    pool_filter_set* s = nullptr;
    if (int rc = open_set(env, lp, &s); rc != 0) return rc;
    if (i < 0 || i >= s->count) return ZLMERR_INDEX_RANGE;
    pool_lock_read(env, s->lock);
    const pool_filter* f = s->filters[i];
    // A want_kind of 0 accepts either kind; any other value must match, so that a caller does not
    // read coefficients as reference values.
    if (want_kind != 0 && f->kind != want_kind) {
        pool_unlock(s->lock);
        return ZLMERR_BAD_ARGUMENT;
    }
    if (lower != nullptr) *lower = f->lower;
    if (upper != nullptr) *upper = f->upper;
    if (n != nullptr) *n = f->n;
    // With space 2 and five entries the surplus is -3, two entries are copied and
    // ZLMERR_NEGATIVE_SURPLUS is returned. A caller can thus ask for the size with space 0 and
    // call again.
    if (surplus != nullptr) *surplus = space - f->n;
    const int m = std::max(0, std::min(space, f->n));
    const bool div = f->kind == kFilterDiversity;
    for (int k = 0; k < m; ++k) {
        if (ind != nullptr) ind[k] = f->ind[k];
        if (div) {
            if (coefs != nullptr) coefs[k] = f->weights != nullptr ? f->weights[k] : 1.0;
            if (refvals != nullptr) refvals[k] = f->values != nullptr ? f->values[k] : 1e20;
        } else if (coefs != nullptr) {
            // For a range filter the coefficients come from values, and refvals is left untouched.
            coefs[k] = f->values[k];
        }
    }
    pool_unlock(s->lock);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m) + 1);
    return space < f->n ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int pool_has_filter_names(const zlmlp* lp) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr && s->names != nullptr ? 1 : 0;
}

int pool_filter_name_copy(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int i) {
    if (surplus != nullptr) *surplus = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    int err = 0;
    pool_filter_set* s = pool_get_filter_set(lp, &err);
    if (err != 0) return err;
    if (s == nullptr) return ZLMERR_NO_SOLNPOOL;
    if (i < 0 || i >= s->count) return ZLMERR_INDEX_RANGE;
    if (s->names == nullptr) return ZLMERR_NO_NAMES;
    pool_lock_read(env, s->lock);
    const int rc = names_copy_one(s->names, buf, space, surplus, i);
    pool_unlock(s->lock);
    return rc;
}

int pool_filter_index(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    pool_filter_set* s = nullptr;
    if (int rc = open_set(env, lp, &s); rc != 0) return rc;
    const int i = s->names != nullptr ? names_find(s->names, name) : -1;
    if (i < 0) return ZLMERR_NAME_NOT_FOUND;
    *index = i;
    return 0;
}

// Gives the stored name or else a default made from the index, such as "f1" for index 0. The
// default sits in the environment's scratch buffer, so copy it if it must outlast the next use of
// that buffer.
const char* filter_name(zlmenv* env, zlmlp* lp, int i) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    if (s != nullptr && s->names != nullptr && i >= 0 && i < names_count(s->names)) return names_get(s->names, i);
    char* buf = str_name_scratch(env);
    // The index is widened before 1 is added, so the largest int does not overflow.
    std::snprintf(buf, kNameScratchSize, "f%lld", static_cast<long long>(i) + 1);
    return buf;
}

std::int64_t pool_filter_names_maxlen(const zlmlp* lp, int first, int last) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr && s->names != nullptr ? names_max_len(s->names, first, last) : 0;
}

char** pool_filter_names_array(const zlmlp* lp) {
    const pool_filter_set* s = pool_get_filter_set(lp, nullptr);
    return s != nullptr && s->names != nullptr ? names_array(s->names) : nullptr;
}

// ---------------------------------------------------------------- the test of admission

int pool_filters_check(const pool_filter_set* set, const double* x, double z) {
    if (set == nullptr) return 0;
    for (std::int32_t i = 0; i < set->count; ++i) {
        const pool_filter* f = set->filters[i];
        if (f->kind == kFilterRange) {
            // A range filter without entries bounds the objective; one with entries replaces this
            // by the weighted sum of the columns.
            double v = z;
            if (f->n > 0) {
                v = 0.0;
                for (std::int32_t k = 0; k < f->n; ++k) v += f->values[k] * x[f->ind[k]];
            }
            if (v < f->lower || v > f->upper) return kPoolRejected;
        } else if (f->kind == kFilterDiversity && f->values != nullptr) {
            // Weighted sum of absolute differences from the reference values. For x = (1, 0, 1),
            // reference (1, 1, 0) and no weights d is 2, which passes a lower bound of 2 and fails
            // one of 3.
            double d = 0.0;
            for (std::int32_t k = 0; k < f->n; ++k)
                d += std::fabs(x[f->ind[k]] - f->values[k]) * (f->weights != nullptr ? f->weights[k] : 1.0);
            if (d < f->lower || d > f->upper) return kPoolRejected;
        }
    }
    return 0;
}

}  // namespace zelmo
