// Auxiliary root threads. Each task runs in an environment of its own on a
// private copy of the searched problem:
//  - the feasibility kind drops the objective, solves its copy as a MIP
//    and stops at its first solution, whose objective is recomputed on the
//    shared copy;
//  - the root-loop kind runs a second root cut loop (the parent's cut
//    settings, another seed, no tree) and hands over its solutions, its
//    root bound, its global bounds and its cuts;
//  - the tree-search kind already searches a tree from the root, with cuts
//    off and another seed, and exchanges from its MIP callback whenever its
//    incumbent or bound moved noticeably.
// The last two work in the main root's column space: a copy of the root's
// node LP with its basis and point, an independent clone of the solve
// state, and a root node of their own.
// Besides solutions, the sides share the node-LP choice statistics and,
// under full reductions, the best proven bound: a search under cutoff U
// that proved bound D shows that no solution lies below min(D, U), which
// the root's closure test then reads.
// The shared record is touched only inside the deterministic section of
// the root's task group. A member enters it once every other member's tick
// count has passed its own, so the sequence of exchanges depends on the
// work charged, never on timing. A task stopped by the root no longer gets
// in (9034), so nothing it did after the stop reaches the root either.
// The root takes a solution only through its own model check.
#include "mip/search/root/aux_root.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/concurrent.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/workers/clone_env.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/root/root_probe_rounds.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "presolve/driver.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bend_is_internal_problem(const zlmlp* lp);

bc_aux_counts bc_aux_last_report;
std::atomic<int> bc_aux_last_count{0};

bc_aux_report bc_aux_counts::snapshot() const {
    return bc_aux_report{kinds.load(), tasks.load(), imported.load(), bounds.load(),
                         cuts.load(),  nodes.load(), pooled.load()};
}

void bc_aux_counts::reset() {
    for (std::atomic<int>* c : {&kinds, &tasks, &imported, &bounds, &cuts, &nodes, &pooled}) c->store(0);
}
void (*bc_test_aux_pause)(int kind, int task) = nullptr;

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenKinds = 2138;
constexpr int kHiddenHeurLevel = 2076;
constexpr int kHiddenBarrierThreads = 3016;
constexpr int kHiddenThreads = 2014;
constexpr int kHidden2178 = 2178;
constexpr int kHiddenPresolveCodes = 1043;
constexpr int kHiddenSoftTreeLimit = 2158;
// The tree search's strong-branching iteration limit and search mode (1:
// the plain branch and bound).
constexpr std::int64_t kTreeStrongItLimit = 1;
constexpr int kTreeSearchMode = 1;
// The tree-search task's state clone: independent, and without cuts.
constexpr int kCloneTreeTask = kCloneIndependent | kCloneNoCuts;
// The Gomory passes of the second root loop where the parent leaves every
// Gomory setting automatic: more rounds than the root's own two, since the
// loop is there to find what the root's does not.
constexpr std::int64_t kAuxGomoryPasses = 10;
// Every cut family's setting: all off in the tree search.
constexpr int kCutFamilies[] = {ZLM_PARAM_CLIQUES,    ZLM_PARAM_COVERS,     ZLM_PARAM_DISJCUTS,
                                ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_FRACCUTS,   ZLM_PARAM_GUBCOVERS,
                                ZLM_PARAM_IMPLBD,     ZLM_PARAM_LOCALIMPLBD, kParamLocalCovers,
                                ZLM_PARAM_MCFCUTS,    ZLM_PARAM_LANDPCUTS,  ZLM_PARAM_MIRCUTS,
                                kObjDisjunction,      ZLM_PARAM_FLOWPATHS,  kTightening,
                                ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_BQPCUTS,  ZLM_PARAM_RLTCUTS};
constexpr int kSubalgBarrier = 4;
constexpr int kSubalgConcurrent = 6;
// The main side exchanges at most once per this many raw ticks while its
// root loop runs: each exchange waits for every task to reach the main's
// tick count, which a short interval would turn into lock-step.
constexpr std::int64_t kMainInterval = 100000000;
constexpr int kMaxTasks = 64;
// First capacity of the shared cut pool (it grows as needed).
constexpr int kSharedCuts = 50;
constexpr std::int64_t kSharedCutNonzeros = 500;
// The tree searches a root of more than 10000 nonzeros takes at most.
constexpr int kMaxTreeTasks = 4;

// What the root-loop kind takes from the parent unchanged: every setting
// its cut loop and root heuristics read.
constexpr int kRootLoopCopies[] = {
    2095, 2178, 2124, 2135, 2125, 2141, kTightening, 2082, 2083, 2084, 2112, 2091, 2132, kParamLocalCovers,
    kObjDisjunction, ZLM_PARAM_CLIQUES,
    ZLM_PARAM_COVERS, ZLM_PARAM_BQPCUTS, ZLM_PARAM_RLTCUTS, ZLM_PARAM_DISJCUTS, ZLM_PARAM_FLOWCOVERS,
    ZLM_PARAM_FRACCUTS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_IMPLBD, ZLM_PARAM_LOCALIMPLBD, ZLM_PARAM_LANDPCUTS,
    ZLM_PARAM_MCFCUTS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_FLOWPATHS, ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_AGGCUTLIM,
    ZLM_PARAM_CUTPASS, ZLM_PARAM_EACHCUTLIM, ZLM_PARAM_FRACCAND, ZLM_PARAM_FRACPASS, ZLM_PARAM_PROBE,
    ZLM_PARAM_HEURFREQ, ZLM_PARAM_CUTSFACTOR, 2131};
// The settings the search body gives the run (the solution values the
// node LPs keep, the start and pricing of their solves, ...): the second
// root loop works on the root's node LP, so it runs under the same ones.
constexpr int kRunSettings[] = {1017,
                                1004,
                                1041,
                                2038,
                                1120,
                                2089,
                                2144,
                                2147,
                                ZLM_PARAM_ADVIND,
                                ZLM_PARAM_PPRIIND,
                                ZLM_PARAM_DPRIIND,
                                ZLM_PARAM_SOLUTIONTYPE,
                                ZLM_PARAM_BARCROSSALG,
                                ZLM_PARAM_COEREDIND,
                                ZLM_PARAM_RINSHEUR,
                                ZLM_PARAM_SUBALG,
                                ZLM_PARAM_EPINT};
// Two root-loop controls that the second loop turns up from 0 to 2.
constexpr int kHiddenRootLoopA = 2132;
constexpr int kHiddenRootLoopB = 2141;

constexpr bc_aux_exchange kExchangeTemplate = {kAuxExport | kAuxImport, 15, 0, 0, 0, 0, 0, 0, nullptr, 0};

}  // namespace

// The shared record: a private copy of the problem on which exported
// objectives are recomputed, the best solution either side has shown, the
// best proven bound and the node-LP choice statistics of every side.
struct bc_aux_shared {
    zlmlp* lp;
    thr_group* group;
    std::int32_t ncols;
    double* x;
    double objective;   // minimisation form, kNone without a solution
    int has;
    double best_bound;  // minimisation form, -kNone without one
    lp_choice_stats choice;
    // Bounds, best bounds and cuts pass only under full reductions: below
    // that a side keeps solutions another side may have reduced away.
    int full_reductions;
    // The sides that share the main root's column space (the main root and
    // the auxiliary root loop) also meet in these: the root objectives of
    // either loop, the global bounds (columns, then row slacks) and the
    // cuts the auxiliary loop found since the main root last took them.
    double main_root;
    double aux_root;
    std::int64_t bound_count;
    double* lb;
    double* ub;
    // Every shared bound holds for each solution below this cutoff: a side
    // hands its bounds over only while its own cutoff is no better, and
    // takes them only while it is no worse, so the shared ones never lose
    // a solution the taking side still looks for.
    double bounds_cutoff;
    cut_pool* cuts;
    // The same for the waiting cuts: the least cutoff of the sides that
    // derived them.
    double cuts_cutoff;
    // Every cut the main root has taken from the loop, under the exact
    // duplicate test: after the loop's purge its export starts over from
    // the cuts it kept, most of which the root took before, and a second
    // copy would be a second row (or bring back a row the root's own purge
    // found slack).
    cut_pool* taken;
};

