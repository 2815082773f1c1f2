// Which sub-MIP heuristics run at the root and at the nodes: the
// neighbourhood codes, the sub-MIP without incumbent, the zero-objective
// sub-MIP, local branching, the heuristics that work from known solutions,
// and the repair of MIP starts the set-up could not complete. Nothing here
// does heuristic work: every decision ends in a dispatch of a code.
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/search/progress.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr std::int64_t kFar = 9223372036800000000LL;
constexpr int kHiddenCode27Interval = 2074;
constexpr int kHiddenCode24Interval = 2078;
constexpr int kHiddenLevel = 2076;
constexpr int kHiddenCode32 = 2077;
constexpr int kHiddenCode31Interval = 2119;
// Sub-MIPs inside a sub-MIP's search may run their own neighbourhoods, one
// level further down at most: deeper ones cost more than they find.
constexpr int kDeepestSchedule = 1;

bool multiple(std::int64_t n, std::int64_t f) { return f > 0 && n % f == 0; }

bool has_sos(const zlmlp* lp) { return lp->data->sos != nullptr && lp->data->sos->count > 0; }

// One schedule call: its outputs, the dispatch and the counts it reads.
struct schedule_call {
    zlmenv* env;
    mip_solve_state* state;
    zlmlp* problem;
    zlmlp* node_lp;
    mip_ext* ext;
    callback_context* cbctx;
    mip_node* node;
    int thread;
    int* found;
    double* objective;
    search_controls* c;
    std::int64_t raw;   // the schedule node count
    std::int64_t step;
    std::int64_t n;     // raw / step
    bool heur_on;

    schedule_call(zlmenv* e, mip_solve_state* s, zlmlp* p, zlmlp* lp, mip_ext* x, callback_context* cb, mip_node* nd,
                  int t, int* f, double* o)
        : env(e), state(s), problem(p), node_lp(lp), ext(x), cbctx(cb), node(nd), thread(t), found(f), objective(o),
          c(x->controls) {
        raw = c->node_counter;
        step = c->seqnum_step > 0 ? c->seqnum_step : 1;
        n = raw / step;
        heur_on = c->s.heur_freq != -1;
        *found = 0;
        *objective = kNone;
        ++c->heur_nesting;
    }
    ~schedule_call() { --c->heur_nesting; }

    // Dispatches code; *exact receives the found flag as the routine gave it.
    int run(int code, int start_index = -1, int* exact = nullptr) {
        int f = 0;
        double z = kNone;
        const int rc = heur_schedule_dispatch(env, state->heur, code, state, problem, nullptr, node_lp, ext, cbctx,
                                              node, nullptr, thread, 1, 1, 0, &f, &z, start_index);
        if (exact != nullptr) *exact = f;
        if (f != 0 && (exact == nullptr || f == 1)) {
            *found = 1;
            *objective = z;
        }
        return rc;
    }
    bool incumbent() const { return inc_has_incumbent(state->incumbents) != 0; }
    bool values() const { return inc_has_values(state->incumbents) != 0; }
    // A centre for the RINS family: the incumbent's values, else those of
    // the user's problem, which a repeated presolve that cut the problem
    // down by the incumbent's cutoff may have left without a crushed copy.
    bool reference() const {
        return values() || heur_user_incumbent_known(problem, cbctx != nullptr ? cbctx->user_problem : nullptr);
    }
    // Node distance since the incumbent was found; far for one from before
    // the latest restart.
    bool before_restart() const { return inc_get_restart(state->incumbents) < state->summary.restarts; }
};

// Codes 11 and 26 over every kept start; one tick unit per start handled.
int repair_loop(schedule_call& k) {
    for (std::int32_t i = 0; i < k.state->delayed_count; ++i) {
        if (int rc = k.run(11, i); rc != 0) return rc;
        if (int rc = k.run(26, i); rc != 0) return rc;
    }
    clk_charge(clk_current(k.env), static_cast<std::uint64_t>(k.state->delayed_count));
    return 0;
}

void report(zlmenv* env, mip_solve_state* state, const char* text) {
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) == 0) return;
    if (state->nodelog != nullptr) {
        mipprog_log_text(env, state->nodelog, "%s", text);
    } else {
        chan_print(env, env->channel[kChanResults], "%s", text);
    }
}

}  // namespace

