// Replacing the whole linear data of a problem with copies of the caller's
// arrays. The problem object stays (name, environment, attachments), while
// everything derived from the old data goes. Every allocation happens before
// the old data is touched, so a copy that fails leaves the problem's data as
// it was (its derived data dropped).
#include <climits>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Room of a new name table for every entry beyond the given ones: names of
// up to 16 characters.
constexpr std::int64_t kNameRoomPerEntry = 17;

std::int64_t names_bytes(char* const* names, std::int64_t n) {
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < n; ++i)
        total += (names[i] != nullptr ? static_cast<std::int64_t>(std::strlen(names[i])) : 0) + 1;
    return total;
}

// Columns in start-and-count form must lie one after the other without
// overlap, and every row index must name a row: the copy writes at those
// positions, whatever the data-check setting.
int check_shape(zlmenv* env, int ncols, int nrows, const std::int64_t* matbeg, const int* matcnt,
                const int* matind) {
    std::int64_t prev_end = 0;
    for (int j = 0; j < ncols; ++j) {
        if (matcnt[j] < 0 || matcnt[j] > nrows)
            return err_print(env, ZLMERR_COUNT_RANGE, static_cast<long long>(j));
        if (matbeg[j] < prev_end) {
            if (j > 0 && matbeg[j] < matbeg[j - 1])
                return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(j));
            return err_print(env, ZLMERR_COUNT_OVERLAP, static_cast<long long>(j > 0 ? j - 1 : 0));
        }
        prev_end = matbeg[j] + matcnt[j];
        for (std::int64_t p = matbeg[j]; p < prev_end; ++p)
            if (matind[p] < 0 || matind[p] >= nrows)
                return err_print(env, ZLMERR_ROW_INDEX_RANGE, static_cast<long long>(p - matbeg[j]));
    }
    return 0;
}

// A pointer array of cap entries and a store with the names packed in index
// order (a NULL name becomes an empty one).
int make_table(mem_allocator* a, char*** ptrs, char** store, std::int64_t* size, std::int64_t cap,
               std::int64_t count, std::int64_t bytes) {
    std::int64_t room = 0;
    if (__builtin_mul_overflow(kNameRoomPerEntry, cap - count, &room) ||
        __builtin_add_overflow(bytes, room, size) || *size > kNameStoreLimit - 4)
        return ZLMERR_NO_MEMORY;
    *size = (*size + 3) / 4 * 4;
    if (*size < 1) *size = 4;
    *ptrs = blk_calloc<char*>(a, cap);
    *store = blk_alloc<char>(a, *size);
    if (*ptrs == nullptr || *store == nullptr) {
        mem_free_and_null(a, ptrs);
        mem_free_and_null(a, store);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

void pack_names(char** ptrs, char* store, char* const* names, std::int64_t n) {
    std::int64_t pos = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        ptrs[i] = store + pos;
        pos += lp_store_name(store + pos, names[i]) + 1;
    }
}

bool is_node_type(std::int32_t t) { return t == kProbNodeLp || t == kProbNodeQp || t == kProbNodeQcp; }

}  // namespace

