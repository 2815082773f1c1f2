// Presolve's verdicts held at the caller's optimizer calls: an
// infeasibility, or an infeasibility or unboundedness, that presolve found
// and that the caller's model does not show by itself is no proof, and the
// call is made again without presolve (lpopt_hold_presolve_verdict). So is
// an optimum carried back from the presolved model whose duals do not price
// its point in the caller's own units.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// An interior point carried back without a basis keeps its own dual
// tolerances, but its reduced costs must still be what its duals give. A
// substitution drops products below presolve's zero tolerance, and a row
// left with entries near 1e-11 alone takes a dual near 1e13 when
// postsolved: the dropped products (4e-15 of a column's entry) weighed by
// it moved c - A'pi by 3e-2 from the reduced cost the reduced model gave
// the column. Each column's miss is held to the optimality tolerance
// relative to the terms it is summed from.
bool interior_duals_unpriced(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (n == 0) return false;
    env_array<double> pi(env, m), dj(env, n);
    if (pi.p == nullptr || dj.p == nullptr) return false;
    if (lp_solution_core(env, lp, nullptr, nullptr, nullptr, m > 0 ? pi.p : nullptr, nullptr, dj.p, 0,
                         m > 0 ? m - 1 : 0, 0, n - 1) != 0)
        return false;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double tol = param_dbl(env, ZLM_PARAM_EPOPT);
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    bool unpriced = false;
    for (std::int32_t j = 0; j < n && !unpriced; ++j) {
        const double sj = scaled ? d->colscale[j] : 1.0;
        const double c = d->obj[j] * sj;
        long double g = c;
        double size = 1.0 + std::fabs(c);
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = scaled ? d->matval[k] * d->rowscale[i] * sj : d->matval[k];
            g -= static_cast<long double>(a) * pi.p[i];
            size += std::fabs(a * pi.p[i]);
        }
        work += 2 * static_cast<std::uint64_t>(d->matcnt[j]);
        unpriced = std::fabs(static_cast<double>(g - dj.p[j])) > tol * size;
    }
    clk_charge_env(env, work);
    return unpriced;
}

// Duals so large that the terms of the dual objective, each a dual times
// its row's activity or a reduced cost times its column's value, round by
// more than the optimality tolerance allows on the objective prove nothing
// about it, whatever signs they carry. Postsolving a chain of fixings
// through rows of 1e-10 and 7e-8 entries left a dual of 1e19 on one row and
// a reduced cost of 2e19 on a column, their terms cancelling to the digits
// rounding leaves; the point, its columns shifted by 3e-10 where a row's
// entry of 8e-9 on another column divides them, was reported optimal 405
// above a point that meets every row exactly. The other tests read these
// duals against terms of their own size and pass them.
bool duals_outweigh_objective(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (n == 0) return false;
    env_array<double> x(env, n), dj(env, n), pi(env, m), ax(env, m);
    if (x.p == nullptr || dj.p == nullptr || pi.p == nullptr || ax.p == nullptr) return false;
    double z = 0.0;
    if (lp_solution_core(env, lp, nullptr, &z, x.p, m > 0 ? pi.p : nullptr, nullptr, dj.p, 0, m > 0 ? m - 1 : 0, 0,
                         n - 1) != 0)
        return false;
    if (m > 0 && lp_get_ax(env, lp, ax.p, 0, m - 1) != 0) return false;
    double size = 0.0;
    for (std::int32_t i = 0; i < m; ++i) size += std::fabs(pi.p[i] * ax.p[i]);
    for (std::int32_t j = 0; j < n; ++j) size += std::fabs(dj.p[j] * x.p[j]);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m + n));
    return size * DBL_EPSILON > param_dbl(env, ZLM_PARAM_EPOPT) * (1.0 + std::fabs(z));
}

// Reductions that divide by a tiny coefficient (a singleton row of 3e-9
// fixing its column, after an earlier fixing left 1e-11 of rounding in its
// right-hand side) can carry an optimum back with duals near 1e13, whose
// rounding alone leaves reduced costs of 1e-2 on the caller's columns: the
// point then stops short of the optimum (x at 3.995 of a bound of 4) and
// checks that scale with the duals let it pass. Such an optimum is no proof:
// the reduced costs are measured in the caller's units against the
// optimality tolerance, and a miss sends the call round again without
// presolve.
bool postsolved_optimum_unpriced(zlmenv* env, zlmlp* lp) {
    if (lp->status != ZLM_STAT_OPTIMAL || lp->solution == nullptr || !lp->solution->exists) return false;
    // A basis carried back, as the simplex roads and crossover leave it, or
    // an interior point, held to its duals as above.
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    if (lp_solninfo(env, lp, &method, &type, &pfeas, &dfeas) != 0) return false;
    if ((type == ZLM_BASIC_SOLN || type == ZLM_NONBASIC_SOLN) && duals_outweigh_objective(env, lp)) return true;
    if (type == ZLM_NONBASIC_SOLN) return interior_duals_unpriced(env, lp);
    if (type != ZLM_BASIC_SOLN) return false;
    double worst = 0.0;
    if (qual_get_dbl_quality(env, lp, &worst, ZLM_MAX_DUAL_INFEAS, nullptr) != 0) return false;
    return worst > param_dbl(env, ZLM_PARAM_EPOPT);
}

