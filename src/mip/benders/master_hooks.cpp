// The Benders layer inside the master's branch and cut: the separator of
// Benders cuts (kind 21), which the cut rounds call at fractional points and
// the candidate check calls at integral ones; the node check, which
// completes a candidate the check could not cut off; and heuristic 36,
// which offers the best complete solution the separator met. All three
// work on the decomposition of their own thread (the search controls'), so
// no two workers share a point or a work array.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
// A row counts as violated beyond the feasibility tolerance plus this.
constexpr double kViolationMargin = 1e-10;
// At a fractional point a cut must be violated by this much to be worth a
// round; a candidate is refused by any violation beyond the tolerance.
constexpr double kFractionalTolerance = 1e-5;
// The in-out weight of the centre: after a restart the centre has earned
// more trust.
constexpr double kCentreWeight = 0.5, kCentreWeightRestarted = 0.9;
constexpr double kNone = 1e75;
// A bound of this magnitude or more is no bound the search proved.
constexpr double kNoBound = 1e74;
// The sweep's own pool over the master's columns: one cut per subproblem
// and sweep, grown as needed.
constexpr int kOwnPoolCuts = 50;
constexpr std::int64_t kOwnPoolNonzeros = 500;

// The master whose presolved copy the search runs on (lp, or the node LP
// of lp), or NULL when the search runs on the master itself.
zlmlp* reducing_master(const benders_decomposition* d, const zlmlp* lp) {
    zlmlp* m = d->model->master;
    if (lp == m || !lp_has_presolve(m) || m->presolve->reduced_lp == nullptr) return nullptr;
    return lp->data->ncols == m->presolve->reduced_lp->data->ncols ? m : nullptr;
}

// The node point in master space: uncrushed when the search runs on the
// presolved master, then clamped into the master's bounds.
int master_point(zlmenv* env, zlmlp* reducing, benders_decomposition* d, const double* x) {
    if (reducing != nullptr) {
        if (int rc = post_uncrush_x(env, reducing, d->point, x, d->n); rc != 0) return rc;
    } else {
        std::copy(x, x + d->n, d->point);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->n));
    }
    bend_clamp_to_bounds(d->n, d->point, d->master_lb, d->master_ub, clk_current(env));
    return 0;
}

// The cuts of a sweep over the master's columns, moved into the search's
// pool over the presolved columns. A cut the presolve cannot state there
// is left out and counted in *refused, as is one the pool refuses. *added
// counts the cuts the pool took.
int crush_cuts(zlmenv* env, zlmlp* reducing, cut_pool* from, cut_pool* into, int* added, std::int64_t* nonzeros,
               int* refused) {
    *added = 0;
    *nonzeros = 0;
    const std::int32_t width = std::max(reducing->presolve->reduced_lp->data->ncols, 1);
    env_array<int> ind(env, width);
    env_array<double> val(env, width);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    const int count = cpool_live_count(from);
    for (int i = 0; i < count; ++i) {
        cut_record* cut = nullptr;
        if (int rc = cpool_cut_at(from, i, &cut); rc != 0) return rc;
        int len = 0;
        double offset = 0.0;
        const int rc = post_crush_form(env, reducing, cut->nnz, cut->ind, cut->val, &len, &offset, ind.p, val.p, 1);
        if (rc == ZLMERR_NO_MEMORY) return rc;
        if (rc != 0) {
            ++*refused;
            continue;
        }
        int dup = 0, position = -1, rejected = 0;
        if (int arc = cpool_add_cut_to_pool(env, into, kBendCutKind, 1, len, cut->sense, cut->rhs - offset, 1e75,
                                            ind.p, val.p, &dup, &position, &rejected);
            arc != 0)
            return arc;
        if (rejected != 0) ++*refused;
        if (dup == 0 && rejected == 0) {
            ++*added;
            *nonzeros += len;
        }
    }
    return 0;
}

// The buffer for completed solutions, one entry per working column, made
// on first use and kept with the decomposition.
double* candidate_buffer(zlmenv* env, benders_decomposition* d) {
    if (d->candidate_work == nullptr)
        d->candidate_work = blk_alloc<std::int64_t>(env_allocator(env), std::max(d->working_columns, 1));
    return reinterpret_cast<double*>(d->candidate_work);
}

