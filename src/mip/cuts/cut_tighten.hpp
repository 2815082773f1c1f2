// Strengthening of one row sum val[k] x[ind[k]] <= rhs over columns of known
// types and bounds: the common last step for rows that become cuts, and the
// strengthening of indicator parts before they are rewritten.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;

// Modes (and the status scale): 0 nothing; 1 fixed columns into the rhs,
// the redundancy test and the rounding of a single integer term; 2 also
// up to 20 tightening passes; 3 also the multiplier rounding of
// cut_round_row inside each pass on rows of integer columns; 4 as 3 and
// then the sub-MIP strengthening against the row itself; 5 as 3 (the mode
// of a flag word never tried). Every step keeps the integer points of the
// row within the bounds that satisfy it, so the row returned is valid for
// them.
// Works in place: terms may leave the row (kept order; companion, when
// given, moves with its terms). types may be NULL (all continuous). Never
// allocates; returns the status (0 unchanged, 1 first-step change or
// redundant row cleared, 2 changed by a pass, 3 changed by the multiplier
// rounding, 4 changed by the sub-MIP step), also written to *status.
int cut_tighten_row(zlmenv* env, const char* types, const double* lb, const double* ub, int mode,
                    std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val, std::int32_t* companion,
                    int* status);
// The multiplier rounding of a row of at least two terms without
// continuous columns: integral rounding for the candidate multipliers, then
// the half rounding; *changed set to 1 when the row was rewritten (the
// caller clears it). Fractional scaled coefficients are rounded only on
// binaries.
void cut_round_row(double eps, std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val,
                   std::int32_t* companion, const char* types, int* changed, detclock* ticks);

}  // namespace zelmo
