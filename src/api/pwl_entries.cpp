// Entry points of piecewise-linear and absolute-value constraints: handle
// and problem checks, name conversion, the worker, and one report of a
// nonzero status.
#include <cstdint>

#include "api/frame.hpp"
#include "api/surplus_out.hpp"
#include "gencons/gencons.hpp"
#include "gencons/pwl.hpp"
#include "api/query_open.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// Name conversion around one adder.
template <class F>
int with_name(ZLMCENVptr handle, ZLMLPptr lp, const char* name, F&& add) {
    zlmenv* env = api_env(handle);
    // The handle is checked before add runs, so the adders passed in can use the problem they
    // captured without repeating the test.
    int st = api_check_env_lp(env, api_as_lp(lp));
    const char* iname = nullptr;
    char* owner = nullptr;
    // An unnamed constraint skips the conversion, and add then receives a null name.
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0) st = add(env, iname);
    // Released only after add has used the name, and on the failing paths too, so add must not
    // keep the pointer it was given.
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

int num_pwl(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    // Pending changes are applied first so that the count reflects them.
    if (st == 0) st = chg_flush(env, base);
    if (st != 0) {
        // The return value is a count, so the failure is reported through api_finish and the
        // caller gets 0.
        api_finish(env, st);
        return 0;
    }
    return pwl_count(env, base);
}

int get_pwl(ZLMCENVptr handle, ZLMCLPptr lp, int which, int* y, int* x, double* pre, double* post, int* nbreaks,
            double* bx, double* by, int space, int* surplus) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = pwl_get(env, base, which, y, x, pre, post, nbreaks, bx, by, space, surplus);
    // With no room the call is a size query, so the shortfall goes back without passing
    // api_finish. With space above 0 the same code is treated as a failure.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

int pwl_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    // Set before the arguments and the name are processed, so a null lname or a failed conversion
    // leaves -1 and not an index from an earlier call.
    if (st == 0 && index != nullptr) *index = -1;
    const char* name = nullptr;
    char* owner = nullptr;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = gc_index_by_name(env, base, kGcPwl, name, index);
    mem_free_env(env, &owner);
    // A problem without any names gives the same answer as a name that is not there. Both return
    // without api_finish, so a caller can probe for a name quietly; other failures are reported.
    if (st == ZLMERR_NO_NAMES) st = ZLMERR_NAME_NOT_FOUND;
    if (st == ZLMERR_NAME_NOT_FOUND) return st;
    return api_finish(env, st);
}

int pwl_name_out(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, std::int64_t space, std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    // The store is fetched after the flush, so the names and the count below describe the same
    // state. s is null only when st is already nonzero, and the test on st then keeps it from
    // being used.
    const gc_store* s = st == 0 ? gc_store_synced(env, base) : nullptr;
    // This comes before the range check, so when there are no names even a bad index gives
    // ZLMERR_NO_NAMES.
    if (st == 0 && gc_kind_names(s, kGcPwl) == nullptr) st = ZLMERR_NO_NAMES;
    // One index is checked as a range that begins and ends at which.
    if (st == 0 && !api_check_range(env, "ZLMgetpwlname", which, which, 0, pwl_count(env, base)))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    // A null buffer counts as no room, whatever space says: with a null buf and a space of 64,
    // enc_name_out is told 0.
    if (st == 0)
        st = enc_name_out(env, buf, buf != nullptr ? space : 0, surplus, gc_get_name(env, base, kGcPwl, which), 0, 0);
    // The test uses the caller's space, not the adjusted one. A null buf with space 0 is thus a
    // quiet size query, while a null buf with space 64 has its shortfall reported.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

template <class S>
int pwl_name_n(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, S space, S* surplus_p, int which) {
    if (surplus_p != nullptr) *surplus_p = 0;
    // The worker counts in 64 bits, and api_surplus_out hands the result on to the caller's type
    // S. One body can so serve both the int and the ZLMSIZE forms.
    std::int64_t surplus = 0;
    int st = pwl_name_out(handle, lp, buf, space, &surplus, which);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int del_pwl(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    // The flush precedes the range check, so constraints still pending can be deleted as well.
    if (st == 0) st = chg_flush(env, api_as_lp(lp));
    // A range whose end lies before its begin, such as 3 to 2, skips the check and goes to
    // gc_delete as it is.
    if (st == 0 && end >= begin && !api_check_range(env, "ZLMdelpwl", begin, end, 0, pwl_count(env, api_as_lp(lp))))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = gc_delete(env, api_as_lp(lp), kGcPwl, begin, end);
    return api_finish(env, st);
}

int del_set_pwl(ZLMCENVptr handle, ZLMLPptr lp, int* delstat) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    if (st == 0) st = chg_flush(env, api_as_lp(lp));
    // The flush comes first here too, so delstat is applied to a list that includes the pending
    // constraints.
    if (st == 0) st = gc_delete_set(env, api_as_lp(lp), kGcPwl, delstat);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, addpwl,
           (ZLMCENVptr env, ZLMLPptr lp, int vary, int varx, double preslope, double postslope, int nbreaks,
            const double* breakx, const double* breaky, const char* pwlname),
           with_name(env, lp, pwlname, [&](zelmo::zlmenv* e, const char* n) {
               // The lambda captures the arguments by reference. That holds because with_name
               // calls it before returning and does not store it.
               return pwl_add(e, api_as_lp(lp), vary, varx, preslope, postslope, nbreaks, breakx, breaky, n);
           }))
ZLM_IMPL_E3(int, addpwl,
            (ZLMCENVptr env, ZLMLPptr lp, int y, int nbreaks, const double* breakx, int nsecond, double d1, double d2,
             const double* second, int x, const char* name),
            with_name(env, lp, name, [&](zelmo::zlmenv* e, const char* n) {
                return pwl_add_ext(e, api_as_lp(lp), y, nbreaks, breakx, nsecond, d1, d2, second, x, n);
            }))
ZLM_IMPL_E3(int, addabs, (ZLMCENVptr env, ZLMLPptr lp, int y, int x, const char* name),
            with_name(env, lp, name, [&](zelmo::zlmenv* e, const char* n) { return pwl_add_abs(e, api_as_lp(lp), y, x, n); }))
ZLM_IMPL_3(int, getnumpwl, (ZLMCENVptr env, ZLMCLPptr lp), num_pwl(env, lp))
ZLM_IMPL_3(int, getpwl,
           (ZLMCENVptr env, ZLMCLPptr lp, int pwlindex, int* vary_p, int* varx_p, double* preslope_p,
            double* postslope_p, int* nbreaks_p, double* breakx, double* breaky, int breakspace, int* surplus_p),
           get_pwl(env, lp, pwlindex, vary_p, varx_p, preslope_p, postslope_p, nbreaks_p, breakx, breaky, breakspace,
                   surplus_p))
ZLM_IMPL_3(int, getpwlindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           pwl_index(env, lp, lname_str, index_p))
ZLM_IMPL_3(int, delpwl, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_pwl(env, lp, begin, end))
ZLM_IMPL_3(int, delsetpwl, (ZLMCENVptr env, ZLMLPptr lp, int* delstat), del_set_pwl(env, lp, delstat))

extern "C" int zlm_impl_ZLMgetpwlname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace, int* surplus_p,
                                      int which) {
    // The int form names S explicitly, so surplus_p keeps the caller's width; the two forms below
    // do the same with ZLMSIZE.
    return pwl_name_n<int>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMSgetpwlname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                       ZLMSIZE* surplus_p, int which) {
    return pwl_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMLgetpwlname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                       ZLMSIZE* surplus_p, int which) {
    return pwl_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}
