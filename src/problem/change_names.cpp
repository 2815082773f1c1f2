// Names of rows, columns, the problem and its objective. A problem has row
// (column) names for all of its stored rows (columns) or for none: the first
// name set gives every other stored entry a default name. Stored names are
// renamed through a name table wrapped around the problem's own arrays for
// the time of the rename; names of pending entries live in the cache.
// Renames drop only the attached copies of the problem (change code 24).
#include <climits>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

// Name removal of the other named parts, by their owners.

namespace zelmo {

// These three share one signature so that lp_del_names can run them from a single list once the
// row and column names are gone.
int qcp_del_names(zlmenv* env, zlmlp* lp);
int mip_sos_del_names(zlmenv* env, zlmlp* lp);
int gc_del_names(zlmenv* env, zlmlp* lp);

namespace {

// The step used when the growth parameter is negative. Together with kBytesPerName it gives 100 *
// 17 = 1700 bytes of text growth; a parameter of 50 gives 50 names and 850 bytes.
constexpr std::int32_t kDefaultNameStep = 100;
constexpr std::int64_t kBytesPerName = 17;

// One kind of names (rows or columns) of the data, by reference.
struct name_side {
    // The pointer members refer to fields of lp_data, so replacing an array through them changes
    // the problem itself. The members from count on are copies: a name_side must be built anew
    // once the number of stored entries or the capacity has changed.
    char*** names;
    char** store;
    std::int64_t* size;
    std::int32_t* counter;
    std::int32_t count;
    std::int32_t cap;
    int letter;
    int growth_param;

