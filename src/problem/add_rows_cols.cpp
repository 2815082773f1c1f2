// Adding rows and columns, with their nonzeros (lp_add_rows, lp_add_cols)
// or empty (lp_new_rows, lp_new_cols). Each addition takes one of two
// roads: straight into the stored arrays when they have room and nothing is
// pending, or into the pending-change cache, which the next query flushes
// into the matrix at once. Both roads build the same problem. A call that
// fails removes again what it added, so the problem is as it was before.
#include <climits>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr const char* kWarnAddCols = "Warning: Adding columns to the presolved model fails.\n";
constexpr const char* kWarnAddRows = "Warning: Adding rows to the presolved model fails.\n";
// New columns of a current solution are taken as bounded below this bound.
constexpr double kStatusBound = 1e17;
// Extra room of the presolved maps when they grow.
constexpr std::int32_t kMapRoom = 100;

// New names are checked before any path is chosen: the first names of a
// problem go straight into a fresh table, which must refuse what a later
// addition would refuse, or a written file could not be read back.
int check_new_names(const char* const* names, std::int32_t n) {
    if (names == nullptr) return 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (names_has_control_char(names[k])) return ZLMERR_CNTRL_IN_NAME;
    return 0;
}

// What a failed addition must give back: the counts (pending entries
// included), the default-name counters, the type, and which optional arrays
// the problem held.
struct rollback_point {
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t colname_next;
    std::int32_t rowname_next;
    std::int32_t probtype;
    bool colnames;
    bool rownames;
    bool ctype;
    bool rngval;

    rollback_point(zlmenv* env, const zlmlp* lp)
        : ncols(lp_num_cols(env, lp)),
          nrows(lp_num_rows(env, lp)),
          colname_next(lp->data->colname_next),
          rowname_next(lp->data->rowname_next),
          probtype(lp->probtype),
          colnames(lp_has_col_names(lp) != 0),
          rownames(lp_has_row_names(lp) != 0),
          ctype(lp->data->ctype != nullptr),
          rngval(lp->data->rngval != nullptr) {}

    void restore(zlmenv* env, zlmlp* lp) const {
        if (lp_num_rows(env, lp) > nrows) lp_del_rows(env, lp, nrows, lp_num_rows(env, lp) - 1);
        if (lp_num_cols(env, lp) > ncols) lp_del_cols_keep_cuts(env, lp, ncols, lp_num_cols(env, lp) - 1);
        // Arrays the call created for the problem's existing entries.
        lp_data* d = lp->data;
        mem_allocator* a = env_allocator(env);
        if (!colnames && (d->colname != nullptr || d->colnamestore != nullptr)) {
            mem_free_and_null(a, &d->colname);
            mem_free_and_null(a, &d->colnamestore);
            d->colnamesz = 0;
        }
        if (!rownames && (d->rowname != nullptr || d->rownamestore != nullptr)) {
            mem_free_and_null(a, &d->rowname);
            mem_free_and_null(a, &d->rownamestore);
            d->rownamesz = 0;
        }
        if (!ctype && d->ctype != nullptr) {
            mem_free_and_null(a, &d->ctype);
            d->nint = 0;
        }
        if (!rngval && d->rngval != nullptr && d->ncols_rng == d->ncols) {
            bool ranged = false;
            for (std::int32_t i = 0; i < d->nrows && !ranged; ++i) ranged = d->sense[i] == 'R';
            if (!ranged) mem_free_and_null(a, &d->rngval);
        }
        d->colname_next = colname_next;
        d->rowname_next = rowname_next;
        lp->probtype = probtype;
    }
};

bool cache_empty(const lp_data* d) { return d->cache == nullptr || d->cache->empty; }

