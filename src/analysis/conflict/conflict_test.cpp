// One question of the conflict search: is the current sub-problem
// infeasible? The working model is presolved or solved with the settings
// its mode asks for; a limit stop becomes an abort status of the conflict;
// before a solve the sub-problem may be written to a file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/conflict/conflict_search.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/problem_file.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip_results.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The node budget of a full solve of a MIP sub-problem once the first
// proof of infeasibility is known: this many times its nodes, and never
// fewer than the floor. A switched-off bound leaves an integer column free,
// and branch and bound on an infeasible problem with free integers may
// never end (p0033 under an objective cut, each bound a group of its own:
// one drop ran millions of nodes, the refinement over an hour). A test
// stopped at the budget decides nothing: it counts as possibly feasible,
// on a guess.
constexpr std::int64_t kSolveNodeFactor = 100;
constexpr std::int64_t kSolveNodeFloor = 20000;
// A search stopped at its budget without a point goes on once, from where
// it stopped, to this many times the budget, for a guess costs the answer
// its proof. What still stops there is counted on a guess. The retries of
// a refinement spend at most the ticks its searches spent before them:
// a search that cannot end (a freed general integer of gt2, whose drops
// ran 95,500 nodes to the budget and 382,000 to the retry's) leaves the
// refinement at most twice its ticks, not seventeen times its time.
constexpr std::int64_t kRetryNodeFactor = 4;
constexpr double kNoLimitSeconds = 1e75;

// Statuses that say the sub-problem has no solution, limits without one
// included (204: MIP iteration limit without a solution).
bool infeasible_status(int s) {
    switch (s) {
        case ZLM_STAT_INFEASIBLE: case ZLM_STAT_INForUNBD: case ZLM_STAT_ABORT_DUAL_OBJ_LIM: case ZLMMIP_INFEASIBLE:
        case ZLMMIP_NODE_LIM_INFEAS: case ZLMMIP_TIME_LIM_INFEAS: case ZLMMIP_MEM_LIM_INFEAS: case ZLMMIP_INForUNBD:
        case ZLMMIP_DETTIME_LIM_INFEAS: case 204: return true;
        default: return false;
    }
}

// The one start to explain as the problem's only start, judged by
// check-only start processing.
int install_mipstart(zlmenv* env, zlmlp* lp, const confl_mipstart* ms) {
    if (ms == nullptr) return ZLMERR_NO_MIPSTART;
    const int n = mst_get_num(env, lp, nullptr);
    int st = n > 0 ? mst_del_range(env, lp, 0, n - 1) : 0;
    const std::int64_t beg = 0;
    if (st == 0) st = mst_add(env, lp, 1, ms->count, &beg, ms->ind, ms->val, &ms->effort, nullptr);
    if (st == 0) {
        param_store_int_unchecked(env, ZLM_PARAM_ADVIND, 1);
        mst_set_check_only(mst_of(lp), 1);
    }
    return st;
}

int solve(zlmenv* env, zlmlp* lp) {
    if (lp_is_mip(lp)) return lpopt_drive_mip(env, lp, nullptr);
    if (lp_has_qobj_type(lp)) return lpopt_solve_qp(env, lp, nullptr);
    if (lp_has_qconstr_type(lp)) {
        const param_saved adv = param_remember(env, ZLM_PARAM_ADVIND), pre = param_remember(env, ZLM_PARAM_PREIND),
                          red = param_remember(env, ZLM_PARAM_REDUCE);
        param_set_int(env, ZLM_PARAM_ADVIND, 0);
        param_set_int(env, ZLM_PARAM_PREIND, 1);
        param_set_int(env, ZLM_PARAM_REDUCE, param_int(env, ZLM_PARAM_REDUCE) | 1);
        const int st = lpopt_solve_barrier(env, lp, nullptr, -1);
        param_put_back(env, red);
        param_put_back(env, pre);
        param_put_back(env, adv);
        return st;
    }
    int st = lpopt_solve_lp(env, lp, nullptr);
    if (st == ZLMERR_SINGULAR || st == -ZLMERR_SINGULAR) {
        // A basis the simplex could not repair decides nothing about the
        // sub-problem (etamacro under its objective cut, every bound in one
        // group, met one while the groups were filtered): it is solved again
        // from the slack basis by the primal simplex.
        const param_saved adv = param_remember(env, ZLM_PARAM_ADVIND);
        param_set_int(env, ZLM_PARAM_ADVIND, 0);
        st = lpopt_solve_primal(env, lp, nullptr);
        param_put_back(env, adv);
    }
    return st;
}

