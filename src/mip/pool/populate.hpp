// Populate: fills the problem pool of a MIP with many solutions (phase I, a
// normal optimization; phase II, an enumerating continuation). The outcome
// is the problem's MIP status and its pool; 0 or an error code.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

int populate_run(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
