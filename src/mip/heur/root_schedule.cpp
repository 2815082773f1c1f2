// The schedule of the primal heuristics at the root, in the root cut loop
// and at the nodes: which codes run, in which order and under which gates,
// the adaptive choice among the rounding codes 4 to 7 that learns from
// their successes, and the frequency rule that thins the node calls out
// while the heuristics keep failing.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

heur_dispatch_fn heur_schedule_dispatch = heur_dispatch;
heur_clique_job_fn heur_worker_clique_job = heur_dispatch_clique_job;

namespace {

constexpr int kHiddenSkipNodeSlack = 2070;
constexpr int kHiddenStatusAlways = 2115;
constexpr int kHiddenTableau = 2118;
constexpr int kHiddenBinaryHeur = 2142;
constexpr int kHiddenFixPropagate = 2155;
constexpr int kHiddenLocalSearch = 2182;
constexpr int kHiddenLocalTarget = 2184;
constexpr int kHiddenLocalMode = 2185;
constexpr int kProfHeurBegin = 6;
constexpr int kProfHeurEnd = 7;
constexpr double kNone = 1e75;
constexpr int kDeepInfeasibility = 200;
// The root's RINS repeats after an improvement: at most this many times,
// and only while the incumbent moved by more than this share of its value
// (a point barely better mostly differs from the last in a column or two,
// and its neighbourhood is the one just searched).
constexpr int kRootRinsRepeats = 4;
constexpr double kRootRinsMove = 1e-4;
// Nor once the incumbent lies within this share of its value of the bound.
constexpr double kRootRinsGap = 1e-2;

// The frequency rule: after many fruitless adaptive runs only every 20th,
// 40th, 80th or 100th node call goes past the short schedule.
bool thinned(std::uint64_t f, std::int64_t count) {
    if (f > 10 && count % 20 != 0) return true;
    if (f > 20 && count % 40 != 0) return true;
    if (f > 30 && count % 80 != 0) return true;
    return f > 40 && count % 100 != 0;
}

}  // namespace

