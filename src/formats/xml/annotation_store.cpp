// The annotation store of a problem: two lists (long and double), each
// annotation one block with its name, a default and six value lists. A value
// list only holds the objects up to the highest one ever set, so objects
// appended to the problem read the default without any work here, and the
// deletion walkers only touch what is stored.
#include <cstring>
#include <type_traits>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "formats/formats.hpp"
#include "formats/xml/annotations.hpp"
#include "io/io.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

// Counts, lookups and name tests of the areas that own the other objects.

namespace zelmo {

int mip_sos_count(zlmenv* env, zlmlp* lp);
int mip_sos_count_checked(zlmenv* env, zlmlp* lp);
int mip_get_sos_index(zlmenv* env, zlmlp* lp, const char* name, int* index);
int mip_sos_has_names(const zlmlp* lp);
int ind_count(zlmenv* env, zlmlp* lp);
int ind_index_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index);
int ind_has_names(const zlmlp* lp);
int qcp_get_num_qconstrs(zlmenv* env, zlmlp* lp);
int qcp_find_qconstr_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index);
int qcp_has_qconstr_names(const zlmlp* lp);

namespace {

// The member is picked at compile time from T, and every type but double lands on l. Reading
// through the wrong member would give a meaningless number, so callers must pair T with the list
// the record came from; kind_of_type keeps that pairing.
template <class T>
T& value_of(anno_value& v) {
    if constexpr (std::is_same_v<T, double>)
        return v.d;
    else
        return v.l;
}

// Turns the C++ value type into the list selector, so the templates below pick the list and the
// value member from one and the same T and the two cannot disagree.
template <class T>
constexpr int kind_of_type() {
    return std::is_same_v<T, double> ? kAnnoDouble : kAnnoLong;
}

// The name needs no release of its own: anno_add and clone_record place it in the same block,
// right behind the record. The value lists are separate blocks and must go first, while the record
// that points to them still exists. Lists that never held a value are null here.
void free_record(mem_allocator* a, anno_record* r) {
    for (anno_value_list& l : r->lists) mem_free_and_null(a, &l.values);
    mem_free(a, r);
}

// Returns a reference to the problem's own pointer, not a copy, so new_annotation can create or
// drop the list in place. Any kind other than kAnnoDouble selects the long list.
anno_vector*& list_of(zlmlp* lp, int kind) { return kind == kAnnoDouble ? lp->anno_dbl : lp->anno_long; }
const anno_vector* list_of(const zlmlp* lp, int kind) {
    return kind == kAnnoDouble ? lp->anno_dbl : lp->anno_long;
}

// The common gate for record indices: a missing list, a negative index and one past the end all
// give null, which most callers turn into ZLMERR_INDEX_RANGE. The record stays owned by the list.
anno_record* record_at(const anno_vector* vec, std::int32_t idx) {
    if (vec == nullptr || idx < 0 || idx >= vec->count) return nullptr;
    return vec->items[idx];
}

// The list comes into being with its first annotation. Because vec refers to the problem's
// pointer, anno_vector_create fills it directly and anno_vector_free sets it back to null. A list
// that existed before is kept when the add fails.
int new_annotation(zlmenv* env, zlmlp* lp, const char* name, int kind, anno_value defval) {
    anno_vector*& vec = list_of(lp, kind);
    const bool made = vec == nullptr;
    if (made)
        if (int rc = anno_vector_create(env, &vec); rc != 0) return rc;
    int rc = anno_add(env, vec, name, kind, defval);
    // A list made for an annotation that could not be added goes again.
    if (rc != 0 && made) anno_vector_free(env, &vec);
    return rc;
}

// Records behind idx move down by one, so indices a caller holds for later annotations of this
// kind are off by one afterwards. A list whose last record goes stays in place with count 0.
int delete_annotation(zlmenv* env, zlmlp* lp, int kind, std::int32_t idx) {
    anno_vector* vec = list_of(lp, kind);
    if (record_at(vec, idx) == nullptr) return ZLMERR_INDEX_RANGE;
    anno_vector_free_range(env, vec, idx, idx);
    return 0;
}

// Writes *index even on failure, where it becomes -1. Passing a null index turns the call into a
// plain existence test.
int find_annotation(const zlmlp* lp, int kind, const char* name, int* index) {
    const std::int32_t k = anno_find(list_of(lp, kind), name);
    if (index != nullptr) *index = k;
    return k < 0 ? ZLMERR_NAME_NOT_FOUND : 0;
}

template <class T>
int get_defval(const zlmlp* lp, std::int32_t idx, T* out) {
    anno_record* r = record_at(list_of(lp, kind_of_type<T>()), idx);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    if (out != nullptr) *out = value_of<T>(r->defval);
    return 0;
}

// Checks every index before anything is changed, so a bad one leaves the record untouched. The
// list then grows to the highest index, gaps take the default, and the values are written in the
// given order, so with a repeated index the last one wins.
template <class T>
int set_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int32_t cnt,
               const int* indices, const T* values) {
    anno_record* r = record_at(list_of(lp, kind_of_type<T>()), idx);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    if (objtype < 0 || objtype >= kAnnoObjectTypes) return ZLMERR_BAD_ARGUMENT;
    // Zero entries is a valid request that does nothing, but only after the annotation index and
    // object type have passed their checks.
    if (cnt <= 0) return cnt < 0 ? ZLMERR_BAD_ARGUMENT : 0;
    const std::int32_t n = anno_object_count(env, lp, objtype);
    std::int32_t top = -1;
    for (std::int32_t k = 0; k < cnt; ++k) {
        if (indices[k] < 0 || indices[k] >= n) return ZLMERR_INDEX_RANGE;
        if (indices[k] > top) top = indices[k];
    }
    anno_value_list& l = r->lists[objtype];
    // Widened before adding one. For example, indices {5, 3} on a list with count 2 and capacity 2
    // give top 5 and need 6; the capacity doubles from 2 over 4 to 8.
    const std::int64_t need = static_cast<std::int64_t>(top) + 1;
    if (need > l.capacity) {
        const std::int64_t cap = anno_grow_capacity(l.capacity, need);
        if (cap < 0) return ZLMERR_NO_MEMORY;
        if (int rc = blk_resize(env_allocator(env), &l.values, cap); rc != 0) return rc;
        // The capacity is raised only after the resize succeeded, so it never promises slots that
        // were not obtained.
        l.capacity = static_cast<std::int32_t>(cap);
    }
    // Fills the slots between the old count and the new top before the count rises, since grown
    // memory holds no defined values. With count 2 and need 6, slots 2 to 5 get the default, and
    // the next loop overwrites just those the caller named.
    for (std::int32_t k = l.count; k < need; ++k) l.values[k] = r->defval;
    if (l.count < need) l.count = static_cast<std::int32_t>(need);
    for (std::int32_t k = 0; k < cnt; ++k) value_of<T>(l.values[indices[k]]) = values[k];
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt));
    return 0;
}

