// Entry points that build and change a problem: copying a whole problem in,
// adding and deleting rows and columns, changing objective, bounds, rows,
// coefficients and names, and cloning. Each checks its handles and counts,
// widens 32-bit begin arrays, converts names from the API encoding, calls
// its worker and reports a nonzero status once.
#include <cstdint>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "io/io.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

// Names in the API encoding -> internal UTF-8, freed on every path.
struct names_in {
    zlmenv* env;
    name_vector vec{};
    bool made = false;
    ~names_in() {
        if (made) enc_names_free(env, &vec);
    }
    int convert(char* const* names, std::int64_t count) {
        if (names == nullptr || count <= 0) return 0;
        int rc = enc_names_in(env, names, count, &vec);
        made = rc == 0;
        return rc;
    }
    const char* const* get() const { return made ? vec.names : nullptr; }
};

// One name; *get() is NULL for a NULL name.
struct name_in {
    zlmenv* env;
    const char* text = nullptr;
    char* owner = nullptr;
    ~name_in() { mem_free_env(env, &owner); }
    int convert(const char* name) { return name == nullptr ? 0 : enc_name_in(env, name, &text, &owner); }
};

// Frame M: environment, problem (1009) and single problem (1023).
int frame_m(zlmenv* env, ZLMLPptr lp) { return api_check_env_lp(env, as_lp(lp)); }

// The valid-only frame: a fixed problem is accepted.
int frame_valid(zlmenv* env, ZLMLPptr lp) {
    int rc = api_check_env(env, as_lp(lp));
    if (rc != 0 && rc != ZLMERR_IN_INFOCALLBACK) return rc;
    if (!lp_is_valid(as_lp(lp))) return ZLMERR_NO_PROBLEM;
    return rc;
}

// ---------------------------------------------------------------- whole problems

template <class Beg>
int copy_lp(ZLMCENVptr handle, ZLMLPptr lp, int ncols, int nrows, int objsense, const double* obj,
            const double* rhs, const char* sense, const Beg* matbeg, const int* matcnt, const int* matind,
            const double* matval, const double* lb, const double* ub, const double* rngval,
            char** colname, char** rowname, bool with_names) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && (ncols < 0 || nrows < 0)) status = ZLMERR_BAD_ARGUMENT;
    begins_in beg{env};
    names_in cols{env};
    names_in rows{env};
    if (status == 0) status = beg.convert(matbeg, ncols);
    if (status == 0 && with_names) status = cols.convert(colname, ncols);
    if (status == 0 && with_names) status = rows.convert(rowname, nrows);
    if (status == 0)
        status = lp_copy_lp(env, as_lp(lp), ncols, nrows, objsense, obj, rhs, sense, beg.use, matcnt, matind, matval,
                            lb, ub, rngval, const_cast<char**>(cols.get()), const_cast<char**>(rows.get()));
    return api_finish(env, status);
}

ZLMLPptr clone_prob(ZLMCENVptr handle, ZLMCLPptr lp, int* status_p) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    zlmlp* src = reinterpret_cast<zlmlp*>(const_cast<void*>(static_cast<const void*>(lp)));
    zlmlp* copy = nullptr;
    if (status == 0 && !lp_is_valid(src)) status = ZLMERR_NO_PROBLEM;
    if (status == 0) copy = lp_clone(env, src, &status);
    status = api_finish(env, status);
    if (status_p != nullptr) *status_p = status;
    return status == 0 ? reinterpret_cast<ZLMLPptr>(copy) : nullptr;
}

// ---------------------------------------------------------------- additions

template <class Nz>
int add_rows(ZLMCENVptr handle, ZLMLPptr lp, int ccnt, int rcnt, Nz nzcnt, const double* rhs, const char* sense,
             const Nz* rmatbeg, const int* rmatind, const double* rmatval, char** colname, char** rowname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && (ccnt < 0 || rcnt < 0 || nzcnt < 0)) status = ZLMERR_BAD_ARGUMENT;
    begins_in beg{env};
    names_in cols{env};
    names_in rows{env};
    if (status == 0) status = beg.convert(rmatbeg, rcnt);
    if (status == 0) status = cols.convert(colname, ccnt);
    if (status == 0) status = rows.convert(rowname, rcnt);
    if (status == 0)
        status = lp_add_rows(env, as_lp(lp), ccnt, rcnt, nzcnt, rhs, sense, beg.use, rmatind, rmatval, cols.get(),
                             rows.get());
    return api_finish(env, status);
}

