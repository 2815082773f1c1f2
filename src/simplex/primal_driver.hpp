// The primal simplex from the slack basis to its final status, for the
// optimizer entry points and for tests that link the library's objects.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct primal_outcome {
    int status;                 // ZLM_STAT_* of the run
    double objective;           // in the problem's sense, with its offset
    std::int64_t iterations;
    std::int64_t phase1_iterations;
    std::int64_t factorizations;
    std::int32_t shifts;
    double primal_infeas;       // largest bound or row violation left
};

// Pricing: 0 automatic (devex), -1 and 4 Dantzig over all columns, 1 devex,
// 2 and 3 steepest edge taken as devex. Any other value answers 1257.
// x receives the structural values (ncols entries), pi the row duals
// (nrows entries) in the problem's sense; either may be NULL.
int pspx_solve(zlmenv* env, zlmlp* lp, std::int32_t pricing, primal_outcome* out, double* x,
               double* pi = nullptr);

}  // namespace zelmo
