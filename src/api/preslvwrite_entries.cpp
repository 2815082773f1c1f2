// Entry points of the presolved-problem writer and of unscaling.
#include "api/frame.hpp"
#include "presolve/driver.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// Shared body of the file form and the device form. Each test runs only while status is 0, so the
// first failure is the one reported, and lp is examined only after api_check_env has passed. A
// null dev matters only in the device form and a null name only in the file form.
int preslvwrite(ZLMCENVptr handle, ZLMLPptr handle_lp, const char* name, ZLMIODEVICE* dev, bool with_device,
                double* offset) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    // The device form writes one problem only: a fixed problem is refused.
    if (status == 0 && with_device && !lp_is_single_problem(lp)) status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0 && (offset == nullptr || (with_device && dev == nullptr))) status = ZLMERR_NULL_POINTER;
    if (status == 0 && !with_device && name == nullptr) status = ZLMERR_NO_FILENAME;
    // In the file form the worker gets a null device. In the device form name may still be null
    // here, as only the file form tests it.
    if (status == 0) status = pre_write_presolved(env, lp, name, with_device ? static_cast<void*>(dev) : nullptr, offset);
    return api_finish(env, status);
}

// Any valid problem handle passes: unlike the device form above, this makes no single-problem
// test.
int unscaleprob(ZLMCENVptr handle, ZLMLPptr handle_lp) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = scale_unscale_problem(env, lp);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, preslvwrite, (ZLMCENVptr env, ZLMLPptr lp, const char* filename, double* objoff_p),
           preslvwrite(env, lp, filename, nullptr, false, objoff_p))
ZLM_IMPL_E3(int, preslvwritedev, (ZLMCENVptr env, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev, double* objoff_p),
            preslvwrite(env, lp, name, dev, true, objoff_p))
ZLM_IMPL_3(int, unscaleprob, (ZLMCENVptr env, ZLMLPptr lp), unscaleprob(env, lp))
