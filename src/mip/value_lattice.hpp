// The value lattice of the columns of a presolve copy: per column a step and
// an offset; a step above 0 restricts the column to offset + k * step.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

struct value_lattice {
    std::int32_t n;
    double* entries;  // (step, offset) per column
};

// A lattice of n entries: (1, 0) for a column whose type is not 'C', (0, 0)
// for 'C' and for every column without types. 0 or 1001.
int mpre_lattice_create(zlmenv* env, std::int32_t n, const char* ctype, value_lattice** out);
void mpre_lattice_free(zlmenv* env, value_lattice** lattice);
double* mpre_lattice_data(value_lattice* lattice);
// Moves a finite lower bound up and a finite upper bound down onto the
// column's lattice, with tolerance tau; nothing without a lattice or step.
int mpre_lattice_round_bounds(const value_lattice* lattice, std::int32_t j, double* lb,
                              double* ub, double tau);

// Resizes the lattice to n entries; new entries are (0, 0). 0 or 1001.
int mpre_lattice_resize(zlmenv* env, value_lattice* lattice, std::int32_t n);
// (0, 0) for type 'C', (1, 0) for any other type.
void mpre_lattice_reset_entry(value_lattice* lattice, std::int32_t j, char type);
// Makes the entry of every column not of type 'C' consistent with
// integrality: a step that is a whole number with a whole offset stays,
// anything else becomes (1, 0).
void mpre_lattice_normalize(zlmenv* env, value_lattice* lattice, const char* ctype);
// The largest d > 0 of which every |value| is a whole multiple within tol;
// 0 when there is none or count is 0. Whole values and multiples of 1/300
// go through an integer Euclid (0 when a scaled value reaches 2.1e9 or the
// first value rounds to 0; later zeros are skipped); all others through a
// real Euclid in extended precision, verified against every value (0 for a
// step of 1e-4 or less). Equal magnitudes give the first one at once.
double mpre_coef_gcd(std::int64_t count, const double* values, detclock* counter, double tol);
// mpre_coef_gcd of the pair {a, b}, charged to the dummy counter.
double mpre_common_unit(double a, double b, double tol);
// |a * b| / mpre_common_unit(a, b, tol); 0 when that is 0.
double mpre_lcm2(double a, double b, double tol);
// offset modulo step, 0 when within 1e-10 of 0 or of step.
double mpre_lattice_reduce(double offset, double step);
inline double mpre_frac_mod(double x, double s) { return mpre_lattice_reduce(x, s); }
// The common step of a linear-plus-quadratic expression over integer
// columns ('B', 'I', 'N'): *step 0 and *is_integral 0 as soon as a term with
// |c| > 1e-10 sits on another column; *is_integral 1 and *step 0 without
// terms. A diagonal quadratic term counts half. 0 or 1001.
int mpre_expr_integrality(zlmenv* env, std::int32_t n, const std::int32_t* lin_ind, const double* lin_val,
                          std::int64_t m, const std::int32_t* q_ind1, const std::int32_t* q_ind2,
                          const double* q_val, const char* ctype, int* is_integral, double* step);
// The step and offset on which the objective of every point on the
// lattice lies (linear and quadratic objective); both 0 when a costed
// column has no lattice or the problem has quadratic constraints. 0 or
// 1001.
int mpre_objective_lattice(zlmenv* env, zlmlp* lp, const value_lattice* lattice, double* step,
                           double* offset);

}  // namespace zelmo
