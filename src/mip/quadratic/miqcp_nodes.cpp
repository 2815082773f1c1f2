// The node side of a MIQCP searched over linear relaxations. The node LP
// is an outer approximation of the cones: its bound is valid, but its
// points may leave the cones. Cone cuts at such points tighten it; an
// integer-feasible point that the cuts do not bring onto the cones is
// settled on the "nodeqcp" sub-problem with its integers fixed, which
// gives the best point of that integer assignment exactly.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/quadratic/miqcp_counts.hpp"
#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

miqcp_branch_counts miqcp_test_branches;

int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* problem, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic, zlmenv* env,
                         zlmlp* node_lp, mip_node* node, std::int32_t* accepted, std::int32_t* detail,
                         std::int32_t* outcome);

namespace {

constexpr double kFixedWidth = 1e-10;
constexpr double kNone = 1e75;
// Cut rounds per node: an integer-feasible point is worth more rounds
// than a fractional one, which branching will move anyway.
constexpr int kIntegerRounds = 20;
constexpr int kBranchRounds = 3;
// Cut rows a node LP may carry beyond its model's before inactive ones go.
constexpr std::int32_t kCutRowFloor = 200;
// The root's outer approximation serves every node below it.
constexpr int kRootRounds = 30;
constexpr int kRootAfterRelaxPasses = 14;
constexpr int kHiddenRootPasses = 2186;
// Hidden: how far the dual simplex trusts its updated values (0: it
// decides on fresh ones and checks an optimum in the problem's own units).
constexpr int kParamDualTrust = 1017;
// The convergence tolerances of a settle tried again after its point came
// out worth less than its value, the tightest first: the barrier may stop
// short of 1e-10 where 1e-9 still converges.
constexpr double kTightConvergence[] = {1e-10, 1e-9};
// The feasibility tolerance of a settle tried again after its point fell
// below the search's bound.
constexpr double kTightFeasibility = 1e-9;

double unscaled(const zlmlp* lp, std::int32_t j, double v) {
    if (!lp_is_scaled(lp) || lp->data->colscale == nullptr || std::fabs(v) >= 1e20) return v;
    return v / lp->data->colscale[j];
}

int resolve_classify(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, int* node_class) {
    search_controls* ctl = a->ext->controls;
    int rc = node_solve_relaxation(env, st, a->node_lp, a->ext, a->ctx, a->ctype, 0, a->fault, a->iterations,
                                   nullptr, &ctl->node_objective, nullptr);
    if (rc != 0 && rc != kNodeItLimit) return rc;
    const double cutoff = st->incumbents != nullptr ? inc_get_cutoff(env, st->incumbents) : kNone;
    return node_classify_relaxation(env, st, a->node_lp, a->ext, a->ctx, a->ctype, cutoff, a->sos, a->ind,
                                    node_class);
}

// Every integer column of x within kNearIntegral of an integer, which x
// then takes; a semi-continuous or semi-integer column counts as not
// integral, since nothing here settles its gap.
constexpr double kNearIntegral = 1e-3;
bool near_integral(zlmenv* env, const zlmlp* lp, const char* ctype, double* x) {
    const std::int32_t n = lp->data->ncols;
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        if (ctype[j] == 'C') continue;
        if (ctype[j] != 'B' && ctype[j] != 'I') return false;
        if (std::fabs(x[j] - std::floor(x[j] + 0.5)) > kNearIntegral) return false;
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (ctype[j] != 'C') x[j] = std::floor(x[j] + 0.5);
    return true;
}

// Whether the settle of the node's point x searches the node's whole
// domain as far as the special ordered sets go: it holds the members of a
// set the node's bounds leave unresolved at zero where x has them, which
// narrows the domain unless the node's bounds keep those members at zero
// too.
bool settle_keeps_sets(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, const double* x) {
    const sos_data* sos = problem->data->sos;
    if (sos == nullptr) return true;
    const lp_data* d = node_lp->data;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    for (std::int32_t k = 0; k < sos->count; ++k) {
        if (branch_sos_bounds_resolved(node_lp, sos, k) != 0) continue;
        for (std::int64_t p = sos->begin[k]; p < sos->begin[k + 1]; ++p) {
            const std::int32_t j = sos->index[p];
            if (j < 0 || j >= d->ncols || std::fabs(x[j]) > epint) continue;
            // A member whose bounds keep it within the integrality tolerance
            // of zero counts as zero, as the set branching reads it.
            const double l = unscaled(node_lp, j, d->lb[j]), u = unscaled(node_lp, j, d->ub[j]);
            if (std::max(std::fabs(l), std::fabs(u)) > epint) return false;
        }
    }
    return true;
}

// The settle holds a semi-continuous column at zero off its lower bound
// where the point has it off; that narrows the node's domain unless the
// node's bounds already keep the column within the tolerance of zero.
bool settle_keeps_semis(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, const double* x) {
    const char* ctype = problem->data->ctype;
    if (ctype == nullptr) return true;
    const lp_data* d = node_lp->data;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (ctype[j] != 'S' || std::fabs(x[j]) > epint) continue;
        const double l = unscaled(node_lp, j, d->lb[j]), u = unscaled(node_lp, j, d->ub[j]);
        if (std::max(std::fabs(l), std::fabs(u)) > epint) return false;
    }
    return true;
}

bool integers_fixed(const zlmlp* lp, const char* ctype) {
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (ctype[j] != 'C' && d->ub[j] - d->lb[j] > kFixedWidth) return false;
    return true;
}

// The sides of the indicators in force at x (their switches read at x)
// on their activity columns' bounds [lo, hi].
void fix_active_indicators(const ind_table* t, std::int32_t n, const double* x, double* lo, double* hi) {
    for (std::int32_t e = 0; e < t->count; ++e) {
        if ((t->disabled != nullptr && t->disabled[e] != 0) || t->state[e] == 5) continue;
        const std::int32_t j = t->target[e];
        const std::int32_t z = t->ind_col[e];
        if (j < 0 || j >= n || (t->state[e] != 4 && (z < 0 || z >= n))) continue;
        if (!ind_table_in_force(t, e, x)) continue;
        const char sense = t->sense[e];
        if (sense == 'E' || sense == 'G') lo[j] = std::max(lo[j], t->rhs[e]);
        if (sense == 'E' || sense == 'L') hi[j] = std::min(hi[j], t->rhs[e]);
        // A side that meets the node's bound only to rounding leaves a point,
        // not crossed bounds the solve would call infeasible.
        if (lo[j] > hi[j] && lo[j] - hi[j] <= 1e-9 * (1.0 + std::fabs(hi[j]))) lo[j] = hi[j] = 0.5 * (lo[j] + hi[j]);
    }
}

}  // namespace

