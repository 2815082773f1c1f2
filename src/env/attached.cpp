#include "env/attached.hpp"

#include "env/env.hpp"

namespace zelmo {

void env_free_attached(zlmenv* env) { env->attached = nullptr; }

}  // namespace zelmo
