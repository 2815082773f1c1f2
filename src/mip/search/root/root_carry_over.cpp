// What a pass's root takes over before its relaxation is solved: the
// history slots of its incumbent store, and the user's incumbent, history
// and search-pool solutions carried into the problem the pass searches, so
// that the heuristics that combine solutions start from everything found
// so far and not from the incumbent alone.
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree_run.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden: the frequency of heuristic code 30 and the node interval of
// code 31; either in use (not negative) asks for earlier solutions.
constexpr int kHeurCode30Frequency = 2089;
constexpr int kHeurCode31Interval = 2119;
// Polishing and heuristic code 30 recombine up to nine solutions; code 31
// needs three.
constexpr int kPolishSlots = 9;
constexpr int kCode31Slots = 3;

// The search pool's solutions, best first, handed to the searched store:
// the user's problem takes them as they are into its history (the best is
// its incumbent already); a reduced problem receives them crushed into its
// columns, worst first, so that each better one becomes the incumbent and
// pushes the one before into the history, and one the store does not take
// is remembered there.
int hand_over_pool(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s) {
    solution_pool* pool = s->pool;
    const int count = pool != nullptr ? pool_count(pool) : 0;
    if (count == 0) return 0;
    const bool same = orig_lp == nullptr || orig_lp == lp;
    if (same && pool->ncols != inc_get_column_count(s->incumbents)) return 0;
    if (!same && (orig_lp->presolve == nullptr || orig_lp->presolve->reduced_lp != lp ||
                  pool->ncols != orig_lp->data->ncols))
        return 0;
    env_array<int> order(env, count);
    env_array<double> x(env, std::max(pool->ncols, 1));
    if (order.p == nullptr || x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = pool_best_indices(env, pool, count, order.p); rc != 0) return rc;
    const double sense = pool->sense < 0 ? -1.0 : 1.0;
    if (same) {
        for (int k = 1; k < count && order.p[k] >= 0; ++k) {
            double objective = 0.0;
            if (int rc = pool_copy_solution(env, pool, order.p[k], x.p, &objective); rc != 0) return rc;
            inc_remember_candidate(env, s->incumbents, x.p, -1, objective * sense);
        }
        return 0;
    }
    const inc_provenance from{0, -1, -1, -1, 0};
    for (int k = count - 1; k >= 0; --k) {
        if (order.p[k] < 0) continue;
        double objective = 0.0;
        if (int rc = pool_copy_solution(env, pool, order.p[k], x.p, &objective); rc != 0) return rc;
        if (int rc = inc_offer_crushed(env, orig_lp, lp, -1, &from, objective * sense, x.p, nullptr); rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace

int bc_root_history_slots(zlmenv* env, mip_solve_state* s) {
    int slots = 0;
    if (param_long(env, kHeurCode30Frequency) >= 0 || param_dbl(env, ZLM_PARAM_POLISHTIME) > 0 ||
        bc_polish_requested(env).requested != 0)
        slots = kPolishSlots;
    else if (param_long(env, kHeurCode31Interval) >= 0)
        slots = kCode31Slots;
    if (slots == 0 || s->incumbents == nullptr) return 0;
    return inc_set_slot_count(env, s->incumbents, slots);
}

int bc_root_carry_incumbent(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, int restarts) {
    incumbent_store* own = s->incumbents;
    if (own == nullptr) return 0;
    const bool reduced = orig_lp != nullptr && orig_lp != lp;
    incumbent_store* user = own;
    if (reduced) {
        user = orig_lp->mip != nullptr && orig_lp->mip->solve_state != nullptr ? orig_lp->mip->solve_state->incumbents
                                                                                : nullptr;
        if (user == nullptr) return 0;
    }
    if (!inc_has_incumbent(user)) return 0;
    const bool first_pass = restarts <= 0;
    const int pooled = s->pool != nullptr ? pool_count(s->pool) : 0;
    const bool better = reduced && inc_get_objective_or_inf(user) < inc_get_objective_or_inf(own);
    const bool short_history = first_pass && inc_get_history_used(own) < pooled;
    if (!better && !short_history) return 0;
    if (reduced) {
        if (inc_get_history_capacity(own) < inc_get_history_used(user))
            if (int rc = inc_set_slot_count(env, own, inc_get_history_used(user)); rc != 0) return rc;
        if (int rc = inc_replay_history(env, orig_lp, lp, nullptr); rc != 0) return rc;
        inc_set_update_count(own, inc_get_update_count(user));
        // A value the crush could not carry still cuts off.
        inc_tighten_cutoff(env, own, inc_get_objective(user));
    }
    if (!first_pass || inc_get_history_capacity(own) <= 0) return 0;
    // The pool's offers leave the store's update count as it was: they are
    // solutions found before this pass.
    const std::int64_t updates = inc_get_update_count(own);
    const int rc = hand_over_pool(env, orig_lp, lp, s);
    inc_set_update_count(own, updates);
    return rc;
}

}  // namespace zelmo
