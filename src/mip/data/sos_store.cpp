// Special ordered sets of a problem: building the record from caller arrays,
// appending, replacing, deleting by range or by marks, renaming, following
// column deletions and clones. Within a set the members are kept in
// increasing weight order, and neighbouring weights must differ by at least
// kSosWeightGap: branching splits a set between two weights, which needs
// weights it can tell apart.
//
// Begins, member indices and set indices are checked whatever the data
// check says: a bad one would read or write outside the arrays. Only the
// letters, the weights' finiteness and repeats wait for the data check.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/sort.hpp"


namespace zelmo {

struct anno_vector;
int anno_delete_set(zlmenv* env, anno_vector* anno, std::int32_t kind, const std::int32_t* map,
                    std::int32_t n);

namespace {

constexpr std::int32_t kChgSos = 11;
constexpr std::int32_t kChgNamesSos = 24;
constexpr std::int32_t kAnnoSos = 3;
// Room for the names of a new table: bytes per set.
constexpr std::int64_t kNameBytesPerSet = 17;

bool data_check(zlmenv* env) { return param_int(env, kParamDataCheck) != 0; }

// Begins non-decreasing from begins[0] >= 0 and within the member count;
// member indices of the columns. Always run.
int check_structure(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const std::int64_t* begins,
                    const int* indices) {
    // Entries ahead of begins[0] belong to no set. They are neither checked here nor copied later.
    if (begins[0] < 0 || begins[0] > numsosnz) return ZLMERR_INDEX_RANGE;
    // Begins 0, 4, 2 fail at i = 2, which is the position reported. Equal begins are allowed and
    // describe an empty set.
    for (int i = 1; i < numsos; ++i)
        if (begins[i] < begins[i - 1] || begins[i] > numsosnz)
            return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(i));
    const std::int32_t n = lp->data->ncols;
    for (std::int64_t k = begins[0]; k < numsosnz; ++k)
        if (indices[k] < 0 || indices[k] >= n)
            return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(k));
    return 0;
}

int check_arguments(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                    const std::int64_t* begins, const int* indices, const double* weights) {
    if (numsos < 0 || numsosnz < 0) return ZLMERR_BAD_ARGUMENT;
    if (types == nullptr || begins == nullptr) return ZLMERR_NULL_POINTER;
    // Indices and weights may be NULL only if the sets have no members. This comes before
    // check_structure, which reads the indices.
    if (begins[0] < numsosnz && (indices == nullptr || weights == nullptr)) return ZLMERR_NULL_POINTER;
    if (int rc = check_structure(env, lp, numsos, numsosnz, begins, indices); rc != 0) return rc;
    // Runs after the structure check, so the begins and indices are already known to lie within
    // range when the optional checks walk the arrays.
    if (data_check(env)) {
        if (int rc = api_check_sparse(env, 'c', lp->data->ncols, numsos, numsosnz, begins, indices, weights);
            rc != 0)
            return rc;
        if (int rc = api_check_sos_types(env, numsos, types); rc != 0) return rc;
    }
    return 0;
}

// Sorts the members of sets first..count-1 by weight and checks the gaps.
int sort_and_check(zlmenv* env, sos_data* s, int first, int count) {
    // Needs begin[count] to be set, as the length of the last set is read from it.
    detclock* counter = clk_current(env);
    for (int i = first; i < count; ++i) {
        const std::int64_t b = s->begin[i];
        const std::int64_t len = s->begin[i + 1] - b;
        // Sorts the indices along with the weights, so each member keeps its weight. The order is
        // changed in place and stays changed if a gap then turns out too small.
        sort_dbl_asc_int(len, s->weight + b, s->index + b, counter);
        // In sorted order the closest weights are neighbours, so comparing neighbours covers all
        // pairs. Sets with fewer than two members pass.
        for (std::int64_t k = b + 1; k < b + len; ++k)
            if (s->weight[k] - s->weight[k - 1] < kSosWeightGap) return ZLMERR_UNIQUE_WEIGHTS;
    }
    return 0;
}

// Makes a table without entries; callers add the names afterwards. A room of 10 sets reserves 170
// bytes of text. A missing table without a status is reported as lack of memory.
int make_names(zlmenv* env, sos_data* s, std::int32_t room, bool with_index) {
    int st = 0;
    s->names = names_create(env_allocator(env), room, kNameBytesPerSet * room, 's', with_index ? 1 : 0, &st);
    return s->names == nullptr ? (st != 0 ? st : ZLMERR_NO_MEMORY) : 0;
}