int miqcp_node_strategy(zlmenv* env, const zlmlp* lp) {
    // Without a search there is nothing to keep an outer approximation
    // tight: such a node problem keeps its quadratic constraints.
    const mip_solve_state* st = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    (void)env;
    return st != nullptr ? st->miqcp_relax_mode : 1;
}

int miqcp_node_qcp_create(zlmenv* env, const zlmlp* lp, zlmlp* node, int* made) {
    *made = 0;
    if (lp->qconstrs == nullptr || !lp_has_qconstr_type(lp) || miqcp_node_strategy(env, lp) % 2 != 0) return 0;
    int rc = 0;
    zlmlp* sub = lp_create(env, &rc, "nodeqcp");
    if (sub == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    node->nodeqcp = sub;
    rc = lp_copy_linear_once(env, lp, sub);
    // The cones go over without the lifted-row record: that record
    // describes the node LP's rows, which the sub-problem does not keep.
    if (rc == 0) rc = qcp_copy_qconstrs(env, sub, lp->qconstrs, 0);
    if (rc == 0 && lp_is_scaled(sub)) lp_unscale(env, sub);
    const lp_data* s = lp->data;
    if (rc == 0 && s->ctype != nullptr && s->nint > 0)
        mip_round_int_bounds(env, sub->data->lb, sub->data->ub, s->ctype, sub->data->ncols);
    if (rc == 0) {
        sub->data->objoffset = s->objoffset;
        sub->probtype = kProbNodeQcp;
        rc = miqp_drop_lift_rows(env, lp, sub);
    }
    if (rc != 0) {
        lp_drop_nodeqcp(env, node);
        return rc;
    }
    *made = 1;
    return 0;
}

int miqcp_node_qc_check(zlmenv* env, const zlmlp* node_lp, const double* x) {
    return miqp_cone_point_ok(env, node_lp, x);
}

int miqcp_recheck_candidate(zlmenv* env, const zlmlp* node_lp, const double* x) {
    if (node_lp == nullptr || !lp_has_nodeqcp(node_lp)) return 1;
    return miqp_cone_point_ok(env, node_lp, x);
}

namespace {

int relax_solve(zlmenv* env, const zlmlp* problem, zlmlp* node_lp, double* x, bool fix_integers, bool indicators,
                double* objective, int* status, bool* empty = nullptr, bool outer_only = false) {
    *objective = kNone;
    *status = 0;
    if (empty != nullptr) *empty = false;
    zlmlp* sub = node_lp->nodeqcp;
    if (sub == nullptr) return 0;
    const std::int32_t n = sub->data->ncols;
    const char* ctype = problem->data->ctype;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    env_array<char> lu(env, 2 * static_cast<std::int64_t>(n));
    env_array<double> bd(env, 2 * static_cast<std::int64_t>(n));
    env_array<std::int32_t> ind(env, 2 * static_cast<std::int64_t>(n));
    if (lu.p == nullptr || bd.p == nullptr || ind.p == nullptr) return ZLMERR_NO_MEMORY;
    // The node's bounds; for a repair the integer columns fixed at the
    // point's values, and what else the point settled that the sub-problem
    // does not know of kept as it is: the special ordered sets' members at
    // zero and the semi-continuous columns off. Left free, the solve moved
    // a member at zero to meet a cone while two others of its SOS2 stayed
    // nonzero, and that point became the incumbent.
    // A set the node's bounds resolve already (at most its allowed pattern
    // left open) holds at any point within them: its members stay free, so
    // that the settle's domain is the node's. Held there, a member at zero
    // kept the settle from the set's other open member.
    std::vector<char> held(static_cast<std::size_t>(fix_integers ? n : 0), 0);
    if (const sos_data* sos = problem->data->sos; fix_integers && sos != nullptr)
        for (std::int32_t k = 0; k < sos->count; ++k) {
            if (branch_sos_bounds_resolved(node_lp, sos, k) != 0) continue;
            for (std::int64_t p = sos->begin[k]; p < sos->begin[k + 1]; ++p)
                if (const std::int32_t j = sos->index[p]; j >= 0 && j < n && std::fabs(x[j]) <= epint) held[j] = 1;
        }
    std::vector<double> lo(static_cast<std::size_t>(n)), hi(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        double l = unscaled(node_lp, j, node_lp->data->lb[j]);
        double u = unscaled(node_lp, j, node_lp->data->ub[j]);
        if (fix_integers && ctype != nullptr && ctype[j] != 'C' && ctype[j] != 'S') {
            const double r = std::floor(x[j] + 0.5);
            if (std::fabs(r - x[j]) <= epint && r >= l - epint && r <= u + epint) l = u = r;
        }
        if (fix_integers && ((ctype != nullptr && ctype[j] == 'S' && std::fabs(x[j]) <= epint) || held[j] != 0) &&
            l <= 0.0 && u >= 0.0)
            l = u = 0.0;
        lo[j] = l;
        hi[j] = u;
    }
    // The indicators the point switches on are not rows of the sub-problem:
    // the search meets them by its own bound changes on their activity
    // columns, and the node's bounds need not hold them yet. Left out, the
    // repair settled a node whose switches were all fixed on a point that
    // broke an indicator; that point was refused, and the node was closed
    // with the optimum in it. The sides of those in force go on their
    // activity columns' bounds.
    if (fix_integers && indicators && problem->data->indicators != nullptr)
        fix_active_indicators(problem->data->indicators, n, x, lo.data(), hi.data());
    std::int64_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = lo[j], u = hi[j];
        ind[k] = j;
        lu[k] = 'L';
        bd[k++] = l;
        ind[k] = j;
        lu[k] = 'U';
        bd[k++] = u;
    }
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(n));
    if (int rc = lp_chg_bds(env, sub, k, ind.p, lu.p, bd.p); rc != 0) return rc;
    // The outer road alone starts from no barrier answer.
    int rc = outer_only ? 0 : lpopt_solve_hybbar(env, sub, nullptr);
    if (rc < 0) rc = -rc;
    if (rc == ZLMERR_NO_MEMORY) return rc;
    // Any other failure reads as a solve without a usable answer.
    *status = rc != 0 || outer_only ? -1 : sub->status;
    if (*status == ZLM_STAT_OPTIMAL || *status == ZLM_STAT_NUM_BEST) {
        if ((rc = lp_get_x(env, sub, x, 0, n - 1)) != 0) return rc;
        // A settle whose free columns' heads drifted is solved once more
        // with them capped (miqcp_loose_heads.cpp); the capped problem
        // holds this point, so its optimum is no worse, and it is kept
        // when that solve gives one.
        std::vector<std::pair<std::int32_t, double>> caps;
        if (fix_integers && miqp_loose_head_caps(env, sub, x, hi.data(), &caps)) {
            const std::vector<double> first(x, x + n);
            const int first_status = *status;
            for (const auto& [h, cap] : caps) {
                const char u = 'U';
                if ((rc = lp_chg_bds(env, sub, 1, &h, &u, &cap)) != 0) return rc;
            }
            rc = lpopt_solve_hybbar(env, sub, nullptr);
            if (rc < 0) rc = -rc;
            if (rc == ZLMERR_NO_MEMORY) return rc;
            if (rc == 0 && sub->status == ZLM_STAT_OPTIMAL && lp_get_x(env, sub, x, 0, n - 1) == 0) {
                *status = ZLM_STAT_OPTIMAL;
            } else {
                std::copy(first.begin(), first.end(), x);
                *status = first_status;
            }
        }
    }
    // With the integers fixed a barrier that stopped without the optimum
    // (off the cones, a settle called infeasible) leaves the node unproved;
    // the outer approximation's simplex gives it a second road. A stop on
    // a limit or at the user's request stays as it is.
    const bool stopped = *status == ZLM_STAT_ABORT_TIME_LIM || *status == ZLM_STAT_ABORT_DETTIME_LIM ||
                         *status == ZLM_STAT_ABORT_USER;
    // A stop short of the tolerances whose point holds the cones is used as
    // it is (the caller's own road for it). Sending it to the simplex road
    // as well settled some nodes and left others with a point the model's
    // checks refuse and nothing to divide them by.
    const bool on_cones = *status == ZLM_STAT_NUM_BEST &&
                          miqp_cone_rows_ok(env, sub, x, param_dbl(env, ZLM_PARAM_EPRHS) / 100.0) != 0;
    if (fix_integers && *status != ZLM_STAT_OPTIMAL && !stopped && !on_cones) {
        bool solved = false;
        if ((rc = miqp_outer_settle(env, sub, x, &solved, empty)) != 0) return rc;
        if (solved) *status = ZLM_STAT_OPTIMAL;
    }
    if (*status == ZLM_STAT_OPTIMAL || *status == ZLM_STAT_NUM_BEST) {
        // The sub-problem has no lifted rows, so its lifting columns come
        // back arbitrary: set them from their definitions, which the node
        // LP's lifted rows then hold exactly when the cones do.
        miqp_lift_fill_point(problem, x);
        *objective = problem->data->objsense * qual_objective_value(problem, x, clk_current(env));
    }
    return 0;
}

}  // namespace

