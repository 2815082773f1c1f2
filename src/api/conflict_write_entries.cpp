// The conflict writer to a device: it writes the conflict the last
// conflict refinement found. Until the refiner exists no conflict is ever
// available, so the checks run and the answer is 1719.
#include "api/frame.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int clp_write_dev(ZLMCENVptr handle, ZLMCLPptr lp_handle, ZLMIODEVICE* dev) {
    zlmenv* env = api_env(handle);
    const auto* lp = reinterpret_cast<const zlmlp*>(lp_handle);
    int st = api_check_env_lp(env, lp);
    if (st == 0 && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = ZLMERR_NO_CONFLICT;
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_E3(int, clpwritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            zelmo::clp_write_dev(env, lp, (static_cast<void>(name), dev)))
