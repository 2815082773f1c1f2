// The one wrapper every continuous relaxation of a MIP is solved through:
// the incumbent cutoff as objective limit, the rest of the MIP iteration
// budget as iteration limit, the user's solve callback, bounded re-solves
// after unbounded outcomes, and a uniform set of outcomes. Optimizer
// failures that need not stop the search are kept in a fault record and the
// node counts as solved without a usable solution.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/concurrent.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "mip/mip.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/sifting/sift.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden settings of the MIP search read here.
constexpr int kParamMipItLimit = 2133;
constexpr int kParamFixedOnly = 2123;
constexpr int kParamCutoffMode = 2114;
constexpr int kParamColdNodes = 2088;
constexpr int kParamLpAutoTol = 3037;
// A MIP iteration limit at or above this means none.
constexpr std::int64_t kNoMipItLimit = 9223372036800000000LL;
constexpr double kUnboundedObjective = -1e37;
// The internal stop code of the termination check.
constexpr int kErrStopped = 9034;
// How far, in the cone barrier's convergence tolerance times the value's
// size, its optimum may stand above the relaxation's (up to 7 times was
// seen).
constexpr double kQcpValueRoom = 100.0;
// The convergence tolerances a cone barrier value is shown again at, the
// tightest first: the barrier may stop short of 1e-10 where 1e-9
// still converges.
constexpr double kQcpShowLadder[] = {1e-10, 1e-9};
// The iterations such a solve is given: twice the loose solve's and ten.
constexpr std::int64_t kQcpShowIterFactor = 2;
constexpr std::int64_t kQcpShowIterExtra = 10;

// The errors that end the search; every other optimizer failure only
// spoils the node.
bool fatal_error(int status) {
    switch (std::abs(status)) {
        case ZLMERR_NO_MEMORY:
        case 1027:  // decompression
        case 5002:  // Q not positive definite
        case 1018:  // not for a QP
        case kErrStopped:
        case 1807:  // incompatible parameters
            return true;
        default: return false;
    }
}

bool obj_limit_status(int s) { return s == ZLM_STAT_ABORT_OBJ_LIM || s == 22; }
bool unbounded_status(int s) { return s == ZLM_STAT_UNBOUNDED || s == ZLM_STAT_INForUNBD || s == 21; }
bool limit_status(int s) {
    return s == ZLM_STAT_ABORT_IT_LIM || s == ZLM_STAT_ABORT_TIME_LIM || s == ZLM_STAT_ABORT_DETTIME_LIM ||
           s == ZLM_STAT_ABORT_USER;
}


// The user's solve callback through the shared call protocol: 0 with
// *user_solved telling whether the user solved the relaxation, 114 when
// the user asks to fail, 1006 for any other answer or when the callback
// changed the problem's type. Without a context of the caller's the call
// sees one that names the node problem, so that the protocol's checks of
// the problem still apply.
int call_solve_callback(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                        std::int64_t* iterations, int* user_solved) {
    callback_context local{};
    auto* ctx = static_cast<callback_context*>(cb_context);
    if (ctx == nullptr) {
        local.env = env;
        local.state = state;
        local.node_lp = lp;
        local.ext = ext;
        local.thread = -1;
        ctx = &local;
    }
    return cb_call_solve(env, ctx, iterations, user_solved);
}

// The sub-algorithm logs at MIP display 5 and above: the caller's own
// settings, which the MIP set-up put aside when it quieted them.
// (simplex, barrier, network and sifting displays, in the set-up's order)
constexpr int kSubDisplays[] = {1019, 3010, 5005, 1076};
constexpr int kSubDisplayCount = sizeof(kSubDisplays) / sizeof(kSubDisplays[0]);
// Where the set-up keeps them: slot 0 holds the outcome printing.
constexpr int kSubDisplaySaveSlot = 1;
constexpr int kVerboseNodes = 5;

std::int64_t simplex_and_barrier(zlmenv* env, zlmlp* lp) {
    return lp_get_itcnt(env, lp, nullptr) + lp_get_baritcnt(env, lp, nullptr);
}

// The method word of the cone barrier without crossover (no table slot).
constexpr int kQcpBarrier = -4;

// One optimizer run by the method table; *iterations gets its count.
int run_method(zlmenv* env, zlmlp* lp, int method, std::int64_t* iterations) {
    int rc = 0;
    std::int64_t its = 0;
    // A relaxation that keeps its quadratic constraints (a MIQCP under
    // strategy 1) has one optimizer, the cone barrier, and no basis to
    // cross over to: the automatic choice would take the dual simplex,
    // which refuses the problem (1031), and a crossover has nothing to do.
    if (lp_has_qconstr_type(lp) && (method == 0 || method == 4)) method = kQcpBarrier;
    switch (method) {
        case kQcpBarrier:
            rc = lpopt_solve_hybbar(env, lp, nullptr);
            if (rc < 0) rc = -rc;
            if (rc == 0 && lp_has_solution_record(lp)) its = simplex_and_barrier(env, lp);
            break;
        case 1:
            rc = lpopt_solve_primal(env, lp, nullptr);
            if (rc == 0 && lp_has_solution_record(lp)) its = lp_get_itcnt(env, lp, nullptr);
            break;
        case 2:
        case 3:  // the dual simplex also serves the network-structured rest
            rc = lpopt_solve_dual(env, lp, nullptr);
            if (rc == 0 && lp_has_solution_record(lp)) its = lp_get_itcnt(env, lp, nullptr);
            break;
        case 4: {
            // The search needs a basis: the barrier always crosses over,
            // with the dual simplex when the crossover setting asks for it.
            const int cross = param_int(env, ZLM_PARAM_BARCROSSALG) == 2 ? 'd' : 'p';
            rc = lpopt_solve_barrier(env, lp, nullptr, cross);
            if (rc < 0) rc = -rc;
            if (rc == 0 && lp_has_solution_record(lp)) its = simplex_and_barrier(env, lp);
            break;
        }
        case 5:
            rc = sift_optimize(env, lp, nullptr);
            if (rc == 0 && lp_has_solution_record(lp)) its = lp_get_itcnt(env, lp, nullptr);
            break;
        case 6:
            // The node race keeps to the simplex methods.
            rc = lpopt_run_concurrent(env, lp, nullptr, 0);
            if (rc == 0 && lp_has_solution_record(lp)) its = simplex_and_barrier(env, lp);
            break;
        default: {
            const param_saved lpmethod = param_remember(env, ZLM_PARAM_LPMETHOD);
            const param_saved autotol = param_remember(env, kParamLpAutoTol);
            (void)param_set_int(env, ZLM_PARAM_LPMETHOD, 0);
            if (param_is_default_dbl(env, kParamLpAutoTol, autotol.d)) (void)param_set_dbl(env, kParamLpAutoTol, 1.0);
            rc = lpopt_solve_lp(env, lp, nullptr);
            param_put_back(env, lpmethod);
            param_put_back(env, autotol);
            if (rc == 0 && lp_has_solution_record(lp)) its = simplex_and_barrier(env, lp);
            break;
        }
    }
    *iterations = its;
    return rc;
}