// Both ends of the range are inclusive, and values[0] receives object begin. The bounds are
// checked against the number of objects in the problem, not against the stored count, so objects
// beyond the stored part are valid and read the default.
template <class T>
int get_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, T* values, std::int32_t begin,
               std::int32_t end, const char* fname) {
    anno_record* r = record_at(list_of(lp, kind_of_type<T>()), idx);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    if (objtype < 0 || objtype >= kAnnoObjectTypes) return ZLMERR_BAD_ARGUMENT;
    const std::int32_t n = anno_object_count(env, lp, objtype);
    if (!api_check_range(env, fname, begin, end, 0, n)) return ZLMERR_INDEX_RANGE;
    anno_value_list& l = r->lists[objtype];
    for (std::int32_t i = begin; i <= end; ++i)
        values[i - begin] = i < l.count ? value_of<T>(l.values[i]) : value_of<T>(r->defval);
    // An empty range with end below begin runs no loop and must not be charged: the difference
    // would turn into a huge unsigned amount.
    if (end >= begin) clk_charge_env(env, static_cast<std::uint64_t>(end - begin + 1));
    return 0;
}

// A copy of one record in a fresh block, value lists cut to their count.
anno_record* clone_record(mem_allocator* a, const anno_record* s) {
    const std::size_t len = std::strlen(s->name);
    // One zeroed block holds the record and its name with the NUL. The zeroing matters: lists
    // skipped below stay empty with null pointers, and free_record can release a half-built copy.
    auto* r = static_cast<anno_record*>(mem_calloc(a, 1, sizeof(anno_record) + len + 1));
    if (r == nullptr) return nullptr;
    r->name = reinterpret_cast<char*>(r + 1);
    std::memcpy(r->name, s->name, len + 1);
    r->kind = s->kind;
    r->defval = s->defval;
    for (int t = 0; t < kAnnoObjectTypes; ++t) {
        const anno_value_list& sl = s->lists[t];
        if (sl.count == 0) continue;
        anno_value_list& dl = r->lists[t];
        dl.values = blk_alloc<anno_value>(a, sl.count);
        if (dl.values == nullptr) {
            free_record(a, r);
            return nullptr;
        }
        std::memcpy(dl.values, sl.values, sizeof(anno_value) * static_cast<std::size_t>(sl.count));
        dl.capacity = dl.count = sl.count;
    }
    return r;
}

