// Scaling: the decision whether a matrix needs it, the factors of the
// equilibration and geometric methods, the guard that keeps scaled bounds
// finite and wide enough, the rounding to powers of two, and the rewrite of
// the problem into scaled form and back.
#include "presolve/scaling.hpp"

#include <algorithm>
#include <cmath>

#include "barrier/barrier.hpp"
#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Entries of this size or smaller are ignored when the spread of the matrix is measured, since a
// single near-zero value would otherwise dominate every minimum.
constexpr double kScaleTiny = 1e-13;
// Starting value for minima, which the first ordinary entry replaces; a minimum still at this
// value means that nothing was counted.
constexpr double kNoEntry = 1e75;

// Columns past ncols, up to ncols_rng, hold matrix entries too, so they need factors like the
// rest.
std::int32_t matrix_cols(const lp_data* d) { return std::max(d->ncols_rng, d->ncols); }

// Without an environment the work goes to a dummy counter, so callers can charge without testing
// for null.
detclock* counter_of(const zlmenv* env) { return env != nullptr ? clk_current(env) : clk_dummy_counter(); }

void warn_no_memory(zlmenv* env) {
    if (env != nullptr) chan_print(env, env->channel[kChanWarning], "Not enough memory to scale.\n");
}

// Both owned arrays, each entry 1; 1001 with no factors left.
int new_factors(zlmenv* env, zlmlp* lp) {
    scale_drop_factors(env, lp);
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    // Sized by capacity rather than by the current row and column counts, and at least 1. The
    // positions past those counts keep the neutral factor 1.
    d->rowscale_store = blk_alloc<double>(a, std::max(d->rowcap, 1));
    d->colscale_store = blk_alloc<double>(a, std::max(d->colcap, 1));
    if (d->rowscale_store == nullptr || d->colscale_store == nullptr) {
        scale_drop_factors(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    std::fill(d->rowscale_store, d->rowscale_store + std::max(d->rowcap, 1), 1.0);
    std::fill(d->colscale_store, d->colscale_store + std::max(d->colcap, 1), 1.0);
    return 0;
}

// Switches a scaled problem back to unscaled form (factors kept).
void leave_scaled_form(zlmenv* env, zlmlp* lp) {
    // The restore steps read the stored factors, so this must run before scale_drop_factors.
    // Matrix, start values and the saved barrier point are taken back together, as they must all
    // be in the same form.
    if (!lp_is_scaled(lp)) return;
    chg_notify(env, lp, kChgScaling);
    detclock* counter = counter_of(env);
    scale_restore_matrix(lp, counter);
    scale_unscale_start_values(lp, counter);
    bar_saved_point_unscale(lp, counter);
    lp->data->rowscale = nullptr;
    lp->data->colscale = nullptr;
}

// Does nothing when the problem is already scaled, since applying the factors twice would corrupt
// it. rowscale and colscale are only second pointers to the stored arrays, not copies.
void enter_scaled_form(zlmenv* env, zlmlp* lp) {
    if (!scale_has_factors(lp) || lp_is_scaled(lp)) return;
    chg_notify(env, lp, kChgScaling);
    lp_data* d = lp->data;
    d->rowscale = d->rowscale_store;
    d->colscale = d->colscale_store;
    detclock* counter = counter_of(env);
    scale_apply_matrix(lp, counter);
    scale_start_values(lp, counter);
    bar_saved_point_scale(lp, counter);
}

}  // namespace

// The factor f multiplies the column's bounds. A finite bound must stay below 1e20 and not turn
// infinite: with l = 1e15 and f = 1e6 the product would be 1e21, so f becomes 1e4 and the bound
// 1e19. The test on u uses the f already lowered for l, and as it can only lower f further, both
// bounds end in range.
double scale_guard_factor(double f, double l, double u) {
    if (f >= 1e20) f = 1e19;
    if (std::fabs(l) < 1e20 && std::fabs(l) * f >= 1e20) f = 1e19 / std::fabs(l);
    if (std::fabs(u) < 1e20 && std::fabs(u) * f >= 1e20) f = 1e19 / std::fabs(u);
    // A column at least 1e-10 wide must not shrink until it looks fixed. A width of 1e-9 with f =
    // 0.1 would give 1e-10, so f is raised to 0.21 and the scaled width is 2.1e-10.
    if (u - l >= 1e-10 && f * (u - l) < 2e-10) f = 2.1000000000000002e-10 / (u - l);
    return f;
}

// Returns a power of two m such that f / m lies between 0.75 and 1.5: 10 is halved three times to
// 1.25 and gives 8, and 0.1 is doubled three times to 0.8 and gives 1/8. Multiplying or dividing
// by a power of two is exact in binary floating point, barring overflow and underflow, so
// unscaling brings back the same values. The factor must be above zero. The steps of 512 and 32
// only shorten the loops.
double scale_round_factor(double f) {
    // Needed before the min below, which would turn NaN into 1e75.
    if (std::isnan(f)) return 1.0;
    double h = std::min(1e75, f);
    double m = 1.0;
    if (h > 1.5) {
        while (h > 384) h /= 512, m *= 512;
        while (h > 24) h /= 32, m *= 32;
        while (h > 1.5) h /= 2, m *= 2;
    } else if (h < 0.75) {
        while (h < 0.0029296875) h *= 512, m /= 512;
        while (h < 0.046875) h *= 32, m /= 32;
        while (h < 0.75) h *= 2, m /= 2;
    }
    return m;
}

int scale_has_factors(const zlmlp* lp) { return lp_is_valid(lp) && scale_has_owned_factors(lp) ? 1 : 0; }

// Computes factors only and leaves the matrix alone. A row's factor is its largest magnitude, a
// column's the largest magnitude left after the row division, so each column with a nonzero ends
// with a largest entry of 1. A row holding 4 and 8 gets 8, leaving 0.5 and 1; if the 0.5 is alone
// in its column, that column gets 0.5 and the entry becomes 1.
int scale_compute_equilibration(zlmenv* env, zlmlp* lp) {
    if (int rc = new_factors(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    double* r = d->rowscale_store;
    double* c = d->colscale_store;
    const std::int32_t n = matrix_cols(d);
    std::fill(r, r + d->nrows, 0.0);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            r[d->matind[p]] = std::max(r[d->matind[p]], std::fabs(d->matval[p]));
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    // A row without nonzeros gets 1, as the next loop divides by r.
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (r[i] == 0.0) r[i] = 1.0;
    for (std::int32_t j = 0; j < n; ++j) {
        double v = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            v = std::max(v, std::fabs(d->matval[p]) / r[d->matind[p]]);
        c[j] = v == 0.0 ? 1.0 : v;
    }
    clk_charge(counter_of(env), 2 * work + static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(d->nrows));
    d->scale_mode = kScaleEquilibrate;
    return 0;
}

// Alternates between rows and columns, setting each factor to the square root of smallest times
// largest magnitude, until the worst ratio within a column stops improving, and finishes with an
// equilibration. Each pass starts from the original magnitudes in mag, so factors are replaced and
// not multiplied up. The matrix itself is not changed.
int scale_compute_geometric(zlmenv* env, zlmlp* lp) {
    if (int rc = new_factors(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int32_t n = matrix_cols(d);
    const std::int32_t m = d->nrows;
    const std::int64_t end = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
    std::int64_t positions = 0;
    // mag is indexed by matrix position, and columns need not be stored in index order, so the
    // highest end over all columns sets its size.
    for (std::int32_t j = 0; j < n; ++j) positions = std::max(positions, d->matbeg[j] + d->matcnt[j]);
    positions = std::max(positions, end);
    double* rmax = blk_alloc<double>(a, std::max(m, 1));
    double* rmin = blk_alloc<double>(a, std::max(m, 1));
    double* mag = blk_alloc<double>(a, std::max<std::int64_t>(positions, 1));
    if (rmax == nullptr || rmin == nullptr || mag == nullptr) {
        mem_free_and_null(a, &rmax);
        mem_free_and_null(a, &rmin);
        mem_free_and_null(a, &mag);
        scale_drop_factors(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    double* r = d->rowscale_store;
    double* c = d->colscale_store;
    std::uint64_t work = 0;
    double v = 1.0;
    for (std::int32_t j = 0; j < n; ++j) {
        double lo = kNoEntry, hi = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            mag[p] = std::fabs(d->matval[p]);
            if (mag[p] <= kScaleTiny) continue;
            lo = std::min(lo, mag[p]);
            hi = std::max(hi, mag[p]);
        }
        if (hi > 0.0) v = std::max(v, hi / lo);
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    // Each pass reads every entry twice, once for the rows and once for the
    // columns: its work is the entries', however many passes came before.
    const std::uint64_t entries = work;
    // With a ratio of at most 1.11, prev equals v, both loop conditions fail and no pass is made.
    // Otherwise the large starting value lets the first pass run.
    double prev = v <= 1.1111111111111112 ? v : kNoEntry;
    // Goes on while a pass cuts the ratio by more than a tenth, or when it made it worse. After
    // 100, 50 and 46 it stops, since 46 is neither below 45 nor above 50.
    while (v < 0.9 * prev || v > prev * 1.0000000001) {
        std::fill(rmax, rmax + m, 0.0);
        std::fill(rmin, rmin + m, kNoEntry);
        for (std::int32_t j = 0; j < n; ++j) {
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                if (mag[p] <= kScaleTiny) continue;
                const double q = mag[p] / c[j];
                const std::int32_t i = d->matind[p];
                rmax[i] = std::max(rmax[i], q);
                rmin[i] = std::min(rmin[i], q);
            }
        }
        // A row whose scaled magnitudes run from 1 to 100 gets 10, which moves them to 0.1 and 10.
        // Rows without a counted entry keep their factor.
        for (std::int32_t i = 0; i < m; ++i)
            if (rmax[i] != 0.0) r[i] = std::sqrt(rmin[i] * rmax[i]);
        double t = 1.0;
        for (std::int32_t j = 0; j < n; ++j) {
            double lo = kNoEntry, hi = 0.0;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                if (mag[p] <= kScaleTiny) continue;
                const double q = mag[p] / r[d->matind[p]];
                lo = std::min(lo, q);
                hi = std::max(hi, q);
            }
            if (hi != 0.0) {
                c[j] = std::sqrt(lo * hi);
                // The column's own factor cancels in hi / lo, so the ratio can be taken before
                // that factor is applied.
                t = std::max(t, hi / lo);
            }
        }
        prev = v;
        v = t;
        work += 4 * (entries / 2 + 1);
    }
    // A last equilibration over every entry.
    std::fill(rmax, rmax + m, 0.0);
    // Entries at or below kScaleTiny count here, unlike in the passes above, so rows and columns
    // holding nothing larger also get a factor.
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            rmax[d->matind[p]] = std::max(rmax[d->matind[p]], mag[p] / c[j]);
    for (std::int32_t i = 0; i < m; ++i)
        if (rmax[i] != 0.0) r[i] = rmax[i];
    for (std::int32_t j = 0; j < n; ++j) {
        double hi = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            hi = std::max(hi, mag[p] / r[d->matind[p]]);
        if (hi != 0.0) c[j] = hi;
    }
    mem_free_and_null(a, &rmax);
    mem_free_and_null(a, &rmin);
    mem_free_and_null(a, &mag);
    clk_charge(counter_of(env), 3 * work + 2 * static_cast<std::uint64_t>(n + m));
    d->scale_mode = kScaleGeometric;
    return 0;
}

// Entries are divided by row factor times column factor, costs by the column factor and right-hand
// sides by the row factor, while bounds are multiplied by the column factor. With r = 2 and c = 4,
// the row 8x <= 16 with x <= 5 becomes x' <= 8 with x' <= 20, where x' = 4x. Infinite bounds keep
// their value.
void scale_apply_matrix(zlmlp* lp, detclock* counter) {
    if (!scale_has_factors(lp)) return;
    lp_data* d = lp->data;
    const double* r = d->rowscale_store;
    const double* c = d->colscale_store;
    const std::int32_t n = matrix_cols(d);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // Entries that underflow to zero leave the column; the others keep
        // their order and the freed room stays behind the column.
        const std::int64_t beg = d->matbeg[j];
        // w never runs ahead of p, so entries move only onto positions already read.
        std::int64_t w = beg;
        for (std::int64_t p = beg; p < beg + d->matcnt[j]; ++p) {
            const double v = d->matval[p] / (r[d->matind[p]] * c[j]);
            if (v == 0.0) continue;
            d->matval[w] = v;
            d->matind[w] = d->matind[p];
            ++w;
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        d->matcnt[j] = static_cast<std::int32_t>(w - beg);
        // Where column ends are stored separately, they must follow the shortened column.
        if (d->colend != nullptr) d->colend[j] = w;
        if (d->obj[j] != 0.0) d->obj[j] /= c[j];
        if (d->lb[j] > -kInfBound) d->lb[j] *= c[j];
        if (d->ub[j] < kInfBound) d->ub[j] *= c[j];
        if (d->alt_lb != nullptr && d->alt_ub != nullptr) {
            if (d->alt_lb[j] > -kInfBound) d->alt_lb[j] *= c[j];
            if (d->alt_ub[j] < kInfBound) d->alt_ub[j] *= c[j];
        }
    }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->rhs[i] != 0.0) d->rhs[i] /= r[i];
    // Q follows the columns: x'Qx is the same in scaled columns.
    if (lp->q_obj != nullptr) qp_scale_by_columns(lp, c, counter);
    clk_charge(counter, work + 4 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(d->nrows));
}

// Inverts each step of scale_apply_matrix, so the factors must still be the ones that were
// applied.
void scale_restore_matrix(zlmlp* lp, detclock* counter) {
    if (!scale_has_factors(lp)) return;
    lp_data* d = lp->data;
    const double* r = d->rowscale_store;
    const double* c = d->colscale_store;
    const std::int32_t n = matrix_cols(d);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            d->matval[p] *= r[d->matind[p]] * c[j];
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        if (d->obj[j] != 0.0) d->obj[j] *= c[j];
        if (d->lb[j] > -kInfBound) d->lb[j] /= c[j];
        if (d->ub[j] < kInfBound) d->ub[j] /= c[j];
        if (d->alt_lb != nullptr && d->alt_ub != nullptr) {
            if (d->alt_lb[j] > -kInfBound) d->alt_lb[j] /= c[j];
            if (d->alt_ub[j] < kInfBound) d->alt_ub[j] /= c[j];
        }
    }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->rhs[i] != 0.0) d->rhs[i] *= r[i];
    if (lp->q_obj != nullptr) qp_unscale_by_columns(lp, c, counter);
    clk_charge(counter, work + 4 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(d->nrows));
}

// Primal values follow the bounds and slacks the right-hand sides; reduced costs and row duals
// take the opposite factors. That leaves products such as dual times right-hand side, or reduced
// cost times value, unchanged by scaling. Values and duals are tested separately, since a basis
// may have one without the other.
void scale_start_values(zlmlp* lp, detclock* counter) {
    if (!scale_has_factors(lp) || lp->basis == nullptr) return;
    lp_data* d = lp->data;
    lp_basis* b = lp->basis;
    const double* r = d->rowscale_store;
    const double* c = d->colscale_store;
    if (lp_has_basis_values(lp)) {
        for (std::int32_t j = 0; j < d->ncols; ++j) b->xstart[j] *= c[j];
        for (std::int32_t i = 0; i < d->nrows; ++i) b->sstart[i] /= r[i];
    }
    if (lp_has_basis_duals(lp)) {
        for (std::int32_t j = 0; j < d->ncols; ++j) b->djstart[j] /= c[j];
        for (std::int32_t i = 0; i < d->nrows; ++i) b->pistart[i] *= r[i];
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(d->ncols + d->nrows));
}

void scale_unscale_start_values(zlmlp* lp, detclock* counter) {
    if (!scale_has_factors(lp) || lp->basis == nullptr) return;
    lp_data* d = lp->data;
    lp_basis* b = lp->basis;
    const double* r = d->rowscale_store;
    const double* c = d->colscale_store;
    if (lp_has_basis_values(lp)) {
        for (std::int32_t j = 0; j < d->ncols; ++j) b->xstart[j] /= c[j];
        for (std::int32_t i = 0; i < d->nrows; ++i) b->sstart[i] *= r[i];
    }
    if (lp_has_basis_duals(lp)) {
        for (std::int32_t j = 0; j < d->ncols; ++j) b->djstart[j] *= c[j];
        for (std::int32_t i = 0; i < d->nrows; ++i) b->pistart[i] /= r[i];
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(d->ncols + d->nrows));
}

// Brings the problem into the form for the given mode. If the mode matches the one already
// computed, the stored factors are simply used again. Otherwise the old scaling is undone, the
// matrix measured and new factors made. When memory runs out a warning is printed and the problem
// stays unscaled, with no error code for the caller.
void scale_problem(zlmenv* env, zlmlp* lp, int mode) {
    if (!lp_is_valid(lp)) return;
    lp_data* d = lp->data;
    if (d->nrows == 0 || d->ncols == 0) {
        leave_scaled_form(env, lp);
        scale_drop_factors(env, lp);
        return;
    }
    if (mode == d->scale_mode) {
        enter_scaled_form(env, lp);
        return;
    }
    // An earlier finding that scaling is not needed stands, and the matrix is not measured again.
    if (d->scale_mode == kScaleNotNeeded) return;
    leave_scaled_form(env, lp);
    scale_drop_factors(env, lp);
    if (mode == kScaleNone) return;
    double largest = 0.0, smallest = kNoEntry;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const double v = std::fabs(d->matval[p]);
            if (v <= kScaleTiny) continue;
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge(counter_of(env), work);
    // Magnitudes from 1 to 9 pass as they are, while 0.5 to 8 has a ratio of 16 and is scaled.
    // With no entry above kScaleTiny, largest is 0 and smallest 1e75, so all three tests fail and
    // no scaling is done.
    if (!(largest > 10 || smallest < 0.1 || largest / smallest > 10)) {
        d->scale_mode = kScaleNotNeeded;
        return;
    }
    // A KKT-form problem keeps its structure under its own method; its
    // factors are final as they come.
    if (lp->kkt_info != nullptr) {
        if (qp_scale_kkt(env, lp) == ZLMERR_NO_MEMORY) {
            warn_no_memory(env);
            return;
        }
        enter_scaled_form(env, lp);
        return;
    }
    const int rc = mode == kScaleGeometric ? scale_compute_geometric(env, lp) : scale_compute_equilibration(env, lp);
    if (rc == ZLMERR_NO_MEMORY) {
        warn_no_memory(env);
        return;
    }
    if (rc != 0) return;
    double* r = d->rowscale_store;
    double* c = d->colscale_store;
    // The guard compares against unscaled bounds, so it has to run before enter_scaled_form, and
    // before the rounding. Rounding lowers a factor by at most 1.5 times, so a guarded width of
    // 2.1e-10 still stays at 1.4e-10 or more.
    for (std::int32_t j = 0; j < d->ncols; ++j) c[j] = scale_guard_factor(c[j], d->lb[j], d->ub[j]);
    for (std::int32_t i = 0; i < d->nrows; ++i) r[i] = scale_round_factor(r[i]);
    for (std::int32_t j = 0; j < matrix_cols(d); ++j) c[j] = scale_round_factor(c[j]);
    clk_charge(counter_of(env), 3 * static_cast<std::uint64_t>(d->nrows + matrix_cols(d)));
    enter_scaled_form(env, lp);
}

// Pending changes are flushed first; if that fails, its code is returned and the scaling is left
// as it was. The factors are dropped last, since leaving scaled form needs them.
int scale_unscale_problem(zlmenv* env, zlmlp* lp) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    leave_scaled_form(env, lp);
    scale_drop_factors(env, lp);
    return 0;
}

}  // namespace zelmo
