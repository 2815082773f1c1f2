// Admission of a solution to a pool: the duplicate test, pruning by the
// pool gap, the filters, growth or replacement when the pool is full, and
// the incumbent's place at slot 0; then the transfers between the problem
// pool, the search pool and the worker copies, which all admit through the
// same step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

mem_allocator* alloc(const zlmenv* env) { return env_allocator(env); }

// The pool gap around the best objective: the smaller of the relative and
// the absolute parameter; 1e75 and above means no gap.
double pool_gap(const zlmenv* env, double best) {
    const double rel = param_dbl(env, ZLM_PARAM_SOLNPOOLGAP);
    const double r = rel < 1e75 ? rel * std::fabs(best) : 1e75;
    return std::min(r, param_dbl(env, ZLM_PARAM_SOLNPOOLAGAP));
}

// Deletes every stored solution whose s x objective lies above limit; the
// marks are allocated only when there is something to delete.
int prune_above(zlmenv* env, solution_pool* pool, double s, double limit) {
    const std::int32_t n = pool->ncols;
    std::int32_t victims = 0;
    for (std::int32_t j = 0; j < pool->count; ++j)
        if (s * pool->solns[j][n] > limit) ++victims;
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) + 1);
    if (victims == 0) return 0;
    env_array<std::int32_t> marks(env, pool->count);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < pool->count; ++j) marks[j] = s * pool->solns[j][n] > limit ? -1 : 0;
    pool_delete_marked(env, pool, marks.p);
    return 0;
}

// The solution to replace in a full pool, -1 for the candidate itself.
int choose_victim(zlmenv* env, solution_pool* pool, const double* cand, int as_incumbent, int* status) {
    *status = 0;
    const std::int32_t n = pool->ncols;
    if (pool->replace == 1) {
        const double sign = pool->sense == 1 ? 1.0 : -1.0;
        double v = sign * (as_incumbent ? pool->solns[0][n] : cand[n]);
        int victim = as_incumbent ? 0 : -1;
        // The worst stored solution goes, the later slot among equals.
        for (int i = 0; i < pool->count; ++i) {
            if (sign * pool->solns[i][n] >= v) {
                v = sign * pool->solns[i][n];
                victim = i;
            }
        }
        clk_charge_env(env, static_cast<std::uint64_t>(pool->count) + 1);
        return victim;
    }
    if (pool->replace != 2) return 0;
    if ((*status = pool_div_mean(env, pool)) != 0) return -1;
    if (pool->count < 2) return as_incumbent ? 0 : -1;
    rand_set_state(env, pool->rng_state);
    double d = as_incumbent ? 1e75 : pool_div_distance(env, pool, cand);
    int victim = -1;
    // The solution closest to the mean goes, the lowest slot among equals.
    for (int i = pool->count - 1; i >= 0; --i) {
        const double di = pool_div_distance(env, pool, pool->solns[i]);
        if (d >= di) {
            d = di;
            victim = i;
        }
    }
    rand_get_state(env, &pool->rng_state);
    return victim;
}

// Takes solution i out of the mean before it is deleted.
void mean_remove(solution_pool* pool, int i) {
    if (pool->replace != 2 || pool->mean == nullptr) return;
    const double c = pool->count;
    const double* x = pool->solns[i];
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < pool->ncols; ++j) {
        if (pool->ctype[j] == 'C') continue;
        pool->mean[k] = pool->count < 2 ? 0.0 : (c * pool->mean[k] - x[j]) / (c - 1.0);
        ++k;
    }
}

void mean_add(zlmenv* env, solution_pool* pool, const double* x, int count_at_entry) {
    if (pool->replace != 2 || pool->mean == nullptr) return;
    if (pool->count < count_at_entry) {
        mem_free_env(env, &pool->mean);
        pool_div_mean(env, pool);
        return;
    }
    const double c = pool->count;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < pool->ncols; ++j) {
        if (pool->ctype[j] == 'C') continue;
        pool->mean[k] = ((c - 1.0) * pool->mean[k] + x[j]) / c;
        ++k;
    }
}

// Exchanges the names of entries a and b.
int swap_names(zlmenv* env, name_set* t, int a, int b) {
    char* na = str_dup(alloc(env), names_get(t, a));
    char* nb = str_dup(alloc(env), names_get(t, b));
    int rc = na == nullptr || nb == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        const std::int32_t idx[2] = {a, b};
        const char* nm[2] = {nb, na};
        rc = names_change(alloc(env), t, 2, idx, nm);
    }
    mem_free_env(env, &na);
    mem_free_env(env, &nb);
    return rc;
}

// Stores the candidate (taken over by the pool on success).
int insert(zlmenv* env, solution_pool* pool, double* cand, int as_incumbent) {
    const int c = pool->count;
    if (as_incumbent && c > 0) {
        if (int rc = hash_move_entry(alloc(env), pool->index, 0, c); rc != 0) return rc;
        if (int rc = hash_insert(alloc(env), pool->index, static_cast<const void*>(cand), 0); rc != 0) {
            hash_move_entry(alloc(env), pool->index, c, 0);
            return rc;
        }
        pool->solns[c] = pool->solns[0];
        pool->solns[0] = cand;
        if (pool->names != nullptr) {
            // The moved solution keeps its name; the incumbent takes the new
            // default one.
            if (names_add(alloc(env), pool->names, 1, nullptr) == 0) swap_names(env, pool->names, 0, c);
        }
    } else {
        if (int rc = hash_insert(alloc(env), pool->index, static_cast<const void*>(cand), c); rc != 0) return rc;
        pool->solns[c] = cand;
        if (pool->names != nullptr) names_add(alloc(env), pool->names, 1, nullptr);
    }
    pool->count = c + 1;
    if (as_incumbent) pool->carried = 1;
    return 0;
}

// Under the pool's write lock: steps from the duplicate test to the
// insertion. The candidate is the pool's on success, else freed here.
// limit is the number of solutions the pool may see (hold, replace or
// count from earlier runs).
int admit_locked(zlmenv* env, zlmlp* lp, solution_pool* pool, const pool_filter_set* filters, double* cand,
                 int as_incumbent, std::int64_t limit, int* outcome) {
    const std::int32_t n = pool->ncols;
    const int param = pool_capacity_param(env);
    if (int dup = hash_find(pool->index, static_cast<const void*>(cand)); dup >= 0) {
        if (!as_incumbent) {
            *outcome = kPoolDuplicate;
            return 0;
        }
        mean_remove(pool, dup);
        pool_delete_range(env, pool, nullptr, dup, dup);
    }
    if (pool_num_seen(pool) >= limit) {
        // Past the limit a solution is left out, uncounted, and the pool
        // stays as it is: the count is what was asked for.
        if (!as_incumbent) {
            *outcome = kPoolPastLimit;
            ++pool->turned_away;
            return 0;
        }
        // The final incumbent can be such a point (the master search pool
        // left it out at a synchronization, or the search found it after
        // the stop). It still heads the pool, in the place of the solution
        // the replacement rule gives up for an incumbent in a full pool;
        // that one leaves uncounted, since the incumbent takes its place in
        // the count.
        if (pool->count > 0) {
            int st = 0;
            const int victim = choose_victim(env, pool, cand, 1, &st);
            if (st != 0) return st;
            if (victim >= 0) {
                mean_remove(pool, victim);
                pool_delete_range(env, pool, nullptr, victim, victim);
            }
        }
    }
    const int count_at_entry = pool->count;
    const double s = lp->data->objsense;
    const double k = s * cand[n];
    if (k < pool->best_obj) {
        pool->best_obj = k;
        const double g = pool_gap(env, k);
        if (g < 1e75)
            if (int rc = prune_above(env, pool, s, pool->best_obj + g); rc != 0) return rc;
    }
    if (pool->mode != kPoolProblem && !as_incumbent) {
        const double g = pool_gap(env, pool->best_obj);
        if ((g < 1e75 && k > pool->best_obj + g) || pool_filters_check(filters, cand, cand[n]) != 0) {
            ++pool->rejected;
            *outcome = kPoolRejected;
            return 0;
        }
    }
    if (pool->count >= pool->capacity) {
        if (pool->capacity < param) {
            const int target = static_cast<int>(std::min<std::int64_t>(2 * static_cast<std::int64_t>(pool->capacity), param));
            if (int rc = pool_resize(env, pool, nullptr, target, 0); rc != 0) return rc;
        }
    }
    if (pool->count >= pool->capacity) {
        int st = 0;
        const int victim = choose_victim(env, pool, cand, as_incumbent, &st);
        if (st != 0) return st;
        ++pool->replaced;
        if (victim < 0) {
            *outcome = kPoolDropped;
            return 0;
        }
        mean_remove(pool, victim);
        pool_delete_range(env, pool, nullptr, victim, victim);
    }
    if (int rc = insert(env, pool, cand, as_incumbent); rc != 0) return rc;
    mean_add(env, pool, cand, count_at_entry);
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 1);
    *outcome = kPoolStored;
    return 0;
}

}  // namespace

