// Room for additions: the problem's arrays are allocated with room (row,
// column and nonzero capacities, name-store sizes) and grow geometrically,
// so that appending rows, columns, nonzeros and names is amortised constant
// time. A failed growth leaves every array valid: each successful
// reallocation is stored at once and the capacities change only when all
// succeeded.
#include <climits>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {

namespace {

// Turns the need for more rows, columns, nonzeros or name text into new capacities and reallocates
// the arrays of lp_data to match. lp_reserve prepares an addition and lp_reserve_exact a whole
// copy; both pass their capacities through lp_resize_own to lp_resize, which raises the capacity
// fields last. Neither changes the row or column counts, so the counts must still describe the old
// problem when they run. Name pointers point into a shared text block, so a block that moves takes
// its pointers along. lp_fit_storage goes the other way and gives back unused nonzero and name
// room.
constexpr std::int64_t kColRowMin = 100;
// Least nonzero room added by geometric growth; it outweighs the factor 1.2 below a need of 2500,
// where both give 3000.
constexpr std::int64_t kNzMin = 500;
// Least number of bytes added to a name store by geometric growth; it decides the size below a
// need of 8500 bytes.
constexpr std::int64_t kNameMin = 1700;
// Bytes of name store counted per entry when a fixed growth step is set.
constexpr std::int64_t kNameBytesPerEntry = 17;
// Beyond these needs, 1.2 times the need no longer fits the capacity type.
constexpr std::int64_t kColRowGeometricMax = 1789569705;
constexpr double kNzGeometricMax = 7.686143364045647e18;

}  // namespace

// Capacity for a row or column need. A param of zero or more is a fixed step; a negative one
// selects growth by a fifth, at least 100. With param -1 a need of 100 gives 200, because 120 is
// below the minimum step, while 1000 gives 1200.
std::int64_t lp_grow_count(std::int64_t need, std::int64_t param) {
    std::int64_t cap;
    if (param >= 0) {
        cap = need + param;
    } else if (need > kColRowGeometricMax) {
        cap = INT_MAX;
    } else {
        cap = need * 6 / 5;
        if (cap < need + kColRowMin) cap = need + kColRowMin;
    }
    if (cap > INT_MAX) cap = INT_MAX;
    // The clip to INT_MAX may have put cap below a need that is itself larger. Such a need is
    // returned as it is, so a caller still sees a value above INT_MAX instead of a capacity that
    // is too small.
    return cap < need ? need : cap;
}

// Same scheme as lp_grow_count in 64 bits, with saturation at INT64_MAX in place of the clip to
// INT_MAX. With param -1 a need of 1000 gives 1500 and a need of 10000 gives 12000.
std::int64_t lp_grow_nz(std::int64_t need, std::int64_t param) {
    std::int64_t cap;
    if (param >= 0) {
        if (__builtin_add_overflow(need, param, &cap)) cap = INT64_MAX;
    } else if (static_cast<double>(need) > kNzGeometricMax) {
        // Converting a double outside the 64-bit range to an integer is undefined, so large needs
        // must not reach the multiplication below.
        cap = INT64_MAX;
    } else {
        cap = static_cast<std::int64_t>(static_cast<double>(need) * 1.2);
        if (cap < need + kNzMin) cap = need + kNzMin;
    }
    return cap < need ? need : cap;
}

// The growth parameter counts entries, not bytes, so a fixed step is turned into 17 bytes per
// entry. A need of 100 with param 10 gives 270, rounded up to 272; with param -1 it gives 1800.
std::int64_t lp_grow_name_bytes(std::int64_t need, std::int64_t param) {
    std::int64_t cap;
    if (param >= 0)
        cap = need + kNameBytesPerEntry * param;
    else {
        cap = static_cast<std::int64_t>(static_cast<double>(need) * 1.2);
        if (cap < need + kNameMin) cap = need + kNameMin;
    }
    // Store sizes are kept as multiples of 8, and rounding goes upwards so that the room never
    // falls below the need.
    cap = (cap + 7) / 8 * 8;
    return cap < need ? need : cap;
}

