// The value lattice of the columns of a presolve copy: per column a step and
// an offset; a step above 0 restricts the column to offset + k * step.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;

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

}  // namespace zelmo