int miqp_cone_relax_solve(zlmenv* env, const zlmlp* problem, zlmlp* node_lp, double* x, bool fix_integers,
                          double* objective, int* status) {
    return relax_solve(env, problem, node_lp, x, fix_integers, fix_integers, objective, status);
}

int miqp_cone_repair_point(zlmenv* env, mip_solve_state* state, const zlmlp* problem, zlmlp* node_lp, double* x,
                           double* objective, int* reject, int* feasible, int* stop, bool* empty, bool outer_only,
                           bool* optimal) {
    *objective = kNone;
    if (empty != nullptr) *empty = false;
    if (optimal != nullptr) *optimal = false;
    *reject = 0;
    *feasible = 0;
    *stop = 0;
    if (node_lp->nodeqcp == nullptr) return 0;
    if (miqp_cone_point_ok(env, node_lp, x)) {
        // Nothing to repair; the caller still offers the point, with its
        // own objective.
        *feasible = 1;
        *stop = 1;
        if (optimal != nullptr) *optimal = true;
        *objective = problem->data->objsense * qual_objective_value(problem, x, clk_current(env));
        return 0;
    }
    int status = 0;
    const std::int32_t n = node_lp->data->ncols;
    const std::vector<double> given(x, x + n);
    if (int rc = relax_solve(env, problem, node_lp, x, true, true, objective, &status, empty, outer_only); rc != 0)
        return rc;
    // A solve that stopped short of its tolerances still leaves its best
    // point, and that point may lie on the cones: a node whose integers
    // leave a single point of the rows (a quadratic row met with zero slack
    // only at a column's bound of 2e-6) ends so, and throwing its point
    // away closed the node with the optimum in it. The point goes on when
    // it holds the cones; the offer's checks against the model follow.
    auto usable = [&] {
        return status == ZLM_STAT_OPTIMAL ||
               (status == ZLM_STAT_NUM_BEST && miqp_cone_point_ok(env, node_lp, x) != 0);
    };
    if (!usable() && problem->data->indicators != nullptr) {
        // The indicators' bounds can leave the solve without an optimum (a
        // target pinned among entries of 1e6): once more without them, from
        // the point given, as the search settled before; what that gives
        // is held to the search's bound here and to the whole model by the
        // caller.
        std::copy(given.begin(), given.end(), x);
        if (int rc = relax_solve(env, problem, node_lp, x, true, false, objective, &status, empty, outer_only);
            rc != 0)
            return rc;
    }
    // A point below the search's bound says the solve went wrong, and the
    // usual way is a column pushed past its bound within the feasibility
    // tolerance under a large entry: 3.3e-7 below the bound of a column
    // 1e-6 wide, under an entry of 3e6, moved a row by a whole unit, and
    // the settle of a leaf came out 3 below the root bound. Refused, it
    // left the leaf with nothing to divide and the search unsolved (109).
    // The same settle at a feasibility tolerance of 1e-9 keeps the columns
    // on their bounds.
    const double root = state != nullptr ? state->root_bound : -kNone;
    auto below_root = [&] { return root > -kNone && *objective < root - (std::fabs(root) + 0.01) * 1e-4; };
    if (usable() && below_root()) {
        const param_saved eprhs = param_remember(env, ZLM_PARAM_EPRHS);
        if (param_dbl(env, ZLM_PARAM_EPRHS) > kTightFeasibility) {
            (void)param_set_dbl(env, ZLM_PARAM_EPRHS, kTightFeasibility);
            std::copy(given.begin(), given.end(), x);
            int rc = relax_solve(env, problem, node_lp, x, true, true, objective, &status, empty, outer_only);
            if (rc == 0 && !usable() && problem->data->indicators != nullptr) {
                std::copy(given.begin(), given.end(), x);
                rc = relax_solve(env, problem, node_lp, x, true, false, objective, &status, empty, outer_only);
            }
            param_put_back(env, eprhs);
            if (rc != 0) return rc;
        }
    }
    switch (usable() ? ZLM_STAT_OPTIMAL : status) {
        case ZLM_STAT_OPTIMAL: {
            *feasible = 1;
            const double b = root;
            if (b > -kNone && *objective < b - (std::fabs(b) + 0.01) * 1e-4) {
                *feasible = 0;
                *reject = 1;
            } else if (optimal != nullptr) {
                *optimal = status == ZLM_STAT_OPTIMAL;
            }
            return 0;
        }
        case ZLM_STAT_NUM_BEST:
        case ZLM_STAT_INFEASIBLE: return 0;
        case ZLM_STAT_ABORT_TIME_LIM:
            *reject = 1;
            return ZLMMIP_TIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_DETTIME_LIM:
            *reject = 1;
            return ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_USER:
            *reject = 1;
            return ZLMMIP_ABORT_INFEAS;
        default: *reject = 1; return 0;
    }
}

