// Disjunction branching: the chosen column is joined with the nonbasic
// integer columns of its tableau row that make the down side costlier to
// reach, into one integer combination a.x, and the node is split on
// a.x <= r or a.x >= r + 1 by local cuts. The objective rises of both
// sides come from the tableau row by a knapsack cover (selection by
// partitioning, linear in the row's length).
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"

namespace zelmo {

namespace {

// Turns one fractional basic column into a two-way split on a combination of columns and fills
// both branch children, or leaves *written at 0 when the column, its tableau row or the row's
// other columns do not qualify. branch_disjunction sorts the row's nonbasic entries into two
// groups that share the same arrays and has branch_knapsack_degradation price each group's move to
// the next integer. The up side is priced first, because its breakpoint decides which down columns
// join. The LP's bounds are in scaled units while x, the cuts and the child bounds are not;
// scale_of converts between them.
constexpr double kInf = 1e75;
constexpr double kEntryTol = 1e-13;
constexpr int kHiddenDisjunction = 2086;
constexpr int kDisjunctionCutKind = 15;
constexpr int kDisjunctionCutStatus = 2100000000;

double scale_of(const zlmlp* lp, std::int32_t j) {
    return lp_is_scaled(lp) && lp->data->colscale != nullptr ? lp->data->colscale[j] : 1.0;
}

// Expects an unscaled value, so a scaled bound has to be divided by its column scale first.
bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-9; }

}  // namespace

// Cheapest cost of covering |shift| with the entries [first, end), each giving up to cap units at
// ratio per unit; the three arrays are permuted together. With ratios 3, 1, 2, caps 2, 4, 5 and a
// shift of 6, it takes 4 units at 1 and 2 units at 2: the result is 8 and the breakpoint 2, the
// ratio at which the cover ends. If the entries fall short by more than tol, the result is 1e75
// and the breakpoint stays 1e75.
double branch_knapsack_degradation(std::int64_t first, std::int64_t end, std::int64_t* out_end, double* breakpoint,
                                   double shift, double tol, std::int32_t* cols, double* ratio, double* cap,
                                   detclock* ticks) {
    double need = std::fabs(shift), rise = 0.0;
    std::int64_t lo = first, hi = end;
    std::uint64_t work = 0;
    if (breakpoint != nullptr) *breakpoint = kInf;
    auto swap_entries = [&](std::int64_t p, std::int64_t q) {
        std::swap(ratio[p], ratio[q]);
        std::swap(cap[p], cap[q]);
        std::swap(cols[p], cols[q]);
    };
    auto finish = [&](double v, std::int64_t used) {
        if (out_end != nullptr) *out_end = used;
        if (ticks != nullptr) clk_charge(ticks, work);
        return std::min(v, kInf);
    };
    // Invariant: the entries before lo are used whole and every entry from
    // hi on is dearer than the cover needs.
    while (lo < hi) {
        const double pivot = ratio[lo];
        std::int64_t lt = lo, gt = hi, k = lo;
        // Three-way partition around the pivot: cheaper entries end up in [lo, lt), equal ones in
        // [lt, gt), dearer ones from gt on. After a swap with the back k stays put, since the
        // entry brought in has not been compared yet.
        while (k < gt) {
            if (ratio[k] < pivot) swap_entries(k++, lt++);
            else if (ratio[k] > pivot) swap_entries(k, --gt);
            else ++k;
        }
        work += static_cast<std::uint64_t>(hi - lo);
        double below = 0.0;
        for (std::int64_t q = lo; q < lt; ++q) below += cap[q];
        // The cheaper entries alone suffice, so the search narrows to them and nothing is paid
        // yet. The pivot itself is left out, so the range shrinks on each pass. Requiring lt > lo
        // lets a zero shift still reach the branch that sets the breakpoint.
        if (lt > lo && below >= need) {
            hi = lt;
            continue;
        }
        // Only entries used whole are paid here. Their total is below need, so an unbounded
        // capacity of 1e75 never enters this product.
        for (std::int64_t q = lo; q < lt; ++q) rise += cap[q] * ratio[q];
        need -= below;
        double equal = 0.0;
        for (std::int64_t q = lt; q < gt; ++q) equal += cap[q];
        if (equal >= need) {
            // The cover ends among the entries of the pivot's ratio.
            if (need > tol) rise += need * pivot;
            if (breakpoint != nullptr) *breakpoint = pivot;
            return finish(rise, gt);
        }
        for (std::int64_t q = lt; q < gt; ++q) rise += cap[q] * ratio[q];
        need -= equal;
        lo = gt;
    }
    return finish(need > tol ? kInf : rise, lo);
}

