// Symmetry detection: what the LP drivers need of it. Orbit partitions of
// the columns and of the rows of an LP, kept as cyclic successor lists.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct detclock;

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
// Puts x and y (x != y) into one class; the head of x's list stays the only
// head of the joined list.
void sym_orbit_part_join(sym_orbit_part* part, std::int32_t x, std::int32_t y, detclock* ticks);

// One symmetry detection on lp. build_group: the generators become lp's
// group (the graph in MIP mode, only non-continuous columns targeted); else
// the orbits of the columns go into cols and, unless columns_only, those of
// the rows into rows. budget: tick units (0 none); *limit_flag (when given)
// is 1 when the deadline passed. 0, 1001, the search's status (a
// termination status or -1001) or the group construction's.
int symmetry_detect(zlmenv* env, zlmlp* lp, mip_solve_state* state, sym_orbit_part* cols, sym_orbit_part* rows,
                    const double* lb, const double* ub, std::uint64_t budget, int* limit_flag, int build_group,
                    int columns_only);
// The MIP root's detection over the solve state's global bounds; limit
// statuses come back as the MIP statuses of the same cause.
int sym_detect_for_mip(zlmenv* env, zlmlp* lp, mip_solve_state* state, std::uint64_t budget, int* limit_flag);
// Symmetric patterns of a MIP by refinement and block growth. outcome NULL:
// the patterns become lp's group (none found: lp is left without one).
// Else they tighten bounds and add ordering rows on lp, and *outcome ends as
// 0 (nothing), 1 (bounds) or 2 (rows). Quadratic parts, sets, indicators,
// fewer than 12 columns or 6 rows: 0 with nothing done. 0, 1001, or the
// status of the group build, a row addition or the flush.
int symmetry_patterns(zlmenv* env, zlmlp* lp, int* outcome);
// Orbits of columns and rows for the LP symmetry aggregator.
int sym_detect_for_lp(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, sym_orbit_part* rows, const double* lb,
                      const double* ub, std::uint64_t budget, int* limit_flag);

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