// A missing source list is a success with a null result, so a problem without annotations copies
// to one without. *out is set to the new list only once all records are cloned.
int clone_vector(zlmenv* env, const anno_vector* src, anno_vector** out) {
    *out = nullptr;
    if (src == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    anno_vector* v = nullptr;
    if (int rc = anno_vector_create(env, &v); rc != 0) return rc;
    if (src->count > 0) {
        v->items = blk_calloc<anno_record*>(a, src->count);
        if (v->items == nullptr) {
            anno_vector_free(env, &v);
            return ZLMERR_NO_MEMORY;
        }
        v->capacity = src->count;
        for (std::int32_t k = 0; k < src->count; ++k) {
            v->items[k] = clone_record(a, src->items[k]);
            if (v->items[k] == nullptr) {
                anno_vector_free(env, &v);
                return ZLMERR_NO_MEMORY;
            }
            // The count follows the finished clones, so when a later one fails, anno_vector_free
            // releases exactly the records made so far and never visits the null slot.
            v->count = k + 1;
        }
    }
    *out = v;
    return 0;
}

// The reordered value list of one record for a permutation order (new
// object k was object order[k]): only as long as the last object whose old
// value was stored.
int permuted_list(mem_allocator* a, const anno_record* r, const anno_value_list& l,
                  const std::int32_t* order, std::int32_t n, anno_value_list* out) {
    *out = anno_value_list{};
    if (l.count == 0) return 0;
    // Finds the last new position whose old object has a stored value; everything behind it can
    // fall back to the default. With one stored value and order {2, 0, 1}, only order[1] is below
    // the count, so the length is 2 and the list becomes the default followed by the old value 0.
    std::int32_t len = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (order[k] < l.count) len = k + 1;
    if (len == 0) return 0;
    out->values = blk_alloc<anno_value>(a, len);
    if (out->values == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < len; ++k) out->values[k] = order[k] < l.count ? l.values[order[k]] : r->defval;
    out->capacity = out->count = len;
    return 0;
}

}  // namespace

// Doubling in 64-bit arithmetic: a doubling past 2^31 - 1 would wrap a
// 32-bit capacity, so it is cut back to what is needed.
std::int64_t anno_grow_capacity(std::int64_t old, std::int64_t need) {
    constexpr std::int64_t kMaxSlots = 2147483647;
    // Slot counts are kept in 32 bits, so a larger need is refused with -1, which callers report
    // as out of memory. It also bounds the loop below: cap stays under 2^32 and the 64-bit
    // doubling cannot overflow.
    if (need > kMaxSlots) return -1;
    std::int64_t cap = old > 0 ? old : 1;
    while (cap < need) cap *= 2;
    // From 3 slots with a need of 7 the result is 12. From 1073741824 with a need of one more,
    // doubling gives 2147483648, which no longer fits, so exactly 1073741825 is returned.
    return cap > kMaxSlots ? need : cap;
}

// ---------------------------------------------------------------- lists

int anno_vector_create(zlmenv* env, anno_vector** out) {
    *out = blk_calloc<anno_vector>(env_allocator(env), 1);
    // The zeroed block already is a valid empty list with no item array, and the first anno_add
    // grows it from capacity 0 to 1.
    return *out == nullptr ? ZLMERR_NO_MEMORY : 0;
}

