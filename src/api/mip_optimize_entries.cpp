// Entry points that start a MIP optimization: branch and cut, populate,
// Benders, and the conflict refinement of a MIP start in its two forms.
// Each brackets its driver between the optimizer entry and exit steps; the
// exit step runs only after the entry step and the driver succeeded.
#include <cstdint>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "lpopt/mip_drivers.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

// The optimizers refuse an informational callback's environment; the
// driver judges the problem.
int optimize(ZLMCENVptr handle, ZLMLPptr handle_lp, int (*driver)(zlmenv*, zlmlp*)) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0) status = api_optimize_bracket(env, lp, [&] { return driver(env, lp); });
    return api_finish(env, status);
}

int mip_driver(zlmenv* env, zlmlp* lp) { return lpopt_drive_mip(env, lp, nullptr); }
int benders_driver(zlmenv* env, zlmlp* lp) { return lpopt_drive_benders(env, lp, nullptr); }

// A refinement explains a start to a caller who may be inside an
// informational callback, so that environment is accepted; the problem
// must exist before the entry step runs.
int refine_open(zlmenv* env, zlmlp* lp) {
    int status = api_check_env(env, nullptr);
    if (status == ZLMERR_IN_INFOCALLBACK) status = 0;
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    return status;
}

int refine(ZLMCENVptr handle, ZLMLPptr handle_lp, int start, int* rows, int* cols) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = refine_open(env, lp);
    if (status == 0)
        status = api_optimize_bracket(env, lp, [&] { return lpopt_refine_mipstart_conflict(env, lp, start, rows, cols); });
    return api_finish(env, status);
}

// Nz is int in the 32-bit and small widths, whose counts are sign-extended
// and whose begins are widened into a copy freed before the report.
template <class Nz>
int refine_ext(ZLMCENVptr handle, ZLMLPptr handle_lp, int start, Nz groups, Nz members, const double* prefs,
               const Nz* begins, const int* indices, const char* kinds) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = refine_open(env, lp);
    if (status == 0) {
        begins_in wide{env};
        status = api_optimize_bracket(env, lp, [&] {
            int rc = wide.convert(begins, groups);
            if (rc == 0)
                rc = lpopt_refine_mipstart_conflict_ext(env, lp, start, groups, members, prefs, wide.use, indices,
                                                        kinds);
            return rc;
        });
    }
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, mipopt, (ZLMCENVptr env, ZLMLPptr lp), optimize(env, lp, mip_driver))
ZLM_IMPL_3(int, populate, (ZLMCENVptr env, ZLMLPptr lp), optimize(env, lp, lpopt_drive_populate))
ZLM_IMPL_3(int, bendersopt, (ZLMCENVptr env, ZLMLPptr lp), optimize(env, lp, benders_driver))
ZLM_IMPL_3(int, refinemipstartconflict,
           (ZLMCENVptr env, ZLMLPptr lp, int mipstartindex, int* confnumrows_p, int* confnumcols_p),
           refine(env, lp, mipstartindex, confnumrows_p, confnumcols_p))

extern "C" int zlm_impl_ZLMrefinemipstartconflictext(ZLMCENVptr env, ZLMLPptr lp, int mipstartindex, int grpcnt,
                                                     int concnt, const double* grppref, const int* grpbeg,
                                                     const int* grpind, const char* grptype) {
    return refine_ext(env, lp, mipstartindex, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMSrefinemipstartconflictext(ZLMCENVptr env, ZLMLPptr lp, int mipstartindex, int grpcnt,
                                                      int concnt, const double* grppref, const int* grpbeg,
                                                      const int* grpind, const char* grptype) {
    return refine_ext(env, lp, mipstartindex, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMLrefinemipstartconflictext(ZLMCENVptr env, ZLMLPptr lp, int mipstartindex,
                                                      ZLMCNT grpcnt, ZLMCNT concnt, const double* grppref,
                                                      const ZLMCNT* grpbeg, const int* grpind, const char* grptype) {
    return refine_ext(env, lp, mipstartindex, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
