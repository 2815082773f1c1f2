// Coefficient changes. One entry (lp_chg_coef) addresses the matrix, the
// objective (row -1), the right-hand side (column -1) or the range value
// (column -2); an existing matrix entry is changed in place or removed when
// its new value is zero, a new one enters through the pending-change cache.
// A list (lp_chg_coeflist) is bucketed by column with a counting sort, so
// that each touched column is walked once.
#include <cmath>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// The position of row i in column j, or -1.
std::int64_t find_in_column(const lp_data* d, std::int32_t i, std::int32_t j) {
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
        if (d->matind[p] == i) return p;
    return -1;
}

// Removes the entry at position p of column j; later entries move up.
void remove_entry(lp_data* d, std::int32_t j, std::int64_t p) {
    const std::int64_t end = d->matbeg[j] + d->matcnt[j];
    for (std::int64_t q = p + 1; q < end; ++q) {
        d->matind[q - 1] = d->matind[q];
        d->matval[q - 1] = d->matval[q];
    }
    --d->matcnt[j];
    d->colend[j] = d->matbeg[j] + d->matcnt[j];
}

bool cache_has_nonzeros(const lp_data* d) {
    return d->cache != nullptr && !d->cache->empty && d->cache->nz_count > 0;
}

double stored_value(const zlmlp* lp, std::int32_t i, std::int32_t j, double v) {
    if (lp_is_scaled(lp)) v /= lp->data->rowscale[i] * lp->data->colscale[j];
    return v == 0.0 ? 0.0 : v;  // a stored zero is +0.0
}

}  // namespace

int lp_chg_coef(zlmenv* env, zlmlp* lp, std::int32_t i, std::int32_t j, double v) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    pool_note_problem_change(env, lp, 1);
    if (i < -1 || i >= lp_num_rows(env, lp) || j < -2 || j >= lp_num_cols(env, lp)) return ZLMERR_INDEX_RANGE;
    lp_data* d = lp->data;
    if (i == -1) {
        if (j >= 0) return lp_chg_obj(env, lp, 1, &j, &v);
        if (j == -2) return ZLMERR_NO_RHS_IN_OBJ;
        if (mod_datacheck(env))
            if (int rc = api_check_finite(env, 1, &v); rc != 0) return rc;
        if (!(v == d->objoffset)) {
            d->objoffset = v;
            chg_notify(env, lp, kChgObjOffset);
        }
        return 0;
    }
    if (j == -1) return lp_chg_rhs(env, lp, 1, &i, &v);
    if (j == -2) return lp_chg_rngval(env, lp, 1, &i, &v);
    if (i >= d->nrows || j >= d->ncols) return chg_cache_new_nzs(env, lp, 1, &i, &j, &v);

    const double sv = stored_value(lp, i, j, v);
    const std::int64_t p = find_in_column(d, i, j);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->matcnt[j]) + 4);
    double dx = 0.0;
    double dpi = 0.0;
    lp_basis* b = lp->basis;
    const bool has_x = lp_has_basis_values(lp);
    const bool has_pi = lp_has_basis_duals(lp);
    const double x = has_x ? b->xstart[j] : 0.0;
    const double pi = has_pi ? b->pistart[i] : 0.0;
    if (p >= 0) {
        const double old = d->matval[p];
        if (sv != 0.0) {
            d->matval[p] = sv;
        } else {
            remove_entry(d, j, p);
            spx_work* w = lp->spx_work;
            if (w != nullptr && w->start_ready != 0 && w->col_work != nullptr && w->col_work[j] != 2) --w->count_a;
        }
        dx = (sv - old) * x;
        dpi = (sv - old) * pi;
    } else if (sv != 0.0) {
        return chg_cache_new_nzs(env, lp, 1, &i, &j, &v);
    } else if (cache_has_nonzeros(d)) {
        // A pending entry of the same place must not survive the zero.
        if (int rc = chg_cache_new_nzs(env, lp, 1, &i, &j, &v); rc != 0) return rc;
    }
    // A change from -huge to +huge times a zero start value is a NaN; only a
    // stored record with a real, nonzero shift is updated.
    if (has_x && dx != 0.0 && !std::isnan(dx)) b->sstart[i] += d->sense[i] == 'G' || d->sense[i] == 'R' ? dx : -dx;
    if (has_pi && dpi != 0.0 && !std::isnan(dpi)) b->djstart[j] -= d->objsense * dpi;
    const bool current = lp_has_simplex_solution(lp) || lp_has_factor(lp);
    const bool basic = !current || (lp->solution != nullptr && lp->solution->vstat != nullptr &&
                                    lp->solution->vstat[j] == kBasic);
    chg_notify(env, lp, basic ? kChgNonzeros : kChgCoefNonbasic);
    lp_unscale_if_empty(env, lp);
    return 0;
}

int lp_chg_coeflist(zlmenv* env, zlmlp* lp, std::int64_t cnt, const std::int32_t* rows,
                    const std::int32_t* cols, const double* values) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (rows == nullptr || cols == nullptr || values == nullptr) return ZLMERR_NULL_POINTER;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, cnt, values); rc != 0) return rc;
    pool_note_problem_change(env, lp, 1);
    if (cnt == 1) return lp_chg_coef(env, lp, rows[0], cols[0], values[0]);
    if (cnt == 2) {
        if (rows[0] == rows[1] && cols[0] == cols[1]) return ZLMERR_DUP_ENTRY;
        // Both addresses are checked before the first entry is made, so
        // that a refused list leaves the problem as it was.
        for (int k = 0; k < 2; ++k) {
            if (rows[k] < -1 || rows[k] >= lp_num_rows(env, lp) || cols[k] < -2 || cols[k] >= lp_num_cols(env, lp))
                return ZLMERR_INDEX_RANGE;
            if (rows[k] == -1 && cols[k] == -2) return ZLMERR_NO_RHS_IN_OBJ;
        }
        if (int rc = lp_chg_coef(env, lp, rows[0], cols[0], values[0]); rc != 0) return rc;
        return lp_chg_coef(env, lp, rows[1], cols[1], values[1]);
    }

    lp_data* d = lp->data;
    const std::int32_t nrows = lp_num_rows(env, lp);
    const std::int32_t ncols = lp_num_cols(env, lp);
    for (std::int64_t k = 0; k < cnt; ++k) {
        if (rows[k] < 0 || rows[k] >= nrows) return err_print(env, ZLMERR_ROW_INDEX_RANGE, static_cast<long long>(rows[k]));
        if (cols[k] < 0 || cols[k] >= ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(cols[k]));
    }
    mem_allocator* a = env_allocator(env);
    std::int64_t* start = blk_calloc<std::int64_t>(a, static_cast<std::int64_t>(ncols) + 1);
    std::int64_t* mark = blk_calloc<std::int64_t>(a, nrows);
    std::int64_t* order = blk_alloc<std::int64_t>(a, cnt);
    std::int32_t* new_row = blk_alloc<std::int32_t>(a, cnt);
    std::int32_t* new_col = blk_alloc<std::int32_t>(a, cnt);
    double* new_val = blk_alloc<double>(a, cnt);
    auto release = [&] {
        mem_free_and_null(a, &start);
        mem_free_and_null(a, &mark);
        mem_free_and_null(a, &order);
        mem_free_and_null(a, &new_row);
        mem_free_and_null(a, &new_col);
        mem_free_and_null(a, &new_val);
    };
    if (start == nullptr || mark == nullptr || order == nullptr || new_row == nullptr || new_col == nullptr ||
        new_val == nullptr) {
        release();
        return ZLMERR_NO_MEMORY;
    }
    // Counting sort of the entries by column, stable in input order.
    for (std::int64_t k = 0; k < cnt; ++k) ++start[cols[k] + 1];
    for (std::int32_t j = 0; j < ncols; ++j) start[j + 1] += start[j];
    for (std::int64_t k = 0; k < cnt; ++k) order[start[cols[k]]++] = k;
    for (std::int32_t j = ncols; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
    // Within a column a row may appear once; rows are marked with the
    // entry number plus one.
    std::int64_t existing = 0;
    int rc = 0;
    for (std::int32_t j = 0; j < ncols && rc == 0; ++j) {
        const std::int64_t b = start[j];
        const std::int64_t e = start[j + 1];
        if (b == e) continue;
        for (std::int64_t q = b; q < e; ++q) {
            const std::int32_t r = rows[order[q]];
            if (mark[r] != 0) rc = ZLMERR_DUP_ENTRY;
            mark[r] = order[q] + 1;
        }
        if (rc == 0 && j < d->ncols)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                existing += mark[d->matind[p]] != 0;
        for (std::int64_t q = b; q < e; ++q) mark[rows[order[q]]] = 0;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(cnt) + static_cast<std::uint64_t>(ncols));
    if (rc != 0 || existing == 0) {
        // Nothing stored changes: the whole list waits in the cache.
        if (rc == 0) rc = chg_cache_new_nzs(env, lp, cnt, rows, cols, values);
        release();
        return rc;
    }

    // First the entries that are not stored yet go to the cache, the only
    // step that can fail; then the stored ones change in place.
    const bool pending_nz = cache_has_nonzeros(d);
    std::int64_t m = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < ncols; ++j) {
        const std::int64_t b = start[j];
        const std::int64_t e = start[j + 1];
        if (b == e) continue;
        for (std::int64_t q = b; q < e; ++q) mark[rows[order[q]]] = order[q] + 1;
        if (j < d->ncols) {
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) mark[d->matind[p]] = 0;
            work += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        for (std::int64_t q = b; q < e; ++q) {
            const std::int64_t k = order[q];
            if (mark[rows[k]] == 0) continue;
            mark[rows[k]] = 0;
            // A pending column gets its nonzeros; a stored column also its
            // zeros while pending entries of the same place may exist.
            if (values[k] == 0.0 && (j >= d->ncols || !pending_nz)) continue;
            new_row[m] = rows[k];
            new_col[m] = j;
            new_val[m++] = values[k];
        }
    }
    if (m > 0) rc = chg_cache_new_nzs(env, lp, m, new_row, new_col, new_val);
    if (rc != 0) {
        release();
        return rc;
    }
    chg_notify(env, lp, kChgNonzeros);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int64_t b = start[j];
        const std::int64_t e = start[j + 1];
        if (b == e) continue;
        for (std::int64_t q = b; q < e; ++q) mark[rows[order[q]]] = order[q] + 1;
        bool zeros = false;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t p = d->matbeg[j]; p < end; ++p) {
            const std::int32_t r = d->matind[p];
            if (mark[r] == 0) continue;
            d->matval[p] = stored_value(lp, r, j, values[mark[r] - 1]);
            zeros |= d->matval[p] == 0.0;
        }
        for (std::int64_t q = b; q < e; ++q) mark[rows[order[q]]] = 0;
        work += static_cast<std::uint64_t>(d->matcnt[j] + (e - b));
        if (zeros) {
            std::int64_t w = d->matbeg[j];
            for (std::int64_t p = d->matbeg[j]; p < end; ++p) {
                if (d->matval[p] == 0.0) continue;
                d->matind[w] = d->matind[p];
                d->matval[w++] = d->matval[p];
            }
            d->matcnt[j] = static_cast<std::int32_t>(w - d->matbeg[j]);
            d->colend[j] = w;
        }
    }
    clk_charge_env(env, work);
    release();
    if (rc == 0) lp_unscale_if_empty(env, lp);
    return rc;
}

}  // namespace zelmo
