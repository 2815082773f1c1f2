// Entry points that carry primal and dual vectors between a problem and its
// presolved problem.
#include "api/frame.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// Crushing x is not possible for this presolved problem; reported by the
// worker, returned to the caller without a message.
constexpr int kCrushUnavailable = 9015;

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// The frame of every crush entry: environment, valid single problem, the
// entry's own checks, then the worker; failures are printed once.
template <class Check, class Work>
int crush_entry(ZLMCENVptr handle, const void* handle_lp, Check&& check, Work&& work) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0 && !lp_is_single_problem(lp)) status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0) status = check(lp);
    if (status == 0) status = work(env, lp);
    if (status == kCrushUnavailable) return status;
    // A negated code has been printed already.
    if (status < 0) return -status;
    return api_finish(env, status);
}

int crushx(ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* prex) {
    return crush_entry(
        env, lp, [&](zlmlp*) { return x == nullptr || prex == nullptr ? ZLMERR_NULL_POINTER : 0; },
        [&](zlmenv* e, zlmlp* p) { return post_crush_x(e, p, x, prex); });
}

int crushpi(ZLMCENVptr env, ZLMCLPptr lp, const double* pi, double* prepi) {
    return crush_entry(
        env, lp, [&](zlmlp*) { return pi == nullptr || prepi == nullptr ? ZLMERR_NULL_POINTER : 0; },
        [&](zlmenv* e, zlmlp* p) { return post_crush_pi(e, p, pi, prepi); });
}

int uncrushx(ZLMCENVptr env, ZLMCLPptr lp, double* x, const double* prex) {
    return crush_entry(
        env, lp, [](zlmlp*) { return 0; },
        [&](zlmenv* e, zlmlp* p) { return post_uncrush_x(e, p, x, prex, p->data->ncols); });
}

int uncrushpi(ZLMCENVptr env, ZLMCLPptr lp, double* pi, const double* prepi) {
    return crush_entry(
        env, lp,
        [&](zlmlp* p) {
            if (lp_has_qobj_type(p)) return ZLMERR_NOT_FOR_QP;
            return pi == nullptr || prepi == nullptr ? ZLMERR_NULL_POINTER : 0;
        },
        [&](zlmenv* e, zlmlp* p) { return post_uncrush_pi(e, p, pi, prepi, nullptr); });
}

int qpuncrushpi(ZLMCENVptr env, ZLMCLPptr lp, double* pi, const double* prepi, const double* x) {
    return crush_entry(
        env, lp,
        [&](zlmlp* p) {
            if (!lp_has_qobj_type(p)) return ZLMERR_NOT_QP;
            return x == nullptr ? ZLMERR_NULL_POINTER : 0;
        },
        [&](zlmenv* e, zlmlp* p) { return post_uncrush_pi(e, p, pi, prepi, x); });
}

int crushform(ZLMCENVptr env, ZLMCLPptr lp, int len, const int* ind, const double* val, int* plen, double* poffset,
              int* pind, double* pval) {
    return crush_entry(
        env, lp, [](zlmlp*) { return 0; },
        [&](zlmenv* e, zlmlp* p) { return post_crush_form_caller(e, p, len, ind, val, plen, poffset, pind, pval); });
}

int uncrushform(ZLMCENVptr env, ZLMCLPptr lp, int plen, const int* pind, const double* pval, int* len, double* offset,
                int* ind, double* val) {
    return crush_entry(
        env, lp,
        [&](zlmlp*) {
            if (plen < 0) return ZLMERR_BAD_ARGUMENT;
            const bool missing = pind == nullptr || pval == nullptr || len == nullptr || offset == nullptr ||
                                 ind == nullptr || val == nullptr;
            return missing ? ZLMERR_NULL_POINTER : 0;
        },
        [&](zlmenv* e, zlmlp* p) { return post_uncrush_form_caller(e, p, plen, pind, pval, len, offset, ind, val); });
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, crushx, (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* prex), crushx(env, lp, x, prex))
ZLM_IMPL_3(int, crushpi, (ZLMCENVptr env, ZLMCLPptr lp, const double* pi, double* prepi),
           crushpi(env, lp, pi, prepi))
ZLM_IMPL_3(int, uncrushx, (ZLMCENVptr env, ZLMCLPptr lp, double* x, const double* prex),
           uncrushx(env, lp, x, prex))
ZLM_IMPL_3(int, uncrushpi, (ZLMCENVptr env, ZLMCLPptr lp, double* pi, const double* prepi),
           uncrushpi(env, lp, pi, prepi))
ZLM_IMPL_3(int, qpuncrushpi, (ZLMCENVptr env, ZLMCLPptr lp, double* pi, const double* prepi, const double* x),
           qpuncrushpi(env, lp, pi, prepi, x))
ZLM_IMPL_3(int, crushform,
           (ZLMCENVptr env, ZLMCLPptr lp, int len, const int* ind, const double* val, int* plen_p, double* poffset_p,
            int* pind, double* pval),
           crushform(env, lp, len, ind, val, plen_p, poffset_p, pind, pval))
ZLM_IMPL_3(int, uncrushform,
           (ZLMCENVptr env, ZLMCLPptr lp, int plen, const int* pind, const double* pval, int* len_p, double* offset_p,
            int* ind, double* val),
           uncrushform(env, lp, plen, pind, pval, len_p, offset_p, ind, val))
