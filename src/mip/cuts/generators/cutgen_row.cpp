// The cutgen_row record: a sparse "at most" row over a workspace's columns
// and slacks with a position map for constant-time coefficient updates.
#include <cmath>
#include <cstring>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16, 16 stays 16, 17 becomes 32.
std::uint64_t round16(std::uint64_t v) { return (v + 15u) & ~std::uint64_t{15}; }

}  // namespace

// The arrays get room for one entry per column and slack, so appends need no capacity check as
// long as a column appears at most once. On failure *out stays null, and 1001 covers both an
// impossible size and a failed allocation.
int cutgen_row_create(zlmenv* env, cutgen_row** out, const cutgen_workspace* ws) {
    *out = nullptr;
    // Widened before the addition, so that two large 32-bit counts cannot overflow.
    const std::int64_t cap = static_cast<std::int64_t>(ws->ncols) + ws->nrows;
    if (cap < 0 || cap > 2100000000) return 1001;
    std::uint64_t total = round16(sizeof(cutgen_row));
    const std::uint64_t ints = round16(static_cast<std::uint64_t>(cap) * sizeof(std::int32_t));
    const std::uint64_t dbls = round16(static_cast<std::uint64_t>(cap) * sizeof(double));
    // ind and pos take ints bytes each, val takes dbls. With cap 5 that is 32 + 32 + 48 = 112
    // bytes after the header.
    total += 2 * ints + dbls;
    auto* block = static_cast<unsigned char*>(mem_env_alloc(env, total));
    if (block == nullptr) return 1001;
    auto* row = reinterpret_cast<cutgen_row*>(block);
    unsigned char* p = block + round16(sizeof(cutgen_row));
    row->ncols = ws->ncols;
    row->nrows = ws->nrows;
    row->ind = reinterpret_cast<std::int32_t*>(p);
    p += ints;
    row->val = reinterpret_cast<double*>(p);
    p += dbls;
    row->pos = reinterpret_cast<std::int32_t*>(p);
    // An empty row has no slot anywhere, so with every entry at -1 the map is valid from the
    // start.
    for (std::int64_t j = 0; j < cap; ++j) row->pos[j] = -1;
    row->pos_valid = 1;
    row->nnz = 0;
    row->rhs = 0.0;
    row->status = 0;
    row->origin = 0;
    *out = row;
    return 0;
}

// ind, val and pos lie in the row's own block, so this one release covers them. A null row is
// accepted.
void cutgen_row_free(zlmenv* env, cutgen_row** row) {
    if (row == nullptr || *row == nullptr) return;
    mem_free_env(env, row);
}

// Resets the map entries of the row's own columns; the map stays correct for
// an empty row, so this is also the first half of every bulk rewrite.
void cutgen_row_forget_map(cutgen_row* row, detclock* ticks) {
    // Must run while ind and nnz still describe the old entries; a column overwritten first would
    // keep a stale slot that a later lookup would believe.
    for (std::int32_t k = 0; k < row->nnz; ++k) row->pos[row->ind[k]] = -1;
    row->pos_valid = 0;
    cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(row->nnz));
}

void cutgen_row_clear(cutgen_row* row, detclock* ticks) {
    // Only the row's own columns can hold map entries, so clearing costs the
    // row's length however large the workspace is.
    for (std::int32_t k = 0; k < row->nnz; ++k) row->pos[row->ind[k]] = -1;
    cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(row->nnz));
    // Unlike cutgen_row_forget_map this leaves the map valid, because the row is now empty and all
    // slots at -1 are the truth.
    row->pos_valid = 1;
    row->nnz = 0;
    row->rhs = 0.0;
    row->status = 0;
    row->origin = 0;
}

// Both rows are expected to have the same dimensions, since dst's capacity is not checked. The map
// is not copied; dst rebuilds its own at the first lookup.
void cutgen_row_copy(cutgen_row* dst, const cutgen_row* src, detclock* ticks) {
    if (dst == src) return;
    // When the map is already invalid all its slots are -1, so there is nothing to reset.
    if (dst->pos_valid) cutgen_row_forget_map(dst, ticks);
    std::memcpy(dst->ind, src->ind, sizeof(std::int32_t) * static_cast<std::size_t>(src->nnz));
    std::memcpy(dst->val, src->val, sizeof(double) * static_cast<std::size_t>(src->nnz));
    dst->nnz = src->nnz;
    dst->rhs = src->rhs;
    dst->status = src->status;
    dst->origin = src->origin;
    dst->pos_valid = 0;
    cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(src->nnz));
}

// Builds the map only when it is needed and charges only then. The pointer refers to the row's own
// storage, and its slots change with later edits of the row.
std::int32_t* cutgen_row_position_map(cutgen_row* row, detclock* ticks) {
    if (!row->pos_valid) {
        for (std::int32_t k = 0; k < row->nnz; ++k) row->pos[row->ind[k]] = k;
        row->pos_valid = 1;
        cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(row->nnz));
    }
    return row->pos;
}

