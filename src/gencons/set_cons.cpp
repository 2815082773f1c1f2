// Set constraints, kinds 13 to 26: one family over five record shapes. The
// shape decides how a record is made, copied, freed and attached; the kind
// decides only its linear form (set_cons_linearise.cpp).
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/setvars.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The shape picks the record type setcon_add fills and the callbacks ops_for selects. kMember,
// kCard and kWeight records begin with a result column list; kPair and kValues records have none,
// so they need no attach step.
enum set_shape { kMember, kCard, kWeight, kPair, kValues };

// Constexpr because ops_for evaluates it while the table is built. The default takes in each kind
// not listed, even one outside the family, so setcon_add checks the range first.
constexpr set_shape shape_of(int kind) {
    switch (kind) {
        case kGcSetMember: return kMember;
        case kGcSetCard: return kCard;
        case kGcSetSum:
        case kGcSetMin:
        case kGcSetMax: return kWeight;
        case kGcSetDomain:
        case kGcSetNeqCst: return kValues;
        default: return kPair;
    }
}

// A record of a shape with room for n doubles after it (weights or values).
template <class R>
R* new_record(zlmenv* env, int n, int* status) {
    // Record and array share one block, so a single mem_free releases both. A zero or negative n
    // adds no array. The status is written only on failure, so callers must start it at 0.
    const std::uint64_t bytes = sizeof(R) + sizeof(double) * static_cast<std::uint64_t>(n > 0 ? n : 0);
    auto* r = static_cast<R*>(mem_calloc(env_allocator(env), 1, bytes));
    if (r == nullptr) *status = ZLMERR_NO_MEMORY;
    return r;
}

// The column list is released first, while the record that contains it still exists. The array
// behind the record is part of the same block. Clearing the caller's pointer makes a second call a
// no-op.
template <class R>
void free_with_list(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    gc_col_list_free(env, &static_cast<R*>(*record)->result_cols);
    mem_free(env_allocator(env), *record);
    *record = nullptr;
}

void free_plain(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    mem_free(env_allocator(env), *record);
    *record = nullptr;
}

// Links the list embedded in the record at the head of the holder's cols_list, without copying it.
// The record must therefore keep its address for as long as that link is used.
template <class R>
int attach_result(gc_holder* h, void* record, detclock*, int, gc_store*) {
    auto* r = static_cast<R*>(record);
    r->result_cols.ind_flag = 0;
    r->result_cols.next = h->cols_list;
    h->cols_list = &r->result_cols;
    return 0;
}

// Copies the fields after the column list and sets the list from the
// source's; the array after the record is fixed up by the callers.
template <class R>
int copy_with_list(zlmenv* env, const R* s, int n, R** out) {
    int rc = 0;
    R* r = new_record<R>(env, n, &rc);
    if (r == nullptr) return rc;
    // Relies on result_cols being the first member of R, since the copy starts sizeof(gc_col_list)
    // bytes into both records. Pointer fields such as weights still aim at the source's array
    // afterwards.
    std::memcpy(reinterpret_cast<char*>(r) + sizeof(gc_col_list),
                reinterpret_cast<const char*>(s) + sizeof(gc_col_list), sizeof(R) - sizeof(gc_col_list));
    // Starts from an empty list so that the copy does not share the source's indices or next link,
    // and so that free_with_list does not release the source's list if gc_col_list_set fails.
    r->result_cols = gc_col_list{};
    rc = gc_col_list_set(env, &r->result_cols, s->result_cols.count, s->result_cols.indices);
    if (rc != 0) {
        void* p = r;
        free_with_list<R>(env, &p);
        return rc;
    }
    *out = r;
    return 0;
}

int copy_member(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    setmember_record* r = nullptr;
    const int rc = copy_with_list(env, static_cast<const setmember_record*>(src), 0, &r);
    *out = r;
    return rc;
}

int copy_card(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    setcard_record* r = nullptr;
    const int rc = copy_with_list(env, static_cast<const setcard_record*>(src), 0, &r);
    *out = r;
    return rc;
}