int solnpool_add(zlmenv* env, zlmlp* lp, solution_pool* pool, const double* x, int presolved, int as_incumbent,
                 double objective, int* outcome) {
    int ignored = 0;
    if (outcome == nullptr) outcome = &ignored;
    if (pool_capacity_param(env) < 1 || pool == nullptr || pool->capacity < 1) {
        *outcome = kPoolDisabled;
        return 0;
    }
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) {
        *outcome = kPoolNoOwner;
        return ZLMERR_NO_PROBLEM;
    }
    *outcome = kPoolError;
    const std::int32_t n = pool->ncols;
    double* cand = mem_env_alloc_array<double>(env, n + 1);
    if (cand == nullptr) return ZLMERR_NO_MEMORY;
    // A solution of a presolved copy comes back to the columns of the
    // problem it was reduced from.
    if (presolved && lp != owner && owner->presolve != nullptr && owner->presolve->reduced_lp == lp) {
        std::fill(cand, cand + n, 0.0);
        if (int rc = mpre_uncrush_incumbent(env, owner, x, lp->data->ncols, cand, n); rc != 0) {
            mem_free_env(env, &cand);
            return rc;
        }
    } else {
        std::memcpy(cand, x, sizeof(double) * static_cast<std::size_t>(n));
    }
    if (presolved) objective *= lp->data->objsense;
    cand[n] = objective;
    // While populate runs, no pool passes its limit but a worker's copy:
    // the copy's count only estimates the search's, since its finds may be
    // in the master search pool already, and the merge into the master
    // applies the limit to what the copy holds.
    const pool_filter_set* fs = owner->pool_filters;
    const bool populating = fs != nullptr && (fs->populate_phase == 1 || fs->populate_phase == 2);
    const std::int64_t limit =
        populating && pool->mode != kPoolWorker ? param_int(env, ZLM_PARAM_POPULATELIM) : INT64_MAX;
    pool_lock_write(env, &pool->lock);
    const int rc = admit_locked(env, lp, pool, fs, cand, as_incumbent, limit, outcome);
    pool_unlock(&pool->lock);
    if (*outcome != kPoolStored) mem_free_env(env, &cand);
    if (rc != 0) *outcome = kPoolError;
    return rc;
}

int pool_offer(zlmenv* env, zlmlp* lp, solution_pool* pool, const double* x, int presolved, int* outcome,
               double objective) {
    return solnpool_add(env, lp, pool, x, presolved, 0, objective, outcome);
}

int pool_add_incumbent(zlmenv* env, zlmlp* lp, solution_pool* pool) {
    if (pool == nullptr || pool_capacity_param(env) <= 0) return 0;
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return 0;
    incumbent_store* store = lp->mip->solve_state->incumbents;
    if (store == nullptr || inc_has_x(store) == 0) return 0;
    const std::int32_t n = lp->data->ncols;
    double* x = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    int status = inc_copy_x(env, store, x);
    int outcome = 0;
    if (status == 0) status = solnpool_add(env, lp, pool, x, 1, 1, inc_get_objective(store), &outcome);
    mem_free_env(env, &x);
    return status;
}

// ---------------------------------------------------------------- transfers

namespace {

// Every solution of from, in slot order, admitted to to; the first failure
// ends the transfer. A pool kept in the columns of lp's reduced problem
// (reduced: the reduced problem's own pool, filled before its search
// answered to the caller's problem) comes back through the reduction
// first. A pool of another width otherwise has nothing to give: copying it
// would read past its vectors and hand the caller points of another space.
int admit_all(zlmenv* env, zlmlp* lp, solution_pool* to, const solution_pool* from, bool reduced = false) {
    int outcome = 0;
    if (!reduced) {
        if (from->ncols != to->ncols) return 0;
        for (int i = 0; i < from->count; ++i) {
            if (int rc = solnpool_add(env, lp, to, from->solns[i], 0, 0, from->solns[i][from->ncols], &outcome);
                rc != 0)
                return rc;
        }
        return 0;
    }
    double* x = mem_env_alloc_array<double>(env, std::max<std::int32_t>(to->ncols, 1));
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    int status = 0;
    for (int i = 0; i < from->count && status == 0; ++i) {
        std::fill(x, x + to->ncols, 0.0);
        status = mpre_uncrush_incumbent(env, lp, from->solns[i], from->ncols, x, to->ncols);
        if (status == 0) status = solnpool_add(env, lp, to, x, 0, 0, from->solns[i][from->ncols], &outcome);
    }
    mem_free_env(env, &x);
    return status;
}

// A copy of x (ncols values and the objective) at the end of the pool's
// held list, which doubles when full.
int hold(zlmenv* env, solution_pool* pool, const double* x) {
    if (pool->held == pool->held_capacity) {
        const std::int32_t cap = pool->held_capacity > 0 ? 2 * pool->held_capacity : 16;
        auto* grown = mem_env_alloc_array<double*>(env, cap);
        if (grown == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < pool->held; ++i) grown[i] = pool->held_solns[i];
        mem_free_env(env, &pool->held_solns);
        pool->held_solns = grown;
        pool->held_capacity = cap;
    }
    double* copy = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(pool->ncols) + 1);
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(copy, x, sizeof(double) * (static_cast<std::size_t>(pool->ncols) + 1));
    pool->held_solns[pool->held++] = copy;
    return 0;
}

void empty_pool(zlmenv* env, solution_pool* pool) {
    mem_free_env(env, &pool->mean);
    pool_delete_range_locked(env, pool, nullptr, 0, pool->count - 1);
    pool->carried = 0;
    if (pool->names != nullptr) names_clear(pool->names);
}

}  // namespace

int pool_merge_search(zlmenv* env, zlmlp* lp, int from_unreduced) {
    const int param = pool_capacity_param(env);
    if (param <= 0) return 0;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    solution_pool* search = pool_get_search_pool(lp, nullptr, from_unreduced);
    if (search == nullptr || search->count == 0) return 0;
    solution_pool* target = owner->pool;
    if (target == nullptr) return ZLMERR_NO_SOLNPOOL;
    if (target->capacity - target->count < search->count && target->capacity < param) {
        const auto want = std::min<std::int64_t>(param, static_cast<std::int64_t>(search->count) + target->count);
        if (int rc = pool_resize_locked(env, target, owner->pool_filters, static_cast<int>(want), 1); rc != 0)
            return rc;
    }
    // The reduced problem's search keeps the caller's columns once it
    // answers to the caller's problem; before that its pool is its own.
    const zlmlp* reduced = !from_unreduced && lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
    const bool in_reduced = reduced != nullptr && pool_owner(reduced) != owner && reduced->data->ncols == search->ncols;
    if (int rc = admit_all(env, lp, target, search, in_reduced); rc != 0) return rc;
    target->replaced += search->replaced;
    target->rejected += search->rejected;
    target->carried = target->carried || search->carried ? 1 : 0;
    return 0;
}

int pool_merge_into_search(zlmenv* env, zlmlp* lp, solution_pool* search) {
    if (pool_capacity_param(env) <= 0 || search == nullptr) return 0;
    zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    solution_pool* prob = owner->pool;
    if (prob == nullptr) return ZLMERR_NO_SOLNPOOL;
    // The problem pool's solutions go over before its counts: they were
    // counted against the populate limit already, and what the pool
    // replaced must not make the search pool turn them away.
    if (int rc = admit_all(env, lp, search, prob); rc != 0) return rc;
    search->replaced += prob->replaced;
    search->rejected += prob->rejected;
    search->earlier = prob->earlier;
    if (owner->pool_filters != nullptr) empty_pool(env, prob);
    prob->replaced = prob->rejected = 0;
    if (prob->names != nullptr) names_set_mark(prob->names, 0);
    return 0;
}

int pool_merge_worker(zlmenv* env, zlmlp* lp, solution_pool* master, solution_pool* worker) {
    if (pool_capacity_param(env) <= 0 || master == nullptr || worker == nullptr) return 0;
    // Each worker ends its batch at the populate limit counting only what
    // it saw at the last synchronization, so between two of them the
    // workers together may pass it: the master takes their solutions, in
    // worker order, only up to the limit. The admission leaves out the
    // rest; the master holds them for a call that goes on, since the nodes
    // that found them are done.
    if (worker->ncols == master->ncols) {
        for (int i = 0; i < worker->count; ++i) {
            int outcome = 0;
            const double* x = worker->solns[i];
            if (int rc = solnpool_add(env, lp, master, x, 0, 0, x[worker->ncols], &outcome); rc != 0) return rc;
            if (outcome == kPoolPastLimit)
                if (int rc = hold(env, master, x); rc != 0) return rc;
        }
    }
    const zlmlp* owner = pool_owner(lp);
    if (owner != nullptr && owner->pool_filters != nullptr) empty_pool(env, worker);
    pool_lock_read(env, &master->lock);
    worker->earlier = master->count + master->earlier + master->replaced;
    pool_unlock(&master->lock);
    return 0;
}

int pool_admit_held(zlmenv* env, zlmlp* lp, solution_pool* pool) {
    if (pool == nullptr || pool->held == 0) return 0;
    // Admitted in the order they were held; the ones past the limit again
    // close up at the front of the list.
    std::int32_t kept = 0;
    int status = 0;
    for (std::int32_t i = 0; i < pool->held; ++i) {
        double* x = pool->held_solns[i];
        int outcome = 0;
        if (status == 0) status = solnpool_add(env, lp, pool, x, 0, 0, x[pool->ncols], &outcome);
        if (status != 0 || outcome == kPoolPastLimit) {
            pool->held_solns[kept++] = x;
            continue;
        }
        mem_free_env(env, &pool->held_solns[i]);
    }
    pool->held = kept;
    clk_charge_env(env, static_cast<std::uint64_t>(pool->held) + 1);
    return status;
}

}  // namespace zelmo
