// Entry points of the MPS writers: the problem as an MPS file with its own
// or with generic names, and its dual.
#include "api/frame.hpp"
#include "formats/mps/mps.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) {
    return reinterpret_cast<zlmlp*>(const_cast<void*>(lp));
}

// The writers test the problem themselves (no problem check here).
int mps_write_entry(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, int generic) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    if (status == 0)
        status =
            generic ? mps_write_generic(env, as_lp(lp), filename) : mps_write_file(env, as_lp(lp), filename);
    return api_finish(env, status);
}

int dual_write_entry(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, ZLMIODEVICE* dev,
                     double* objshift, bool device) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    zlmlp* p = as_lp(lp);
    // The device form writes one problem only: a fixed problem is refused.
    if (status == 0 && device && lp_is_valid(p) && !lp_is_single_problem(p)) status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0 && !lp_resolve_fixed(p, &p)) status = 1009;
    if (status == 0)
        status = device ? mps_dualwrite_dev(env, p, filename, dev, objshift)
                        : mps_dualwrite_file(env, p, filename, objshift);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, mpswrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           mps_write_entry(env, lp, filename, 0))
ZLM_IMPL_3(int, mpsrewrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           mps_write_entry(env, lp, filename, 1))
ZLM_IMPL_3(int, dualwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename, double* objshift_p),
           dual_write_entry(env, lp, filename, nullptr, objshift_p, false))
ZLM_IMPL_E3(int, dualwritedev,
            (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev, double* objshift_p),
            dual_write_entry(env, lp, name, dev, objshift_p, true))
