// One pass of the search: root processing, the search tree and the
// controls made ready, root branch and cut, the decision between the tree
// and a repeated presolve, and the tree search.
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/async_progress.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_ticks.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

bc_root_decision_counts bc_test_root_decisions;

namespace {

constexpr int kHiddenRootTask = 2149;
constexpr int kHiddenRelaxPresolve = 2088;
// The base of every heuristic's tick budget (1.0 by default).
constexpr int kHiddenHeurBudgetScale = 2144;

// The controls' strong-branching iteration limit when left automatic:
// fewer iterations the more fractional columns the root leaves.
void strong_iteration_limit(const zlmlp* lp, const mip_solve_state* s, search_controls* c) {
    if (c->s.strong_it_limit != 0) return;
    if (c->s.var_select == 3) {
        c->s.strong_it_limit = 50;
        return;
    }
    const std::int64_t total = static_cast<std::int64_t>(lp->data->ncols) + lp->data->ncols_rng;
    std::int64_t x = std::min<std::int64_t>(50, 100 * static_cast<std::int64_t>(lp->data->nrows) / (total + 1));
    const std::int32_t f = s->root_fractional;
    if (f < 1) x = std::max<std::int64_t>(x, 10);
    else x = f > 1000 ? 1 : std::max<std::int64_t>(std::min<std::int64_t>(x, 5000 / f), 10);
    c->s.strong_it_limit = x;
}

// The variable selection of the pass. A search that may restart ranks by
// pseudo-reduced costs on its first pass: the trials of the pseudo-cost
// rule cost most while the tree is young, which is when a restart throws
// the tree away. After a restart the learnt table is trusted only as the
// dynamic reliability threshold allows; the pseudo-reduced ranking returns
// when the first restart came from a node limit. The heuristics of a
// first pass that may restart work on a quarter of their tick base: what
// they would find in a tree the restart throws away, the restarted pass
// (back on the user's base) finds on the smaller problem.
void pass_selection(zlmenv* env, const zlmlp* lp, restart_road* road, search_controls* c) {
    const bool automatic = param_int(env, ZLM_PARAM_VARSEL) == 0;
    const bool first = road->restarts == 0;
    if (first) {
        if (road->restart_allowed != 0 && automatic && c->s.var_select == 2) c->s.var_select = 4;
        if (road->restart_allowed != 0) param_set_dbl_if_default(env, kHiddenHeurBudgetScale, nullptr, 0.25, nullptr);
    } else if (road->restart_allowed != 0 && road->first_restart_limit != 0 && automatic && c->s.var_select == 2) {
        c->s.var_select = 4;
        road->first_restart_limit = 0;
    }
    if ((!first || lp_has_qconstr_type(lp) != 0) && c->s.p2117 == -1) c->s.p2117 = -2;
}

int ready_tree(zlmenv* env, mip_solve_state* s, const search_controls* c) {
    char dir[kNodefileDirSize] = {0};
    param_get_str(env, ZLM_PARAM_WORKDIR, dir);
    const double workmem = param_dbl(env, ZLM_PARAM_WORKMEM), trelim = param_dbl(env, ZLM_PARAM_TRELIM);
    if (s->tree == nullptr) {
        if (int rc = tree_create(env, &s->tree, kTreeDefaultSlots, c->s.node_select, c->s.var_select, c->s.node_file,
                                 workmem, trelim, dir);
            rc != 0)
            return rc;
    }
    return tree_reconfigure(env, s, c->s.node_select, c->s.var_select, c->s.node_file, dir, workmem, trelim,
                            param_long(env, ZLM_PARAM_BBINTERVAL));
}

// Whether this pass's root may end in a repeated presolve: a search that
// may presolve again, on a problem whose tree it has not searched yet (a
// first pass or the pass after a restart) or whose latest presolve more
// than halved it. A search kept on its tree (mode 2 with the tree going
// on) needs only the restart road open.
bool root_restart_test(const restart_road* road, const mip_solve_state* s, std::int64_t total) {
    const bool open = road->do_tree != 0 && road->represolve_mode == 2
                          ? road->restart_enabled != 0
                          : road->restart_enabled != 0 && road->represolve_mode != 0;
    return open && (s->tree_search == 0 || 2 * total < road->previous_columns);
}

// The total column count of the searched problem: structural and range
// columns. ncols_rng ends past the range columns, so it is that count
// already; adding ncols to it would count every structural column twice
// (and ask for half of them settled where a quarter is meant).
std::int64_t total_columns(const zlmlp* lp) { return lp->data->ncols_rng; }

// More than a quarter of the columns settled at the root: fixed by their
// global bounds, or linked to another column by the root's probing; or, on
// a mixed problem, more than a quarter of its integer columns fixed.
bool root_settled_share(const zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* s) {
    std::int64_t settled = 0;
    bc_root_fixed_share(lp, s, 0, &settled, clk_current(env));
    return 4 * settled > total_columns(lp) || bc_root_integer_share(env, orig_lp, lp, s, 0, clk_current(env)) != 0;
}

}  // namespace

