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
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {

namespace {

constexpr std::int64_t kColRowMin = 100;
constexpr std::int64_t kNzMin = 500;
constexpr std::int64_t kNameMin = 1700;
// Bytes of name store counted per entry when a fixed growth step is set.
constexpr std::int64_t kNameBytesPerEntry = 17;
// Beyond these needs, 1.2 times the need no longer fits the capacity type.
constexpr std::int64_t kColRowGeometricMax = 1789569705;
constexpr double kNzGeometricMax = 7.686143364045647e18;

std::int64_t grow_index_count(std::int64_t need, std::int64_t param) {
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
    return cap < need ? need : cap;
}

std::int64_t grow_nz_count(std::int64_t need, std::int64_t param) {
    std::int64_t cap;
    if (param >= 0) {
        if (__builtin_add_overflow(need, param, &cap)) cap = INT64_MAX;
    } else if (static_cast<double>(need) > kNzGeometricMax) {
        cap = INT64_MAX;
    } else {
        cap = static_cast<std::int64_t>(static_cast<double>(need) * 1.2);
        if (cap < need + kNzMin) cap = need + kNzMin;
    }
    return cap < need ? need : cap;
}

std::int64_t grow_name_bytes(std::int64_t need, std::int64_t param) {
    std::int64_t cap;
    if (param >= 0)
        cap = need + kNameBytesPerEntry * param;
    else {
        cap = static_cast<std::int64_t>(static_cast<double>(need) * 1.2);
        if (cap < need + kNameMin) cap = need + kNameMin;
    }
    cap = (cap + 7) / 8 * 8;
    return cap < need ? need : cap;
}

std::int64_t text_len(const char* s) { return s == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(s)); }

// Offset just past the last name's NUL (0 without names).
std::int64_t names_end(char* const* names, std::int32_t count, const char* store) {
    if (count <= 0) return 0;
    return (names[count - 1] - store) + text_len(names[count - 1]) + 1;
}

// Bytes the given names need in a store; a name still to be made up as a
// default name is reserved at its largest size.
std::int64_t bytes_of(const char* const* names, std::int32_t n) {
    std::int64_t total = 0;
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
    std::int64_t cap = grow_name_bytes(need, param);
    auto old = reinterpret_cast<std::uintptr_t>(*store);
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
            std::int32_t c = *counter;
            std::int64_t built = 0;
            if (int rc = names_build_default(a, 0, count, names, cap, store, &built, letter, nullptr, &c);
                rc != 0)
                return rc;
            *size = built;
            *counter = c;
        } else {
            char** ptrs = blk_alloc<char*>(a, cap);
            std::int64_t bytes = kNameBytesPerEntry * static_cast<std::int64_t>(cap);
            std::int64_t want = bytes_of(fresh, nfresh);
            if (want > bytes) bytes = want;
            bytes = (bytes + 7) / 8 * 8;
            char* text = blk_alloc<char>(a, bytes);
            if (ptrs == nullptr || text == nullptr) {
                mem_free_and_null(a, &ptrs);
                mem_free_and_null(a, &text);
                return ZLMERR_NO_MEMORY;
            }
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
        need = names_end(*names, count, *store) + add;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(nfresh));
    return grow_store(a, names, count, store, size, need, param);
}

// Reallocation of one array group member: stored at once on success.
template <class T>
bool regrow(mem_allocator* a, T** p, std::int64_t count) {
    if (*p == nullptr) return true;
    return blk_resize(a, p, count) == 0;
}

