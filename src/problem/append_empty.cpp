// Appending columns and rows without nonzeros straight into the problem
// data: the common core of every way columns and rows enter a problem
// (direct additions and the flush of the pending-change cache).
#include <cstring>

#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Start statuses of new columns come from their bounds: a bound below this
// magnitude is taken as finite.
constexpr double kStatusBound = 1e17;

// A null name counts as length 0, so callers can pass a table entry without testing it first.
std::int64_t text_len(const char* s) { return s == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(s)); }

// Gives the offset in the store just past the terminator of the last name. It looks at the last
// entry alone, so names must lie in the store in index order. With "x1" at offset 0 and "x2" at
// offset 3, two names end at 3 + 2 + 1 = 6.
std::int64_t names_end(char* const* names, std::int32_t count, const char* store) {
    if (count <= 0) return 0;
    return (names[count - 1] - store) + text_len(names[count - 1]) + 1;
}

// A null array counts as no names at all, the same as an array holding only null entries.
bool any_given(const char* const* names, std::int32_t n) {
    if (names == nullptr) return false;
    for (std::int32_t i = 0; i < n; ++i)
        if (names[i] != nullptr) return true;
    return false;
}

// Reads the array without a null test, so it is called only once any_given has returned true for
// the same names.
bool all_given(const char* const* names, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i)
        if (names[i] == nullptr) return false;
    return true;
}

// Default names for entries existing..existing+n-1 into temporaries, and the
// merge of the given names over them.
struct name_merge {
    // Must be set before build runs, because both the allocations and the destructor go through
    // it.
    mem_allocator* a = nullptr;
    char** defaults = nullptr;
    char* store = nullptr;
    // Holds borrowed pointers, into the caller's names or the default names kept here. It is
    // usable only while this object and the caller's array both live.
    const char** merged = nullptr;

    // Frees the temporaries on every return path. The callers declare the object at function scope
    // because their list of new names may point into it until the names are stored.
    ~name_merge() {
        mem_free_and_null(a, &defaults);
        mem_free_and_null(a, &store);
        mem_free_and_null(a, &merged);
    }

    // The defaults are rebuilt on each call, while the merged array is kept and reused. A second
    // call on the same object must therefore not pass a larger n than the first.
    int build(std::int32_t existing, std::int32_t n, int letter, char* const* names,
              std::int32_t* counter, const char* const* given) {
        mem_free_and_null(a, &defaults);
        mem_free_and_null(a, &store);
        if (int rc = names_build_default(a, existing, static_cast<std::int64_t>(existing) + n, &defaults,
                                         0, &store, nullptr, letter, names, counter);
            rc != 0)
            return rc;
        if (merged == nullptr && (merged = blk_alloc<const char*>(a, n)) == nullptr)
            return ZLMERR_NO_MEMORY;
        // Entry i of the defaults belongs to column or row existing + i. With given names {"a",
        // null} the result is "a" followed by defaults[1], so a default keeps the place of its
        // entry.
        for (std::int32_t i = 0; i < n; ++i)
            merged[i] = given != nullptr && given[i] != nullptr ? given[i] : defaults[i];
        return 0;
    }
};

// Writes the new names behind the last stored one and points the entries
// at them.
void store_names(char** names, char* store, std::int32_t first, std::int32_t n,
                 const char* const* fresh) {
    // Taken before the loop, while entry first - 1 is still the last one set. When first is 0 the
    // store is filled from its beginning.
    std::int64_t pos = names_end(names, first, store);
    for (std::int32_t i = 0; i < n; ++i) {
        names[first + i] = store + pos;
        pos += lp_store_name(store + pos, fresh[i]) + 1;
    }
}

}  // namespace

