// Entry points of the problem queries: counts, data, matrix columns and
// rows, names and indices by name, basis statuses and norms, iteration
// counters, status texts, and the whole-problem operations of cleanup,
// type and handles. Each checks its arguments, replaces a fixed problem by
// its base problem, calls one worker and reports a failure once.
#include <cstring>

#include "analysis/analysis.hpp"
#include "api/frame.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

// Three widths of one entry point, each knowing its exported name (fname)
// for the range checks the implementation makes itself.
#define ZLM_IMPL_3N(ret, name, params, call)                                               \
    extern "C" ret zlm_impl_ZLM##name params { const char* fname = "ZLM" #name; return call; }   \
    extern "C" ret zlm_impl_ZLMS##name params { const char* fname = "ZLMS" #name; return call; } \
    extern "C" ret zlm_impl_ZLML##name params { const char* fname = "ZLML" #name; return call; }

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Environment check (1804 passes when tolerant) and the base problem.
int open_lp(zlmenv* env, const void* lp, zlmlp** base, bool tolerant = false) {
    int status = api_check_env(env, lp);
    if (tolerant && status == ZLMERR_IN_INFOCALLBACK) status = 0;
    if (status != 0) return status;
    *base = as_lp(lp);
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

// A value getter's failure: reported, answered with fail.
template <class T>
T value_failed(zlmenv* env, int status, T fail) {
    api_finish(env, status);
    return fail;
}

// 4 x space + extra: the internal byte space behind a caller's space (a
// character may take up to four bytes in UTF-8). 0 on overflow.
bool inner_space(std::int64_t space, std::int64_t extra, std::int64_t* out) {
    std::int64_t four = 0;
    return space >= 0 && extra >= 0 && !__builtin_mul_overflow(space, std::int64_t{4}, &four) &&
           !__builtin_add_overflow(four, extra, out);
}

// 1207 of a size query (space 0) goes back without a message.
int finish_space(zlmenv* env, int status, std::int64_t space) {
    if (status == ZLMERR_NEGATIVE_SURPLUS && space == 0) return status;
    return api_finish(env, status);
}

// ---------------------------------------------------------------- counts

int num_rows_cols(ZLMCENVptr handle, ZLMCLPptr lp, bool rows) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (int st = open_lp(env, lp, &base, true); st != 0) return value_failed(env, st, 0);
    return rows ? lp_num_rows(env, base) : lp_num_cols(env, base);
}

std::int64_t num_nz(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (int st = open_lp(env, lp, &base, true); st != 0) return value_failed<std::int64_t>(env, st, 0);
    int st = 0;
    const std::int64_t n = lp_num_nz(env, base, &st);
    if (st != 0) api_finish(env, st);
    return n;
}

std::int64_t num_nz_in_rows(ZLMCENVptr handle, ZLMCLPptr lp, const int* rowmask) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base, true);
    if (st == 0 && rowmask == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = chg_flush(env, base);
    if (st != 0) return value_failed<std::int64_t>(env, st, 0);
    const std::int64_t n = lp_num_nz_in_rows(env, base, rowmask);
    return n < 0 ? 0 : n;
}

int obj_sense(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (int st = open_lp(env, lp, &base); st != 0) return value_failed(env, st, 0);
    return base->data->objsense;
}

int prob_type(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st != 0) return value_failed(env, st, -1);
    return as_lp(lp)->probtype;
}

// ---------------------------------------------------------------- range copies

using range_worker = int (*)(zlmenv*, zlmlp*, double*, int, int);

int range_copy(ZLMCENVptr handle, ZLMCLPptr lp, void* out, int begin, int end, int which) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && out == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        auto* d = static_cast<double*>(out);
        switch (which) {
            case 0: st = lp_get_obj(env, base, d, begin, end); break;
            case 1: st = lp_get_rhs(env, base, d, begin, end); break;
            case 2: st = lp_get_sense(env, base, static_cast<char*>(out), begin, end); break;
            case 3: st = lp_get_lb(env, base, d, begin, end); break;
            default: st = lp_get_ub(env, base, d, begin, end); break;
        }
    }
    return api_finish(env, st);
}

int get_rngval(ZLMCENVptr handle, ZLMCLPptr lp, double* rngval, int begin, int end, const char* fname) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && rngval == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0 && !api_check_range(env, fname, begin, end, 0, lp_num_rows(env, base)))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = lp_get_rngval(env, base, rngval, begin, end);
    return api_finish(env, st);
}

