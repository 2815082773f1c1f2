// The pending-change cache: its life cycle, the overfull test and the flush
// that lays everything pending into the problem at once.
#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

// A cache is flushed once more than this many items of a kind are pending
// on a (nearly) empty problem.
constexpr std::int64_t kOverfullMin = 10;

// Releases the arrays and name sets but leaves the counts, spaces and the record as they were. A
// caller that keeps the record must zero those itself, as chg_cache_reset does, or the counts
// would describe arrays that are gone.
void free_arrays(mem_allocator* a, chg_cache* c) {
    mem_free_and_null(a, &c->row_rhs);
    mem_free_and_null(a, &c->row_sense);
    mem_free_and_null(a, &c->row_rngval);
    names_free(a, &c->row_names);
    mem_free_and_null(a, &c->col_obj);
    mem_free_and_null(a, &c->col_lb);
    mem_free_and_null(a, &c->col_ub);
    mem_free_and_null(a, &c->col_type);
    names_free(a, &c->col_names);
    mem_free_and_null(a, &c->nz_row);
    mem_free_and_null(a, &c->nz_col);
    mem_free_and_null(a, &c->nz_beg);
    mem_free_and_null(a, &c->nz_ind);
    mem_free_and_null(a, &c->nz_val);
    mem_free_and_null(a, &c->q_row);
    mem_free_and_null(a, &c->q_col);
    mem_free_and_null(a, &c->q_val);
}

// Half-open test: with a limit of 5, indices 0 to 4 pass, while -1 and 5 fail.
bool in_range(std::int64_t v, std::int64_t limit) { return v >= 0 && v < limit; }

// Every pending nonzero and quadratic entry must name a row and a column
// that exist once the pending rows and columns are in: the movers write at
// the positions the indices give.
bool pending_indices_valid(const chg_cache* c, std::int64_t nrows, std::int64_t ncols) {
    if (c->nz_count > 0) {
        switch (c->nz_form) {
            case kNzTriplets:
                for (std::int64_t k = 0; k < c->nz_count; ++k)
                    if (!in_range(c->nz_row[k], nrows) || !in_range(c->nz_col[k], ncols)) return false;
                break;
            case kNzRowBatch:
            case kNzColBatch: {
                const bool rows = c->nz_form == kNzRowBatch;
                const std::int64_t vec_limit = rows ? nrows : ncols;
                const std::int64_t ind_limit = rows ? ncols : nrows;
                // The sum is formed in 64 bits, so a large first index plus the vector count
                // cannot wrap round and slip under the limit.
                if (c->nz_first < 0 || c->nz_first + static_cast<std::int64_t>(c->nz_nvec) > vec_limit) return false;
                for (std::int32_t v = 0; v < c->nz_nvec; ++v) {
                    // The last vector has no successor start and ends at nz_count. Requiring each
                    // start to be at most its end also makes the starts ascend, so no vector
                    // reaches past the pending entries. Empty vectors pass.
                    std::int64_t end = v + 1 < c->nz_nvec ? c->nz_beg[v + 1] : c->nz_count;
                    if (c->nz_beg[v] < 0 || c->nz_beg[v] > end) return false;
                }
                for (std::int64_t k = 0; k < c->nz_count; ++k)
                    if (!in_range(c->nz_ind[k], ind_limit)) return false;
                break;
            }
            default: return false;
        }
    }
    // Both indices of a quadratic entry are columns, so both are held against the column limit.
    for (std::int64_t k = 0; k < c->q_count; ++k)
        if (!in_range(c->q_row[k], ncols) || !in_range(c->q_col[k], ncols)) return false;
    return true;
}

// A column batch can be written behind the last columns only when its
// columns are the trailing structural columns and still empty.
bool col_batch_trailing(const lp_data* d, std::int32_t first, std::int32_t nvec) {
    // An empty trailing range passes as well: with first equal to ncols and nvec 0 the loop below
    // has nothing to look at.
    if (first < 0 || static_cast<std::int64_t>(first) + nvec > d->ncols) return false;
    // The scan runs to the last column, not just to the end of the batch, because a filled column
    // behind the batch also rules out writing at the end.
    for (std::int32_t j = first; j < d->ncols; ++j)
        if (d->matcnt[j] != 0) return false;
    return true;
}