// Accepts a null list and sets the caller's pointer to null, so error paths can call it on lists
// that were never made and a second call does nothing.
void anno_vector_free(zlmenv* env, anno_vector** vec) {
    if (vec == nullptr || *vec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    anno_vector* v = *vec;
    for (std::int32_t k = 0; k < v->count; ++k) free_record(a, v->items[k]);
    mem_free_and_null(a, &v->items);
    mem_free_and_null(a, vec);
}

// Both ends are inclusive, and an invalid range is ignored without an error. Freeing 1 to 2 of
// five records moves 3 and 4 into slots 1 and 2 and leaves count 3. The item array keeps its
// capacity for later additions.
void anno_vector_free_range(zlmenv* env, anno_vector* vec, std::int32_t first, std::int32_t last) {
    if (vec == nullptr || first < 0 || last < first || last >= vec->count) return;
    mem_allocator* a = env_allocator(env);
    for (std::int32_t k = first; k <= last; ++k) free_record(a, vec->items[k]);
    const std::int32_t gone = last - first + 1;
    for (std::int32_t k = last + 1; k < vec->count; ++k) vec->items[k - gone] = vec->items[k];
    vec->count -= gone;
}

std::int32_t anno_vector_count(const anno_vector* vec) { return vec == nullptr ? 0 : vec->count; }

int anno_kind_of(const anno_vector* vec, std::int32_t idx) {
    const anno_record* r = record_at(vec, idx);
    return r == nullptr ? -1 : r->kind;
}

// Searches from the end, so where duplicate names were let in, the one added last is found. The
// comparison is exact and case-sensitive.
std::int32_t anno_find(const anno_vector* vec, const char* name) {
    if (vec == nullptr || name == nullptr) return -1;
    for (std::int32_t k = vec->count - 1; k >= 0; --k)
        if (std::strcmp(vec->items[k]->name, name) == 0) return k;
    return -1;
}

int anno_add(zlmenv* env, anno_vector* vec, const char* name, int kind, anno_value defval) {
    // Duplicate names are refused only while the data check parameter is on; otherwise the linear
    // search is saved and a second record of the same name is stored.
    if (io_param_data_check(env) != 0 && anno_find(vec, name) >= 0) return ZLMERR_DUP_ENTRY;
    mem_allocator* a = env_allocator(env);
    if (vec->count == vec->capacity) {
        const std::int64_t cap = anno_grow_capacity(vec->capacity, static_cast<std::int64_t>(vec->count) + 1);
        if (cap < 0) return ZLMERR_NO_MEMORY;
        if (int rc = blk_resize(a, &vec->items, cap); rc != 0) return rc;
        vec->capacity = static_cast<std::int32_t>(cap);
    }
    const std::size_t len = std::strlen(name);
    // The extra len + 1 bytes hold the name behind the record, so both live and die together. The
    // caller's string is copied and need not outlive the call. The zeroing starts the six value
    // lists empty.
    auto* r = static_cast<anno_record*>(mem_calloc(a, 1, sizeof(anno_record) + len + 1));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->name = reinterpret_cast<char*>(r + 1);
    std::memcpy(r->name, name, len + 1);
    r->kind = kind;
    r->defval = defval;
    vec->items[vec->count++] = r;
    return 0;
}

// Reports the room left over as len minus the size needed, NUL included. For the name "cost" and
// len 3, five bytes are needed: the buffer gets "co" and a NUL, the surplus is -2 and
// ZLMERR_NEGATIVE_SURPLUS is returned. With a null buffer or len 0 nothing is written, yet the
// surplus still tells the size.
int anno_copy_name(const anno_vector* vec, std::int32_t idx, char* buf, std::int64_t len,
                   std::int64_t* surplus) {
    const anno_record* r = record_at(vec, idx);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    const std::int64_t need = static_cast<std::int64_t>(std::strlen(r->name)) + 1;
    if (buf != nullptr && len > 0) {
        const std::int64_t n = need <= len ? need : len;
        std::memcpy(buf, r->name, static_cast<std::size_t>(n));
        buf[n - 1] = '\0';
    }
    if (surplus != nullptr) *surplus = len - need;
    return need <= len ? 0 : ZLMERR_NEGATIVE_SURPLUS;
}

// ---------------------------------------------------------------- per problem

int anno_new_long(zlmenv* env, zlmlp* lp, const char* name, std::int64_t defval) {
    anno_value v;
    v.l = defval;
    return new_annotation(env, lp, name, kAnnoLong, v);
}

int anno_new_dbl(zlmenv* env, zlmlp* lp, const char* name, double defval) {
    anno_value v;
    v.d = defval;
    return new_annotation(env, lp, name, kAnnoDouble, v);
}

int anno_del_long(zlmenv* env, zlmlp* lp, std::int32_t idx) { return delete_annotation(env, lp, kAnnoLong, idx); }
int anno_del_dbl(zlmenv* env, zlmlp* lp, std::int32_t idx) { return delete_annotation(env, lp, kAnnoDouble, idx); }

int anno_find_long(zlmenv*, zlmlp* lp, const char* name, int* index) {
    return find_annotation(lp, kAnnoLong, name, index);
}
int anno_find_dbl(zlmenv*, zlmlp* lp, const char* name, int* index) {
    return find_annotation(lp, kAnnoDouble, name, index);
}

int anno_get_name_long(zlmenv*, zlmlp* lp, std::int32_t idx, char* buf, std::int64_t len,
                       std::int64_t* surplus) {
    return anno_copy_name(lp->anno_long, idx, buf, len, surplus);
}
int anno_get_name_dbl(zlmenv*, zlmlp* lp, std::int32_t idx, char* buf, std::int64_t len,
                      std::int64_t* surplus) {
    return anno_copy_name(lp->anno_dbl, idx, buf, len, surplus);
}

// The text lies inside the annotation's own block, so the pointer is valid only until that
// annotation is deleted or its list is replaced or freed.
const char* anno_name_long(const zlmlp* lp, std::int32_t idx) {
    const anno_record* r = record_at(lp->anno_long, idx);
    return r == nullptr ? nullptr : r->name;
}
const char* anno_name_dbl(const zlmlp* lp, std::int32_t idx) {
    const anno_record* r = record_at(lp->anno_dbl, idx);
    return r == nullptr ? nullptr : r->name;
}

// The type of out selects the template instance, and with it the list that idx refers to; long and
// double annotations are numbered separately.
int anno_get_defval_long(zlmenv*, zlmlp* lp, std::int32_t idx, std::int64_t* out) { return get_defval(lp, idx, out); }
int anno_get_defval_dbl(zlmenv*, zlmlp* lp, std::int32_t idx, double* out) { return get_defval(lp, idx, out); }

std::int32_t anno_num_long(zlmenv*, const zlmlp* lp) { return anno_vector_count(lp->anno_long); }
std::int32_t anno_num_dbl(zlmenv*, const zlmlp* lp) { return anno_vector_count(lp->anno_dbl); }

int anno_set_long_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int32_t cnt,
                         const int* indices, const std::int64_t* values) {
    return set_values(env, lp, idx, objtype, cnt, indices, values);
}
int anno_set_dbl_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int32_t cnt,
                        const int* indices, const double* values) {
    return set_values(env, lp, idx, objtype, cnt, indices, values);
}