int get_objoffset(ZLMCENVptr handle, ZLMCLPptr lp, double* offset) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && offset == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = lp_get_objoffset(env, base, offset);
    return api_finish(env, st);
}

int get_coef(ZLMCENVptr handle, ZLMCLPptr lp, int i, int j, double* coef) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && coef == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0 && (i < -1 || i >= lp_num_rows(env, base) || j < -2 || j >= lp_num_cols(env, base)))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = lp_get_coef(env, base, i, j, coef);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- columns and rows

// The 64-bit road (large width): the worker's own arguments.
int matrix_wide(ZLMCENVptr handle, ZLMCLPptr lp, std::int64_t* nzcnt, std::int64_t* beg, int* ind,
                double* val, std::int64_t space, std::int64_t* surplus, int begin, int end, bool rows,
                const char* fname) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && !api_check_range(env, fname, begin, end, 0,
                                    rows ? lp_num_rows(env, base) : lp_num_cols(env, base)))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0)
        st = rows ? lp_get_rows(env, base, nzcnt, beg, ind, val, space, surplus, begin, end)
                  : lp_get_cols(env, base, nzcnt, beg, ind, val, space, surplus, begin, end);
    return finish_space(env, st, space);
}

// The 32-bit road: a 64-bit begin array and 64-bit count and surplus for the
// worker, narrowed back afterwards (1810 for a value beyond the int range).
int matrix_narrow(ZLMCENVptr handle, ZLMCLPptr lp, int* nzcnt, int* beg, int* ind, double* val,
                  int space, int* surplus, int begin, int end, bool rows, const char* fname) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t* wide = nullptr;
    if (st == 0 && beg != nullptr) st = mem_widen_index_array_into(env, &wide, beg, n, 0, 1);
    if (st == 0 && !api_check_range(env, fname, begin, end, 0,
                                    rows ? lp_num_rows(env, base) : lp_num_cols(env, base)))
        st = ZLMERR_INDEX_RANGE;
    std::int64_t nz64 = 0, surplus64 = 0;
    if (st == 0)
        st = rows ? lp_get_rows(env, base, nzcnt != nullptr ? &nz64 : nullptr, wide, ind, val, space,
                                surplus != nullptr ? &surplus64 : nullptr, begin, end)
                  : lp_get_cols(env, base, nzcnt != nullptr ? &nz64 : nullptr, wide, ind, val, space,
                                surplus != nullptr ? &surplus64 : nullptr, begin, end);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
        int narrow = 0;
        if (surplus != nullptr) narrow = mem_narrow_value(surplus64, surplus);
        if (narrow == 0 && nzcnt != nullptr) narrow = mem_narrow_value(nz64, nzcnt);
        if (narrow == 0 && wide != nullptr) narrow = mem_narrow_index_array(env, &wide, beg, n);
        if (narrow != 0) st = narrow;
    }
    mem_free_env(env, &wide);
    return finish_space(env, st, space);
}

// ---------------------------------------------------------------- names

// Names of a range: the worker fills an internal UTF-8 store, which then
// goes out in the API encoding with the caller's space and surplus.
int names_range(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* namestore, std::int64_t space,
                std::int64_t* surplus, int begin, int end, bool rows) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st != 0) return api_finish(env, st);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t inner = 0;
    if (space != 0 && !inner_space(space, 40 * n, &inner))
        return api_finish(env, space < 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NO_MEMORY);
    char** iptr = nullptr;
    char* istore = nullptr;
    if (name != nullptr) {
        iptr = mem_env_alloc_array<char*>(env, n > 0 ? n : 1);
        istore = mem_env_alloc_array<char>(env, inner > 0 ? inner : 1);
        if (iptr == nullptr || istore == nullptr) st = ZLMERR_NO_MEMORY;
    }
    std::int64_t isurplus = 0;
    const std::int64_t ispace = inner;
    if (st == 0) {
        // A missing caller store makes the worker refuse a real copy (1004).
        char* wstore = namestore != nullptr ? istore : nullptr;
        st = rows ? lp_get_rowname(env, base, iptr, wstore, ispace, &isurplus, begin, end)
                  : lp_get_colname(env, base, iptr, wstore, ispace, &isurplus, begin, end);
    }
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_names_out(env, name, namestore, space, surplus, iptr, n, istore, ispace, isurplus);
    // A size query points at nothing yet: no stale pointer of an earlier
    // call may survive it.
    if (space == 0 && name != nullptr && st == ZLMERR_NEGATIVE_SURPLUS)
        for (std::int64_t k = 0; k < n; ++k) name[k] = nullptr;
    mem_free_env(env, &iptr);
    mem_free_env(env, &istore);
    return finish_space(env, st, space);
}

