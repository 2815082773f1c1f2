// Entry points of problem construction, the pending-change cache, the
// caller-held name tables, basis and norm loading, and child environments.
#include "api/frame.hpp"
#include "env/child_env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }
ZLMLPptr as_handle(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }

// Names in the API encoding -> internal UTF-8, freed on every path.
struct names_in {
    zlmenv* env;
    name_vector vec{};
    // Set only after a successful conversion, so the destructor frees vec only when it was filled.
    bool made = false;
    // The pointers from get() end with this object, so it must outlive the call they are passed
    // to.
    ~names_in() {
        if (made) enc_names_free(env, &vec);
    }
    // A null array or a count of 0 or less is not an error: nothing is converted, 0 is returned
    // and get() stays null. Use one conversion per object, as vec and made describe only one.
    int convert(char** names, std::int64_t count) {
        if (names == nullptr || count <= 0) return 0;
        int rc = enc_names_in(env, names, count, &vec);
        made = rc == 0;
        return rc;
    }
    // Null means either that there was nothing to convert or that conversion failed. Callers tell
    // the two apart by testing the status of convert first.
    const char* const* get() const { return made ? vec.names : nullptr; }
};

// ---------------------------------------------------------------- construction

ZLMLPptr create_prob(ZLMCENVptr handle, int* status_p, const char* probname) {
    zlmenv* env = api_env(handle);
    // No problem exists yet, so only the environment is checked.
    int status = api_check_env(env, nullptr);
    zlmlp* lp = nullptr;
    if (status == 0 && probname == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) {
        const char* name = nullptr;
        // Owner starts out null and is released after lp_create has been given the name, whether
        // or not the conversion or the creation succeeded.
        char* owner = nullptr;
        status = enc_name_in(env, probname, &name, &owner);
        if (status == 0) lp = lp_create(env, &status, name);
        mem_free_env(env, &owner);
    }
    // The result of api_finish replaces status, so *status_p and the null test on the returned
    // handle rest on the same final code. status_p itself is optional.
    status = api_finish(env, status);
    if (status_p != nullptr) *status_p = status;
    return status == 0 ? as_handle(lp) : nullptr;
}

// Takes the address of the handle so that it can be cleared. A handle that is already null is
// accepted and gives 0, so a second call on the same variable does nothing.
int free_prob(ZLMCENVptr handle, ZLMLPptr* lp_p) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && lp_p == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0 && *lp_p != nullptr) {
        // Only a live problem of this environment's root may be freed here:
        // another root's object list would keep the freed record.
        if (!lp_is_valid(as_lp(*lp_p)))
            status = ZLMERR_NO_PROBLEM;
        else
            status = api_check_env(env, as_lp(*lp_p));
    }
    if (status == 0) {
        // lp_free works on a local copy with the internal type; the caller's variable is then
        // cleared separately, and only on this path. After a refused call the handle keeps its
        // value.
        zlmlp* lp = as_lp(*lp_p);
        lp_free(env, &lp);
        *lp_p = nullptr;
    }
    return api_finish(env, status);
}

int complete_lp(ZLMCENVptr handle, ZLMLPptr lp) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, as_lp(lp));
    if (status == 0 && !lp_is_valid(as_lp(lp))) status = ZLMERR_NO_PROBLEM;
    // Flushing the pending changes is all the work there is; the entry lets a caller force it at a
    // chosen moment.
    if (status == 0) status = chg_flush(env, as_lp(lp));
    return api_finish(env, status);
}

// ---------------------------------------------------------------- cache

void* get_cache(ZLMCENVptr handle, ZLMLPptr lp) {
    zlmenv* env = api_env(handle);
    // The result is a pointer, so every failure comes back as null, with no code and no call to
    // api_finish.
    if (api_check_env(env, as_lp(lp)) != 0 || !lp_is_single_problem(as_lp(lp))) return nullptr;
    return chg_cache_get(env, as_lp(lp));
}

