// Root branch and cut: the root node after its set-up, with the rounds of
// cuts that strengthen its relaxation, pruning by the incumbent, the root
// limits, and the final classification that either hands the root to the
// tree search or ends the search at the root.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/core_presolve.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/reduced_cost.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/debug_solution.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/root/aux_root.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/root/root_probe_rounds.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bc_root_resolve(zlmenv* env, mip_solve_state* s, zlmlp* lp, mip_ext* ext, callback_context* ctx) {
    search_controls* c = ext->controls;
    std::int64_t iterations = 0, ticks = 0;
    const int rc = node_solve_relaxation(env, s, lp->copy2, ext, ctx, lp->data->ctype, param_int(env, ZLM_PARAM_SUBALG),
                                         &s->fault, &iterations, &ticks, &c->root_objective, c->root_x);
    s->progress.node_iterations += iterations;
    s->root_relax_ticks += ticks;
    return rc;
}

namespace {

constexpr int kHiddenKeepCutoffRoot = 2114;
constexpr int kHiddenPrune = 2112;
constexpr int kHiddenHoldBack = 2082;
constexpr int kHiddenLapThresholds = 2135;
constexpr int kHiddenFaceSearch = 2132;
constexpr int kHiddenRootBlocks = 2092;
constexpr int kHiddenRootTighten = 2091;
constexpr double kNoValue = 1e75;
// The kind of the line that closes a search ended at the root.
constexpr int kRootLineCutoff = 2;
constexpr std::int64_t kNoLimit = 9223372036800000000LL;
constexpr int kWhereCutLoop = 106, kWhereCutLast = 114;
constexpr int kMaskGomory = 0x10, kMaskDisjunctive = 0x80, kMaskObjDisjunction = 0x2000, kMaskLiftProject = 0x4000;
constexpr int kKindGomory = 4;

// The limits at a root step: -5 (not closed after all) is no stop.
int root_limits(zlmenv* env, zlmlp* lp, mip_solve_state* s, callback_context* ctx) {
    const int rc = bc_check_limits(env, lp, s, ctx, -1, 0.0);
    return rc == kLimitsNotClosed ? 0 : rc;
}

// The independent blocks of the MIP, each settled on its own, where the
// fixings may rest on the objective alone.
int root_blocks(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx) {
    if (!bc_block_submips_allowed(env, lp)) return 0;
    const int level = param_int(env, kHiddenRootBlocks);
    const int rc = heur_root_components(env, lp, s, ext, ctx, s->pending_node, level, s->node_relax_ticks, nullptr);
    return rc != 0 ? rc : root_limits(env, lp, s, ctx);
}

int evaluate(zlmenv* env, mip_solve_state* s, zlmlp* lp, mip_ext* ext, callback_context* ctx, int* cls) {
    return bc_node_evaluate(env, s, lp->copy2, ext, ctx, lp->data->ctype, lp->data->sos, lp->data->indicators, cls);
}

// The root is not among the statistics' open nodes while it is kept aside
// (the log counts it on its own): it enters them quietly to leave them with
// its reason.
void remove_node(zlmenv* env, mip_solve_state* s, mip_node** node, int reason) {
    if (s->stats != nullptr) {
        mipprog_node_added(env, s->stats, *node, kStatsNodeQuiet);
        mipprog_node_removed(env, s->stats, *node, reason);
    }
    node_free(env, node);
}

// A root the loop has settled (integral and taken, infeasible or cut off)
// leaves the tree, unless it is kept for what comes after the loop.
void remove_settled_root(zlmenv* env, const zlmlp* lp, mip_solve_state* s, mip_node** node) {
    if (param_int(env, kHiddenKeepCutoffRoot) < 2 && param_int(env, kHiddenPrune) != 0 &&
        !(lp_has_qconstr_type(lp) && s->miqcp_relax_mode == 2) && lp->copy2->indefqp == nullptr) {
        remove_node(env, s, node, 4);
        s->progress.open_nodes = 0;
    }
}

// Under the state's write lock: a look from another thread reads the bound
// under its read lock from the search's first root on.
void publish_bound(zlmenv* env, mip_solve_state* s, const search_controls* c, int cls) {
    if (s->bounds == nullptr) return;
    double b = bc_local_best_bound(s, nullptr);
    if (cls == 0 || cls >= 3) b = std::min(b, c->root_objective);
    bc_state_lock(env, s, 1);
    mipprog_set_bound(s->bounds, b);
    bc_state_unlock(s);
}

// A column that is neither binary nor an integer within [0, 1].
bool has_non_binary(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d == nullptr) return false;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (t != 'B' && !(t == 'I' && d->lb[j] >= 0.0 && d->ub[j] <= 1.0)) return true;
    }
    return false;
}

// The node schedule's heuristics (the RINS family around the incumbent)
// within the cut rounds: the round, the tick count and the incumbent
// objective of the last run.
struct repair_marks {
    std::int64_t round;
    std::int64_t ticks;
    double incumbent;
};
// A repair waits this many rounds and tick-counter units after the last,
// and for an incumbent better than the last one's by this share of its
// size: around the same point a neighbourhood search finds what it found.
constexpr std::int64_t kRepairRounds = 3;
constexpr std::int64_t kRepairTicks = 100000000LL;
constexpr double kRepairGain = 1e-3;

int root_loop_repair(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext,
                     callback_context* ctx, mip_node* node, std::int64_t round, repair_marks* m, int* found) {
    *found = 0;
    const std::int64_t now = s->root_relax_ticks;
    const double z = inc_get_objective_or_inf(s->incumbents);
    if (!(z < kNoValue) || round < m->round + kRepairRounds || now < m->ticks + kRepairTicks) return 0;
    if (m->incumbent < kNoValue && !(z < m->incumbent - kRepairGain * std::fabs(m->incumbent))) return 0;
    double objective = kNoValue;
    const int rc = heur_repair(env, s, lp, orig_lp, lp->copy2, ext, ctx, node, found, &objective, 0);
    m->round = round;
    m->ticks = s->root_relax_ticks;
    m->incumbent = inc_get_objective_or_inf(s->incumbents);
    return rc;
}

// The round limit, the budgets and the stall rules of the cut rounds.
struct loop_plan {
    std::int64_t round_limit;
    int stall_limit;
    int full_stall;  // stalls that end separation once the root LP is full
    int final_phase;
    std::int64_t gomory_passes;  // rounds with a Gomory call left
    std::int64_t gomory_reload;  // the passes the final phase starts with
    std::int64_t disj_rounds;    // rounds with a disjunctive call left
    std::int64_t disj_reload;
    std::int64_t lap_passes;     // rounds with a lift-and-project call left
    std::int64_t lap_reload;
};

