// The sifting work LP: every row of the sifted problem, one artificial
// column per row, and a changing subset of the problem's columns. The
// operations here keep it consistent with that subset: the right-hand side
// of row i is b_i minus what the columns left outside contribute at their
// bound values, and the objective offset is the objective constant plus
// their cost, so that the work LP's objective plus the offset is the
// problem's objective.
#include <cmath>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

// Incremental upkeep of the right-hand sides lets rounding errors pile up;
// past this sum of applied magnitudes they are recomputed from scratch.
constexpr double kDriftLimit = 1e6;

// Functions below return early without freeing anything by hand; they rely on this type to give
// the memory back at the end of the scope.
template <class T>
using scratch = env_array<T>;

// Replaces all m right-hand sides at once, so rhs must be a complete vector and not a list of
// changes.
int write_rhs(zlmenv* env, sifting_state* s, const double* rhs) {
    const std::int32_t m = s->problem->data->nrows;
    scratch<std::int32_t> idx(env, m);
    if (idx.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) idx[i] = i;
    return lp_chg_rhs(env, s->work_lp, m, idx.p, rhs);
}

// Applies sign x (column j at value x) to rhs; returns the largest |a x|.
double apply_column(const lp_data* d, std::int32_t j, double x, double sign, double* rhs) {
    double big = 0.0;
    for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
        const double v = d->matval[k] * x;
        rhs[d->matind[k]] += sign * v;
        if (std::fabs(v) > big) big = std::fabs(v);
    }
    return big;
}

// The end comes from colend, not from the start of the next column, so gaps between columns do not
// count as nonzeros.
std::uint64_t column_nnz(const lp_data* d, std::int32_t j) {
    return static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
}

// The right-hand sides after columns moved between inside and outside:
// sign -1 for columns that entered (their outside contribution goes), +1
// for columns that left (at the bound value of their new status).
int shift_rhs(zlmenv* env, sifting_state* s, const std::int32_t* list, std::int32_t n, double sign) {
    const lp_data* d = s->problem->data;
    const std::int32_t m = d->nrows;
    // The full recomputation decides by index_map which columns are outside. Callers therefore
    // update index_map before they call this function, whichever way the right-hand sides are then
    // obtained.
    if (s->drift > kDriftLimit) return sift_recompute_rhs(env, s);
    scratch<double> rhs(env, m);
    if (rhs.p == nullptr) return ZLMERR_NO_MEMORY;
    // Without rows the range is 0..-1, and whatever code that request returns is ignored.
    if (int rc = lp_get_rhs(env, s->work_lp, rhs.p, 0, m - 1); m > 0 && rc != 0) return rc;
    double drift = s->drift;
    double offset = s->offset;
    bool any = false;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = list[k];
        if (j < 0) continue;
        // An entering column is still marked outside here.
        const int st = s->outside[j];
        if (st != kSiftAtLower && st != kSiftAtUpper) continue;
        const double x = sift_outside_value(s, j);
        if (x == 0.0) continue;
        // Outside columns are subtracted from b: leaving subtracts, entering adds back.
        drift += apply_column(d, j, x, -sign, rhs.p);
        // For a column with cost 4, outside value 2 and coefficient 3 in some row, entering adds 6
        // to that row's right-hand side and takes 8 off the offset; leaving does the reverse. Both
        // add 6 to the drift if 3 is its largest coefficient.
        offset += sign * d->obj[j] * x;
        work += column_nnz(d, j);
        any = true;
    }
    clk_charge_env(env, 2 * work + static_cast<std::uint64_t>(m));
    // The limit may also be crossed by this very change. The partly updated local vector is then
    // dropped, and the state gets its offset and drift from the recomputation.
    if (drift > kDriftLimit) return sift_recompute_rhs(env, s);
    s->drift = drift;
    if (!any) return 0;
    if (int rc = write_rhs(env, s, rhs.p); rc != 0) return rc;
    // Stored only after the new right-hand sides are in the work LP, so a failed write leaves the
    // old offset with the old rows.
    s->offset = offset;
    return 0;
}

}  // namespace

// Both the incremental update and the full recomputation take a column's outside contribution from
// here. What was subtracted when a column left must be exactly what is added back when it enters,
// so its bound may not change in between without a recomputation.
double sift_outside_value(const sifting_state* s, std::int32_t j) {
    const lp_data* d = s->problem->data;
    const bool pert = s->perturbed_lb != nullptr;
    switch (s->outside[j]) {
        case kSiftAtLower: return pert ? s->perturbed_lb[j] : d->lb[j];
        case kSiftAtUpper: return pert ? s->perturbed_ub[j] : d->ub[j];
        default: return 0.0;
    }
}

