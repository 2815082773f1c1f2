// Solution polishing after the tree search: whether the status the search
// stopped with starts it, the announcement, the polishing settings of the
// controls and parameters, the second tree search from the pending node,
// and every changed setting put back on all paths.
#include "mip/search/polish_start.hpp"

#include <cctype>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Decides after a tree search whether polishing follows, and if so runs a second tree search under
// changed settings. bc_polish_start asks bc_polish_follows about the stopping status, checks that
// the incumbent has values, takes a snapshot with save, changes controls, parameters and limits,
// searches again and calls restore. Two modes share that path: a polish-after trigger goes on
// through disarm_triggers and bc_reset_deadlines, a plain polishing time through time_limits. The
// snapshot has to precede the first change, and no return lies between it and restore.
constexpr int kHiddenPolishBound = 2120;
// Lies above the 209999999 that bc_polish_requested tests counts against, as kNoValue lies above
// its 1e74 for times, so a trigger holding either one reads as not requested.
constexpr std::int64_t kNoCount = 9223372036800000000LL;
constexpr double kNoValue = 1e75;
constexpr int kStatText = 512;

// Every setting polishing changes, as it was before.
struct polish_saved {
    std::int64_t restart_nodes;  // the state's node checkpoint
    double after_agap, after_gap;
    std::int64_t after_node, after_sol;
    double after_time, after_dettime;
    double epagap, epgap;
    std::int64_t hidden_restart;
    double hidden_bound;
    double tilim;
    std::int64_t node_limit, solution_limit, p2133;
    std::int64_t rins_freq, p2089, display_interval;
    // Whether env->limits existed at the time of save; deadline and tick_limit hold saved values
    // only when it is true and stay zero otherwise.
    bool frame;
    double deadline;
    std::uint64_t tick_limit;
};

polish_saved save(zlmenv* env, const mip_solve_state* s, const search_controls* c) {
    polish_saved v{};
    v.restart_nodes = s->node_checkpoint;
    v.after_agap = param_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP);
    v.after_gap = param_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP);
    v.after_node = param_long(env, ZLM_PARAM_POLISHAFTERNODE);
    v.after_sol = param_long(env, ZLM_PARAM_POLISHAFTERINTSOL);
    v.after_time = param_dbl(env, ZLM_PARAM_POLISHAFTERTIME);
    v.after_dettime = param_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME);
    v.epagap = param_dbl(env, ZLM_PARAM_EPAGAP);
    v.epgap = param_dbl(env, ZLM_PARAM_EPGAP);
    v.hidden_restart = param_long(env, kRestartNodeLimit);
    v.hidden_bound = param_dbl(env, kHiddenPolishBound);
    v.tilim = param_dbl(env, ZLM_PARAM_TILIM);
    v.node_limit = c->s.node_limit;
    v.solution_limit = c->s.solution_limit;
    v.p2133 = c->s.p2133;
    v.rins_freq = c->s.rins_freq;
    v.p2089 = c->s.p2089;
    v.display_interval = c->s.display_interval;
    v.frame = env->limits != nullptr;
    if (v.frame) {
        v.deadline = env->limits->deadline;
        v.tick_limit = env->limits->tick_limit;
    }
    return v;
}

void restore(zlmenv* env, const polish_saved& v, mip_solve_state* s, search_controls* c) {
    s->node_checkpoint = v.restart_nodes;
    param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP, v.after_agap);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP, v.after_gap);
    param_set_long(env, ZLM_PARAM_POLISHAFTERNODE, v.after_node);
    param_set_long(env, ZLM_PARAM_POLISHAFTERINTSOL, v.after_sol);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTERTIME, v.after_time);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME, v.after_dettime);
    param_set_dbl(env, ZLM_PARAM_EPAGAP, v.epagap);
    param_set_dbl(env, ZLM_PARAM_EPGAP, v.epgap);
    param_set_long(env, kRestartNodeLimit, v.hidden_restart);
    param_set_dbl(env, kHiddenPolishBound, v.hidden_bound);
    param_set_dbl(env, ZLM_PARAM_TILIM, v.tilim);
    c->s.node_limit = v.node_limit;
    c->s.solution_limit = v.solution_limit;
    c->s.p2133 = v.p2133;
    c->s.rins_freq = v.rins_freq;
    c->s.p2089 = v.p2089;
    c->s.display_interval = v.display_interval;
    // Both checks are needed: without a frame at save time the zeros in v would become the
    // deadline, and without limits now there is nothing to write to.
    if (v.frame && env->limits != nullptr) {
        env->limits->deadline = v.deadline;
        env->limits->tick_limit = v.tick_limit;
        env->limits->next_check = 0;
    }
}

