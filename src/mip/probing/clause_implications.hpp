// The bounds every literal of a clause implies: since one literal of the
// clause holds in every solution, a bound that each literal implies holds
// in every solution, loosened to the weakest of the literals' bounds.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct mip_solve_state;

// Tightens global_lb / global_ub (ncols structural columns) to what every
// literal of the clause implies through the solve state's implication
// table; literals are binary ('0' or '1'); a clause with another sense
// implies nothing here. work_int: four arrays of ncols, the third and the
// fourth zero on entry and again on return; work_dbl: two arrays of ncols.
// Returns the number of bounds tightened (never negative; there is no
// failure).
int probe_clause_common_implications(zlmenv* env, const mip_solve_state* state, std::int32_t ncols,
                                     std::int32_t count, const std::int32_t* columns, const char* senses,
                                     double* global_lb, double* global_ub, std::int32_t* const work_int[4],
                                     double* const work_dbl[2]);

}  // namespace zelmo
