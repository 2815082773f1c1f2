// Virtual-machine configuration of the distributed solvers.
#pragma once

namespace zelmo {

struct zlmenv;

void vmc_free(zlmenv* env, void** config);

}  // namespace zelmo