int anno_get_long_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int64_t* values,
                         std::int32_t begin, std::int32_t end) {
    return get_values(env, lp, idx, objtype, values, begin, end, "ZLMgetlongannotations");
}
int anno_get_dbl_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, double* values,
                        std::int32_t begin, std::int32_t end) {
    return get_values(env, lp, idx, objtype, values, begin, end, "ZLMgetdblannotations");
}

// ---------------------------------------------------------------- objects

std::int32_t anno_object_count(zlmenv* env, zlmlp* lp, int objtype) {
    switch (objtype) {
        // The objective counts as a single object, so index 0 is the only one set_values accepts
        // for it.
        case kAnnoObjective: return 1;
        case kAnnoColumns: return lp_num_cols(env, lp);
        case kAnnoRows: return lp_num_rows(env, lp);
        case kAnnoSos:
            return mip_sos_count(env, lp);
        case kAnnoIndicators: return ind_count(env, lp);
        case kAnnoQconstrs: return qcp_get_num_qconstrs(env, lp);
        default: return 0;
    }
}

int anno_object_has_names(const zlmlp* lp, int objtype) {
    switch (objtype) {
        case kAnnoObjective: return lp->data->objname != nullptr;
        case kAnnoColumns: return lp_has_col_names(lp);
        case kAnnoRows: return lp_has_row_names(lp);
        case kAnnoSos: return mip_sos_has_names(lp);
        case kAnnoIndicators: return ind_has_names(lp);
        case kAnnoQconstrs: return qcp_has_qconstr_names(lp);
        default: return 0;
    }
}

