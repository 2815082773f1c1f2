// Entry points of basic presolve: bound propagation on a problem, returning
// the tightened bounds and the rows found redundant.
#include "api/frame.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int basic_presolve_entry(ZLMCENVptr handle, ZLMLPptr handle_lp, double* lb, double* ub, int* rstat) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = chg_flush(env, lp);
    if (status == 0) status = pre_basic_presolve(env, lp, lb, ub, rstat);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, basicpresolve, (ZLMCENVptr env, ZLMLPptr lp, double* redlb, double* redub, int* rstat),
           basic_presolve_entry(env, lp, redlb, redub, rstat))
