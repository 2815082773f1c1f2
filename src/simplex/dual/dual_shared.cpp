// Routines the dual loop shares with its phases and cleanup: nonbasic
// values at their bounds, basic values and reduced costs recomputed from
// the factor, objective and infeasibility sums, and the repair of dual
// infeasibilities by bound flips or cost shifts.
#include <cmath>
#include <cstring>

#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

using spxk::finite;

}  // namespace

// The passes over all columns below read the run's arrays into locals
// first: their stores (and the solves they call) would otherwise have each
// column reload them through run.

namespace {

// A nonbasic column at the bound its status and bounds give.
inline void place_column(std::int32_t j, double l, double u, std::int32_t* vstat, double* x) {
    if (finite(l) && finite(u)) {
        x[j] = vstat[j] == kAtUpper ? u : l;
    } else if (finite(l)) {
        x[j] = l;
        vstat[j] = kAtLower;
    } else if (finite(u)) {
        x[j] = u;
        vstat[j] = kAtUpper;
    } else {
        x[j] = 0.0;
        vstat[j] = kAtLower;
    }
}

// A nonbasic column whose reduced cost has the wrong sign: a boxed column
// moves to its other bound (answers 1), any other gets its working cost
// shifted so that the reduced cost is zero.
inline int fix_column(dspx_run* run, std::int32_t j, double l, double u, double tol, std::int32_t* vstat, double* x) {
    if (l == u) return 0;
    const double dj = run->d[j];
    if (finite(l) && finite(u)) {
        if (dj < -tol && vstat[j] != kAtUpper) {
            vstat[j] = kAtUpper;
            x[j] = u;
            return 1;
        }
        if (dj > tol && vstat[j] == kAtUpper) {
            vstat[j] = kAtLower;
            x[j] = l;
            return 1;
        }
        return 0;
    }
    const bool wrong = (finite(l) && dj < -tol) || (finite(u) && dj > tol) ||
                       (!finite(l) && !finite(u) && std::fabs(dj) > tol);
    if (wrong) {
        run->cost[j] -= dj;
        run->d[j] = 0.0;
        dspx_count_shift(run);
    }
    return 0;
}

}  // namespace

void dspx_place_nonbasic(dspx_run* run) {
    std::int32_t* vstat = run->lp->solution->vstat;
    const std::int32_t n = run->n;
    const std::int32_t* pos = run->pos;
    const double* lower = run->lower;
    const double* upper = run->upper;
    double* x = run->x;
    for (std::int32_t j = 0; j < n; ++j)
        if (pos[j] < 0) place_column(j, lower[j], upper[j], vstat, x);
}

int dspx_compute_primal(dspx_run* run) {
    double* b = run->col;
    run->ncol_nz = -1;
    for (std::int32_t i = 0; i < run->m; ++i) b[i] = run->rhs[i];
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0 || run->x[j] == 0.0) continue;
        const spx_svec v = spxk::column(run->lp, j);
        for (std::int32_t k = 0; k < v.count; ++k) b[v.ind[k]] -= v.val[k] * run->x[j];
    }
    if (int rc = spx_solve_ftran_dense(run->lp, run->aux, b, clk_current(run->env)); rc != 0) return rc;
    const std::int32_t* head = run->lp->solution->head;
    for (std::int32_t p = 0; p < run->m; ++p) run->x[head[p]] = run->aux[p];
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->n + run->m));
    // Every basic value is new: the pricing keys all positions again.
    dspx_pricing_refresh(run);
    return 0;
}

int dspx_solve_tau(dspx_run* run, const spx_svec* b, double density, detclock* clock) {
    const std::int32_t m = run->m;
    if (density < kDspxSparseSolveDensity) {
        // The solve clears the listed entries of the last result itself.
        if (run->ntau < 0) std::memset(run->tau, 0, sizeof(double) * m);
        spx_hvec out{m, 0, run->ntau < 0 ? 0 : run->ntau, run->tau_nz, run->tau};
        run->ntau = -1;
        // The entering column's spike, when its solve kept one, waits for
        // the update: this solve leaves it alone.
        if (int rc = spx_solve_ftran_sparse_aside(run->lp, b, &out, clock); rc != 0) return rc;
        run->ntau = out.count;
        return 0;
    }
    run->ntau = -1;
    if (int rc = spx_solve_ftran_dense_packed(run->lp, -1, b, run->tau, clock); rc != 0) return rc;
    run->ntau = spxk::gather_nonzeros(run->tau, m, run->tau_nz);
    return 0;
}

int dspx_start_from_true_data(dspx_run* run, int advanced) {
    dspx_true_bounds(run);
    std::memcpy(run->cost, run->cost0, sizeof(double) * run->n);
    if (int rc = dspx_install_basis(run, advanced); rc != 0) return rc;
    return dspx_compute_dual(run);
}

