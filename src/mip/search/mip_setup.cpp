// The entry of every MIP optimization: settings that depend on the problem
// and the installed callbacks are resolved, what the search cannot take is
// refused, the solve state is prepared, and every setting the run changed
// is put back on every path, errors included. A problem that needs a
// search the library cannot run yet ends with 1811 and no MIP status.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/benders/benders.hpp"
#include "mip/async_progress.hpp"
#include "mip/core_presolve.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/pool.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/pool/progress.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_body.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "mip/search/restart/post_mip_state.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The MIP presolve driver and the MIP-start processing.
int mpre_presolve(zlmenv* env, zlmlp* lp, int mode);
int mipstart_process_all(zlmenv* env, zlmlp* lp, clk_timer* t_total, int had_state, int* added);
int mst_rebuild_from_solutions(zlmenv* env, zlmlp* lp);
int heur_start_trivial(zlmenv* env, zlmlp* lp, clk_timer* timer);

namespace {

constexpr int kAdvInd = 1001, kClockType = 1006, kSimDisplay = 1019, kPreInd = 1030, kPrintOutcome = 1043;
constexpr int kReduce = 1057, kPreLinear = 1058, kSiftDisplay = 1076, kOptimalityTarget = 1131;
constexpr int kBendersStrategy = 1501, kEpInt = 2010, kMipDisplay = 2012, kStartAlg = 2025, kSubAlg = 2026;
constexpr int kMipEmphasis = 2058, kRepeatPresolve = 2064, kFpHeur = 2098, kPoolIntensity = 2107;
constexpr int kMipSearch = 2109, kQuietCallbacks = 2121, kPolishAfterTime = 2130, kPolishAfterDetTime = 2151;
constexpr int kBarAlg = 3007, kBarDisplay = 3010, kBarCrossAlg = 3018, kNetDisplay = 5005;
// The big-M ratio limit: presolve rounds and restarts run only while it is
// at its default, no limit.
constexpr int kBigMRatio = 2096;
constexpr int kRootTaskLevel = 2149, kProbe = 2042, kNodeFileInd = 2016;
constexpr int kNodeFileMemory = 9012, kTeamStopped = 9034;
constexpr std::int32_t kChangeMipState = 53;
constexpr int kSaved[] = {kPoolIntensity, kMipSearch, kBendersStrategy, kRootTaskLevel, kPreLinear, kReduce,
                          kRepeatPresolve, 2114, 2115, 2112, 2113, kClockType};
constexpr int kDisplays[] = {kPrintOutcome, kSimDisplay, kBarDisplay, kNetDisplay, kSiftDisplay};
constexpr int kSavedCount = sizeof(kSaved) / sizeof(kSaved[0]);
constexpr int kDisplayCount = sizeof(kDisplays) / sizeof(kDisplays[0]);
constexpr double kNoPolish = 1e75;
constexpr int kEpRhs = 1016;
// The feasibility tolerance of a second search, the tightest the parameter
// takes, and its integrality tolerance (the floor the set-up keeps for a
// run at 0, which would branch on rounding noise).
constexpr double kTightEpRhs = 1e-9;
constexpr double kTightEpInt = 1e-9;

// Set while a search runs again at the tight feasibility tolerance (below):
// the caller's tolerance, which that search's final check applies, or 0.
thread_local double retry_user_eprhs = 0.0;

bool control_callbacks_installed(const zlmenv* env) {
    const cb_registry* r = env->callbacks;
    if (r == nullptr) return false;
    for (const cb_slot& s : r->mip_control)
        if (s.fn != nullptr) return true;
    return false;
}

void warn(zlmenv* env, const char* text) { chan_print(env, env->channel[kChanWarning], "%s", text); }
void error_line(zlmenv* env, const char* text) { chan_print(env, env->channel[kChanError], "%s", text); }

}  // namespace

void bc_display_silence(zlmenv* env, int* save) {
    for (int i = 0; i < kDisplayCount; ++i) {
        save[i] = env->mip_display_save[i];
        env->mip_display_save[i] = param_int(env, kDisplays[i]);
        param_set_int(env, kDisplays[i], 0);
    }
}

void bc_display_restore(zlmenv* env, const int* save) {
    for (int i = 0; i < kDisplayCount; ++i) {
        param_set_int(env, kDisplays[i], env->mip_display_save[i]);
        env->mip_display_save[i] = save[i];
    }
}

namespace {

// What one call changes and must give back: the settings in force at entry,
// the pseudo-random state, and the problem's own bound arrays while the
// binaries are searched within [-0.5, 1.5].
struct setup_frame {
    zlmenv* env;
    zlmlp* lp;
    int saved[kSavedCount];
    int displays[kDisplayCount];  // the caller's copy of the environment's display save
    double epint;
    double polish_time;
    double polish_dettime;
    std::uint64_t random_state;
    double* lb_original;
    double* ub_original;
    clk_timer t_total;
    clk_timer t_root;
    clk_timer t_bc;
    clk_timer t_aux;
    // The MIP status is the verdict of check-only start processing: it
    // judges the starts, not the problem, and is never kept as the
    // problem's outcome.
    bool starts_verdict = false;

    setup_frame(zlmenv* e, zlmlp* l) : env(e), lp(l), lb_original(nullptr), ub_original(nullptr) {
        clk_timer_start(env, &t_total);
        clk_timer_start(env, &t_root);
        clk_timer_init(&t_bc);
        clk_timer_init(&t_aux);
        rand_get_state(env, &random_state);
        rand_reset(env);
        for (int i = 0; i < kSavedCount; ++i) saved[i] = param_int(env, kSaved[i]);
        bc_display_silence(env, displays);
        epint = param_dbl(env, kEpInt);
        polish_time = param_dbl(env, kPolishAfterTime);
        polish_dettime = param_dbl(env, kPolishAfterDetTime);
    }

    ~setup_frame() {
        if (env_is_valid(env)) {
            bc_display_restore(env, displays);
            for (int i = 0; i < kSavedCount; ++i) param_set_int(env, kSaved[i], saved[i]);
            if (polish_time < kNoPolish) param_set_dbl(env, kPolishAfterTime, polish_time);
            if (polish_dettime < kNoPolish) param_set_dbl(env, kPolishAfterDetTime, polish_dettime);
            param_set_dbl(env, kEpInt, epint);
            rand_set_state(env, random_state);
        }
        unclamp();
    }

