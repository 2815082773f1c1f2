// Entry points of the LP optimizers: the automatic method choice, the
// primal and the dual simplex.
#include "api/frame.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int optimize(ZLMCENVptr handle, ZLMLPptr handle_lp, int method) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0 && method == 0) status = lpopt_choose_method(env, lp, &method);
    if (status == 0) status = lpopt_solve(env, lp, method);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, lpopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, 0))
ZLM_IMPL_3(int, primopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, ZLM_ALG_PRIMAL))
ZLM_IMPL_3(int, dualopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::optimize(env, lp, ZLM_ALG_DUAL))