template <class Nz>
int add_cols(ZLMCENVptr handle, ZLMLPptr lp, int ccnt, Nz nzcnt, const double* obj, const Nz* cmatbeg,
             const int* cmatind, const double* cmatval, const double* lb, const double* ub, char** colname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && (ccnt < 0 || nzcnt < 0)) status = ZLMERR_BAD_ARGUMENT;
    begins_in beg{env};
    names_in cols{env};
    if (status == 0) status = beg.convert(cmatbeg, ccnt);
    if (status == 0) status = cols.convert(colname, ccnt);
    if (status == 0)
        status = lp_add_cols(env, as_lp(lp), ccnt, nzcnt, obj, beg.use, cmatind, cmatval, lb, ub, cols.get());
    return api_finish(env, status);
}

template <class Nz>
int pre_add_rows_entry(ZLMCENVptr handle, ZLMLPptr lp, int rcnt, Nz nzcnt, const double* rhs, const char* sense,
                       const Nz* rmatbeg, const int* rmatind, const double* rmatval, char** rowname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && (rcnt < 0 || nzcnt < 0)) status = ZLMERR_BAD_ARGUMENT;
    begins_in beg{env};
    names_in rows{env};
    if (status == 0) status = beg.convert(rmatbeg, rcnt);
    if (status == 0) status = rows.convert(rowname, rcnt);
    if (status == 0)
        status = pre_add_rows(env, as_lp(lp), rcnt, nzcnt, rhs, sense, beg.use, rmatind, rmatval, rows.get());
    return api_finish(env, status);
}

int new_rows(ZLMCENVptr handle, ZLMLPptr lp, int rcnt, const double* rhs, const char* sense, const double* rngval,
             char** rowname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && rcnt < 0) status = ZLMERR_BAD_ARGUMENT;
    names_in rows{env};
    if (status == 0) status = rows.convert(rowname, rcnt);
    if (status == 0) status = lp_new_rows(env, as_lp(lp), rcnt, rhs, sense, rngval, rows.get());
    return api_finish(env, status);
}

int new_cols(ZLMCENVptr handle, ZLMLPptr lp, int ccnt, const double* obj, const double* lb, const double* ub,
             const char* xctype, char** colname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && ccnt < 0) status = ZLMERR_BAD_ARGUMENT;
    names_in cols{env};
    if (status == 0) status = cols.convert(colname, ccnt);
    if (status == 0) status = lp_new_cols(env, as_lp(lp), ccnt, obj, lb, ub, xctype, cols.get());
    return api_finish(env, status);
}

// ---------------------------------------------------------------- deletion

int del_range(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end, bool rows) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0) {
        const int n = rows ? lp_num_rows(env, as_lp(lp)) : lp_num_cols(env, as_lp(lp));
        if (begin < 0 || begin >= n || end < 0 || end >= n || begin > end) status = ZLMERR_INDEX_RANGE;
    }
    if (status == 0)
        status = rows ? lp_del_rows(env, as_lp(lp), begin, end) : lp_del_cols(env, as_lp(lp), begin, end);
    return api_finish(env, status);
}

int del_set(ZLMCENVptr handle, ZLMLPptr lp, int* delstat, bool rows) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0) status = chg_flush(env, as_lp(lp));
    if (status == 0 && delstat == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0)
        status = rows ? lp_del_setrows(env, as_lp(lp), delstat) : lp_del_setcols(env, as_lp(lp), delstat);
    return api_finish(env, status);
}

int del_names(ZLMCENVptr handle, ZLMLPptr lp) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0) status = lp_del_names(env, as_lp(lp));
    return api_finish(env, status);
}

// ---------------------------------------------------------------- changes

