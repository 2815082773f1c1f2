// Runs of one root task alone on a model read from its file, shared by the
// root-task tests and the root-task bench: the root state as the root
// leaves it for the tasks (global bounds, counted binaries, row classes,
// the root clique table), the problem its own prepared copy, and the
// table of the tasks with their fixed arguments.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::roottask {

using task_fn = std::function<int(zlmenv*, zlmlp*, mip_solve_state*)>;

struct task_run {
    int setup = -1;   // the first failing step of the set-up, 0 when none
    int status = -1;  // the task's
    std::vector<double> x;
    double objective = 1e75, ticks = 0;
};

inline task_run run_task(const std::string& path, const task_fn& task) {
    task_run r;
    int status = 0;
    ZLMENVptr api = ZLMopenZELMO(&status);
    auto* env = reinterpret_cast<zlmenv*>(api);
    ZLMLPptr h = ZLMcreateprob(api, &status, "task");
    auto* lp = reinterpret_cast<zlmlp*>(h);
    int rc = ZLMreadcopyprob(api, h, path.c_str(), nullptr);
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && lp->mip == nullptr) rc = mip_ext_create(env, lp);
    if (rc == 0) rc = bc_state_create(env, lp, 0, 0, nullptr);
    mip_solve_state* s = rc == 0 ? lp->mip->solve_state : nullptr;
    if (rc == 0) rc = bc_state_setup_root(env, lp, s);
    if (rc == 0) mpre_count_int_bin(env, lp, s);
    if (rc == 0) rc = bc_row_classes_build(env, lp, s);
    if (rc == 0) rc = mpre_root_clique_reductions(env, lp, s, lp->data->sos, lp->data->indicators);
    r.setup = rc;
    if (rc == 0) {
        double t0 = 0, t1 = 0;
        clk_get_dettime(env, &t0);
        r.status = task(env, lp, s);
        clk_get_dettime(env, &t1);
        r.ticks = t1 - t0;
        if (inc_has_incumbent(s->incumbents)) {
            r.x.assign(static_cast<std::size_t>(lp->data->ncols), 0.0);
            if (inc_copy_x(env, s->incumbents, r.x.data()) != 0) r.x.clear();
            r.objective = inc_get_objective(s->incumbents);
        }
    }
    ZLMfreeprob(api, &h);
    ZLMcloseZELMO(&api);
    return r;
}

// The tasks that run on a prepared copy take these arguments.
using prepared_fn = int (*)(zlmenv*, mip_solve_state*, zlmlp*, zlmlp*, mip_ext*, callback_context*, mip_node*, int*,
                            double*, int);

inline task_fn prepared(prepared_fn f) {
    return [f](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        if (int rc = heur_task_prepare(env, lp, s); rc != 0) return rc;
        int found = 0;
        double objective = 0;
        const int rc = f(env, s, lp, lp->copy2, lp->mip, nullptr, nullptr, &found, &objective, 0);
        return heur_task_reload(env, lp, s, rc);
    };
}

// *exhausted receives the search's report.
inline task_fn clique_search(int mode, int* exhausted) {
    return [mode, exhausted](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        if (int rc = heur_task_prepare(env, lp, s); rc != 0) return rc;
        int found = 0;
        double objective = 0;
        const int rc = heur_clique_search_task(env, s, lp, lp->copy2, lp->mip, nullptr, nullptr, mode, &found,
                                               &objective, exhausted, 0);
        return heur_task_reload(env, lp, s, rc);
    };
}

inline task_fn reduced_submip(std::int64_t node_limit) {
    return [node_limit](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        int flag = 0;
        return root_task_reduced_submip(env, lp, lp, s, 2, node_limit, &flag);
    };
}

// Every task as the runner would start it first; *exhausted receives the
// clique searches' reports.
inline std::vector<std::pair<std::string, task_fn>> root_task_table(int* exhausted) {
    return {
        {"reduced-submip", reduced_submip(1)},
        {"cover-greedy", prepared(heur_cover_greedy_task)},
        {"cover-lagrange", prepared(heur_cover_lagrange_task)},
        {"clique-root", clique_search(0, exhausted)},
        {"clique-worker", clique_search(1, exhausted)},
        {"degree-dive", prepared(heur_degree_dive_task)},
        {"group-submip",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return heur_group_submip_task(env, lp, lp, s); }},
        {"zero-objective",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return root_task_zero_objective(env, lp, lp, s); }},
        {"target-search",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return root_task_target_search(env, lp, lp, s, 1, 0, 0, 0); }},
    };
}

}  // namespace zelmo::roottask