// Adds ccnt empty columns behind the existing ones. Null obj, lb, ub, ctype and colname select
// defaults, and a count of zero or less succeeds without touching anything.
int lp_addcols_core(zlmenv* env, zlmlp* lp, std::int32_t ccnt, const double* obj,
                    const double* lb, const double* ub, const char* ctype,
                    const char* const* colname) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (ccnt <= 0) return 0;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int32_t c = d->ncols;
    // One past the last new index: with 5 columns and 3 new ones, e is 8 and the new columns are 5
    // to 7.
    const std::int32_t e = c + ccnt;

    // 1. Names.
    name_merge merge;
    merge.a = a;
    const bool given = any_given(colname, ccnt);
    // Remembered before lp_reserve, which may create the table. The later test needs to know
    // whether the old columns already had names.
    const bool had_table = lp_has_col_names(lp);
    const char* const* fresh = nullptr;
    // Partly given names are merged with defaults, fully given ones are used as they are, and with
    // none given defaults are made only if a table exists. Without names and table, fresh stays
    // null and no name is stored.
    if (given && had_table && !all_given(colname, ccnt)) {
        if (int rc = merge.build(c, ccnt, 'x', d->colname, &d->colname_next, colname); rc != 0) return rc;
        fresh = merge.merged;
    } else if (given) {
        fresh = colname;
        // The default-name counter moves on by the whole block even though no default was made; a
        // negative counter is left alone.
        if (had_table && d->colname_next >= 0) d->colname_next += ccnt;
    } else if (had_table) {
        if (int rc = merge.build(c, ccnt, 'x', d->colname, &d->colname_next, nullptr); rc != 0) return rc;
        fresh = merge.merged;
    }

    // 2. Room for the columns, their names and their types.
    if (int rc = lp_reserve(env, lp, ccnt, 0, 0, 0, fresh, nullptr, ctype); rc != 0) return rc;
    if (given && !had_table && !all_given(colname, ccnt)) {
        // The table was made just now; the unnamed new columns number on.
        if (int rc = merge.build(c, ccnt, 'x', d->colname, &d->colname_next, colname); rc != 0) return rc;
        fresh = merge.merged;
    }

    // 3. Names into the store.
    if (fresh != nullptr && lp_has_col_names(lp)) store_names(d->colname, d->colnamestore, c, ccnt, fresh);

    // 8. The quadratic objective covers the new columns (first: nothing
    // after it can fail, so a failure leaves the problem as it was).
    if (int rc = q_add_cols(lp, e, clk_current(env)); rc != 0) return rc;

    // 4. to 7. The new columns, empty.
    const std::int64_t start = c > 0 ? d->colend[c - 1] : 0;
    std::int32_t new_int = 0;
    for (std::int32_t k = 0; k < ccnt; ++k) {
        const std::int32_t j = c + k;
        // An empty column takes no space, so the whole block shares one start, the end of the last
        // old column. If that end is 40, each new column gets matbeg 40 and matcnt 0.
        d->matbeg[j] = start;
        d->matcnt[j] = 0;
        d->obj[j] = obj != nullptr ? obj[k] : 0.0;
        double l = lb != nullptr ? lb[k] : 0.0;
        d->lb[j] = l < -kInfBound ? -kInfBound : l;
        // A missing upper bound is 1 for a 'B' column and infinite for the others. An explicit
        // bound is kept even for 'B', apart from the cut at kInfBound.
        double u = ub != nullptr ? ub[k] : (ctype != nullptr && ctype[k] == 'B' ? 1.0 : kInfBound);
        d->ub[j] = u > kInfBound ? kInfBound : u;
        if (ctype != nullptr) {
            d->ctype[j] = ctype[k];
            if (ctype[k] != 'C') ++new_int;
        } else if (d->ctype != nullptr) {
            // Once a type array exists it must cover each column, so columns added without types
            // are entered as continuous.
            d->ctype[j] = 'C';
        }
        // Factor 1 lets the objective and bounds above be stored unscaled, even in a scaled
        // problem.
        if (d->colscale_store != nullptr) d->colscale_store[j] = 1.0;
    }
    // Passing a type array makes the problem mixed integer even if each entry is 'C'. A quadratic
    // objective takes precedence over quadratic constraints in choosing the type.
    if (ctype != nullptr || d->ctype != nullptr) {
        d->nint += new_int;
        if (lp_has_qobj_type(lp)) lp->probtype = kProbMiqp;
        else if (lp_has_qconstr_type(lp)) lp->probtype = kProbMiqcp;
        else lp->probtype = kProbMilp;
    }

    // 9. Start data.
    if (lp_basis* b = lp->basis; b != nullptr) {
        for (std::int32_t j = c; j < e; ++j) {
            // The lower bound is tried first: a stored lower bound of 0 gives kAtLower whatever
            // the upper bound is. A stored lower bound of -1e17 with upper bound 5 gives kAtUpper.
            if (b->cstat != nullptr)
                b->cstat[j] = d->lb[j] > -kStatusBound ? kAtLower : d->ub[j] < kStatusBound ? kAtUpper : kFreeSuper;
            if (b->xstart != nullptr) b->xstart[j] = 0.0;
            // A column without nonzeros has its objective coefficient as reduced cost, whatever
            // the duals are; objsense brings it to the internal sign.
            if (b->djstart != nullptr) b->djstart[j] = d->objsense * d->obj[j];
        }
    }

    // 10. and 11. Counts; the range columns are built again by the next flush.
    d->ncols += ccnt;
    d->ncols_slk += ccnt;
    d->ncols_cur += ccnt;
    d->ncols_rng += ccnt;
    lp_reset_internal_columns(lp, 0);
    // The next addition reads the end of the last column as its own start, so empty columns need a
    // valid end too.
    for (std::int32_t j = c; j < e; ++j) d->colend[j] = d->matbeg[j];
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(ccnt));
    return 0;
}

