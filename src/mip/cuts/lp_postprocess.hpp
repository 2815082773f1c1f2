// Procedures that change an optimal basis of a search LP without changing
// its objective value: moving fractional zero-cost binaries of a node LP to
// integral values, and looking for a vertex of the root LP's optimal face
// with fewer fractional 0/1 columns.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

// For an optimal simplex solution of lp: basic binaries of objective 0 at
// fractional values move to 0 or 1 wherever every row they are in has the
// slack to take the move ('E' and ranged rows never do); the slacks of the
// rows whose slack is nonbasic then become superbasic at their new values
// and are pushed to a bound or into the basis, the moved columns' bounds
// are put back and the LP is solved from the basis reached (a few
// iterations at most, none when that basis is optimal). The LP ends
// optimal with its objective, the bounds it had on entry and a solution
// record of the dual simplex. At most 10 rounds. 0, or an error code of a
// step; on an error the starting basis is put back and the LP solved
// again.
int node_lp_settle_zero_cost_binaries(zlmenv* env, zlmlp* lp, const char* ctype, double epint);

// The candidates the settling would look at: basic binaries of objective 0
// strictly inside (epint, 1 - epint). For tests and statistics.
std::int32_t node_lp_zero_cost_fractional(zlmenv* env, zlmlp* lp, const char* ctype, double epint);

}  // namespace zelmo
