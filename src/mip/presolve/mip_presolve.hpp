// The MIP presolve's face to the rest of the MIP code: the activity bound of
// a row over a box of column bounds, the row view of the solve state, and
// the coefficient gcd arithmetic the lattice and the integer passes use.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct mip_solve_state;
struct value_lattice;

// ---------------------------------------------------------------- activity bounds

// The finite part of the minimum activity of the row (of the negated row
// when negate is nonzero) over [lower, upper] into *sum_out, and the number
// of terms with an infinite contribution, capped at 2 (the scan stops
// there, and *sum_out is then partial), into *infinite_out. A zero
// coefficient counts as non-positive. Returns 1 when every scanned column
// is fixed within 1e-10. Allocates nothing; 2 ticks per completed term.
int mpre_row_activity_bound(std::int32_t count, const std::int32_t* columns,
                            const double* coefficients, const double* lower, const double* upper,
                            int negate, double* sum_out, std::int32_t* infinite_out,
                            detclock* ticks);

}  // namespace zelmo
