// The user-cut and lazy-constraint lists of a problem: adding rows, handing
// out the stored arrays and names, counting, freeing, copying with a clone,
// and the small row operations the statistics and the clean-up use.
//
// Begins and column indices are checked whatever the data check says: a bad
// one would later send a writer or the search outside the arrays. The data
// check adds the letters, the right-hand sides, the values and repeats.
#include "mip/cut_sets.hpp"

#include <climits>
#include <cmath>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Room a new name table expects for each name.
constexpr std::int64_t kNameBytesPerRow = 17;

// An invalid problem reads as one without a list, so counts and name queries built on this get
// nullptr instead of reaching into lp->data.
mip_rows* usercuts_of(const zlmlp* lp) { return lp_is_valid(lp) ? lp->data->usercuts : nullptr; }
mip_rows* lazy_of(const zlmlp* lp) { return lp_is_valid(lp) ? lp->data->lazycons : nullptr; }
// Takes nullptr as zero rows, which lets the counting calls chain directly onto usercuts_of and
// lazy_of.
int count_of(const mip_rows* s) { return s != nullptr ? s->count : 0; }

// Columns the rows may refer to: the stored ones and those still waiting in
// the change cache.
std::int64_t columns_known(const zlmlp* lp) {
    // Summed in 64 bits so that stored plus waiting columns cannot overflow an int. With 10 stored
    // and 2 waiting columns, indices 0 to 11 pass the range test in check_rows. The problem must
    // already be known to be valid, as lp->data is read untested.
    const lp_data* d = lp->data;
    return static_cast<std::int64_t>(d->ncols) + (d->cache != nullptr ? d->cache->col_count : 0);
}

// *p regrown to exactly size elements, the first keep kept.
template <class T>
int regrow(mem_allocator* a, T** p, std::int64_t keep, std::int64_t size) {
    // The new block is obtained before the old one is touched, so a failed allocation leaves *p
    // and its contents as they were. With keep 0 the old pointer is not read and may be nullptr,
    // as on the first add.
    T* q = blk_alloc<T>(a, size);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    if (keep > 0) std::memcpy(q, *p, sizeof(T) * static_cast<std::size_t>(keep));
    mem_free(a, *p);
    *p = q;
    return 0;
}

// Tests the whole input before anything is stored, so a rejected add leaves the list unchanged.
// *scanned is set only when the data check runs; cutset_add_rows then charges the extra pass over
// the rows. rcnt must be at least 1 for rmatbeg[0] to be readable.
int check_rows(zlmenv* env, zlmlp* lp, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
               const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval, bool* scanned) {
    if (rhs == nullptr || sense == nullptr || rmatbeg == nullptr || rmatind == nullptr || rmatval == nullptr)
        return ZLMERR_NULL_POINTER;
    // Together with the loop below, this confines every begin to 0..nzcnt. rmatbeg[0] may be above
    // zero: the rows then start partway into the caller's index and value arrays.
    if (rcnt < 0 || rmatbeg[0] < 0 || nzcnt < rmatbeg[0]) return ZLMERR_BAD_ARGUMENT;
    const std::int64_t ncols = columns_known(lp);
    // Equal neighbours are accepted and describe an empty row. With nzcnt 6, begins {0, 4, 4}
    // pass, while {0, 4, 3} fail at row 2. The last row has no begin after it and ends at nzcnt.
    for (int i = 1; i < rcnt; ++i)
        if (rmatbeg[i] < rmatbeg[i - 1] || rmatbeg[i] > nzcnt)
            return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(i));
    if (param_int(env, kParamDataCheck) != 0) {
        *scanned = true;
        if (int rc = api_check_senses(env, rcnt, sense); rc != 0) return rc;
        if (int rc = api_check_finite(env, rcnt, rhs); rc != 0) return rc;
        if (int rc = api_check_sparse(env, 'c', ncols, rcnt, nzcnt, rmatbeg, rmatind, rmatval); rc != 0) return rc;
        // A ranged row needs a second limit, and mip_rows has no field for one, so 'R' is refused
        // here even when the general sense check lets it through.
        for (int i = 0; i < rcnt; ++i)
            if (sense[i] == 'R') return err_print(env, ZLMERR_BAD_SENSE, static_cast<long long>(i));
    }
    // Runs with or without the data check. The scan starts at rmatbeg[0] because entries before it
    // belong to no row and are never copied.
    for (std::int64_t k = rmatbeg[0]; k < nzcnt; ++k)
        if (rmatind[k] < 0 || rmatind[k] >= ncols)
            return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(k));
    return 0;
}