namespace {

// The integer assignment of x settled on the sub-problem (its continuous
// part solved with the integers fixed) and, when that gives a point of the
// model under the cutoff, offered as an incumbent from this node (when the
// search takes offers at all).
int offer_settled(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, search_controls* ctl, zlmlp* nlp,
                  double* x, std::int32_t n, bool* offered, bool* accepted, bool* settled = nullptr,
                  bool* empty = nullptr, bool outer_only = false) {
    double v = kNone;
    int reject = 0, feasible = 0, stop = 0;
    bool optimal = false;
    const std::vector<double> given(x, x + n);
    if (int rc = miqp_cone_repair_point(env, state, a->problem, nlp, x, &v, &reject, &feasible, &stop, empty,
                                        outer_only, &optimal);
        rc != 0)
        return rc;
    // The cone barrier meets the objective's cone only to its convergence
    // tolerance, and its optimum may be worth more on the user's objective
    // than its value says: on MIQCP draw 10428/3/215 (maximised) a fixed
    // leaf's settle at 4.0839811 was worth 4.0839810, 2.4e-8 below the
    // assignment's optimum; settled on it, the leaf closed, and under a
    // cutoff in between the search called the model infeasible. A settle
    // so short of its value is solved again at the tight convergence
    // tolerance, and one still short of it settles nothing (its point is
    // offered all the same, at what it is worth).
    if (settled != nullptr && feasible != 0 && optimal) {
        bool short_of = false;
        if (int rc = inc_point_short_of_its_value(env, state->incumbents, a->ctx, a->problem, x, v, &short_of);
            rc != 0)
            return rc;
        const double loose = param_dbl(env, ZLM_PARAM_BARQCPEPCOMP);
        for (const double t : kTightConvergence) {
            if (!short_of || outer_only) break;
            if (!(loose > t)) continue;
            const param_saved comp = param_remember(env, ZLM_PARAM_BARQCPEPCOMP);
            (void)param_set_dbl(env, ZLM_PARAM_BARQCPEPCOMP, t);
            std::copy(given.begin(), given.end(), x);
            const int rc = miqp_cone_repair_point(env, state, a->problem, nlp, x, &v, &reject, &feasible, &stop,
                                                  empty, outer_only, &optimal);
            param_put_back(env, comp);
            if (rc != 0) return rc;
            if (feasible == 0 || !optimal) continue;
            if (int src = inc_point_short_of_its_value(env, state->incumbents, a->ctx, a->problem, x, v, &short_of);
                src != 0)
                return src;
        }
        if (short_of) optimal = false;
    }
    // The assignment is settled when the sub-problem's optimum was found
    // and is either no better than the cutoff or a point of the model (an
    // optimum the checks refuse, from the retry without the indicators,
    // bounds the node but is none of its points). A barrier's best point
    // short of its tolerances is only a point: offered, it may become the
    // incumbent, but its value bounds nothing. Taken as the node's answer,
    // a best point 0.6 above the fixed assignment's optimum (a column 1e-6
    // wide under an entry of 1e6, left 3e-7 beyond its bound) closed the
    // node with that optimum in it.
    if (settled != nullptr) *settled = false;
    const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    if (feasible && optimal && !(v < cutoff) && settled != nullptr) *settled = true;
    if (!feasible || !(v < cutoff) || ctl->x_work == nullptr) return 0;
    // The settled point is offered as the node's, which the store takes
    // without the tests of a heuristic's: it must hold on the problem's
    // columns, sets, indicators and rows first. The look is not counted.
    {
        const clk_suspend_guard uncounted(env);
        int holds = 0;
        if (int rc = inc_check_reported(env, a->problem, nullptr, x, &holds); rc != 0) return rc;
        if (holds == 0) return 0;
    }
    if (settled != nullptr) *settled = optimal;
    if (offered != nullptr) *offered = true;
    std::copy(x, x + n, ctl->x_work);
    std::int32_t taken = 0, outcome = 0;
    double got = kNone;
    const int rc = inc_update_from_node(state, state->incumbents, a->problem, ctl, state->pool, a->thread, v,
                                        state->summary.restarts, ctl->node_counter,
                                        ctl->node_counter + state->node_offset, state->progress.node_iterations,
                                        a->ctx, &got, nullptr, 0, 0, env, nullptr, a->node, &taken, nullptr, &outcome);
    if (accepted != nullptr) *accepted = rc == 0 && taken != 0;
    return rc;
}

// The node LP of an integral node with every integer fixed, whose settle
// proved nothing, solved once more at kTightFeasibility: *closes when its
// optimum there reaches the cutoff. An optimum there below it is the
// node's bound from then on, the bound a node left open keeps: what lies
// below it gains only what the search's tolerance lets it, as for a node
// closed here (a leaf met before the incumbent was found, on three
// threads, was kept under its LP's -1.000003 and the search ended with 109
// at the optimum -1.0000002). Without an optimum there (the tolerance may
// be what makes the node feasible) the node keeps its LP's optimum at the
// search's tolerance. The node LP is then solved again at that tolerance,
// as the node's division reads its point.
int tight_outer_closes(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, bool* closes) {
    *closes = false;
    search_controls* ctl = a->ext->controls;
    const double loose = ctl->node_objective;
    mip_node* node = a->node;
    if (node != nullptr && loose > node->bound && loose < kNone) node->bound = loose;
    if (!(param_dbl(env, ZLM_PARAM_EPRHS) > kTightFeasibility)) return 0;
    int tight_class = kClassInteger;
    {
        const param_saved eprhs = param_remember(env, ZLM_PARAM_EPRHS);
        (void)param_set_dbl(env, ZLM_PARAM_EPRHS, kTightFeasibility);
        lp_clear_solution_flag(a->node_lp);
        const int rc = resolve_classify(env, state, a, &tight_class);
        param_put_back(env, eprhs);
        if (rc != 0) return rc;
    }
    if (tight_class == kClassCutoff) {
        *closes = true;
        return 0;
    }
    const double tight = ctl->node_objective;
    if (node != nullptr && tight_class != kClassInfeasible && a->node_lp->status == ZLM_STAT_OPTIMAL &&
        tight > node->bound && tight < kNone)
        node->bound = tight;
    lp_clear_solution_flag(a->node_lp);
    int again = kClassInteger;
    return resolve_classify(env, state, a, &again);
}

int node_pass_rounds(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, int* node_class, int* open) {
    *open = 0;
    zlmlp* nlp = a->node_lp;
    if (!lp_has_nodeqcp(nlp) || mpre_cone_of(state) == nullptr || state->cut_set_shared == nullptr) return 0;
    if (*node_class != kClassInteger && *node_class != kClassBranch) return 0;
    search_controls* ctl = a->ext->controls;
    const std::int32_t n = nlp->data->ncols;
    std::vector<double> x(static_cast<std::size_t>(std::max(n, 1)));
    cut_pool* own = cpool_thread_pool(state->cut_set_shared, a->thread);
    const bool root = a->node != nullptr && a->node->depth == 0;
    bool relaxed = !root;
    // Cuts at x through the thread's pool into the node LP, then the LP
    // solved and classified again; *grown tells whether a row came in.
    auto cut_and_resolve = [&](int mode, bool* grown) {
        *grown = false;
        cone_cut_counts got;
        // A failed derivation is not the node's failure: what it added
        // before still goes in.
        (void)miqp_cone_cuts(env, state, a->problem, own, x.data(), 1e10, mode, nullptr, &got,
                             miqp_cone_lift_in_use(state));
        const std::int32_t rows = nlp->data->nrows;
        int rc = cpool_exchange(env, state->cut_set_shared, a->thread, &ctl->cut_exchange_seen, nullptr);
        if (rc == 0) rc = cpool_load_and_reset(env, nlp, state->cut_set_shared, a->thread);
        if (rc != 0 || nlp->data->nrows == rows) return rc;
        *grown = true;
        if (a->node != nullptr) a->node->direction = 'N';
        return resolve_classify(env, state, a, node_class);
    };
    for (int round = 0;; ++round) {
        if (int rc = lp_get_x(env, nlp, x.data(), 0, n - 1); rc != 0) return rc;
        const bool on_cones = miqp_cone_point_ok(env, nlp, x.data()) != 0;
        const int limit = root ? kRootRounds : *node_class == kClassInteger ? kIntegerRounds : kBranchRounds;
        if (on_cones || round >= limit) {
            if (relaxed) {
                if (on_cones) return 0;
                break;
            }
            // Once at the root: the continuous cone relaxation's optimum
            // gives the point whose cuts close the LP bound onto the
            // relaxation's; an LP bound then well above it means the
            // relaxation's answer cannot be trusted.
            relaxed = true;
            double q = kNone;
            int status = 0;
            if (int rc = miqp_cone_relax_solve(env, a->problem, nlp, x.data(), false, &q, &status); rc != 0)
                return rc;
            auto* cones = static_cast<cone_record*>(state->cone_record_slot.current);
            if (status != ZLM_STAT_OPTIMAL) {
                cones->cut_status = 1;
                if (on_cones) return 0;
                break;
            }
            bool grown = false;
            if (int rc = cut_and_resolve(kConeModeRelaxed, &grown); rc != 0) return rc;
            const double l = ctl->node_objective;
            cones->cut_status = l - q > (std::fabs(q) + 1.0) * 0.1 ? 1 : 0;
            if (*node_class != kClassInteger && *node_class != kClassBranch) return 0;
            round = 0;
            continue;
        }
        bool grown = false;
        if (int rc = cut_and_resolve(kConeModeAlways, &grown); rc != 0) return rc;
        if (!grown) {
            if (relaxed) break;
            round = limit;  // straight to the relaxation
            continue;
        }
        if (*node_class != kClassInteger && *node_class != kClassBranch) return 0;
    }
    if (int rc = lp_get_x(env, nlp, x.data(), 0, n - 1); rc != 0) return rc;
    if (*node_class != kClassInteger) return 0;
    // Integer feasible, off the cones: the integer assignment settled on
    // the sub-problem.
    const bool whole = a->ctype != nullptr && integers_fixed(nlp, a->ctype) &&
                       settle_keeps_sets(env, a->problem, nlp, x.data());
    const bool semis_free = settle_keeps_semis(env, a->problem, nlp, x.data());
    bool settled = false, empty = false;
    if (int rc = offer_settled(env, state, a, ctl, nlp, x.data(), n, nullptr, nullptr, &settled, &empty); rc != 0)
        return rc;
    // With every integer fixed, a barrier answer the model's rows refuse
    // (an optimum, or a stop short of its tolerances on the cones, missing
    // a row whose entries of 1e8 meet a column 2e-6 wide) settles nothing,
    // and such a node, nothing left to divide, ended the search unsolved
    // with a worse incumbent where its own point was the optimum. The same
    // assignment is settled once more by the outer approximation alone,
    // whose simplex holds the rows at its tightest tolerance: its optimum
    // on the cones is the node's answer, a point or a bound.
    if (!settled && !empty && whole && semis_free) {
        if (int rc = lp_get_x(env, nlp, x.data(), 0, n - 1); rc != 0) return rc;
        if (int rc = offer_settled(env, state, a, ctl, nlp, x.data(), n, nullptr, nullptr, &settled, &empty, true);
            rc != 0)
            return rc;
    }
    // With every integer fixed a settle that found the sub-problem's
    // optimum is this node's whole answer. One that ended any other way
    // proves nothing about the node: a cone barrier calling a set of points
    // infeasible (a column 5e-7 wide under an entry of 2e9), a stop short
    // of its tolerances off the cones, or an optimum the model's checks
    // refuse. Closed on such an answer, the node took the optimum with it
    // (a draw reported infeasible, two others a worse point optimal, all
    // with presolve off). It is divided as a node without a usable point
    // instead (its sets, its indicators, an integer domain), and where
    // nothing divides it the search ends unsolved rather than claim a
    // proof it does not have. Otherwise the domain of an integer column
    // is split.
    // A settle that held an unresolved set's members at zero searched only
    // the point's part of the set: the node is divided on the set instead.
    // A settle whose linear part the simplex finds empty at the search's
    // own tolerance, with every integer fixed and nothing else held, is a
    // proof as any node LP's infeasibility is: the node LP's point sat
    // inside its tolerance on a column 6e-7 wide under an entry of 4e9
    // (3700 units off a row), and left open with nothing to divide, the
    // node ended the search in error 3019.
    // A settle that proved nothing, every integer fixed: the node LP, an
    // outer approximation of the cones and so a relaxation of the node,
    // is solved once more at a feasibility tolerance of 1e-9, and an
    // optimum there no better than the cutoff closes the node; its points
    // then gain on the incumbent only what the tolerance lets them. A
    // column 1e-6 wide under an entry of 4e6 beside a row of entry 1e-7
    // (kinds 1599/275) made every fixed leaf 3e-6 better than the optimum
    // within the tolerances, its point refused by the model's checks, and
    // the leaves, kept open under their parent's bound, ended the search
    // with 109 at the optimum and a bound of -4 for -1. A node left open
    // keeps its LP's optimum as its bound (at 1e-9 where there is one).
    bool tight_closed = false;
    if (!settled && !empty && whole && semis_free) {
        if (int rc = tight_outer_closes(env, state, a, &tight_closed); rc != 0) return rc;
    }
    if (tight_closed) {
        *node_class = kClassCutoff;
        dbgsol_node_pruned(env, "an integral node with every integer fixed whose node LP at 1e-9 reaches the cutoff",
                           ctl->node_objective,
                           state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone);
    } else if (!settled && empty && whole && semis_free) {
        *node_class = kClassInfeasible;
        dbgsol_node_pruned(env, "an integral node with every integer fixed whose settle has no point", kNone,
                           state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone);
    } else if (settled && whole) {
        *node_class = kClassCutoff;
        dbgsol_node_pruned(env, "the settle of an integral node with every integer fixed", ctl->node_objective,
                           state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone);
    } else {
        *node_class = kClassBranchNoSolution;
        *open = 1;
    }
    return 0;
}

}  // namespace