// The budgets of the families that run apart from the mask; with the mask
// cleared as well, separation is over.
void end_separation(loop_plan* p) {
    p->gomory_passes = 0;
    p->disj_rounds = 0;
    p->lap_passes = 0;
}

}  // namespace

std::int64_t bc_root_gomory_passes(int setting, std::int64_t fracpass, bool few_columns, bool non_binary) {
    switch (setting) {
        case -1: return 0;
        case 1: return 2;
        case 2: return few_columns ? 10 : 2;
        case 0: {
            if (fracpass > 0) return fracpass;
            // Wide pure-binary models are left to the other families: their
            // Gomory rows are long and dense for the bound they bring. A
            // negative pass word (the auxiliary root loops store one) asks
            // for its magnitude under the same rule.
            if (!few_columns && !non_binary) return 0;
            return fracpass == 0 ? 2 : -fracpass;
        }
        default: return 0;
    }
}

std::int64_t bc_root_lap_passes(int setting, int hidden2135, std::int64_t fracpass, const lap_shape* shape) {
    constexpr std::int64_t kNoPassLimit = 9223372036800000000LL;
    if (shape->quadratic) return 0;
    std::int64_t passes = 0;
    switch (setting) {
        case 1: passes = 2; break;
        case 2: passes = 10; break;
        case 3: return kNoPassLimit;
        case 0:
            if (hidden2135 >= 2) passes = shape->few_columns ? 10 : 2;
            else if (shape->few_columns || shape->non_binary) passes = fracpass < 0 ? -fracpass : 2;
            break;
        default: return 0;
    }
    // Integer models of mostly equations: the CGLP rarely separates there.
    const std::int64_t n = shape->columns, nint = shape->integers, nbin = shape->binaries;
    const std::int64_t ineq = shape->rows - shape->equality_rows;
    if (setting <= 1 && 10 * nint >= 9 * n &&
        ((nbin == 0 && shape->equality_rows > 0) || (nbin < nint && ineq == 0) ||
         (10 * nbin <= 3 * nint && 10 * ineq <= 3 * shape->rows)))
        return 0;
    return passes;
}

namespace {

lap_shape problem_lap_shape(const zlmlp* lp) {
    const lp_data* d = lp->data;
    lap_shape sh{};
    sh.columns = d->ncols;
    sh.rows = d->nrows;
    sh.few_columns = static_cast<std::int64_t>(d->ncols) < 10 * static_cast<std::int64_t>(d->nrows);
    sh.non_binary = has_non_binary(lp);
    // Quadratic constraints kept out of the node LP (a MIQCP over linear
    // node relaxations) leave it linear: lift-and-project then runs its
    // cone variant.
    const zlmlp* nlp = lp->copy2;
    const bool outer = nlp != nullptr && lp_has_nodeqcp(nlp) && nlp->qconstrs == nullptr;
    sh.quadratic = (lp->qconstrs != nullptr && !outer) || lp_has_qobj(lp) != 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (t == 'C' || t == 'S') continue;
        ++sh.integers;
        if (t == 'B' || (d->lb[j] >= 0.0 && d->ub[j] <= 1.0)) ++sh.binaries;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) sh.equality_rows += d->sense[i] == 'E';
    return sh;
}

loop_plan plan_loop(zlmenv* env, const zlmlp* lp, const mip_solve_state* s) {
    loop_plan p{};
    const std::int64_t passes = param_long(env, ZLM_PARAM_CUTPASS);
    p.round_limit = passes != 0 ? passes : param_int(env, ZLM_PARAM_MIPEMPHASIS) == 1 ? 3 : kNoLimit;
    p.stall_limit = 2 * s->summary.restarts + 2;
    // A root LP holding the search's room for cut rows ends separation at
    // its first stall; quadratic rows in it wait for a full phase's stalls.
    p.full_stall = lp->copy2 != nullptr && lp->copy2->qconstrs != nullptr ? p.stall_limit : 1;
    p.final_phase = s->cuts.obj_disjunction < 0 ? 1 : 0;
    const std::int32_t n = lp->data->ncols;
    const bool few_columns = static_cast<std::int64_t>(n) < 10 * static_cast<std::int64_t>(lp->data->nrows);
    p.gomory_reload =
        bc_root_gomory_passes(s->cuts.gomory, param_long(env, ZLM_PARAM_FRACPASS), few_columns, has_non_binary(lp));
    p.gomory_passes = p.gomory_reload;
    // Disjunctive cuts cost two LP solves per candidate: a round or two on
    // their lower settings, five when asked for aggressively.
    const int disj = s->cuts.disjunctive;
    p.disj_reload = disj == 3 ? 5 : disj == 2 ? 2 : disj == 1 ? 1 : 0;
    p.disj_rounds = p.disj_reload;
    const lap_shape shape = problem_lap_shape(lp);
    p.lap_reload = s->cut_set_shared != nullptr ? bc_root_lap_passes(s->cuts.lift_project, param_int(env, kHiddenLapThresholds),
                                                                     param_long(env, ZLM_PARAM_FRACPASS), &shape)
                                                : 0;
    p.lap_passes = p.lap_reload;
    // Held back to the final phase.
    if (param_int(env, kHiddenHoldBack) != 0) {
        p.final_phase = 0;
        p.gomory_passes = 0;
        p.disj_rounds = 0;
        p.lap_passes = 0;
    }
    return p;
}

// The families a root round asks of the dispatcher, from the resolved cut
// settings; the user-cut pool and the purged-cut pool always.
int root_family_mask(const zlmlp* lp, const mip_solve_state* s) {
    const bc_cut_settings& k = s->cuts;
    int mask = 0x10000 | 0x400000;
    if (k.covers >= 0) mask |= 0x1;
    if (k.gub_covers >= 0) mask |= 0x2;
    if (k.cliques >= 0) mask |= 0x8;
    if (k.flow_covers >= 0 || k.mir >= 0) mask |= 0x20;
    if (k.flow_paths >= 0) mask |= 0x40;
    if (k.implied_bounds >= 0) mask |= 0x100;
    if (k.zero_half >= 0) mask |= 0x200;
    if (k.mcf >= 0) mask |= 0x400;
    if (k.tightening >= 0) mask |= 0x1000;
    if (lp->miqp_side != nullptr && k.bqp_cuts >= 0) mask |= 0x80000;
    if (lp->miqp_side != nullptr && k.rlt_cuts >= 0) mask |= 0x100000;
    if (k.covers >= 0 && k.covers != 1 && k.mir != -1 && k.flow_covers != -1) mask |= 0x1000000;
    if (bend_is_internal_problem(lp) != 0) mask |= 0x200000;
    return mask;
}

