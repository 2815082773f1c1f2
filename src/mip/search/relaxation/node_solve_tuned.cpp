// The node solve of the tree search picks its simplex method and pricing
// from what earlier choices cost in this search (deterministic ticks per
// solve), tries the primal simplex under a tick limit once the dual has
// become expensive, and records the cost of every choice it makes.
#include <pthread.h>

#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Choices 0..3 are dual simplex pricings, 4..8 primal ones; 3 and 8 are
// the steepest-edge pricings, twinned with 2 and 7 whose norms they share.
constexpr int kChoiceMethod[kLpChoiceKinds] = {2, 2, 2, 2, 1, 1, 1, 1, 1};
constexpr int kChoicePricing[kLpChoiceKinds] = {5, 6, 4, 2, 1, -1, 4, 3, 2};
constexpr double kNoScore = 1e75;
// A steepest-edge choice yields to one needing fewer iterations than this.
constexpr double kFewIterations = 20.0;
// Below this mean the dual is cheap enough not to explore the primal.
constexpr double kExploreIterations = 200.0;
constexpr int kParamFixedOnly = 2123;

bool pricing_choosable(const search_controls* c, int choice) {
    return kChoiceMethod[choice] == 2 ? c->s.dual_pricing_auto != 0 : c->s.primal_pricing_auto != 0;
}

void apply_pricing(zlmenv* env, const search_controls* c, int choice) {
    if (choice < 0 || !pricing_choosable(c, choice)) return;
    // The dual pricing 6 lies beyond the public range: stored as it stands.
    if (kChoiceMethod[choice] == 2)
        param_store_int_unchecked(env, ZLM_PARAM_DPRIIND, kChoicePricing[choice]);
    else
        (void)param_set_int(env, ZLM_PARAM_PPRIIND, kChoicePricing[choice]);
}

void record(mip_solve_state* state, int choice, std::int64_t ticks, std::int64_t iterations) {
    const bool locked = state->lock_ready != 0;
    if (locked && pthread_rwlock_trywrlock(&state->lock) != 0) pthread_rwlock_wrlock(&state->lock);
    lp_choice_record(state, choice, ticks, iterations);
    if (locked) pthread_rwlock_unlock(&state->lock);
}

// Puts the LP's basis statuses aside in the controls' arrays.
int save_statuses(zlmenv* env, search_controls* c, zlmlp* lp) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t n = lp->data->ncols;
    const std::int32_t m = lp->data->nrows;
    if (c->saved_cstat == nullptr) {
        c->saved_cstat = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * (static_cast<std::uint64_t>(n) + 1)));
        if (c->saved_cstat == nullptr) return ZLMERR_NO_MEMORY;
    }
    if (m > c->saved_rstat_capacity || c->saved_rstat == nullptr) {
        // The allocator's reallocation refuses a null block: the first
        // array is a fresh allocation.
        const std::uint64_t bytes = sizeof(std::int32_t) * (static_cast<std::uint64_t>(m) + 1);
        auto* grown = static_cast<std::int32_t*>(c->saved_rstat == nullptr ? mem_alloc(a, bytes)
                                                                           : mem_realloc(a, c->saved_rstat, bytes));
        if (grown == nullptr) return ZLMERR_NO_MEMORY;
        c->saved_rstat = grown;
        c->saved_rstat_capacity = m;
    }
    return lp_get_base(env, lp, c->saved_cstat, c->saved_rstat);
}

}  // namespace

int node_lp_choice_best(zlmenv* env, mip_solve_state* state, const search_controls* controls, int first, int last,
                        double* mean_iterations, double prior, double* best_score) {
    const bool memory = param_int(env, ZLM_PARAM_MEMORYEMPHASIS) != 0;
    int best = -1;
    int second = -1;
    double best_s = kNoScore;
    double second_s = kNoScore;
    for (int c = first; c <= last; ++c) {
        if (controls->s.node_alg_auto == 0 && kChoiceMethod[c] != controls->s.node_alg) continue;
        if (memory && pricing_choosable(controls, c) && kChoicePricing[c] == 2) continue;
        const double s = lp_choice_score(state, c, prior);
        if (s < best_s) best = c, best_s = s;
        if (c != 3 && c != 8 && s < second_s) second = c, second_s = s;
    }
    if ((best == 3 || best == 8) && second >= 0 && lp_choice_mean_iterations(state, second) < kFewIterations) {
        best = second;
        best_s = second_s;
    }
    if (mean_iterations != nullptr) *mean_iterations = best >= 0 ? lp_choice_mean_iterations(state, best) : kNoScore;
    if (best_score != nullptr) *best_score = best_s;
    return best;
}

int node_solve_relaxation_tuned(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                                const char* ctype, node_lp_fault* fault, std::int64_t* iterations,
                                std::int64_t* ticks, double* objective, double* x) {
    search_controls* c = ext->controls;
    const double dettilim = param_dbl(env, ZLM_PARAM_DETTILIM);
    const bool pnorms = lp_has_pnorms(lp) != 0;
    const bool dnorms = lp_has_dnorms(lp) != 0;
    std::int64_t used_ticks = 0;
    std::int64_t used_its = 0;

    double mean = kNoScore;
    double dual_score = kNoScore;
    const int d = node_lp_choice_best(env, state, c, 0, 3, &mean, 0.0, &dual_score);
    apply_pricing(env, c, d);
    apply_pricing(env, c, node_lp_choice_best(env, state, c, 4, 8, nullptr, 0.0, nullptr));

    int first = -1;
    int last = -1;
    bool exploring = false;
    if (c->s.node_alg_auto != 0) {
        first = 0;
        last = 3;
        if (!(lp_has_qconstr_type(lp) || param_int(env, kParamFixedOnly) != 0 || mean >= kNoScore ||
              mean < kExploreIterations)) {
            last = 8;
            exploring = true;
        }
    } else if (c->s.node_alg == 2) {
        first = 0, last = 3;
    } else if (c->s.node_alg == 1) {
        first = 4, last = 8;
    }
    const double nodes = static_cast<double>(state->progress.nodes);
    int choice = -1;
    int method = c->s.node_alg;
    if (first >= 0) {
        choice = node_lp_choice_best(env, state, c, first, last, nullptr, 10.0 + std::sqrt(nodes / 10.0), nullptr);
        apply_pricing(env, c, choice);
        if (choice >= 0) method = kChoiceMethod[choice];
    }

    int status = 0;
    bool fallback = false;
    if (exploring && method != 2 && dual_score < kNoScore) {
        // The primal simplex gets a little more than the dual needs on
        // average; the dual takes over when that is not enough.
        (void)param_set_dbl(env, ZLM_PARAM_DETTILIM, std::fmin(dettilim, dual_score * std::ldexp(1.0, -20) * 1.2));
        const bool saved = lp_has_basis(lp) != 0;
        if (saved) {
            status = save_statuses(env, c, lp);
            if (status != 0) {
                (void)param_set_dbl(env, ZLM_PARAM_DETTILIM, dettilim);
                return status;
            }
        }
        status = node_solve_relaxation(env, state, lp, ext, cb_context, ctype, method, fault, &used_its,
                                       &used_ticks, objective, x);
        (void)param_set_dbl(env, ZLM_PARAM_DETTILIM, dettilim);
        if (status != 0 || !lp_has_any_solution(lp)) {
            // The tried choice pays for the detour.
            if (choice >= 0) record(state, choice, 10 * used_ticks, 10 * used_its);
            apply_pricing(env, c, node_lp_choice_best(env, state, c, 0, 3, nullptr, 0.0, nullptr));
            if (saved) (void)lp_copy_base(env, lp, c->saved_cstat, c->saved_rstat);
            status = node_solve_relaxation(env, state, lp, ext, cb_context, ctype, 2, fault, &used_its, &used_ticks,
                                           objective, x);
            fallback = true;
        }
    } else {
        status = node_solve_relaxation(env, state, lp, ext, cb_context, ctype, method, fault, &used_its, &used_ticks,
                                       objective, x);
    }
    if (iterations != nullptr) *iterations += used_its;
    if (ticks != nullptr) *ticks += used_ticks;
    if (status == 0 && choice >= 0 && !fallback && nodes > 0) {
        record(state, choice, used_ticks, used_its);
        if (pnorms && (choice == 7 || choice == 8)) record(state, 15 - choice, used_ticks, used_its);
        if (dnorms && (choice == 2 || choice == 3)) record(state, 5 - choice, used_ticks, used_its);
    }
    (void)param_set_dbl(env, ZLM_PARAM_DETTILIM, dettilim);
    return status;
}

}  // namespace zelmo
