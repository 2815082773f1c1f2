// Nodes that the variable rules cannot divide: a relaxation without a
// primal-feasible point (or an unbounded one) still needs children, found
// by a violated set, an indicator, a domain split or, for an unbounded
// node without any bound, a feasibility MIP that decides whether the whole
// problem is unbounded; a point that violates nothing but was rejected is
// excluded by a local cut.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/memory.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

std::int64_t bc_next_seqnum(search_controls* controls);

namespace {

constexpr int kHiddenNodeMode = 2113;
constexpr int kHiddenPruneAtReference = 2112;
constexpr int kHiddenRootDecides = 2123;
constexpr int kHiddenDualRecompute = 1017;
constexpr double kFixedWidth = 1e-10;
constexpr double kNoBound = -1e36;
constexpr int kPopulatePhaseTwo = 2;
// Node states of node processing.
constexpr int kStateInfeasible = 1;
constexpr int kStateHandedOver = 5;

std::int64_t next_seq(search_controls* c) { return bc_next_seqnum(c); }

// Grows the array to two records; the numbers of records the caller
// already counted stay, the others are drawn.
int two_records(zlmenv* env, search_controls* c, branch_child** children, std::int32_t* capacity,
                std::int32_t count, std::int64_t seq[2], bool keep) {
    if (*capacity < 2)
        if (int rc = branch_child_grow(env, children, capacity, 2); rc != 0) return rc;
    for (int k = 0; k < 2; ++k)
        seq[k] = keep && count > k ? branch_child_seqnum(&(*children)[k]) : next_seq(c);
    return 0;
}

int ensure_bounds(zlmenv* env, branch_child* child) {
    if (child->bounds != nullptr) return 0;
    int rc = 0;
    child->bounds = node_bdlist_create(env, &rc);
    return rc;
}

// Integral within t on every non-continuous column.
bool integral(const zlmlp* lp, const char* ctypes, const double* x, double t) {
    for (std::int32_t j = 0; j < lp->data->ncols; ++j)
        if (ctypes[j] != 'C' && x[j] - std::floor(x[j] + t) > t) return false;
    return true;
}

// The feasibility MIP of an unbounded node: the node's box with a zero
// objective. 0 with *outcome 1 (feasible), 0 (proved infeasible) or -1
// (neither: the sub-MIP ended without a proof), or the limit status
// 108 / 132 returned as such; an error otherwise.
int feasibility_mip(zlmenv* env, zlmlp* problem, zlmlp* node_lp, search_controls* c, const sos_data* sets,
                    const ind_table* indicators, const char* ctypes, int* outcome) {
    *outcome = 0;
    zlmenv* child = nullptr;
    if (int rc = bc_subenv_create(env, 0, &child); rc != 0) return rc;
    zlmlp* sub = nullptr;
    mem_allocator* al = env_allocator(env);
    auto* colmap = blk_alloc<std::int32_t>(al, std::max(node_lp->data->ncols, 1));
    heur_submip_out out{colmap, nullptr, 0, 0};
    auto done = [&](int rc) {
        if (sub != nullptr) lp_free(child, &sub);
        bc_subenv_free(env, &child);
        mem_free(al, colmap);
        return rc;
    };
    if (colmap == nullptr) return done(ZLMERR_NO_MEMORY);
    // The auxiliary solve stays quiet; the caller's own display level is
    // never touched.
    param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
    param_set_dbl(child, ZLM_PARAM_EPINT, c->s.int_tol_cur);
    param_set_dbl(child, ZLM_PARAM_EPRHS, param_dbl(env, ZLM_PARAM_EPRHS));
    lp_unscale(env, node_lp);
    const lp_data* d = node_lp->data;
    if (int rc = heur_submip_build(env, child, problem, node_lp, &sub, sets, c->s.int_tol_cur, indicators, ctypes,
                                   nullptr, d->lb, d->ub, nullptr, nullptr, 0, 0, &out);
        rc != 0)
        return done(rc);
    if (out.infeasible != 0) return done(0);
    if (sub == nullptr) {
        *outcome = 1;
        return done(0);
    }
    const int rc = lpopt_drive_mip(child, sub, nullptr);
    const int st = sub->status;
    if (rc != 0) return done(rc);
    switch (st) {
        case ZLMMIP_OPTIMAL:
        case ZLMMIP_OPTIMAL_TOL:
        case ZLMMIP_SOL_LIM:
        case ZLMMIP_POPULATESOL_LIM:
        case ZLMMIP_OPTIMAL_POPULATED:
        case ZLMMIP_OPTIMAL_POPULATED_TOL:
        // A solution found before a limit proves feasibility just as well.
        case ZLMMIP_NODE_LIM_FEAS:
        case ZLMMIP_TIME_LIM_FEAS:
        case ZLMMIP_MEM_LIM_FEAS:
        case ZLMMIP_ABORT_FEAS:
        case ZLMMIP_DETTIME_LIM_FEAS:
        // A point found by a search that left a node unsettled is a point.
        case ZLMMIP_FAIL_FEAS: *outcome = 1; return done(0);
        case ZLMMIP_TIME_LIM_INFEAS:
        case ZLMMIP_DETTIME_LIM_INFEAS: return done(st);
        case ZLMMIP_INFEASIBLE: return done(0);
        // Any other end (a failure, a node or memory limit, an abort, an
        // unbounded or undecided answer) proves nothing: read as
        // infeasible, it dropped the node with whatever it held.
        default: *outcome = -1; return done(0);
    }
}

// Re-solves the node relaxation from its bounds with the iteration limit
// and the dual recomputation switched off for the call.
int resolve_node(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctypes,
                 bool was_unbounded) {
    // Without a basis, or with quadratic rows, the relaxation is not solved
    // again here and keeps the outcome it has: clearing that outcome first
    // left a node without any status, which the caller took for an
    // infeasible one.
    if (!lp_has_basis(node_lp) || node_lp->qconstrs != nullptr) return 0;
    chg_notify(env, node_lp, 42);
    const int itlim = param_int(env, ZLM_PARAM_ITLIM);
    const int dual_mode = param_int(env, kHiddenDualRecompute);
    if (!was_unbounded) param_set_int(env, ZLM_PARAM_ITLIM, 0);
    if (dual_mode != 0) {
        node_lp->status = 0;
        param_set_int(env, kHiddenDualRecompute, 0);
    }
    const int rc = node_solve_relaxation(env, state, node_lp, ext, nullptr, ctypes, 2, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
    param_set_int(env, ZLM_PARAM_ITLIM, itlim);
    param_set_int(env, kHiddenDualRecompute, dual_mode);
    return rc;
}

// Children of the first violated set, else of an indicator; none leaves
// *count at 0.
int set_or_indicator(zlmenv* env, const zlmlp* lp, search_controls* c, const sos_ind_args* a, int use_point,
                     branch_child** children, std::int32_t* capacity, std::int32_t* count) {
    if (a->sets != nullptr)
        if (int rc = branch_sos_first_violated(env, lp, c, a->sets, use_point, children, capacity, count);
            rc != 0 || *count > 0)
            return rc;
    if (a->indicators == nullptr) return 0;
    return ind_branch(env, lp, c, c->node_x, c->node_objective, a->indicators, 1, children, capacity, count);
}

}  // namespace

namespace {

// The first set violated at the point (with use_point) or else by the
// upper bounds, its members counted open beyond t; its two children.
int first_violated_set(zlmenv* env, const zlmlp* lp, search_controls* controls, const sos_data* sets, int use_point,
                       double t, branch_child** children, std::int32_t* capacity, std::int32_t* count) {
    *count = 0;
    double* x = controls->node_x;
    auto first_violated = [&](std::int32_t* k, std::int64_t* s) {
        for (*k = 0; *k < sets->count; ++*k) {
            double measure = 0;
            if (branch_sos_split(env, lp, sets, *k, x, &measure, s, t) > 0) return true;
        }
        return false;
    };
    std::int32_t k = -1;
    std::int64_t s = -1;
    bool found = use_point != 0 && first_violated(&k, &s);
    if (!found) {
        // Without a usable point the upper bounds show which members may
        // still be nonzero.
        const lp_data* d = lp->data;
        for (std::int32_t j = 0; j < d->ncols; ++j) x[j] = branch_unscale(lp, j, d->ub[j]);
        found = first_violated(&k, &s);
    }
    if (!found) return 0;
    std::int64_t seq[2];
    if (int rc = two_records(env, controls, children, capacity, 0, seq, false); rc != 0) return rc;
    double left = 0, right = 0;
    branch_sos_child_estimates(env, const_cast<zlmlp*>(lp), sets, nullptr, k, s, t, &left, &right);
    const std::int32_t column = sets->index[s - 1];
    const char kinds[2] = {'L', 'R'};
    const double est[2] = {left, right};
    for (int r = 0; r < 2; ++r) {
        branch_child* ch = &(*children)[r];
        branch_child_set(env, ch, kinds[r], column, k, seq[r], 0.0, controls->node_objective + est[r], 0.0);
        if (int rc = ensure_bounds(env, ch); rc != 0) return rc;
        if (int rc = branch_sos_child_fixings(env, lp, sets, k, s, kinds[r], ch->bounds); rc != 0) return rc;
    }
    *count = 2;
    return 0;
}

}  // namespace

int branch_sos_first_violated(zlmenv* env, const zlmlp* lp, search_controls* controls, const sos_data* sets,
                              int use_point, branch_child** children, std::int32_t* capacity,
                              std::int32_t* count) {
    return first_violated_set(env, lp, controls, sets, use_point, controls->s.int_tol_cur, children, capacity,
                              count);
}

int branch_exclude_assignment(zlmenv* env, const zlmlp* lp, search_controls* controls, const char* ctypes,
                              const sos_data* sets, branch_child** children, std::int32_t* capacity,
                              std::int32_t* count) {
    if (controls->infeas_count != 0) return 0;
    std::int64_t seq[2];
    if (int rc = two_records(env, controls, children, capacity, *count, seq, true); rc != 0) return rc;
    *count = 2;
    branch_child* fix = &(*children)[0];
    branch_child* cut = &(*children)[1];
    for (int r = 0; r < 2; ++r)
        branch_child_set(env, &(*children)[r], 'A', -1, -1, seq[r], 0.0, controls->node_objective, 0.0);
    if (int rc = ensure_bounds(env, fix); rc != 0) return rc;
    if (cut->cuts == nullptr)
        if (int rc = cpool_create(env, 1, 20, kCutDupNone, 0, nullptr, &cut->cuts); rc != 0) return rc;
    if (int rc = ensure_bounds(env, cut); rc != 0) return rc;

    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    // One block for the three value arrays: a node allocates once here.
    mem_allocator* al = env_allocator(env);
    auto* cols = blk_alloc<std::int32_t>(al, std::max(n, 1));
    double* coef = blk_alloc<double>(al, 3 * static_cast<std::int64_t>(std::max(n, 1)));
    double* lower = coef != nullptr ? coef + n : nullptr;
    double* upper = coef != nullptr ? coef + 2 * static_cast<std::int64_t>(n) : nullptr;
    auto release = [&](int rc) {
        mem_free(al, cols);
        mem_free(al, coef);
        return rc;
    };
    if (cols == nullptr || coef == nullptr) return release(ZLMERR_NO_MEMORY);
    std::fill(lower, lower + n, -kInfBound);
    std::fill(upper, upper + n, kInfBound);
    const double* x = controls->node_x;
    double rhs = -1.0;
    std::int32_t listed = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double lb = branch_unscale(lp, j, d->lb[j]), ub = branch_unscale(lp, j, d->ub[j]);
        if (std::fabs(lb - ub) <= kFixedWidth) continue;
        if (ctypes[j] == 'B') {
            if (x[j] < 0.5) {
                coef[listed] = -1.0;
                upper[j] = 0.0;
            } else {
                coef[listed] = 1.0;
                lower[j] = 1.0;
                rhs += 1.0;
            }
        } else if (ctypes[j] == 'I') {
            if (std::fabs(x[j] - lb) < 0.5) {
                coef[listed] = -1.0;
                upper[j] = lb;
                rhs -= lb;
            } else if (std::fabs(x[j] - ub) < 0.5) {
                coef[listed] = 1.0;
                lower[j] = ub;
                rhs += ub;
            } else {
                continue;
            }
        } else {
            continue;
        }
        cols[listed++] = j;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    if (int rc = node_bdlist_absorb_bounds(env, fix->bounds, lower, upper, ctypes, n); rc != 0) return release(rc);
    if (listed > 0) {
        // The listed columns at their current values: one more move away
        // from the point is required.
        int dup = 0, pos = 0, rejected = 0;
        if (int rc = cpool_add_cut_to_pool(env, cut->cuts, 23, 1, listed, 'L', rhs, 1e75, cols, coef, &dup, &pos,
                                           &rejected);
            rc != 0)
            return release(rc);
        return release(0);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const double lb = branch_unscale(lp, j, d->lb[j]), ub = branch_unscale(lp, j, d->ub[j]);
        if (ctypes[j] != 'I' || std::fabs(lb - ub) <= kFixedWidth) continue;
        const double b = std::floor(x[j] + controls->s.int_tol_cur);
        const bool up_room = ub - b > b - lb;
        const double v0 = up_room ? b : b, v1 = up_room ? b + 1.0 : b - 1.0;
        if (int rc = node_bdlist_add(env, fix->bounds, j, up_room ? 'U' : 'L', 'I', v0, nullptr); rc != 0)
            return release(rc);
        if (int rc = node_bdlist_add(env, cut->bounds, j, up_room ? 'L' : 'U', 'I', v1, nullptr); rc != 0)
            return release(rc);
        return release(0);
    }
    if (sets == nullptr) return release(0);
    for (std::int32_t k = 0; k < sets->count; ++k) {
        if (branch_sos_bounds_resolved(lp, sets, k) != 0) continue;
        const std::int64_t a = branch_sos_anchor(env, lp, sets, k, x, controls->s.int_tol_cur);
        for (std::int64_t p = sets->begin[k]; p < sets->begin[k + 1]; ++p) {
            const std::int32_t j = sets->index[p];
            if (ctypes[j] != 'C') continue;
            const bool kept = p == a || (sets->type[k] == '2' && p == a + 1);
            branch_child* target = kept ? cut : fix;
            if (int rc = node_bdlist_add(env, target->bounds, j, 'B', 'C', 0.0, nullptr); rc != 0) return release(rc);
        }
        break;
    }
    return release(0);
}

int branch_sos_indicator(zlmenv* env, mip_solve_state* state, search_controls* controls, const sos_ind_args* a,
                         int* node_state, branch_child** children, std::int32_t* capacity, std::int32_t* count) {
    zlmlp* lp = a->node_lp;
    const lp_data* d = lp->data;
    const bool unbounded = lp_status_unbounded(lp) != 0;
    *count = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        ++work;
        if (d->ub[j] < kInfBound && d->ub[j] - d->lb[j] < -kFixedWidth) {
            clk_charge_env(env, work);
            *node_state = kStateInfeasible;
            return 0;
        }
    }
    clk_charge_env(env, work);
    if (lp_status_it_limit(lp) != 0) return 0;

