// A neighbourhood, given as bounds, solved as a small MIP in a child
// environment, and an improving answer brought back through the node LP:
// the integer columns are fixed to the sub-MIP's values and the node
// relaxation recomputes the continuous part, so that what enters the
// incumbent is always a solution of the full node LP. A sub-MIP stopped
// at its first solution is resumed to look for better ones.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_ticks.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenDualMode = 1017;
constexpr int kHiddenStatusAlways = 2115;
constexpr int kHiddenIterationLimit = 2133;
constexpr int kHiddenNoRootTask = 2132;
constexpr std::int64_t kIterationsUnlimited = 9223372036800000000LL;
constexpr int kMaxSolves = 50;

bool has_solution(int s) { return s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL || s == ZLMMIP_SOL_LIM; }

}  // namespace

// The sub-MIP's budget in ticks: unlimited for most modes. The dual-based
// restriction's neighbourhoods can be nearly the whole problem; its
// allowance follows the root's work, smaller once the search moved the
// bound away from the root relaxation (the root neighbourhood is stale).
// The recombinations of known solutions have no cutoff and may be most of
// the problem too (members that agree on little fix little), and a RINS
// neighbourhood frees every column where incumbent and relaxation disagree,
// which on a model with many near-equal optima is most of it: each may
// spend the root's work and a tenth of the search's since its start, so
// that no sub-MIP costs more than the search it serves.
double heur_submip_tick_limit(const mip_solve_state* state, int mode, std::uint64_t now, std::int64_t* node_limit) {
    const double w = static_cast<double>(state->root_ticks);
    if (mode == kNbhdCrossover || mode == kNbhdRins) {
        const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(state->start_ticks, 0));
        const double since = now > start ? static_cast<double>(now - start) : 0.0;
        return (w + 0.1 * since + 1e8) * 0x1p-20;
    }
    if (mode != kNbhdDual) return kNone;
    double bound = state->best_bound;
    if (state->bounds != nullptr) bound = std::max(bound, mipprog_best_bound(state->bounds));
    double counts;
    if (bound > state->root_bound + 1e-6) {
        *node_limit /= 10;
        counts = 0.1 * w + 1e8;
    } else {
        counts = std::min(w, 1e9) + 0.2 * w + 2e8;
    }
    return counts * 0x1p-20;
}

namespace {

void configure_child(zlmenv* env, zlmenv* child, const search_controls* c, int mode, std::int64_t node_limit,
                     double tick_limit) {
    heur_submip_no_polish(child);
    param_set_int(child, ZLM_PARAM_SCRIND, 0);
    param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
    if (mode != kNbhdStart) param_set_long(child, ZLM_PARAM_INTSOLLIM, 1);
    param_set_long(child, ZLM_PARAM_NODELIM, node_limit);
    if (tick_limit < kNone) param_set_dbl(child, ZLM_PARAM_DETTILIM, tick_limit);
    heur_submip_params(child);
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) param_set_int(child, ZLM_PARAM_DATACHECK, 1);
    param_set_int(child, ZLM_PARAM_MIPKAPPASTATS, -1);
    if (mode == kNbhdLpIntegral || mode == kNbhdStart || mode == kNbhdDual)
        param_set_int(child, ZLM_PARAM_MIPEMPHASIS, 1);
    if (mode == kNbhdDual) {
        param_set_long(child, ZLM_PARAM_CUTPASS, -1);
        param_set_int(child, ZLM_PARAM_PROBE, -1);
        param_set_int(child, ZLM_PARAM_REPEATPRESOLVE, 0);
        param_set_int(child, kHiddenNoRootTask, -1);
    }
    if (mode == kNbhdStart) {
        param_set_dbl(child, ZLM_PARAM_EPINT, c->s.int_tol);
        param_set_dbl(child, ZLM_PARAM_EPRHS, param_dbl(env, ZLM_PARAM_EPRHS));
    }
    heur_submip_pool_off(child);
}

