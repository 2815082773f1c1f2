/*
 * Supplies root environment hooks that hold no state.
 */
#include "env/datacheck.hpp"

#include "env/env.hpp"

namespace zelmo {

// A nonzero result would make env_create fail.
int env_datacheck_install(zlmenv*) { return 0; }
void env_datacheck_free(zlmenv*) {}

}  // namespace zelmo
