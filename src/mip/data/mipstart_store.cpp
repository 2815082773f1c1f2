// MIP starts of a problem: the set record, additions and changes that merge
// given entries into sorted sparse starts, and the all-or-nothing rule that
// a failed call leaves the stored starts exactly as they were.
//
// A merge costs O(columns) per listed start: two dense work arrays (a mark
// and a value per column) take the stored entries, then the given ones in
// order, and are read back in column order. Start indices, begins and column
// indices are always checked, since a bad one would write outside the
// arrays; the data check adds repeats, NaN and huge values.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

// Room for the names of a new table: bytes per start.
constexpr std::int64_t kNameBytesPerStart = 17;

// Additions and changes share one path: arguments are checked, merge_into builds merged copies of
// the listed starts in staging arrays, and only when all merges succeed do the copies replace the
// stored arrays. mst_add first appends empty starts so that the same merge serves both calls, and
// cuts them off again on failure. The set owns its per-start arrays, its name table and one
// identity map that several starts may share as their index array, so freeing and in-place
// rewriting must treat that map apart. Column deletions later compact the sorted entries in place.
mem_allocator* alloc(zlmenv* env) { return env_allocator(env); }

// Compares with the identity map before freeing, because that array belongs to the set and other
// starts may still point to it. The zeroed count and capacity leave the slot as an empty start.
void free_start(zlmenv* env, mipstart_set* s, int i) {
    if (s->col_index[i] != s->identity_map) mem_free_and_null(alloc(env), &s->col_index[i]);
    s->col_index[i] = nullptr;
    mem_free_and_null(alloc(env), &s->col_value[i]);
    s->entry_count[i] = 0;
    s->entry_capacity[i] = 0;
}