int miqcp_node_pass(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, int* node_class, int* open) {
    if (int rc = node_pass_rounds(env, state, a, node_class, open); rc != 0) return rc;
    // Cone cuts skip the cut-row budget of the separators, and every node
    // adds its own: the node LP keeps only the active ones once they
    // outnumber the model's rows (and a floor), so that a deep search does
    // not drag thousands of slack rows through every solve. Deleting rows
    // whose slacks are basic keeps the basis optimal; the LP is solved
    // again so that the caller reads a current solution.
    zlmlp* nlp = a->node_lp;
    if (*node_class != kClassBranch || !lp_has_nodeqcp(nlp) || a->problem == nullptr) return 0;
    const std::int32_t base = node_base_rows(state, a->problem);
    const std::int32_t cut_rows = nlp->data->nrows - base;
    if (cut_rows <= std::max(kCutRowFloor, 2 * base)) return 0;
    // The purge maps the rows after the base onto the shared list, entry
    // by entry: only a node LP that holds exactly the whole list, and no
    // rows of the node's own, is purged (a sub-MIP's or a restarted
    // search's LP may hold rows the list no longer has).
    const search_controls* ctl = a->ext->controls;
    const cut_pool_set* set = state->cut_set_shared;
    const cut_index_list* list = cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
    if (list == nullptr || cpool_list_count(list) != cut_rows || ctl->cut_exchange_seen != cut_rows ||
        ctl->lp_local_count != 0 || (ctl->lp_cuts != nullptr && node_cutref_count(ctl->lp_cuts) != 0) ||
        (ctl->lp_implrows != nullptr && ctl->lp_implrows->count != 0))
        return 0;
    const std::int32_t before = nlp->data->nrows;
    if (int rc = cpool_purge_node_rows(env, state, a->problem, nlp, a->ext->controls, base, 0, 0, a->thread);
        rc != 0)
        return rc;
    if (nlp->data->nrows == before) return 0;
    return resolve_classify(env, state, a, node_class);
}