namespace {

// One task of a kind.
struct aux_task {
    int kind;
    int number;
    zlmenv* env;
    zlmlp* clone;
    bc_aux_shared* shared;
    bc_aux_exchange* exchange;
    thr_group* group;
    int objsense;
    double* x;          // the feasibility task's solution; the import buffer of the others
    double objective;   // its objective (recomputed on the shared copy)
    int has;
    int result;
    // The root-loop and tree-search kinds work in the main root's column
    // space: the clone carries a copy of the node LP, a MIP extension of
    // its own and a clone of the solve state, and the task works from its
    // own root node.
    mip_solve_state* state;
    mip_node* root;
    // What the full clone came with in those two places, put back before
    // the clone is freed so that freeing it frees them.
    mip_ext* clone_mip;
    zlmlp* clone_copy2;
    bool swapped;
    // The tree-search kind: the incumbent objective and best bound of its
    // last exchange, and the first error an exchange of its MIP callback
    // met (the callback cannot return it: the search would take it for the
    // callback's own failure).
    double seen_incumbent;
    double seen_bound;
    int error;
};

}  // namespace

struct bc_aux_context {
    std::int32_t saved_threads;
    std::int32_t saved_mode;
    bc_aux_shared* shared;
    bc_aux_exchange* main;
    int started;
    aux_task* tasks[kMaxTasks];
    int task_count;
    double* import_x;
};

// ---------------------------------------------------------------- exchange records

int bc_aux_exchange_create(zlmenv* env, bc_aux_exchange** out) {
    *out = mem_env_alloc_array<bc_aux_exchange>(env, 1);
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    **out = kExchangeTemplate;
    return 0;
}

void bc_aux_exchange_free(zlmenv* env, bc_aux_exchange** x) { mem_free_env(env, x); }
int bc_aux_exch_get_direction(const bc_aux_exchange* x) { return x->direction; }
void bc_aux_exch_set_direction(bc_aux_exchange* x, int v) { x->direction = v; }
int bc_aux_exch_get_items(const bc_aux_exchange* x) { return x->items; }
void bc_aux_exch_set_items(bc_aux_exchange* x, int v) { x->items = v; }
void bc_aux_exch_set_incumbent_mode(bc_aux_exchange* x, int v) { x->incumbent_mode = v; }
void bc_aux_exch_set_rootloop(bc_aux_exchange* x, int v) { x->rootloop = v; }
void bc_aux_exch_set_main(bc_aux_exchange* x, int v) { x->main = v; }
// Marks the list's first `end` positions as exported, with the cut that
// ends them, by which a later export sees whether a purge shifted them.
static void mark_exported(bc_aux_exchange* x, const cut_index_list* list, int end) {
    cut_record* last = nullptr;
    if (end > 0) (void)cpool_list_cut_at(list, end - 1, &last);
    x->cut_count = end;
    x->cut_last = last;
}
void bc_aux_exch_set_cut_count(bc_aux_exchange* x, const cut_index_list* list) {
    mark_exported(x, list, cpool_list_count(list));
}
std::int64_t bc_aux_exch_get_interval(const bc_aux_exchange* x) { return x->interval; }
void bc_aux_exch_set_interval(bc_aux_exchange* x, std::int64_t v) { x->interval = v; }

namespace {

// ---------------------------------------------------------------- shared record

void shared_free(zlmenv* env, bc_aux_shared** h) {
    if (*h == nullptr) return;
    if ((*h)->lp != nullptr) lp_free(env, &(*h)->lp);
    mem_free_env(env, &(*h)->x);
    mem_free_env(env, &(*h)->lb);
    mem_free_env(env, &(*h)->ub);
    cpool_free(env, &(*h)->cuts);
    cpool_free(env, &(*h)->taken);
    mem_free_env(env, h);
}

// The shared bounds start as the main root's, which hold below its cutoff.
int shared_bounds(zlmenv* env, bc_aux_shared* h, mip_solve_state* s) {
    h->bounds_cutoff = inc_get_cutoff(env, s->incumbents);
    if (s->global_lb == nullptr || s->global_ub == nullptr || s->global_count <= 0) return 0;
    h->bound_count = s->global_count;
    h->lb = mem_env_alloc_array<double>(env, h->bound_count);
    h->ub = mem_env_alloc_array<double>(env, h->bound_count);
    if (h->lb == nullptr || h->ub == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(s->global_lb, s->global_lb + h->bound_count, h->lb);
    std::copy(s->global_ub, s->global_ub + h->bound_count, h->ub);
    clk_charge_env(env, static_cast<std::uint64_t>(2 * h->bound_count));
    return 0;
}

int shared_create(zlmenv* env, zlmlp* lp, mip_solve_state* s, thr_group* group, bc_aux_shared** out) {
    *out = nullptr;
    auto* h = mem_env_alloc_array<bc_aux_shared>(env, 1);
    if (h == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->group = group;
    h->ncols = lp->data->ncols;
    h->objective = kNone;
    h->best_bound = -kNone;
    h->main_root = -kNone;
    h->aux_root = -kNone;
    h->cuts_cutoff = kNone;
    h->full_reductions = param_int(env, ZLM_PARAM_REDUCE) == 3 ? 1 : 0;
    int status = 0;
    h->lp = lp_clone_full(env, lp, &status);
    if (h->lp == nullptr && status == 0) status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        lp_unscale(env, h->lp);
        h->x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(h->ncols, 1));
        if (h->x == nullptr) status = ZLMERR_NO_MEMORY;
    }
    if (status == 0) status = shared_bounds(env, h, s);
    if (status == 0) status = cpool_create(env, kSharedCuts, kSharedCutNonzeros, kCutDupNone, 0, nullptr, &h->cuts);
    if (status == 0)
        status = cpool_create(env, kSharedCuts, kSharedCutNonzeros, kCutDupExact, 0, nullptr, &h->taken);
    if (status != 0) {
        shared_free(env, &h);
        return status;
    }
    *out = h;
    return 0;
}

// Whether the interval of x lets an exchange happen at the env's count.
bool exchange_due(zlmenv* env, const bc_aux_exchange* x) {
    if (x->direction == 0 || x->items == 0) return false;
    if (x->interval == 0) return true;
    const auto now = static_cast<std::int64_t>(clk_count(clk_current(env)));
    return now >= x->last + x->interval;
}

void pause_for_test(int kind, int number) {
    if (bc_test_aux_pause != nullptr) bc_test_aux_pause(kind, number);
}

// The best-bound item: each side that takes it ends with the larger of
// the two proven bounds.
void exchange_bound(const bc_aux_exchange* x, bc_aux_shared* h, double* own) {
    if ((x->direction & kAuxExport) != 0 && *own > h->best_bound) h->best_bound = *own;
    if ((x->direction & kAuxImport) != 0 && h->best_bound > *own) *own = h->best_bound;
}

// The node-LP choice statistics: what each side measured joins the shared
// record, and each side learns from what the others measured.
void exchange_choice(zlmenv* env, const bc_aux_exchange* x, bc_aux_shared* h, lp_choice_stats* own) {
    if ((x->direction & kAuxExport) != 0) lp_choice_merge_stats(&h->choice, own);
    if ((x->direction & kAuxImport) != 0) lp_choice_merge_stats(own, &h->choice);
    clk_charge_env(env, 3 * kLpChoiceKinds);
}

// The feasibility task's exchange (its record takes incumbents only).
// Inside the section its solution goes out, its objective recomputed on
// the shared copy, when better than the shared one. 9034 when the root has
// stopped the task's group.
int task_collect(aux_task* t) {
    bc_aux_shared* h = t->shared;
    bc_aux_exchange* x = t->exchange;
    if (!exchange_due(t->env, x)) return 0;
    pause_for_test(t->kind, t->number);
    if (int rc = thr_team_lock_group(t->env, h->group); rc != 0) return rc;
    if ((x->items & kAuxItemIncumbent) != 0 && (x->direction & kAuxExport) != 0 && t->has) {
        double v = t->objective;
        if (x->incumbent_mode != 0) {
            v = qual_objective_value(h->lp, t->x, clk_current(t->env)) * (h->lp->data->objsense < 0 ? -1.0 : 1.0);
            t->objective = v;
        }
        if (v < h->objective) {
            std::copy(t->x, t->x + h->ncols, h->x);
            h->objective = v;
            h->has = 1;
            clk_charge_env(t->env, static_cast<std::uint64_t>(h->ncols));
        }
    }
    x->last = static_cast<std::int64_t>(clk_count(clk_current(t->env)));
    thr_team_unlock_group(t->env, h->group);
    return 0;
}

int side_collect(zlmenv* env, zlmlp* lp, mip_solve_state* s, bc_aux_shared* h, bc_aux_exchange* x,
                 double* import_x);

// What the open nodes of a tree search still allow.
double open_bound(const mip_solve_state* s) {
    double d = s->summary.best_bound;
    if (s->bounds != nullptr) d = std::max(d, mipprog_best_bound(s->bounds));
    return d;
}

// The bound a tree search has proved for the shared problem: what its open
// nodes still allow, but no more than its own incumbent, under which it
// prunes.
double searched_bound(const mip_solve_state* s) {
    return std::min(open_bound(s), inc_get_objective_or_inf(s->incumbents));
}

bool is_error(int rc) { return rc >= 1000 && rc != kErrStopped; }

}  // namespace

