// Entry points of the feasibility relaxation: the plain form, the extended
// form with quadratic-constraint preferences, and the group form.
#include <cstdint>

#include "analysis/feasopt/feasopt.hpp"
#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp))); }

// The drivers resolve a fixed problem and test its validity themselves.
int relax(ZLMCENVptr handle, ZLMLPptr handle_lp, const double* rhs, const double* rng, const double* lb,
          const double* ub, const double* qrhs, bool extended) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && extended) {
        zlmlp* base = lp;
        if (!lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
        else if (!lp_resolve_fixed(lp, &base) || base != lp) status = ZLMERR_NOT_ONE_PROBLEM;
    }
    if (status == 0)
        status = api_optimize_bracket(env, lp, [&] { return feasopt_run_plain(env, lp, rhs, rng, lb, ub, qrhs); });
    return api_finish(env, status);
}

template <class Nz>
int relax_groups(ZLMCENVptr handle, ZLMLPptr handle_lp, int groups, Nz members, const double* prefs,
                 const Nz* begins, const int* indices, const char* kinds) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0) {
        begins_in wide{env};
        status = api_optimize_bracket(env, lp, [&] {
            int rc = wide.convert(begins, groups);
            if (rc == 0) rc = feasopt_run(env, lp, groups, members, prefs, wide.use, indices, kinds);
            return rc;
        });
    }
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, feasopt, (ZLMCENVptr env, ZLMLPptr lp, const double* rhs, const double* rng, const double* lb,
                          const double* ub),
           relax(env, lp, rhs, rng, lb, ub, nullptr, false))
ZLM_IMPL_E3(int, feasopt, (ZLMCENVptr env, ZLMLPptr lp, const double* rhs, const double* rng, const double* lb,
                           const double* ub, const double* qrhs),
            relax(env, lp, rhs, rng, lb, ub, qrhs, true))

extern "C" int zlm_impl_ZLMfeasoptext(ZLMCENVptr env, ZLMLPptr lp, int grpcnt, int concnt, const double* grppref,
                                      const int* grpbeg, const int* grpind, const char* grptype) {
    return relax_groups(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMSfeasoptext(ZLMCENVptr env, ZLMLPptr lp, int grpcnt, int concnt, const double* grppref,
                                       const int* grpbeg, const int* grpind, const char* grptype) {
    return relax_groups(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMLfeasoptext(ZLMCENVptr env, ZLMLPptr lp, int grpcnt, ZLMCNT concnt, const double* grppref,
                                       const ZLMCNT* grpbeg, const int* grpind, const char* grptype) {
    return relax_groups(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