// 1 when the hook runs in one worker of a search of several. Each worker
// searches on a clone of the solve state, whose offers reach the master's
// store at the merges, in tick order; the working problem's store has no
// such order, so the workers' offers would enter it (unguarded) in the
// order they happen to arrive, and of two completions of equal value the
// first to arrive would stay, changing the answer and the ticks from run
// to run. The worker offers to its own search only, and the master's
// final incumbent is completed and offered once the search is over.
bool in_parallel_worker(const mip_solve_state* state, const zlmlp* problem) {
    return state != nullptr && problem->mip != nullptr && state != problem->mip->solve_state;
}

// The most Benders cuts the master's search keeps for a later pass; past
// it the newest cuts are not kept (the pass finds them again if needed).
constexpr int kKeptSearchCuts = 20000;

// The master-space cuts of a sweep, kept with the model for the passes
// that follow a repeated presolve of the master. Every Benders cut holds
// at every master point, so a later pass may take each of them as it is.
int keep_search_cuts(zlmenv* env, bend_model* model, const cut_pool* from) {
    const int count = cpool_live_count(from);
    if (count == 0) return 0;
    if (model->search_cuts == nullptr)
        if (int rc = cpool_create(env, kOwnPoolCuts, kOwnPoolNonzeros, 1, 0, nullptr, &model->search_cuts); rc != 0)
            return rc;
    std::uint64_t work = 0;
    for (int i = 0; i < count && cpool_live_count(model->search_cuts) < kKeptSearchCuts; ++i) {
        cut_record* cut = nullptr;
        if (int rc = cpool_cut_at(from, i, &cut); rc != 0) return rc;
        int dup = 0, position = -1, rejected = 0;
        if (int rc = cpool_add_cut_to_pool(env, model->search_cuts, kBendCutKind, 1, cut->nnz, cut->sense, cut->rhs,
                                           1e75, cut->ind, cut->val, &dup, &position, &rejected);
            rc != 0)
            return rc;
        work += static_cast<std::uint64_t>(cut->nnz) + 1;
    }
    clk_charge_env(env, work);
    return 0;
}

// The bound the search has proved so far, in minimisation form: its best
// bound, or the value of the root's last relaxation with the root's rows
// and cuts when that is higher (the separator runs at a root that is
// solved and not settled, so the value bounds the whole master).
double proved_bound(const mip_solve_state* s) {
    double b = std::max(s->best_bound, s->summary.best_bound);
    if (s->bounds != nullptr) b = std::max(b, mipprog_best_bound(s->bounds));
    if (std::fabs(s->root_bound) < kNoBound) b = std::max(b, s->root_bound);
    // The tree's figures leave out the nodes the search dropped unsettled.
    return std::min(b, s->unsettled_bound);
}

// The kept bound raised to b when b is a proved bound above it.
void raise_search_bound(bend_model* model, double b) {
    if (std::fabs(b) < kNoBound && (model->has_search_bound == 0 || b > model->search_bound)) {
        model->search_bound = b;
        model->has_search_bound = 1;
    }
}

// The search's bound kept for the passes that follow, by the search's own
// thread: every hook call at or after the root sees the root's value.
void note_search_bound(bend_model* model, const mip_solve_state* state) {
    if (state != nullptr) raise_search_bound(model, proved_bound(state));
}

