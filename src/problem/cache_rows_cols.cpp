// Pending columns and rows: appending them to the cache, setting values of
// pending entries, and their names. A pending name table always names every
// pending entry (generated default names for those added without one).
#include <climits>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {

namespace {

// The first two shape the first growth of a group. From kBigCount on that growth no longer
// doubles, and kCountLimit keeps the need plus the step within a 32-bit count.
constexpr std::int64_t kGroupMin = 100;
constexpr std::int64_t kStepDefault = 100;
constexpr std::int64_t kBigCount = 1050000000;
constexpr std::int64_t kCountLimit = 2100000000;
// String space of a pending name table, per name.
constexpr std::int64_t kPendingNameBytes = 17;

// New capacity of a pending group: generous at first, doubling later.
int group_capacity(std::int64_t space, std::int64_t n, std::int64_t step, std::int64_t* cap) {
    if (step < 0) step = kStepDefault;
    std::int64_t c;
    if (space <= 0) {
        c = kGroupMin;
        std::int64_t twice = n >= kBigCount ? n : 2 * n;
        if (twice > c) c = twice;
        // 80 new entries with step 100 give candidates 100, 160 and 180, so the first capacity is
        // 180.
        if (n < kCountLimit - step && n + step > c) c = n + step;
    } else {
        c = 2 * (space + n);
    }
    // The capacities are 32-bit: the room stops at the largest count when
    // the doubled one would leave that range.
    if (c > INT_MAX) c = INT_MAX;
    // What must fit is the need itself. 1200000000 + 100000000 passes with the room cut to
    // INT_MAX; 2000000000 + 200000000 is refused, and *cap is not written.
    if (space + n > INT_MAX) return ZLMERR_LIMITS_TOO_BIG;
    *cap = c;
    return 0;
}

// The base counts stay fixed while the cache is filling, because index_of subtracts them to find a
// pending entry. Recording them again midway would shift the index of everything already pending.
void begin_filling(chg_cache* c, const lp_data* d) {
    if (!c->empty) return;
    c->base_ncols = d->ncols;
    c->base_nrows = d->nrows;
    c->base_nzspace = d->nzcap;
    c->empty = 0;
}

// True for a NULL array and for one whose entries are all NULL, so both are treated as "no names
// given".
bool no_names(const char* const* names, std::int32_t n) {
    if (names == nullptr) return true;
    for (std::int32_t i = 0; i < n; ++i)
        if (names[i] != nullptr) return false;
    return true;
}

// A pending name table numbered on from the problem's names, holding a
// generated name for every entry already pending.
int make_table(zlmenv* env, name_set** out, std::int32_t space, int letter, std::int32_t counter,
               std::int32_t stored, char* const* stored_names, std::int32_t pending) {
    mem_allocator* a = env_allocator(env);
    int rc = 0;
    std::int32_t cap = space > 1 ? space : 1;
    name_set* t = names_create(a, cap, kPendingNameBytes * cap, letter, 0, &rc);
    if (t == nullptr) return rc;
    names_set_flag(t, 0);
    if (stored_names == nullptr && stored > 0) {
        // The stored entries have no names yet; when the pending names reach
        // the problem, the stored entries receive the default names that
        // come next, so the pending ones number on behind those.
        if (counter < 0 || counter > 999999999) counter = 0;
        // With counter = 12 and 5 stored entries the pending names number on from 17; with an
        // unusable counter of -1 they number on from 5.
        counter += stored;
    } else if (counter < 0) {
        // The stored entries have names, or there are none, but the next number is unknown, so it
        // is worked out from the stored names.
        std::int64_t size = 0;
        rc = names_default_range(stored, stored, letter, stored_names, &counter, &size);
    }
    if (rc == 0) {
        names_set_mark(t, counter);
        rc = names_add(a, t, pending, nullptr);
    }
    // *out is written only on success, so the caller's table pointer stays as it was when this
    // fails.
    if (rc != 0) {
        names_free(a, &t);
        return rc;
    }
    *out = t;
    return 0;
}

// Appends the names of n new entries; on failure the table holds exactly
// the names it held before (a table made by this call is freed again).
int append_names(zlmenv* env, name_set** table, bool made, std::int32_t n, const char* const* names) {
    mem_allocator* a = env_allocator(env);
    // Count and mark are both taken before adding. Truncation alone would bring back the old names
    // but leave the numbering where the failed call moved it.
    const std::int32_t before = names_count(*table);
    const std::int32_t mark = names_mark(*table);
    int rc = names_add(a, *table, n, no_names(names, n) ? nullptr : names);
    if (rc == 0) return 0;
    if (made) {
        names_free(a, table);
    } else {
        names_truncate(*table, before);
        names_set_mark(*table, mark);
    }
    return rc;
}

int index_of(std::int32_t j, std::int32_t base, std::int32_t count) {
    // The subtraction is done in 64 bits so that it cannot overflow. With base 10 and count 3,
    // index 12 gives 2, while 9 and 13 give -1.
    std::int64_t k = static_cast<std::int64_t>(j) - base;
    return k >= 0 && k < count ? static_cast<int>(k) : -1;
}

// Renames pending entries given by their problem-wide indices. These are translated into positions
// in the name table, in a scratch array, so the caller's array is left alone.
int change_names(zlmenv* env, chg_cache* c, name_set** table, std::int32_t base, std::int32_t pending,
                 std::int32_t space, int letter, std::int32_t counter, std::int32_t stored,
                 char* const* stored_names, std::int32_t count, const std::int32_t* indices,
                 const char* const* names) {
    mem_allocator* a = env_allocator(env);
    if (count <= 0) return 0;
    std::int32_t* local = blk_alloc<std::int32_t>(a, count);
    if (local == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    // All indices are checked before a table is made or a name changed, so one bad index leaves
    // the names as they were.
    for (std::int32_t k = 0; k < count && rc == 0; ++k)
        if ((local[k] = index_of(indices[k], base, pending)) < 0) rc = ZLMERR_INDEX_RANGE;
    // A first rename needs a full table: the other pending entries receive generated names, then
    // the chosen ones are replaced.
    if (rc == 0 && *table == nullptr)
        rc = make_table(env, table, space, letter, counter, stored, stored_names, pending);
    if (rc == 0) rc = names_change(a, *table, count, local, names);
    mem_free(a, local);
    (void)c;
    return rc;
}

}  // namespace

int chg_cache_grow_cols(mem_allocator* a, chg_cache* c, std::int32_t n, std::int64_t step) {
    std::int64_t cap = 0;
    if (int rc = group_capacity(c->col_space, n, step, &cap); rc != 0) return rc;
    bool ok = blk_resize(a, &c->col_obj, cap) == 0;
    ok &= blk_resize(a, &c->col_lb, cap) == 0;
    ok &= blk_resize(a, &c->col_ub, cap) == 0;
    // A NULL col_type means that every pending column counts as 'C'. It is left NULL here and,
    // when needed later, allocated with col_space places.
    if (c->col_type != nullptr) ok &= blk_resize(a, &c->col_type, cap) == 0;
    if (!ok) return ZLMERR_NO_MEMORY;
    // Set last, after all resizes succeeded. If one failed, some arrays may be larger than
    // col_space says, which does no harm.
    c->col_space = static_cast<std::int32_t>(cap);
    return 0;
}

namespace {

// Same scheme as chg_cache_grow_cols, but the three row arrays are always kept together, with no
// optional one.
int grow_rows(mem_allocator* a, chg_cache* c, std::int32_t n, std::int64_t step) {
    std::int64_t cap = 0;
    if (int rc = group_capacity(c->row_space, n, step, &cap); rc != 0) return rc;
    bool ok = blk_resize(a, &c->row_rhs, cap) == 0;
    ok &= blk_resize(a, &c->row_sense, cap) == 0;
    ok &= blk_resize(a, &c->row_rngval, cap) == 0;
    if (!ok) return ZLMERR_NO_MEMORY;
    c->row_space = static_cast<std::int32_t>(cap);
    return 0;
}

}  // namespace

// Uses the built-in step, whereas chg_cache_new_rows passes the one from the parameters. The two
// differ only in the first growth.
int chg_cache_grow_rows(zlmenv* env, chg_cache* c, std::int32_t n) {
    return grow_rows(env_allocator(env), c, n, kStepDefault);
}

// Values, types and names are written behind the current col_count, which is raised at the very
// end. A failure on the way therefore leaves the number of pending columns unchanged, and the
// values written so far are overwritten by the next call.
int chg_cache_new_cols(zlmenv* env, zlmlp* lp, std::int32_t count, const double* obj,
                       const double* lb, const double* ub, const char* ctype,
                       const char* const* names) {
    if (count == 0) return 0;
    // A negative count must never lower the pending counts.
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    lp_data* d = lp->data;
    chg_cache* c = d->cache;
    if (c == nullptr) {
        if (int rc = chg_cache_create(env, &d->cache, d->ncols, d->nrows); rc != 0) return rc;
        c = d->cache;
    }
    mem_allocator* a = env_allocator(env);
    begin_filling(c, d);
    if (static_cast<std::int64_t>(c->col_count) + count > c->col_space)
        if (int rc = chg_cache_grow_cols(a, c, count, param_int(env, kParamColGrowth)); rc != 0) return rc;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t p = c->col_count + k;
        c->col_obj[p] = obj != nullptr ? obj[k] : 0.0;
        c->col_lb[p] = lb != nullptr ? lb[k] : 0.0;
        // Without ub the upper bound depends on the type: ctype "BI" gives 1.0 for the first
        // column and kInfBound for the second.
        c->col_ub[p] = ub != nullptr ? ub[k] : (ctype != nullptr && ctype[k] == 'B' ? 1.0 : kInfBound);
        work += (obj != nullptr ? 2 : 1) + (lb != nullptr ? 2 : 1) + (ub != nullptr || ctype != nullptr ? 2 : 1);
    }
    if (ctype != nullptr) {
        // The first typed columns create the array. Columns already pending were added without a
        // type, so they are filled in as 'C' before the new types go behind them.
        if (c->col_type == nullptr) {
            c->col_type = blk_alloc<char>(a, c->col_space);
            if (c->col_type == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < c->col_count; ++k) c->col_type[k] = 'C';
            work += static_cast<std::uint64_t>(c->col_count);
        }
        for (std::int32_t k = 0; k < count; ++k) c->col_type[c->col_count + k] = ctype[k];
        work += 2 * static_cast<std::uint64_t>(count);
    } else if (c->col_type != nullptr) {
        // Once the array exists it must cover every pending column, so untyped additions are
        // written as 'C' too.
        for (std::int32_t k = 0; k < count; ++k) c->col_type[c->col_count + k] = 'C';
        work += static_cast<std::uint64_t>(count);
    }
    int rc = 0;
    const bool given = !no_names(names, count);
    if (names != nullptr) {
        // Charges for the leading NULL names that were passed over: {NULL, NULL, "a"} adds 2.
        std::int32_t first = 0;
        while (first < count && names[first] == nullptr) ++first;
        work += static_cast<std::uint64_t>(first);
    }
    if (c->col_names != nullptr) {
        rc = append_names(env, &c->col_names, false, count, names);
    } else if (lp_has_col_names(lp) || given) {
        // The table is made for the col_count columns already pending, and the new names follow.
        // With 3 unnamed columns pending and 2 named ones added, it holds 3 generated names and
        // then the 2 given. Without stored or given names no table is made.
        rc = make_table(env, &c->col_names, c->col_space, 'x', d->colname_next, d->ncols, d->colname,
                        c->col_count);
        if (rc == 0) rc = append_names(env, &c->col_names, true, count, names);
    }
    clk_charge_env(env, work);
    // Must come after the naming step, since make_table uses col_count as the number of earlier
    // entries.
    if (rc == 0) c->col_count += count;
    return rc;
}

