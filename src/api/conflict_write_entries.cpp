// The conflict writers: the conflict the last refinement found as an LP
// file, or as LP text to a caller's device.
#include "analysis/conflict/conflict.hpp"
#include "api/frame.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int clp_write(ZLMCENVptr handle, ZLMCLPptr lp_handle, const char* filename, ZLMIODEVICE* dev, bool to_device) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp_handle)));
    // Like every writer, a fixed problem is refused (1023).
    int st = api_check_env_lp(env, lp);
    if (st == 0 && to_device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0 && !to_device && filename == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = to_device ? conflict_write_device(env, lp, filename, dev) : conflict_write_file(env, lp, filename);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, clpwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           zelmo::clp_write(env, lp, filename, nullptr, false))
ZLM_IMPL_E3(int, clpwritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            zelmo::clp_write(env, lp, name, dev, true))