int bc_test_aux_callback_error = 0;

// The tree-search kind's MIP callback: it exchanges when the search's
// incumbent I fell, or its bound D rose by more than a tenth of the gap
// left, since its last exchange. The search calls it at its limit checks,
// which fall on the same nodes in every run, and the exchange itself
// waits for its turn in tick order. Nothing once the root stopped the
// task: the search leaves at its next limit check. The first error an
// exchange meets stays with the task, for its end to report; the task
// exchanges no more after it.
int bc_aux_mip_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    (void)env;
    if (wherefrom != ZLM_CALLBACK_MIP || handle == nullptr) return 0;
    auto* t = static_cast<aux_task*>(handle);
    mip_solve_state* st = t->state;
    if (st == nullptr || st->incumbents == nullptr || t->error != 0 || thr_team_stop_requested(t->env)) return 0;
    const double i = inc_get_objective_or_inf(st->incumbents);
    const double d = open_bound(st);
    const bool better = i < t->seen_incumbent - 1e-10;
    const bool raised = d > t->seen_bound + 1e-10 + 0.1 * (i - d);
    if (!better && !raised) return 0;
    int rc = side_collect(t->env, t->clone, st, t->shared, t->exchange, t->x);
    if (rc == 0 && bc_test_aux_callback_error != 0) rc = bc_test_aux_callback_error;
    if (rc < 0) rc = -rc;
    if (rc != 0) {
        if (is_error(rc)) t->error = rc;
        return 0;
    }
    t->seen_incumbent = i;
    t->seen_bound = d;
    return 0;
}