// The maps grow but never shrink. They need rows plus columns entries because the position map
// must have room for every artificial and every problem column at once.
int sift_ensure_maps(zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int64_t need = static_cast<std::int64_t>(d->nrows) + d->ncols;
    if (need <= s->map_capacity) return 0;
    // The capacity is kept in 32 bits, so a larger sum could not be stored.
    if (need > 0x7fffffff) return ZLMERR_NO_MEMORY;
    // One block: position map, index map, outside-status map.
    auto round16 = [](std::int64_t n) { return (n + 3) / 4 * 4; };
    // Rounded up to a multiple of 4 entries, 16 bytes: a need of 10 gives a stride of 12 and a
    // block of 36 entries.
    const std::int64_t stride = round16(need);
    auto* block = mem_env_alloc_array<std::int32_t>(env, 3 * stride);
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* pos = block;
    std::int32_t* idx = block + stride;
    std::int32_t* out = block + 2 * stride;
    const std::int32_t old = s->map_capacity;
    // Existing entries are carried over, so a work LP that is already built keeps its positions
    // and statuses when the maps grow.
    for (std::int32_t e = 0; e < old; ++e) {
        pos[e] = s->position_map[e];
        idx[e] = s->index_map[e];
        out[e] = s->outside[e];
    }
    for (std::int64_t e = old; e < need; ++e) {
        pos[e] = static_cast<std::int32_t>(e - d->nrows);
        idx[e] = -1;
        out[e] = 0;
    }
    // position_map is the start of the old block, so this releases all three old maps; it must
    // wait until they have been copied.
    mem_free_env(env, &s->position_map);
    s->position_map = pos;
    s->index_map = idx;
    s->outside = out;
    s->map_capacity = static_cast<std::int32_t>(need);
    return 0;
}

// The maps must already be large enough (sift_ensure_maps), since this writes to them without a
// check. On failure a partly built work LP stays in the state, where sift_state_destroy releases
// it.
int sift_build_work_lp(zlmenv* env, sifting_state* s) {
    zlmlp* lp = s->problem;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        s->index_map[j] = -1;
        // A finite lower bound is preferred, then a finite upper one: a column with no lower bound
        // and an upper bound of 5 starts outside at 5.
        s->outside[j] = d->lb[j] > -kInfBound ? kSiftAtLower : d->ub[j] < kInfBound ? kSiftAtUpper : kSiftFree;
    }
    int rc = 0;
    s->work_lp = lp_create(env, &rc, d->name != nullptr ? d->name : "sift");
    if (s->work_lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    s->work_lp->probtype = kProbLp;
    s->work_count = 0;
    s->drift = 0.0;
    // The offset and the row right-hand sides start as the problem's own, with no outside column
    // counted yet; sift_recompute_rhs rebuilds both with those contributions.
    s->offset = d->objoffset;
    if (m > 0) rc = lp_new_rows(env, s->work_lp, m, d->rhs, d->sense, d->rngval, nullptr);
    if (rc != 0) return rc;
    scratch<std::int32_t> art(env, m);
    if (art.p == nullptr) return ZLMERR_NO_MEMORY;
    // Row i is coded as -(i + 1), so rows 0, 1, 2 give -1, -2, -3 and none is confused with column
    // 0. Added first, the artificials take positions 0 to m-1, which sift_refresh_work_lp counts
    // on.
    for (std::int32_t i = 0; i < m; ++i) art[i] = -(i + 1);
    return m > 0 ? sift_add_columns(env, s, art.p, m) : 0;
}

int sift_check_column_list(zlmenv* env, sifting_state* s, const int* list, int n, int adding) {
    const lp_data* d = s->problem->data;
    const std::int32_t m = d->nrows;
    if (n > 0 && list == nullptr) return ZLMERR_NULL_POINTER;
    for (int k = 0; k < n; ++k)
        if (list[k] < -m || list[k] >= d->ncols) return ZLMERR_INDEX_RANGE;
    if (adding == 0) return 0;
    // Artificials are in the work LP from the start; a column may enter once.
    int rc = 0;
    std::int32_t k = 0;
    for (; k < n && rc == 0; ++k) {
        const std::int32_t j = list[k];
        if (j < 0 || s->index_map[j] != -1) {
            rc = ZLMERR_INDEX_RANGE;
            break;
        }
        // The mark -2 exposes repeats without extra memory. In the list 4, 7, 4 the first two
        // entries are marked, and the third finds -2 instead of -1 and is refused.
        s->index_map[j] = -2;
    }
    // k stops at the refused entry, so only entries marked above are reset. A column that was
    // already inside keeps its position.
    for (std::int32_t q = 0; q < k; ++q) s->index_map[list[q]] = -1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return rc;
}