namespace {

// The sorted index of the non-empty names of a table, built once per
// lookup context.
int sorted_names(zlmenv* env, char* const* names, std::int32_t n, std::int32_t** perm, std::int32_t* count) {
    std::int32_t* p = blk_alloc<std::int32_t>(env_allocator(env), n);
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (names[j] != nullptr) p[k++] = j;
    // Only the first k entries of p are filled, since objects without a name were left out; the
    // count returned with the index must be used for searches, not n.
    mps_sort_names(k, names, p, clk_current(env));
    *perm = p;
    *count = k;
    return 0;
}

}  // namespace

// Row and column lookups sort the names on first use and keep the order in ctx; the other types
// ask their owners directly. The context must start with null pointers and serve one problem, and
// it has to be freed before further lookups once row or column names change, as the kept order
// refers to positions in the name table.
int anno_object_find(anno_lookup* ctx, zlmenv* env, zlmlp* lp, int objtype, const char* name, int* index) {
    *index = -1;
    const lp_data* d = lp->data;
    switch (objtype) {
        case kAnnoObjective:
            if (d->objname == nullptr || std::strcmp(d->objname, name) != 0) return ZLMERR_NAME_NOT_FOUND;
            *index = 0;
            return 0;
        case kAnnoColumns:
        case kAnnoRows: {
            const bool rows = objtype == kAnnoRows;
            if (!(rows ? lp_has_row_names(lp) : lp_has_col_names(lp))) return ZLMERR_NO_NAMES;
            char* const* names = rows ? d->rowname : d->colname;
            // References into the context, so the order built below is kept for the next lookup
            // instead of being lost with this call.
            std::int32_t*& perm = rows ? ctx->row_perm : ctx->col_perm;
            std::int32_t& n = rows ? ctx->row_n : ctx->col_n;
            if (perm == nullptr)
                if (int rc = sorted_names(env, names, rows ? d->nrows : d->ncols, &perm, &n); rc != 0) return rc;
            *index = mps_find_name(env, names, name, perm, n);
            return *index < 0 ? ZLMERR_NAME_NOT_FOUND : 0;
        }
        case kAnnoSos:
            return mip_get_sos_index(env, lp, name, index);
        case kAnnoIndicators:
            return ind_index_by_name(env, lp, name, index);
        case kAnnoQconstrs:
            return qcp_find_qconstr_by_name(env, lp, name, index);
        default: return ZLMERR_NAME_NOT_FOUND;
    }
}

// Leaves the context empty rather than dangling, so it can be used again and the next lookup sorts
// afresh.
void anno_lookup_free(zlmenv* env, anno_lookup* ctx) {
    mem_free_and_null(env_allocator(env), &ctx->col_perm);
    mem_free_and_null(env_allocator(env), &ctx->row_perm);
    ctx->col_n = ctx->row_n = 0;
}

// ---------------------------------------------------------------- keeping in step

void anno_values_delete_range(anno_vector* vec, int objtype, std::int32_t first, std::int32_t last) {
    if (vec == nullptr || objtype < 0 || objtype >= kAnnoObjectTypes || last < first) return;
    for (std::int32_t k = 0; k < vec->count; ++k) {
        anno_value_list& l = vec->items[k]->lists[objtype];
        // Objects from first on have no stored value in this record, so their default simply
        // applies to fewer objects and nothing has to move.
        if (l.count <= first) continue;
        // The deleted range reaches the end of the stored part, so cutting the count is enough.
        // With six stored values, deleting 4 to 9 leaves 4, while deleting 2 to 3 takes the move
        // below: values 4 and 5 go to slots 2 and 3, and the count becomes 4.
        if (last + 1 >= l.count) {
            l.count = first;
            continue;
        }
        std::memmove(l.values + first, l.values + last + 1,
                     sizeof(anno_value) * static_cast<std::size_t>(l.count - last - 1));
        l.count = first + (l.count - last - 1);
    }
}

// Packs the kept values forward in place; w never passes i, so no value is overwritten before it
// is read. Only the sign of a mark counts, so survivors must keep their order: marks {0, -1, 1}
// turn values a, b, c into a, c. marks needs an entry for every stored value.
void anno_values_delete_marked(anno_vector* vec, int objtype, const std::int32_t* marks) {
    if (vec == nullptr || objtype < 0 || objtype >= kAnnoObjectTypes || marks == nullptr) return;
    for (std::int32_t k = 0; k < vec->count; ++k) {
        anno_value_list& l = vec->items[k]->lists[objtype];
        std::int32_t w = 0;
        for (std::int32_t i = 0; i < l.count; ++i)
            if (marks[i] >= 0) l.values[w++] = l.values[i];
        l.count = w;
    }
}