// Given names of the letter's form must not be handed out again by the
// default numbering, neither by the problem's counter nor by the counter of
// the cache's pending names.
void note_names(zlmlp* lp, int letter, const char* const* names, std::int32_t n) {
    if (names == nullptr || n <= 0) return;
    lp_data* d = lp->data;
    names_note_given(letter == 'x' ? &d->colname_next : &d->rowname_next, letter, names, n);
    if (d->cache == nullptr) return;
    name_set* t = letter == 'x' ? d->cache->col_names : d->cache->row_names;
    if (t == nullptr) return;
    std::int32_t mark = names_mark(t);
    names_note_given(&mark, letter, names, n);
    names_set_mark(t, mark);
}

int flush_if_overfull(zlmenv* env, zlmlp* lp) {
    return chg_cache_overfull(lp->data->cache) ? chg_flush(env, lp) : 0;
}

// Grows a presolved map to hold need entries.
int grow_map(zlmenv* env, std::int32_t** map, std::int32_t* space, std::int64_t need) {
    if (need <= *space) return 0;
    std::int64_t cap = need + kMapRoom;
    if (cap > INT_MAX) cap = INT_MAX;
    if (blk_resize(env_allocator(env), map, cap) != 0) return ZLMERR_NO_MEMORY;
    *space = static_cast<std::int32_t>(cap);
    return 0;
}

// Columns added to a presolved problem kept in step: possible when presolve
// made dual reductions only, so that the presolved rows are the problem's
// rows and a new column is a new presolved column.
int mirror_cols(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int64_t nzcnt, const double* obj,
                const std::int64_t* cmatbeg, const std::int32_t* cmatind, const double* cmatval,
                const double* lb, const double* ub, const char* const* colname) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    const lp_data* d = lp->data;
    if (red == nullptr || ps->p_reduce != 2 || d->ncols_rng != d->ncols ||
        lp_num_rows(env, lp) != lp_num_rows(env, red)) {
        pre_mirror_drop(env, lp, kWarnAddCols);
        return 0;
    }
    const std::int32_t n = lp_num_cols(env, lp);
    const std::int32_t m = lp_num_cols(env, red);
    int rc = lp_add_cols(env, red, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname);
    if (rc == 0 && ccnt > INT_MAX - n) rc = ZLMERR_LIMITS_TOO_BIG;
    if (rc == 0) rc = grow_map(env, &ps->col_map, &ps->col_map_space, static_cast<std::int64_t>(n) + ccnt);
    if (rc != 0) {
        pre_mirror_fail(lp);
        return rc;
    }
    ps->ncols_known = n + ccnt;
    for (std::int32_t i = 0; i < ccnt; ++i) ps->col_map[n + i] = m + i;
    pre_mirror_begin(lp);
    return 0;
}

// Rows added to a presolved problem kept in step: possible when presolve
// made primal reductions only and every entry lies in a column presolve
// kept; the row is then the same row over the presolved columns.
int mirror_rows(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int32_t rcnt, std::int64_t nzcnt,
                const double* rhs, const char* sense, const std::int64_t* rmatbeg,
                const std::int32_t* rmatind, const double* rmatval, const char* const* rowname) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    bool can = red != nullptr && ps->p_reduce <= 1 && ccnt == 0 && ps->col_map != nullptr;
    for (std::int32_t i = 0; can && sense != nullptr && i < rcnt; ++i) can = sense[i] != 'R';
    const std::int64_t first = nzcnt > 0 ? rmatbeg[0] : 0;
    for (std::int64_t k = first; can && k < nzcnt; ++k)
        can = rmatind[k] < ps->ncols_known && ps->col_map[rmatind[k]] >= 0;
    if (!can) {
        pre_mirror_drop(env, lp, kWarnAddRows);
        return 0;
    }
    pre_mirror_begin(lp);
    const std::int32_t r = lp_num_rows(env, lp);
    const std::int32_t p = lp_num_rows(env, red);
    mem_allocator* a = env_allocator(env);
    std::int32_t* mapped = nullptr;
    int rc = 0;
    if (nzcnt > first) {
        mapped = blk_alloc<std::int32_t>(a, nzcnt);
        if (mapped == nullptr) rc = ZLMERR_NO_MEMORY;
        for (std::int64_t k = first; rc == 0 && k < nzcnt; ++k) mapped[k] = ps->col_map[rmatind[k]];
    }
    if (rc == 0)
        rc = lp_add_rows(env, red, 0, rcnt, nzcnt, rhs, sense, rmatbeg, mapped, rmatval, nullptr, rowname);
    mem_free_and_null(a, &mapped);
    if (rc == 0 && rcnt > INT_MAX - r) rc = ZLMERR_LIMITS_TOO_BIG;
    if (rc == 0) rc = grow_map(env, &ps->row_map, &ps->row_map_space, static_cast<std::int64_t>(r) + rcnt);
    if (rc != 0) {
        pre_mirror_fail(lp);
        return rc;
    }
    for (std::int32_t i = 0; i < rcnt; ++i) ps->row_map[r + i] = p + i;
    ps->nrows_known = r + rcnt;
    return 0;
}

