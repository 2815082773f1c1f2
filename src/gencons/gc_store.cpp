// The store of a problem's general constraints: creating it, filing records
// with their default names, freeing and cloning it, counts by kind and the
// violation count at a point.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamReduce = 1057;
constexpr int kParamEpRhsGc = kParamEpRhs;
constexpr std::int32_t kChgGencons = 11;
// Room of a new name table: bytes per name.
constexpr std::int64_t kNameBytes = 16;

void clear_list(gc_kind_list* l) { std::memset(l, 0, sizeof *l); }

int grow_lists(zlmenv* env, gc_store* s, int want) {
    // Lists are only added, never dropped, so a smaller want leaves the store as it is.
    if (want <= s->nlists) return 0;
    const std::uint64_t bytes = sizeof(gc_kind_list) * static_cast<std::uint64_t>(want);
    auto* grown = static_cast<gc_kind_list*>(s->lists == nullptr ? mem_alloc(env_allocator(env), bytes)
                                                                 : mem_realloc(env_allocator(env), s->lists, bytes));
    if (grown == nullptr) return ZLMERR_NO_MEMORY;
    // Reallocation leaves the new tail undefined, so it is zeroed: growing from 8 to 10 clears
    // entries 8 and 9. The store's fields change only after the allocation succeeded, so a failure
    // leaves it usable.
    for (int k = s->nlists; k < want; ++k) clear_list(&grown[k]);
    s->lists = grown;
    s->nlists = want;
    return 0;
}

// Next capacity of a full holder array.
std::int32_t next_capacity(std::int32_t cap, std::int32_t count) {
    // Capacities run 32, 64, 128 and so on. Doubling stops while the result still fits 32 bits
    // (1073741822 gives 2147483644), then steps of 128 go up to 2147483646, and beyond that the
    // array grows by one entry.
    if (cap == 0) return 32;
    if (cap < 1073741823) return cap * 2;
    if (cap < 2147483519) return cap + 128;
    return count + 1;
}

// Creates only what is absent, so repeated calls cost nothing. If the second step fails, the
// column types made by the first one stay.
int ensure_mip_data(zlmenv* env, zlmlp* lp) {
    if (lp->data->ctype == nullptr)
        if (int rc = mip_ctype_alloc(env, lp); rc != 0) return rc;
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    return 0;
}

// Valid only when every node of all three chains has been counted; gc_file_record undoes a partial
// count itself.
void take_back_refs(gc_store* s, const gc_holder* h) {
    for (const gc_col_list* lists : {h->cols_list, h->exprs_list, h->rows_list})
        for (const gc_col_list* n = lists; n != nullptr; n = n->next) gc_col_refs_remove(s, n);
}

}  // namespace

// Case matters here: 'm' and 'M' separate minimum from maximum. Kinds without a letter of their
// own share 'G'.
int gc_default_letter(int kind) {
    switch (kind) {
        case kGcIndicator: return 'i';
        case kGcMinExpr: return 'm';
        case kGcMaxExpr: return 'M';
        case kGcPwl: return 'p';
        default: return 'G';
    }
}

// May be called any number of times. After success the store exists, has a list for each kind the
// environment knows, and the problem has column types; gc_count_violated relies on the last point.
int gc_store_get(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    const bool created = d->gencons == nullptr;
    if (created) {
        mem_allocator* a = env_allocator(env);
        auto* s = static_cast<gc_store*>(mem_calloc(a, 1, sizeof(gc_store)));
        if (s == nullptr) return ZLMERR_NO_MEMORY;
        s->reduce_setting = param_int(env, kParamReduce);
        s->base_cols = -1;
        // A length of zero or less means that no renumbering is pending.
        s->col_map_len = -1;
        s->lists = static_cast<gc_kind_list*>(mem_calloc(a, kGcLastKind, sizeof(gc_kind_list)));
        if (s->lists == nullptr) {
            mem_free(a, s);
            return ZLMERR_NO_MEMORY;
        }
        s->nlists = kGcLastKind;
        // Attached before the column types are made, so that the failure path below can release it
        // through d->gencons.
        d->gencons = s;
        if (d->ctype == nullptr)
            if (int rc = mip_ctype_alloc(env, lp); rc != 0) {
                gc_store_free(env, &d->gencons);
                return rc;
            }
    }
    // Runs for an existing store as well, since the environment may know more kinds than it did
    // when the lists were made. On failure only a store created by this call is freed; one that
    // was already there keeps its records.
    if (int rc = grow_lists(env, d->gencons, env->gc_kind_count); rc != 0) {
        if (created) gc_store_free(env, &d->gencons);
        return rc;
    }
    return 0;
}

