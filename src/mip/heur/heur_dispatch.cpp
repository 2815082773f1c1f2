// The dispatcher of the primal heuristics: per-code statistics, the tick
// budget they grant, the run of a routine under a limit frame, its
// booking, and the random stream the heuristics draw from.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kHiddenBudgetFactor = 2120;
constexpr int kHiddenBudgetScale = 2144;
constexpr int kHiddenStatusAlways = 2115;
constexpr int kHiddenLocalRounds = 2183;
constexpr int kHiddenLocalTarget = 2184;
constexpr double kNone = 1e75;
// Raw counts behind the budget's constant terms and the skip threshold.
constexpr std::uint64_t kRawTotal = 8000000000ULL;
constexpr std::uint64_t kRawCode = 2000000000ULL;
constexpr std::uint64_t kRawThreshold = 10000000ULL;

constexpr std::uint64_t kLcgMul = 6364136223846793005ULL;
constexpr std::uint64_t kLcgAdd = 1442695040888963407ULL;

bool dettime_status(int rc) {
    return rc == 25 || rc == 39 || rc == 131 || rc == 132 || rc == 1124 || rc == 1715;
}

bool distinct(const heur_stats* a, const heur_stats* b) { return a != nullptr && b != nullptr && a != b; }

template <class Op>
void each_counter(heur_stats* target, const heur_stats* source, Op op) {
    for (int k = 0; k <= kHeurLastCode; ++k) {
        op(target->entry[k].successes, source->entry[k].successes);
        op(target->entry[k].fruitless, source->entry[k].fruitless);
        op(target->entry[k].ticks, source->entry[k].ticks);
    }
}

}  // namespace

// ---------------------------------------------------------------- statistics

int heur_stats_create(zlmenv* env, heur_stats** out) {
    *out = static_cast<heur_stats*>(mem_env_calloc(env, 1, sizeof(heur_stats)));
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    clk_charge(clk_current(env), kHeurLastCode + 1);
    return thr_rwlock_init(env, &(*out)->lock);
}

void heur_stats_free(zlmenv* env, heur_stats** stats) {
    if (stats == nullptr || *stats == nullptr) return;
    thr_rwlock_destroy(&(*stats)->lock);
    mem_free_env(env, stats);
}

void heur_stats_copy(const heur_stats* a, heur_stats* b) {
    if (distinct(a, b)) each_counter(b, a, [](std::uint64_t& t, std::uint64_t s) { t = s; });
}

void heur_stats_subtract(const heur_stats* a, heur_stats* b) {
    if (distinct(a, b)) each_counter(b, a, [](std::uint64_t& t, std::uint64_t s) { t -= s; });
}

void heur_stats_add(heur_stats* a, const heur_stats* b) {
    if (distinct(a, b)) each_counter(a, b, [](std::uint64_t& t, std::uint64_t s) { t += s; });
}

// ---------------------------------------------------------------- random stream

void heur_rand_init(zlmenv* env, heur_rand_stream* stream) {
    *stream = {};
    stream->state = stream->start = static_cast<std::uint64_t>(env->random_seed);
    stream->value = 0.5;
}

void heur_rand_load(const mip_solve_state* state, search_controls* controls) {
    if (state != nullptr && controls != nullptr) controls->heur_random = state->heur_random;
}

void heur_rand_store(mip_solve_state* state, const search_controls* controls) {
    if (state != nullptr && controls != nullptr) state->heur_random = controls->heur_random;
}

std::uint64_t heur_rand_bits(heur_rand_stream* stream) {
    stream->state = stream->state * kLcgMul + kLcgAdd;
    return (stream->state >> 32) & 0x7fffffffULL;
}

double heur_rand_draw(heur_rand_stream* stream) { return static_cast<double>(heur_rand_bits(stream)) * 0x1p-31; }

// ---------------------------------------------------------------- budget

