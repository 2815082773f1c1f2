// ZLMstrongbranch in its three widths: the iteration limit is an int in the
// 32-bit width and a ZLMLONG in the others.
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int strongbranch(ZLMCENVptr handle, ZLMLPptr handle_lp, const int* indices, int cnt, double* downobj,
                 double* upobj, long long itlim) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    static_assert(sizeof(int) == sizeof(std::int32_t));
    if (status == 0)
        status = api_optimize_bracket(env, lp, [&] {
            return lpopt_strongbranch(env, lp, reinterpret_cast<const std::int32_t*>(indices), cnt, downobj, upobj,
                                      itlim);
        });
    // A negated status was printed where it was found.
    if (status < 0) return -status;
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

extern "C" int zlm_impl_ZLMstrongbranch(ZLMCENVptr env, ZLMLPptr lp, const int* indices, int cnt, double* downobj,
                                        double* upobj, int itlim) {
    return zelmo::strongbranch(env, lp, indices, cnt, downobj, upobj, itlim);
}
extern "C" int zlm_impl_ZLMSstrongbranch(ZLMCENVptr env, ZLMLPptr lp, const int* indices, int cnt, double* downobj,
                                         double* upobj, ZLMLONG itlim) {
    return zelmo::strongbranch(env, lp, indices, cnt, downobj, upobj, itlim);
}
extern "C" int zlm_impl_ZLMLstrongbranch(ZLMCENVptr env, ZLMLPptr lp, const int* indices, int cnt, double* downobj,
                                         double* upobj, ZLMLONG itlim) {
    return zelmo::strongbranch(env, lp, indices, cnt, downobj, upobj, itlim);
}