// Files a holder at the end of its kind's list. The store must exist and kind must be a valid list
// index. On success the store owns the holder and its record; on failure the counts are undone and
// both stay with the caller.
int gc_file_record(zlmenv* env, zlmlp* lp, gc_holder* h, int kind, const char* name) {
    if (h == nullptr) return 0;
    // Any pending renumbering must be applied before the new nodes join. They already carry
    // current indices, and an older map applied later would renumber them wrongly.
    gc_store* s = gc_store_synced(env, lp);
    const gc_kind_ops* ops = gc_kind_table(env, kind);
    // The chains are read right after attach, so a kind without that slot simply has no references
    // to count.
    h->cols_list = h->exprs_list = h->rows_list = nullptr;
    if (ops != nullptr && ops->attach != nullptr)
        if (int rc = ops->attach(h, h->record, clk_current(env), kind, s); rc != 0) return rc;
    // The reference counts first: they are the only step that can fail
    // half way, and they are easy to take back.
    int rc = 0;
    const gc_col_list* failed_at = nullptr;
    for (const gc_col_list* lists : {h->cols_list, h->exprs_list, h->rows_list}) {
        for (const gc_col_list* n = lists; n != nullptr && rc == 0; n = n->next) {
            rc = gc_col_refs_add(env, s, n, n->ind_flag);
            if (rc != 0) failed_at = n;
        }
        if (rc != 0) break;
    }
    if (rc != 0) {
        // Takes back the nodes counted before the failure, in the same order. If A and B were
        // counted and C failed, A and B are removed and the jump leaves both loops at C.
        for (const gc_col_list* lists : {h->cols_list, h->exprs_list, h->rows_list})
            for (const gc_col_list* n = lists; n != nullptr; n = n->next) {
                if (n == failed_at) goto counted;
                gc_col_refs_remove(s, n);
            }
    counted:
        return rc;
    }
    mem_allocator* a = env_allocator(env);
    gc_kind_list* l = &s->lists[kind];
    // Holders and capacity are replaced together, and only once the memory is there. A later
    // failure keeps the larger array, which the next record can use.
    if (l->count == l->capacity) {
        const std::int32_t cap = next_capacity(l->capacity, l->count);
        const std::uint64_t bytes = sizeof(gc_holder*) * static_cast<std::uint64_t>(cap);
        auto* grown = static_cast<gc_holder**>(l->holders == nullptr ? mem_alloc(a, bytes) : mem_realloc(a, l->holders, bytes));
        if (grown == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            l->holders = grown;
            l->capacity = cap;
        }
    }
    bool made_names = false;
    // The table appears with the first named record. Records filed earlier get default entries, so
    // that entry j always belongs to record j: with two unnamed records, the new name lands at
    // index 2.
    if (rc == 0 && name != nullptr && l->names == nullptr) {
        l->names = names_create(a, l->capacity, kNameBytes * l->capacity, gc_default_letter(kind), 0, &rc);
        made_names = l->names != nullptr;
        if (rc == 0 && l->count > 0) rc = names_add(a, l->names, l->count, nullptr);
    }
    // Once a table exists, unnamed records need an entry too, or the later names would shift.
    if (rc == 0 && l->names != nullptr) rc = names_add(a, l->names, 1, name != nullptr ? &name : nullptr);
    if (rc == 0) {
        l->holders[l->count++] = h;
        ++s->total;
        rc = ensure_mip_data(env, lp);
        if (rc != 0) {
            --l->count;
            --s->total;
            // Drops the entry just added. A table made by this call is freed whole further down
            // instead.
            if (l->names != nullptr && !made_names) names_truncate(l->names, l->count);
        }
    }
    if (rc != 0) {
        if (made_names) names_free(a, &l->names);
        take_back_refs(s, h);
        return rc;
    }
    lp_set_type(lp);
    return 0;
}