    // Searches every binary from the first one outside [0, 1] within
    // [-0.5, 1.5] on copies of the bound arrays; 1001 when they cannot be made.
    int clamp_binaries() {
        lp_data* d = lp->data;
        if (d->ctype == nullptr) return 0;
        std::int32_t first = 0;
        const std::int32_t n = d->ncols;
        while (first < n && !(d->ctype[first] == 'B' && (d->lb[first] < 0 || d->ub[first] > 1))) ++first;
        clk_charge_env(env, static_cast<std::uint64_t>(first));
        if (first == n) return 0;
        // The copies stand for the whole bound arrays: the range columns
        // behind the structural ones are read (and the room behind them
        // written) through them as through the arrays they replace.
        const std::int32_t held = std::max(d->ncols_rng, n);
        const std::int32_t room = std::max(d->colcap, held);
        auto* lb = static_cast<double*>(mem_env_alloc(env, sizeof(double) * static_cast<std::uint64_t>(room)));
        auto* ub = static_cast<double*>(mem_env_alloc(env, sizeof(double) * static_cast<std::uint64_t>(room)));
        if (lb == nullptr || ub == nullptr) {
            mem_free_env(env, &lb);
            mem_free_env(env, &ub);
            return ZLMERR_NO_MEMORY;
        }
        std::memcpy(lb, d->lb, sizeof(double) * static_cast<std::size_t>(held));
        std::memcpy(ub, d->ub, sizeof(double) * static_cast<std::size_t>(held));
        for (std::int32_t j = first; j < n; ++j) {
            if (d->ctype[j] != 'B') continue;
            lb[j] = std::fmax(lb[j], -0.5);
            ub[j] = std::fmin(ub[j], 1.5);
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n - first));
        lb_original = d->lb;
        ub_original = d->ub;
        d->lb = lb;
        d->ub = ub;
        return 0;
    }

    void unclamp() {
        if (lb_original == nullptr) return;
        lp_data* d = lp->data;
        mem_free_env(env, &d->lb);
        mem_free_env(env, &d->ub);
        d->lb = lb_original;
        d->ub = ub_original;
        lb_original = ub_original = nullptr;
    }
};

// The optimality target's warnings and refusal, with the change to MIQP
// that the global target asks of a quadratic problem without types.
int check_optimality_target(zlmenv* env, zlmlp* lp) {
    int target = param_int(env, kOptimalityTarget);
    if (!lp_is_mip(lp) && lp_has_qobj_type(lp) && target == 3) {
        warn(env, "Warning: global optimality target changes problem type to MIQP.\n");
        if (int rc = mip_chg_prob_type(env, lp, kProbMiqp, nullptr); rc != 0) return rc;
    }
    if (target == 2) {
        warn(env,
             "Warning: Value ZLM_OPTIMALITYTARGET_FIRSTORDER for ZLMPARAM_OptimalityTarget is only available for "
             "continuous QP.\n");
        return ZLMERR_NOT_FOR_MIP;
    }
    if (target == 3 && (!lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)))
        warn(env,
             "Warning: Value ZLM_OPTIMALITYTARGET_OPTIMALGLOBAL for ZLMPARAM_OptimalityTarget is only available for "
             "QP and MIQP.\n");
    return 0;
}

// The node algorithms against the problem's quadratic parts.
int check_algorithms(zlmenv* env, zlmlp* lp) {
    const int sub = param_int(env, kSubAlg);
    const int cross = param_int(env, kBarCrossAlg);
    if (sub == 4 && cross == -1 && param_int(env, kBarAlg) == 3)
        warn(env,
             "Warning:  Barrier algorithm is set to 3 and MIP subproblems are\n"
             "          being solved by barrier without crossover.  The ability\n"
             "          to detect infeasibility is improved by setting the\n"
             "          barrier crossover choice to 0, 1 or 2.\n");
    if (lp_has_qobj_type(lp) && sub == 3) {
        error_line(env, "MIQP subproblems can not be solved using the ");
        error_line(env, "hybrid network optimizer.\n");
        return ZLMERR_NOT_FOR_QP;
    }
    if (!lp_has_qconstr_type(lp)) return 0;
    const int root = param_int(env, kStartAlg) == 0 ? 4 : param_int(env, kStartAlg);
    const int node = sub == 0 ? 4 : sub;
    if ((root == 4 || node == 4) && cross != 0 && cross != -1) {
        error_line(env, "Crossover not available for QCP solvers.\n");
        return ZLMERR_NOT_FOR_QCP;
    }
    // Both read as 4 when automatic: only the automatic settings pass.
    if (param_int(env, kStartAlg) != 0 || sub != 0) {
        error_line(env, "MIQCP root and subproblem settings must be automatic.\n");
        return ZLMERR_NOT_FOR_QCP;
    }
    if (param_int(env, kFpHeur) > 0)
        warn(env, "Warning: Feasibility pump heuristic not available for MIQCP. Proceeding without.\n");
    return 0;
}