// ---------------------------------------------------------------- kept MIP starts

void heur_delayed_free(zlmenv* env, mip_solve_state* state) {
    if (state == nullptr || state->delayed_starts == nullptr) return;
    for (std::int32_t i = 0; i < state->delayed_count; ++i) mem_free_env(env, &state->delayed_starts[i]);
    mem_free_env(env, &state->delayed_starts);
    state->delayed_count = 0;
}

int heur_delayed_keep(zlmenv* env, mip_solve_state* state, const double* values, std::int32_t n) {
    auto** grown = mem_env_alloc_array<double*>(env, state->delayed_count + 1);
    double* copy = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (grown == nullptr || copy == nullptr) {
        mem_free_env(env, &grown);
        mem_free_env(env, &copy);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t i = 0; i < state->delayed_count; ++i) grown[i] = state->delayed_starts[i];
    for (std::int32_t j = 0; j < n; ++j) copy[j] = values[j];
    grown[state->delayed_count] = copy;
    mem_free_env(env, &state->delayed_starts);
    state->delayed_starts = grown;
    ++state->delayed_count;
    return 0;
}

// The kept starts of the user's problem, in the searched problem's columns.
// A start that the presolve's map cannot carry over is left out.
int heur_delayed_take_over(zlmenv* env, zlmlp* user, zlmlp* searched, mip_solve_state* state) {
    if (user == nullptr || user == searched || state->delayed_count > 0 || user->mip == nullptr) return 0;
    mip_solve_state* from = user->mip->solve_state;
    if (from == nullptr || from == state || from->delayed_count == 0) return 0;
    const std::int32_t n = searched->data->ncols;
    env_array<double> out(env, n);
    if (out.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < from->delayed_count; ++i) {
        if (user->presolve == nullptr || post_crush_x(env, user, from->delayed_starts[i], out.p) != 0) continue;
        if (int rc = heur_delayed_keep(env, state, out.p, n); rc != 0) return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- schedules

int heur_schedule_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int at_root, int full,
                       int thread) {
    schedule_call k(env, state, problem, node_lp, ext, cbctx, node, thread, found, objective);
    search_controls* c = k.c;
    if (c->s.p2070 != 0 || env->submip_depth > kDeepestSchedule) return 0;
    const bool quadratic = lp_has_qconstr_type(problem) != 0;
    const int level = param_int(env, kHiddenLevel);
    const std::int64_t rins = param_long(env, ZLM_PARAM_RINSHEUR);
    int status = 0;
    if (full != 0) {
        if (at_root == 0 && multiple(k.n, param_long(env, kHiddenCode27Interval)) && (status = k.run(27)) != 0)
            return status;
        if (!k.incumbent() && multiple(k.n, param_long(env, kHiddenCode24Interval)) && (status = k.run(24)) != 0)
            return status;
        if (at_root != 0) {
            if (!quadratic && !has_sos(problem) && !k.incumbent() && (level == 1 || level == 2) &&
                (status = k.run(28)) != 0)
                return status;
            if (k.heur_on && !quadratic && param_int(env, kHiddenCode32) != 0 && (status = k.run(32)) != 0)
                return status;
        }
    }
    // The RINS family, around an incumbent with values (or the user's).
    if (k.reference()) {
        const double budget = lim_time_budget(env);
        std::int64_t t = -1;
        int code = 0;
        if (full == 0) {
            t = rins;
        } else if (c->s.rins_freq >= 1 && multiple(k.n, c->s.rins_freq)) {
            code = 19;
        } else if (rins == 0 && k.heur_on && k.raw == 0 && inc_get_submit_flag(state->incumbents) != 0) {
            code = 20;
        } else if (budget < kNone) {
            if (rins != 0 || !k.heur_on) t = 1;
            else if (param_int(env, ZLM_PARAM_MIPEMPHASIS) == 2 || k.n % 100 != 0) t = 0;
            else if (clk_timer_seconds(env, &c->run_timer) > 0.9 * budget) {
                env->status_flags |= kEnvFlagTimeNearlyUsed;
                code = 20;
            }
            else t = 0;
        } else {
            t = rins;
        }
        // The count rule runs at every point, whatever the calls before it
        // found: each node relaxation moves the neighbourhood's centre.
        if (code == 0 && t == 0 && k.heur_on) {
            if (k.n % 1000 == 0) code = 21;
            else if (k.n % 200 == 0) code = 22;
        }
        if (code != 0) {
            const int before = *found;
            *found = 0;
            status = k.run(code);
            if (*found == 0) *found = before;
            if (status != 0) return status;
        }
    }
    if (at_root != 0 && !quadratic && !k.incumbent() && level >= 0 && level <= 2) {
        int exact = 0;
        if ((status = k.run(35, -1, &exact)) != 0) return status;
    }
    if (full != 0 && state->delayed_count > 0) {
        const std::int64_t r = c->s.repair_tries;
        bool repair;
        if (at_root == 0 || state->summary.restarts > 0 || !k.heur_on || r != 0) {
            const std::int64_t m = k.n + state->node_offset;
            repair = r > 0 && m % 100 == 0 && m < 100 * r;
        } else {
            repair = true;
        }
        if (repair) {
            const int before = *found;
            *found = 0;
            status = repair_loop(k);
            const bool success = *found != 0;
            if (!success) *found = before;
            if (status != 0) return status;
            report(env, state, success ? "Repair heuristic succeeded.\n" : "Repair heuristic found nothing.\n");
        }
    }
    if (at_root != 0 && full != 0 && param_int(env, ZLM_PARAM_LBHEUR) == 1 && !quadratic && !has_sos(problem) &&
        k.values())
        status = k.run(29);
    return status;
}

int heur_schedule_solutions(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                            callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    schedule_call k(env, state, problem, node_lp, ext, cbctx, node, thread, found, objective);
    search_controls* c = k.c;
    const double budget = lim_time_budget(env);
    if (c->s.p2070 != 0 || env->submip_depth > kDeepestSchedule) return 0;
    int status = 0;
    const std::int64_t f23 = c->s.p2090;
    bool run23 = f23 >= 1 && multiple(k.n, f23);
    if (!run23 && budget < kNone && f23 == 0 && k.heur_on && param_int(env, ZLM_PARAM_MIPEMPHASIS) != 2 &&
        k.n % 100 == 0 && param_dbl(env, ZLM_PARAM_POLISHTIME) == 0.0 &&
        clk_timer_seconds(env, &c->run_timer) > 0.9 * budget) {
        env->status_flags |= kEnvFlagTimeNearlyUsed;
        run23 = true;
    }
    if (run23 && (status = k.run(23)) != 0) return status;
    const bool stale = k.before_restart();
    // The schedule count the incumbent was found at: the node number it
    // records holds the earlier passes' nodes too, which the schedule count
    // does not, so after a restart the distances measured from it stayed
    // short of the waits by all the earlier passes' nodes.
    const std::int64_t found_at = inc_get_serial(state->incumbents);
    const std::int64_t f30 = c->s.p2089;
    if (f30 > 0 && multiple(k.n, f30)) {
        std::int64_t m = kFar, l = kFar;
        if (!stale) {
            m = std::min((k.raw - c->crossover_nodes) / k.step, (k.raw - found_at) / k.step);
            l = c->node_counter - found_at;
        }
        if ((f30 == 1 || (m >= f30 && l > 1)) && (status = k.run(30)) != 0) return status;
    }
    if (lp_has_qconstr_type(problem)) return 0;
    const std::int64_t b = param_long(env, kHiddenCode31Interval);
    if (b > 0 || (b == 0 && k.heur_on)) {
        std::int64_t h = kFar, g = kFar;
        if (!stale) {
            h = (k.raw - found_at) / k.step;
            g = c->node_counter - found_at;
        }
        if (h >= (b == 0 ? 100 : b) && g >= 1) status = k.run(31);
    }
    return status;
}

int heur_delayed_starts(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    schedule_call k(env, state, problem, node_lp, ext, cbctx, node, thread, found, objective);
    return repair_loop(k);
}

int heur_schedule_root(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_ext* ext, callback_context* ctx,
                       mip_node* node) {
    if (int rc = heur_delayed_take_over(env, ctx != nullptr ? ctx->user_problem : nullptr, lp, state); rc != 0)
        return rc;
    int found = 0;
    double objective = kNone;
    // A later pass's root repairs the kept starts once more, where the
    // schedule's own repair rule would not.
    if (state->delayed_count > 0 && state->summary.restarts > 0 && ext->controls->s.repair_tries == 0) {
        if (int rc = heur_delayed_starts(env, state, lp, lp->copy2, ext, ctx, node, &found, &objective, 0); rc != 0)
            return rc;
        report(env, state, found != 0 ? "Delayed MIP starts produced solution.\n" : "Delayed MIP starts found nothing.\n");
    }
    return heur_schedule_node(env, state, lp, lp->copy2, ext, ctx, node, &found, &objective, 1, 1, 0);
}

// Node processing's call after the node relaxation of a node still to be
// divided: the node schedule, and the clique search of a parallel tree.
// The schedules run on the worker that processes the node, as its context
// says (0 at the root and in a one-thread search): its number names the
// cut pool its lazy-constraint callback adds rows to, where the completion
// of a candidate must look for them, and the incumbent record it offers to.
int heur_repair_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* ctx, mip_node* node, int* found, double* objective) {
    const int worker = ctx != nullptr ? ctx->thread : 0;
    int status = heur_schedule_node(env, state, problem, node_lp, ext, ctx, node, found, objective, 0, 1, worker);
    // A parallel tree search runs the clique search once as a job of its
    // first worker, while the search has no incumbent (the job itself
    // returns at once with one, or when the problem does not qualify). The
    // search reads only the problem, the clique table and the global bounds,
    // which every worker shares when the tree starts, and it draws nothing
    // at random: run by every worker it would repeat one search as many
    // times, each run holding its worker's batch (and, in deterministic
    // mode, the turns of the others) for its whole budget. Later points are
    // the checkpoint's requests. The workers number their nodes in steps of
    // their count.
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (status == 0 && c != nullptr && c->clique_job_done == 0 && c->seqnum_step > 1 && worker == 0 &&
        !inc_has_incumbent(state->incumbents)) {
        c->clique_job_done = 1;
        int f = 0;
        status = heur_worker_clique_job(env, state, problem, node_lp, ext, ctx, node, worker, &f);
        if (status == 0 && f != 0) {
            *found = 1;
            *objective = inc_get_objective(state->incumbents);
        }
    }
    return status;
}

