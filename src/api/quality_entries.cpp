// The quality getters: one measure of the current solution, or of a pool
// solution, as a value or as the index where its maximum is attained.
#include "analysis/quality/quality.hpp"
#include "api/frame.hpp"
#include "env/argcheck.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// The frame around the four getters: work is called with the environment and problem only after
// the check accepted them, and its result is read as a signed status.
template <class Work>
int quality_entry(ZLMCENVptr handle, ZLMCLPptr handle_lp, Work&& work) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0) status = work(env, lp);
    // A negative result is a code to be returned without api_finish: -7 comes back as 7. Zero and
    // positive results take the normal way out.
    if (status < 0) return -status;
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// The lambda captures the caller's arguments by reference, which holds because quality_entry runs
// it before returning and does not keep it.
ZLM_IMPL_3(int, getdblquality, (ZLMCENVptr env, ZLMCLPptr lp, double* quality_p, int what),
           quality_entry(env, lp, [&](zelmo::zlmenv* e, zelmo::zlmlp* p) { return qual_get_dbl_quality(e, p, quality_p, what, nullptr); }))
ZLM_IMPL_3(int, getintquality, (ZLMCENVptr env, ZLMCLPptr lp, int* quality_p, int what),
           quality_entry(env, lp, [&](zelmo::zlmenv* e, zelmo::zlmlp* p) { return qual_get_int_quality(e, p, quality_p, what, nullptr); }))
ZLM_IMPL_3(int, getsolnpooldblquality, (ZLMCENVptr env, ZLMCLPptr lp, int soln, double* quality_p, int what),
           quality_entry(env, lp,
                         [&](zelmo::zlmenv* e, zelmo::zlmlp* p) { return qual_pool_get_dbl_quality(e, p, soln, quality_p, what); }))
ZLM_IMPL_3(int, getsolnpoolintquality, (ZLMCENVptr env, ZLMCLPptr lp, int soln, int* quality_p, int what),
           quality_entry(env, lp,
                         [&](zelmo::zlmenv* e, zelmo::zlmlp* p) { return qual_pool_get_int_quality(e, p, soln, quality_p, what); }))