// The nonzeros of columns appended directly: behind the last column, in
// their given order, zeros left out, scaled by the row factors.
int write_new_columns(zlmenv* env, zlmlp* lp, std::int32_t c, std::int32_t ccnt, std::int64_t nzcnt,
                      const std::int64_t* cmatbeg, const std::int32_t* cmatind, const double* cmatval) {
    if (nzcnt > 0)
        if (int rc = lp_reserve(env, lp, 0, 0, 0, nzcnt, nullptr, nullptr, nullptr); rc != 0) return rc;
    lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    std::int64_t pos = c > 0 ? d->colend[c - 1] : 0;
    for (std::int32_t i = 0; i < ccnt; ++i) {
        const std::int32_t j = c + i;
        d->matbeg[j] = pos;
        if (nzcnt > 0) {
            const std::int64_t end = i + 1 < ccnt ? cmatbeg[i + 1] : nzcnt;
            for (std::int64_t k = cmatbeg[i]; k < end; ++k) {
                double v = cmatval[k];
                if (scaled) v /= d->rowscale[cmatind[k]];
                if (v == 0.0) continue;
                d->matind[pos] = cmatind[k];
                d->matval[pos++] = v;
            }
        }
        d->matcnt[j] = static_cast<std::int32_t>(pos - d->matbeg[j]);
        d->colend[j] = pos;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nzcnt > 0 ? nzcnt : 0) + 2 * static_cast<std::uint64_t>(ccnt));
    return 0;
}

// The nonzeros of rows appended directly: into the room behind each
// receiving column (lp_rows_fit made sure of it).
void write_new_rows(zlmenv* env, zlmlp* lp, std::int32_t r0, std::int32_t rcnt, std::int64_t nzcnt,
                    const std::int64_t* rmatbeg, const std::int32_t* rmatind, const double* rmatval) {
    lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    const bool values = lp_has_basis_values(lp);
    for (std::int32_t i = 0; i < rcnt; ++i) {
        const std::int32_t row = r0 + i;
        const std::int64_t end = i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt;
        for (std::int64_t k = rmatbeg[i]; k < end; ++k) {
            const std::int32_t j = rmatind[k];
            double v = rmatval[k];
            if (scaled) v /= d->colscale[j];
            if (v == 0.0) continue;
            const std::int64_t p = d->colend[j]++;
            d->matind[p] = row;
            d->matval[p] = v;
            ++d->matcnt[j];
            // The start slack stays rhs minus activity at the start point.
            if (values && lp->basis->xstart[j] != 0.0) {
                const double act = v * lp->basis->xstart[j];
                lp->basis->sstart[row] += d->sense[row] == 'G' ? act : -act;
            }
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(nzcnt > 0 ? nzcnt : 0) + static_cast<std::uint64_t>(rcnt));
}

}  // namespace

// ---------------------------------------------------------------- columns with nonzeros