namespace {

// A null name counts as length zero, so callers that add one for the NUL get 1 for it.
std::int64_t text_len(const char* s) { return s == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(s)); }

// Offset just past the last name's NUL (0 without names).
std::int64_t names_end(char* const* names, std::int32_t count, const char* store) {
    if (count <= 0) return 0;
    // Relies on the entry with the highest index lying last in the store; the other names are not
    // looked at. If the last name is "abc" at offset 10, the result is 10 + 3 + 1 = 14.
    return (names[count - 1] - store) + text_len(names[count - 1]) + 1;
}

// Bytes the given names need in a store; a name still to be made up as a
// default name is reserved at its largest size.
std::int64_t bytes_of(const char* const* names, std::int32_t n) {
    std::int64_t total = 0;
    // The names "ab" and null need 3 + 12 = 15 bytes.
    for (std::int32_t i = 0; i < n; ++i) total += names[i] != nullptr ? text_len(names[i]) + 1 : 12;
    return total;
}

// Moves every name pointer along with a store that moved.
void rebase(char** names, std::int32_t count, std::uintptr_t old_store, char* store) {
    for (std::int32_t i = 0; i < count; ++i)
        names[i] = store + (reinterpret_cast<std::uintptr_t>(names[i]) - old_store);
}

// Grows a name store (with its pointers) to hold need bytes.
int grow_store(mem_allocator* a, char*** names, std::int32_t count, char** store,
               std::int64_t* size, std::int64_t need, std::int64_t param) {
    if (need <= *size) return 0;
    std::int64_t cap = lp_grow_name_bytes(need, param);
    auto old = reinterpret_cast<std::uintptr_t>(*store);
    // A local copy is resized so that *store keeps the old address, which the test for a move
    // needs.
    char* s = *store;
    if (blk_resize(a, &s, cap) != 0) return ZLMERR_NO_MEMORY;
    if (s != *store) rebase(*names, count, old, s);
    *store = s;
    *size = cap;
    return 0;
}

// Gives a problem without names of a kind names for its existing entries,
// and room in the store for the new names.
int ensure_names(zlmenv* env, mem_allocator* a, char*** names, char** store, std::int64_t* size,
                 std::int32_t count, std::int32_t cap, std::int32_t* counter, int letter,
                 const char* const* fresh, std::int32_t nfresh, std::int64_t param) {
    if (*names == nullptr || *store == nullptr) {
        if (count > 0) {
            // The counter is advanced in a copy and written back only after the names were built,
            // so a failure does not use up numbers.
            std::int32_t c = *counter;
            std::int64_t built = 0;
            if (int rc = names_build_default(a, 0, count, names, cap, store, &built, letter, nullptr, &c);
                rc != 0)
                return rc;
            *size = built;
            *counter = c;
        } else {
            char** ptrs = blk_alloc<char*>(a, cap);
            // With no entries to name, the store starts at 17 bytes per column or row of capacity,
            // or at the size of the fresh names if that is larger. A capacity of 10 gives 170
            // bytes, rounded up to 176.
            std::int64_t bytes = kNameBytesPerEntry * static_cast<std::int64_t>(cap);
            std::int64_t want = bytes_of(fresh, nfresh);
            if (want > bytes) bytes = want;
            bytes = (bytes + 7) / 8 * 8;
            char* text = blk_alloc<char>(a, bytes);
            if (ptrs == nullptr || text == nullptr) {
                // One of the two allocations may have succeeded and has to be released; the
                // problem's own pointers have not been touched yet.
                mem_free_and_null(a, &ptrs);
                mem_free_and_null(a, &text);
                return ZLMERR_NO_MEMORY;
            }
            // One of the old pair may still exist, since a single missing half leads here. It is
            // released only now that both replacements are in hand.
            mem_free_and_null(a, names);
            mem_free_and_null(a, store);
            *names = ptrs;
            *store = text;
            *size = bytes;
        }
    }
    std::int64_t add = bytes_of(fresh, nfresh);
    std::int64_t need = names_end(*names, count, *store) + add;
    if (need > *size) {
        // Renames may have left dead text: pack first.
        names_repack(*store, *names, count);
        // Packing moves the text and its pointers, so the end of the names has to be measured
        // again before deciding whether to grow.
        need = names_end(*names, count, *store) + add;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(nfresh));
    return grow_store(a, names, count, store, size, need, param);
}

}  // namespace