int copy_weight(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    const auto* s = static_cast<const setweight_record*>(src);
    setweight_record* r = nullptr;
    if (int rc = copy_with_list(env, s, s->nweights, &r); rc != 0) return rc;
    // The weights must point into the copy's own tail; left alone, the pointer would dangle once
    // the source record is freed.
    r->weights = reinterpret_cast<double*>(r + 1);
    if (s->nweights > 0) std::memcpy(r->weights, s->weights, sizeof(double) * static_cast<std::size_t>(s->nweights));
    *out = r;
    return 0;
}

int copy_pair(zlmenv* env, const gc_holder*, const void* src, void** out) {
    int rc = 0;
    auto* r = new_record<setpair_record>(env, 0, &rc);
    if (r != nullptr) *r = *static_cast<const setpair_record*>(src);
    *out = r;
    return rc;
}

int copy_values(zlmenv* env, const gc_holder*, const void* src, void** out) {
    const auto* s = static_cast<const setvalues_record*>(src);
    int rc = 0;
    auto* r = new_record<setvalues_record>(env, s->nvals, &rc);
    if (r != nullptr) {
        *r = *s;
        // Has to follow the assignment above, which overwrites vals with the source's pointer.
        r->vals = reinterpret_cast<double*>(r + 1);
        if (s->nvals > 0) std::memcpy(r->vals, s->vals, sizeof(double) * static_cast<std::size_t>(s->nvals));
    }
    *out = r;
    return rc;
}

// The linearise callback has no kind parameter, so the kind is fixed as a template argument. Kinds
// of one shape, such as 16 and 17, thus get separate functions over the same record type.
template <int K>
int linearise_kind(zlmenv* env, zlmlp* lp, void* record, gc_holder*) {
    return setcon_linearise(env, lp, K, record);
}

template <int K>
constexpr gc_kind_ops ops_for() {
    switch (shape_of(K)) {
        case kMember:
            return {free_with_list<setmember_record>, attach_result<setmember_record>, copy_member,
                    linearise_kind<K>, nullptr, nullptr, nullptr};
        case kCard:
            return {free_with_list<setcard_record>, attach_result<setcard_record>, copy_card, linearise_kind<K>,
                    nullptr, nullptr, nullptr};
        case kWeight:
            return {free_with_list<setweight_record>, attach_result<setweight_record>, copy_weight,
                    linearise_kind<K>, nullptr, nullptr, nullptr};
        case kValues:
            return {free_plain, nullptr, copy_values, linearise_kind<K>, nullptr, nullptr, nullptr};
        default:
            return {free_plain, nullptr, copy_pair, linearise_kind<K>, nullptr, nullptr, nullptr};
    }
}

template <int... K>
struct ops_table {
    // Entry i belongs to kind 13 + i, so the list in set_ops must stay ascending and without gaps;
    // setcon_kind_ops subtracts kGcSetMember to index it. Kind 19 lands on entry 6.
    static constexpr gc_kind_ops table[] = {ops_for<K>()...};
};

using set_ops = ops_table<13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26>;

// The final flush applies pending changes before setcon_add compares the result column with ncols.
int open_add(zlmenv* env, zlmlp* lp) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    return chg_flush(env, lp);
}

}  // namespace

const gc_kind_ops* setcon_kind_ops(int kind) {
    if (kind < kGcSetMember || kind > kGcSetNeqCst) return nullptr;
    return &set_ops::table[kind - kGcSetMember];
}

