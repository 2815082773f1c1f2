// Entry points of user cuts and lazy constraints: adding rows, freeing a
// list, counting, one name, and the direct view of the stored arrays. Unlike
// the other MIP-data entries these accept any valid problem, a plain LP too.
#include <cstdint>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "api/names_in.hpp"
#include "api/surplus_out.hpp"
#include "io/io.hpp"
#include "mip/cut_sets.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

using add_worker = int (*)(zlmenv*, zlmlp*, int, std::int64_t, const double*, const char*, const std::int64_t*,
                           const int*, const double*, char**);

template <class Nz>
int add_rows(ZLMCENVptr handle, ZLMLPptr lp, int rcnt, Nz nzcnt, const double* rhs, const char* sense,
             const Nz* rmatbeg, const int* rmatind, const double* rmatval, char const* const* rowname,
             add_worker worker) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && rcnt < 0) st = ZLMERR_BAD_ARGUMENT;
    begins_in b{env};
    names_in nm{env};
    if (st == 0) st = b.convert(rmatbeg, rcnt);
    if (st == 0) st = nm.convert(rowname, rcnt);
    if (st == 0) st = worker(env, as_lp(lp), rcnt, nzcnt, rhs, sense, b.use, rmatind, rmatval, nm.get());
    return api_finish(env, st);
}

int free_rows(ZLMCENVptr handle, ZLMLPptr lp, void (*worker)(zlmenv*, zlmlp*)) {
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, lp); st != 0) return st < 0 ? -st : st;
    worker(env, as_lp(lp));
    return 0;
}

int num_rows(ZLMCENVptr handle, ZLMCLPptr lp, int (*worker)(zlmenv*, zlmlp*)) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == ZLMERR_IN_INFOCALLBACK) st = 0;
    zlmlp* base = as_lp(lp);
    if (st == 0 && (!lp_resolve_fixed(base, &base) || !lp_is_valid(base))) st = ZLMERR_NO_PROBLEM;
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return worker(env, base);
}

// One name in the API encoding; a size query (no room) returns its 1207
// without a message.
int row_name(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, std::int64_t space, std::int64_t* surplus, int which,
             bool lazy) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st != 0) return api_finish(env, st);
    zlmlp* base = as_lp(lp);
    if (!lp_resolve_fixed(base, &base) || !lp_is_valid(base)) return api_finish(env, ZLMERR_NO_PROBLEM);
    const int n = lazy ? mip_num_lazy(base) : mip_num_usercuts(base);
    if (which < 0 || which >= n) return api_finish(env, ZLMERR_INDEX_RANGE);
    if ((lazy ? mip_lazy_has_names(base) : mip_usercuts_have_names(base)) == 0)
        return api_finish(env, ZLMERR_NO_NAMES);
    char* name = nullptr;
    std::int64_t need = 0;
    st = lazy ? mip_get_lazy_names(env, base, &name, nullptr, 0, &need, which, which)
              : mip_get_usercut_names(env, base, &name, nullptr, 0, &need, which, which);
    if (st == ZLMERR_NEGATIVE_SURPLUS || st == -ZLMERR_NEGATIVE_SURPLUS) st = 0;
    char* store = nullptr;
    const std::int64_t room = need < 0 ? -need : 1;
    if (st == 0) {
        store = mem_env_alloc_array<char>(env, room);
        if (store == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0)
        st = lazy ? mip_get_lazy_names(env, base, &name, store, room, &need, which, which)
                  : mip_get_usercut_names(env, base, &name, store, room, &need, which, which);
    if (st == 0) st = enc_name_out(env, buf, buf != nullptr ? space : 0, surplus, name, 0, 0);
    mem_free_env(env, &store);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

template <class S>
int row_name_n(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, S space, S* surplus_p, int which, bool lazy) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    const int st = row_name(handle, lp, buf, space, &surplus, which, lazy);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int direct_rows(ZLMCENVptr handle, ZLMCLPptr lp, int* kind_p, ZLMLONG* rcnt_p, ZLMLONG* nzcnt_p,
                const double** rhs_p, const char** sense_p, const ZLMLONG** beg_p, const int** ind_p,
                const double** val_p, bool lazy) {
    zlmenv* env = api_env(handle);
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st != 0) return api_finish(env, st);
    if (rcnt_p != nullptr) *rcnt_p = 0;
    if (nzcnt_p != nullptr) *nzcnt_p = 0;
    if (kind_p != nullptr) *kind_p = 14;
    int count = 0;
    std::int64_t nz = 0;
    const std::int64_t* beg = nullptr;
    st = lazy ? mip_get_lazy(env, as_lp(lp), &count, &nz, rhs_p, sense_p, beg_p != nullptr ? &beg : nullptr, ind_p,
                             val_p)
              : mip_get_usercuts(env, as_lp(lp), &count, &nz, rhs_p, sense_p, beg_p != nullptr ? &beg : nullptr,
                                 ind_p, val_p);
    if (st != 0) return api_finish(env, st);
    if (count == 0) return 0;
    if (rcnt_p != nullptr) *rcnt_p = count;
    if (nzcnt_p != nullptr) *nzcnt_p = nz;
    if (beg_p != nullptr) *beg_p = reinterpret_cast<const ZLMLONG*>(beg);
    return 0;
}

}  // namespace

}  // namespace zelmo