    // Here count is the number of stored rows, without pending ones. An index at or above it
    // belongs to the cache, which is how rename_side_named tells the two apart.
    static name_side rows(lp_data* d) {
        return {&d->rowname, &d->rownamestore, &d->rownamesz, &d->rowname_next,
                d->nrows, d->rowcap, 'c', kParamRowGrowth};
    }
    static name_side cols(lp_data* d) {
        return {&d->colname, &d->colnamestore, &d->colnamesz, &d->colname_next,
                d->ncols, d->colcap, 'x', kParamColGrowth};
    }
    // Both arrays are needed. A side with just one of them counts as unnamed, and ensure_defaults
    // frees the leftover when it installs the new pair.
    bool present() const { return *names != nullptr && *store != nullptr; }
};

// Default names for every stored entry of a side without names.
int ensure_defaults(zlmenv* env, const name_side& s) {
    // With no stored entries there is nothing to name, so a problem whose rows are all pending
    // goes on without arrays.
    if (s.present() || s.count == 0) return 0;
    // The build works on local copies, counter included, and the side is written to after it has
    // succeeded. A failed build therefore leaves the problem as it was.
    std::int32_t counter = *s.counter;
    std::int64_t size = 0;
    char** ptrs = nullptr;
    char* store = nullptr;
    // The capacity goes in beside the count because rename_stored later presents this pointer
    // array to the name table as having s.cap places.
    int rc = names_build_default(env_allocator(env), 0, s.count, &ptrs, s.cap, &store, &size, s.letter,
                                 nullptr, &counter);
    if (rc != 0) return rc;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, s.names);
    mem_free_and_null(a, s.store);
    *s.names = ptrs;
    *s.store = store;
    *s.size = size;
    *s.counter = counter;
    return 0;
}

// Renames stored entries through a name table over the side's arrays; the
// arrays come back into the data whatever the result.
int rename_stored(zlmenv* env, const name_side& s, std::int32_t n, const std::int32_t* indices,
                  const char* const* names) {
    // Precondition: a side with stored entries already has its names, since the last one is read
    // below. rename_side sees to this through ensure_defaults; direct callers must do so
    // themselves.
    mem_allocator* a = env_allocator(env);
    std::int64_t used = 0;
    if (s.count > 0) {
        // The used bytes are taken from the end of the last entry's name, which relies on that
        // name lying last in the store. For "ab" and "cde" the last name starts at 3, so used is 3
        // + 3 + 1 = 7, terminators included.
        const char* last = (*s.names)[s.count - 1];
        used = (last - *s.store) + static_cast<std::int64_t>(std::strlen(last)) + 1;
    }
    int rc = 0;
    name_set* t = names_from_arrays(a, s.names, s.store, s.cap, s.count, *s.size, used, s.letter, &rc);
    if (t == nullptr) return rc;
    // Zero counts as a set value: the flag becomes 1 and both steps become 0. Negative values
    // alone select the default step and clear the flag.
    const std::int32_t v = param_int(env, s.growth_param);
    names_set_flag(t, v >= 0 ? 1 : 0);
    names_set_name_step(t, v >= 0 ? v : kDefaultNameStep);
    names_set_byte_step(t, kBytesPerName * (v >= 0 ? v : kDefaultNameStep));
    rc = names_change(a, t, n, indices, names);
    std::int32_t cap = 0;
    // This must run after a failed names_change too, because the table holds the arrays until they
    // are taken back. Returning early would leave the problem without its names.
    names_take_arrays(a, &t, s.names, s.store, nullptr, &cap, nullptr, s.size, nullptr);
    // The counter follows the names given by the caller, and a failed rename leaves it alone.
    if (rc == 0) names_note_given(s.counter, s.letter, names, n);
    return rc;
}

int rename_side_named(zlmenv* env, zlmlp* lp, bool rows, const name_side& s, std::int32_t n,
                      const std::int32_t* indices, const char* const* names);

// The rename of one kind: stored entries in the data, pending ones in the
// cache (the input list split in order when it holds both).
int rename_side(zlmenv* env, zlmlp* lp, bool rows, std::int32_t n, const std::int32_t* indices,
                const char* const* names) {
    lp_data* d = lp->data;
    const name_side s = rows ? name_side::rows(d) : name_side::cols(d);
    // Both values are taken before ensure_defaults, which can change them; the undo below depends
    // on the old state.
    const bool had_names = s.present();
    const std::int32_t counter = *s.counter;
    if (int rc = ensure_defaults(env, s); rc != 0) return rc;
    int rc = rename_side_named(env, lp, rows, s, n, indices, names);
    // Names that existed before the call are kept on failure. Without had_names in the test, one
    // failed rename would wipe all names of the side.
    if (rc != 0 && !had_names && s.present()) {
        // The default names made for this call go again with it.
        mem_allocator* a = env_allocator(env);
        mem_free_and_null(a, s.names);
        mem_free_and_null(a, s.store);
        *s.size = 0;
        *s.counter = counter;
    }
    return rc;
}

// Splits the list by index: below s.count goes to rename_stored, the rest to the change cache. A
// list of one kind is passed on as it is, and a mixed one is copied into two runs first.
int rename_side_named(zlmenv* env, zlmlp* lp, bool rows, const name_side& s, std::int32_t n,
                      const std::int32_t* indices, const char* const* names) {
    lp_data* d = lp->data;
    std::int32_t pending = 0;
    // The comparison adds 0 or 1. With 5 stored entries and indices 6, 2, 5, 0, pending becomes 2.
    for (std::int32_t k = 0; k < n; ++k) pending += indices[k] >= s.count;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    // The cache gets the stored count and the stored names along with the list, so it can tell its
    // own entries from those in the data.
    auto cache_rename = [&](std::int32_t m, const std::int32_t* idx, const char* const* nm) {
        int rc = rows ? chg_cache_chg_rownames(env, lp, d->cache, d->nrows, d->rowname, m, idx, nm)
                      : chg_cache_chg_colnames(env, lp, d->cache, d->ncols, d->colname, m, idx, nm);
        // After success the name mark of the cache's table is read, updated for the given names
        // and written back. It plays the part that the side's counter plays for stored names.
        if (rc == 0 && d->cache != nullptr) {
            name_set* t = rows ? d->cache->row_names : d->cache->col_names;
            std::int32_t mark = names_mark(t);
            names_note_given(&mark, s.letter, nm, m);
            names_set_mark(t, mark);
        }
        return rc;
    };
    if (pending == 0) return rename_stored(env, s, n, indices, names);
    if (pending == n) return cache_rename(n, indices, names);
    mem_allocator* a = env_allocator(env);
    std::int32_t* idx = blk_alloc<std::int32_t>(a, n);
    const char** nm = blk_alloc<const char*>(a, n);
    // Either allocation may fail alone. Both pointers still reach the common frees at the end, so
    // there is no early return here.
    int rc = idx == nullptr || nm == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        // Pending ones first (from position 0), stored ones from the back.
        std::int32_t p = 0;
        std::int32_t q = n;
        // For indices 6, 2, 5, 0 with 5 stored entries this pass puts 6, 5 at the front and leaves
        // p at 2.
        for (std::int32_t k = 0; k < n; ++k) {
            if (indices[k] >= s.count) {
                idx[p] = indices[k];
                nm[p++] = names[k];
            }
        }
        // Walking backwards while filling from the end keeps the input order: 0 goes to place 3,
        // then 2 to place 2, giving 6, 5, 2, 0. The two runs meet at p, so the stored part starts
        // there and has n - p entries.
        for (std::int32_t k = n - 1; k >= 0; --k) {
            if (indices[k] < s.count) {
                idx[--q] = indices[k];
                nm[q] = names[k];
            }
        }
        clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
        // A failure in the cache stops the call before any stored name is touched.
        rc = cache_rename(p, idx, nm);
        if (rc == 0) rc = rename_stored(env, s, n - p, idx + p, nm + p);
    }
    // These arrays hold copies of indices and name pointers; the name texts stay with the caller.
    mem_free_and_null(a, &idx);
    mem_free_and_null(a, &nm);
    return rc;
}