// Adds k empty rows behind the existing ones. A null rhs means 0 and a null sense means 'E'. Range
// rows, or existing range columns when keep_internal is 0, lead to a reset of the internal
// columns; otherwise a valid slack list is extended in place.
int lp_append_rows(zlmenv* env, zlmlp* lp, std::int32_t k, const double* rhs, const char* sense,
                   const double* rngval, const char* const* names, std::int32_t keep_internal) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (k <= 0) return 0;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int32_t r = d->nrows;

    // 1. Names.
    name_merge merge;
    merge.a = a;
    const bool given = any_given(names, k);
    const char* const* fresh = nullptr;
    if (!given) {
        if (lp_has_row_names(lp)) {
            if (int rc = merge.build(r, k, 'c', d->rowname, &d->rowname_next, nullptr); rc != 0) return rc;
            fresh = merge.merged;
        }
    } else if (lp_has_row_names(lp)) {
        if (!all_given(names, k)) {
            if (int rc = merge.build(r, k, 'c', d->rowname, &d->rowname_next, names); rc != 0) return rc;
            fresh = merge.merged;
        } else {
            fresh = names;
            if (d->rowname_next >= 0) d->rowname_next += k;
        }
    } else {
        fresh = names;
    }

    // 2. Room.
    std::int32_t ranged = 0;
    if (sense != nullptr)
        for (std::int32_t i = 0; i < k; ++i)
            if (sense[i] == 'R') ++ranged;
    if (int rc = lp_reserve(env, lp, 0, k, ranged, 0, nullptr, fresh, nullptr); rc != 0) return rc;

    // 3. Names into the store.
    if (fresh != nullptr && lp_has_row_names(lp)) store_names(d->rowname, d->rownamestore, r, k, fresh);

    // 4. to 6. Row data and start data.
    const bool both_scales = d->rowscale_store != nullptr && d->colscale_store != nullptr;
    lp_basis* b = lp->basis;
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t row = r + i;
        d->rhs[row] = rhs != nullptr ? rhs[i] : 0.0;
        d->sense[row] = sense != nullptr ? sense[i] : 'E';
        if (d->rngval != nullptr) d->rngval[row] = ranged > 0 && rngval != nullptr ? rngval[i] : 0.0;
        if (both_scales) d->rowscale_store[row] = 1.0;
        if (b != nullptr) {
            // Each new row brings one basic entry, its own slack, so the number of basic entries
            // still matches the number of rows.
            if (b->rstat != nullptr) b->rstat[row] = kBasic;
            // An empty row has activity 0, so its slack equals the right-hand side. It is negated
            // for 'G': a 'G' row with right-hand side 4 stores -4.
            if (b->sstart != nullptr) b->sstart[row] = d->sense[row] == 'G' ? -d->rhs[row] : d->rhs[row];
            if (b->pnorm_row != nullptr) b->pnorm_row[row] = 2.0;
            if (b->pistart != nullptr) b->pistart[row] = 0.0;
        }
    }

    // 7. and 8. Counts and internal columns.
    d->nrows += k;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(k));
    if (ranged > 0 || (keep_internal == 0 && d->ncols < d->ncols_rng + d->ncols_dropped)) {
        lp_reset_internal_columns(lp, ranged);
        return lp_set_column_ends(env, lp);
    }
    if (!d->slacks_valid) return 0;
    // With dropped columns the list is marked invalid instead of being extended.
    if (d->ncols_dropped != 0) {
        d->slacks_valid = 0;
        return 0;
    }
    // The slacks already listed are counted behind the range columns. With ncols_rng 10 and
    // ncols_slk 13, a new 'L' row takes slot 3 and ncols_slk becomes 14. 'E' rows get no slack,
    // and 'R' rows have already returned above.
    std::int32_t n = d->ncols_slk - d->ncols_rng;
    for (std::int32_t row = r; row < d->nrows; ++row) {
        if (d->sense[row] == 'L') {
            d->slack_rows[n] = row;
            d->slack_sign[n++] = 1.0;
        } else if (d->sense[row] == 'G') {
            d->slack_rows[n] = row;
            d->slack_sign[n++] = -1.0;
        }
    }
    d->ncols_slk = d->ncols_rng + n;
    spx_drop_unit_columns(lp);
    return 0;
}

