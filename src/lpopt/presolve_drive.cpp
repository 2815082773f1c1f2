// The driver of presolve on demand. Presolve may run parallel passes, so it
// gets a team as large as any optimizer may use; from inside a running
// optimization (a callback) the environment is busy and the presolve runs
// on the calling thread instead.
#include "lpopt/presolve_drive.hpp"

#include "env/env.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/queries.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {
namespace {

struct presolve_call {
    deferred_call head;
    int method;
};

int call_presolve(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<presolve_call*>(call);
    return pre_run_presolve_api(env, static_cast<zlmlp*>(c->head.problem), c->method);
}

}  // namespace

int lpopt_drive_presolve(zlmenv* env, zlmlp* lp, int method) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return pre_run_presolve_api(env, lp, method);
    presolve_call c{{lp, 1}, method};
    return thr_run_on_team(env, &c.head, call_presolve, thr_max_threads(env), thr_parallel_mode(env));
}

}  // namespace zelmo