// First free position behind the last column, or 0 without columns. The column's recorded end is
// used when colend exists, which may lie beyond its begin plus count. The last column is taken to
// lie last in storage.
std::int64_t lp_matrix_end(const lp_data* d) {
    if (d->ncols_rng <= 0) return 0;
    std::int32_t j = d->ncols_rng - 1;
    return d->colend != nullptr ? d->colend[j] : d->matbeg[j] + d->matcnt[j];
}

// Closes the gaps between columns so that free room gathers at the end of matind and matval. With
// begins {0, 5} and counts {3, 2}, column 1 moves from position 5 to 3 and the matrix ends at 5
// instead of 7. No memory is allocated, so this cannot fail.
void mat_compact_columns(lp_data* d, detclock* counter) {
    const std::int32_t n = d->ncols_rng;
    if (n <= 0) return;
    // The matrix counts as compact when the first column starts at 0 and each later one starts
    // where its predecessor's entries end. Then nothing is moved and no work is charged.
    bool compact = d->matbeg[0] == 0;
    for (std::int32_t j = 0; compact && j + 1 < n; ++j)
        compact = d->matbeg[j] + d->matcnt[j] == d->matbeg[j + 1];
    if (compact) return;
    // Columns lie in column order, so each moves to the same or a lower
    // position and no entry is overwritten before it moved.
    std::int64_t w = 0;
    std::uint64_t moved = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        std::int64_t cnt = d->matcnt[j];
        std::int64_t src = d->matbeg[j];
        if (src != w && cnt > 0) {
            // Source and target can overlap when the gap is shorter than the column, hence memmove
            // rather than memcpy.
            std::memmove(d->matind + w, d->matind + src, sizeof(std::int32_t) * static_cast<std::size_t>(cnt));
            std::memmove(d->matval + w, d->matval + src, sizeof(double) * static_cast<std::size_t>(cnt));
            moved += static_cast<std::uint64_t>(cnt);
        }
        d->matbeg[j] = w;
        // After a move the recorded end is exactly the end of the entries; any spare room a column
        // had behind them is given up.
        if (d->colend != nullptr) d->colend[j] = w + cnt;
        w += cnt;
    }
    if (counter != nullptr) clk_charge(counter, moved + static_cast<std::uint64_t>(n));
}