// How the flow-cover and MIR separators share their work.
int root_flowmir_level(const mip_solve_state* s) {
    const int f = s->cuts.flow_covers, m = s->cuts.mir;
    if (f < 0) return 2;
    if (f == 0) return m < 0 ? 1 : m == 0 ? 0 : 2;
    return m < 1 ? 1 : 3;
}

// One round of root separation on the root relaxation: the user-cut
// callback, the dispatcher over the round's families, the global bounds
// loaded into the node LP, the pools; then, when the round found nothing,
// the callback once more as the last call. The cuts found move into the
// shared pool and into the node LP. *moved tells whether the load
// tightened a bound of the node LP; *aborted whether the callback ended
// the cut loop.
int separate_root_round(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx, int mask,
                        std::int64_t* gomory_passes, std::int64_t* disj_rounds, std::int64_t* lap_passes,
                        cut_lap_state* lap, int* moved, bool* aborted) {
    search_controls* c = ext->controls;
    zlmlp* nlp = lp->copy2;
    cut_pool* pool = cpool_thread_pool(s->cut_set_shared, 0);
    int rows_left = static_cast<int>(std::max<std::int64_t>(0, s->cut_row_limit2 - nlp->data->nrows));
    std::int64_t nz_left = s->cut_nz_limit - lp_nonzero_count(nlp);
    const int before = cpool_live_count(pool);
    const bool callback = c->cb.usercut != nullptr;
    std::int64_t user = 0;
    auto call_user = [&](int wherefrom) -> int {
        std::int64_t added = 0, local = 0, nz = 0;
        int abort_loop = 0;
        const int rc = cb_call_cut(env, wherefrom, ctx, &added, &local, &nz, &abort_loop);
        user += added + local;
        rows_left -= static_cast<int>(added + local);
        nz_left -= nz;
        if (abort_loop != 0) *aborted = true;
        return rc;
    };
    if (callback) {
        if (int rc = call_user(kWhereCutLoop); rc != 0) return rc;
    }
    // The round's separations all read the same root LP point: the rows,
    // point, reduced costs and basis are read into one workspace for them.
    cutgen_workspace* shared_ws = nullptr;
    const cutgen_ws_guard shared_guard{env, &shared_ws, nullptr};
    if (!*aborted && mask != 0) {
        separate_round_args ra{nullptr, 0, nullptr, 1, nlp->qconstrs != nullptr ? 1 : 0,
                               param_int(env, ZLM_PARAM_EACHCUTLIM), param_int(env, ZLM_PARAM_AGGCUTLIM),
                               root_flowmir_level(s), mask, &shared_ws};
        if (int rc = bc_separate_round(env, lp, s, nlp, ext, ctx, &ra, &rows_left, &nz_left); rc != 0) return rc;
    }
    if (!*aborted && *disj_rounds > 0) {
        --*disj_rounds;
        separate_round_args ra{nullptr, 0, nullptr, 1, nlp->qconstrs != nullptr ? 1 : 0,
                               param_int(env, ZLM_PARAM_EACHCUTLIM), param_int(env, ZLM_PARAM_AGGCUTLIM),
                               root_flowmir_level(s), kMaskDisjunctive, &shared_ws};
        if (int rc = bc_separate_round(env, lp, s, nlp, ext, ctx, &ra, &rows_left, &nz_left); rc != 0) return rc;
    }
    // Gomory cuts from the root tableau, one pass of the budget per round;
    // the root flag lets the bounds the cutoff gap proves become global.
    // Lift-and-project joins the same round while its passes last, taking
    // the candidates Gomory found no cut for.
    const bool lap_due = lap != nullptr && *lap_passes > 0 && cut_lap_state_disabled(lap) == 0;
    if (!*aborted && (*gomory_passes > 0 || lap_due)) {
        int round_mask = 0;
        if (*gomory_passes > 0) {
            --*gomory_passes;
            round_mask |= kMaskGomory;
        }
        if (lap_due) {
            --*lap_passes;
            round_mask |= kMaskLiftProject;
        }
        separate_round_args ra{nullptr, 0, lap, 1, nlp->qconstrs != nullptr ? 1 : 0,
                               param_int(env, ZLM_PARAM_EACHCUTLIM), param_int(env, ZLM_PARAM_AGGCUTLIM),
                               root_flowmir_level(s), round_mask, &shared_ws};
        if (int rc = bc_separate_round(env, lp, s, nlp, ext, ctx, &ra, &rows_left, &nz_left); rc != 0) return rc;
    }
    // The bounds the round proved (reduced-cost fixing, the incumbents of
    // its heuristics, the separators' own bound changes) enter the root LP
    // here: a round that moved bounds has changed the relaxation as a cut
    // would.
    // A load that moved bounds by less than a tightening leaves the
    // relaxation as it was but takes the LP's point with it, so the
    // callback's last call, which reads that point, has nothing to cut.
    int load = 0;
    if (s->global_lb != nullptr) {
        if (int rc = node_set_lp_bounds(env, nlp, lp->data->nrows, s->global_lb, s->global_ub, &load); rc != 0)
            return rc;
    }
    *moved = load == 2 ? 1 : 0;
    if (int rc = bc_pool_separate(env, lp, s, nlp, c->root_x); rc != 0) return rc;
    if (cpool_live_count(pool) == before && user == 0 && load == 0 && callback && !*aborted) {
        if (int rc = call_user(kWhereCutLast); rc != 0) return rc;
    }
    if (cpool_live_count(pool) > before) {
        if (int rc = cpool_exchange(env, s->cut_set_shared, 0, &c->cut_exchange_seen, nullptr); rc != 0) return rc;
        if (int rc = cpool_load_and_reset(env, nlp, s->cut_set_shared, 0); rc != 0) return rc;
    }
    return 0;
}

// The optimal-face search of the root LP: its mode (hidden parameter
// 2132, -1 none), the iteration total at its last run, and the objective
// the root began with.
struct face_pass {
    int mode;
    std::int64_t mark;
    double first_objective;
};

// Whether the face search is due: new iterations since the last one, a
// basic primal feasible root LP and, when still is set, a root objective
// that has not moved from where it began (and, in the rounds, enough
// iterations since the last search).
bool face_due(const face_pass* f, const mip_solve_state* s, const zlmlp* lp, double z, bool still) {
    const zlmlp* nlp = lp->copy2;
    const std::int64_t its = s->progress.node_iterations;
    if (its == f->mark || !lp_has_basic_primal(nlp) || !lp_solution_primal_feasible(nlp)) return false;
    if (f->mark >= 0 && static_cast<double>(its - f->mark) <= 0.5 * nlp->data->nrows + 10) return false;
    if (!still) return true;
    const double scale = std::fabs(f->first_objective) + 1.0;
    return std::fabs(z - f->first_objective) < (std::fabs(z) + scale) * 1e-8;
}

