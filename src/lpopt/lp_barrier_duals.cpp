// The duals of a barrier point handed back without a basis, held to the
// caller's model: a reduced problem solved to absolute tolerances on rows
// of entries near 1e-9 can carry a row dual that is off by units, which the
// postsolve then multiplies by the removed columns' large entries (a
// column with no upper bound read a reduced cost of 1995 of the wrong
// sign in a maximisation), or left duals of the right signs whose dual
// objective lay 2e-4 from the point's. Such an answer is no proof of
// optimality.
//
// A crossover's basis is held to the same duals and, column by column, to
// its statuses: a column at a bound prices away from it, a basic or free
// one prices at zero. The crossover's simplex widens its optimality
// tolerance to the error it sees in its duals, and on entries spread over
// 1e-12 .. 1e4 it claimed an optimum of its dual form at 4e-4, leaving a
// column at its lower bound of a maximisation with a reduced cost of
// +1.9e-4 in the caller's units.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "problem/row_interval.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpOpt = 1014;

}  // namespace

void lpopt_check_barrier_duals(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->status != ZLM_STAT_OPTIMAL || lp_is_mip(lp) || lp_has_qobj_type(lp) ||
        lp_has_qconstr_type(lp))
        return;
    const bool basic = lp_has_basis(lp);
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0 || m == 0) return;
    const lp_caller_columns cols(env, lp);
    if (!cols.ok()) return;
    const std::int64_t nz = cols.nz;
    const std::int64_t* beg = cols.beg;
    const int* ind = cols.ind;
    const double* val = cols.val;
    double* v = mem_env_alloc_array<double>(env, 3 * static_cast<std::int64_t>(n) + 4 * static_cast<std::int64_t>(m) + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    int* cstat = basic ? mem_env_alloc_array<int>(env, static_cast<std::int64_t>(n)) : nullptr;
    bool ok = v != nullptr && sense != nullptr && (!basic || cstat != nullptr);
    double *c = v, *lb = v + n, *ub = v + 2 * n, *pi = v + 3 * n, *rhs = pi + m, *rng = rhs + m, *amax = rng + m;
    double objval = 0.0, offset = 0.0;
    ok = ok && lp_get_obj(env, lp, c, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
         lp_get_ub(env, lp, ub, 0, n - 1) == 0 && lp_get_pi(env, lp, pi, 0, m - 1) == 0 &&
         lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 && lp_get_rngval(env, lp, rng, 0, m - 1) == 0 &&
         lp_get_sense(env, lp, sense, 0, m - 1) == 0 && lp_get_objval(env, lp, &objval) == 0 &&
         lp_get_objoffset(env, lp, &offset) == 0 && (!basic || lp_get_base(env, lp, cstat, nullptr) == 0);
    bool wrong = false;
    if (ok) {
        for (std::int32_t i = 0; i < m; ++i) amax[i] = 0.0;
        // In minimising form: a reduced cost above the tolerance needs a
        // lower bound, one below it an upper bound; the tolerance is the
        // barrier's, ten times the optimality tolerance of the terms summed.
        const double w = lp->data->objsense < 0 ? -1.0 : 1.0;
        const double tol = 10.0 * param_dbl(env, kParamEpOpt);
        double dual = w * offset, scale = 1.0 + std::fabs(objval);
        for (std::int32_t j = 0; j < n && !wrong; ++j) {
            double d = c[j], size = 1.0 + std::fabs(c[j]);
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                amax[ind[k]] = std::max(amax[ind[k]], std::fabs(val[k]));
                d -= val[k] * pi[ind[k]];
                size += std::fabs(val[k] * pi[ind[k]]);
            }
            d *= w;
            if (d > tol * size && lb[j] <= -kInfBound) wrong = true;
            if (d < -tol * size && ub[j] >= kInfBound) wrong = true;
            if (basic && lb[j] < ub[j]) {
                const std::int32_t at = cstat[j];
                if ((at == kAtLower && d < -tol * size) || (at == kAtUpper && d > tol * size) ||
                    ((at == kBasic || at == kFreeSuper) && std::fabs(d) > tol * size))
                    wrong = true;
            }
            const double bound = d > 0.0 ? lb[j] : ub[j];
            if (d != 0.0 && std::fabs(bound) < kInfBound) dual += d * bound, scale += std::fabs(d * bound);
        }
        // The dual objective of those duals must meet the point's: a point
        // whose duals bound the objective elsewhere proves nothing.
        for (std::int32_t i = 0; i < m && !wrong; ++i) {
            const double y = w * pi[i];
            double lo = 0.0, hi = 0.0;
            row_interval(sense[i], rhs[i], rng[i], &lo, &hi);
            // A row's dual of the wrong sign for its sense drops out of the
            // dual objective below (the side it points to is infinite), so
            // it is held on its own: a G row's dual of -0.13 in a
            // minimisation is no proof whatever the other duals say. A row
            // of tiny entries carries a dual scaled up by as much.
            const double ytol = tol * (1.0 + (amax[i] > 0.0 ? 1.0 / amax[i] : 0.0));
            if ((y > ytol && lo <= -kInfBound) || (y < -ytol && hi >= kInfBound)) {
                wrong = true;
                break;
            }
            const double b = y > 0.0 ? lo : hi;
            if (y != 0.0 && std::fabs(b) < kInfBound) dual += y * b, scale += std::fabs(y * b);
        }
        if (!wrong && std::fabs(dual - w * objval) > tol * scale) wrong = true;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n) +
                                static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    mem_free_env(env, &cstat);
    if (ok && !wrong && !basic) wrong = !lpopt_barrier_point_complementary(env, lp);
    if (wrong) {
        lp->status = ZLM_STAT_OPTIMAL_INFEAS;
        if (lp->solution != nullptr) lp->solution->dfeas = 0;
    }
}

