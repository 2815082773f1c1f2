// What a solved node is: infeasible, cut off by the incumbent, without a
// usable solution, to be branched on, or integer feasible. Every part of
// the search asks here, so that one rule decides. The infeasibility figures
// the decision leaves in the controls (fractional columns, violated sets
// and indicator implications) are what branching reads next.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/quadratic/qlin.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The set measures of branching.
void branch_sos_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, const double* x, int ignore_fixed,
                       std::int32_t* count, double* sum, double t);
int branch_sos_set_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                          int ignore_fixed, double* measure, double t);

namespace {

// Below 2^-51 a tolerance is lost in the rounding of values near 1.
constexpr double kMinTol = 4.440892098500626e-16;
// The objective of an unbounded relaxation, as the root records it.
constexpr double kUnboundedObjective = -1e37;

double int_tolerance(const zlmenv* env, const search_controls* c) {
    const double t = c != nullptr ? c->s.int_tol : 0.0;
    return t > 0.0 ? t : param_dbl(env, ZLM_PARAM_EPINT);
}

// The LP's point in the caller's units, in the controls' work array when
// it is long enough.
struct node_point {
    env_array<double> own;
    const double* x = nullptr;
    int status = 0;
    node_point(zlmenv* env, zlmlp* lp, const search_controls* c)
        : own(env, c != nullptr && c->x_work != nullptr && c->ncols >= lp->data->ncols ? 1 : lp->data->ncols) {
        double* to = c != nullptr && c->x_work != nullptr && c->ncols >= lp->data->ncols ? c->x_work : own.p;
        const std::int32_t n = lp->data->ncols;
        if (to == nullptr) {
            status = ZLMERR_NO_MEMORY;
            return;
        }
        status = n > 0 ? lp_get_x(env, lp, to, 0, n - 1) : 0;
        x = to;
    }
};

// Violated sets at x: their count and summed measure. Without the set
// measures of branching the sets' own infeasibility query stands in.
void sos_violations(zlmenv* env, zlmlp* lp, const sos_data* sos, const double* x, double tol, std::int32_t* count,
                    double* sum) {
    *count = 0;
    *sum = 0.0;
    if (sos == nullptr || sos->count <= 0) return;
    branch_sos_infeas(env, lp, sos, x, 0, count, sum, tol);
}

bool sos_satisfied(zlmenv* env, zlmlp* lp, const sos_data* sos, std::int32_t k, const double* x, double tol) {
    double measure = 0.0;
    return branch_sos_set_infeas(env, lp, sos, k, x, 0, &measure, tol) == 0;
}


}  // namespace

int node_integer_infeas(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctype, const sos_data* sos,
                        ind_table* indicators, int inside) {
    const lp_data* d = lp->data;
    const std::int64_t need = static_cast<std::int64_t>(std::max(d->ncols, d->nrows)) +
                              (indicators != nullptr ? indicators->count : 0) + 1;
    if (int rc = branch_controls_reserve(env, c, need); rc != 0) return rc;
    const double tol = int_tolerance(env, c);
    std::int32_t count = 0;
    double sum = 0.0;
    if (int rc = node_fractional_summary(env, lp, ctype, inside, &count, &sum, tol, c->cand, c->cand_value);
        rc != 0)
        return rc;
    c->frac_count = count;
    c->frac_count_copy = count;
    c->sos_infeas_count = 0;
    c->ind_count = 0;
    std::int32_t total = count;
    c->products_hold = 1;
    // The node's point is what the branching rules read the candidates'
    // values from (fractions, trial bounds, child values): it must be this
    // relaxation's, whatever else the work array held before.
    node_point at(env, lp, c);
    if (at.status != 0) return at.status;
    if (at.x == c->x_work) c->node_x = c->x_work;
    if ((sos != nullptr && sos->count > 0) || indicators != nullptr || lp->miqp_side != nullptr) {
        std::int32_t sets = 0;
        double measure = 0.0;
        sos_violations(env, lp, sos, at.x, tol, &sets, &measure);
        c->sos_infeas_count = sets;
        total += sets;
        sum += measure;
        if (indicators != nullptr) {
            std::int32_t* marks = node_indicator_marks(env, c, d->ncols);
            if (marks == nullptr) return ZLMERR_NO_MEMORY;
            std::int32_t violated = 0;
            double amount = 0.0;
            if (int rc = ind_count_violated(env, lp, indicators, at.x, count, c->cand, c->cand_value, marks,
                                            &violated, &amount);
                rc != 0)
                return rc;
            c->ind_count = violated;
            total += violated;
            sum += amount;
        }
        c->products_hold = qlin_check_products(env, lp, at.x);
    }
    c->infeas_count = total;
    c->infeas_sum = sum;
    return 0;
}

int node_count_fractional(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctype, const sos_data* sos,
                          ind_table* indicators, double tol, int inside, std::int32_t* count) {
    if (!lp_solution_primal_feasible(lp)) {
        *count = c->infeas_count;
        return 0;
    }
    std::int32_t k = 0;
    if (int rc = node_fractional_summary(env, lp, ctype, inside, &k, nullptr, tol, nullptr, nullptr); rc != 0)
        return rc;
    if ((sos != nullptr && sos->count > 0) || (k == 0 && indicators != nullptr)) {
        node_point at(env, lp, c);
        if (at.status != 0) return at.status;
        std::int32_t sets = 0;
        double measure = 0.0;
        sos_violations(env, lp, sos, at.x, tol, &sets, &measure);
        k += sets;
        if (k == 0 && indicators != nullptr) {
            std::int32_t violated = 0;
            if (int rc = ind_count_violated_at(env, lp, indicators, at.x, &violated); rc != 0) return rc;
            k += violated;
        }
    }
    *count = k;
    return 0;
}