// An unpresolved MIQP whose objective is not convex over its free columns.
int check_convex_objective(zlmenv* env, zlmlp* lp) {
    if (!lp_has_qobj_type(lp) || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    if (param_int(env, kOptimalityTarget) == 3) return 0;
    if (qp_terms_all_fixed(lp, clk_current(env))) return 0;
    if (!lp->q_obj->q->diagonal && lp->q_obj->chol == nullptr) {
        if (int rc = qp_factor_q(env, lp->q_obj, lp->data->objsense); rc != 0) return rc;
    }
    if (qp_is_convex(lp, 1, clk_current(env))) return 0;
    return err_print(env, ZLMERR_Q_NOT_POS_DEF, "objective");
}

int use_presolve(const zlmenv* env, const zlmlp* lp) {
    const int adv = param_int(env, kAdvInd);
    const int pre = param_int(env, kPreInd);
    if (adv == 2) return pre != 0 ? 1 : 0;
    if (lp->presolve != nullptr || pre == 0) return 0;
    if (adv == 1 && lp->base != nullptr && lp->base->basis != nullptr) return 0;
    return 1;
}

// The pool and the incumbent-keeping settings for the run; 0 or an error.
int prepare_pool(zlmenv* env, zlmlp* lp) {
    if (param_int(env, kAdvInd) == 0 && pool_populate_phase(lp) != 2) {
        if (solution_pool* p = pool_get_of_problem(lp, nullptr); p != nullptr) pool_reset_counts(p);
    }
    solution_pool* pool = pool_get_of_problem(lp, nullptr);
    pool_filter_set* filters = pool_get_filter_set(lp, nullptr);
    if (pool_capacity_param(env) > 0) {
        if (pool == nullptr) {
            if (int rc = pool_prepare(&pool, env, lp, kPoolProblem); rc != 0) return rc;
        }
        if (filters == nullptr) {
            if (int rc = pool_filterset_get_or_create(&filters, env, lp); rc != 0) return rc;
        }
    }
    // Solutions stored before the problem changed belong to another
    // problem, and the queries answer as if there were no pool until the
    // set-up starts it afresh over the columns as they are now.
    if (pool != nullptr && pool->change_level != 0) {
        pool_clear(env, pool, filters);
        pool_reset_counts(pool);
        pool_filterset_reset_populate(filters);
        int done = 0;
        if (int rc = pool_refresh_types(env, lp, &done); rc != 0) return rc;
        pool_note_problem_change(env, lp, 0);
    }
    const int phase = pool_populate_phase(lp);
    if (filters == nullptr) {
        param_set_int(env, 2112, 1);
        param_set_int(env, 2113, 0);
        param_set_int(env, 2115, 0);
    } else {
        int intensity = param_int(env, kPoolIntensity);
        if (intensity == 0 && phase == 0) {
            intensity = 1;
            param_set_int(env, kPoolIntensity, 1);
        }
        if (intensity > 1) param_set_int(env, 2114, 2);
        if (intensity > 2) param_set_int(env, 2112, 0);
        if (intensity == 4) param_set_int(env, kReduce, 1);
        if (phase == 2) {
            param_set_int(env, 2112, 0);
            param_set_int(env, 2113, 1);
            if (intensity != 4) param_set_int(env, 2115, 1);
        }
        if (param_int(env, 2115) != 0) {
            param_set_int(env, 2112, 0);
            if (param_int(env, 2113) == 0) param_set_int(env, 2113, 1);
        }
        // A more intense run than the last one starts the MIP state afresh.
        if (filters->intensity_used != -1 && filters->intensity_used < param_int(env, kPoolIntensity))
            chg_notify(env, lp, kChangeMipState);
    }
    if (param_int(env, kAdvInd) == 0 && phase != 2) chg_notify(env, lp, kChangeMipState);
    // A check-only run judges its starts alone: what an earlier run left in
    // store would cut off a start that is feasible but not better.
    if (const mipstart_set* starts = mst_of(lp); starts != nullptr && starts->check_only != 0)
        chg_notify(env, lp, kChangeMipState);
    if (lp->status >= 120 && lp->status <= 126) chg_notify(env, lp, kChangeMipState);
    if (pool != nullptr || filters != nullptr) return pool_apply_params(pool, filters, env);
    return 0;
}

// The user's cutoff in force, on the minimising scale of p's store.
double user_cutoff_of(zlmenv* env, const zlmlp* p) {
    return p->data->objsense < 0 ? -param_dbl(env, ZLM_PARAM_CUTLO) : param_dbl(env, ZLM_PARAM_CUTUP);
}

// The solve states of the problem and of its reduced problem take this
// run's populate phase, and their incumbent stores re-read the settings
// that steer them, the user's cutoff among them.
void reload_store_params(zlmenv* env, zlmlp* lp) {
    auto reload = [env](zlmlp* p) {
        mip_solve_state* s = p != nullptr && p->mip != nullptr ? p->mip->solve_state : nullptr;
        if (s == nullptr) return;
        s->pool_filter_phase = pool_populate_phase(p);
        if (s->incumbents == nullptr) return;
        inc_reload_params(env, s->incumbents);
        // A store made by an earlier run knows only the cutoff of that run:
        // the starts and the search offer to it before the root hands it
        // this run's, and a point between the two would pass.
        inc_set_user_cutoff(env, s->incumbents, user_cutoff_of(env, p));
    };
    reload(lp);
    if (lp->presolve != nullptr) reload(lp->presolve->reduced_lp);
}

// The incumbent store of p's solve state when an earlier run left in it an
// incumbent on the wrong side of the cutoff now in force; null otherwise.
incumbent_store* cut_off_store(zlmenv* env, zlmlp* p) {
    mip_solve_state* s = p != nullptr && p->mip != nullptr ? p->mip->solve_state : nullptr;
    if (s == nullptr || s->incumbents == nullptr || !inc_has_incumbent(s->incumbents)) return nullptr;
    const double t = user_cutoff_of(env, p);
    return t < 1e75 && inc_get_objective(s->incumbents) > inc_loosen_user_cutoff(s->incumbents, t) ? s->incumbents
                                                                                                    : nullptr;
}

// Whether the problem's state, or its presolved copy's, holds such an
// incumbent.
bool kept_incumbent_cut_off(zlmenv* env, zlmlp* lp) {
    return cut_off_store(env, lp) != nullptr ||
           (lp->presolve != nullptr && cut_off_store(env, lp->presolve->reduced_lp) != nullptr);
}

// An unfinished search resumed under a cutoff tighter than its incumbent
// keeps its tree (what the incumbent pruned, the tighter cutoff prunes too)
// but not the incumbent, which no longer serves this run: it goes on as a
// search that has none, and ends infeasible unless it finds one within the
// cutoff. The solution pool keeps what it holds.
void drop_cut_off_incumbents(zlmenv* env, zlmlp* lp) {
    if (incumbent_store* s = cut_off_store(env, lp); s != nullptr) inc_drop_incumbent(env, s);
    if (lp->presolve == nullptr) return;
    if (incumbent_store* s = cut_off_store(env, lp->presolve->reduced_lp); s != nullptr) inc_drop_incumbent(env, s);
}

// The presolved copy the body searches, or the problem itself.
int presolve_for_search(zlmenv* env, zlmlp* lp, int use, int represolve_mode) {
    if (lp->presolve != nullptr) return 0;
    if (use == 0) {
        // Range columns behind the structural ones, indicator implications,
        // or semi-continuous and semi-integer columns (which the search
        // knows only through their switch binaries) need the presolved
        // copy's mode 2 even with presolve off.
        const bool extended = lp->data->ncols_rng > lp->data->ncols || lp->data->indicators != nullptr ||
                              mip_num_semicont(env, lp) > 0 || mip_num_semiint(env, lp) > 0;
        if (extended) return mpre_presolve(env, lp, 2);
        if (lp_has_qconstr_type(lp)) return mpre_presolve(env, lp, 1);
        if (lp_has_qobj_type(lp) && param_int(env, kOptimalityTarget) == 3) return mpre_presolve(env, lp, 2);
        return 0;
    }
    const bool harder = param_int(env, kProbe) > 1 || param_long(env, kRestartNodeLimit) >= 0 ||
                        param_int(env, kMipEmphasis) == 3 || represolve_mode > 0;
    // Presolve rounds, unless repeated presolve is off: presolved, prepared
    // and probed like a root, and presolved again while that shrinks the
    // problem by a tenth more each round. The root does not probe again
    // what the last round probed. A reduced problem presolve cannot take
    // again is searched as the first presolve left it.
    if (represolve_mode != 0 && param_dbl(env, kBigMRatio) > 5e74 && (param_int(env, kReduce) & 1) != 0 &&
        lp_is_mip(lp) && lp->data->indicators == nullptr && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp) &&
        bc_represolve_allowed(env, lp) != 0) {
        clk_timer timer;
        clk_timer_init(&timer);
        const int rc = post_mip_presolve_rounds(env, lp, param_int(env, kProbe), &timer, 0.1, 0.1, nullptr);
        // A round that proved nothing better than what it carried back is
        // left (101, 103) ends as a presolve that found the problem
        // infeasible: the problem's own store says whether a point exists.
        if (rc == ZLMMIP_OPTIMAL || rc == ZLMMIP_INFEASIBLE) return ZLMERR_PRESLV_INF;
        return rc == kNestedWrongShape ? 0 : rc;
    }
    return mpre_presolve(env, lp, harder ? 1 : 0);
}

