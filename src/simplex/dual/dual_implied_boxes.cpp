// The boxes the rows imply for the boxed columns of a dual run. Every row
// reads sum_j a_ij x_j = rhs_i over all the run's columns (slack and unit
// columns too), so the least and the greatest activity of the rest of a
// row bound each of its columns. One pass over the columns sums both
// activities per row from the true bounds; a second pass reads each boxed
// column's rows. An implied bound holds at every feasible point, so a
// problem on the narrowed boxes has the same feasible points and optima.
// On request the same pass also closes the open side of the columns with
// one finite bound where their rows bound it.
#include <algorithm>
#include <cmath>

#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

using spxk::finite;

// Room against the rounding of the activity sums, relative to their terms
// rather than to the bound: terms that cancel leave a small bound with the
// rounding error of the large ones. Far above the error of any row's sum.
constexpr double kRoundingRoom = 1e-9;
// The margin beyond an implied bound, in feasibility tolerances times the
// row's entries: a point on it has some column of the rest of the row
// beyond its bound by twice the tolerance.
constexpr double kToleranceMargin = 2.0;
// A closed open side lies a tenth of the implied width and a little more
// beyond the implied bound: no point the run reaches within the rows'
// tolerance sits on it, so at the end no column rests on a side it does
// not have.
constexpr double kOneSidedRoom = 0.1;
constexpr double kOneSidedSlack = 1e-3;

}  // namespace