int heur_root_driver(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found_out, double* objective_out, int root,
                     std::int64_t pump_suppress, int extended, int thread, int pass, int batch,
                     std::int64_t iter_offset) {
    search_controls* c = ext->controls;
    heur_rand_stream& rs = c->heur_random;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const std::int64_t step = c->seqnum_step > 0 ? c->seqnum_step : 1;
    const std::int64_t count = c->node_counter / step;
    ++c->heur_nesting;
    lim_call_prof_callback(env, kProfHeurBegin);
    if (root != 0) c->node_heur_skip = 0;
    *found_out = 0;
    *objective_out = kNone;
    clk_timer timer;
    clk_timer_init(&timer);
    if (state->summary.repeat == 0 && c->s.display_level > 0 && root != 0) clk_timer_start(env, &timer);
    else clk_timer_clear(&timer);
    if (c->s.heur_freq == 0 && thinned(rs.fruitless, count)) extended = 0;
    if (c->infeas_count < 0) heur_lp_infeasibility(env, problem, node_lp, c->s.int_tol, &c->infeas_count);

    std::uint64_t scanned = 0;
    int status = 0;
    auto no_cutoff = [&] { return state->incumbents == nullptr || inc_get_cutoff(env, state->incumbents) >= kNone; };
    auto take = [&](int found, double objective) {
        if (found == 0) return;
        *found_out = 1;
        *objective_out = objective;
        rs.fruitless = 0;
        if (clk_timer_is_valid(&timer)) clk_timer_ticks_mark(env, &timer);
    };
    // One start through the dispatcher; false when the status ends the call.
    auto start = [&](int code, int* found_here = nullptr) {
        // Each heuristic keeps to a budget of its own but may not see the
        // search's limits: the next one starts only while they hold.
        if ((status = lim_check_termination_for_mip(env)) != 0) return false;
        int found = 0;
        double objective = kNone;
        void* extra = code == 8 || code == 9 ? static_cast<void*>(c->x_work) : nullptr;
        status = heur_schedule_dispatch(env, state->heur, code, state, problem, nullptr, node_lp, ext, cbctx, node,
                                        extra, thread, pass, batch, iter_offset, &found, &objective, -1);
        take(found, objective);
        if (found_here != nullptr) *found_here = found;
        return status == 0;
    };
    auto schedule = [&]() {
        if (c->node_heur_skip == 0 && !start(2)) return;
        if (!start(3)) return;
        bool no_continuous = true;
        for (std::int32_t j = 0; j < n && no_continuous; ++j) no_continuous = d->ctype != nullptr && d->ctype[j] != 'C';
        if ((no_continuous || c->s.heur_freq != 0 || extended != 0) && !start(8)) return;
        if (root != 0 && param_int(env, ZLM_PARAM_MIPEMPHASIS) == 3 && state->cuts.cover_mir != -1 && !start(9)) return;
        if (root != 0 && pump_suppress == 0 && !lp_has_qconstr_type(problem) && param_int(env, ZLM_PARAM_FPHEUR) > 0 &&
            !start(10))
            return;
        if (extended == 0) return;
        for (int i = 1; i <= 4; ++i) {
            const std::uint64_t total = rs.successes[0] + rs.successes[1] + rs.successes[2] + rs.successes[3];
            const double w = (static_cast<double>(rs.successes[i - 1]) + 3.0) / (static_cast<double>(total) + 12.0);
            const double u = heur_rand_draw(&rs);
            if (clk_timer_is_valid(&timer) && clk_timer_interval_due(env, &timer, -1)) {
                chan_print(env, env->channel[kChanResults], "Heuristic still looking.\n");
                chan_flush(env->channel[kChanResults]);
                chan_flush(env->channel[kChanLog]);
            }
            if ((root != 0 || w > u) && (i != 4 || c->infeas_count <= kDeepInfeasibility)) {
                int found = 0;
                const bool go_on = start(3 + i, &found);
                if (found != 0) ++rs.successes[i - 1];
                else ++rs.fruitless;
                if (!go_on) return;
            }
        }
        if (root != 0) {
            for (int code : {12, 13, 14, 15, 16, 17})
                if (no_cutoff() && !start(code)) return;
        }
        if (root != 0 && no_cutoff() && param_int(env, kHiddenBinaryHeur) != 0) {
            bool all_binary = true;
            for (std::int32_t j = 0; j < n && all_binary; ++j) {
                ++scanned;
                all_binary = d->ctype != nullptr && d->ctype[j] == 'B';
            }
            if (all_binary) {
                int found = 0;
                double objective = kNone;
                status = heur_binary_submip(env, state, problem, node_lp, ext, cbctx, node, &found, &objective, thread);
                if (status != 0) return;
                if (found != 0) {
                    *found_out = 1;
                    *objective_out = objective;
                    rs.fruitless = 0;
                    if (state->nodelog != nullptr) {
                        status = mipprog_log_event(env, state->nodelog, state, c, node_lp,
                                                   c->node_counter + batch - 1, objective, batch,
                                                   state->progress.node_iterations + iter_offset, 1);
                        if (status != 0) return;
                    }
                    if (clk_timer_is_valid(&timer)) clk_timer_ticks_mark(env, &timer);
                }
                if (found != 0 || param_int(env, kHiddenStatusAlways) != 0)
                    if ((status = heur_search_status(env, problem, state, c->s.solution_limit)) != 0) return;
            }
        }
        if (root != 0 && no_cutoff() && param_int(env, kHiddenFixPropagate) != 0 && !start(33)) return;
        const int bits = param_int(env, kHiddenLocalSearch);
        if ((bits & (root != 0 ? 2 : 4)) != 0 &&
            (no_cutoff() || (param_dbl(env, kHiddenLocalTarget) != 0.0 && param_int(env, kHiddenLocalMode) != 0))) {
            if (!start(34)) return;
            const int mode = param_int(env, kHiddenLocalMode);
            if (no_cutoff() && (mode == 0 || mode == 1)) {
                param_set_int(env, kHiddenLocalMode, 2);
                const bool go_on = start(34);
                param_set_int(env, kHiddenLocalMode, mode);
                if (!go_on) return;
            }
        }
        if (root != 0) {
            const int rule = param_int(env, kHiddenTableau);
            const bool run = rule == 2 || (rule == 1 && no_cutoff()) ||
                             (rule == 0 && !lp_has_qconstr_type(problem) && param_int(env, ZLM_PARAM_FPHEUR) != -1 &&
                              no_cutoff());
            if (run) start(18);
        }
    };
    schedule();
    if (*found_out != 0) rs.fruitless = 0;
    if (root != 0) c->node_heur_skip = param_int(env, kHiddenSkipNodeSlack);
    lim_call_prof_callback(env, kProfHeurEnd);
    --c->heur_nesting;
    clk_charge(clk_current(env), scanned);
    return status;
}

