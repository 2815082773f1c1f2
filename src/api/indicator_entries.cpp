// Entry points of indicator constraints and of the general constraints of
// every kind: handle and problem checks, name conversion, the worker, and
// one report of a nonzero status.
#include <cstdint>

#include "api/frame.hpp"
#include "api/surplus_out.hpp"
#include "api/begins_in.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "api/query_open.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

int add_ind(ZLMCENVptr handle, ZLMLPptr lp, int indvar, int complemented, int nzcnt, double rhs, int sense,
            const int* linind, const double* linval, int indtype, const char* name) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    const char* iname = nullptr;
    char* owner = nullptr;
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0)
        st = ind_add(env, api_as_lp(lp), indvar, complemented, nzcnt, rhs, static_cast<char>(sense), linind, linval,
                     indtype, iname);
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

int get_ind(ZLMCENVptr handle, ZLMCLPptr lp, int* indvar, int* complemented, int* nzcnt, double* rhs, char* sense,
            int* linind, double* linval, int space, int* surplus, int* type, int which, bool extended) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0)
        st = extended ? indconstr_get(env, base, indvar, complemented, nzcnt, rhs, sense, linind, linval, space,
                                      surplus, type, which)
                      : ind_get_by_index(env, base, indvar, complemented, nzcnt, rhs, sense, linind, linval, space,
                                         surplus, which);
    // A size query is an answer, and the extended reader prints nothing.
    if (extended || (st == ZLMERR_NEGATIVE_SURPLUS && space == 0)) return st;
    return api_finish(env, st);
}

int num_ind(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return ind_count(env, base);
}

int ind_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0 && !ind_has_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    const char* name = nullptr;
    char* owner = nullptr;
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = ind_index_by_name(env, base, name, index);
    mem_free_env(env, &owner);
    if (st == ZLMERR_NAME_NOT_FOUND) return st;
    return api_finish(env, st);
}

int ind_name_out(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, std::int64_t space, std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !api_check_range(env, "ZLMgetindconstrname", which, which, 0, ind_count(env, base)))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0 && !ind_has_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = enc_name_out(env, buf, buf != nullptr ? space : 0, surplus, ind_name(env, base, which), 0, 0);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

template <class S>
int ind_name_n(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, S space, S* surplus_p, int which) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = ind_name_out(handle, lp, buf, space, &surplus, which);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int slack(ZLMCENVptr handle, ZLMCLPptr lp, double* out, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = ind_slack(env, base, nullptr, out, begin, end);
    return api_finish(env, st);
}

// Answers inside informational callbacks too; without x the slacks are
// those of the problem's current primal values.
int slack_from_x(ZLMCENVptr handle, ZLMCLPptr lp, const double* x, double* out) {
    zlmenv* env = api_env(handle);
    int st = api_open_point_query(env, lp);
    if (st == 0) st = ind_slack_from_x(env, api_as_lp(lp), x, out);
    return api_finish(env, st);
}

int infeas(ZLMCENVptr handle, ZLMCLPptr lp, const double* x, double* out, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = ind_infeasibility(env, base, x, out, begin, end);
    return api_finish(env, st);
}

int del_ind(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    if (st == 0) st = ind_delete_range(env, api_as_lp(lp), begin, end);
    return api_finish(env, st);
}

int num_gc(ZLMCENVptr handle, ZLMCLPptr lp, int kind) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return gc_count_of_kind_api(env, base, kind);
}

int del_gc(ZLMCENVptr handle, ZLMLPptr lp, int kind, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    if (st == 0) st = chg_flush(env, api_as_lp(lp));
    if (st == 0) st = gc_delete_api(env, api_as_lp(lp), kind, begin, end);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, addindconstr,
           (ZLMCENVptr env, ZLMLPptr lp, int indvar, int complemented, int nzcnt, double rhs, int sense,
            const int* linind, const double* linval, const char* indname_str),
           add_ind(env, lp, indvar, complemented, nzcnt, rhs, sense, linind, linval, kIndIf, indname_str))
ZLM_IMPL_E3(int, addindconstr,
            (ZLMCENVptr env, ZLMLPptr lp, int indvar, int complemented, int nzcnt, double rhs, int sense,
             const int* linind, const double* linval, int indtype, const char* indname_str),
            add_ind(env, lp, indvar, complemented, nzcnt, rhs, sense, linind, linval, indtype, indname_str))