// Works like chg_cache_new_cols: a zero count does nothing, a negative one is refused, and
// row_count rises only after the names are in place.
int chg_cache_new_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const double* rhs,
                       const char* sense, const double* rngval, const char* const* names) {
    if (count == 0) return 0;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    lp_data* d = lp->data;
    chg_cache* c = d->cache;
    if (c == nullptr) {
        if (int rc = chg_cache_create(env, &d->cache, d->ncols, d->nrows); rc != 0) return rc;
        c = d->cache;
    }
    mem_allocator* a = env_allocator(env);
    begin_filling(c, d);
    if (static_cast<std::int64_t>(c->row_count) + count > c->row_space)
        if (int rc = grow_rows(a, c, count, param_int(env, kParamRowGrowth)); rc != 0) return rc;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t p = c->row_count + k;
        c->row_rhs[p] = rhs != nullptr ? rhs[k] : 0.0;
        // A row added without a sense is an 'E' row; rhs and range value default to 0.
        c->row_sense[p] = sense != nullptr ? sense[k] : 'E';
        c->row_rngval[p] = rngval != nullptr ? rngval[k] : 0.0;
        work += (rhs != nullptr ? 2 : 1) + (sense != nullptr ? 2 : 1) + (rngval != nullptr ? 2 : 1);
    }
    int rc = 0;
    const bool given = !no_names(names, count);
    if (names != nullptr) {
        std::int32_t first = 0;
        while (first < count && names[first] == nullptr) ++first;
        work += static_cast<std::uint64_t>(first);
    }
    if (c->row_names != nullptr) {
        rc = append_names(env, &c->row_names, false, count, names);
    } else if (lp_has_row_names(lp) || given) {
        rc = make_table(env, &c->row_names, c->row_space, 'c', d->rowname_next, d->nrows, d->rowname,
                        c->row_count);
        // Passing true makes a failure free the table just built, so no half-named table stays
        // behind.
        if (rc == 0) rc = append_names(env, &c->row_names, true, count, names);
    }
    clk_charge_env(env, work);
    if (rc == 0) c->row_count += count;
    return rc;
}

