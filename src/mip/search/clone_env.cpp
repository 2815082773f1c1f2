#include "mip/search/clone_env.hpp"

#include "env/env.hpp"

namespace zelmo {

void clone_env_free(zlmenv* env) {
    mem_free_and_null(env->allocator, &env->clones);
    env->clone_count = 0;
}

}  // namespace zelmo
