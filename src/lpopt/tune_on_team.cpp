// The tuning driver as a task of the environment's thread team.
#include "lpopt/tune_on_team.hpp"

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "tuning/tuning.hpp"

namespace zelmo {
namespace {

constexpr int kParamParallelMode = 1109;

// The arguments of one driver call, packed behind a deferred_call. The head must stay the first
// member, since tune_worker casts the head's address back to the whole record.
struct tune_call {
    deferred_call head;
    tune_problem_set* set;
    const param_set* fixed;
    param_set** best;
    int* tune_status;
};

int tune_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<tune_call*>(call);
    return tune_driver(env, c->set, c->fixed, c->best, c->tune_status);
}

}  // namespace

int lpopt_tune_on_team(zlmenv* env, tune_problem_set* set, const param_set* fixed, param_set** best,
                       int* tune_status) {
    if (!env_is_idle(env)) return tune_driver(env, set, fixed, best, tune_status);
    const int threads = thr_usable_processors(env);
    int deterministic = threads > 1 ? 1 : 0;
    int mode = 0;
    // A nonzero return means the fixed settings hold the mode. A mode of 0 keeps the default, so 4
    // threads stay deterministic unless the mode is -1.
    if (param_set_get_int(fixed, kParamParallelMode, &mode, clk_current(env)) != 0) {
        if (mode == -1) deterministic = 0;
        if (mode == 1) deterministic = 1;
    }
    // The record lives on this stack frame, so it must not be used once thr_run_on_team has
    // returned.
    tune_call c{{nullptr, 0}, set, fixed, best, tune_status};
    return thr_run_on_team(env, &c.head, tune_worker, threads, deterministic);
}

}  // namespace zelmo
