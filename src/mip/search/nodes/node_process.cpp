// One batch of branch and cut on a worker: for each node the limit checks,
// the cutoff before the solve, the node reductions, the relaxation solve
// with its reduced-cost passes, classification, the branching measurement,
// the cut loop, lazy completion and the incumbent offer, branching and the
// node heuristics, queuing of the children, and publication of the node's
// counts under the state's write lock. The services the steps call live in
// their own files; this file fixes their order and the decisions between.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/benders/benders.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/reduced_cost.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/quadratic/miqp_tighten.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/sos_maxima.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A node is done: the limit test before the next one raises the
// informational callback too, so a caller watching through it (a
// distributed worker's job pausing at its budget, for one) sees the search
// between nodes and not only at its end. Without an informational callback
// the limit test does nothing more, so ordinary runs are unchanged.
void bc_info_due_after_node(search_controls* ctl) { ctl->info_marker = kInfoMarkerRaise; }

constexpr double kNone = 1e75;
constexpr int kHidden2089 = 2089, kHidden2090 = 2090, kHidden2112 = 2112, kHidden2113 = 2113;
constexpr int kHidden2114 = 2114, kHidden2038 = 2038, kHidden2091 = 2091;
constexpr int kMaxRedcostPasses = 10;
// Rounds of late propagation and re-solve at one node.
constexpr int kMaxLateRounds = 3;
// A relaxation value this close to a new bound still lies within it.
constexpr double kPointTol = 1e-9;
constexpr int kMaxDeferredRounds = 10;
// Statistics kinds of node removal.
constexpr int kRemovedPruned = 1, kRemovedFinished = 4, kRemovedNoMemory = 6;
// Cost of scanning or emptying the six buffer slots.
constexpr std::uint64_t kBufferScanUnits = 6;
constexpr int kProfBranchBegin = 18, kProfBranchEnd = 19;

// Empties every slot whose node bound reaches the limit.
void prune_buffer(zlmenv* env, mip_solve_state* st, node_buffer* buf, double limit, int kind, bool all) {
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* node = buf->slots[k];
        if (node == nullptr || (!all && node->bound < limit)) continue;
        node = node_buffer_take_slot(buf, k);
        mipprog_node_removed(env, st->stats, node, kind);
        node_free(env, &node);
    }
    clk_charge_env(env, kBufferScanUnits);
}

// The measurement of a node's branching, for the pseudo-costs.
struct node_measure {
    double change;  // -1: none
    double unit;
    int infeasible;
    int cut_off;
    int estimated;
};

node_measure measure_node(const mip_node* node, int node_class, double cutoff, double z,
                          const pseudocost_table* table, const char* ctype, double int_tol, int* column) {
    node_measure m{-1, 0, 0, 0, 0};
    if (node_class == kClassInfeasible) {
        m.infeasible = 1;
        z = node->bound;
    } else if (node_class == kClassCutoff) {
        m.cut_off = 1;
        if (cutoff >= z) z = cutoff + 1e-10 + 1e-10 * std::fabs(cutoff);
    }
    const char kind = node->direction;
    const bool measured = (kind == 'D' || kind == 'U' || kind == 'L' || kind == 'R') &&
                          (node_class == 0 || node_class == 1 || node_class == 2 || node_class == 4);
    if (!measured) {
        *column = -1;
        return m;
    }
    // The rise is measured from the parent's objective: the child's bound
    // may already hold the one-step penalty or the trial result of its
    // branching, and measuring from there would teach the table only what
    // the estimate missed.
    const double from = node->parent_objective > -1e36 ? node->parent_objective : node->bound;
    m.change = std::max(0.0, z - from);
    if (m.change < 1e-10) m.change = 0;
    const double x = node->branch_value;
    if (kind == 'U' || kind == 'D') {
        // The change the child made: a child that left its column where it
        // was (an indicator column already at its child's side) has none,
        // and its rise teaches the column nothing.
        const std::int32_t j = node->branch_column;
        const bool binary = ctype != nullptr && j >= 0 && ctype[j] == 'B';
        m.unit = pc_child_move(kind, x, binary, node->aux_value, node->child_value, int_tol);
    } else {
        if (std::fabs(x) > 1e-10)
            m.unit = kind == 'L' ? -x : x;
        else
            m.change = -1;
        *column = -1;
    }
    if (m.infeasible && cutoff >= kNone) {
        m.estimated = 1;
        if (m.unit <= 0) {
            const double mean = pc_global_down_mean(table);
            m.change = 20 * (0.1 - mean * m.unit);
        } else {
            const double mean = pc_global_up_mean(table);
            m.change = 20 * (mean * m.unit + 0.1);
        }
    }
    return m;
}

// Everything one call keeps between its nodes.
struct batch {
    zlmenv* menv;
    zlmlp* user;
    mip_solve_state* st;
    zlmlp* lp;
    zlmenv* env;
    zlmlp* nlp;
    node_work_context w;
    search_controls* ctl;
    node_buffer* buf;
    const char* ctype;
    callback_context ctx;
    std::int64_t other_open;
    int status;
    bool ending;
    bool dive_ended;
    bool renewed;
    mip_node* last_q;
    std::int64_t last_q_seq;
    std::uint64_t units;
};

double cutoff_of(batch& b) {
    return b.st->incumbents != nullptr ? inc_get_cutoff(b.env, b.st->incumbents) : kNone;
}

int classify(batch& b, int* node_class) {
    return node_classify_relaxation(b.env, b.st, b.nlp, b.w.ext, &b.ctx, b.ctype, cutoff_of(b),
                                    b.lp->data->sos, b.lp->data->indicators, node_class);
}

int resolve(batch& b, std::int64_t* iterations, int* node_class) {
    int rc = node_solve_relaxation(b.env, b.st, b.nlp, b.w.ext, &b.ctx, b.ctype, 0, nullptr, iterations, nullptr,
                                   &b.ctl->node_objective, nullptr);
    if (rc == 0 || rc == kNodeItLimit) rc = classify(b, node_class);
    return rc;
}

// The feasibility tolerance of a fixed node's second solve.
constexpr double kTightNodeFeasibility = 1e-9;

// Whether the node's bounds fix every column that is not continuous.
bool integers_fixed_at(const zlmlp* node_lp, const char* ctype) {
    if (ctype == nullptr) return false;
    const lp_data* d = node_lp->data;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (ctype[j] != 'C' && d->ub[j] - d->lb[j] > kNodeFixedGap) return false;
    return true;
}

// The convergence tolerance of the second cone barrier solve of a
// relaxation that keeps its quadratic constraints.
constexpr double kTightNodeQcpConvergence = 1e-10;

// An integral point that holds the rows only in scaled units is solved
// again without trusting the simplex's updated values; the node is
// classified again on what that gives.
//
// A relaxation that keeps its quadratic constraints is solved by the cone
// barrier, which has no updated values to distrust: solved again as it was,
// it gives the same point. Its rows hold in the reduced problem's units to
// its convergence tolerance, and postsolve may carry that residual into a
// column it substituted out, enlarged by the entry it was solved from: a
// column of bound 2 came back 3e-6 past it (an entry of 0.149), 6e-6 better
// than the fixed assignment's optimum of -57. Offered as the node's, that
// point beat a MIP start at the optimum, the final check put it back on its
// bound at -57 above the bound the search had proved, and the search ended
// with a feasible status only (kinds 1859/164, start feasible). Such a
// relaxation is solved once more at a tighter convergence tolerance, its
// residual then far inside the feasibility tolerance. An integral point
// there, or an optimum there that reaches the cutoff, is the node's answer;
// any other end (a stop short of the tighter tolerance, a point called
// fractional or no point) leaves the node solved as before.
int settle_point_unscaled(batch& b, std::int64_t* iterations, int* node_class, bool* solved_again) {
    *solved_again = false;
    if (*node_class != kClassInteger) return 0;
    struct resolve_args {
        batch* b;
        std::int64_t* iterations;
        int* node_class;
        bool* solved_again;
    } a{&b, iterations, node_class, solved_again};
    auto again = [](void* p) {
        auto* r = static_cast<resolve_args*>(p);
        *r->solved_again = true;
        zlmenv* env = r->b->env;
        if (!lp_has_qconstr_type(r->b->nlp) || !(param_dbl(env, ZLM_PARAM_BARQCPEPCOMP) > kTightNodeQcpConvergence))
            return resolve(*r->b, r->iterations, r->node_class);
        int rc = 0;
        {
            const param_saved comp = param_remember(env, ZLM_PARAM_BARQCPEPCOMP);
            (void)param_set_dbl(env, ZLM_PARAM_BARQCPEPCOMP, kTightNodeQcpConvergence);
            rc = resolve(*r->b, r->iterations, r->node_class);
            param_put_back(env, comp);
        }
        if (rc != 0 || *r->node_class == kClassInteger || *r->node_class == kClassCutoff) return rc;
        *r->node_class = kClassInteger;
        lp_clear_solution_flag(r->b->nlp);
        return resolve(*r->b, r->iterations, r->node_class);
    };
    return inc_settle_point_unscaled(b.env, b.lp, b.nlp, again, &a);
}