bool node_file_failure(int status) {
    const int magnitude = status < 0 ? -status : status;
    return magnitude == kNodeFileMemory || (magnitude >= 1801 && magnitude <= 1803);
}

// The proven bound of a search on the reduced problem, in that problem's
// objective, and its incumbent's value there (none: kNoIncumbent).
constexpr double kNoIncumbent = 1e75;
struct inner_bound {
    double bound = -kNoIncumbent;
    double incumbent = kNoIncumbent;
};

// The caller's problem answers the result queries with the figures of the
// search that ran on its reduced problem: nodes, iterations, cuts, the
// root's cost and the node-LP fault record. The bound waits for the
// incumbent's return (see carry_bound).
inner_bound carry_figures(mip_solve_state* own, const mip_solve_state* inner) {
    own->root_flag = inner->root_flag;
    own->progress = inner->progress;
    own->node_base = inner->node_base;
    own->iteration_base = inner->iteration_base;
    own->root_ticks = inner->root_ticks;
    own->root_seconds = inner->root_seconds;
    own->fault = inner->fault;
    inner_bound b;
    b.bound = std::max(inner->best_bound, inner->summary.best_bound);
    if (inner->bounds != nullptr) b.bound = std::max(b.bound, mipprog_best_bound(inner->bounds));
    // The tree's figures leave out the nodes the search dropped unsettled.
    b.bound = std::min(b.bound, inner->unsettled_bound);
    if (inner->incumbents != nullptr && inc_has_incumbent(inner->incumbents))
        b.incumbent = inc_get_objective(inner->incumbents);
    return b;
}

// The reduced problem keeps what presolve took out of the objective as its
// offset, so a point has the same value in both problems and the search's
// bound holds for the caller as it stands. With an incumbent on both sides
// the shift is still read off it, which absorbs the rounding of the
// offset's sums. A bound is never above the incumbent (minimisation
// form), and an optimum reached by presolve alone, or a search that closed
// its gap, is its own bound.
void carry_bound(zlmlp* lp, const inner_bound* inner, int final_status) {
    mip_solve_state* own = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (own == nullptr) return;
    const bool has_incumbent = own->incumbents != nullptr && inc_has_incumbent(own->incumbents);
    const double incumbent = has_incumbent ? inc_get_objective(own->incumbents) : kNoIncumbent;
    if (inner != nullptr && inner->bound > -kNoIncumbent) {
        const double shift = has_incumbent && inner->incumbent < kNoIncumbent ? incumbent - inner->incumbent : 0.0;
        own->best_bound = std::max(own->best_bound, inner->bound + shift);
        own->summary.best_bound = std::max(own->summary.best_bound, inner->bound + shift);
    }
    if (!has_incumbent) return;
    if (inner == nullptr && final_status == ZLMMIP_OPTIMAL) own->best_bound = incumbent;
    own->best_bound = std::min(own->best_bound, incumbent);
    own->summary.best_bound = std::min(own->summary.best_bound, incumbent);
}

// A reduced problem whose state the presolve rounds made while it
// answered to itself has a search pool of its own columns and width, where
// their root tasks put their points: from the switch on, the search pools
// in the caller's columns, and a pool of both would hand the caller points
// of the reduced space whenever the widths agree (populate returned the
// optimum with a column removed and the rest shifted). Its points go to
// the caller's pool through the reduction, and the pool is made again in
// the caller's columns.
int answer_to_caller(zlmenv* env, zlmlp* lp, zlmlp* searched) {
    solution_pool** slot = pool_search_slot(searched);
    const bool own_pool = slot != nullptr && *slot != nullptr && pool_owner(searched) != lp->user_origin;
    if (own_pool)
        if (int rc = pool_merge_search(env, lp, 0); rc != 0 && rc != ZLMERR_NO_SOLNPOOL) return rc;
    searched->user_origin = lp->user_origin;
    if (!own_pool) return 0;
    pool_free(env, slot);
    solution_pool* made = nullptr;
    return pool_prepare(&made, env, searched, kPoolSearch);
}

