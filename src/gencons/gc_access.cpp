// Reading, naming, copying out and deleting single general constraints by
// kind and index. Rows and special ordered sets are forwarded to their
// owners so that callers can treat every kind alike.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Kinds from 6 up live in the problem's gc_store as one list of holders per kind, reached through
// gc_store_synced so that a pending column renumbering is in the nodes before a holder is used.
// kind_list turns an absent store or list into null, which callers count as zero constraints and
// so refuse by the ordinary range check. Deletion takes a holder's column counts back before
// freeing it and keeps holders, names and totals in step. Once the total over the kinds reaches
// zero, the store itself is released.
constexpr std::int32_t kChgGencons = 11;
constexpr std::int64_t kNameBytes = 16;

// Null stands for "no such list": no store, a kind below 6, or one past the lists the store has.
// Callers have to test it before reading count or names.
const gc_kind_list* kind_list(const gc_store* s, int kind) {
    if (s == nullptr || kind < 6 || kind >= s->nlists) return nullptr;
    return &s->lists[kind];
}

int holder_at(zlmenv* env, zlmlp* lp, int kind, int j, const char* what, gc_holder** out) {
    gc_store* s = gc_store_synced(env, lp);
    const gc_kind_list* l = kind_list(s, kind);
    const int count = l != nullptr ? l->count : 0;
    // With a null list the count is 0, so the check refuses every j and l is not dereferenced
    // below.
    if (!api_check_range(env, what, j, j, 0, count)) return ZLMERR_INDEX_RANGE;
    *out = l->holders[j];
    return 0;
}

void free_holder(zlmenv* env, int kind, gc_holder* h) {
    const gc_kind_ops* ops = gc_kind_table(env, kind);
    // The holder's own address is passed as the address of its record pointer, which works only
    // while record is the first member of gc_holder.
    if (h->record != nullptr && ops != nullptr && ops->free != nullptr) ops->free(env, reinterpret_cast<void**>(h));
    mem_free(env_allocator(env), h);
}

// Undoes the column counts of the nodes on all three lists. It has to run before free_holder,
// since the list heads are read from the holder.
void take_back(gc_store* s, const gc_holder* h) {
    for (const gc_col_list* lists : {h->cols_list, h->exprs_list, h->rows_list})
        for (const gc_col_list* n = lists; n != nullptr; n = n->next) gc_col_refs_remove(s, n);
}

}  // namespace

// Hands out the store's own record, not a copy: the pointer is good only until the constraint is
// deleted. gc_get_copies is the way to get independent records.
int gc_get_data(zlmenv* env, zlmlp* lp, int kind, int j, void** out) {
    gc_holder* h = nullptr;
    if (int rc = holder_at(env, lp, kind, j, "ZLMPgcGetData", &h); rc != 0) return rc;
    *out = h->record;
    return 0;
}

int gc_get_holder(zlmenv* env, zlmlp* lp, int kind, int j, gc_holder** out) {
    return holder_at(env, lp, kind, j, "ZLMPgcGetLinGC", out);
}

// Works on the store as it stands, without applying a pending column map; names go by constraint
// index, which column changes do not touch.
name_set* gc_kind_names(const gc_store* store, int kind) {
    const gc_kind_list* l = kind_list(store, kind);
    return l != nullptr ? l->names : nullptr;
}

char** gc_kind_name_array(const gc_store* store, int kind) {
    name_set* t = gc_kind_names(store, kind);
    return t != nullptr ? names_array(t) : nullptr;
}

// Null can mean an index out of range as well as a kind that has no names, so it does not tell the
// two apart.
const char* gc_get_name(zlmenv* env, zlmlp* lp, int kind, int j) {
    if (kind == 5) return mip_sos_has_names(lp) ? mip_sos_name(env, lp, j) : nullptr;
    gc_store* s = gc_store_synced(env, lp);
    const gc_kind_list* l = kind_list(s, kind);
    if (!api_check_range(env, "ZLMgcGetName", j, j, 0, l != nullptr ? l->count : 0)) return nullptr;
    return l->names != nullptr ? names_get(l->names, j) : nullptr;
}