// The names of the rows r..r+rcnt-1; a table made on the first names gives
// the rows before default names.
int add_names(zlmenv* env, mip_rows* s, int rcnt, char** rowname, int letter) {
    // A list stays without a name table as long as no add passes names, and such adds cost nothing
    // here. Once a table exists, later unnamed adds must still extend it so that it keeps one name
    // per row.
    if (rowname == nullptr && s->names == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    const int r = s->count;
    const bool created = s->names == nullptr;
    if (created) {
        int st = 0;
        s->names = names_create(a, r + rcnt, kNameBytesPerRow * (static_cast<std::int64_t>(r) + rcnt), letter, 0, &st);
        if (s->names == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
        // With 3 unnamed rows stored and 2 named ones arriving, the first three get default names
        // here, and the new names then land on positions 3 and 4, matching their rows.
        if (r > 0)
            if (int rc = names_add(a, s->names, r, nullptr); rc != 0) {
                names_free(a, &s->names);
                return rc;
            }
    }
    const int rc = names_add(a, s->names, rcnt, const_cast<const char* const*>(rowname));
    if (rc != 0) {
        if (created)
            names_free(a, &s->names);
        else
            names_truncate(s->names, r);
    }
    return rc;
}

// Hands out the list's own arrays, not copies. The pointers go stale with the next successful add
// or a free of the list, since both release the arrays. Each array output may be nullptr when not
// wanted, but count and nnz are needed.
int get_rows(const mip_rows* s, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
             const std::int64_t** beg, const int** ind, const double** val) {
    *count = 0;
    // For an absent or empty list only the zero count is written, so callers must look at *count
    // before using any other output.
    if (s == nullptr || s->count == 0) return 0;
    *count = s->count;
    *nnz = s->begin[s->count];
    if (rhs != nullptr) *rhs = s->rhs;
    if (sense != nullptr) *sense = s->sense;
    if (beg != nullptr) *beg = s->begin;
    if (ind != nullptr) *ind = s->index;
    if (val != nullptr) *val = s->value;
    return 0;
}

// Shared by both lists; `of` picks the one to read. The problem is first resolved to its base, and
// pending changes are flushed before the list is fetched. A list without names reports
// ZLMERR_NO_NAMES before the range is looked at.
int get_names(zlmenv* env, zlmlp* lp, mip_rows* (*of)(const zlmlp*), const char* function, char** names,
              char* store, std::int64_t space, std::int64_t* surplus, int begin, int end) {
    // Cleared first, so that every early error return leaves a defined surplus.
    if (surplus != nullptr) *surplus = 0;
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    const mip_rows* s = of(base);
    if (s == nullptr || s->count == 0 || s->names == nullptr) return ZLMERR_NO_NAMES;
    if (!api_check_range(env, function, begin, end, 0, s->count)) return ZLMERR_INDEX_RANGE;
    return names_copy_range(s->names, names, store, space, surplus, begin, end);
}

// Unlike get_names, this tests the index before the names: index 5 of an unnamed list with 3 rows
// gives ZLMERR_INDEX_RANGE, index 1 gives ZLMERR_NO_NAMES. An absent list has count 0, so every
// index is out of range.
int get_name(zlmenv* env, zlmlp* lp, mip_rows* (*of)(const zlmlp*), char* buf, std::int64_t size,
             std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    const mip_rows* s = of(base);
    if (which < 0 || which >= count_of(s)) return ZLMERR_INDEX_RANGE;
    if (s->names == nullptr) return ZLMERR_NO_NAMES;
    return names_copy_one(s->names, buf, size, surplus, which);
}

// There is no error channel: a problem that cannot be resolved, or whose base is invalid, counts
// as 0 rows. Pending changes are not flushed.
int num_of(zlmenv* env, zlmlp* lp, mip_rows* (*of)(const zlmlp*)) {
    (void)env;
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base)) return 0;
    return count_of(of(base));
}