// The entries must be distinct and not yet in the work LP; sift_check_column_list with adding set
// tests this. The steps run in a fixed order: maps, right-hand sides, the columns themselves, and
// the inside status last.
int sift_add_columns(zlmenv* env, sifting_state* s, const std::int32_t* list, std::int32_t n) {
    if (n <= 0) return 0;
    const lp_data* d = s->problem->data;
    // Positions first: the right-hand side update reads the outside status,
    // which stays "outside" until the columns are in.
    const std::int32_t first = s->work_count;
    for (std::int32_t k = 0; k < n; ++k) {
        s->position_map[first + k] = list[k];
        // Set before shift_rhs because that may switch to the full recomputation, which leaves out
        // every column with a position.
        if (list[k] >= 0) s->index_map[list[k]] = first + k;
    }
    s->work_count += n;
    int rc = shift_rhs(env, s, list, n, -1.0);
    if (rc != 0) return rc;

    std::int64_t nz = 0;
    for (std::int32_t k = 0; k < n; ++k) nz += list[k] < 0 ? 1 : static_cast<std::int64_t>(column_nnz(d, list[k]));
    scratch<double> obj(env, n), lb(env, n), ub(env, n), val(env, nz);
    scratch<std::int64_t> beg(env, n + 1);
    scratch<std::int32_t> ind(env, nz);
    if (obj.p == nullptr || lb.p == nullptr || ub.p == nullptr || val.p == nullptr || beg.p == nullptr ||
        ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Phase 1 gives problem columns no cost. sift_refresh_work_lp later writes the real costs for
    // all columns already inside.
    const double factor = s->phase == 1 ? 0.0 : 1.0;
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = list[k];
        beg[k] = at;
        if (j < 0) {
            obj[k] = 0.0;
            // The artificial -3 becomes a single coefficient 1 in row 2.
            ind[at] = -j - 1;
            val[at++] = 1.0;
            continue;
        }
        obj[k] = factor * d->obj[j];
        for (std::int64_t q = d->matbeg[j]; q < d->colend[j]; ++q) {
            ind[at] = d->matind[q];
            val[at++] = d->matval[q];
        }
    }
    // Has to follow shift_rhs: this call may perturb the bounds of an entering column, and the
    // right-hand sides must first get back the contribution at the old bound.
    sift_perturbed_bounds(env, &s->perturb, n, list, lb.p, ub.p);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n));
    rc = lp_add_cols(env, s->work_lp, n, nz, obj.p, beg.p, ind.p, val.p, lb.p, ub.p, nullptr);
    if (rc != 0) return rc < 0 ? -rc : rc;
    for (std::int32_t k = 0; k < n; ++k)
        if (list[k] >= 0) s->outside[list[k]] = kSiftInside;
    return 0;
}

