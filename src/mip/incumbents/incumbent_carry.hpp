// The user's incumbent handed to the search of a newer reduced problem, as
// the first pass after a restart starts.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

// When user's store holds an incumbent with values that is better than the
// one of state (the solve state of lp, the user's current reduced problem),
// its values are mapped into lp's columns and, when they satisfy lp's rows,
// bounds and integrality, stored in state's store as the incumbent found
// before restart number restart. A point the map cannot carry, or that the
// reduced problem's reductions have cut away, is left out: the cutoff alone
// then comes over. 0 or an error.
int inc_carry_user_incumbent(zlmenv* env, zlmlp* user, zlmlp* lp, mip_solve_state* state, int restart);

}  // namespace zelmo
