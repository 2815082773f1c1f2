// Column types: the array of type letters that makes a problem mixed-integer,
// its counts by letter (stored and pending columns), and the changes of some
// or all types. A semi-continuous or semi-integer column that stops being one
// loses its semi-continuous lower bound: the bound held a threshold, not a
// bound of the new type.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kChgColTypes = 7;

// For a semi column the stored lower bound is a threshold, so mip_chg_ctype asks both of these
// questions: only a step from a semi letter to a plain one resets that bound, and a change between
// 'S' and 'N' keeps it.
bool semi(char t) { return t == 'S' || t == 'N'; }
bool plain(char t) { return t == 'C' || t == 'I' || t == 'B'; }

// Adds a scan of the stored letters to the change cache's count of pending columns, so nothing has
// to be flushed to get the number. A problem that is invalid or not mixed-integer counts as 0. The
// default branch stands for 'N', so callers may pass only the four letters 'I', 'B', 'S' and 'N'.
int count_letter(zlmenv* env, zlmlp* lp, char letter) {
    if (!lp_is_valid(lp) || !lp_is_mip(lp)) return 0;
    const lp_data* d = lp->data;
    int n = 0;
    if (d->ctype != nullptr) {
        for (std::int32_t j = 0; j < d->ncols; ++j) n += d->ctype[j] == letter;
        clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
    }
    detclock* counter = clk_current(env);
    switch (letter) {
        case 'I': return n + chg_cache_count_int(d->cache, counter);
        case 'B': return n + chg_cache_count_bin(d->cache, counter);
        case 'S': return n + chg_cache_count_semicont(d->cache, counter);
        default: return n + chg_cache_count_semiint(d->cache, counter);
    }
}

}  // namespace

// Gives every column, and all growth room up to cap, the letter 'C', which is why nint restarts at
// 0. An empty problem still gets one byte, so success always leaves a non-null array. The old
// pointer is overwritten without being freed: call this only while d->ctype is null.
int mip_ctype_alloc(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    const std::int32_t cap = d->colcap > d->ncols_rng ? d->colcap : d->ncols_rng;
    char* t = blk_alloc<char>(env_allocator(env), cap > 0 ? cap : 1);
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(t, 'C', static_cast<std::size_t>(cap > 0 ? cap : 1));
    d->ctype = t;
    d->nint = 0;
    return 0;
}

int mip_get_ctype(zlmenv* env, zlmlp* lp, char* out, int begin, int end) {
    if (int rc = lp_check_mip(lp); rc != 0) return rc;
    // Pending columns must be in the stored data before d->ncols is used as the range limit and
    // the letters are copied. Both ends are inclusive: begin 2 and end 4 write three letters to
    // out.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    if (!api_check_range(env, "ZLMgetctype", begin, end, 0, d->ncols)) return ZLMERR_INDEX_RANGE;
    if (end < begin) return 0;
    // A problem without a type array reads as all continuous.
    if (d->ctype != nullptr)
        std::memcpy(out, d->ctype + begin, static_cast<std::size_t>(end - begin + 1));
    else
        std::memset(out, 'C', static_cast<std::size_t>(end - begin + 1));
    return 0;
}

int mip_num_int(zlmenv* env, zlmlp* lp) { return count_letter(env, lp, 'I'); }
int mip_num_bin(zlmenv* env, zlmlp* lp) { return count_letter(env, lp, 'B'); }
int mip_num_semicont(zlmenv* env, zlmlp* lp) { return count_letter(env, lp, 'S'); }
int mip_num_semiint(zlmenv* env, zlmlp* lp) { return count_letter(env, lp, 'N'); }

int mip_chg_ctype(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const char* types) {
    // An empty list succeeds before the pointers are looked at, so both may be null when cnt is 0.
    if (cnt == 0) return 0;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (indices == nullptr || types == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t total = lp_num_cols(env, lp);
    // Indices and letters are checked whatever the data check says: a bad
    // index would write outside the type array, a bad letter would be stored
    // and written to every file. Repeats only with it.
    if (param_int(env, kParamDataCheck) != 0) {
        if (int rc = api_check_index_list(env, 'c', total, cnt, indices); rc != 0) return rc;
    } else if (int rc = api_check_indices(env, 'c', total, cnt, indices); rc != 0) {
        return rc;
    }
    if (int rc = api_check_ctypes(env, cnt, types); rc != 0) return rc;
    // Sent only once every index and letter has passed, so a rejected call announces no change.
    chg_notify(env, lp, kChgColTypes);
    lp_data* d = lp->data;
    if (d->ctype == nullptr)
        if (int rc = mip_ctype_alloc(env, lp); rc != 0) return rc;
    bool bounds = false;
    for (int k = 0; k < cnt; ++k) {
        const std::int32_t j = indices[k];
        const char t = types[k];
        // Columns not yet flushed have no entry in d->ctype or d->lb, so their letter goes to the
        // cache. Their old letter is not looked at here, hence a bound change is announced for
        // them in any case.
        if (j >= d->ncols) {
            if (int rc = chg_cache_set_ctype(env, d->cache, j, t); rc != 0) return rc;
            bounds = true;
            continue;
        }
        const char old = d->ctype[j];
        // An 'S' column with lower bound 2 that becomes 'I' gets lower bound 0, while nint stays
        // the same because both letters are noncontinuous.
        if (semi(old) && plain(t)) {
            d->lb[j] = 0.0;
            bounds = true;
        }
        // nint counts every stored letter other than 'C', semi-continuous ones included. The old
        // letter is read from the array on each pass, so a repeated index keeps the count right
        // and its last letter wins.
        if (t == 'C' && old != 'C') --d->nint;
        if (t != 'C' && old == 'C') ++d->nint;
        d->ctype[j] = t;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt));
    if (bounds) chg_notify(env, lp, kChgColBounds);
    lp_set_type(lp);
    return 0;
}

int mip_copy_ctype(zlmenv* env, zlmlp* lp, const char* types) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (types == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    if (int rc = api_check_ctypes(env, d->ncols, types); rc != 0) return rc;
    chg_notify(env, lp, kChgColTypes);
    std::int32_t nonc = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) nonc += types[j] != 'C';
    if (d->ctype == nullptr)
        if (int rc = mip_ctype_alloc(env, lp); rc != 0) return rc;
    std::memcpy(d->ctype, types, static_cast<std::size_t>(d->ncols));
    // Must follow mip_ctype_alloc, which resets nint to 0. The letters "CIBC" give 2.
    d->nint = nonc;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols));
    lp_set_type(lp);
    return 0;
}

}  // namespace zelmo
