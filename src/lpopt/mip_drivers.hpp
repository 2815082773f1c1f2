// The drivers behind the MIP optimizer entries: branch and cut, populate,
// Benders decomposition and the conflict refinement of a MIP start. Each
// makes the checks of the run it starts, so that a caller learns what is
// wrong with its problem or settings before any solve work; a run whose
// optimizer is not part of the library answers 1811.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;

// Branch and cut, or Benders when the Benders settings route the problem
// there. 1009 for an invalid problem; 2004 when a Benders strategy above 0
// is set for a problem that does not go to Benders. The LP method table's
// MIP driver; timer, a caller's running clock, is not read: the search
// keeps its own.
int lpopt_drive_mip(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The MIP worker of the method table: branch and cut in the calling
// thread's environment under a limit frame of its own, without the Benders
// routing or the advance step of the driver (a nested solve uses the
// problem as its caller left it). 1009 for an invalid problem.
int lpopt_solve_mip(zlmenv* env, zlmlp* lp, clk_timer* timer);
// Solutions into the pool: 1807 when the Benders settings apply, 1009,
// 3003 for a problem without column types; a pool capacity of 0 warns and
// returns 0 without solving.
int lpopt_drive_populate(zlmenv* env, zlmlp* lp);
// Benders decomposition: 2004 for a problem it cannot decompose, 1807 for
// strategy -1 (and for an LP with strategy 3), 2000 without the partition
// annotation the strategy needs.
int lpopt_drive_benders(zlmenv* env, zlmlp* lp, void* reserved);
// Conflict of MIP start `start`: 3003 for a problem without column types,
// then the range check of the start index (1200 after its message).
int lpopt_refine_mipstart_conflict(zlmenv* env, zlmlp* lp, int start, int* rows, int* cols);
int lpopt_refine_mipstart_conflict_ext(zlmenv* env, zlmlp* lp, int start, std::int64_t groups,
                                       std::int64_t members, const double* prefs, const std::int64_t* begins,
                                       const int* indices, const char* kinds);

}  // namespace zelmo