int lp_copy_lp(zlmenv* env, zlmlp* lp, int ncols, int nrows, int objsense, const double* obj,
               const double* rhs, const char* sense, const std::int64_t* matbeg,
               const int* matcnt, const int* matind, const double* matval, const double* lb,
               const double* ub, const double* rngval, char** colname, char** rowname) {
    // 1. and 2. Tests and data checks.
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (ncols < 0 || nrows < 0) return ZLMERR_BAD_ARGUMENT;
    if (nrows > 0 && (rhs == nullptr || sense == nullptr)) return ZLMERR_NULL_POINTER;
    if (ncols > 0 && (obj == nullptr || lb == nullptr || ub == nullptr)) return ZLMERR_NULL_POINTER;
    const bool matrix = ncols > 0 && nrows > 0;
    if (matrix && (matbeg == nullptr || matcnt == nullptr || matind == nullptr || matval == nullptr))
        return ZLMERR_NULL_POINTER;
    // An objective sense other than 1 and -1 or a sense letter outside E, G,
    // L, R would corrupt the problem and every file written from it, so they
    // are refused whatever the data check says.
    if (objsense != 1 && objsense != -1) return ZLMERR_BAD_ARGUMENT;
    if (int rc = api_check_senses(env, nrows, sense); rc != 0) return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_finite(env, ncols, obj); rc != 0) return rc;
        if (int rc = api_check_finite(env, nrows, rhs); rc != 0) return rc;
        if (int rc = api_check_ranges_given(env, nrows, sense, rngval); rc != 0) return rc;
        if (matrix)
            if (int rc = api_check_sparse_counts(env, 'r', nrows, ncols, matbeg, matcnt, matind, matval); rc != 0)
                return rc;
        if (int rc = api_check_nan(env, ncols, lb); rc != 0) return rc;
        if (int rc = api_check_nan(env, ncols, ub); rc != 0) return rc;
        if (int rc = api_check_finite(env, nrows, rngval); rc != 0) return rc;
    }
    if (matrix)
        if (int rc = check_shape(env, ncols, nrows, matbeg, matcnt, matind); rc != 0) return rc;

    // 4. Everything derived from the old data goes.
    chg_notify(env, lp, kChgProblemCopied);
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);

    // 5. to 7. Sizes.
    const std::int64_t entries = matrix ? matbeg[ncols - 1] + matcnt[ncols - 1] : 0;
    const std::int64_t colbytes = colname != nullptr ? names_bytes(colname, ncols) : 0;
    const std::int64_t rowbytes = rowname != nullptr ? names_bytes(rowname, nrows) : 0;
    std::int32_t ranged = 0;
    for (int i = 0; i < nrows; ++i) ranged += sense[i] == 'R';
    if (ncols > INT_MAX - ranged) return ZLMERR_NO_MEMORY;

    // 8. to 10. Room, range array and name tables, before anything is
    // overwritten.
    const std::int64_t cols_need = static_cast<std::int64_t>(ncols) + ranged;
    const std::int64_t nz_need = entries + ranged;
    const bool keep_colnames = colname != nullptr && lp_has_col_names(lp);
    const bool keep_rownames = rowname != nullptr && lp_has_row_names(lp);
    if (int rc = lp_reserve_exact(env, lp, cols_need > 1 ? cols_need : 1, nrows > 1 ? nrows : 1,
                                  nz_need > 1 ? nz_need : 1, keep_colnames ? colbytes : 0,
                                  keep_rownames ? rowbytes : 0);
        rc != 0)
        return rc;
    double* new_rng = nullptr;
    char** new_colname = nullptr;
    char* new_colstore = nullptr;
    std::int64_t new_colsz = 0;
    char** new_rowname = nullptr;
    char* new_rowstore = nullptr;
    std::int64_t new_rowsz = 0;
    int rc = 0;
    if (rngval != nullptr && d->rngval == nullptr && (new_rng = blk_alloc<double>(a, d->rowcap)) == nullptr)
        rc = ZLMERR_NO_MEMORY;
    if (rc == 0 && colname != nullptr && !keep_colnames)
        rc = make_table(a, &new_colname, &new_colstore, &new_colsz, d->colcap, ncols, colbytes);
    if (rc == 0 && rowname != nullptr && !keep_rownames)
        rc = make_table(a, &new_rowname, &new_rowstore, &new_rowsz, d->rowcap, nrows, rowbytes);
    if (rc != 0) {
        mem_free_and_null(a, &new_rng);
        mem_free_and_null(a, &new_colname);
        mem_free_and_null(a, &new_colstore);
        return rc;
    }

    // 3. The copy is a plain linear program (node problems keep their kind).
    // The MIP extension goes with the integer data: its starts, priority
    // order and search state index the old columns.
    if (!is_node_type(lp->probtype)) {
        mip_ext_free(env, lp);
        mip_data_free(env, lp);
        qp_free_qobj(env, lp);
        qcp_free_of_problem(env, lp);
        lp->probtype = kProbLp;
    }
    // 6. and 11. Tables for which no names come go; new ones come in.
    if (colname == nullptr || new_colname != nullptr) {
        mem_free_and_null(a, &d->colname);
        mem_free_and_null(a, &d->colnamestore);
        d->colnamesz = 0;
    }
    if (new_colname != nullptr) {
        d->colname = new_colname;
        d->colnamestore = new_colstore;
        d->colnamesz = new_colsz;
    }
    if (rowname == nullptr || new_rowname != nullptr) {
        mem_free_and_null(a, &d->rowname);
        mem_free_and_null(a, &d->rownamestore);
        d->rownamesz = 0;
    }
    if (new_rowname != nullptr) {
        d->rowname = new_rowname;
        d->rownamestore = new_rowstore;
        d->rownamesz = new_rowsz;
    }
    if (new_rng != nullptr) d->rngval = new_rng;
    if (rngval == nullptr) mem_free_and_null(a, &d->rngval);

    // 12. Counts and plain fields.
    d->objsense = objsense;
    d->ncols = ncols;
    d->nrows = nrows;
    d->ncols_rng = ncols;
    d->ncols_slk = ncols;
    d->nint = 0;
    d->colname_next = -1;
    d->rowname_next = -1;
    d->objoffset = 0.0;
    lp_reset_factor_hints(env, d);
    spx_drop_unit_columns(lp);

    // 13. Rows.
    if (nrows > 0) {
        std::memcpy(d->rhs, rhs, sizeof(double) * static_cast<std::size_t>(nrows));
        std::memcpy(d->sense, sense, static_cast<std::size_t>(nrows));
        if (rngval != nullptr) std::memcpy(d->rngval, rngval, sizeof(double) * static_cast<std::size_t>(nrows));
        if (rowname != nullptr) pack_names(d->rowname, d->rownamestore, rowname, nrows);
    }
    // 14. Columns: each keeps its start, its nonzeros packed from there.
    for (int j = 0; j < ncols; ++j) {
        d->obj[j] = obj[j];
        d->lb[j] = lb[j] < -kInfBound ? -kInfBound : lb[j];
        d->ub[j] = ub[j] > kInfBound ? kInfBound : ub[j];
        if (!matrix) {
            d->matbeg[j] = 0;
            d->matcnt[j] = 0;
            continue;
        }
        std::int64_t w = matbeg[j];
        for (std::int64_t p = matbeg[j]; p < matbeg[j] + matcnt[j]; ++p) {
            if (matval[p] == 0.0) continue;
            d->matind[w] = matind[p];
            d->matval[w++] = matval[p];
        }
        d->matbeg[j] = matbeg[j];
        d->matcnt[j] = static_cast<std::int32_t>(w - matbeg[j]);
    }
    if (colname != nullptr) pack_names(d->colname, d->colnamestore, colname, ncols);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(entries) + 4 * static_cast<std::uint64_t>(ncols) +
                            3 * static_cast<std::uint64_t>(nrows));

    // 15. Column ends; the range columns are built by the next flush.
    if ((rc = lp_set_column_ends(env, lp)) != 0) return rc;
    d->ncols_dropped = ranged;
    lp_clear_slack_flag(lp);

    // 16. to 18. An empty cache, the type, and no scaling without entries.
    if (d->cache != nullptr) {
        chg_cache_reset(env, d->cache);
        d->cache->base_ncols = ncols;
        d->cache->base_nrows = nrows;
    } else if ((rc = chg_cache_create(env, &d->cache, ncols, nrows)) != 0) {
        return rc;
    }
    lp_retype(lp);
    lp_unscale_if_empty(env, lp);
    return 0;
}

}  // namespace zelmo
