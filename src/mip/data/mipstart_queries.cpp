// MIP starts read back, counted, named, looked up and deleted, and the
// discrete part of a dense solution listed as start entries.
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Each query and deletion here first applies pending problem changes with chg_flush, then fetches
// the set through mst_of; mst_display_name alone skips the flush. Deletion works in three steps:
// free_start releases the arrays of a doomed start, move_start closes the gap by moving later
// starts down, and the name table is cut at the same positions so that name i still belongs to
// start i. Removing every start frees the whole set, after which reading or deleting starts
// reports that there are none.
mem_allocator* alloc(zlmenv* env) { return env_allocator(env); }

// The index array may be the set's shared identity map, which belongs to the set, so that pointer
// is only dropped. The entry count stays as it was; callers overwrite the slot or leave it beyond
// s->count.
void free_start(zlmenv* env, mipstart_set* s, int i) {
    if (s->col_index[i] != s->identity_map) mem_free_and_null(alloc(env), &s->col_index[i]);
    s->col_index[i] = nullptr;
    mem_free_and_null(alloc(env), &s->col_value[i]);
}

// Moves pointers, not entries: slot "to" becomes the owner and must have been freed or moved away
// before. The stale pointers left in "from" must be overwritten or fall outside s->count, or they
// would be freed twice.
void move_start(mipstart_set* s, int from, int to) {
    s->col_index[to] = s->col_index[from];
    s->col_value[to] = s->col_value[from];
    s->entry_count[to] = s->entry_count[from];
    s->entry_capacity[to] = s->entry_capacity[from];
    s->effort_level[to] = s->effort_level[from];
}

}  // namespace

int mst_get(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt_p, std::int64_t* beg, int* ind, double* val, int* effort,
            std::int64_t space, std::int64_t* surplus_p, int begin, int end) {
    if (surplus_p != nullptr) *surplus_p = 0;
    if (nzcnt_p != nullptr) *nzcnt_p = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const mipstart_set* s = mst_of(lp);
    if (s == nullptr) return ZLMERR_NO_MIPSTART;
    if (!api_check_range(env, "ZLMgetmipstarts", begin, end, 0, s->count)) return ZLMERR_INDEX_RANGE;
    // The three entry arrays come together or not at all; without them a call can still fetch the
    // surplus and the levels.
    const int given = (beg != nullptr) + (ind != nullptr) + (val != nullptr);
    if (surplus_p == nullptr || (given != 0 && given != 3)) return ZLMERR_NULL_POINTER;
    std::int64_t total = 0;
    for (int i = begin; i <= end; ++i) total += s->entry_count[i];
    *surplus_p = space - total;
    // The surplus is stored before this return, so a short buffer tells the caller the size
    // needed: 12 entries with space 10 give -2, and space 0 gives -12.
    if (*surplus_p < 0) return ZLMERR_NEGATIVE_SURPLUS;
    if (space == 0) return 0;
    if (effort != nullptr)
        for (int i = begin; i <= end; ++i)
            effort[i - begin] = s->effort_level[i] == kMipStartNoLevel ? 0 : s->effort_level[i];
    if (given == 3) {
        std::int64_t at = 0;
        for (int i = begin; i <= end; ++i) {
            // Begins count from the start of the caller's buffers, not from the set: starts with 2
            // and 3 entries give begins 0 and 2, and a total of 5.
            beg[i - begin] = at;
            const auto n = static_cast<std::size_t>(s->entry_count[i]);
            std::memcpy(ind + at, s->col_index[i], n * sizeof(int));
            std::memcpy(val + at, s->col_value[i], n * sizeof(double));
            at += s->entry_count[i];
        }
        if (nzcnt_p != nullptr) *nzcnt_p = total;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(end >= begin ? end - begin + 1 : 0));
    return 0;
}

// A failed flush also returns 0, so only status tells it apart from a problem without starts.
int mst_get_num(zlmenv* env, zlmlp* lp, int* status) {
    const int rc = chg_flush(env, lp);
    if (status != nullptr) *status = rc;
    if (rc != 0) return 0;
    return mst_set_size(mst_of(lp));
}