int chg_bds(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, const char* lu, const double* bd,
            bool tighten) {
    zlmenv* env = api_env(handle);
    int status = tighten ? frame_valid(env, lp) : frame_m(env, lp);
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && !tighten && (indices == nullptr || lu == nullptr || bd == nullptr))
        status = ZLMERR_NULL_POINTER;
    if (status == 0)
        status = tighten ? lp_tighten_bds(env, as_lp(lp), cnt, indices, lu, bd)
                         : lp_chg_bds(env, as_lp(lp), cnt, indices, lu, bd);
    return api_finish(env, status);
}

int chg_coef(ZLMCENVptr handle, ZLMLPptr lp, int i, int j, double value) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && mod_datacheck(env)) status = api_check_finite(env, 1, &value);
    if (status == 0) status = lp_chg_coef(env, as_lp(lp), i, j, value);
    return api_finish(env, status);
}

int chg_coeflist(ZLMCENVptr handle, ZLMLPptr lp, std::int64_t cnt, const int* rows, const int* cols,
                 const double* values) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0) status = lp_chg_coeflist(env, as_lp(lp), cnt, rows, cols, values);
    return api_finish(env, status);
}

enum class list_kind { obj, preobj, rhs, rngval };

int chg_list(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, const double* values, list_kind kind) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && kind != list_kind::obj && (indices == nullptr || values == nullptr))
        status = ZLMERR_NULL_POINTER;
    if (status == 0) {
        zlmlp* p = as_lp(lp);
        switch (kind) {
            case list_kind::obj: status = lp_chg_obj(env, p, cnt, indices, values); break;
            case list_kind::preobj: status = pre_chg_obj(env, p, cnt, indices, values); break;
            case list_kind::rhs: status = lp_chg_rhs(env, p, cnt, indices, values); break;
            case list_kind::rngval: status = lp_chg_rngval(env, p, cnt, indices, values); break;
        }
    }
    return api_finish(env, status);
}

int chg_sense(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, const char* sense) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && (indices == nullptr || sense == nullptr)) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = lp_chg_sense(env, as_lp(lp), cnt, indices, sense);
    return api_finish(env, status);
}

int chg_objsen(ZLMCENVptr handle, ZLMLPptr lp, int maxormin) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0) status = lp_chg_objsen(env, as_lp(lp), maxormin);
    return api_finish(env, status);
}

int chg_objoffset(ZLMCENVptr handle, ZLMLPptr lp, double offset) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0) status = lp_chg_objoffset(env, as_lp(lp), offset);
    return api_finish(env, status);
}

int set_objoffset(ZLMCENVptr handle, ZLMLPptr lp, double offset) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, as_lp(lp));
    if (status == 0) status = lp_set_objoffset(env, as_lp(lp), offset);
    return api_finish(env, status);
}

// ---------------------------------------------------------------- names

int chg_names(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, char** newname, bool rows) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && (indices == nullptr || newname == nullptr)) status = ZLMERR_NULL_POINTER;
    names_in names{env};
    if (status == 0) status = names.convert(newname, cnt);
    if (status == 0) {
        const char* const* list = cnt > 0 ? names.get() : nullptr;
        const char* none = nullptr;
        if (list == nullptr) list = &none;
        status = rows ? lp_chg_rownames(env, as_lp(lp), cnt, indices, list)
                      : lp_chg_colnames(env, as_lp(lp), cnt, indices, list);
    }
    return api_finish(env, status);
}

int chg_name(ZLMCENVptr handle, ZLMLPptr lp, char key, int ij, const char* newname) {
    zlmenv* env = api_env(handle);
    int status = frame_m(env, lp);
    if (status == 0 && ij < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && newname == nullptr) status = ZLMERR_NULL_POINTER;
    name_in name{env};
    if (status == 0) status = name.convert(newname);
    if (status == 0) status = lp_chg_name(env, as_lp(lp), key, ij, name.text);
    return api_finish(env, status);
}

int chg_probname(ZLMCENVptr handle, ZLMLPptr lp, const char* probname) {
    zlmenv* env = api_env(handle);
    int status = frame_valid(env, lp);
    if (status == 0 && probname == nullptr) status = ZLMERR_NULL_POINTER;
    name_in name{env};
    if (status == 0) status = name.convert(probname);
    if (status == 0) status = lp_chg_probname(env, as_lp(lp), name.text);
    return api_finish(env, status);
}