// The search of a MIP test, once more from where it stopped at its node
// budget: up to kRetryNodeFactor times the budget (within the caller's node
// limit) and within the refinement's retry allowance of ticks. A stop at
// that allowance, not at the caller's limits, reads as the budget's stop.
int retry_search(confl_model* md, std::int64_t budget, std::int64_t limit) {
    zlmenv* env = md->env;
    zlmlp* lp = md->lp;
    const std::int64_t more = std::min(limit, kRetryNodeFactor * budget);
    if (more <= budget || md->retry_ticks >= md->search_ticks) return 0;
    const std::uint64_t allowance = md->search_ticks - md->retry_ticks;
    param_set_long(env, ZLM_PARAM_NODELIM, more);
    const std::uint64_t start = clk_count(clk_current(env));
    int c = lim_push_frame_limits(env, kNoLimitSeconds, clk_ticks_from_count(allowance));
    if (c != 0) return c;
    c = solve(env, lp);
    lim_pop_frame(env);
    md->retry_ticks += clk_count(clk_current(env)) - start;
    // The refinement's own tick limit, left in force, is what the caller
    // set: a stop there ends the refinement as it would have anyway.
    const bool capped = lp->status == ZLMMIP_DETTIME_LIM_INFEAS || lp->status == ZLMMIP_DETTIME_LIM_FEAS;
    if (c == 0 && capped && clk_count(clk_current(env)) < lim_get_tick_limit(env))
        lp->status = lp->status == ZLMMIP_DETTIME_LIM_FEAS ? ZLMMIP_NODE_LIM_FEAS : ZLMMIP_NODE_LIM_INFEAS;
    return c;
}

}  // namespace