// Names of sets given by the caller; NULL and empty entries take defaults.
int add_names(zlmenv* env, sos_data* s, int n, char** names) {
    return names_add(env_allocator(env), s->names, n, const_cast<const char* const*>(names));
}

// Room for the appended sets and members; old contents kept.
template <class T>
int grow(mem_allocator* a, T** p, std::int64_t keep, std::int64_t size) {
    // The new block is filled before the old one is released, so a failure leaves the caller's
    // array as it was. The size is at least one element.
    T* q = blk_alloc<T>(a, size > 0 ? size : 1);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    if (keep > 0) std::memcpy(q, *p, sizeof(T) * static_cast<std::size_t>(keep));
    mem_free(a, *p);
    *p = q;
    return 0;
}

void ensure_mip(zlmenv* env, zlmlp* lp, int* rc) {
    // Does nothing if an error is already pending, so calls can be chained on the same rc. Sets
    // need a MIP, and a continuous problem becomes one by getting its column types here.
    if (*rc == 0 && lp->data->ctype == nullptr) *rc = mip_ctype_alloc(env, lp);
}

// The map has one entry for each set there was before the deletion: its new number, or -1 for a
// deleted set.
void anno_renumber(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    if (lp->anno_long != nullptr) anno_delete_set(env, lp->anno_long, kAnnoSos, map, n);
    if (lp->anno_dbl != nullptr) anno_delete_set(env, lp->anno_dbl, kAnnoSos, map, n);
}

}  // namespace

// ---------------------------------------------------------------- building

