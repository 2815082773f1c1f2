// The coefficient rounding of the strong Chvatal-Gomory search, one
// coefficient at a time and a whole candidate list at a time. Both forms
// give the same bits: the list form is the one the search's inner loop
// calls, the single form builds the cut the search chose.
#pragma once

#include <cmath>
#include <cstdint>

namespace zelmo {

// The strengthened rounding of coefficient c under divisor d, for the
// fractional part f0 and its k (ceil(1/f0) - 1): both values are formed and
// one is kept, so that a loop of them overlaps its divisions.
inline double cutgen_scg_round(double c, double d, double f0, int big_k) {
    const double q = c / d;
    const double g = std::floor(q + 1e-10);
    const double fq = q - g;
    const double up = g + std::ceil((fq - f0) / (1.0 - f0) * big_k - 1e-6) / (big_k + 1);
    return fq > f0 + 1e-10 ? up : g;
}

// out[k] = cutgen_scg_round(c[k], d, f0, big_k) for k < n.
void cutgen_scg_round_list(const double* c, double* out, std::int32_t n, double d, double f0, int big_k);

}  // namespace zelmo