int gc_set_name(zlmenv* env, zlmlp* lp, int kind, int j, const char* name) {
    if (kind == 5) {
        char* names[1] = {const_cast<char*>(name)};
        return mip_chg_sos_name(env, lp, 1, &j, names);
    }
    gc_store* s = gc_store_synced(env, lp);
    if (!api_check_range(env, "ZLMgcSetName", j, j, 0, kind_list(s, kind) != nullptr ? s->lists[kind].count : 0))
        return ZLMERR_INDEX_RANGE;
    // Names end up in LP files: a control character would break the line
    // structure of every file written from them.
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    gc_kind_list* l = &s->lists[kind];
    mem_allocator* a = env_allocator(env);
    // The name set is made on the first naming of a kind. It must cover every existing constraint
    // before entry j can be changed, hence the l->count null names added right after creation.
    if (l->names == nullptr) {
        int rc = 0;
        l->names = names_create(a, l->capacity, kNameBytes * l->capacity, 'i', 0, &rc);
        if (rc == 0 && l->names == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) rc = names_add(a, l->names, l->count, nullptr);
        if (rc != 0) {
            // A half-built set is dropped, so that a later call does not find a set with fewer
            // entries than the list has constraints.
            names_free(a, &l->names);
            return rc;
        }
    }
    const char* one[1] = {name};
    return names_change(a, l->names, 1, &j, one);
}

int gc_index_by_name(zlmenv* env, zlmlp* lp, int kind, const char* name, int* index) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* base = lp;
    if (!lp_is_valid(lp) || !lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    // Pending changes go in before the lookup, on the base problem that lp_resolve_fixed gave and
    // not on the lp passed in.
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    if (name == nullptr || index == nullptr) return ZLMERR_NULL_POINTER;
    gc_store* s = gc_store_synced(env, base);
    const gc_kind_list* l = kind_list(s, kind);
    if (l == nullptr || l->count == 0) return ZLMERR_NAME_NOT_FOUND;
    if (l->names == nullptr) return ZLMERR_NO_NAMES;
    // Searching from the end means that, of several constraints with the same name, the one with
    // the highest index is returned.
    for (std::int32_t i = l->names->count - 1; i >= 0; --i)
        if (std::strcmp(names_get(l->names, i), name) == 0) {
            *index = i;
            return 0;
        }
    return ZLMERR_NAME_NOT_FOUND;
}

int gc_get_copies(zlmenv* env, zlmlp* lp, int kind, int j1, int j2, void** out) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    if (kind < 1 || kind >= env->gc_kind_count) return ZLMERR_BAD_ARGUMENT;
    // Rows and sets have no records to copy here: the call succeeds and leaves out untouched, as
    // it does for an empty range. Kinds 1 and 2 go on, find no list and fail the range check.
    if (kind == 3 || kind == 4 || kind == 5 || j2 < j1) return 0;
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr) return ZLMERR_INDEX_RANGE;
    const gc_kind_list* l = kind_list(s, kind);
    if (!api_check_range(env, "ZLMgetgconstrs", j1, j2, 0, l != nullptr ? l->count : 0)) return ZLMERR_INDEX_RANGE;
    const gc_kind_ops* ops = gc_kind_table(env, kind);
    // Copies are stored relative to j1: a range of 4 to 6 fills out[0] to out[2]. If a copy fails,
    // the ones made before it remain in out.
    for (int j = j1; j <= j2; ++j)
        if (int rc = ops->copy(env, nullptr, l->holders[j]->record, &out[j - j1]); rc != 0) return rc;
    return 0;
}

// Checks nothing: the caller must have made sure that the store exists and 0 <= j1 <= j2 < count.
// The store may be gone on return, so no pointer into it may be used afterwards.
void gc_delete_range(zlmenv* env, zlmlp* lp, int kind, int j1, int j2) {
    gc_store* s = gc_store_synced(env, lp);
    gc_kind_list* l = &s->lists[kind];
    for (int j = j1; j <= j2; ++j) {
        take_back(s, l->holders[j]);
        free_holder(env, kind, l->holders[j]);
    }
    if (l->names != nullptr) names_delete_range(env_allocator(env), l->names, j1, j2);
    const int removed = j2 - j1 + 1;
    // With 10 holders and the range 2 to 4, the 5 pointers from index 5 on move to index 2 and the
    // count becomes 7. The length uses the old count, so the move must precede the subtraction.
    std::memmove(l->holders + j1, l->holders + j2 + 1, sizeof(gc_holder*) * static_cast<std::size_t>(l->count - j2 - 1));
    l->count -= removed;
    s->total -= removed;
    // The count is already the reduced one here: the charge is the holders removed plus those
    // moved, 3 + 5 in the case above.
    clk_charge_env(env, static_cast<std::uint64_t>(removed) + static_cast<std::uint64_t>(l->count - j1));
    if (s->total == 0) gc_store_free(env, &lp->data->gencons);
}

