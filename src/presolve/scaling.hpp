// Scaling of a problem's matrix: row and column factors rounded to powers
// of two, applied in place so that unscaling gives back every value bit for
// bit. A scaled problem keeps its factors in its data; the queries read
// through them.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// Scaling modes (the range of the scaling parameter) and the state of a
// problem whose matrix was found not to need scaling.
inline constexpr int kScaleNone = -1;
inline constexpr int kScaleEquilibrate = 0;
inline constexpr int kScaleGeometric = 1;
inline constexpr int kScaleNotNeeded = -2;

// Decides, computes, rounds and applies the factors of the mode; a problem
// without rows or columns ends unscaled without factors.
void scale_problem(zlmenv* env, zlmlp* lp, int mode);
int scale_compute_equilibration(zlmenv* env, zlmlp* lp);
int scale_compute_geometric(zlmenv* env, zlmlp* lp);
int scale_has_factors(const zlmlp* lp);
// The matrix part (matrix, sides, objective, bounds) into scaled form with
// the owned factors and back; neither sets nor clears the current factors.
void scale_apply_matrix(zlmlp* lp, detclock* counter);
void scale_restore_matrix(zlmlp* lp, detclock* counter);
void scale_start_values(zlmlp* lp, detclock* counter);
void scale_unscale_start_values(zlmlp* lp, detclock* counter);
// Worker of the unscale entry: back to unscaled form, factors dropped.
int scale_unscale_problem(zlmenv* env, zlmlp* lp);
// The power of two 2^k with f / 2^k in [0.75, 1.5]; 1 for a NaN.
double scale_round_factor(double f);

}  // namespace zelmo