// Cuts the problem back to its first ncols columns and nrows rows. Counts above the present ones
// are lowered to them, so it never enlarges the problem.
void lp_truncate(zlmenv* env, zlmlp* lp, std::int32_t ncols, std::int32_t nrows) {
    if (!lp_is_valid(lp)) return;
    lp_data* d = lp->data;
    if (ncols > d->ncols) ncols = d->ncols;
    if (nrows > d->nrows) nrows = d->nrows;
    if (nrows < d->nrows) {
        // Entries of the kept columns in rows that go away.
        std::uint64_t work = 0;
        // Each column is packed in place; w never passes p, so no unread entry is overwritten.
        // With matbeg 4, row indices 0, 5, 2 and nrows 3, the entries for rows 0 and 2 end up at 4
        // and 5, matcnt becomes 2 and colend 6. The start stays put, leaving a gap behind the
        // column.
        for (std::int32_t j = 0; j < ncols; ++j) {
            std::int64_t w = d->matbeg[j];
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                if (d->matind[p] >= nrows) continue;
                d->matind[w] = d->matind[p];
                d->matval[w++] = d->matval[p];
            }
            // Charged before matcnt is overwritten, so the work covers the entries scanned rather
            // than those kept.
            work += static_cast<std::uint64_t>(d->matcnt[j]);
            d->matcnt[j] = static_cast<std::int32_t>(w - d->matbeg[j]);
            d->colend[j] = w;
        }
        clk_charge_env(env, work);
    }
    if (ncols < d->ncols && d->ctype != nullptr) {
        std::int32_t nint = 0;
        for (std::int32_t j = 0; j < ncols; ++j)
            if (d->ctype[j] != 'C') ++nint;
        d->nint = nint;
    }
    lp_reset_internal_columns(lp, 0);
    d->ncols = ncols;
    d->ncols_rng = ncols;
    d->ncols_slk = ncols;
    d->ncols_cur = ncols;
    d->nrows = nrows;
    d->slacks_valid = 0;
    // Internal columns are rebuilt at once when that succeeds; otherwise the
    // next flush rebuilds them.
    if (lp_add_range_columns(env, lp) == 0) lp_build_slack_list(env, lp);
}

}  // namespace zelmo