std::int32_t dspx_implied_boxes(const dspx_run* run, double max_width, bool one_sided, double* lower, double* upper,
                                std::int32_t* boxed, std::int32_t* closed) {
    const std::int32_t m = run->m, n = run->n, nmat = run->nmat;
    *boxed = 0;
    *closed = 0;
    // Many problems have no column the second pass would examine (no boxed
    // one, and when the one-sided sides are asked for, none with exactly
    // one finite bound): then nothing can narrow or close, and the row sums
    // would be made for nothing. The pass is charged all the same, so the
    // run's ticks do not depend on the shortcut.
    bool any = false;
    for (std::int32_t j = 0; j < nmat && !any; ++j) {
        const double l = run->lower0[j], u = run->upper0[j];
        const bool fl = finite(l), fu = finite(u);
        any = (fl && fu && u > l) || (one_sided && fl != fu);
    }
    if (!any) {
        std::uint64_t entries = 0;
        for (std::int32_t j = 0; j < n; ++j) entries += static_cast<std::uint64_t>(spxk::column(run->lp, j).count);
        for (std::int32_t j = 0; j < nmat; ++j) lower[j] = run->lower0[j], upper[j] = run->upper0[j];
        clk_charge(clk_current(run->env),
                   4 * entries + 4 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(n));
        return 0;
    }
    // Per row: the least and the greatest activity over the columns with a
    // finite bound on that side, the magnitudes of their terms and of the
    // row's entries, and how many columns leave each side open.
    env_array<double> sums(run->env, 5 * static_cast<std::int64_t>(m));
    env_array<std::int32_t> open(run->env, 2 * static_cast<std::int64_t>(m));
    if (sums.p == nullptr || open.p == nullptr) return -1;
    double* lo_act = sums.p;
    double* up_act = lo_act + m;
    double* lo_mag = up_act + m;
    double* up_mag = lo_mag + m;
    double* entry_mag = up_mag + m;
    std::fill(sums.p, sums.p + 5 * static_cast<std::int64_t>(m), 0.0);
    std::fill(open.p, open.p + 2 * static_cast<std::int64_t>(m), 0);
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const spx_svec c = spxk::column(run->lp, j);
        const double l = run->lower0[j], u = run->upper0[j];
        for (std::int32_t k = 0; k < c.count; ++k) {
            const std::int32_t i = c.ind[k];
            const double a = c.val[k];
            const double least = a > 0.0 ? l : u, most = a > 0.0 ? u : l;
            if (finite(least)) lo_act[i] += a * least, lo_mag[i] += std::fabs(a * least);
            else ++open[2 * i];
            if (finite(most)) up_act[i] += a * most, up_mag[i] += std::fabs(a * most);
            else ++open[2 * i + 1];
            entry_mag[i] += std::fabs(a);
        }
        entries += static_cast<std::uint64_t>(c.count);
    }
    const double* rhs = run->lp->data->rhs;
    const double margin_tol = kToleranceMargin * run->set.feas_tol;
    std::int32_t narrowed = 0;
    for (std::int32_t j = 0; j < nmat; ++j) {
        const double l = run->lower0[j], u = run->upper0[j];
        lower[j] = l, upper[j] = u;
        const bool fl = finite(l), fu = finite(u);
        const bool box = fl && fu && u > l;
        if (!box && !(one_sided && fl != fu)) continue;
        if (box) ++*boxed;
        const spx_svec c = spxk::column(run->lp, j);
        double nl = l, nu = u;
        for (std::int32_t k = 0; k < c.count; ++k) {
            const std::int32_t i = c.ind[k];
            const double a = c.val[k], s = std::fabs(a);
            // The rest of the row without column j's own share: bounded on
            // a side when no column but j leaves that side open.
            const double own_least = a > 0.0 ? l : u, own_most = a > 0.0 ? u : l;
            const bool fin_least = finite(own_least), fin_most = finite(own_most);
            const bool rest_least = open[2 * i] == (fin_least ? 0 : 1);
            const bool rest_most = open[2 * i + 1] == (fin_most ? 0 : 1);
            const double least = rest_least ? lo_act[i] - (fin_least ? a * own_least : 0.0) : 0.0;
            const double most = rest_most ? up_act[i] - (fin_most ? a * own_most : 0.0) : 0.0;
            // Beyond the rounding room, a margin no point within the
            // feasibility tolerance reaches: at such a point the rest of the
            // row falls short of its extreme by at most the tolerance times
            // its entries. So no column of an optimal basis sits on a
            // narrowed bound, and the true boxes take the optimum back as
            // it stands.
            const double margin = margin_tol * entry_mag[i] / s;
            const double least_room = kRoundingRoom * (1.0 + (std::fabs(rhs[i]) + lo_mag[i]) / s) + margin;
            const double most_room = kRoundingRoom * (1.0 + (std::fabs(rhs[i]) + up_mag[i]) / s) + margin;
            if (a > 0.0) {
                if (rest_least) nu = std::min(nu, (rhs[i] - least) / a + least_room);
                if (rest_most) nl = std::max(nl, (rhs[i] - most) / a - most_room);
            } else {
                if (rest_most) nu = std::min(nu, (rhs[i] - most) / a + most_room);
                if (rest_least) nl = std::max(nl, (rhs[i] - least) / a - least_room);
            }
        }
        entries += static_cast<std::uint64_t>(c.count);
        if (!box) {
            // One finite side: only the open one closes, and only where a
            // row bounds it on the right side of the finite one. The
            // finite side stays as it is.
            if (fl && finite(nu) && nu >= l) {
                upper[j] = nu + kOneSidedRoom * (nu - l) + kOneSidedSlack * (1.0 + std::fabs(nu));
                ++*closed;
            } else if (fu && finite(nl) && nl <= u) {
                lower[j] = nl - kOneSidedRoom * (u - nl) - kOneSidedSlack * (1.0 + std::fabs(nl));
                ++*closed;
            }
            continue;
        }
        // Bounds that still cross rule the box out, which a run then finds
        // on the true box: a meeting point could lie outside it.
        if (nu < nl || nu - nl > max_width * (u - l)) continue;
        lower[j] = nl;
        upper[j] = nu;
        ++narrowed;
    }
    clk_charge(clk_current(run->env),
               4 * entries + 4 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(n));
    return narrowed;
}

}  // namespace zelmo