int mst_del_range(zlmenv* env, zlmlp* lp, int begin, int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mipstart_set* s = mst_of(lp);
    if (s == nullptr) return ZLMERR_NO_MIPSTART;
    if (begin > end || begin < 0 || end >= s->count) return ZLMERR_INDEX_RANGE;
    if (begin == 0 && end == s->count - 1) {
        mst_free_set(env, &lp->mip->mipstarts);
        return 0;
    }
    for (int i = begin; i <= end; ++i) free_start(env, s, i);
    const int gone = end - begin + 1;
    // Going upward means each target slot has already been freed or moved away. Deleting 1..2 of
    // five starts moves 3 to 1 and 4 to 2.
    for (int i = end + 1; i < s->count; ++i) move_start(s, i, i - gone);
    s->count -= gone;
    if (s->names != nullptr) names_delete_range(alloc(env), s->names, begin, end);
    clk_charge_env(env, static_cast<std::uint64_t>(s->count) + static_cast<std::uint64_t>(gone));
    return 0;
}

// On return delstat maps old positions to new ones, with -1 for deleted starts: flags 0, 1, 0
// become 0, -1, 1.
int mst_del_set(zlmenv* env, zlmlp* lp, int* delstat) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mipstart_set* s = mst_of(lp);
    if (s == nullptr) return ZLMERR_NO_MIPSTART;
    if (s->count == 0) return 0;
    if (delstat == nullptr) return ZLMERR_NULL_POINTER;
    const int count = s->count;
    int next = 0;
    for (int i = 0; i < count; ++i) {
        if (delstat[i] != 0) {
            free_start(env, s, i);
            delstat[i] = -1;
            continue;
        }
        if (i != next) move_start(s, i, next);
        delstat[i] = next++;
    }
    s->count = next;
    // Names go from the highest index down, so that one removal does not shift the position of a
    // name still to be removed.
    if (s->names != nullptr)
        for (int i = count - 1; i >= 0; --i)
            if (delstat[i] < 0) names_delete_one(alloc(env), s->names, i);
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    if (next == 0) mst_free_set(env, &lp->mip->mipstarts);
    return 0;
}

int mst_get_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space, std::int64_t* surplus_p,
                  int begin, int end) {
    if (surplus_p != nullptr) *surplus_p = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const mipstart_set* s = mst_of(lp);
    if (s == nullptr || s->names == nullptr) return ZLMERR_NO_NAMES;
    if (!api_check_range(env, "ZLMgetmipstartname", begin, end, 0, s->count)) return ZLMERR_INDEX_RANGE;
    return names_copy_range(s->names, names, store, space, surplus_p, begin, end);
}

int mst_find_name(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const mipstart_set* s = mst_of(lp);
    if (s == nullptr || s->names == nullptr) return ZLMERR_NO_NAMES;
    const std::int32_t i = names_find(s->names, name);
    if (i < 0) return ZLMERR_NAME_NOT_FOUND;
    *index = i;
    return 0;
}

const char* mst_display_name(zlmenv* env, zlmlp* lp, int i) {
    const mipstart_set* s = mst_of(lp);
    if (s != nullptr && s->names != nullptr)
        return i >= 0 && i < names_count(s->names) ? names_get(s->names, i) : nullptr;
    // Without a name table the name is made from the position, counted from one, so start 0 is
    // "m1". It lives in the environment's scratch buffer and lasts only until that is used again.
    char* buf = str_name_scratch(env);
    std::snprintf(buf, 24, "m%lld", static_cast<long long>(i) + 1);
    return buf;
}

// The name matcher of the runtime finds start names through this one.
const char* mipstart_name(zlmenv* env, zlmlp* lp, int i) { return mst_display_name(env, lp, i); }

// With index or value null the entries are only counted, so a caller can size its arrays first and
// call again. Entries come out in ascending column order.
int mst_discrete_entries(zlmenv* env, zlmlp* lp, const double* x, int n, int* count, int* index, double* value) {
    *count = 0;
    const char* ctype = lp->data->ctype;
    if (ctype == nullptr) return 0;
    char* types = blk_alloc<char>(alloc(env), n);
    if (types == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(types, ctype, static_cast<std::size_t>(n));
    // The marking works on a copy, which keeps the problem's own column types unchanged while SOS
    // members can be told from plain continuous columns.
    mip_sos_mark_members(types, lp->data->sos);
    int k = 0;
    for (int j = 0; j < n; ++j) {
        if (types[j] == 'C') continue;
        if (index != nullptr && value != nullptr) {
            index[k] = j;
            value[k] = x[j];
        }
        ++k;
    }
    *count = k;
    mem_free(alloc(env), types);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace zelmo