// The search of a presolved copy: the body runs on the reduced problem,
// and its incumbent is carried back into the caller's problem, whose MIP
// status then follows the reduced problem's.
int search_presolved(zlmenv* env, zlmlp* lp, setup_frame& frame) {
    presolve_state* ps = lp->presolve;
    // Which reductions presolve was allowed: above 1 dual, odd primal.
    const int kind = ps->p_preind != 0 ? ps->p_reduce : 0;
    // A reduced problem without columns is a point presolve made by itself:
    // nothing is left to search, and the point goes back as such.
    zlmlp* searched = ps->reduced_lp != nullptr && ps->reduced_lp->data->ncols > 0 ? ps->reduced_lp : nullptr;
    int status = 0;
    int final_status = 0;
    inner_bound bound;
    bool bound_known = false;
    if (searched != nullptr) {
        lp_unscale(env, searched);
        // The reduced problem answers to the caller's problem: its pools,
        // filters, user cuts and lazy constraints are the caller's.
        if (int rc = answer_to_caller(env, lp, searched); rc != 0) return rc;
        status = bc_mip_optimize(env, lp, &searched, &frame.t_total, &frame.t_bc, &frame.t_aux, 0, frame.polish_time,
                                 frame.polish_dettime, frame.epint);
        // The body may have presolved again (a new reduced problem) or
        // found the problem solved by presolve alone (none).
        searched = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
        mip_solve_state* own = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
        const mip_solve_state* inner =
            searched != nullptr && searched->mip != nullptr ? searched->mip->solve_state : nullptr;
        if (own != nullptr && inner != nullptr) {
            bound = carry_figures(own, inner);
            bound_known = true;
        }
        final_status = searched != nullptr ? searched->status : lp->status;
        if (kind > 1 && final_status == ZLMMIP_INFEASIBLE) final_status = ZLMMIP_INForUNBD;
        if (kind % 2 == 1 && final_status == ZLMMIP_UNBOUNDED) final_status = ZLMMIP_INForUNBD;
        if (node_file_failure(status)) final_status = ZLMMIP_FAIL_INFEAS_NO_TREE;
        if (status != 0 && status < 1000 && status > -1000) status = 0;
    }
    if (status != 0) {
        // A search that failed after it found a point still hands the point
        // back: the caller's problem takes it through the postsolve, as at
        // a normal end; a failure of that leaves the status without one.
        if (lp->presolve != nullptr && searched != nullptr && !bc_incumbent_has_x(lp)) {
            const clk_suspend_guard uncounted(env);
            post_uncrush_solution(env, lp, kUncrushMip);
        }
        // What the search proved still holds (a limit inside a repeated
        // presolve ends here, after passes that proved a bound).
        carry_bound(lp, bound_known ? &bound : nullptr, 0);
        if (inc_problem_has_incumbent(lp)) lp->status = ZLMMIP_FEASIBLE;
        return status;
    }
    if (lp->presolve == nullptr) {
        lp->status = final_status;
        return 0;
    }
    const int uncrush = post_uncrush_solution(env, lp, kUncrushMip);
    if (uncrush != 0) {
        lp->status = uncrush == ZLMERR_PRESLV_INF || uncrush == 1117 || uncrush == 1118 ? 0 : ZLMMIP_FAIL_FEAS;
        return uncrush;
    }
    if (searched == nullptr) {
        // Presolve alone solved the problem: its point went to the caller's
        // own search pool, from which the problem's pool takes it.
        final_status = bc_optimal_status(env, lp);
        if (int rc = pool_merge_search(env, lp, 1); rc != 0) return rc;
    }
    if (final_status == ZLMMIP_FAIL_INFEAS_NO_TREE && inc_problem_has_incumbent(lp))
        final_status = ZLMMIP_FAIL_FEAS_NO_TREE;
    carry_bound(lp, bound_known ? &bound : nullptr, final_status);
    lp->status = final_status;
    return 0;
}

// The steps between entry and the body; the frame puts things back.
// A MIP status reached before any search ends the optimization with it.
// No search runs to merge its pool: the points found join the problem's
// pool here, where the pool queries read it. A limit with a point in store
// is its "solution found" member; an optimum within the gap stays one, as
// the fresh state (no open node, no root) would read it as proven.
int end_before_search(zlmenv* env, zlmlp* lp, int status) {
    lp->status = status == ZLMMIP_OPTIMAL_TOL ? status : bc_limit_status_final(lp, lp, lp->mip->solve_state, status);
    return pool_merge_search(env, lp, 0);
}

