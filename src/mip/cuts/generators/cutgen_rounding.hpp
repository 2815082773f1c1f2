// The coefficient roundings of the MIR and strong Chvatal-Gomory searches,
// one coefficient at a time and a whole candidate list at a time. Both
// forms give the same bits: the list form is the one the searches' inner
// loops call, the single form builds the cut the search chose.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelmo {

// a if take else b, chosen by a bit mask: a branch here follows the
// fractional parts and mispredicts about every other candidate.
inline double cutgen_pick(bool take, double a, double b) {
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take);
    const std::uint64_t u = (ua & mask) | (ub & ~mask);
    double r;
    std::memcpy(&r, &u, sizeof r);
    return r;
}

// The MIR rounding of an integer coefficient's quotient q for the
// fractional part f0 of the scaled right-hand side.
inline double cutgen_mir_round(double q, double f0) {
    const double fl = std::floor(q);
    const double fq = q - fl;
    return cutgen_pick(fq > f0, fl + (fq - f0) / (1.0 - f0), fl);
}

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

// g[k] = cutgen_mir_round(q[k], f0) for k < n.
void cutgen_mir_round_list(const double* q, double* g, std::int32_t n, double f0);

// out[k] = cutgen_scg_round(c[k], d, f0, big_k) for k < n.
void cutgen_scg_round_list(const double* c, double* out, std::int32_t n, double d, double f0, int big_k);

}  // namespace zelmo
