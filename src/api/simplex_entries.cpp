// Entry points of the simplex machinery: discarding the stored pricing
// norms of a problem.
#include "api/frame.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

template <int (*Worker)(zlmenv*, zlmlp*)>
int kill_norms(ZLMCENVptr handle, ZLMLPptr lp) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, as_lp(lp));
    if (status == 0 && !lp_is_valid(as_lp(lp))) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = chg_flush(env, as_lp(lp));
    if (status == 0) status = Worker(env, as_lp(lp));
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, killdnorms, (ZLMCENVptr env, ZLMLPptr lp), zelmo::kill_norms<zelmo::spx_killdnorms>(env, lp))
ZLM_IMPL_3(int, killpnorms, (ZLMCENVptr env, ZLMLPptr lp), zelmo::kill_norms<zelmo::spx_killpnorms>(env, lp))