// A run without a verdict that ends on a basis (the simplex roads',
// crossover's, sifting's) or on no point at all; an interior point without
// one (the barrier alone) is answered no better from the unreduced model,
// at the cost of a second barrier.
bool ended_on_basis(zlmenv* env, zlmlp* lp) {
    if (lp->solution == nullptr || !lp->solution->exists) return true;
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    return lp_solninfo(env, lp, &method, &type, &pfeas, &dfeas) == 0 && type == ZLM_BASIC_SOLN;
}

}  // namespace

bool lpopt_presolves_cold(zlmenv* env, const zlmlp* lp) {
    if (param_int(env, ZLM_PARAM_PREIND) == 0) return false;
    if (param_int(env, ZLM_PARAM_ADVIND) == 0) return true;
    return !lp_has_basis(lp) && lp_has_basis_values(lp) == 0 && lp_has_basis_duals(lp) == 0;
}

bool lpopt_presolve_verdict_unproven(zlmenv* env, zlmlp* lp, bool cold) {
    if (param_int(env, ZLM_PARAM_PREIND) == 0 || lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp))
        return false;
    if (lp->status == ZLM_STAT_NUM_BEST) {
        if (!cold || !ended_on_basis(env, lp)) return false;
        lp_drop_solution(env, lp);
        lp_drop_basis(env, lp);
        return true;
    }
    if (lp->status == ZLM_STAT_OPTIMAL) {
        if (!postsolved_optimum_unpriced(env, lp)) return false;
        // Its basis goes too: it is the reduced model's optimal basis carried
        // back (condition near 1e15), and warm from it the unreduced run
        // takes the same point as optimal within its scaled tolerances.
        lp_drop_solution(env, lp);
        lp_drop_basis(env, lp);
        return true;
    }
    const bool infeasible = lp->status == ZLM_STAT_INFEASIBLE;
    if (!infeasible && lp->status != ZLM_STAT_INForUNBD) return false;
    // A simplex answer has its point; presolve's has none.
    if (lp->solution != nullptr && lp->solution->exists) return false;
    const bool rows = pre_rows_prove_infeasible(env, lp, param_dbl(env, ZLM_PARAM_EPRHS));
    if (infeasible) return !rows;
    // "Infeasible or unbounded" stands on a row that no point meets or on
    // an empty column improving without limit.
    return !rows && !pre_columns_prove_dual_infeasible(env, lp, param_dbl(env, ZLM_PARAM_EPOPT));
}

int lpopt_status(const zlmlp* lp) { return lp->status; }

void lpopt_keep_presolve_dual_verdict(zlmenv* env, zlmlp* lp, int first_status) {
    const int st = lp->status;
    if (first_status != ZLM_STAT_INForUNBD) return;
    if (st != ZLM_STAT_NUM_BEST && st != ZLM_STAT_OPTIMAL_INFEAS && st != ZLM_STAT_ABORT_PRIM_OBJ_LIM &&
        st != ZLM_STAT_ABORT_DUAL_OBJ_LIM)
        return;
    lp_drop_solution(env, lp);
    lp->status = ZLM_STAT_INForUNBD;
}

bool lpopt_barrier_reductions_unproven(zlmenv* env, zlmlp* lp) {
    if (param_int(env, ZLM_PARAM_PREIND) != 0 || param_int(env, ZLM_PARAM_REDUCE) == 0) return false;
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return false;
    if (lp->status != ZLM_STAT_OPTIMAL || lp->solution == nullptr || !lp->solution->exists) return false;
    // Only the barrier reduces a model with presolve off; a crossover's
    // basis is held to its own checks.
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    if (lp_solninfo(env, lp, &method, &type, &pfeas, &dfeas) != 0 || method != ZLM_ALG_BARRIER ||
        type != ZLM_NONBASIC_SOLN)
        return false;
    // Held as a point carried back from presolve is: the reductions'
    // records can also hand a removed column a reduced cost its duals do
    // not give (a column singleton at its bound read -0 where c - A'pi is
    // 6.7e-3).
    if (!postsolved_optimum_unpriced(env, lp)) return false;
    lp_drop_solution(env, lp);
    lp_drop_basis(env, lp);
    return true;
}

int lpopt_reductions_off(zlmenv* env, int value) {
    const int saved = param_int(env, ZLM_PARAM_REDUCE);
    param_set_int(env, ZLM_PARAM_REDUCE, value);
    return saved;
}

int lpopt_presolve_off(zlmenv* env, int value) {
    const int saved = param_int(env, ZLM_PARAM_PREIND);
    param_set_int(env, ZLM_PARAM_PREIND, value);
    return saved;
}

}  // namespace zelmo