// Makes room for an addition without adding anything. The steps build on each other: compaction
// may lower the nonzero need, and missing name, range and type arrays must exist before the final
// resize, because that resize skips null arrays. A failure part-way may leave such arrays created,
// but the row and column counts stay as they were.
int lp_reserve(zlmenv* env, zlmlp* lp, std::int32_t new_cols, std::int32_t new_rows,
               std::int32_t new_ranged, std::int64_t new_nz, const char* const* colnames,
               const char* const* rownames, const char* ctype) {
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int64_t col_param = param_int(env, kParamColGrowth);
    const std::int64_t row_param = param_int(env, kParamRowGrowth);
    const std::int64_t nz_param = param_long(env, kParamNzGrowth);

    // 1. Matrix: compact first when the entries would not fit.
    std::int64_t used = lp_matrix_end(d);
    std::int64_t end = 0;
    // A ranged row brings one extra column with a single entry, so new_ranged counts among the
    // nonzeros here as well as among the columns below.
    if (__builtin_add_overflow(used, new_nz, &end) || __builtin_add_overflow(end, new_ranged, &end))
        return ZLMERR_OVERFLOW;
    if (d->nzcap < end) {
        mat_compact_columns(d, clk_current(env));
        // The end has moved if gaps were closed, and the need computed in step 6 must start from
        // the new value.
        used = lp_matrix_end(d);
    }

    // 2. and 3. Names of the new columns and rows, and room for them.
    if (new_cols > 0 && colnames != nullptr) {
        // Column names cover ncols entries, while the column arrays hold ncols_rng columns, so the
        // extra range columns get no names.
        if (int rc = ensure_names(env, a, &d->colname, &d->colnamestore, &d->colnamesz, d->ncols,
                                  d->colcap, &d->colname_next, 'x', colnames, new_cols, col_param);
            rc != 0)
            return rc;
    }
    if (new_rows > 0 && rownames != nullptr) {
        if (int rc = ensure_names(env, a, &d->rowname, &d->rownamestore, &d->rownamesz, d->nrows,
                                  d->rowcap > d->nrows ? d->rowcap : d->nrows, &d->rowname_next, 'c',
                                  rownames, new_rows, row_param);
            rc != 0)
            return rc;
    }

    // 4. A range array once ranged rows arrive.
    if (new_ranged > 0 && d->rngval == nullptr) {
        // Allocated at the present row capacity, not the future one; the resize at the end
        // enlarges it together with rhs and sense. Existing rows get a range of 0.
        d->rngval = blk_alloc<double>(a, d->rowcap);
        if (d->rngval == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
    }

    // 5. A type array once typed columns arrive.
    if (new_cols > 0 && ctype != nullptr && d->ctype == nullptr) {
        d->ctype = blk_alloc<char>(a, d->colcap);
        if (d->ctype == nullptr) return ZLMERR_NO_MEMORY;
        // Existing columns, range columns included, become continuous, which is why the integer
        // count starts at 0.
        for (std::int32_t j = 0; j < d->ncols_rng; ++j) d->ctype[j] = 'C';
        d->nint = 0;
    }

    // 6. Needs.
    const std::int64_t col_need = static_cast<std::int64_t>(d->ncols_rng) + new_cols + new_ranged + d->ncols_dropped;
    const std::int64_t row_need = static_cast<std::int64_t>(d->nrows) + new_rows;
    std::int64_t nz_need = 0;
    if (__builtin_add_overflow(used, new_nz, &nz_need) ||
        __builtin_add_overflow(nz_need, static_cast<std::int64_t>(new_ranged) + d->ncols_dropped, &nz_need))
        return ZLMERR_OVERFLOW;
    // Indices are 32-bit. The test must come before the growth functions, which hand back a need
    // above INT_MAX unchanged.
    if (row_need > INT_MAX || col_need > INT_MAX) return ZLMERR_OVERFLOW;

    // 7. and 8. New capacities where short, then one resize.
    std::int64_t colcap = d->colcap < col_need ? lp_grow_count(col_need, col_param) : d->colcap;
    std::int64_t rowcap = d->rowcap < row_need ? lp_grow_count(row_need, row_param) : d->rowcap;
    std::int64_t nzcap = d->nzcap < nz_need ? lp_grow_nz(nz_need, nz_param) : d->nzcap;
    return lp_resize_own(env, lp, colcap, rowcap, nzcap, d->colnamesz, d->rownamesz);
}

// ---------------------------------------------------------------- resizing

namespace {

// One member of an array group: reallocated when it exists, the result
// stored at once in the problem (*p) and through the caller's pointer.
template <class T>
bool regrow(mem_allocator* a, T** p, T** caller, std::int64_t count) {
    if (*p == nullptr) return true;
    if (blk_resize(a, p, count) != 0) return false;
    if (caller != nullptr) *caller = *p;
    return true;
}

// A caller's pointer must be given (1004) and hold the problem's array
// (9020).
template <class T>
int caller_matches(T* const* caller, const T* own) {
    if (caller == nullptr) return ZLMERR_NULL_POINTER;
    return *caller == own ? 0 : kErrStaleArray;
}

// Grows a name store to size bytes and moves the count name pointers with it.
int regrow_store(mem_allocator* a, char** store, char** caller_store, char** names,
                 std::int32_t count, std::int64_t size, detclock* counter) {
    auto old = reinterpret_cast<std::uintptr_t>(*store);
    char* s = *store;
    if (blk_resize(a, &s, size) != 0) return ZLMERR_NO_MEMORY;
    if (s != *store) rebase(names, count, old, s);
    *store = s;
    if (caller_store != nullptr) *caller_store = s;
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(count));
    return 0;
}

}  // namespace