int dspx_compute_dual(dspx_run* run) {
    const std::int32_t* head = run->lp->solution->head;
    for (std::int32_t p = 0; p < run->m; ++p) run->aux[p] = run->cost[head[p]];
    double* y = run->col;
    run->ncol_nz = -1;
    if (int rc = spx_solve_btran(run->lp, y, run->aux, clk_current(run->env)); rc != 0) return rc;
    const zlmlp* lp = run->lp;
    const std::int32_t n = run->n;
    const std::int32_t* pos = run->pos;
    const double* cost = run->cost;
    double* d = run->d;
    for (std::int32_t j = 0; j < n; ++j) {
        if (pos[j] >= 0) {
            d[j] = 0.0;
            continue;
        }
        d[j] = spxk::column_reduced_cost(lp, j, cost[j], y);
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->n + run->m));
    return 0;
}

double dspx_objective(const dspx_run* run, const double* cost) {
    double s = 0.0;
    for (std::int32_t j = 0; j < run->n; ++j) s += cost[j] * run->x[j];
    return s;
}

double dspx_sum_primal_infeas(const dspx_run* run) {
    double s = 0.0;
    for (std::int32_t p = 0; p < run->m; ++p) {
        const std::int32_t j = run->lp->solution->head[p];
        s += dspx_bound_excess(run, j);
    }
    return s;
}

double dspx_sum_dual_infeas(const dspx_run* run) {
    double s = 0.0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0 || run->lower[j] == run->upper[j]) continue;
        const double dj = run->d[j];
        if (finite(run->lower[j]) && finite(run->upper[j])) continue;
        if (finite(run->lower[j])) s += dj < 0 ? -dj : 0.0;
        else if (finite(run->upper[j])) s += dj > 0 ? dj : 0.0;
        else s += std::fabs(dj);
    }
    return s;
}

double dspx_max_dual_infeas(const dspx_run* run) {
    const std::int32_t* vstat = run->lp->solution->vstat;
    double worst = 0.0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0 || run->lower[j] == run->upper[j]) continue;
        const double dj = run->d[j];
        const bool lo = finite(run->lower[j]), up = finite(run->upper[j]);
        double v = 0.0;
        if (lo && up) v = vstat[j] == kAtUpper ? dj : -dj;
        else if (lo) v = -dj;
        else if (up) v = dj;
        else v = std::fabs(dj);
        if (v > worst) worst = v;
    }
    return worst;
}

// Boxed columns on the wrong side move to the other bound (the basic values
// then need recomputing); a one-sided or free column with a reduced cost of
// the wrong sign gets its working cost shifted so that the reduced cost is
// zero. Returns the number of flips.
int dspx_fix_dual_infeasibilities(dspx_run* run) {
    std::int32_t* vstat = run->lp->solution->vstat;
    const double tol = run->set.opt_tol;
    int flips = 0;
    const std::int32_t n = run->n;
    const std::int32_t* pos = run->pos;
    const double* lower = run->lower;
    const double* upper = run->upper;
    double* x = run->x;
    for (std::int32_t j = 0; j < n; ++j)
        if (pos[j] < 0) flips += fix_column(run, j, lower[j], upper[j], tol, vstat, x);
    return flips;
}

// The four passes over the columns of a refresh read every column's data
// again each time; on wide sparse problems (networks: two entries a
// column) those reads are the larger part of the refresh after the
// factorization. One pass does each column's reduced cost, repair,
// bound value and share of b - A_N x_N in turn: the per-column order of
// the separate routines, and the same summation order in b, so the values
// are the same bit for bit. The right-hand side goes into aux, which the
// duals' solve has consumed, and the basic values come out in col.
int dspx_recompute_after_factor(dspx_run* run) {
    zlmlp* lp = run->lp;
    const std::int32_t m = run->m, n = run->n;
    const std::int32_t* head = lp->solution->head;
    double* b = run->aux;
    double* y = run->col;
    for (std::int32_t p = 0; p < m; ++p) b[p] = run->cost[head[p]];
    run->ncol_nz = -1;
    detclock* clock = clk_current(run->env);
    if (int rc = spx_solve_btran(lp, y, b, clock); rc != 0) return rc;
    for (std::int32_t i = 0; i < m; ++i) b[i] = run->rhs[i];
    std::int32_t* vstat = lp->solution->vstat;
    const double tol = run->set.opt_tol;
    const std::int32_t* pos = run->pos;
    const double* lower = run->lower;
    const double* upper = run->upper;
    double* x = run->x;
    double* d = run->d;
    for (std::int32_t j = 0; j < n; ++j) {
        if (pos[j] >= 0) {
            d[j] = 0.0;
            continue;
        }
        const spx_svec v = spxk::column(lp, j);
        double dj = run->cost[j];
        for (std::int32_t k = 0; k < v.count; ++k) dj -= v.val[k] * y[v.ind[k]];
        d[j] = dj;
        const double l = lower[j], u = upper[j];
        fix_column(run, j, l, u, tol, vstat, x);
        place_column(j, l, u, vstat, x);
        const double xj = x[j];
        if (xj == 0.0) continue;
        for (std::int32_t k = 0; k < v.count; ++k) b[v.ind[k]] -= v.val[k] * xj;
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(n + m));
    if (int rc = spx_solve_ftran_dense(lp, y, b, clock); rc != 0) return rc;
    for (std::int32_t p = 0; p < m; ++p) x[head[p]] = y[p];
    clk_charge(clock, 3 * static_cast<std::uint64_t>(n + m));
    dspx_pricing_refresh(run);
    return 0;
}

}  // namespace zelmo