// Checks of the cache entry points, whose status goes back unprinted.
int cache_checks(zlmenv* env, zlmlp* lp, std::int64_t count) {
    // The environment check must come first, as the tests below read the problem.
    if (int status = api_check_env(env, lp); status != 0) return status;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    // The count is 64 bits wide so that the int counts of columns and rows and the wider nonzero
    // count share one test. Zero passes.
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

int cache_new_cols(ZLMCENVptr handle, ZLMLPptr lp, int ccnt, const double* obj, const double* lb,
                   const double* ub, const char* ctype, char** colname) {
    zlmenv* env = api_env(handle);
    if (int status = cache_checks(env, as_lp(lp), ccnt); status != 0) return status;
    names_in names{env};
    // Names are optional: with a null colname the conversion returns 0 and the cache call below
    // receives a null list.
    if (int status = names.convert(colname, ccnt); status != 0) return status;
    // The return value is computed before names is destroyed, so the converted strings are still
    // alive during the call.
    return chg_cache_new_cols(env, as_lp(lp), ccnt, obj, lb, ub, ctype, names.get());
}

int cache_new_rows(ZLMCENVptr handle, ZLMLPptr lp, int rcnt, const double* rhs, const char* sense,
                   const double* rngval, char** rowname) {
    zlmenv* env = api_env(handle);
    if (int status = cache_checks(env, as_lp(lp), rcnt); status != 0) return status;
    names_in names{env};
    // As for columns, the conversion runs before anything is cached, so a name that cannot be
    // converted leaves the cache untouched.
    if (int status = names.convert(rowname, rcnt); status != 0) return status;
    return chg_cache_new_rows(env, as_lp(lp), rcnt, rhs, sense, rngval, names.get());
}

int cache_new_nzs(ZLMCENVptr handle, ZLMLPptr lp, std::int64_t nzcnt, const int* rowind,
                  const int* colind, const double* val) {
    zlmenv* env = api_env(handle);
    zlmlp* p = as_lp(lp);
    if (int status = cache_checks(env, p, nzcnt); status != 0) return status;
    // An empty list succeeds before the arrays are looked at, so all three may be null when nzcnt
    // is 0.
    if (nzcnt == 0) return 0;
    if (rowind == nullptr || colind == nullptr || val == nullptr) return ZLMERR_NULL_POINTER;
    // The indices must name rows and columns that exist, pending ones
    // included: the flush writes where they point.
    int status = api_check_indices(env, 'r', lp_num_rows(env, p), nzcnt, rowind);
    // Columns are checked only if the rows passed. Both checks finish before the first entry is
    // cached, so a bad index adds nothing.
    if (status == 0) status = api_check_indices(env, 'c', lp_num_cols(env, p), nzcnt, colind);
    // A negative result is returned with its sign flipped, so -5 becomes 5. This path has no
    // api_finish, so the caller sees the code directly.
    if (status != 0) return status < 0 ? -status : status;
    return chg_cache_new_nzs(env, p, nzcnt, rowind, colind, val);
}

// ---------------------------------------------------------------- basis and norms

int base_problem(zlmenv* env, ZLMLPptr lp, zlmlp** base) {
    // Finds the problem record that the loaders below work on, which may differ from the one
    // behind the handle. On failure *base must not be used, so callers test the status first.
    if (int status = api_check_env(env, as_lp(lp)); status != 0) return status;
    *base = as_lp(lp);
    // The handle's own problem is the starting value, and lp_resolve_fixed may replace it. A false
    // result is reported as a missing problem.
    return lp_resolve_fixed(as_lp(lp), base) ? 0 : ZLMERR_NO_PROBLEM;
}

int copy_base(ZLMCENVptr handle, ZLMLPptr lp, const int* cstat, const int* rstat) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = base_problem(env, lp, &base);
    // The status arrays are passed on without a null test here, unlike in copy_basednorms, so the
    // rules for leaving one out are those of lp_copy_base.
    if (status == 0) status = lp_copy_base(env, base, cstat, rstat);
    return api_finish(env, status);
}

int copy_start(ZLMCENVptr handle, ZLMLPptr lp, const int* cstat, const int* rstat, const double* cprim,
               const double* rprim, const double* cdual, const double* rdual) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = base_problem(env, lp, &base);
    if (status == 0) status = lp_copy_start(env, base, cstat, rstat, cprim, rprim, cdual, rdual);
    return api_finish(env, status);
}

int copy_basednorms(ZLMCENVptr handle, ZLMLPptr lp, const int* cstat, const int* rstat,
                    const double* dnorm) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = base_problem(env, lp, &base);
    // Basis and norms are taken together: if any of the three arrays is missing, the call is
    // refused before anything is copied.
    if (status == 0 && (cstat == nullptr || rstat == nullptr || dnorm == nullptr))
        status = ZLMERR_NULL_POINTER;
    if (status == 0) status = lp_copy_basednorms(env, base, cstat, rstat, dnorm);
    return api_finish(env, status);
}