int lp_add_cols(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int64_t nzcnt, const double* obj,
                const std::int64_t* cmatbeg, const std::int32_t* cmatind, const double* cmatval,
                const double* lb, const double* ub, const char* const* colname) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (ccnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (ccnt == 0) return 0;
    if (nzcnt > 0 && (cmatbeg == nullptr || cmatind == nullptr || cmatval == nullptr))
        return ZLMERR_NULL_POINTER;
    if (int rc = check_new_names(colname, ccnt); rc != 0) return rc;
    const rollback_point back(env, lp);
    if (int rc = mod_check_sparse_shape(env, 'r', back.nrows, ccnt, nzcnt, cmatbeg, cmatind); rc != 0)
        return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_finite(env, ccnt, obj); rc != 0) return rc;
        if (int rc = api_check_sparse(env, 'r', back.nrows, ccnt, nzcnt, cmatbeg, cmatind, cmatval); rc != 0)
            return rc;
        if (int rc = api_check_nan(env, ccnt, lb); rc != 0) return rc;
        if (int rc = api_check_nan(env, ccnt, ub); rc != 0) return rc;
    }
    pool_note_problem_change(env, lp, 3);
    int rc = 0;
    if (pre_mirror_follows(lp))
        rc = mirror_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname);
    if (rc != 0) return rc;

    lp_data* d = lp->data;
    const std::int64_t end = d->ncols > 0 ? d->colend[d->ncols - 1] : 0;
    const bool direct = cache_empty(d) && static_cast<std::int64_t>(d->ncols_rng) + ccnt <= d->colcap &&
                        d->ncols_rng == d->ncols && end + d->ncols_dropped + nzcnt <= d->nzcap;
    if (direct) {
        const std::int32_t c = d->ncols;
        const std::int32_t slk = d->ncols_slk;
        chg_notify(env, lp, kChgColsAdded);
        rc = lp_addcols_core(env, lp, ccnt, obj, lb, ub, nullptr, colname);
        if (rc == 0) rc = write_new_columns(env, lp, c, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
        if (rc == 0) {
            lp_new_col_statuses(lp, c, slk, ccnt, lb, ub, clk_current(env));
            lp_start_update_dj(env, lp, c);
        }
    } else {
        const std::int32_t first = back.ncols;
        rc = chg_cache_new_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
        if (rc == 0 && nzcnt > 0) rc = chg_cache_add_col_batch(env, lp, first, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
        if (rc == 0) rc = flush_if_overfull(env, lp);
    }
    if (rc == 0) note_names(lp, 'x', colname, ccnt);
    pre_mirror_end(env, lp, rc);
    if (rc != 0) back.restore(env, lp);
    return rc;
}

// ---------------------------------------------------------------- rows with nonzeros

int lp_add_rows(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int32_t rcnt, std::int64_t nzcnt,
                const double* rhs, const char* sense, const std::int64_t* rmatbeg,
                const std::int32_t* rmatind, const double* rmatval, const char* const* colname,
                const char* const* rowname) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (rcnt == 0) return 0;
    if (nzcnt > 0 && (rmatbeg == nullptr || rmatind == nullptr || rmatval == nullptr))
        return ZLMERR_NULL_POINTER;
    if (int rc = check_new_names(colname, ccnt); rc != 0) return rc;
    if (int rc = check_new_names(rowname, rcnt); rc != 0) return rc;
    const rollback_point back(env, lp);
    const std::int64_t ncols = static_cast<std::int64_t>(back.ncols) + ccnt;
    if (int rc = mod_check_sparse_shape(env, 'c', ncols, rcnt, nzcnt, rmatbeg, rmatind); rc != 0) return rc;
    // A sense letter outside E, G, L, R would corrupt the problem and every
    // file written from it, so it is refused whatever the data check says.
    if (int rc = api_check_senses(env, rcnt, sense); rc != 0) return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_finite(env, rcnt, rhs); rc != 0) return rc;
        if (int rc = api_check_sparse(env, 'c', ncols, rcnt, nzcnt, rmatbeg, rmatind, rmatval); rc != 0)
            return rc;
    }
    pool_note_problem_change(env, lp, 1);
    int rc = 0;
    if (pre_mirror_follows(lp))
        rc = mirror_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname);
    if (rc != 0) return rc;

    lp_data* d = lp->data;
    if (ccnt == 0 && lp_rows_fit(lp, rcnt, nzcnt, sense, rmatbeg, rmatind, clk_current(env))) {
        const std::int32_t r0 = d->nrows;
        chg_notify(env, lp, kChgRowsAdded);
        rc = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rowname, 1);
        if (rc == 0 && nzcnt > 0) write_new_rows(env, lp, r0, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    } else {
        const std::int32_t first = back.nrows;
        if (ccnt > 0) rc = chg_cache_new_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colname);
        if (rc == 0) rc = chg_cache_new_rows(env, lp, rcnt, rhs, sense, nullptr, rowname);
        if (rc == 0 && nzcnt > 0) rc = chg_cache_add_row_batch(env, lp, first, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
        if (rc == 0) rc = flush_if_overfull(env, lp);
    }
    if (rc == 0) {
        note_names(lp, 'x', colname, ccnt);
        note_names(lp, 'c', rowname, rcnt);
    }
    pre_mirror_end(env, lp, rc);
    if (rc != 0) back.restore(env, lp);
    return rc;
}