// The long status text with its first letter in upper case.
const char* status_text(int status, char* buffer) {
    if (lp_get_statstring(status, buffer) == nullptr) buffer[0] = '\0';
    // The cast matters because toupper is undefined for negative values other than EOF, and a
    // plain char may be negative. An empty text stays empty.
    buffer[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[0])));
    return buffer;
}

const char* trigger_reason(int status) {
    switch (status) {
        case ZLMMIP_OPTIMAL_TOL: return " (PolishAfterEpGap, PolishAfterEpAGap)";
        case 104: return " (PolishAfterIntSol)";
        case 105: return " (PolishAfterNode)";
        case 107: return " (PolishAfterTime)";
        case 131: return " (PolishAfterDetTime)";
        case 203: return " (PolishAfterIteration)";
        // A null return makes announce print the status text instead, as for 106 or 108, which can
        // start polishing but have no entry here.
        default: return nullptr;
    }
}

void announce(zlmenv* env, int status, bool trigger, double seconds) {
    clk_suspend_guard parked(env);
    zlmchannel* out = env->channel[kChanResults];
    char text[kStatText];
    if (!trigger) {
        chan_print(env, out, "\n%s.\n", status_text(status, text));
        chan_print(env, out,
                   seconds >= 1e6 ? "Spending an additional %.4e seconds polishing solution.\n\n"
                                  : "Spending an additional %.0f seconds polishing solution.\n\n",
                   seconds);
        return;
    }
    chan_print(env, out, "\nStarting condition for polishing reached");
    if (const char* reason = trigger_reason(status)) chan_print(env, out, "%s", reason);
    else chan_print(env, out, " (%s)", status_text(status, text));
    chan_print(env, out, ".\n");
    chan_print(env, out, "Starting solution polishing.\n\n");
}

// Polishing for a fixed time: no node, solution or gap limit, and a
// deadline the polishing time from now with no tick limit.
void time_limits(zlmenv* env, mip_solve_state* s, search_controls* c, double seconds) {
    c->s.node_limit = c->s.solution_limit = c->s.p2133 = kNoCount;
    param_set_dbl(env, ZLM_PARAM_EPGAP, 0);
    param_set_dbl(env, ZLM_PARAM_EPAGAP, 0);
    if (s->pool != nullptr) {
        pool_set_epgap(s->pool, 0);
        pool_set_epagap(s->pool, 0);
    }
    if (env->limits != nullptr) {
        // The limit is counted from start_time, so the time already used is added first: with 160
        // seconds elapsed and 30 to polish, the value passed is 190. Passing 30 alone would name a
        // moment already past.
        const double elapsed = clk_now_kind(env->limits->cpu_clock) - env->limits->start_time;
        lim_reset_limits(env, elapsed + seconds, kNoValue);
    }
}

// The triggers fire once.
void disarm_triggers(zlmenv* env) {
    // These are the values bc_polish_requested takes for unset: 0 for both gaps, a count above
    // 209999999 and a time of at least 1e74. With all six in place it reports no request while the
    // second search runs.
    param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP, 0);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP, 0);
    param_set_long(env, ZLM_PARAM_POLISHAFTERNODE, kNoCount);
    param_set_long(env, ZLM_PARAM_POLISHAFTERINTSOL, kNoCount);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTERTIME, kNoValue);
    param_set_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME, kNoValue);
}

bool problem_has_values(const zlmlp* lp) {
    // Any link of this chain may be null, and a break anywhere counts as having no values.
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return false;
    const incumbent_store* store = lp->mip->solve_state->incumbents;
    return store != nullptr && inc_has_x(store) != 0;
}

}  // namespace