int copy_dnorms(ZLMCENVptr handle, ZLMLPptr lp, const double* norm, const int* head, int len) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = base_problem(env, lp, &base);
    // The flush has to precede the basis test and the length limits, as pending changes can alter
    // the row and column counts read from base->data.
    if (status == 0) status = chg_flush(env, base);
    // Norms are accepted only when a basis is present. The test precedes the argument checks, so a
    // missing basis is reported even when an array is null as well.
    if (status == 0 && !lp_has_basis(base)) status = ZLMERR_NO_BASIS;
    if (status == 0 && (norm == nullptr || head == nullptr)) status = ZLMERR_NULL_POINTER;
    if (status == 0 && len < 0) status = ZLMERR_BAD_ARGUMENT;
    // At most one entry per row: with 4 rows a len of 4 passes and 5 gives ZLMERR_ARRAY_TOO_LONG.
    if (status == 0 && len > base->data->nrows) status = ZLMERR_ARRAY_TOO_LONG;
    // The scan for non-finite values runs only when the data check parameter is on. The index
    // check that follows does not depend on it.
    if (status == 0 && param_int(env, kParamDataCheck) != 0) status = api_check_finite(env, len, norm);
    // Entries of head are signed: the upper limit comes from the columns, the lower one from the
    // rows. With 3 rows and 5 columns the limits passed are -4 and 5. A bad entry stops the call
    // before lp_copy_dnorms sees the list.
    if (status == 0)
        status = api_check_signed_indices(env, 'c', -static_cast<std::int64_t>(base->data->nrows) - 1,
                                          base->data->ncols, len, head);
    if (status == 0) status = lp_copy_dnorms(env, base, norm, head, len);
    return api_finish(env, status);
}

int copy_pnorms(ZLMCENVptr handle, ZLMLPptr lp, const double* cnorm, const double* rnorm, int len) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = base_problem(env, lp, &base);
    // As in copy_dnorms, pending changes go in first so that the limits below use the current
    // counts.
    if (status == 0) status = chg_flush(env, base);
    if (status == 0 && !lp_has_basis(base)) status = ZLMERR_NO_BASIS;
    if (status == 0 && (cnorm == nullptr || rnorm == nullptr)) status = ZLMERR_NULL_POINTER;
    if (status == 0 && len < 0) status = ZLMERR_BAD_ARGUMENT;
    // The limit here is the number of columns, not rows, because len counts the entries of cnorm
    // alone.
    if (status == 0 && len > base->data->ncols) status = ZLMERR_ARRAY_TOO_LONG;
    if (status == 0 && param_int(env, kParamDataCheck) != 0) {
        status = api_check_finite(env, len, cnorm);
        // rnorm is scanned over all rows whatever len is, so the caller must supply one entry per
        // row even when cnorm is short.
        if (status == 0) status = api_check_finite(env, base->data->nrows, rnorm);
    }
    if (status == 0) status = lp_copy_pnorms(env, base, cnorm, rnorm, len);
    return api_finish(env, status);
}

// ---------------------------------------------------------------- child environments

ZLMENVptr par_env(ZLMENVptr handle, int* status_p) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    zlmenv* child = nullptr;
    // Status is filled in by the call, and the child is handed out only if it is still 0 after
    // api_finish.
    if (status == 0) child = env_parenv(env, &status);
    status = api_finish(env, status);
    if (status_p != nullptr) *status_p = status;
    return reinterpret_cast<ZLMENVptr>(status == 0 ? child : nullptr);
}

int free_par_env(ZLMENVptr handle, ZLMENVptr* child_p) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && child_p == nullptr) status = ZLMERR_NULL_POINTER;
    // A null child is accepted and leaves the status at 0, like a null handle in free_prob.
    if (status == 0 && *child_p != nullptr) {
        zlmenv* child = api_resolve(*child_p);
        // Only a direct child of this environment may be freed through it. A handle that does not
        // resolve, or that has another parent, gives ZLMERR_BAD_ARGUMENT and never reaches
        // env_free_child.
        if (child == nullptr || child->parent != env)
            status = ZLMERR_BAD_ARGUMENT;
        else
            env_free_child(env, &child);
        *child_p = nullptr;
    }
    return api_finish(env, status);
}

// ---------------------------------------------------------------- name tables