// An "optimal" end proves its objective only to the extent its reduced
// costs have the right signs: a column at its lower bound with reduced
// cost -r could still move up its whole travel and lower the objective by
// r times that travel. The simplex accepts |r| up to its optimality
// tolerance whatever the travel, so on a column spanning 1e9 a reduced
// cost of 1e-9 hides a whole unit of objective, and the search would read
// the relaxation's value as the node's bound. The sum over the structural
// columns of what each could still gain is that gap (infinite for a column
// without a bound on the gaining side). Reduced costs at the rounding
// level of the factorization are read as zero; without room for the work
// arrays the end is taken as it is.
constexpr double kReducedCostNoise = 1e-13;
// The gap, relative to 1 + |objective|, that the optimality tolerance
// itself stands for.
constexpr double kProvenGap = 1e-6;

// The gap worth a second solve: what the optimality tolerance stands for,
// or the search's own gap tolerances when they are wider. A node bound
// that many units too high costs the search no more than its gap
// tolerances already give away, and solving every such end again (the
// rows' prices of 1e-9 over activities spanning 1e4 exceed 1e-6 on most
// nodes of ordinary models) doubled the time of some.
double gap_worth_solving(zlmenv* env, double objective) {
    const double z = std::fabs(objective);
    return std::max({kProvenGap * (1.0 + z), param_dbl(env, ZLM_PARAM_EPAGAP), param_dbl(env, ZLM_PARAM_EPGAP) * z});
}
// The gap of a column that gains without a bound.
constexpr double kUnboundedGain = 1e75;

// The rows' share of the gap: a row price of the wrong sign is the reduced
// cost of the row's slack, which can gain over the room the row's activity
// has between its bounds' extremes and its right-hand side. After a cut
// with entries of 1e-9, a price of -4.7e-10 on a ">=" row whose activity
// spans 1.3e9 balanced the reduced costs of every column to zero, and the
// relaxation ended "optimal" a unit above its optimum. x holds the point,
// lb and ub the column bounds; the matrix is read unscaled, in place: this
// runs at most nodes of models with far-travelling columns, where a copy of
// the matrix into three fresh arrays cost more than the pass itself. The
// ticks charged are still those of that copy, so that the deterministic
// clock, and every choice it times, reads as it did with the copy.
double unproven_row_gain(zlmenv* env, zlmlp* lp, const double* x, const double* lb, const double* ub,
                         detclock* clock) {
    if (chg_flush(env, lp) != 0) return 0.0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (m < 1) return 0.0;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) nz += d->matcnt[j];
    detclock* query_clock = clk_current(env);
    clk_charge(query_clock, static_cast<std::uint64_t>(n));
    if (nz > 0) clk_charge(query_clock, 3 * static_cast<std::uint64_t>(nz) + 3 * static_cast<std::uint64_t>(n));
    env_array<double> rows(env, 4 * static_cast<std::int64_t>(m));
    if (rows.p == nullptr) return 0.0;
    const bool scaled = lp_is_scaled(lp) != 0;
    double *pi = rows.p, *act = rows.p + m, *lo = rows.p + 2 * m, *hi = rows.p + 3 * m;
    if (lp_get_pi(env, lp, pi, 0, m - 1) != 0) return 0.0;
    std::fill(act, act + 3 * static_cast<std::int64_t>(m), 0.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = lb[j] <= -1e20 ? -inf : lb[j], u = ub[j] >= 1e20 ? inf : ub[j];
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (std::int64_t q = b; q < e; ++q) {
            const std::int32_t i = d->matind[q];
            // The caller's units, as the column query gives them.
            const double a = scaled ? d->rowscale[i] * d->matval[q] * d->colscale[j] : d->matval[q];
            act[i] += a * x[j];
            if (a > 0.0) {
                lo[i] += a * l;
                hi[i] += a * u;
            } else if (a < 0.0) {
                lo[i] += a * u;
                hi[i] += a * l;
            }
        }
    }
    double gap = 0.0;
    for (std::int32_t i = 0; i < m && gap < kUnboundedGain; ++i) {
        // Prices of a minimisation: ">=" rows price at or above zero,
        // "<=" rows at or below; a wrong sign gains by moving the
        // activity away from the right-hand side.
        const double r = d->objsense * pi[i];
        if (std::fabs(r) <= kReducedCostNoise) continue;
        double room = 0.0;
        if (d->sense[i] == 'G' && r < 0.0) room = hi[i] - act[i];
        else if (d->sense[i] == 'L' && r > 0.0) room = act[i] - lo[i];
        if (!(room > 0.0)) continue;
        gap = room >= 1e20 ? kUnboundedGain : gap + std::fabs(r) * room;
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(nz) + 6 * static_cast<std::uint64_t>(m) +
                          static_cast<std::uint64_t>(n));
    return gap;
}

