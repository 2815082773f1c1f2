// Auxiliary root threads. Each task runs in a child environment of its own
// on a private copy of the searched problem and solves it as a MIP:
//  - the feasibility kind drops the objective and stops at its first
//    solution, whose objective is recomputed on the shared copy;
//  - the tree-search kind keeps the objective and searches with cuts off
//    and another random seed, one solution at a time: after each solution
//    it exchanges and goes on under a cutoff just below the best objective
//    known to either side. Its MIP callback exchanges during a search
//    when the incumbent or bound moved, and takes a better objective from
//    the others into the running search as a cutoff;
//  - the root-loop kind runs a second root cut loop (the parent's cut
//    settings, another seed, no tree) and hands over its solutions and its
//    root bound.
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
#include "mip/search/aux_root.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/concurrent.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/clone_env.hpp"
#include "mip/search/node_record.hpp"
#include "mip/search/node_relax.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/state_clone.hpp"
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

bc_aux_report bc_aux_last_report{};
int bc_aux_last_count = 0;
void (*bc_test_aux_pause)(int kind, int task) = nullptr;

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenKinds = 2138;
constexpr int kHiddenHeurLevel = 2076;
constexpr int kHiddenBarrierThreads = 3016;
constexpr int kHiddenThreads = 2014;
constexpr int kHidden2178 = 2178;
constexpr int kSubalgBarrier = 4;
constexpr int kSubalgConcurrent = 6;
// The main side exchanges at most once per this many raw ticks while its
// root loop runs: each exchange waits for every task to reach the main's
// tick count, which a short interval would turn into lock-step.
constexpr std::int64_t kMainInterval = 100000000;
// Whether the automatic setting starts the threads its count gives. On
// the MIPLIB 3 models at four threads the automatic count (three) keeps
// every optimum and the node counts, but costs about a third more time on
// the models both settings close (the copies of the problem and of the
// solve state, and the waits of the deterministic section, weigh more
// than what the tasks find): until they pay, only a count asked for
// starts any.
constexpr bool kAutomaticStarts = false;
constexpr int kMaxTasks = 64;
// First capacity of the shared cut pool (it grows as needed).
constexpr int kSharedCuts = 50;
constexpr std::int64_t kSharedCutNonzeros = 500;
// Each tree-search task is a whole search on a copy of its own: beyond a
// few, the copies mostly repeat one another's work and only add memory.
constexpr int kMaxTreeTasks = 4;

// What the root-loop kind takes from the parent unchanged: every setting
// its cut loop and root heuristics read.
constexpr int kRootLoopCopies[] = {
    2095, 2178, 2124, 2135, 2125, 2141, 2080, 2082, 2083, 2084, 2112, 2091, 2132, 2075, 2081, ZLM_PARAM_CLIQUES,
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

constexpr bc_aux_exchange kExchangeTemplate = {kAuxExport | kAuxImport, 15, 0, 0, 0, 0, 0, 0};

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
    int stop_after_first;
    int objective_replaced;
    int objsense;
    double* x;          // the task's own best solution
    double objective;   // its objective (minimisation form; recomputed when replaced)
    int has;
    double cutoff;      // best objective known to the task (minimisation form)
    double bound;       // best bound the task proved for the shared problem (-kNone: none)
    lp_choice_stats choice;  // the node-LP choice statistics of its last search
    double seen_incumbent;   // the callback's incumbent and bound at its last exchange
    double seen_bound;
    double applied;          // the least cutoff the running round has searched under
    int result;
    // The root-loop kind works in the main root's column space: the clone
    // carries a copy of the node LP, a MIP extension of its own and a
    // clone of the solve state, and the loop runs on its own root node.
    mip_solve_state* state;
    mip_node* root;
    // What the full clone came with in those two places, put back before
    // the clone is freed so that freeing it frees them.
    mip_ext* clone_mip;
    zlmlp* clone_copy2;
    bool swapped;
};

}  // namespace