// One name: the worker writes into an internal buffer of 4 x space + 40
// bytes, which goes out in the API encoding.
int name_single(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, std::int64_t space, std::int64_t* surplus,
                bool objective) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st != 0) return api_finish(env, st);
    std::int64_t inner = 0;
    if (space != 0 && !inner_space(space, 40, &inner))
        return api_finish(env, space < 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NO_MEMORY);
    char* ibuf = nullptr;
    if (buf != nullptr && inner > 0) {
        ibuf = mem_env_alloc_array<char>(env, inner);
        if (ibuf == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    }
    std::int64_t isurplus = 0;
    const std::int64_t ispace = inner;
    st = objective ? lp_get_objname(env, base, ibuf, ispace, &isurplus)
                   : lp_get_probname(env, base, ibuf, ispace, &isurplus);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
        const int out = enc_name_out(env, buf, space, surplus, ibuf, ispace, isurplus);
        if (out != 0) st = out;
    }
    mem_free_env(env, &ibuf);
    return finish_space(env, st, space);
}

template <class S>
int names_range_n(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* namestore, S space, S* surplus_p,
                  int begin, int end, bool rows) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = names_range(handle, lp, name, namestore, space, surplus_p != nullptr ? &surplus : nullptr,
                         begin, end, rows);
    if (surplus_p != nullptr && (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)) {
        if constexpr (sizeof(S) == sizeof(int)) {
            if (mem_narrow_value(surplus, reinterpret_cast<int*>(surplus_p)) != 0)
                st = api_finish(api_env(handle), ZLMERR_OVERFLOW);
        } else {
            *surplus_p = surplus;
        }
    }
    return st;
}

template <class S>
int name_single_n(ZLMCENVptr handle, ZLMCLPptr lp, char* buf, S space, S* surplus_p, bool objective) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = name_single(handle, lp, buf, space, surplus_p != nullptr ? &surplus : nullptr, objective);
    if (surplus_p != nullptr && (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)) {
        if constexpr (sizeof(S) == sizeof(int)) {
            if (mem_narrow_value(surplus, reinterpret_cast<int*>(surplus_p)) != 0)
                st = api_finish(api_env(handle), ZLMERR_OVERFLOW);
        } else {
            *surplus_p = surplus;
        }
    }
    return st;
}

int index_of(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index, bool rows) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base, true);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !(rows ? lp_has_row_names(base) : lp_has_col_names(base))) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    const char* name = nullptr;
    char* owner = nullptr;
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = rows ? lp_getrowindex(env, base, name, index) : lp_getcolindex(env, base, name, index);
    mem_free_env(env, &owner);
    // A name no row or column bears is an answer, not an error.
    if (st == ZLMERR_NAME_NOT_FOUND) return st;
    return api_finish(env, st);
}

char* stat_string(ZLMCENVptr handle, int code, char* buffer) {
    zlmenv* env = api_env(handle);
    if (api_check_env(env, nullptr) != 0 || buffer == nullptr) return nullptr;
    if (lp_get_statstring(code, buffer) == nullptr) return nullptr;
    return enc_text_out_inplace(env, buffer, kErrBufSize) == 0 ? buffer : nullptr;
}

// ---------------------------------------------------------------- basis and norms

int get_base(ZLMCENVptr handle, ZLMCLPptr lp, int* cstat, int* rstat) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && !lp_has_basis(base)) st = ZLMERR_NO_BASIS;
    if (st == 0) st = lp_get_base(env, base, cstat, rstat);
    return api_finish(env, st);
}

int get_basednorms(ZLMCENVptr handle, ZLMCLPptr lp, int* cstat, int* rstat, double* dnorm) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && (cstat == nullptr || rstat == nullptr || dnorm == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = dspx_settle_owed_norms(env, base);
    if (st == 0) st = lp_get_basednorms(env, base, cstat, rstat, dnorm);
    return api_finish(env, st);
}