// The dual objective above sums terms as large as the duals times the
// right-hand sides, and its tolerance grows with them: a row dual of 1e13
// on a right-hand side of 6 hides a gap of units. The products of each
// column's reduced cost with its distance from the bound that cost prices,
// and of each inequality row's dual with its slack, need no such scale:
// they sum to the gap between the point's objective and its duals' bound.
// A presolve that fixed a column 3.4e-14 wide at its lower bound (the
// move too small for any row) and then read the row's other entry of 1e-7
// as a bound moved a column of cost 1e6 by 1e-6, and the point came back
// with that column's reduced cost of -3e13 at the bound it does not price:
// 1.0 of objective lost on a model whose optimum is -3.5. The cone
// barrier's point is read the same way, on the columns outside its
// quadratic constraints.
bool lpopt_barrier_point_complementary(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp_is_mip(lp) || lp->solution == nullptr) return true;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0) return true;
    double* v = mem_env_alloc_array<double>(env, 4 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(m) + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    double *x = v, *dj = v + n, *lb = v + 2 * n, *ub = v + 3 * n, *pi = v + 4 * n, *slack = pi + m;
    double objval = 0.0;
    bool ok = v != nullptr && sense != nullptr && lp_get_x(env, lp, x, 0, n - 1) == 0 &&
              lp_get_dj(env, lp, dj, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
              lp_get_ub(env, lp, ub, 0, n - 1) == 0 && lp_get_objval(env, lp, &objval) == 0;
    if (ok && m > 0)
        ok = lp_get_pi(env, lp, pi, 0, m - 1) == 0 && lp_get_slack(env, lp, slack, 0, m - 1) == 0 &&
             lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    // A column of a quadratic constraint takes a share of that
    // constraint's dual the reduced costs read back leave out; only the
    // other columns are judged.
    const qconstr_set* qcs = lp_has_qconstr_type(lp) ? lp->qconstrs : nullptr;
    char* in_qc = qcs != nullptr ? mem_env_alloc_array<char>(env, static_cast<std::int64_t>(n)) : nullptr;
    if (qcs != nullptr && in_qc == nullptr) ok = false;
    if (ok && qcs != nullptr) {
        std::uint64_t terms = 0;
        for (std::int32_t j = 0; j < n; ++j) in_qc[j] = 0;
        for (std::int32_t k = 0; k < qcs->count; ++k) {
            const qconstr* q = qcs->items[k];
            if (q == nullptr) continue;
            for (std::int32_t t = 0; t < q->lin_count; ++t) in_qc[q->lin_ind[t]] = 1;
            for (std::int64_t t = 0; t < q->quad_count; ++t) in_qc[q->quad_row[t]] = in_qc[q->quad_col[t]] = 1;
            terms += static_cast<std::uint64_t>(q->lin_count) + static_cast<std::uint64_t>(q->quad_count);
        }
        clk_charge_env(env, static_cast<std::uint64_t>(n) + 2 * terms);
    }
    double gap = 0.0;
    if (ok) {
        // In minimising form a positive reduced cost prices the lower
        // bound, a negative one the upper; an infinite bound it prices is
        // the sign check's business, not this sum's.
        const double w = lp->data->objsense < 0 ? -1.0 : 1.0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (in_qc != nullptr && in_qc[j] != 0) continue;
            const double d = w * dj[j];
            if (d > 0.0 && lb[j] > -kInfBound) gap += std::fabs(d * (x[j] - lb[j]));
            else if (d < 0.0 && ub[j] < kInfBound) gap += std::fabs(d * (ub[j] - x[j]));
        }
        // Equality rows have no slack; a ranged row's slack is measured
        // from its right-hand side, which need not be the side it prices.
        for (std::int32_t i = 0; i < m; ++i)
            if (sense[i] == 'L' || sense[i] == 'G') gap += std::fabs(pi[i] * slack[i]);
        clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    mem_free_env(env, &in_qc);
    return !ok || gap <= 10.0 * param_dbl(env, kParamEpOpt) * (1.0 + std::fabs(objval));
}

// For any duals y, c'x = y'Ax + d'x with d = c - A'y: over the row
// intervals and the column bounds (in minimising form) every feasible x
// costs at least the sum of each y_i r_i and d_j x_j at its least, a bound
// read from the model and the duals alone, whatever their size.
//
// A column's reduced cost is a sum, and duals near 1e20 on rows of 1e-10
// entries leave it rounding of 1e-5 that no double can settle: an exactly
// optimal basis of a maximisation (lp_random_roads 293751, a warm step's
// model, at 2137756066.75) read its basic x0, free to rise, at -5.7e-6 on
// terms of 1e11, and its optimum was refused for a best point. A price
// toward an infinite side is taken as the rounding of a zero one while it
// is within the optimality tolerance of the terms summed and moving out as
// far again as the point reaches would change the objective by less than
// its own size (as the simplex optimum's own check excuses it); the term
// it adds at the point (-3e-5 on an optimum of -3.73, beyond the
// tolerance of that value) counts toward the gap. Row duals are no sums
// and are held to the tolerance as they stand. The sums run in extended
// precision.
bool lpopt_duals_bound_objective(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp) ||
        lp->solution == nullptr)
        return false;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0) return false;
    const lp_caller_columns cols(env, lp);
    if (!cols.ok()) return false;
    const std::int64_t nz = cols.nz;
    const std::int64_t* beg = cols.beg;
    const int* ind = cols.ind;
    const double* val = cols.val;
    double* v = mem_env_alloc_array<double>(env, 4 * static_cast<std::int64_t>(n) + 3 * static_cast<std::int64_t>(m) + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    double *c = v, *lb = v + n, *ub = v + 2 * n, *x = v + 3 * n, *pi = v + 4 * n, *rhs = pi + m, *rng = rhs + m;
    double objval = 0.0, offset = 0.0;
    bool ok = v != nullptr && sense != nullptr &&
              lp_get_obj(env, lp, c, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
              lp_get_ub(env, lp, ub, 0, n - 1) == 0 && lp_get_x(env, lp, x, 0, n - 1) == 0 &&
              lp_get_objval(env, lp, &objval) == 0 && lp_get_objoffset(env, lp, &offset) == 0;
    if (ok && m > 0)
        ok = lp_get_pi(env, lp, pi, 0, m - 1) == 0 && lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 &&
             lp_get_rngval(env, lp, rng, 0, m - 1) == 0 && lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    bool proven = false;
    if (ok) {
        const double w = lp->data->objsense < 0 ? -1.0 : 1.0;
        const double tol = param_dbl(env, kParamEpOpt);
        double reach = 1.0;
        for (std::int32_t j = 0; j < n; ++j) reach = std::max(reach, std::fabs(x[j]));
        const double allowed = (1.0 + std::fabs(objval)) / reach;
        bool open = false;
        long double bound = w * offset, excused = 0.0L;
        for (std::int32_t j = 0; j < n && !open; ++j) {
            long double d = c[j];
            double size = 1.0 + std::fabs(c[j]);
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                d -= static_cast<long double>(val[k]) * pi[ind[k]];
                size += std::fabs(val[k] * pi[ind[k]]);
            }
            const long double p = w * d;
            if (p == 0.0L) continue;
            const double at = p > 0.0L ? lb[j] : ub[j];
            const double mag = std::fabs(static_cast<double>(p));
            if (std::fabs(at) < kInfBound) bound += p * at;
            else if (mag <= tol) continue;
            else if (mag <= tol * size && mag <= allowed) excused += std::fabs(p * x[j]);
            else open = true;
        }
        // A row's dual at its interval's least; one pointing at an infinite
        // side beyond the optimality tolerance leaves the bound open.
        for (std::int32_t i = 0; i < m && !open; ++i) {
            double lo = 0.0, hi = 0.0;
            row_interval(sense[i], rhs[i], rng[i], &lo, &hi);
            const long double y = static_cast<long double>(w) * pi[i];
            if (y == 0.0L) continue;
            const double at = y > 0.0L ? lo : hi;
            if (std::fabs(at) < kInfBound) bound += y * at;
            else if (std::fabs(static_cast<double>(y)) > tol) open = true;
        }
        proven = !open && std::fabs(static_cast<long double>(w * objval) - bound) <=
                              tol * (1.0 + std::fabs(objval)) + excused;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n) +
                                2 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    return proven;
}

}  // namespace zelmo
