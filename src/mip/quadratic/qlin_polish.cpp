// The polish of an incumbent of a linearised nonconvex QP: its product
// columns set to the products they stand for, and its continuous part
// improved by a local solve of the QP with the integer columns fixed. The
// node relaxations only bound the product columns, so an integer-feasible
// node point is a point of the MIQP with the right objective but not, in
// general, the best continuous completion of its integer part.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/qlin.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

qlin_polish_counts qlin_test_polishes;

namespace {

void bump(std::atomic<std::int64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

// Hidden: the share of a thread's work the polishes may take.
constexpr int kParamPolishShare = 4016;

// The parameters the polish solve runs under, set in order and restored in
// the reverse order on every path: a first-order point of the nonconvex
// QP, from scratch, presolved without the dual reductions a QP solve of a
// MIP's part cannot use, and no barrier log inside the MIP log.
class polish_params {
public:
    explicit polish_params(zlmenv* env) : env_(env) {
        for (int k = 0; k < kCount; ++k) {
            saved_[k] = param_int(env, kIds[k]);
            (void)param_set_int(env, kIds[k], kValues[k]);
        }
    }
    ~polish_params() {
        for (int k = kCount - 1; k >= 0; --k) (void)param_set_int(env_, kIds[k], saved_[k]);
    }
    polish_params(const polish_params&) = delete;
    polish_params& operator=(const polish_params&) = delete;

private:
    static constexpr int kCount = 6;
    static constexpr int kIds[kCount] = {ZLM_PARAM_OPTIMALITYTARGET, ZLM_PARAM_ADVIND, ZLM_PARAM_PREIND,
                                         ZLM_PARAM_REDUCE,           ZLM_PARAM_AGGIND, ZLM_PARAM_BARDISPLAY};
    static constexpr int kValues[kCount] = {2, 0, 1, 3, 1, 0};
    zlmenv* env_;
    int saved_[kCount];
};

bool solve_allowed(zlmenv* env, const qlin_polish_budget* budget, const search_controls* controls,
                   const zlmlp* problem) {
    if (mip_num_lazy(problem) > 0 || (problem->origin != nullptr && mip_num_lazy(problem->origin) > 0)) return false;
    if (lp_has_qconstr_type(problem) != 0) return false;
    // A callback that must see every candidate, or complete it, sees the
    // node's point itself.
    if (controls != nullptr && (controls->cb.incumbent != nullptr || controls->cb.lazy != nullptr)) return false;
    if (budget == nullptr) return true;
    const double share = param_dbl(env, kParamPolishShare);
    return static_cast<double>(budget->spent) <= share * static_cast<double>(clk_count(clk_current(env)));
}

double objective_of(zlmenv* env, const zlmlp* problem, const double* x) {
    return problem->data->objsense * qual_objective_value(problem, x, clk_current(env));
}

double unscaled_bound(const zlmlp* lp, std::int32_t j, double b) {
    if (!lp_is_scaled(lp) || std::fabs(b) >= kInfBound) return b;
    return b / lp->data->colscale[j];
}

}  // namespace

int qlin_polish_incumbent(zlmenv* env, qlin_polish_budget* budget, const search_controls* controls,
                          zlmlp* problem, zlmlp* node_lp, double* x, double* objective, qlin_polish_result* out) {
    *out = qlin_polish_result{};
    const miqp_side_record* side = node_lp != nullptr ? node_lp->miqp_side : nullptr;
    zlmlp* qp = node_lp != nullptr ? node_lp->indefqp : nullptr;
    if (side == nullptr || qp == nullptr || problem == nullptr) return 0;
    bump(qlin_test_polishes.calls);
    const lp_data* d = problem->data;
    const std::int32_t n = std::min(side->count_a, qp->data->ncols);
    const double tol = param_dbl(env, ZLM_PARAM_EPINT);
    const int held = side->term_begin != nullptr
                         ? qlin_products_hold(env, n, side->term_begin, side->term_count, side->term_partner,
                                              side->term_product, x, tol)
                         : qlin_squares_hold(env, side->squares, side->square_column, side->square_factor, x, tol);
    *objective = objective_of(env, problem, x);
    // A point whose products hold is the node relaxation's optimum over
    // its box with the right objective: nothing to mend or polish. A node
    // settled at its point holds them only to the tolerance, which its
    // objective may not.
    const bool settled = controls != nullptr && controls->products_hold == 2;
    if (held != 0 && !settled) {
        out->held = 1;
        return 0;
    }
    qlin_repair_point(env, side, n, x, nullptr, nullptr);
    out->repaired = 1;
    bump(qlin_test_polishes.repaired);
    *objective = objective_of(env, problem, x);
    if (d->ctype == nullptr || !solve_allowed(env, budget, controls, problem)) return 0;

    // The bounds of the polish: the search problem's, with the integer
    // columns fixed at x, near-zero continuous set members at their value
    // and the bounds of indicators active at x.
    env_array<double> saved_lb(env, 2 * static_cast<std::int64_t>(n)), lb(env, 2 * static_cast<std::int64_t>(n));
    if (saved_lb.p == nullptr || lb.p == nullptr) return ZLMERR_NO_MEMORY;
    double* saved_ub = saved_lb.p + n;
    double* ub = lb.p + n;
    // A node settled at its point, too narrow to divide, is polished over
    // its own box: the local solve then finds the best point of the box
    // the node stands for, where over the whole problem's it may run to
    // another local optimum and leave the node's point as it was.
    const bool in_box = settled && node_lp->data->ncols >= n;
    for (std::int32_t j = 0; j < n; ++j) {
        saved_lb[j] = unscaled_bound(problem, j, d->lb[j]);
        saved_ub[j] = unscaled_bound(problem, j, d->ub[j]);
        if (in_box) {
            saved_lb[j] = std::max(saved_lb[j], unscaled_bound(node_lp, j, node_lp->data->lb[j]));
            saved_ub[j] = std::min(saved_ub[j], unscaled_bound(node_lp, j, node_lp->data->ub[j]));
        }
    }
    detclock* ticks = clk_current(env);
    std::int32_t fixed = 0;
    qlin_fix_integers(tol, n, d->ctype, lb.p, ub, saved_lb.p, saved_ub, x, nullptr, &fixed, ticks);
    qlin_fix_sos_zeros(tol, d->sos, d->ctype, lb.p, ub, x, nullptr, ticks);
    qlin_fix_active_indicators(tol, d->indicators, lb.p, ub, saved_lb.p, saved_ub, x, nullptr, ticks);
    // With every column fixed there is nothing to polish.
    std::int32_t free_cols = 0;
    for (std::int32_t j = 0; j < n; ++j) free_cols += ub[j] > lb[j] ? 1 : 0;
    if (free_cols == 0) return 0;

    const std::uint64_t start = clk_count(ticks);
    int rc = 0;
    zlmlp* copy = lp_clone_full(env, qp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    copy->probtype = kProbQp;
    int status = 0;
    {
        env_array<std::int32_t> ind(env, 2 * static_cast<std::int64_t>(n));
        env_array<char> lu(env, 2 * static_cast<std::int64_t>(n));
        env_array<double> bd(env, 2 * static_cast<std::int64_t>(n));
        if (ind.p == nullptr || lu.p == nullptr || bd.p == nullptr) rc = ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; rc == 0 && j < n; ++j) {
            ind[2 * j] = ind[2 * j + 1] = j;
            lu[2 * j] = 'L';
            lu[2 * j + 1] = 'U';
            bd[2 * j] = lb[j];
            bd[2 * j + 1] = ub[j];
        }
        if (rc == 0) rc = lp_chg_bds(env, copy, 2 * static_cast<std::int64_t>(n), ind.p, lu.p, bd.p);
        if (rc == 0) {
            const polish_params params(env);
            rc = lpopt_solve_baropt(env, copy, nullptr);
        }
        if (rc < 0) rc = -rc;
        status = copy->status;
    }
    env_array<double> y(env, std::max(d->ncols, 1));
    const bool usable = rc == 0 && (status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_FIRSTORDER) && y.p != nullptr;
    if (usable) rc = lp_get_x(env, copy, y.p, 0, n - 1);
    lp_free(env, &copy);
    out->solved = 1;
    bump(qlin_test_polishes.solved);
    if (budget != nullptr) {
        budget->spent += clk_count(ticks) - start;
        ++budget->solves;
    }
    // A failed solve leaves the repaired point; only running out of memory
    // ends the offer.
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (!usable || rc != 0) return 0;
    // The QP's point within the polish bounds, integers at their fixed
    // values, the product columns recomputed; it replaces x when its
    // objective on the search problem is better.
    for (std::int32_t j = 0; j < n; ++j) y[j] = d->ctype[j] == 'B' || d->ctype[j] == 'I' ? lb[j] : std::clamp(y[j], lb[j], ub[j]);
    for (std::int32_t j = n; j < d->ncols; ++j) y[j] = x[j];
    qlin_repair_point(env, side, n, y.p, nullptr, nullptr);
    int feasible = 0;
    if (int st = inc_check_solution(env, problem, d->ctype, d->sos, d->indicators, d->gencons, y.p, &feasible); st != 0)
        return st;
    if (feasible == 0) return 0;
    const double v = objective_of(env, problem, y.p);
    if (!(v < *objective - 1e-9 * (1.0 + std::fabs(*objective)))) return 0;
    std::memcpy(x, y.p, sizeof(double) * static_cast<std::size_t>(d->ncols));
    *objective = v;
    out->improved = 1;
    bump(qlin_test_polishes.improved);
    if (budget != nullptr) ++budget->improved;
    return 0;
}

}  // namespace zelmo
