// Symmetry detection: what the LP drivers need of it. Orbit partitions of
// the columns and of the rows of an LP, kept as cyclic successor lists.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// n elements in orbits: succ[e] is the next member of e's orbit (-1 for an
// element alone), start[e] nonzero for the element its orbit is walked
// from; merges = elements - orbits.
struct sym_orbit_part {
    std::int32_t n;
    std::int32_t merges;
    std::int32_t* succ;
    unsigned char* start;
};

// A partition of n singletons; NULL with 1001 in *status.
sym_orbit_part* sym_orbit_part_new(zlmenv* env, std::int32_t n, int* status);
void sym_orbit_part_free(zlmenv* env, sym_orbit_part** part);

// Merges columns and rows of lp into classes that every symmetry of the LP
// (and every averaging over such classes) respects: columns of a class have
// equal cost and bounds (the given ones), rows of a class equal sense,
// right-hand side and range, and the coefficients between any column class
// and row class sum to the same value from every member of either side.
// Averaging a feasible point over the column classes keeps it feasible and
// its objective, so the LP aggregated over the classes has the same optimum.
// budget: raw tick units (0 none); past it nothing is merged. 0 or 1001.
int sym_detect_lp(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, sym_orbit_part* rows, const double* lb,
                  const double* ub, std::uint64_t budget, void* reserved);

}  // namespace zelmo
