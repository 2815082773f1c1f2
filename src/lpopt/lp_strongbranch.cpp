// The LP driver of ZLMstrongbranch: the advance step, then the worker under
// a limit frame on a thread team of min(count, maximum threads) threads, or
// directly on this thread from inside a running optimization.
#include <algorithm>

#include "env/env.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/strong_branch.hpp"
#include "problem/queries.hpp"
#include "runtime/limits.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

struct sb_call {
    deferred_call head;
    const std::int32_t* cols;
    std::int32_t count;
    double* down;
    double* up;
    std::int64_t itlim;
};

int sb_call_task(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<sb_call*>(call);
    return lpopt_strongbranch_task(env, static_cast<zlmlp*>(c->head.problem), c->cols, c->count, c->down, c->up,
                                   c->itlim);
}

}  // namespace

int lpopt_strongbranch_task(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                            double* up, std::int64_t itlim) {
    int rc = lim_push_frame(env);
    if (rc == 0) rc = sb_strongbranch_worker(env, lp, cols, count, down, up, itlim);
    lim_pop_frame(env);
    return rc;
}

int lpopt_strongbranch(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                       double* up, std::int64_t itlim) {
    // The trials start from the norms of the problem's head, owed ones too.
    if (int rc = dspx_settle_owed_norms(env, lp); rc != 0) return rc;
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return sb_strongbranch_worker(env, lp, cols, count, down, up, itlim);
    sb_call c{{lp, 1}, cols, count, down, up, itlim};
    const int threads = std::max(1, std::min<int>(count, thr_max_threads(env)));
    return thr_run_on_team(env, &c.head, sb_call_task, threads, thr_parallel_mode(env));
}

}  // namespace zelmo
