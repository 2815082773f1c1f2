// The root set-up: the search controls and the node relaxation built for a
// run, the forced members of the special ordered sets, the pricing of the
// root, the search banner, the root node and the root relaxation solve.
// The reductions, cliques and probing of the root belong to their areas and
// are reached from here as they land.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/separators/parity_rows.hpp"
#include "env/params.hpp"
#include "mip/cut_sets.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/branch/branch.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/mip_copies.hpp"
#include "mip/quadratic/miqp_tighten.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/miqp_bqp.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int mip_num_lazy(const zlmlp* lp);
// The branching structure of the root: partition rows and the envelopes of
// product terms.
int branch_order_partition_rows(zlmenv* env, zlmlp* lp, mip_solve_state* state);
int mpre_root_structure_pass(zlmenv* env, zlmlp* lp, mip_solve_state* state);
int branch_mccormick_root(zlmenv* env, mip_solve_state* state, zlmlp* lp, const miqp_side_record* side, int thread);

namespace {

constexpr int kHiddenRootSkip = 2200;

// What a search's controls learn while it runs and a resumed call must not
// start afresh (the controls are made anew for every call, since the
// settings are read again):
// - the node counter: a count of 0 marks the root, which makes the first
//   node of the call take root-only work (the root's branching penalties,
//   root separation modes, every interval heuristic at once);
// - the position in the shared cut list up to which the node LP holds the
//   cuts: from 0 it imports the whole list again, and every call added a
//   second copy of each cut row to the node LP;
// - the heuristics' schedule: the fruitless count that thins the dives and
//   the random stream, the sub-MIP fixing fractions, and the spacing of the
//   solution-combining heuristics and the node RINS by the incumbent
//   updates they were tried at (a fresh controls record tries each again).
// A distributed worker's search of loaded nodes resumes once per job, so
// each of these was paid once per job.
void carry_learnt(const zlmenv* env, const mip_solve_state* s, const search_controls* from, bool lp_kept,
                  search_controls* c) {
    c->node_counter = from->node_counter;
    // A node LP made anew holds none of the shared cuts; a shared list
    // shorter than the place read says the list was made anew: either way
    // its cuts are imported from its start.
    const std::int32_t seen = lp_kept ? from->cut_exchange_seen : 0;
    const cut_index_list* listed = s != nullptr ? cpool_shared_list(s->cut_set_shared) : nullptr;
    if (listed != nullptr && seen <= cpool_list_count(listed)) c->cut_exchange_seen = seen;
    // A seed changed between the calls starts the stream the new seed names.
    if (from->heur_random.start == static_cast<std::uint64_t>(env->random_seed)) c->heur_random = from->heur_random;
    std::copy(std::begin(from->heur_fraction), std::end(from->heur_fraction), std::begin(c->heur_fraction));
    std::copy(std::begin(from->heur_fraction_step), std::end(from->heur_fraction_step), std::begin(c->heur_fraction_step));
    std::copy(std::begin(from->heur_free_scale), std::end(from->heur_free_scale), std::begin(c->heur_free_scale));
    std::copy(std::begin(from->heur_last_easy), std::end(from->heur_last_easy), std::begin(c->heur_last_easy));
    c->crossover_nodes = from->crossover_nodes;
    c->crossover_counter = from->crossover_counter;
    c->crossover_updates = from->crossover_updates;
    c->agree_updates = from->agree_updates;
}
constexpr int kHiddenMipItLimit = 2133;
constexpr int kHiddenPresolveMessages = 1043;
constexpr int kHiddenSolveMode = 1017;
constexpr int kHiddenOrbitProbing = 2156;

// A display change that must not cost deterministic time.
void set_display(zlmenv* env, search_controls* c, int level) {
    clk_suspend_guard parked(env);
    param_set_int(env, ZLM_PARAM_MIPDISPLAY, level);
    if (c != nullptr) c->s.display_level = level;
}

void print_banner(zlmenv* env, int threads, int mode) {
    zlmchannel* out = env->channel[kChanResults];
    switch (param_int(env, ZLM_PARAM_MIPEMPHASIS)) {
        case 2: chan_print(env, out, "MIP emphasis: optimality.\n"); break;
        case 1: chan_print(env, out, "MIP emphasis: integer feasibility.\n"); break;
        case 3: chan_print(env, out, "MIP emphasis: best bound.\n"); break;
        case 4: chan_print(env, out, "MIP emphasis: hidden feasible solutions.\n"); break;
        default: chan_print(env, out, "MIP emphasis: balance optimality and feasibility.\n"); break;
    }
    chan_print(env, out, param_int(env, ZLM_PARAM_MIPSEARCH) == 1 ? "MIP search method: traditional branch-and-cut.\n"
                                                                    : "MIP search method: dynamic search.\n");
    if (threads <= 1) chan_print(env, out, "Parallel mode: none, using 1 thread.\n");
    else if (mode == -1) chan_print(env, out, "Parallel mode: opportunistic, using up to %d threads.\n", threads);
    else chan_print(env, out, "Parallel mode: deterministic, using up to %d threads.\n", threads);
}

// The pricing of the node relaxations: steepest edge unless the problem
// is much wider than tall, where the cheaper rules pay.
void choose_pricing(zlmenv* env, const zlmlp* lp, search_controls* c) {
    const lp_data* d = lp->data;
    const bool wide = static_cast<std::int64_t>(d->ncols) + d->ncols_rng > 10 * static_cast<std::int64_t>(d->nrows);
    const int subalg = param_int(env, ZLM_PARAM_SUBALG);
    if (c->s.primal_pricing_auto != 0) {
        if (wide) {
            c->s.primal_pricing_auto = 0;
            param_set_int(env, ZLM_PARAM_PPRIIND, 2);
        } else {
            param_set_int(env, ZLM_PARAM_PPRIIND, subalg == 1 ? 2 : 3);
        }
    }
    if (c->s.dual_pricing_auto != 0) {
        if (wide) {
            c->s.dual_pricing_auto = 0;
            param_set_int(env, ZLM_PARAM_DPRIIND, 2);
            if (param_int(env, ZLM_PARAM_MIPDISPLAY) > 2 && subalg != 4)
                chan_print(env, env->channel[kChanResults], "Dual steepest-edge pricing selected.\n");
        } else {
            param_set_int(env, ZLM_PARAM_DPRIIND, subalg == 0 || subalg == 2 ? 2 : 4);
        }
    }
}

// The root relaxation solve with the settings the root asks for, all put
// back afterwards.
int solve_root_relaxation(zlmenv* env, root_setup_args* a, zlmlp* node_lp, search_controls* c) {
    const int saved_emph = param_int(env, ZLM_PARAM_NUMERICALEMPHASIS);
    const int saved_ppri = param_int(env, ZLM_PARAM_PPRIIND);
    const int saved_dpri = param_int(env, ZLM_PARAM_DPRIIND);
    const int saved_1043 = param_int(env, kHiddenPresolveMessages);
    const int saved_baralg = param_int(env, ZLM_PARAM_BARALG);
    const int saved_display = param_int(env, ZLM_PARAM_MIPDISPLAY);
    const int subalg = param_int(env, ZLM_PARAM_SUBALG);
    if (subalg == 1) {
        if (c->s.dual_pricing_auto != 0) param_set_int(env, ZLM_PARAM_DPRIIND, 0);
    } else if (subalg == 0 || subalg == 2) {
        if (c->s.primal_pricing_auto != 0) param_set_int(env, ZLM_PARAM_PPRIIND, 0);
    } else {
        if (c->s.dual_pricing_auto != 0) param_set_int(env, ZLM_PARAM_DPRIIND, 0);
        if (c->s.primal_pricing_auto != 0) param_set_int(env, ZLM_PARAM_PPRIIND, 0);
    }
    if (saved_baralg == 0 && !lp_has_qconstr_type(a->lp)) param_set_int(env, ZLM_PARAM_BARALG, 3);
    if (saved_display > 3) {
        param_set_int(env, ZLM_PARAM_MIPDISPLAY, 5);
        c->s.display_level = 5;
    }
    const std::int32_t n = node_lp->data->ncols;
    // A problem without columns still gets its (empty) point: with none
    // allocated the root read as out of memory, where its LP decides
    // between an empty point and rows that fail at zero.
    if (c->root_x == nullptr || c->root_x_size < n) {
        mem_free_env(env, &c->root_x);
        c->root_x = mem_env_alloc_array<double>(env, n);
        c->root_x_size = c->root_x != nullptr ? n : 0;
    }
    int status = c->root_x == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (status == 0)
        status = node_solve_relaxation(env, a->state, node_lp, a->ext, a->cb_context, a->lp->data->ctype,
                                       param_int(env, ZLM_PARAM_STARTALG), &a->fault, &a->iterations, &a->ticks,
                                       &c->root_objective, c->root_x);
    if (a->state != nullptr) a->state->root_relax_ticks += a->ticks;
    param_set_int(env, ZLM_PARAM_NUMERICALEMPHASIS, saved_emph);
    param_set_int(env, ZLM_PARAM_PPRIIND, saved_ppri);
    param_set_int(env, ZLM_PARAM_DPRIIND, saved_dpri);
    param_set_int(env, kHiddenPresolveMessages, saved_1043);
    param_set_int(env, ZLM_PARAM_BARALG, saved_baralg);
    param_set_int(env, ZLM_PARAM_MIPDISPLAY, saved_display);
    c->s.display_level = saved_display;
    a->state->progress.node_iterations += a->iterations;
    return status;
}

int root_probing(zlmenv* env, zlmlp* lp, mip_solve_state* s, clk_timer* timer) {
    const int level = probing_level(env);
    if (level < 0) return 0;
    // The links it finds stay in the state, where the root's settled share
    // counts them.
    return probing_start(env, lp, s, nullptr, nullptr, level, 0, 0, timer, nullptr, s->link_forest);
}

// A linearised nonconvex QP: the bounds its products depend on, tightened
// once before the first root relaxation; an outcome ends the MIP.
int root_indefqp_tighten(zlmenv* env, root_setup_args* a, zlmlp* node_lp) {
    mip_solve_state* s = a->state;
    if (a->resume || node_lp == nullptr || node_lp->indefqp == nullptr || s->global_lb == nullptr ||
        s->global_ub == nullptr)
        return 0;
    int outcome = 0;
    if (int rc = miqp_tighten_bounds(env, node_lp, s->global_lb, s->global_ub, &outcome, a->lp->data->ctype); rc != 0)
        return rc;
    return outcome;
}

// A MIQCP over linear relaxations (strategy 0 or 2): the root's outer
// approximation, then the relaxation mode the search keeps. When the
// linear road failed, strategy 0 falls back on cone relaxations at the
// nodes (mode 1): the cone list, the lifted-row record and the cone cuts
// go, the node relaxation is rebuilt with its quadratic constraints and
// solved again by the cone barrier. Strategy 2 stays linear (mode 2)
// unless not even the cone bound cuts made the linear root bounded.
int root_miqcp_outer_approx(zlmenv* env, root_setup_args* a, search_controls* c) {
    zlmlp* lp = a->lp;
    mip_solve_state* s = a->state;
    const int strategy = param_int(env, ZLM_PARAM_MIQCPSTRAT);
    if (a->resume || !lp_has_nodeqcp(lp->copy2) || strategy % 2 != 0 || param_int(env, ZLM_PARAM_STARTALG) == 4)
        return 0;
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_EPMRK), param_remember(env, ZLM_PARAM_ADVIND),
                                 param_remember(env, ZLM_PARAM_NUMERICALEMPHASIS)};
    (void)param_set_dbl(env, ZLM_PARAM_EPMRK, 0.1);
    (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
    (void)param_set_int(env, ZLM_PARAM_NUMERICALEMPHASIS, 1);
    int verdict = 1;
    const int rc = miqcp_root_linearize(env, s, lp, lp->copy2, a->ext, a->cb_context, &a->fault, &a->iterations,
                                        &c->root_objective, c->root_x, &verdict);
    for (const param_saved& p : saved) param_put_back(env, p);
    if (rc != 0) return rc;
    if (miqcp_relax_mode_after_root(strategy, verdict) == 2) {
        s->miqcp_relax_mode = 2;
        c->tolerance_flag = 0;
        if (s->incumbents != nullptr) inc_set_barrier_tol(s->incumbents, 0.0);
        return 0;
    }
    s->miqcp_relax_mode = 1;
    c->s.node_alg = 4;  // the barrier
    c->s.node_alg_auto = 0;
    c->s.var_select = 1;
    c->tolerance_flag = 1;
    cpool_set_clear_shared(env, s->cut_set_shared, &c->cut_exchange_seen);
    cpool_set_clear_thread(env, s->cut_set_shared, 0);
    bc_slot_set_with(env, &s->cone_record_slot, nullptr, mpre_cone_free_content);
    if (lp->qconstrs != nullptr) qcp_qindex_free(env, &lp->qconstrs->index);
    lp_drop_copy_b(env, lp);
    if (int r = mip_node_lp_create(env, lp); r != 0) return r;
    zlmlp* node_lp = lp->copy2;
    if (s->global_lb != nullptr && s->global_ub != nullptr) {
        const std::int32_t rows = std::min(node_lp->data->nrows, lp->data->nrows);
        if (int r = node_set_lp_bounds(env, node_lp, rows, s->global_lb, s->global_ub, nullptr); r != 0) return r;
    }
    if (a->cb_context != nullptr) {
        if (int r = bc_cbcontext_init(a->cb_context, a->orig_lp, lp, s, env, node_lp, a->ext, lp->data->ctype,
                                      lp->data->sos, 0, 0);
            r != 0)
            return r;
    }
    return solve_root_relaxation(env, a, node_lp, c);
}

