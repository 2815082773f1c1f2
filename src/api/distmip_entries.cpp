// Entry points of the machine list, the distributed optimization and the
// MPI worker stop.
#include "api/frame.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/vmconfig.hpp"
#include "env/datacheck.hpp"

namespace zelmo {
namespace {

int copy_vm_config(ZLMENVptr handle, const char* text) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && text == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = vmc_set_from_xml(env, text);
    return api_finish(env, status);
}

int read_copy_vm_config(ZLMENVptr handle, const char* path) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && path == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = vmc_set_from_file(env, path);
    return api_finish(env, status);
}

int del_vm_config(ZLMENVptr handle) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0) status = vmc_clear(env);
    return api_finish(env, status);
}

int distmip_opt(ZLMCENVptr handle, ZLMLPptr handle_lp) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0) status = api_optimize_bracket(env, lp, [&] { return distmip_optimize(env, lp, nullptr); });
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

extern "C" int zlm_impl_ZLMScopyvmconfig(ZLMENVptr env, const char* xmlstr) { return copy_vm_config(env, xmlstr); }
extern "C" int zlm_impl_ZLMSreadcopyvmconfig(ZLMENVptr env, const char* filename) {
    return read_copy_vm_config(env, filename);
}
extern "C" int zlm_impl_ZLMSdelvmconfig(ZLMENVptr env) { return del_vm_config(env); }
extern "C" int zlm_impl_ZLMSdistmipopt(ZLMCENVptr env, ZLMLPptr lp) { return distmip_opt(env, lp); }

// Takes no environment and prints nothing: it runs where no environment
// may exist, on the rank that closes an MPI job.
extern "C" ZLMAPI int ZLMSfinalizeMPIworkers(int count, const int* ranks, int nextra, char const* const* extra,
                                             int abortflag) {
    return mpi_workers_finalize(count, ranks, nextra, extra, abortflag);
}