double unproven_objective(zlmenv* env, zlmlp* lp, detclock* clock) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (n < 1) return 0.0;
    env_array<double> work(env, 4 * static_cast<std::int64_t>(n));
    if (work.p == nullptr) return 0.0;
    double *x = work.p, *dj = work.p + n, *lb = work.p + 2 * n, *ub = work.p + 3 * n;
    double gap = 0.0;
    if (lp_get_x(env, lp, x, 0, n - 1) == 0 && lp_get_dj(env, lp, dj, 0, n - 1) == 0 &&
        lp_get_lb(env, lp, lb, 0, n - 1) == 0 && lp_get_ub(env, lp, ub, 0, n - 1) == 0) {
        for (std::int32_t j = 0; j < n; ++j) {
            // Reduced costs of a minimisation: a negative one gains upwards.
            const double r = d->objsense * dj[j];
            if (std::fabs(r) <= kReducedCostNoise) continue;
            const double room = r < 0.0 ? ub[j] - x[j] : x[j] - lb[j];
            if (!(room > 0.0)) continue;
            if (room >= 1e20) {
                gap = kUnboundedGain;
                break;
            }
            gap += std::fabs(r) * room;
        }
        if (gap < kUnboundedGain) gap += unproven_row_gain(env, lp, x, lb, ub, clock);
    }
    clk_charge(clock, 6 * static_cast<std::uint64_t>(n));
    return gap;
}

// An infeasible end stands on the dual simplex's Farkas row: y'b beyond
// what y'Ax can reach over the column bounds, recomputed from the data
// rather than read from the run's basic values. After two Gomory cuts with
// entries of 3e-10 and an implied-bound cut, each valid, on columns
// spanning 1e9, the root relaxation ended "infeasible" on a row whose
// proof did not hold, and the search reported an infeasible problem with
// an optimum of -3.8e6. A proof within the feasibility tolerance proves
// nothing; without room for the multipliers the end is taken as it is.
bool infeasibility_proven(zlmenv* env, zlmlp* lp) {
    const std::int32_t m = lp->data->nrows;
    if (m < 1 || !lp_solution_is_dual_simplex(lp)) return true;
    env_array<double> y(env, m);
    if (y.p == nullptr) return true;
    double proof = 0.0;
    const int rc = spx_dualfarkas(env, lp, y.p, &proof);
    if (rc == ZLMERR_NOT_DUAL_UNBOUNDED) return false;
    return rc != 0 || proof > param_dbl(env, ZLM_PARAM_EPRHS);
}

// The checks above read every column and row of the relaxation, which on
// most nodes of most models proves what the tolerances already promise: a
// reduced cost, a row price or an entry below the tolerances hides a
// whole unit only on a column that can travel far. Every end they were
// made for (optima short by units, stops at the cutoff, rays on noise,
// infeasible ends) came from columns spanning 1e7 to 1e9 or free on a
// side; columns of a shorter travel turn such noise into less than the
// gap tolerances give away, and there the relaxation's end is taken as
// the simplex gives it. Charges 2 units a column read.
constexpr double kFarTravel = 1e6;

bool has_far_travel(const zlmlp* lp, detclock* clock) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    std::int32_t j = 0;
    bool far = false;
    for (; j < d->ncols && !far; ++j) {
        const double l = d->lb[j], u = d->ub[j];
        if (l <= -1e20 || u >= 1e20) {
            far = true;
        } else {
            const double travel = scaled ? (u - l) / d->colscale[j] : u - l;
            far = travel > kFarTravel;
        }
    }
    clk_charge(clock, 2 * static_cast<std::uint64_t>(j));
    return far;
}

// Whether the rows and bounds of a quadratic objective's relaxation hold a
// point, shown by the dual simplex on its linear part (the same rows and
// bounds, the quadratic terms dropped) ending optimal or along a ray: a
// convex QP has a point wherever its linear part has one, so the QP's
// infeasible end is then no proof. Any other end leaves it open. The
// objective limits are put aside: they say nothing of the rows.
int linear_part_holds_point(zlmenv* env, const zlmlp* lp, bool* holds) {
    *holds = false;
    const param_saved limits[] = {param_remember(env, ZLM_PARAM_OBJULIM), param_remember(env, ZLM_PARAM_OBJLLIM)};
    (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, 1e75);
    (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, -1e75);
    int linear_status = 0;
    const int rc = miqcp_linear_part_status(env, lp, &linear_status);
    for (const param_saved& q : limits) param_put_back(env, q);
    if (rc != 0) return rc;
    *holds = linear_status == ZLM_STAT_OPTIMAL || linear_status == ZLM_STAT_UNBOUNDED;
    return 0;
}

// Whether lp's point has every binary and integer column within the
// integrality tolerance of an integer, read into the controls' work array
// (false without one): a node with such a point is closed on it.
bool point_integral(zlmenv* env, zlmlp* lp, const char* ctype, search_controls* c, detclock* clock) {
    const std::int32_t n = lp->data->ncols;
    if (ctype == nullptr || c == nullptr || c->x_work == nullptr || c->ncols < n || n == 0) return false;
    if (lp_get_x(env, lp, c->x_work, 0, n - 1) != 0) return false;
    const double tol = param_dbl(env, ZLM_PARAM_EPINT);
    std::int32_t j = 0;
    while (j < n && ((ctype[j] != 'B' && ctype[j] != 'I') || std::fabs(c->x_work[j] - std::round(c->x_work[j])) <= tol))
        ++j;
    clk_charge(clock, static_cast<std::uint64_t>(j + 1));
    return j == n;
}