ZLM_IMPL_3(int, getindconstr,
           (ZLMCENVptr env, ZLMCLPptr lp, int* indvar_p, int* complemented_p, int* nzcnt_p, double* rhs_p,
            char* sense_p, int* linind, double* linval, int space, int* surplus_p, int which),
           get_ind(env, lp, indvar_p, complemented_p, nzcnt_p, rhs_p, sense_p, linind, linval, space, surplus_p,
                   nullptr, which, false))
ZLM_IMPL_E3(int, getindicator,
            (ZLMCENVptr env, ZLMCLPptr lp, int* indvar_p, int* complemented_p, int* nzcnt_p, double* rhs_p,
             char* sense_p, int* linind, double* linval, int space, int* surplus_p, int* indtype_p, int which),
            get_ind(env, lp, indvar_p, complemented_p, nzcnt_p, rhs_p, sense_p, linind, linval, space, surplus_p,
                    indtype_p, which, true))
ZLM_IMPL_3(int, getnumindconstrs, (ZLMCENVptr env, ZLMCLPptr lp), num_ind(env, lp))
ZLM_IMPL_3(int, getindconstrindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           ind_index(env, lp, lname_str, index_p))
ZLM_IMPL_3(int, getindconstrslack, (ZLMCENVptr env, ZLMCLPptr lp, double* indslack, int begin, int end),
           slack(env, lp, indslack, begin, end))
ZLM_IMPL_3(int, indconstrslackfromx, (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* indslack),
           slack_from_x(env, lp, x, indslack))
ZLM_IMPL_3(int, getindconstrinfeas,
           (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* infeasout, int begin, int end),
           infeas(env, lp, x, infeasout, begin, end))
ZLM_IMPL_3(int, delindconstrs, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_ind(env, lp, begin, end))
ZLM_IMPL_E3(int, getnumgconstrs, (ZLMCENVptr env, ZLMCLPptr lp, int kind), num_gc(env, lp, kind))
ZLM_IMPL_E3(int, delgconstrs, (ZLMCENVptr env, ZLMLPptr lp, int kind, int begin, int end),
            del_gc(env, lp, kind, begin, end))

extern "C" int zlm_impl_ZLMgetindconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace,
                                            int* surplus_p, int which) {
    return ind_name_n<int>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMSgetindconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                             ZLMSIZE* surplus_p, int which) {
    return ind_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMLgetindconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                             ZLMSIZE* surplus_p, int which) {
    return ind_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}

namespace zelmo {
namespace {

template <class B>
int add_minmax(ZLMCENVptr handle, ZLMLPptr lp, int kind, int y, int nexpr, std::int64_t nnz, const B* beg,
               double constant, const int* ind, const double* val, const char* name) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    begins_in begins{env};
    if (st == 0 && nexpr < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = begins.convert(beg, nexpr);
    const char* iname = nullptr;
    char* owner = nullptr;
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0)
        st = minmax_add(env, api_as_lp(lp), kind, y, nexpr, nnz, begins.use, constant, ind, val, iname, true);
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

extern "C" int zlm_impl_ZLMEaddminexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, int nnz, const int* beg,
                                       double d, const int* ind, const double* val, const char* name) {
    return add_minmax(env, lp, kGcMinExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
extern "C" int zlm_impl_ZLMSEaddminexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, int nnz, const int* beg,
                                        double d, const int* ind, const double* val, const char* name) {
    return add_minmax(env, lp, kGcMinExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
extern "C" int zlm_impl_ZLMLEaddminexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, ZLMCNT nnz,
                                        const ZLMCNT* beg, double d, const int* ind, const double* val,
                                        const char* name) {
    return add_minmax(env, lp, kGcMinExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
extern "C" int zlm_impl_ZLMEaddmaxexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, int nnz, const int* beg,
                                       double d, const int* ind, const double* val, const char* name) {
    return add_minmax(env, lp, kGcMaxExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
extern "C" int zlm_impl_ZLMSEaddmaxexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, int nnz, const int* beg,
                                        double d, const int* ind, const double* val, const char* name) {
    return add_minmax(env, lp, kGcMaxExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
extern "C" int zlm_impl_ZLMLEaddmaxexpr(ZLMCENVptr env, ZLMLPptr lp, int y, int nexpr, ZLMCNT nnz,
                                        const ZLMCNT* beg, double d, const int* ind, const double* val,
                                        const char* name) {
    return add_minmax(env, lp, kGcMaxExpr, y, nexpr, nnz, beg, d, ind, val, name);
}