int copy_objname(ZLMCENVptr handle, ZLMLPptr lp, const char* objname) {
    zlmenv* env = api_env(handle);
    int status = frame_valid(env, lp);
    name_in name{env};
    if (status == 0) status = name.convert(objname);
    if (status == 0) status = lp_copy_objname(env, as_lp(lp), name.text);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// Entry points whose 64-bit twin differs only in the type of its nonzero
// count and begin arrays.
#define ZLM_IMPL_NZ(ret, name, params32, paramsL, call)             \
    extern "C" ret zlm_impl_ZLM##name params32 { return call; }      \
    extern "C" ret zlm_impl_ZLMS##name params32 { return call; }     \
    extern "C" ret zlm_impl_ZLML##name paramsL { return call; }

ZLM_IMPL_NZ(int, copylp,
            (ZLMCENVptr env, ZLMLPptr lp, int numcols, int numrows, int objsense, const double* obj,
             const double* rhs, const char* sense, const int* matbeg, const int* matcnt, const int* matind,
             const double* matval, const double* lb, const double* ub, const double* rngval),
            (ZLMCENVptr env, ZLMLPptr lp, int numcols, int numrows, int objsense, const double* obj,
             const double* rhs, const char* sense, const ZLMCNT* matbeg, const int* matcnt, const int* matind,
             const double* matval, const double* lb, const double* ub, const double* rngval),
            copy_lp(env, lp, numcols, numrows, objsense, obj, rhs, sense, matbeg, matcnt, matind, matval, lb, ub,
                    rngval, nullptr, nullptr, false))
ZLM_IMPL_NZ(int, copylpwnames,
            (ZLMCENVptr env, ZLMLPptr lp, int numcols, int numrows, int objsense, const double* obj,
             const double* rhs, const char* sense, const int* matbeg, const int* matcnt, const int* matind,
             const double* matval, const double* lb, const double* ub, const double* rngval, char** colname,
             char** rowname),
            (ZLMCENVptr env, ZLMLPptr lp, int numcols, int numrows, int objsense, const double* obj,
             const double* rhs, const char* sense, const ZLMCNT* matbeg, const int* matcnt, const int* matind,
             const double* matval, const double* lb, const double* ub, const double* rngval, char** colname,
             char** rowname),
            copy_lp(env, lp, numcols, numrows, objsense, obj, rhs, sense, matbeg, matcnt, matind, matval, lb, ub,
                    rngval, colname, rowname, true))
ZLM_IMPL_NZ(int, addrows,
            (ZLMCENVptr env, ZLMLPptr lp, int ccnt, int rcnt, int nzcnt, const double* rhs, const char* sense,
             const int* rmatbeg, const int* rmatind, const double* rmatval, char** colname, char** rowname),
            (ZLMCENVptr env, ZLMLPptr lp, int ccnt, int rcnt, ZLMCNT nzcnt, const double* rhs, const char* sense,
             const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval, char** colname, char** rowname),
            add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, colname, rowname))
ZLM_IMPL_NZ(int, addcols,
            (ZLMCENVptr env, ZLMLPptr lp, int ccnt, int nzcnt, const double* obj, const int* cmatbeg,
             const int* cmatind, const double* cmatval, const double* lb, const double* ub, char** colname),
            (ZLMCENVptr env, ZLMLPptr lp, int ccnt, ZLMCNT nzcnt, const double* obj, const ZLMCNT* cmatbeg,
             const int* cmatind, const double* cmatval, const double* lb, const double* ub, char** colname),
            add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname))
ZLM_IMPL_NZ(int, preaddrows,
            (ZLMCENVptr env, ZLMLPptr lp, int rcnt, int nzcnt, const double* rhs, const char* sense,
             const int* rmatbeg, const int* rmatind, const double* rmatval, char** rowname),
            (ZLMCENVptr env, ZLMLPptr lp, int rcnt, ZLMCNT nzcnt, const double* rhs, const char* sense,
             const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval, char** rowname),
            pre_add_rows_entry(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname))