namespace zelmo {

double dspx_bound_excess(const dspx_run* run, std::int32_t j) {
    const double x = run->x[j];
    if (x < run->lower[j] && run->lower[j] > -kInfBound) return run->lower[j] - x;
    if (x > run->upper[j] && run->upper[j] < kInfBound) return x - run->upper[j];
    return 0.0;
}

double dspx_leaving_infeas(const dspx_run* run, std::int32_t r) {
    return dspx_bound_excess(run, run->lp->solution->head[r]);
}

void dspx_primal_residual(dspx_run* run, double* tol) {
    double* res = run->aux;
    for (std::int32_t i = 0; i < run->m; ++i) res[i] = run->rhs[i];
    std::uint64_t work = 2 * static_cast<std::uint64_t>(run->m);
    for (std::int32_t j = 0; j < run->n; ++j) {
        const double xj = run->x[j];
        if (xj == 0.0) continue;
        const spx_svec v = spxk::column(run->lp, j);
        for (std::int32_t k = 0; k < v.count; ++k) res[v.ind[k]] -= v.val[k] * xj;
        work += 3 * static_cast<std::uint64_t>(v.count);
    }
    double rmax = 0.0;
    for (std::int32_t i = 0; i < run->m; ++i) {
        rmax = std::fabs(res[i]) > rmax ? std::fabs(res[i]) : rmax;
        res[i] = 0.0;
    }
    clk_charge(clk_current(run->env), work + 2 * static_cast<std::uint64_t>(run->m + run->n));
    // Twice the residual is what the values can be trusted to; outside
    // phase 1 the tolerance follows it upwards only, in bounded steps.
    spx_widen_tolerance(tol, 2.0 * rmax, run->phase == 1, &run->residual_adjusted);
}

// The error the updated reduced costs carry: fresh duals y from a solve
// with the basic costs, the error of that solve on the basic columns
// (c_B - B^T y) and the drift of every nonbasic reduced cost from
// c_j - a_j^T y. lost is set when a fresh reduced cost is dual infeasible
// beyond the optimality tolerance.
int dspx_dual_residual(dspx_run* run, double* tol, bool* lost) {
    const std::int32_t* head = run->lp->solution->head;
    const std::int32_t* vstat = run->lp->solution->vstat;
    for (std::int32_t p = 0; p < run->m; ++p) run->aux[p] = run->cost[head[p]];
    double* y = run->tau;
    run->ntau = -1;
    if (int rc = spx_solve_btran(run->lp, y, run->aux, clk_current(run->env)); rc != 0) return rc;
    const double t = run->set.opt_tol;
    double rmax = 0.0;
    bool infeasible = false;
    std::uint64_t work = 4 * static_cast<std::uint64_t>(run->m + run->n);
    for (std::int32_t j = 0; j < run->n; ++j) {
        // A fixed column the pivot rows pass over keeps a stale d[j] until
        // the results are stored; its drift is no error of the updates, and
        // being fixed it can be no dual infeasibility either.
        if (run->pos[j] < 0 && spx_pivrow_skipped(&run->prow, j)) continue;
        const double dj = spxk::column_reduced_cost(run->lp, j, run->cost[j], y, &work);
        const double err = run->pos[j] >= 0 ? std::fabs(dj) : std::fabs(dj - run->d[j]);
        rmax = err > rmax ? err : rmax;
        if (run->pos[j] >= 0 || run->lower[j] == run->upper[j]) continue;
        const bool lo = finite(run->lower[j]), up = finite(run->upper[j]);
        double wrong = 0.0;
        if (lo && up) wrong = vstat[j] == kAtUpper ? dj : -dj;
        else if (lo) wrong = -dj;
        else if (up) wrong = dj;
        else wrong = std::fabs(dj);
        if (wrong > t) infeasible = true;
    }
    for (std::int32_t p = 0; p < run->m; ++p) y[p] = 0.0;
    clk_charge(clk_current(run->env), work);
    *lost = infeasible;
    spx_widen_tolerance(tol, 2.0 * rmax, run->phase == 1, &run->residual_adjusted);
    return 0;
}

void dspx_clear_rejections(dspx_run* run) {
    if (run->rejected_count == 0) return;
    for (std::int32_t p = 0; p < run->m; ++p)
        if (run->row_marks[p] == kMarkRejected) run->row_marks[p] = 0;
    run->rejected_count = 0;
    clk_charge(clk_current(run->env), 2 * static_cast<std::uint64_t>(run->m));
}

}  // namespace zelmo
