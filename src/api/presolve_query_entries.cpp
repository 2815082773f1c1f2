// Entry points that ask about a presolved problem or act on its presolved
// form: status and maps, the reduced problem, protected columns, presolve
// on demand and its removal, and the reduced costs and slacks of caller
// vectors.
#include "analysis/analysis.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "lpopt/presolve_drive.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// Drops const so that read-only and modifying entry points can share the same checks. Nothing is
// tested here; callers must check the result before using it.
zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Environment, then a valid single problem: 0 or the first failure.
int open_single(zlmenv* env, zlmlp* lp) {
    if (int rc = api_check_env(env, lp); rc != 0) return rc;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return lp_is_single_problem(lp) ? 0 : ZLMERR_NOT_ONE_PROBLEM;
}

// Runs work only on a valid single problem, with the environment already resolved. Work returns a
// status, which becomes the result of the call, so a lambda needs no reporting of its own.
template <class Work>
int single_entry(ZLMCENVptr handle, const void* handle_lp, Work&& work) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int status = open_single(env, lp);
    if (status == 0) status = work(env, lp);
    // A negative status has its sign flipped and skips api_finish: -5 goes back as 5 at once,
    // while a plain 5 passes through api_finish first.
    if (status < 0) return -status;
    return api_finish(env, status);
}

int getprestat(ZLMCENVptr h, ZLMCLPptr lp, int* prestat, int* pcstat, int* prstat, int* ocstat, int* orstat) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        return post_getprestat(env, p, prestat, pcstat, prstat, ocstat, orstat);
    });
}

int getredlp(ZLMCENVptr h, ZLMCLPptr lp, ZLMCLPptr* redlp) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        // This test comes after the environment and problem checks, so a bad handle is reported in
        // preference to a null redlp.
        if (redlp == nullptr) return ZLMERR_NULL_POINTER;
        *redlp = reinterpret_cast<ZLMCLPptr>(post_get_reduced_lp(env, p));
        return 0;
    });
}

// The index queries answer with a value: 0 after a printed failure, j
// itself when only the map could not be built.
int getorigcolind(ZLMCENVptr h, ZLMCLPptr lp, int j) {
    zlmenv* env = api_env(h);
    zlmlp* p = as_lp(lp);
    int status = open_single(env, p);
    if (status != 0) {
        // The return value is an index, so the code cannot go back to the caller directly;
        // api_finish takes it and its own result is dropped.
        api_finish(env, status);
        return 0;
    }
    // Status is 0 on entry and serves as the output for a failure in the lookup. Such a failure is
    // handed to api_finish, but the value already obtained is still returned.
    const int o = post_getorigcolind(env, p, j, &status);
    if (status != 0) api_finish(env, status);
    return o;
}

int getorigrowind(ZLMCENVptr h, ZLMCLPptr lp, int i) {
    zlmenv* env = api_env(h);
    zlmlp* p = as_lp(lp);
    if (int status = open_single(env, p); status != 0) {
        api_finish(env, status);
        return 0;
    }
    // The row lookup has no status output, so nothing is left to report once open_single has
    // passed.
    return post_getorigrowind(p, i);
}

int copyprotected(ZLMCENVptr h, ZLMLPptr lp, int cnt, const int* indices) {
    zlmenv* env = api_env(h);
    zlmlp* p = as_lp(lp);
    int status = api_check_env(env, p);
    // A negative count is refused before the problem is validated, so it wins over
    // ZLMERR_NO_PROBLEM. A count of 0 goes on to the worker, and indices is passed on untested.
    if (status == 0 && cnt < 0) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0 && !lp_is_valid(p)) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = post_copyprotected(env, p, cnt, indices);
    if (status < 0) return -status;
    return api_finish(env, status);
}

int getprotected(ZLMCENVptr h, ZLMCLPptr lp, int* cnt, int* indices, int pspace, int* surplus) {
    // Cleared before any check, so a call that fails early still leaves a defined surplus.
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(h);
    zlmlp* p = as_lp(lp);
    int status = api_check_env(env, p);
    if (status == 0 && !lp_is_valid(p)) status = ZLMERR_NO_PROBLEM;
    if (status == 0) status = post_getprotected(env, p, cnt, indices, pspace, surplus);
    // With no room the call is a size query: the shortfall is the answer.
    if (status == ZLMERR_NEGATIVE_SURPLUS && pspace == 0) return status;
    // With pspace above 0 a shortfall is an ordinary failure and takes this path like the rest.
    return api_finish(env, status);
}