using namespace zelmo;

#define ZLM_CUT_ADD(P, NZ, name, worker)                                                                         \
    extern "C" int zlm_impl_##P##name(ZLMCENVptr env, ZLMLPptr lp, int rcnt, NZ nzcnt, const double* rhs,     \
                                      const char* sense, const NZ* rmatbeg, const int* rmatind,              \
                                      const double* rmatval, char const* const* rowname) {                   \
        return add_rows(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname, worker);       \
    }
ZLM_CUT_ADD(ZLM, int, addlazyconstraints, mip_add_lazy)
ZLM_CUT_ADD(ZLMS, int, addlazyconstraints, mip_add_lazy)
ZLM_CUT_ADD(ZLML, ZLMCNT, addlazyconstraints, mip_add_lazy)
ZLM_CUT_ADD(ZLM, int, addusercuts, mip_add_usercuts)
ZLM_CUT_ADD(ZLMS, int, addusercuts, mip_add_usercuts)
ZLM_CUT_ADD(ZLML, ZLMCNT, addusercuts, mip_add_usercuts)
#undef ZLM_CUT_ADD

ZLM_IMPL_3(int, freelazyconstraints, (ZLMCENVptr env, ZLMLPptr lp), free_rows(env, lp, mip_free_lazy))
ZLM_IMPL_3(int, freeusercuts, (ZLMCENVptr env, ZLMLPptr lp), free_rows(env, lp, mip_free_usercuts))
ZLM_IMPL_3(int, getnumlazyconstraints, (ZLMCENVptr env, ZLMCLPptr lp), num_rows(env, lp, mip_getnum_lazy))
ZLM_IMPL_3(int, getnumusercuts, (ZLMCENVptr env, ZLMCLPptr lp), num_rows(env, lp, mip_getnum_usercuts))

extern "C" int zlm_impl_ZLMEgetlazyconstraintname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace,
                                                  int* surplus_p, int which) {
    return row_name_n<int>(env, lp, buf_str, bufspace, surplus_p, which, true);
}
extern "C" int zlm_impl_ZLMEgetusercutname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace, int* surplus_p,
                                           int which) {
    return row_name_n<int>(env, lp, buf_str, bufspace, surplus_p, which, false);
}
#define ZLM_CUT_NAME_64(P)                                                                                        \
    extern "C" int zlm_impl_##P##getlazyconstraintname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str,             \
                                                       ZLMSIZE bufspace, ZLMSIZE* surplus_p, int which) {       \
        return row_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which, true);                        \
    }                                                                                                             \
    extern "C" int zlm_impl_##P##getusercutname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,  \
                                                ZLMSIZE* surplus_p, int which) {                                \
        return row_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which, false);                       \
    }
ZLM_CUT_NAME_64(ZLMSE)
ZLM_CUT_NAME_64(ZLMLE)
#undef ZLM_CUT_NAME_64

extern "C" ZLMAPI int ZLMEgetusercuts(ZLMCENVptr env, ZLMCLPptr lp, int* kind_p, ZLMLONG* rcnt_p, ZLMLONG* nzcnt_p,
                                      const double** rhs_p, const char** sense_p, const ZLMLONG** beg_p,
                                      const int** ind_p, const double** val_p) {
    return direct_rows(env, lp, kind_p, rcnt_p, nzcnt_p, rhs_p, sense_p, beg_p, ind_p, val_p, false);
}
extern "C" ZLMAPI int ZLMEgetlazyconstraints(ZLMCENVptr env, ZLMCLPptr lp, int* kind_p, ZLMLONG* rcnt_p,
                                             ZLMLONG* nzcnt_p, const double** rhs_p, const char** sense_p,
                                             const ZLMLONG** beg_p, const int** ind_p, const double** val_p) {
    return direct_rows(env, lp, kind_p, rcnt_p, nzcnt_p, rhs_p, sense_p, beg_p, ind_p, val_p, true);
}