int append_rows(zlmenv* env, mip_rows* s, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
                const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval, char** rowname, int letter);

}  // namespace

// ---------------------------------------------------------------- set operations

int cutset_create(mem_allocator* a, mip_rows** out) {
    *out = static_cast<mip_rows*>(mem_calloc(a, 1, sizeof(mip_rows)));
    // The zeroed record is what later code relies on: count 0 and null arrays make it fit for
    // append_rows and for cutset_free alike.
    return *out == nullptr ? ZLMERR_NO_MEMORY : 0;
}

// Also cleans up half-built records from cutset_copy and cutset_add_rows, because it goes by the
// pointers and not by count. The caller's own pointer ends up null, so a second call does nothing.
void cutset_free(mem_allocator* a, mip_rows** set) {
    if (set == nullptr || *set == nullptr) return;
    mip_rows* s = *set;
    mem_free_and_null(a, &s->rhs);
    mem_free_and_null(a, &s->sense);
    mem_free_and_null(a, &s->begin);
    mem_free_and_null(a, &s->index);
    mem_free_and_null(a, &s->value);
    names_free(a, &s->names);
    mem_free_and_null(a, set);
}

// Validates, creates the record if *slot is null, appends, and charges the work only on success. A
// record that existed before survives a failed append with its old rows.
int cutset_add_rows(zlmenv* env, zlmlp* lp, mip_rows** slot, int rcnt, std::int64_t nzcnt, const double* rhs,
                    const char* sense, const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval,
                    char** rowname, int letter) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // A call without any nonzeros succeeds and stores nothing, even if rcnt is positive. Empty
    // rows are stored only alongside rows that have entries. This test comes before validation, so
    // such input is not checked.
    if (rcnt == 0 || (rmatbeg != nullptr && nzcnt == rmatbeg[0])) return 0;
    bool scanned = false;
    if (int rc = check_rows(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, &scanned); rc != 0)
        return rc;
    mem_allocator* a = env_allocator(env);
    const bool created = *slot == nullptr;
    if (created)
        if (int rc = cutset_create(a, slot); rc != 0) return rc;
    const int rc = append_rows(env, *slot, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname, letter);
    // A list this call made and could not fill is not left behind empty.
    if (rc != 0 && created) cutset_free(a, slot);
    // The charge depends on the input sizes alone. For 8 rows with 20 nonzeros and the data check
    // on it is 32 + 2 + 60 + 8 = 102 units.
    if (rc == 0)
        clk_charge_env(env, 4 * static_cast<std::uint64_t>(rcnt) + static_cast<std::uint64_t>(rcnt) / 4 +
                                3 * static_cast<std::uint64_t>(nzcnt - rmatbeg[0]) +
                                (scanned ? static_cast<std::uint64_t>(rcnt) : 0));
    return rc;
}