int get_dnorms(ZLMCENVptr handle, ZLMCLPptr lp, double* norm, int* head, int* len) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = dspx_settle_owed_norms(env, base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !lp_has_dnorms(base)) st = ZLMERR_NO_NORMS;
    if (st == 0) st = lp_get_dnorms(env, base, norm, head, len);
    return api_finish(env, st);
}

int get_pnorms(ZLMCENVptr handle, ZLMCLPptr lp, double* cnorm, double* rnorm, int* len) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !lp_has_pnorms(base)) st = ZLMERR_NO_NORMS;
    if (st == 0) st = lp_get_pnorms(env, base, cnorm, rnorm, len);
    return api_finish(env, st);
}

int can_get_base(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && !lp_is_single_problem(as_lp(lp))) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st != 0) return value_failed(env, st, 0);
    const int yes = lp_can_get_base(env, as_lp(lp), &st);
    if (st != 0) return value_failed(env, st, 0);
    return yes;
}

// The objective at a caller's point, constant and quadratic term included.
// The pending changes are applied first although the worker itself flushes
// nothing: x holds one value per column the caller sees, and columns just
// added (still in the cache) must count. A NULL x and every failure answer
// 0.0 and print nothing.
double obj_from_x(ZLMCENVptr handle, ZLMCLPptr lp, const double* x) {
    zlmenv* env = api_env(handle);
    if (api_check_env(env, lp) != 0 || !lp_is_valid(as_lp(lp)) || !lp_is_single_problem(as_lp(lp)) || x == nullptr)
        return 0.0;
    if (chg_flush(env, as_lp(lp)) != 0) return 0.0;
    return qual_objective_from_x(env, as_lp(lp), x, nullptr);
}

// ---------------------------------------------------------------- counters

enum counter_kind : int { kItSimplex, kItBarrier, kItPhase1, kItCross, kItSift };

std::int64_t counter(ZLMCENVptr handle, ZLMCLPptr lp, counter_kind kind, int which) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (int st = open_lp(env, lp, &base); st != 0) return value_failed<std::int64_t>(env, st, 0);
    int st = 0;
    std::int64_t n = 0;
    switch (kind) {
        case kItSimplex: n = lp_get_itcnt(env, base, &st); break;
        case kItBarrier: n = lp_get_baritcnt(env, base, &st); break;
        case kItPhase1: n = lp_get_phase1cnt(env, base, &st); break;
        case kItCross:
            st = chg_flush(env, base);
            if (st == 0 && !lp_has_simplex_solution(base) && !lp_has_barrier_solution(base) &&
                !lp_has_qp_simplex_solution(base))
                st = ZLMERR_NO_SOLN;
            if (st == 0) n = lp_solution_counter(base, which);
            break;
        case kItSift:
            if (!lp_has_solution_record(base)) st = ZLMERR_NO_SOLN;
            if (st == 0) n = lp_solution_counter(base, which);
            break;
    }
    if (st != 0) return value_failed<std::int64_t>(env, st, 0);
    return n;
}

int narrow_count(ZLMCENVptr handle, std::int64_t n) { return err_narrow_count(api_env(handle), n); }

int superbasics(ZLMCENVptr handle, ZLMCLPptr lp, bool primal) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (int st = open_lp(env, lp, &base); st != 0) return value_failed(env, st, 0);
    int st = 0;
    const int n = primal ? lp_get_psbcnt(env, base, &st) : lp_get_dsbcnt(env, base, &st);
    if (st != 0) return value_failed(env, st, 0);
    return n;
}

int get_ijdiv(ZLMCENVptr handle, ZLMCLPptr lp, int* idiv, int* jdiv) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = lp_get_ijdiv(env, base, idiv, jdiv);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- whole problem

int cleanup(ZLMCENVptr handle, ZLMLPptr lp, double eps) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0) st = prob_cleanup(env, as_lp(lp), eps);
    return api_finish(env, st);
}

int store_handle(ZLMCENVptr handle, ZLMSERIALIZERptr ser, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    // A fixed problem lives only as long as the MIP state behind it.
    if (st == 0 && !lp_is_single_problem(as_lp(lp))) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st == 0 && ser == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = lp_store_handle(env, ser, as_lp(lp));
    return api_finish(env, st);
}

