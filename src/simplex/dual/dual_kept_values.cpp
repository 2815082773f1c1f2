// A re-solve without a run: after changes to column bounds only, the head
// the last dual run ended optimal on keeps its duals and reduced costs (no
// bound enters them), so it is optimal again whenever its basic values at
// the new bounds stay within theirs. One solve with the kept factor says
// so; the solution record then takes the new values as a run would have
// left them. A caller that re-solves many small problems at moving bounds
// (a Benders block at each master point) thus skips the run's set-up, its
// parameter reads and its fresh solution record when no pivot is due.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu_factor.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The sign error of a reduced cost on a column with at most one bound that
// the LP driver leaves standing after a dual run (beyond it, primal pivots
// polish the optimum).
constexpr double kFreeDualTol = 1e-9;

// Bounds of column j of the simplex space in working units: structural and
// range columns their own, slack columns [0, inf), unit columns [0, 0].
void space_bounds(const lp_data* d, std::int32_t j, double* lower, double* upper) {
    if (j < d->ncols_rng) {
        *lower = d->lb[j];
        *upper = d->ub[j];
    } else if (j < d->ncols_slk) {
        *lower = 0.0;
        *upper = kInfBound;
    } else {
        *lower = 0.0;
        *upper = 0.0;
    }
}

// The value a nonbasic column takes by its status (as the dual's solution
// query reads it).
double nonbasic_value(const lp_data* d, const std::int32_t* vstat, std::int32_t j) {
    double l = 0.0, u = 0.0;
    space_bounds(d, j, &l, &u);
    if (vstat[j] == kAtUpper) return u;
    if (l > -kInfBound) return l;
    return u < kInfBound ? u : 0.0;
}

// The factor of a violation in working units that gives it in the
// problem's own: a matrix column's value is its working value over its
// column factor, a logical column's its working value times its row's.
double own_factor(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (d->rowscale == nullptr || d->colscale == nullptr) return 1.0;
    if (j < d->ncols) return 1.0 / d->colscale[j];
    const std::int32_t row = spx_column_row(lp, j);
    return row >= 0 ? d->rowscale[row] : 1.0;
}

bool kept_state_usable(const zlmlp* lp) {
    const dual_simplex_state* ds = lp->dspx;
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (ds == nullptr || s == nullptr || lp->factor == nullptr) return false;
    if (lp->probtype != kProbLp || lp->q_obj != nullptr) return false;
    if (ds->kept_serial == 0 || ds->kept_serial != lu_factor_serial(lp)) return false;
    if (lp->factor->factored == 0 || lp->factor->rows != d->nrows) return false;
    if (s->method != kAlgDual || s->exists == 0 || s->pfeas == 0 || s->dfeas == 0) return false;
    if (s->vstat == nullptr || s->head == nullptr || s->xbasic == nullptr || s->x == nullptr || s->slack == nullptr)
        return false;
    if (d->cache != nullptr && d->cache->empty == 0) return false;
    if (lp->spx_work != nullptr && lp->spx_work->fix_out != 0) return false;
    return true;
}

// Column values and slacks of the record in the layout the LP driver's
// install leaves: slacks with the internal sign of greater-than rows,
// range rows' activity minus right-hand side on their range columns.
void write_values(zlmlp* lp, detclock* clock) {
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    for (std::int32_t j = 0; j < n; ++j) s->x[j] = s->vstat[j] == kBasic ? 0.0 : nonbasic_value(d, s->vstat, j);
    for (std::int32_t p = 0; p < m; ++p)
        if (s->head[p] < n) s->x[s->head[p]] = s->xbasic[p];
    double* slack = s->slack;
    std::memcpy(slack, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
    std::uint64_t work = static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = s->x[j];
        if (xj == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) slack[d->matind[k]] -= d->matval[k] * xj;
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
    }
    for (std::int32_t p = n; p < d->ncols_rng; ++p) s->x[p] = -slack[d->matind[d->matbeg[p]]];
    for (std::int32_t i = 0; i < m; ++i)
        if ((d->sense[i] == 'R' && d->ncols_rng <= n) || d->sense[i] == 'G') slack[i] = -slack[i];
    clk_charge(clock, 2 * work);
}

}  // namespace