int miqcp_cutloop_pass(zlmenv* env, mip_solve_state* state, const cut_loop_args* a, int* added) {
    *added = 0;
    zlmlp* nlp = a->node_lp;
    if (!lp_has_nodeqcp(nlp) || mpre_cone_of(state) == nullptr || state->cut_set_shared == nullptr) return 0;
    if (nlp->solution == nullptr || nlp->solution->pfeas == 0) return 0;
    const std::int32_t n = nlp->data->ncols;
    std::vector<double> x(static_cast<std::size_t>(std::max(n, 1)));
    if (int rc = lp_get_x(env, nlp, x.data(), 0, n - 1); rc != 0) return rc;
    if (miqp_cone_point_ok(env, nlp, x.data())) return 0;
    cut_pool* own = cpool_thread_pool(state->cut_set_shared, a->thread);
    cone_cut_counts got;
    // A failed derivation is not the pass's failure: what it added stays.
    (void)miqp_cone_cuts(env, state, a->problem, own, x.data(), 1e10, kConeModeRoot, nullptr, &got,
                         miqp_cone_lift_in_use(state));
    *added = got.added;
    // Once per pass, after the separators have tightened the LP: the cone
    // relaxation over the root's bounds. Its optimum lies on the cones, so
    // when it is also integral it is a point of the model, offered as an
    // incumbent. Its cuts are not taken here: the root took those of the
    // relaxation's optimum before the loop, and a second set at nearly the
    // same point only adds rows to every node LP (on the generated
    // portfolios it took 1.4 to 1.8 times the nodes, the root bound the
    // same).
    auto* cones = static_cast<cone_record*>(state->cone_record_slot.current);
    if (cones == nullptr || cones->cutloop_relaxed != 0 || a->problem == nullptr) return 0;
    cones->cutloop_relaxed = 1;
    miqcp_count(miqcp_test_branches.cutloop_relaxations);
    double q = kNone;
    int status = 0;
    if (int rc = miqp_cone_relax_solve(env, a->problem, nlp, x.data(), false, &q, &status); rc != 0) return rc;
    if (status != ZLM_STAT_OPTIMAL) return 0;
    // The relaxation is solved to the search's loose barrier tolerances,
    // so an integral optimum comes back within about 1e-3 of its integers:
    // rounded, and its continuous part settled on the sub-problem with the
    // integers fixed, it is a point of the model when that solve succeeds.
    search_controls* ctl = a->ext != nullptr ? a->ext->controls : nullptr;
    if (a->ctype == nullptr || !near_integral(env, nlp, a->ctype, x.data()) || ctl == nullptr || ctl->x_work == nullptr)
        return 0;
    bool offered = false, accepted = false;
    if (int rc = offer_settled(env, state, a, ctl, nlp, x.data(), n, &offered, &accepted); rc != 0) return rc;
    if (offered) miqcp_count(miqcp_test_branches.cutloop_offers);
    if (accepted) miqcp_count(miqcp_test_branches.cutloop_incumbents);
    return 0;
}