int run_face_search(zlmenv* env, mip_solve_state* s, zlmlp* lp, mip_ext* ext, callback_context* ctx, face_pass* f) {
    if (int rc = face_search(env, s, lp->copy2, lp->data->ctype); rc != 0) return rc;
    const int rc = bc_root_resolve(env, s, lp, ext, ctx);
    f->mark = s->progress.node_iterations;
    return rc;
}

// Reduced-cost tightening of the root: the root LP's reduced costs give,
// for each column at a bound, the objective level at which it can be fixed
// for the whole search. The levels go into the cutoff fixing table, which
// fixes them at once under the current cutoff and again whenever a better
// incumbent lowers it; non-binary columns get tighter global bounds. Later
// rounds load the global bounds into the root LP. The last root LP, the
// one the final heuristics' incumbents meet, also prices the binaries it
// holds basic at a bound (last set): a tableau row each, paid once.
int tighten_root(zlmenv* env, zlmlp* lp, mip_solve_state* s, search_controls* c, int last) {
    if (param_int(env, kHiddenRootTighten) < 1 || param_int(env, kHiddenPrune) == 0) return 0;
    zlmlp* nlp = lp->copy2;
    if (nlp == nullptr || nlp->qconstrs != nullptr || s->cutoff_table == nullptr) return 0;
    // The levels rest on the root objective: only an optimal root LP gives
    // reduced costs that belong to it.
    if (!lp_solution_primal_feasible(nlp) || !lp_solution_dual_feasible(nlp)) return 0;
    c->node_objective = c->root_objective;
    // The basic binaries are priced once a cutoff can use what they give,
    // and again only under a better one: its fixings, loaded into the root
    // LP, leave another vertex whose tableau rows prove more. Under the
    // same cutoff the same LP would repeat the same levels.
    const double cutoff = inc_get_cutoff(env, s->incumbents);
    const int basics = last != 0 && cutoff < kCftNoCutoff && (c->root_priced == 0 || cutoff < c->root_priced_cutoff);
    if (basics) {
        c->root_priced = 1;
        c->root_priced_cutoff = cutoff;
    }
    return branch_rc_root_thresholds(env, lp, nlp, s, c, basics);
}

bool cut_loop_wanted(zlmenv* env, const zlmlp* lp, const mip_solve_state* s, const search_controls* c) {
    if (s->cut_set_shared == nullptr) return false;
    const bc_cut_settings& k = s->cuts;
    for (int v : {k.gub_covers, k.cliques, k.covers, k.implied_bounds, k.flow_covers, k.mir, k.flow_paths,
                  k.zero_half, k.mcf, k.lift_project, k.gomory})
        if (v >= 0) return true;
    if (k.disjunctive >= 1 || k.obj_disjunction >= 0) return true;
    if (lp->miqp_side != nullptr && (k.bqp_cuts >= 0 || k.rlt_cuts >= 0)) return true;
    (void)env;
    return c->cb.usercut != nullptr;
}

}  // namespace

namespace {

// The cut loop's fixed-share check, counted for the tests that follow the
// default road to it.
bool root_share_check(const zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* s,
                      std::int64_t extra) {
    if (env->submip_depth == 0) bc_test_root_decisions.share_checks.fetch_add(1, std::memory_order_relaxed);
    return bc_root_fixed_share(lp, s, extra, nullptr, clk_current(env)) != 0 ||
           bc_root_integer_share(env, orig_lp, lp, s, extra, clk_current(env)) != 0;
}

}  // namespace

int bc_root_fixed_share(const zlmlp* lp, const mip_solve_state* s, std::int64_t extra, std::int64_t* count,
                        detclock* counter) {
    const std::int32_t n = lp->data->ncols;
    std::int64_t fixed = extra;
    if (s->global_lb != nullptr && s->global_ub != nullptr) {
        for (std::int32_t j = 0; j < n; ++j)
            if (s->global_ub[j] - s->global_lb[j] < 1e-10) ++fixed;
        clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
    }
    // A linked column follows another one: it is settled as well.
    fixed += impl_link_count(s->link_forest);
    if (count != nullptr) *count = fixed;
    return 4 * fixed > n ? 1 : 0;
}

int bc_root_integer_share(const zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* s,
                          std::int64_t extra, detclock* counter) {
    // On a mixed problem the share that pays for presolving again is
    // counted where the search branches: on fixed-charge models the
    // continuous flows outnumber the design binaries several times over and
    // are rarely fixed by bounds, so a quarter of all columns asks for
    // nearly every binary settled. A pure integer problem has one share. A
    // Benders master keeps the share of all, and so does a search that stops
    // at its root (node limit 0): no tree follows that a smaller problem
    // would serve, and such a root is what measures a problem for the
    // Benders road's choice.
    const std::int32_t n = lp->data->ncols;
    const char* ctype = lp->data->ctype;
    if (ctype == nullptr || s->global_lb == nullptr || s->global_ub == nullptr || bend_is_internal_problem(lp) != 0 ||
        bend_is_internal_problem(orig_lp) != 0 || param_long(env, ZLM_PARAM_NODELIM) < 1)
        return 0;
    std::int64_t integers = 0, fixed = extra;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ctype[j] == 'C') continue;
        ++integers;
        if (s->global_ub[j] - s->global_lb[j] < 1e-10) ++fixed;
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
    return integers > 0 && integers < n && 4 * fixed > integers ? 1 : 0;
}

int bc_root_trial_branch(zlmenv* env, zlmlp* lp, mip_solve_state* s, search_controls* c, callback_context* ctx) {
    mip_ext* ext = lp->mip;
    if (int rc = bc_root_resolve(env, s, lp, ext, ctx); rc != 0) return rc;
    // The candidates are basic positions of the last classification; the
    // re-solve may have left another basis, where they name other columns
    // or slacks. They are read again from this one.
    if (!lp_has_simplex_solution(lp->copy2) || !lp_solution_primal_feasible(lp->copy2)) return 0;
    if (int rc = node_integer_infeas(env, lp->copy2, c, lp->data->ctype, lp->data->sos, lp->data->indicators, 1);
        rc != 0)
        return rc;
    std::int32_t count = 0;
    double sum = 0;
    node_fractional_summary(env, lp->copy2, lp->data->ctype, 0, &count, &sum, c->s.int_tol, nullptr, nullptr);
    c->infeas_count = count;
    c->infeas_sum = sum;
    double addend = 0, score = 0;
    std::int32_t floor = 0, capacity = 0, children_made = 0;
    int decided = 0;
    branch_child* children = nullptr;
    lim_call_prof_callback(env, 18);
    const int rc = branch_select_var(env, s, lp->copy2, ext, lp->data->ctype, lp->data->sos, s->estimate_per_infeas,
                                     lp->data->indicators, &addend, &floor, &score, &decided, 0, 0,
                                     s->progress.node_iterations, &children, &capacity, &children_made);
    lim_call_prof_callback(env, 19);
    branch_children_free(env, &children, capacity);
    return rc;
}

