// Entry points of MIP starts, priority orders and fixed problems from a
// pool solution. Each checks its handles and counts, requires a MIP, widens
// 32-bit begin arrays, converts names between the API encoding and the
// internal one, calls its worker and reports a nonzero status once.
#include <cstdint>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "api/names_in.hpp"
#include "api/surplus_out.hpp"
#include "io/io.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int mip_chg_prob_type_pool(zlmenv* env, zlmlp* lp, int type, int soln);

namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// A modifying call: environment, problem (not fixed) and MIP type.
int open_change(zlmenv* env, ZLMLPptr lp) {
    int st = api_check_env_lp(env, as_lp(lp));
    if (st == 0) st = lp_check_mip(as_lp(lp));
    return st;
}

// A query: a fixed problem answers through its fixed copy.
int open_query(zlmenv* env, const void* lp, zlmlp** base) {
    int st = api_check_env(env, lp);
    if (st != 0) return st;
    *base = as_lp(lp);
    if (!lp_resolve_fixed(*base, base) || !lp_is_valid(*base)) return ZLMERR_NO_PROBLEM;
    return lp_check_mip(*base);
}

// ---------------------------------------------------------------- MIP starts

template <class Nz>
int add_starts(ZLMCENVptr handle, ZLMLPptr lp, int mcnt, Nz nzcnt, const Nz* beg, const int* ind, const double* val,
               const int* effort, char const* const* names) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0 && (mcnt < 0 || nzcnt < 0)) st = ZLMERR_BAD_ARGUMENT;
    begins_in b{env};
    names_in nm{env};
    if (st == 0) st = b.convert(beg, mcnt);
    if (st == 0) st = nm.convert(names, mcnt);
    if (st == 0) st = mst_add(env, as_lp(lp), mcnt, nzcnt, b.use, ind, val, effort, nm.get());
    return api_finish(env, st);
}

template <class Nz>
int chg_starts(ZLMCENVptr handle, ZLMLPptr lp, int mcnt, const int* starts, Nz nzcnt, const Nz* beg, const int* ind,
               const double* val, const int* effort) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    begins_in b{env};
    if (st == 0 && mcnt > 0) st = b.convert(beg, mcnt);
    if (st == 0) st = mst_change(env, as_lp(lp), mcnt, starts, nzcnt, b.use, ind, val, effort);
    return api_finish(env, st);
}

int get_starts_wide(ZLMCENVptr handle, ZLMCLPptr lp, std::int64_t* nzcnt_p, std::int64_t* beg, int* ind,
                    double* val, int* effort, std::int64_t space, std::int64_t* surplus_p, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0) st = mst_get(env, base, nzcnt_p, beg, ind, val, effort, space, surplus_p, begin, end);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// The 32-bit widths gather into 64-bit begins and narrow them, the count and
// the surplus afterwards (1810 beyond the int range).
int get_starts_narrow(ZLMCENVptr handle, ZLMCLPptr lp, int* nzcnt_p, int* beg, int* ind, double* val, int* effort,
                      int space, int* surplus_p, int begin, int end) {
    if (surplus_p != nullptr) *surplus_p = 0;
    if (nzcnt_p != nullptr) *nzcnt_p = 0;
    zlmenv* env = api_env(handle);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t* wide = nullptr;
    if (beg != nullptr && n > 0) {
        wide = mem_env_alloc_array<std::int64_t>(env, n);
        if (wide == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    }
    std::int64_t nz64 = 0, surplus64 = 0;
    int st = get_starts_wide(handle, lp, nzcnt_p != nullptr ? &nz64 : nullptr, wide, ind, val, effort, space,
                             surplus_p != nullptr ? &surplus64 : nullptr, begin, end);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
        int narrow = 0;
        if (surplus_p != nullptr) narrow = mem_narrow_value(surplus64, surplus_p);
        if (narrow == 0 && nzcnt_p != nullptr) narrow = mem_narrow_value(nz64, nzcnt_p);
        if (narrow == 0 && wide != nullptr && st == 0 && space > 0) narrow = mem_narrow_index_array(env, &wide, beg, n);
        if (narrow != 0) st = api_finish(env, narrow);
    }
    mem_free_env(env, &wide);
    return st;
}

int num_starts(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return mst_get_num(env, base, nullptr);
}

int del_starts(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0) st = mst_del_range(env, as_lp(lp), begin, end);
    return api_finish(env, st);
}

int del_set_starts(ZLMCENVptr handle, ZLMLPptr lp, int* delstat) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0) st = mst_del_set(env, as_lp(lp), delstat);
    return api_finish(env, st);
}

// Names of a range, through the shared name-range frame.
int get_start_names(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* store, std::int64_t space,
                    std::int64_t* surplus, int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st != 0) return api_finish(env, st);
    return api_names_range_out(env, base, mst_get_names, name, store, space, surplus, begin, end);
}

template <class S>
int get_start_names_n(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* store, S space, S* surplus_p, int begin,
                      int end) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = get_start_names(handle, lp, name, store, space, surplus_p != nullptr ? &surplus : nullptr, begin, end);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int get_start_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !mst_has_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    const char* name = nullptr;
    char* owner = nullptr;
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = mst_find_name(env, base, name, index);
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- priority orders

int copy_order(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, const int* priority,
               const int* direction) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && indices == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = mip_copy_order(env, as_lp(lp), cnt, indices, priority, direction);
    return api_finish(env, st);
}

int get_order(ZLMCENVptr handle, ZLMCLPptr lp, int* cnt_p, int* indices, int* priority, int* direction,
              int ordspace, int* surplus_p) {
    if (surplus_p != nullptr) *surplus_p = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0) st = mip_get_order(env, base, cnt_p, indices, priority, direction, ordspace, surplus_p);
    if (st == ZLMERR_NEGATIVE_SURPLUS && ordspace == 0) return st;
    return api_finish(env, st);
}

