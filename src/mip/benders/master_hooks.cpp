// The Benders layer inside the master's branch and cut: the separator of
// Benders cuts (kind 21), which the cut rounds call at fractional points and
// the candidate check calls at integral ones; the node check, which
// completes a candidate the check could not cut off; and heuristic 36,
// which offers the best complete solution the separator met. All three
// work on the decomposition of their own thread (the search controls'), so
// no two workers share a point or a work array.
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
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

// The node point in master space: uncrushed when the search runs on a
// presolved master, then clamped into the master's bounds.
int master_point(zlmenv* env, zlmlp* lp, benders_decomposition* d, const double* x) {
    if (lp_has_presolve(lp)) {
        if (int rc = post_uncrush_x(env, lp, d->point, x, d->n); rc != 0) return rc;
    } else {
        std::copy(x, x + d->n, d->point);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->n));
    }
    bend_clamp_to_bounds(d->n, d->point, d->master_lb, d->master_ub, clk_current(env));
    return 0;
}

// The buffer for completed solutions, one entry per working column, made
// on first use and kept with the decomposition.
double* candidate_buffer(zlmenv* env, benders_decomposition* d) {
    if (d->candidate_work == nullptr)
        d->candidate_work = blk_alloc<std::int64_t>(env_allocator(env), std::max(d->working_columns, 1));
    return reinterpret_cast<double*>(d->candidate_work);
}

// A master-space point offered to the running master search as a
// heuristic's solution (origin 36).
int offer_to_master(zlmenv* env, mip_solve_state* state, zlmlp* problem, search_controls* ctl, int thread,
                    const double* point, int* found, double* value) {
    return heur_submit_point(env, state, problem, problem, ctl, thread, 1, 1, kBendOriginBenders, point, found,
                             value);
}

}  // namespace

int sep_benders(zlmenv* env, zlmlp* lp, mip_solve_state* state, benders_decomposition* d, int at_candidate, int strict,
                int cut_budget, std::int64_t nz_budget, const double* x, cut_pool* pool, int stabilized, int* cuts_out,
                std::int64_t* nonzeros_out, int* indicator_out, int* violated_out) {
    if (cuts_out != nullptr) *cuts_out = 0;
    if (nonzeros_out != nullptr) *nonzeros_out = 0;
    if (indicator_out != nullptr) *indicator_out = 0;
    if (violated_out != nullptr) *violated_out = 0;
    double t = param_dbl(env, kParamEpRhs) + kViolationMargin;
    // A sub-MIP's copy of the master answers to its own search: the
    // subproblems complete points of the master only.
    if (d == nullptr || env->submip_depth > 0 || d->n != lp->data->ncols) return 0;
    if (at_candidate == 0) {
        if (cut_budget < 1 || nz_budget < 1) return 0;
        if (strict == 0) t = std::max(t, kFractionalTolerance);
    }
    if (int rc = master_point(env, lp, d, x); rc != 0) return rc;
    double* full = nullptr;
    if (at_candidate != 0) {
        full = candidate_buffer(env, d);
        if (full == nullptr) return ZLMERR_NO_MEMORY;
    }
    bend_sweep_in in{};
    in.threshold = t;
    in.pool = pool;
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
    benders_decomposition* d = ctl != nullptr ? ctl->benders : nullptr;
    if (bend_is_internal_problem(problem) == 0 || d == nullptr || env->submip_depth > 0 ||
        d->n != problem->data->ncols || node_lp->solution == nullptr)
        return 0;
    if (int rc = master_point(env, problem, d, node_lp->solution->x); rc != 0) return rc;
    double* full = candidate_buffer(env, d);
    if (full == nullptr) return ZLMERR_NO_MEMORY;
    int feasibility = 0, violated = 0, all_solved = 0;
    if (int rc = bend_check_point(env, d, d->point, 1, full, &feasibility, &violated, &all_solved); rc != 0)
        return rc;
    // A point some subproblem cannot complete is no solution; the
    // separator cuts it off at a later round.
    if (feasibility != 0) return *pending = 0, 0;
    if (all_solved == 0) return 0;
    *pending = 0;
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
    if (int rc = bend_submit_incumbent(env, working, full, kBendOriginBenders, state, thread, v, kBendSubmitCheck);
        rc != 0)
        return rc;
    bend_map_to_master(env, model, full, d->point, nullptr);
    return offer_to_master(env, state, problem, ctl, thread, d->point, accepted, value);
}

int bend_heuristic(zlmenv* env, mip_solve_state* state, zlmlp* problem, void* aux, mip_ext* ext,
                   search_controls* ctl, int thread, int* found, double* objective) {
    (void)aux;
    (void)ext;
    *found = 0;
    *objective = kNone;
    benders_decomposition* d = ctl != nullptr ? ctl->benders : nullptr;
    if (bend_is_internal_problem(problem) == 0 || d == nullptr || d->working_vector == nullptr) return 0;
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
    if (int rc = bend_submit_incumbent(env, working, d->working_vector, kBendOriginBenders, state, thread, v,
                                       kBendSubmitCheck);
        rc != 0)
        return rc;
    return offer_to_master(env, state, problem, ctl, thread, d->master_vector, found, objective);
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