namespace {

// The input must have passed check_rows. New data is written behind the existing rows, and the
// count is raised only after the names are in, so any failure leaves the earlier rows readable as
// before.
int append_rows(zlmenv* env, mip_rows* s, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
                const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval, char** rowname, int letter) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t r = s->count;
    // An empty record may have no begin array yet, so begin[r] is read only when rows exist.
    const std::int64_t z = r > 0 ? s->begin[r] : 0;
    // Counted from rmatbeg[0], not from zero: with rmatbeg[0] = 5 and nzcnt = 9, four entries are
    // copied.
    const std::int64_t n = nzcnt - rmatbeg[0];
    // r is 64-bit, so r + rcnt is exact here. The limit keeps the count within its 32-bit field,
    // and the second test is written as a subtraction so that it cannot overflow itself.
    if (r + rcnt >= INT_MAX || z > LLONG_MAX - n) return ZLMERR_NO_MEMORY;
    // Each array regrown in turn; a failure leaves the grown ones longer and
    // the count unchanged, which is still a sound set.
    if (regrow(a, &s->rhs, r, r + rcnt) != 0 || regrow(a, &s->sense, r, r + rcnt) != 0 ||
        regrow(a, &s->begin, r > 0 ? r + 1 : 0, r + rcnt + 1) != 0 || regrow(a, &s->index, z, z + n) != 0 ||
        regrow(a, &s->value, z, z + n) != 0)
        return ZLMERR_NO_MEMORY;
    if (r == 0) s->begin[0] = 0;
    std::memcpy(s->rhs + r, rhs, sizeof(double) * static_cast<std::size_t>(rcnt));
    std::memcpy(s->sense + r, sense, static_cast<std::size_t>(rcnt));
    std::memcpy(s->index + z, rmatind + rmatbeg[0], sizeof(int) * static_cast<std::size_t>(n));
    std::memcpy(s->value + z, rmatval + rmatbeg[0], sizeof(double) * static_cast<std::size_t>(n));
    // Moves the caller's begins to the end of the stored entries. With z = 10, rmatbeg {5, 7} and
    // nzcnt 9, the new begins are 10 and 12, and the closing entry becomes 14. The first one
    // written equals the old closing entry, so a later failure in add_names does not disturb the
    // existing rows.
    for (int i = 0; i < rcnt; ++i) s->begin[r + i] = z + rmatbeg[i] - rmatbeg[0];
    if (int rc = add_names(env, s, rcnt, rowname, letter); rc != 0) return rc;
    s->count = static_cast<std::int32_t>(r + rcnt);
    // Closes the last new row and restores the rule that begin[count] is the number of stored
    // nonzeros.
    s->begin[s->count] = z + n;
    return 0;
}

}  // namespace

char cutset_row_sense(const mip_rows* set, int row) { return set->sense[row]; }

// Returns the signed value of the row at x minus its right-hand side; the sense is not applied.
// For 2 x0 + 3 x1 with rhs 5 at x = (1, 2) the result is 3: an 'L' row is violated by 3, a 'G' row
// holds. x must cover every column the row refers to.
double cutset_row_violation(const mip_rows* set, const double* x, int row, detclock* counter) {
    double sum = 0.0;
    const std::int64_t b = set->begin[row];
    const std::int64_t e = set->begin[row + 1];
    for (std::int64_t k = b; k < e; ++k) sum += set->value[k] * x[set->index[k]];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(e - b));
    return sum - set->rhs[row];
}

// Finds the smallest and largest nonzero magnitudes and where they sit. If there is no nonzero,
// the positions stay -1 and the values stay 1e75 and 0, so callers should test the positions.
void cutset_coef_range(const mip_rows* set, double* minval, int* minrow, int* mincol, double* maxval, int* maxrow,
                       int* maxcol, detclock* counter) {
    *minval = 1e75;
    *maxval = 0.0;
    *minrow = *mincol = *maxrow = *maxcol = -1;
    if (set == nullptr) return;
    for (int i = 0; i < set->count; ++i)
        for (std::int64_t k = set->begin[i]; k < set->begin[i + 1]; ++k) {
            const double v = std::fabs(set->value[k]);
            // A stored zero would otherwise become the minimum and hide the real range.
            if (v == 0.0) continue;
            // Strict comparisons keep the first of equal magnitudes. The values -4, 0.5, 0, 4 give
            // minimum 0.5 and maximum 4, located at the -4.
            if (v < *minval) {
                *minval = v;
                *minrow = i;
                *mincol = set->index[k];
            }
            if (v > *maxval) {
                *maxval = v;
                *maxrow = i;
                *maxcol = set->index[k];
            }
        }
    clk_charge(counter, static_cast<std::uint64_t>(set->count) + static_cast<std::uint64_t>(set->begin[set->count]));
}

// Same scheme as cutset_coef_range, on the right-hand sides: magnitudes, zeros skipped, first of
// equals kept, and -1 as the row when every side is zero.
void cutset_rhs_range(const mip_rows* set, double* minval, int* minrow, double* maxval, int* maxrow,
                      detclock* counter) {
    *minval = 1e75;
    *maxval = 0.0;
    *minrow = *maxrow = -1;
    if (set == nullptr) return;
    for (int i = 0; i < set->count; ++i) {
        const double v = std::fabs(set->rhs[i]);
        if (v == 0.0) continue;
        if (v < *minval) {
            *minval = v;
            *minrow = i;
        }
        if (v > *maxval) {
            *maxval = v;
            *maxrow = i;
        }
    }
    clk_charge(counter, static_cast<std::uint64_t>(set->count));
}