// Grows the capacities of the problem's arrays (never shrinks them).
int lp_resize(zlmenv* env, zlmlp* lp, std::int64_t colcap, std::int64_t rowcap, std::int64_t nzcap) {
    lp_data* d = lp->data;
    if (colcap < 1 || rowcap < 1 || nzcap < 1) return kErrCapacityTooSmall;
    const bool cols = colcap > d->colcap;
    const bool rows = rowcap > d->rowcap;
    const bool nz = nzcap > d->nzcap;
    if (!cols && !rows && !nz) return 0;
    if (cols)
        chg_notify(env, lp, 2);
    else if (nz)
        chg_notify(env, lp, 1);
    mem_allocator* a = env_allocator(env);
    bool ok = true;
    if (lp_basis* b = lp->basis; b != nullptr) {
        if (cols) {
            ok &= regrow(a, &b->cstat, colcap);
            ok &= regrow(a, &b->xstart, colcap);
            ok &= regrow(a, &b->djstart, colcap);
            ok &= regrow(a, &b->pnorm, colcap);
        }
        if (rows) {
            ok &= regrow(a, &b->rstat, rowcap);
            ok &= regrow(a, &b->sstart, rowcap);
            ok &= regrow(a, &b->pistart, rowcap);
            ok &= regrow(a, &b->pnorm_row, rowcap);
            ok &= regrow(a, &b->dnorm, rowcap);
            ok &= regrow(a, &b->dnorm_head, rowcap);
        }
    }
    if (cols) {
        ok &= regrow(a, &d->obj, colcap);
        ok &= regrow(a, &d->matbeg, colcap);
        ok &= regrow(a, &d->matcnt, colcap);
        ok &= regrow(a, &d->lb, colcap);
        ok &= regrow(a, &d->ub, colcap);
        ok &= regrow(a, &d->colend, colcap);
        ok &= regrow(a, &d->colname, colcap);
        ok &= regrow(a, &d->ctype, colcap);
        ok &= regrow(a, &d->alt_lb, colcap);
        ok &= regrow(a, &d->alt_ub, colcap);
        const bool follows = d->colscale != nullptr && d->colscale == d->colscale_store;
        ok &= regrow(a, &d->colscale_store, colcap);
        if (follows) d->colscale = d->colscale_store;
    }
    if (rows) {
        ok &= regrow(a, &d->rhs, rowcap);
        ok &= regrow(a, &d->sense, rowcap);
        ok &= regrow(a, &d->slack_rows, rowcap);
        ok &= regrow(a, &d->slack_sign, rowcap);
        ok &= regrow(a, &d->rngval, rowcap);
        ok &= regrow(a, &d->rowname, rowcap);
        const bool follows = d->rowscale != nullptr && d->rowscale == d->rowscale_store;
        ok &= regrow(a, &d->rowscale_store, rowcap);
        if (follows) d->rowscale = d->rowscale_store;
    }
    if (nz) {
        ok &= regrow(a, &d->matind, nzcap);
        ok &= regrow(a, &d->matval, nzcap);
    }
    clk_charge_env(env, static_cast<std::uint64_t>((cols ? colcap : 0) + (rows ? rowcap : 0)));
    if (!ok) return ZLMERR_NO_MEMORY;
    if (cols) d->colcap = static_cast<std::int32_t>(colcap);
    if (rows) d->rowcap = static_cast<std::int32_t>(rowcap);
    if (nz) d->nzcap = nzcap;
    return 0;
}

}  // namespace

std::int64_t lp_matrix_end(const lp_data* d) {
    if (d->ncols_rng <= 0) return 0;
    std::int32_t j = d->ncols_rng - 1;
    return d->colend != nullptr ? d->colend[j] : d->matbeg[j] + d->matcnt[j];
}

void mat_compact_columns(lp_data* d, detclock* counter) {
    const std::int32_t n = d->ncols_rng;
    if (n <= 0) return;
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
            std::memmove(d->matind + w, d->matind + src, sizeof(std::int32_t) * static_cast<std::size_t>(cnt));
            std::memmove(d->matval + w, d->matval + src, sizeof(double) * static_cast<std::size_t>(cnt));
            moved += static_cast<std::uint64_t>(cnt);
        }
        d->matbeg[j] = w;
        if (d->colend != nullptr) d->colend[j] = w + cnt;
        w += cnt;
    }
    if (counter != nullptr) clk_charge(counter, moved + static_cast<std::uint64_t>(n));
}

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
    if (__builtin_add_overflow(used, new_nz, &end) || __builtin_add_overflow(end, new_ranged, &end))
        return ZLMERR_OVERFLOW;
    if (d->nzcap < end) {
        mat_compact_columns(d, clk_current(env));
        used = lp_matrix_end(d);
    }

    // 2. and 3. Names of the new columns and rows, and room for them.
    if (new_cols > 0 && colnames != nullptr) {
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
        d->rngval = blk_alloc<double>(a, d->rowcap);
        if (d->rngval == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
    }

    // 5. A type array once typed columns arrive.
    if (new_cols > 0 && ctype != nullptr && d->ctype == nullptr) {
        d->ctype = blk_alloc<char>(a, d->colcap);
        if (d->ctype == nullptr) return ZLMERR_NO_MEMORY;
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
    if (row_need > INT_MAX || col_need > INT_MAX) return ZLMERR_OVERFLOW;

    // 7. and 8. New capacities where short, then one resize.
    std::int64_t colcap = d->colcap < col_need ? grow_index_count(col_need, col_param) : d->colcap;
    std::int64_t rowcap = d->rowcap < row_need ? grow_index_count(row_need, row_param) : d->rowcap;
    std::int64_t nzcap = d->nzcap < nz_need ? grow_nz_count(nz_need, nz_param) : d->nzcap;
    return lp_resize(env, lp, colcap, rowcap, nzcap);
}

}  // namespace zelmo
