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
// Strengthens the cut sum val x <= *rhs against the source row sum
// source_val x <= source_rhs by small MIPs over that row and the bounds:
// the best bound of the cut's activity as the rhs, and for each free
// binary the room left with it fixed at 1 (raising its coefficient) and at
// 0 (lowering coefficient and rhs). Only for source rows of 1 to 100
// binaries whose coefficient magnitudes differ. ind/val need room for the
// source row's columns too; companion (may be NULL) moves with its terms
// (0 for an appended term). *changes (may be NULL): the improvements. 0,
// 1001 or a child call's error (count and rhs then not written).
int cut_submip_tighten(zlmenv* env, const char* types, const double* lb, const double* ub, std::int32_t* nnz,
                       double* rhs, double source_rhs, std::int32_t* ind, double* val, std::int32_t source_n,
                       const std::int32_t* source_ind, const double* source_val, std::int32_t* companion,
                       int* changes);
// The multiplier rounding of a row of at least two terms without
// continuous columns: integral rounding for the candidate multipliers, then
// the half rounding; *changed set to 1 when the row was rewritten (the
// caller clears it). Fractional scaled coefficients are rounded only on
// binaries.
void cut_round_row(double eps, std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val,
                   std::int32_t* companion, const char* types, int* changed, detclock* ticks);

}  // namespace zelmo