// Takes problem column numbers, not positions. Entries that cannot leave are dropped silently, and
// if none is left the work LP is not touched.
int sift_delete_columns(zlmenv* env, sifting_state* s, const std::int32_t* list, std::int32_t n) {
    if (n <= 0) return 0;
    const lp_data* d = s->problem->data;
    const std::int32_t w = s->work_count;
    scratch<std::int32_t> marks(env, w), kept(env, n);
    scratch<double> x(env, w);
    if (marks.p == nullptr || kept.p == nullptr || x.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(marks.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(w));
    // Initial columns and artificials never leave; out-of-range and repeated
    // entries are no request at all.
    std::int32_t q = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = list[k];
        if (j < 0 || j >= d->ncols) continue;
        const std::int32_t pos = s->index_map[j];
        // An outside column has index -1, which is below initial_count as well, so this one test
        // also drops columns that are not in the work LP.
        if (pos < s->initial_count || pos >= w || marks[pos] != 0) continue;
        marks[pos] = 1;
        kept[q++] = j;
    }
    if (q == 0) return 0;
    // Primal values and basis statuses are looked up by position, so they have to be read before
    // lp_del_setcols renumbers the columns.
    const bool have_x = lp_get_x(env, s->work_lp, x.p, 0, w - 1) == 0;
    const lp_basis* b = s->work_lp->basis;
    const bool have_stat = lp_has_basis(s->work_lp) != 0;
    for (std::int32_t k = 0; k < q; ++k) {
        const std::int32_t j = kept[k];
        const std::int32_t pos = s->index_map[j];
        // Without primal values the lower bound stands in, which sends a basic column with a
        // finite lower bound there.
        const double xv = have_x ? x[pos] : (d->lb[j] > -kInfBound ? d->lb[j] : 0.0);
        if (have_stat && b->cstat[pos] != kBasic) {
            s->outside[j] = b->cstat[pos] == kAtUpper ? kSiftAtUpper : b->cstat[pos] == kFreeSuper ? kSiftFree : kSiftAtLower;
        } else if (d->lb[j] > -kInfBound) {
            // A basic column goes to the nearer bound: with bounds 0 and 10, the value 7 is 3 from
            // the upper and goes there, while 5 is a tie and goes to the lower.
            s->outside[j] = d->ub[j] < kInfBound && d->ub[j] - xv < xv - d->lb[j] ? kSiftAtUpper : kSiftAtLower;
        } else {
            s->outside[j] = d->ub[j] < kInfBound ? kSiftAtUpper : kSiftFree;
        }
        // A free column outside sits at 0; an at-lower status for a column
        // without a finite lower bound would put it at -inf.
        if (s->outside[j] == kSiftAtLower && d->lb[j] <= -kInfBound)
            s->outside[j] = d->ub[j] < kInfBound ? kSiftAtUpper : kSiftFree;
        if (s->outside[j] == kSiftAtUpper && d->ub[j] >= kInfBound)
            s->outside[j] = d->lb[j] > -kInfBound ? kSiftAtLower : kSiftFree;
        // Cleared before shift_rhs at the end, so that a full recomputation counts the column as
        // outside.
        s->index_map[j] = -1;
    }
    int rc = lp_del_setcols(env, s->work_lp, marks.p);
    if (rc != 0) return rc < 0 ? -rc : rc;
    for (std::int32_t p = 0; p < w; ++p) {
        // After the deletion marks holds new positions, negative for deleted columns. With
        // position 2 of 5 removed it reads 0, 1, negative, 2, 3. Columns only move down and p
        // ascends, so an entry is read before another column can overwrite it.
        const std::int32_t to = marks[p];
        if (to < 0 || to == p) continue;
        const std::int32_t j = s->position_map[p];
        s->position_map[to] = j;
        if (j >= 0) s->index_map[j] = to;
    }
    s->work_count -= q;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(w) + 2 * static_cast<std::uint64_t>(n));
    return shift_rhs(env, s, kept.p, q, 1.0);
}

// Rebuilds right-hand sides, offset and drift from the maps and bounds alone, whatever the work LP
// held before. Drift restarts at the sum of the magnitudes applied here, not at 0, so if that sum
// is already above the limit, every later shift comes back to this function.
int sift_recompute_rhs(zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int32_t m = d->nrows;
    scratch<double> rhs(env, m);
    if (rhs.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) rhs[i] = d->rhs[i];
    double offset = d->objoffset;
    double drift = 0.0;
    std::uint64_t work = static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(d->ncols);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        // index_map decides and not the status, because entering columns already have a position
        // while their status still says outside.
        if (s->index_map[j] >= 0) continue;
        const int st = s->outside[j];
        if (st != kSiftAtLower && st != kSiftAtUpper) continue;
        const double x = sift_outside_value(s, j);
        if (x == 0.0) continue;
        drift += apply_column(d, j, x, -1.0, rhs.p);
        offset += d->obj[j] * x;
        work += 2 * column_nnz(d, j);
    }
    clk_charge_env(env, work);
    if (m > 0)
        if (int rc = write_rhs(env, s, rhs.p); rc != 0) return rc;
    s->offset = offset;
    s->drift = drift;
    return 0;
}