int heur_root_run(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_ext* ext, callback_context* ctx,
                  mip_node* node, int after_loop, std::int64_t pump_arg) {
    search_controls* c = ext->controls;
    int found = 0;
    double objective = kNone;
    std::int64_t pump = pump_arg;
    int extended = 0;
    if (after_loop != 0) {
        pump = pump_arg != 0 ? 2100000000 : 0;
        extended = param_int(env, ZLM_PARAM_MIPEMPHASIS) == 1 && c->s.heur_freq == 0 ? 0 : 1;
    }
    int status = heur_root_driver(env, state, lp, lp->copy2, ext, ctx, node, &found, &objective, 1, pump, extended, 0,
                                  1, 1, 0);
    // The sub-MIP heuristics once the root's cut rounds are over.
    if (status != 0 || after_loop == 0) return status;
    const bool has_store = state->incumbents != nullptr;
    double last = has_store ? inc_get_objective_or_inf(state->incumbents) : kNone;
    status = heur_schedule_root(env, lp, state, ext, ctx, node);
    // A better incumbent moves the centre of the root's RINS: its new
    // neighbourhood is searched again while each search improves on the
    // last by more than a trace, a few times at most. The tree's calls come
    // far apart, and the cutoff the root hands the tree decides how much of
    // it is ever searched. Only in the user's own search, with heuristics
    // on, and not on quadratic constraints.
    const bool repeats = has_store && env->submip_depth == 0 && c->s.heur_freq != -1 && !lp_has_qconstr_type(lp);
    for (int round = 0; repeats && round < kRootRinsRepeats && status == 0 && inc_has_values(state->incumbents) != 0;
         ++round) {
        const double now = inc_get_objective_or_inf(state->incumbents);
        const double scale = std::max(1.0, std::fabs(now));
        if (now >= kNone || !(now < last - kRootRinsMove * scale)) break;
        // Close to the root's bound a neighbourhood search has little left
        // to find, and proving that costs as much as a find.
        if (std::fabs(c->node_objective) < kNone && now - c->node_objective <= kRootRinsGap * scale) break;
        last = now;
        int f = 0;
        double z = kNone;
        status = heur_schedule_dispatch(env, state->heur, 21, state, lp, nullptr, lp->copy2, ext, ctx, node, nullptr, 0,
                                        1, 1, 0, &f, &z, -1);
    }
    return status;
}

// The node processing's call: a node of the tree, no pump. The heuristics
// run on the worker that processes the node, as its context says: its
// thread number picks the cut pool a lazy-constraint callback's rows go to
// and the record its solutions are offered to, and a worker that offered
// as thread 0 never met the rows its own callback added, so a point the
// callback cut off was taken as an incumbent.
int heur_root_driver(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* ctx, mip_node* node, int* found, double* objective, int flags,
                     std::int64_t work_limit) {
    (void)work_limit;
    const int thread = ctx != nullptr ? ctx->thread : 0;
    return heur_root_driver(env, state, problem, node_lp, ext, ctx, node, found, objective, 0, 0, flags, thread, 1, 1,
                            0);
}

}  // namespace zelmo