// Lays the pending nonzeros in by the routine that fits their form. Pending columns and rows must
// already be in the problem, since the entries may name them and the trailing test reads the grown
// column count.
int move_nonzeros(zlmenv* env, zlmlp* lp, chg_cache* c, int notify) {
    int rc = 0;
    // This comes before the switch because the switch reads nz_form and the arrays afresh. If the
    // conversion fails, nothing has been written and no notification goes out.
    if (c->nz_form == kNzColBatch && !col_batch_trailing(lp->data, c->nz_first, c->nz_nvec))
        if ((rc = chg_cache_to_triplets(env, c)) != 0) return rc;
    switch (c->nz_form) {
        case kNzTriplets:
            rc = lp_append_nz_triplets(env, lp, c->nz_count, c->nz_row, c->nz_col, c->nz_val);
            if (notify) chg_notify(env, lp, kChgNonzeros);
            break;
        case kNzRowBatch:
            rc = lp_append_nz_rows(env, lp, c->nz_first, c->nz_nvec, c->nz_count, c->nz_beg, c->nz_ind,
                                   c->nz_val);
            if (notify) chg_notify(env, lp, kChgNonzeros);
            break;
        case kNzColBatch:
            rc = lp_append_nz_cols(env, lp, c->nz_first, c->nz_nvec, c->nz_count, c->nz_beg, c->nz_ind,
                                   c->nz_val);
            // Only this form reports the nonbasic kind of change: its entries fall in trailing
            // columns that were empty, whereas the other two forms can touch columns already in
            // use.
            if (notify) chg_notify(env, lp, kChgCoefNonbasic);
            break;
        default: break;
    }
    return rc;
}

}  // namespace

// Replaces whatever cache the caller's pointer holds, so pending changes of an old one are lost.
// The pointer itself must not be null, though it may point to null.
int chg_cache_create(zlmenv* env, chg_cache** cache, std::int32_t ncols, std::int32_t nrows) {
    chg_cache_free(env, cache);
    chg_cache* c = blk_calloc<chg_cache>(env_allocator(env), 1);
    // The old cache is already gone here, so after a failure the caller's pointer is null.
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    c->base_ncols = ncols;
    c->base_nrows = nrows;
    c->empty = 1;
    // Zeroed memory already gives null arrays, zero counts and form kNzNone; -1 is needed because
    // 0 would be a real row or column index.
    c->nz_first = -1;
    *cache = c;
    return 0;
}

void chg_cache_free(zlmenv* env, chg_cache** cache) {
    if (cache == nullptr || *cache == nullptr) return;
    mem_allocator* a = env_allocator(env);
    // The arrays go first, as they can be reached only through the record that the next call
    // releases.
    free_arrays(a, *cache);
    mem_free_and_null(a, cache);
}

// Empties the cache but keeps the record and its base sizes, so pointers to the record stay good
// while pointers to its arrays do not.
void chg_cache_reset(zlmenv* env, chg_cache* c) {
    if (c == nullptr) return;
    free_arrays(env_allocator(env), c);
    // The spaces drop to zero together with the counts, since the arrays they measured were just
    // released.
    c->col_count = c->col_space = 0;
    c->row_count = c->row_space = 0;
    c->nz_form = kNzNone;
    c->nz_first = -1;
    c->nz_total = 0;
    c->nz_count = c->nz_space = 0;
    c->nz_nvec = c->nz_vecspace = 0;
    c->q_count = c->q_space = 0;
    c->empty = 1;
}

int chg_cache_overfull(const chg_cache* c) {
    if (c == nullptr) return 0;
    // The limit is the base size or 10, whichever is larger, and must be exceeded. With a base of
    // 3 the 11th item trips it; with a base of 500 the 501st does.
    auto over = [](std::int64_t n, std::int64_t base) { return n > (base > kOverfullMin ? base : kOverfullMin); };
    // Nonzeros and quadratic entries are both measured against base_nzspace. One kind over its
    // limit is enough.
    return over(c->col_count, c->base_ncols) || over(c->row_count, c->base_nrows) ||
                   over(c->nz_count, c->base_nzspace) || over(c->q_count, c->base_nzspace)
               ? 1
               : 0;
}

int chg_cache_flush_due(const chg_cache* c) { return chg_cache_overfull(c); }

// The cache stays owned by the problem. Null means either an invalid problem or one without a
// cache.
chg_cache* chg_cache_get(zlmenv*, zlmlp* lp) { return lp_is_valid(lp) ? lp->data->cache : nullptr; }