// What a restart's rules weigh of the pass that asked for it. The binaries
// and general integers are counted here, over the problem the pass searched;
// the equality rows are those its root counted among its rows. Left at 0,
// every problem read as one without general integers and equations: the
// rule for few integer columns took a general-integer problem for a binary
// one, and the rule for equation-bound general-integer problems never held.
void bc_restart_figures(zlmenv* env, const zlmlp* lp, mip_solve_state* s, restart_figures* f) {
    mpre_count_int_bin(env, lp, s);
    f->general = s->integers;
    f->binaries = s->binaries;
    f->equality_rows = std::max(s->equality_rows, 0);
    f->nodes = s->progress.nodes;
    f->root_bound = s->root_bound;
    f->best_bound = s->bounds != nullptr ? std::max(s->best_bound, mipprog_best_bound(s->bounds)) : s->best_bound;
    f->has_incumbent = inc_has_incumbent(s->incumbents);
    f->incumbent = inc_get_objective_or_inf(s->incumbents);
    f->integers = lp->data->nint;
    f->columns = lp->data->ncols;
    f->rows = lp->data->nrows;
    f->root_nonzeros = s->root_nonzeros;
    f->restart_reason = s->summary.restart_reason;
    f->has_quadratic_objective = lp_has_qobj_type(lp) ? 1 : 0;
}