// The zeroed record means no starts, no capacity, no names and null per-start arrays, which
// set_grow and mst_free_set build on. Nothing reaches the caller unless the map was allocated too.
int set_create(zlmenv* env, std::int32_t ncols, mipstart_set** out) {
    mem_allocator* a = alloc(env);
    auto* s = static_cast<mipstart_set*>(mem_calloc(a, 1, sizeof(mipstart_set)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->identity_map = blk_alloc<std::int32_t>(a, ncols);
    if (s->identity_map == nullptr) {
        mem_free(a, s);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < ncols; ++j) s->identity_map[j] = j;
    s->identity_len = ncols;
    *out = s;
    return 0;
}

// Every per-start array at cap slots; the set is unchanged on failure
// beyond arrays that grew.
int set_grow(zlmenv* env, mipstart_set* s, std::int64_t cap) {
    mem_allocator* a = alloc(env);
    if (cap > INT32_MAX) return ZLMERR_OVERFLOW;
    int rc = blk_resize(a, &s->effort_level, cap);
    if (rc == 0) rc = blk_resize(a, &s->col_index, cap);
    if (rc == 0) rc = blk_resize(a, &s->col_value, cap);
    if (rc == 0) rc = blk_resize(a, &s->entry_count, cap);
    if (rc == 0) rc = blk_resize(a, &s->entry_capacity, cap);
    // The capacity is raised only after all five arrays have grown. If one fails, the old capacity
    // still holds for each of them, and a later call can resize them again.
    if (rc == 0) s->capacity = static_cast<std::int32_t>(cap);
    return rc;
}

// The last start has no following begin, so nzcnt closes it: begins 0 and 3 with nzcnt 5 give
// counts 3 and 2.
std::int64_t given_count(int i, int mcnt, std::int64_t nzcnt, const std::int64_t* beg) {
    return (i + 1 < mcnt ? beg[i + 1] : nzcnt) - beg[i];
}

// Begins non-decreasing inside 0..nzcnt and column indices of the problem:
// always run, since the merge indexes the work arrays with them.
int check_structure(zlmenv* env, int mcnt, std::int64_t nzcnt, const std::int64_t* beg, const int* ind,
                    std::int32_t ncols) {
    // Null begins mean that only levels were given. The first begin may be above 0; entries before
    // it belong to no start and are skipped here and in the merge.
    if (beg == nullptr || mcnt == 0) return 0;
    if (beg[0] < 0 || beg[0] > nzcnt) return ZLMERR_INDEX_RANGE;
    for (int i = 1; i < mcnt; ++i) {
        // A decreasing begin would give the preceding start a negative count. Equal begins are
        // fine and denote an empty start.
        if (beg[i] < beg[i - 1]) return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(i));
        if (beg[i] > nzcnt) return ZLMERR_INDEX_RANGE;
    }
    for (std::int64_t k = beg[0]; k < nzcnt; ++k)
        if (ind[k] < 0 || ind[k] >= ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(k));
    return 0;
}

// Reads from beg[0] up to nzcnt, so it must run after check_structure has shown that beg[0] lies
// within that range.
int check_values(zlmenv* env, std::int64_t nzcnt, const std::int64_t* beg, int mcnt, const double* val) {
    if (val == nullptr || mcnt == 0) return 0;
    const std::int64_t first = beg[0];
    if (int rc = api_check_nan(env, nzcnt - first, val + first); rc != 0) return rc;
    return api_check_finite(env, nzcnt - first, val + first);
}

// Entry arrays come as a full set of three or not at all. Without them the call must at least
// carry levels, and nzcnt must be 0, since there is nothing to count.
int check_arrays(zlmenv* env, int mcnt, std::int64_t nzcnt, const std::int64_t* beg, const int* ind,
                 const double* val, const int* effort) {
    const int given = (beg != nullptr) + (ind != nullptr) + (val != nullptr);
    if (given != 0 && given != 3) return ZLMERR_NULL_POINTER;
    if (given == 0 && (effort == nullptr || nzcnt > 0)) return ZLMERR_NULL_POINTER;
    if (mcnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

// A merged copy of one start: the source entries, then the given ones
// (later wins), read back in column order.
struct merger {
    zlmenv* env;
    std::int32_t ncols;
    // One flag per column, all zero between merges. merge depends on that, so that one start's
    // columns do not leak into the next.
    char* mark = nullptr;
    double* value = nullptr;
    // Grows over all merges made with this object; merge_into charges it to the deterministic
    // clock once at the end.
    std::uint64_t work = 0;
    ~merger() {
        mem_free_and_null(alloc(env), &mark);
        mem_free_and_null(alloc(env), &value);
    }
    int init() {
        mark = blk_calloc<char>(alloc(env), ncols);
        value = blk_alloc<double>(alloc(env), ncols);
        return mark == nullptr || value == nullptr ? ZLMERR_NO_MEMORY : 0;
    }
    // With stored columns 2, 5 and given columns 5, 1, the result is 1, 2, 5, and column 5 takes
    // the given value. The outputs are new arrays owned by the caller; they are not written when
    // memory runs out.
    int merge(const std::int32_t* sidx, const double* sval, std::int32_t scount, const int* gidx,
              const double* gval, std::int64_t gcount, std::int32_t** out_idx, double** out_val,
              std::int32_t* out_count, std::int32_t* out_cap) {
        std::int64_t cap = scount + gcount;
        // Distinct columns can exceed neither the number of entries nor ncols, so this bound is
        // enough even when the given entries repeat columns.
        if (cap > ncols) cap = ncols;
        std::int32_t* oi = blk_alloc<std::int32_t>(alloc(env), cap);
        double* ov = blk_alloc<double>(alloc(env), cap);
        if (oi == nullptr || ov == nullptr) {
            mem_free_and_null(alloc(env), &oi);
            mem_free_and_null(alloc(env), &ov);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < scount; ++k) {
            mark[sidx[k]] = 1;
            value[sidx[k]] = sval[k];
        }
        for (std::int64_t k = 0; k < gcount; ++k) {
            mark[gidx[k]] = 1;
            value[gidx[k]] = gval[k];
        }
        std::int32_t n = 0;
        for (std::int32_t j = 0; j < ncols; ++j) {
            if (mark[j] == 0) continue;
            // Clearing each mark as it is read restores the all-zero state without a separate
            // pass.
            mark[j] = 0;
            oi[n] = j;
            ov[n] = value[j];
            ++n;
        }
        work += static_cast<std::uint64_t>(ncols) + static_cast<std::uint64_t>(scount + gcount);
        *out_idx = oi;
        *out_val = ov;
        *out_count = n;
        *out_cap = static_cast<std::int32_t>(cap);
        return 0;
    }
};

// The merge of mst_change over the listed starts, staged in new arrays and
// installed only when every start merged.
int merge_into(zlmenv* env, zlmlp* lp, mipstart_set* s, int mcnt, const int* starts, std::int64_t nzcnt,
               const std::int64_t* beg, const int* ind, const double* val) {
    // With no entries the starts are left untouched, which is why mst_add gives new starts their
    // empty arrays itself.
    if (nzcnt == 0 || beg == nullptr) return 0;
    mem_allocator* a = alloc(env);
    merger m{env, lp->data->ncols};
    int rc = m.init();
    auto** si = blk_calloc<std::int32_t*>(a, mcnt);
    auto** sv = blk_calloc<double*>(a, mcnt);
    auto* sc = blk_calloc<std::int32_t>(a, mcnt);
    auto* scap = blk_calloc<std::int32_t>(a, mcnt);
    // Holds, per stored start, the last list position that merged it, or -1. This is how a start
    // listed more than once gathers all its changes.
    auto* latest = blk_alloc<std::int32_t>(a, s->count);
    if (rc == 0 && (si == nullptr || sv == nullptr || sc == nullptr || scap == nullptr || latest == nullptr))
        rc = ZLMERR_NO_MEMORY;
    if (rc == 0)
        for (int k = 0; k < s->count; ++k) latest[k] = -1;
    for (int i = 0; i < mcnt && rc == 0; ++i) {
        const int t = starts[i];
        const int from = latest[t];
        const std::int64_t n = given_count(i, mcnt, nzcnt, beg);
        // A repeated start builds on its own staged result, not on the stored one. For starts 4, 4
        // the second merge reads the output of position 0, so both groups of entries count.
        if (from >= 0)
            rc = m.merge(si[from], sv[from], sc[from], ind + beg[i], val + beg[i], n, &si[i], &sv[i], &sc[i],
                         &scap[i]);
        else
            rc = m.merge(s->col_index[t], s->col_value[t], s->entry_count[t], ind + beg[i], val + beg[i], n,
                         &si[i], &sv[i], &sc[i], &scap[i]);
        if (rc == 0) latest[t] = i;
    }
    if (rc == 0) {
        for (int i = 0; i < mcnt; ++i) {
            const int t = starts[i];
            // An earlier staged copy of a repeated start was only an input to the later one, so it
            // is released and just the last is installed.
            if (latest[t] != i) {
                mem_free_and_null(a, &si[i]);
                mem_free_and_null(a, &sv[i]);
                continue;
            }
            // No step from here on can fail, so the stored arrays may now be given up one after
            // another.
            free_start(env, s, t);
            s->col_index[t] = si[i];
            s->col_value[t] = sv[i];
            s->entry_count[t] = sc[i];
            s->entry_capacity[t] = scap[i];
        }
    } else if (si != nullptr && sv != nullptr) {
        // The pointer arrays were zeroed at allocation, so positions that no merge reached hold
        // null here. The stored starts have not been touched.
        for (int i = 0; i < mcnt; ++i) {
            mem_free_and_null(a, &si[i]);
            mem_free_and_null(a, &sv[i]);
        }
    }
    clk_charge_env(env, m.work + static_cast<std::uint64_t>(mcnt));
    mem_free_and_null(a, &si);
    mem_free_and_null(a, &sv);
    mem_free_and_null(a, &sc);
    mem_free_and_null(a, &scap);
    mem_free_and_null(a, &latest);
    return rc;
}

// If a start is listed twice, its last level wins. The internal "no level" mark is not accepted
// from callers and becomes 0.
void set_efforts(mipstart_set* s, int mcnt, const int* starts, const int* effort) {
    if (effort == nullptr) return;
    for (int i = 0; i < mcnt; ++i) s->effort_level[starts[i]] = effort[i];
    for (int i = 0; i < mcnt; ++i)
        if (s->effort_level[starts[i]] == kMipStartNoLevel) s->effort_level[starts[i]] = 0;
}

// Removes starts first..count-1 and their names (appended by a failed call).
void drop_tail(zlmenv* env, mipstart_set* s, int first) {
    // s->count covers just the slots that mst_add had initialized before it failed, so no unset
    // pointer is freed.
    for (int i = first; i < s->count; ++i) free_start(env, s, i);
    s->count = first;
    if (s->names != nullptr && names_count(s->names) > first) names_truncate(s->names, first);
}

int ensure_ext(zlmenv* env, zlmlp* lp) { return lp->mip == nullptr ? mip_ext_create(env, lp) : 0; }

// Keeps the name table as long as the set: once a table exists, starts added without names still
// get an entry in it.
int add_names(zlmenv* env, mipstart_set* s, int before, int mcnt, char** names) {
    mem_allocator* a = alloc(env);
    if (names == nullptr) return s->names != nullptr ? names_add(a, s->names, mcnt, nullptr) : 0;
    if (s->names == nullptr) {
        int rc = 0;
        s->names = names_create(a, before + mcnt, kNameBytesPerStart * (before + mcnt), 'm', 1, &rc);
        if (s->names == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
        // The first named addition may follow unnamed starts. They take the first "before"
        // positions, so that name i matches start i.
        if (before > 0)
            if (int r = names_add(a, s->names, before, nullptr); r != 0) return r;
    }
    return names_add(a, s->names, mcnt, const_cast<const char* const*>(names));
}

}  // namespace

// Returns null alike for an invalid problem, a missing MIP extension and a missing set, so one
// null test covers all three.
mipstart_set* mst_of(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->mip != nullptr ? lp->mip->mipstarts : nullptr;
}

// ---------------------------------------------------------------- additions and changes

int mst_add(zlmenv* env, zlmlp* lp, int mcnt, std::int64_t nzcnt, const std::int64_t* beg, const int* ind,
            const double* val, const int* effort, char** names) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = ensure_ext(env, lp); rc != 0) return rc;
    // A reference to the problem's own pointer: creating the set stores it there at once, and
    // freeing it on failure clears it there.
    mipstart_set*& s = lp->mip->mipstarts;
    const bool created = s == nullptr;
    if (created)
        if (int rc = set_create(env, lp->data->ncols, &s); rc != 0) return rc;
    if (mcnt == 0) return 0;
    const int before = s->count;
    const bool had_names = s->names != nullptr;
    int rc = check_arrays(env, mcnt, nzcnt, beg, ind, val, effort);
    if (rc == 0) rc = check_structure(env, mcnt, nzcnt, beg, ind, lp->data->ncols);
    if (rc == 0 && param_int(env, kParamDataCheck) != 0) rc = check_values(env, nzcnt, beg, mcnt, val);
    std::int64_t total = static_cast<std::int64_t>(before) + mcnt;
    if (rc == 0 && total > INT32_MAX) rc = ZLMERR_OVERFLOW;
    // Room grows ahead of need: a first addition of 3 starts reserves 7 slots, and with 6 stored,
    // 3 more make 9 and reserve 18. The doubled size is capped at INT32_MAX, which still holds the
    // checked total.
    if (rc == 0 && s->capacity == 0) rc = set_grow(env, s, 2 * static_cast<std::int64_t>(mcnt) + 1);
    else if (rc == 0 && total > s->capacity) rc = set_grow(env, s, 2 * total > INT32_MAX ? INT32_MAX : 2 * total);
    int* list = rc == 0 ? blk_alloc<int>(alloc(env), mcnt) : nullptr;
    if (rc == 0 && list == nullptr) rc = ZLMERR_NO_MEMORY;
    // Empty starts first, so that the merge below sees them as stored ones.
    for (int k = 0; k < mcnt && rc == 0; ++k) {
        const int i = before + k;
        s->effort_level[i] = kMipStartNoLevel;
        s->entry_count[i] = 0;
        s->entry_capacity[i] = 0;
        s->col_index[i] = nullptr;
        s->col_value[i] = nullptr;
        list[k] = i;
        // The count rises slot by slot, and only once the slot's pointers are null, so drop_tail
        // can undo a partial addition.
        ++s->count;
    }
    if (rc == 0) rc = merge_into(env, lp, s, mcnt, list, nzcnt, beg, ind, val);
    // Starts the merge left alone still need their (empty) arrays.
    for (int k = 0; k < mcnt && rc == 0; ++k) {
        const int i = before + k;
        if (s->col_index[i] != nullptr) continue;
        s->col_index[i] = blk_alloc<std::int32_t>(alloc(env), 1);
        s->col_value[i] = blk_alloc<double>(alloc(env), 1);
        if (s->col_index[i] == nullptr || s->col_value[i] == nullptr) rc = ZLMERR_NO_MEMORY;
    }
    if (rc == 0) {
        set_efforts(s, mcnt, list, effort);
        if (effort == nullptr)
            for (int k = 0; k < mcnt; ++k) s->effort_level[before + k] = 0;
        // Names come last among the steps that can fail; any error up to here goes through the
        // same undo below.
        rc = add_names(env, s, before, mcnt, names);
    }
    mem_free_and_null(alloc(env), &list);
    if (rc != 0) {
        drop_tail(env, s, before);
        // drop_tail shortens a table that existed before; one created by this call goes entirely,
        // so the earlier starts are unnamed again.
        if (!had_names) names_free(alloc(env), &s->names);
        if (created) mst_free_set(env, &s);
    }
    return rc;
}

int mst_change(zlmenv* env, zlmlp* lp, int mcnt, const int* starts, std::int64_t nzcnt, const std::int64_t* beg,
               const int* ind, const double* val, const int* effort) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mipstart_set* s = mst_of(lp);
    if (s == nullptr) return ZLMERR_NO_MIPSTART;
    if (mcnt == 0) return 0;
    if (starts == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = check_arrays(env, mcnt, nzcnt, beg, ind, val, effort); rc != 0) return rc;
    // Start indices are checked even with the data check off, because they index the set's arrays
    // and the "seen" flags directly.
    for (int i = 0; i < mcnt; ++i)
        if (starts[i] < 0 || starts[i] >= s->count) return ZLMERR_INDEX_RANGE;
    const bool data_check = param_int(env, kParamDataCheck) != 0;
    if (data_check) {
        // Repeated starts are an error only under the data check. Without it they are accepted,
        // and merge_into applies them in list order.
        char* seen = blk_calloc<char>(alloc(env), s->count);
        if (seen == nullptr) return ZLMERR_NO_MEMORY;
        int rc = 0;
        for (int i = 0; i < mcnt && rc == 0; ++i) {
            if (seen[starts[i]] != 0) rc = ZLMERR_DUP_ENTRY;
            seen[starts[i]] = 1;
        }
        mem_free(alloc(env), seen);
        if (rc != 0) return rc;
    }
    if (int rc = check_structure(env, mcnt, nzcnt, beg, ind, lp->data->ncols); rc != 0) return rc;
    if (data_check)
        if (int rc = check_values(env, nzcnt, beg, mcnt, val); rc != 0) return rc;
    if (int rc = merge_into(env, lp, s, mcnt, starts, nzcnt, beg, ind, val); rc != 0) return rc;
    // Levels change only after the merge has succeeded, since a failed call must leave them as
    // they were too.
    set_efforts(s, mcnt, starts, effort);
    return 0;
}

