// Sensitivity ranges of an LP's final simplex basis: how far right-hand
// sides, bounds, row activity bounds and objective coefficients may move
// before the basis stops being optimal. The workers read the stored basis
// statuses and the solution in the caller's units, factor the basis
// themselves and never pivot, so they work whatever factorization the
// optimizer left behind. Each returns a status; the API edge reports it.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Rows begin..end: the interval of each right-hand side.
int sens_rhssa(zlmenv* env, zlmlp* lp, int begin, int end, double* lower, double* upper);
// Columns begin..end: the intervals of the lower and of the upper bound; a
// pair is computed when both of its arrays are given.
int sens_boundsa(zlmenv* env, zlmlp* lp, int begin, int end, double* lblower, double* lbupper,
                 double* ublower, double* ubupper);
// Rows begin..end: the intervals of the lower and of the upper activity
// bound.
int sens_rangesa(zlmenv* env, zlmlp* lp, int begin, int end, double* lblower, double* lbupper,
                 double* ublower, double* ubupper);
// Columns begin..end: the interval of each objective coefficient.
int sens_objsa(zlmenv* env, zlmlp* lp, int begin, int end, double* lower, double* upper);

}  // namespace zelmo
