// The implementation frame shared by every entry point: handle resolution,
// environment check, error report, and the definitions of one implementation
// in the three index widths.
#pragma once

#include <cstdarg>

#include "api/dispatch.hpp"
#include "api_impl.h"
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"

namespace zelmo {

// F1: the internal environment behind a public handle (NULL when it is not
// a live local environment).
inline zlmenv* api_env(ZLMCENVptr handle) { return api_resolve(handle); }

// F12: reports a nonzero status once and returns it positive.
inline int api_finish(zlmenv* env, int status) {
    if (status != 0) err_report(env, &status);
    return status;
}

}  // namespace zelmo

// Defines zlm_impl_<prefix><name> for the three widths of one entry point
// whose argument types are the same in every width; body is the shared
// implementation called with the listed arguments.
#define ZLM_IMPL_3(ret, name, params, call)                        \
    extern "C" ret zlm_impl_ZLM##name params { return call; }      \
    extern "C" ret zlm_impl_ZLMS##name params { return call; }     \
    extern "C" ret zlm_impl_ZLML##name params { return call; }

#define ZLM_IMPL_E3(ret, name, params, call)                       \
    extern "C" ret zlm_impl_ZLME##name params { return call; }     \
    extern "C" ret zlm_impl_ZLMSE##name params { return call; }    \
    extern "C" ret zlm_impl_ZLMLE##name params { return call; }
