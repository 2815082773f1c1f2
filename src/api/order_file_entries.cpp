// Entry points of the priority-order files: read an order file into caller
// arrays or into a MIP as its order, and write a MIP's order to a file or a
// caller's device.
#include "api/frame.hpp"
#include "api/names_in.hpp"
#include "formats/auxiliary/order_file.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

int read_arrays(ZLMCENVptr handle, const char* name, const void* buffer, ZLMLONG length, bool memory, int numcols,
                const char* const* colname, int* cnt_p, int* indices, int* priority, int* direction) {
    zlmenv* env = api_env(handle);
    if (memory && env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    int st = api_check_env(env, nullptr);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (memory) {
        if (st == 0)
            st = ordfile_read_memory(env, buffer, length, numcols, colname, cnt_p, indices, priority, direction);
        return api_finish(env, st);
    }
    // The caller's names are in the interface encoding, the file's are read
    // as the problem's names are: both meet in the internal form.
    if (st == 0 && colname != nullptr && numcols < 0) st = ZLMERR_BAD_ARGUMENT;
    names_in names{env};
    if (st == 0) st = names.convert(colname, numcols);
    const char* const* list = numcols > 0 ? names.get() : colname;
    if (st == 0) st = ordfile_read_path(env, name, numcols, list, cnt_p, indices, priority, direction);
    return api_finish(env, st);
}

int read_copy(ZLMCENVptr handle, ZLMLPptr handle_lp, const char* name, const void* buffer, ZLMLONG length,
              bool memory) {
    zlmenv* env = api_env(handle);
    if (memory && env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* lp = as_lp(handle_lp);
    int st = api_check_env(env, handle_lp);
    // A problem that is not valid holds no MIP either (3003).
    if (st == 0) st = lp_check_mip(lp);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = ordfile_readcopy(env, lp, memory ? nullptr : name, memory ? buffer : nullptr, length);
    return api_finish(env, st);
}

int write(ZLMCENVptr handle, ZLMCLPptr handle_lp, const char* name, ZLMIODEVICE* dev, bool device) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int st = api_check_env(env, handle_lp);
    if (st == 0 && !lp_is_valid(lp)) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && device && !lp_is_single_problem(lp)) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = device ? ordfile_write_dev(env, lp, name, dev) : ordfile_write(env, lp, name);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, ordread,
           (ZLMCENVptr env, const char* filename, int numcols, char const* const* colname, int* cnt_p, int* indices,
            int* priority, int* direction),
           read_arrays(env, filename, nullptr, 0, false, numcols, colname, cnt_p, indices, priority, direction))
ZLM_IMPL_3(int, readcopyorder, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           read_copy(env, lp, filename, nullptr, 0, false))
ZLM_IMPL_3(int, ordwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename), write(env, lp, filename, nullptr, false))
ZLM_IMPL_E3(int, ordwritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            write(env, lp, name, dev, true))

extern "C" ZLMAPI int ZLMEordread(ZLMCENVptr env, const char* name, const void* buffer, ZLMLONG length, int numcols,
                                  char const* const* colname, int* cnt_p, int* indices, int* priority,
                                  int* direction) {
    return read_arrays(env, name, buffer, length, true, numcols, colname, cnt_p, indices, priority, direction);
}

extern "C" ZLMAPI int ZLMEreadcopyorder(ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* buffer,
                                        ZLMLONG length) {
    return read_copy(env, lp, name, buffer, length, true);
}