struct bc_aux_context {
    std::int32_t saved_threads;
    std::int32_t saved_mode;
    zlmlp* orig_lp;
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
void bc_aux_exch_set_cut_count(bc_aux_exchange* x, int v) { x->cut_count = v; }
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

// A task's exchange. Inside the section: its solution goes out when better
// than the shared one; the shared objective, when better, becomes its
// cutoff; its proven bound and its node-LP choice statistics (live: those
// the task gathered from its searches) are exchanged too.
// 9034 when the root has stopped the task's group.
int task_collect(aux_task* t) {
    bc_aux_shared* h = t->shared;
    bc_aux_exchange* x = t->exchange;
    if (!exchange_due(t->env, x)) return 0;
    pause_for_test(t->kind, t->number);
    if (int rc = thr_team_lock_group(t->env, h->group); rc != 0) return rc;
    if ((x->items & kAuxItemIncumbent) != 0) {
        if ((x->direction & kAuxExport) != 0 && t->has) {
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
        if ((x->direction & kAuxImport) != 0 && h->has && h->objective < t->cutoff) t->cutoff = h->objective;
    }
    if ((x->items & kAuxItemBestBound) != 0 && h->full_reductions) exchange_bound(x, h, &t->bound);
    if ((x->items & kAuxItemChoice) != 0) exchange_choice(t->env, x, h, &t->choice);
    x->last = static_cast<std::int64_t>(clk_count(clk_current(t->env)));
    thr_team_unlock_group(t->env, h->group);
    return 0;
}

// The cutoff a round of the task searches under (minimisation form; kNone:
// none), as heur_submip_cutoff sets it.
double round_cutoff(const aux_task* t) {
    if (t->objective_replaced || !(t->cutoff < kNone)) return kNone;
    return t->cutoff - 1e-6 * std::max(1.0, std::fabs(t->cutoff));
}

// A search under cutoff U that proved bound D shows that no solution is
// below min(D, U): either one is below U, and the search saw it, or none
// is. A search that found nothing under U proves U itself.
void note_bound(aux_task* t, double proven, double cutoff) {
    if (t->objective_replaced) return;
    const double b = std::min(proven, cutoff);
    if (b < kNone && b > t->bound) t->bound = b;
}

// What a finished round proved, read off the clone's own solve state.
void note_round_bound(aux_task* t, double cutoff) {
    const mip_solve_state* own = t->clone->mip != nullptr ? t->clone->mip->solve_state : nullptr;
    if (own == nullptr) return;
    double d = std::max(own->best_bound, own->summary.best_bound);
    if (t->clone->status == ZLMMIP_INFEASIBLE) d = kNone;
    note_bound(t, d, cutoff);
}

}  // namespace

// The tree-search kind's MIP callback: while a round searches, it exchanges
// when the search's incumbent or bound moved noticeably since the last
// exchange (its own statistics and bound go out, the others' statistics
// come in). The search calls it at its limit checks, which fall on the
// same nodes in every run, and the exchange itself waits for its turn in
// tick order.
int bc_aux_mip_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    (void)env;
    if (wherefrom != ZLM_CALLBACK_MIP || cbdata == nullptr || handle == nullptr) return 0;
    auto* t = static_cast<aux_task*>(handle);
    mip_solve_state* st = static_cast<callback_context*>(cbdata)->state;
    if (st == nullptr || st->incumbents == nullptr) return 0;
    const double i = inc_get_objective_or_inf(st->incumbents);
    double d = std::max(st->best_bound, st->summary.best_bound);
    if (st->bounds != nullptr) d = std::max(d, mipprog_best_bound(st->bounds));
    const bool better = i < t->seen_incumbent - 1e-10;
    const bool raised = d > -kNone && d > t->seen_bound + 1e-10 + 0.1 * (i - d);
    if (!better && !raised) return 0;
    note_bound(t, d, t->applied);
    // A stopped group ends the exchanges; the search itself stops by the
    // group's stop word.
    lp_choice_merge_stats(&t->choice, &st->progress.lp_choice);
    if (task_collect(t) != 0) return 0;
    t->seen_incumbent = i;
    t->seen_bound = d;
    // A better objective another side found prunes the running search
    // from now on; what the round proves then holds only under that
    // cutoff.
    const double cutoff = round_cutoff(t);
    if (cutoff < t->applied) {
        inc_tighten_cutoff(static_cast<callback_context*>(cbdata)->env, st->incumbents, cutoff);
        t->applied = cutoff;
    }
    return 0;
}