// Compacts the list in place and keeps the order of entries. A row that loses all its entries
// stays as an empty row, so row numbers and names still match. The arrays are not shrunk.
void cutset_drop_small(mip_rows* set, detclock* counter, double threshold) {
    if (set == nullptr || set->count == 0) return;
    std::int64_t at = 0;
    for (int i = 0; i < set->count; ++i) {
        if (std::fabs(set->rhs[i]) < threshold) set->rhs[i] = 0.0;
        // Both ends are read before begin[i] is overwritten; begin[i + 1] still holds its old
        // value then. As `at` never passes k, no unread entry is overwritten. Begins {0, 2, 4}
        // with values {1, 1e-12, 1e-12, 3} and threshold 1e-9 become {0, 1, 2} and {1, 3}.
        const std::int64_t b = set->begin[i];
        const std::int64_t e = set->begin[i + 1];
        set->begin[i] = at;
        for (std::int64_t k = b; k < e; ++k) {
            if (std::fabs(set->value[k]) < threshold) continue;
            set->index[at] = set->index[k];
            set->value[at++] = set->value[k];
        }
    }
    // The charge has to precede the next line, as it counts the entries scanned and begin[count]
    // still holds the old total.
    clk_charge(counter, static_cast<std::uint64_t>(set->count) + static_cast<std::uint64_t>(set->begin[set->count]));
    set->begin[set->count] = at;
}

// The copy is built completely or not at all: on any failure the partial record is freed and *out
// is null again. src->count 0 gives no record, so an empty list does not carry over as one.
int cutset_copy(zlmenv* env, const mip_rows* src, mip_rows** out) {
    *out = nullptr;
    if (src == nullptr || src->count == 0) return 0;
    mem_allocator* a = env_allocator(env);
    if (int rc = cutset_create(a, out); rc != 0) return rc;
    mip_rows* s = *out;
    const std::int64_t r = src->count;
    const std::int64_t z = src->begin[r];
    s->rhs = blk_alloc<double>(a, r);
    s->sense = blk_alloc<char>(a, r);
    s->begin = blk_alloc<std::int64_t>(a, r + 1);
    s->index = blk_alloc<std::int32_t>(a, z);
    s->value = blk_alloc<double>(a, z);
    int rc = s->rhs == nullptr || s->sense == nullptr || s->begin == nullptr || s->index == nullptr ||
                     s->value == nullptr
                 ? ZLMERR_NO_MEMORY
                 : 0;
    // The new table takes over the letter of the source, so default names made by later adds keep
    // the same prefix.
    if (rc == 0 && src->names != nullptr) {
        s->names = names_create(a, src->count, kNameBytesPerRow * r, src->names->letter, 0, &rc);
        if (s->names == nullptr && rc == 0) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) rc = names_add(a, s->names, src->count, names_array(src->names));
    }
    // All allocations are settled before the first array is copied, which leaves a single failure
    // exit.
    if (rc != 0) {
        cutset_free(a, out);
        return rc;
    }
    std::memcpy(s->rhs, src->rhs, sizeof(double) * static_cast<std::size_t>(r));
    std::memcpy(s->sense, src->sense, static_cast<std::size_t>(r));
    std::memcpy(s->begin, src->begin, sizeof(std::int64_t) * static_cast<std::size_t>(r + 1));
    std::memcpy(s->index, src->index, sizeof(std::int32_t) * static_cast<std::size_t>(z));
    std::memcpy(s->value, src->value, sizeof(double) * static_cast<std::size_t>(z));
    s->count = src->count;
    clk_charge_env(env, static_cast<std::uint64_t>(r) + 2 * static_cast<std::uint64_t>(z));
    return 0;
}

// ---------------------------------------------------------------- the problem's lists