// The cuts waiting for the root: those in thread 0's pool and those of the
// shared list the root thread has not loaded yet, moved into the shared
// pool and loaded into the node relaxation. Nothing waits on a first pass
// (its separators have not run), so the pools are not touched then.
//
// A Benders master is left to its first cut round: the Benders separator
// runs first in it and hands the cuts it kept from the earlier passes to
// the pool, and the round loads the waiting cuts with them. Loaded before
// the first solve instead, the fifteen MIPLIB 3 candidates took 39 % more
// ticks (bell3a 3.4 times, gesa3 2.5 times) and the generated families
// up to 12 % more.
int load_waiting_cuts(zlmenv* env, const zlmlp* lp, mip_solve_state* s, search_controls* c, zlmlp* node_lp) {
    if (s->cut_set_shared == nullptr || node_lp == nullptr || bend_is_internal_problem(lp) != 0) return 0;
    const cut_pool* fresh = cpool_thread_pool(s->cut_set_shared, 0);
    const cut_index_list* listed = cpool_shared_list(s->cut_set_shared);
    const bool waiting = (fresh != nullptr && cpool_live_count(fresh) > 0) ||
                         (listed != nullptr && cpool_list_count(listed) > c->cut_exchange_seen);
    if (!waiting) return 0;
    if (int rc = cpool_exchange(env, s->cut_set_shared, 0, &c->cut_exchange_seen, nullptr); rc != 0) return rc;
    return cpool_load_and_reset(env, node_lp, s->cut_set_shared, 0);
}