// Grows the basis arrays from the old capacities to the new ones; equal or smaller sizes change
// nothing, and a missing basis is no error. The sizes are capacities, not the current numbers of
// rows and columns.
int lp_basis_resize(zlmenv* env, lp_basis* b, std::int32_t old_cols, std::int32_t old_rows,
                    std::int32_t new_cols, std::int32_t new_rows) {
    if (b == nullptr) return 0;
    if (new_cols < 0 || new_rows < 0) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    bool ok = true;
    if (old_cols < new_cols) {
        // The element type is spelled out because it cannot be deduced from a null caller pointer.
        ok &= regrow<std::int32_t>(a, &b->cstat, nullptr, new_cols);
        ok &= regrow<double>(a, &b->xstart, nullptr, new_cols);
        ok &= regrow<double>(a, &b->djstart, nullptr, new_cols);
        ok &= regrow<double>(a, &b->pnorm, nullptr, new_cols);
    }
    if (old_rows < new_rows) {
        ok &= regrow<std::int32_t>(a, &b->rstat, nullptr, new_rows);
        ok &= regrow<double>(a, &b->sstart, nullptr, new_rows);
        ok &= regrow<double>(a, &b->pistart, nullptr, new_rows);
        ok &= regrow<double>(a, &b->pnorm_row, nullptr, new_rows);
        ok &= regrow<double>(a, &b->dnorm, nullptr, new_rows);
        ok &= regrow<std::int32_t>(a, &b->dnorm_head, nullptr, new_rows);
    }
    return ok ? 0 : ZLMERR_NO_MEMORY;
}