int bc_root_loop(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, void* aux, void* aux_arg, int sym_switch, clk_timer* timer,
                 mip_node** root_slot, int* fixed_share, int* sym_flag) {
    (void)timer;
    mip_ext* ext = lp->mip;
    mip_solve_state* s = ext->solve_state;
    search_controls* c = ext->controls;
    *fixed_share = 0;
    if (sym_flag != nullptr) *sym_flag = 0;
    lim_call_prof_callback(env, 14);
    callback_context ctx{};
    bc_cbcontext_init(&ctx, orig_lp, lp, s, env, lp->copy2, ext, lp->data->ctype, lp->data->sos, 0, 0);
    loop_plan plan = plan_loop(env, lp, s);
    // The lift-and-project state lives as long as this loop. What its cone
    // variant did goes to the results log when it ran.
    struct lap_holder {
        zlmenv* env;
        cut_lap_state* state = nullptr;
        ~lap_holder() {
            cut_lap_cone_stats c;
            cut_lap_cone_counts(state, &c);
            if (c.solves > 0)
                chan_print(env, env->channel[kChanResults],
                           "Lift and project over cone linearizations: %lld CGLP solves, %lld linearization rows, "
                           "%lld cuts, %lld cone cuts, %lld redundant, %lld bounds, %lld refused, %lld tilted\n",
                           static_cast<long long>(c.solves), static_cast<long long>(c.rows),
                           static_cast<long long>(c.lap_cuts), static_cast<long long>(c.cone_cuts),
                           static_cast<long long>(c.redundant), static_cast<long long>(c.bounds),
                           static_cast<long long>(c.refused), static_cast<long long>(c.tilted));
            cut_lap_state_free(env, &state);
        }
    } lap{env};
    if (plan.lap_reload > 0) {
        if (int rc = cut_lap_state_create(env, &lap.state, plan.lap_reload); rc != 0) {
            bc_cbcontext_release(env, &ctx);
            return rc;
        }
    }
    const bool fracpass = param_long(env, ZLM_PARAM_FRACPASS) > 0;
    mip_node* node = *root_slot;
    *root_slot = nullptr;
    s->progress.open_nodes = (s->tree != nullptr ? tree_open_node_count(s->tree) : 0) + 1;
    if (node != nullptr) {
        node->direction = 'N';
        c->root_objective = node->bound;
    }
    bc_controls_set_node(c, node);
    const bool raised_nodes = c->s.node_limit == 0;
    if (raised_nodes) c->s.node_limit = 1;
    const bool raised_polish = param_long(env, ZLM_PARAM_POLISHAFTERNODE) == 0;
    if (raised_polish) param_set_long(env, ZLM_PARAM_POLISHAFTERNODE, 1);

    int status = 0, cls = -1, stall = 0;
    face_pass face{param_int(env, kHiddenFaceSearch), -1, node != nullptr ? node->bound : kNoValue};
    if (face.mode == 0) face.mode = 1;
    bool stall_skipped = false;
    int mask = s->cut_set_shared != nullptr ? root_family_mask(lp, s) : 0;
    std::int64_t round_cuts = 0;
    std::int32_t round_kinds[kCutKinds] = {};
    double last_objective = node != nullptr ? node->bound : kNoValue;
    std::int32_t last_frac = c->infeas_count;
    std::int64_t iteration_mark = -1;
    root_probe_rounds probes{};
    bc_root_probe_init(env, &probes);
    repair_marks repair{-3, s->root_relax_ticks, kNoValue};
    std::int64_t sym_count = 0;  // columns the fifth round's group can remove
    for (std::int64_t round = 0; node != nullptr; ++round) {
        if ((status = root_limits(env, lp, s, &ctx)) != 0) break;
        // What the auxiliary threads found, at most once per exchange interval.
        if (aux != nullptr &&
            (status = bc_aux_round(env, lp, s, &ctx, static_cast<bc_aux_context*>(aux))) != 0)
            break;
        // The auxiliary root loop's side of the same exchange, every round.
        if (aux_arg != nullptr && (status = bc_aux_loop_round(env, lp, s, aux_arg)) != 0) break;
        c->infeas_count = -1;
        c->infeas_sum = 0;
        bool progress = false;
        if (inc_get_cutoff(env, s->incumbents) <= node->bound) {
            cls = 2;
            c->root_objective = node->bound;
            mask = 0;
            end_separation(&plan);
        } else {
            if (s->global_lb != nullptr)
                node_set_lp_bounds(env, lp->copy2, lp->data->nrows, s->global_lb, s->global_ub, nullptr);
            if ((status = bc_root_resolve(env, s, lp, ext, &ctx)) != 0) break;
            s->root_bound = c->root_objective;
            // The pass's root statistics, kept by the main loop only: the
            // first LP's bound and iterations, then every round's.
            if (aux_arg == nullptr) mipprog_root_lp(env, s->stats, s->progress.node_iterations, c->root_objective);
            status = evaluate(env, s, lp, ext, &ctx, &cls);
            s->root_fractional = c->infeas_count;
            s->root_infeas_sum = c->infeas_sum;
            if (status != 0) break;
            const double z = c->root_objective;
            const std::int64_t counted = s->summary.restarts != 0 ? std::max<std::int64_t>(round - 10, 0) : round;
            const double d = static_cast<double>(counted);
            double t = d * (std::fabs(z) + std::fabs(last_objective) + 1) * 5e-6 + 1e-10;
            // A bound proved elsewhere (an auxiliary tree search, or the
            // partner loop's root) above both this loop's last objective and
            // the partner's root: branching is already closing the gap, and
            // a round pays only when it closes a tenth of what is left of it.
            const double proved = s->summary.best_bound;
            if (proved > last_objective && proved > s->root_values[0])
                t = std::max(t, 0.1 * (proved - last_objective));
            progress = param_long(env, ZLM_PARAM_CUTPASS) > 0 || round == 0 || z - last_objective > t ||
                       (round > 0 && last_frac - c->infeas_count >= round) ||
                       (fracpass && plan.gomory_passes > 0 && round_kinds[kKindGomory] > 0);
            stall_skipped = progress && s->progress.node_iterations != iteration_mark;
            if (!progress || s->progress.node_iterations == iteration_mark) {
                if (s->progress.node_iterations == iteration_mark) stall = plan.stall_limit;
                if (++stall >= plan.stall_limit) {
                    if (plan.final_phase) {
                        // Separation ends, not the round: its heuristics,
                        // probing, the user's separator and the pools still
                        // run, and the rounds go on while they are
                        // productive.
                        mask = 0;
                        end_separation(&plan);
                    } else {
                        plan.final_phase = 1;
                        plan.gomory_passes = plan.gomory_reload;
                        plan.disj_rounds = plan.disj_reload;
                        if (s->cuts.obj_disjunction >= 0) {
                            stall = 0;
                            mask |= kMaskObjDisjunction;
                        }
                    }
                }
            }
            if (lp->copy2->data->nrows >= s->cut_row_limit && stall >= plan.full_stall) {
                mask = 0;
                end_separation(&plan);
            }
            last_objective = z;
            last_frac = c->infeas_count;
            // The round that added cuts shows them in the log.
            if (round_cuts > 0 && s->summary.restarts == 0 && c->s.display_level >= 2) {
                if ((status = bc_log_root_line(env, s, lp->copy2, c, z, cls, round_kinds)) != 0) break;
            }
        }
        publish_bound(env, s, c, cls);
        int accepted = 0;
        if (cls == 0) {
            if ((status = bc_offer_node_solution(env, s, lp, lp->copy2, ext, &ctx, node, &accepted)) != 0) break;
            publish_bound(env, s, c, cls);
        }
        if (cls == 3 || cls == 5) break;
        if (cls != 4 && (cls != 0 || accepted)) {
            remove_settled_root(env, lp, s, &node);
            break;
        }
        if (round >= plan.round_limit) break;
        if (round >= 1 && (status = tighten_root(env, lp, s, c, 0)) != 0) break;
        // With more than a quarter of the columns fixed the caller does
        // better to presolve again than to cut on: from the third round,
        // under the symmetry switch (the restart road), the loop ends.
        if (sym_switch != 0 && round >= 2 && root_share_check(env, orig_lp, lp, s, 0)) {
            *fixed_share = 1;
            break;
        }
        // The heuristic callback may offer a solution for the root; the
        // root is then solved and judged again.
        if (c->cb.heuristic != nullptr) {
            ctx.node_siinf = c->infeas_sum;
            ctx.node_niinf = c->infeas_count;
            int found = 0;
            double v = kNoValue;
            if ((status = cb_call_heuristic(env, &ctx, &found, &v, 0)) != 0) break;
            if (found != 0) {
                if ((status = bc_log_incumbent(env, s, c, lp->copy2, v, 1)) != 0) break;
                if ((status = bc_root_resolve(env, s, lp, ext, &ctx)) != 0) break;
                if ((status = evaluate(env, s, lp, ext, &ctx, &cls)) != 0) break;
                if ((status = root_limits(env, lp, s, &ctx)) != 0) break;
                publish_bound(env, s, c, cls);
                if (cls != 4) continue;
            }
        }
        // The root heuristics and the repair come after the round limit and
        // the reduced-cost tightening: the last round's point goes to the
        // full schedule after the rounds, and a tightened root to them.
        if (cls == 4 && c->s.heur_freq != -1) {
            if ((status = heur_root_run(env, lp, s, ext, &ctx, node, 0, round)) != 0) break;
            publish_bound(env, s, c, cls);
            int found = 0;
            if ((status = root_loop_repair(env, orig_lp, lp, s, ext, &ctx, node, round, &repair, &found)) != 0) break;
            if (found != 0) {
                if (s->global_lb != nullptr)
                    node_set_lp_bounds(env, lp->copy2, lp->data->nrows, s->global_lb, s->global_ub, nullptr);
                if ((status = bc_root_resolve(env, s, lp, ext, &ctx)) != 0) break;
                if ((status = evaluate(env, s, lp, ext, &ctx, &cls)) != 0) break;
                if ((status = root_limits(env, lp, s, &ctx)) != 0) break;
                publish_bound(env, s, c, cls);
                if (cls != 4) continue;
            }
        }
        // A round that made progress with the objective still where it
        // began looks for a less fractional vertex of the optimal face.
        if (cls == 4 && s->cut_set_shared != nullptr && face.mode != -1 && face.mode < 3 && round >= 1 &&
            stall_skipped && face_due(&face, s, lp, c->root_objective, true)) {
            if ((status = run_face_search(env, s, lp, ext, &ctx, &face)) != 0) break;
            if ((status = evaluate(env, s, lp, ext, &ctx, &cls)) != 0) break;
            if (cls != 4) continue;
        }
        // Symmetry detection in the fifth round, when the root has not
        // found a group yet.
        if (cls == 4 && round == 4 && sym_flag != nullptr &&
            (status = bc_root_loop_symmetry(env, orig_lp, lp, s, ext, sym_switch, sym_flag, &sym_count)) != 0)
            break;
        // The heuristics, the face search and probing keep to budgets of
        // their own, not to the search's limits: each later step of the
        // round starts only while those hold.
        if ((status = lim_check_termination_for_mip(env)) != 0) break;
        // The objective bound of this point's reduced costs, and probing the
        // fractional binaries against it; what probing fixes is solved again
        // before the round separates.
        if (cls == 4) {
            int probed = 0;
            status = bc_root_probe_rounds(env, lp, s, ext, &ctx, &probes, round, &probed);
            if (status == ZLMMIP_OPTIMAL || status == ZLMMIP_INFEASIBLE) {
                // Probing proved that nothing better than the incumbent
                // remains: the root is cut off, and the next round takes it
                // out of the tree.
                status = 0;
                node->bound = kNoValue;
                continue;
            }
            if (status != 0) break;
            if (probed != 0) {
                // A node that is no longer fractional is settled here as at
                // the start of a round: its solution offered, and out of the
                // tree.
                if ((status = evaluate(env, s, lp, ext, &ctx, &cls)) != 0) break;
                publish_bound(env, s, c, cls);
                int taken = 0;
                if (cls == 0) {
                    if ((status = bc_offer_node_solution(env, s, lp, lp->copy2, ext, &ctx, node, &taken)) != 0) break;
                    publish_bound(env, s, c, cls);
                    // A point the store refuses for being no better than the
                    // cutoff leaves nothing better below the root.
                    if (taken == 0 && c->root_objective >= inc_get_cutoff(env, s->incumbents)) cls = 2;
                }
                if (cls == 3 || cls == 5) break;
                if (cls != 4 && (cls != 0 || taken)) {
                    remove_settled_root(env, lp, s, &node);
                    break;
                }
                if (cls != 4) continue;
                if ((status = root_limits(env, lp, s, &ctx)) != 0) break;
            }
        }
        // Probing and the symmetry step may have fixed more; the columns
        // symmetry can remove count as fixed here.
        if (sym_switch != 0 && round >= 2 && root_share_check(env, orig_lp, lp, s, sym_count)) {
            *fixed_share = 1;
            break;
        }
        iteration_mark = s->progress.node_iterations;
        if ((status = lim_check_termination_for_mip(env)) != 0) break;
        // Separation: a round that adds no cut and moves no bound is not
        // productive.
        round_cuts = 0;
        int moved = 0;
        bool aborted = false;
        if (cls == 4 && s->cut_set_shared != nullptr) {
            cut_counts_snapshot(s);
            if ((status = separate_root_round(env, lp, s, ext, &ctx, mask, &plan.gomory_passes, &plan.disj_rounds,
                                              &plan.lap_passes, lap.state, &moved, &aborted)) != 0)
                break;
            cut_counts_delta(s, round_kinds);
            cut_counts_snapshot(s);
            // The cuts the pools took, by kind: a cut the pools refused
            // (one they hold already, say) leaves the relaxation as it was,
            // whatever the separator that offered it says it added.
            for (std::int32_t k : round_kinds) round_cuts += k;
        }
        if (aborted) break;
        if (round_cuts == 0 && moved == 0) {
            if (plan.final_phase) break;
            stall = plan.stall_limit - 1;
        }
    }
    // The cut rounds are over: cut rows whose slack is basic leave the root
    // relaxation before the tree copies it, into the purged-cut pool that
    // the nodes separate. The point stays optimal, but the basis positions
    // the branching candidates are read by move, so the root is judged
    // again.
    // A loop left for its fixed share skips the cut finish: the caller
    // presolves again and starts the rounds afresh.
    if (status == 0 && node != nullptr && cls == 4 && s->cut_set_shared != nullptr && *fixed_share == 0) {
        const std::int32_t rows = lp->copy2->data->nrows;
        status = cpool_purge_root_rows(env, lp, lp->copy2, &ctx, 1);
        if (status == 0 && lp->copy2->data->nrows < rows) {
            status = evaluate(env, s, lp, ext, &ctx, &cls);
            // The re-solve may end on another optimal vertex, an integral one.
            int accepted = 0;
            if (status == 0 && cls == 0)
                status = bc_offer_node_solution(env, s, lp, lp->copy2, ext, &ctx, node, &accepted);
            publish_bound(env, s, c, cls);
        }
    }
    // Once more after the rounds, under the same conditions.
    if (status == 0 && node != nullptr && cls == 4 && s->cut_set_shared != nullptr && *fixed_share == 0 &&
        face.mode != -1 && face_due(&face, s, lp, c->root_objective, face.mode < 2)) {
        status = run_face_search(env, s, lp, ext, &ctx, &face);
        if (status == 0) status = evaluate(env, s, lp, ext, &ctx, &cls);
        int accepted = 0;
        if (status == 0 && cls == 0)
            status = bc_offer_node_solution(env, s, lp, lp->copy2, ext, &ctx, node, &accepted);
        publish_bound(env, s, c, cls);
    }
    // The final root LP records its levels before the heuristics, so that
    // an incumbent they find fixes by them. A loop left for its fixed share
    // goes straight to its timing record: the levels and the heuristics
    // belong to the root of the problem presolved again.
    if (status == 0 && node != nullptr && cls == 4 && *fixed_share == 0) status = tighten_root(env, lp, s, c, 1);
    // The full heuristic schedule once the cut rounds are over, before a
    // raised node limit turns the root into the search's answer.
    if (status == 0 && node != nullptr && cls == 4 && c->s.heur_freq != -1 && *fixed_share == 0) {
        status = heur_root_run(env, lp, s, ext, &ctx, node, 1, 1);
        if (node != nullptr && inc_get_relaxation_cutoff(s->incumbents) <= c->root_objective) {
            remove_node(env, s, &node, 1);
            s->progress.open_nodes = 0;
        }
    }
    if (param_int(env, kHiddenKeepCutoffRoot) != 0 && cls == 2) {
        c->infeas_count = 1;
        c->infeas_sum = 1.0;
    }
    if (raised_nodes) {
        c->s.node_limit = 0;
        if (status == 0) status = bc_any_incumbent(orig_lp, lp) ? ZLMMIP_NODE_LIM_FEAS : ZLMMIP_NODE_LIM_INFEAS;
    }
    if (raised_polish) {
        param_set_long(env, ZLM_PARAM_POLISHAFTERNODE, 0);
        if (status == 0 && inc_has_values(s->incumbents)) status = ZLMMIP_NODE_LIM_FEAS;
    }
    bc_controls_set_node(c, nullptr);
    if (*root_slot == nullptr) *root_slot = node;
    lim_call_prof_callback(env, 15);
    bc_cbcontext_release(env, &ctx);
    return status;
}

