// Entry points of the solution pool and its filters. Each checks its
// handles (queries answer for a fixed problem through its base problem, changes
// refuse it), the MIP type where its worker does not, NULL outputs and
// counts, converts names between the API encoding and the internal one,
// calls its worker and reports a nonzero status once. The size queries of
// the readers (a space of 0) and the name-index misses are not reported.
#include <cstdint>

#include "api/frame.hpp"
#include "api/query_open.hpp"
#include "api/surplus_out.hpp"
#include "formats/auxiliary/filter_file.hpp"
#include "io/io.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

int open_change(zlmenv* env, ZLMLPptr lp) {
    int st = api_check_env_lp(env, api_as_lp(lp));
    if (st == 0) st = lp_check_mip(api_as_lp(lp));
    return st;
}

// A query of a fixed problem is valid when its base problem is; the
// workers then find the pool through the problem's owner.
int open_query(zlmenv* env, const void* lp, zlmlp** target) {
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    *target = api_as_lp(lp);
    return st;
}

int open_mip_query(zlmenv* env, const void* lp, zlmlp** target) {
    int st = open_query(env, lp, target);
    if (st == 0) st = pool_check_mip(*target);
    return st;
}

// A converted API name, released on every path.
struct name_in {
    zlmenv* env;
    const char* name = nullptr;
    char* owner = nullptr;
    ~name_in() { mem_free_env(env, &owner); }
    int convert(const char* text) { return text != nullptr ? enc_name_in(env, text, &name, &owner) : 0; }
};

// Internal names are written into a buffer of four bytes a character and
// some room, then converted into the caller's store.
template <class Worker>
int name_out(zlmenv* env, zlmlp* base, char* store, std::int64_t space, std::int64_t* surplus, Worker worker) {
    if (space < 0) return ZLMERR_BAD_ARGUMENT;
    const std::int64_t inner = space > 0 && store != nullptr ? 4 * space + 40 : 0;
    char* tmp = inner > 0 ? mem_env_alloc_array<char>(env, inner) : nullptr;
    if (inner > 0 && tmp == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t isurplus = 0;
    int st = worker(base, tmp, inner, &isurplus);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_name_out(env, store, store != nullptr ? space : 0, surplus, st == 0 ? tmp : nullptr, inner,
                          isurplus);
    mem_free_env(env, &tmp);
    return st;
}

// ---------------------------------------------------------------- solutions

template <int (*Worker)(zlmenv*, zlmlp*, int*)>
int pool_number(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    int n = 0;
    if (st == 0) n = Worker(env, base, &st);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return n;
}

int mean_objval(ZLMCENVptr handle, ZLMCLPptr lp, double* mean) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    if (st == 0 && mean == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = pool_mean_objval(env, base, mean);
    return api_finish(env, st);
}

int objval(ZLMCENVptr handle, ZLMCLPptr lp, int soln, double* value) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = pool_get_objval(env, base, soln, value);
    return api_finish(env, st);
}

template <int (*Worker)(zlmenv*, zlmlp*, int, double*, int, int)>
int soln_array(ZLMCENVptr handle, ZLMCLPptr lp, int soln, double* out, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0) st = Worker(env, base, soln, out, begin, end);
    return api_finish(env, st);
}

int soln_name(ZLMCENVptr handle, ZLMCLPptr lp, char* store, std::int64_t space, std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0)
        st = name_out(env, base, store, space, surplus, [&](zlmlp* b, char* buf, std::int64_t n, std::int64_t* s) {
            return pool_soln_name_copy(env, b, buf, n, s, which);
        });
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

template <class S>
int soln_name_n(ZLMCENVptr handle, ZLMCLPptr lp, char* store, S space, S* surplus_p, int which) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = soln_name(handle, lp, store, space, surplus_p != nullptr ? &surplus : nullptr, which);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int soln_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && lname == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0 && index == nullptr) st = ZLMERR_NULL_POINTER;
    name_in nm{env};
    if (st == 0) st = nm.convert(lname);
    if (st == 0) st = pool_soln_index(env, base, nm.name, index);
    return api_finish(env, st);
}

int del_solns(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0) st = pool_del_solns(env, api_as_lp(lp), begin, end);
    return api_finish(env, st);
}

int delset_solns(ZLMCENVptr handle, ZLMLPptr lp, int* delstat) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0 && delstat == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = pool_delset_solns(env, api_as_lp(lp), delstat);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- filters

int add_filter(ZLMCENVptr handle, ZLMLPptr lp, int kind, double lower, double upper, int n, const int* ind,
               const double* weights, const double* values, const char* lname) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0 && n < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (ind == nullptr || values == nullptr)) st = ZLMERR_NULL_POINTER;
    name_in nm{env};
    if (st == 0) st = nm.convert(lname);
    if (st == 0)
        st = kind == kFilterDiversity
                 ? pool_add_divfilter(env, api_as_lp(lp), lower, upper, n, ind, weights, values, nm.name)
                 : pool_add_rngfilter(env, api_as_lp(lp), lower, upper, n, ind, values, nm.name);
    return api_finish(env, st);
}