int confl_test(confl_model* md, int mode, int* error) {
    zlmenv* env = md->env;
    zlmlp* lp = md->lp;
    const param_saved nodelim = param_remember(env, ZLM_PARAM_NODELIM);
    const param_saved scrind = param_remember(env, ZLM_PARAM_SCRIND);
    if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) < 2) param_set_int(env, ZLM_PARAM_SCRIND, 0);
    const std::int64_t limit = param_long(env, ZLM_PARAM_NODELIM);
    const std::int64_t solve_budget =
        mode == kConflModeSolve && lp_is_mip(lp) && md->node_budget > 0 &&
                std::max(kSolveNodeFloor, kSolveNodeFactor * md->node_budget) < limit
            ? std::max(kSolveNodeFloor, kSolveNodeFactor * md->node_budget)
            : -1;
    int c = 0;
    int result = 1;
    bool solved = true;
    md->undecided = 0;
    md->guessed = 0;
    md->at_tolerance = 0;
    if (mode == kConflModePresolve) {
        solved = false;
        if (param_int(env, ZLM_PARAM_PREIND) != 0) {
            const param_saved variant = param_remember(env, kParamPresolveVariant);
            param_set_int(env, kParamPresolveVariant, 0);
            c = pre_run_presolve_api(env, lp, lp_has_qobj_type(lp) ? 1 : 2100000000);
            param_put_back(env, variant);
            solved = true;
        }
    } else {
        // The node budget of this test's search: one of ours below the
        // caller's node limit, which stays the caller's own.
        std::int64_t budget = -1;
        if (mode == kConflModeLimitSolve && md->node_budget > 1 && md->node_budget < limit) budget = md->node_budget;
        if (mode == kConflModeSolve && solve_budget > 0) budget = solve_budget;
        if (mode == kConflModeLimitSolve && md->node_budget > 1)
            param_set_long(env, ZLM_PARAM_NODELIM, std::min(limit, md->node_budget));
        if (mode == kConflModeSolve && solve_budget > 0) param_set_long(env, ZLM_PARAM_NODELIM, solve_budget);
        if (mode == kConflModeMipStart) c = install_mipstart(env, lp, md->mipstart);
        if (c == 0) {
            const std::uint64_t start = clk_count(clk_current(env));
            c = solve(env, lp);
            if (lp_is_mip(lp)) md->search_ticks += clk_count(clk_current(env)) - start;
            // The search resumes its tree under the larger budget; the
            // refinement's time and tick limits hold it as they held the
            // first run.
            if (c == 0 && budget > 0 && lp_is_mip(lp) && lp->status == ZLMMIP_NODE_LIM_INFEAS)
                c = retry_search(md, budget, limit);
        } else {
            solved = false;
        }
    }
    if (solved || mode == kConflModePresolve) {
        const int ac = c < 0 ? -c : c;
        if (ac == ZLMERR_PRESLV_INForUNBD || ac == ZLMERR_PRESLV_INF || ac == ZLMERR_PRESLV_UNBD) {
            result = 0;
            c = 0;
        } else if (ac == ZLMERR_PRESLV_TIME_LIM) {
            lp->status = ZLM_STAT_ABORT_TIME_LIM;
            c = 0;
        } else if (ac == ZLMERR_PRESLV_DETTIME_LIM) {
            lp->status = ZLM_STAT_ABORT_DETTIME_LIM;
            c = 0;
        } else if (ac == ZLMERR_Q_NOT_POS_DEF && lp_has_qconstr_type(lp)) {
            md->undecided = ac;
            c = 0;
        } else if (ac == ZLMERR_INT_TOO_BIG) {
            // Switched-off bounds leave integer columns free, and the search
            // may meet a value it cannot branch on: the sub-problem is not
            // decided, so it counts as one that may be feasible.
            c = 0;
            md->guessed = 1;
        } else {
            result = infeasible_status(lp->status) ? 0 : 1;
        }
    }
    if (mode == kConflModeSolve && lp_is_mip(lp)) {
        if (c == 0 && result == 0 && md->node_budget < 0) {
            const std::int64_t nodes = mip_get_node_cnt(env, lp);
            md->node_budget = nodes > 0 ? nodes : 1;
        } else if (solve_budget > 0 && lp->status == ZLMMIP_NODE_LIM_INFEAS) {
            lp->status = ZLMMIP_FEASIBLE;
            result = 1;
            md->guessed = 1;
        } else if (solve_budget > 0 && lp->status == ZLMMIP_NODE_LIM_FEAS) {
            // A point found before the budget: feasible, no guess.
            lp->status = ZLMMIP_FEASIBLE;
            result = 1;
        }
    }
    if (mode == kConflModeLimitSolve) {
        if (c == 0 && result == 0 && md->node_budget < 0) {
            const std::int64_t nodes = mip_get_node_cnt(env, lp);
            md->node_budget = nodes > 0 ? nodes : -1;
        } else if (md->node_budget > 1 && md->node_budget < limit && lp->status == ZLMMIP_NODE_LIM_FEAS) {
            // A point found before the budget: feasible, no guess.
            lp->status = ZLMMIP_FEASIBLE;
            result = 1;
        } else if (md->node_budget > 1 && md->node_budget < limit && lp->status == ZLMMIP_NODE_LIM_INFEAS) {
            // Not proven infeasible within the nodes the first proof needed
            // and the retry's: counted as feasible.
            lp->status = ZLMMIP_FEASIBLE;
            result = 1;
            md->guessed = 1;
        }
    }
    // An LP's optimum is a point of the sub-problem only where it meets
    // the rows and bounds without leaning on the tolerance.
    if (c == 0 && result == 1 && solved && mode != kConflModePresolve && lp->status == ZLM_STAT_OPTIMAL &&
        !lp_is_mip(lp) && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp)) {
        int verdict = 1;
        c = confl_lp_confirm_feasible(env, lp, &verdict);
        if (c == 0 && verdict == 0) result = 0;
        if (c == 0 && verdict < 0) md->guessed = md->at_tolerance = 1;
    }
    if (error != nullptr) *error = c < 0 ? -c : c;
    param_put_back(env, nodelim);
    param_put_back(env, scrind);
    return result;
}