int root_setup_steps(zlmenv* env, root_setup_args* a, clk_timer* relax_timer, bool* timed) {
    zlmlp* lp = a->lp;
    mip_solve_state* s = a->state;
    (void)param_long(env, kHiddenRootSkip);  // its probing bit waits for the probing pass
    // Continuous columns the rows force to integers join the integer
    // columns before anything is sized by their count.
    if (!a->resume)
        if (int rc = mpre_root_implied_ints(env, a->orig_lp, lp, s); rc != 0) return rc;
    const bool lp_kept = lp->copy2 != nullptr;
    if (lp->copy2 == nullptr) {
        if (int rc = mip_node_lp_create(env, lp); rc != 0) return rc;
    }
    // A resumed search goes on from where its last call stopped: the new
    // controls take over what that search had learnt (see carry_learnt).
    search_controls* old = a->resume ? a->ext->controls : nullptr;
    if (old != nullptr) a->ext->controls = nullptr;
    mip_controls_free(env, &a->ext->controls);
    if (int rc = mip_controls_create(env, lp); rc != 0) {
        mip_controls_free(env, &old);
        return rc;
    }
    // The node LP is built before the controls: its link to the search
    // comes now that both the solve state and the controls are there.
    if (int rc = mip_node_lp_link(env, lp); rc != 0) {
        mip_controls_free(env, &old);
        return rc;
    }
    search_controls* c = a->ext->controls;
    if (old != nullptr) {
        carry_learnt(env, s, old, lp_kept, c);
        mip_controls_free(env, &old);
    }
    c->infeas_count = -1;
    if (a->t_total != nullptr) clk_timer_copy(&c->run_timer, a->t_total);
    if (a->restarts > 0 && a->display != 1) set_display(env, c, 0);
    if (a->epint < param_dbl(env, ZLM_PARAM_EPRHS)) {
        if (mip_num_lazy(a->orig_lp) == 0) c->tolerance_flag = 1;
        else if (a->restarts == 0)
            chan_print(env, env->channel[kChanWarning],
                       "Warning: Lazy constraints are present for the setting with smaller integrality\n"
                       "    tolerance than feasibility tolerance.\n");
    }
    if ((lp_has_qconstr_type(lp) && s->miqcp_relax_mode == 1) ||
        ((param_int(env, ZLM_PARAM_SUBALG) == 4 || param_int(env, ZLM_PARAM_STARTALG) == 4) &&
         param_int(env, ZLM_PARAM_BARCROSSALG) == -1))
        c->tolerance_flag = 1;
    c->s.int_tol = a->epint;
    c->s.int_tol_cur = a->epint;
    choose_pricing(env, lp, c);
    if (!a->resume && a->sos != nullptr) {
        if (int rc = bc_root_sos_fixing(env, a->sos, param_dbl(env, ZLM_PARAM_EPINT), s->global_lb, s->global_ub);
            rc != 0)
            return rc;
    }
    if (int rc = mip_nodedesc_create(env, lp); rc != 0) return rc;
    // The user's cuts and lazy constraints enter the search's pools in the
    // columns it searches; a resumed search keeps the lazy rows it has.
    if (int rc = usercuts_crush(env, a->orig_lp, lp, a->resume ? 0 : 1); rc != 0) return rc;
    // Pseudo-costs learnt at every processed node live as long as the state.
    if (s->pc_table == nullptr)
        if (int rc = pc_table_create(env, &s->pc_table, lp); rc != 0) return rc;
    if (!a->resume) {
        if (int rc = branch_order_partition_rows(env, lp, s); rc != 0) return rc;
        if (int rc = mpre_root_structure_pass(env, lp, s); rc != 0) return rc;
    }
    // Row slacks typed over the columns' types and bounded by the rows'
    // activities before anything reads them as columns of their own.
    if (!a->resume)
        if (int rc = mpre_root_slack_types(env, lp, s); rc != 0) return rc;
    if (!a->resume)
        if (int rc = cut_parity_fix_root(env, lp, s); rc != 0) return rc;
    // Implied-bound cuts read the implications that probing records, which
    // it does only into a table the root has made; the automatic setting
    // makes it too, and -1 does not. The local implied bounds of the nodes
    // read the same table. A table carried over from the problem before a
    // restart keeps its entries and gets this problem's rows' as well.
    // A problem the presolve rounds prepared and handed back as it was has
    // both tables from its rows already; a problem they probed, or derived
    // from one they probed with too little change for another round, is
    // not probed again at that level.
    const bool prepared = s->round_prepared != 0;
    const bool probed = s->round_probed > 0 && s->round_probed - 1 >= probing_level(env);
    if (!a->resume && !prepared && (s->cuts.implied_bounds >= 0 || s->cuts.local_implied >= 1)) {
        if (s->parts[kPartImplTable].current == nullptr)
            if (int rc = impl_create_for_state(env, s, lp->data->nrows, lp->data->ncols); rc != 0) return rc;
        if (int rc = impl_root_fill(env, lp, s); rc != 0) return rc;
    }
    // The clique table from the model, grown, and its clique rows.
    if (!a->resume && !prepared)
        if (int rc = mpre_root_clique_setup(env, lp, s, a->sos); rc != 0) return rc;
    // Probing works on the global bounds before the node relaxation reads
    // them. Root, cover and orbit probing run on one probing timer, so the
    // probing time limits hold for the three together; it runs only inside
    // their calls. A round that probed this very problem at this level or
    // above leaves nothing for root and cover probing.
    clk_timer probe_timer{};
    clk_timer_init(&probe_timer);
    if (!a->resume && !probed)
        if (int rc = root_probing(env, lp, s, &probe_timer); rc != 0) return rc;
    if (!a->resume && !probed)
        if (int rc = cover_probing_root(env, lp, s, probing_level(env), &probe_timer); rc != 0) return rc;
    // The marks speak of this root only: a later pass's root works anew.
    s->round_prepared = 0;
    s->round_probed = 0;
    // Orbits fixed whole, once over every column: at hidden setting 2156 0
    // while probing is on, and at 2 always. Its round mode 1 needs a
    // relaxation point and runs in the cut loop's probing rounds.
    const int orbits = param_int(env, kHiddenOrbitProbing);
    if (!a->resume && ((orbits == 0 && probing_level(env) >= 0) || orbits == 2))
        if (int rc = symmetry_probing(env, lp, s, nullptr, nullptr, 0, &probe_timer, nullptr); rc != 0) return rc;
    if (!a->resume)
        if (int rc = mpre_root_clique_merge(env, lp, s); rc != 0) return rc;
    // Rows strengthened by the slack implications probing recorded; only a
    // presolved copy of the user's problem is rewritten.
    if (!a->resume) {
        const int presolved = a->orig_lp != nullptr && a->orig_lp != lp && lp_has_presolve(a->orig_lp) ? 1 : 0;
        if (int rc = impl_root_coef_strengthen(env, lp, s, presolved); rc != 0) return rc;
    }
    // Again over the bounds and rows the reductions above left.
    if (!a->resume)
        if (int rc = mpre_root_slack_types(env, lp, s); rc != 0) return rc;
    // The cover family's row marks and packings, over the rows and bounds
    // the reductions left; the GUB marks read the clique table the clique
    // and probing work above built.
    if (!a->resume)
        if (int rc = cover_root_setup(env, lp, s); rc != 0) return rc;
    // The quadratic constraints in separable form, for propagation.
    // The cones sit on the node LP's sub-problem, not on the problem.
    if (!a->resume && lp->copy2 != nullptr && lp_has_nodeqcp(lp->copy2) && param_int(env, ZLM_PARAM_MIQCPSTRAT) != 1)
        if (int rc = mpre_cone_build(env, lp->copy2->nodeqcp, s); rc != 0) return rc;
    // The row view of node presolve; dominated columns, fixed below down
    // branches of their dominators.
    if (!a->resume)
        if (int rc = mpre_node_presolve_setup(env, lp, s); rc != 0) return rc;
    if (!a->resume)
        if (int rc = mpre_dominance_root(env, lp, s); rc != 0) return rc;
    zlmlp* node_lp = lp->copy2;
    if (int rc = root_indefqp_tighten(env, a, node_lp); rc != 0) return rc;
    if (s->global_lb != nullptr && s->global_ub != nullptr) {
        // The global arrays hold the problem's rows; rows the node relaxation
        // carries beyond them (cuts of an earlier pass) have no entry there.
        const std::int32_t rows = std::min(node_lp->data->nrows, lp->data->nrows);
        if (int rc = node_set_lp_bounds(env, node_lp, rows, s->global_lb, s->global_ub, nullptr); rc != 0)
            return rc;
    }
    if (a->cb_context != nullptr) {
        if (int rc = bc_cbcontext_init(a->cb_context, a->orig_lp, lp, s, env, node_lp, a->ext, lp->data->ctype,
                                       lp->data->sos, 0, 0);
            rc != 0)
            return rc;
    }
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1 && a->restarts == 0) print_banner(env, a->threads, a->parallel_mode);
    else if (a->restarts > 0) set_display(env, c, a->display < 3 ? a->display : 3);
    if (a->resume) return 0;

    mip_node* root = node_create(env);
    if (root == nullptr) return ZLMERR_NO_MEMORY;
    // A progress look from another thread counts the root among the open
    // nodes: it reads both under the state's read lock.
    bc_state_lock(env, s, 1);
    node_free(env, &s->pending_node);
    s->pending_node = root;
    s->progress.open_nodes = 1;
    bc_state_unlock(s);
    root->sequence = 0;
    root->order_hint = -1;
    root->storage = 'F';
    bc_controls_set_node(c, root);
    s->root_flag = 0;
    param_set_int(env, kHiddenSolveMode, 0);
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) >= 2 && a->restarts == 0) {
        clk_timer_start(env, relax_timer);
        *timed = true;
    }
    // The cuts an earlier pass left (carried through the repeated presolve
    // into thread 0's pool) are rows of the root relaxation from its first
    // solve. Left in the pool they reached the LP only with the first cut
    // round that found a cut of its own, so a restarted root started again
    // from the bare bound and re-separated what the earlier root had.
    if (int rc = load_waiting_cuts(env, lp, s, c, node_lp); rc != 0) return rc;
    if (param_long(env, kHiddenMipItLimit) < 1) return kStatusItLimInfeas;
    if (lp->miqp_side != nullptr) {
        const std::int32_t rows = node_lp->data->nrows;
        const cut_index_list* listed = cpool_shared_list(s->cut_set_shared);
        const int listed_before = listed != nullptr ? cpool_list_count(listed) : 0;
        if (int rc = branch_mccormick_root(env, s, node_lp, lp->miqp_side, 0); rc != 0) return rc;
        // The envelope rows reached the root LP through their own import:
        // the root thread has seen them. Left unseen, the first cut round
        // imported and loaded them a second time, which filled the cut
        // room and shifted every later cut row off its place in the
        // shared list, so no cut of the round was ever counted.
        if (listed != nullptr && c->cut_exchange_seen == listed_before) c->cut_exchange_seen = cpool_list_count(listed);
        // The envelope rows belong to the relaxation, not to the cut
        // budget: counted against it they filled the room of a problem
        // with few rows, and no cut round ever had a cut to spend.
        const std::int32_t added = node_lp->data->nrows - rows;
        if (added > 0) {
            s->envelope_rows = added;
            bc_state_reset_cut_limits(env, lp, s);
        }
    }
    // The polytope the BQP separator works in, once per root.
    if (s->cuts.bqp_cuts >= 0 && miqp_has_qside(lp) != 0)
        if (int rc = miqp_bqp_build(env, lp, s); rc != 0) return rc;
    if (int rc = solve_root_relaxation(env, a, node_lp, c); rc != 0) return rc;
    // A binary quadratic program with no rows of its own has nothing but
    // its products to cut: the automatic BQP setting becomes the one that
    // separates them at every node.
    if (lp->miqp_side != nullptr && s->cuts.bqp_cuts == 0 && s->root_rows == 0 && miqp_has_qside(lp) != 0)
        s->cuts.bqp_cuts = 3;
    return root_miqcp_outer_approx(env, a, c);
}

}  // namespace