int branch_disjunction(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctypes, std::int32_t j, double x,
                       branch_child* down, std::int64_t down_seq, branch_child* up, std::int64_t up_seq,
                       int* written) {
    *written = 0;
    const lp_data* d = lp->data;
    const lp_solution* sol = lp->solution;
    const std::int32_t n = d->ncols;
    if (sol == nullptr || sol->vstat == nullptr || sol->dj == nullptr || sol->head == nullptr) return 0;
    // The basis position of the column among the fractional candidates.
    std::int32_t pos = -1;
    for (std::int32_t i = 0; i < c->frac_count && pos < 0; ++i)
        if (branch_cand_column(lp, c->cand[i]) == j) pos = c->cand[i];
    const double s = scale_of(lp, j);
    const double F = std::floor(x), f = x - F;
    // Goes on only when the floor of x is not above the column's lower bound: with a lower bound
    // of 0, x = 0.4 qualifies and x = 1.4 does not. The bound form of the down child further on
    // relies on this.
    if (pos < 0 || F * s - 1e-10 > d->lb[j]) return 0;

    mem_allocator* a = env_allocator(env);
    double* row = blk_alloc<double>(a, std::max(n, 1));
    std::int32_t* cols = blk_alloc<std::int32_t>(a, std::max(n, 1));
    double* ratio = blk_alloc<double>(a, 2 * static_cast<std::int64_t>(std::max(n, 1)));
    double* cap = ratio != nullptr ? ratio + std::max(n, 1) : nullptr;
    std::int32_t* joined = blk_alloc<std::int32_t>(a, std::max(n, 1) + 1);
    double* coef = blk_alloc<double>(a, std::max(n, 1) + 1);
    // Each exit from here on goes through release. cap is the second half of the ratio block and
    // is therefore not freed on its own.
    auto release = [&](int rc) {
        for (void* p : {static_cast<void*>(row), static_cast<void*>(cols), static_cast<void*>(ratio),
                        static_cast<void*>(joined), static_cast<void*>(coef)})
            mem_free(a, p);
        return rc;
    };
    if (row == nullptr || cols == nullptr || ratio == nullptr || joined == nullptr || coef == nullptr)
        return release(ZLMERR_NO_MEMORY);
    // The tableau row of the basic column (structural entries; slacks,
    // whose capacity is unbounded in the cover, add nothing to it).
    if (spx_binvarow(env, lp, pos, row) != 0) return release(0);
    std::int64_t up_end = 0, down_begin = n;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t st = sol->vstat[k];
        if (k == j || st == kBasic) continue;
        if (st == 3) return release(0);  // a superbasic column: no usable rise
        const double al = row[k];
        if (std::fabs(al) <= kEntryTol) continue;
        const bool finite = d->lb[k] > -kInfBound && d->ub[k] < kInfBound;
        // Cost and reach are measured per unit of movement of the basic column: a reduced cost of
        // 2 on an entry of 0.5 gives ratio 4, and bounds 0 to 3 give capacity 1.5.
        const double r = std::fabs(sol->dj[k]) / std::fabs(al);
        const double w = finite ? (d->ub[k] - d->lb[k]) * std::fabs(al) : kInf;
        // One group grows from the front and the other from the back. Each column is stored at
        // most once, so the two cannot meet within n slots.
        const std::int64_t at = al > 0 ? up_end++ : --down_begin;
        cols[at] = k, ratio[at] = r, cap[at] = w;
    }
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    double L = kInf;
    const double U = up_end > 0 ? branch_knapsack_degradation(0, up_end, nullptr, &L, -(1.0 - f) * s, tol, cols,
                                                              ratio, cap, clk_current(env))
                                : kInf;
    if (down_begin == n || U >= kInf) return release(0);
    // Columns of the down side whose move is dearer than the up side's
    // breakpoint join the combination; the others stay for the rise.
    std::int32_t nj = 0;
    std::int64_t keep = down_begin;
    for (std::int64_t e = down_begin; e < n; ++e) {
        const std::int32_t k = cols[e];
        // Entries here are negative, so t is the entry's size less one unscaled unit. With both
        // scales 1, an entry of -1.5 gives t = 0.5, and at L = 2 the column joins only if its
        // reduced cost is below -1.
        const double t = -row[k] - s / scale_of(lp, k);
        const bool bound_ok = (sol->vstat[k] == kAtLower && integral(d->lb[k] / scale_of(lp, k))) ||
                              (sol->vstat[k] == kAtUpper && integral(d->ub[k] / scale_of(lp, k)));
        if (ctypes[k] != 'C' && t >= 0 && -t * L > sol->dj[k] && bound_ok) {
            joined[nj++] = k;
        } else {
            // Compacts in place: keep never passes e, so no unread entry is overwritten.
            cols[keep] = cols[e], ratio[keep] = ratio[e], cap[keep] = cap[e];
            ++keep;
        }
    }
    if (nj == 0) return release(0);
    // Priced without the joined columns, so the rise can only stay or grow. If none are left, it
    // is 1e75 whenever f * s exceeds tol.
    const double Dp = branch_knapsack_degradation(down_begin, keep, nullptr, nullptr, -f * s, tol, cols, ratio, cap,
                                                  clk_current(env));
    joined[nj++] = j;
    std::sort(joined, joined + nj);
    // The combination is x_j plus each joined column's distance from its current bound, with the
    // constants moved into r. For x_j = 0.4, one column at lower bound 1 and one at upper bound 3,
    // r = 0 + 1 - 3 = -2; the current value -1.6 lies strictly between r and r + 1, so both
    // children exclude it.
    double r = F;
    for (std::int32_t q = 0; q < nj; ++q) {
        const std::int32_t k = joined[q];
        if (k == j) coef[q] = 1.0;
        else if (sol->vstat[k] == kAtLower) coef[q] = 1.0, r += d->lb[k] / scale_of(lp, k);
        else coef[q] = -1.0, r -= d->ub[k] / scale_of(lp, k);
    }
    // The joined bounds were only tested as whole to 1e-9, so rounding removes what they leave in
    // the sum.
    r = std::round(r);
    const std::int64_t mode = param_long(env, kHiddenDisjunction);
    auto cut_into = [&](branch_child* child, double sign, double rhs) {
        if (child->cuts == nullptr) {
            if (int rc = cpool_create(env, 1, nj, kCutDupNone, 0, nullptr, &child->cuts); rc != 0) return rc;
        } else {
            cpool_clear(env, child->cuts);
        }
        // Both sides are stored as 'L' rows, the up side with its signs reversed: a.x >= -1
        // becomes -a.x <= 1. Multiplying by the same sign of 1 or -1 again after the call restores
        // coef.
        for (std::int32_t q = 0; q < nj; ++q) coef[q] *= sign;
        int dup = 0, at = 0, rejected = 0;
        const int rc = cpool_add_cut_to_pool(env, child->cuts, kDisjunctionCutKind, kDisjunctionCutStatus, nj, 'L',
                                             rhs, 1e75, joined, coef, &dup, &at, &rejected);
        for (std::int32_t q = 0; q < nj; ++q) coef[q] *= sign;
        return rc;
    };
    if (mode >= 0) {
        branch_child_set(env, down, 'C', -1, -1, down_seq, 0.0, c->node_objective + Dp, 0.0);
        if (int rc = cut_into(down, 1.0, r); rc != 0) return release(rc);
    } else {
        branch_child_set(env, down, 'D', j, -1, down_seq, x, c->node_objective + Dp, 0.0);
        if (Dp < kInf) {
            if (down->bounds == nullptr) {
                int rc = 0;
                down->bounds = node_bdlist_create(env, &rc);
                if (rc != 0) return release(rc);
            }
            // The same down side written as bounds: x_j cannot go below F and no distance can be
            // negative, so a.x <= r leaves each joined column only its current bound. A column at
            // its lower bound gets that value as upper bound, and one at its upper bound gets it
            // as lower bound.
            for (std::int32_t q = 0; q < nj; ++q) {
                const std::int32_t k = joined[q];
                if (k == j) continue;
                const char type = ctypes[k] == 'B' && d->ub[k] - d->lb[k] <= 1e-10 ? 'I' : ctypes[k];
                const double v = coef[q] > 0 ? std::floor(d->lb[k] / scale_of(lp, k) + 1e-10)
                                             : std::ceil(d->ub[k] / scale_of(lp, k) - 1e-10);
                if (int rc = node_bdlist_add(env, down->bounds, k, coef[q] > 0 ? 'U' : 'L', type, v, nullptr);
                    rc != 0)
                    return release(rc);
            }
        }
    }
    branch_child_set(env, up, 'C', -1, -1, up_seq, 0.0, c->node_objective + U, 0.0);
    if (int rc = cut_into(up, -1.0, -(r + 1.0)); rc != 0) return release(rc);
    *written = 1;
    return release(0);
}

}  // namespace zelmo
