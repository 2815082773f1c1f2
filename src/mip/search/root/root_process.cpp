// Root processing: the solve state made ready for a pass, the pass's
// restart state and settings stored in it, the user's incumbent carried
// over, the root set-up and root relaxation, the outcomes that decide the
// problem at the root, and the tables the tree search reads.
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/debug_solution.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/root/root_probe_rounds.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_ticks.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int mip_num_lazy(const zlmlp* lp);
int bend_is_internal_problem(const zlmlp* lp);
void bend_merge_master_stats(const zlmlp* lp, mip_solve_state* dst);

int bc_test_run_search = 0;

namespace {

constexpr int kHiddenSolveMode = 1017;
constexpr int kHiddenRootDecides = 2123;
constexpr int kHiddenKeepIntegralRoot = 2114;
constexpr int kHiddenPrune = 2112;
constexpr double kNoValue = 1e75;
constexpr double kRootUnbounded = -1e37;
constexpr double kRootInfeasible = 1e37;

bool has_lazy(const zlmlp* lp) {
    if (lp == nullptr) return false;
    return mip_num_lazy(lp) > 0;
}

bool is_unbounded(int s) { return s == ZLM_STAT_UNBOUNDED || s == ZLM_STAT_INForUNBD || s == 21; }

// The root relaxation decides the problem when it has no primal-feasible
// solution; 0 lets the search go on.
int root_outcome(zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp, mip_solve_state* s, const zlmlp* node_lp,
                 double* root_bound) {
    const int lps = node_lp->status;
    if (is_unbounded(lps)) {
        *root_bound = kRootUnbounded;
        const int soltype = param_int(env, ZLM_PARAM_SOLUTIONTYPE);
        if (has_lazy(orig_lp) && soltype != 1 && soltype != 2) {
            chan_print(env, env->channel[kChanError],
                       "\nA basic solution is required to apply lazy constraints to an\n");
            chan_print(env, env->channel[kChanError], "unbounded root problem.\n");
            return ZLMERR_NO_BASIC_SOLN;
        }
        if (bend_is_internal_problem(lp)) return ZLMMIP_BENDERS_MASTER_UNBOUNDED;
        const bool sos = lp->data->sos != nullptr && lp->data->sos->count > 0;
        if (!sos && lp->data->indicators == nullptr)
            return lps == ZLM_STAT_INForUNBD ? ZLMMIP_INForUNBD : ZLMMIP_UNBOUNDED;
        return 0;
    }
    // An optimum that misses the rows in the problem's own units (huge
    // coefficients next to small ones) bounds nothing either, but the
    // problem may still have solutions: the root is divided as a node
    // without a usable point, as every other node is.
    if (lps == ZLM_STAT_OPTIMAL_INFEAS) {
        *root_bound = kRootUnbounded;
        return 0;
    }
    if (lps == ZLM_STAT_ABORT_OBJ_LIM || lps == ZLM_STAT_ABORT_DUAL_OBJ_LIM || lps == ZLM_STAT_INFEASIBLE) {
        *root_bound = kRootInfeasible;
        return inc_has_incumbent(s->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    }
    // A cone relaxation can end on its best point with no row holding and
    // no verdict (its iterate shrinking toward zero with tau and kappa
    // together, or drifting off along a direction the relaxed indicators
    // leave open while the integer problem has a bounded optimum): the
    // linear part decides when it is infeasible; otherwise the root has no
    // usable point and no bound, and is divided as such a node is, its
    // children solved in turn. Ending the search there gave up problems
    // whose children close at once. A quadratic objective's relaxation can
    // end the same way (a free column whose curvature the rows' huge
    // entries hide) and is treated alike.
    if (lps == ZLM_STAT_NUM_BEST && (node_lp->qconstrs != nullptr || lp_has_qobj(node_lp) != 0)) {
        int infeasible = 0;
        if (int rc = miqcp_linear_part_infeasible(env, node_lp, &infeasible); rc != 0) return rc;
        if (infeasible != 0) {
            *root_bound = kRootInfeasible;
            return inc_has_incumbent(s->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
        }
        *root_bound = kRootUnbounded;
        return 0;
    }
    node_lp_fault_set(&s->fault, ZLMERR_SUBPROB_SOLVE, lps);
    return ZLMERR_SUBPROB_SOLVE;
}

void store_pass_state(zlmenv* env, mip_solve_state* s, const root_pass_args* p) {
    bc_summary& m = s->summary;
    m.restarts = p->restarts;
    m.restart_reason = p->restart_reason;
    m.best_bound = p->best_bound;
    bc_store_pass_settings(env, s);
    bc_state_store_pass(env, s, p->restart_node_limit, p->gap_fraction);
}

// The class of a root whose relaxation has a usable solution, with the
// integer-infeasibility figures the estimates start from.
int classify_root(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx, int* cls) {
    search_controls* c = ext->controls;
    const double cutoff = inc_get_cutoff(env, s->incumbents);
    if (int rc = bc_classify_node_lp(env, s, lp->copy2, ext, ctx, cutoff, cls); rc != 0) return rc;
    s->root_fractional = c->infeas_count;
    s->root_infeas_sum = c->infeas_sum;
    if (*cls == 3 || *cls == 5) {
        const std::int32_t sets = lp->data->sos != nullptr ? lp->data->sos->count : 0;
        s->root_fractional = lp->data->nint + sets;
        s->root_infeas_sum = 0.5 * s->root_fractional;
    }
    return 0;
}

void estimate_factors(zlmenv* env, mip_solve_state* s) {
    if (s->root_fractional <= 0 || s->root_infeas_sum <= 0) return;
    const double c = inc_get_cutoff(env, s->incumbents), r = s->root_bound;
    if (c < 1e74) {
        s->estimate_per_infeas = std::fabs(c - r) / s->root_infeas_sum;
        s->estimate_per_frac = std::fabs(c - r) / s->root_fractional;
        s->reference_objective = c;
    } else {
        const double d = 0.25 * std::fabs(r);
        s->estimate_per_infeas = d / s->root_infeas_sum;
        s->reference_objective = r + d;
    }
}

int prepare_state(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state** out, const root_pass_args* p) {
    if (int rc = bc_state_create(env, lp, 0, 1, nullptr); rc != 0) return rc;
    mip_solve_state* s = lp->mip->solve_state;
    *out = s;
    bc_set_lp_objective_limit(env, lp, s);
    inc_prune_tree(env, s->incumbents);
    // The problem's pool moves into the search pool, so that the search
    // counts what earlier runs (populate's phase I among them) produced
    // against the populate limit, and merges it all back at its end.
    if (int rc = pool_merge_into_search(env, lp, s->pool); rc != 0) return rc;
    if (int rc = bc_state_setup_root(env, lp, s); rc != 0) return rc;
    store_pass_state(env, s, p);
    // A Benders master starts with the effort and bound of the root phase.
    if (p->first_pass != 0 && bend_is_internal_problem(lp) != 0) bend_merge_master_stats(lp, s);
    // The pass's statistics record, in the user's problem's list of runs:
    // a restart's newer problem keeps the records of the passes before it.
    // Only the first pass of a search begins a new sequence and drops the
    // runs of an earlier optimization: a pass after a presolve from scratch
    // counts its restarts from 0 again, yet belongs to the same search.
    zlmlp* user = orig_lp != nullptr ? orig_lp : lp;
    if (s->stats == nullptr && p->first_pass != 0 && p->restarts <= 0) mipprog_stats_list_free(env, user);
    if (int rc = mipprog_merge_prev(env, user, s, lp->data->ncols, lp->data->nrows); rc != 0) return rc;
    if (int rc = bc_root_history_slots(env, s); rc != 0) return rc;
    // A resumed search counts its solution limit afresh from here: the
    // solutions of its earlier calls are behind it, and each call that
    // goes on with the tree may find as many again. A fresh root counts on
    // from the set-up, where the MIP starts and the trivial points of this
    // call already count against the limit.
    if (p->resume != 0) inc_reset_update_count(s->incumbents);
    // The user's incumbent, when better than the searched problem's: the
    // same problem shares its store; a reduced one receives the user's
    // solutions crushed into its columns, so that a pass after a restart
    // or a second optimization starts from the incumbent itself and not
    // from its value alone. A value without a solution still cuts off.
    // The search pool's earlier solutions fill the history of a first pass.
    if (int rc = bc_root_carry_incumbent(env, orig_lp, lp, s, p->restarts); rc != 0) return rc;
    if (p->resume == 0) s->root_flag = 1;
    return 0;
}

}  // namespace

void bc_set_lp_objective_limit(zlmenv* env, zlmlp* lp, mip_solve_state* s) {
    if (s == nullptr || s->incumbents == nullptr) return;
    if (inc_has_incumbent(s->incumbents)) inc_tighten_cutoff(env, s->incumbents, inc_get_objective(s->incumbents));
    if (lp->data->objsense >= 0) {
        inc_set_user_cutoff(env, s->incumbents, param_dbl(env, ZLM_PARAM_CUTUP));
        param_set_dbl(env, ZLM_PARAM_OBJULIM, inc_get_cutoff(env, s->incumbents));
    } else {
        inc_set_user_cutoff(env, s->incumbents, -param_dbl(env, ZLM_PARAM_CUTLO));
        param_set_dbl(env, ZLM_PARAM_OBJLLIM, -inc_get_cutoff(env, s->incumbents));
    }
}

int bc_classify_node_lp(zlmenv* env, mip_solve_state* s, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                        double cutoff, int* outcome) {
    const char* ctype = ext != nullptr && node_lp->base != nullptr ? node_lp->base->data->ctype : nullptr;
    if (ctype == nullptr && ctx != nullptr) ctype = ctx->column_types;
    // The searched problem's indicator table: its implications are no rows
    // of the node relaxation, so an integral point may still violate one.
    const zlmlp* searched = ctx != nullptr && ctx->problem != nullptr ? ctx->problem : node_lp->base;
    ind_table* indicators = searched != nullptr ? searched->data->indicators : nullptr;
    return node_classify_relaxation(env, s, node_lp, ext, ctx, ctype, cutoff,
                                    ctx != nullptr ? ctx->sos : nullptr, indicators, outcome);
}

int bc_offer_node_solution(zlmenv* env, mip_solve_state* s, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                           callback_context* ctx, mip_node* node, int* accepted) {
    search_controls* c = ext->controls;
    *accepted = 0;
    // The root's cut rounds solve its relaxation trusting the simplex's
    // updated values, as the nodes do, and an integral point may hold the
    // rows in scaled units only: in fixnet6's sub-MIPs flows of 1e-6 to
    // 2e-6 on arcs whose binary sat at 0 or a hair below it missed
    // x <= u y by up to 5e-5, and the sub-MIP's final check had to repair
    // its incumbent. Such a point is solved again without the trust before
    // the lazy rows judge it; the root is classified anew below in any case.
    if (node_lp == lp->copy2) {
        struct resolve_args {
            zlmenv* env;
            mip_solve_state* s;
            zlmlp* lp;
            mip_ext* ext;
            callback_context* ctx;
        } a{env, s, lp, ext, ctx};
        auto again = [](void* p) {
            auto* r = static_cast<resolve_args*>(p);
            return bc_root_resolve(r->env, r->s, r->lp, r->ext, r->ctx);
        };
        if (int rc = inc_settle_point_unscaled(env, lp, node_lp, again, &a); rc != 0) return rc;
    }
    // An integral root is a solution only once the lazy rows and the
    // lazy-constraint callback let it pass; the rows they add move the
    // relaxation, which is then classified anew.
    {
        int rc = node_lazy_loop(env, s, lp, node_lp, ext, ctx, lp->data->ctype, &c->root_objective, 1, 0);
        if (rc != 0 && rc != kNodeStatusNotClosed) return rc;
        int cls = -1;
        if ((rc = bc_classify_node_lp(env, s, node_lp, ext, ctx, inc_get_cutoff(env, s->incumbents), &cls)) != 0)
            return rc;
        if (cls != 0) return 0;
    }
    const std::int64_t nodes = s->progress.nodes;
    double obj = kNoValue;
    std::int32_t acc = 0;
    int rc = inc_update_from_node(s, s->incumbents, lp, c, s->pool, 0, c->root_objective,
                                  s->summary.restarts, nodes, nodes, s->progress.node_iterations, ctx,
                                  &obj, nullptr, 0, 0, env, node_lp, node, &acc, nullptr, nullptr);
    *accepted = acc;
    if (rc == 0 && acc != 0) rc = bc_log_incumbent(env, s, c, node_lp, obj < kNoValue ? obj : c->root_objective, 0);
    return rc;
}

namespace {

// The root's effort, from the start of the solve (the total timer) to the
// end of the root relaxation: what the root-ticks query and the
// asynchronous progress report, and what the effort rules of the
// sub-MIP heuristics scale with. A later pass's root overwrites it, so a
// restarted search reports the solve's work up to its last root.
void record_root_effort(zlmenv* env, mip_solve_state* s, const clk_timer* t_total) {
    if (s == nullptr || t_total == nullptr || !clk_timer_is_valid(t_total)) return;
    const auto ticks = static_cast<std::int64_t>(clk_count_from_ticks(clk_timer_ticks(env, t_total)));
    const double seconds = clk_timer_seconds(env, t_total);
    // The asynchronous progress reads both from another thread.
    bc_state_lock(env, s, 1);
    s->root_ticks = ticks;
    s->root_seconds = seconds;
    bc_state_unlock(s);
}

}  // namespace

int bc_root_process(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, callback_context* ctx, clk_timer* t_total,
                    clk_timer* t_aux, const root_pass_args* p) {
    const int saved_1017 = param_int(env, kHiddenSolveMode);
    const int saved_display = param_int(env, ZLM_PARAM_MIPDISPLAY);
    int mode = 0;
    // The banner names the workers the tree search will run.
    const int threads = bc_search_workers(env, thr_threads_for_task(env, 3, &mode));
    mip_solve_state* s = nullptr;
    const auto pass_start = static_cast<std::int64_t>(bc_search_count(env));
    int status = prepare_state(env, orig_lp, lp, &s, p);
    if (s != nullptr) s->pass_start_ticks = pass_start;
    // The log exists before the root relaxation, whose incumbents it reports.
    if (s != nullptr && status == 0 && s->nodelog == nullptr) {
        status = nodelog_create(env, lp, s, &s->nodelog, nullptr);
        if (status == 0) nodelog_start(s->nodelog, lp, p->resume == 0 ? 1 : 0, p->resume);
    }
    if (s != nullptr && status == 0 && p->first_pass == 0) nodelog_carry_earlier(s->nodelog, p->proved_bound);
    if (status == 0) {
        status = bc_polish_absorbs_stop(env, lp, p->status_in, p->polish_after_time, p->polish_after_dettime);
    }
    mip_ext* ext = lp->mip;
    int cls = -1;
    bool removed = false, root_accepted = false;
    std::int64_t relax_ticks = -1;
    if (status == 0) {
        root_setup_args a{};
        a.t_total = t_total;
        a.lp = lp;
        a.ext = ext;
        a.state = s;
        a.epint = p->epint;
        a.orig_lp = orig_lp;
        a.restarts = p->restarts;
        a.resume = p->resume;
        a.first_pass = p->first_pass;
        a.sos = lp->data->sos;
        a.total_cols = lp->data->ncols + lp->data->ncols_rng;
        a.indicators = lp->data->indicators;
        a.structural_cols = lp->data->ncols;
        a.t_aux = t_aux;
        a.cb_context = ctx;
        a.threads = threads;
        a.parallel_mode = mode;
        a.display = saved_display;
        a.polish_time = p->polish_after_time;
        a.polish_dettime = p->polish_after_dettime;
        int stopped = 0;
        status = root_tasks_launch(env, orig_lp, lp, t_total, 1, bc_root_setup, &a, &stopped);
        status = bc_polish_absorbs_stop(env, lp, status, p->polish_after_time, p->polish_after_dettime);
        // An auxiliary thread that finished the solve left its state as the
        // problem's solve state.
        s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
        if (!p->resume) relax_ticks = a.ticks;
        if (status == 0 && !p->resume) {
            zlmlp* node_lp = lp->copy2;
            search_controls* c = ext->controls;
            param_set_int(env, kHiddenSolveMode, saved_1017);
            record_root_effort(env, s, t_total);
            if (node_lp_fault_is_error(&a.fault)) status = node_lp_fault_status(&a.fault);
            double root_bound = c->root_objective;
            // An unbounded relaxation may keep a primal-feasible point: the
            // status decides.
            if (status == 0 && param_int(env, kHiddenRootDecides) == 0 &&
                (!lp_solution_primal_feasible(node_lp) || is_unbounded(node_lp->status))) {
                status = root_outcome(env, orig_lp, lp, s, node_lp, &root_bound);
                // A root relaxation that ends the search (infeasible, or
                // stopped at the cutoff) prunes the root: the known-solution
                // check sees it as the pruning of a node holding the bounds
                // the root starts from.
                if (status == ZLMMIP_OPTIMAL || status == ZLMMIP_INFEASIBLE) {
                    dbgsol_node_begin(env, node_lp, 0);
                    dbgsol_node_pruned(env, "the root relaxation", root_bound, inc_get_cutoff(env, s->incumbents),
                                       node_lp);
                }
            }
            if (status < 1000) {
                s->root_bound = root_bound;
                mipprog_root_bound(env, s->stats, root_bound);
                if (s->bounds != nullptr) mipprog_set_bound(s->bounds, root_bound);
                s->start_ticks = static_cast<std::int64_t>(bc_search_count(env));
                if (status == 0) status = classify_root(env, lp, s, ext, ctx, &cls);
            }
            mip_node* root = s->pending_node;
            if (status == 0 && root != nullptr) {
                root->bound = root_bound;
                root->parent_objective = root_bound;
                root->order_hint = s->root_fractional;
                root->infeasibility = s->root_infeas_sum;
                root->estimate_increase = 1e37;
                root->row_count = node_lp->data->nrows;
            }
            if (status == 0 && cls == 0) {
                int accepted = 0;
                status = bc_offer_node_solution(env, s, lp, node_lp, ext, ctx, root, &accepted);
                if (status == 0 && accepted) {
                    root_accepted = true;
                    inc_promote_slot(env, s->incumbents, 0);
                    // The global arrays cover the problem's rows, not those the
                    // lazy loop or the cuts added to the node problem.
                    node_set_lp_bounds(env, node_lp, lp->data->nrows, s->global_lb, s->global_ub, nullptr);
                    if (param_int(env, kHiddenKeepIntegralRoot) <= 1 && param_int(env, kHiddenPrune) != 0 &&
                        !(lp_has_qconstr_type(lp) && s->miqcp_relax_mode == 2) && node_lp->indefqp == nullptr) {
                        node_free(env, &s->pending_node);
                        s->progress.open_nodes = 0;
                        removed = true;
                        status = ZLMMIP_OPTIMAL;
                    }
                }
            }
        }
    }
    if (s != nullptr && status == 0 && !p->resume)
        mipprog_root_time(s->stats, 1, s->root_seconds, clk_ticks_from_count(static_cast<std::uint64_t>(s->root_ticks)));
    if (s != nullptr && (status == 0 || (status < 1000 && status > 0))) {
        inc_attach_state(s->incumbents, s);
        // The root set-up may have changed the rows the limits were
        // computed from (the row store built again after its reductions).
        bc_state_reset_cut_limits(env, lp, s);
        if (relax_ticks >= 0) s->bqp_tick_allowance = relax_ticks;
        if (int rc = bc_apply_objective_grid(env, lp, s); rc != 0 && status == 0) status = rc;
        bc_set_lp_objective_limit(env, lp, s);
        if (status == 0 && !p->resume) estimate_factors(env, s);
        const sos_data* sos = lp->data->sos;
        if (status == 0 && sos != nullptr && sos->count > 0 &&
            (s->sos_maxima == nullptr || s->sos_maxima->count != sos->count)) {
            sos_maxima_free(env, &s->sos_maxima);
            s->sos_maxima = sos_maxima_create(env, lp, &status);
        }
    }
    if (status == ZLMMIP_INFEASIBLE && s != nullptr && inc_has_incumbent(s->incumbents)) status = ZLMMIP_OPTIMAL;
    if (ext != nullptr && ext->controls != nullptr) bc_controls_set_node(ext->controls, nullptr);
    // The root's line in the node log, on the first pass or when the root
    // settled the search.
    if (s != nullptr && !p->resume && status >= 0 && status < 1000 && ext != nullptr && ext->controls != nullptr &&
        cls >= 0 && (p->restarts == 0 || root_accepted || removed)) {
        const int rc = bc_log_root_line(env, s, lp->copy2, ext->controls, s->root_bound, cls, nullptr);
        if (rc != 0) status = rc;
    }
    // A root that was never classified leaves no pending node.
    if (s != nullptr && s->pending_node != nullptr && (status != 0 || s->pending_node->order_hint < 0)) {
        node_free(env, &s->pending_node);
        s->progress.open_nodes = 0;
    }
    (void)removed;
    param_set_int(env, kHiddenSolveMode, saved_1017);
    param_set_int(env, ZLM_PARAM_MIPDISPLAY, saved_display);
    return status;
}

}  // namespace zelmo
