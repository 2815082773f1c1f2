// The driver of presolve on demand: presolve without an optimizer run after
// it, placed on the thread team like the optimizers.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The advance step, then the presolve for the given method on the thread
// team (the environment idle) or on this thread (a nested call); the
// presolve's status.
int lpopt_drive_presolve(zlmenv* env, zlmlp* lp, int method);

}  // namespace zelmo