// ---------------------------------------------------------------- setters

void chg_cache_set_obj(chg_cache* c, std::int32_t j, double value) {
    if (c == nullptr) return;
    // An index outside the pending columns, such as that of a stored column, is ignored without an
    // error. The bound, rhs, sense and range setters do the same.
    if (int k = index_of(j, c->base_ncols, c->col_count); k >= 0) c->col_obj[k] = value;
}

// 'B' sets both bounds to the same value; a letter other than 'L', 'U' or 'B' changes nothing. The
// value is stored as given, without comparing it to the other bound.
void chg_cache_set_bound(chg_cache* c, std::int32_t j, char which, double value) {
    if (c == nullptr) return;
    int k = index_of(j, c->base_ncols, c->col_count);
    if (k < 0) return;
    if (which == 'L' || which == 'B') c->col_lb[k] = value;
    if (which == 'U' || which == 'B') c->col_ub[k] = value;
}

// Unlike the other setters this one reports an index outside the pending columns; a NULL cache
// still returns 0.
int chg_cache_set_ctype(zlmenv* env, chg_cache* c, std::int32_t j, char type) {
    if (c == nullptr) return 0;
    int k = index_of(j, c->base_ncols, c->col_count);
    if (k < 0) return ZLMERR_INDEX_RANGE;
    if (c->col_type == nullptr) {
        c->col_type = blk_alloc<char>(env_allocator(env), c->col_space);
        if (c->col_type == nullptr) return ZLMERR_NO_MEMORY;
        // All pending columns get their implied type 'C' first, so that the old type read below is
        // defined.
        for (std::int32_t p = 0; p < c->col_count; ++p) c->col_type[p] = 'C';
        clk_charge_env(env, static_cast<std::uint64_t>(c->col_count));
    }
    char old = c->col_type[k];
    // Leaving a semi-continuous ('S') or semi-integer ('N') type for 'B', 'C' or 'I' resets the
    // lower bound to 0. The upper bound is not touched by a type change.
    if ((old == 'S' || old == 'N') && (type == 'B' || type == 'C' || type == 'I')) c->col_lb[k] = 0.0;
    c->col_type[k] = type;
    return 0;
}