int mst_replace_with_one(zlmenv* env, zlmlp* lp, std::int64_t nzcnt, const int* ind, const double* val) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (int rc = lp_check_mip(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = ensure_ext(env, lp); rc != 0) return rc;
    mst_free_set(env, &lp->mip->mipstarts);
    const std::int64_t beg = 0;
    // Null levels give the new start level 0, and null names leave it unnamed.
    return mst_add(env, lp, 1, nzcnt, &beg, ind, val, nullptr, nullptr);
}

// Leaves an empty set rather than none. The new set is built before the old one is freed, so
// running out of memory keeps the old starts.
int mst_set_reset(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return ZLMERR_NULL_POINTER;
    mipstart_set* fresh = nullptr;
    if (int rc = set_create(env, lp->data->ncols, &fresh); rc != 0) return rc;
    mst_free_set(env, &lp->mip->mipstarts);
    lp->mip->mipstarts = fresh;
    return 0;
}

// Takes over effort, index, value, entries and the arrays behind them in either case: the set owns
// them on success, and they are freed on failure. The caller must not use them as its own
// afterwards.
int mst_set_from_arrays(zlmenv* env, std::int32_t ncols, std::int32_t count, std::int32_t* effort,
                        std::int32_t** index, double** value, std::int32_t* entries, mipstart_set** out) {
    mem_allocator* a = alloc(env);
    *out = nullptr;
    mipstart_set* s = nullptr;
    int rc = set_create(env, ncols, &s);
    std::int32_t* caps = rc == 0 ? blk_alloc<std::int32_t>(a, count) : nullptr;
    if (rc == 0 && caps == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc != 0) {
        for (std::int32_t i = 0; i < count; ++i) {
            mem_free_and_null(a, &index[i]);
            mem_free_and_null(a, &value[i]);
        }
        mem_free(a, effort);
        mem_free(a, index);
        mem_free(a, value);
        mem_free(a, entries);
        // The arrays are not attached yet and the count is still 0, so this frees only the new
        // set's own memory.
        if (s != nullptr) mst_free_set(env, &s);
        return rc;
    }
    // The capacities start as a separate copy of the entry counts, since column deletions later
    // lower the counts alone.
    std::memcpy(caps, entries, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    s->count = s->capacity = count;
    s->effort_level = effort;
    s->col_index = index;
    s->col_value = value;
    s->entry_count = entries;
    s->entry_capacity = caps;
    *out = s;
    return 0;
}

void mst_free_set(zlmenv* env, mipstart_set** set) {
    if (set == nullptr || *set == nullptr) return;
    mipstart_set* s = *set;
    mem_allocator* a = alloc(env);
    // The starts go before the identity map: once that pointer is null, free_start could no longer
    // recognize a shared map and would free it again.
    for (int i = 0; i < s->count; ++i) free_start(env, s, i);
    mem_free_and_null(a, &s->effort_level);
    mem_free_and_null(a, &s->col_index);
    mem_free_and_null(a, &s->col_value);
    mem_free_and_null(a, &s->entry_count);
    mem_free_and_null(a, &s->entry_capacity);
    mem_free_and_null(a, &s->identity_map);
    names_free(a, &s->names);
    mem_free_and_null(a, set);
}

// The MIP extension frees its starts through this name.
void mipstart_set_free(zlmenv* env, mipstart_set** set) { mst_free_set(env, set); }

// ---------------------------------------------------------------- small accessors

int mst_set_size(const mipstart_set* set) { return set != nullptr ? set->count : 0; }

int mst_entry_count(const mipstart_set* set, int i) {
    return set != nullptr && i >= 0 && i < set->count ? set->entry_count[i] : 0;
}

// Unlike mst_entry_count, this pair checks nothing: the set must exist and i must lie in
// 0..count-1.
int mst_get_effort(const mipstart_set* set, int i) { return set->effort_level[i]; }
void mst_set_effort(mipstart_set* set, int i, int level) { set->effort_level[i] = level; }

// Returns the previous value so that a caller can put it back after a temporary switch.
int mst_set_check_only(mipstart_set* set, int value) {
    const int old = set->check_only;
    set->check_only = value;
    return old;
}

int mst_has_names(const zlmlp* lp) {
    const mipstart_set* s = mst_of(lp);
    return s != nullptr && s->names != nullptr;
}

char** mst_names_array(const zlmlp* lp) {
    const mipstart_set* s = mst_of(lp);
    return s != nullptr && s->names != nullptr ? names_array(s->names) : nullptr;
}

// The set becomes the owner of the table and frees it with itself; null leaves the starts unnamed.
void mst_set_names(zlmenv* env, mipstart_set* set, name_set* table) {
    names_free(alloc(env), &set->names);
    set->names = table;
}

// ---------------------------------------------------------------- column deletions

void mst_on_delete_col_set(mipstart_set* set, const std::int32_t* new_index, std::int32_t n, std::uint64_t* work) {
    if (set == nullptr) return;
    std::uint64_t w = 0;
    for (int i = 0; i < set->count; ++i) {
        std::int32_t* idx = set->col_index[i];
        double* val = set->col_value[i];
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < set->entry_count[i]; ++k) {
            const std::int32_t j = idx[k];
            // A negative map value means the column is deleted, and columns at n or above keep
            // their number. With map 0, -1, 1, 2 a start on columns 1 and 3 keeps one entry, now
            // on column 2.
            const std::int32_t to = j < n ? new_index[j] : j;
            if (to < 0) continue;
            // "kept" never passes k, so writing in place cannot overwrite an entry that is still
            // to be read.
            idx[kept] = to;
            val[kept] = val[k];
            ++kept;
        }
        w += static_cast<std::uint64_t>(set->entry_count[i]);
        set->entry_count[i] = kept;
    }
    if (work != nullptr) *work += w;
}

