#include "distmip/vmconfig.hpp"

#include "env/env.hpp"

namespace zelmo {

void vmc_free(zlmenv* env, void** config) {
    if (config == nullptr || *config == nullptr) return;
    mem_free_and_null(env->allocator, config);
}

}  // namespace zelmo