void chg_cache_set_rhs(chg_cache* c, std::int32_t i, double value) {
    if (c == nullptr) return;
    if (int k = index_of(i, c->base_nrows, c->row_count); k >= 0) c->row_rhs[k] = value;
}

void chg_cache_set_sense(chg_cache* c, std::int32_t i, char sense) {
    if (c == nullptr) return;
    if (int k = index_of(i, c->base_nrows, c->row_count); k >= 0) c->row_sense[k] = sense;
}

void chg_cache_set_rngval(chg_cache* c, std::int32_t i, double value) {
    if (c == nullptr) return;
    if (int k = index_of(i, c->base_nrows, c->row_count); k >= 0) c->row_rngval[k] = value;
}

void chg_cache_set_range(chg_cache* c, std::int32_t i, double value) { chg_cache_set_rngval(c, i, value); }

namespace {

// Counts pending columns only, by a full scan on each call. Without a type array they all count as
// 'C', so the answer is 0 and nothing is charged.
std::int32_t count_type(const chg_cache* c, detclock* counter, char type) {
    if (c == nullptr || c->col_type == nullptr) return 0;
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < c->col_count; ++k)
        if (c->col_type[k] == type) ++n;
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(c->col_count));
    return n;
}

}  // namespace

std::int32_t chg_cache_count_int(const chg_cache* c, detclock* counter) { return count_type(c, counter, 'I'); }
std::int32_t chg_cache_count_bin(const chg_cache* c, detclock* counter) { return count_type(c, counter, 'B'); }
std::int32_t chg_cache_count_semicont(const chg_cache* c, detclock* counter) { return count_type(c, counter, 'S'); }
std::int32_t chg_cache_count_semiint(const chg_cache* c, detclock* counter) { return count_type(c, counter, 'N'); }