int setcon_add(zlmenv* env, zlmlp* lp, int kind, const setcon_args& a, const char* name) {
    if (kind < kGcSetMember || kind > kGcSetNeqCst) return ZLMERR_BAD_ARGUMENT;
    if (int rc = open_add(env, lp); rc != 0) return rc;
    const set_shape shape = shape_of(kind);
    const bool with_col = shape == kMember || shape == kCard || shape == kWeight;
    const bool with_array = shape == kWeight || shape == kValues;
    if (with_col && (a.y < 0 || a.y >= lp->data->ncols)) return ZLMERR_INDEX_RANGE;
    if (with_array && a.n < 0) return ZLMERR_BAD_ARGUMENT;
    // An empty array may come with a null pointer. The argument checks end before the first
    // allocation, so their returns have nothing to free.
    if (with_array && a.n > 0 && a.w == nullptr) return ZLMERR_NULL_POINTER;
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    int rc = 0;
    void* rec = nullptr;
    const std::int32_t y = a.y;
    switch (shape) {
        case kMember: {
            auto* r = new_record<setmember_record>(env, 0, &rc);
            if (r != nullptr) {
                r->setvar = a.a;
                r->value = a.value;
                rc = gc_col_list_set(env, &r->result_cols, 1, &y);
            }
            rec = r;
            break;
        }
        case kCard: {
            auto* r = new_record<setcard_record>(env, 0, &rc);
            if (r != nullptr) {
                r->setvar = a.a;
                rc = gc_col_list_set(env, &r->result_cols, 1, &y);
            }
            rec = r;
            break;
        }
        case kWeight: {
            auto* r = new_record<setweight_record>(env, a.n, &rc);
            if (r != nullptr) {
                r->setvar = a.a;
                r->nweights = a.n;
                r->weights = reinterpret_cast<double*>(r + 1);
                if (a.n > 0) std::memcpy(r->weights, a.w, sizeof(double) * static_cast<std::size_t>(a.n));
                rc = gc_col_list_set(env, &r->result_cols, 1, &y);
            }
            rec = r;
            break;
        }
        case kValues: {
            auto* r = new_record<setvalues_record>(env, a.n, &rc);
            if (r != nullptr) {
                r->setvar = a.a;
                r->nvals = a.n;
                r->vals = reinterpret_cast<double*>(r + 1);
                if (a.n > 0) std::memcpy(r->vals, a.w, sizeof(double) * static_cast<std::size_t>(a.n));
                r->within = a.within;
                r->covers = a.covers;
                r->avoids = a.avoids;
                r->strict = a.strict;
            }
            rec = r;
            break;
        }
        case kPair: {
            auto* r = new_record<setpair_record>(env, 0, &rc);
            if (r != nullptr) {
                r->first = a.a;
                r->second = a.b;
                // The third field has two meanings: a strictness flag for kGcSetSubset, a set
                // variable index for union and intersection. setcon_linearise reads it by the same
                // split.
                r->third = kind == kGcSetSubset ? a.strict : a.c;
            }
            rec = r;
            break;
        }
    }
    // A null record means the allocation failed and rc already holds the code. Otherwise this
    // function owns rec until gc_add returns 0; an error from gc_col_list_set skips gc_add and
    // ends in the free callback.
    if (rec == nullptr) return rc;
    if (rc == 0) rc = gc_add(env, lp, rec, kind, name);
    if (rc != 0) setcon_kind_ops(kind)->free(env, &rec);
    return rc;
}

int value_index_build(zlmenv* env, const double* vals, std::int32_t n, value_index* out) {
    // The index borrows vals, so the array must outlive it and stay unchanged. The fields are set
    // to an empty index first, which is what remains when n is zero or memory runs out.
    out->vals = vals;
    out->n = 0;
    out->order = nullptr;
    if (n <= 0) return 0;
    auto* order = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), sizeof(std::int32_t) * static_cast<std::uint64_t>(n)));
    if (order == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t m = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (vals[k] == vals[k]) order[m++] = k;  // NaN never matches
    // Dropping NaN keeps the comparison a strict weak order, as the sort requires. Stability
    // leaves equal values in input order: {5, 2, 5} gives order {1, 0, 2}, so a search for 5
    // yields position 0, its first occurrence.
    std::stable_sort(order, order + m, [vals](std::int32_t p, std::int32_t q) { return vals[p] < vals[q]; });
    out->order = order;
    out->n = m;
    return 0;
}

std::int32_t value_index_find(const value_index* ix, double v) {
    const std::int32_t* begin = ix->order;
    const std::int32_t* end = ix->order + ix->n;
    const double* vals = ix->vals;
    // Finds the first entry not below v, which may be larger, so equality is tested afterwards: in
    // {5, 2, 5}, looking for 3 stops at a 5 and returns -1. The result is a position in vals, not
    // in order.
    const std::int32_t* it = std::lower_bound(begin, end, v, [vals](std::int32_t p, double w) { return vals[p] < w; });
    return it != end && vals[*it] == v ? *it : -1;
}

void value_index_free(zlmenv* env, value_index* ix) {
    mem_free(env_allocator(env), ix->order);
    ix->order = nullptr;
    ix->n = 0;
}

}  // namespace zelmo