int run(zlmenv* env, zlmlp* lp, setup_frame& frame, bool* made_state, int* order_made) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (frame.saved[2] == 0) param_set_int(env, kBendersStrategy, -1);
    const bool callbacks = control_callbacks_installed(env);
    const int search = param_int(env, kMipSearch);
    if (search == 0) {
        if (callbacks && param_int(env, kQuietCallbacks) == 0) {
            warn(env, "Warning: Control callbacks may disable some MIP features.\n");
            param_set_int(env, kMipSearch, 1);
        } else {
            param_set_int(env, kMipSearch, 2);
        }
    } else if (search == 2 && callbacks) {
        return ZLMERR_MIPSEARCH_WITH_CALLBACKS;
    }
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_unscale(env, lp);
    if (frame.polish_time < kNoPolish) param_set_dbl(env, kPolishAfterTime, kNoPolish);
    if (frame.polish_dettime < kNoPolish) param_set_dbl(env, kPolishAfterDetTime, kNoPolish);
    int represolve_mode = 0;
    if (param_int(env, kPreInd) != 0) {
        represolve_mode = param_int(env, kRepeatPresolve);
        const int emphasis = param_int(env, kMipEmphasis);
        if (represolve_mode == -1 && (emphasis == 3 || emphasis == 2)) represolve_mode = emphasis;
    }
    if (param_int(env, kClockType) == 0) param_set_int(env, kClockType, clk_use_cpu_clock(env) ? 1 : 2);
    if (int rc = check_optimality_target(env, lp); rc != 0) return rc;
    if (!lp_is_mip(lp) && lp->data->ctype == nullptr) return ZLMERR_NOT_MIP;
    if (int rc = prepare_pool(env, lp); rc != 0) return rc;
    if (lp->status == 116 || lp->status == 117) return ZLMERR_NO_MEMORY;
    if (lp->mip == nullptr) {
        if (int rc = mip_ext_create(env, lp); rc != 0) {
            lp->status = 0;
            return rc;
        }
    }
    mip_solve_state* kept = lp->mip->solve_state;
    // A cutoff tightened past the incumbent of a finished search voids its
    // outcome (optimal with that incumbent), and its incumbent may not
    // serve again: the run starts afresh, as on a new copy of the problem.
    // The starts rebuilt from that search's solutions still offer them, and
    // the cutoff refuses them there. A search left unfinished keeps its
    // tree and goes on under the cutoff, without the incumbent the cutoff
    // rules out (drop_cut_off_incumbents below): a distributed worker
    // resumes its subtree so under the coordinator's cutoff, which is often
    // tighter than its own incumbent.
    if (kept != nullptr && kept->final_status != 0 && kept_incumbent_cut_off(env, lp)) {
        chg_notify(env, lp, kChangeMipState);
        kept = lp->mip->solve_state;
    }
    if (kept != nullptr && kept->final_status != 0) {
        // Nothing changed since the last run: its outcome stands.
        lp->status = kept->final_status;
        return 0;
    }
    // A search runs: the problem pool still holds the last run's merge,
    // headed by its final incumbent. Those solutions live on in the kept
    // state's search pool, which refills the problem pool at the end, so
    // the problem pool starts empty rather than take them twice. A run that
    // returned above keeps the pool as the queries read it. A problem
    // searched through a rewritten copy keeps no search pool: its last
    // run's solutions are the problem pool's alone, which the copy's
    // search takes over.
    const bool through_copy = lp->copy_mark == 0 && bc_needs_linearised_search(lp);
    if (solution_pool* p = pool_get_of_problem(lp, nullptr); p != nullptr && !(through_copy && kept != nullptr))
        pool_clear_if_carried(env, p, pool_get_filter_set(lp, nullptr));
    if (frame.epint < 1e-10) param_set_dbl(env, kEpInt, 1e-9);
    if (int rc = frame.clamp_binaries(); rc != 0) return rc;
    *made_state = kept == nullptr;
    if (int rc = bc_state_create(env, lp, 0, 1, nullptr); rc != 0) return rc;
    // A kept state goes on under this run's settings: populate's second
    // phase, for one, switches the stores to enumeration.
    if (kept != nullptr) {
        reload_store_params(env, lp);
        drop_cut_off_incumbents(env, lp);
    }
    const int bounds = mip_check_bounds(env, lp, param_dbl(env, kEpInt));
    if (bounds == kMipBoundInfeasible) {
        lp->status = ZLMMIP_INFEASIBLE;
        *made_state = false;
        return 0;
    }
    if (bounds != 0) return bounds;
    if (int rc = check_algorithms(env, lp); rc != 0) return rc;
    // General constraints (indicators among them) reach the search only as
    // the rows, columns, sets and indicator implications they are rewritten
    // into: the caller's problem is searched through a rewritten copy, a
    // private copy is rewritten in place and searched here.
    if (bc_needs_linearised_search(lp)) {
        if (lp->copy_mark == 0) return bc_search_linearised(env, lp);
        if (int rc = bc_search_linearised(env, lp); rc != 0) return rc;
    }
    if (int rc = bc_order_from_type(env, lp, order_made); rc != 0) return rc;
    const int use = use_presolve(env, lp);
    lp_unscale(env, lp);
    // The solution limit counts the solutions of this call: the starts and
    // trivial points below count first, an earlier call's do not.
    if (lp->mip->solve_state != nullptr && lp->mip->solve_state->incumbents != nullptr)
        inc_reset_update_count(lp->mip->solve_state->incumbents);
    if (lp->mip->mipstarts != nullptr && param_int(env, kAdvInd) != 0) {
        int added = 0;
        int rc = mipstart_process_all(env, lp, &frame.t_total, kept != nullptr ? 1 : 0, &added);
        rc = bc_polish_absorbs_stop(env, lp, rc, frame.polish_time, frame.polish_dettime);
        // A limit the starts alone reached (or the verdict of a check-only
        // run) ends the optimization with that MIP status.
        if (rc > 100 && rc < 1000) {
            lp->status = rc;
            frame.starts_verdict = lp->mip->mipstarts != nullptr && lp->mip->mipstarts->check_only != 0;
            // No search runs to merge its pool: what the starts gave joins
            // the problem's pool here, where the pool queries read it.
            return pool_merge_search(env, lp, 0);
        }
        if (rc != 0) return rc;
    }
    if (kept == nullptr) {
        // Cheap points before the root LP: one of them may already be
        // provably optimal, which ends the optimization here.
        int rc = heur_start_trivial(env, lp, &frame.t_total);
        rc = bc_polish_absorbs_stop(env, lp, rc, frame.polish_time, frame.polish_dettime);
        if (rc > 100 && rc < 1000) return end_before_search(env, lp, rc);
        if (rc != 0) return rc;
    }
    if (use == 0 && lp->presolve == nullptr) {
        if (int rc = check_convex_objective(env, lp); rc != 0) return rc;
    }
    // Presolve sees only the rows it holds: with lazy constraints it must
    // not reduce by what the objective prefers (the frame restores both).
    mpre_lazy_settings(env, lp, param_int(env, kReduce), param_int(env, kPreLinear));
    int status = presolve_for_search(env, lp, use, represolve_mode);
    status = bc_polish_absorbs_stop(env, lp, status, frame.polish_time, frame.polish_dettime);
    // A limit the presolve rounds reached ends the optimization with that
    // MIP status; the points they found are the problem's already.
    if (status > 100 && status < 1000) return end_before_search(env, lp, status);
    if (status != 0) return status;
    reload_store_params(env, lp);
    if (lp->presolve != nullptr) return search_presolved(env, lp, frame);
    zlmlp* searched = lp;
    status = bc_mip_optimize(env, lp, &searched, &frame.t_total, &frame.t_bc, &frame.t_aux, status, frame.polish_time,
                             frame.polish_dettime, frame.epint);
    if (node_file_failure(status)) lp->status = bc_any_incumbent(lp, nullptr) ? 116 : 117;
    return status;
}

}  // namespace

