// The last word of a simplex run on feasibility: its final values read in
// the problem's own units and measured against the rows as a user would
// measure them, whatever scaling and tolerance adjustments the run used.
#pragma once

#include <cstdint>

#include "simplex/simplex.hpp"

namespace zelmo {

// Largest violation of the final values x (every simplex column 0..n-1 at
// its value, scaled like the problem) in the problem's own units: of a
// structural bound relative to 1 + |bound|, of a row (its residual
// |b - A x| plus its slack's bound) relative to 1 + |rhs|. lower and upper
// are the true bounds of the simplex columns; work holds m doubles and is
// left zero. Charges its work on the environment's current clock.
double spx_relative_violation(zlmenv* env, const zlmlp* lp, const double* x, const double* lower,
                              const double* upper, std::int32_t n, double* work);

}  // namespace zelmo