// Lays the pending items in as columns, rows, nonzeros, then quadratic entries, because the later
// kinds index the earlier ones. With notify at 0 the notifications sent from here are left out.
int chg_flush_cache(zlmenv* env, zlmlp* lp, int notify) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    chg_cache* c = d->cache;
    if (c == nullptr || c->empty) return 0;
    // Exact norms a dual run left owed belong to the problem as it is, before
    // the cached changes reach it.
    (void)dspx_settle_owed_norms(env, lp);
    // What the problem held before: a failed flush goes back to it.
    const std::int32_t c0 = d->ncols;
    const std::int32_t r0 = d->nrows;
    const std::int32_t colname_next = d->colname_next;
    const std::int32_t rowname_next = d->rowname_next;
    const std::int32_t probtype = lp->probtype;

    int rc = 0;
    // Checked before anything is written, against the sizes after the flush: with 5 stored and 2
    // pending columns, column 6 is valid and 7 is not.
    if (!pending_indices_valid(c, static_cast<std::int64_t>(r0) + c->row_count,
                               static_cast<std::int64_t>(c0) + c->col_count))
        rc = ZLMERR_INDEX_RANGE;
    if (rc == 0 && c->col_count > 0) {
        rc = lp_addcols_core(env, lp, c->col_count, c->col_obj, c->col_lb, c->col_ub, c->col_type,
                             names_array(c->col_names));
        if (notify) chg_notify(env, lp, kChgColsFlushed);
        if (rc == 0 && c->col_names != nullptr) d->colname_next = names_mark(c->col_names);
    }
    if (rc == 0 && c->row_count > 0) {
        rc = lp_append_rows(env, lp, c->row_count, c->row_rhs, c->row_sense, c->row_rngval,
                            names_array(c->row_names), 0);
        if (notify) chg_notify(env, lp, kChgRowsAdded);
        if (rc == 0 && c->row_names != nullptr) d->rowname_next = names_mark(c->row_names);
    }
    if (rc == 0 && c->nz_count > 0) rc = move_nonzeros(env, lp, c, notify);
    if (rc == 0 && c->nz_count > 0) {
        // The first new column or row is passed on, which is why c0 and r0 were saved before the
        // appends. Without pending nonzeros neither update is made.
        if (c->col_count > 0) lp_start_update_dj(env, lp, c0);
        if (c->row_count > 0) lp_start_update_slack(env, lp, r0);
    }
    if (rc == 0 && c->q_count > 0) rc = q_merge_entries(env, lp, c->q_count, c->q_row, c->q_col, c->q_val);
    // The name counters and the problem type are put back separately from the truncation, which is
    // called only if the column or row count changed.
    if (rc != 0) {
        if (d->ncols != c0 || d->nrows != r0) lp_truncate(env, lp, c0, r0);
        d->colname_next = colname_next;
        d->rowname_next = rowname_next;
        lp->probtype = probtype;
    }
    // Runs after a failure too: the pending changes are dropped and a later flush does not try
    // them again.
    chg_cache_reset(env, c);
    return rc;
}

// Brings the problem fully up to date: cache first, then the range columns and slack list, which
// depend on the rows and columns the cache brings. Last it does the same for the presolved copy,
// and for a copy of that copy if there is one.
int chg_flush(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    presolve_state* ps = lp->presolve;
    // The mode is switched only for an existing copy that is being kept in step; otherwise it is
    // left alone.
    const bool mirrored = ps != nullptr && ps->keep_mode != kInStepOff && ps->reduced_lp != nullptr;
    const std::int32_t saved = mirrored ? ps->keep_mode : 0;
    if (mirrored) ps->keep_mode = kInStepMirroring;
    lp_data* d = lp->data;
    int rc = 0;
    if (d->cache != nullptr && !d->cache->empty) rc = chg_flush_cache(env, lp, 1);
    if (rc == 0 && d->ncols_dropped > 0) rc = lp_add_range_columns(env, lp);
    if (rc == 0 && !d->slacks_valid) rc = lp_build_slack_list(env, lp);
    // The mirrored copy stayed attached through the notifications above.
    if (mirrored) ps->keep_mode = saved;
    if (rc != 0) return rc;
    // Read again from the problem instead of through ps, so the recursion follows the copy that is
    // attached after the flush.
    if (lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr)
        return chg_flush(env, lp->presolve->reduced_lp);
    return 0;
}

}  // namespace zelmo
