// Entry points of the solution and MIP-start XML files: write the current
// solution, a pool member, the whole pool or stored MIP starts to a file or
// a caller's device, and read a solution or MIP-start file (or buffer) back
// as a start or as the MIP starts.
#include "api/frame.hpp"
#include "formats/xml/solxml.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// The file forms answer for the base problem of a fixed problem; the device
// forms refuse a fixed problem (1023) and a missing device (1004).
int open_problem(zlmenv* env, const void* handle, bool device, zlmlp** lp) {
    if (int st = api_check_env(env, handle); st != 0) return st;
    *lp = as_lp(handle);
    if (!lp_is_valid(*lp)) return ZLMERR_NO_PROBLEM;
    if (device) return lp_is_single_problem(*lp) ? 0 : ZLMERR_NOT_ONE_PROBLEM;
    return lp_resolve_fixed(*lp, lp) ? 0 : ZLMERR_NO_PROBLEM;
}

enum class write_kind { solution, pool, mipstarts };

int write_entry(ZLMCENVptr handle, ZLMCLPptr handle_lp, write_kind kind, int soln, const char* name,
                ZLMIODEVICE* dev, bool device, int begin = 0, int end = -1) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = nullptr;
    int st = open_problem(env, handle_lp, device, &lp);
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0 && kind == write_kind::mipstarts) st = lp_check_mip(lp);
    if (st == 0) {
        switch (kind) {
            case write_kind::solution:
                st = device ? solxml_write_solution_dev(env, lp, name, dev, nullptr, soln)
                            : solxml_write_solution(env, lp, name, nullptr, soln);
                break;
            case write_kind::pool:
                st = device ? solxml_write_pool_dev(env, lp, name, dev) : solxml_write_pool(env, lp, name);
                break;
            case write_kind::mipstarts:
                st = device ? solxml_write_mipstarts_dev(env, lp, name, dev, begin, end)
                            : solxml_write_mipstarts(env, lp, name, begin, end);
                break;
        }
    }
    return api_finish(env, st);
}

// mipstarts_only: the file is read as MIP starts and the problem must be a
// MIP (3003); otherwise a MIP reads MIP starts and any other problem a
// start. A NULL name (or memory name) is 1004.
int read_entry(ZLMCENVptr handle, ZLMLPptr handle_lp, const char* name, const void* buffer, ZLMLONG length,
               bool memory, bool mipstarts_only) {
    zlmenv* env = api_env(handle);
    if (memory && env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* lp = nullptr;
    int st = 0;
    if (mipstarts_only && !memory) {
        // The MIP-start file goes into this very problem: a fixed problem or
        // one that is not valid holds no MIP (3003).
        st = api_check_env(env, handle_lp);
        lp = as_lp(handle_lp);
    } else {
        st = open_problem(env, handle_lp, false, &lp);
    }
    if (st == 0 && mipstarts_only) st = lp_check_mip(lp);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = memory ? solfile_readcopy_memory(env, lp, buffer, length, mipstarts_only ? 1 : 0)
             : mipstarts_only ? solfile_readcopy_mipstarts(env, lp, name)
                              : solfile_readcopy(env, lp, name);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, solwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_entry(env, lp, write_kind::solution, kSolxmlCurrent, filename, nullptr, false))
ZLM_IMPL_3(int, solwritesolnpool, (ZLMCENVptr env, ZLMCLPptr lp, int soln, const char* filename),
           write_entry(env, lp, write_kind::solution, soln, filename, nullptr, false))
ZLM_IMPL_3(int, solwritesolnpoolall, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_entry(env, lp, write_kind::pool, 0, filename, nullptr, false))
ZLM_IMPL_3(int, writemipstarts, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename, int begin, int end),
           write_entry(env, lp, write_kind::mipstarts, 0, filename, nullptr, false, begin, end))
ZLM_IMPL_E3(int, solwritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            write_entry(env, lp, write_kind::solution, kSolxmlCurrent, name, dev, true))
ZLM_IMPL_E3(int, solwritesolnpooldev, (ZLMCENVptr env, ZLMCLPptr lp, int soln, const char* name, ZLMIODEVICE* dev),
            write_entry(env, lp, write_kind::solution, soln, name, dev, true))
ZLM_IMPL_E3(int, solwritesolnpoolalldev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            write_entry(env, lp, write_kind::pool, 0, name, dev, true))
ZLM_IMPL_E3(int, writemipstartsdev,
            (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev, int begin, int end),
            write_entry(env, lp, write_kind::mipstarts, 0, name, dev, true, begin, end))
ZLM_IMPL_3(int, readcopysol, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           read_entry(env, lp, filename, nullptr, 0, false, false))
ZLM_IMPL_3(int, readcopymipstarts, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           read_entry(env, lp, filename, nullptr, 0, false, true))

extern "C" ZLMAPI int ZLMEreadcopysol(ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* buffer,
                                      ZLMLONG length) {
    return read_entry(env, lp, name, buffer, length, true, false);
}

extern "C" ZLMAPI int ZLMEreadcopymipstarts(ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* buffer,
                                            ZLMLONG length) {
    return read_entry(env, lp, name, buffer, length, true, true);
}