// The convergence tolerances of a fixed node's second cone barrier solve,
// the tightest first: the barrier may stop short of 1e-10 where 1e-9 still
// converges (MIQCP draw 10504/3/196, a fixed leaf whose point at the
// search's tolerance was worth 1.7e-7 more than it was searched at).
constexpr double kTightNodeQcpLadder[] = {kTightNodeQcpConvergence, 1e-9};

// A node with every integer fixed whose point the offer refused on the
// model's checks or found worth less than its searched value, solved once
// more at tight tolerances: its LP at a feasibility tolerance of 1e-9, a
// relaxation that keeps its quadratic constraints by the cone barrier at a
// tight convergence tolerance as well, which it meets only to that
// tolerance, both its rows and the objective's cone. A barrier that stops
// short there is tried at the next of the ladder. *tight_class is the
// class at the last solve, or outcome where no tolerance was looser.
int resolve_fixed_tight(batch& b, std::int64_t* iterations, int outcome, int* tight_class) {
    zlmenv* env = b.env;
    const bool cones = lp_has_qconstr_type(b.nlp) != 0;
    const double comp = param_dbl(env, ZLM_PARAM_BARQCPEPCOMP);
    const bool loose_rows = param_dbl(env, ZLM_PARAM_EPRHS) > kTightNodeFeasibility;
    *tight_class = outcome;
    const param_saved eprhs = param_remember(env, ZLM_PARAM_EPRHS);
    const param_saved saved_comp = param_remember(env, ZLM_PARAM_BARQCPEPCOMP);
    if (loose_rows) (void)param_set_dbl(env, ZLM_PARAM_EPRHS, kTightNodeFeasibility);
    auto again = [&] {
        *tight_class = kClassInteger;
        lp_clear_solution_flag(b.nlp);
        return resolve(b, iterations, tight_class);
    };
    int rc = 0;
    bool solved = false;
    if (cones)
        for (const double t : kTightNodeQcpLadder) {
            if (!(comp > t)) continue;
            (void)param_set_dbl(env, ZLM_PARAM_BARQCPEPCOMP, t);
            rc = again();
            solved = true;
            if (rc != 0 || *tight_class == kClassInteger || *tight_class == kClassCutoff) break;
        }
    if (!solved && loose_rows) rc = again();
    param_put_back(env, saved_comp);
    param_put_back(env, eprhs);
    return rc;
}

// Reduced-cost tightening of a node to be branched on: a column at a bound
// whose reduced cost exceeds the gap between the cutoff and the node's
// objective cannot leave that bound in a better solution, so binaries are
// fixed and general integers bounded in the node LP and in the bound
// changes both children inherit. Only columns at a bound move, and only
// towards the value they sit at, so the node's solution, basis and
// objective stay optimal for the tightened LP: its status is put back
// rather than paid for with a re-solve (which refactors the basis).
// A fixed indicator's implications are the exception: bounds they put on
// other columns can leave the point outside the node, which is then solved
// again.
int tighten_by_reduced_cost(batch& b, mip_node* node, std::int64_t* iterations, int* node_class) {
    if (param_int(b.env, kHidden2091) < 1 || param_int(b.env, kHidden2112) != 1) return 0;
    const double cutoff = cutoff_of(b);
    if (!(std::fabs(cutoff) < 1e74) || b.nlp->qconstrs != nullptr) return 0;
    // A solve stopped short leaves no objective the reduced costs belong to.
    if (!lp_solution_primal_feasible(b.nlp) || !lp_solution_dual_feasible(b.nlp)) return 0;
    const int before = b.nlp->status;
    int moved = 0;
    const int rc =
        branch_rc_tighten_node(b.env, b.nlp, b.st, node, b.ctype, b.ctl, cutoff - b.ctl->node_objective, &moved);
    if (rc != 0) return rc;
    if (moved == 0) {
        b.nlp->status = before;
        return 0;
    }
    node->direction = 'N';
    return resolve(b, iterations, node_class);
}

// The bound changes a node made after its presolve (reduced-cost fixings,
// held-back bounds, probing) propagated over the rows before it branches:
// a column they leave no room for is fixed here, so the relaxation moves
// away from it instead of branching on it into a child that propagation
// alone would refute. A re-solve follows when bounds moved; a conflict
// prunes the node.
int propagate_late_changes(batch& b, mip_node* node, std::int32_t from, std::int64_t* iterations,
                           int* node_class) {
    if (from < 0 || b.ctl->bounds_first == nullptr) return 0;
    const std::int32_t n = b.lp->data->ncols;
    for (int round = 0; round < kMaxLateRounds && *node_class == kClassBranch; ++round) {
        const std::int32_t end = b.ctl->bounds_first->count;
        if (end <= from) return 0;
        std::int32_t applied = 0;
        int infeasible = 0;
        const int status = b.nlp->status;
        node_workspace* ws = b.ctl->workspace;
        const bool point_kept = ws != nullptr && ws->ncols >= n && n > 0 && b.nlp->solution != nullptr &&
                                lp_solution_primal_feasible(b.nlp) && lp_solution_dual_feasible(b.nlp) &&
                                lp_get_x(b.env, b.nlp, ws->relax_x, 0, n - 1) == 0;
        if (int rc = node_propagate_late(b.env, b.st, b.lp, b.nlp, b.ctl, from, &applied, &infeasible); rc != 0)
            return rc;
        if (infeasible != 0) {
            *node_class = kClassInfeasible;
            return 0;
        }
        if (applied == 0) return 0;
        from = end;
        // Bounds that only pin columns where the relaxation already has
        // them keep its point, basis and objective optimal: the status is
        // put back instead of paying a re-solve (which refactors).
        if (point_kept) {
            const double* x = b.ctl->workspace->relax_x;
            bool inside = true;
            for (std::int32_t j = 0; j < n && inside; ++j)
                inside = x[j] >= mpre_node_lp_bound(b.nlp, j, false) - kPointTol &&
                         x[j] <= mpre_node_lp_bound(b.nlp, j, true) + kPointTol;
            clk_charge(clk_current(b.env), static_cast<std::uint64_t>(n));
            if (inside) {
                b.nlp->status = status;
                return 0;
            }
        }
        node->direction = 'N';
        const std::int64_t before = *iterations;
        if (int rc = resolve(b, iterations, node_class); rc != 0) return rc;
        if (*iterations == before) return 0;
    }
    return 0;
}

// Rounds of probing the chosen candidate at one node: each refuted side
// costs a re-solve and a new choice, and a node whose candidates keep
// falling this way is better divided than solved again and again.
constexpr int kMaxProbeRounds = 4;