// On success the record belongs to the store. On failure it stays with the caller, and only the
// holder made here is freed. Kind 5 is the exception: its description is never kept or freed here.
int gc_add(zlmenv* env, zlmlp* lp, void* record, int kind, const char* name) {
    if (int rc = gc_store_get(env, lp); rc != 0) return rc;
    gc_store* s = lp->data->gencons;
    // Checked after gc_store_get, since only then does nlists cover all the kinds the environment
    // knows.
    if (kind < 1 || kind >= s->nlists) return ZLMERR_BAD_ARGUMENT;
    if (kind == 5) {
        // A set description goes to the problem's special ordered sets.
        if (record == nullptr) return ZLMERR_NULL_POINTER;
        const auto* sos = static_cast<const gc_sos_desc*>(record);
        // A single set is passed in the form for many, so its start array is one zero and its type
        // array one character.
        const std::int64_t begin = 0;
        const char type = sos->type;
        const int rc = mip_add_sos(env, lp, 1, sos->count, &type, &begin, sos->indices, sos->weights, nullptr);
        if (rc == 0) pool_note_problem_change(env, lp, 1);
        return rc;
    }
    if (gc_kind_table(env, kind) == nullptr) return ZLMERR_BAD_ARGUMENT;
    auto* h = static_cast<gc_holder*>(mem_calloc(env_allocator(env), 1, sizeof(gc_holder)));
    if (h == nullptr) return ZLMERR_NO_MEMORY;
    h->record = record;
    if (int rc = gc_file_record(env, lp, h, kind, name); rc != 0) {
        mem_free(env_allocator(env), h);
        return rc;
    }
    pool_note_problem_change(env, lp, 1);
    return 0;
}

void gc_store_free(zlmenv* env, gc_store** store) {
    if (store == nullptr || *store == nullptr) return;
    gc_store* s = *store;
    mem_allocator* a = env_allocator(env);
    // Kinds below 6 have no records here: columns, rows, quadratic constraints and ordered sets
    // are kept elsewhere in the problem.
    for (int k = 6; k < s->nlists; ++k) {
        gc_kind_list* l = &s->lists[k];
        const gc_kind_ops* ops = gc_kind_table(env, k);
        for (int j = 0; j < l->count; ++j) {
            gc_holder* h = l->holders[j];
            // The slot expects the address of the record pointer. The cast supplies it because
            // record is the holder's first field, so that field must not be moved.
            if (h->record != nullptr && ops != nullptr && ops->free != nullptr)
                ops->free(env, reinterpret_cast<void**>(h));
            mem_free(a, h);
        }
        mem_free_and_null(a, &l->holders);
        l->count = l->capacity = 0;
        names_free(a, &l->names);
    }
    mem_free_and_null(a, &s->col_map);
    // Releases ind_refs as well, since both count arrays share one block.
    mem_free_and_null(a, &s->col_refs);
    mem_free_and_null(a, &s->lists);
    mem_free(a, s);
    *store = nullptr;
}

// The hook the MIP data of a problem calls when it is freed.
void gc_store_free(zlmenv* env, zlmlp* lp) { gc_store_free(env, &lp->data->gencons); }

// Replaces the general constraints of dst with copies of those in src. The old store goes first,
// so dst loses its constraints even if copying then fails, and a null src just clears them.
int gc_store_clone(zlmenv* env, zlmlp* dst, gc_store* src) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(dst)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, dst); rc != 0) return rc;
    lp_data* d = dst->data;
    if (d->ctype == nullptr)
        if (int rc = mip_ctype_alloc(env, dst); rc != 0) return rc;
    gc_store_free(env, &d->gencons);
    chg_notify(env, dst, kChgGencons);
    if (src == nullptr) return 0;
    // Changes the source store. The copies are filed in a store with no pending map, so their
    // nodes must already carry current indices.
    gc_apply_col_map(src, clk_current(env));
    int rc = ensure_mip_data(env, dst);
    if (rc == 0) rc = gc_store_get(env, dst);
    mem_allocator* a = env_allocator(env);
    for (int k = 6; rc == 0 && k < src->nlists; ++k) {
        const gc_kind_list* l = &src->lists[k];
        const gc_kind_ops* ops = gc_kind_table(env, k);
        for (int j = 0; rc == 0 && j < l->count; ++j) {
            void* copy = nullptr;
            // One record of a kind that cannot be copied fails the whole clone, since a partial
            // set would be a different model.
            if (ops == nullptr || ops->copy == nullptr) {
                rc = ZLMERR_BAD_ARGUMENT;
                break;
            }
            rc = ops->copy(env, l->holders[j], l->holders[j]->record, &copy);
            if (rc != 0) break;
            auto* h = static_cast<gc_holder*>(mem_calloc(a, 1, sizeof(gc_holder)));
            if (h == nullptr) rc = ZLMERR_NO_MEMORY;
            if (rc == 0) {
                h->record = copy;
                // Names go over by position; a list without a table passes null, so the clone gets
                // none either.
                rc = gc_file_record(env, dst, h, k, l->names != nullptr ? names_get(l->names, j) : nullptr);
            }
            if (rc != 0) {
                // Until filing succeeds, the copy and its holder belong to this loop, not to the
                // store.
                ops->free(env, &copy);
                mem_free(a, h);
            }
        }
    }
    // Records copied before the error are dropped too, so dst has either all of them or none.
    if (rc != 0) gc_store_free(env, &d->gencons);
    return rc;
}