namespace {

// The clone's incumbent as the task's solution, when it has one.
int take_solution(aux_task* t) {
    if (!inc_problem_has_incumbent(t->clone)) return 0;
    const std::int32_t n = t->clone->data->ncols;
    double obj = kNone;
    if (n > 0) {
        if (int rc = inc_get_solution(t->env, t->clone, &obj, t->x, nullptr, 0, -1, 0, n - 1); rc != 0) return rc;
    }
    t->objective = obj * (t->objsense < 0 ? -1.0 : 1.0);
    t->has = 1;
    if (!t->objective_replaced) t->cutoff = std::min(t->cutoff, t->objective);
    return 0;
}

bool is_error(int rc) { return rc >= 1000 && rc != kErrStopped; }

int side_collect(zlmenv* env, zlmlp* lp, mip_solve_state* s, bc_aux_shared* h, bc_aux_exchange* x,
                 double* import_x);

// A task's result from its own status and its last exchange.
int finish_task(aux_task* t, int rc, int last) {
    if (rc == 0 && is_error(last)) rc = last;
    t->result = is_error(rc) && last != kErrStopped ? rc : 0;
    return 0;
}

// The root-loop kind: a second root cut loop on the clone's own root
// node, exchanging at every round (bc_aux_loop_round); the root's stop
// ends it through the closed section.
int rootloop_body(zlmenv* env, aux_task* t) {
    pause_for_test(t->kind, t->number);
    int fixed_share = 0, sym_flag = 0;
    int rc = bc_root_loop(env, t->clone, t->clone, nullptr, t, 0, nullptr, &t->root, &fixed_share, &sym_flag);
    if (rc < 0) rc = -rc;
    bc_aux_exch_set_interval(t->exchange, 0);
    return finish_task(t, rc, side_collect(env, t->clone, t->state, t->shared, t->exchange, t->x));
}

// The body of every task: MIP solves of the clone, one solution each.
int aux_task_body(zlmenv* env, void* arg) {
    auto* t = static_cast<aux_task*>(arg);
    if (t->kind == kAuxKindRootLoop) return rootloop_body(env, t);
    int rc = 0;
    if (t->objective_replaced) {
        bc_aux_exch_set_items(t->exchange, kAuxItemIncumbent);
        bc_aux_exch_set_incumbent_mode(t->exchange, -1);
        rc = lp_clear_obj(env, t->clone);
        param_set_dbl(env, ZLM_PARAM_CUTLO, -kNone);
        param_set_dbl(env, ZLM_PARAM_CUTUP, kNone);
    }
    // A solve after a solution limit goes on with the same search: each
    // round allows one solution more.
    if (t->kind == kAuxKindTree) lim_set_mip_internal_callback(env, reinterpret_cast<cb_any_fn>(bc_aux_mip_callback), t);
    for (std::int64_t solutions = 1; rc == 0; ++solutions) {
        pause_for_test(t->kind, t->number);
        if (!t->objective_replaced && t->cutoff < kNone) heur_submip_cutoff(env, t->objsense, t->cutoff);
        t->applied = round_cutoff(t);
        param_set_long(env, ZLM_PARAM_INTSOLLIM, solutions);
        t->seen_incumbent = kNone;
        t->seen_bound = -kNone;
        rc = lpopt_drive_mip(env, t->clone, nullptr);
        if (rc < 0) rc = -rc;
        if (rc != 0) break;
        note_round_bound(t, t->applied);
        // What this round measured goes out with the task's next exchange.
        if (const mip_solve_state* own = t->clone->mip != nullptr ? t->clone->mip->solve_state : nullptr)
            lp_choice_merge_stats(&t->choice, &own->progress.lp_choice);
        const int stat = t->clone->status;
        const bool solved = stat == ZLMMIP_SOL_LIM || stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL ||
                            stat == ZLMMIP_NODE_LIM_FEAS;
        if (solved && (rc = take_solution(t)) != 0) break;
        if (stat != ZLMMIP_SOL_LIM || t->stop_after_first || t->objective_replaced) break;
        if ((rc = task_collect(t)) != 0) break;
    }
    // Only errors count: the clone's own outcome (optimal, infeasible, a
    // limit, a stop) is no failure of the root. An error counts only when
    // the task still reached the root before its stop, which the order of
    // the section decides: one after the stop may come from the stop
    // itself, at a point that depends on timing.
    return finish_task(t, rc, task_collect(t));
}

// The root-loop kind's companions of its clone, detached before the
// clone itself goes.
void loop_side_free(zlmenv* env, aux_task* t) {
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

// The clone of the root-loop kind in the main root's shape: a copy of the
// node LP with its basis and solution, a MIP extension with the root's
// controls (no user callbacks, no output, the root's cut position), an
// independent clone of the solve state, and a root node at the root's
// bound. Its exchange record takes every item and starts the cut export
// after the cuts the clone already has.
int loop_side_create(zlmenv* env, zlmlp* lp, aux_task* t) {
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
    if (rc == 0) rc = clone_node_solution_copy(c, lp->copy2, node_lp);
    if (rc == 0) rc = copy_point(c, lp->copy2, node_lp);
    if (rc != 0) return rc;
    t->state = bc_state_clone(env, c, t->clone, lp->mip->solve_state, kCloneIndependent, &rc);
    if (t->state == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    ext->solve_state = t->state;
    const search_controls* from = lp->mip->controls;
    search_controls* to = ext->controls;
    to->cb = search_callbacks{};
    to->cut_callback_on = 0;
    to->s.display_level = 0;
    to->cut_exchange_seen = from->cut_exchange_seen;
    to->root_objective = from->root_objective;
    bc_aux_exch_set_rootloop(t->exchange, 1);
    bc_aux_exch_set_items(t->exchange, kAuxItemIncumbent | kAuxItemBounds | kAuxItemBestBound | kAuxItemChoice |
                                           kAuxItemCuts);
    if (t->state->cut_set_shared != nullptr)
        bc_aux_exch_set_cut_count(t->exchange, cpool_list_count(cpool_shared_list(t->state->cut_set_shared)));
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
    // Only a root-loop task whose set-up went through swapped its clone's
    // extension and node LP; every other clone owns its own, and freeing
    // the clone frees them.
    if (t->env != nullptr) loop_side_free(t->env, t);
    if (t->clone != nullptr) lp_free(t->env != nullptr ? t->env : env, &t->clone);
    bc_aux_exchange_free(env, &t->exchange);
    mem_free_env(env, &t->x);
    if (t->env != nullptr) env_free_child(env, &t->env);
    mem_free_env(env, p);
}

// A child for a task: the sub-MIP settings, one thread, no output, no
// auxiliary threads of its own, the seed varied by the kinds started.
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
    t->cutoff = kNone;
    t->bound = -kNone;
    int status = bc_aux_exchange_create(env, &t->exchange);
    if (status == 0) {
        t->x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(lp->data->ncols, 1));
        if (t->x == nullptr) status = ZLMERR_NO_MEMORY;
    }
    if (status == 0) t->env = heur_submip_env_create(env, &status);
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
        zlmenv* c = t->env;
        clk_suspend_guard quiet(c);
        param_set_int(c, ZLM_PARAM_RANDOMSEED, param_int(env, ZLM_PARAM_RANDOMSEED) + a->started + number + 1);
        param_set_dbl(c, ZLM_PARAM_CUTLO, param_dbl(env, ZLM_PARAM_CUTLO));
        param_set_dbl(c, ZLM_PARAM_CUTUP, param_dbl(env, ZLM_PARAM_CUTUP));
        param_set_int(c, ZLM_PARAM_MIPDISPLAY, 0);
        param_set_int(c, ZLM_PARAM_SCRIND, 0);
        param_set_int(c, ZLM_PARAM_THREADS, 1);
        param_set_int(c, kHiddenThreads, 1);
        param_set_int(c, ZLM_PARAM_AUXROOTTHREADS, -1);
        param_set_int(c, kHidden2178, 0);
        param_set_int(c, ZLM_PARAM_STARTALG, 1);
        param_set_long(c, ZLM_PARAM_CUTPASS, -1);
        if (kind == kAuxKindTree) {
            param_set_int(c, ZLM_PARAM_MIPSEARCH, 1);
            param_set_long(c, ZLM_PARAM_STRONGITLIM, 1);
        } else if (kind == kAuxKindRootLoop) {
            // A second root cut loop: the parent's cut and root settings
            // word for word, another seed, and no tree after the root.
            for (int id : kRootLoopCopies) param_put_back(c, param_remember(env, id));
            for (int id : kRunSettings) param_put_back(c, param_remember(env, id));
            if (param_int(c, kHiddenRootLoopA) == 0) param_set_int(c, kHiddenRootLoopA, 2);
            if (param_int(c, kHiddenRootLoopB) == 0) param_set_int(c, kHiddenRootLoopB, 2);
        }
        t->clone = lp_clone_full(c, lp, &status);
        if (t->clone == nullptr && status == 0) status = ZLMERR_NO_MEMORY;
        if (status == 0 && kind == kAuxKindRootLoop) status = loop_side_create(env, lp, t);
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
    for (int id : {2075, 2081, 2080})
        if (param_int(env, id) >= 1) return true;
    return false;
}

// The idle workers the kinds may take: the team's idle members. A root
// that runs on no team counts the team the search runs on, its threads
// beyond the calling one: bc_aux_root_loop makes that team for the root
// loop when any thread is given.
int idle_workers(const zlmenv* env, const search_controls* c) {
    if (env->thread_ctx != nullptr) return thr_team_idle_workers(env);
    return c != nullptr ? std::max(0, c->search_threads - 1) : 0;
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
    if (param_int(env, ZLM_PARAM_AUXROOTTHREADS) == 0 && !kAutomaticStarts) return 0;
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
    const int idle = idle_workers(env, c);
    const int conc = node_alg == kSubalgConcurrent ? lpopt_concurrent_threads(env, lp, nullptr) : 0;
    return bc_aux_thread_rule(param_int(env, ZLM_PARAM_AUXROOTTHREADS), idle, node_alg,
                              lp != nullptr && lp_has_qconstr_type(lp) ? 1 : 0,
                              param_int(env, kHiddenBarrierThreads), conc);
}

// ---------------------------------------------------------------- start and stop

namespace {

// Gives the controls their thread words back, stops every task group and
// joins it; the first error a task met.
int stop_tasks(zlmenv* env, zlmlp* lp, bc_aux_context* a) {
    search_controls* c = lp != nullptr && lp->mip != nullptr ? lp->mip->controls : nullptr;
    if (c != nullptr) {
        c->search_threads = a->saved_threads;
        c->parallel_mode = a->saved_mode;
    }
    thr_group* groups[kMaxTasks];
    int n = 0;
    for (int i = 0; i < a->task_count; ++i)
        if (a->tasks[i]->group != nullptr) groups[n++] = a->tasks[i]->group;
    if (n > 0) thr_env_stop_groups(env, n, groups);
    // A join raises the root's count by one more when the group was still
    // running than when it had ended, which is a matter of timing: the
    // root goes on from its count at the stop.
    const thr_counts_held held(env);
    int status = 0;
    for (int i = 0; i < a->task_count; ++i) {
        aux_task* t = a->tasks[i];
        if (t->group != nullptr) thr_team_join_group(env, t->group);
        t->group = nullptr;
        if (status == 0) status = t->result;
    }
    held.put_back();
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
    const int status = stop_tasks(env, lp, *slot);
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
    const bool in = (x->direction & kAuxImport) != 0 && own <= h->bounds_cutoff;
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
    if (x->cut_count >= end) return 0;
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
    x->cut_count = end;
    h->cuts_cutoff = std::min(h->cuts_cutoff, inc_get_cutoff(env, s->incumbents));
    return 0;
}

// The main side: the waiting cuts move into the root's new-cut pool, as
// many as its row budget still takes; *taken counts those it did not hold
// yet. Cuts derived under a better cutoff than the root's wait until the
// root has that cutoff too (its solution arrives with the same exchange).
int import_cuts(zlmenv* env, zlmlp* lp, bc_aux_shared* h, mip_solve_state* s, int* taken) {
    *taken = 0;
    cut_pool* pool = s->cut_set_shared != nullptr ? cpool_thread_pool(s->cut_set_shared, 0) : nullptr;
    if (pool == nullptr || cpool_live_count(h->cuts) == 0) return 0;
    if (inc_get_cutoff(env, s->incumbents) > h->cuts_cutoff) return 0;
    int room = std::max(0, s->cut_row_limit2 - lp->copy2->data->nrows);
    int status = 0;
    cpool_lock_write(env, pool);
    cpool_lock_read(env, h->cuts);
    for (int i = 0; i < h->cuts->count && room > 0 && status == 0; ++i) {
        const cut_record* c = h->cuts->items[i];
        if (c == nullptr || c->status < 0) continue;
        int dup = 0;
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
    int status = 0, cuts = 0;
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
        double own_bound = s->summary.best_bound;
        exchange_bound(x, h, &own_bound);
        if (own_bound > s->summary.best_bound) {
            s->summary.best_bound = own_bound;
            s->best_bound = std::max(s->best_bound, own_bound);
            if (s->bounds != nullptr && own_bound > mipprog_best_bound(s->bounds))
                mipprog_set_bound(s->bounds, own_bound);
            if (x->main != 0) ++bc_aux_last_report.bounds;
        }
        double& mine = x->main != 0 ? h->main_root : h->aux_root;
        const double partner = x->main != 0 ? h->aux_root : h->main_root;
        if ((x->direction & kAuxImport) != 0) s->root_values[0] = partner;
        if ((x->direction & kAuxExport) != 0 && s->root_bound > -kNone) mine = s->root_bound;
    }
    if ((x->items & kAuxItemBounds) != 0 && h->full_reductions) exchange_bounds(env, x, h, s);
    if ((x->items & kAuxItemChoice) != 0) exchange_choice(env, x, h, &s->progress.lp_choice);
    if (h->full_reductions) {
        if (x->rootloop != 0 && (x->items & kAuxItemCuts) != 0 && (x->direction & kAuxExport) != 0)
            status = export_cuts(env, x, h, s);
        else if (x->main != 0 && (x->direction & kAuxImport) != 0 &&
                 ((x->items & kAuxItemCuts) != 0 || partner_ahead(h, s)))
            status = import_cuts(env, lp, h, s, &cuts);
    }
    x->last = static_cast<std::int64_t>(clk_count(clk_current(env)));
    thr_team_unlock_group(env, h->group);
    if (status != 0) return status;
    search_controls* c = lp->mip->controls;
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
        if (kind == kAuxKindFeasibility) {
            t->stop_after_first = 1;
            t->objective_replaced = 1;
        }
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

int bc_aux_start(zlmenv* env, thr_group* group, zlmlp* orig_lp, zlmlp* lp, int cut_switch, bc_aux_context** out) {
    *out = nullptr;
    mip_ext* ext = lp->mip;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    mip_solve_state* s = ext != nullptr ? ext->solve_state : nullptr;
    if (c == nullptr || s == nullptr || env->thread_ctx == nullptr || group == nullptr) return 0;
    const int setting = param_int(env, kHiddenKinds);
    if (setting < 0) return 0;
    const int kinds = setting == 0 ? kAuxKindTree | kAuxKindFeasibility | kAuxKindRootLoop : setting;
    if ((kinds & (kAuxKindTree | kAuxKindFeasibility | kAuxKindRootLoop)) == 0) return 0;
    int r = start_budget(env, lp, c, cut_switch);
    if (r <= 0) return 0;
    const bool allowed = param_long(env, ZLM_PARAM_HEURFREQ) >= 0 && pre_dual_reductions_allowed(env) != 0 &&
                         bend_is_internal_problem(lp) == 0;
    if (!allowed) return 0;

    bc_aux_last_report = bc_aux_report{};
    auto* a = mem_env_alloc_array<bc_aux_context>(env, 1);
    if (a == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->saved_threads = c->search_threads;
    a->saved_mode = c->parallel_mode;
    a->orig_lp = orig_lp;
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
        int threads = std::min(r, kMaxTreeTasks);
        if (param_int(env, ZLM_PARAM_MEMORYEMPHASIS) != 0 || s->root_nonzeros > 100000) threads = 1;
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

int bc_aux_stop(zlmenv* env, zlmlp* lp, callback_context* ctx, bc_aux_context** slot) {
    bc_aux_context* a = *slot;
    if (a == nullptr) return 0;
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    // Only the second root loop shares the root's column space: only it
    // hands in cuts and global bounds.
    const bool loop_ran = started_kind(a, kAuxKindRootLoop);
    int status = stop_tasks(env, lp, a);
    // What the tasks handed in before the stop reaches the root now, the
    // root loop's cuts included. A second exchange takes the cuts that
    // waited for the solution the first one brought.
    bc_aux_exch_set_interval(a->main, 0);
    if (loop_ran)
        bc_aux_exch_set_items(a->main, kAuxItemIncumbent | kAuxItemBounds | kAuxItemBestBound | kAuxItemChoice |
                                           kAuxItemCuts);
    for (int pass = 0; pass < 2 && status == 0; ++pass) {
        const int rc = main_collect(env, lp, s, a);
        if (rc != kErrStopped) status = rc;
        if (cpool_live_count(a->shared->cuts) == 0) break;
    }
    if (status == 0 && loop_ran && s != nullptr && s->global_lb != nullptr && lp->copy2 != nullptr)
        status = node_set_lp_bounds(env, lp->copy2, lp->data->nrows, s->global_lb, s->global_ub, nullptr);
    release(env, slot);
    if (status == 0 && ctx != nullptr && bc_check_limits != nullptr && s != nullptr) {
        const int lim = bc_check_limits(env, lp, s, ctx, -1, 0.0);
        if (lim != kLimitsNotClosed) status = lim;
    }
    return status;
}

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
    int cut_switch;
    int sym_switch;
    clk_timer* timer;
    mip_node** root_slot;
    int* fixed_share;
    int* sym_flag;
};

int loop_with_aux(loop_call* r) {
    zlmenv* env = r->env;
    bc_aux_context* a = nullptr;
    int status = bc_aux_start(env, env->thread_ctx->group, r->orig_lp, r->lp, r->cut_switch, &a);
    if (status != 0) return status;
    if (a != nullptr) bc_aux_exch_set_interval(a->main, kMainInterval);
    status = bc_root_loop(env, r->orig_lp, r->lp, a, nullptr, r->sym_switch, r->timer, r->root_slot, r->fixed_share,
                          r->sym_flag);
    const int rc = bc_aux_stop(env, r->lp, nullptr, &a);
    return status != 0 ? status : rc;
}

int loop_on_team(zlmenv* env, void* arg) {
    (void)env;
    return loop_with_aux(static_cast<loop_call*>(arg));
}

}  // namespace

int bc_aux_root_loop(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, int cut_switch, int sym_switch, clk_timer* timer,
                     mip_node** root_slot, int* fixed_share, int* sym_flag) {
    const search_controls* c = lp->mip != nullptr ? lp->mip->controls : nullptr;
    const int budget = c != nullptr ? start_budget(env, lp, c, cut_switch) : 0;
    loop_call r{env, orig_lp, lp, cut_switch, sym_switch, timer, root_slot, fixed_share, sym_flag};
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