int ns_add_names(ZLMCENVptr handle, void* table, int n, char** names) {
    zlmenv* env = api_env(handle);
    // The table belongs to no problem, so the environment serves only for conversion and memory.
    // Without one there is nothing to report through, and the code is returned directly.
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    names_in converted{env};
    if (int status = converted.convert(names, n); status != 0) return status;
    // A NULL array adds default names; a converted one is never NULL.
    const char* const* list = names != nullptr ? converted.get() : nullptr;
    // Without this test a converted list that came out null would reach names_add and be taken as
    // a request for default names. With n of 0 there are no names to lose, so null may pass.
    if (names != nullptr && n > 0 && list == nullptr) return ZLMERR_NO_MEMORY;
    // table must point to a name_set, as the cast from void* cannot verify it.
    return names_add(env_allocator(env), static_cast<name_set*>(table), n, list);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(ZLMLPptr, createprob, (ZLMCENVptr env, int* status_p, const char* probname),
           create_prob(env, status_p, probname))
ZLM_IMPL_3(int, freeprob, (ZLMCENVptr env, ZLMLPptr* lp_p), free_prob(env, lp_p))
ZLM_IMPL_3(int, completelp, (ZLMCENVptr env, ZLMLPptr lp), complete_lp(env, lp))
ZLM_IMPL_3(int, copybase, (ZLMCENVptr env, ZLMLPptr lp, const int* cstat, const int* rstat),
           copy_base(env, lp, cstat, rstat))
ZLM_IMPL_3(int, copystart,
           (ZLMCENVptr env, ZLMLPptr lp, const int* cstat, const int* rstat, const double* cprim,
            const double* rprim, const double* cdual, const double* rdual),
           copy_start(env, lp, cstat, rstat, cprim, rprim, cdual, rdual))
ZLM_IMPL_3(int, copybasednorms,
           (ZLMCENVptr env, ZLMLPptr lp, const int* cstat, const int* rstat, const double* dnorm),
           copy_basednorms(env, lp, cstat, rstat, dnorm))
ZLM_IMPL_3(int, copydnorms, (ZLMCENVptr env, ZLMLPptr lp, const double* norm, const int* head, int len),
           copy_dnorms(env, lp, norm, head, len))
ZLM_IMPL_3(int, copypnorms,
           (ZLMCENVptr env, ZLMLPptr lp, const double* cnorm, const double* rnorm, int len),
           copy_pnorms(env, lp, cnorm, rnorm, len))
ZLM_IMPL_E3(void*, getCache, (ZLMCENVptr env, ZLMLPptr lp), get_cache(env, lp))
ZLM_IMPL_E3(int, cacheNewCols,
            (ZLMCENVptr env, ZLMLPptr lp, int ccnt, const double* obj, const double* lb,
             const double* ub, const char* ctype, char** colname),
            cache_new_cols(env, lp, ccnt, obj, lb, ub, ctype, colname))
ZLM_IMPL_E3(int, cacheNewRows,
            (ZLMCENVptr env, ZLMLPptr lp, int rcnt, const double* rhs, const char* sense,
             const double* rngval, char** rowname),
            cache_new_rows(env, lp, rcnt, rhs, sense, rngval, rowname))

extern "C" int zlm_impl_ZLMEcacheNewNZsByNZ(ZLMCENVptr env, ZLMLPptr lp, int nzcnt, const int* rowind,
                                            const int* colind, const double* val) {
    return cache_new_nzs(env, lp, nzcnt, rowind, colind, val);
}
extern "C" int zlm_impl_ZLMSEcacheNewNZsByNZ(ZLMCENVptr env, ZLMLPptr lp, int nzcnt, const int* rowind,
                                             const int* colind, const double* val) {
    return cache_new_nzs(env, lp, nzcnt, rowind, colind, val);
}
// The count is ZLMCNT here and int in the two forms above. All three convert to the 64-bit count
// of cache_new_nzs, so the checks are the same.
extern "C" int zlm_impl_ZLMLEcacheNewNZsByNZ(ZLMCENVptr env, ZLMLPptr lp, ZLMCNT nzcnt, const int* rowind,
                                             const int* colind, const double* val) {
    return cache_new_nzs(env, lp, nzcnt, rowind, colind, val);
}

// The three spellings have the same signature and behaviour, as no argument here depends on an
// integer size.
extern "C" ZLMAPI ZLMENVptr ZLMparenv(ZLMENVptr env, int* status_p) { return par_env(env, status_p); }
extern "C" ZLMAPI ZLMENVptr ZLMSparenv(ZLMENVptr env, int* status_p) { return par_env(env, status_p); }
extern "C" ZLMAPI ZLMENVptr ZLMLparenv(ZLMENVptr env, int* status_p) { return par_env(env, status_p); }
extern "C" ZLMAPI int ZLMfreeparenv(ZLMENVptr env, ZLMENVptr* child_p) { return free_par_env(env, child_p); }
extern "C" ZLMAPI int ZLMSfreeparenv(ZLMENVptr env, ZLMENVptr* child_p) { return free_par_env(env, child_p); }
extern "C" ZLMAPI int ZLMLfreeparenv(ZLMENVptr env, ZLMENVptr* child_p) { return free_par_env(env, child_p); }
extern "C" ZLMAPI int ZLMEnsAddNames(ZLMCENVptr env, void* table, int n, char** names) {
    return ns_add_names(env, table, n, names);
}
