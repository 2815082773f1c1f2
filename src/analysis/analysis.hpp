// Conflict refiner, feasibility relaxation, solution quality and tuning:
// the face of the analysis area to the rest of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Result block of the conflict refiner.
struct conflict_record {
    std::int32_t nrows;
    std::int32_t ncols;
    std::int32_t* rows;
    std::int32_t* rowstat;
    std::int32_t* cols;
    std::int32_t* colstat;
};

void conflict_free(zlmenv* env, conflict_record** conflict);

// Row slacks rhs - A x of the given x, in the caller's units (entries of x
// below 1e-75 in magnitude are skipped). 0 or 1009.
int qual_slack_from_x(zlmenv* env, const zlmlp* lp, const double* x, double* slack, int flag);
// Reduced costs c(j) - A(j)^T pi of the given pi, in the caller's units.
int qual_redcost_from_pi(zlmenv* env, const zlmlp* lp, const double* pi, double* dj);
// Reduced costs c + Qx - A^T pi of the given pi and x, in the caller's
// units; pending changes are flushed first.
int qual_qp_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, const double* x, double* dj);

}  // namespace zelmo