int load_handle(ZLMCENVptr handle, ZLMDESERIALIZERptr deser, ZLMLPptr* lp_p) {
    zlmenv* env = api_env(handle);
    if (lp_p != nullptr) *lp_p = nullptr;
    int st = api_check_env(env, nullptr);
    if (st == 0 && (deser == nullptr || lp_p == nullptr)) st = ZLMERR_NULL_POINTER;
    zlmlp* lp = nullptr;
    if (st == 0) st = lp_load_handle(env, deser, &lp);
    if (st == 0) *lp_p = reinterpret_cast<ZLMLPptr>(lp);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// ---------------------------------------------------------------- counts and types

ZLM_IMPL_3(int, getnumrows, (ZLMCENVptr env, ZLMCLPptr lp), num_rows_cols(env, lp, true))
ZLM_IMPL_3(int, getnumcols, (ZLMCENVptr env, ZLMCLPptr lp), num_rows_cols(env, lp, false))
extern "C" int zlm_impl_ZLMgetnumnz(ZLMCENVptr env, ZLMCLPptr lp) {
    return narrow_count(env, num_nz(env, lp));
}
extern "C" int zlm_impl_ZLMSgetnumnz(ZLMCENVptr env, ZLMCLPptr lp) {
    return narrow_count(env, num_nz(env, lp));
}
extern "C" ZLMCNT zlm_impl_ZLMLgetnumnz(ZLMCENVptr env, ZLMCLPptr lp) { return num_nz(env, lp); }
extern "C" int zlm_impl_ZLMEgetnumrownz(ZLMCENVptr env, ZLMCLPptr lp, const int* rowmask) {
    return narrow_count(env, num_nz_in_rows(env, lp, rowmask));
}
extern "C" int zlm_impl_ZLMSEgetnumrownz(ZLMCENVptr env, ZLMCLPptr lp, const int* rowmask) {
    return narrow_count(env, num_nz_in_rows(env, lp, rowmask));
}
extern "C" ZLMCNT zlm_impl_ZLMLEgetnumrownz(ZLMCENVptr env, ZLMCLPptr lp, const int* rowmask) {
    return num_nz_in_rows(env, lp, rowmask);
}
ZLM_IMPL_3(int, getobjsen, (ZLMCENVptr env, ZLMCLPptr lp), obj_sense(env, lp))
ZLM_IMPL_3(int, getprobtype, (ZLMCENVptr env, ZLMCLPptr lp), prob_type(env, lp))

// ---------------------------------------------------------------- data

ZLM_IMPL_3(int, getobj, (ZLMCENVptr env, ZLMCLPptr lp, double* obj, int begin, int end),
           range_copy(env, lp, obj, begin, end, 0))
ZLM_IMPL_3(int, getrhs, (ZLMCENVptr env, ZLMCLPptr lp, double* rhs, int begin, int end),
           range_copy(env, lp, rhs, begin, end, 1))
ZLM_IMPL_3(int, getsense, (ZLMCENVptr env, ZLMCLPptr lp, char* sense, int begin, int end),
           range_copy(env, lp, sense, begin, end, 2))
ZLM_IMPL_3(int, getlb, (ZLMCENVptr env, ZLMCLPptr lp, double* lb, int begin, int end),
           range_copy(env, lp, lb, begin, end, 3))
ZLM_IMPL_3(int, getub, (ZLMCENVptr env, ZLMCLPptr lp, double* ub, int begin, int end),
           range_copy(env, lp, ub, begin, end, 4))
ZLM_IMPL_3N(int, getrngval, (ZLMCENVptr env, ZLMCLPptr lp, double* rngval, int begin, int end),
            get_rngval(env, lp, rngval, begin, end, fname))
ZLM_IMPL_3(int, getobjoffset, (ZLMCENVptr env, ZLMCLPptr lp, double* objoffset_p),
           get_objoffset(env, lp, objoffset_p))
ZLM_IMPL_3(int, getcoef, (ZLMCENVptr env, ZLMCLPptr lp, int i, int j, double* coef_p),
           get_coef(env, lp, i, j, coef_p))

extern "C" int zlm_impl_ZLMgetcols(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* cmatbeg, int* cmatind,
                                   double* cmatval, int cmatspace, int* surplus_p, int begin, int end) {
    return matrix_narrow(env, lp, nzcnt_p, cmatbeg, cmatind, cmatval, cmatspace, surplus_p, begin, end,
                         false, "ZLMgetcols");
}
extern "C" int zlm_impl_ZLMSgetcols(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* cmatbeg, int* cmatind,
                                    double* cmatval, int cmatspace, int* surplus_p, int begin, int end) {
    return matrix_narrow(env, lp, nzcnt_p, cmatbeg, cmatind, cmatval, cmatspace, surplus_p, begin, end,
                         false, "ZLMSgetcols");
}
extern "C" int zlm_impl_ZLMLgetcols(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* nzcnt_p, ZLMCNT* cmatbeg,
                                    int* cmatind, double* cmatval, ZLMCNT cmatspace, ZLMCNT* surplus_p,
                                    int begin, int end) {
    return matrix_wide(env, lp, reinterpret_cast<std::int64_t*>(nzcnt_p), reinterpret_cast<std::int64_t*>(cmatbeg),
                       cmatind, cmatval, cmatspace, reinterpret_cast<std::int64_t*>(surplus_p), begin, end,
                       false, "ZLMLgetcols");
}
extern "C" int zlm_impl_ZLMgetrows(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* rmatbeg, int* rmatind,
                                   double* rmatval, int rmatspace, int* surplus_p, int begin, int end) {
    return matrix_narrow(env, lp, nzcnt_p, rmatbeg, rmatind, rmatval, rmatspace, surplus_p, begin, end,
                         true, "ZLMgetrows");
}
extern "C" int zlm_impl_ZLMSgetrows(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* rmatbeg, int* rmatind,
                                    double* rmatval, int rmatspace, int* surplus_p, int begin, int end) {
    return matrix_narrow(env, lp, nzcnt_p, rmatbeg, rmatind, rmatval, rmatspace, surplus_p, begin, end,
                         true, "ZLMSgetrows");
}
extern "C" int zlm_impl_ZLMLgetrows(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* nzcnt_p, ZLMCNT* rmatbeg,
                                    int* rmatind, double* rmatval, ZLMCNT rmatspace, ZLMCNT* surplus_p,
                                    int begin, int end) {
    return matrix_wide(env, lp, reinterpret_cast<std::int64_t*>(nzcnt_p), reinterpret_cast<std::int64_t*>(rmatbeg),
                       rmatind, rmatval, rmatspace, reinterpret_cast<std::int64_t*>(surplus_p), begin, end,
                       true, "ZLMLgetrows");
}

// ---------------------------------------------------------------- names

extern "C" int zlm_impl_ZLMgetcolname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore,
                                      int storespace, int* surplus_p, int begin, int end) {
    return names_range_n<int>(env, lp, name, namestore, storespace, surplus_p, begin, end, false);
}
extern "C" int zlm_impl_ZLMgetrowname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore,
                                      int storespace, int* surplus_p, int begin, int end) {
    return names_range_n<int>(env, lp, name, namestore, storespace, surplus_p, begin, end, true);
}
extern "C" int zlm_impl_ZLMgetprobname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace,
                                       int* surplus_p) {
    return name_single_n<int>(env, lp, buf_str, bufspace, surplus_p, false);
}
extern "C" int zlm_impl_ZLMgetobjname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace,
                                      int* surplus_p) {
    return name_single_n<int>(env, lp, buf_str, bufspace, surplus_p, true);
}

