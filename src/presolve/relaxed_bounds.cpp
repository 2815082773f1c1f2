// Relaxed bounds of the reduced problem: a second pair of column bounds in
// which every bound that a single row already implies is infinite. The dual
// simplex may work with them in place of the true ones. A relaxed bound
// counts as an infinite contribution from then on, so that two columns can
// never both lean on each other through one row.
#include <cmath>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"

namespace zelmo {

// Computes the largest and smallest activity of each row, then uses them to find column bounds
// that a single row implies. Infinite contributions are counted apart from the finite sums, so a
// row with exactly one can still bound the column that causes it. pre_build_relaxed_bounds visits
// the columns from few entries to many, tests the upper bound before the lower, and raises the
// infinity counts after each relaxation, so later tests see it. The sums themselves are not
// updated. The finished pair replaces alt_lb and alt_ub in the problem data.
void lp_activity_bounds(const zlmlp* lp, const double* lb, const double* ub, double* act_max,
                        double* act_min, std::int32_t* max_inf, std::int32_t* min_inf,
                        detclock* counter) {
    const lp_data* d = lp->data;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        act_max[i] = act_min[i] = 0.0;
        max_inf[i] = min_inf[i] = 0;
    }
    std::uint64_t units = 2 * static_cast<std::uint64_t>(d->nrows);
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        // Each finite bound widened outward by one unit in the last place.
        const double u = ub[j] < kPreInf ? ub[j] * (ub[j] > 0 ? kPreUp : kPreDown) : kPreInf;
        const double l = lb[j] > -kPreInf ? lb[j] * (lb[j] > 0 ? kPreDown : kPreUp) : -kPreInf;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            const double a = d->matval[p];
            // A negative coefficient swaps the bounds: with a = -2 and bounds [1, 3], top is 1 and
            // adds -2 to the maximum, bottom is 3 and adds -6 to the minimum.
            const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
            if (std::fabs(top) >= kPreInf) ++max_inf[i];
            else act_max[i] += a * top;
            if (std::fabs(bottom) >= kPreInf) ++min_inf[i];
            else act_min[i] += a * bottom;
        }
        units += 5 * static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    }
    clk_charge(counter, units);
}

