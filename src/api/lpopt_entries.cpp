// Entry points of the LP optimizers: the automatic method choice, the
// primal and the dual simplex, each through its driver.
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

using driver_fn = int (*)(zlmenv*, zlmlp*, clk_timer*);

int optimize(ZLMCENVptr handle, ZLMLPptr handle_lp, driver_fn driver) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    // A fixed MIP is solved in its fixed copy, where the queries look for
    // the status and the solution.
    if (status == 0 && !lp_resolve_fixed(lp, &lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0)
        status = api_optimize_bracket(
            env, lp, [&] { return lpopt_hold_presolve_verdict(env, lp, [&] { return driver(env, lp, nullptr); }); });
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, lpopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, zelmo::lpopt_drive_lp))
ZLM_IMPL_3(int, primopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, zelmo::lpopt_drive_primal))
ZLM_IMPL_3(int, dualopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, zelmo::lpopt_drive_dual))
ZLM_IMPL_3(int, qpopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, zelmo::lpopt_drive_qp))
