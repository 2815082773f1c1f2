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

// Looks for a vertex of the root LP's optimal face with fewer fractional
// 0/1-range columns (integer columns with a bound range below 1.5) and,
// when one is found, installs its basis in root_lp and solves root_lp from
// it within 2000 primal iterations; when that does not end optimal, the
// starting basis is put back and solved with the dual simplex. Nothing is
// done with fewer than 10 such columns. The random draws start from
// ZLM_PARAM_RANDOMSEED at every call. Every setting the call changes is
// put back. 0, 1001, 1262 (no basis), or an error of an LP edit or solve.
int face_search(zlmenv* env, mip_solve_state* state, zlmlp* root_lp, const char* ctype);

}  // namespace zelmo