namespace {

// The auxiliary root loop's last exchange comes after the root loop's own
// end-of-root purge, so the cuts it loads were never judged at the root's
// point: left in the node LP, every worker would copy them and pay for
// rows whose slack is basic at every node. The root is solved with them
// (those it violates raise its bound) and the same purge then moves the
// slack ones into the purged-cut pool, which the nodes still separate.
int settle_late_rows(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx) {
    int status = bc_root_resolve(env, s, lp, ext, ctx);
    if (status != 0 || !lp_has_simplex_solution(lp->copy2) || !lp_solution_primal_feasible(lp->copy2)) return status;
    return cpool_purge_root_rows(env, lp, lp->copy2, ctx, 1);
}

}  // namespace

int bc_root_node(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext,
                 callback_context* ctx, int cut_switch, int sym_switch, int* restart_hint, clk_timer* timer) {
    search_controls* c = ext->controls;
    const int saved_display = param_int(env, ZLM_PARAM_MIPDISPLAY);
    int status = 0, fixed_share = 0, sym_flag = 0;
    bool loop_ran = false;
    bc_controls_set_node(c, s->pending_node);
    c->root_priced = 0;
    status = bc_root_resolve(env, s, lp, ext, ctx);
    // The root's steps read an optimum of the relaxation: an unbounded one
    // (kept for its sets or indicators) has none, and the tree divides it.
    if (status == 0 && lp_solution_primal_feasible(lp->copy2) && lp_status_unbounded(lp->copy2) == 0) {
        if (s->pending_node != nullptr && cut_switch != 0 && cut_loop_wanted(env, lp, s, c)) {
            loop_ran = true;
            int late_rows = 0;
            status = bc_aux_root_loop(env, orig_lp, lp, cut_switch, sym_switch, timer, &s->pending_node,
                                      &fixed_share, &sym_flag, &late_rows);
            bc_controls_set_node(c, s->pending_node);
            if (status == 0 && late_rows > 0 && s->pending_node != nullptr && fixed_share == 0 &&
                s->cut_set_shared != nullptr)
                status = settle_late_rows(env, lp, s, ext, ctx);
            if (s->pending_node != nullptr && inc_get_relaxation_cutoff(s->incumbents) <= c->root_objective) {
                remove_node(env, s, &s->pending_node, 1);
                bc_controls_set_node(c, nullptr);
            }
            if (status == 0 && s->pending_node != nullptr) status = root_limits(env, lp, s, ctx);
        }
        if (status == 0 && s->pending_node != nullptr && c->s.heur_freq != -1 && !loop_ran) {
            status = heur_root_run(env, lp, s, ext, ctx, s->pending_node, 1, 0);
            if (s->pending_node != nullptr && inc_get_relaxation_cutoff(s->incumbents) <= c->root_objective) {
                remove_node(env, s, &s->pending_node, 1);
                bc_controls_set_node(c, nullptr);
            }
        }
        if (status == 0 && s->pending_node != nullptr) {
            // Families asked for at the root only are off for the tree.
            bc_cut_settings& k = s->cuts;
            const std::pair<int, std::int32_t*> root_only[] = {
                {ZLM_PARAM_GUBCOVERS, &k.gub_covers},   {ZLM_PARAM_COVERS, &k.covers},
                {ZLM_PARAM_CLIQUES, &k.cliques},        {ZLM_PARAM_IMPLBD, &k.implied_bounds},
                {ZLM_PARAM_FLOWCOVERS, &k.flow_covers}, {ZLM_PARAM_FLOWPATHS, &k.flow_paths},
                {ZLM_PARAM_ZEROHALFCUTS, &k.zero_half}, {ZLM_PARAM_MCFCUTS, &k.mcf},
                {ZLM_PARAM_LANDPCUTS, &k.lift_project}, {kTightening, &k.tightening},
                {ZLM_PARAM_BQPCUTS, &k.bqp_cuts},       {ZLM_PARAM_RLTCUTS, &k.rlt_cuts}};
            for (const auto& [id, word] : root_only)
                if (param_int(env, id) == 1) *word = -1;
            if (param_int(env, kHiddenPrune) != 0)
                branch_cutoff_fixing(env, lp, s, ext->sym_group, 0, inc_get_cutoff(env, s->incumbents));
            status = root_limits(env, lp, s, ctx);
            if (status == 0) status = root_blocks(env, lp, s, ext, ctx);
            if (status == 0)
                status = bc_root_symmetry(env, orig_lp, lp, s, ext, ctx, sym_switch, &sym_flag, &fixed_share);
            // Trial branching teaches the branching statistics before the
            // tree starts.
            if (status == 0 && lp_has_simplex_solution(lp->copy2) && (c->s.var_select == 2 || c->s.var_select == 3) &&
                fixed_share == 0 && lp_solution_primal_feasible(lp->copy2))
                status = bc_root_trial_branch(env, lp, s, c, ctx);
            if (status == 0) status = bc_root_resolve(env, s, lp, ext, ctx);
            if (status == 0) status = root_limits(env, lp, s, ctx);
            // The root's last LP, after trial branching and the heuristics:
            // its levels are recorded and fixed by the best cutoff the root
            // has, before the search decides whether to presolve again.
            if (status == 0 && s->pending_node != nullptr) status = tighten_root(env, lp, s, c, 1);
        }
    }
    // End phase: the root is classified once more and leaves when it is
    // infeasible or cut off.
    if (s->pending_node != nullptr && (status == 0 || status < 1000)) {
        int cls = -1;
        const int rc = bc_classify_node_lp(env, s, lp->copy2, ext, ctx, inc_get_cutoff(env, s->incumbents), &cls);
        if (rc != 0 && status == 0) status = rc;
        if (cls == 2 && param_int(env, kHiddenKeepCutoffRoot) < 2) remove_node(env, s, &s->pending_node, 1);
        else if (cls == 1) remove_node(env, s, &s->pending_node, 4);
        if (s->pending_node == nullptr) s->progress.open_nodes = 0;
    }
    // A search that ends at the root closes its log with a cut-off line; its
    // bound is the incumbent's value (none without an incumbent), whatever
    // the evaluation of the cut-off root left.
    if (s->pending_node == nullptr) {
        // The known-solution check of a debugging build: a root that closed
        // must not have held a better solution than the incumbent.
        if (status == 0) {
            dbgsol_check_global(env, s->global_lb, s->global_ub, lp->data->ncols, "root processing");
            dbgsol_node_begin(env, lp->copy2, 0);
            dbgsol_node_pruned(env, "the root", c->root_objective, inc_get_cutoff(env, s->incumbents), lp->copy2);
        }
        // Whichever way the root left, it is no open node any more.
        s->progress.open_nodes = s->tree != nullptr ? tree_open_node_count(s->tree) : 0;
        if (s->bounds != nullptr && s->incumbents != nullptr && inc_has_incumbent(s->incumbents))
            mipprog_set_bound(s->bounds, inc_get_objective(s->incumbents));
        const int rc = bc_log_root_line(env, s, lp->copy2, c, c->root_objective, kRootLineCutoff, nullptr);
        if (status == 0) status = rc;
    }
    bc_controls_set_node(c, nullptr);
    param_set_int(env, ZLM_PARAM_MIPDISPLAY, saved_display);
    c->s.display_level = saved_display;
    if (restart_hint != nullptr) *restart_hint = *restart_hint != 0 || fixed_share != 0 ? 1 : 0;
    return status;
}

int bc_root_run(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext,
                callback_context* ctx, int cut_switch, int sym_switch, int* restart_hint, clk_timer* timer) {
    int status = bc_root_node(env, orig_lp, lp, s, ext, ctx, cut_switch, sym_switch, restart_hint, timer);
    if (status == 0) {
        const int stop = lim_check_termination(env);
        if (stop != 0) status = lim_limit_status_for_mip(stop);
    }
    return status;
}

}  // namespace zelmo