namespace {

// A task's result from its own status and its last exchange. Only errors
// count: the clone's own outcome (optimal, infeasible, a limit, a stop)
// is no failure of the root. An error counts only when the task still
// reached the root before its stop, which the order of the section
// decides: one after the stop may come from the stop itself, at a point
// that depends on timing. An error the callback's exchanges kept came
// from inside the section, so it reached the root whatever came after.
int finish_task(aux_task* t, int rc, int last) {
    if (rc < 0) rc = -rc;
    if (rc == 0 && is_error(last)) rc = last;
    const bool kept = t->error != 0 && rc == t->error;
    t->result = is_error(rc) && (last != kErrStopped || kept) ? rc : 0;
    return 0;
}

// After a restart the root's node LP already holds rows of the cuts the
// earlier pass kept: the clone's pools are scanned at its point, and the
// cuts still waiting in its new-cut pool are dropped, since the copy of
// the node LP holds what the root had loaded and the rest is the root's
// to load.
int restart_pools(zlmenv* env, aux_task* t) {
    zlmlp* node_lp = t->clone->copy2;
    mip_solve_state* s = t->state;
    if (s->cut_set_shared == nullptr || node_lp == nullptr) return 0;
    const lp_solution* sol = node_lp->solution;
    if (node_lp->data->nrows > t->clone->data->nrows && lp_has_simplex_solution(node_lp) && sol != nullptr &&
        sol->x != nullptr) {
        if (int rc = bc_pool_separate(env, t->clone, s, node_lp, sol->x); rc != 0) return rc;
    }
    cut_pool* pool = cpool_thread_pool(s->cut_set_shared, 0);
    if (pool != nullptr && cpool_live_count(pool) > 0) cpool_clear(env, pool);
    return 0;
}

// The root-loop kind: a second root cut loop on the clone's own root
// node, exchanging at every round (bc_aux_loop_round); the root's stop
// ends it through the closed section.
int rootloop_body(zlmenv* env, aux_task* t) {
    pause_for_test(t->kind, t->number);
    int fixed_share = 0, sym_flag = 0;
    int rc = t->state->summary.restarts > 0 ? restart_pools(env, t) : 0;
    if (rc == 0)
        rc = bc_root_loop(env, t->clone, t->clone, nullptr, t, 0, nullptr, &t->root, &fixed_share, &sym_flag);
    bc_aux_exch_set_interval(t->exchange, 0);
    return finish_task(t, rc, side_collect(env, t->clone, t->state, t->shared, t->exchange, t->x));
}

// The tree-search kind: the root once more, a repair of what the root
// knows and a trial branching for the branching statistics, an exchange
// when either found something, then the tree search from the root with
// the MIP callback exchanging as it goes.
int tree_body(zlmenv* env, aux_task* t) {
    pause_for_test(t->kind, t->number);
    zlmlp* lp = t->clone;
    mip_ext* ext = lp->mip;
    mip_solve_state* s = t->state;
    search_controls* c = ext->controls;
    // One thread: the task's group has no other (side_create set the
    // controls' word).
    s->summary.threads = 1;
    callback_context ctx{};
    int rc = bc_cbcontext_init(&ctx, lp, lp, s, env, lp->copy2, ext, lp->data->ctype, lp->data->sos, 0, 0);
    bc_controls_set_node(c, t->root);
    if (rc == 0) rc = bc_root_resolve(env, s, lp, ext, &ctx);
    int found = 0;
    bool trial = false;
    if (rc == 0 && c->s.heur_freq != -1 && lp_solution_primal_feasible(lp->copy2)) {
        double objective = kNone;
        rc = heur_repair(env, s, lp, lp, lp->copy2, ext, &ctx, t->root, &found, &objective, 0);
        if (rc == 0) rc = bc_root_resolve(env, s, lp, ext, &ctx);
    }
    if (rc == 0 && (c->s.var_select == 2 || c->s.var_select == 3) && lp_has_simplex_solution(lp->copy2) &&
        lp_solution_primal_feasible(lp->copy2)) {
        trial = true;
        rc = bc_root_trial_branch(env, lp, s, c, &ctx);
        if (rc == 0) rc = bc_root_resolve(env, s, lp, ext, &ctx);
    }
    bc_cbcontext_release(env, &ctx);
    pause_for_test(t->kind, t->number);
    if (rc == 0 && (found != 0 || trial)) {
        rc = side_collect(env, lp, s, t->shared, t->exchange, t->x);
        if (rc == 0) rc = heur_load_global_bounds(env, lp, lp->copy2, s);
    }
    bc_controls_set_node(c, nullptr);
    if (rc == 0 && t->root != nullptr) {
        // The root the search starts from carries the bound of the node LP
        // as it stands now.
        t->root->bound = std::max(t->root->bound, c->root_objective);
        t->seen_incumbent = inc_get_objective_or_inf(s->incumbents);
        t->seen_bound = searched_bound(s);
        s->tree_search = 1;
        lim_set_mip_internal_callback(env, reinterpret_cast<cb_any_fn>(bc_aux_mip_callback), t);
        rc = bc_tree_search(env, lp, lp, &t->root);
        lim_set_mip_internal_callback(env, nullptr, nullptr);
        // An error of the callback's exchanges outweighs the search's own
        // outcome.
        if (t->error != 0 && !is_error(std::abs(rc))) rc = t->error;
        bc_aux_last_report.nodes += static_cast<int>(s->progress.nodes);
        // A node the side search could neither solve nor divide (a
        // relaxation without a verdict, every integer fixed) ends the side
        // search, not the root's: the root's own search meets the node in
        // its turn and keeps its bound. Its open nodes no longer tell what
        // the side search proved, so nothing more is handed over. Passed
        // on, the error ended a solve with 3019 where one thread solved
        // the draw.
        if (std::abs(rc) == ZLMERR_SUBPROB_SOLVE && t->error == 0) return finish_task(t, 0, 0);
    }
    return finish_task(t, rc, side_collect(env, lp, s, t->shared, t->exchange, t->x));
}

// The feasibility kind: the clone, objective dropped, solved as a MIP up
// to its first solution.
int feasibility_body(zlmenv* env, aux_task* t) {
    bc_aux_exch_set_items(t->exchange, kAuxItemIncumbent);
    bc_aux_exch_set_incumbent_mode(t->exchange, -1);
    int rc = lp_clear_obj(env, t->clone);
    param_set_dbl(env, ZLM_PARAM_CUTLO, -kNone);
    param_set_dbl(env, ZLM_PARAM_CUTUP, kNone);
    pause_for_test(t->kind, t->number);
    param_set_long(env, ZLM_PARAM_INTSOLLIM, 1);
    if (rc == 0) rc = lpopt_drive_mip(env, t->clone, nullptr);
    const int stat = t->clone->status;
    const bool solved = stat == ZLMMIP_SOL_LIM || stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL ||
                        stat == ZLMMIP_NODE_LIM_FEAS;
    if (rc == 0 && solved && inc_problem_has_incumbent(t->clone) && t->clone->data->ncols > 0) {
        double obj = kNone;
        rc = inc_get_solution(t->env, t->clone, &obj, t->x, nullptr, 0, -1, 0, t->clone->data->ncols - 1);
        t->objective = obj * (t->objsense < 0 ? -1.0 : 1.0);
        t->has = rc == 0 ? 1 : 0;
    }
    return finish_task(t, rc, task_collect(t));
}

int aux_task_body(zlmenv* env, void* arg) {
    auto* t = static_cast<aux_task*>(arg);
    switch (t->kind) {
        case kAuxKindRootLoop: return rootloop_body(env, t);
        case kAuxKindTree: return tree_body(env, t);
        default: return feasibility_body(env, t);
    }
}

// The companions of a clone in the main root's column space, detached
// before the clone itself goes.
void side_free(zlmenv* env, aux_task* t) {
    if (t->clone == nullptr || !t->swapped) return;
    mip_ext* ext = t->clone->mip;
    zlmlp* node_lp = t->clone->copy2;
    t->clone->mip = t->clone_mip;
    t->clone->copy2 = t->clone_copy2;
    t->clone_mip = nullptr;
    t->clone_copy2 = nullptr;
    t->swapped = false;
    if (ext != nullptr) ext->solve_state = nullptr;
    node_free(env, &t->root);
    bc_state_destroy(env, &t->state);
    clone_mip_ext_free(env, &ext, node_lp);
    if (node_lp != nullptr) lp_free(env, &node_lp);
}

// The node LP's point in the caller's terms (columns, then slacks), which
// the classification of the root reads: a resolve that finds the copied
// basis optimal leaves it as it was.
int copy_point(zlmenv* env, const zlmlp* from, zlmlp* to) {
    const lp_solution* a = from->solution;
    lp_solution* b = to->solution;
    if (a == nullptr || b == nullptr || a->values == nullptr || a->x != a->values || b->values != nullptr) return 0;
    const lp_data* d = from->data;
    const std::int64_t n = std::max(d->ncols_rng, d->ncols) + static_cast<std::int64_t>(d->nrows) + 1;
    b->values = mem_env_alloc_array<double>(env, n);
    if (b->values == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(a->values, a->values + n, b->values);
    b->x = b->values;
    b->slack = a->slack != nullptr ? b->values + (a->slack - a->values) : nullptr;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    return 0;
}

// The clone of the root-loop and tree-search kinds in the main root's
// shape: a copy of the node LP with its basis and solution, a MIP
// extension with the root's controls (no user callbacks, no output, the
// root's cut position and heuristic block), an independent clone of the
// solve state (without cuts for the tree search) that takes its settings
// from the task's environment, and a root node at the root's bound. The
// root loop's exchange record takes every item and starts the cut export
// after the cuts the clone already has.
int side_create(zlmenv* env, zlmlp* lp, aux_task* t, int mode) {
    zlmenv* c = t->env;
    zlmlp* node_lp = nullptr;
    mip_ext* ext = nullptr;
    int rc = clone_log_open(env, lp, c, &node_lp, &ext, t->number, 0);
    if (rc != 0) return rc;
    t->clone_mip = t->clone->mip;
    t->clone_copy2 = t->clone->copy2;
    t->clone->copy2 = node_lp;
    t->clone->mip = ext;
    t->swapped = true;
    if (lp_has_basis(lp->copy2)) rc = lp_copy_basis_from(c, lp->copy2, node_lp);
    // The second root loop starts from the root's solution as it stands.
    // The tree search solves its copy from the basis once more instead: a
    // copied solution comes without the factor of its basis, and the first
    // factorization may order the basic positions anew, which would leave
    // the branching candidates (read as positions) naming other columns.
    if (rc == 0 && t->kind == kAuxKindRootLoop) rc = clone_node_solution_copy(c, lp->copy2, node_lp);
    if (rc == 0 && t->kind == kAuxKindRootLoop) rc = copy_point(c, lp->copy2, node_lp);
    if (rc != 0) return rc;
    t->state = bc_state_clone(env, c, t->clone, lp->mip->solve_state, mode, &rc);
    if (t->state == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    ext->solve_state = t->state;
    bc_state_reload_settings(c, t->state);
    const search_controls* from = lp->mip->controls;
    search_controls* to = ext->controls;
    to->cb = search_callbacks{};
    to->cut_callback_on = 0;
    to->s.display_level = 0;
    to->cut_exchange_seen = from->cut_exchange_seen;
    to->root_objective = from->root_objective;
    std::copy(std::begin(from->heur_fraction), std::end(from->heur_fraction), std::begin(to->heur_fraction));
    std::copy(std::begin(from->heur_fraction_step), std::end(from->heur_fraction_step),
              std::begin(to->heur_fraction_step));
    std::copy(std::begin(from->heur_free_scale), std::end(from->heur_free_scale), std::begin(to->heur_free_scale));
    std::copy(std::begin(from->heur_last_easy), std::end(from->heur_last_easy), std::begin(to->heur_last_easy));
    to->heur_random = from->heur_random;
    if (t->kind == kAuxKindRootLoop) {
        bc_aux_exch_set_rootloop(t->exchange, 1);
        bc_aux_exch_set_items(t->exchange, kAuxItemIncumbent | kAuxItemBounds | kAuxItemBestBound |
                                               kAuxItemChoice | kAuxItemCuts);
        if (t->state->cut_set_shared != nullptr)
            bc_aux_exch_set_cut_count(t->exchange, cpool_shared_list(t->state->cut_set_shared));
    } else {
        // The tree search's own strong-branching limit and search mode.
        to->s.strong_it_limit = kTreeStrongItLimit;
        to->s.dynamic_search = kTreeSearchMode == 2 ? 1 : 0;
        to->search_threads = 1;
    }
    t->root = node_create(c);
    if (t->root == nullptr) return ZLMERR_NO_MEMORY;
    t->root->sequence = 0;
    t->root->order_hint = -1;
    t->root->storage = 'F';
    t->root->bound = from->root_objective;
    return 0;
}

void task_free(zlmenv* env, aux_task** p) {
    aux_task* t = *p;
    if (t == nullptr) return;
    // Only a task whose clone set-up went through swapped its extension
    // and node LP; every other clone owns its own, and freeing the clone
    // frees them.
    if (t->env != nullptr) side_free(t->env, t);
    if (t->clone != nullptr) lp_free(t->env != nullptr ? t->env : env, &t->clone);
    bc_aux_exchange_free(env, &t->exchange);
    mem_free_env(env, &t->x);
    if (t->env != nullptr) env_free_child(env, &t->env);
    mem_free_env(env, p);
}

// The settings every task's environment takes: the seed varied by the
// kinds started, the parent's cutoffs, reductions and shared tolerances,
// one thread, no output and no auxiliary threads of its own.
void common_settings(zlmenv* env, zlmenv* c, int seed) {
    param_set_int(c, ZLM_PARAM_RANDOMSEED, seed);
    for (int id : {ZLM_PARAM_CUTLO, ZLM_PARAM_CUTUP}) param_set_dbl(c, id, param_dbl(env, id));
    param_set_int(c, ZLM_PARAM_REDUCE, param_int(env, ZLM_PARAM_REDUCE));
    env_copy_thread_params(c, env);
    for (int id : {ZLM_PARAM_MIPDISPLAY, ZLM_PARAM_SCRIND, ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_BARDISPLAY,
                   ZLM_PARAM_NETDISPLAY, ZLM_PARAM_SIFTDISPLAY, kHiddenPresolveCodes})
        param_set_int(c, id, 0);
    param_set_int(c, ZLM_PARAM_THREADS, 1);
    param_set_int(c, kHiddenThreads, 1);
    param_set_int(c, ZLM_PARAM_AUXROOTTHREADS, -1);
    param_set_int(c, ZLM_PARAM_SOLNPOOLCAPACITY, 0);
}

// The tree search's sub-environment: a worker child with default settings
// but for the parent's search choices and run settings, the gap and
// objective tolerances its pruning shares with the root (what it proves
// must hold there), every cut family off, one strong-branching iteration,
// no restarts and a depth-first switch at 64 MB of tree.
int tree_env_create(zlmenv* env, const search_controls* from, int seed, zlmenv** out) {
    if (int rc = bc_subenv_create(env, 0, out); rc != 0) return rc;
    zlmenv* c = *out;
    clk_suspend_guard quiet(c);
    common_settings(env, c, seed);
    for (int id : kRunSettings) param_put_back(c, param_remember(env, id));
    for (int id : {ZLM_PARAM_EPGAP, ZLM_PARAM_EPAGAP, ZLM_PARAM_OBJDIF, ZLM_PARAM_RELOBJDIF, ZLM_PARAM_HEURFREQ})
        param_put_back(c, param_remember(env, id));
    param_set_int(c, ZLM_PARAM_MIPSEARCH, kTreeSearchMode);
    param_set_long(c, kRestartNodeLimit, -1);
    param_set_int(c, ZLM_PARAM_VARSEL, from->s.var_select);
    param_set_int(c, ZLM_PARAM_NODESEL, from->s.node_select);
    param_set_long(c, ZLM_PARAM_STRONGITLIM, kTreeStrongItLimit);
    param_set_long(c, ZLM_PARAM_CUTPASS, -1);
    for (int id : kCutFamilies) param_set_int(c, id, -1);
    param_set_dbl(c, kHiddenSoftTreeLimit, 64);
    return 0;
}

// The environment of a feasibility or root-loop task: a child with the
// sub-MIP settings. The root loop takes the parent's cut and root settings
// word for word and ten Gomory passes under the automatic rules where the
// parent leaves the Gomory settings automatic.
int child_env_create(zlmenv* env, int kind, int seed, zlmenv** out) {
    int status = 0;
    *out = heur_submip_env_create(env, &status);
    if (*out == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    zlmenv* c = *out;
    clk_suspend_guard quiet(c);
    common_settings(env, c, seed);
    param_set_int(c, kHidden2178, 0);
    param_set_int(c, ZLM_PARAM_STARTALG, 1);
    param_set_long(c, ZLM_PARAM_CUTPASS, -1);
    if (kind != kAuxKindRootLoop) return 0;
    for (int id : kRootLoopCopies) param_put_back(c, param_remember(env, id));
    for (int id : kRunSettings) param_put_back(c, param_remember(env, id));
    if (param_int(c, ZLM_PARAM_FRACCUTS) == 0 && param_long(c, ZLM_PARAM_FRACPASS) == 0 &&
        param_int(c, ZLM_PARAM_LANDPCUTS) == 0)
        param_store_long_unchecked(c, ZLM_PARAM_FRACPASS, -kAuxGomoryPasses);
    if (param_int(c, kHiddenRootLoopA) == 0) param_set_int(c, kHiddenRootLoopA, 2);
    if (param_int(c, kHiddenRootLoopB) == 0) param_set_int(c, kHiddenRootLoopB, 2);
    return 0;
}

// A task of a kind with its environment and its clone of the problem.
int task_create(zlmenv* env, bc_aux_context* a, zlmlp* lp, int kind, int number, aux_task** out) {
    *out = nullptr;
    auto* t = mem_env_alloc_array<aux_task>(env, 1);
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->kind = kind;
    t->number = number;
    t->shared = a->shared;
    t->objsense = lp->data->objsense;
    t->objective = kNone;
    int status = bc_aux_exchange_create(env, &t->exchange);
    if (status == 0) {
        t->x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(lp->data->ncols, 1));
        if (t->x == nullptr) status = ZLMERR_NO_MEMORY;
    }
    const int seed = param_int(env, ZLM_PARAM_RANDOMSEED) + a->started + number + 1;
    if (status == 0)
        status = kind == kAuxKindTree ? tree_env_create(env, lp->mip->controls, seed, &t->env)
                                      : child_env_create(env, kind, seed, &t->env);
    // The task's count starts at the root's: the deterministic section
    // lets a side in once every other side has passed its count, and a
    // task counting from zero would hold the root back by all the work
    // the root did before the start.
    if (status == 0) {
        detclock* own = clk_current(t->env);
        const std::uint64_t now = clk_count(clk_current(env));
        if (own != clk_current(env) && clk_count(own) < now) own->count.store(now, std::memory_order_relaxed);
    }
    if (status == 0) {
        clk_suspend_guard quiet(t->env);
        t->clone = lp_clone_full(t->env, lp, &status);
        if (t->clone == nullptr && status == 0) status = ZLMERR_NO_MEMORY;
        if (status == 0 && kind != kAuxKindFeasibility)
            status = side_create(env, lp, t, kind == kAuxKindTree ? kCloneTreeTask : kCloneIndependent);
    }
    if (status != 0) {
        task_free(env, &t);
        return status;
    }
    *out = t;
    return 0;
}

bool cut_family_on(zlmenv* env) {
    for (int id : {ZLM_PARAM_CLIQUES, ZLM_PARAM_COVERS, ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_FRACCUTS,
                   ZLM_PARAM_GUBCOVERS, ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_LANDPCUTS, ZLM_PARAM_MIRCUTS})
        if (param_int(env, id) != -1) return true;
    if (param_int(env, ZLM_PARAM_DISJCUTS) >= 1) return true;
    for (int id : {kParamLocalCovers, kObjDisjunction, kTightening})
        if (param_int(env, id) >= 1) return true;
    return false;
}

// The idle workers the kinds may take. A root that runs on no team counts
// the team the search runs on, its threads beyond the calling one:
// bc_aux_root_loop makes that team for the root loop when any thread is
// given. The automatic setting counts only the workers the tree search
// itself will have: a search of one worker starts nothing on its own. A
// root that already runs on a team (a caller that solves from a task of a
// team of its own) counts the team's members beyond its own thread: how
// many of them are idle at this moment is a matter of timing, and would
// make the tasks started vary between runs.
int idle_workers(const zlmenv* env, const search_controls* c, bool automatic) {
    if (env->thread_ctx != nullptr) return std::max(0, thr_team_thread_count(env) - 1);
    if (c == nullptr) return 0;
    const int threads = automatic ? bc_search_workers(env, c->search_threads) : c->search_threads;
    return std::max(0, threads - 1);
}

bool has_quadratic_rows(const zlmlp* lp) {
    const zlmlp* nlp = lp->copy2;
    return lp_has_qconstr_type(lp) || (nlp != nullptr && (nlp->qconstrs != nullptr || nlp->indefqp != nullptr));
}

// The threads the start may use, all conditions of the start included.
int start_budget(zlmenv* env, zlmlp* lp, const search_controls* c, int cut_switch) {
    if (has_quadratic_rows(lp) || cut_switch == 0) return 0;
    // A solution the root takes from a task would pass by the caller's
    // lazy-constraint and incumbent callbacks, which must see every one.
    if (c->cb.lazy != nullptr || c->cb.incumbent != nullptr) return 0;
    // A sub-solve, and a task of a group of several threads, have no idle
    // threads to give.
    if (env->parent != nullptr) return 0;
    if (env->thread_ctx != nullptr && thr_group_parent(env->thread_ctx->group) != nullptr &&
        thr_team_thread_count(env) >= 2)
        return 0;
    const int r = std::min(bc_aux_thread_count(env, lp, param_int(env, ZLM_PARAM_SUBALG), 0), c->search_threads - 1);
    bc_aux_last_count = r;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- thread count

int bc_aux_thread_rule(int setting, int idle, int node_alg, int qconstraints, int barrier_threads,
                       int concurrent_threads) {
    if (setting < 0) return 0;
    if (setting > 0) return std::min(setting, idle);
    if (idle <= 0) return 0;
    int r = idle;
    if (node_alg == kSubalgBarrier) {
        if (qconstraints) return 0;
        const int b = barrier_threads == 0 ? idle + 1 : barrier_threads;
        r = std::max(1, idle - b + 1);
    } else if (node_alg == kSubalgConcurrent) {
        r = std::max(1, idle - concurrent_threads + 1) + concurrent_threads / 8;
    }
    return std::min(r, idle);
}

int bc_aux_thread_count(zlmenv* env, const zlmlp* lp, int node_alg, int concurrent) {
    (void)concurrent;
    const search_controls* c = lp != nullptr && lp->mip != nullptr ? lp->mip->controls : nullptr;
    const int setting = param_int(env, ZLM_PARAM_AUXROOTTHREADS);
    const int idle = idle_workers(env, c, setting == 0);
    const int conc = node_alg == kSubalgConcurrent ? lpopt_concurrent_threads(env, lp, nullptr) : 0;
    return bc_aux_thread_rule(setting, idle, node_alg,
                              lp != nullptr && lp_has_qconstr_type(lp) ? 1 : 0,
                              param_int(env, kHiddenBarrierThreads), conc);
}

// ---------------------------------------------------------------- start and stop

namespace {

// Stops the task groups of the kinds in mask and joins them; the first
// error a task met.
int stop_tasks(zlmenv* env, bc_aux_context* a, int mask) {
    thr_group* groups[kMaxTasks];
    int n = 0;
    for (int i = 0; i < a->task_count; ++i)
        if (a->tasks[i]->group != nullptr && (a->tasks[i]->kind & mask) != 0) groups[n++] = a->tasks[i]->group;
    if (n == 0) return 0;
    thr_env_stop_groups(env, n, groups);
    // A join raises the root's count by one more when the group was still
    // running than when it had ended, which is a matter of timing: the
    // root goes on from its count at the stop.
    const thr_counts_held held(env);
    int status = 0;
    for (int i = 0; i < a->task_count; ++i) {
        aux_task* t = a->tasks[i];
        if (t->group == nullptr || (t->kind & mask) == 0) continue;
        thr_team_join_group(env, t->group);
        t->group = nullptr;
        if (status == 0) status = t->result;
    }
    held.put_back();
    return status;
}

int main_collect(zlmenv* env, zlmlp* lp, mip_solve_state* s, bc_aux_context* a);
bool started_kind(const bc_aux_context* a, int mask);

// Gives the controls their thread words back, then kind by kind (tree
// search, feasibility, root loop) stops and joins its tasks and takes on
// the main side what they handed in before the stop: the root loop's cuts
// included, with a second exchange for the cuts that waited for the
// solution the first one brought. The kinds in the root's column space
// leave global bounds, which go into the node LP. The first error counts.
int stop_kinds(zlmenv* env, zlmlp* lp, bc_aux_context* a) {
    search_controls* c = lp != nullptr && lp->mip != nullptr ? lp->mip->controls : nullptr;
    mip_solve_state* s = lp != nullptr && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (c != nullptr) {
        c->search_threads = a->saved_threads;
        c->parallel_mode = a->saved_mode;
    }
    int status = 0;
    for (const int kind : {kAuxKindTree, kAuxKindFeasibility, kAuxKindRootLoop}) {
        if (!started_kind(a, kind)) continue;
        if (kind == kAuxKindRootLoop)
            bc_aux_exch_set_items(a->main, kAuxItemIncumbent | kAuxItemBounds | kAuxItemBestBound |
                                               kAuxItemChoice | kAuxItemCuts);
        const int rc = stop_tasks(env, a, kind);
        if (status == 0) status = rc;
        if (s == nullptr) continue;
        bc_aux_exch_set_interval(a->main, 0);
        a->main->late = 1;
        for (int pass = 0; pass < 2 && status == 0; ++pass) {
            const int got = main_collect(env, lp, s, a);
            if (got != kErrStopped) status = got;
            if (kind != kAuxKindRootLoop || cpool_live_count(a->shared->cuts) == 0) break;
        }
        if (status == 0 && kind != kAuxKindFeasibility && lp->copy2 != nullptr)
            status = heur_load_global_bounds(env, lp, lp->copy2, s);
    }
    return status;
}

// Freeing is bookkeeping: none of it is charged.
void release(zlmenv* env, bc_aux_context** slot) {
    bc_aux_context* a = *slot;
    const thr_counts_held held(env);
    env->ticks->current = clk_dummy_counter();
    for (int i = 0; i < a->task_count; ++i) task_free(env, &a->tasks[i]);
    bc_aux_exchange_free(env, &a->main);
    shared_free(env, &a->shared);
    mem_free_env(env, &a->import_x);
    mem_free_env(env, slot);
    env->ticks->current = held.counter;
    held.put_back();
}

}  // namespace

int bc_aux_free(zlmenv* env, zlmlp* lp, bc_aux_context** slot) {
    if (*slot == nullptr) return 0;
    const int status = stop_kinds(env, lp, *slot);
    release(env, slot);
    return status;
}

namespace {

// The global bounds of a side in the main root's column space: what it
// hands over tightens the shared bounds, what it takes tightens its own.
// The shared bounds hold below their cutoff, which an export from a side
// with a better cutoff lowers to that side's; a side takes them only when
// its own cutoff is no worse. Two units per entry.
void exchange_bounds(zlmenv* env, const bc_aux_exchange* x, bc_aux_shared* h, mip_solve_state* s) {
    if (h->lb == nullptr || s->global_lb == nullptr || s->global_ub == nullptr) return;
    const double own = inc_get_cutoff(env, s->incumbents);
    const bool out = (x->direction & kAuxExport) != 0;
    // A search that keeps its nodes past the cutoff for a later enumeration
    // (populate) takes no bound that holds only below a cutoff: a side
    // fixing a column under a cutoff just below the incumbent cut the
    // incumbent and its equals out of the main root, and the enumeration
    // that followed found its root relaxation infeasible.
    const bool proved = h->bounds_cutoff >= kNone || branch_cutoff_proves_global(env, s);
    const bool in = (x->direction & kAuxImport) != 0 && own <= h->bounds_cutoff && proved;
    if (!out && !in) return;
    const std::int64_t n = std::min<std::int64_t>(h->bound_count, s->global_count);
    for (std::int64_t i = 0; i < n; ++i) {
        if (out) {
            h->lb[i] = std::max(h->lb[i], s->global_lb[i]);
            h->ub[i] = std::min(h->ub[i], s->global_ub[i]);
        }
        if (in) {
            s->global_lb[i] = std::max(s->global_lb[i], h->lb[i]);
            s->global_ub[i] = std::min(s->global_ub[i], h->ub[i]);
        }
    }
    if (out) h->bounds_cutoff = std::min(h->bounds_cutoff, own);
    clk_charge_env(env, static_cast<std::uint64_t>(2 * n));
}

// A cut record copied into pool's arena, whoever owns the original.
int insert_copy(zlmenv* env, cut_pool* pool, const cut_record* c, int* dup) {
    cut_record copy = *c;
    copy.shared = 0;
    return cpool_insert(env, pool, &copy, dup, nullptr);
}

// The auxiliary loop's side: the cuts it published since its last export
// join the waiting ones, which now hold below its cutoff at best.
int export_cuts(zlmenv* env, bc_aux_exchange* x, bc_aux_shared* h, mip_solve_state* s) {
    cut_pool_set* set = s->cut_set_shared;
    if (set == nullptr || set->shared_pool == nullptr) return 0;
    const cut_index_list* list = cpool_shared_list(set);
    const int end = cpool_list_count(list);
    // The loop's end-of-root purge takes the rows it finds slack out of its
    // LP and out of this list, which shifts the positions already exported:
    // the waiting cuts then still hold the dropped rows, and the root would
    // load every one of them into the LP each worker copies (after a
    // restart, hundreds of rows that cost every node). The cut last
    // exported tells whether its position still holds; when it does not,
    // the waiting set starts over from the cuts the loop kept.
    cut_record* last = nullptr;
    const bool shifted = x->cut_count > 0 && (x->cut_count > end ||
                                              cpool_list_cut_at(list, x->cut_count - 1, &last) != 0 ||
                                              last != x->cut_last);
    if (!shifted && x->cut_count >= end) return 0;
    // The exchange holds the group's lock: the clear and the refill below
    // are one step for the other side.
    if (shifted) {
        cpool_clear(env, h->cuts);
        x->cut_count = 0;
    }
    int status = 0;
    cpool_lock_write(env, h->cuts);
    cpool_lock_read(env, set->shared_pool);
    for (int k = std::max(x->cut_count, 0); k < end && status == 0; ++k) {
        cut_record* c = nullptr;
        if (cpool_list_cut_at(list, k, &c) != 0 || c == nullptr || c->status < 0) continue;
        status = insert_copy(env, h->cuts, c, nullptr);
        clk_charge_env(env, static_cast<std::uint64_t>(c->nnz) + 1);
    }
    cpool_unlock(set->shared_pool);
    cpool_unlock(h->cuts);
    if (status != 0) return status;
    mark_exported(x, list, end);
    h->cuts_cutoff = std::min(h->cuts_cutoff, inc_get_cutoff(env, s->incumbents));
    return 0;
}

// The root's point, for the cuts that arrive once its loop is over.
const double* late_point(const bc_aux_exchange* x, const zlmlp* lp) {
    const zlmlp* node_lp = lp->copy2;
    if (x->late == 0 || node_lp == nullptr || !lp_has_simplex_solution(node_lp)) return nullptr;
    return node_lp->solution != nullptr ? node_lp->solution->x : nullptr;
}

// The main side: the waiting cuts it never took before move into the
// root's new-cut pool, as many as its row budget still takes; *taken
// counts those it did not hold yet. Cuts derived under a better cutoff
// than the root's wait until the root has that cutoff too (its solution
// arrives with the same exchange). Once the root's loop is over its rows
// are settled: a cut its point satisfies would be a row with a basic slack
// in every worker's node LP, so it goes to the purged-cut pool, which the
// nodes separate, as the root's own purge would have sent it.
int import_cuts(zlmenv* env, zlmlp* lp, bc_aux_shared* h, bc_aux_exchange* x, mip_solve_state* s, int* taken,
                int* pooled) {
    *taken = 0;
    *pooled = 0;
    cut_pool* pool = s->cut_set_shared != nullptr ? cpool_thread_pool(s->cut_set_shared, 0) : nullptr;
    if (pool == nullptr || cpool_live_count(h->cuts) == 0) return 0;
    if (inc_get_cutoff(env, s->incumbents) > h->cuts_cutoff) return 0;
    int room = std::max(0, s->cut_row_limit2 - lp->copy2->data->nrows);
    const double* point = late_point(x, lp);
    const double tolerance = param_dbl(env, ZLM_PARAM_EPRHS);
    int status = 0;
    cpool_lock_write(env, pool);
    cpool_lock_read(env, h->cuts);
    for (int i = 0; i < h->cuts->count && room > 0 && status == 0; ++i) {
        const cut_record* c = h->cuts->items[i];
        if (c == nullptr || c->status < 0) continue;
        int dup = 0;
        status = insert_copy(env, h->taken, c, &dup);
        if (status != 0 || dup != 0) continue;
        const bool satisfied =
            point != nullptr && cut_violation(c, point, clk_current(env)) <= tolerance * std::max(1.0, std::fabs(c->rhs));
        if (satisfied) {
            if (s->purged_cuts != nullptr && cut_kept_when_purged(c->kind))
                status = insert_copy(env, s->purged_cuts, c, nullptr);
            ++*pooled;
            continue;
        }
        status = insert_copy(env, pool, c, &dup);
        if (status == 0 && dup == 0) {
            ++*taken;
            --room;
        }
        clk_charge_env(env, static_cast<std::uint64_t>(c->nnz) + 1);
    }
    cpool_unlock(h->cuts);
    cpool_unlock(pool);
    if (status != 0) return status;
    cpool_clear(env, h->cuts);
    h->cuts_cutoff = kNone;
    return 0;
}

// Whether the main side takes cuts although its record does not ask for
// them: the other loop's root objective is clearly better than its own.
bool partner_ahead(const bc_aux_shared* h, const mip_solve_state* s) {
    const double r = s->root_bound;
    return h->aux_root > r + (std::fabs(r) + 1) * 1e-5 + 1e-10;
}

// One exchange of a side that works in the main root's column space: the
// main root itself (x->main) or the auxiliary root loop (x->rootloop). The
// shared solution, when better than the side's, goes through the side's
// own model check into its store after the section; the side's solution,
// when better, becomes the shared one. Under full reductions the proven
// bound, the root objectives, the global bounds and the cuts pass too.
int side_collect(zlmenv* env, zlmlp* lp, mip_solve_state* s, bc_aux_shared* h, bc_aux_exchange* x,
                 double* import_x) {
    if (s == nullptr || !exchange_due(env, x)) return 0;
    if (x->rootloop != 0) pause_for_test(kAuxKindRootLoop, 0);
    if (int rc = thr_team_lock_group(env, h->group); rc != 0) return rc;
    bool take = false;
    double offered = kNone;
    int status = 0, cuts = 0, pooled = 0;
    const double own = inc_get_objective_or_inf(s->incumbents);
    if ((x->items & kAuxItemIncumbent) != 0) {
        if ((x->direction & kAuxImport) != 0 && h->has && h->objective < own) {
            std::copy(h->x, h->x + h->ncols, import_x);
            offered = h->objective;
            take = true;
        }
        if ((x->direction & kAuxExport) != 0 && inc_has_values(s->incumbents) && own < h->objective &&
            inc_copy_x(env, s->incumbents, h->x) == 0) {
            h->objective = own;
            h->has = 1;
        }
        clk_charge_env(env, static_cast<std::uint64_t>(h->ncols));
    }
    if ((x->items & kAuxItemBestBound) != 0 && h->full_reductions) {
        // A bound proved by a task holds for the root's problem: the root's
        // closure test reads it from the summary.
        // A tree search hands over what its open nodes prove.
        const bool root_side = x->main != 0 || x->rootloop != 0;
        double own_bound = root_side ? s->summary.best_bound : searched_bound(s);
        exchange_bound(x, h, &own_bound);
        if (own_bound > s->summary.best_bound) {
            s->summary.best_bound = own_bound;
            s->best_bound = std::max(s->best_bound, own_bound);
            if (s->bounds != nullptr && own_bound > mipprog_best_bound(s->bounds))
                mipprog_set_bound(s->bounds, own_bound);
            if (x->main != 0) ++bc_aux_last_report.bounds;
        }
        // The two root loops also see each other's root objective.
        if (root_side) {
            double& mine = x->main != 0 ? h->main_root : h->aux_root;
            const double partner = x->main != 0 ? h->aux_root : h->main_root;
            if ((x->direction & kAuxImport) != 0) s->root_values[0] = partner;
            if ((x->direction & kAuxExport) != 0 && s->root_bound > -kNone) mine = s->root_bound;
        }
    }
    if ((x->items & kAuxItemBounds) != 0 && h->full_reductions) exchange_bounds(env, x, h, s);
    if ((x->items & kAuxItemChoice) != 0) exchange_choice(env, x, h, &s->progress.lp_choice);
    if (h->full_reductions) {
        if (x->rootloop != 0 && (x->items & kAuxItemCuts) != 0 && (x->direction & kAuxExport) != 0)
            status = export_cuts(env, x, h, s);
        else if (x->main != 0 && (x->direction & kAuxImport) != 0 &&
                 ((x->items & kAuxItemCuts) != 0 || partner_ahead(h, s)))
            status = import_cuts(env, lp, h, x, s, &cuts, &pooled);
    }
    x->last = static_cast<std::int64_t>(clk_count(clk_current(env)));
    thr_team_unlock_group(env, h->group);
    if (status != 0) return status;
    search_controls* c = lp->mip->controls;
    if (x->main != 0) bc_aux_last_report.pooled += pooled;
    if (cuts > 0) {
        if (x->main != 0) bc_aux_last_report.cuts += cuts;
        if ((status = cpool_exchange(env, s->cut_set_shared, 0, &c->cut_exchange_seen, nullptr)) != 0) return status;
        if ((status = cpool_load_and_reset(env, lp->copy2, s->cut_set_shared, 0)) != 0) return status;
    }
    if (!take) return 0;
    int found = 0;
    double value = kNone;
    lp_unscale(env, lp);
    status = heur_submit_point(env, s, lp, lp, c, 0, 1, 1, 0, import_x, &found, &value);
    if (status == 0 && found != 0) {
        if (x->main != 0) ++bc_aux_last_report.imported;
        status = bc_log_incumbent(env, s, c, lp->copy2, value < kNone ? value : offered, 1);
    }
    return status;
}

int main_collect(zlmenv* env, zlmlp* lp, mip_solve_state* s, bc_aux_context* a) {
    return side_collect(env, lp, s, a->shared, a->main, a->import_x);
}

}  // namespace

int bc_aux_loop_round(zlmenv* env, zlmlp* lp, mip_solve_state* s, void* task) {
    auto* t = static_cast<aux_task*>(task);
    return side_collect(env, lp, s, t->shared, t->exchange, t->x);
}

namespace {

// Whether a task of the kinds in mask runs (a task created when no thread
// was left never started).
bool started_kind(const bc_aux_context* a, int mask) {
    for (int i = 0; i < a->task_count; ++i)
        if (a->tasks[i]->group != nullptr && (a->tasks[i]->kind & mask) != 0) return true;
    return false;
}

int start_kind(zlmenv* env, bc_aux_context* a, zlmlp* lp, int kind, int count) {
    for (int k = 0; k < count; ++k) {
        if (a->task_count >= kMaxTasks) return 0;
        aux_task* t = nullptr;
        if (int rc = task_create(env, a, lp, kind, a->task_count, &t); rc != 0) return rc;
        a->tasks[a->task_count++] = t;
        thr_group* g = nullptr;
        int rc = thr_team_start_tasks(env, aux_task_body, t->env, t, 1, 0, 0, &g);
        if (rc == kErrNotEnoughThreads) return 0;
        if (rc != 0) return rc;
        t->group = g;
        ++bc_aux_last_report.tasks;
    }
    ++a->started;
    bc_aux_last_report.kinds |= kind;
    return 0;
}

}  // namespace

namespace {

// The start on a thread budget r the caller has computed.
int start_with_budget(zlmenv* env, thr_group* group, zlmlp* lp, int r, bc_aux_context** out) {
    *out = nullptr;
    mip_ext* ext = lp->mip;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    mip_solve_state* s = ext != nullptr ? ext->solve_state : nullptr;
    if (c == nullptr || s == nullptr || env->thread_ctx == nullptr || group == nullptr || r <= 0) return 0;
    const int setting = param_int(env, kHiddenKinds);
    if (setting < 0) return 0;
    const int kinds = setting == 0 ? kAuxKindTree | kAuxKindFeasibility | kAuxKindRootLoop : setting;
    if ((kinds & (kAuxKindTree | kAuxKindFeasibility | kAuxKindRootLoop)) == 0) return 0;
    const bool allowed = param_long(env, ZLM_PARAM_HEURFREQ) >= 0 && pre_dual_reductions_allowed(env) != 0 &&
                         bend_is_internal_problem(lp) == 0;
    if (!allowed) return 0;

    bc_aux_last_report.reset();
    auto* a = mem_env_alloc_array<bc_aux_context>(env, 1);
    if (a == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->saved_threads = c->search_threads;
    a->saved_mode = c->parallel_mode;
    int status = shared_create(env, lp, s, group, &a->shared);
    if (status == 0) status = bc_aux_exchange_create(env, &a->main);
    if (status == 0) {
        bc_aux_exch_set_main(a->main, 1);
        a->import_x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(lp->data->ncols, 1));
        if (a->import_x == nullptr) status = ZLMERR_NO_MEMORY;
    }
    const bool tree = (kinds & kAuxKindTree) != 0 && param_long(env, ZLM_PARAM_CUTPASS) >= 0 && cut_family_on(env);
    thr_team_lock(env);
    if (status == 0 && (kinds & kAuxKindFeasibility) != 0 && param_int(env, kHiddenHeurLevel) >= 0 &&
        r >= (tree ? 2 : 1) && !inc_has_incumbent(s->incumbents)) {
        status = start_kind(env, a, lp, kAuxKindFeasibility, 1);
        --r;
        --c->search_threads;
    }
    // The second root loop needs a thread of its own beside a tree search.
    const bool loop = (kinds & kAuxKindRootLoop) != 0 && param_long(env, ZLM_PARAM_CUTPASS) >= 0 &&
                      cut_family_on(env) && param_int(env, ZLM_PARAM_MEMORYEMPHASIS) == 0 &&
                      s->root_nonzeros <= (s->summary.restarts != 0 ? 200000 : 100000);
    if (status == 0 && loop && r > 0 && !(tree && r == 1)) {
        status = start_kind(env, a, lp, kAuxKindRootLoop, 1);
        --r;
        --c->search_threads;
    }
    if (status == 0 && tree && r > 0) {
        // A search each: one on large or memory-bound roots, a few on
        // middling ones, else one per thread left.
        int threads = r;
        if (param_int(env, ZLM_PARAM_MEMORYEMPHASIS) != 0 || s->root_nonzeros > 100000) threads = 1;
        else if (s->root_nonzeros > 10000) threads = std::min(threads, kMaxTreeTasks);
        const int before = a->task_count;
        status = start_kind(env, a, lp, kAuxKindTree, threads);
        c->search_threads -= a->task_count - before;
    }
    thr_team_unlock(env);
    if (status != 0) {
        bc_aux_free(env, lp, &a);
        return status;
    }
    if (!started_kind(a, kAuxKindTree | kAuxKindFeasibility | kAuxKindRootLoop)) {
        bc_aux_free(env, lp, &a);
        return 0;
    }
    *out = a;
    return 0;
}

}  // namespace

int bc_aux_round(zlmenv* env, zlmlp* lp, mip_solve_state* s, callback_context* ctx, bc_aux_context* a) {
    (void)ctx;
    if (a == nullptr) return 0;
    const int rc = main_collect(env, lp, s, a);
    return rc == kErrStopped ? 0 : rc;
}

// ---------------------------------------------------------------- the root loop with auxiliary threads

namespace {

struct loop_call {
    zlmenv* env;
    zlmlp* orig_lp;
    zlmlp* lp;
    int budget;  // the threads the start may use, computed once
    int sym_switch;
    clk_timer* timer;
    mip_node** root_slot;
    int* fixed_share;
    int* sym_flag;
    int* late_rows;
};

int loop_with_aux(loop_call* r) {
    zlmenv* env = r->env;
    bc_aux_context* a = nullptr;
    int status = start_with_budget(env, env->thread_ctx->group, r->lp, r->budget, &a);
    if (status != 0) return status;
    if (a != nullptr) bc_aux_exch_set_interval(a->main, kMainInterval);
    status = bc_root_loop(env, r->orig_lp, r->lp, a, nullptr, r->sym_switch, r->timer, r->root_slot, r->fixed_share,
                          r->sym_flag);
    const zlmlp* node_lp = r->lp->copy2;
    const std::int32_t rows = node_lp != nullptr ? node_lp->data->nrows : 0;
    const int rc = bc_aux_free(env, r->lp, &a);
    if (node_lp == r->lp->copy2 && node_lp != nullptr) *r->late_rows = std::max(0, node_lp->data->nrows - rows);
    return status != 0 ? status : rc;
}

int loop_on_team(zlmenv* env, void* arg) {
    (void)env;
    return loop_with_aux(static_cast<loop_call*>(arg));
}

}  // namespace

int bc_aux_root_loop(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, int cut_switch, int sym_switch, clk_timer* timer,
                     mip_node** root_slot, int* fixed_share, int* sym_flag, int* late_rows) {
    *late_rows = 0;
    const search_controls* c = lp->mip != nullptr ? lp->mip->controls : nullptr;
    const int budget = c != nullptr ? start_budget(env, lp, c, cut_switch) : 0;
    loop_call r{env, orig_lp, lp, budget, sym_switch, timer, root_slot, fixed_share, sym_flag, late_rows};
    if (budget <= 0)
        return bc_root_loop(env, orig_lp, lp, nullptr, nullptr, sym_switch, timer, root_slot, fixed_share, sym_flag);
    if (env->thread_ctx != nullptr) return loop_with_aux(&r);
    int result = 0;
    const int st = thr_env_run_own_team(env, loop_on_team, &r, budget + 1, thr_parallel_mode(env) != 0, &result);
    // A team that cannot be had leaves the root loop to run alone.
    if (st != 0)
        return bc_root_loop(env, orig_lp, lp, nullptr, nullptr, sym_switch, timer, root_slot, fixed_share, sym_flag);
    return result;
}

}  // namespace zelmo