// Shared entry checks. An info callback in progress is the one environment error let through, so
// names can be changed from inside such a callback.
int names_checks(zlmenv* env, zlmlp* lp) {
    if (int rc = api_check_env(env, lp); rc != 0 && rc != ZLMERR_IN_INFOCALLBACK) return rc;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    return 0;
}

// Returns a new block owned by the caller. A null name gives an empty string, so a null result
// means that no copy could be made. "abc" takes 4 bytes.
char* copy_text(mem_allocator* a, const char* name) {
    const std::size_t len = name != nullptr ? std::strlen(name) : 0;
    // Keeps the length plus its terminator within the signed 64-bit size that blk_alloc is given.
    if (len >= static_cast<std::size_t>(INT64_MAX) - 1) return nullptr;
    char* out = blk_alloc<char>(a, static_cast<std::int64_t>(len) + 1);
    if (out == nullptr) return nullptr;
    if (len > 0) std::memcpy(out, name, len);
    out[len] = '\0';
    return out;
}

}  // namespace

// ---------------------------------------------------------------- rows and columns

int lp_chg_name(zlmenv* env, zlmlp* lp, char key, std::int32_t index, const char* name) {
    if (int rc = names_checks(env, lp); rc != 0) return rc;
    chg_notify(env, lp, kChgNames);
    if (key != 'r' && key != 'c') return 0;
    const bool rows = key == 'r';
    // A name stored outside the name arrays would corrupt memory: the index
    // is checked on every call.
    const std::int32_t n = rows ? lp_num_rows(env, lp) : lp_num_cols(env, lp);
    // The bound counts pending entries as well as stored ones; rename_side then decides where the
    // name goes.
    if (index < 0 || index >= n)
        return err_print(env, rows ? ZLMERR_ROW_INDEX_RANGE : ZLMERR_COL_INDEX_RANGE, static_cast<long long>(index));
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    // One index and one name are passed as lists of length 1, so single and list renames share the
    // same path and the same undo on failure.
    int rc = rename_side(env, lp, rows, 1, &index, &name);
    clk_charge_env(env, 1);
    return rc;
}