int miqcp_relax_mode_after_root(int strategy, int verdict) {
    if (verdict >= 0) return 2;
    return strategy == 2 && verdict == -1 ? 2 : 1;
}

int miqcp_root_linearize(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* ctx, node_lp_fault* fault, std::int64_t* iterations, double* objective,
                         double* x, int* verdict) {
    *verdict = 1;
    if (!lp_has_nodeqcp(node_lp) || state == nullptr || mpre_cone_of(state) == nullptr ||
        state->cut_set_shared == nullptr || ext == nullptr || ext->controls == nullptr || x == nullptr)
        return 0;
    if (param_int(env, ZLM_PARAM_STARTALG) == 4) return 0;
    search_controls* ctl = ext->controls;
    const std::int32_t n = node_lp->data->ncols;
    cut_pool* own = cpool_thread_pool(state->cut_set_shared, 0);
    // Passes on the LP point before the cone relaxation is solved, from
    // hidden parameter 2186: 0 gives 7, 1 none, 2 sixteen.
    const int setting = param_int(env, kHiddenRootPasses);
    const int first_passes = setting == 1 ? 0 : setting == 2 ? 16 : 7;
    // A primal-feasible solution of a bounded LP: an unbounded one has no
    // point worth linearising at.
    auto primal_ok = [&]() {
        return node_lp->solution != nullptr && node_lp->solution->pfeas != 0 &&
               node_lp->status != ZLM_STAT_UNBOUNDED && node_lp->status != ZLM_STAT_INForUNBD;
    };
    auto* cones = static_cast<cone_record*>(state->cone_record_slot.current);
    auto cut_and_resolve = [&](int mode, bool* grown) {
        *grown = false;
        cone_cut_counts got;
        int rc = miqp_cone_cuts(env, state, problem, own, x, 1e10, mode, nullptr, &got, cones->aux_word);
        if (rc != 0) return rc;
        const std::int32_t rows = node_lp->data->nrows;
        rc = cpool_exchange(env, state->cut_set_shared, 0, &ctl->cut_exchange_seen, nullptr);
        if (rc == 0) rc = cpool_load_and_reset(env, node_lp, state->cut_set_shared, 0);
        if (rc != 0 || node_lp->data->nrows == rows) return rc;
        *grown = true;
        rc = node_solve_relaxation(env, state, node_lp, ext, ctx, problem->data->ctype, 0, fault, iterations,
                                   nullptr, objective, x);
        return rc == kNodeItLimit ? 0 : rc;
    };
    auto on_cones = [&]() { return miqp_cone_point_ok(env, node_lp, x) != 0; };
    // An unbounded linear root often runs along a member the cones bound
    // by their heads: the cuts -x_h +- x_m <= 0 close such rays.
    if (node_lp->status == ZLM_STAT_UNBOUNDED || node_lp->status == ZLM_STAT_INForUNBD) {
        std::int32_t added = 0;
        if (int rc = miqp_cone_bound_cuts(env, cones, own, &added); rc != 0) return rc;
        const std::int32_t rows = node_lp->data->nrows;
        int rc = cpool_exchange(env, state->cut_set_shared, 0, &ctl->cut_exchange_seen, nullptr);
        if (rc == 0) rc = cpool_load_and_reset(env, node_lp, state->cut_set_shared, 0);
        if (rc == 0 && node_lp->data->nrows > rows) {
            rc = node_solve_relaxation(env, state, node_lp, ext, ctx, problem->data->ctype, 0, fault, iterations,
                                       nullptr, objective, x);
            if (rc == kNodeItLimit) rc = 0;
        }
        if (rc != 0) return rc;
    }
    // The linear root relaxes the cones (its cuts are valid for them): an
    // infeasible one proves the problem infeasible, and the linear road
    // stays to report it. Handing the proof to the cone barrier instead
    // lost it where the barrier ended without a verdict.
    auto proved_infeasible = [&]() { return node_lp->status == ZLM_STAT_INFEASIBLE; };
    if (proved_infeasible()) return 0;
    // A linear root still without a bounded primal solution gives the cuts
    // no point to work from: the outer approximation failed.
    if (!primal_ok()) {
        *verdict = node_lp->status == ZLM_STAT_UNBOUNDED || node_lp->status == ZLM_STAT_INForUNBD ? -2 : -1;
        return 0;
    }
    for (int pass = 0; pass < first_passes && !on_cones(); ++pass) {
        bool grown = false;
        if (int rc = cut_and_resolve(kConeModeRoot, &grown); rc != 0) return rc;
        if (proved_infeasible()) return 0;
        if (!primal_ok()) {
            *verdict = -1;
            return 0;
        }
        if (!grown) return 0;
    }
    if (on_cones()) return 0;
    // The continuous cone relaxation's optimum: its cuts bring the LP
    // bound up to the relaxation's, unless the relaxation is unreliable.
    std::vector<double> keep(x, x + n);
    double q = kNone;
    int status = 0;
    if (int rc = miqp_cone_relax_solve(env, problem, node_lp, x, false, &q, &status); rc != 0) return rc;
    // From the relaxation's point on, the lifted rows get their per-term
    // tangents (here and at every node).
    cones->aux_word = miqp_lift_present(problem) ? 1 : 0;
    if (status != ZLM_STAT_OPTIMAL) {
        cones->cut_status = 1;
        std::copy(keep.begin(), keep.end(), x);
        return 0;
    }
    bool grown = false;
    if (int rc = cut_and_resolve(kConeModeRelaxed, &grown); rc != 0) return rc;
    if (!grown) std::copy(keep.begin(), keep.end(), x);
    if (proved_infeasible()) return 0;
    if (!primal_ok()) {
        *verdict = -1;
        return 0;
    }
    const double margin = (std::fabs(q) + 1.0) * 0.1;
    cones->cut_status = *objective - q > margin ? 1 : 0;
    // An LP bound far below the relaxation's after its own cuts says the
    // linear road cannot follow the cones; an untrusted relaxation says
    // nothing about that.
    if (cones->cut_status == 0 && (q - *objective > margin || q - *objective > 10000.0)) {
        *verdict = -1;
        return 0;
    }
    for (int pass = 0; pass < kRootAfterRelaxPasses && !on_cones(); ++pass) {
        if (int rc = cut_and_resolve(kConeModeRoot, &grown); rc != 0) return rc;
        if (proved_infeasible()) return 0;
        if (!primal_ok()) {
            *verdict = -1;
            return 0;
        }
        if (!grown) return 0;
    }
    return 0;
}

