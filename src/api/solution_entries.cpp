// Entry points of the solution queries: status, method, kind of solution,
// the whole solution at once or its parts (objective, values, duals,
// slacks, reduced costs, activities, infeasibilities), and the dual slacks
// of quadratic constraints.
#include "api/frame.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

// Three widths of one entry point, each knowing its exported name (fname)
// for the range checks the implementation makes itself.
#define ZLM_IMPL_3N(ret, name, params, call)                                               \
    extern "C" ret zlm_impl_ZLM##name params { const char* fname = "ZLM" #name; return call; }   \
    extern "C" ret zlm_impl_ZLMS##name params { const char* fname = "ZLMS" #name; return call; } \
    extern "C" ret zlm_impl_ZLML##name params { const char* fname = "ZLML" #name; return call; }

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

int open_lp(zlmenv* env, const void* lp, zlmlp** base) {
    if (int status = api_check_env(env, lp); status != 0) return status;
    *base = as_lp(lp);
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

int get_stat(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    // A problem no change has touched yet keeps -1 from its construction;
    // to a caller that is no solution status at all.
    return base->status < 0 ? 0 : base->status;
}

int get_method(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    const int m = st == 0 ? lp_get_method(env, base, &st) : 0;
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return m;
}

int solninfo(ZLMCENVptr handle, ZLMCLPptr lp, int* method, int* type, int* pfeas, int* dfeas) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = lp_solninfo(env, base, method, type, pfeas, dfeas);
    return api_finish(env, st);
}

int solution(ZLMCENVptr handle, ZLMCLPptr lp, int* lpstat, double* objval, double* x, double* pi,
             double* slack, double* dj) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = lp_get_solution(env, base, lpstat, objval, x, pi, slack, dj);
    return api_finish(env, st);
}

int objval(ZLMCENVptr handle, ZLMCLPptr lp, double* value) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0) st = lp_get_objval(env, base, value);
    return api_finish(env, st);
}

// x, pi and dj: the worker makes the range check under the 32-bit name.
int values(ZLMCENVptr handle, ZLMCLPptr lp, double* out, int begin, int end, int which) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && out == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        switch (which) {
            case 0: st = lp_get_x(env, base, out, begin, end); break;
            case 1: st = lp_get_pi(env, base, out, begin, end); break;
            default: st = lp_get_dj(env, base, out, begin, end); break;
        }
    }
    return api_finish(env, st);
}

// Slacks, activities and infeasibilities: the range check is made here,
// under the entry point's own name.
enum row_kind : int { kSlack, kAx, kRowInfeas, kColInfeas };

int ranged(ZLMCENVptr handle, ZLMCLPptr lp, const double* x, double* out, int begin, int end, row_kind kind,
           const char* fname) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && out == nullptr) st = ZLMERR_NULL_POINTER;
    const std::int64_t count = st != 0 ? 0 : kind == kColInfeas ? lp_num_cols(env, base) : lp_num_rows(env, base);
    if (st == 0 && !api_check_range(env, fname, begin, end, 0, count)) st = ZLMERR_INDEX_RANGE;
    if (st == 0) {
        switch (kind) {
            case kSlack: st = lp_get_slack(env, base, out, begin, end); break;
            case kAx: st = lp_get_ax(env, base, out, begin, end); break;
            case kRowInfeas: st = lp_get_rowinfeas(env, base, x, out, begin, end); break;
            case kColInfeas: st = lp_get_colinfeas(env, base, x, out, begin, end); break;
        }
    }
    return api_finish(env, st);
}

int qconstr_dslack(ZLMCENVptr handle, ZLMCLPptr lp, int q, int* nz, int* ind, double* val, int space,
                   int* surplus) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_lp(env, lp, &base);
    if (st == 0 && nz == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = lp_get_qconstr_dslack(env, base, q, nz, ind, val, space, surplus);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, getstat, (ZLMCENVptr env, ZLMCLPptr lp), get_stat(env, lp))
ZLM_IMPL_3(int, getmethod, (ZLMCENVptr env, ZLMCLPptr lp), get_method(env, lp))
ZLM_IMPL_3(int, solninfo, (ZLMCENVptr env, ZLMCLPptr lp, int* solnmethod_p, int* solntype_p, int* pfeasind_p,
                           int* dfeasind_p),
           solninfo(env, lp, solnmethod_p, solntype_p, pfeasind_p, dfeasind_p))
ZLM_IMPL_3(int, solution, (ZLMCENVptr env, ZLMCLPptr lp, int* lpstat_p, double* objval_p, double* x, double* pi,
                           double* slack, double* dj),
           solution(env, lp, lpstat_p, objval_p, x, pi, slack, dj))
ZLM_IMPL_3(int, getobjval, (ZLMCENVptr env, ZLMCLPptr lp, double* objval_p), objval(env, lp, objval_p))
ZLM_IMPL_3(int, getx, (ZLMCENVptr env, ZLMCLPptr lp, double* x, int begin, int end), values(env, lp, x, begin, end, 0))
ZLM_IMPL_3(int, getpi, (ZLMCENVptr env, ZLMCLPptr lp, double* pi, int begin, int end), values(env, lp, pi, begin, end, 1))
ZLM_IMPL_3(int, getdj, (ZLMCENVptr env, ZLMCLPptr lp, double* dj, int begin, int end), values(env, lp, dj, begin, end, 2))
ZLM_IMPL_3N(int, getslack, (ZLMCENVptr env, ZLMCLPptr lp, double* slack, int begin, int end),
            ranged(env, lp, nullptr, slack, begin, end, kSlack, fname))
ZLM_IMPL_3N(int, getax, (ZLMCENVptr env, ZLMCLPptr lp, double* x, int begin, int end),
            ranged(env, lp, nullptr, x, begin, end, kAx, fname))
ZLM_IMPL_3N(int, getrowinfeas,
            (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* infeasout, int begin, int end),
            ranged(env, lp, x, infeasout, begin, end, kRowInfeas, fname))
ZLM_IMPL_3N(int, getcolinfeas,
            (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* infeasout, int begin, int end),
            ranged(env, lp, x, infeasout, begin, end, kColInfeas, fname))
ZLM_IMPL_3(int, getqconstrdslack,
           (ZLMCENVptr env, ZLMCLPptr lp, int qind, int* nz_p, int* ind, double* val, int space, int* surplus_p),
           qconstr_dslack(env, lp, qind, nz_p, ind, val, space, surplus_p))
