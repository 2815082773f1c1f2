// Worker clone environments of a parallel MIP search.
#pragma once

namespace zelmo {

struct zlmenv;

void clone_env_free(zlmenv* env);

}  // namespace zelmo