// The renumbering the row and column deletions of the problem area call with
// their map (old index -> new index, -1 deleted) over the n stored objects.
int anno_delete_set(zlmenv*, anno_vector* anno, std::int32_t kind, const std::int32_t* map, std::int32_t n) {
    if (anno == nullptr || kind < 0 || kind >= kAnnoObjectTypes) return 0;
    // Values stored for objects the problem no longer has (after its data
    // was replaced by a smaller problem) have no mark to read: they go.
    for (std::int32_t k = 0; k < anno->count; ++k) {
        anno_value_list& l = anno->items[k]->lists[kind];
        if (l.count > n) l.count = n > 0 ? n : 0;
    }
    anno_values_delete_marked(anno, kind, map);
    return 0;
}

// Both lists are cloned before anything in dst is released, so a failure leaves dst with its old
// annotations. On success they are replaced, not merged, and dst owns the clones.
int anno_copy_all(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    anno_vector* dbl = nullptr;
    anno_vector* lng = nullptr;
    int rc = clone_vector(env, src->anno_dbl, &dbl);
    if (rc == 0) rc = clone_vector(env, src->anno_long, &lng);
    if (rc != 0) {
        anno_vector_free(env, &dbl);
        anno_vector_free(env, &lng);
        return rc;
    }
    anno_vector_free(env, &dst->anno_dbl);
    anno_vector_free(env, &dst->anno_long);
    dst->anno_dbl = dbl;
    dst->anno_long = lng;
    return 0;
}

int anno_permute(zlmenv* env, zlmlp* lp, const std::int32_t* p, std::int32_t ncols, const std::int32_t* q,
                 std::int32_t nrows) {
    // This order of lists, with columns before rows for each record, fixes which slot of made
    // belongs to which list. The second pass must walk in the same order.
    anno_vector* lists[2] = {lp->anno_dbl, lp->anno_long};
    std::int64_t total = 0;
    // Two new lists per record, one for columns and one for rows: three double and one long
    // annotation need 8 slots. The other object types are not permuted.
    for (anno_vector* v : lists) total += 2 * static_cast<std::int64_t>(anno_vector_count(v));
    if (total == 0) return 0;
    // Every new list is made before any old one goes, so a failure leaves
    // the store as it was.
    mem_allocator* a = env_allocator(env);
    anno_value_list* made = blk_calloc<anno_value_list>(a, total);
    if (made == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    int rc = 0;
    std::uint64_t work = 0;
    for (anno_vector* v : lists) {
        for (std::int32_t k = 0; v != nullptr && k < v->count && rc == 0; ++k) {
            const anno_record* r = v->items[k];
            rc = permuted_list(a, r, r->lists[kAnnoColumns], p, ncols, &made[at++]);
            if (rc == 0) rc = permuted_list(a, r, r->lists[kAnnoRows], q, nrows, &made[at++]);
            if (r->lists[kAnnoColumns].count > 0) work += static_cast<std::uint64_t>(ncols);
            if (r->lists[kAnnoRows].count > 0) work += static_cast<std::uint64_t>(nrows);
        }
    }
    if (rc != 0) {
        // Covers all slots, not just those reached: the array started zeroed, so slots never
        // filled hold null.
        for (std::int64_t k = 0; k < total; ++k) mem_free_and_null(a, &made[k].values);
        mem_free(a, made);
        return rc;
    }
    at = 0;
    for (anno_vector* v : lists) {
        for (std::int32_t k = 0; v != nullptr && k < v->count; ++k) {
            anno_record* r = v->items[k];
            // From here on nothing can fail. The old values go first, then the new header takes
            // over pointer, count and capacity, so freeing made afterwards releases only the
            // headers and not the values.
            mem_free(a, r->lists[kAnnoColumns].values);
            r->lists[kAnnoColumns] = made[at++];
            mem_free(a, r->lists[kAnnoRows].values);
            r->lists[kAnnoRows] = made[at++];
        }
    }
    mem_free(a, made);
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo
