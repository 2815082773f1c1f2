// Code 30: the solutions already known to the search combined. The
// incumbent and the earlier incumbents kept with it form a population,
// ordered by objective; mutation fixes a random share of the integer
// columns to the best member, the box fixes what all but the last member
// agree on and opens a tenth of it, and pairwise crossover fixes most of
// what two random members agree on. Each neighbourhood is solved as a
// sub-MIP without cutoff, and every improving answer joins the population.
// A call stops once it has spent a tenth of the work the search made
// before it without improving: on a set-partitioning model one call of
// eight fruitless sub-MIPs cost a quarter of the whole search. The spend is
// counted from the call's last find, so a find buys the same allowance
// again and no more: a call that found the optimum in its fifth sub-MIP
// ran the 46 after it too, a third of the whole search's work. Each of its
// sub-MIPs is bounded too (the mode's tick limit of heur_submip_solve).
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search_ticks.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr int kCode = 30;
constexpr int kMaxCollected = 10;
constexpr int kMutations = 10;
constexpr int kPairings = 40;
// A call may spend this share of the search's work before it past its
// start or its last find.
constexpr std::uint64_t kFruitlessShareDivisor = 10;

bool integer_col(const char* ctype, std::int32_t j) { return ctype != nullptr && ctype[j] != 'C'; }

// Fixes exactly left of the o columns flagged in open, chosen uniformly at
// random (selection sampling), to the nearest integer of v, or with
// restore gives them back their global bounds.
void fix_random_count(std::int32_t n, const std::uint8_t* open, std::int64_t o, std::int64_t left, const double* v,
                      double* lb, double* ub, heur_rand_stream* rs, bool restore, const double* glb,
                      const double* gub) {
    for (std::int32_t j = 0; j < n && o > 0; ++j) {
        if (open[j] == 0) continue;
        if (heur_rand_draw(rs) < static_cast<double>(left) / static_cast<double>(o)) {
            if (restore) lb[j] = glb[j], ub[j] = gub[j];
            else lb[j] = ub[j] = std::floor(v[j] + 0.5);
            --left;
        }
        --o;
    }
}

}  // namespace

void heur_population_insert(std::int32_t ncols, const char* ctype, double** values, double* objectives, int* count,
                            std::uint64_t* work) {
    const int a = *count;
    const double b = objectives[a];
    if (b >= kNone) return;
    const double tol = 1e-5 * (std::fabs(b) + 1);
    int at = a;
    while (at > 0) {
        const double o = objectives[at - 1];
        if (o < b - tol) break;
        if (std::fabs(o - b) <= tol) {
            bool same = true;
            for (std::int32_t j = 0; j < ncols && same; ++j)
                same = !integer_col(ctype, j) || std::fabs(values[at - 1][j] - values[a][j]) <= 0.5;
            if (work != nullptr) *work += static_cast<std::uint64_t>(ncols);
            if (same) {
                objectives[a] = kNone;
                return;
            }
        }
        --at;
    }
    // Members behind the insertion point move back one place; the array
    // that falls off the end becomes the working slot.
    double* fresh = values[a];
    for (int k = a; k > at; --k) {
        values[k] = values[k - 1];
        objectives[k] = objectives[k - 1];
    }
    values[at] = fresh;
    objectives[at] = b;
    if (a < kPopulationSlots - 1) *count = a + 1;
    objectives[*count] = kNone;
    if (work != nullptr) *work += static_cast<std::uint64_t>(a - at + 1);
}

int heur_crossover(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* cbctx, mip_node* node, int* found, double* objective, const heur_worker* worker) {
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const char* ctype = d->ctype;
    detclock* ticks = clk_current(env);
    const std::uint64_t t0 = clk_count(ticks);
    const std::uint64_t deadline = lim_get_tick_limit(env);
    const bool has_deadline = deadline < kCountInfinite;
    // The search's work so far on this thread: its count since the pass
    // started (a worker's counter starts at its parent's count), in the
    // terms the start was taken in.
    const std::uint64_t allowance = bc_search_count_since(env, state->start_ticks) / kFruitlessShareDivisor;
    // The count at the call's start or its last find; checked after each
    // sub-MIP, so at least one runs in every call.
    std::uint64_t since = t0;
    auto fruitless_budget_spent = [&] { return clk_count(ticks) - since > allowance; };
    c->crossover_nodes = c->node_counter;
    c->crossover_counter = c->node_counter;
    // The population is made of the stored incumbents: with none stored
    // since the last run there is nothing new to combine. Without
    // incumbent values it is the pool's, which the search does not change
    // until it stores one: that population is combined once (marked -1).
    const std::int64_t updates = inc_get_update_count(state->incumbents);
    const bool from_store = inc_has_values(state->incumbents) != 0;
    if (from_store ? updates == c->crossover_updates : c->crossover_updates < 0) return 0;
    c->crossover_updates = from_store ? updates : -1;
    ++c->heur_nesting;
    std::uint64_t work = 0;
    heur_node_save save{};
    int status = heur_node_save_take(env, node_lp, &save);
    double* members[kPopulationSlots] = {};
    double objectives[kPopulationSlots];
    std::fill(objectives, objectives + kPopulationSlots, kNone);
    env_array<double> lb(env, n), ub(env, n);
    env_array<std::uint8_t> open(env, n);
    for (double*& p : members)
        if (status == 0 && (p = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr) status = ZLMERR_NO_MEMORY;
    if (status == 0 && (lb.p == nullptr || ub.p == nullptr || open.p == nullptr)) status = ZLMERR_NO_MEMORY;
    int size = 0;
    incumbent_store* store = state->incumbents;
    if (status == 0 && inc_has_values(store)) {
        if (inc_copy_x(env, store, members[0]) == 0) objectives[size++] = inc_get_objective(store);
        const int kept = inc_get_history_used(store);
        for (int k = 0; k < kept && size < kMaxCollected; ++k) {
            double z = kNone;
            if (inc_get_history_entry(env, store, k, members[size], &z) != 0 || z >= kNone) continue;
            objectives[size] = z;
            heur_population_insert(n, ctype, members, objectives, &size, &work);
        }
    } else if (status == 0) {
        // Without incumbent values the pool's last solutions make the
        // population. They land in the upper slots, which collecting never
        // reaches, and join one by one.
        double got_z[kMaxCollected];
        int got = 0;
        status = heur_pool_references(env, problem, cbctx != nullptr ? cbctx->user_problem : nullptr, kMaxCollected,
                                      members + kPopulationSlots - kMaxCollected, got_z, &got);
        for (int k = 0; status == 0 && k < got; ++k) {
            const double* from = members[kPopulationSlots - kMaxCollected + k];
            std::copy(from, from + n, members[size]);
            objectives[size] = got_z[k];
            heur_population_insert(n, ctype, members, objectives, &size, &work);
            work += static_cast<std::uint64_t>(n);
        }
    }
    const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
    auto integer_open = [&](std::int32_t j) { return integer_col(ctype, j) && gub[j] - glb[j] > 0.5; };
    bool stop = status != 0 || size == 0;
    // The termination and bound checks before each sub-MIP.
    auto may_go_on = [&]() {
        if (const int t = lim_check_termination(env); t != 0) {
            status = lim_limit_status_for_mip(t);
            return false;
        }
        double bound = state->best_bound;
        if (state->bounds != nullptr) bound = std::max(bound, mipprog_best_bound(state->bounds));
        return !(bound + 1e-10 > inc_get_objective_or_inf(store));
    };
    auto solve = [&](double* out_slot, int* sub_status) {
        int f = 0;
        double z = kNone;
        *sub_status = -1;
        int outcome = 0;
        status = heur_submip_solve(env, state, problem, node_lp, ext, cbctx, node, kNbhdCrossover, kNbhdNoLimit, lb.p,
                                   ub.p, nullptr, &f, &z, out_slot, sub_status, worker, &outcome);
        if (f != 0) {
            *found = 1;
            *objective = z;
            since = clk_count(ticks);
        }
        return std::make_pair(f, outcome);
    };
    // Mutation.
    for (int j = 0; j < kMutations && !stop; ++j) {
        if (!may_go_on()) break;
        const double share = j == kMutations - 1 ? std::min(0.95, c->heur_fraction[kCode] + 0.1)
                                                 : c->heur_fraction[kCode];
        std::copy(glb, glb + n, lb.p);
        std::copy(gub, gub + n, ub.p);
        std::int64_t k = 0;
        for (std::int32_t q = 0; q < n; ++q) {
            open[q] = integer_open(q) ? 1 : 0;
            k += open[q];
        }
        work += 3 * static_cast<std::uint64_t>(n);
        if (k == 0) break;
        fix_random_count(n, open.p, k, static_cast<std::int64_t>(std::trunc(static_cast<double>(k) * share)),
                         members[0], lb.p, ub.p, &c->heur_random, false, glb, gub);
        int s = -1;
        std::copy(members[0], members[0] + n, members[size]);
        const auto [f, outcome] = solve(members[size], &s);
        if (status != 0) break;
        if (j != kMutations - 1)
            heur_nbhd_adapt(outcome, &c->heur_fraction[kCode], &c->heur_fraction_step[kCode]);
        if (f != 0) {
            objectives[size] = *objective;
            heur_population_insert(n, ctype, members, objectives, &size, &work);
        }
        if (s == ZLMMIP_ABORT_FEAS || s == ZLMMIP_ABORT_INFEAS) break;
        if (has_deadline && clk_count(ticks) - t0 > (deadline - t0) / 3) break;
        if (fruitless_budget_spent()) stop = true;
    }
    // The box of all members but the last, a tenth of its fixings opened.
    if (!stop && status == 0 && size >= 3 && may_go_on()) {
        for (std::int32_t q = 0; q < n; ++q) {
            lb[q] = glb[q], ub[q] = gub[q];
            if (!integer_col(ctype, q)) continue;
            lb[q] = ub[q] = std::floor(members[0][q] + 0.5);
            for (int i = 1; i <= size - 2; ++i) {
                const double v = std::floor(members[i][q] + 0.5);
                if (v < lb[q] - 0.5) lb[q] = v;
                if (v > ub[q] + 0.5) ub[q] = v;
            }
        }
        std::int64_t fixed = 0;
        for (std::int32_t q = 0; q < n; ++q) {
            open[q] = integer_open(q) && ub[q] - lb[q] < 0.5 ? 1 : 0;
            fixed += open[q];
        }
        work += static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(n);
        const std::int64_t keep = std::max<std::int64_t>(0, std::min<std::int64_t>(9 * fixed / 10, fixed - 5));
        const std::int64_t opened = fixed - keep;
        fix_random_count(n, open.p, fixed, opened, nullptr, lb.p, ub.p, &c->heur_random, true, glb, gub);
        int s = -1;
        solve(members[size], &s);
        if (s == ZLMMIP_ABORT_FEAS || s == ZLMMIP_ABORT_INFEAS || fruitless_budget_spent()) stop = true;
        objectives[size] = kNone;
    }
    // Pairwise crossover.
    for (int t = 0; t < kPairings && !stop && status == 0 && size >= 2; ++t) {
        if (!may_go_on()) break;
        const std::uint64_t r1 = heur_rand_bits(&c->heur_random), r2 = heur_rand_bits(&c->heur_random);
        const int a = 1 + static_cast<int>(r1 % static_cast<std::uint64_t>(size - 1));
        const int b = static_cast<int>(r2 % static_cast<std::uint64_t>(a));
        std::int64_t agree = 0;
        for (std::int32_t q = 0; q < n; ++q) {
            lb[q] = glb[q], ub[q] = gub[q];
            open[q] = integer_open(q) && std::fabs(members[a][q] - members[b][q]) < 0.5 ? 1 : 0;
            agree += open[q];
        }
        work += 3 * static_cast<std::uint64_t>(n);
        const std::int64_t fixes = std::max<std::int64_t>(0, std::min<std::int64_t>(8 * agree / 10, agree - 5));
        fix_random_count(n, open.p, agree, fixes, members[b], lb.p, ub.p, &c->heur_random, false, glb, gub);
        int s = -1;
        const auto [f, outcome] = solve(members[size], &s);
        (void)outcome;
        if (status != 0) break;
        if (f != 0) {
            objectives[size] = *objective;
            heur_population_insert(n, ctype, members, objectives, &size, &work);
        }
        if (s == ZLMMIP_ABORT_FEAS || s == ZLMMIP_ABORT_INFEAS || fruitless_budget_spent()) break;
    }
    for (double*& p : members) mem_free_env(env, &p);
    clk_charge(ticks, work);
    status = heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, &save, status);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