int bc_polish_follows(zlmenv* env, int status) {
    // Each limit status is compared with its own trigger, strictly: with POLISHAFTERNODE at 500
    // and NODELIM at 1000, status 105 gives 1. With both at 1000 the trigger was no tighter than
    // the user's limit, and only a positive POLISHTIME gives 1.
    const bool polish_time = param_dbl(env, ZLM_PARAM_POLISHTIME) > 0;
    switch (status) {
        case ZLMMIP_OPTIMAL_TOL:
            // For gaps the larger tolerance is met first, so the comparison is turned round: a
            // trigger gap of 0.05 against an EPGAP of 0.0001 starts polishing.
            return param_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP) > param_dbl(env, ZLM_PARAM_EPAGAP) ||
                   param_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP) > param_dbl(env, ZLM_PARAM_EPGAP) || polish_time;
        case 105:
        case 106:
            return param_long(env, ZLM_PARAM_POLISHAFTERNODE) < param_long(env, ZLM_PARAM_NODELIM) || polish_time;
        case 104:
            return param_long(env, ZLM_PARAM_POLISHAFTERINTSOL) < param_long(env, ZLM_PARAM_INTSOLLIM) || polish_time;
        case 107:
        case 108: return param_dbl(env, ZLM_PARAM_TILIM) > param_dbl(env, ZLM_PARAM_POLISHAFTERTIME) || polish_time;
        case 131:
        case 132:
            return param_dbl(env, ZLM_PARAM_DETTILIM) > param_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME) || polish_time;
        case 109:
        case 110:
        case 113:
        case 114:
        case 203:
        case 204: return polish_time;
        default: return 0;
    }
}

int bc_polish_start(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, int status) {
    search_controls* c = lp != nullptr && lp->mip != nullptr ? lp->mip->controls : nullptr;
    if (s == nullptr || c == nullptr || !bc_polish_follows(env, status)) return status;
    const double polish_time = param_dbl(env, ZLM_PARAM_POLISHTIME);
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) != 0;
    // Polishing needs a point to work from. With only a trigger the status stands; an explicit
    // polishing time turns the missing point into a failure status, FAIL_FEAS when the original
    // problem's state holds values and FAIL_INFEAS when it does not.
    if (s->incumbents == nullptr || inc_has_values(s->incumbents) == 0) {
        if (polish_time <= 0) return status;
        clk_suspend_guard parked(env);
        if (problem_has_values(orig_lp)) {
            if (display) chan_print(env, env->channel[kChanResults], "\nTrouble polishing MIP start.\n\n");
            return ZLMMIP_FAIL_FEAS;
        }
        if (display)
            chan_print(env, env->channel[kChanResults], "\nPolishing requested, but no solution to polish.\n\n");
        return ZLMMIP_FAIL_INFEAS;
    }
    // Has to be read before disarm_triggers, after which the answer would be 0. A set trigger
    // takes precedence over a polishing time when both are present.
    const bool trigger = bc_polish_requested(env).requested != 0;
    // Without a trigger this is the answer when the second search runs out of time: with display
    // off, polishing after status 105 that stops with 107 returns 105. Other results are passed
    // on.
    int started = status;
    if (display) {
        started = bc_limit_status_final(orig_lp, lp, s, status);
        announce(env, started, trigger, polish_time);
    }
    const polish_saved saved = save(env, s, c);
    c->s.rins_freq = 1;
    c->s.p2089 = 1;
    if (c->s.display_interval > 0) c->s.display_interval = 1;
    param_set_long(env, kRestartNodeLimit, -1);
    s->node_checkpoint = -1;
    param_set_dbl(env, kHiddenPolishBound, kNoValue);
    if (trigger) {
        // The trigger's deadline made the search stop; polishing runs to
        // the user's limits.
        disarm_triggers(env);
        bc_reset_deadlines(env);
    } else {
        time_limits(env, s, c, polish_time);
    }

    int result = 0;
    // From here errors are carried in result instead of returned, so restore is reached even when
    // the copy is missing or the node fails to load.
    if (lp->copy2 == nullptr) result = ZLMERR_NULL_POINTER;
    else if (s->pending_node != nullptr)
        result = bc_load_pending_node(env, lp, s, lp->copy2, lp->mip, lp->data->ctype, lp->data->indicators,
                                      s->pending_node);
    if (result == 0) result = bc_tree_search(env, orig_lp, lp, &s->pending_node);
    // Polishing for a time ends with the time it was given: the search
    // before it decided the outcome.
    if (!trigger && (result == 107 || result == 108 || result == 131 || result == 132)) result = started;
    restore(env, saved, s, c);
    return result;
}

}  // namespace zelmo