int bc_polish_absorbs_stop(zlmenv* env, zlmlp* lp, int status, double polish_after_time,
                           double polish_after_dettime) {
    const bool polish_time = param_dbl(env, ZLM_PARAM_POLISHTIME) > 0;
    bool follows = false;
    switch (status) {
        case ZLMMIP_OPTIMAL_TOL:
            follows = param_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP) > param_dbl(env, ZLM_PARAM_EPAGAP) ||
                      param_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP) > param_dbl(env, ZLM_PARAM_EPGAP) || polish_time;
            break;
        case 104:
            follows = param_long(env, ZLM_PARAM_POLISHAFTERINTSOL) < param_long(env, ZLM_PARAM_INTSOLLIM) || polish_time;
            break;
        case 105:
        case 106:
            follows = param_long(env, ZLM_PARAM_POLISHAFTERNODE) < param_long(env, ZLM_PARAM_NODELIM) || polish_time;
            break;
        case 107:
        case 108: follows = param_dbl(env, ZLM_PARAM_TILIM) > polish_after_time || polish_time; break;
        case 131:
        case 132: follows = param_dbl(env, ZLM_PARAM_DETTILIM) > polish_after_dettime || polish_time; break;
        case 109:
        case 110:
        case 113:
        case 114:
        case 203:
        case 204: follows = polish_time; break;
        default: return status;
    }
    if (!follows) return status;
    lp->status = status;
    return 0;
}

int bc_order_from_type(zlmenv* env, zlmlp* lp, int* made) {
    *made = 0;
    const int type = param_int(env, ZLM_PARAM_MIPORDTYPE);
    if (type == 0 || (lp->mip != nullptr && lp->mip->order != nullptr)) return 0;
    int count = 0;
    int *columns = nullptr, *priorities = nullptr, *directions = nullptr;
    int rc = order_generate(env, lp, type, &count, &columns, &priorities, &directions);
    priority_order* order = nullptr;
    if (rc == 0 && lp->mip == nullptr) rc = mip_ext_create(env, lp);
    if (rc == 0) rc = mip_order_new(env, &order);
    if (rc != 0) {
        mem_free_env(env, &columns);
        mem_free_env(env, &priorities);
        mem_free_env(env, &directions);
        return rc;
    }
    order->count = count;
    order->columns = columns;
    order->priorities = priorities;
    order->directions = directions;
    lp->mip->order = order;
    *made = 1;
    return 0;
}

int bc_status_is_final(int status) {
    return status == ZLMMIP_OPTIMAL || status == ZLMMIP_INFEASIBLE || status == ZLMMIP_OPTIMAL_INFEAS ||
           status == ZLMMIP_UNBOUNDED || status == ZLMMIP_INForUNBD;
}

int bc_mip_setup(zlmenv* env, zlmlp* lp) {
    // Benders: no record survives a solve with the strategy off; a problem
    // on the Benders road is solved through its master.
    if (lp_is_valid(lp) && param_int(env, kParamBendStrategy) == ZLM_BENDERSSTRATEGY_OFF)
        bend_free_record(env, &lp->benders);
    // Without presolve, or with a decomposition kept from an earlier run,
    // the road solves the problem as it is; otherwise the driver presolves
    // as for any MIP and its search body takes the reduced problem on the
    // road, so solutions, pools and statuses come back through the
    // presolve as on the direct road.
    if (bend_on_road(lp) &&
        (!lp_is_valid(lp) || param_int(env, kPreInd) == 0 || bend_decomposition_ready(lp) != 0))
        return bend_solve_mip(env, lp);
    setup_frame frame(env, lp);
    bool made_state = false;
    int order_made = 0;
    if (lp_is_valid(lp) && lp->mip != nullptr && lp->mip->solve_state != nullptr)
        mip_state_mark_running(env, lp->mip->solve_state);
    // A search continued on the presolved copy of an earlier run runs in
    // that copy's state, where the asynchronous queries look first: left
    // marked as ended, it would report the last run's status and no open
    // node while it searches.
    if (zlmlp* searched = lp_is_valid(lp) ? bc_searched_problem(lp) : nullptr;
        searched != nullptr && searched != lp && searched->mip != nullptr && searched->mip->solve_state != nullptr)
        mip_state_mark_running(env, searched->mip->solve_state);
    int status = run(env, lp, frame, &made_state, &order_made);
    const bool valid = lp_is_valid(lp);
    // What the caller reads must hold on the caller's problem, whichever
    // road the point took to it; a second search checks its point at the
    // caller's tolerance, not at the one it searched under.
    const int claimed = valid ? lp->status : 0;
    if (retry_user_eprhs > 0.0) param_set_dbl(env, kEpRhs, retry_user_eprhs);
    if (status == 0 && valid && lp_is_mip(lp)) status = bc_final_solution_check(env, lp);
    if (retry_user_eprhs > 0.0) param_set_dbl(env, kEpRhs, kTightEpRhs);
    // A claim is lost as well when the final check drops a point far off
    // the problem: the search proved nothing the caller can use, and the
    // second search settles what the first could not (an infeasible model
    // whose only point leaned on the tolerances ends infeasible, not with
    // an error).
    const bool claim_lost = status == 0 && valid && (claimed == ZLMMIP_OPTIMAL || claimed == ZLMMIP_OPTIMAL_TOL) &&
                            (lp->status == ZLMMIP_FEASIBLE || lp->status == ZLMMIP_OPTIMAL_INFEAS ||
                             lp->status == ZLMMIP_FAIL_INFEAS);
    // The final incumbent heads the problem's pool, carried: the next run
    // starts its pool afresh from its own search. It goes there before the
    // starts are rebuilt, which take the incumbent first and then the
    // pool's solutions after slot 0, so that the starts follow the pool.
    int pooled = 0;
    if (status == 0 && valid) {
        if (solution_pool* pool = pool_get_of_problem(lp, nullptr); pool != nullptr)
            pooled = pool_add_incumbent(env, lp, pool);
    }
    if (status == 0 && valid && lp->mip != nullptr) {
        // A later run starts from what this one found; a set that could
        // not be built is dropped rather than left half made.
        if (mst_rebuild_from_solutions(env, lp) == ZLMERR_NO_MEMORY)
            warn(env, "Warning: MIP starts not constructed because of out-of-memory status.\n");
    }
    if (status == 0) status = pooled;
    if (status == kNodeFileMemory) status = ZLMERR_NO_MEMORY;
    if (status == -kNodeFileMemory) status = -ZLMERR_NO_MEMORY;
    // The search's internal statuses never reach the caller: a restart or a
    // checkpoint left unhandled, or a stopped thread team, ends as an abort.
    if (status == 201 || status == 202 || status == kTeamStopped || status == -5) status = 114;
    if (status == 203) status = 204;
    if (valid && order_made && lp->mip != nullptr) mip_order_free(env, &lp->mip->order);
    if (valid && status != 0) {
        // Presolve outcomes and paired limits become MIP statuses.
        if (int mapped = pre_mip_final_status(env, lp, status); mapped == 0) {
            status = 0;
            made_state = false;
        }
    } else if (valid && lp->status == ZLMMIP_INForUNBD) {
        pre_mip_final_status(env, lp, 1101);
    }
    // The next call compares its intensity with this one's.
    // progress records how far populate got; a plain optimization leaves 0.
    if (pool_filter_set* filters = valid ? pool_get_filter_set(lp, nullptr) : nullptr; filters != nullptr) {
        filters->intensity_used = param_int(env, kPoolIntensity);
        filters->populate_progress = filters->populate_phase;
    }
    mip_solve_state* state = valid && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (valid && param_int(env, kMipDisplay) > 1 && status != ZLMERR_NO_PROBLEM)
        bc_timing_report(env, lp, &frame.t_total, &frame.t_bc, 0);
    if (state != nullptr && status == 0 && !frame.starts_verdict && bc_status_is_final(lp->status))
        state->final_status = lp->status;
    if (state != nullptr) mip_state_mark_end(env, state, lp->status);
    // A search of the presolved copy kept its state there, where the
    // asynchronous queries look first.
    if (zlmlp* searched = valid ? bc_searched_problem(lp) : nullptr;
        searched != lp && searched->mip != nullptr && searched->mip->solve_state != nullptr)
        mip_state_mark_end(env, searched->mip->solve_state, lp->status);
    if ((status == ZLMERR_NO_MEMORY || status == -ZLMERR_NO_MEMORY) && state != nullptr && state->progress.nodes > 0)
        error_line(env, param_int(env, kNodeFileInd) < 2
                            ? "\nConsider using ZELMO node files to reduce memory usage.\n"
                            : "\nConsider decreasing WorkMem parameter value to reduce memory usage.\n");
    // A state this call made for a search that did not run is not kept: it
    // would claim a search the problem never had. One whose search failed
    // after it found a point is kept: it holds the point the status claims.
    if (status != 0 && made_state && valid && !bc_incumbent_has_x(lp)) bc_state_free(env, lp);
    if (valid) bc_status_match_values(lp);
    if (claim_lost && status == 0 && lp->status != ZLMMIP_OPTIMAL && lp->status != ZLMMIP_OPTIMAL_TOL)
        status = bc_search_again_tight(env, lp);
    return status;
}