int confl_dump_name(const char* pattern, std::int64_t iteration, char* out) {
    if (pattern == nullptr || out == nullptr) return 0;
    // The pattern becomes a format of our own making: its one integer
    // conversion widened to long long, everything else literal text.
    std::string fmt;
    int conversions = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') {
            fmt += *p;
            continue;
        }
        if (p[1] == '%') {
            fmt += "%%";
            ++p;
            continue;
        }
        std::string conv = "%";
        ++p;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) conv += *p++;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            conv += *p++;
            if (++digits > 3) return 0;
        }
        if (*p == '\0' || std::strchr("diuxXo", *p) == nullptr) return 0;
        conv += "ll";
        conv += *p;
        fmt += conv;
        if (++conversions > 1) return 0;
    }
    if (conversions != 1) return 0;
    const int w = std::snprintf(out, kConflDumpNameRoom, fmt.c_str(), static_cast<long long>(iteration));
    if (w < 0 || w >= kConflDumpNameRoom) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int confl_dump_subproblem(zlmenv* env, zlmlp* lp, std::int64_t iteration) {
    const char* pattern = param_str(env, kParamConflictDumpFormat);
    if (pattern == nullptr || pattern[0] == '\0' || std::strrchr(pattern, '.') == pattern) return 0;
    char name[kConflDumpNameRoom];
    if (!confl_dump_name(pattern, iteration, name)) return 0;
    // The file is no work of the refinement: its ticks go to the dummy.
    clk_suspend(env);
    const int st = io_writeprob(env, lp, name, nullptr);
    clk_resume(env);
    return st;
}

int confl_abort_status(int s) {
    switch (s) {
        case ZLM_STAT_ABORT_IT_LIM: case 203: case 204: return ZLM_STAT_CONFLICT_ABORT_IT_LIM;
        case ZLM_STAT_ABORT_TIME_LIM: case ZLMMIP_TIME_LIM_FEAS: case ZLMMIP_TIME_LIM_INFEAS:
            return ZLM_STAT_CONFLICT_ABORT_TIME_LIM;
        case ZLM_STAT_ABORT_USER: case ZLMMIP_ABORT_FEAS: case ZLMMIP_ABORT_INFEAS: return ZLM_STAT_CONFLICT_ABORT_USER;
        case ZLM_STAT_ABORT_DETTIME_LIM: case ZLMMIP_DETTIME_LIM_FEAS: case ZLMMIP_DETTIME_LIM_INFEAS:
            return ZLM_STAT_CONFLICT_ABORT_DETTIME_LIM;
        case ZLMMIP_NODE_LIM_FEAS: case ZLMMIP_NODE_LIM_INFEAS: return ZLM_STAT_CONFLICT_ABORT_NODE_LIM;
        case ZLMMIP_MEM_LIM_FEAS: case ZLMMIP_MEM_LIM_INFEAS: return ZLM_STAT_CONFLICT_ABORT_MEM_LIM;
        default: return 0;
    }
}

int confl_stop_check(confl_state* s) {
    if (s->error != 0 || s->conflict_status != 0) return 1;
    const int mapped = confl_abort_status(s->lp->status);
    if (mapped == 0) return 0;
    s->conflict_status = mapped;
    return 1;
}

int confl_stop_check_code(confl_state* s, int* error) {
    const int stop = confl_stop_check(s);
    if (s->error != 0 && error != nullptr) *error = s->error;
    return stop;
}

int confl_run_test(confl_state* s) {
    if (s->error != 0) return 1;
    zlmenv* env = s->env;
    if (const int t = lim_check_termination(env); t != 0) {
        if (err_is_error_code(t)) {
            s->error = t;
        } else {
            s->lp->status = t;
        }
        confl_stop_check(s);
        return 1;
    }
    ++s->tests;
    int result = 1;
    if (s->mode == kConflModePropagate) {
        // Every run starts from the base bounds: a tightening seen by an
        // earlier sub-problem need not hold in this one.
        s->engine->reset_pending = 1;
        result = prop_propagate(s->engine, clk_current(env)) != 0 ? 0 : 1;
    } else if (s->model != nullptr) {
        confl_dump_subproblem(env, s->lp, s->iterations);
        result = confl_test(s->model, s->mode, &s->error);
        if (result != 0 && s->model->guessed != 0) ++s->guesses;
    }
    confl_stop_check(s);
    return result;
}

}  // namespace zelmo