#define ZLM_NAME_ENTRIES_64(P)                                                                           \
    extern "C" int zlm_impl_##P##getcolname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore, \
                                            ZLMSIZE storespace, ZLMSIZE* surplus_p, int begin, int end) { \
        return names_range_n<ZLMSIZE>(env, lp, name, namestore, storespace, surplus_p, begin, end, false); \
    }                                                                                                    \
    extern "C" int zlm_impl_##P##getrowname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore, \
                                            ZLMSIZE storespace, ZLMSIZE* surplus_p, int begin, int end) { \
        return names_range_n<ZLMSIZE>(env, lp, name, namestore, storespace, surplus_p, begin, end, true); \
    }                                                                                                    \
    extern "C" int zlm_impl_##P##getprobname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace, \
                                             ZLMSIZE* surplus_p) {                                       \
        return name_single_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, false);                    \
    }                                                                                                    \
    extern "C" int zlm_impl_##P##getobjname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace, \
                                            ZLMSIZE* surplus_p) {                                        \
        return name_single_n<ZLMSIZE>(env, lp, buf_str, bufspace, surplus_p, true);                     \
    }
ZLM_NAME_ENTRIES_64(ZLMS)
ZLM_NAME_ENTRIES_64(ZLML)

ZLM_IMPL_3(int, getcolindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           index_of(env, lp, lname_str, index_p, false))
ZLM_IMPL_3(int, getrowindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           index_of(env, lp, lname_str, index_p, true))
ZLM_IMPL_3(char*, getstatstring, (ZLMCENVptr env, int statind, char* buffer_str),
           stat_string(env, statind, buffer_str))