// ---------------------------------------------------------------- names

int chg_cache_chg_colnames(zlmenv* env, zlmlp* lp, chg_cache* c, std::int32_t ncols,
                           char** colname, std::int32_t count, const std::int32_t* indices,
                           const char* const* names) {
    // ncols and colname describe the stored columns. When lp is not valid the counter is passed as
    // -1, and make_table finds the starting number itself.
    if (c == nullptr) return 0;
    return change_names(env, c, &c->col_names, c->base_ncols, c->col_count, c->col_space, 'x',
                        lp_is_valid(lp) ? lp->data->colname_next : -1, ncols, colname, count, indices,
                        names);
}

// Row counterpart of chg_cache_chg_colnames, with indices counted from base_nrows and 'c' as the
// letter for generated names.
int chg_cache_chg_rownames(zlmenv* env, zlmlp* lp, chg_cache* c, std::int32_t nrows,
                           char** rowname, std::int32_t count, const std::int32_t* indices,
                           const char* const* names) {
    if (c == nullptr) return 0;
    return change_names(env, c, &c->row_names, c->base_nrows, c->row_count, c->row_space, 'c',
                        lp_is_valid(lp) ? lp->data->rowname_next : -1, nrows, rowname, count, indices,
                        names);
}

// Appends to an existing table and does not create one. col_count is not changed, so the caller
// has to keep the number of names and of columns in step.
int chg_cache_add_colname(zlmenv* env, chg_cache* c, const char* name) {
    if (c == nullptr || c->col_names == nullptr) return ZLMERR_NULL_POINTER;
    return names_add(env_allocator(env), c->col_names, 1, &name);
}

int chg_cache_add_rowname(zlmenv* env, chg_cache* c, const char* name) {
    if (c == nullptr || c->row_names == nullptr) return ZLMERR_NULL_POINTER;
    return names_add(env_allocator(env), c->row_names, 1, &name);
}

// With the array gone, pending columns count as 'C' again. Their bounds stay, so a column added as
// 'B' without ub keeps its upper bound of 1.0.
void chg_cache_drop_ctype(zlmenv* env, chg_cache* c) {
    if (c != nullptr) mem_free_and_null(env_allocator(env), &c->col_type);
}

}  // namespace zelmo
