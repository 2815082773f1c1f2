// Entry points of robust optimization: the robust solve over a lower- and
// an upper-deviation problem, and the conversion of extreme-value problems
// into deviation problems.
#include "analysis/robust/robust.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp))); }

// The three problems must be valid problems of this environment.
int check_problems(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper) {
    int status = api_check_env(env, lp);
    if (status == 0 && lower != nullptr) status = api_check_env(env, lower);
    if (status == 0 && upper != nullptr) status = api_check_env(env, upper);
    if (status == 0 && (!lp_is_valid(lp) || !lp_is_valid(lower) || !lp_is_valid(upper)))
        status = ZLMERR_NO_PROBLEM;
    return status;
}

int robustopt(ZLMCENVptr handle, ZLMLPptr handle_lp, ZLMLPptr lblp, ZLMLPptr ublp, double* rowbudget,
              double objbudget) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    zlmlp* lower = as_lp(lblp);
    zlmlp* upper = as_lp(ublp);
    int status = check_problems(env, lp, lower, upper);
    if (status == 0)
        status = api_optimize_bracket(env, lp,
                                      [&] { return robust_drive(env, lp, lower, upper, objbudget, rowbudget); });
    return api_finish(env, status);
}

// Exported beside the dispatched interface, so it makes the checks the
// dispatch would: a live environment, a valid nominal problem, and given
// problems that are valid problems too.
int make_deviations(ZLMCENVptr handle, ZLMLPptr nominal, ZLMLPptr lblp, ZLMLPptr ublp) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(nominal);
    zlmlp* lower = as_lp(lblp);
    zlmlp* upper = as_lp(ublp);
    int status = env == nullptr ? ZLMERR_NO_ENVIRONMENT : 0;
    if (status == 0 && lp == nullptr) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = api_check_env(env, lp);
    if (status == 0 && lower != nullptr) status = api_check_env(env, lower);
    if (status == 0 && upper != nullptr) status = api_check_env(env, upper);
    if (status == 0 && (!lp_is_valid(lp) || (lower != nullptr && !lp_is_valid(lower)) ||
                        (upper != nullptr && !lp_is_valid(upper))))
        status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = robust_make_deviations_run(env, lp, lower, upper);
    if (env == nullptr) return status;
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, robustopt, (ZLMCENVptr env, ZLMLPptr lp, ZLMLPptr lblp, ZLMLPptr ublp, double* rowbudget,
                            double objbudget),
           robustopt(env, lp, lblp, ublp, rowbudget, objbudget))

extern "C" ZLMAPI int robust_make_deviations(ZLMCENVptr env, ZLMLPptr lp, ZLMLPptr lblp, ZLMLPptr ublp) {
    return zelmo::make_deviations(env, lp, lblp, ublp);
}