void mst_on_delete_col_range(mipstart_set* set, int first, int last, std::uint64_t* work) {
    if (set == nullptr || last < first) return;
    const std::int32_t gone = last - first + 1;
    std::uint64_t w = 0;
    for (int i = 0; i < set->count; ++i) {
        std::int32_t* idx = set->col_index[i];
        double* val = set->col_value[i];
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < set->entry_count[i]; ++k) {
            const std::int32_t j = idx[k];
            if (j >= first && j <= last) continue;
            // Columns behind the range move down by its length: deleting 2..4 turns columns 1, 3,
            // 6 into 1, 3. The order stays ascending.
            idx[kept] = j > last ? j - gone : j;
            val[kept] = val[k];
            ++kept;
        }
        w += static_cast<std::uint64_t>(set->entry_count[i]);
        set->entry_count[i] = kept;
    }
    if (work != nullptr) *work += w;
}

// The column-deletion workers hand the MIP extension's parts one map.
int mipstart_delete_cols(zlmenv* env, mipstart_set* set, const std::int32_t* map, std::int32_t n) {
    std::uint64_t work = 0;
    // A start rebuilt from a complete solution shares the identity map;
    // compacting in place must not rewrite the set's own map.
    for (int i = 0; set != nullptr && i < set->count; ++i) {
        if (set->col_index[i] != set->identity_map) continue;
        std::int32_t* own = blk_alloc<std::int32_t>(alloc(env), set->entry_capacity[i]);
        // No index has been renumbered at this point, so after a failure the starts still hold
        // their old column numbers; some merely have private copies of the map.
        if (own == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(own, set->identity_map, sizeof(std::int32_t) * static_cast<std::size_t>(set->entry_count[i]));
        set->col_index[i] = own;
    }
    mst_on_delete_col_set(set, map, n, &work);
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo
