// Deleting rows and columns, by range or by mark array, with everything that
// refers to them renumbered: the matrix, the row or column arrays, names,
// the starting basis and its norms, the internal range and slack columns,
// protected columns, and (through their owners) SOS sets, the MIP priority
// order and starts, general and indicator constraints, the quadratic parts,
// annotations and the solution pool. Arrays keep their capacity; surviving
// entries move down in index order, and the nonzero storage of deleted
// columns stays behind as free room that a later compaction reclaims. Every
// pass is linear in the entries it visits.
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

// Renumbering operations of the areas that own the other column and row
// references. Each receives the map old index -> new index (-1 for a
// deleted entry) over the n stored rows or columns.

namespace zelmo {

struct anno_vector;

int mip_num_usercuts(const zlmlp* lp);
int mip_num_lazy(const zlmlp* lp);
void mip_free_usercuts(zlmenv* env, zlmlp* lp);
void mip_free_lazycons(zlmenv* env, zlmlp* lp);
int mip_ext_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int mip_sos_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int gc_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int ind_renumber_rows(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int q_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int qcp_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int qcp_delete_columns(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last);
int pool_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int anno_delete_set(zlmenv* env, anno_vector* anno, std::int32_t kind, const std::int32_t* map,
                    std::int32_t n);

namespace {

constexpr std::int32_t kAnnoCols = 1;
constexpr std::int32_t kAnnoRows = 2;

// ---------------------------------------------------------------- parts owned elsewhere

bool has_usercuts(const zlmlp* lp) {
    return lp->data->usercuts != nullptr && mip_num_usercuts(lp) > 0;
}
bool has_lazy(const zlmlp* lp) {
    return lp->data->lazycons != nullptr && mip_num_lazy(lp) > 0;
}

bool column_parts_need_map(const zlmlp* lp) {
    const lp_data* d = lp->data;
    return lp->mip != nullptr || d->sos != nullptr || d->gencons != nullptr || lp->q_obj != nullptr ||
           lp->qconstrs != nullptr || lp->pool != nullptr || lp->pool_filters != nullptr || lp->anno_dbl != nullptr ||
           lp->anno_long != nullptr;
}

bool row_parts_need_map(const zlmlp* lp) {
    return lp->data->indicators != nullptr || lp->anno_dbl != nullptr || lp->anno_long != nullptr;
}

// first..last is the deleted range of the range form (first -1 for the set
// form), which the quadratic constraints take without the map.
int renumber_column_parts(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n, std::int32_t first,
                          std::int32_t last) {
    const lp_data* d = lp->data;
    if (lp->mip != nullptr)
        if (int rc = mip_ext_delete_cols(env, lp, map, n); rc != 0) return rc;
    if (lp->anno_long != nullptr)
        if (int rc = anno_delete_set(env, lp->anno_long, kAnnoCols, map, n); rc != 0) return rc;
    if (lp->anno_dbl != nullptr)
        if (int rc = anno_delete_set(env, lp->anno_dbl, kAnnoCols, map, n); rc != 0) return rc;
    if (d->sos != nullptr)
        if (int rc = mip_sos_delete_cols(env, lp, map, n); rc != 0) return rc;
    if (d->gencons != nullptr)
        if (int rc = gc_delete_cols(env, lp, map, n); rc != 0) return rc;
    if (lp->q_obj != nullptr)
        if (int rc = q_delete_cols(env, lp, map, n); rc != 0) return rc;
    if (lp->qconstrs != nullptr && lp_has_qconstr_type(lp)) {
        const int rc = first >= 0 ? qcp_delete_columns(env, lp, first, last) : qcp_delete_cols(env, lp, map, n);
        if (rc != 0) return rc;
    }
    // The filters refer to columns too, with or without stored solutions.
    if (lp->pool != nullptr || lp->pool_filters != nullptr)
        if (int rc = pool_delete_cols(env, lp, map, n); rc != 0) return rc;
    return 0;
}

int renumber_row_parts(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    if (lp->data->indicators != nullptr)
        if (int rc = ind_renumber_rows(env, lp, map, n); rc != 0) return rc;
    if (lp->anno_dbl != nullptr)
        if (int rc = anno_delete_set(env, lp->anno_dbl, kAnnoRows, map, n); rc != 0) return rc;
    if (lp->anno_long != nullptr)
        if (int rc = anno_delete_set(env, lp->anno_long, kAnnoRows, map, n); rc != 0) return rc;
    return 0;
}

// A map of n entries from a renumbering rule, for the owners above.
template <class Map>
std::int32_t* materialize(zlmenv* env, std::int32_t n, Map map) {
    std::int32_t* out = blk_alloc<std::int32_t>(env_allocator(env), n);
    if (out != nullptr)
        for (std::int32_t i = 0; i < n; ++i) out[i] = map(i);
    return out;
}

// ---------------------------------------------------------------- rows

// Moves every kept entry of an array (when present) to its new index.
template <class T, class Map>
void move_kept(T* a, std::int32_t n, Map map) {
    if (a == nullptr) return;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t k = map(i);
        if (k >= 0 && k != i) a[k] = a[i];
    }
}

// Deletes the rows whose map(i) is -1 and renumbers the others to map(i)
// (ascending in i). Nothing can fail here.
template <class Map>
void delete_rows_core(zlmenv* env, zlmlp* lp, std::int32_t kept, Map map) {
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    lp_basis* b = lp->basis;
    std::uint64_t work = 0;

    // Dual norms: row heads of deleted rows go, the others are renumbered.
    if (b != nullptr && b->dnorm_head != nullptr) {
        std::int32_t w = 0;
        for (std::int32_t k = 0; k < b->ndnorm; ++k) {
            std::int32_t h = b->dnorm_head[k];
            if (h < 0) {
                const std::int32_t r = -h - 1;
                const std::int32_t nr = r < m ? map(r) : r - (m - kept);
                if (nr < 0) continue;
                h = -nr - 1;
            }
            b->dnorm_head[w] = h;
            if (b->dnorm != nullptr) b->dnorm[w] = b->dnorm[k];
            ++w;
        }
        work += static_cast<std::uint64_t>(b->ndnorm);
        // A deleted row whose slack was nonbasic leaves more basic columns
        // than rows: the norms stay, keyed by variable, for the next dual
        // run to take what it can; copies of the basis leave such a set
        // behind.
        b->ndnorm = w;
    }

    move_kept(d->sense, m, map);
    move_kept(d->rhs, m, map);
    move_kept(d->rowscale_store, m, map);
    move_kept(d->rngval, m, map);
    move_kept(d->rowname, m, map);
    if (b != nullptr) {
        move_kept(b->rstat, m, map);
        move_kept(b->sstart, m, map);
        move_kept(b->pistart, m, map);
        move_kept(b->pnorm_row, m, map);
    }
    work += 6 * static_cast<std::uint64_t>(m);

    // Matrix: entries of deleted rows go, the others take the new row
    // index; each column keeps its start. Range columns are rebuilt below.
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        std::int64_t w = d->matbeg[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t p = d->matbeg[j]; p < end; ++p) {
            const std::int32_t r = map(d->matind[p]);
            if (r < 0) continue;
            d->matind[w] = r;
            d->matval[w++] = d->matval[p];
        }
        work += 4 * static_cast<std::uint64_t>(d->matcnt[j]);
        d->matcnt[j] = static_cast<std::int32_t>(w - d->matbeg[j]);
        d->colend[j] = w;
    }
    d->nrows = kept;
    clk_charge_env(env, work);
}

// Slack bookkeeping after deleting rows: with range values the internal
// columns are rebuilt by the next flush; otherwise the slack list is kept
// up to the first deleted row and rebuilt from there.
void rows_deleted_internal(zlmlp* lp, std::int32_t first) {
    lp_data* d = lp->data;
    if (d->rngval != nullptr) {
        lp_reset_internal_columns(lp, 0);
        lp_clear_slack_flag(lp);
        return;
    }
    if (!d->slacks_valid) return;
    std::int32_t n = 0;
    const std::int32_t len = d->ncols_slk - d->ncols_rng;
    while (n < len && d->slack_rows[n] < first) ++n;
    for (std::int32_t i = first; i < d->nrows; ++i) {
        if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
        d->slack_rows[n] = i;
        d->slack_sign[n++] = d->sense[i] == 'L' ? 1.0 : -1.0;
    }
    d->ncols_slk = d->ncols_rng + n;
    spx_drop_unit_columns(lp);
}

// ---------------------------------------------------------------- columns

// Deletes the columns whose map(j) is -1 (ascending renumbering). The
// caller has flushed, notified and released what had to go.
template <class Map>
int delete_cols_core(zlmenv* env, zlmlp* lp, std::int32_t kept, Map map, std::int32_t first = -1,
                     std::int32_t last = -1) {
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t ndel = n - kept;
    lp_basis* b = lp->basis;
    std::uint64_t work = 0;
    auto any_map = [&](std::int32_t j) { return j < n ? map(j) : j - ndel; };
    // The one allocation of a deletion comes before anything moves, so that
    // running out of memory leaves the problem as it was.
    std::int32_t* full = nullptr;
    if (column_parts_need_map(lp) && (full = materialize(env, n, map)) == nullptr) return ZLMERR_NO_MEMORY;

    if (b != nullptr && b->dnorm_head != nullptr) {
        std::int32_t w = 0;
        for (std::int32_t k = 0; k < b->ndnorm; ++k) {
            std::int32_t h = b->dnorm_head[k];
            if (h >= 0) {
                h = any_map(h);
                if (h < 0) continue;
            }
            b->dnorm_head[w] = h;
            if (b->dnorm != nullptr) b->dnorm[w] = b->dnorm[k];
            ++w;
        }
        work += static_cast<std::uint64_t>(b->ndnorm);
        b->ndnorm = w;
    }

    std::int32_t deleted_int = 0;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < n; ++j)
            if (map(j) < 0 && d->ctype[j] != 'C') ++deleted_int;

    // Column arrays of every built column (range columns move down behind
    // the kept ones); names and start data of the caller's columns only.
    const std::int32_t built = d->ncols_rng;
    const bool both_scales = d->rowscale_store != nullptr && d->colscale_store != nullptr;
    move_kept(d->obj, built, any_map);
    move_kept(d->lb, built, any_map);
    move_kept(d->ub, built, any_map);
    move_kept(d->matbeg, built, any_map);
    move_kept(d->colend, built, any_map);
    move_kept(d->matcnt, built, any_map);
    move_kept(d->ctype, built, any_map);
    move_kept(d->alt_lb, built, any_map);
    move_kept(d->alt_ub, built, any_map);
    if (both_scales) move_kept(d->colscale_store, built, any_map);
    move_kept(d->colname, n, map);
    if (b != nullptr) {
        move_kept(b->cstat, n, map);
        move_kept(b->djstart, n, map);
        move_kept(b->xstart, n, map);
        if (b->pnorm != nullptr) {
            const std::int32_t limit = b->npnorm < n ? b->npnorm : n;
            std::int32_t w = 0;
            for (std::int32_t j = 0; j < limit; ++j)
                if (map(j) >= 0) b->pnorm[w++] = b->pnorm[j];
            b->npnorm = w;
        }
    }
    work += 8 * static_cast<std::uint64_t>(built);

    if (protected_cols_record* pc = lp->protected_cols; pc != nullptr && pc->cols != nullptr) {
        std::int32_t w = 0;
        for (std::int32_t k = 0; k < pc->count; ++k) {
            const std::int32_t j = pc->cols[k];
            const std::int32_t nj = j >= 0 && j < n ? map(j) : -1;
            if (nj >= 0) pc->cols[w++] = nj;
        }
        work += static_cast<std::uint64_t>(pc->count);
        pc->count = w;
    }

    if (full != nullptr) {
        int rc = renumber_column_parts(env, lp, full, n, first, last);
        mem_free(env_allocator(env), full);
        if (rc != 0) return rc;
    }

    d->ncols -= ndel;
    d->ncols_rng -= ndel;
    d->ncols_slk -= ndel;
    d->ncols_cur -= ndel;
    d->nint -= deleted_int;
    clk_charge_env(env, work);
    lp_unscale_if_empty(env, lp);
    return 0;
}

// The start of a column deletion: flush, check the owners, notify, and
// release user cuts and lazy constraints with their warnings.
int begin_cols(zlmenv* env, zlmlp* lp, std::int32_t code, bool free_cuts) {
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    chg_notify(env, lp, code);
    pool_note_problem_change(env, lp, 1);
    if (!free_cuts) return 0;
    if (has_usercuts(lp)) {
        mod_warn(env, "Warning:  User cuts freed during column deletion.\n");
        mip_free_usercuts(env, lp);
    }
    if (has_lazy(lp)) {
        mod_warn(env, "Warning:  Lazy constraints freed during column deletion.\n");
        mip_free_lazycons(env, lp);
    }
    return 0;
}

int del_col_range(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last, bool free_cuts) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = begin_cols(env, lp, kChgColRangeDeleted, free_cuts); rc != 0) return rc;
    if (last < first) return 0;
    const std::int32_t k = last - first + 1;
    return delete_cols_core(env, lp, lp->data->ncols - k,
                            [=](std::int32_t j) { return j < first ? j : j > last ? j - k : -1; }, first, last);
}

}  // namespace

// ---------------------------------------------------------------- rows