// Every integer column of the relaxation has its bounds at one value.
bool all_integers_fixed(const zlmlp* lp, const char* ctype, detclock* clock) {
    if (ctype == nullptr) return false;
    const lp_data* d = lp->data;
    std::int32_t j = 0;
    while (j < d->ncols && (ctype[j] == 'C' || d->ub[j] - d->lb[j] <= kNodeFixedGap)) ++j;
    clk_charge(clock, 2 * static_cast<std::uint64_t>(j < d->ncols ? j + 1 : j));
    return j == d->ncols;
}

// The relaxation solved once more with the objective limits put aside,
// from its basis (warm) or from none. Only an optimum that solve proves
// stands; any other end leaves the node without a usable point.
int solve_again_for_optimum(zlmenv* env, zlmlp* lp, int method, bool warm, std::int64_t* iterations) {
    (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, 1e75);
    (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, -1e75);
    (void)param_set_int(env, ZLM_PARAM_ADVIND, warm ? 1 : 0);
    std::int64_t its = 0;
    int status = run_method(env, lp, method, &its);
    if (iterations != nullptr) *iterations += its;
    pre_free_state(env, lp);
    if (status != 0 && !fatal_error(status)) status = 0;
    if (status == 0 && lp->status != ZLM_STAT_OPTIMAL && lp_has_solution_record(lp)) {
        lp->status = ZLM_STAT_NUM_BEST;
        lp->solution->pfeas = 0;
        lp->solution->dfeas = 0;
    }
    return status;
}

}  // namespace

int node_relaxation_simplex_method(const search_controls* controls) {
    const int method = controls != nullptr ? controls->s.node_alg : 0;
    return method == ZLM_ALG_PRIMAL || method == ZLM_ALG_DUAL ? method : 0;
}