int miqcp_settle_fixed_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                                  search_controls* ctl, const char* ctype, callback_context* ctx, int thread,
                                  mip_node* node, int* closed) {
    *closed = 0;
    // The outer LP keeps the objective's linear part only: a quadratic one
    // would leave its optimum no bound of the node.
    if (node_lp->qconstrs == nullptr || lp_is_scaled(node_lp) != 0 || lp_has_qobj(node_lp) != 0 ||
        problem == nullptr || ctype == nullptr ||
        state == nullptr || ctl == nullptr || ctl->x_work == nullptr || !integers_fixed(node_lp, ctype))
        return 0;
    const std::int32_t n = problem->data->ncols;
    if (node_lp->data->ncols != n) return 0;
    std::vector<double> x(static_cast<std::size_t>(std::max(n, 1)));
    bool solved = false, empty = false;
    if (int rc = miqp_outer_settle(env, node_lp, x.data(), &solved, &empty); rc != 0) return rc;
    // The cuts hold on the cones and the node's rows are its relaxation's,
    // so an empty linear part at the search's own tolerance leaves the node
    // no point, as an infeasible node LP does.
    if (!solved) {
        if (empty) *closed = 2;
        return 0;
    }
    // On its cones the LP optimum is the relaxation's, a bound of the node:
    // at or above the cutoff the node holds nothing better.
    const double v = problem->data->objsense * qual_objective_value(problem, x.data(), clk_current(env));
    const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    if (!(v < cutoff)) {
        *closed = 1;
        return 0;
    }
    // Below it, the node is settled only by a point of the model, offered
    // as the node's; a point the checks refuse settles nothing, but its
    // value still bounds the node, which the caller keeps open under that
    // bound: the node's own bound may be none at all (an unbounded or
    // stopped relaxation), and a search that kept -1e37 for such a node
    // ended unsolved (109) with the rest of its tree done. The look is not
    // counted.
    {
        const clk_suspend_guard uncounted(env);
        int holds = 0;
        if (int rc = inc_check_reported(env, problem, nullptr, x.data(), &holds); rc != 0) return rc;
        if (holds == 0 || !inc_qconstrs_hold(problem, x.data(), param_dbl(env, ZLM_PARAM_EPRHS))) {
            if (node != nullptr && v > node->bound) node->bound = v;
            return 0;
        }
    }
    std::copy(x.begin(), x.begin() + n, ctl->x_work);
    std::int32_t taken = 0, outcome = 0;
    double got = kNone;
    if (int rc = inc_update_from_node(state, state->incumbents, problem, ctl, state->pool, thread, v,
                                      state->summary.restarts, ctl->node_counter,
                                      ctl->node_counter + state->node_offset, state->progress.node_iterations, ctx,
                                      &got, nullptr, 0, 0, env, nullptr, node, &taken, nullptr, &outcome);
        rc != 0)
        return rc;
    *closed = 1;
    return 0;
}

// A heuristic's node LP solution with its integers fixed leaves the cones
// it knows nothing of: the point is settled on the sub-problem first, so
// that what reaches the store is a point of the whole model.
int miqcp_offer_settled_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                              search_controls* ctl, callback_context* ctx, int thread, int* accepted,
                              double* objective) {
    *accepted = 0;
    *objective = kNone;
    if (node_lp->nodeqcp == nullptr || !lp_solution_primal_feasible(node_lp)) return 0;
    const std::int32_t n = node_lp->data->ncols;
    std::vector<double> x(static_cast<std::size_t>(std::max(n, 1)));
    if (int rc = lp_get_x(env, node_lp, x.data(), 0, n - 1); rc != 0) return rc;
    double v = kNone;
    int reject = 0, feasible = 0, stop = 0;
    if (int rc = miqp_cone_repair_point(env, state, problem, node_lp, x.data(), &v, &reject, &feasible, &stop);
        rc != 0)
        return rc;
    const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    if (!feasible || !(v < cutoff) || ctl == nullptr || ctl->x_work == nullptr)
        return 0;
    std::copy(x.begin(), x.begin() + n, ctl->x_work);
    std::int32_t taken = 0;
    double got = kNone;
    const std::int64_t nodes = state->progress.nodes;
    const int rc = inc_update_from_node(state, state->incumbents, problem, ctl, state->pool, thread, v,
                                        state->summary.restarts, nodes, nodes, state->progress.node_iterations, ctx,
                                        &got, nullptr, 0, 1, env, nullptr, ctl->node, &taken, nullptr, nullptr);
    if (rc != 0) return rc;
    if (taken != 0) {
        *accepted = 1;
        *objective = got;
    }
    return 0;
}

int miqcp_linear_part_infeasible(zlmenv* env, const zlmlp* node_lp, int* infeasible) {
    int lp_status = 0;
    const int rc = miqcp_linear_part_status(env, node_lp, &lp_status);
    *infeasible = rc == 0 && lp_status == ZLM_STAT_INFEASIBLE ? 1 : 0;
    return rc;
}

int miqcp_linear_part_status(zlmenv* env, const zlmlp* node_lp, int* lp_status) {
    *lp_status = 0;
    if (node_lp == nullptr) return 0;
    lp_owner linear{env};
    int rc = 0;
    linear.lp = lp_create(env, &rc, "linear");
    if (linear.lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if ((rc = lp_copy_linear_once(env, node_lp, linear.lp)) != 0) return rc;
    // The simplex's own Farkas ray decides; any other end of its solve
    // leaves the question open.
    // An optimum must hold in the problem's own units, so the solve does
    // not trust the search's updated values: a trusted dual skips its pass
    // on the unscaled problem, and it called optimal a linear part whose
    // point missed an equation with an entry of 2e6 by 0.58 (its scaled
    // row by 6e-7), where the rows have no point at all.
    const param_saved trust = param_remember(env, kParamDualTrust);
    (void)param_set_int(env, kParamDualTrust, 0);
    rc = lpopt_solve_dual(env, linear.lp, nullptr);
    param_put_back(env, trust);
    if (rc != 0) return rc;
    *lp_status = linear.lp->status;
    return 0;
}

}  // namespace zelmo
