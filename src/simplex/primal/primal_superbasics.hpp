// Superbasic columns of the primal simplex: nonbasic columns that sit
// strictly between their bounds (or free columns away from zero), as a
// start from values leaves them. The simplex prices them in either
// direction and moves them from where they are; the ones still there at
// the optimum are pushed to a bound or into the basis one at a time, by
// ratio-tested steps, before the run goes on.
#pragma once

#include <cstdint>

#include "simplex/basis_change.hpp"
#include "simplex/pricing/ratio_test.hpp"

namespace zelmo {

// How far column j can move in direction dir from where it is: a
// superbasic (status 3) from its value to the bound ahead, others the
// distance between their bounds; 1e75 when nothing bounds the move.
double spx_entering_range(const spx_basis_state* b, std::int32_t j, int dir);

// Nonzero when column j is a superbasic the pushes must settle.
bool spx_is_primal_superbasic(const spx_basis_state* b, std::int32_t j);

// What the push loop reads and changes of the primal run: the basis, the
// phase-2 costs per column and per position, the ratio workspace and the
// view the ratio tests read (its per-position bounds are those of the
// columns in the basis).
struct primal_push_view {
    spx_basis_state* b;
    const double* c;           // minimisation costs per column
    double* cB;                // per position
    ratio_work* rw;
    primal_ratio_view* view;
    std::int32_t n_mat;        // columns at or beyond are unit columns
    int display;               // ZLM_PARAM_SIMDISPLAY
    double sense;              // for the logged objective
    double offset;
    std::int64_t log_from = 0;     // the log's number of the run's first iteration
};

struct primal_push_result {
    std::int64_t steps;        // pushes and exchanges made
    std::int64_t left;         // superbasics still there
    std::int32_t unbounded;    // a push step found no bound
    std::int32_t stopped;      // a limit or the terminate flag ended the loop (its status)
};

// Pushes every superbasic of the basis toward its nearer bound (free ones
// toward zero), entering it when a basic column blocks first; from the
// last column to the first, twice: with pivots of at least 0.001, then
// 1e-8. A step shorter than the threshold is not taken; -1e75 takes any
// step and moves a column that cannot be pushed to its bound without a
// basis change. When no column moved at all, the one whose rejected step
// was longest is moved anyway. Runs in phase 2 with shifting off and the
// ratio tests' accept flag set. 0 or the factor's error code.
int spx_push_primal_superbasics(zlmenv* env, zlmlp* lp, primal_push_view* pv, double threshold,
                                primal_push_result* res);

}  // namespace zelmo