int gc_delete(zlmenv* env, zlmlp* lp, int kind, int j1, int j2) {
    if (j2 < j1) return 0;
    int rc = 0;
    // Rows and sets are deleted by their own workers, which trust the range
    // they are given.
    if (kind >= 3 && kind <= 5) {
        if (j1 < 0 || j2 >= gc_count_of_kind_api(env, lp, kind)) return ZLMERR_INDEX_RANGE;
    }
    if (kind == 3) {
        rc = lp_del_rows(env, lp, j1, j2);
    } else if (kind == 4) {
        rc = qcp_del_qconstrs(env, lp, j1, j2, 1);
    } else if (kind == 5) {
        rc = mip_del_sos(env, lp, j1, j2);
    } else {
        gc_store* s = gc_store_synced(env, lp);
        // Without any general constraint there is no range to speak of.
        if (s == nullptr) return ZLMERR_INDEX_RANGE;
        const gc_kind_list* l = kind_list(s, kind);
        if (!api_check_range(env, "ZLMdelgconstrs", j1, j2, 0, l != nullptr ? l->count : 0))
            return ZLMERR_INDEX_RANGE;
        // Both s and l may dangle after this call, as the last constraint takes the store with it;
        // the notification below needs only env and lp.
        gc_delete_range(env, lp, kind, j1, j2);
        chg_notify(env, lp, kChgGencons);
    }
    // Reached by all kinds, but refused ranges have returned earlier, so the pool hears only of
    // deletions that went through.
    if (rc == 0) pool_note_problem_change(env, lp, 1);
    return rc;
}

int gc_delete_api(zlmenv* env, zlmlp* lp, int kind, int j1, int j2) {
    if (kind < 1 || kind >= env->gc_kind_count) return ZLMERR_BAD_ARGUMENT;
    if (j2 < j1) return 0;
    return gc_delete(env, lp, kind, j1, j2);
}

// On entry a nonzero flag marks a constraint for deletion; on return flags holds the new index, or
// -1 for a deleted one. For the kinds kept in the store, {0, 1, 0} comes back as {0, -1, 1}. The
// array needs an entry for every constraint of the kind.
int gc_delete_set(zlmenv* env, zlmlp* lp, int kind, int* flags) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (flags == nullptr) return ZLMERR_NULL_POINTER;
    if (kind < 1 || kind >= env->gc_kind_count) return ZLMERR_BAD_ARGUMENT;
    if (kind == 3) return lp_del_setrows(env, lp, flags);
    if (kind == 4) return 0;
    if (kind == 5) return mip_del_set_sos(env, lp, flags);
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr || kind >= s->nlists) return ZLMERR_INDEX_RANGE;
    gc_kind_list* l = &s->lists[kind];
    int kept = 0;
    bool any = false;
    for (int b = 0; b < l->count; ++b) {
        gc_holder* h = l->holders[b];
        if (flags[b] == 0) {
            // Compacting in place is possible because kept never exceeds b, so no holder still to
            // be visited is overwritten.
            l->holders[kept] = h;
            flags[b] = kept++;
            continue;
        }
        take_back(s, h);
        free_holder(env, kind, h);
        flags[b] = -1;
        --s->total;
        any = true;
    }
    // Names go from the highest index down: removing one shifts those behind it, and the lower
    // indices still to be handled keep matching flags. The loop needs the old count, which is why
    // l->count is set after it.
    if (any && l->names != nullptr)
        for (int b = l->count - 1; b >= 0; --b)
            if (flags[b] < 0) names_delete_one(env_allocator(env), l->names, b);
    l->count = kept;
    chg_notify(env, lp, kChgGencons);
    if (s->total == 0) gc_store_free(env, &lp->data->gencons);
    if (any) pool_note_problem_change(env, lp, 1);
    return 0;
}

}  // namespace zelmo
