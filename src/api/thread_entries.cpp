// Entry points of callbacks, termination, clocks, processor counts and the
// callers' spin lock.
#include "api/frame.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/locks.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {
namespace {

// Frame V+: the environment check, except that a call from inside an
// informational callback is allowed; failures are returned unprinted.
int check_in_callback(zlmenv* env) {
    // The second argument stays null because these calls carry no problem object. Only
    // ZLMERR_IN_INFOCALLBACK is turned into 0; any other status of the check reaches the caller
    // unchanged.
    int status = api_check_env(env, nullptr);
    return status == ZLMERR_IN_INFOCALLBACK ? 0 : status;
}

// The environment is checked before the output pointer, so a call with a bad handle and a null out
// gets the environment's status, not ZLMERR_NULL_POINTER. On either failure *out is left
// unwritten. clk_gettime hands back no status here, hence the fixed 0.
int get_time(ZLMCENVptr handle, double* out) {
    zlmenv* env = api_env(handle);
    if (int status = check_in_callback(env); status != 0) return status;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    clk_gettime(env, out);
    return 0;
}

// Same order of checks as get_time, but the status of clk_get_dettime is passed on, so a nonzero
// return can also come from the clock itself.
int get_dettime(ZLMCENVptr handle, double* out) {
    zlmenv* env = api_env(handle);
    if (int status = check_in_callback(env); status != 0) return status;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    return clk_get_dettime(env, out);
}

// Uses the check that admits informational callbacks, and returns the status of thr_numcores as it
// is. The count travels only through out, never through the return value.
int get_num_cores(ZLMCENVptr handle, int* out) {
    zlmenv* env = api_env(handle);
    if (int status = check_in_callback(env); status != 0) return status;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    return thr_numcores(env, out);
}

// Frame U: the setters return the environment check's status unprinted.
template <class Fn>
int unreported(ZLMCENVptr handle, Fn&& worker) {
    // The worker runs only after the check has given 0, and receives the resolved environment
    // instead of the handle. Unlike check_in_callback, no status is forgiven here:
    // ZLMERR_IN_INFOCALLBACK would end the call before the worker.
    zlmenv* env = api_env(handle);
    if (int status = api_check_env(env, nullptr); status != 0) return status;
    return worker(env);
}

// Either pointer may be null and is then skipped. The getters call this before the environment
// check, so that after a failed check the caller finds null in its outputs and not stale values.
template <class F>
void clear_outputs(F** fn, void** handle) {
    if (fn != nullptr) *fn = nullptr;
    if (handle != nullptr) *handle = nullptr;
}

// The lambda captures by reference, which is sound because unreported runs it before returning. It
// returns 0 because lim_set_lp_callback yields no status to pass on.
int set_lp(ZLMENVptr h, ZLMX_CALLBACK* fn, void* handle) {
    return unreported(h, [&](zlmenv* env) { lim_set_lp_callback(env, fn, handle); return 0; });
}
// The outputs are cleared outside the lambda on purpose: inside it they would stay untouched
// whenever the check fails. The pointers go on as given, null ones included.
int get_lp(ZLMCENVptr h, ZLMX_CALLBACK** fn, void** handle) {
    clear_outputs(fn, handle);
    return unreported(h, [&](zlmenv* env) { lim_get_lp_callback(env, fn, handle); return 0; });
}
int set_net(ZLMENVptr h, ZLMX_CALLBACK* fn, void* handle) {
    return unreported(h, [&](zlmenv* env) { lim_set_net_callback(env, fn, handle); return 0; });
}
// Follows get_lp: clear first, then check, then fetch. Swapping the first two steps would leave
// old values behind on failure.
int get_net(ZLMCENVptr h, ZLMX_CALLBACK** fn, void** handle) {
    clear_outputs(fn, handle);
    return unreported(h, [&](zlmenv* env) { lim_get_net_callback(env, fn, handle); return 0; });
}
int set_tuning(ZLMENVptr h, ZLMX_CALLBACK* fn, void* handle) {
    return unreported(h, [&](zlmenv* env) { lim_set_tuning_callback(env, fn, handle); return 0; });
}
// Outputs are null on a failed check, as with the other getters.
int get_tuning(ZLMCENVptr h, ZLMX_CALLBACK** fn, void** handle) {
    clear_outputs(fn, handle);
    return unreported(h, [&](zlmenv* env) { lim_get_tuning_callback(env, fn, handle); return 0; });
}
int set_prof(ZLMENVptr h, ZLMX_CALLBACK_PROF* fn, void* handle) {
    return unreported(h, [&](zlmenv* env) { lim_set_prof_callback(env, fn, handle); return 0; });
}
// The worker's own status is returned here, so a refusal by lim_set_terminate reaches the caller,
// whereas the callback setters return 0 once the check has passed.
int set_terminate(ZLMENVptr h, volatile int* flag) {
    return unreported(h, [&](zlmenv* env) { return lim_set_terminate(env, flag); });
}

// Goes through api_finish on every path, with a failed check as well as with success, while
// set_terminate returns its status directly. Keep the single exit when adding steps.
int set_async_terminate(ZLMENVptr h, volatile int* flag) {
    zlmenv* env = api_env(h);
    int status = api_check_env(env, nullptr);
    if (status == 0) status = lim_set_async_terminate(env, flag);
    return api_finish(env, status);
}

// The return value is the count itself, so a failed check is answered with 0 and not with an error
// code that could be read as a number of threads.
int get_max_threads(ZLMCENVptr h) {
    zlmenv* env = api_env(h);
    if (api_check_env(env, nullptr) != 0) return 0;
    return thr_max_threads(env);
}

// No environment check is made at this level: the resolved environment and all arguments go
// straight to lim_get_callback_info, whose status is the result.
int get_callback_info(ZLMCENVptr h, void* cbdata, int wherefrom, int which, void* result) {
    return lim_get_callback_info(api_env(h), cbdata, wherefrom, which, result);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// The workers sit in an unnamed namespace inside zelmo, and the using directive above is what lets
// these lines name them without a qualifier.
ZLM_IMPL_3(int, gettime, (ZLMCENVptr env, double* timestamp), get_time(env, timestamp))
ZLM_IMPL_3(int, getdettime, (ZLMCENVptr env, double* dettime_p), get_dettime(env, dettime_p))
ZLM_IMPL_3(int, getnumcores, (ZLMCENVptr env, int* numcores_p), get_num_cores(env, numcores_p))
ZLM_IMPL_3(int, setlpcallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK* callback, void* cbhandle),
           set_lp(env, callback, cbhandle))
ZLM_IMPL_3(int, getlpcallbackfunc, (ZLMCENVptr env, ZLMX_CALLBACK** callback_p, void** cbhandle_p),
           get_lp(env, callback_p, cbhandle_p))
ZLM_IMPL_3(int, setnetcallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK* callback, void* cbhandle),
           set_net(env, callback, cbhandle))