std::int32_t* cutgen_row_indices(cutgen_row* row) { return row->ind; }
double* cutgen_row_values(cutgen_row* row) { return row->val; }
std::int32_t cutgen_row_nnz(const cutgen_row* row) { return row->nnz; }
double cutgen_row_rhs(const cutgen_row* row) { return row->rhs; }
int cutgen_row_status(const cutgen_row* row) { return row->status; }
int cutgen_row_raw_origin(const cutgen_row* row) { return row->origin; }

// Takes a non-const row because the lookup may have to build the map first.
double cutgen_row_coef(cutgen_row* row, std::int32_t j, detclock* ticks) {
    const std::int32_t* pos = cutgen_row_position_map(row, ticks);
    const std::int32_t k = pos[j];
    return k < 0 ? 0.0 : row->val[k];
}

// Decodes the signed tag: 4 gives row 3 with 'L', -4 gives row 3 with 'G'. The shift by one leaves
// 0 free for a row with no source; that and the mixed tag give -1 with 'N'. Either output may be
// null.
std::int32_t cutgen_row_origin(const cutgen_row* row, std::int32_t* r, char* sense) {
    std::int32_t idx = -1;
    char s = 'N';
    if (row->origin != 0 && row->origin != kCutgenOriginMixed) {
        if (row->origin > 0) {
            idx = row->origin - 1;
            s = 'L';
        } else {
            idx = -row->origin - 1;
            s = 'G';
        }
    }
    if (r != nullptr) *r = idx;
    if (sense != nullptr) *sense = s;
    return idx;
}

// The status never goes down here, so a combination keeps the highest status among its parts.
// Returns the value from before.
int cutgen_row_raise_status(cutgen_row* row, int value) {
    const int old = row->status;
    if (value > old) row->status = value;
    return old;
}

double cutgen_row_set_rhs(cutgen_row* row, double value) {
    row->rhs = value;
    return row->rhs;
}

double cutgen_row_add_rhs(cutgen_row* row, double value) {
    row->rhs += value;
    return row->rhs;
}

// Fills the gap with the last entry, so removal takes constant time but changes the order. With 5
// entries, removing slot 1 moves slot 4 there; a loop that removes while walking must allow for
// this.
void cutgen_row_remove_at(cutgen_row* row, std::int32_t k) {
    const std::int32_t last = row->nnz - 1;
    row->pos[row->ind[k]] = -1;
    if (k != last) {
        row->ind[k] = row->ind[last];
        row->val[k] = row->val[last];
        // With an invalid map the slots must all stay -1, so the moved entry is recorded only in a
        // valid one.
        if (row->pos_valid) row->pos[row->ind[k]] = k;
    }
    row->nnz = last;
}

// Coefficient arithmetic on a valid map: appends, increases, or removes an
// entry that cancels to 1e-10 or below. The caller has set the origin.
void cutgen_row_add_raw(cutgen_row* row, std::int32_t j, double value) {
    // A stale map would read -1 for a column already present and append it a second time, hence
    // the need for a valid one.
    const std::int32_t k = row->pos[j];
    if (k < 0) {
        row->pos[j] = row->nnz;
        row->ind[row->nnz] = j;
        // A new entry is stored whatever its size; callers filter out negligible values
        // beforehand.
        row->val[row->nnz] = value;
        ++row->nnz;
        return;
    }
    row->val[k] += value;
    if (std::fabs(row->val[k]) <= kCutgenZero) cutgen_row_remove_at(row, k);
}

void cutgen_row_add_coef(cutgen_row* row, std::int32_t j, detclock* ticks, double value) {
    // A negligible value leaves the coefficients and the origin tag untouched.
    if (std::fabs(value) <= kCutgenZero) return;
    cutgen_row_position_map(row, ticks);
    cutgen_row_add_raw(row, j, value);
    row->origin = kCutgenOriginMixed;
    cutgen_charge(ticks, 2);
}

// Replaces the coefficient instead of adding to it. A negligible value removes an existing entry,
// and for an absent column it changes nothing, not even the tag.
void cutgen_row_set_coef(cutgen_row* row, std::int32_t j, detclock* ticks, double value) {
    cutgen_row_position_map(row, ticks);
    const std::int32_t k = row->pos[j];
    cutgen_charge(ticks, 2);
    if (k >= 0) {
        if (std::fabs(value) <= kCutgenZero) {
            cutgen_row_remove_at(row, k);
        } else {
            row->val[k] = value;
        }
        row->origin = kCutgenOriginMixed;
        return;
    }
    if (std::fabs(value) <= kCutgenZero) return;
    cutgen_row_add_raw(row, j, value);
    row->origin = kCutgenOriginMixed;
}