int bc_run_pass(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, restart_road* road, const pass_inputs* in,
                restart_figures* figures) {
    mip_solve_state* s = lp->mip->solve_state;
    root_pass_args p{};
    p.resume = s != nullptr && s->root_fractional >= 0 ? 1 : 0;
    p.restarts = road->restarts;
    p.restart_node_limit = road->restart_node_limit;
    p.gap_fraction = s != nullptr ? s->summary.gap_fraction : kStartGapFraction;
    p.best_bound = s != nullptr ? s->summary.best_bound : -1e75;
    p.polish_after_time = in->polish_after_time;
    p.polish_after_dettime = in->polish_after_dettime;
    p.epint = in->epint;
    p.status_in = in->status_in;
    p.first_pass = in->first_pass;
    p.proved_bound = road->proved_bound;
    callback_context ctx{};
    dbgsol_pass_start(env, orig_lp, lp);
    // The pass sets up its node counts without the state's lock: a look
    // from another thread reports none until its tree search begins.
    if (s != nullptr) mip_state_publish_counts(env, s, false);
    int status = bc_root_process(env, orig_lp, lp, &ctx, in->t_total, in->t_aux, &p);
    s = lp->mip->solve_state;
    if (s != nullptr) {
        bc_state_set_node_limit(s, road->restart_node_limit);
        // The node checks count the nodes of earlier passes too, and so
        // do the node log's numbers and iteration counts: a restart goes on
        // counting rather than start again at node 1.
        s->node_offset = road->earlier_nodes;
        s->node_base = road->earlier_nodes;
        s->iteration_base = road->earlier_iterations;
        s->summary.repeat = 0;
        s->tree_search = road->do_tree != 0 && road->just_restarted == 0 ? 1 : 0;
        road->just_restarted = 0;
        s->summary.threads = 1;  // one search worker
    }
    search_controls* c = lp->mip->controls;
    if (status == 0 && (s == nullptr || c == nullptr)) status = ZLMERR_NULL_POINTER;
    if (status != 0) {
        bc_cbcontext_release(env, &ctx);
        return status;
    }
    // A resumed search did its root in an earlier call.
    if (p.resume) c->root_done = 1;
    // The MIP iteration budget, like the node limit, spans the passes: the
    // iterations of earlier passes count as spent before this one started.
    c->run_start_iterations = -road->earlier_iterations;
    const int relax_presolve = param_int(env, ZLM_PARAM_SUBALG) == 4 || c->s.node_alg == 4 ||
                               param_int(env, kHiddenRelaxPresolve) != 0;
    param_set_int(env, ZLM_PARAM_PREIND, relax_presolve);
    param_set_int(env, ZLM_PARAM_AGGIND, relax_presolve);
    param_set_int(env, kHiddenRootTask, -1);
    if (p.resume && s->pending_node != nullptr)
        status = bc_load_pending_node(env, lp, s, lp->copy2, lp->mip, lp->data->ctype, lp->data->indicators,
                                      s->pending_node);
    if (status == 0) {
        pass_selection(env, lp, road, c);
        strong_iteration_limit(lp, s, c);
        status = ready_tree(env, s, c);
    }
    // Root branch and cut runs in this pass (not in the call it resumes).
    const bool root_here = status == 0 && c->root_done == 0;
    if (root_here) {
        const int cut_switch = road->do_tree && road->represolve_mode == 2 ? 0 : 1;
        const std::int64_t total = total_columns(lp);
        const bool restart_test = root_restart_test(road, s, total);
        // Left automatic, the repeated presolve is decided by the root:
        // the root watches its share of fixed, linked and symmetric
        // columns and hints when presolving again would pay. A mode the
        // user chose repeats presolve after every such root.
        const int sym_switch = restart_test && param_int(env, ZLM_PARAM_REPEATPRESOLVE) == -1 ? 1 : 0;
        int hint = 0;
        status = bc_root_run(env, orig_lp, lp, s, lp->mip, &ctx, cut_switch, sym_switch, &hint, in->t_aux);
        c->root_done = 1;
        if (status == 0 && restart_test) {
            if (sym_switch == 0) {
                road->do_tree = 0;
            } else if (hint != 0 || root_settled_share(env, orig_lp, lp, s)) {
                road->do_tree = 0;
                if (road->represolve_mode == -1) road->represolve_mode = 3;
            }
        }
        road->previous_columns = total;
        if (env->submip_depth == 0) {
            if (sym_switch != 0) bc_test_root_decisions.switched.fetch_add(1, std::memory_order_relaxed);
            if (restart_test && road->do_tree == 0)
                bc_test_root_decisions.repeated.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (status == 0) {
        if (road->do_tree == 0 && road->represolve_mode >= 1 && road->restart_enabled) {
            road->do_tree = s->pending_node == nullptr && tree_is_empty(s->tree) ? 1 : 0;
        } else {
            road->do_tree = 1;
        }
        s->tree_search = road->do_tree;
        if (road->do_tree == 0) figures->repeat_presolve = 1;
    }
    if (status == 0 && road->do_tree != 0) {
        // The tree's gap stops measure against the best bound any earlier
        // pass proved, which this pass's root may not have reached again.
        // It joins after the root, whose cut loop judges its own progress.
        s->summary.best_bound = std::max(s->summary.best_bound, road->proved_bound);
        if (road->restarts > 0) bc_state_mark_restart(env, s, lp, road->restart_bound);
        // A traditional search after its own root draws its tree's random
        // stream one step on from the root's: the seed moves with it (the
        // body puts both back at its end), and the heuristics' stream
        // starts there.
        if (root_here && param_int(env, ZLM_PARAM_MIPSEARCH) == 1) {
            const std::uint64_t x = rand_advance_seed(env);
            c->heur_random.state = c->heur_random.start = x;
        }
        cut_counts_snapshot(s);
        s->start_ticks = static_cast<std::int64_t>(bc_search_count(env));
        s->tree_start_bound = bc_log_best_bound(s);
        s->start_time = clk_now(env);
        if (clk_timer_is_running(in->t_bc)) {
        } else if (clk_timer_is_valid(in->t_bc)) {
            clk_timer_resume(env, in->t_bc);
        } else {
            clk_timer_start(env, in->t_bc);
        }
        // A search whose root closed it has nothing left to search.
        if (s->pending_node != nullptr || !tree_is_empty(s->tree))
            status = bc_tree_search(env, orig_lp, lp, &s->pending_node);
    }
    if (status == kStatusRestart) bc_restart_figures(env, lp, s, figures);
    if (status == kStatusNodeMemory) status = ZLMERR_NO_MEMORY;
    bc_cbcontext_release(env, &ctx);
    return status;
}

}  // namespace zelmo