int lp_del_rows(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    if (first < 0 || last >= d->nrows) return ZLMERR_INDEX_RANGE;
    chg_notify(env, lp, kChgRowRangeDeleted);
    pool_note_problem_change(env, lp, 1);
    if (last < first) return 0;
    const std::int32_t k = last - first + 1;
    auto map = [=](std::int32_t i) { return i < first ? i : i > last ? i - k : -1; };
    const std::int32_t m = d->nrows;
    std::int32_t* full = nullptr;
    if (row_parts_need_map(lp) && (full = materialize(env, m, map)) == nullptr) return ZLMERR_NO_MEMORY;
    delete_rows_core(env, lp, m - k, map);
    rows_deleted_internal(lp, first);
    lp_unscale_if_empty(env, lp);
    int rc = full != nullptr ? renumber_row_parts(env, lp, full, m) : 0;
    mem_free_and_null(env_allocator(env), &full);
    return rc;
}

int lp_del_setrows(zlmenv* env, zlmlp* lp, std::int32_t* marks) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Exact norms a dual run left owed belong to the problem as it is.
    (void)dspx_settle_owed_norms(env, lp);
    if (marks == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    std::int32_t* newidx = blk_alloc<std::int32_t>(env_allocator(env), m > 0 ? m : 1);
    if (newidx == nullptr) return ZLMERR_NO_MEMORY;
    chg_notify(env, lp, kChgRowSetDeleted);
    pool_note_problem_change(env, lp, 1);
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        newidx[i] = marks[i] == 1 ? -1 : kept++;
        marks[i] = newidx[i];
    }
    delete_rows_core(env, lp, kept, [newidx](std::int32_t i) { return newidx[i]; });
    if (d->rngval != nullptr) lp_reset_internal_columns(lp, 0);
    lp_clear_slack_flag(lp);
    lp_unscale_if_empty(env, lp);
    int rc = renumber_row_parts(env, lp, newidx, m);
    mem_free(env_allocator(env), newidx);
    return rc;
}

// ---------------------------------------------------------------- columns

int lp_del_cols(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last) {
    return del_col_range(env, lp, first, last, true);
}

int lp_del_cols_keep_cuts(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last) {
    return del_col_range(env, lp, first, last, false);
}

int lp_del_setcols(zlmenv* env, zlmlp* lp, std::int32_t* marks) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (marks == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    std::int32_t* newidx = blk_alloc<std::int32_t>(env_allocator(env), n > 0 ? n : 1);
    if (newidx == nullptr) return ZLMERR_NO_MEMORY;
    int rc = begin_cols(env, lp, kChgColSetDeleted, true);
    if (rc == 0) {
        std::int32_t kept = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            newidx[j] = marks[j] == 1 ? -1 : kept++;
            marks[j] = newidx[j];
        }
        rc = delete_cols_core(env, lp, kept, [newidx](std::int32_t j) { return newidx[j]; });
    }
    mem_free(env_allocator(env), newidx);
    return rc;
}

// ---------------------------------------------------------------- index lists of other records

void idx_list_drop_rows(std::int32_t* entries, void** payloads, std::int32_t* count,
                        std::int32_t first, std::int32_t last, detclock* counter) {
    const std::int32_t k = last - first + 1;
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < *count; ++i) {
        std::int32_t e = entries[i];
        if (e < 0) {
            const std::int32_t row = -1 - e;
            if (row >= first && row <= last) continue;
            if (row > last) e = -1 - (row - k);
        }
        entries[w] = e;
        payloads[w++] = payloads[i];
    }
    if (counter != nullptr) clk_charge(counter, 5 * static_cast<std::uint64_t>(*count));
    *count = w;
}

void idx_list_drop_cols(std::int32_t* entries, void** payloads, std::int32_t* count,
                        std::int32_t first, std::int32_t last, detclock* counter) {
    const std::int32_t k = last - first + 1;
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < *count; ++i) {
        std::int32_t e = entries[i];
        if (e >= first && e <= last) continue;
        if (e > last) e -= k;
        entries[w] = e;
        payloads[w++] = payloads[i];
    }
    if (counter != nullptr) clk_charge(counter, 4 * static_cast<std::uint64_t>(*count));
    *count = w;
}

namespace {

void drop_tail(void** array, std::int32_t count, std::int32_t first, std::int32_t last,
               detclock* counter) {
    if (last + 1 < count) {
        for (std::int32_t i = last + 1; i < count; ++i) array[first + i - last - 1] = array[i];
        if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(count - last));
    } else if (counter != nullptr) {
        clk_charge(counter, 2);
    }
}

}  // namespace

void ptr_array_drop_range(void** array, std::int32_t* count, std::int32_t first,
                          std::int32_t last, detclock* counter) {
    drop_tail(array, *count, first, last, counter);
    *count -= last - first + 1;
}

void ptr_array_drop_range_clipped(void** array, std::int32_t* count, std::int32_t first,
                                  std::int32_t last, detclock* counter) {
    drop_tail(array, *count, first, last, counter);
    if (first < *count) *count = last < *count ? *count - (last - first + 1) : first;
}

}  // namespace zelmo