namespace {

// Every product of every quadratic constraint lies over integer columns:
// with those fixed at an integral point, each constraint is a linear row
// in the columns left.
bool products_over_integers(const zlmlp* lp) {
    const qconstr_set* q = lp->qconstrs;
    const char* ctype = lp->data->ctype;
    if (q == nullptr || ctype == nullptr) return false;
    auto integer = [ctype](std::int32_t j) { return ctype[j] == 'B' || ctype[j] == 'I'; };
    for (std::int32_t i = 0; i < q->count; ++i) {
        const qconstr* c = q->items[i];
        if (c == nullptr) continue;
        for (std::int64_t k = 0; k < c->quad_count; ++k)
            if (!integer(c->quad_row[k]) || !integer(c->quad_col[k])) return false;
    }
    return true;
}

}  // namespace

int bc_search_again_tight(zlmenv* env, zlmlp* lp) {
    // The search proved its optimum on a point that holds only within the
    // relaxations' feasibility tolerance (a column of range 4e-6 under
    // entries of 3e6 turns the bound's 1e-6 into units of objective), and
    // the final check's repair lost the claim: the bound it proved lies
    // below what the problem attains. Searched again at the tightest
    // tolerance, from the repaired point (a start now), the relaxations no
    // longer gain through their tolerance, and the search closes on a
    // point the caller's tolerance passes. The integrality tolerance
    // tightens with it: a binary left at 0.9999949 counts as integral at
    // the caller's 1e-5, and times an entry of 1e5 it gains as much as a
    // row's tolerance does; the second search then proved the same gained
    // bound and ended as the first. Only once, only for the
    // caller's own search (not a sub-MIP's), only for a plain
    // optimization, and only when the tolerance can tighten.
    //
    // Not for quadratic constraints: their search settles its integral
    // points on the cones by the barrier, whose points hold rows and bounds
    // to some 1e-8, not 1e-9. Searched again at 1e-9, every settled point
    // was refused, the nodes holding them closed, and the second search
    // reported a worse point optimal or the model infeasible; the first
    // search's weaker claim stands instead. Constraints whose products lie
    // over integer columns alone are searched again all the same: the
    // search fixes those columns, the constraints become rows, and a
    // search that gained 0.67 through the tolerance of a bound presolve
    // drew from an entry of 1e6 reaches its optimum the second time.
    const double eprhs = param_dbl(env, kEpRhs);
    if (retry_user_eprhs > 0.0 || env->submip_depth != 0 || eprhs <= 10.0 * kTightEpRhs ||
        !lp_is_valid(lp) || pool_populate_phase(lp) != 0 ||
        (lp_has_qconstr_type(lp) && !products_over_integers(lp)))
        return 0;
    retry_user_eprhs = eprhs;
    chg_notify(env, lp, kChangeMipState);
    param_set_dbl(env, kEpRhs, kTightEpRhs);
    const double epint = param_dbl(env, kEpInt);
    if (epint > kTightEpInt) param_set_dbl(env, kEpInt, kTightEpInt);
    const int status = bc_mip_setup(env, lp);
    param_set_dbl(env, kEpInt, epint);
    param_set_dbl(env, kEpRhs, eprhs);
    retry_user_eprhs = 0.0;
    return status;
}

}  // namespace zelmo