int lp_rows_fit(zlmlp* lp, std::int32_t count, std::int64_t nzcnt, const char* sense,
                const std::int64_t* rmatbeg, const std::int32_t* rmatind, detclock* counter) {
    lp_data* d = lp->data;
    std::int32_t ranged = 0;
    if (sense != nullptr)
        for (std::int32_t i = 0; i < count; ++i) ranged += sense[i] == 'R';
    if (!cache_empty(d) || (ranged > 0 && nzcnt > 0)) return 0;
    if (d->rowcap - count < d->nrows) return 0;
    const std::int64_t reserve = static_cast<std::int64_t>(ranged) + d->ncols_dropped;
    const std::int32_t last = d->ncols_rng - 1;
    std::int64_t last_extra = 0;
    if (nzcnt > 0 && rmatbeg != nullptr) {
        // Count the new entries into matcnt for a moment; a column must then
        // still end before the next one begins.
        const std::int64_t first = rmatbeg[0];
        for (std::int64_t k = first; k < nzcnt; ++k) ++d->matcnt[rmatind[k]];
        bool fits = true;
        for (std::int64_t k = first; k < nzcnt && fits; ++k) {
            const std::int32_t j = rmatind[k];
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            if (j < last)
                fits = end <= d->matbeg[j + 1];
            else
                fits = end <= d->nzcap - reserve;
        }
        if (fits && last >= 0) last_extra = d->matbeg[last] + d->matcnt[last] - d->colend[last];
        for (std::int64_t k = first; k < nzcnt; ++k) --d->matcnt[rmatind[k]];
        if (counter != nullptr) clk_charge(counter, 3 * static_cast<std::uint64_t>(nzcnt - first));
        if (!fits) return 0;
    }
    if (d->colcap - reserve < d->ncols_rng) return 0;
    if (d->ncols_rng > 0 && lp_matrix_end(d) + last_extra > d->nzcap - reserve) return 0;
    return 1;
}

// ---------------------------------------------------------------- empty rows and columns

int lp_new_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const double* rhs, const char* sense,
                const double* rngval, const char* const* names) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    if (count == 0) return 0;
    // A sense letter outside E, G, L, R would corrupt the problem and every
    // file written from it, so it is refused whatever the data check says.
    if (int rc = api_check_senses(env, count, sense); rc != 0) return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_ranges_given(env, count, sense, rngval); rc != 0) return rc;
        if (int rc = api_check_finite(env, count, rhs); rc != 0) return rc;
        if (int rc = api_check_finite(env, count, rngval); rc != 0) return rc;
    }
    if (int rc = check_new_names(names, count); rc != 0) return rc;
    const rollback_point back(env, lp);
    pool_note_problem_change(env, lp, 1);
    int rc = 0;
    if (lp_rows_fit(lp, count, 0, sense, nullptr, nullptr, clk_current(env))) {
        chg_notify(env, lp, kChgRowsAdded);
        rc = lp_append_rows(env, lp, count, rhs, sense, rngval, names, 1);
    } else {
        rc = chg_cache_new_rows(env, lp, count, rhs, sense, rngval, names);
        if (rc == 0) rc = flush_if_overfull(env, lp);
    }
    if (rc == 0) note_names(lp, 'c', names, count);
    if (rc != 0) back.restore(env, lp);
    return rc;
}