// ---------------------------------------------------------------- fixed problems from the pool

int chg_prob_type_pool(ZLMCENVptr handle, ZLMLPptr lp, int type, int soln) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0) st = mip_chg_prob_type_pool(env, as_lp(lp), type, soln);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// ---------------------------------------------------------------- MIP starts

extern "C" int zlm_impl_ZLMaddmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, int nzcnt, const int* beg,
                                        const int* varindices, const double* values, const int* effortlevel,
                                        char const* const* mipstartname) {
    return add_starts(env, lp, mcnt, nzcnt, beg, varindices, values, effortlevel, mipstartname);
}
extern "C" int zlm_impl_ZLMSaddmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, int nzcnt, const int* beg,
                                         const int* varindices, const double* values, const int* effortlevel,
                                         char const* const* mipstartname) {
    return add_starts(env, lp, mcnt, nzcnt, beg, varindices, values, effortlevel, mipstartname);
}
extern "C" int zlm_impl_ZLMLaddmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, ZLMCNT nzcnt, const ZLMCNT* beg,
                                         const int* varindices, const double* values, const int* effortlevel,
                                         char const* const* mipstartname) {
    return add_starts(env, lp, mcnt, nzcnt, beg, varindices, values, effortlevel, mipstartname);
}

extern "C" int zlm_impl_ZLMchgmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, const int* mipstartindices, int nzcnt,
                                        const int* beg, const int* varindices, const double* values,
                                        const int* effortlevel) {
    return chg_starts(env, lp, mcnt, mipstartindices, nzcnt, beg, varindices, values, effortlevel);
}
extern "C" int zlm_impl_ZLMSchgmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, const int* mipstartindices,
                                         int nzcnt, const int* beg, const int* varindices, const double* values,
                                         const int* effortlevel) {
    return chg_starts(env, lp, mcnt, mipstartindices, nzcnt, beg, varindices, values, effortlevel);
}
extern "C" int zlm_impl_ZLMLchgmipstarts(ZLMCENVptr env, ZLMLPptr lp, int mcnt, const int* mipstartindices,
                                         ZLMCNT nzcnt, const ZLMCNT* beg, const int* varindices,
                                         const double* values, const int* effortlevel) {
    return chg_starts(env, lp, mcnt, mipstartindices, nzcnt, beg, varindices, values, effortlevel);
}

extern "C" int zlm_impl_ZLMgetmipstarts(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* beg, int* varindices,
                                        double* values, int* effortlevel, int startspace, int* surplus_p, int begin,
                                        int end) {
    return get_starts_narrow(env, lp, nzcnt_p, beg, varindices, values, effortlevel, startspace, surplus_p, begin,
                             end);
}
extern "C" int zlm_impl_ZLMSgetmipstarts(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* beg, int* varindices,
                                         double* values, int* effortlevel, int startspace, int* surplus_p, int begin,
                                         int end) {
    return get_starts_narrow(env, lp, nzcnt_p, beg, varindices, values, effortlevel, startspace, surplus_p, begin,
                             end);
}
extern "C" int zlm_impl_ZLMLgetmipstarts(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* nzcnt_p, ZLMCNT* beg,
                                         int* varindices, double* values, int* effortlevel, ZLMCNT startspace,
                                         ZLMCNT* surplus_p, int begin, int end) {
    return get_starts_wide(env, lp, reinterpret_cast<std::int64_t*>(nzcnt_p), reinterpret_cast<std::int64_t*>(beg),
                           varindices, values, effortlevel, startspace, reinterpret_cast<std::int64_t*>(surplus_p),
                           begin, end);
}

ZLM_IMPL_3(int, getnummipstarts, (ZLMCENVptr env, ZLMCLPptr lp), num_starts(env, lp))
ZLM_IMPL_3(int, delmipstarts, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_starts(env, lp, begin, end))
ZLM_IMPL_3(int, delsetmipstarts, (ZLMCENVptr env, ZLMLPptr lp, int* delstat), del_set_starts(env, lp, delstat))
ZLM_IMPL_3(int, getmipstartindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           get_start_index(env, lp, lname_str, index_p))

extern "C" int zlm_impl_ZLMgetmipstartname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* store, int storesz,
                                           int* surplus_p, int begin, int end) {
    return get_start_names_n<int>(env, lp, name, store, storesz, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMSgetmipstartname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* store, ZLMSIZE storesz,
                                            ZLMSIZE* surplus_p, int begin, int end) {
    return get_start_names_n<ZLMSIZE>(env, lp, name, store, storesz, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMLgetmipstartname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* store, ZLMSIZE storesz,
                                            ZLMSIZE* surplus_p, int begin, int end) {
    return get_start_names_n<ZLMSIZE>(env, lp, name, store, storesz, surplus_p, begin, end);
}

// ---------------------------------------------------------------- priority orders and pool fixing

ZLM_IMPL_3(int, copyorder,
           (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const int* priority, const int* direction),
           copy_order(env, lp, cnt, indices, priority, direction))
ZLM_IMPL_3(int, getorder,
           (ZLMCENVptr env, ZLMCLPptr lp, int* cnt_p, int* indices, int* priority, int* direction, int ordspace,
            int* surplus_p),
           get_order(env, lp, cnt_p, indices, priority, direction, ordspace, surplus_p))
ZLM_IMPL_3(int, chgprobtypesolnpool, (ZLMCENVptr env, ZLMLPptr lp, int type, int soln),
           chg_prob_type_pool(env, lp, type, soln))