// Enlarges only the groups whose requested capacity exceeds the present one; smaller requests are
// ignored, not treated as shrinking. For each group that grows, the caller passes the addresses of
// its own copies of the array pointers, which are checked against the problem and then updated. If
// a step fails, arrays already enlarged stay larger than the recorded capacity, which is harmless,
// and a repeated call can grow them again.
int lp_resize(zlmenv* env, zlmlp* lp, double** obj, double** rhs, char** sense,
              std::int64_t** matbeg, std::int32_t** matcnt, std::int32_t** matind,
              double** matval, double** lb, double** ub, double** rngval, char*** colname,
              char** colnamestore, char*** rowname, char** rownamestore, char** ctype,
              std::int32_t colcap, std::int32_t rowcap, std::int64_t nzcap,
              std::int64_t colnamesz, std::int64_t rownamesz, std::int64_t qnzcap) {
    (void)qnzcap;  // the quadratic objective grows per column with its columns
    lp_data* d = lp->data;
    if (colcap < 1 || rowcap < 1 || nzcap < 1) return kErrCapacityTooSmall;
    const bool cols = colcap > d->colcap;
    const bool rows = rowcap > d->rowcap;
    const bool nz = nzcap > d->nzcap;
    const bool cstore = colnamesz > d->colnamesz;
    const bool rstore = rownamesz > d->rownamesz;
    if (!cols && !rows && !nz && !cstore && !rstore) return 0;
    // At most one notice is sent, before the first reallocation. Column growth takes precedence
    // over nonzero growth; growth of rows or name stores alone sends none.
    if (cols)
        chg_notify(env, lp, kChgStorageCols);
    else if (nz)
        chg_notify(env, lp, kChgStorageNz);
    mem_allocator* a = env_allocator(env);
    detclock* counter = clk_current(env);

    // The basis goes first. If a later array fails, the basis arrays merely have more room than
    // the recorded capacities.
    if (int rc = lp_basis_resize(env, lp->basis, d->colcap, d->rowcap, cols ? colcap : d->colcap,
                                 rows ? rowcap : d->rowcap);
        rc != 0)
        return rc;

    if (cols) {
        // All five pointers are checked before the first of these arrays is touched; the first
        // mismatch in list order decides the return code.
        for (int rc : {caller_matches(obj, d->obj), caller_matches(matbeg, d->matbeg),
                       caller_matches(matcnt, d->matcnt), caller_matches(lb, d->lb),
                       caller_matches(ub, d->ub)})
            if (rc != 0) return rc;
        bool ok = regrow(a, &d->obj, obj, colcap);
        ok &= regrow(a, &d->matbeg, matbeg, colcap);
        ok &= regrow(a, &d->matcnt, matcnt, colcap);
        ok &= regrow(a, &d->lb, lb, colcap);
        ok &= regrow(a, &d->ub, ub, colcap);
        ok &= regrow<std::int64_t>(a, &d->colend, nullptr, colcap);
        ok &= regrow<double>(a, &d->alt_lb, nullptr, colcap);
        ok &= regrow<double>(a, &d->alt_ub, nullptr, colcap);
        if (!ok) return ZLMERR_NO_MEMORY;
        if (lp_has_col_names(lp)) {
            if (int rc = caller_matches(colname, d->colname); rc != 0) return rc;
            if (!regrow(a, &d->colname, colname, colcap)) return ZLMERR_NO_MEMORY;
        }
        if (d->ctype != nullptr) {
            if (int rc = caller_matches(ctype, d->ctype); rc != 0) return rc;
            if (!regrow(a, &d->ctype, ctype, colcap)) return ZLMERR_NO_MEMORY;
        }
        if (d->colscale_store != nullptr) {
            // colscale may point at the stored factors or elsewhere. This has to be found out
            // before the resize, because afterwards the old address can no longer be compared with
            // the store.
            const bool follows = d->colscale == d->colscale_store;
            const bool grown = regrow<double>(a, &d->colscale_store, nullptr, colcap);
            if (follows) d->colscale = d->colscale_store;
            if (!grown) return ZLMERR_NO_MEMORY;
        }
    }
    if (rows) {
        if (int rc = caller_matches(rhs, d->rhs); rc != 0) return rc;
        if (int rc = caller_matches(sense, d->sense); rc != 0) return rc;
        bool ok = regrow(a, &d->rhs, rhs, rowcap);
        ok &= regrow(a, &d->sense, sense, rowcap);
        ok &= regrow<std::int32_t>(a, &d->slack_rows, nullptr, rowcap);
        ok &= regrow<double>(a, &d->slack_sign, nullptr, rowcap);
        if (!ok) return ZLMERR_NO_MEMORY;
        if (d->rngval != nullptr) {
            if (int rc = caller_matches(rngval, d->rngval); rc != 0) return rc;
            if (!regrow(a, &d->rngval, rngval, rowcap)) return ZLMERR_NO_MEMORY;
        }
        if (lp_has_row_names(lp)) {
            if (int rc = caller_matches(rowname, d->rowname); rc != 0) return rc;
            if (!regrow(a, &d->rowname, rowname, rowcap)) return ZLMERR_NO_MEMORY;
        }
        if (d->rowscale_store != nullptr) {
            // Same order as for the column factors: compare first, resize, then let rowscale
            // follow the store.
            const bool follows = d->rowscale == d->rowscale_store;
            const bool grown = regrow<double>(a, &d->rowscale_store, nullptr, rowcap);
            if (follows) d->rowscale = d->rowscale_store;
            if (!grown) return ZLMERR_NO_MEMORY;
        }
    }
    if (nz) {
        if (int rc = caller_matches(matind, d->matind); rc != 0) return rc;
        if (int rc = caller_matches(matval, d->matval); rc != 0) return rc;
        bool ok = regrow(a, &d->matind, matind, nzcap);
        ok &= regrow(a, &d->matval, matval, nzcap);
        if (!ok) return ZLMERR_NO_MEMORY;
    }
    if (cstore) {
        if (!lp_has_col_names(lp) || d->colnamesz <= 0) return ZLMERR_NULL_POINTER;
        // If the pointer array was enlarged above, regrow has also updated the caller's copy, so
        // this test still passes in a call that grows both columns and names.
        if (int rc = caller_matches(colname, d->colname); rc != 0) return rc;
        if (int rc = caller_matches(colnamestore, d->colnamestore); rc != 0) return rc;
        if (int rc = regrow_store(a, &d->colnamestore, colnamestore, d->colname, d->ncols, colnamesz, counter);
            rc != 0)
            return rc;
    }
    if (rstore) {
        if (!lp_has_row_names(lp) || d->rownamesz <= 0) return ZLMERR_NULL_POINTER;
        if (int rc = caller_matches(rowname, d->rowname); rc != 0) return rc;
        if (int rc = caller_matches(rownamestore, d->rownamestore); rc != 0) return rc;
        if (int rc = regrow_store(a, &d->rownamestore, rownamestore, d->rowname, d->nrows, rownamesz, counter);
            rc != 0)
            return rc;
    }
    clk_charge_env(env, static_cast<std::uint64_t>((cols ? colcap : 0) + (rows ? rowcap : 0)));
    // Recorded only here, behind every failure return, so a capacity never promises room that some
    // array of its group lacks.
    if (cols) d->colcap = colcap;
    if (rows) d->rowcap = rowcap;
    if (nz) d->nzcap = nzcap;
    if (cstore) d->colnamesz = colnamesz;
    if (rstore) d->rownamesz = rownamesz;
    return 0;
}

