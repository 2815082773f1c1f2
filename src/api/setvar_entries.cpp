// Entry points of set variables and set constraints: name conversion and the
// worker. Their statuses go back unprinted; the only line a caller sees is
// the range message of a set variable that does not exist.
#include "api/frame.hpp"
#include "api/query_open.hpp"
#include "gencons/setvars.hpp"
#include "io/io.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

template <class F>
int with_name(ZLMCENVptr handle, ZLMLPptr lp, const char* name, F&& add) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    const char* iname = nullptr;
    char* owner = nullptr;
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0) st = add(env, iname);
    mem_free_env(env, &owner);
    return st < 0 ? -st : st;
}

int add_set(ZLMCENVptr handle, ZLMLPptr lp, int kind, const setcon_args& args, const char* name) {
    return with_name(handle, lp, name,
                     [&](zlmenv* e, const char* n) { return setcon_add(e, api_as_lp(lp), kind, args, n); });
}

setcon_args weighted(int y, int s, int n, const double* w) {
    setcon_args a;
    a.y = y;
    a.a = s;
    a.n = n;
    a.w = w;
    return a;
}

setcon_args sets(int a, int b, int c = -1) {
    setcon_args r;
    r.a = a;
    r.b = b;
    r.c = c;
    return r;
}

int get_values(ZLMCENVptr handle, ZLMCLPptr lp, int j, int n, const int* values, int* out) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = setvar_get_values(env, base, j, n, values, out);
    return st < 0 ? -st : st;
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_E3(int, addsetvar,
            (ZLMCENVptr env, ZLMLPptr lp, int ndomain, const double* domain, int nrequired, const double* required,
             const char* name),
            with_name(env, lp, name, [&](zelmo::zlmenv* e, const char* n) {
                return setvar_add(e, api_as_lp(lp), ndomain, domain, nrequired, required, n);
            }))
ZLM_IMPL_E3(int, chgsetvar,
            (ZLMCENVptr env, ZLMLPptr lp, int setvar, int ndomain, const double* domain, int nrequired,
             const double* required),
            with_name(env, lp, nullptr, [&](zelmo::zlmenv* e, const char*) {
                return setvar_change(e, api_as_lp(lp), setvar, ndomain, domain, nrequired, required);
            }))
ZLM_IMPL_E3(int, getsetvarvalues,
            (ZLMCENVptr env, ZLMCLPptr lp, int setvar, int n, const int* elements, int* membership),
            get_values(env, lp, setvar, n, elements, membership))
ZLM_IMPL_E3(int, addsetvarmember, (ZLMCENVptr env, ZLMLPptr lp, int col, int setvar, double element, const char* name),
            add_set(env, lp, kGcSetMember, [&] {
                setcon_args a;
                a.y = col;
                a.a = setvar;
                a.value = element;
                return a;
            }(), name))
ZLM_IMPL_E3(int, addsetvarcard, (ZLMCENVptr env, ZLMLPptr lp, int col, int setvar, const char* name),
            add_set(env, lp, kGcSetCard, weighted(col, setvar, 0, nullptr), name))
ZLM_IMPL_E3(int, addsetvarsum,
            (ZLMCENVptr env, ZLMLPptr lp, int col, int setvar, int n, const double* weight, const char* name),
            add_set(env, lp, kGcSetSum, weighted(col, setvar, n, weight), name))
ZLM_IMPL_E3(int, addsetvarmin,
            (ZLMCENVptr env, ZLMLPptr lp, int col, int setvar, int n, const double* weight, const char* name),
            add_set(env, lp, kGcSetMin, weighted(col, setvar, n, weight), name))
ZLM_IMPL_E3(int, addsetvarmax,
            (ZLMCENVptr env, ZLMLPptr lp, int col, int setvar, int n, const double* weight, const char* name),
            add_set(env, lp, kGcSetMax, weighted(col, setvar, n, weight), name))
ZLM_IMPL_E3(int, addsetvarsubset, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, int strict, const char* name),
            add_set(env, lp, kGcSetSubset, [&] {
                setcon_args a = sets(setA, setB);
                a.strict = strict;
                return a;
            }(), name))
ZLM_IMPL_E3(int, addsetvardomain,
            (ZLMCENVptr env, ZLMLPptr lp, int setvar, int n, const double* values, int within, int contains,
             int disjoint, int strict, const char* name),
            add_set(env, lp, kGcSetDomain, [&] {
                setcon_args a = weighted(-1, setvar, n, values);
                a.within = within;
                a.covers = contains;
                a.avoids = disjoint;
                a.strict = strict;
                return a;
            }(), name))
ZLM_IMPL_E3(int, addsetvarunion, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, int setC, const char* name),
            add_set(env, lp, kGcSetUnion, sets(setA, setB, setC), name))
ZLM_IMPL_E3(int, addsetvarintersection,
            (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, int setC, const char* name),
            add_set(env, lp, kGcSetIntersection, sets(setA, setB, setC), name))
ZLM_IMPL_E3(int, addsetvarnullintersect, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, const char* name),
            add_set(env, lp, kGcSetNullIntersect, sets(setA, setB), name))
ZLM_IMPL_E3(int, addsetvarintersect, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, const char* name),
            add_set(env, lp, kGcSetIntersect, sets(setA, setB), name))
ZLM_IMPL_E3(int, addsetvareq, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, const char* name),
            add_set(env, lp, kGcSetEq, sets(setA, setB), name))
ZLM_IMPL_E3(int, addsetvarneq, (ZLMCENVptr env, ZLMLPptr lp, int setA, int setB, const char* name),
            add_set(env, lp, kGcSetNeq, sets(setA, setB), name))
ZLM_IMPL_E3(int, addsetvarneqcst,
            (ZLMCENVptr env, ZLMLPptr lp, int setvar, int n, const double* values, const char* name),
            add_set(env, lp, kGcSetNeqCst, weighted(-1, setvar, n, values), name))