int pre_build_relaxed_bounds(zlmenv* env, zlmlp* lp) {
    mem_allocator* al = env_allocator(env);
    detclock* counter = pre_counter(env);
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols_rng;
    const std::int32_t m1 = m > 0 ? m : 1, n1 = n > 0 ? n : 1;
    // Two more than m, because counts run from 0 to m and each is tallied one place higher.
    std::int32_t* len_count = blk_calloc<std::int32_t>(al, m + 2);
    std::int32_t* order = blk_alloc<std::int32_t>(al, n1);
    double* amax = blk_alloc<double>(al, m1);
    double* amin = blk_alloc<double>(al, m1);
    std::int32_t* imax = blk_alloc<std::int32_t>(al, m1);
    std::int32_t* imin = blk_alloc<std::int32_t>(al, m1);
    // These two outlive the call as part of the problem data, so they are sized for the column
    // capacity rather than the current count.
    double* rlb = blk_alloc<double>(al, d->colcap > n1 ? d->colcap : n1);
    double* rub = blk_alloc<double>(al, d->colcap > n1 ? d->colcap : n1);
    auto release = [&] {
        mem_free_and_null(al, &len_count);
        mem_free_and_null(al, &order);
        mem_free_and_null(al, &amax);
        mem_free_and_null(al, &amin);
        mem_free_and_null(al, &imax);
        mem_free_and_null(al, &imin);
        mem_free_and_null(al, &rlb);
        mem_free_and_null(al, &rub);
    };
    if (len_count == nullptr || order == nullptr || amax == nullptr || amin == nullptr ||
        imax == nullptr || imin == nullptr || rlb == nullptr || rub == nullptr) {
        release();
        return ZLMERR_NO_MEMORY;
    }
    lp_activity_bounds(lp, d->lb, d->ub, amax, amin, imax, imin, counter);
    for (std::int32_t j = 0; j < n; ++j) {
        rlb[j] = d->lb[j];
        rub[j] = d->ub[j];
    }
    // Columns by increasing entry count; equal counts keep index order.
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t c = d->matcnt[j] < m ? d->matcnt[j] : m;
        ++len_count[c + 1];
    }
    // Afterwards len_count[c] is the first place for columns with c entries. For entry counts 2,
    // 1, 1 and m = 2, the starts are 0 for one entry and 2 for two, which gives the order 1, 2, 0.
    for (std::int32_t c = 0; c <= m; ++c) len_count[c + 1] += len_count[c];
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t c = d->matcnt[j] < m ? d->matcnt[j] : m;
        order[len_count[c]++] = j;
    }
    std::uint64_t units = 3 * static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = order[k];
        // The true bounds are read here even after a relaxation, since the activity sums were
        // built from them.
        const double l = d->lb[j], u = d->ub[j];
        const std::int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
        units += 4 * static_cast<std::uint64_t>(end - beg) + 2;
        // Whether the row implies the bound: H is the bound the row gives
        // through the other columns; own is the column's opposite bound that
        // the finite activity counted.
        auto implies = [&](double H, std::int32_t c, bool upper) {
            // With c = 0 the sum still contains this column's own bound, so l is added back. With
            // c = 1 the infinite part must be the column's own, else the row proves nothing. For x
            // + y <= 10 with x in [0, 10] and y in [0, 4], H + l is 10 and the upper bound of x is
            // implied.
            if (upper) return c == 1 ? (l <= -kPreInf && u > H - 1e-8) : (u > H + l - 1e-8);
            return c == 1 ? (u >= kPreInf && H + 1e-8 > l) : (l < H + u + 1e-8);
        };
        if (u < kPreInf) {
            bool found = false;
            for (std::int64_t p = beg; p < end && !found; ++p) {
                const std::int32_t i = d->matind[p];
                const double a = d->matval[p];
                const char s = d->sense[i];
                // Tiny coefficients are passed over because H divides by a. With two or more
                // infinite contributions, at least one comes from another column and the row gives
                // no bound.
                if ((s == 'L' || s == 'E') && a > 1e-10 && imin[i] <= 1)
                    found = implies((d->rhs[i] - amin[i]) / a, imin[i], true);
                if (!found && (s == 'E' || s == 'G') && a < -1e-10 && imax[i] <= 1)
                    found = implies((d->rhs[i] - amax[i]) / a, imax[i], true);
            }
            if (found) {
                rub[j] = kPreInf;
                // Raises the counts this upper bound fed: the maximum for positive entries, the
                // minimum for the others. Take x - y = 0 with both in [0, 5]: once x loses its
                // upper bound, the maximum has one infinity that is not y's, so y keeps its own.
                for (std::int64_t p = beg; p < end; ++p) {
                    if (d->matval[p] > 0) ++imax[d->matind[p]];
                    else ++imin[d->matind[p]];
                }
            }
        }
        // If the finite upper bound was just relaxed, this test cannot succeed: each usable row
        // now counts at least one infinity, while u is still finite. A column therefore loses at
        // most one of two finite bounds.
        if (l > -kPreInf) {
            bool found = false;
            for (std::int64_t p = beg; p < end && !found; ++p) {
                const std::int32_t i = d->matind[p];
                const double a = d->matval[p];
                const char s = d->sense[i];
                if ((s == 'L' || s == 'E') && a < -1e-10 && imin[i] <= 1)
                    found = implies((d->rhs[i] - amin[i]) / a, imin[i], false);
                if (!found && (s == 'E' || s == 'G') && a > 1e-10 && imax[i] <= 1)
                    found = implies((d->rhs[i] - amax[i]) / a, imax[i], false);
            }
            if (found) {
                rlb[j] = -kPreInf;
                for (std::int64_t p = beg; p < end; ++p) {
                    if (d->matval[p] < 0) ++imax[d->matind[p]];
                    else ++imin[d->matind[p]];
                }
            }
        }
    }
    clk_charge(counter, units);
    // The old pair is freed only now, so a failed allocation above leaves it in place.
    mem_free_and_null(al, &d->alt_lb);
    mem_free_and_null(al, &d->alt_ub);
    d->alt_lb = rlb;
    d->alt_ub = rub;
    // Ownership has passed to the problem data; without the nulls, release would free the arrays
    // just stored there.
    rlb = nullptr;
    rub = nullptr;
    release();
    return 0;
}

}  // namespace zelmo