namespace {

int sos_set_data(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                 const std::int64_t* begins, const int* indices, const double* weights, char** names) {
    // The problem must not hold a set record on entry, since the pointer is overwritten at the
    // end. The callers free it first or come here only without one.
    int rc = 0;
    ensure_mip(env, lp, &rc);
    // With no sets to store the column types have still been created, and no empty record is
    // attached.
    if (rc != 0 || numsos == 0) return rc;
    if (lp->mip == nullptr)
        if ((rc = mip_ext_create(env, lp)) != 0) return rc;
    mem_allocator* a = env_allocator(env);
    const std::int64_t nz = numsosnz - begins[0];
    // Zeroed, so that a record with only some of its arrays allocated can go to mip_sos_free.
    auto* s = static_cast<sos_data*>(mem_calloc(a, 1, sizeof(sos_data)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->type = blk_alloc<char>(a, numsos);
    s->begin = blk_alloc<std::int64_t>(a, numsos + 1);
    // One element more than needed, which keeps the allocation nonempty when the sets have no
    // members.
    s->index = blk_alloc<std::int32_t>(a, nz + 1);
    s->weight = blk_alloc<double>(a, nz + 1);
    if (s->type == nullptr || s->begin == nullptr || s->index == nullptr || s->weight == nullptr)
        rc = ZLMERR_NO_MEMORY;
    if (rc == 0) {
        std::memcpy(s->type, types, static_cast<std::size_t>(numsos));
        if (nz > 0) {
            std::memcpy(s->index, indices + begins[0], sizeof(int) * static_cast<std::size_t>(nz));
            std::memcpy(s->weight, weights + begins[0], sizeof(double) * static_cast<std::size_t>(nz));
        }
        // Shifts the begins to start at 0. With begins 2, 5 and numsosnz 9, the seven members from
        // position 2 on are copied and the stored begins are 0, 3, 7.
        for (int i = 0; i < numsos; ++i) s->begin[i] = begins[i] - begins[0];
        s->begin[numsos] = nz;
        s->count = numsos;
        clk_charge_env(env, static_cast<std::uint64_t>(numsos) + 2 * static_cast<std::uint64_t>(nz));
        rc = sort_and_check(env, s, 0, numsos);
    }
    if (rc == 0 && names != nullptr) {
        rc = make_names(env, s, numsos, false);
        if (rc == 0) rc = add_names(env, s, numsos, names);
    }
    if (rc != 0) {
        mip_sos_free(env, &s);
        return rc;
    }
    // Attached only when complete. Up to here a failure frees the record and the problem never
    // sees it.
    lp->data->sos = s;
    lp_set_type(lp);
    return 0;
}

// Adds the new sets behind the stored ones. Everything is written past the old count, which keeps
// the new entries invisible until the count is raised.
int sos_append(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
               const std::int64_t* begins, const int* indices, const double* weights, char** names) {
    if (numsos == 0) return 0;
    sos_data* s = lp->data->sos;
    if (s == nullptr) return sos_set_data(env, lp, numsos, numsosnz, types, begins, indices, weights, names);
    mem_allocator* a = env_allocator(env);
    const int f = s->count;
    const std::int64_t m = s->begin[f];
    const std::int64_t nz = numsosnz - begins[0];
    // If a later array fails to grow, the earlier ones are merely larger: their old contents and
    // the count are unchanged, so the record stays usable.
    if (grow(a, &s->type, f, f + numsos) != 0 || grow(a, &s->begin, f + 1, f + numsos + 1) != 0 ||
        grow(a, &s->index, m, m + nz + 1) != 0 || grow(a, &s->weight, m, m + nz + 1) != 0)
        return ZLMERR_NO_MEMORY;
    std::memcpy(s->type + f, types, static_cast<std::size_t>(numsos));
    if (nz > 0) {
        std::memcpy(s->index + m, indices + begins[0], sizeof(int) * static_cast<std::size_t>(nz));
        std::memcpy(s->weight + m, weights + begins[0], sizeof(double) * static_cast<std::size_t>(nz));
    }
    // With two stored sets and five members, begins 0, 3 and four new members give begin[2] = 5
    // and begin[3] = 8, and the closing begin[4] is 9.
    for (int i = 0; i < numsos; ++i) s->begin[f + i] = m + begins[i] - begins[0];
    s->begin[f + numsos] = m + nz;
    clk_charge_env(env, static_cast<std::uint64_t>(numsos) + 2 * static_cast<std::uint64_t>(nz));
    // The stored sets stay as they were on failure: count is raised last.
    if (int rc = sort_and_check(env, s, f, f + numsos); rc != 0) {
        s->begin[f] = m;
        return rc;
    }
    // A name table has to cover all sets or not exist. Hence new sets get default names if only
    // the old ones were named, and old sets get them if only the new ones are.
    if (names != nullptr || s->names != nullptr) {
        const bool created = s->names == nullptr;
        if (created) {
            if (int rc = make_names(env, s, f + numsos, false); rc != 0) return rc;
            if (int rc = names_add(a, s->names, f, nullptr); rc != 0) {
                names_free(a, &s->names);
                return rc;
            }
        }
        // Remembered for the way back: a table made in this call is freed again on failure, an
        // older one is cut to this length.
        const std::int32_t had = names_count(s->names);
        int rc = names != nullptr ? add_names(env, s, numsos, names) : names_add(a, s->names, numsos, nullptr);
        if (rc != 0) {
            if (created)
                names_free(a, &s->names);
            else
                names_truncate(s->names, had);
            return rc;
        }
    }
    s->count = f + numsos;
    lp_set_type(lp);
    return 0;
}

}  // namespace

// The old sets are freed before the new arguments are checked, so after a failure the problem has
// no sets at all. A call with numsos 0 removes them and is done.
int mip_copy_sos(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                 const std::int64_t* begins, const int* indices, const double* weights, char** names) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mip_sos_free(env, &lp->data->sos);
    chg_notify(env, lp, kChgSos);
    if (numsos == 0) {
        lp_set_type(lp);
        return 0;
    }
    int rc = 0;
    ensure_mip(env, lp, &rc);
    // Comes after ensure_mip, so column types created for this call remain even if the arguments
    // are refused.
    if (rc == 0) rc = check_arguments(env, lp, numsos, numsosnz, types, begins, indices, weights);
    if (rc == 0) rc = sos_set_data(env, lp, numsos, numsosnz, types, begins, indices, weights, names);
    return rc;
}

int mip_add_sos(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                const std::int64_t* begins, const int* indices, const double* weights, char** names) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (numsos == 0) return 0;
    // Unlike mip_copy_sos, this checks before it announces or changes anything, so refused
    // arguments leave the stored sets alone.
    if (int rc = check_arguments(env, lp, numsos, numsosnz, types, begins, indices, weights); rc != 0)
        return rc;
    chg_notify(env, lp, kChgSos);
    int rc = 0;
    ensure_mip(env, lp, &rc);
    if (rc == 0) rc = sos_append(env, lp, numsos, numsosnz, types, begins, indices, weights, names);
    return rc;
}