// Passes the problem's own members as the caller's pointers, so the checks for outdated arrays
// hold by construction. The range test has to precede the casts to 32 bits, which would cut off
// larger values.
int lp_resize_own(zlmenv* env, zlmlp* lp, std::int64_t colcap, std::int64_t rowcap,
                  std::int64_t nzcap, std::int64_t colnamesz, std::int64_t rownamesz) {
    if (colcap > INT_MAX || rowcap > INT_MAX) return ZLMERR_OVERFLOW;
    lp_data* d = lp->data;
    return lp_resize(env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt, &d->matind,
                     &d->matval, &d->lb, &d->ub, &d->rngval, &d->colname, &d->colnamestore,
                     &d->rowname, &d->rownamestore, &d->ctype, static_cast<std::int32_t>(colcap),
                     static_cast<std::int32_t>(rowcap), nzcap, colnamesz, rownamesz, 0);
}

// Sizes are totals, not additions as in lp_reserve. The margin is added once and no factor is
// applied: with negative parameters, 10000 nonzeros get 10500 places where lp_grow_nz would give
// 12000. Missing name, range or type arrays are not created here.
int lp_reserve_exact(zlmenv* env, zlmlp* lp, std::int64_t cols, std::int64_t rows, std::int64_t nz,
                     std::int64_t colname_bytes, std::int64_t rowname_bytes) {
    lp_data* d = lp->data;
    if (cols > INT_MAX || rows > INT_MAX || nz < 0) return ZLMERR_OVERFLOW;
    const std::int64_t col_param = param_int(env, kParamColGrowth);
    const std::int64_t row_param = param_int(env, kParamRowGrowth);
    const std::int64_t nz_param = param_long(env, kParamNzGrowth);
    // A whole copy gets exactly what it needs plus a fixed margin: the
    // problem is usually built once and changed little afterwards.
    auto exact = [](std::int64_t need, std::int64_t param, std::int64_t margin) {
        std::int64_t cap = 0;
        if (__builtin_add_overflow(need, param >= 0 ? param : margin, &cap)) cap = INT64_MAX;
        return cap;
    };
    auto exact_index = [&](std::int64_t need, std::int64_t param) {
        std::int64_t cap = exact(need, param, kColRowMin);
        return cap > INT_MAX ? static_cast<std::int64_t>(INT_MAX) : cap;
    };
    auto exact_bytes = [&](std::int64_t need, std::int64_t param) {
        // A fixed step is converted from entries to bytes first, and -1 is handed on to select the
        // margin. A need of 1000 bytes then becomes 2700, rounded up to 2704.
        std::int64_t cap = exact(need, param >= 0 ? kNameBytesPerEntry * param : -1, kNameMin);
        return (cap + 7) / 8 * 8;
    };
    std::int64_t colcap = d->colcap < cols ? exact_index(cols, col_param) : d->colcap;
    std::int64_t rowcap = d->rowcap < rows ? exact_index(rows, row_param) : d->rowcap;
    std::int64_t nzcap = d->nzcap < nz ? exact(nz, nz_param, kNzMin) : d->nzcap;
    // Without names the present size is kept, since lp_resize answers a request for a larger store
    // with an error when there are no names.
    std::int64_t csz = lp_has_col_names(lp) && d->colnamesz < colname_bytes
                           ? exact_bytes(colname_bytes, col_param)
                           : d->colnamesz;
    std::int64_t rsz = lp_has_row_names(lp) && d->rownamesz < rowname_bytes
                           ? exact_bytes(rowname_bytes, row_param)
                           : d->rownamesz;
    return lp_resize_own(env, lp, colcap, rowcap, nzcap, csz, rsz);
}