int presolve(ZLMCENVptr h, ZLMLPptr lp, int method) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        // If entering is refused, the call ends before any presolve and the leave step is not run.
        if (int rc = api_optimize_enter(env, p); rc != 0) return rc;
        // The exit step checks a finished run only.
        if (int rc = lpopt_drive_presolve(env, p, method); rc != 0) return rc;
        // The result of leaving becomes the status of the whole call, so a successful presolve can
        // still end in an error here.
        return api_optimize_leave(env, p);
    });
}

int freepresolve(ZLMCENVptr h, ZLMLPptr lp) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        // This step yields no status, so the call succeeds whenever the handle checks pass.
        pre_free_presolve_api(env, p);
        return 0;
    });
}

int djfrompi(ZLMCENVptr h, ZLMCLPptr lp, const double* pi, double* dj) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        // With a quadratic objective the reduced costs depend on x as well as pi, and this
        // signature has no x. Such problems must go through qpdjfrompi.
        if (lp_has_qobj_type(p)) return ZLMERR_NOT_FOR_QP;
        return qual_redcost_from_pi(env, p, pi, dj);
    });
}

int qpdjfrompi(ZLMCENVptr h, ZLMCLPptr lp, const double* pi, const double* x, double* dj) {
    return single_entry(h, lp, [&](zlmenv* env, zlmlp* p) {
        // The mirror of the test in djfrompi: a problem that passes the handle checks is accepted
        // by exactly one of the two.
        if (!lp_has_qobj_type(p)) return ZLMERR_NOT_QP;
        return qual_qp_redcost_from_pi(env, p, pi, x, dj);
    });
}

int slackfromx(ZLMCENVptr h, ZLMCLPptr lp, const double* x, double* slack) {
    zlmenv* env = api_env(h);
    zlmlp* p = as_lp(lp);
    // Allowed inside an informational callback.
    int status = api_check_env(env, p);
    // Clearing this one code lets the chain go on to the two problem checks, while any other code
    // still stops it. single_entry cannot be used here, because open_single would return the
    // callback code at once.
    if (status == ZLMERR_IN_INFOCALLBACK) status = 0;
    if (status == 0 && !lp_is_valid(p)) status = ZLMERR_NO_PROBLEM;
    if (status == 0 && !lp_is_single_problem(p)) status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0) status = qual_slack_from_x(env, p, x, slack, 0);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, getprestat,
           (ZLMCENVptr env, ZLMCLPptr lp, int* prestat_p, int* pcstat, int* prstat, int* ocstat, int* orstat),
           getprestat(env, lp, prestat_p, pcstat, prstat, ocstat, orstat))
ZLM_IMPL_3(int, getredlp, (ZLMCENVptr env, ZLMCLPptr lp, ZLMCLPptr* redlp_p), getredlp(env, lp, redlp_p))
ZLM_IMPL_E3(int, getorigcolind, (ZLMCENVptr env, ZLMCLPptr lp, int j), getorigcolind(env, lp, j))
ZLM_IMPL_E3(int, getorigrowind, (ZLMCENVptr env, ZLMCLPptr lp, int i), getorigrowind(env, lp, i))
ZLM_IMPL_3(int, copyprotected, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices),
           copyprotected(env, lp, cnt, indices))
ZLM_IMPL_3(int, getprotected, (ZLMCENVptr env, ZLMCLPptr lp, int* cnt_p, int* indices, int pspace, int* surplus_p),
           getprotected(env, lp, cnt_p, indices, pspace, surplus_p))
ZLM_IMPL_3(int, presolve, (ZLMCENVptr env, ZLMLPptr lp, int method), presolve(env, lp, method))
ZLM_IMPL_3(int, freepresolve, (ZLMCENVptr env, ZLMLPptr lp), freepresolve(env, lp))
ZLM_IMPL_3(int, djfrompi, (ZLMCENVptr env, ZLMCLPptr lp, const double* pi, double* dj), djfrompi(env, lp, pi, dj))
ZLM_IMPL_3(int, qpdjfrompi, (ZLMCENVptr env, ZLMCLPptr lp, const double* pi, const double* x, double* dj),
           qpdjfrompi(env, lp, pi, x, dj))
ZLM_IMPL_3(int, slackfromx, (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* slack),
           slackfromx(env, lp, x, slack))