int bc_root_sos_fixing(zlmenv* env, const sos_data* sos, double epint, double* lb, double* ub) {
    if (sos == nullptr || lb == nullptr || ub == nullptr) return 0;
    const double t = std::fmax(1e-10, epint);
    std::uint64_t work = 0;
    int status = 0;
    for (std::int32_t k = 0; k < sos->count && status == 0; ++k) {
        const std::int64_t b = sos->begin[k], e = sos->begin[k + 1];
        int forced = 0;
        std::int64_t last = -1, before_last = -1;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = sos->index[p];
            if (lb[j] > t || ub[j] < -t) {
                ++forced;
                before_last = last;
                last = p - b;
            }
        }
        work += 2 * static_cast<std::uint64_t>(e - b) + 2;
        if (forced == 0) continue;
        std::int64_t keep_from = last, keep_to = last;
        if (sos->type[k] == '1') {
            if (forced > 1) status = ZLMMIP_INFEASIBLE;
        } else if (forced > 2 || (forced == 2 && last - before_last != 1)) {
            status = ZLMMIP_INFEASIBLE;
        } else if (forced == 2) {
            keep_from = before_last;
        } else {
            keep_from = last - 1;
            keep_to = last + 1;
        }
        if (status != 0) break;
        for (std::int64_t p = b; p < e; ++p) {
            if (p - b >= keep_from && p - b <= keep_to) continue;
            lb[sos->index[p]] = 0;
            ub[sos->index[p]] = 0;
            ++work;
        }
    }
    clk_charge_env(env, work);
    return status;
}