double heur_budget(zlmenv* env, const heur_stats* stats, int code, const mip_solve_state* state) {
    const double v = param_dbl(env, kHiddenBudgetFactor);
    double f = v;
    if (v < 0) {
        f = -v;
    } else if (param_long(env, ZLM_PARAM_HEURFREQ) > 0 || (code == 19 && param_long(env, ZLM_PARAM_RINSHEUR) > 0) ||
               code == 36) {
        f = kNone;
    }
    if (f >= kNone) return kNone;
    std::uint64_t s = 0, u = 0, tc = 0, ta = 0;
    if (stats != nullptr) {
        auto* lock = const_cast<thr_rwlock*>(&stats->lock);
        thr_rwlock_read(lock);
        s = stats->entry[code].successes;
        u = stats->entry[code].fruitless;
        tc = stats->entry[code].ticks;
        ta = stats->entry[0].ticks;
        thr_rwlock_unlock(lock);
    }
    const double r = static_cast<double>(s + u);
    const double Tc = clk_ticks_from_count(tc), Ta = clk_ticks_from_count(ta);
    const std::uint64_t node_work = state != nullptr ? static_cast<std::uint64_t>(state->node_relax_ticks) : 0;
    const double Tn = clk_ticks_from_count(node_work);
    const double w = 3.0 * (static_cast<double>(s) + 1.0) / (1.0 + r) + 1.0;
    const double nodes = state != nullptr ? static_cast<double>(state->progress.nodes) : 0.0;
    const double p = param_dbl(env, kHiddenBudgetScale) / (1.0 + nodes / 1000.0);
    const double b1 = f * (0.2 * w * Tn + p * clk_ticks_from_count(kRawTotal)) - Ta;
    const double b2 = f * (0.05 * w * Tn + p * clk_ticks_from_count(kRawCode)) - Tc;
    double limit = std::min(b1, b2);
    const double t = r > 0 ? 2.0 * Tc / r : clk_ticks_from_count(kRawThreshold);
    if (t > limit) limit = 0;
    return limit;
}

void heur_code32_limits(std::int64_t n, std::int64_t* first, std::int64_t* second) {
    auto capped = [](double v) { return v > 2147483647.0 ? std::int64_t{2147483647} : static_cast<std::int64_t>(v); };
    const double d = static_cast<double>(n);
    *first = std::min(capped(std::trunc(0.98 * d)), capped(std::trunc(0.8 * d) + 500.0));
    *second = std::min(capped(std::trunc(0.5 * d)), capped(std::trunc(0.25 * d) + 200.0));
}

void heur_code34_args(std::int64_t limit, double target, std::int64_t seq, std::int64_t* round_limit,
                      double* target_out) {
    *round_limit = limit;
    *target_out = target;
    if (seq == 0) return;
    *target_out = target / 2;
    *round_limit = limit < 1 ? -2 : limit / 2;
}

// ---------------------------------------------------------------- dispatch

heur_routine_fn heur_routine_override = nullptr;
heur_find_fn heur_find_observer = nullptr;