// The chosen variable branching's column probed on both sides (see
// node_probe_branching). Only two children of one integral column on a
// linear node LP with a point are probed; set branchings, partition rows
// and disjunctions are left as chosen.
int probe_chosen_candidate(batch& b, branch_child** children, int* outcome) {
    *outcome = kProbeNothing;
    if (children == nullptr || *children == nullptr) return 0;
    if (lp_has_nodeqcp(b.nlp) || b.nlp->miqp_side != nullptr || b.nlp->qconstrs != nullptr) return 0;
    if (b.nlp->solution == nullptr || b.nlp->solution->pfeas == 0) return 0;
    int kinds[2] = {0, 0};
    std::int32_t columns[2] = {-1, -1}, sets[2] = {-1, -1};
    double values[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::int64_t seq = 0;
        double estimate = 0, increment = 0, user_estimate = 0;
        branch_child_get(branch_child_at(*children, k), &kinds[k], &columns[k], &sets[k], &values[k], &seq,
                         &estimate, &increment, &user_estimate);
    }
    const bool variable = columns[0] >= 0 && columns[0] == columns[1] && sets[0] < 0 && sets[1] < 0 &&
                          ((kinds[0] == 'U' && kinds[1] == 'D') || (kinds[0] == 'D' && kinds[1] == 'U'));
    if (!variable || !(std::fabs(values[0]) < 2.1e9)) return 0;
    if (int rc = node_probe_branching(b.env, b.st, b.lp, b.nlp, b.ctl, columns[0], values[0], outcome); rc != 0)
        return rc;
    // A single child is the first record.
    const int kept = *outcome == kProbeOnlyDown ? 'D' : *outcome == kProbeOnlyUp ? 'U' : 0;
    if (kept != 0 && kinds[0] != kept) std::swap(**children, *branch_child_at(*children, 1));
    return 0;
}

// A node that node presolve proves infeasible leaves the learned rows
// nothing: without a relaxation there is no proof to learn from, and trees
// that live on those rows grow without them (gt2 with probing: past a
// hundred thousand nodes against some thousands). While the search learns,
// the relaxation is solved all the same and a proof it gives (infeasible, or
// over the cutoff) is learned; the node stays pruned. Sub-MIPs are left as
// they were: their trees are small, and the heuristics' results they give
// the search are best kept as they were.
int learn_from_pruned(batch& b, const mip_node* node, double cutoff, std::int64_t* iterations) {
    if (b.env->submip_depth > 0 || !brow_learns_at_node(b.env, b.lp, b.nlp, b.st, b.ctl)) return 0;
    // A fault of this solve concerns no node the search keeps.
    node_lp_fault fault;
    node_lp_fault_clear(&fault);
    std::int64_t relax_ticks = 0;
    int rc = node_solve_relaxation_tuned(b.env, b.st, b.nlp, b.w.ext, &b.ctx, b.ctype, &fault, iterations,
                                         &relax_ticks, &b.ctl->node_objective, nullptr);
    b.st->node_relax_ticks += relax_ticks;
    if (rc != 0 && rc != kNodeItLimit) return rc;
    rc = 0;
    if (b.nlp->status == ZLM_STAT_INFEASIBLE || lp_status_obj_limit(b.nlp) || b.ctl->node_objective >= cutoff)
        rc = brow_learn_at_node(b.env, b.lp, b.nlp, b.st, b.ctl);
    b.ctl->node_objective = node->bound;
    return rc;
}

// The bounds node presolve held back that cut off the relaxation point,
// with a re-solve after each round that applied some; at most 10 rounds
// while the node stays fractional.
int apply_deferred(batch& b, mip_node* node, std::int64_t* iterations, int* node_class) {
    node_workspace* ws = b.ctl->workspace;
    const std::int32_t n = b.lp->data->ncols;
    for (int round = 0; round < kMaxDeferredRounds && *node_class == kClassBranch; ++round) {
        if (ws == nullptr || node_bdlist_count(ws->deferred_bounds) == 0 || n == 0 || ws->ncols < n) return 0;
        if (b.nlp->solution == nullptr || b.nlp->solution->pfeas == 0) return 0;
        if (int rc = lp_get_x(b.env, b.nlp, ws->relax_x, 0, n - 1); rc != 0) return 0;
        std::int32_t count = 0;
        if (int rc = mpre_apply_deferred_bounds(b.env, b.lp, b.nlp, b.ctl, &count); rc != 0) return rc;
        if (count == 0) return 0;
        node->direction = 'N';
        if (int rc = resolve(b, iterations, node_class); rc != 0) return rc;
    }
    return 0;
}

// The branch-child records left when the call ends reach the delete-node
// callback, unless they never got a sequence number.
void announce_leftover_children(batch& b) {
    if (b.w.children == nullptr || b.w.child_count == nullptr) return;
    branch_child* arr = *static_cast<branch_child**>(b.w.children);
    for (std::int32_t k = 0; arr != nullptr && k < *b.w.child_count; ++k) {
        const branch_child* c = branch_child_at(arr, k);
        const std::int64_t seq = branch_child_seqnum(c);
        if (seq != -1) cb_call_deletenode(b.menv, seq, branch_child_handle(c));
        b.units += 2;
    }
    *b.w.child_count = 0;
}

// The bounds the indicator table implies from the dive's changes, into the
// work arrays as well: the dive's node relaxation holds them already.
int apply_implied(batch& b) {
    const ind_table* table = b.lp->data->indicators;
    const bound_change_list* list = b.ctl->bounds_first;
    if (table == nullptr || node_bdlist_count(list) == 0) return 0;
    if (b.ctl->lp_implied == nullptr) {
        int rc = 0;
        b.ctl->lp_implied = node_bdlist_create(b.env, &rc);
        if (rc != 0) return rc;
    }
    std::int32_t* marks = node_indicator_marks(b.env, b.ctl, b.nlp->data->ncols);
    if (marks == nullptr) return ZLMERR_NO_MEMORY;
    bound_change_list* implied = b.ctl->lp_implied;
    if (int rc = ind_implied_fixings(b.env, nullptr, table, list->count, list->column, list->kind, list->value, marks,
                                     implied, nullptr);
        rc != 0)
        return rc;
    bdlist_apply_bounds(implied, b.w.lower, b.w.upper, clk_current(b.env));
    return 0;
}

// Loads the next node into the node problem: all bounds for a renewed node,
// only the changed ones while a dive goes on.
int install_next(batch& b, bool refresh) {
    const std::int32_t n = b.nlp->data->ncols;
    const std::int32_t m = b.nlp->data->nrows;
    int rc = 0;
    if (refresh && b.st->global_lb != nullptr && b.st->global_ub != nullptr) {
        std::copy(b.st->global_lb, b.st->global_lb + n, b.w.lower);
        std::copy(b.st->global_ub, b.st->global_ub + n, b.w.upper);
        b.units += 4 * static_cast<std::uint64_t>(n);
    }
    mip_node* cur = b.buf->slots[b.buf->current];
    if (b.renewed || cur == nullptr) {
        if (refresh) rc = node_set_lp_bounds(b.env, b.nlp, 0, b.w.lower, b.w.upper, nullptr);
        if (b.ctl->bounds_first != nullptr) b.ctl->bounds_first->count = 0;
    } else if (refresh) {
        bdlist_apply_bounds(b.ctl->bounds_first, b.w.lower, b.w.upper, clk_current(b.env));
        rc = apply_implied(b);
        const std::int64_t r = rc == 0 ? node_lp_set_bounds_changed(b.env, b.nlp, 0, b.w.lower, b.w.upper) : 0;
        if (r < 0) rc = static_cast<int>(-r);
    }
    (void)m;
    if (rc == 0 && b.st->cut_set_shared != nullptr) {
        rc = cpool_exchange(b.env, b.st->cut_set_shared, b.w.thread, &b.ctl->cut_exchange_seen, nullptr);
        if (rc == 0) rc = cpool_load_and_reset(b.env, b.nlp, b.st->cut_set_shared, b.w.thread);
    }
    if (rc == 0 && b.renewed && cur != nullptr) {
        rc = node_load_lp(b.env, b.lp, b.st, b.nlp, b.w.ext, b.ctype, b.lp->data->indicators, b.w.lower, b.w.upper,
                          cur);
    }
    return rc;
}

}  // namespace

bool bc_node_near_best(const search_controls* ctl, mip_solve_state* state, const node_buffer* buffer,
                       const zlmlp* problem, double z) {
    // The dive rule counts from 0 again once a node's queuing sent its
    // children to the tree: this node was then taken up from there.
    if (ctl->dive_length == 0) {
        const double best = bc_local_best_bound(state, buffer);
        if (z - best <= 0.02 * std::max(1e-10, std::fabs(best))) return true;
    }
    return ctl->node_counter > 0 && lp_has_qobj_type(problem) != 0 && miqp_has_qside(problem) != 0 &&
           (state->cuts.bqp_cuts == 3 || state->cuts.rlt_cuts == 3);
}