namespace {

// Shrinks a name store to the bytes its names take, moving the pointers
// if the store moved.
int fit_store(mem_allocator* a, char** names, std::int32_t count, char** store, std::int64_t* size) {
    if (names == nullptr || *store == nullptr) return 0;
    // At least one byte is counted, so a store without names keeps 8 bytes and is never resized to
    // zero. Names ending at 21 give 24. The text is not packed first, so gaps between names
    // remain.
    const std::int64_t used = (std::max<std::int64_t>(names_end(names, count, *store), 1) + 7) / 8 * 8;
    if (used >= *size) return 0;
    auto old = reinterpret_cast<std::uintptr_t>(*store);
    char* s = *store;
    if (blk_resize(a, &s, used) != 0) return ZLMERR_NO_MEMORY;
    if (s != *store) rebase(names, count, old, s);
    *store = s;
    *size = used;
    return 0;
}

}  // namespace

// Gives back spare nonzero room and name text; row and column capacities stay as they are. An
// addition after this call may therefore have to reallocate again.
int lp_fit_storage(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    // Pending changes still count on the room the cache saw.
    if (d->cache != nullptr && !d->cache->empty) return 0;
    mem_allocator* a = env_allocator(env);
    // The range columns still to be built take one entry each.
    const std::int64_t nz = std::max<std::int64_t>(lp_matrix_end(d) + d->ncols_dropped, 1);
    if (nz < d->nzcap && d->matind != nullptr && d->matval != nullptr) {
        // A shrink that fails keeps the larger array, which holds the
        // smaller room too.
        blk_resize(a, &d->matind, nz);
        blk_resize(a, &d->matval, nz);
        d->nzcap = nz;
    }
    // A failure here leaves the row names unfitted, while the nonzero capacity set above stays in
    // force.
    if (int rc = fit_store(a, d->colname, d->ncols, &d->colnamestore, &d->colnamesz); rc != 0) return rc;
    return fit_store(a, d->rowname, d->nrows, &d->rownamestore, &d->rownamesz);
}

}  // namespace zelmo