namespace {

// After a routine: a find queues the incumbent event and takes the search
// status; status is kept when nonzero.
int after_run(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, search_controls* controls,
              int found, double objective, int batch, std::int64_t iter_offset, int status) {
    const std::int64_t solution_limit = controls != nullptr ? controls->s.solution_limit : 0;
    if (found != 0) {
        if (state != nullptr && state->nodelog != nullptr) {
            const std::int64_t iterations = state->progress.node_iterations + iter_offset;
            const std::int64_t at = controls != nullptr ? controls->node_counter : state->progress.nodes;
            const int rc = mipprog_log_event(env, state->nodelog, state, controls, node_lp, at + batch - 1, objective,
                                             batch, iterations, 1);
            if (status == 0) status = rc;
        }
        const int rc = heur_search_status(env, problem, state, solution_limit);
        if (status == 0) status = rc;
    } else if (param_int(env, kHiddenStatusAlways) != 0) {
        const int rc = heur_search_status(env, problem, state, solution_limit);
        if (status == 0) status = rc;
    }
    return status;
}

// The routine of a code; a slot whose routine is not part of this build
// finds nothing.
int run_code(zlmenv* env, int code, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
             callback_context* cbctx, mip_node* node, void* extra, int start_index, int* found, double* objective,
             int thread, int batch, std::int64_t iter_offset, std::uint64_t retry_ticks) {
    if (heur_routine_override != nullptr) return heur_routine_override(env, code, found, objective);
    const heur_worker worker{0, 1, thread, 0};
    switch (code) {
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 26:
        case 27:
        case 32: {
            int mode = 0;
            std::int64_t max_free = 0, col_limit = 0;
            heur_nbhd_code_args(code, problem->data->ncols, &mode, &max_free, &col_limit);
            return heur_nbhd_submip(env, state, problem, node_lp, ext, cbctx, node, mode, code, max_free, col_limit,
                                    retry_ticks, found, objective, &worker, start_index);
        }
        case 30:
            return heur_crossover(env, state, problem, node_lp, ext, cbctx, node, found, objective, &worker);
        case 31:
            return heur_three_agree(env, state, problem, node_lp, ext, cbctx, node, found, objective, &worker);
        case 36:
            return bend_heuristic(env, state, problem, extra, ext, ext != nullptr ? ext->controls : nullptr, thread,
                                  found, objective);
        case 35:
            return heur_zeroobj_code35(env, problem, ext, state, node_lp, cbctx, node, -1, 0, 1, 0, found, objective);
        case 2:
            return heur_slack_rounding(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 3:
        case 4:
        case 5:
        case 6:
            return heur_round_propagate(env, state, problem, node_lp, ext, cbctx, node, found, objective, code - 3,
                                        thread);
        case 7:
            return heur_rounding_dive(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 8:
            return heur_shift_repair(env, state, problem, node_lp, ext, cbctx, node, static_cast<double*>(extra), 1,
                                     found, objective, thread);
        case 9:
            return heur_round_learn(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 10:
            return heur_feaspump(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 28:
            return heur_node_mip(env, state, problem, node_lp, ext, cbctx, node, found, objective, 1, thread);
        case 29:
            return heur_local_branching(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread,
                                        batch, iter_offset);
        case 11:
        case 12:
        case 13:
            return heur_bound_start(env, state, problem, node_lp, ext, cbctx, node,
                                    code == 11 ? kBoundStartStored : code == 12 ? -1 : 1, found, objective, thread,
                                    start_index);
        case 33:
            return heur_fix_propagate(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 14:
        case 15:
        case 16:
        case 17:
            return heur_fixprop(env, state, problem, node_lp, ext, cbctx, node, code - 15, 25, 100, 0, 1, 0, found,
                                objective, nullptr, thread);
        case 18:
            return heur_distance_dive(env, state, problem, node_lp, ext, cbctx, node, found, objective, thread);
        case 34: {
            std::int64_t rounds = 0;
            double target = 0;
            heur_code34_args(param_long(env, kHiddenLocalRounds), param_dbl(env, kHiddenLocalTarget),
                             node != nullptr ? node->sequence : 0, &rounds, &target);
            return heur_binary_local_search(env, state, problem, node_lp, ext, cbctx, target, node, rounds, 0, 0,
                                            found, objective, thread);
        }
        default:
            return 0;
    }
}

}  // namespace

int heur_dispatch(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                  zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                  int pass, int batch, std::int64_t iter_offset, int* found_out, double* objective_out,
                  int start_index) {
    (void)aux;
    (void)pass;
    // The statistics hold codes 0 to 36 only: any other code is refused
    // before anything is read or booked.
    if (found_out != nullptr) *found_out = 0;
    if (objective_out != nullptr) *objective_out = kNone;
    if (code < kHeurFirstCode || code > kHeurLastCode) return ZLMERR_BAD_ARGUMENT;
    detclock* counter = clk_current(env);
    search_controls* controls = ext != nullptr ? ext->controls : nullptr;
    if (controls != nullptr) ++controls->heur_nesting;
    int found = 0;
    double objective = kNone;
    int status = 0;
    const double limit = heur_budget(env, stats, code, state);
    bool pushed = false;
    if (limit > 0) {
        status = lim_push_frame_limits(env, kNone, limit);
        pushed = true;
        if (status == 0) {
            const std::uint64_t c0 = clk_count(counter);
            // The neighbourhood retries may spend a tenth of the smaller of
            // the search's work so far and this run's budget. The search's
            // start is a reading of the caller's counter; a root loop run on
            // a thread team counts on the team's counter from the team's
            // start, and the environment's offset holds what the caller had
            // counted by then, so both readings are taken in its terms.
            const std::uint64_t now = c0 + env->tick_offset;
            const auto start = state != nullptr ? static_cast<std::uint64_t>(state->start_ticks) : now;
            const std::uint64_t so_far = now > start ? now - start : 0;
            const std::uint64_t retry = std::min(so_far, clk_count_from_ticks(limit)) / 10;
            status = code == 25 ? 0 : run_code(env, code, state, problem, node_lp, ext, cbctx, node, extra,
                                               start_index, &found, &objective, thread, batch, iter_offset, retry);
            // A heuristic whose own LP left no solution to read found
            // nothing: its run is fruitless, not the search's end. Passed
            // up, the error stopped the search at a node of a good MIQP
            // under a heuristic frequency of 1, and the solve failed.
            // So is one whose own LP the simplex left on a singular basis
            // (the feasibility pump's distance QP on a MIQP with entries
            // from 1e-4 to 2e6): the heuristic puts the node back as it
            // found it, and the error ended the search in 1256.
            if (status == ZLMERR_NO_SOLN || status == ZLMERR_SINGULAR) {
                status = 0;
                found = 0;
            }
            if (status == 0 || dettime_status(status)) {
                status = 0;
                const std::uint64_t spent = clk_count(counter) - c0;
                if (stats != nullptr) {
                    thr_rwlock_write(&stats->lock);
                    for (int k : {code, 0}) {
                        heur_code_stats& e = stats->entry[k];
                        if (found != 0) ++e.successes;
                        else if (spent != 0) ++e.fruitless;
                        e.ticks += spent;
                    }
                    thr_rwlock_unlock(&stats->lock);
                }
            }
        }
    }
    // Local branching logs each of its finds and takes the search status
    // after each itself: a second event here would repeat its last find.
    if (found != 0 && heur_find_observer != nullptr) heur_find_observer(env, code);
    const bool reported_itself = code == 29 && found != 0;
    if (!reported_itself)
        status = after_run(env, state, problem, node_lp, controls, found, objective, batch, iter_offset, status);
    if (objective_out != nullptr) *objective_out = objective;
    if (found_out != nullptr) *found_out = found;
    if (pushed) lim_pop_frame(env);
    if (dettime_status(status)) status = 0;
    if (controls != nullptr) --controls->heur_nesting;
    return status;
}

int heur_dispatch_clique_job(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, mip_node* node, int thread, int* found_out) {
    if (found_out != nullptr) *found_out = 0;
    search_controls* controls = ext != nullptr ? ext->controls : nullptr;
    if (state == nullptr || inc_has_incumbent(state->incumbents) != 0) return 0;
    // The search qualifies the problem by its binary count, which nothing
    // before the tree may have taken.
    if (state->binaries < 0) mpre_count_int_bin(env, problem, state);
    int found = 0;
    double objective = kNone;
    // The worker's search: its own tick budget and lookahead; an exhausted
    // search proves nothing about the node's subtree, so it is not read.
    int status = heur_clique_search_task(env, state, problem, node_lp, ext, cbctx, node, 1, &found, &objective,
                                         nullptr, thread);
    if (found != 0 && heur_find_observer != nullptr) heur_find_observer(env, kHeurCliqueJobCode);
    status = after_run(env, state, problem, node_lp, controls, found, objective, 1, 0, status);
    if (found_out != nullptr) *found_out = found;
    return dettime_status(status) ? 0 : status;
}

}  // namespace zelmo
