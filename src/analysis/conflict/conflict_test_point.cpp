// A sub-problem test of an LP that ends optimal is a claim that the
// sub-problem has a point, and the claim is checked on the point itself:
// the working model's rows and bounds in the problem's own units. The
// simplex ends optimal once its point meets its scaled rows within the
// feasibility tolerance, which a problem infeasible by less than that
// allows (cplex2, infeasible by about 1e-9: under the dual simplex's
// perturbation the whole problem tested feasible and the refinement
// answered "conflict feasible"). A point that needs the tolerance is
// solved again, tighter and by the other simplex, and what even that does
// not settle is no verdict.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict_search.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// A point stands when it meets every row to within this share of the
// tolerance it was solved at, relative to 1 + |limit| + the sum of the
// row's terms, and every bound relative to 1 + |bound|: so far inside the
// tolerance that the rounding of the solve, and not the tolerance, is all
// it may lean on. (cplex2 is infeasible by about 1e-9: its second solve, at
// that tolerance, ended at a point that missed a bound by 9.9e-10.)
constexpr double kPointShare = 1e-3;
// The feasibility tolerance of the second solve, the least there is.
constexpr double kTightTolerance = 1e-9;

}  // namespace

int confl_lp_point_miss(zlmenv* env, zlmlp* lp, double* miss) {
    *miss = HUGE_VAL;
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    int st = 0;
    const std::int64_t nnz = lp_num_nz(env, lp, &st);
    if (st != 0) return st;
    env_array<double> x(env, n), lb(env, n), ub(env, n), rhs(env, m), rng(env, m), val(env, nnz);
    env_array<char> sense(env, m);
    env_array<std::int64_t> beg(env, static_cast<std::int64_t>(m) + 1);
    env_array<int> ind(env, nnz);
    if (x.p == nullptr || lb.p == nullptr || ub.p == nullptr || rhs.p == nullptr || rng.p == nullptr ||
        val.p == nullptr || sense.p == nullptr || beg.p == nullptr || ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (n > 0) {
        st = lp_get_x(env, lp, x.p, 0, n - 1);
        if (st == 0) st = lp_get_lb(env, lp, lb.p, 0, n - 1);
        if (st == 0) st = lp_get_ub(env, lp, ub.p, 0, n - 1);
    }
    std::int64_t got = 0;
    if (st == 0 && m > 0) {
        std::int64_t surplus = 0;
        st = lp_get_sense(env, lp, sense.p, 0, m - 1);
        if (st == 0) st = lp_get_rhs(env, lp, rhs.p, 0, m - 1);
        if (st == 0) st = lp_get_rngval(env, lp, rng.p, 0, m - 1);
        if (st == 0) st = lp_get_rows(env, lp, &got, beg.p, ind.p, val.p, nnz, &surplus, 0, m - 1);
    }
    if (st != 0) return st;
    beg.p[m] = got;
    double worst = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (lb.p[j] > -ZLM_INFBOUND) worst = std::max(worst, (lb.p[j] - x.p[j]) / (1.0 + std::fabs(lb.p[j])));
        if (ub.p[j] < ZLM_INFBOUND) worst = std::max(worst, (x.p[j] - ub.p[j]) / (1.0 + std::fabs(ub.p[j])));
    }
    for (std::int32_t i = 0; i < m; ++i) {
        double ax = 0.0, mag = 0.0;
        for (std::int64_t e = beg.p[i]; e < beg.p[i + 1]; ++e) {
            const double term = val.p[e] * x.p[ind.p[e]];
            ax += term;
            mag += std::fabs(term);
        }
        double lo = rhs.p[i], hi = rhs.p[i];
        if (sense.p[i] == 'L') lo = -HUGE_VAL;
        if (sense.p[i] == 'G') hi = HUGE_VAL;
        if (sense.p[i] == 'R') lo = std::min(rhs.p[i], rhs.p[i] + rng.p[i]), hi = std::max(rhs.p[i], rhs.p[i] + rng.p[i]);
        // A side at the infinite bound holds for every point.
        if (hi < ZLM_INFBOUND) worst = std::max(worst, (ax - hi) / (1.0 + std::fabs(hi) + mag));
        if (lo > -ZLM_INFBOUND) worst = std::max(worst, (lo - ax) / (1.0 + std::fabs(lo) + mag));
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * got + 2 * (m + n)));
    *miss = std::isfinite(worst) ? worst : HUGE_VAL;
    return 0;
}

int confl_lp_confirm_feasible(zlmenv* env, zlmlp* lp, int* verdict) {
    *verdict = -1;
    double miss = HUGE_VAL;
    int st = confl_lp_point_miss(env, lp, &miss);
    if (st != 0) return st;
    if (miss <= kPointShare * param_dbl(env, ZLM_PARAM_EPRHS)) {
        *verdict = 1;
        return 0;
    }
    int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
    st = lp_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
    if (st != 0) return st;
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_ADVIND), param_remember(env, ZLM_PARAM_EPRHS),
                                 param_remember(env, ZLM_PARAM_SCAIND)};
    st = param_set_int(env, ZLM_PARAM_ADVIND, 0);
    if (st == 0) st = param_set_dbl(env, ZLM_PARAM_EPRHS, kTightTolerance);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_SCAIND, -1);
    if (st == 0) st = method == ZLM_ALG_PRIMAL ? lpopt_solve_dual(env, lp, nullptr) : lpopt_solve_primal(env, lp, nullptr);
    for (const param_saved& p : saved) param_put_back(env, p);
    if (st != 0) return st;
    if (lp->status == ZLM_STAT_INFEASIBLE) {
        *verdict = 0;
        return 0;
    }
    if (lp->status != ZLM_STAT_OPTIMAL) return 0;
    st = confl_lp_point_miss(env, lp, &miss);
    if (st == 0 && miss <= kPointShare * kTightTolerance) *verdict = 1;
    return st;
}

}  // namespace zelmo
