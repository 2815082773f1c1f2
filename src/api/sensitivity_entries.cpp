// Entry points of the sensitivity ranges: right-hand sides, bounds, row
// activity bounds and objective coefficients of the final simplex basis.
// All widths share one implementation; the workers make the basis and
// status checks and the range check.
#include "api/frame.hpp"
#include "problem/problem.hpp"
#include "simplex/sens.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Environment, then the arrays (the caller's mistake the cheapest to see),
// then the problem (a fixed-type problem answers for its base problem).
int open_lp(zlmenv* env, const void* lp, bool arrays_ok, zlmlp** base) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!arrays_ok) return ZLMERR_NULL_POINTER;
    if (int st = api_check_env(env, lp); st != 0) return st;
    *base = as_lp(lp);
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

// A worker's negated status has been printed already.
int finish(zlmenv* env, int st) {
    if (st < 0) return -st;
    return api_finish(env, st);
}

int rhssa(ZLMCENVptr handle, ZLMCLPptr lp, int begin, int end, double* lower, double* upper) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, lower != nullptr && upper != nullptr, &base);
    if (st == 0) st = sens_rhssa(env, base, begin, end, lower, upper);
    return finish(env, st);
}

int objsa(ZLMCENVptr handle, ZLMCLPptr lp, int begin, int end, double* lower, double* upper) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, lower != nullptr && upper != nullptr, &base);
    if (st == 0) st = sens_objsa(env, base, begin, end, lower, upper);
    return finish(env, st);
}

int boundsa(ZLMCENVptr handle, ZLMCLPptr lp, int begin, int end, double* lblower, double* lbupper,
            double* ublower, double* ubupper) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    const bool pair = (lblower != nullptr && lbupper != nullptr) || (ublower != nullptr && ubupper != nullptr);
    int st = open_lp(env, lp, pair, &base);
    if (st == 0) st = sens_boundsa(env, base, begin, end, lblower, lbupper, ublower, ubupper);
    return finish(env, st);
}

int rangesa(ZLMCENVptr handle, ZLMCLPptr lp, int begin, int end, double* lblower, double* lbupper,
            double* ublower, double* ubupper) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    const bool all = lblower != nullptr && lbupper != nullptr && ublower != nullptr && ubupper != nullptr;
    int st = open_lp(env, lp, all, &base);
    if (st == 0) st = sens_rangesa(env, base, begin, end, lblower, lbupper, ublower, ubupper);
    return finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, rhssa, (ZLMCENVptr env, ZLMCLPptr lp, int begin, int end, double* lower, double* upper),
           rhssa(env, lp, begin, end, lower, upper))
ZLM_IMPL_3(int, objsa, (ZLMCENVptr env, ZLMCLPptr lp, int begin, int end, double* lower, double* upper),
           objsa(env, lp, begin, end, lower, upper))
ZLM_IMPL_3(int, boundsa,
           (ZLMCENVptr env, ZLMCLPptr lp, int begin, int end, double* lblower, double* lbupper, double* ublower,
            double* ubupper),
           boundsa(env, lp, begin, end, lblower, lbupper, ublower, ubupper))
ZLM_IMPL_E3(int, rangesa,
            (ZLMCENVptr env, ZLMCLPptr lp, int begin, int end, double* lblower, double* lbupper, double* ublower,
             double* ubupper),
            rangesa(env, lp, begin, end, lblower, lbupper, ublower, ubupper))
