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

// The slack record's sign of row i: the LP driver keeps greater-than rows'
// slacks (and ranged rows' without range columns) negated.
double slack_sign(const lp_data* d, std::int32_t i) {
    return (d->sense[i] == 'R' && d->ncols_rng <= d->ncols) || d->sense[i] == 'G' ? -1.0 : 1.0;
}

// Where nonbasic column j sits now: dual feasibility at its status as the
// bound changes left it (a boxed column whose reduced cost points to its
// other bound goes there, as the run would put it; any other sign beyond
// the tolerance needs pivots: false) and its value by that status.
bool settle_nonbasic(zlmlp* lp, std::int32_t j, const double* y, double sense, double opt_tol, double* x,
                     std::uint64_t* ticks) {
    const lp_data* d = lp->data;
    std::int32_t* vstat = lp->solution->vstat;
    const std::int32_t st = vstat[j];
    if (st == kFreeSuper) return false;
    double l = 0.0, u = 0.0;
    space_bounds(d, j, &l, &u);
    const bool has_lower = l > -kInfBound, has_upper = u < kInfBound;
    bool at_upper = has_upper && (st == kAtUpper || !has_lower);
    if (l != u) {
        const double dj = spxk::column_reduced_cost(lp, j, j < d->ncols ? sense * d->obj[j] : 0.0, y, ticks);
        if (!has_lower && !has_upper) {
            if (std::fabs(dj) > kFreeDualTol) return false;
        } else {
            const bool boxed = has_lower && has_upper;
            // A column with one bound whose reduced cost is off by more than
            // the LP driver's polish tolerance would be polished by primal
            // pivots after the run.
            const double tol = boxed ? opt_tol : kFreeDualTol;
            if (at_upper ? dj > tol : dj < -tol) {
                if (!boxed) return false;
                at_upper = !at_upper;
                vstat[j] = at_upper ? kAtUpper : kAtLower;
            }
        }
    }
    *x = at_upper ? u : has_lower ? l : 0.0;
    *ticks += 4;
    return true;
}

// Every basic value within its bounds, in working units and in the
// problem's own.
bool basic_values_hold(const zlmlp* lp, const double* values, double feas_tol, detclock* clock) {
    const lp_data* d = lp->data;
    const std::int32_t* head = lp->solution->head;
    for (std::int32_t p = 0; p < d->nrows; ++p) {
        const std::int32_t h = head[p];
        double l = 0.0, u = 0.0;
        space_bounds(d, h, &l, &u);
        const double x = values[p];
        const double v = x < l && l > -kInfBound ? l - x : x > u && u < kInfBound ? x - u : 0.0;
        if (v > feas_tol || v * own_factor(lp, h) > feas_tol) {
            clk_charge(clock, 3 * static_cast<std::uint64_t>(p) + 3);
            return false;
        }
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(d->nrows));
    return true;
}

// The record's values from scratch: one pass over the nonbasic columns
// (their values into the record, the objective, the slacks, rhs - A x over
// the matrix columns, and the right-hand side of the basic values, rhs -
// A_N x_N over the whole simplex space), then x_B := B^-1 (rhs - A_N x_N).
// work: y (m), then room for m.
int values_from_scratch(zlmenv* env, zlmlp* lp, double feas_tol, double opt_tol, double* work, bool* holds) {
    *holds = false;
    detclock* clock = clk_current(env);
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, n = d->ncols_cur, structural = d->ncols;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double* y = work;
    double* rb = work + m;
    double* slack = s->slack;
    if (m > 0) {
        std::memcpy(slack, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
        std::memcpy(rb, d->rhs, sizeof(double) * static_cast<std::size_t>(m));
    }
    double objective = d->objoffset;
    std::uint64_t ticks = 2 * static_cast<std::uint64_t>(m);
    std::int32_t j = 0;
    for (; j < n; ++j) {
        if (s->vstat[j] == kBasic) continue;
        double x = 0.0;
        if (!settle_nonbasic(lp, j, y, sense, opt_tol, &x, &ticks)) break;
        if (j < structural) {
            s->x[j] = x;
            objective += d->obj[j] * x;
        }
        if (x == 0.0) continue;
        const spx_svec col = spxk::column(lp, j);
        for (std::int32_t k = 0; k < col.count; ++k) rb[col.ind[k]] -= col.val[k] * x;
        if (j < structural)
            for (std::int32_t k = 0; k < col.count; ++k) slack[col.ind[k]] -= col.val[k] * x;
        ticks += 4 * static_cast<std::uint64_t>(col.count);
    }
    clk_charge(clock, ticks + 3 * static_cast<std::uint64_t>(j) + 1);
    if (j < n) return 0;
    if (m > 0) {
        // The basic values take y's place, read by now.
        double* values = y;
        if (int rc = spx_solve_ftran_dense(lp, values, rb, clock); rc != 0) return rc;
        if (!basic_values_hold(lp, values, feas_tol, clock)) return 0;
        std::memcpy(s->xbasic, values, sizeof(double) * static_cast<std::size_t>(m));
        std::uint64_t rest = 4 * static_cast<std::uint64_t>(m);
        // The basic matrix columns' values, their part of the slacks and of
        // the objective; the slacks in the layout the LP driver leaves
        // (the internal sign of greater-than rows, range rows' activity
        // minus right-hand side on their range columns).
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = s->head[p];
            if (h >= structural) continue;
            const double x = s->xbasic[p];
            s->x[h] = x;
            objective += d->obj[h] * x;
            for (std::int64_t k = d->matbeg[h]; k < d->colend[h]; ++k) slack[d->matind[k]] -= d->matval[k] * x;
            rest += 2 * static_cast<std::uint64_t>(d->colend[h] - d->matbeg[h]) + 2;
        }
        for (std::int32_t q = structural; q < d->ncols_rng; ++q) s->x[q] = -slack[d->matind[d->matbeg[q]]];
        for (std::int32_t i = 0; i < m; ++i) slack[i] *= slack_sign(d, i);
        clk_charge(clock, rest + 2 * static_cast<std::uint64_t>(m));
    }
    s->sol_values[0] = objective;
    *holds = true;
    return 0;
}

