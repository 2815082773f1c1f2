// The two entries that look into a MIP search from another thread. They
// run beside the optimizer, so they print nothing (the channels belong to
// the optimizing thread) and go through no dispatch: they check the
// handles and hand over to the MIP area's workers.
#include "api/frame.hpp"
#include "env/env.hpp"
#include "mip/async_progress.hpp"
#include "zelmo/zelmo.h"



extern "C" ZLMAPI int ZLMEgetasyncmipprogress(ZLMCENVptr handle, ZLMLPptr* lp_p, int xspace,
                                              mip_async_progress* progress, double known_obj) {
    zelmo::zlmenv* env = zelmo::api_env(handle);
    if (zelmo::env_is_valid(env) == 0) return ZLMERR_NO_ENVIRONMENT;
    if (lp_p == nullptr || progress == nullptr) return ZLMERR_NULL_POINTER;
    return zelmo::mip_async_snapshot(env, reinterpret_cast<zelmo::zlmlp*>(*lp_p), xspace, progress, known_obj);
}

extern "C" ZLMAPI int ZLMEasyncprogressinject(ZLMCENVptr handle, ZLMLPptr* lp_p, double value) {
    zelmo::zlmenv* env = zelmo::api_env(handle);
    if (zelmo::env_is_valid(env) == 0) return ZLMERR_NO_ENVIRONMENT;
    if (lp_p == nullptr) return ZLMERR_NULL_POINTER;
    return zelmo::mip_async_inject(env, reinterpret_cast<zelmo::zlmlp*>(*lp_p), value);
}