    const int node_mode = param_int(env, kHiddenNodeMode);
    // The point the node was classified by, to tell whether the re-solve
    // below moved it.
    env_array<double> stale(env, controls->node_x != nullptr ? d->ncols : 0);
    if (controls->node_x != nullptr && stale.p == nullptr && d->ncols > 0) return ZLMERR_NO_MEMORY;
    bool re_solved = false;
    if (controls->infeas_count <= 0 && node_mode == 1) {
        if (state != nullptr && state->incumbents != nullptr &&
            controls->node_objective > inc_prune_bound(state->incumbents))
            return 0;
    } else {
        // What resolve_node solves again from the node's basis.
        const bool resolved = lp_has_basis(lp) != 0 && lp->qconstrs == nullptr;
        if (stale.p != nullptr) {
            std::copy(controls->node_x, controls->node_x + d->ncols, stale.p);
            re_solved = true;
        }
        if (int rc = resolve_node(env, state, lp, a->ext, a->ctypes, unbounded); rc != 0) return rc;
        // Only a relaxation proved infeasible (or stopped at the cutoff)
        // drops the node; a solve that ended any other way proves nothing.
        // That holds for a bounded node solved again here too: one whose
        // bounds a new incumbent's cutoff had tightened since its solve
        // came back stopped at the cutoff with every integer fixed,
        // nothing was left to divide, and the search ended in error 3019
        // with its optimum found and lost.
        const bool proved = lp->status == ZLM_STAT_INFEASIBLE || lp_status_obj_limit(lp) != 0;
        if ((unbounded || resolved) && lp_status_unbounded(lp) == 0 && proved &&
            (lp->solution == nullptr || lp->solution->pfeas == 0)) {
            *node_state = kStateInfeasible;
            return 0;
        }
    }
    int feasible = 0;
    if (lp->solution != nullptr) {
        int method = 0, type = 0, dfeas = 0;
        if (int rc = lp_solninfo(env, lp, &method, &type, &feasible, &dfeas); rc != 0) return rc;
        if (feasible != 0)
            if (int rc = lp_get_x(env, lp, controls->node_x, 0, d->ncols - 1); rc != 0) return rc;
    }
    auto made = [&] {
        controls->infeas_count = 1;
        return 0;
    };
    const double state_bound = state != nullptr ? state->best_bound : -1e75;
    const bool no_bound = state_bound <= kNoBound && (a->node == nullptr || a->node->bound <= kNoBound);
    // A ray of a relaxation that keeps quadratic constraints only through
    // their linear cuts is no ray of the problem: the cones may bound it
    // (draw 1079/175: the outer approximation of a node unbounded, its point
    // integral, and the search answered unbounded on a model whose optimum
    // is -118.5). Such a node is divided as a bounded one would be.
    const bool cones_relaxed = lp->qconstrs != nullptr;
    if (unbounded && (a->sets != nullptr || a->indicators != nullptr) && no_bound && !cones_relaxed) {
        controls->infeas_sum = 1.0;
        if (int rc = set_or_indicator(env, lp, controls, a, feasible, children, capacity, count); rc != 0) return rc;
        if (*count > 0) return made();
        // A set check that finds nothing violated at the point leaves the
        // node's upper bounds in its place; the claim below is about the
        // relaxation's own point, read again. Integral upper bounds stood
        // for an integral point, and a node whose integer columns admitted
        // no point at all answered unbounded (a relaxation's phase two on
        // a piecewise-linear draw, whose optimum is -14).
        if (feasible != 0 && a->sets != nullptr)
            if (int rc = lp_get_x(env, lp, controls->node_x, 0, d->ncols - 1); rc != 0) return rc;
        if (feasible != 0 && integral(lp, a->ctypes, controls->node_x, controls->s.int_tol_cur))
            return ZLMMIP_UNBOUNDED;
        int outcome = 0;
        if (int rc = feasibility_mip(env, a->problem, lp, controls, a->sets, a->indicators, a->ctypes, &outcome);
            rc != 0)
            return rc;
        if (outcome == 1) return ZLMMIP_UNBOUNDED;
        // Undecided, the node leaves the tree unsettled: the search's end
        // then claims neither optimality nor infeasibility over it.
        if (outcome < 0) (void)node_keep_unsettled(env, state, a->node);
        *node_state = kStateInfeasible;
        return 0;
    }