// The record's values moved by the listed columns alone: the record holds
// the values of the head at the bounds before their change. Each listed
// nonbasic column that moves adds its step to the record, the objective,
// the slacks and the right-hand side of the basic values' step, and x_B
// takes one solve of that step. work: y (m), then room for m.
int values_by_steps(zlmenv* env, zlmlp* lp, const std::int32_t* listed, std::int32_t count, double feas_tol,
                    double opt_tol, double* work, bool* holds) {
    *holds = false;
    detclock* clock = clk_current(env);
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, structural = d->ncols;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double* y = work;
    double* step = work + m;
    if (m > 0) std::memset(step, 0, sizeof(double) * static_cast<std::size_t>(m));
    double objective = s->sol_values[0];
    std::uint64_t ticks = static_cast<std::uint64_t>(m);
    bool moved = false;
    std::int32_t q = 0;
    for (; q < count; ++q) {
        const std::int32_t j = listed[q];
        if (j < 0 || j >= structural) break;
        if (s->vstat[j] == kBasic) continue;
        double x = 0.0;
        if (!settle_nonbasic(lp, j, y, sense, opt_tol, &x, &ticks)) break;
        const double dx = x - s->x[j];
        if (dx == 0.0) continue;
        moved = true;
        s->x[j] = x;
        objective += d->obj[j] * dx;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const std::int32_t i = d->matind[k];
            step[i] -= d->matval[k] * dx;
            s->slack[i] -= slack_sign(d, i) * d->matval[k] * dx;
        }
        ticks += 5 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
    }
    clk_charge(clock, ticks + 3 * static_cast<std::uint64_t>(q) + 1);
    if (q < count) return 0;
    if (m > 0) {
        // The basic values' step takes y's place, read by now.
        double* values = y;
        if (moved) {
            if (int rc = spx_solve_ftran_dense(lp, values, step, clock); rc != 0) return rc;
            for (std::int32_t p = 0; p < m; ++p) values[p] += s->xbasic[p];
        } else {
            std::memcpy(values, s->xbasic, sizeof(double) * static_cast<std::size_t>(m));
        }
        if (!basic_values_hold(lp, values, feas_tol, clock)) return 0;
        std::uint64_t rest = 2 * static_cast<std::uint64_t>(m);
        for (std::int32_t p = 0; p < m && moved; ++p) {
            const std::int32_t h = s->head[p];
            const double dx = values[p] - s->xbasic[p];
            s->xbasic[p] = values[p];
            if (h >= structural || dx == 0.0) continue;
            s->x[h] = values[p];
            objective += d->obj[h] * dx;
            for (std::int64_t k = d->matbeg[h]; k < d->colend[h]; ++k)
                s->slack[d->matind[k]] -= slack_sign(d, d->matind[k]) * d->matval[k] * dx;
            rest += 4 * static_cast<std::uint64_t>(d->colend[h] - d->matbeg[h]) + 2;
        }
        if (moved)
            for (std::int32_t c = structural; c < d->ncols_rng; ++c) s->x[c] = -s->slack[d->matind[d->matbeg[c]]];
        clk_charge(clock, rest);
    }
    s->sol_values[0] = objective;
    *holds = true;
    return 0;
}

}  // namespace

int dspx_kept_reoptimize(zlmenv* env, zlmlp* lp, double feas_tol, double opt_tol, double* work, int* optimal,
                         const std::int32_t* listed, std::int32_t count) {
    *optimal = 0;
    if (!kept_state_usable(lp)) return 0;
    detclock* clock = clk_current(env);
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    // The duals of the head, as the run computes them at its start: y B =
    // c_B for the internal minimisation (logical columns cost nothing).
    if (m > 0) {
        double* cb = work + m;
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = s->head[p];
            cb[p] = h < d->ncols ? sense * d->obj[h] : 0.0;
        }
        clk_charge(clock, static_cast<std::uint64_t>(m));
        if (int rc = spx_solve_btran(lp, work, cb, clock); rc != 0) return rc;
    }
    bool holds = false;
    const int rc = listed != nullptr ? values_by_steps(env, lp, listed, count, feas_tol, opt_tol, work, &holds)
                                     : values_from_scratch(env, lp, feas_tol, opt_tol, work, &holds);
    if (rc != 0 || !holds) return rc;
    const double objective = s->sol_values[0];
    s->current = 1;
    s->sol_value_count = 1;
    s->counters[kCntSimplex] = 0;
    s->counters[kCntPhase1] = 0;
    lp->status = std::isfinite(objective) ? ZLM_STAT_OPTIMAL : ZLM_STAT_NUM_BEST;
    *optimal = lp->status == ZLM_STAT_OPTIMAL ? 1 : 0;
    return 0;
}

}  // namespace zelmo
