// Entry point renaming quadratic constraints. The indices are checked
// against the constraints whatever the data check, so a bad index never
// reaches the name table; the names arrive in the API encoding.
#include "api/frame.hpp"
#include "api/names_in.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo {
namespace {

int chg_qc_name(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, char** names) {
    zlmenv* env = api_env(handle);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    int st = api_check_env_lp(env, p);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (indices == nullptr || names == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = chg_flush(env, p);
    names_in nm{env};
    if (st == 0) st = nm.convert(names, cnt);
    if (st == 0) st = qcp_change_names(env, p, cnt, indices, nm.get());
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_E3(int, chgqcname, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, char** names),
            chg_qc_name(env, lp, cnt, indices, names))