ZLM_IMPL_NZ(int, chgcoeflist,
            (ZLMCENVptr env, ZLMLPptr lp, int numcoefs, const int* rowlist, const int* collist,
             const double* vallist),
            (ZLMCENVptr env, ZLMLPptr lp, ZLMCNT numcoefs, const int* rowlist, const int* collist,
             const double* vallist),
            chg_coeflist(env, lp, numcoefs, rowlist, collist, vallist))

ZLM_IMPL_3(ZLMLPptr, cloneprob, (ZLMCENVptr env, ZLMCLPptr lp, int* status_p), clone_prob(env, lp, status_p))
ZLM_IMPL_3(int, newrows,
           (ZLMCENVptr env, ZLMLPptr lp, int rcnt, const double* rhs, const char* sense, const double* rngval,
            char** rowname),
           new_rows(env, lp, rcnt, rhs, sense, rngval, rowname))
ZLM_IMPL_3(int, newcols,
           (ZLMCENVptr env, ZLMLPptr lp, int ccnt, const double* obj, const double* lb, const double* ub,
            const char* xctype, char** colname),
           new_cols(env, lp, ccnt, obj, lb, ub, xctype, colname))
ZLM_IMPL_3(int, delrows, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_range(env, lp, begin, end, true))
ZLM_IMPL_3(int, delcols, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_range(env, lp, begin, end, false))
ZLM_IMPL_3(int, delsetrows, (ZLMCENVptr env, ZLMLPptr lp, int* delstat), del_set(env, lp, delstat, true))
ZLM_IMPL_3(int, delsetcols, (ZLMCENVptr env, ZLMLPptr lp, int* delstat), del_set(env, lp, delstat, false))
ZLM_IMPL_3(int, delnames, (ZLMCENVptr env, ZLMLPptr lp), del_names(env, lp))
ZLM_IMPL_3(int, chgbds, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const char* lu, const double* bd),
           chg_bds(env, lp, cnt, indices, lu, bd, false))
ZLM_IMPL_3(int, tightenbds,
           (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const char* lu, const double* bd),
           chg_bds(env, lp, cnt, indices, lu, bd, true))
ZLM_IMPL_3(int, chgcoef, (ZLMCENVptr env, ZLMLPptr lp, int i, int j, double newvalue),
           chg_coef(env, lp, i, j, newvalue))
ZLM_IMPL_3(int, chgobj, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const double* values),
           chg_list(env, lp, cnt, indices, values, list_kind::obj))
ZLM_IMPL_3(int, prechgobj, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const double* values),
           chg_list(env, lp, cnt, indices, values, list_kind::preobj))
ZLM_IMPL_3(int, chgrhs, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const double* values),
           chg_list(env, lp, cnt, indices, values, list_kind::rhs))
ZLM_IMPL_3(int, chgrngval, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const double* values),
           chg_list(env, lp, cnt, indices, values, list_kind::rngval))
ZLM_IMPL_3(int, chgsense, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const char* sense),
           chg_sense(env, lp, cnt, indices, sense))
ZLM_IMPL_3(int, chgobjsen, (ZLMCENVptr env, ZLMLPptr lp, int maxormin), chg_objsen(env, lp, maxormin))
ZLM_IMPL_3(int, chgobjoffset, (ZLMCENVptr env, ZLMLPptr lp, double offset), chg_objoffset(env, lp, offset))
ZLM_IMPL_E3(int, setobjoffset, (ZLMCENVptr env, ZLMLPptr lp, double offset), set_objoffset(env, lp, offset))
ZLM_IMPL_3(int, chgcolname, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, char** newname),
           chg_names(env, lp, cnt, indices, newname, false))
ZLM_IMPL_3(int, chgrowname, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, char** newname),
           chg_names(env, lp, cnt, indices, newname, true))
ZLM_IMPL_3(int, chgname, (ZLMCENVptr env, ZLMLPptr lp, char key, int ij, const char* newname),
           chg_name(env, lp, key, ij, newname))
ZLM_IMPL_3(int, chgprobname, (ZLMCENVptr env, ZLMLPptr lp, const char* probname), chg_probname(env, lp, probname))
ZLM_IMPL_3(int, copyobjname, (ZLMCENVptr env, ZLMLPptr lp, const char* objname), copy_objname(env, lp, objname))
