// Solution polishing once the tree search has stopped.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

// 1 when the status the search stopped with starts polishing under the
// present settings (a positive polishing time, or the polish-after trigger
// that belongs to the status).
int bc_polish_follows(zlmenv* env, int status);
// Runs polishing when status starts it: the result of the polishing search,
// 109 or 110 when there is nothing to polish, or status unchanged. A polish
// for a time ends with the status it started from; every setting it
// changes is put back.
int bc_polish_start(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* state, int status);

}  // namespace zelmo
