// The LP optimizer drivers: the method choice of the LP entry, the runs of
// the primal and dual simplex, and the installation of their results in
// the problem's solution record, where the solution queries find them.
#include "lpopt/lp_drivers.hpp"

#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/dual.hpp"
#include "simplex/primal_driver.hpp"

namespace zelmo {
namespace {

constexpr int kParamDualPricing = 1009;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamItLim = 1020;
constexpr int kParamPrimalPricing = 1029;
constexpr int kParamLpMethod = 1062;

// What one run leaves, in the caller's sense and units.
struct lp_outcome {
    int status;
    double objective;
    std::int64_t iterations;
    std::int64_t phase1;
};

// Installs x (ncols) and pi (nrows) of a finished run: slacks and reduced
// costs follow from them; the record keeps slacks with the internal sign of
// greater-than rows and range-row slacks on the range columns, duals and
// reduced costs with the sign the getters take off again.
int install(zlmenv* env, zlmlp* lp, std::int32_t method, const lp_outcome& o, const double* x,
            const double* pi) {
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const std::int32_t nx = d->ncols_rng > n ? d->ncols_rng : n;
    double* v = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(nx) + m + 1);
    if (v == nullptr) return ZLMERR_NO_MEMORY;
    s->values = v;
    s->x = v;
    s->slack = v + nx;
    std::memcpy(s->x, x, sizeof(double) * static_cast<std::size_t>(n));
    double* slack = s->slack;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) slack[d->matind[k]] -= d->matval[k] * x[j];
    }
    // Range rows report row activity minus right-hand side.
    for (std::int32_t p = n; p < d->ncols_rng; ++p) {
        const std::int32_t row = d->matind[d->matbeg[p]];
        s->x[p] = -slack[row];
    }
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'R' && d->ncols_rng <= n) slack[i] = -slack[i];
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'G') slack[i] = -slack[i];

    s->method = method;
    s->exists = 1;
    s->current = 1;
    s->pfeas = o.status == ZLM_STAT_OPTIMAL || o.status == ZLM_STAT_UNBOUNDED ? 1 : 0;
    s->dfeas = o.status == ZLM_STAT_OPTIMAL || o.status == ZLM_STAT_INFEASIBLE ? 1 : 0;
    s->sol_values[0] = o.objective;
    s->sol_value_count = 1;
    s->counters[kCntSimplex] = o.iterations;
    s->counters[kCntPhase1] = o.phase1;
    lp->status = o.status;

    // The primal run leaves no basis behind: column statuses come from the
    // values, so that the reduced costs of columns at an upper bound keep
    // the sign convention of the record.
    if (method == kAlgPrimal) {
        for (std::int32_t j = 0; j < n; ++j) {
            const bool boxed = d->lb[j] < d->ub[j];
            s->vstat[j] = !boxed || x[j] <= d->lb[j] ? kAtLower : x[j] >= d->ub[j] ? kAtUpper : kBasic;
        }
        for (std::int32_t r = 0; r < m; ++r) s->head[r] = -1;
    }
    const double h = lp_simplex_solution_own_infeasible(lp) ? 1.0 : static_cast<double>(d->objsense);
    for (std::int32_t i = 0; i < m; ++i) s->pi[i] = h * pi[i];
    for (std::int32_t j = 0; j < n; ++j) {
        double dj = d->obj[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) dj -= d->matval[k] * pi[d->matind[k]];
        s->dj[j] = (s->vstat[j] == kAtUpper ? -h : h) * dj;
    }
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) nz += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
    clk_charge_env(env, 4 * nz + 3 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    return 0;
}

int solve_primal(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(d->ncols) + d->nrows + 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    double* pi = x + d->ncols;
    std::memset(x, 0, sizeof(double) * static_cast<std::size_t>(d->ncols + d->nrows));
    primal_outcome po{};
    std::int32_t pricing = param_int(env, kParamPrimalPricing);
    int rc = pspx_solve(env, lp, pricing, &po, x, pi);
    if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgPrimal);
    if (rc == 0) {
        lp_outcome o{po.status, po.objective, po.iterations, po.phase1_iterations};
        rc = install(env, lp, kAlgPrimal, o, x, pi);
    }
    mem_free_env(env, &x);
    return rc;
}

int solve_dual(zlmenv* env, zlmlp* lp) {
    dspx_settings set;
    const int pricing = param_int(env, kParamDualPricing);
    set.pricing = pricing == 1 || pricing == 2 ? pricing : 0;
    set.display = param_int(env, kParamSimDisplay) > 1 ? 1 : 0;
    set.itlim = param_long(env, kParamItLim);
    dspx_result res{};
    int rc = dspx_optimize(env, lp, &set, &res);
    if (rc != 0) return rc;
    const lp_data* d = lp->data;
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(d->ncols) + d->nrows + 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    double* pi = x + d->ncols;
    rc = dspx_get_solution(lp, x, nullptr, pi, nullptr);
    if (rc == 0) {
        lp_outcome o{res.stat, res.objective, res.iterations, 0};
        rc = install(env, lp, kAlgDual, o, x, pi);
    }
    mem_free_env(env, &x);
    return rc;
}

}  // namespace

int lpopt_choose_method(zlmenv* env, zlmlp* lp, int* method) {
    *method = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const int set = param_int(env, kParamLpMethod);
    // Only the two simplex methods exist: every other choice, and the
    // automatic one, goes to the dual.
    *method = set == ZLM_ALG_PRIMAL ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
    return 0;
}

int lpopt_solve(zlmenv* env, zlmlp* lp, int method) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (lp_is_mip(lp) || lp_has_qobj_type(lp)) return ZLMERR_UNSUPPORTED_OPERATION;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp->status = 0;
    if (lp->solution != nullptr) lp->solution->exists = 0;
    int rc = method == ZLM_ALG_PRIMAL ? solve_primal(env, lp) : solve_dual(env, lp);
    if (rc != 0) {
        lp->status = 0;
        if (lp->solution != nullptr) lp->solution->exists = 0;
    }
    return rc;
}

}  // namespace zelmo