int lp_new_cols(zlmenv* env, zlmlp* lp, std::int32_t count, const double* obj, const double* lb,
                const double* ub, const char* ctype, const char* const* names) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    if (count == 0) return 0;
    if (mod_datacheck(env)) {
        if (int rc = api_check_finite(env, count, obj); rc != 0) return rc;
        if (int rc = api_check_nan(env, count, lb); rc != 0) return rc;
        if (int rc = api_check_nan(env, count, ub); rc != 0) return rc;
    }
    // Like the sense letters, an unknown column type is never stored.
    if (int rc = api_check_ctypes(env, count, ctype); rc != 0) return rc;
    if (int rc = check_new_names(names, count); rc != 0) return rc;
    const rollback_point back(env, lp);
    pool_note_problem_change(env, lp, 3);
    lp_data* d = lp->data;
    int rc = 0;
    const bool direct = cache_empty(d) && d->ncols_rng == d->ncols && d->colcap - count >= d->ncols_rng &&
                        (d->ncols == 0 || d->colend[d->ncols - 1] + d->ncols_dropped <= d->nzcap);
    if (direct) {
        const std::int32_t c = d->ncols;
        const std::int32_t slk = d->ncols_slk;
        chg_notify(env, lp, kChgColsAdded);
        rc = lp_addcols_core(env, lp, count, obj, lb, ub, ctype, names);
        if (rc == 0) lp_new_col_statuses(lp, c, slk, count, lb, ub, clk_current(env));
    } else {
        rc = chg_cache_new_cols(env, lp, count, obj, lb, ub, ctype, names);
        if (rc == 0 && ctype != nullptr)
            lp->probtype = lp_has_qobj_type(lp) ? kProbMiqp : lp_has_qconstr_type(lp) ? kProbMiqcp : kProbMilp;
    }
    if (rc == 0) note_names(lp, 'x', names, count);
    if (rc != 0) back.restore(env, lp);
    return rc;
}

void lp_new_col_statuses(zlmlp* lp, std::int32_t first, std::int32_t old_slk, std::int32_t count,
                         const double* lb, const double* ub, detclock* counter) {
    if (!lp_has_factor(lp) && !lp_has_simplex_solution(lp)) return;
    lp_solution* s = lp->solution;
    if (s == nullptr || s->vstat == nullptr) return;
    if (s->dj != nullptr)
        for (std::int32_t j = first; j < first + count; ++j) s->dj[j] = 0.0;
    // Internal columns move up behind the new ones, highest first.
    for (std::int32_t j = old_slk - 1; j >= first; --j) {
        const std::int32_t st = s->vstat[j];
        s->vstat[j + count] = st;
        if (st == kFreeSuper && spx_cand_position(&s->psuper, j) >= 0 && j + count < s->psuper.dim)
            spx_cand_set(&s->psuper, spx_cand_position(&s->psuper, j), j + count);
    }
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t st = kAtLower;
        if (lb != nullptr && !(lb[k] > -kStatusBound))
            st = ub != nullptr && ub[k] < kStatusBound ? kAtUpper : kFreeSuper;
        s->vstat[first + k] = st;
    }
    if (s->head != nullptr)
        for (std::int32_t i = 0; i < lp->data->nrows; ++i)
            if (s->head[i] >= first) s->head[i] += count;
    if (counter != nullptr)
        clk_charge(counter, static_cast<std::uint64_t>(old_slk - first + 2 * count + lp->data->nrows));
}

}  // namespace zelmo
