// LP symmetry aggregation: an LP whose columns and rows fall into classes
// that its symmetries respect has an optimum where all columns of a class
// share one value and all rows of a class one dual value; the aggregator
// solves the LP with one column per column class and one row per row
// class and expands the result back as start values with a basis built at
// the expanded point (simplex) or as the solution (barrier).
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;
struct sym_orbit_part;

// Walks one orbit partition: the starts from the top index downwards,
// then the members of the current orbit.
struct orbit_iter {
    std::int32_t n;
    const std::int32_t* succ;
    const unsigned char* start;
    std::int32_t current_start;
    std::int32_t member;
};

// Aggregated row of every row and aggregated column of every column.
struct orbit_map {
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t agg_rows;
    std::int32_t agg_cols;
    std::int32_t* col_map;
    std::int32_t* row_map;
};

int lpopt_orbit_first(orbit_iter* it);
int lpopt_orbit_next(orbit_iter* it);

// NULL with *status 0 when the merges are too few (at most threshold times
// the columns and the rows), with 1001 when memory runs out.
orbit_map* lpopt_symmetry_orbits(zlmenv* env, zlmlp* lp, std::uint64_t budget, int* status, double threshold);
void lpopt_orbit_map_free(zlmenv* env, orbit_map** map);
int lpopt_build_aggregated_lp(zlmenv* env, zlmlp* lp, zlmlp** out, const orbit_map* map);
// Tick budget of the detection for a (reduced) problem.
double lpopt_symmetry_budget(zlmenv* env, zlmlp* lp);
// method: 1 primal, 2 dual, 4 barrier. 0 when nothing was done or the
// expansion succeeded.
int lpopt_solve_symmetry_aggregated(zlmenv* env, zlmlp* lp, int method, clk_timer* timer);

}  // namespace zelmo