// For callers that have already checked the arguments, applied pending changes and sent the
// notification, none of which happens here. Weights are still sorted and tested for their gaps in
// sos_append.
int mip_add_sos_nocheck(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                        const std::int64_t* begins, const int* indices, const double* weights,
                        char** names) {
    int rc = 0;
    ensure_mip(env, lp, &rc);
    if (rc == 0) rc = sos_append(env, lp, numsos, numsosnz, types, begins, indices, weights, names);
    return rc;
}

// ---------------------------------------------------------------- deletion

namespace {

// Keeps the sets whose newidx is not negative, moved down in order.
void compact_sets(sos_data* s, const std::int32_t* newidx) {
    // Works in place: at never passes the read position and kept never passes i, so nothing is
    // overwritten before it is read. Only the sign of newidx matters. Begins 0, 2, 5, 6 with
    // newidx 0, -1, 1 become 0, 2, 3.
    std::int64_t at = 0;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < s->count; ++i) {
        const std::int64_t b = s->begin[i];
        const std::int64_t e = s->begin[i + 1];
        if (newidx[i] < 0) continue;
        s->type[kept] = s->type[i];
        s->begin[kept] = at;
        for (std::int64_t k = b; k < e; ++k, ++at) {
            s->index[at] = s->index[k];
            s->weight[at] = s->weight[k];
        }
        ++kept;
    }
    // The closing begin follows the last kept set; it is also what makes an empty result
    // consistent, with begin[0] = 0.
    s->begin[kept] = at;
    s->count = kept;
}

}  // namespace

// Expects 0 <= begin <= end < count from the caller and does not apply pending changes itself.
int mip_del_sos(zlmenv* env, zlmlp* lp, int begin, int end) {
    sos_data* s = lp->data->sos;
    if (s == nullptr) return 0;
    chg_notify(env, lp, kChgSos);
    // Kept in a local because the annotations are renumbered with the old count, when the record
    // may already be gone.
    const std::int32_t n = s->count;
    mem_allocator* a = env_allocator(env);
    std::int32_t* map = blk_alloc<std::int32_t>(a, n);
    if (map == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t k = end - begin + 1;
    // Deleting 1..2 of five sets gives the map 0, -1, -1, 1, 2: later sets move down by the two
    // deleted ones.
    for (std::int32_t i = 0; i < n; ++i) map[i] = i < begin ? i : i > end ? i - k : -1;
    // Removing every set drops the whole record, so that a problem without sets has a NULL
    // pointer, not an empty record.
    if (begin == 0 && end == n - 1) {
        mip_sos_free(env, &lp->data->sos);
    } else {
        if (s->names != nullptr) names_delete_range(a, s->names, begin, end);
        compact_sets(s, map);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    anno_renumber(env, lp, map, n);
    mem_free(a, map);
    return 0;
}

// The marks are input and output: nonzero asks for deletion, and on return each entry holds the
// set's new number or -1. Marks 0, 1, 0 come back as 0, -1, 1. The array needs one entry per set.
int mip_del_set_sos(zlmenv* env, zlmlp* lp, int* marks) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    sos_data* s = lp->data->sos;
    if (s == nullptr) return 0;
    chg_notify(env, lp, kChgSos);
    const std::int32_t n = s->count;
    std::int32_t kept = 0;
    // The post-increment numbers the kept sets in order; deleted ones do not use up a number.
    for (std::int32_t i = 0; i < n; ++i) marks[i] = marks[i] != 0 ? -1 : kept++;
    if (s->names != nullptr) {
        // The name table takes negative words as deletions and answers
        // with the same renumbering.
        names_delete_set(env_allocator(env), s->names, marks);
        kept = 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (marks[i] >= 0) marks[i] = kept++;
    }
    compact_sets(s, marks);
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    // The record is freed after compacting, but marks and n are still at hand for the annotations
    // below.
    if (s->count == 0) mip_sos_free(env, &lp->data->sos);
    anno_renumber(env, lp, marks, n);
    return 0;
}

// Follows a column deletion, with map giving each old column its new index or a negative number.
// Members of deleted columns leave their sets, but a set stays even if it becomes empty, so the
// set numbers, names and annotations need no update.
int mip_sos_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    sos_data* s = lp->data->sos;
    if (s == nullptr) return 0;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < s->count; ++i) {
        const std::int64_t b = s->begin[i];
        const std::int64_t e = s->begin[i + 1];
        // Safe because b and e are already read, and begin[i + 1] is still the old value when the
        // next set starts.
        s->begin[i] = at;
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t j = s->index[k];
            const std::int32_t nj = j >= 0 && j < n ? map[j] : -1;
            if (nj < 0) continue;
            s->index[at] = nj;
            // Members keep their relative order, so the weights stay sorted and the gaps between
            // neighbours can only grow.
            s->weight[at++] = s->weight[k];
        }
    }
    // Charged before the closing begin is overwritten, so that the cost counts the members there
    // were and not just those that are left.
    clk_charge_env(env, static_cast<std::uint64_t>(s->begin[s->count]) + static_cast<std::uint64_t>(s->count));
    s->begin[s->count] = at;
    return 0;
}

