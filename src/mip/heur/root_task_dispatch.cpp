// The root task dispatcher: one root heuristic per task type, with the
// arguments fixed by the type. The heuristics that search over the node
// relaxation get the problem copy brought into search shape first; the
// clique search and the least-degree dive run only while the state has no
// incumbent, and an exhausted clique search proves the problem infeasible.
#include <cstdint>

#include "env/params.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

root_task_dispatch_fn root_task_dispatch_override = nullptr;

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenTargetValue = 2184;

// Objective of the state's incumbent under its read lock (1e75 when none).
double incumbent_objective(zlmenv* env, mip_solve_state* s) {
    if (s->incumbents == nullptr) return kNone;
    bc_state_lock(env, s, 0);
    const double v = inc_get_objective_or_inf(s->incumbents);
    bc_state_unlock(s);
    return v;
}

bool prepared_type(int t) { return t == 7 || t == 8 || t == 11 || t == 13 || (t >= 15 && t <= 17); }

// The searches over the clique table and the column graph read the long
// covering rows; the dive also walks the implication lists, compacted.
int search_structures(zlmenv* env, zlmlp* problem, mip_solve_state* s, int type) {
    if (s->long_row_store.current == nullptr)
        if (int rc = mpre_build_long_row_store(env, problem, s, nullptr); rc != 0) return rc;
    auto* impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    if (type == 13 && impl != nullptr) impl_compact(env, impl);
    return 0;
}

// The target search of types 9, 10 and 18 to 20. The parameter of 10 and
// 19 below -1 means "no target first", and is handed back decoded.
int target_search(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* s, int type, double* param) {
    const int variant = type == 18 || type == 19 ? 1 : 0;
    if (type == 10 || type == 19) {
        double v = param != nullptr ? *param : 0.0;
        int no_target = 0;
        if (v < -1) {
            v = -3 - v;
            no_target = 1;
            if (param != nullptr) *param = v;
        }
        return root_task_target_search(env, orig, problem, s, no_target, 0, v, variant);
    }
    const double value = type == 20 ? (param != nullptr ? *param : 0.0) : param_dbl(env, kHiddenTargetValue);
    return root_task_target_search(env, orig, problem, s, 0, 1, value, variant);
}

// The types that run on the prepared copy with its callback context.
int prepared_task(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* s, int type, clk_timer* timer) {
    if (int rc = heur_task_prepare(env, problem, s); rc != 0) return rc;
    heur_task_context tc(env, orig, problem, s);
    if (tc.status != 0) return tc.status;
    if ((type == 11 || type == 13) && heur_task_has_incumbent(s)) return 0;
    // Without a clique table the clique search has nothing to walk: the
    // structures it would read are not built for nothing (the sequential
    // task runs on the solve state itself, before the root builds them).
    const bool searches = type == 13 || (type == 11 && s->root_cliques != nullptr);
    if (searches)
        if (int rc = search_structures(env, problem, s, type); rc != 0) return rc;
    zlmlp* node_lp = problem->copy2;
    mip_ext* ext = problem->mip;
    int found = 0, exhausted = 0;
    double objective = kNone;
    int status = 0;
    switch (type) {
        case 7:
            status = heur_cover_greedy_task(env, s, problem, node_lp, ext, &tc.ctx, nullptr, &found, &objective, 0);
            break;
        case 8:
            status = heur_cover_lagrange_task(env, s, problem, node_lp, ext, &tc.ctx, nullptr, &found, &objective, 0);
            break;
        case 11:
            status = heur_clique_search_task(env, s, problem, node_lp, ext, &tc.ctx, nullptr, 0, &found, &objective,
                                             &exhausted, 0);
            break;
        case 13:
            status = heur_degree_dive_task(env, s, problem, node_lp, ext, &tc.ctx, nullptr, &found, &objective, 0);
            break;
        default: {
            // 15 by cost per covered row, 16 by cost, 17 by rows then cost.
            const int order = type == 15 ? 2 : type == 16 ? 1 : 3;
            status = heur_setpart_greedy(env, s, problem, node_lp, ext, &tc.ctx, 1, &found, &objective, 0, timer,
                                         order);
            break;
        }
    }
    status = heur_task_reload(env, problem, s, status);
    // The search reports exhaustion only when it explored every branch
    // without a solution and left no column unbranched: no point exists.
    if (status == 0 && type == 11 && exhausted != 0 && found == 0) status = ZLMMIP_INFEASIBLE;
    return status;
}

int run_type(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* s, int type, double* param,
             clk_timer* timer, int* out_flag) {
    if (prepared_type(type)) return prepared_task(env, orig, problem, s, type, timer);
    switch (type) {
        case 0: return root_task_polish(env, orig, problem, s);
        case 1: return root_task_reduced_submip(env, orig, problem, s, 0, 1, out_flag);
        case 2: return root_task_bound_point(env, orig, problem, s, 1);
        case 3: return root_task_bound_point(env, orig, problem, s, -1);
        case 4: return root_task_reduced_submip(env, orig, problem, s, 0, kTaskNoNodeLimit, out_flag);
        case 5: return root_task_binary_feasibility(env, orig, problem, s);
        case 6: return root_task_fixprop(env, orig, problem, s);
        case 9:
        case 10:
        case 18:
        case 19:
        case 20: return target_search(env, orig, problem, s, type, param);
        case 12: return heur_group_submip_task(env, orig, problem, s);
        case 14: return root_task_zero_objective(env, orig, problem, s);
        default: return 0;
    }
}

}  // namespace

int root_task_dispatch(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* s, int type, double* param,
                       clk_timer* timer, int* out_flag) {
    int flag = 0;
    if (out_flag == nullptr) out_flag = &flag;
    *out_flag = 0;
    if (root_task_dispatch_override != nullptr)
        return root_task_dispatch_override(env, orig, problem, s, type, param, timer, out_flag);
    if (type < 0 || type >= kRootTaskNone || s == nullptr) return 0;
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) >= 2;
    const double before = display ? incumbent_objective(env, s) : kNone;
    if (int rc = run_type(env, orig, problem, s, type, param, timer, out_flag); rc != 0) return rc;
    if (display) {
        const double after = incumbent_objective(env, s);
        if (after < before) {
            clk_suspend_guard quiet(env);
            incumbent_message(env, s->nodelog, timer, problem->data->objsense < 0 ? -1 : 1, after);
        }
    }
    return 0;
}

}  // namespace zelmo