// The kept cuts handed once to the search's pool when the search runs on
// a presolved master they have not been handed to: the search's first
// pass, or the pass after a repeated presolve, whose rows lost the cuts
// the earlier passes added. Without them the new pass starts from the
// bound of the master's own rows and closes again, round by round and
// block visit by block visit, what the earlier root had closed. The bound
// the earlier passes proved holds for the master whatever its presolved
// form, so the new pass starts from it too: a restart never weakens it.
int hand_over_search_cuts(zlmenv* env, zlmlp* reducing, bend_model* model, mip_solve_state* state, cut_pool* pool,
                          int* added, std::int64_t* nonzeros, int* refused) {
    *added = 0;
    *nonzeros = 0;
    const std::uint64_t target = reducing->presolve->reduced_serial;
    if (model->search_cuts_serial != target) {
        model->search_cuts_serial = target;
        // The earlier passes' roots may have gone on after the separator's
        // last call, on cuts of other families: their last relaxation
        // values, which the master's run records keep, bound it as well.
        const mip_search_stats_list* runs = model->master->search_stats;
        const std::int32_t earlier = runs != nullptr ? runs->count - 1 : 0;
        for (std::int32_t k = 0; k < earlier; ++k) {
            const mip_search_stats* run = runs->runs[k];
            if (run != nullptr && run->root_lp_count != 0) raise_search_bound(model, run->root_lp_last);
        }
        if (state != nullptr && model->has_search_bound != 0 && model->search_bound > proved_bound(state)) {
            state->summary.best_bound = std::max(state->summary.best_bound, model->search_bound);
            state->best_bound = std::max(state->best_bound, model->search_bound);
        }
        if (model->search_cuts != nullptr && cpool_live_count(model->search_cuts) > 0)
            if (int rc = crush_cuts(env, reducing, model->search_cuts, pool, added, nonzeros, refused); rc != 0)
                return rc;
    }
    note_search_bound(model, state);
    return 0;
}

// A master-space point offered to the running master search as a
// heuristic's solution (origin 36), crushed into the presolved columns
// when the search runs on the presolved master.
int offer_to_master(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* reducing, search_controls* ctl,
                    int thread, const double* point, int* found, double* value) {
    env_array<double> crushed(env, reducing != nullptr ? std::max(problem->data->ncols, 1) : 0);
    const double* x = point;
    if (reducing != nullptr) {
        if (crushed.p == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = post_crush_x(env, reducing, point, crushed.p); rc != 0) return rc;
        x = crushed.p;
    }
    return heur_submit_point(env, state, problem, problem, ctl, thread, 1, 1, kBendOriginBenders, x, found, value);
}

}  // namespace

int sep_benders(zlmenv* env, zlmlp* lp, mip_solve_state* state, benders_decomposition* d, int at_candidate, int strict,
                int cut_budget, std::int64_t nz_budget, const double* x, cut_pool* pool, int stabilized, int* cuts_out,
                std::int64_t* nonzeros_out, int* indicator_out, int* violated_out) {
    if (cuts_out != nullptr) *cuts_out = 0;
    if (nonzeros_out != nullptr) *nonzeros_out = 0;
    if (indicator_out != nullptr) *indicator_out = 0;
    if (violated_out != nullptr) *violated_out = 0;
    if (d != nullptr) d->refused_cuts = 0;
    double t = param_dbl(env, kParamEpRhs) + kViolationMargin;
    // A sub-MIP's copy of the master answers to its own search: the
    // subproblems complete points of the master only.
    if (d == nullptr || env->submip_depth > 0) return 0;
    zlmlp* reducing = reducing_master(d, lp);
    if (reducing == nullptr && d->n != lp->data->ncols) return 0;
    if (at_candidate == 0) {
        if (cut_budget < 1 || nz_budget < 1) return 0;
        if (strict == 0) t = std::max(t, kFractionalTolerance);
    }
    if (int rc = master_point(env, reducing, d, x); rc != 0) return rc;
    // Over presolved columns the sweep fills a pool of its own, whose cuts
    // are crushed into the search's pool after.
    cut_pool* own = nullptr;
    if (reducing != nullptr && pool != nullptr)
        if (int rc = cpool_create(env, kOwnPoolCuts, kOwnPoolNonzeros, 1, 0, nullptr, &own); rc != 0) return rc;
    struct pool_holder {
        zlmenv* env;
        cut_pool** p;
        ~pool_holder() { cpool_free(env, p); }
    } hold{env, &own};
    double* full = nullptr;
    if (at_candidate != 0) {
        full = candidate_buffer(env, d);
        if (full == nullptr) return ZLMERR_NO_MEMORY;
    }
    bend_sweep_in in{};
    in.threshold = t;
    in.pool = own != nullptr ? own : pool;
    in.decomposition = d;
    in.point = d->point;
    in.evaluation = d->point;
    in.full_solution = full;
    bend_sweep_result r{};
    int rc = 0;
    if (stabilized != 0) {
        const double lambda = state != nullptr && state->summary.restarts != 0 ? kCentreWeightRestarted : kCentreWeight;
        rc = bend_separate_stabilized(env, in, lambda, d->point, at_candidate, 1, 0, &r, nullptr);
    } else {
        rc = bend_cut_sweep_opt(env, in, &r);
    }
    if (rc != 0) return rc;
    if (bend_is_stop_status(r.status)) return lim_limit_status_for_mip(r.status);
    if (own != nullptr) {
        // Only the search's own thread keeps and hands over cuts: the
        // model is shared by the workers, each of which separates on a
        // decomposition of its own and on a state of its own (lp may be a
        // node LP, which holds no state to tell them apart by).
        const zlmlp* searched = reducing->presolve->reduced_lp;
        const bool keeper = state != nullptr && searched->mip != nullptr && state == searched->mip->solve_state;
        int handed = 0;
        std::int64_t handed_nonzeros = 0;
        if (keeper && at_candidate == 0)
            if (int hrc = hand_over_search_cuts(env, reducing, d->model, state, pool, &handed, &handed_nonzeros, &r.refused);
                hrc != 0)
                return hrc;
        if (keeper)
            if (int krc = keep_search_cuts(env, d->model, own); krc != 0) return krc;
        if (int crc = crush_cuts(env, reducing, own, pool, &r.cuts, &r.nonzeros, &r.refused); crc != 0) return crc;
        r.cuts += handed;
        r.nonzeros += handed_nonzeros;
    }
    d->refused_cuts = r.refused;
    if (cuts_out != nullptr) *cuts_out = r.cuts;
    if (nonzeros_out != nullptr) *nonzeros_out = r.nonzeros;
    if (indicator_out != nullptr) *indicator_out = r.infeasible_all;
    if (violated_out != nullptr) *violated_out = r.violated != 0 || r.status != 0 ? 1 : 0;
    return 0;
}

