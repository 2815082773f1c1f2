#include "env/argcheck.hpp"

#include "env/env.hpp"

namespace zelmo {

int api_check_env(const zlmenv* env, const void* problem) {
    if (env == nullptr || env->params[kParamGeneral] == nullptr || env->self_valid != env)
        return ZLMERR_NO_ENVIRONMENT;
    int mode = env->call_mode;
    const zlmenv* root = env;
    while (root->parent != nullptr) {
        root = root->parent;
        if (root->call_mode > mode) mode = root->call_mode;
    }
    if (problem != nullptr && static_cast<void* const*>(problem)[1] != root)
        return ZLMERR_LP_NOT_IN_ENVIRONMENT;
    if (mode == kCallInfoCallback) return ZLMERR_IN_INFOCALLBACK;
    return 0;
}

}  // namespace zelmo