// The hook of a problem clone.
int gc_clone(zlmenv* env, const zlmlp* src, zlmlp* dst) { return gc_store_clone(env, dst, src->data->gencons); }

// Kinds 1 to 5 are answered from the problem and the others from the given store, which may be
// null. An unknown kind counts as 0.
int gc_count_of_kind(zlmenv* env, const zlmlp* lp, const gc_store* store, int kind) {
    if (!lp_is_valid(lp) || kind < 1) return 0;
    switch (kind) {
        case 1:
        case 2: return lp->data->ncols;
        case 3: return lp->data->nrows;
        case 4: return 0;  // quadratic constraints answer through their own area
        case 5: return lp->data->sos != nullptr ? mip_sos_count(env, const_cast<zlmlp*>(lp)) : 0;
        default: break;
    }
    if (store == nullptr || kind >= store->nlists) return 0;
    return store->lists[kind].count;
}

int gc_count_of_kind_api(zlmenv* env, zlmlp* lp, int kind) {
    if (!lp_is_valid(lp)) return 0;
    if (kind == 4) return qcp_get_num_qconstrs(env, lp);
    // No sync is needed, because renumbering columns does not change the number of records.
    return gc_count_of_kind(env, lp, lp->data->gencons, kind);
}

std::int64_t gc_store_counter(zlmenv*, const zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->data->gencons == nullptr) return 0;
    return lp->data->gencons->total;
}

std::int64_t gc_count_violated(zlmenv* env, zlmlp* lp, const double* x) {
    const lp_data* d = lp->data;
    // Leaving here skips the records below as well, which is sound because gc_store_get never
    // leaves a store without column types.
    if (d->ctype == nullptr) return 0;
    const double tol = param_dbl(env, kParamEpRhsGc);
    std::int64_t bad = 0;
    // These columns may be zero or at least their lower bound. With bound 2 and a small tolerance,
    // 0 and 2 pass while 1 counts as violated. Upper bounds are not tested here.
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if ((d->ctype[j] == 'S' || d->ctype[j] == 'N') && x[j] < d->lb[j] - tol && (x[j] > tol || x[j] < -tol))
            ++bad;
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr) return bad;
    std::uint64_t work = 0;
    for (int k = 6; k < s->nlists; ++k) {
        const gc_kind_ops* ops = gc_kind_table(env, k);
        if (ops == nullptr || ops->check == nullptr) continue;
        const gc_kind_list* l = &s->lists[k];
        // A check slot returns 0 for a violated record. Kinds without one add nothing to the
        // count.
        for (int j = 0; j < l->count; ++j)
            if (ops->check(env, l->holders[j]->record, x, l->holders[j]) == 0) ++bad;
        work += static_cast<std::uint64_t>(l->count);
    }
    // The charge is one unit per checked record plus one per list: 10 records in 27 lists cost 37.
    clk_charge_env(env, work + static_cast<std::uint64_t>(s->nlists));
    return bad;
}

// Offers each record of kinds 6 to 26 to its presolve slot, list by list in filing order. The
// first error ends the walk, and what earlier slots did is not undone here.
int gc_presolve_register(zlmenv* env, zlmlp* lp, void* context) {
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr) return 0;
    for (int k = 6; k <= 26 && k < s->nlists; ++k) {
        const gc_kind_ops* ops = gc_kind_table(env, k);
        if (ops == nullptr || ops->presolve == nullptr) continue;
        const gc_kind_list* l = &s->lists[k];
        for (int j = 0; j < l->count; ++j)
            if (int rc = ops->presolve(env, lp, context, l->holders[j]->record, l->holders[j]); rc != 0) return rc;
    }
    return 0;
}

void gc_names_free_all(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->data->gencons == nullptr) return;
    gc_store* s = lp->data->gencons;
    for (int k = 6; k <= 26 && k < s->nlists; ++k) names_free(env_allocator(env), &s->lists[k].names);
}

int gc_del_names(zlmenv* env, zlmlp* lp) {
    // An invalid problem is reported here because gc_names_free_all would pass over it silently.
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    gc_names_free_all(env, lp);
    // Indicators kept outside a general-constraint store carry their names
    // in their own table.
    if (ind_table* t = lp->data->indicators; t != nullptr) names_free(env_allocator(env), &t->names);
    return 0;
}

}  // namespace zelmo