    if (int rc = branch_domain_split(env, lp, controls, a->ctypes, feasible, children, capacity, count); rc != 0)
        return rc;
    if (*count > 0) return made();
    if (int rc = set_or_indicator(env, lp, controls, a, feasible, children, capacity, count); rc != 0) return rc;
    if (*count > 0) return made();
    // The node's point was stale: bounds that node presolve held back until
    // after the solve put it off the node's own bounds (a set member fixed
    // at zero that it still carried), and the re-solve reached an optimum
    // whose point is integral and leaves nothing to divide, the point the
    // node holds. The node goes back to the tree with those bounds as its
    // own, to be solved and its point taken as any other's; nothing divided
    // it, and the search ended in error 3019 with its optimum in that node.
    // A point that met the node's bounds is no stale one: such a node ends
    // here as before (a point the store refused, an enumeration's known
    // one), and the child's fresh point meets them, so it is handed back
    // once.
    if (re_solved && feasible != 0 && lp->status == ZLM_STAT_OPTIMAL &&
        integral(lp, a->ctypes, controls->node_x, controls->s.int_tol_cur)) {
        const double t = controls->s.int_tol_cur;
        auto off = [&](std::int32_t j) {
            const char c = a->ctypes[j];
            if ((c == 'S' || c == 'N') && std::fabs(stale[j]) <= t) return false;
            const double lb = branch_unscale(lp, j, d->lb[j]), ub = branch_unscale(lp, j, d->ub[j]);
            return stale[j] < lb - t * std::max(1.0, std::fabs(lb)) || stale[j] > ub + t * std::max(1.0, std::fabs(ub));
        };
        bool stale_point = false;
        for (std::int32_t j = 0; j < d->ncols && !stale_point; ++j) stale_point = off(j);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols));
        if (stale_point) {
            if (int rc = branch_child_grow(env, children, capacity, 1); rc != 0) return rc;
            branch_child* child = &(*children)[0];
            branch_child_set(env, child, 'A', -1, -1, next_seq(controls), 0.0, controls->node_objective, 0.0);
            if (int rc = ensure_bounds(env, child); rc != 0) return rc;
            for (std::int32_t j = 0; j < d->ncols; ++j) {
                if (!off(j)) continue;
                const char type = a->ctypes[j] == 'B' || a->ctypes[j] == 'I' ? a->ctypes[j] : 'C';
                const double lb = branch_unscale(lp, j, d->lb[j]), ub = branch_unscale(lp, j, d->ub[j]);
                if (int rc = node_bdlist_add(env, child->bounds, j, 'L', type, lb, nullptr); rc != 0) return rc;
                if (int rc = node_bdlist_add(env, child->bounds, j, 'U', type, ub, nullptr); rc != 0) return rc;
            }
            *count = 1;
            return made();
        }
    }
    if (a->pending_status >= 1000) return a->pending_status;
    if (param_int(env, kHiddenRootDecides) != 0 || *node_state == kStateHandedOver) return 0;
    const int phase = state != nullptr ? state->pool_filter_phase : 0;
    // An enumerating search closes here a node whose integral point is
    // known already. A node whose point could not be used (a relaxation
    // without a point, a candidate the model's checks refused) with
    // nothing left to divide is not settled by that: it leaves the tree
    // unsettled, its bound kept for the search's end, as in the
    // optimising search below. Closed as infeasible, it took whatever it
    // held with it, and the search went on to claim optimality over it.
    if (node_mode != 0 || param_int(env, kHiddenPruneAtReference) == 0 || phase == kPopulatePhaseTwo) {
        if (controls->infeas_count > 0) (void)node_keep_unsettled(env, state, a->node);
        *node_state = kStateInfeasible;
        return 0;
    }
    // Under a cutoff carried in as a value alone (the user's problem holds
    // the solution, which the reduced problem's store could not take, as on
    // quadratic constraints), a node whose bound lies within the gap of that
    // value holds nothing the search must still find; without a point of
    // its own the store's gap rule never closes it, and the search ended in
    // error with the user's own feasible start as the answer. Sub-MIPs keep
    // their quiet failure: what their callers do after one is unchanged.
    if (env->submip_depth == 0 && state != nullptr && state->incumbents != nullptr && a->node != nullptr &&
        inc_outside_gap_closed(env, state->incumbents, a->node->bound) != 0) {
        *node_state = kStateInfeasible;
        return 0;
    }
    // Every integer column fixed, a relaxation point the node cannot use and
    // nothing left to divide (a point that misses a row in the problem's own
    // units where huge and tiny coefficients meet, a quadratic row the
    // linearizations hold only within their tolerance). A node whose bound
    // cannot beat the incumbent beyond the gap holds nothing the search
    // still needs. Otherwise nothing is proved about it, so the search ends
    // as a failure with its incumbent (or without one): the error ended
    // seeds with an optimum, the start that was given included, in error
    // 3019. Sub-MIPs keep their quiet failure, which their callers expect.
    if (state != nullptr && state->incumbents != nullptr && inc_has_incumbent(state->incumbents) != 0 &&
        a->node != nullptr) {
        const double o = inc_get_objective(state->incumbents);
        if (a->node->bound >= o || inc_gap_open(env, state->incumbents, a->node->bound) == 0) {
            *node_state = kStateInfeasible;
            return 0;
        }
    }
    // A set whose bounds still leave open more members than its pattern
    // allows, though the split reads them as resolved (a member held below
    // 1e-6 beside two others, under the integrality tolerance), is divided
    // on its bounds alone, every member with room counted. The settle of a
    // node's integer assignment holds such a set's members at zero where
    // the point has them, so it searches only part of the node and proves
    // nothing for it; each child's set is resolved by its bounds, and its
    // settle is the whole child's answer. Left as it was, the node ended
    // the search unsolved with its optimum as the incumbent.
    if (a->sets != nullptr) {
        if (int rc = first_violated_set(env, lp, controls, a->sets, 0, 0.0, children, capacity, count); rc != 0)
            return rc;
        if (*count > 0) return made();
    }
    if (env->submip_depth == 0 && state != nullptr)
        return state->incumbents != nullptr && inc_has_incumbent(state->incumbents) != 0 ? ZLMMIP_FAIL_FEAS
                                                                                        : ZLMMIP_FAIL_INFEAS;
    return ZLMERR_SUBPROB_SOLVE;
}

}  // namespace zelmo
