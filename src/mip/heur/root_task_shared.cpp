// Root tasks around heuristics that the search's dispatcher schedules too:
// the zero-objective sub-MIP on the whole problem, and the objective-target
// search with a target, pass count and start mode of the task's own.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr double kZeroObjective = 1e-10;
// The start mode of the objective-target search: 2 the variant start, 3
// from the incumbent.
constexpr int kHiddenStartMode = 2185;

}  // namespace

int root_task_zero_objective(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state) {
    if (heur_task_has_incumbent(state)) return 0;
    const lp_data* d = copy->data;
    std::int32_t j = 0;
    while (j < d->ncols && std::fabs(d->obj[j]) <= kZeroObjective) ++j;
    clk_charge_env(env, static_cast<std::uint64_t>(j) + 1);
    // A zero objective leaves the heuristic nothing to gain.
    if (j == d->ncols) return 0;
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    heur_task_context tc(env, orig, copy, state);
    if (tc.status != 0) return tc.status;
    int found = 0;
    double objective = kNone;
    const int status = heur_zeroobj_code35(env, copy, copy->mip, state, copy->copy2, &tc.ctx, nullptr, -1, 1, 0, 0,
                                           &found, &objective);
    return heur_task_reload(env, copy, state, status);
}

int root_task_target_search(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int no_target,
                            int single_pass, double value, int variant) {
    if (int rc = heur_task_prepare(env, copy, state); rc != 0) return rc;
    const int mode = param_int(env, kHiddenStartMode);
    if (variant != 0) param_set_int(env, kHiddenStartMode, 2);
    if (value != 0) param_set_int(env, kHiddenStartMode, 3);
    int status = 0;
    {
        heur_task_context tc(env, orig, copy, state);
        status = tc.status;
        int found = 0;
        double objective = kNone;
        if (status == 0)
            status = heur_binary_local_search(env, state, copy, copy->copy2, copy->mip, &tc.ctx, value, nullptr,
                                              single_pass != 0 ? 1 : 0, no_target, variant, &found, &objective, 0);
    }
    param_set_int(env, kHiddenStartMode, mode);
    return heur_task_reload(env, copy, state, status);
}

}  // namespace zelmo