int bend_node_check(zlmenv* env, mip_solve_state* state, search_controls* ctl, zlmlp* problem, zlmlp* node_lp,
                    int thread, int* accepted, double* value, int* pending) {
    *accepted = 0;
    *value = kNone;
    *pending = 1;
    // A point the candidate check refused by a violated cut it could not
    // add is still in the node's relaxation: settling the node by it would
    // prune its subtree without a proof. It stays pending, completed or not.
    const bool refused = ctl != nullptr && ctl->benders_refused != 0;
    if (ctl != nullptr) ctl->benders_refused = 0;
    benders_decomposition* d = ctl != nullptr ? ctl->benders : nullptr;
    if (bend_is_internal_problem(problem) == 0 || d == nullptr || env->submip_depth > 0 ||
        node_lp->solution == nullptr)
        return 0;
    zlmlp* reducing = reducing_master(d, problem);
    if (reducing == nullptr && d->n != problem->data->ncols) return 0;
    if (!in_parallel_worker(state, problem)) note_search_bound(d->model, state);
    // The solution record holds the scaled LP's values: the point is read
    // in the problem's own units, or a scaled integral column looks
    // fractional to the subproblems and a good subtree is lost.
    const std::int32_t width = node_lp->data->ncols;
    env_array<double> x(env, std::max(width, 1));
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (width > 0) {
        if (int rc = lp_get_x(env, node_lp, x.p, 0, width - 1); rc != 0) return rc;
    }
    if (int rc = master_point(env, reducing, d, x.p); rc != 0) return rc;
    double* full = candidate_buffer(env, d);
    if (full == nullptr) return ZLMERR_NO_MEMORY;
    int feasibility = 0, violated = 0, all_solved = 0;
    // A limit met while the subproblems solve ends the search as a limit,
    // not as a failure of the node.
    if (int rc = bend_check_point(env, d, d->point, 1, full, &feasibility, &violated, &all_solved); rc != 0)
        return bend_is_stop_status(rc) ? lim_limit_status_for_mip(rc) : rc;
    // A point some subproblem cannot complete is no solution; the
    // separator cuts it off at a later round, unless no row could be made
    // of the cut.
    if (feasibility != 0) return *pending = refused ? 1 : 0, 0;
    if (all_solved == 0) return 0;
    *pending = refused ? 1 : 0;
    const bend_model* model = d->model;
    zlmlp* working = model->working;
    int ok = 0;
    if (int rc = bend_check_candidate(env, working, nullptr, full, &ok); rc != 0) return rc;
    if (ok == 0) return 0;
    double v = 0.0;
    bend_map_to_master(env, model, full, nullptr, &v);
    const double incumbent = state != nullptr && state->incumbents != nullptr
                                 ? inc_get_objective_or_inf(state->incumbents)
                                 : kNone;
    if (!(v < incumbent)) return 0;
    if (!in_parallel_worker(state, problem)) {
        if (int rc = bend_submit_incumbent(env, working, full, kBendOriginBenders, state, thread, v, kBendSubmitCheck);
            rc != 0)
            return rc;
    }
    bend_map_to_master(env, model, full, d->point, nullptr);
    return offer_to_master(env, state, problem, reducing, ctl, thread, d->point, accepted, value);
}