void bc_root_setup(zlmenv* env, root_setup_args* a) {
    auto* tasks = static_cast<root_tasks_block*>(a->root_tasks);
    // The auxiliary root threads wait for this before they take tasks.
    if (tasks != nullptr) root_tasks_go(tasks, 1);
    a->status = 0;
    node_lp_fault_clear(&a->fault);
    a->iterations = 0;
    a->ticks = 0;
    clk_timer relax_timer;
    clk_timer_init(&relax_timer);
    bool timed = false;
    int status = root_setup_steps(env, a, &relax_timer, &timed);
    // The first root LP is solved: its time goes to the pass's statistics.
    if (status == 0 && !a->resume && a->state != nullptr && a->t_total != nullptr && clk_timer_is_valid(a->t_total))
        mipprog_root_time(a->state->stats, 0, clk_timer_seconds(env, a->t_total), clk_timer_ticks(env, a->t_total));
    if (status != kStatusTeamStopped && status != -kStatusTeamStopped) {
        if (timed && !a->resume)
            clk_print_elapsed(env, env->channel[kChanResults], "Root relaxation solution time = ", &relax_timer, -1,
                              nullptr);
        // An incumbent known before the first root (a MIP start, the
        // user's) opens the node log. A later pass of the same call (one
        // after a repeated presolve also counts no restarts) carries the
        // incumbent an earlier pass found and announced: it is no news.
        mip_solve_state* s = a->state;
        if (a->restarts == 0 && a->first_pass != 0 && s != nullptr && s->incumbents != nullptr &&
            inc_has_incumbent(s->incumbents)) {
            const int rc = bc_log_incumbent(env, s, a->ext != nullptr ? a->ext->controls : nullptr, a->lp->copy2,
                                            inc_get_objective(s->incumbents), 0);
            if (status == 0) status = rc;
        }
    }
    if (tasks != nullptr)
        if (const int rc = root_tasks_finish(env, tasks); rc != 0) status = rc;
    a->status = status;
}

}  // namespace zelmo
