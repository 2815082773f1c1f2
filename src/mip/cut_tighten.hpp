// Strengthening of one row sum val[k] x[ind[k]] <= rhs over columns of known
// types and bounds: the common last step for rows that become cuts, and the
// strengthening of indicator parts before they are rewritten.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;

// Modes (and the status scale): 0 nothing; 1 fixed columns into the rhs,
// the redundancy test and the rounding of a single integer term; 2 also
// up to 20 tightening passes. Every pass step keeps the integer points of
// the row within the bounds, so a mode-2 row may stand in for the row it
// came from. Modes 3 to 5 (multiplier rounding and the sub-MIP step, which
// only weaken towards cuts) are served as mode 2.
// Works in place: terms may leave the row (kept order; companion, when
// given, moves with its terms). types may be NULL (all continuous). Never
// allocates; returns the status (0 unchanged, 1 first-step change or
// redundant row cleared, 2 changed by a pass), also written to *status.
int cut_tighten_row(zlmenv* env, const char* types, const double* lb, const double* ub, int mode,
                    std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val, std::int32_t* companion,
                    int* status);

}  // namespace zelmo
