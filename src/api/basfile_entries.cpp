// Entry points of the basis files: write the basis to a file or a caller's
// device, and read a basis file (or buffer) as the problem's start basis.
#include "api/frame.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

int write_entry(ZLMCENVptr handle, ZLMCLPptr handle_lp, const char* name, ZLMIODEVICE* dev, bool device) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int st = api_check_env(env, handle_lp);
    if (st == 0 && !lp_is_valid(lp)) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && device && !lp_is_single_problem(lp)) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st == 0 && !device && !lp_resolve_fixed(lp, &lp)) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = device ? basfile_mbasewrite_dev(env, lp, name, dev) : basfile_mbasewrite(env, lp, name);
    return api_finish(env, st);
}

// The basis is read into the problem given; a fixed problem's base problem
// must be valid.
int read_entry(ZLMCENVptr handle, ZLMLPptr handle_lp, const char* name, const void* buffer, ZLMLONG length,
               bool memory) {
    zlmenv* env = api_env(handle);
    if (memory && env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* lp = as_lp(handle_lp);
    int st = api_check_env(env, handle_lp);
    zlmlp* base = nullptr;
    if (st == 0 && (!lp_is_valid(lp) || !lp_resolve_fixed_twin(lp, &base))) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = memory ? basfile_readcopy_memory(env, lp, buffer, length) : basfile_readcopy(env, lp, name);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, mbasewrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_entry(env, lp, filename, nullptr, false))
ZLM_IMPL_E3(int, mbasewritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            write_entry(env, lp, name, dev, true))
ZLM_IMPL_3(int, readcopybase, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           read_entry(env, lp, filename, nullptr, 0, false))

extern "C" ZLMAPI int ZLMEreadcopybase(ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* buffer,
                                       ZLMLONG length) {
    return read_entry(env, lp, name, buffer, length, true);
}