// ---------------------------------------------------------------- basis and norms

ZLM_IMPL_3(int, getbase, (ZLMCENVptr env, ZLMCLPptr lp, int* cstat, int* rstat), get_base(env, lp, cstat, rstat))
ZLM_IMPL_3(int, getbasednorms, (ZLMCENVptr env, ZLMCLPptr lp, int* cstat, int* rstat, double* dnorm),
           get_basednorms(env, lp, cstat, rstat, dnorm))
ZLM_IMPL_3(int, getdnorms, (ZLMCENVptr env, ZLMCLPptr lp, double* norm, int* head, int* len_p),
           get_dnorms(env, lp, norm, head, len_p))
ZLM_IMPL_3(int, getpnorms, (ZLMCENVptr env, ZLMCLPptr lp, double* cnorm, double* rnorm, int* len_p),
           get_pnorms(env, lp, cnorm, rnorm, len_p))
ZLM_IMPL_E3(double, objfromx, (ZLMCENVptr env, ZLMCLPptr lp, const double* x), obj_from_x(env, lp, x))
ZLM_IMPL_E3(int, cangetbase, (ZLMCENVptr env, ZLMCLPptr lp), can_get_base(env, lp))
ZLM_IMPL_3(int, getijdiv, (ZLMCENVptr env, ZLMCLPptr lp, int* idiv_p, int* jdiv_p), get_ijdiv(env, lp, idiv_p, jdiv_p))

// ---------------------------------------------------------------- counters
// The 32-bit width narrows a 64-bit count (1810 printed when it does not
// fit); the small and large widths return it whole.

#define ZLM_COUNTER_3(name, kind, which)                                                       \
    extern "C" int zlm_impl_ZLM##name(ZLMCENVptr env, ZLMCLPptr lp) {                          \
        return narrow_count(env, counter(env, lp, kind, which));                               \
    }                                                                                          \
    extern "C" ZLMSIZE zlm_impl_ZLMS##name(ZLMCENVptr env, ZLMCLPptr lp) {                     \
        return counter(env, lp, kind, which);                                                  \
    }                                                                                          \
    extern "C" ZLMSIZE zlm_impl_ZLML##name(ZLMCENVptr env, ZLMCLPptr lp) {                     \
        return counter(env, lp, kind, which);                                                  \
    }
ZLM_COUNTER_3(getitcnt, kItSimplex, kCntSimplex)
ZLM_COUNTER_3(getbaritcnt, kItBarrier, kCntBarrier)
ZLM_COUNTER_3(getphase1cnt, kItPhase1, kCntPhase1)
ZLM_COUNTER_3(getcrossppushcnt, kItCross, kCntCrossPPush)
ZLM_COUNTER_3(getcrosspexchcnt, kItCross, kCntCrossPExch)
ZLM_COUNTER_3(getcrossdpushcnt, kItCross, kCntCrossDPush)
ZLM_COUNTER_3(getcrossdexchcnt, kItCross, kCntCrossDExch)
ZLM_COUNTER_3(getsiftitcnt, kItSift, kCntSifting)
ZLM_COUNTER_3(getsiftphase1cnt, kItSift, kCntSiftingPhase1)
ZLM_IMPL_3(int, getpsbcnt, (ZLMCENVptr env, ZLMCLPptr lp), superbasics(env, lp, true))
ZLM_IMPL_3(int, getdsbcnt, (ZLMCENVptr env, ZLMCLPptr lp), superbasics(env, lp, false))

// ---------------------------------------------------------------- whole problem

ZLM_IMPL_3(int, cleanup, (ZLMCENVptr env, ZLMLPptr lp, double eps), cleanup(env, lp, eps))
ZLM_IMPL_3(int, storeLPhandle, (ZLMCENVptr env, ZLMSERIALIZERptr ser, ZLMCLPptr lp), store_handle(env, ser, lp))
ZLM_IMPL_3(int, loadLPhandle, (ZLMCENVptr env, ZLMDESERIALIZERptr deser, ZLMLPptr* lp_p),
           load_handle(env, deser, lp_p))