int mip_add_usercuts(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                     const std::int64_t* beg, const int* ind, const double* val, char** names) {
    // Must come before the call below, which already needs lp->data to form the slot's address.
    // Unlike mip_add_lazy, no change is announced: a user cut removes no integer-feasible
    // solution.
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return cutset_add_rows(env, lp, &lp->data->usercuts, count, nnz, rhs, sense, beg, ind, val, names,
                           kCutLetterUser);
}

int mip_add_lazy(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                 const std::int64_t* beg, const int* ind, const double* val, char** names) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Lazy rows change what a solution must satisfy, so the solution goes
    // even when nothing is stored.
    chg_notify(env, lp, kChgRowsAdded);
    return cutset_add_rows(env, lp, &lp->data->lazycons, count, nnz, rhs, sense, beg, ind, val, names,
                           kCutLetterLazy);
}

int mip_get_usercuts(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                     const std::int64_t** beg, const int** ind, const double** val) {
    (void)env;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return get_rows(lp->data->usercuts, count, nnz, rhs, sense, beg, ind, val);
}

int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                 const std::int64_t** beg, const int** ind, const double** val) {
    (void)env;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return get_rows(lp->data->lazycons, count, nnz, rhs, sense, beg, ind, val);
}

int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end) {
    return get_names(env, lp, usercuts_of, "ZLMPgetusercutname", names, store, space, surplus, begin, end);
}

int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end) {
    return get_names(env, lp, lazy_of, "ZLMPgetlazyconstraintname", names, store, space, surplus, begin, end);
}

int mip_get_usercut_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t size, std::int64_t* surplus, int which) {
    return get_name(env, lp, usercuts_of, buf, size, surplus, which);
}

int mip_get_lazy_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t size, std::int64_t* surplus, int which) {
    return get_name(env, lp, lazy_of, buf, size, surplus, which);
}

// These two go through num_of and so answer for the base problem when lp resolves to another one;
// mip_num_usercuts and mip_num_lazy read lp itself.
int mip_getnum_usercuts(zlmenv* env, zlmlp* lp) { return num_of(env, lp, usercuts_of); }
int mip_getnum_lazy(zlmenv* env, zlmlp* lp) { return num_of(env, lp, lazy_of); }
int mip_num_usercuts(const zlmlp* lp) { return count_of(usercuts_of(lp)); }
int mip_num_lazy(const zlmlp* lp) { return count_of(lazy_of(lp)); }

int mip_usercuts_have_names(const zlmlp* lp) {
    const mip_rows* s = usercuts_of(lp);
    return s != nullptr && s->names != nullptr ? 1 : 0;
}

int mip_lazy_has_names(const zlmlp* lp) {
    const mip_rows* s = lazy_of(lp);
    return s != nullptr && s->names != nullptr ? 1 : 0;
}

// Frees the cuts without announcing a change, in contrast to mip_free_lazy.
void mip_free_usercuts(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    cutset_free(env_allocator(env), &lp->data->usercuts);
}

void mip_free_lazy(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    chg_notify(env, lp, kChgRowRangeDeleted);
    cutset_free(env_allocator(env), &lp->data->lazycons);
}

void mip_free_lazycons(zlmenv* env, zlmlp* lp) { mip_free_lazy(env, lp); }

// For callers that must not trigger the change notice mip_free_lazy sends; dealing with any stored
// solution is then up to them.
void mip_free_lazy_silent(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    cutset_free(env_allocator(env), &lp->data->lazycons);
}

void mip_rows_cleanup(mip_rows* rows, detclock* counter, double eps) { cutset_drop_small(rows, counter, eps); }

// Replaces dst's lists instead of merging into them. src and dst must be different problems with
// data, because dst's lists are freed before src is read. If the second copy fails, dst keeps the
// user cuts already copied and has no lazy list.
int mip_clone_cuts(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    lp_data* d = dst->data;
    cutset_free(env_allocator(env), &d->usercuts);
    cutset_free(env_allocator(env), &d->lazycons);
    if (int rc = cutset_copy(env, src->data->usercuts, &d->usercuts); rc != 0) return rc;
    return cutset_copy(env, src->data->lazycons, &d->lazycons);
}

}  // namespace zelmo