int get_filter(ZLMCENVptr handle, ZLMCLPptr lp, int kind, double* lower, double* upper, int* n, int* ind,
               double* coefs, double* refvals, int space, int* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    if (st == 0) st = pool_get_filter(env, base, kind, lower, upper, n, ind, coefs, refvals, space, surplus, which);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// A filter of either kind: its type first, then the arrays of that kind (a
// range filter has no reference values, so refvals stays untouched).
int get_any_filter(ZLMCENVptr handle, ZLMCLPptr lp, int* kind, double* lower, double* upper, int* n, int* ind,
                   double* coefs, double* refvals, int space, int* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    int type = 0;
    if (st == 0) st = pool_filter_type(env, base, &type, which);
    if (st == 0 && kind != nullptr) *kind = type;
    if (st == 0 && (type == kFilterDiversity || type == kFilterRange))
        st = pool_get_filter(env, base, type, lower, upper, n, ind, coefs, type == kFilterDiversity ? refvals : nullptr,
                             space, surplus, which);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

int filter_type(ZLMCENVptr handle, ZLMCLPptr lp, int* kind, int which) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    if (st == 0 && kind == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = pool_filter_type(env, base, kind, which);
    return api_finish(env, st);
}

int filter_name_out(ZLMCENVptr handle, ZLMCLPptr lp, char* store, std::int64_t space, std::int64_t* surplus,
                    int which) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    if (st == 0 && !pool_has_filter_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0)
        st = name_out(env, base, store, space, surplus, [&](zlmlp* b, char* buf, std::int64_t n, std::int64_t* s) {
            return pool_filter_name_copy(env, b, buf, n, s, which);
        });
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

template <class S>
int filter_name_n(ZLMCENVptr handle, ZLMCLPptr lp, char* store, S space, S* surplus_p, int which) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = filter_name_out(handle, lp, store, space, surplus_p != nullptr ? &surplus : nullptr, which);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int filter_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !pool_has_filter_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    name_in nm{env};
    if (st == 0) st = nm.convert(lname);
    if (st == 0) st = pool_filter_index(env, base, nm.name, index);
    if (st == ZLMERR_NAME_NOT_FOUND) return st;
    return api_finish(env, st);
}

int num_filters(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    int n = 0;
    if (st == 0) n = pool_num_filters(env, base, &st);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return n;
}

int del_filters(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0) st = pool_del_filters(env, api_as_lp(lp), begin, end);
    return api_finish(env, st);
}