int node_classify_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double cutoff, const sos_data* sos,
                             ind_table* indicators, int* outcome) {
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (c == nullptr || outcome == nullptr) return ZLMERR_NULL_POINTER;
    if (node_lp->status == ZLM_STAT_INFEASIBLE) {
        *outcome = kClassInfeasible;
        return 0;
    }
    // An unbounded relaxation (kept only for sets and indicators, which are
    // no rows of it) bounds nothing, whatever point it stopped at: the node
    // is divided as one without a usable point, with the root's bound.
    if (lp_status_unbounded(node_lp) != 0) {
        c->node_objective = kUnboundedObjective;
        c->infeas_count = 1;
        *outcome = kClassBranchNoSolution;
        return 0;
    }
    // A relaxation that ended on its best point without a verdict (the QP
    // simplex or the barrier on a quadratic objective or rows; the linear
    // road solves such an end again and drops its flags) bounds nothing:
    // its point may be far from the relaxation's optimum. Read as a bound,
    // the root of a mixed-integer QP after 36 cuts closed at -25.73, its
    // own point taken as the incumbent, while the relaxation held a point
    // at -26.28. The node keeps the bound it came with; an integral point
    // is no reason to close it, and it is divided as a node without a
    // usable point.
    const bool without_verdict = node_lp->status == ZLM_STAT_NUM_BEST;
    if (without_verdict) c->node_objective = kUnboundedObjective;
    // An objective at the cutoff cannot improve the incumbent, nor can any
    // node once the whole search's bound reaches it.
    const double best = state != nullptr && state->bounds != nullptr ? mipprog_best_bound(state->bounds) : -1e75;
    if (lp_status_obj_limit(node_lp) || c->node_objective >= cutoff || best >= cutoff) {
        *outcome = kClassCutoff;
        return 0;
    }
    if (!lp_solution_primal_feasible(node_lp)) {
        c->infeas_count = 1;
        *outcome = kClassBranchNoSolution;
        return 0;
    }
    if (int rc = node_integer_infeas(env, node_lp, c, ctype, sos, indicators, 1); rc != 0) return rc;
    int result = kClassInteger;
    std::uint64_t work = 0;
    if (c->infeas_count > 0) {
        result = kClassBranch;
    } else if (c->fixed_check != 0) {
        std::int32_t finer = 0;
        if (int rc = node_count_fractional(env, node_lp, c, ctype, sos, indicators, std::max(c->fine_tol, kMinTol), 1,
                                           &finer);
            rc != 0)
            return rc;
        if (finer > 0) {
            // Only the finer test fails: when every integer column is fixed
            // there is nothing to branch on, and the LP with those columns
            // fixed tells the truth.
            const lp_data* d = node_lp->data;
            std::int32_t j = 0;
            while (j < d->ncols && (ctype[j] == 'C' || d->ub[j] - d->lb[j] <= kNodeFixedGap)) ++j;
            work += 2 * static_cast<std::uint64_t>(j + 1);
            bool fixed = j == d->ncols;
            if (fixed && sos != nullptr && sos->count > 0) {
                node_point at(env, node_lp, c);
                if (at.status != 0) return at.status;
                for (std::int32_t k = 0; k < sos->count && fixed; ++k, ++work)
                    fixed = sos_satisfied(env, node_lp, sos, k, at.x, int_tolerance(env, c));
            }
            if (fixed) {
                const int rc = node_lp_pivot_fixed_resolve(env, state, node_lp, ext, ctx, ctype, sos, &c->node_objective);
                clk_charge_env(env, work);
                if (std::abs(rc) >= 1000) return rc;
                if (node_lp->status == ZLM_STAT_INFEASIBLE)
                    *outcome = kClassInfeasible;
                else if (lp_status_obj_limit(node_lp) || c->node_objective >= cutoff)
                    *outcome = kClassCutoff;
                else
                    *outcome = kClassInteger;
                return 0;
            }
            c->infeas_sum = 1.0;
            result = kClassBranch;
        }
    }
    if (c->branch_request != 0) result = kClassBranch;
    if (without_verdict && result == kClassInteger) {
        c->infeas_count = 1;
        clk_charge_env(env, work);
        *outcome = kClassBranchNoSolution;
        return 0;
    }
    // A point whose product columns differ from the products they stand
    // for solves only the relaxation: the node is divided (spatially).
    // Once every factor's range is narrower than the spatial rule splits,
    // the misses left are what the relaxation's feasibility tolerance
    // allows, and no child would see another point: dropping the node
    // dropped the optimum it held (a factor 1.9e-7 off its bound, kept
    // there by a product column 3e-7 over its own, cost 1e-6 in the
    // objective). It is settled at its point instead, its products set
    // and its continuous part polished over the node's box. The same holds
    // when a factor is still wide but none of the misses the spatial rule
    // would split on lies on a wide one (the misses sat on two factors
    // 9e-6 wide, the wide ones' products held): branched, the node got no
    // child and went with the optimum it held.
    if (result == kClassInteger && c->products_hold == 0) {
        if (qlin_node_divisible(env, node_lp) && branch_spatial_finds_column(env, state, node_lp, c))
            result = kClassBranch;
        else
            c->products_hold = 2;
    }
    clk_charge_env(env, work);
    *outcome = result;
    return 0;
}

}  // namespace zelmo