int bend_heuristic(zlmenv* env, mip_solve_state* state, zlmlp* problem, void* aux, mip_ext* ext,
                   search_controls* ctl, int thread, int* found, double* objective) {
    (void)aux;
    (void)ext;
    *found = 0;
    *objective = kNone;
    benders_decomposition* d = ctl != nullptr ? ctl->benders : nullptr;
    if (bend_is_internal_problem(problem) == 0 || d == nullptr || d->working_vector == nullptr) return 0;
    if (env->submip_depth == 0 && !in_parallel_worker(state, problem)) note_search_bound(d->model, state);
    const double incumbent = state != nullptr && state->incumbents != nullptr
                                 ? inc_get_objective_or_inf(state->incumbents)
                                 : kNone;
    const double best = d->best_value;
    // The recorded solution is offered once, whatever comes of it.
    d->best_value = kNone;
    if (!(best < kNone) || !(best < incumbent) || d->master_vector == nullptr) return 0;
    const bend_model* model = d->model;
    zlmlp* working = model->working;
    int ok = 0;
    if (int rc = bend_check_candidate(env, working, nullptr, d->working_vector, &ok); rc != 0) return rc;
    if (ok == 0) return 0;
    double v = 0.0;
    bend_map_to_master(env, model, d->working_vector, d->master_vector, &v);
    if (!in_parallel_worker(state, problem)) {
        if (int rc = bend_submit_incumbent(env, working, d->working_vector, kBendOriginBenders, state, thread, v,
                                           kBendSubmitCheck);
            rc != 0)
            return rc;
    }
    zlmlp* reducing = reducing_master(d, problem);
    if (reducing == nullptr && d->n != problem->data->ncols) return 0;
    return offer_to_master(env, state, problem, reducing, ctl, thread, d->master_vector, found, objective);
}

}  // namespace zelmo

namespace zelmo {

int bend_controls_attach(zlmenv* env, const zlmlp* problem, search_controls* ctl, const search_controls* source) {
    bend_controls_detach(env, ctl);
    if (bend_is_internal_problem(problem) == 0) return 0;
    benders_decomposition* d = source != nullptr && source->benders != nullptr
                                   ? source->benders
                                   : bend_record_decomposition(problem->benders);
    if (d == nullptr) return 0;
    if (source == nullptr) {
        ctl->benders = d;
        return 0;
    }
    // A worker solves the subproblems on copies of its own: the LPs keep
    // their bases and the separator its point and work arrays per thread.
    benders_decomposition* copy = nullptr;
    if (int rc = bend_decomposition_clone(env, d, &copy); rc != 0) return rc;
    ctl->benders = copy;
    ctl->benders_owned = 1;
    return 0;
}

void bend_controls_detach(zlmenv* env, search_controls* ctl) {
    if (ctl == nullptr) return;
    if (ctl->benders_owned != 0) bend_free_decomposition(env, &ctl->benders);
    ctl->benders = nullptr;
    ctl->benders_owned = 0;
}

}  // namespace zelmo
