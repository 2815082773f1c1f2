// Entry points of the LP writer: the problem as an LP file with its own
// names (made safe for the format) or with generic names.
#include "api/frame.hpp"
#include "formats/lp/lp.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// The writer tests the problem itself (no problem check here).
int lp_write_entry(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, int generic) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    zlmlp* p = reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp)));
    if (status == 0) status = generic ? lpfile_write_rlp(env, p, filename) : lpfile_write_lp(env, p, filename);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, lpwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename), lp_write_entry(env, lp, filename, 0))
ZLM_IMPL_3(int, lprewrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           lp_write_entry(env, lp, filename, 1))
