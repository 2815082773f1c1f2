// Entry points of the barrier optimizer: the barrier alone, and the
// barrier followed by a crossover with the given method, each through its
// LP driver.
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int optimize(ZLMCENVptr handle, ZLMLPptr handle_lp, int method, bool crossover) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0)
        status = api_optimize_bracket(env, lp, [&] {
            return lpopt_hold_presolve_verdict(env, lp, [&] {
                return crossover ? lpopt_drive_hybbar(env, lp, nullptr, method) : lpopt_drive_baropt(env, lp, nullptr);
            });
        });
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, baropt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, 0, false))
ZLM_IMPL_3(int, hybbaropt, (ZLMCENVptr env, ZLMLPptr lp, int method), zelmo::optimize(env, lp, method, true))