// The bounds of every column into the node LP.
int load_bounds(zlmenv* env, zlmlp* node_lp, std::int32_t n, const double* lb, const double* ub,
                std::int32_t* cols, char* kinds, double* values) {
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        cols[k] = j, kinds[k] = 'L', values[k++] = lb[j];
        cols[k] = j, kinds[k] = 'U', values[k++] = ub[j];
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n));
    return node_lp_chg_bounds(env, node_lp, k, cols, kinds, values);
}

}  // namespace

void heur_submip_no_polish(zlmenv* child) {
    // A sub-MIP stopped by its own limits must end there: a polishing
    // setting copied from the caller would keep it going for the caller's
    // polishing time.
    for (int id : {ZLM_PARAM_POLISHTIME, ZLM_PARAM_POLISHAFTEREPAGAP, ZLM_PARAM_POLISHAFTEREPGAP,
                   ZLM_PARAM_POLISHAFTERNODE, ZLM_PARAM_POLISHAFTERINTSOL, ZLM_PARAM_POLISHAFTERTIME,
                   ZLM_PARAM_POLISHAFTERDETTIME})
        if (const param_descriptor* d = param_find(id); d != nullptr && child->params[d->block] != nullptr)
            d->ops->reset(d, child);
}

int heur_submip_solve(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, int mode, std::int64_t col_limit, double* lb,
                      double* ub, const char* senses, int* found, double* objective, double* int_values,
                      int* sub_status, const heur_worker* worker, int* outcome_out) {
    (void)node;
    *found = 0;
    *objective = kNone;
    int s = -1;
    int outcome = 0;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    const int thread = worker != nullptr ? worker->thread : 0;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 4 * static_cast<std::uint64_t>(n);
    std::int64_t node_limit =
        mode == kNbhdRandom || mode == kNbhdCrossover ? c->s.submip_node_limit_cur : c->s.submip_node_limit;
    const double tick_limit = heur_submip_tick_limit(state, mode, bc_search_count(env), &node_limit);
    const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
    bool empty = false;
    for (std::int32_t j = 0; j < n; ++j) {
        lb[j] = std::min(gub[j], std::max(glb[j], lb[j]));
        ub[j] = std::min(gub[j], std::max(glb[j], ub[j]));
        empty = empty || gub[j] < glb[j];
    }
    auto finish = [&](int status) {
        if (sub_status != nullptr) *sub_status = s;
        if (outcome_out != nullptr) *outcome_out = outcome;
        clk_charge(ticks, work);
        return status;
    };
    if (empty) {
        s = 103;
        outcome = kNbhdInfeasible;
        return finish(0);
    }
    env_array<std::int32_t> colmap(env, n), cols(env, 2 * n);
    env_array<char> kinds(env, 2 * n);
    env_array<double> values(env, 2 * n), xs(env, n);
    if (colmap.p == nullptr || cols.p == nullptr || kinds.p == nullptr || values.p == nullptr || xs.p == nullptr)
        return finish(ZLMERR_NO_MEMORY);
    zlmenv* child = nullptr;
    zlmlp* sub = nullptr;
    int status = bc_subenv_create(env, 0, &child);
    auto release = [&](int rc) {
        if (sub != nullptr) lp_free(child, &sub);
        bc_subenv_free(env, &child);
        return finish(rc);
    };
    if (status != 0) return release(status);
    configure_child(env, child, c, mode, node_limit, tick_limit);
    // The builder reads the node LP unscaled; its objective array is read
    // after that so the coefficients are the problem's own.
    lp_unscale(env, node_lp);
    heur_submip_out out{colmap.p, nullptr, 0, 0};
    const int flags = (mode == kNbhdDual ? kSubmipKeepCuts : 0) | (mode == kNbhdStart ? kSubmipCheckUntouched : 0);
    status = heur_submip_build(env, child, problem, node_lp, &sub, d->sos, c->s.int_tol, d->indicators, d->ctype,
                               mode == kNbhdDual ? nullptr : node_lp->data->obj, lb, ub, senses, nullptr, 0, flags,
                               &out);
    if (status != 0) return release(status);
    std::int64_t ncols = sub != nullptr ? out.ncols : 0;
    if (out.infeasible != 0) {
        outcome = ncols > col_limit ? kNbhdTooLarge : kNbhdInfeasible;
        return release(0);
    }
    int preset = 0;
    bool size_check = false;
    bool failed = false;
    std::int64_t sub_nodes = 0;
    double sub_objective = kNone;  // minimisation form

    // The node completion: the node LP (bounds loaded, integers fixed) is
    // solved and its solution offered. 5002 from an indefinite objective is
    // no failure of the heuristic.
    auto complete = [&]() -> int {
        const int saved = param_int(env, kHiddenDualMode);
        if (saved != 0) param_set_int(env, kHiddenDualMode, 0);
        double z = kNone;
        int rc = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &z,
                                       c->x_work);
        if (saved != 0) param_set_int(env, kHiddenDualMode, saved);
        if (rc == ZLMERR_Q_NOT_POS_DEF) rc = 0;
        if (rc == kNodeItLimit) return 0;
        if (rc != 0) return rc;
        if (!lp_solution_primal_feasible(node_lp) || !(inc_get_cutoff(env, state->incumbents) > z)) return 0;
        if (lp_has_nodeqcp(node_lp)) {
            // A linear node LP leaves the quadratic constraints to its
            // sub-problem: its point is offered once settled there.
            int taken = 0;
            double got = kNone;
            if (int r = miqcp_offer_settled_point(env, state, problem, node_lp, c, cbctx, thread, &taken, &got); r != 0)
                return r;
            if (taken == 0) return 0;
            if (worker != nullptr && worker->slots > 1) inc_promote_slot(env, state->incumbents, worker->slot);
            *found = 1;
            *objective = got;
            return heur_search_status(env, problem, state, c->s.solution_limit);
        }
        int accepted = 0;
        double reported = kNone;
        if (int r = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &z, &accepted, nullptr,
                                           &reported, thread, mode != kNbhdStart ? 1 : 0);
            r != 0)
            return r;
        if (accepted != 0) {
            if (worker != nullptr && worker->slots > 1) inc_promote_slot(env, state->incumbents, worker->slot);
            *found = 1;
            *objective = reported;
            return heur_search_status(env, problem, state, c->s.solution_limit);
        }
        if (param_int(env, kHiddenStatusAlways) != 0) return heur_search_status(env, problem, state, c->s.solution_limit);
        return 0;
    };

    for (int solve = 0; solve < kMaxSolves && status == 0; ++solve) {
        if (sub == nullptr) {
            s = ZLMMIP_OPTIMAL;
            status = load_bounds(env, node_lp, n, lb, ub, cols.p, kinds.p, values.p);
            if (status == 0) status = complete();
            break;
        }
        if (solve == 0) {
            size_check = ncols > col_limit;
            param_set_long(child, kHiddenIterationLimit, size_check ? 0 : kIterationsUnlimited);
        } else {
            param_set_long(child, kHiddenIterationLimit, kIterationsUnlimited);
            param_set_long(child, ZLM_PARAM_NODELIM, std::max<std::int64_t>(node_limit - sub_nodes, 0));
        }
        const double c0 = inc_get_cutoff(env, state->incumbents);
        double cutoff = c0;
        if (c0 < kNone && inc_has_incumbent(state->incumbents)) {
            const double zstar = inc_get_objective(state->incumbents);
            if (mode == kNbhdRandom) cutoff = zstar;
            else
                cutoff = std::min(c0, zstar - std::max(param_dbl(child, ZLM_PARAM_EPAGAP),
                                                       2e-10 * std::fabs(zstar) + 1e-9));
        }
        if (mode != kNbhdCrossover && mode != kNbhdDual && cutoff < kNone) {
            if (sense > 0) param_set_dbl(child, ZLM_PARAM_CUTUP, cutoff);
            else param_set_dbl(child, ZLM_PARAM_CUTLO, -cutoff);
        }
        status = lpopt_drive_mip(child, sub, nullptr);
        if (status != 0) {
            // The sub-problem's own failure ends the heuristic, not the solve.
            failed = true;
            status = heur_submip_failure(status);
            break;
        }
        s = sub->status;
        const std::int64_t processed = mip_get_node_cnt(child, sub);
        const bool moved = processed > sub_nodes || solve == 0;
        sub_nodes = processed;
        if (sub->presolve != nullptr && sub->presolve->reduced_lp != nullptr)
            ncols = sub->presolve->reduced_lp->data->ncols;
        if (has_solution(s) && inc_problem_has_incumbent(sub)) {
            const std::int32_t ns = sub->data->ncols;
            double value = kNone;
            const double c1 = inc_get_cutoff(env, state->incumbents);
            if (ns > 0 && inc_get_solution(child, sub, &value, xs.p, nullptr, 0, -1, 0, ns - 1) == 0) {
                sub_objective = sense * value;
                if (mode == kNbhdDual || sub_objective <= c1 - 1e-10) {
                    status = load_bounds(env, node_lp, n, lb, ub, cols.p, kinds.p, values.p);
                    std::int32_t k = 0;
                    for (std::int32_t j = 0; j < n && status == 0; ++j) {
                        const std::int32_t p = colmap[j];
                        if (p < 0 || d->ctype == nullptr || d->ctype[j] == 'C') continue;
                        double v = xs[p];
                        if (mode != kNbhdStart) v = std::min(gub[j], std::max(glb[j], std::floor(v + 0.5)));
                        cols[k] = j, kinds[k] = 'B', values[k++] = v;
                    }
                    // Continuous set members the sub-MIP leaves at zero stay there.
                    if (d->sos != nullptr)
                        for (std::int64_t q = 0; q < d->sos->begin[d->sos->count]; ++q) {
                            const std::int32_t j = d->sos->index[q];
                            if (colmap[j] < 0 || d->ctype == nullptr || d->ctype[j] != 'C') continue;
                            const double v = xs[colmap[j]];
                            if (std::fabs(v) < c->s.int_tol)
                                cols[k] = j, kinds[k] = 'B', values[k++] = mode == kNbhdStart ? v : 0.0;
                        }
                    work += 3 * static_cast<std::uint64_t>(n);
                    if (status == 0) status = node_lp_chg_bounds(env, node_lp, k, cols.p, kinds.p, values.p);
                    if (status == 0) status = complete();
                    if (status != 0) break;
                }
            }
        }
        if (ncols > col_limit) {
            preset = kNbhdTooLarge;
            break;
        }
        if (size_check && (s == 203 || s == 204)) {
            size_check = false;
            continue;
        }
        size_check = false;
        // A resumed search that got nowhere would only repeat itself.
        if (s == ZLMMIP_SOL_LIM && mode != kNbhdStart && moved && sub_nodes < node_limit) continue;
        break;
    }
    if (s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL) outcome = kNbhdOptimal;
    else if (*found != 0) outcome = kNbhdImproved;
    else if (failed) outcome = kNbhdFailed;
    else if (s == ZLMMIP_INFEASIBLE) outcome = kNbhdSubInfeasible;
    else if (s == ZLMMIP_INForUNBD) outcome = kNbhdInfeasible;
    else outcome = preset != 0 ? preset : kNbhdLimit;
    if (*objective >= kNone) {
        if (sub_objective < kNone) {
            *objective = sub_objective;
        } else if (sub == nullptr && lp_solution_primal_feasible(node_lp)) {
            double z = kNone;
            if (lp_get_objval(env, node_lp, &z) == 0) *objective = sense * z;
        }
    }
    if (int_values != nullptr && sub != nullptr && inc_problem_has_incumbent(sub) && sub_objective < kNone) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->ctype == nullptr || d->ctype[j] == 'C') continue;
            int_values[j] = colmap[j] >= 0 ? xs[colmap[j]] : lb[j];
        }
    }
    return release(status);
}

int heur_nbhd_restore(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, heur_node_save* save, int status) {
    const lp_data* d = problem->data;
    if (save->saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, save,
                                      status);
    heur_node_save_free(env, save);
    return status;
}

}  // namespace zelmo