int node_process(zlmenv* master_env, zlmlp* user_problem, mip_solve_state* state, zlmlp* problem, zlmenv* env,
                 zlmlp* node_lp, node_work_context work) {
    batch b{};
    b.menv = master_env;
    b.user = user_problem;
    b.st = state;
    b.lp = problem;
    b.env = env;
    b.nlp = node_lp;
    b.w = work;
    b.ctl = work.controls;
    b.buf = work.buffer;
    b.ctype = problem->data->ctype;
    search_controls* ctl = b.ctl;
    node_buffer* buf = b.buf;
    mip_solve_state* st = state;

    // Entry: what this call changes in the controls is put back at exit.
    ctl->entry_nodes = ctl->nodes_processed;
    ctl->entry_ticks = static_cast<std::int64_t>(clk_count(clk_current(env)));
    ctl->entry_tick_budget = static_cast<std::int64_t>(work.limits != nullptr ? work.limits->tick_budget : 0);
    const std::int64_t entry_switches = ctl->node_switches;
    const search_settings saved = ctl->s;
    const int ppri = param_int(env, ZLM_PARAM_PPRIIND), dpri = param_int(env, ZLM_PARAM_DPRIIND);
    const bool shared_counts = st->cut_set_shared != nullptr && cpool_set_is_private(st->cut_set_shared) == 0;
    std::int32_t cut_counts[kCutKinds] = {};
    bc_cbcontext_init(&b.ctx, user_problem, problem, st, env, node_lp, work.ext, b.ctype, problem->data->sos,
                      work.callback_thread, work.thread);

    bc_state_lock(env, st, 0);
    b.other_open = st->open_node_total - (st->tree != nullptr ? tree_open_node_count(st->tree) : 0) - buf->count;
    if ((st->request_flags & 0x1) != 0) ctl->s.rins_freq = 1, ctl->s.backtrack = 0;
    if ((st->request_flags & 0x2) != 0) ctl->s.p2089 = 1;
    if ((st->request_flags & 0x4) != 0) ctl->s.p2090 = 1;
    // The request's sub-MIPs are one node each, whichever copy of the
    // limit their heuristic reads: the random fixing and the crossover read
    // the limit in force, and the random fixing, which the same request
    // makes run at every node, went on at 500 nodes a call.
    if ((st->request_flags & 0x8) != 0) ctl->s.submip_node_limit = ctl->s.submip_node_limit_cur = 1;
    bc_state_unlock(st);
    node_slot_summary summaries[kNodeBufferSlots];
    node_buffer_summarise_all(buf, summaries);
    if (st->bounds != nullptr) mipprog_set_bound(st->bounds, bc_local_best_bound(st, buf));

    pseudocost_table* pct = st->pc_table;
    std::int32_t last_infeas = -1;
    int result = 0;
    bool checkpoint = false;
    while (*work.stop == 0 && !b.ending) {
        if (buf->count == 0 && (st->tree == nullptr || tree_is_empty(st->tree))) break;
        node_lp_fault fault, kept_fault;
        node_lp_fault_clear(&fault);
        node_lp_fault_clear(&kept_fault);
        int node_class = kClassNone;
        double reference = st->incumbents != nullptr ? inc_get_objective_or_inf(st->incumbents) : kNone;
        std::int64_t presolved = 0, iterations = 0;
        std::int32_t created = 0;
        node_measure meas{-1, 0, 0, 0, 0};
        int column = -1;
        bool logged = false;
        bool all_fixed = false;
        // Whether this node's integral point became an incumbent.
        bool point_taken = false;
        nodelog_event log_event;
        mip_node* node = buf->slots[buf->current];
        mip_node* const at_start = node;
        double z = 0;

        auto body = [&]() -> int {
            if (node == nullptr) return 0;
            // Where the node's own changes after its presolve begin in the
            // change list (-1: no presolve ran, nothing to propagate).
            std::int32_t late_from = -1;
            // Limits.
            ctl->node_objective = node->bound;
            bc_controls_set_node(ctl, node);
            const int lim = bc_check_limits(env, problem, st, &b.ctx, ctl->info_marker == kInfoMarkerRaise ? 1 : 0, 0);
            if (lim == kNodeStatusNotClosed) {
                b.ending = true;
                node = nullptr;
                return 0;
            }
            if (lim != 0) {
                node = nullptr;
                return lim;
            }
            if (work.threads == 1 && ctl->nodes_processed > ctl->entry_nodes && bc_node_checkpoint_due(env, st)) {
                checkpoint = true;
                return 0;
            }
            node_buffer_summary(&summaries[buf->current], node);
            ctl->infeas_count = -1;
            ctl->node_estimate_addend = 0;
            bc_controls_set_node(ctl, node);
            column = node->branch_column;

            // Cut off before the solve: no relaxation is solved.
            const double cutoff = cutoff_of(b);
            dbgsol_node_begin(env, node_lp, ctl->node_counter + st->node_offset);
            if (cutoff <= node->bound) {
                node_class = kClassCutoff;
                dbgsol_node_pruned(env, "the node's inherited bound", node->bound, cutoff);
            } else {
                // Reductions.
                int infeasible = 0;
                // The KKT problem belongs to the node LP's own record.
                if (miqp_qside_kkt(node_lp) != nullptr)
                    if (int rc = mpre_quad_node_complementarity(env, node_lp->miqp_side, node_lp, st, ctl, b.ctype,
                                                                &infeasible, work.thread);
                        rc != 0)
                        return rc;
                if (infeasible == 0 && param_int(env, kHidden2038) == 1)
                    if (int rc = mpre_dominance_fix_down(env, mpre_dominance_of(st), problem, node_lp,
                                                         node->branch_column, node->direction, ctl, &infeasible);
                        rc != 0)
                        return rc;
                dbgsol_node_after(env, node_lp, "dominance fixing");
                if (infeasible == 0 && node_lp->miqp_side != nullptr) {
                    int rc = mpre_ensure_change_list(env, ctl);
                    if (rc == 0) rc = node_indefqp_tighten(env, node_lp, ctl->bounds_first, &infeasible);
                    if (rc != 0) return rc;
                }
                bool presolve_infeasible = false;
                if (infeasible == 0 && param_int(env, ZLM_PARAM_PRESLVND) >= 0) {
                    if (int rc = node_presolve(master_env, env, work.ext, st, problem, node_lp, node, ctl,
                                               buf->current == 3, &presolved, &infeasible);
                        rc != 0)
                        return rc;
                    presolve_infeasible = infeasible != 0;
                    dbgsol_node_after(env, node_lp, "node presolve");
                }
                if (infeasible == 0) {
                    if (int rc = brow_propagate_node(env, problem, node_lp, st, ctl, &infeasible); rc != 0) return rc;
                    dbgsol_node_after(env, node_lp, "learned-clause propagation");
                }
                // Without a list yet the node has changed nothing so far.
                late_from = ctl->bounds_first != nullptr ? ctl->bounds_first->count : 0;
                if (presolve_infeasible)
                    if (int rc = learn_from_pruned(b, node, cutoff, &iterations); rc != 0) return rc;
                if (infeasible != 0) {
                    node_class = kClassInfeasible;
                    dbgsol_node_pruned(env, presolve_infeasible ? "node presolve" : "node propagation", kNone, cutoff);
                } else {
                    // Solve and classify.
                    std::int64_t relax_ticks = 0;
                    int rc = node_solve_relaxation_tuned(env, st, node_lp, work.ext, &b.ctx, b.ctype, &fault,
                                                         &iterations, &relax_ticks, &ctl->node_objective, nullptr);
                    st->node_relax_ticks += relax_ticks;
                    if (rc != 0 && rc != kNodeItLimit) return rc;
                    if ((rc = classify(b, &node_class)) != 0) return rc;
                    if (node_class == kClassInfeasible || node_class == kClassCutoff)
                        dbgsol_node_pruned(env, "the node relaxation", ctl->node_objective, cutoff, node_lp);
                    if (node_class == kClassInfeasible || node_class == kClassCutoff)
                        if ((rc = brow_learn_at_node(env, problem, node_lp, st, ctl)) != 0) return rc;
                    if (node_class == kClassInfeasible && st->cuts.cover_mir == 1 && bc_lp_infeasible(node_lp) != 0)
                        if ((rc = sep_cover_mir_node(env, problem, node_lp, nullptr, ctl, st, st->cut_set_shared,
                                                     0, 0)) != 0)
                            return rc;
                    if (node_class == kClassBranch && param_int(env, ZLM_PARAM_PRESLVND) >= 0)
                        if ((rc = apply_deferred(b, node, &iterations, &node_class)) != 0) return rc;
                    dbgsol_node_after(env, node_lp, "held-back node presolve bounds");
                    const bool dual_ok = node_lp->solution != nullptr && node_lp->solution->dfeas != 0;
                    if (dual_ok && param_int(env, ZLM_PARAM_PRESLVND) >= 0) {
                        for (int pass = 0; pass < kMaxRedcostPasses && node_class == kClassBranch; ++pass) {
                            int changed = 0;
                            if ((rc = node_redcost_reduce(env, st, problem, node_lp, ctl, b.ctype, &changed)) != 0) return rc;
                            dbgsol_node_after(env, node_lp, "reduced-cost reduction");
                            if (changed == 0) break;
                            node->direction = 'N';
                            const std::int64_t before = iterations;
                            if ((rc = resolve(b, &iterations, &node_class)) != 0) return rc;
                            if (iterations == before) break;
                        }
                    }
                }
            }

            // The measurement of the branching that made this node.
            z = ctl->node_objective;
            meas = measure_node(node, node_class, cutoff, z, pct, b.ctype, ctl->s.int_tol, &column);
            // An SOS branching teaches its set the largest change per unit.
            if (st->sos_maxima != nullptr && meas.change > 0 && meas.infeasible == 0 && node->second_column >= 0 &&
                node->second_column < sos_maxima_count(st->sos_maxima) && meas.unit != 0) {
                if (node->direction == 'L')
                    sos_maxima_raise_second(env, st->sos_maxima, node->second_column, meas.change / -meas.unit);
                else if (node->direction == 'R')
                    sos_maxima_raise_first(env, st->sos_maxima, node->second_column, meas.change / meas.unit);
            }

            // Branch-class work: probing, then the cut loop.
            if (node_class == kClassBranch) {
                int fixed = 0;
                if (int rc = node_probe(env, problem, node_lp, st, ctl, &fixed); rc != 0) return rc;
                dbgsol_node_after(env, node_lp, "node probing");
                if (fixed > 0) {
                    node->direction = 'N';
                    if (int rc = resolve(b, &iterations, &node_class); rc != 0) return rc;
                }
            }
            if (node_class == kClassBranch) {
                const int separate = bc_node_near_best(ctl, st, buf, problem, ctl->node_objective) ? 1 : 0;
                cut_loop_args a{problem, node_lp, work.ext, &b.ctx,    b.ctype, problem->data->sos,
                                problem->data->indicators, work.thread, nullptr, node, separate, &fault, &iterations};
                if (int rc = bc_node_cut_loop(env, st, &a, &ctl->node_objective, &node_class); rc != 0) return rc;
                dbgsol_node_after(env, node_lp, "the node cut loop");
                if (node_class == kClassInfeasible || node_class == kClassCutoff)
                    dbgsol_node_pruned(env, "the node cut loop", ctl->node_objective, cutoff);
            }
            if (node_class == kClassBranch)
                if (int rc = tighten_by_reduced_cost(b, node, &iterations, &node_class); rc != 0) return rc;
            dbgsol_node_after(env, node_lp, "reduced-cost tightening");
            if (node_class == kClassBranch)
                if (int rc = propagate_late_changes(b, node, late_from, &iterations, &node_class); rc != 0) return rc;
            dbgsol_node_after(env, node_lp, "propagation of late bound changes");
            if (node_class == kClassInfeasible) dbgsol_node_pruned(env, "late propagation", kNone, cutoff);
            // The node's branching letter as the log shows it.
            const char log_direction = node->direction;
            int cone_split = 0;
            // Whether a refused point settles the node (see the end of a
            // refused node below).
            bool refusal_settles = true;
            int class_before_branching = node_class;
            std::int32_t count = 0;
            branch_child** children = static_cast<branch_child**>(work.children);
            // A round ends with the node's branching chosen; a side of the
            // candidate refuted by propagation tightens the node, which is
            // solved and classified again, and the next round chooses anew.
            for (int probe_round = 0;; ++probe_round) {
                z = ctl->node_objective;
                // Over linear relaxations of a MIQCP the point must also lie on
                // the cones.
                cone_split = 0;
                if (lp_has_nodeqcp(node_lp)) {
                    cut_loop_args a{problem, node_lp, work.ext, &b.ctx,    b.ctype, problem->data->sos,
                                    problem->data->indicators, work.thread, nullptr, node, 1, &fault, &iterations};
                    if (int rc = miqcp_node_pass(env, st, &a, &node_class, &cone_split); rc != 0) return rc;
                    z = ctl->node_objective;
                }
                // Integer feasible: lazy completion, then the incumbent offer.
                if (node_class == kClassInteger && z < reference) {
                    {
                        int rc = node_lazy_loop(env, st, problem, node_lp, work.ext, &b.ctx, b.ctype,
                                                &ctl->node_objective, 1, work.thread);
                        if (rc != 0 && rc != kNodeStatusNotClosed) return rc;
                        if ((rc = classify(b, &node_class)) != 0) return rc;
                        bool solved_again = false;
                        if ((rc = settle_point_unscaled(b, &iterations, &node_class, &solved_again)) != 0) return rc;
                        z = ctl->node_objective;
                        // The re-solve without scaling may move the point off
                        // the cones the pass above put it on (an outer
                        // approximation has other optima): offered as it is,
                        // the store refused it and the node, closed as
                        // infeasible, took the optimum with it. The cones
                        // see the moved point first, whatever its objective:
                        // a re-solve that ended at the same value of -34 on
                        // another vertex, a cone member 4e-7 below zero, was
                        // refused all the same.
                        if (node_class == kClassInteger && solved_again && lp_has_nodeqcp(node_lp)) {
                            cut_loop_args a{problem, node_lp, work.ext, &b.ctx,    b.ctype, problem->data->sos,
                                            problem->data->indicators, work.thread, nullptr, node, 1, &fault, &iterations};
                            if ((rc = miqcp_node_pass(env, st, &a, &node_class, &cone_split)) != 0) return rc;
                            z = ctl->node_objective;
                        }
                    }
                    if (node_class == kClassInteger && z < reference) {
                        std::int32_t accepted = 0, outcome = node_class, detail = 0;
                        double v = kNone;
                        const int rc = inc_update_from_node(
                            st, st->incumbents, problem, ctl, st->pool, work.thread, z, st->summary.restarts,
                            ctl->node_counter, ctl->node_counter + st->node_offset,
                            st->progress.node_iterations + iterations,
                            &b.ctx, &v, nullptr, 0, 0, env, node_lp, node, &accepted, &detail, &outcome);
                        if (rc != 0) return rc;
                        node_class = outcome;
                        // Every integer fixed and the point refused by the
                        // model's checks though it holds the node's rows: an
                        // indicator's side on its activity column, fixed at
                        // 0.999997 and met 1e-6 off under an entry of 2, left
                        // the user's row 2e-6 off. Nothing divides such a
                        // node, and kept open it ended the search with 109
                        // beside its optimum (kinds 1562/135, presolve off).
                        // Its LP is solved once more at a feasibility
                        // tolerance of 1e-9, and an integral optimum there is
                        // offered as the node's; an optimum there no better
                        // than the cutoff closes the node, whose points then
                        // gain on the incumbent only what the tolerance lets
                        // them. An LP empty there settles nothing: the
                        // tolerances may be what makes the node feasible.
                        // The cutoff of a search over cone barrier solves
                        // leaves room for the barrier's tolerance, so an
                        // integral optimum there no better than the
                        // incumbent is offered as well: the offer closes
                        // the node where its point and its value agree.
                        if (outcome == kClassBranchNoSolution && accepted == 0 && detail == 0 &&
                            !lp_has_nodeqcp(node_lp) && integers_fixed_at(node_lp, b.ctype)) {
                            int tight_class = kClassInteger;
                            if (int trc = resolve_fixed_tight(b, &iterations, outcome, &tight_class); trc != 0)
                                return trc;
                            if (tight_class == kClassInteger &&
                                (ctl->node_objective < reference || lp_has_qconstr_type(node_lp) != 0)) {
                                z = ctl->node_objective;
                                accepted = 0;
                                detail = 0;
                                outcome = tight_class;
                                if (int trc = inc_update_from_node(
                                        st, st->incumbents, problem, ctl, st->pool, work.thread, z,
                                        st->summary.restarts, ctl->node_counter, ctl->node_counter + st->node_offset,
                                        st->progress.node_iterations + iterations, &b.ctx, &v, nullptr, 0, 0, env,
                                        node_lp, node, &accepted, &detail, &outcome);
                                    trc != 0)
                                    return trc;
                                node_class = outcome;
                            } else if (tight_class == kClassCutoff) {
                                node_class = kClassCutoff;
                            }
                        }
                        refusal_settles = outcome != kClassRejected || detail == kOfferDetailCallbackRejected ||
                                          detail == kOfferDetailAboveCutoff;
                        point_taken = accepted != 0;
                        if (accepted != 0) {
                            if (int lrc = bc_log_incumbent(env, st, ctl, node_lp, v < kNone ? v : z, 0);
                                lrc != 0)
                                return lrc;
                        }
                        if (accepted != 0 && v > z) reference = v;
                    }
                }
                if (st->incumbents != nullptr)
                    reference = std::min(reference, inc_get_objective_or_inf(st->incumbents));

                // Branching.
                class_before_branching = node_class;
                lim_call_prof_callback(env, kProfBranchBegin);
                count = 0;
                if (node_class == kClassBranch && (node_lp->solution == nullptr || node_lp->solution->pfeas == 0)) {
                    if (node_lp->status == ZLM_STAT_ABORT_OBJ_LIM || node_lp->status == ZLM_STAT_ABORT_DUAL_OBJ_LIM) {
                        node_class = kClassCutoff;
                    } else {
                        node_class = kClassBranchNoSolution;
                        ctl->infeas_count = 1;
                    }
                }
                if (node_class == kClassBranch && ctl->infeas_count >= 1) {
                    if (children == nullptr) {
                        lim_call_prof_callback(env, kProfBranchEnd);
                        return ZLMERR_UNSUPPORTED_OPERATION;
                    }
                    double addend = 0, score = ctl->s.var_select == -1 ? kNone : -kNone;
                    int floor = 0, decided = 0, cap = ctl->cb_child_capacity;
                    const int rc = branch_select_var(env, st, node_lp, work.ext, b.ctype, problem->data->sos,
                                                     st->estimate_per_infeas, problem->data->indicators, &addend, &floor,
                                                     &score, &decided, 0, node->depth,
                                                     st->progress.node_iterations + iterations, children, &cap, &count);
                    ctl->cb_child_capacity = cap;
                    ctl->node_estimate_addend = addend;
                    if (rc != 0) {
                        lim_call_prof_callback(env, kProfBranchEnd);
                        return rc;
                    }
                    dbgsol_branching(env, *children, count);
                    // Violated sets compete with the chosen column.
                    if (decided == 0 && problem->data->sos != nullptr) {
                        const int src = branch_sos_select(env, st, node_lp, ctl, b.ctype, problem->data->sos, &addend,
                                                          &floor, &score, children, &cap, &count, 0);
                        ctl->cb_child_capacity = cap;
                        ctl->node_estimate_addend = addend;
                        if (src != 0) {
                            lim_call_prof_callback(env, kProfBranchEnd);
                            return src;
                        }
                        dbgsol_branching(env, *children, count);
                    }
                }
                int outcome = kProbeNothing;
                if (probe_round < kMaxProbeRounds && node_class == kClassBranch && count == 2)
                    if (int rc = probe_chosen_candidate(b, children, &outcome); rc != 0) {
                        lim_call_prof_callback(env, kProfBranchEnd);
                        return rc;
                    }
                if (outcome == kProbeNothing) break;
                dbgsol_node_after(env, node_lp, "the branching probe");
                if (outcome == kProbeOnlyDown || outcome == kProbeOnlyUp) {
                    count = 1;
                    break;
                }
                // The records chosen are dropped: the node is no longer the one
                // they divide.
                lim_call_prof_callback(env, kProfBranchEnd);
                count = 0;
                if (outcome != kProbeInfeasible) {
                    node->direction = 'N';
                    if (int rc = resolve(b, &iterations, &node_class); rc != 0) return rc;
                } else {
                    node_class = kClassInfeasible;
                }
                if (node_class != kClassBranch && node_class != kClassInteger) {
                    // Nothing is left to branch on; the branching step that
                    // follows sees the node's end.
                    class_before_branching = node_class;
                    lim_call_prof_callback(env, kProfBranchBegin);
                    break;
                }
            }
            // Enumerating (the incumbent cutoff and the node mode both off),
            // an integral node stays for a later enumeration only when its
            // point was just taken. One whose point the store refused holds
            // a point already known (an earlier visit, or another worker,
            // found it): kept as it is, it would give the same point again
            // at every visit, and on several threads a worker whose bound
            // holds the search open took it again for ever. What the node
            // may still hold are other points, in the domains its integers
            // have left: it is divided as a node without a usable point (a
            // domain split, a set or an indicator), and with nothing left
            // to divide it is done.
            // A node with violations that no rule divides (the sets' split
            // sees a member fixed at zero whose value the point still
            // carries, a point off the node's own bounds) proves nothing: it
            // is divided as a node without a usable point, never closed.
            if (node_class == kClassBranch && ctl->infeas_count >= 1 && count == 0 && children != nullptr)
                node_class = kClassBranchNoSolution;
            const bool enumerating = param_int(env, kHidden2113) == 0 && param_int(env, kHidden2112) == 0;
            const bool known_point = enumerating && node_class == kClassInteger && !point_taken && count == 0;
            if (known_point) node_class = kClassBranchNoSolution;
            if (int rc = divide_without_point(env, st, problem, node_lp, work.ext, node, b.ctype, ctl, children,
                                              &count, &node_class, &b.ctx, work.thread);
                rc != 0) {
                lim_call_prof_callback(env, kProfBranchEnd);
                return rc;
            }
            // Divided or done, the node stays what it is, an integral one:
            // done, it leaves as one whose point is known.
            if (known_point && node_class == kClassBranchNoSolution) node_class = kClassInteger;
            if (cone_split != 0 && count == 0 && children != nullptr) {
                int cap = ctl->cb_child_capacity;
                const int rc = branch_domain_split(env, node_lp, ctl, b.ctype, 0, children, &cap, &count);
                ctl->cb_child_capacity = cap;
                if (rc != 0) {
                    lim_call_prof_callback(env, kProfBranchEnd);
                    return rc;
                }
            }
            if (work.child_count != nullptr) *work.child_count = count;
            ctl->node_estimate = z + ctl->node_estimate_addend;
            if ((ctl->cb.branch != nullptr || ctl->cb.branch_nosoln != nullptr) &&
                children != nullptr && (node_class == 0 || node_class == 3 || node_class == 4 || node_class == 5)) {
                // The branch callbacks read the node's infeasibility from their data.
                b.ctx.node_siinf = ctl->infeas_sum;
                b.ctx.node_niinf = ctl->infeas_count;
                const int rc = cb_call_branch(env, &b.ctx, children, ctl->cb_child_capacity, &count);
                if (work.child_count != nullptr) *work.child_count = count;
                if (rc != 0) {
                    lim_call_prof_callback(env, kProfBranchEnd);
                    return rc;
                }
                if (count == 0) node_class = kClassCutoff;
            } else if (node_class == kClassRejected && count == 0) {
                // On a Benders master the subproblems settle a candidate the
                // check refused without a row; one they cannot solve fails
                // the node. Continuous master columns do not change that:
                // the check completes any master point.
                int pending = bend_is_internal_problem(problem);
                if (pending != 0) {
                    int accepted = 0;
                    double v = kNone;
                    if (int rc = bend_node_check(env, st, ctl, problem, node_lp, work.thread, &accepted, &v, &pending);
                        rc != 0) {
                        lim_call_prof_callback(env, kProfBranchEnd);
                        return rc;
                    }
                }
                if (pending == 0) {
                    // A refusal of the point itself (it misses the user's
                    // model once carried back, or a cone, by more than the
                    // relaxation's tolerance) proves nothing of the node's
                    // other points, and with nothing left to divide the
                    // node leaves the tree unsettled: its bound is kept, so
                    // that a tree closed without beating it by the gap ends
                    // without a claim. Closed as infeasible, it took points
                    // next to the refused one with it, and the search went
                    // on to report optimal or infeasible over them. What the
                    // callback refused, or what is worth no more than the
                    // cutoff, settles the node.
                    if (!refusal_settles && bend_is_internal_problem(problem) == 0)
                        (void)node_keep_unsettled(env, st, node);
                    node_class = kClassInfeasible;
                } else {
                    node_lp_fault_copy(&kept_fault, &fault);
                    lim_call_prof_callback(env, kProfBranchEnd);
                    return ZLMERR_SUBPROB_SOLVE;
                }
            }
            if (enumerating && node_class == kClassInteger && point_taken && count == 0)
                node_class = kClassBranchNoSolution;
            lim_call_prof_callback(env, kProfBranchEnd);

            // Solutions of the heuristic callback and the node heuristics
            // lower the reference objective; a node they leave hopeless is
            // cut off.
            const bool prune_at_reference = param_int(env, kHidden2112) == 1;
            double prune = prune_at_reference ? std::min(reference, cutoff_of(b)) : kNone;
            auto found_solution = [&](double v) {
                reference = v;
                if (prune_at_reference) prune = std::min(prune, v);
                if (z >= prune) node_class = kClassCutoff;
            };
            if (ctl->cb.heuristic != nullptr &&
                (node_class == kClassInteger || node_class == kClassBranch || node_class == kClassRejected)) {
                int found = 0;
                double v = kNone;
                if (int rc = cb_call_heuristic(env, &b.ctx, &found, &v, work.callback_thread); rc != 0) return rc;
                if (found != 0) {
                    found_solution(v);
                    if (int rc = bc_log_incumbent(env, st, ctl, node_lp, v, 1); rc != 0) return rc;
                }
                node_reclassify_lp_status(node_lp, &node_class);
            }
            const std::int64_t nc = ctl->node_counter;
            const std::int64_t hf = ctl->s.heur_freq;
            if (node_class == kClassBranch && nc != 0) {
                const std::int64_t q = nc / std::max(1, work.threads);
                int found = 0;
                double v = kNone;
                if ((hf > 0 && q % hf == 0) || (hf == 0 && q % 10 == 0)) {
                    const int may = param_int(env, ZLM_PARAM_MIPEMPHASIS) != 1 || hf != 0;
                    if (int rc = heur_root_driver(env, st, problem, node_lp, work.ext, &b.ctx, node, &found, &v,
                                                  may, 0);
                        rc != 0)
                        return rc;
                    if (found != 0) found_solution(v);
                    node_reclassify_lp_status(node_lp, &node_class);
                }
                if (node_class == kClassBranch) {
                    found = 0;
                    if (int rc = heur_repair_node(env, st, problem, node_lp, work.ext, &b.ctx, node, &found, &v);
                        rc != 0)
                        return rc;
                    if (found != 0) found_solution(v);
                    node_reclassify_lp_status(node_lp, &node_class);
                }
            }
            // The heuristics that work from known solutions, at every node
            // with a number, whatever its class.
            if (nc != 0) {
                int found = 0;
                double v = kNone;
                if (int rc = heur_node_scheduler2(env, st, problem, user_problem, node_lp, work.ext, &b.ctx, node,
                                                  &found, &v);
                    rc != 0)
                    return rc;
                if (found != 0) found_solution(v);
                node_reclassify_lp_status(node_lp, &node_class);
            }
            // Local branching around an incumbent this node has just found,
            // whatever found it: most incumbents of a tree are integral node
            // relaxations, and a neighbourhood searched only after the rarer
            // finds of the node heuristics left local branching to the root.
            auto run_heuristic = [&](int code) {
                int found = 0;
                double v = kNone;
                const int rc = heur_dispatch(env, st->heur, code, st, problem, nullptr, node_lp, work.ext, &b.ctx,
                                             node, nullptr, work.thread, 1, 1, 0, &found, &v, -1);
                if (rc != 0) return rc;
                if (found != 0) found_solution(v);
                node_reclassify_lp_status(node_lp, &node_class);
                return 0;
            };
            const lp_data* pd = problem->data;
            if (nc != 0 && param_int(env, ZLM_PARAM_LBHEUR) == 1 && !lp_has_qconstr_type(problem) &&
                st->incumbents != nullptr && inc_get_serial(st->incumbents) == nc &&
                (pd->sos == nullptr || pd->sos->count == 0) &&
                (pd->indicators == nullptr || pd->indicators->count == 0) && ctl->node_heur_skip == 0) {
                if (int rc = run_heuristic(29); rc != 0) return rc;
            }
            // The best complete solution the Benders separator met.
            if (bend_is_internal_problem(problem) != 0) {
                if (int rc = run_heuristic(36); rc != 0) return rc;
            }
            if (st->stats != nullptr) {
                const std::int64_t open = (st->tree != nullptr ? tree_open_node_count(st->tree) : 0) + buf->count - 1;
                const double change = ctl->infeas_count < 0 || last_infeas < 0
                                          ? kStatsNoChange
                                          : static_cast<double>(ctl->infeas_count - last_infeas);
                mipprog_node_done(env, st->stats, st->progress.node_iterations + iterations, nc, open, change,
                                  st->bounds != nullptr ? mipprog_best_bound(st->bounds) : st->best_bound);
                if (ctl->infeas_count >= 0) last_infeas = ctl->infeas_count;
            }
            bc_log_node_begin(env, &log_event, node_lp, node, log_direction, z, class_before_branching,
                              ctl->infeas_count, 0);
            logged = true;

            // A node with nothing left to branch on is finished here. An
            // integral node may stay for a later enumeration only when its
            // point was just taken: solved again with the same bounds it
            // gives the same point, which the store refuses, so a node that
            // stayed without a new incumbent would be processed forever
            // (a point better than the incumbent only by round-off, with a
            // zero gap asked for, did so).
            if (count == 0 && node_class != kClassBranchNoSolution && node_class != kClassRejected) {
                const int h2114 = param_int(env, kHidden2114);
                if (h2114 == 0 || param_int(env, kHidden2113) == 1 || all_fixed || node_class == kClassInfeasible ||
                    (node_class == kClassInteger && (h2114 <= 1 || !point_taken))) {
                    mip_node* gone = node_buffer_take_current(buf);
                    mipprog_node_removed(env, st->stats, gone, kRemovedFinished);
                    node_free(env, &gone);
                    node = nullptr;
                } else if (node_class == kClassCutoff && work.threads > 1) {
                    // Kept past the cutoff for a later enumeration, the node
                    // goes back to the store, and the next node taken may be
                    // this one again: processing it again changes nothing.
                    // Whether the search is closed then rests on the other
                    // workers' bounds, which only a turn reads afresh, so
                    // the batch ends here. (A worker that held only this
                    // node, in a batch that ends at its second open node,
                    // took it again for ever.)
                    b.ending = true;
                }
            }

            // Pseudo-costs and children.
            auto learn = [&]() {
                if (pct != nullptr && column >= 0 && (meas.change >= 0 || meas.cut_off || meas.infeasible))
                    pc_update(env, pct, ctl, column, 0, 0, meas.change, meas.unit, meas.infeasible, meas.estimated);
            };
            if (count == 0) {
                learn();
                return 0;
            }
            // A branching that leaves the node as it is would bring it back
            // unchanged: it is replaced before any child is made.
            if (children != nullptr) {
                int cap = ctl->cb_child_capacity, replaced = 0;
                const int crc = branch_catch_same_as_parent(env, node_lp, ctl, b.ctype, problem->data->indicators,
                                                            cutoff_of(b), children, &cap, &count, &replaced);
                ctl->cb_child_capacity = cap;
                if (crc != 0) return crc;
            }
            mip_node* parent = node_buffer_take_current(buf);
            mip_node* made[2] = {nullptr, nullptr};
            int nmade = 0;
            const double child_cutoff = st->incumbents != nullptr ? inc_prune_bound(st->incumbents) : kNone;
            int rc = branch_make_children(env, node_lp, work.ext, st, b.ctype, problem->data->indicators, child_cutoff,
                                          parent->bound, *children, &count, parent, made, &nmade, node_class,
                                          work.thread);
            if (work.child_count != nullptr) *work.child_count = 0;
            created = nmade;
            if (nmade == 0 && rc != 0) {
                node_buffer_put(buf, buf->current, parent);  // an error leaves the node where it was
            } else if (nmade == 0) {
                node_class = kClassCutoff;
                // The child maker counted the parent out already.
                if (made[0] != parent) node_free(env, &parent);
            } else {
                node_buffer_put(buf, buf->current + 1, made[0]);
                if (nmade > 1 && rc == 0) node_buffer_put(buf, buf->current + 2, made[1]);
            }
            node = nullptr;
            if (rc == ZLMERR_NO_MEMORY) rc = kNodeStatusNoMemory;
            if (rc == 0) learn();
            return rc;
        };
        int status = body();
        if (checkpoint) {
            result = kNodeStatusCheckpoint;
            break;
        }

        // Buffer pruning against the reference objective and the cutoff.
        if (status == 0 && param_int(env, kHidden2112) == 1 && param_int(env, kHidden2114) == 0)
            prune_buffer(env, st, buf, std::min(reference, cutoff_of(b)), kRemovedPruned, false);

        // Queuing.
        b.last_q = buf->slots[buf->current + 1 < kNodeBufferSlots ? buf->current + 1 : buf->current];
        b.last_q_seq = b.last_q != nullptr ? b.last_q->sequence : -1;
        b.dive_ended = false;
        if (status == 0) {
            status = node_queue_children(env, st, node_lp, work.ext, b.ctype, 1, 0, 1, work.thread, buf, summaries);
            b.dive_ended = buf->slots[buf->current] == nullptr;
        }

        // Publication under the write lock.
        bc_state_lock(env, st, 1);
        if (status == 0 && st->pending_objective < kNone && st->incumbents != nullptr) {
            (void)inc_offer_pending_objective(env, st->incumbents, work.thread, st->pending_objective);
            st->pending_objective = kNone;
        }
        st->progress.node_iterations += iterations;
        if (logged) st->progress.nodes += 1;
        if (status == 0) {
            st->progress.children += created;
            if (st->tree != nullptr) {
                int rc = tree_flush_buffer(env, st, work.thread);
                if (rc == ZLMERR_NO_MEMORY) rc = kNodeStatusNoMemory;
                status = rc;
            }
        }
        if (status != 0) {
            if (node_lp_fault_present(&kept_fault)) node_lp_fault_copy(&st->fault, &kept_fault);
            *work.stop = 1;
        } else {
            st->node_presolve_count += presolved;
        }
        if (shared_counts) {
            cut_counts_delta(st, cut_counts);
            cut_counts_snapshot(st);
        }
        if (node_class != kClassNone) {
            ++ctl->nodes_processed;
            bc_info_due_after_node(ctl);
            if (b.dive_ended) ++ctl->node_switches;
        }

        // Batch end and the next node.
        if (status == 0 && !b.ending) {
            const std::int64_t p = ctl->nodes_processed - ctl->entry_nodes;
            const std::int64_t wsw = ctl->node_switches - entry_switches;
            const std::uint64_t t = clk_count(clk_current(env)) - static_cast<std::uint64_t>(ctl->entry_ticks);
            bool go_on = true;
            if (p > 0 && work.limits != nullptr) {
                batch_limits* L = work.limits;
                const double inc = st->incumbents != nullptr ? inc_get_objective_or_inf(st->incumbents) : kNone;
                const std::int64_t open = (st->tree != nullptr ? tree_store_count(st->tree) : 0) + buf->count - 1;
                double peek = kNone;
                if (st->tree != nullptr) tree_peek_value(env, st, &peek);
                go_on = (L->node_budget < 0 || p < L->node_budget) && t < L->tick_budget &&
                        (L->switch_budget < 0 || wsw < L->switch_budget) && (L->open_node_cap < 0 || open < L->open_node_cap) &&
                        !(inc < L->incumbent_mark) &&
                        !(work.threads == 1 && env->parent != nullptr && st->incumbents != nullptr &&
                          inc_has_incumbent(st->incumbents)) &&
                        (wsw <= L->switch_mark || L->bound_mark >= kNone ||
                         peek <= L->bound_mark + 1e-10 + 0.1 * (L->incumbent_mark - L->bound_mark));
                L->switch_mark = wsw;
                if (go_on && L->open_node_cap >= 0 && st->node_checkpoint >= 1) {
                    const std::int64_t c = mipprog_checkpoint_ref(env, st->stats);
                    go_on = (c <= 0 || st->progress.nodes < c + 50) && st->progress.nodes < st->node_checkpoint;
                }
            }
            if (buf->slots[buf->current] == nullptr && st->tree != nullptr) {
                const double before = st->tree->least_bound;
                mip_node* next = nullptr;
                int rc = buf->dive_capped != 0 ? tree_take_node_shallow(env, st, &next) : tree_take_node(env, st, &next);
                buf->dive_capped = 0;
                if (rc == 0 && next != nullptr) {
                    node_buffer_put(buf, buf->current, next);
                    if (ctl->bound_moved != 0) {
                        ctl->switch_at_bound_move = ctl->node_switches;
                        ctl->bound_moved = 0;
                    } else if (std::fabs(st->tree->least_bound - before) > (std::fabs(before) + 1) * 1e-10) {
                        ctl->switch_at_bound_move = ctl->node_switches;
                    }
                }
                if (rc != 0) status = rc == ZLMERR_NO_MEMORY ? kNodeStatusNoMemory : rc;
            }
            if (!go_on) b.ending = true;
        }
        if (status == 0 && ctl->cb.node != nullptr && buf->slots[buf->current] != nullptr) {
            int changed = b.dive_ended ? 1 : 0;
            status = cb_call_node(env, st, &b.ctx, buf, node_class, &changed);
            b.dive_ended = changed != 0;
        }
        mip_node* now = buf->slots[buf->current];
        // A node left unprocessed (the batch ends before it) is still the one
        // the node problem holds; one taken from the tree after an empty
        // buffer is not, and is loaded like any new node.
        const bool unprocessed = now != nullptr && now == at_start && !logged && node_class == kClassNone;
        b.renewed = now != nullptr && !unprocessed && !(now == b.last_q && now->sequence == b.last_q_seq);
        if (now != nullptr && !b.renewed && now->storage == 'T') now->storage = 'F';
        if (st->bounds != nullptr) mipprog_set_bound(st->bounds, bc_local_best_bound(st, buf));
        if (status != 0) {
            *work.stop = 1;
        } else if (now != nullptr) {
            ctl->node_counter += work.threads;
            st->open_node_total = (st->tree != nullptr ? tree_open_node_count(st->tree) : 0) + b.other_open + buf->count;
        }
        bc_state_unlock(st);

        // The node's line in the log.
        if (status == 0 && logged) {
            status = bc_log_node_end(env, st, node_lp, ctl, &log_event, shared_counts ? cut_counts : nullptr);
            if (status != 0) *work.stop = 1;
        }

        // The next node goes into the node problem.
        if (status == 0) {
            const bool refresh = b.renewed || (st->incumbents != nullptr &&
                                               inc_get_record_objective(st->incumbents, work.thread) >
                                                   inc_get_objective(st->incumbents));
            if (int rc = install_next(b, refresh || b.renewed); rc != 0) {
                status = rc;
                *work.stop = 1;
            }
        }
        if (status != 0) {
            result = status;
            break;
        }
    }

    // Exit.
    if (result == kNodeStatusNoMemory) prune_buffer(env, st, buf, 0, kRemovedNoMemory, true);
    announce_leftover_children(b);
    clk_charge_env(env, b.units);
    const std::int64_t rins = ctl->s.rins_freq, p2089 = ctl->s.p2089, p2090 = ctl->s.p2090;
    (void)rins, (void)p2089, (void)p2090;
    ctl->s.rins_freq = saved.rins_freq;
    ctl->s.backtrack = saved.backtrack;
    ctl->s.p2089 = saved.p2089;
    ctl->s.p2090 = saved.p2090;
    ctl->s.submip_node_limit = saved.submip_node_limit;
    ctl->s.submip_node_limit_cur = saved.submip_node_limit_cur;
    ctl->s.var_select = saved.var_select;
    (void)param_set_int(env, ZLM_PARAM_PPRIIND, ppri);
    (void)param_set_int(env, ZLM_PARAM_DPRIIND, dpri);
    (void)kHidden2089, (void)kHidden2090, (void)kHidden2038;
    return result;
}

}  // namespace zelmo