int node_solve_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                          const char* ctype, int method, node_lp_fault* fault, std::int64_t* iterations,
                          std::int64_t* ticks, double* objective, double* x) {
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_ADVIND), param_remember(env, ZLM_PARAM_PREIND),
                                 param_remember(env, ZLM_PARAM_REDUCE), param_remember(env, ZLM_PARAM_ITLIM),
                                 param_remember(env, ZLM_PARAM_OBJULIM), param_remember(env, ZLM_PARAM_OBJLLIM),
                                 param_remember(env, ZLM_PARAM_SCAIND)};
    detclock* clock = clk_current(env);
    const std::uint64_t start = clk_count(clock);
    std::uint64_t resolves = 0;
    lim_call_prof_callback(env, 2);
    int displays[kSubDisplayCount];
    const bool verbose = param_int(env, ZLM_PARAM_MIPDISPLAY) >= kVerboseNodes;
    if (verbose) {
        for (int i = 0; i < kSubDisplayCount; ++i) {
            displays[i] = param_int(env, kSubDisplays[i]);
            (void)param_set_int(env, kSubDisplays[i], env->mip_display_save[kSubDisplaySaveSlot + i]);
        }
    }

    // The cutoff of the incumbent store; none without one.
    incumbent_store* store = state != nullptr ? state->incumbents : nullptr;
    double cutoff = 1e75;
    if (store != nullptr) {
        if (param_int(env, kParamCutoffMode) == 3)
            cutoff = inc_get_relaxation_cutoff(store);
        else
            cutoff = inc_get_cutoff(env, store);
    }
    if (fault != nullptr) node_lp_fault_clear(fault);

    // The rest of the MIP iteration budget bounds this solve.
    search_controls* controls = ext != nullptr ? ext->controls : nullptr;
    bool budget_limited = false;
    const std::int64_t mip_limit = param_long(env, kParamMipItLimit);
    if (mip_limit < kNoMipItLimit) {
        const std::int64_t done = state != nullptr ? state->progress.node_iterations : 0;
        const std::int64_t at_start = controls != nullptr ? controls->run_start_iterations : 0;
        std::int64_t remaining = mip_limit - (done - at_start);
        if (remaining < param_long(env, ZLM_PARAM_ITLIM)) {
            if (remaining < 0) remaining = 0;
            (void)param_set_long(env, ZLM_PARAM_ITLIM, remaining);
            budget_limited = true;
        }
    }

    const lp_data* d = lp->data;
    int status = 0;
    bool skip_outcome = false;
    // A current record counts as solved only with its outcome: strong
    // branching's trials that fail (on a singular basis) put the node's
    // record back with its flags but without a status, and taken as solved
    // it gave no values to read (1217), which ended the search.
    bool solved = lp_has_solution_record(lp) && lp->solution->current != 0 && lp_solution_primal_feasible(lp) &&
                  lp->status != 0;
    bool no_solve = false;
    // What the relaxation's value is lowered by where the barrier could
    // not show it (below).
    double unshown = 0.0;
    if (!solved && param_int(env, kParamFixedOnly) != 0 && ctype != nullptr) {
        // Only relaxations whose integer columns are all fixed are solved.
        std::int32_t j = 0;
        while (j < d->ncols && (ctype[j] == 'C' || d->ub[j] - d->lb[j] <= kNodeFixedGap)) ++j;
        clk_charge(clock, 2 * static_cast<std::uint64_t>(j < d->ncols ? j + 1 : j));
        if (j < d->ncols) {
            if (objective != nullptr) *objective = kUnboundedObjective;
            no_solve = true;
            // The node problem still carries the record of the last
            // relaxation solved on it, another node's. The bound changes
            // that made this node dropped its values, but its feasibility
            // flags still promised a point: the node was classified as one
            // with a solution, the read of its values failed with 1217 and
            // the search ended in that error with an incumbent in hand. The
            // node is left without an outcome and without a usable point, to
            // be divided as such; only the basis stays, as the start of the
            // next solve.
            lp_clear_status(lp);
            if (lp->solution != nullptr) {
                lp->solution->current = 0;
                lp->solution->pfeas = 0;
                lp->solution->dfeas = 0;
            }
        }
    }

    if (!solved && !no_solve) {
        if (d->objsense > 0)
            (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, cutoff);
        else
            (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, -cutoff);
        if (param_int(env, kParamColdNodes) != 0) (void)param_set_int(env, ZLM_PARAM_ADVIND, 0);

        int user_solved = 0;
        bool run = true;
        if (controls != nullptr) {
            status = call_solve_callback(env, state, lp, ext, cb_context, iterations, &user_solved);
            if (status != 0) {
                run = false;
                skip_outcome = true;
            } else if (user_solved != 0) {
                run = false;
                if (lp->status == ZLM_STAT_INForUNBD) {
                    (void)param_set_int(env, ZLM_PARAM_PREIND, 0);
                    run = true;
                } else if (lp->status == ZLM_STAT_UNBOUNDED && lp->solution != nullptr &&
                           lp->solution->method != 1) {
                    method = 1;
                    run = true;
                }
            }
        }
        const bool qcp = lp_has_qconstr_type(lp) != 0;
        if (run && qcp) {
            const int cross = param_int(env, ZLM_PARAM_BARCROSSALG);
            if (!(method == 0 || (method == 4 && cross != 1 && cross != 2))) {
                status = ZLMERR_NOT_FOR_QCP;
                run = false;
                skip_outcome = true;
            }
        }
        bool cold_tried = false;
        bool unscaled_tried = false;
        while (run) {
            std::int64_t its = 0;
            status = run_method(env, lp, method, &its);
            if (iterations != nullptr) *iterations += its;
            pre_free_state(env, lp);
            if (lp->status == ZLM_STAT_INForUNBD && status == 0 && param_int(env, ZLM_PARAM_REDUCE) >= 2) {
                // Dual reductions may hide which of the two it is.
                (void)param_set_int(env, ZLM_PARAM_REDUCE, param_int(env, ZLM_PARAM_REDUCE) - 2);
                ++resolves;
                continue;
            }
            if (lp->status == ZLM_STAT_UNBOUNDED) {
                if (param_int(env, kParamColdNodes) != 0 && param_int(env, ZLM_PARAM_PREIND) != 0 && status == 0) {
                    (void)param_set_int(env, ZLM_PARAM_PREIND, 0);
                    ++resolves;
                    continue;
                }
                if (method != 1 && !qcp) {
                    // Only the primal simplex leaves a ray the search trusts.
                    method = 1;
                    ++resolves;
                    continue;
                }
                // With every integer column fixed nothing is left to
                // divide, so the ray decides the node. One found from a
                // carried-over basis is confirmed from a fresh start: on
                // columns spanning 1e9 such a start has ended "unbounded"
                // for a relaxation with a finite optimum.
                if (!qcp && !cold_tried && status == 0 && param_int(env, ZLM_PARAM_ADVIND) != 0 &&
                    all_integers_fixed(lp, ctype, clock)) {
                    (void)param_set_int(env, ZLM_PARAM_ADVIND, 0);
                    cold_tried = true;
                    ++resolves;
                    continue;
                }
            }
            // An infeasible end that the LP presolve gave, before any
            // simplex pivot, proves nothing the relaxation's own solve would
            // confirm: its checks hold a row to the tolerance in the row's
            // own units, the simplex holds it scaled. A column fixed through
            // an entry of 1e-7 at 7e-10 from its row's value carried, under
            // an entry of 2000, a miss of 1.4e-6 into an equality of 4000:
            // presolve called the root relaxation of a feasible draw
            // infeasible, the dual simplex solves it at its optimum, and the
            // search proved -0.5 for -8.5. Solved once more without presolve,
            // only the simplex's own verdict stands.
            if (lp->status == ZLM_STAT_INFEASIBLE && status == 0 && !qcp && !lp_has_simplex_solution(lp) &&
                param_int(env, ZLM_PARAM_PREIND) != 0) {
                (void)param_set_int(env, ZLM_PARAM_PREIND, 0);
                ++resolves;
                continue;
            }
            // A linearised nonconvex QP's relaxation whose optimum under
            // scaling misses the rows in the problem's own units (by 4.6e-6
            // on an equality of entries near 2.5, with its products holding)
            // leaves the node nothing to divide: no product misses, and no
            // integer column is left. Once more from its basis without
            // scaling, the point holds the rows and the node goes on as any
            // other.
            if (lp->status == ZLM_STAT_OPTIMAL_INFEAS && status == 0 && !qcp && !unscaled_tried &&
                lp->indefqp != nullptr && param_int(env, ZLM_PARAM_SCAIND) != -1) {
                (void)param_set_int(env, ZLM_PARAM_SCAIND, -1);
                (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
                unscaled_tried = true;
                ++resolves;
                continue;
            }
            break;
        }
        // A simplex that ends on the best basis it could reach proves
        // nothing about the relaxation: the dual simplex goes on from that
        // basis, and only an optimum it proves, or a limit that stops it,
        // replaces that end. Anything else it claims on a relaxation the
        // primal could not settle (an overflowing objective "infeasible",
        // a stop at the cutoff) is no verdict either, and the node keeps
        // the unproven end without a usable point.
        if (run && status == 0 && !qcp && lp->status == ZLM_STAT_NUM_BEST && lp_has_simplex_solution(lp)) {
            (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
            std::int64_t its = 0;
            status = run_method(env, lp, 2, &its);
            if (iterations != nullptr) *iterations += its;
            pre_free_state(env, lp);
            ++resolves;
            // With every integer column fixed nothing divides the node, so
            // an end without a verdict leaves the search unsolved. The dual
            // goes on once more from the basis it reached, in the problem's
            // own units: where a column 2e-6 wide meets entries of 3e6, the
            // scaled dual stopped at the cutoff without a proof, its node
            // 4e-6 below the incumbent, and the search ended unsolved (109)
            // on the optimum; unscaled, it proves an optimum above the
            // cutoff. Only an optimum it proves is taken.
            if (status == 0 && lp->status != ZLM_STAT_OPTIMAL && !limit_status(lp->status) &&
                lp_has_simplex_solution(lp) && param_int(env, ZLM_PARAM_SCAIND) != -1 && ctype != nullptr &&
                all_integers_fixed(lp, ctype, clock)) {
                (void)param_set_int(env, ZLM_PARAM_SCAIND, -1);
                its = 0;
                status = run_method(env, lp, 2, &its);
                if (iterations != nullptr) *iterations += its;
                pre_free_state(env, lp);
                ++resolves;
                if (status != 0 && !fatal_error(status)) status = 0;
            }
            if (status == 0 && lp->status != ZLM_STAT_OPTIMAL && !limit_status(lp->status) &&
                lp_has_solution_record(lp)) {
                lp->status = ZLM_STAT_NUM_BEST;
                lp->solution->pfeas = 0;
                lp->solution->dfeas = 0;
            }
        }
        // An optimum, a stop at the cutoff or an unbounded ray that the
        // reduced costs do not prove (see unproven_objective) is solved
        // again from its basis under geometric scaling, whose column factors
        // bring a tiny entry on a far-travelling column up to a size the
        // tolerances see. A "ray" along a free column whose reduced cost is
        // noise once made nodes of a bounded relaxation unbounded, and the
        // domain splits that followed crept towards the optimum for ever.
        if (run && status == 0 && !qcp && ctype != nullptr &&
            (lp->status == ZLM_STAT_OPTIMAL || lp->status == ZLM_STAT_UNBOUNDED || obj_limit_status(lp->status) ||
             lp->status == ZLM_STAT_INFEASIBLE) &&
            lp_has_simplex_solution(lp) &&
            param_int(env, ZLM_PARAM_SCAIND) < 1 && has_far_travel(lp, clock)) {
            const bool infeasible = lp->status == ZLM_STAT_INFEASIBLE;
            const double gap = infeasible ? 0.0 : unproven_objective(env, lp, clock);
            double obj = 0.0;
            // An unbounded end is proven by a column whose reduced cost
            // gains without limit; when no reduced cost gains without limit,
            // the "ray" stands on noise: after a cut with an entry of 7e-10
            // on a column free below, the root relaxation ended unbounded
            // at 0 with every reduced cost zero, and the search read 0 as
            // the root bound of a problem whose optimum is -4.
            const bool unproven_ray = lp->status == ZLM_STAT_UNBOUNDED && gap < kUnboundedGain;
            if (unproven_ray || (infeasible && !infeasibility_proven(env, lp)) ||
                (gap > 0.0 && lp_get_objval(env, lp, &obj) == 0 && gap > gap_worth_solving(env, obj))) {
                (void)param_set_int(env, ZLM_PARAM_SCAIND, 1);
                (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
                (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, 1e75);
                (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, -1e75);
                std::int64_t its = 0;
                status = run_method(env, lp, method, &its);
                if (iterations != nullptr) *iterations += its;
                pre_free_state(env, lp);
                ++resolves;
            }
        }
        // The search reads the node's fractional columns, penalties and
        // trials through basis positions, which only the dual simplex's
        // solution record keeps: an optimum another method reached is
        // handed to the dual from its final basis (a factorization, rarely
        // a pivot).
        if (run && status == 0 && !qcp && lp->status == ZLM_STAT_OPTIMAL && lp_has_simplex_solution(lp) &&
            lp->solution->method != kAlgDual) {
            (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
            std::int64_t its = 0;
            status = run_method(env, lp, 2, &its);
            if (iterations != nullptr) *iterations += its;
            ++resolves;
        }
        // Zero-cost binaries left fractional move to integral values where
        // their rows allow, at the same objective. On its own errors the
        // settling puts the LP back as it came; only those that end the
        // search pass on.
        if (run && status == 0 && !qcp && ctype != nullptr && controls != nullptr &&
            lp->status == ZLM_STAT_OPTIMAL && !lp_has_qobj_type(lp)) {
            const int rc = node_lp_settle_zero_cost_binaries(env, lp, ctype, param_dbl(env, ZLM_PARAM_EPINT));
            if (rc != 0 && fatal_error(rc)) status = rc;
        }

        // The QP simplex's infeasible end on a relaxation whose linear part
        // holds a point is no proof: a convex objective over a nonempty set
        // is never infeasible. On a column 1e-6 wide under entries of 3e6
        // its dual found no pivot it trusted and called the root of a
        // feasible draw infeasible (with scaling and without); taken
        // unchecked, such an end closes a node whatever it holds. The
        // barrier, which needs no pivot, solves the relaxation once more:
        // its optimum replaces the end, its infeasible end confirms it (the
        // linear part's point holds only within the tolerances), and any
        // other end leaves the node without a verdict. Where the barrier
        // was the method, it solves once more from no basis, and an end
        // that still says infeasible is no verdict.
        if (run && status == 0 && !qcp && lp_has_qobj_type(lp) && lp->status == ZLM_STAT_INFEASIBLE) {
            bool holds = false;
            const int rc = linear_part_holds_point(env, lp, &holds);
            if (rc != 0 && fatal_error(rc)) status = rc;
            if (status == 0 && rc == 0 && holds) {
                const bool by_barrier = method != 4;
                (void)param_set_int(env, ZLM_PARAM_ADVIND, 0);
                std::int64_t its = 0;
                status = run_method(env, lp, by_barrier ? 4 : method, &its);
                if (iterations != nullptr) *iterations += its;
                pre_free_state(env, lp);
                ++resolves;
                if (status != 0 && !fatal_error(status)) status = 0;
                const int end = lp->status;
                const bool no_verdict = by_barrier ? end != ZLM_STAT_OPTIMAL && end != ZLM_STAT_INFEASIBLE &&
                                                         !obj_limit_status(end) && !limit_status(end)
                                                   : end == ZLM_STAT_INFEASIBLE;
                if (status == 0 && no_verdict && lp_has_solution_record(lp)) {
                    lp->status = ZLM_STAT_NUM_BEST;
                    lp->solution->pfeas = 0;
                    lp->solution->dfeas = 0;
                }
            }
        }
        // A quadratic objective's relaxation is solved by the QP simplex,
        // which no dual simplex confirms, and its stop at the objective
        // limit proves nothing, short of the limit or past it: on a node
        // that held a point at -24.2 it stopped "at the limit" at -20.29
        // with the cutoff at -18.6 (then called the node infeasible on its
        // next solve), and the search proved -18.6 optimal where -20.2 is;
        // at the root of kinds draw 2601/267 it stopped at -18.5, the value
        // of a feasible point that is not the relaxation's optimum, past
        // the cutoff -18.5 its incumbent gave, where the relaxation's
        // optimum and the draw's is -21.5, and the search proved -18.5. A
        // stop at the limit is solved once more from its basis with the
        // limits put aside, and only an optimum that solve proves replaces
        // it (cut off by its value where that passes the cutoff): left as
        // it was, the root of a draw whose start held the optimum (-50)
        // stopped at -53 under a cutoff of -50, again at every resolve, and
        // the search ended unsolved (109). Any other end is no verdict: the
        // node has no usable point and no bound.
        if (run && status == 0 && !qcp && lp_has_qobj_type(lp) && lp_has_solution_record(lp)) {
            if (obj_limit_status(lp->status)) {
                status = solve_again_for_optimum(env, lp, method, true, iterations);
                ++resolves;
            }
        }
        // The cone barrier meets its rows and the objective's cone only to
        // its convergence tolerance, and neither its primal nor its dual
        // objective is then a bound: on MIQCP draw 10504/3/45 a node whose
        // optimum is 1.3576632 ended "optimal" at 1.3576648 (dual 1.3576647,
        // rows missed by 8.7e-6), over a cutoff of 1.357664, and the search
        // called the model infeasible. A value that reaches the cutoff by
        // less than the tolerance can be off is shown again at tight
        // tolerances, and so is the value of a node with every integer
        // fixed or an integral point where the gap asks for more than the
        // tolerance shows: such a node closes on its point, and on draw
        // 10502/3/281 one with x2 free in [1, 4] closed on an integral
        // point at -7.4333433 where its optimum is -7.4333437, the search
        // ending optimal 4.2e-7 above the optimum. Where none of the tight
        // solves converges the loose solve stands with its value lowered by
        // that margin, so the node is kept (a leaf is then not closed on
        // its point).
        if (run && status == 0 && qcp && lp->status == ZLM_STAT_OPTIMAL) {
            double z = 0.0;
            const double comp = param_dbl(env, ZLM_PARAM_BARQCPEPCOMP);
            if (lp_get_objval(env, lp, &z) == 0) {
                z *= d->objsense;
                const double room = kQcpValueRoom * comp * (std::fabs(z) + 1.0);
                const double gap = std::max(param_dbl(env, ZLM_PARAM_EPAGAP),
                                            param_dbl(env, ZLM_PARAM_EPGAP) * std::fabs(z));
                const bool near_cutoff = z >= cutoff && z - room < cutoff;
                // The same relaxation at the same loose value as the one
                // last left unshown: its tight solves stall as they did (on
                // MIQCP draw 10504/3/27 every root cut round ran both again
                // to their limits, 18.8 of the root's 24.5 ticks).
                const bool stalled_before = controls != nullptr && controls->qcp_unshown_set != 0 &&
                                            controls->qcp_unshown_node == controls->node_counter &&
                                            controls->qcp_unshown_rows == d->nrows &&
                                            controls->qcp_unshown_value == z;
                const bool show = near_cutoff || (room > gap && (all_integers_fixed(lp, ctype, clock) ||
                                                                 point_integral(env, lp, ctype, controls, clock)));
                if (show && stalled_before) {
                    unshown = room;
                } else if (show) {
                    const param_saved saved_comp = param_remember(env, ZLM_PARAM_BARQCPEPCOMP);
                    const param_saved saved_its = param_remember(env, ZLM_PARAM_BARITLIM);
                    // A barrier that converges goes on from the loose end
                    // for a few steps more; one that stalls short of the
                    // tight tolerance would run on to its limit.
                    const std::int64_t loose_its = lp_get_baritcnt(env, lp, nullptr);
                    if (loose_its > 0)
                        (void)param_set_long(env, ZLM_PARAM_BARITLIM,
                                             std::min(param_long(env, ZLM_PARAM_BARITLIM),
                                                      kQcpShowIterFactor * loose_its + kQcpShowIterExtra));
                    bool shown = false;
                    for (const double t : kQcpShowLadder) {
                        if (!(comp > t)) continue;
                        (void)param_set_dbl(env, ZLM_PARAM_BARQCPEPCOMP, t);
                        lp_clear_solution_flag(lp);
                        std::int64_t its = 0;
                        status = run_method(env, lp, method, &its);
                        if (iterations != nullptr) *iterations += its;
                        if (status != 0 || lp->status == ZLM_STAT_OPTIMAL) {
                            shown = status == 0;
                            break;
                        }
                    }
                    param_put_back(env, saved_its);
                    param_put_back(env, saved_comp);
                    if (status == 0 && !shown) {
                        lp_clear_solution_flag(lp);
                        std::int64_t its = 0;
                        status = run_method(env, lp, method, &its);
                        if (iterations != nullptr) *iterations += its;
                        if (status == 0 && lp->status == ZLM_STAT_OPTIMAL) {
                            unshown = room;
                            if (controls != nullptr) {
                                controls->qcp_unshown_set = 1;
                                controls->qcp_unshown_node = controls->node_counter;
                                controls->qcp_unshown_rows = d->nrows;
                                controls->qcp_unshown_value = z;
                            }
                        }
                    }
                }
            }
        }
        // A quadratic objective's relaxation that the QP simplex, warm from
        // its parent's basis, ends without a verdict leaves a node with
        // every integer fixed nothing to divide: kept open, it ended the
        // search unsolved (109) on the optimum, where the node's rows have
        // no point at all (a piecewise-linear segment switched off held its
        // argument 0.07 short of a row's need) and the QP solved cold calls
        // it infeasible. A convex objective over an empty set is infeasible:
        // where the linear part (the same rows and bounds) is empty by the
        // dual simplex's own Farkas ray, so is the relaxation. Any other
        // end of that look leaves the node as it was.
        // Where the linear part holds a point, the QP is solved once more
        // cold, with the objective limits put aside: warm from its
        // parent's basis the QP simplex ended such leaves without a
        // verdict, where solved from no basis they are optimal at -79.2
        // above the cutoff -155.2; kept open under their parent's bound
        // -207.8, they ended the search unsolved (109) on the optimum
        // (kinds 2630/266, three threads). Only an optimum that solve
        // proves replaces the end.
        if (run && status == 0 && !qcp && lp_has_qobj_type(lp) && lp->status == ZLM_STAT_NUM_BEST &&
            ctype != nullptr && all_integers_fixed(lp, ctype, clock)) {
            int empty = 0;
            const int rc = miqcp_linear_part_infeasible(env, lp, &empty);
            if (rc != 0 && fatal_error(rc)) status = rc;
            else if (rc == 0 && empty != 0) lp->status = ZLM_STAT_INFEASIBLE;
            if (status == 0 && lp->status == ZLM_STAT_NUM_BEST) {
                status = solve_again_for_optimum(env, lp, method, false, iterations);
                ++resolves;
            }
        }
        if (!skip_outcome) {
            if (status != 0 && !fatal_error(status)) {
                if (fault != nullptr) node_lp_fault_set(fault, status, -1);
                // A solve that failed without an outcome (the QP simplex
                // found its basis singular) leaves the record of an earlier
                // solve, its values no longer current but its feasibility
                // flags still set: read as the node's point, the values
                // failed with 1217 and the search ended in that error with
                // an incumbent in hand. The node has no usable point and no
                // bound of its own, and is divided as such.
                if (lp->status == 0) {
                    if (lp->solution != nullptr) {
                        lp->solution->current = 0;
                        lp->solution->pfeas = 0;
                        lp->solution->dfeas = 0;
                    }
                    if (objective != nullptr) *objective = kUnboundedObjective;
                }
                status = 0;
            }
            if (status == 0) {
                const int s = lp->status;
                if (s == ZLM_STAT_ABORT_IT_LIM && budget_limited) {
                    status = kNodeItLimit;
                } else if (s == ZLM_STAT_ABORT_TIME_LIM) {
                    status = ZLMMIP_TIME_LIM_INFEAS;
                } else if (s == ZLM_STAT_ABORT_DETTIME_LIM) {
                    status = ZLMMIP_DETTIME_LIM_INFEAS;
                } else if (s == ZLM_STAT_ABORT_USER) {
                    status = ZLMMIP_ABORT_INFEAS;
                } else if (!lp_solution_primal_feasible(lp) && s != ZLM_STAT_INFEASIBLE && !obj_limit_status(s) &&
                           fault != nullptr && !node_lp_fault_present(fault) && lp_has_solution_record(lp)) {
                    // A relaxation without a proper outcome tells the caller
                    // how it ended.
                    node_lp_fault_set(fault, s, lp->solution->method);
                }
            }
        }
    }

    // The condition of the basis, sampled as the controls ask; statistics
    // only, so a basis that cannot be examined does not spoil the node.
    if (status == 0 && !no_solve && controls != nullptr && state != nullptr && state->kappa != nullptr &&
        lp_has_simplex_solution(lp))
        (void)mipprog_kappa_record(env, controls->s.kappa_level, state->kappa, lp);

    if (status == 0 && !no_solve && (objective != nullptr || x != nullptr)) {
        bool stored = false;
        // The primal flag alone is not enough: a dual simplex that ended
        // infeasible after cut rows entered could leave it set without
        // any values to read, and the read failed with 1217, which ended
        // the whole search.
        if (lp_solution_primal_feasible(lp) && lp_has_any_solution(lp)) {
            double obj = 0.0;
            status = lp_get_solution(env, lp, nullptr, objective != nullptr ? &obj : nullptr, x, nullptr, nullptr,
                                     nullptr);
            if (status == 0 && objective != nullptr) {
                *objective = d->objsense * obj - unshown;
                stored = true;
            }
        } else if (objective != nullptr && !obj_limit_status(lp->status)) {
            if (lp_has_solution_record(lp) && lp_solution_dual_feasible(lp)) {
                double obj = 0.0;
                if (lp_get_objval(env, lp, &obj) == 0) {
                    *objective = d->objsense * obj;
                    stored = true;
                }
            }
            if (unbounded_status(lp->status)) {
                *objective = kUnboundedObjective;
                stored = true;
            }
        }
        if (!stored && objective != nullptr && param_int(env, kParamCutoffMode) != 0 && obj_limit_status(lp->status))
            *objective = cutoff;
    }

    clk_charge(clock, resolves);
    lim_call_prof_callback(env, 3);
    if (ticks != nullptr) *ticks += static_cast<std::int64_t>(clk_count(clock) - start);
    if (verbose)
        for (int i = 0; i < kSubDisplayCount; ++i) (void)param_set_int(env, kSubDisplays[i], displays[i]);
    for (const param_saved& p : saved) param_put_back(env, p);
    return status;
}

}  // namespace zelmo
