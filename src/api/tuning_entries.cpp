// Entry points of the parameter tuning tool: one problem, or a set of
// problem files.
#include "api/frame.hpp"
#include "problem/problem.hpp"
#include "tuning/tuning.hpp"

namespace zelmo {
namespace {

// Both tuning entries run as a chain in which a step is taken only while status is 0: check the
// handles, check the counts, tune, then finish. The first failure therefore decides the result,
// and status_p is handed on only if the tuning step is reached.
int tune_param(ZLMENVptr handle, ZLMLPptr handle_lp, int intcnt, const int* intnum, const int* intval, int dblcnt,
               const int* dblnum, const double* dblval, int strcnt, const int* strnum, char** strval, int* status_p) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    // Zero counts are allowed and mean an empty list. With intcnt = 2 and dblcnt = -1 the call
    // ends in ZLMERR_BAD_ARGUMENT and tune_one is not run. The array pointers are not examined
    // here.
    if (status == 0 && (intcnt < 0 || dblcnt < 0 || strcnt < 0)) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0)
        status = tune_one(env, lp, intcnt, intnum, intval, dblcnt, dblnum, dblval, strcnt, strnum, strval, status_p);
    return api_finish(env, status);
}

// The problems come from files, so there is no problem handle, and the environment check gets null
// in its place. filecnt is tested together with the three parameter counts.
int tune_param_probset(ZLMENVptr handle, int filecnt, char** filename, char** filetype, int intcnt,
                       const int* intnum, const int* intval, int dblcnt, const int* dblnum, const double* dblval,
                       int strcnt, const int* strnum, char** strval, int* status_p) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && (filecnt < 0 || intcnt < 0 || dblcnt < 0 || strcnt < 0)) status = ZLMERR_BAD_ARGUMENT;
    if (status == 0)
        status = tune_probset(env, filecnt, filename, filetype, intcnt, intnum, intval, dblcnt, dblnum, dblval,
                              strcnt, strnum, strval, status_p);
    // Reached on every path, so failures of the checks and of the tuning are finished alike.
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, tuneparam,
           (ZLMENVptr env, ZLMLPptr lp, int intcnt, const int* intnum, const int* intval, int dblcnt,
            const int* dblnum, const double* dblval, int strcnt, const int* strnum, char** strval, int* tunestat_p),
           zelmo::tune_param(env, lp, intcnt, intnum, intval, dblcnt, dblnum, dblval, strcnt, strnum, strval,
                             tunestat_p))
ZLM_IMPL_3(int, tuneparamprobset,
           (ZLMENVptr env, int filecnt, char** filename, char** filetype, int intcnt, const int* intnum,
            const int* intval, int dblcnt, const int* dblnum, const double* dblval, int strcnt, const int* strnum,
            char** strval, int* tunestat_p),
           zelmo::tune_param_probset(env, filecnt, filename, filetype, intcnt, intnum, intval, dblcnt, dblnum,
                                     dblval, strcnt, strnum, strval, tunestat_p))