void cutgen_row_scale(cutgen_row* row, detclock* ticks, double factor) {
    if (factor == 1.0) return;
    for (std::int32_t k = 0; k < row->nnz; ++k) row->val[k] *= factor;
    row->rhs *= factor;
    if (factor == -1.0) {
        // Negating a single row only swaps its direction, so tag 4 becomes -4. The mixed tag is a
        // fixed constant and must not be negated.
        if (row->origin != kCutgenOriginMixed) row->origin = -row->origin;
    } else if (row->origin != 0) {
        row->origin = kCutgenOriginMixed;
    }
    cutgen_charge(ticks, static_cast<std::uint64_t>(row->nnz) + 1u);
}

void cutgen_row_sort(cutgen_row* row, detclock* ticks) {
    // Sorting moves entries to other slots, so the map is dropped first and rebuilt at the next
    // lookup.
    cutgen_row_forget_map(row, ticks);
    // sort_int_asc_long carries an int64 companion: pack the values' bits.
    static_assert(sizeof(double) == sizeof(std::int64_t));
    auto* bits = reinterpret_cast<std::int64_t*>(row->val);
    sort_int_asc_long(row->nnz, row->ind, bits, cutgen_counter(ticks));
}

double cutgen_row_max_abs(const cutgen_row* row, detclock* ticks) {
    double m = 0.0;
    for (std::int32_t k = 0; k < row->nnz; ++k) m = std::fmax(m, std::fabs(row->val[k]));
    cutgen_charge(ticks, static_cast<std::uint64_t>(row->nnz));
    return m;
}

void cutgen_row_abs_range(const cutgen_row* row, double* min, double* max, detclock* ticks) {
    // An empty row returns this start value as minimum and 0 as maximum, so min exceeds max.
    double lo = 1e75;
    double hi = 0.0;
    for (std::int32_t k = 0; k < row->nnz; ++k) {
        const double a = std::fabs(row->val[k]);
        lo = std::fmin(lo, a);
        hi = std::fmax(hi, a);
    }
    cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(row->nnz));
    *min = lo;
    *max = hi;
}

// point is indexed by column number, so it must also cover the slacks if the row still holds any.
double cutgen_row_activity(const cutgen_row* row, const double* point, detclock* ticks) {
    double s = 0.0;
    for (std::int32_t k = 0; k < row->nnz; ++k) s += row->val[k] * point[row->ind[k]];
    cutgen_charge(ticks, 3u * static_cast<std::uint64_t>(row->nnz));
    return s;
}

// Positive when the point breaks the row, in the row's own scale; nothing is normalized.
double cutgen_row_violation(const cutgen_row* row, const double* point, detclock* ticks) {
    return cutgen_row_activity(row, point, ticks) - row->rhs;
}

double cutgen_row_efficacy(const cutgen_row* row, const double* point, const double* ref, const double* lb,
                           const double* ub, const double* redcost, double sigma, double* out_v,
                           double* out_k, double* out_m, detclock* ticks) {
    return cut_score(row->nnz, 'L', row->ind, row->val, point, ref, row->rhs, sigma, lb, ub, redcost, out_v,
                     nullptr, out_k, out_m, nullptr, cutgen_counter(ticks));
}

// Tests whether rounding the rhs down gives a useful bound on column c. c must have coefficient 1,
// other columns with choice 1 must be negligible, choice 0 columns are put at their lower bound
// and the rest at their upper bound. With rhs 3.5 and an entry 2 at lower bound 0.5, v is 2.5, the
// floor 2 and the fraction 0.5, which passes for eps below 0.5.
int cutgen_row_unit_test(const cutgen_row* row, std::int32_t c, const double* lb, const double* ub,
                         const int* choice, detclock* ticks, double big, double eps, double* floor_value) {
    double v = row->rhs;
    int seen = 0;
    int ok = 1;
    std::int32_t k = 0;
    for (; k < row->nnz && ok; ++k) {
        const std::int32_t j = row->ind[k];
        const double a = row->val[k];
        if (j == c) {
            seen = 1;
            ok = std::fabs(a - 1.0) <= kCutgenZero;
        } else if (choice[j] == 1) {
            ok = std::fabs(a) <= kCutgenZero;
        } else if (choice[j] == 0) {
            // A column without a finite bound on its chosen side ends the test.
            ok = lb[j] > -big;
            v -= a * lb[j];
        } else {
            ok = ub[j] < big;
            v -= a * ub[j];
        }
    }
    cutgen_charge(ticks, 5u * static_cast<std::uint64_t>(k));
    const double fl = std::floor(v);
    // Written even when the test fails, and then possibly from a partial sum, so it means
    // something only with a return of 1.
    if (floor_value != nullptr) *floor_value = fl;
    if (!ok || !seen) return 0;
    const double f = v - fl;
    return (eps < f && f < 1.0 - eps) ? 1 : 0;
}

}  // namespace zelmo