// Writes the problem's own costs, sense and bounds back over the whole work LP.
// sift_perturb_remove uses it to drop perturbed bounds.
int sift_refresh_work_lp(zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int32_t w = s->work_count;
    const std::int32_t m = d->nrows;
    scratch<std::int32_t> idx(env, w);
    scratch<double> obj(env, w), lo(env, w), up(env, w);
    scratch<char> lc(env, w), uc(env, w);
    if (idx.p == nullptr || obj.p == nullptr || lo.p == nullptr || up.p == nullptr || lc.p == nullptr ||
        uc.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t nb = 0;
    for (std::int32_t p = 0; p < w; ++p) {
        const std::int32_t j = s->position_map[p];
        idx[p] = p;
        obj[p] = j >= 0 ? d->obj[j] : 0.0;
        // In phase 1 the artificials keep the bounds they have; otherwise they are fixed at 0. nb
        // advances only for stored bounds, so lo and up stay packed.
        if (j < 0 && s->phase == 1) continue;
        lo[nb] = j >= 0 ? d->lb[j] : 0.0;
        up[nb] = j >= 0 ? d->ub[j] : 0.0;
        ++nb;
    }
    int rc = lp_chg_obj(env, s->work_lp, w, idx.p, obj.p);
    if (rc != 0) return rc < 0 ? -rc : rc;
    if (int r = lp_chg_objsen(env, s->work_lp, d->objsense); r != 0) return r;
    // Bounds of every work column but the artificials in phase 1.
    const std::int32_t skip = s->phase == 1 ? m : 0;
    // The cost change is done with idx, so it can be refilled. With 3 artificials and 5 work
    // columns in phase 1 it becomes 3, 4, matching the two packed bounds; this holds because the
    // artificials come first.
    for (std::int32_t p = skip; p < w; ++p) idx[p - skip] = p;
    for (std::int32_t k = 0; k < nb; ++k) {
        lc[k] = 'L';
        uc[k] = 'U';
    }
    if (nb > 0) {
        rc = lp_chg_bds(env, s->work_lp, nb, idx.p, lc.p, lo.p);
        if (rc == 0) rc = lp_chg_bds(env, s->work_lp, nb, idx.p, uc.p, up.p);
        if (rc != 0) return rc < 0 ? -rc : rc;
    }
    clk_charge_env(env, 6 * static_cast<std::uint64_t>(w));
    return sift_recompute_rhs(env, s);
}

// Inside columns take the reduced cost the work LP reports. Outside columns are priced against its
// row duals: cost 5, duals 2 and 1 and coefficients 1 and 2 give 5 - 2 - 2 = 1, or -4 in phase 1,
// where the cost counts as 0.
int sift_compute_dj(zlmenv* env, sifting_state* s, double* dj, int begin, int end) {
    if (s == nullptr) return ZLMERR_NULL_POINTER;
    if (begin > end) return 0;
    if (dj == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = s->problem->data;
    if (!api_check_range(env, "ZLMsiftgetdj", begin, end, 0, d->ncols)) return ZLMERR_INDEX_RANGE;
    const std::int32_t m = d->nrows;
    const std::int32_t w = s->work_count;
    scratch<double> pi(env, m), wdj(env, w);
    if (pi.p == nullptr || wdj.p == nullptr) return ZLMERR_NO_MEMORY;
    if (m > 0)
        if (int rc = lp_get_pi(env, s->work_lp, pi.p, 0, m - 1); rc != 0) return rc;
    if (int rc = lp_get_dj(env, s->work_lp, wdj.p, 0, w - 1); rc != 0) return rc;
    const double f = s->phase == 1 ? 0.0 : 1.0;
    std::uint64_t work = 0;
    for (int j = begin; j <= end; ++j) {
        const std::int32_t pos = s->index_map[j];
        if (pos >= 0) {
            dj[j - begin] = wdj[pos];
            continue;
        }
        double v = f * d->obj[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) v -= pi[d->matind[k]] * d->matval[k];
        dj[j - begin] = v;
        work += column_nnz(d, j);
    }
    clk_charge_env(env, 2 * work + static_cast<std::uint64_t>(end - begin + 1));
    return 0;
}

// The first columns: whatever the column selection prepares, then, for a
// work LP with fewer problem columns than rows, the basic columns of the
// primal simplex's starting basis on the whole problem (a run stopped before
// its first pivot) and every singleton column, which can stand in for a
// slack.
int sift_choose_initial_columns(zlmenv* env, sifting_state* s) {
    zlmlp* lp = s->problem;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    {
        env_lock_guard g{};
        (void)thr_env_lock_enter(&g, env);
        // The result is tested only after the lock is left, so a failing callback does not keep it
        // held.
        const int rc = s->pricer(env, s, 0, s->pricer_data);
        thr_env_lock_leave(&g);
        if (rc != 0) return rc;
    }
    // The count includes the m artificials: with 100 rows, 150 work columns mean just 50 problem
    // columns, and the starting basis is used to add more.
    if (s->work_count < 2 * m) {
        const std::int64_t saved_itlim = param_long(env, sift_param::kItLim);
        const int saved_ppri = param_int(env, sift_param::kPPriInd);
        const int saved_pre = param_int(env, sift_param::kPreInd);
        const int saved_sim = param_int(env, sift_param::kSimDisplay);
        param_set_long(env, sift_param::kItLim, 0);
        param_set_int(env, sift_param::kPPriInd, -1);
        param_set_int(env, sift_param::kPreInd, 0);
        param_set_int(env, sift_param::kSimDisplay, 0);
        int rc = lpopt_solve_primal(env, lp, nullptr);
        // All four settings are put back before the return code is looked at, so a failed run does
        // not leave the environment with an iteration limit of 0.
        param_set_long(env, sift_param::kItLim, saved_itlim);
        param_set_int(env, sift_param::kPPriInd, saved_ppri);
        param_set_int(env, sift_param::kPreInd, saved_pre);
        param_set_int(env, sift_param::kSimDisplay, saved_sim);
        if (rc != 0) return rc;
        if (!lp_has_basis(lp)) {
            // The return code is 0 here too, so the caller has to look at the status.
            // initial_count and the start of the work LP are not set on this path.
            s->status = kSiftSolvedDirectly;
            return 0;
        }
        s->start_kind = 2;
        scratch<std::int32_t> enter(env, n);
        if (enter.p == nullptr) return ZLMERR_NO_MEMORY;
        std::int32_t q = 0;
        const std::int32_t* cstat = lp->basis->cstat;
        for (std::int32_t j = 0; j < n; ++j) {
            if (s->index_map[j] >= 0) continue;
            // Each basic column must be inside, or the basis copied to the work LP below would
            // lack it. The others take their outside status from the same basis.
            if (cstat[j] == kBasic || column_nnz(d, j) == 1) {
                enter[q++] = j;
            } else {
                std::int32_t st = cstat[j] == kAtUpper ? kSiftAtUpper : cstat[j] == kFreeSuper ? kSiftFree : kSiftAtLower;
                // An infinite bound must not become an outside value, since it would go into the
                // right-hand sides.
                if (st == kSiftAtLower && d->lb[j] <= -kInfBound) st = d->ub[j] < kInfBound ? kSiftAtUpper : kSiftFree;
                if (st == kSiftAtUpper && d->ub[j] >= kInfBound) st = d->lb[j] > -kInfBound ? kSiftAtLower : kSiftFree;
                s->outside[j] = st;
            }
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
        if (q > 0)
            if (int r = sift_add_columns(env, s, enter.p, q); r != 0) return r;
        // The statuses above were overwritten without shifting anything, so the incremental
        // right-hand sides no longer fit them and are rebuilt in full.
        if (int r = sift_recompute_rhs(env, s); r != 0) return r;
    }
    // Everything inside at this moment is permanent: both the pricer and sift_delete_columns pass
    // over positions below this count.
    s->initial_count = s->work_count;
    const std::int32_t w = s->work_count;
    if (s->start_kind == 2 && lp_has_basis(lp)) {
        scratch<std::int32_t> cstat(env, w);
        if (cstat.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t p = 0; p < w; ++p) {
            const std::int32_t j = s->position_map[p];
            // The whole-problem basis has no artificials, so they enter as nonbasic at their lower
            // bound and the number of basic columns is unchanged.
            cstat[p] = j >= 0 ? lp->basis->cstat[j] : kAtLower;
        }
        // Row statuses are passed on as they are, because the work LP has the same rows in the
        // same order.
        if (int rc = lp_copy_base(env, s->work_lp, cstat.p, lp->basis->rstat); rc != 0) return rc < 0 ? -rc : rc;
    } else if (s->start_kind == 1 && lp_has_basis_values(lp)) {
        const lp_basis* b = lp->basis;
        scratch<double> xs(env, w), djs(env, w);
        if (xs.p == nullptr || djs.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t p = 0; p < w; ++p) {
            const std::int32_t j = s->position_map[p];
            xs[p] = j >= 0 ? b->xstart[j] : 0.0;
            // The zeros are only filler: when the start has no reduced costs, null is passed below
            // in place of this array.
            djs[p] = j >= 0 && b->djstart != nullptr ? b->djstart[j] : 0.0;
        }
        if (int rc = lp_copy_start(env, s->work_lp, nullptr, nullptr, xs.p, b->sstart,
                                   b->djstart != nullptr ? djs.p : nullptr, b->pistart);
            rc != 0)
            return rc < 0 ? -rc : rc;
    }
    return 0;
}

}  // namespace zelmo
