// The value lattice of the columns of a presolve copy: per column a step and
// an offset; a step above 0 restricts the column to offset + k * step.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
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
// 0 when there is none. Whole values and multiples of 1/300 below 2.1e9
// are handled exactly, others by a floating Euclid step.
double mpre_coef_gcd(std::int64_t count, const double* values, detclock* counter, double tol);
// The largest d > 0 of which |a| and |b| are both near-whole multiples at
// relative tolerance tol; 0 when none is found.
double mpre_common_unit(double a, double b, double tol);

}  // namespace zelmo