ZLM_IMPL_3(int, getnetcallbackfunc, (ZLMCENVptr env, ZLMX_CALLBACK** callback_p, void** cbhandle_p),
           get_net(env, callback_p, cbhandle_p))
ZLM_IMPL_3(int, settuningcallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK* callback, void* cbhandle),
           set_tuning(env, callback, cbhandle))
ZLM_IMPL_3(int, gettuningcallbackfunc,
           (ZLMCENVptr env, ZLMX_CALLBACK** callback_p, void** cbhandle_p),
           get_tuning(env, callback_p, cbhandle_p))
ZLM_IMPL_3(int, setprofcallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK_PROF* callback, void* cbhandle),
           set_prof(env, callback, cbhandle))
ZLM_IMPL_3(int, setterminate, (ZLMENVptr env, volatile int* terminate_p),
           set_terminate(env, terminate_p))
ZLM_IMPL_3(int, getcallbackinfo,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int whichinfo, void* result_p),
           get_callback_info(env, cbdata, wherefrom, whichinfo, result_p))
ZLM_IMPL_E3(int, getmaxthreads, (ZLMCENVptr env), get_max_threads(env))
ZLM_IMPL_E3(int, setasyncterminate, (ZLMENVptr env, volatile int* terminate_p),
            set_async_terminate(env, terminate_p))

extern "C" ZLMAPI void ZLMEsetterminatefunc(ZLMENVptr env, ZLMX_CALLBACK_TERMINATE* terminatefunc,
                                            void* handle) {
    // An invalid handle is ignored without a report.
    if (zelmo::zlmenv* e = api_resolve(env); e != nullptr) lim_set_terminate_func(e, terminatefunc, handle);
}

// Nothing is returned, so a caller cannot tell an ignored handle from an accepted one.
extern "C" ZLMAPI void ZLMEsetpausecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_PAUSE* pausefunc,
                                                void* handle) {
    if (zelmo::zlmenv* e = api_resolve(env); e != nullptr) lim_set_pause_callback(e, pausefunc, handle);
}

// Needs no environment, only the caller's own integer. A return of 0 means the caller holds the
// lock and must release it through ZLMEgeneric_unlock with the same pointer.
extern "C" ZLMAPI int ZLMEgeneric_lock(volatile int* lock) {
    if (lock == nullptr) return ZLMERR_NULL_POINTER;
    thr_spin_lock(lock);
    return 0;
}

// A null pointer is ignored; the lock call rejects it with an error, so there is nothing to
// release.
extern "C" ZLMAPI void ZLMEgeneric_unlock(volatile int* lock) {
    if (lock != nullptr) thr_spin_unlock(lock);
}