// Accepts a record that is only partly built, as sos_set_data leaves it after a failed allocation.
// The caller's pointer ends up NULL, so a second call has no effect.
void mip_sos_free(zlmenv* env, sos_data** sos) {
    if (sos == nullptr || *sos == nullptr) return;
    mem_allocator* a = env_allocator(env);
    sos_data* s = *sos;
    mem_free_and_null(a, &s->type);
    mem_free_and_null(a, &s->begin);
    mem_free_and_null(a, &s->index);
    mem_free_and_null(a, &s->weight);
    names_free(a, &s->names);
    mem_free_and_null(a, sos);
}

// ---------------------------------------------------------------- names

int mip_chg_sos_name(zlmenv* env, zlmlp* lp, int cnt, const int* indices, char** names) {
    sos_data* s = lp->data->sos;
    const std::int32_t n = s != nullptr ? s->count : 0;
    // The data check picks the fuller test of the list. Without it the indices are still checked,
    // since they select entries of the name table.
    if (data_check(env)) {
        if (int rc = api_check_index_list(env, 'r', n, cnt, indices); rc != 0) return rc;
    } else if (int rc = api_check_indices(env, 'r', n, cnt, indices); rc != 0) {
        return rc;
    }
    chg_notify(env, lp, kChgNamesSos);
    // Comes after the index check, which has seen n = 0 for a problem without sets.
    if (s == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    const bool made = s->names == nullptr;
    // Renaming a few sets of an unnamed problem needs a full table first: all n sets get default
    // names, then the requested ones are changed.
    if (made) {
        if (int rc = make_names(env, s, n, true); rc != 0) return rc;
        if (int rc = names_add(a, s->names, n, nullptr); rc != 0) {
            names_free(a, &s->names);
            return rc;
        }
    }
    const int rc = names_change(a, s->names, cnt, indices, const_cast<const char* const*>(names));
    // A refused rename leaves the sets as unnamed as they were.
    if (rc != 0 && made) names_free(a, &s->names);
    return rc;
}

// Drops the table only. The sets stay, and mip_sos_name then answers with its numbered default
// names.
int mip_sos_del_names(zlmenv* env, zlmlp* lp) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp->data->sos != nullptr) names_free(env_allocator(env), &lp->data->sos->names);
    return 0;
}

// ---------------------------------------------------------------- copies

int mip_clone_sos(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    const sos_data* s = src->data->sos;
    // Freed before the source is looked at, so a source without sets leaves the destination
    // without any. This also meets the condition of sos_set_data that no record is present.
    mip_sos_free(env, &dst->data->sos);
    if (s == nullptr || s->count == 0) return 0;
    char** names = s->names != nullptr ? names_array(s->names) : nullptr;
    // The begins start at 0 in a stored record, so the closing begin is the member count. The copy
    // also gives the destination column types and a MIP extension if it lacks them.
    return sos_set_data(env, dst, s->count, s->begin[s->count], s->type, s->begin, s->index, s->weight, names);
}

// Lowers the letter of continuous members and leaves other types as they are. A column in several
// sets is changed once, as 'c' no longer matches. The types array must cover every column the sets
// refer to.
void mip_sos_mark_members(char* types, const sos_data* s) {
    if (s == nullptr) return;
    for (std::int64_t k = 0; k < s->begin[s->count]; ++k)
        if (types[s->index[k]] == 'C') types[s->index[k]] = 'c';
}

}  // namespace zelmo