// The heuristics that work from known solutions: the incumbent's, or else
// the pool's. Node processing calls them at every node once the node is
// settled, divided or not: they fix columns to known solutions within the
// global bounds, so a node that is pruned serves them as well as one that
// is divided, and on a tree that prunes most of its nodes they wait for a
// divided one no longer.
int heur_node_scheduler2(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* user_problem, zlmlp* node_lp,
                         mip_ext* ext, callback_context* ctx, mip_node* node, int* found, double* objective) {
    *found = 0;
    *objective = kNone;
    zlmlp* user = user_problem != nullptr ? user_problem : ctx != nullptr ? ctx->user_problem : nullptr;
    if (!inc_has_values(state->incumbents) && pool_is_empty(user != nullptr ? user : problem) != 0) return 0;
    return heur_schedule_solutions(env, state, problem, node_lp, ext, ctx, node, found, objective,
                                   ctx != nullptr ? ctx->thread : 0);
}

// The root's repair call: both of the above in turn.
int heur_repair(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* user_problem, zlmlp* node_lp,
                mip_ext* ext, callback_context* ctx, mip_node* node, int* found, double* objective, int flags) {
    (void)flags;
    int status = heur_repair_node(env, state, problem, node_lp, ext, ctx, node, found, objective);
    if (status != 0) return status;
    int f = 0;
    double z = kNone;
    status = heur_node_scheduler2(env, state, problem, user_problem, node_lp, ext, ctx, node, &f, &z);
    if (f != 0) {
        *found = 1;
        *objective = z;
    }
    return status;
}

}  // namespace zelmo
