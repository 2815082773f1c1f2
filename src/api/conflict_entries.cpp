// Entry points of the conflict refiner: the two refinements (groups of the
// library's making, or the caller's) and the two conflict queries.
#include <cstdint>

#include "analysis/conflict/conflict.hpp"
#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp))); }

// Environment, problem and the fixed type resolved to its base problem.
int open_lp(zlmenv* env, zlmlp* lp, zlmlp** base) {
    int status = api_check_env(env, lp);
    if (status == 0) status = api_check_env_lp_base(env, lp, base);
    return status;
}

int refine(ZLMCENVptr handle, ZLMLPptr handle_lp, int* rows, int* cols) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = open_lp(env, as_lp(handle_lp), &base);
    if (status == 0) status = api_optimize_bracket(env, base, [&] { return conflict_refine(env, base, rows, cols); });
    return api_finish(env, status);
}

template <class Nz>
int refine_ext(ZLMCENVptr handle, ZLMLPptr handle_lp, Nz groups, Nz members, const double* prefs, const Nz* begins,
               const int* indices, const char* kinds) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = open_lp(env, as_lp(handle_lp), &base);
    if (status == 0) {
        begins_in wide{env};
        status = api_optimize_bracket(env, base, [&] {
            int rc = wide.convert(begins, groups);
            if (rc == 0)
                rc = conflict_refine_entry(env, base, groups, members, prefs, wide.use, indices, kinds);
            return rc;
        });
    }
    return api_finish(env, status);
}

int get_conflict(ZLMCENVptr handle, ZLMCLPptr handle_lp, int* confstat, int* rowind, int* rowstat, int* nrows,
                 int* colind, int* colstat, int* ncols) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(handle_lp)));
    zlmlp* base = nullptr;
    int status = open_lp(env, lp, &base);
    if (status == 0) conflict_num_rows(env, base, &status);
    if (status == 0) conflict_num_cols(env, base, &status);
    // The counting readers have reported their own failures.
    if (status != 0) return status;
    status = conflict_get(env, base, confstat, rowind, rowstat, nrows, colind, colstat, ncols);
    return api_finish(env, status);
}

template <class Nz>
int get_conflict_ext(ZLMCENVptr handle, ZLMCLPptr handle_lp, int* grpstat, Nz begin, Nz end) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(handle_lp)));
    zlmlp* base = nullptr;
    int status = open_lp(env, lp, &base);
    if (status == 0) status = chg_flush(env, base);
    if (status == 0) status = conflict_get_ext(env, base, grpstat, begin, end);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, refineconflict, (ZLMCENVptr env, ZLMLPptr lp, int* confnumrows_p, int* confnumcols_p),
           refine(env, lp, confnumrows_p, confnumcols_p))
ZLM_IMPL_3(int, getconflict,
           (ZLMCENVptr env, ZLMCLPptr lp, int* confstat_p, int* rowind, int* rowbdstat, int* confnumrows_p,
            int* colind, int* colbdstat, int* confnumcols_p),
           get_conflict(env, lp, confstat_p, rowind, rowbdstat, confnumrows_p, colind, colbdstat, confnumcols_p))

extern "C" int zlm_impl_ZLMrefineconflictext(ZLMCENVptr env, ZLMLPptr lp, int grpcnt, int concnt,
                                             const double* grppref, const int* grpbeg, const int* grpind,
                                             const char* grptype) {
    return refine_ext(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMSrefineconflictext(ZLMCENVptr env, ZLMLPptr lp, int grpcnt, int concnt,
                                              const double* grppref, const int* grpbeg, const int* grpind,
                                              const char* grptype) {
    return refine_ext(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMLrefineconflictext(ZLMCENVptr env, ZLMLPptr lp, ZLMCNT grpcnt, ZLMCNT concnt,
                                              const double* grppref, const ZLMCNT* grpbeg, const int* grpind,
                                              const char* grptype) {
    return refine_ext(env, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
}
extern "C" int zlm_impl_ZLMgetconflictext(ZLMCENVptr env, ZLMCLPptr lp, int* grpstat, int beg, int end) {
    return get_conflict_ext(env, lp, grpstat, beg, end);
}
extern "C" int zlm_impl_ZLMSgetconflictext(ZLMCENVptr env, ZLMCLPptr lp, int* grpstat, int beg, int end) {
    return get_conflict_ext(env, lp, grpstat, beg, end);
}
extern "C" int zlm_impl_ZLMLgetconflictext(ZLMCENVptr env, ZLMCLPptr lp, int* grpstat, ZLMCNT beg, ZLMCNT end) {
    return get_conflict_ext(env, lp, grpstat, beg, end);
}