int dspx_kept_reoptimize(zlmenv* env, zlmlp* lp, double feas_tol, double opt_tol, double* work, int* optimal) {
    *optimal = 0;
    if (!kept_state_usable(lp)) return 0;
    detclock* clock = clk_current(env);
    lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    std::int32_t* vstat = s->vstat;
    const std::int32_t m = d->nrows, n = d->ncols_cur;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double* y = work;
    double* xb = work + m;
    // The duals of the head, as the run computes them at its start: y B =
    // c_B for the internal minimisation (logical columns cost nothing).
    if (m > 0) {
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = s->head[p];
            xb[p] = h < d->ncols ? sense * d->obj[h] : 0.0;
        }
        clk_charge(clock, static_cast<std::uint64_t>(m));
        if (int rc = spx_solve_btran(lp, y, xb, clock); rc != 0) return rc;
    }
    // Dual feasibility of the nonbasic columns at their statuses as the
    // bound changes left them: a boxed column whose reduced cost points to
    // its other bound goes there, as the run would put it; any other sign
    // beyond the tolerance needs pivots.
    std::uint64_t ticks = 0;
    std::int32_t j = 0;
    for (; j < n; ++j) {
        const std::int32_t st = vstat[j];
        if (st == kBasic) continue;
        if (st == kFreeSuper) break;
        double l = 0.0, u = 0.0;
        space_bounds(d, j, &l, &u);
        if (l == u) continue;
        const double dj = spxk::column_reduced_cost(lp, j, j < d->ncols ? sense * d->obj[j] : 0.0, y, &ticks);
        const bool has_lower = l > -kInfBound, has_upper = u < kInfBound;
        if (!has_lower && !has_upper) {
            if (std::fabs(dj) > kFreeDualTol) break;
            continue;
        }
        const bool at_upper = has_upper && (st == kAtUpper || !has_lower);
        const bool boxed = has_lower && has_upper;
        // A column with one bound whose reduced cost is off by more than
        // the LP driver's polish tolerance would be polished by primal
        // pivots after the run.
        const double tol = boxed ? opt_tol : kFreeDualTol;
        if (at_upper ? dj <= tol : dj >= -tol) continue;
        if (!boxed) break;
        vstat[j] = at_upper ? kAtLower : kAtUpper;
    }
    clk_charge(clock, ticks + 3 * static_cast<std::uint64_t>(j) + 1);
    if (j < n) return 0;
    double* r = work;
    if (m > 0) {
        // r := b - A_N x_N, then x_B := B^-1 r with the kept factor.
        std::memcpy(r, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
        std::uint64_t ticks = static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n);
        for (std::int32_t q = 0; q < n; ++q) {
            if (vstat[q] == kBasic) continue;
            const double x = nonbasic_value(d, vstat, q);
            if (x == 0.0) continue;
            const spx_svec col = spxk::column(lp, q);
            for (std::int32_t k = 0; k < col.count; ++k) r[col.ind[k]] -= col.val[k] * x;
            ticks += 2 * static_cast<std::uint64_t>(col.count);
        }
        clk_charge(clock, ticks);
        if (int rc = spx_solve_ftran_dense(lp, xb, r, clock); rc != 0) return rc;
        // Every basic value within its bounds, in working units and in the
        // problem's own.
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = s->head[p];
            double l = 0.0, u = 0.0;
            space_bounds(d, h, &l, &u);
            const double x = xb[p];
            const double v = x < l && l > -kInfBound ? l - x : x > u && u < kInfBound ? x - u : 0.0;
            if (v > feas_tol || v * own_factor(lp, h) > feas_tol) {
                clk_charge(clock, 3 * static_cast<std::uint64_t>(p) + 3);
                return 0;
            }
        }
        clk_charge(clock, 3 * static_cast<std::uint64_t>(m));
        std::memcpy(s->xbasic, xb, sizeof(double) * static_cast<std::size_t>(m));
    }
    write_values(lp, clock);
    double objective = d->objoffset;
    for (std::int32_t q = 0; q < d->ncols; ++q) objective += d->obj[q] * s->x[q];
    clk_charge(clock, static_cast<std::uint64_t>(d->ncols));
    s->current = 1;
    s->sol_values[0] = objective;
    s->sol_value_count = 1;
    s->counters[kCntSimplex] = 0;
    s->counters[kCntPhase1] = 0;
    lp->status = std::isfinite(objective) ? ZLM_STAT_OPTIMAL : ZLM_STAT_NUM_BEST;
    *optimal = lp->status == ZLM_STAT_OPTIMAL ? 1 : 0;
    return 0;
}

}  // namespace zelmo