int lp_chg_colnames(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                    const char* const* names) {
    if (int rc = names_checks(env, lp); rc != 0) return rc;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    // The pointers are checked before the empty-list case, so a call with n of 0 still needs both
    // of them. The row version returns earlier and does not.
    if (indices == nullptr || names == nullptr) return ZLMERR_NULL_POINTER;
    // Indices and names are all checked ahead of the notification, so a rejected list costs the
    // problem none of its attached copies.
    if (int rc = mod_check_index_list(env, 'c', lp_num_cols(env, lp), n, indices); rc != 0) return rc;
    for (std::int32_t k = 0; k < n; ++k)
        if (names[k] != nullptr && names_has_control_char(names[k])) return ZLMERR_CNTRL_IN_NAME;
    chg_notify(env, lp, kChgNames);
    // Even an empty list names every stored column.
    if (n == 0) return ensure_defaults(env, name_side::cols(lp->data));
    return rename_side(env, lp, false, n, indices, names);
}

int lp_chg_rownames(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                    const char* const* names) {
    if (int rc = names_checks(env, lp); rc != 0) return rc;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    // An empty list leaves here without a notification and without default names, unlike the
    // column version.
    if (n == 0) return 0;
    if (indices == nullptr || names == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = mod_check_index_list(env, 'r', lp_num_rows(env, lp), n, indices); rc != 0) return rc;
    for (std::int32_t k = 0; k < n; ++k)
        if (names[k] != nullptr && names_has_control_char(names[k])) return ZLMERR_CNTRL_IN_NAME;
    chg_notify(env, lp, kChgNames);
    return rename_side(env, lp, true, n, indices, names);
}

// Goes straight to the stored names, with no checks, notification or default names. The caller
// guarantees that the names exist and that the indices are below the stored count; pending entries
// cannot be renamed this way.
int lp_rename_stored_cols(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                          const char* const* names) {
    return rename_stored(env, name_side::cols(lp->data), n, indices, names);
}

// Row counterpart, with the same demands on the caller.
int lp_rename_stored_rows(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                          const char* const* names) {
    return rename_stored(env, name_side::rows(lp->data), n, indices, names);
}

// ---------------------------------------------------------------- removal

int lp_drop_row_names(zlmenv* env, zlmlp* lp) {
    if (int rc = names_checks(env, lp); rc != 0) return rc;
    // Pending changes are brought into the data first, so no names are left waiting in the cache
    // to come back after the arrays are freed.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &d->rowname);
    mem_free_and_null(a, &d->rownamestore);
    d->rownamesz = 0;
    // Size and counter are reset with the arrays; a stale counter would otherwise carry over into
    // default names made later.
    d->rowname_next = -1;
    return 0;
}

int lp_drop_col_names(zlmenv* env, zlmlp* lp) {
    if (int rc = names_checks(env, lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &d->colname);
    mem_free_and_null(a, &d->colnamestore);
    d->colnamesz = 0;
    d->colname_next = -1;
    return 0;
}

// Flushes once, notifies, then removes rows, columns and the other named parts in turn. The first
// error ends the call, and parts handled before it stay without names.
int lp_del_names(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    chg_notify(env, lp, kChgNames);
    if (int rc = lp_drop_row_names(env, lp); rc != 0) return rc;
    if (int rc = lp_drop_col_names(env, lp); rc != 0) return rc;
    // The entry checks and the flush are repeated before each owner's function, so none of them
    // starts with pending changes or an invalid problem.
    for (auto hook : {qcp_del_names, mip_sos_del_names, gc_del_names}) {
        if (int rc = names_checks(env, lp); rc != 0) return rc;
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
        if (int rc = hook(env, lp); rc != 0) return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- problem and objective

int lp_chg_probname(zlmenv* env, zlmlp* lp, const char* name) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // The copy is made before the old name is freed. Running out of memory thus keeps the old
    // name, and a caller may pass the problem's current name.
    char* copy = copy_text(env_allocator(env), name);
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    mem_free_and_null(env_allocator(env), &lp->data->name);
    lp->data->name = copy;
    return 0;
}

// A null name removes the objective name, whereas lp_chg_probname stores an empty string for null.
// The copy again comes before the free.
int lp_copy_objname(zlmenv* env, zlmlp* lp, const char* name) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    char* copy = nullptr;
    if (name != nullptr && (copy = copy_text(env_allocator(env), name)) == nullptr) return ZLMERR_NO_MEMORY;
    mem_free_and_null(env_allocator(env), &lp->data->objname);
    lp->data->objname = copy;
    return 0;
}

}  // namespace zelmo