int delset_filters(ZLMCENVptr handle, ZLMLPptr lp, int* delstat) {
    zlmenv* env = api_env(handle);
    int st = open_change(env, lp);
    if (st == 0 && delstat == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = pool_delset_filters(env, api_as_lp(lp), delstat);
    return api_finish(env, st);
}

// The file form reads the named file, the memory form (name only checked
// for NULL) the caller's buffer.
int readcopy_filters(ZLMCENVptr handle, ZLMLPptr lp, const char* filename, const void* buffer, ZLMLONG length,
                     bool memory) {
    zlmenv* env = api_env(handle);
    if (memory && env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base);
    if (st == 0 && filename == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = memory ? fltfile_readcopy_memory(env, base, buffer, length) : fltfile_readcopy(env, base, filename);
    return api_finish(env, st);
}

int write_filters(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, ZLMIODEVICE* dev, bool device) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(api_as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && device && !lp_is_single_problem(api_as_lp(lp))) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = device ? fltfile_write_dev(env, api_as_lp(lp), filename, dev) : fltfile_write(env, api_as_lp(lp), filename);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// ---------------------------------------------------------------- solutions

ZLM_IMPL_3(int, getsolnpoolnumsolns, (ZLMCENVptr env, ZLMCLPptr lp), pool_number<pool_num_solns>(env, lp))
ZLM_IMPL_3(int, getsolnpoolnumreplaced, (ZLMCENVptr env, ZLMCLPptr lp), pool_number<pool_get_num_replaced>(env, lp))
ZLM_IMPL_3(int, getsolnpoolmeanobjval, (ZLMCENVptr env, ZLMCLPptr lp, double* meanobjval_p),
           mean_objval(env, lp, meanobjval_p))
ZLM_IMPL_3(int, getsolnpoolobjval, (ZLMCENVptr env, ZLMCLPptr lp, int soln, double* objval_p),
           objval(env, lp, soln, objval_p))
ZLM_IMPL_3(int, getsolnpoolx, (ZLMCENVptr env, ZLMCLPptr lp, int soln, double* x, int begin, int end),
           soln_array<pool_get_x>(env, lp, soln, x, begin, end))
ZLM_IMPL_3(int, getsolnpoolslack, (ZLMCENVptr env, ZLMCLPptr lp, int soln, double* slack, int begin, int end),
           soln_array<pool_get_slack>(env, lp, soln, slack, begin, end))
ZLM_IMPL_3(int, getsolnpoolqconstrslack,
           (ZLMCENVptr env, ZLMCLPptr lp, int soln, double* qcslack, int begin, int end),
           soln_array<pool_get_qconstrslack>(env, lp, soln, qcslack, begin, end))
ZLM_IMPL_3(int, getsolnpoolsolnindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           soln_index(env, lp, lname_str, index_p))
ZLM_IMPL_3(int, delsolnpoolsolns, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_solns(env, lp, begin, end))
ZLM_IMPL_3(int, delsetsolnpoolsolns, (ZLMCENVptr env, ZLMLPptr lp, int* delstat), delset_solns(env, lp, delstat))

extern "C" int zlm_impl_ZLMgetsolnpoolsolnname(ZLMCENVptr env, ZLMCLPptr lp, char* store, int storesz,
                                               int* surplus_p, int which) {
    return soln_name_n<int>(env, lp, store, storesz, surplus_p, which);
}
extern "C" int zlm_impl_ZLMSgetsolnpoolsolnname(ZLMCENVptr env, ZLMCLPptr lp, char* store, ZLMSIZE storesz,
                                                ZLMSIZE* surplus_p, int which) {
    return soln_name_n<ZLMSIZE>(env, lp, store, storesz, surplus_p, which);
}
extern "C" int zlm_impl_ZLMLgetsolnpoolsolnname(ZLMCENVptr env, ZLMCLPptr lp, char* store, ZLMSIZE storesz,
                                                ZLMSIZE* surplus_p, int which) {
    return soln_name_n<ZLMSIZE>(env, lp, store, storesz, surplus_p, which);
}

// ---------------------------------------------------------------- filters

ZLM_IMPL_3(int, addsolnpooldivfilter,
           (ZLMCENVptr env, ZLMLPptr lp, double lower_bound, double upper_bound, int nzcnt, const int* ind,
            const double* weight, const double* refval, const char* lname_str),
           add_filter(env, lp, kFilterDiversity, lower_bound, upper_bound, nzcnt, ind, weight, refval, lname_str))
ZLM_IMPL_3(int, addsolnpoolrngfilter,
           (ZLMCENVptr env, ZLMLPptr lp, double lb, double ub, int nzcnt, const int* ind, const double* val,
            const char* lname_str),
           add_filter(env, lp, kFilterRange, lb, ub, nzcnt, ind, nullptr, val, lname_str))
ZLM_IMPL_3(int, getsolnpooldivfilter,
           (ZLMCENVptr env, ZLMCLPptr lp, double* lower_cutoff_p, double* upper_cutoff_p, int* nzcnt_p, int* ind,
            double* val, double* refval, int space, int* surplus_p, int which),
           get_filter(env, lp, kFilterDiversity, lower_cutoff_p, upper_cutoff_p, nzcnt_p, ind, val, refval, space,
                      surplus_p, which))
ZLM_IMPL_3(int, getsolnpoolrngfilter,
           (ZLMCENVptr env, ZLMCLPptr lp, double* lb_p, double* ub_p, int* nzcnt_p, int* ind, double* val,
            int space, int* surplus_p, int which),
           get_filter(env, lp, kFilterRange, lb_p, ub_p, nzcnt_p, ind, val, nullptr, space, surplus_p, which))
ZLM_IMPL_E3(int, getsolnpoolfilter,
            (ZLMCENVptr env, ZLMCLPptr lp, int* ftype_p, double* lower_p, double* upper_p, int* nzcnt_p, int* ind,
             double* val, double* refval, int space, int* surplus_p, int which),
            get_any_filter(env, lp, ftype_p, lower_p, upper_p, nzcnt_p, ind, val, refval, space, surplus_p, which))
ZLM_IMPL_3(int, getsolnpoolfiltertype, (ZLMCENVptr env, ZLMCLPptr lp, int* ftype_p, int which),
           filter_type(env, lp, ftype_p, which))
ZLM_IMPL_3(int, getsolnpoolfilterindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           filter_index(env, lp, lname_str, index_p))
ZLM_IMPL_3(int, getsolnpoolnumfilters, (ZLMCENVptr env, ZLMCLPptr lp), num_filters(env, lp))
ZLM_IMPL_3(int, delsolnpoolfilters, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end),
           del_filters(env, lp, begin, end))
ZLM_IMPL_3(int, delsetsolnpoolfilters, (ZLMCENVptr env, ZLMLPptr lp, int* delstat),
           delset_filters(env, lp, delstat))
ZLM_IMPL_3(int, readcopysolnpoolfilters, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           readcopy_filters(env, lp, filename, nullptr, 0, false))
ZLM_IMPL_3(int, fltwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_filters(env, lp, filename, nullptr, false))
ZLM_IMPL_E3(int, fltwritedev, (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev),
            write_filters(env, lp, name, dev, true))

extern "C" ZLMAPI int ZLMEreadcopysolnpoolfilters(ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* buffer,
                                                  ZLMLONG length) {
    return readcopy_filters(env, lp, name, buffer, length, true);
}

extern "C" int zlm_impl_ZLMgetsolnpoolfiltername(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace,
                                                 int* surplus_p, int which) {
    return filter_name_n<int>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMSgetsolnpoolfiltername(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                                  ZLMSIZE* surplus_p, int which) {
    return filter_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMLgetsolnpoolfiltername(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                                  ZLMSIZE* surplus_p, int which) {
    return filter_name_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, which);
}
